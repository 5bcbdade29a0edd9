/*
 * Keeps listeners and trigger components as handles in one broad phase and turns its pair changes
 * into listener calls. Handle pointers and boxes sit in two parallel static arrays, where the
 * first scBroadPhaseObjects entries are in use and the rest are free. TriggerMgr::Create must come
 * before any handle is made; a handle then gets its box, joins the broad phase, and is sent again
 * by each Update that has a positive dt. Pairs from adding, removing and updating all end in
 * DoCallbacks, which applies the masks.
 */
#include "platform/TriggerMgr.h"

#include <array>
#include <new>

#include "core/BigEndian.h"
#include "core/BitField.h"
#include "core/MemPool.h"
#include "platform/TriggerListener.h"
#include "sdk/os/OS.h"

namespace {

// The identifiers of the kind names, made by the compiler so the table is
// ready before any code runs: CRC-32 (reflected 0xEDB88320) of the
// lower-cased name, 0 for an empty one.
constexpr u32 NameCrc(const char* s) {
  if (!*s) return 0;
  u32 crc = 0xFFFFFFFFu;
  for (; *s; ++s) {
    u8 c = u8(*s);
    if (c >= 'A' && c <= 'Z') c = u8(c + 32);
    crc ^= c;
    // One bit of the reflected CRC: 0 - (crc & 1) is all ones when the low bit is set and 0
    // otherwise, so the polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The position in this list is the bit number: "person" is bit 0, "pointofinterest" bit 16,
// "enemies" bit 27 and "data" bit 31. The empty names hold bits 17 to 26 open; dropping one would
// shift the group bits. The macro feeds both the compile-time table and the exported one, which
// keeps names and identifiers in step.
#define TRIGGER_KIND_NAMES                                                                                            \
  "person", "explosion", "heat", "fire", "vehiclepos", "sound_explosion", "rumble", "interact", "attract", "hotspot", \
      "hotspot_cover", "worlddbentrycomponent", "grenade", "camerashake", "shockwave", "playercallback",              \
      "pointofinterest", "", "", "", "", "", "", "", "", "", "", "enemies", "neutral", "ally", "player", "data"

constexpr const char* kKindNames[TRIGGER_KINDS] = {TRIGGER_KIND_NAMES};

constexpr std::array<int, TRIGGER_KINDS> KindCrcs() {
  std::array<int, TRIGGER_KINDS> crcs{};
  for (int i = 0; i < TRIGGER_KINDS; ++i) crcs[size_t(i)] = int(NameCrc(kKindNames[i]));
  return crcs;
}
constexpr std::array<int, TRIGGER_KINDS> kKindCrcs = KindCrcs();

u32 TriggerMask(void* user) {
  auto* cb = TriggerMgrHkBroadPhaseHandle::spTriggerMaskCB;
  // Without a callback the mask is 0, so no pair passes the filter test and no listener is called.
  return cb ? cb(static_cast<const TriggerComponent*>(user)) : 0;
}

// Enter or exit calls for the pairs of a listener and a trigger: once for
// each of the listener's filter slots whose live mask, masked by the
// trigger's, keeps a group bit and a trip bit.
void DoCallbacks(const std::vector<hkpBroadPhaseHandlePair>& pairs, bool enter) {
  for (const hkpBroadPhaseHandlePair& p : pairs) {
    auto* a = static_cast<TriggerMgrHkBroadPhaseHandle*>(p.m_a);
    auto* b = static_cast<TriggerMgrHkBroadPhaseHandle*>(p.m_b);
    // Two listeners or two components overlapping mean nothing to each other; only mixed pairs go
    // on.
    if (a->type == b->type) continue;
    // Either member of a pair may be the listener, so the roles are sorted out by type.
    TriggerMgrHkBroadPhaseHandle* lh = a->type == TRIGGER_HANDLE_LISTENER ? a : b;
    TriggerMgrHkBroadPhaseHandle* th = lh == a ? b : a;
    auto* listener = static_cast<TriggerListener*>(lh->user);
    auto* trigger = static_cast<TriggerComponent*>(th->user);
    const u32 mask = TriggerMask(trigger);
    const u32 slots =
        listener->filterCount < u32(TRIGGER_LISTENER_FILTERS) ? listener->filterCount : u32(TRIGGER_LISTENER_FILTERS);
    for (u32 k = 0; k < slots; ++k) {
      const u32 m = listener->filter[k].live & mask;
      // With trip bits 0-16 and group bits 27-31, a live mask of 0x40001000 (player, grenade)
      // accepts a trigger with both bits. A trigger of 0x40000000 shares only the group bit and is
      // passed over. A trigger that satisfies two slots gives two calls.
      if (!(m & TriggerMgrHkBroadPhaseHandle::sGroupMask) || !(m & TriggerMgrHkBroadPhaseHandle::sTripMask)) continue;
      if (enter)
        listener->CallEnter(trigger);
      else
        listener->CallExit(trigger);
    }
  }
}

}  // namespace

const char* TriggerMgr_apzParse[TRIGGER_KINDS] = {TRIGGER_KIND_NAMES};
const int TriggerMgr_apiParse[TRIGGER_KINDS] = {
    kKindCrcs[0],  kKindCrcs[1],  kKindCrcs[2],  kKindCrcs[3],  kKindCrcs[4],  kKindCrcs[5],  kKindCrcs[6],
    kKindCrcs[7],  kKindCrcs[8],  kKindCrcs[9],  kKindCrcs[10], kKindCrcs[11], kKindCrcs[12], kKindCrcs[13],
    kKindCrcs[14], kKindCrcs[15], kKindCrcs[16], kKindCrcs[17], kKindCrcs[18], kKindCrcs[19], kKindCrcs[20],
    kKindCrcs[21], kKindCrcs[22], kKindCrcs[23], kKindCrcs[24], kKindCrcs[25], kKindCrcs[26], kKindCrcs[27],
    kKindCrcs[28], kKindCrcs[29], kKindCrcs[30], kKindCrcs[31]};

const char** TriggerMgr_GetParseArrayString() { return TriggerMgr_apzParse; }
const int* TriggerMgr_GetParseArrayCrc32() { return TriggerMgr_apiParse; }

TriggerMgr* TriggerMgr::spTriggerMgr = nullptr;
hkpBroadPhase* TriggerMgr::spBroadPhase = nullptr;
TriggerMgrHkBroadPhaseHandle* TriggerMgr::sapBroadPhaseObjects[TRIGGER_MAX_HANDLES];
int TriggerMgr::scBroadPhaseObjects = 0;
hkAabb TriggerMgr::saAABBs[TRIGGER_MAX_HANDLES];
MemPool* TriggerMgr::sMemPoolListeners = nullptr;
u32 TriggerMgrHkBroadPhaseHandle::sGroupMask = 0;
u32 TriggerMgrHkBroadPhaseHandle::sTripMask = 0;
u32 (*TriggerMgrHkBroadPhaseHandle::spTriggerMaskCB)(const TriggerComponent*) = nullptr;

// ---- The manager ---------------------------------------------------------------------

TriggerMgr* TriggerMgr::Create(int groupMask, int tripMask, const char** names, const int* ids) {
  // The arguments of a later call are ignored, masks included.
  if (spTriggerMgr) return spTriggerMgr;
  auto* mgr = new TriggerMgr;
  if (!mgr) return nullptr;
  mgr->mpHandles = new TriggerMgrHkBroadPhaseHandle[TRIGGER_MAX_HANDLES];
  sMemPoolListeners = new MemPool(TRIGGER_MAX_LISTENERS, int(sizeof(TriggerListener)));
  // The world does not exist yet, so this failure path has only the handles, the pool and the
  // manager to undo. Clearing sMemPoolListeners matters because TriggerListener::Create tests it.
  if (!mgr->mpHandles || !sMemPoolListeners || sMemPoolListeners->count != TRIGGER_MAX_LISTENERS) {
    OSReport("TriggerMgr::Create - Error, no memory for the trigger volumes\n");
    delete[] mgr->mpHandles;
    delete sMemPoolListeners;
    sMemPoolListeners = nullptr;
    delete mgr;
    return nullptr;
  }
  // The trigger world is only ever a broad phase: no gravity, no bodies.
  hkpWorldCinfo info;
  info.m_gravity.set(0.0f, 0.0f, 0.0f);
  mgr->mpWorld = new hkpWorld(info);
  mgr->mpNames = names;
  mgr->mpIds = ids;
  spBroadPhase = mgr->mpWorld->getBroadPhase();
  for (int i = 0; i < TRIGGER_MAX_HANDLES; ++i) {
    TriggerMgrHkBroadPhaseHandle* h = &mgr->mpHandles[i];
    h->type = 0;
    h->slot = u32(i);
    h->user = nullptr;
    // Slot i starts with handle i, but later frees reorder the pointers, so a handle must be found
    // through its slot and not by its place in mpHandles.
    sapBroadPhaseObjects[i] = h;
    saAABBs[i] = hkAabb();
  }
  scBroadPhaseObjects = 0;
  TriggerMgrHkBroadPhaseHandle::sGroupMask = u32(groupMask);
  TriggerMgrHkBroadPhaseHandle::sTripMask = u32(tripMask);
  spTriggerMgr = mgr;
  return mgr;
}

void TriggerMgr::Destroy() {
  if (!spTriggerMgr) return;
  // The world is released while the handles its broad phase refers to still exist. Listener
  // records belong to the pool deleted below, so no listener may be used after this.
  spTriggerMgr->mpWorld->removeReference();
  spBroadPhase = nullptr;
  delete[] spTriggerMgr->mpHandles;
  for (TriggerMgrHkBroadPhaseHandle*& h : sapBroadPhaseObjects) h = nullptr;
  scBroadPhaseObjects = 0;
  delete sMemPoolListeners;
  sMemPoolListeners = nullptr;
  delete spTriggerMgr;
  spTriggerMgr = nullptr;
}

void TriggerMgr::Update(float dt) {
  // Written as a negated comparison so that a NaN step is turned away along with zero and negative
  // ones.
  if (!spTriggerMgr || !(dt > 0.0f)) return;
  spTriggerMgr->mpWorld->stepDeltaTime(dt);
  std::vector<hkpBroadPhaseHandlePair> newPairs, delPairs;
  // The cast reads derived pointers as base pointers, which holds only while hkpBroadPhaseHandle
  // lies at the start of the derived class. Enter calls for the whole step are made before its
  // exit calls.
  spBroadPhase->updateAabbs(reinterpret_cast<hkpBroadPhaseHandle* const*>(sapBroadPhaseObjects), saAABBs,
                            scBroadPhaseObjects, newPairs, delPairs);
  TriggerMgrHkBroadPhaseHandle::DoEnterCallbacks(newPairs);
  TriggerMgrHkBroadPhaseHandle::DoExitCallbacks(delPairs);
}

void TriggerMgr::Flush() {}

int TriggerMgr::ParseCollisionFilterStr(const char* text) {
  return ParseBitField(text, TriggerMgr_apzParse, TRIGGER_KINDS);
}

int TriggerMgr::ParseCollisionFilterCrc32(const int* ids, int count) {
  return ParseBitField(ids, count, TriggerMgr_apiParse, TRIGGER_KINDS);
}

void TriggerMgr::ParseCollisionFilterToStr(int mask, char* out) {
  BitField2String(mask, out, TriggerMgr_apzParse, TRIGGER_KINDS);
}

u32 TriggerMgr::ParseCollisionFilterField(const char* text) { return u32(ParseCollisionFilterStr(text)); }

void TriggerMgr::CollisionFilterFieldToStr(const void* field, char* out) {
  ParseCollisionFilterToStr(int(BE_Read<u32>(field)), out);
}

// ---- Handles ----------------------------------------------------------------------------

TriggerMgrHkBroadPhaseHandle* TriggerMgrHkBroadPhaseHandle::Create(int type, void* user) {
  if (!TriggerMgr::spTriggerMgr) {
    OSReport("TriggerMgrHkBroadPhaseHandle::Create - Error, no trigger manager\n");
    return nullptr;
  }
  if (TriggerMgr::scBroadPhaseObjects >= TRIGGER_MAX_HANDLES) {
    OSReport("TriggerMgrHkBroadPhaseHandle::Create - Error, all %d trigger volumes are in use\n", TRIGGER_MAX_HANDLES);
    return nullptr;
  }
  // Entries from scBroadPhaseObjects upward are free, so the next one is taken without a search.
  // Its box may still hold an earlier user's values and must be written before AddToBroadPhase.
  TriggerMgrHkBroadPhaseHandle* h = TriggerMgr::sapBroadPhaseObjects[TriggerMgr::scBroadPhaseObjects];
  h->type = u32(type);
  h->user = user;
  h->slot = u32(TriggerMgr::scBroadPhaseObjects);
  ++TriggerMgr::scBroadPhaseObjects;
  return h;
}

// The pointer is good only until some handle is destroyed, as that can move this handle's box to
// another slot.
hkAabb* TriggerMgrHkBroadPhaseHandle::GetAABB() { return &TriggerMgr::saAABBs[slot]; }

void TriggerMgrHkBroadPhaseHandle::SetSphereBox(const V_t& centre, f32 radius) {
  hkAabb* box = GetAABB();
  box->m_min.set(centre.x - radius, centre.y - radius, centre.z - radius, 0.0f);
  box->m_max.set(centre.x + radius, centre.y + radius, centre.z + radius, 0.0f);
}

void TriggerMgrHkBroadPhaseHandle::AddToBroadPhase() {
  std::vector<hkpBroadPhaseHandlePair> pairs;
  TriggerMgr::spBroadPhase->addObject(this, TriggerMgr::saAABBs[slot], pairs);
  // The callbacks run before this returns, so the caller's listener or trigger must be fully set
  // up beforehand.
  DoEnterCallbacks(pairs);
}

void TriggerMgrHkBroadPhaseHandle::RemoveFromBroadPhase() {
  std::vector<hkpBroadPhaseHandlePair> pairs;
  TriggerMgr::spBroadPhase->removeObject(this, pairs);
  DoExitCallbacks(pairs);
}

void TriggerMgrHkBroadPhaseHandle::Destroy() {
  // Comes first because the exit calls still need type and user. The count and slot are read
  // afterwards, so changes made by those callbacks are seen.
  RemoveFromBroadPhase();
  const int last = --TriggerMgr::scBroadPhaseObjects;
  TriggerMgrHkBroadPhaseHandle* moved = TriggerMgr::sapBroadPhaseObjects[last];
  // The used entries stay packed by a swap. With five in use, freeing slot 1 moves the handle and
  // box of slot 4 into slot 1, and the freed handle becomes entry 4, the next one to be taken.
  // Freeing the last slot needs no move.
  if (moved != this) {
    TriggerMgr::sapBroadPhaseObjects[slot] = moved;
    TriggerMgr::saAABBs[slot] = TriggerMgr::saAABBs[last];
    moved->slot = slot;
    TriggerMgr::sapBroadPhaseObjects[last] = this;
    slot = u32(last);
  }
  type = 0;
  user = nullptr;
}

void TriggerMgrHkBroadPhaseHandle::DoEnterCallbacks(const std::vector<hkpBroadPhaseHandlePair>& pairs) {
  DoCallbacks(pairs, true);
}

void TriggerMgrHkBroadPhaseHandle::DoExitCallbacks(const std::vector<hkpBroadPhaseHandlePair>& pairs) {
  DoCallbacks(pairs, false);
}
