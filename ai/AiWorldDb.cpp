/*
 * Keeps an NPC's memory of what is around it: a linked list of entries taken from one pool shared
 * by the NPCs. A trigger listener that follows the body adds and removes entries, and
 * DBEntryAddExternal takes in what another NPC tells. Update fades the values, drops what has
 * expired and raises a person's values again when the current vision mode sees them. The list
 * holds one lock on an entry, others may hold more, and the last UnLock gives the page back. The
 * pool must exist before entries can be made, and Init comes before the vision mode and the
 * listener are set.
 */
#include "ai/AiWorldDb.h"

#include <cstring>
#include <vector>

#include "ai/AiDesc.h"
#include "ai/AiNpc.h"
#include "ai/AiNpcVariables.h"
#include "ai/AiServices.h"
#include "core/Assert.h"
#include "core/MemPool.h"
#include "core/Vector.h"
#include "entity/ComponentContainer.h"
#include "entity/TriggerComponent.h"
#include "platform/HavokPhysics.h"
#include "platform/TriggerListener.h"
#include "sdk/os/OS.h"

MemPool* AiWorldDb::sMemPoolDBEntries = nullptr;

static_assert(sizeof(AiWorldDbEntry) <= 72, "an entry page stays small: 400 of them are kept for every NPC");

// A second call keeps the pool that is there. Without a pool NewEntry returns null and reports
// nothing.
void AiWorldDb::MemPoolCreate() {
  if (!sMemPoolDBEntries) sMemPoolDBEntries = new MemPool(POOL_ENTRIES, int(sizeof(AiWorldDbEntry)));
}

void AiWorldDb::MemPoolDestroy() {
  if (sMemPoolDBEntries) {
    // Scripts may still hold handles of entries: they must resolve to nothing.
    const u8* pages = sMemPoolDBEntries->pages;
    NativeRegistry_UnregisterRange(pages, pages + sMemPoolDBEntries->count * sMemPoolDBEntries->pageSize);
  }
  delete sMemPoolDBEntries;
  sMemPoolDBEntries = nullptr;
}

int AiWorldDb::EntriesInUse() {
  return sMemPoolDBEntries ? sMemPoolDBEntries->count - sMemPoolDBEntries->freeCount : 0;
}

namespace {

// Set by a refused entry, cleared by the next one made: a crowd that keeps
// meeting a full pool is reported once, not every frame.
bool gWorldDbPoolFullReported = false;

AiWorldDbEntry* NewEntry(char kind, float distance, int owner) {
  void* page = AiWorldDb::sMemPoolDBEntries ? AiWorldDb::sMemPoolDBEntries->AllocDataPage() : nullptr;
  if (!page) {
    if (AiWorldDb::sMemPoolDBEntries && !gWorldDbPoolFullReported)
      OSReport("AiWorldDbEntry::Create - Error, all %d entries are in use; entry not created\n",
               int(AiWorldDb::POOL_ENTRIES));
    gWorldDbPoolFullReported = AiWorldDb::sMemPoolDBEntries != nullptr;
    return nullptr;
  }
  gWorldDbPoolFullReported = false;
  auto* e = static_cast<AiWorldDbEntry*>(page);
  // No constructor runs on the page, so the zeroes are the starting state: no locks, no links, no
  // handle, no flags, age 0. The entry has no lock until Append or another holder takes one.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->mnKind = s8(kind);
  e->mfDistance = distance;
  e->mnOwner = u32(owner);
  return e;
}

f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

f32 Distance(const V_t* a, const V_t* b) {
  V_t d;
  V_Sub(&d, a, b);
  return V_Mag(&d);
}

// Rows of a matrix whose translation is the last row.
const V_t* Row(const Mtx_t* m, int row) { return reinterpret_cast<const V_t*>(&m->m[4 * row]); }

// a x b for row vectors: a's frame placed in b's.
void MtxConcat(const Mtx_t* a, const Mtx_t* b, Mtx_t* out) {
  // Built in a local matrix so that out may be the same matrix as a or b.
  Mtx_t r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      f32 s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a->m[4 * i + k] * b->m[4 * k + j];
      r.m[4 * i + j] = s;
    }
  *out = r;
}

// The TRIP bits are tested against a trigger's mask in DBEntryAdd; LAYER_VISION is the layer
// ClearRay casts on.
enum : u32 {
  TRIP_PERSON = 0x1,
  TRIP_EXPLOSION = 0x2,
  TRIP_VEHICLEPOS = 0x10,
  TRIP_HOTSPOT = 0x200,
  TRIP_HOTSPOT_COVER = 0x400,
  TRIP_WORLDDBENTRY = 0x800,
  LAYER_VISION = 40,
};

const AiClassDesc* ClassOf(const AiNpcVariables* vars) {
  return vars && vars->mpAiClass ? vars->mpAiClass : AiClassDesc_Defaults();
}

}  // namespace

// Refers to a live object: the position is asked of it anew each time and is not stored. The
// static type of the last argument picks between the two overloads, a V_t pointer going to the
// other one.
AiWorldDbEntry* AiWorldDbEntry::Create(char kind, float distance, int owner, void* object) {
  AiWorldDbEntry* e = NewEntry(kind, distance, owner);
  if (e) e->mpObject = object;
  return e;
}

AiWorldDbEntry* AiWorldDbEntry::Create(char kind, float distance, int owner, const V_t* position) {
  AiWorldDbEntry* e = NewEntry(kind, distance, owner);
  if (!e) return nullptr;
  e->mvPos = *position;
  // The point is a copy, so the caller's vector may go away. KEEP makes the entry outlast the
  // trigger's exit; Update drops it once its mfGlobal has faded to 0.
  e->mnFlags = AIDBENTRY_POSITION | AIDBENTRY_KEEP;
  return e;
}

void AiWorldDbEntry::UnLock() {
  if (mnLocks == 0) return;  // a lock too many would free the page twice
  if (--mnLocks) return;
  mnFlags |= AIDBENTRY_DELETED;
  // The handle goes before the page does, or a script still holding it could reach whatever entry
  // the page is given to next.
  if (mnHandle) NativeRegistry_Unregister(mnHandle);
  mnHandle = 0;
  if (AiWorldDb::sMemPoolDBEntries) AiWorldDb::sMemPoolDBEntries->DeletePage(this);
}

NativeHandle AiWorldDbEntry::Handle() {
  // Registered on first request, so an entry nobody asks a handle of takes no place in the
  // registry. Later calls return the same handle until the last UnLock.
  if (!mnHandle) mnHandle = NativeRegistry_Register(this, CLASS_ID);
  return mnHandle;
}

AiWorldDbEntry* AiWorldDbEntry::FromHandle(u32 handle) {
  return static_cast<AiWorldDbEntry*>(NativeRegistry_Resolve(handle, CLASS_ID));
}

const V_t* AiWorldDbEntry::GetPosition() {
  if (mnFlags & AIDBENTRY_POSITION) return &mvPos;
  // DBEntryRemove clears the object, so a holder whose lock outlives the listing gets null here
  // and must be ready for it.
  if (!mpObject) return nullptr;
  switch (mnKind) {
    case AIDB_PERSON:
      return AiServices_Position(static_cast<PersonSim*>(mpObject));
    case AIDB_HOTSPOT:
      return AiServices_HotspotPersonPos(static_cast<Component*>(mpObject));
    default:
      return nullptr;
  }
}

float AiWorldDbEntry::GetSpeed() {
  if (!HasBody()) return 0.0f;
  const V_t* v = AiServices_Velocity(static_cast<PersonSim*>(mpObject));
  return v ? V_Mag(v) : 0.0f;
}

VM::VMObject* AiWorldDbEntry::GetTarnikTable() {
  return HasBody() ? AiServices_Table(static_cast<PersonSim*>(mpObject)) : nullptr;
}

AiSpatialReader* AiWorldDbEntry::GetSpatialReader() {
  if (HasBody()) return AiServices_Reader(static_cast<PersonSim*>(mpObject));
  // The cast comes straight from void, so an entry of this kind must have been created with an
  // AiSpatialReader pointer, not with one to a derived class that was not converted first.
  if (mnKind == AIDB_READER && !(mnFlags & AIDBENTRY_POSITION)) return static_cast<AiSpatialReader*>(mpObject);
  return nullptr;
}

// ---- The database ---------------------------------------------------------------

u32 AiWorldDb::OwnerOf(ComponentContainer* container) { return container ? container->Handle() : 0; }

// Triggers in one container share its handle as owner, which is how an exit, or news from another
// NPC, is matched to an entry already listed.
u32 AiWorldDb::OwnerOf(TriggerComponent* trigger) {
  if (ComponentContainer* c = trigger->GetContainer()) return c->Handle();
  return trigger->Handle();
}

AiWorldDb::~AiWorldDb() { Clear(); }

// Overwrites the list and the listener without releasing them, so a database in use needs Clear
// first. Until SetVisionMode is called no vision test is set, and Update sees nobody.
void AiWorldDb::Init(AiNpcVariables* vars) {
  mpVars = vars;
  mpHead = mpTail = nullptr;
  mpListener = nullptr;
  mpInFOV = nullptr;
  mpSetupVisionMtx = nullptr;
  mnFlags = 0;
}

PersonSim* AiWorldDb::Body() const { return mpVars ? mpVars->mpPerson : nullptr; }

const Mtx_t* AiWorldDb::BodyMtx() const {
  PersonSim* body = Body();
  return body ? AiServices_Matrix(body) : nullptr;
}

void AiWorldDb::VisionFromBody(float lift) {
  const Mtx_t* m = BodyMtx();
  if (!m) return;
  mVisionMtx = *m;
  // Element 13 is the height in the translation row. Without a body the matrix keeps its last
  // value.
  mVisionMtx.m[13] += lift;
}

void AiWorldDb::InitVisionMtx() { VisionFromBody(1.0f); }

// The test and its setup are switched as a pair, because InFOVNormal and InFOVSphere look from the
// matrix their setup leaves in mVisionMtx. An unknown mode gets the normal pair.
void AiWorldDb::SetVisionMode(int mode) {
  switch (mode) {
    case AINPC_VISION_SIMPLIFIED:
      mpInFOV = &AiWorldDb::InFOVSimple;
      mpSetupVisionMtx = &AiWorldDb::SetupVisionMtxSimple;
      break;
    case AINPC_VISION_SPHERE:
      mpInFOV = &AiWorldDb::InFOVSphere;
      mpSetupVisionMtx = &AiWorldDb::SetupVisionMtxSphere;
      break;
    default:
      mpInFOV = &AiWorldDb::InFOVNormal;
      mpSetupVisionMtx = &AiWorldDb::SetupVisionMtxNormal;
      break;
  }
}

void AiWorldDb::CreateListener(const V_t* position, float radius, u32 friends, u32 enemies, u32 neutral) {
  if (mpListener) mpListener->Destroy();
  // The listener keeps this pointer for its callbacks, so the database must stay at its address
  // until the listener is destroyed.
  mpListener = TriggerListener::Create(position, radius, ListenerCBEnter, ListenerCBExit, this, nullptr, nullptr, 0);
  if (!mpListener) return;
  mpListener->filterCount = TRIGGER_LISTENER_FILTERS;
  // Out of the broad phase still, so the masks go live without exit calls.
  ChangeListener(radius, friends, enemies, neutral);
  mpListener->Add();
}

void AiWorldDb::ChangeListener(float radius, u32 friends, u32 enemies, u32 neutral) {
  if (!mpListener) return;
  const u32 masks[TRIGGER_LISTENER_FILTERS] = {friends, enemies, neutral};
  for (int i = 0; i < TRIGGER_LISTENER_FILTERS; ++i) mpListener->filter[i].wanted = masks[i];
  // The radius has a floor of 0.1, so zero or a negative value still leaves a small volume. The
  // box is derived from the radius and has to be updated after it.
  mpListener->radius = radius > 0.1f ? radius : 0.1f;
  mpListener->UpdateAABB();
  mpListener->CommitCollisionFilter();
  // Nothing left for the next update to apply.
  mnFlags &= ~u8(FLAG_COMMIT_FILTERS);
}

void AiWorldDb::RemoveListener() {
  // Only leaves the broad phase: the listener, its masks and the entries already listed stay, and
  // AddListener puts it back.
  if (mpListener) mpListener->Remove();
}

void AiWorldDb::AddListener() {
  if (mpListener) mpListener->Add();
}

void AiWorldDb::Clear() {
  if (TriggerListener* l = mpListener) {
    // Cleared before Destroy, so that a callback arriving during it would find no listener.
    mpListener = nullptr;
    // Without the trigger manager its pool and broad phase are gone, and the
    // record with them.
    if (TriggerMgr::spTriggerMgr) l->Destroy();
  }
  while (mpHead) DBEntryRemove(mpHead);
  mpHead = mpTail = nullptr;
}

void AiWorldDb::Append(AiWorldDbEntry* e) {
  // This is the list's own lock, given back by DBEntryRemove.
  e->Lock();
  e->mpNext = nullptr;
  e->mpPrev = mpTail;
  if (mpTail)
    mpTail->mpNext = e;
  else
    mpHead = e;
  mpTail = e;
}

void AiWorldDb::ListenerCBEnter(TriggerComponent* trigger, void* user) {
  auto* db = static_cast<AiWorldDb*>(user);
  PersonSim* own = db->Body();
  // The NPC's own body lies inside its listener's radius and must not become an entry of its own
  // list.
  if (own && trigger->person == own) return;
  db->DBEntryAdd(trigger);
}

void AiWorldDb::ListenerCBExit(TriggerComponent* trigger, void* user) {
  auto* db = static_cast<AiWorldDb*>(user);
  PersonSim* own = db->Body();
  if (own && trigger->person == own) return;
  const u32 owner = OwnerOf(trigger);
  for (AiWorldDbEntry* e = db->mpHead; e; e = e->mpNext) {
    if (e->mnOwner != owner) continue;
    // The loop ends after this match, as the removal may have freed the entry and its mpNext can
    // no longer be read. A KEEP entry stays and is left for Update to fade out.
    if (!(e->mnFlags & AIDBENTRY_KEEP)) db->DBEntryRemove(e);
    return;
  }
}

void AiWorldDb::DBEntryAdd(TriggerComponent* trigger) {
  // The first matching kind wins: a mask with both the person and the explosion bit makes a person
  // entry. Only persons and hotspots bring an object; the other kinds are stored as points.
  const u32 kinds = trigger->triggerMask;
  char kind = AIDB_OTHER;
  void* object = nullptr;
  if (kinds & TRIP_PERSON) {
    kind = AIDB_PERSON;
    // A person-kind trigger on something that is no body is kept as a point.
    object = trigger->person;
  } else if (kinds & TRIP_VEHICLEPOS) {
    kind = AIDB_OTHER;
  } else if (kinds & TRIP_EXPLOSION) {
    kind = AIDB_EXPLOSION;
  } else if (kinds & (TRIP_HOTSPOT | TRIP_HOTSPOT_COVER)) {
    kind = AIDB_HOTSPOT;
    if (ComponentContainer* c = trigger->GetContainer()) object = AiServices_HotspotOf(c);
  } else if (kinds & TRIP_WORLDDBENTRY) {
    kind = AIDB_WORLDDB;
  }
  V_t at;
  trigger->GetPos(&at);
  const f32 distance = mpListener ? Distance(&mpListener->position, &at) : 0.0f;
  const int owner = int(OwnerOf(trigger));
  AiWorldDbEntry* e = object ? AiWorldDbEntry::Create(kind, distance, owner, object)
                             : AiWorldDbEntry::Create(kind, distance, owner, &at);
  if (e) Append(e);
}

void AiWorldDb::DBEntryAddExternal(AiWorldDbEntry* told) {
  if (!told || !told->IsValid()) return;
  const V_t* at = told->GetPosition();
  PersonSim* body = Body();
  const V_t* own = body ? AiServices_Position(body) : nullptr;
  // Without both points the teller's own distance stands.
  const f32 f = at && own ? told->mfDistance / (0.001f + Distance(own, at)) : 1.0f;
  for (AiWorldDbEntry* e = mpHead; e; e = e->mpNext) {
    if (e->mnOwner != told->mnOwner) continue;
    // Something already known just gains in mfGlobal; its distance, its lifetime and the other
    // values stay as this NPC had them.
    e->mfGlobal = Clamp01(e->mfGlobal + f * told->mfGlobal);
    return;
  }
  const f32 distance = at && own ? Distance(own, at) : told->mfDistance;
  AiWorldDbEntry* e = (told->mnFlags & AIDBENTRY_POSITION)
                          ? AiWorldDbEntry::Create(char(told->mnKind), distance, int(told->mnOwner), &told->mvPos)
                          : AiWorldDbEntry::Create(char(told->mnKind), distance, int(told->mnOwner), told->mpObject);
  if (!e) return;
  e->mnFlags |= AIDBENTRY_TIMED;
  // The thing may lie outside this NPC's listener, where no exit would end the entry, so it
  // expires by itself after about 10 seconds.
  e->mfLifetime = 10.0f;
  e->mfGlobal = Clamp01(f * told->mfGlobal);
  e->mfVision = Clamp01(f * told->mfVision);
  e->mfThreat = Clamp01(f * told->mfThreat);
  e->mfLight = Clamp01(f * told->mfLight);
  Append(e);
}

void AiWorldDb::DBEntryRemove(AiWorldDbEntry* e) {
  // The head and the tail move only if the entry really is that end; having no neighbour alone
  // does not prove it is in this list.
  if (e->mpPrev)
    e->mpPrev->mpNext = e->mpNext;
  else if (mpHead == e)
    mpHead = e->mpNext;
  if (e->mpNext)
    e->mpNext->mpPrev = e->mpPrev;
  else if (mpTail == e)
    mpTail = e->mpPrev;
  e->mpNext = e->mpPrev = nullptr;
  // Another holder may keep the entry alive past this point, so what it refers to is wiped first.
  // UnLock comes last because it may give the page back.
  if (e->mnFlags & AIDBENTRY_POSITION)
    e->mvPos = {};
  else
    e->mpObject = nullptr;
  e->UnLock();
}

void AiWorldDb::Update() {
  PersonSim* body = Body();
  if (!body) return;
  const f32 dt = mpVars->mfDt;
  if (mpListener) {
    if (mnFlags & FLAG_COMMIT_FILTERS) {
      // Changed masks wait under this flag and are committed once here, before the listener is
      // moved to the body's position.
      mnFlags &= ~u8(FLAG_COMMIT_FILTERS);
      mpListener->CommitCollisionFilter();
    }
    if (const V_t* at = AiServices_Position(body)) mpListener->UpdPos(at);
  }
  if (mpSetupVisionMtx) (this->*mpSetupVisionMtx)();

  AiWorldDbEntry* next = nullptr;
  for (AiWorldDbEntry* e = mpHead; e; e = next) {
    // Read ahead, because the removals below may free the entry.
    next = e->mpNext;
    if (e->mnFlags & AIDBENTRY_TIMED) {
      if (e->mfLifetime < 0.0f) {
        DBEntryRemove(e);
        continue;
      }
      e->mfLifetime -= dt;
    }
    // A new entry starts with mfGlobal 0, so the age test spares it for its first update, in which
    // an explosion gets its value. A point that gained nothing goes at the next one.
    if ((e->mnFlags & AIDBENTRY_KEEP) && e->mfGlobal <= 0.0f && e->mfAge > 0.0f) {
      DBEntryRemove(e);
      continue;
    }
    e->mfAge += dt;
    // Without fresh input a full mfGlobal fades in 10 seconds, the other three values in 5.
    e->mfGlobal = Clamp01(e->mfGlobal - 0.1f * dt);
    e->mfVision = Clamp01(e->mfVision - 0.2f * dt);
    e->mfThreat = Clamp01(e->mfThreat - 0.2f * dt);
    e->mfLight = Clamp01(e->mfLight - 0.2f * dt);

    if (e->mnKind == AIDB_PERSON && e->HasBody()) {
      auto* other = static_cast<PersonSim*>(e->mpObject);
      V_t target, head, dir;
      AiServices_BodyPosition(other, &target);
      AiServices_HeadPosition(other, &head);
      // Stands for out of reach: it remains when no vision test is set, or when the test has no
      // body matrix to measure from. Otherwise the test fills in the distance even if it fails.
      f32 distance = 1e7f;
      f32 gain = 0.0f;
      if (mpInFOV && (this->*mpInFOV)(&target, &head, nullptr, &distance, &dir)) {
        // Gain per second: at 10 units and a dt of 0.05, one update adds 0.5, so someone near is
        // noticed almost at once, while beyond 50 it takes about a second.
        gain = distance < 20.0f ? 10.0f : (distance < 50.0f ? 2.0f : 1.0f);
        e->mfVision = Clamp01(e->mfVision + gain * dt);
      }
      // Close enough to be heard or felt, seen or not.
      if (distance < 1.5f) gain += 0.5f;
      // Someone unseen at distance 1 adds 0.5 a second against a fade of 0.1, so mfGlobal fills in
      // about 2.5 seconds.
      e->mfGlobal = Clamp01(e->mfGlobal + gain * dt);
      e->mfDistance = distance;
    } else if (e->mnKind == AIDB_EXPLOSION) {
      // Set once, from the distance at which the explosion was noted; afterwards it just fades,
      // 0.6 for instance in about 6 seconds. Without the flag it would be renewed at each update
      // and the entry would not end.
      if (!(e->mnFlags2 & AIDBENTRY_EXPLOSION_SET)) {
        e->mnFlags2 |= AIDBENTRY_EXPLOSION_SET;
        e->mfGlobal = e->mfDistance < 10.0f ? 1.0f : (e->mfDistance < 50.0f ? 0.6f : 0.3f);
      }
    } else if (e->mnKind == AIDB_HOTSPOT && !(e->mnFlags & AIDBENTRY_POSITION) && e->mpObject) {
      auto* hotspot = static_cast<Component*>(e->mpObject);
      const V_t* stand = AiServices_HotspotPersonPos(hotspot);
      const V_t* own = AiServices_Position(body);
      if (!stand || !own) continue;
      const f32 d = Distance(own, stand);
      // Replaces the faded value: at distance 4 with an influence of 10 it is 1 - 0.401, about
      // 0.6, and at the edge of the influence it reaches 0. The 0.01 keeps a zero influence at
      // distance 0 from giving 0 / 0.
      e->mfGlobal = 1.0f - Clamp01((0.01f + d) / AiServices_HotspotInfluence(hotspot));
      e->mfDistance = d;
    }
  }
}

// ---- Vision -----------------------------------------------------------------------

void AiWorldDb::SetupVisionMtxNormal() {
  const Mtx_t* m = BodyMtx();
  // The marker's matrix is relative to the body, so it is placed in the world by the body's
  // matrix. A body without a marker looks from 1.8 above its origin.
  const Mtx_t* eye = m ? AiServices_EyeMarker(Body()) : nullptr;
  if (eye)
    MtxConcat(eye, m, &mVisionMtx);
  else
    VisionFromBody(1.8f);
}

// Nothing to prepare, as InFOVSimple works from the body's matrix directly.
void AiWorldDb::SetupVisionMtxSimple() {}

void AiWorldDb::SetupVisionMtxSphere() { VisionFromBody(1.8f); }

bool AiWorldDb::ClearRay(const V_t* from, const V_t* to, hkpRigidBody* body) {
  hkpRigidBody* hit = nullptr;
  f32 fraction;
  if (!HavokPhysics::DoRayCast(from, to, LAYER_VISION, &fraction, nullptr, &hit)) return true;
  // Hitting the target's own body counts as a clear view, and so does a hit that names no body.
  // Update passes a null body, so there any named body blocks the view.
  return !hit || hit == body;
}

// Returns -1 when the point is beyond the class's range, 0 when it is outside the cone or hidden,
// and 1 when seen. Distance and direction are filled in all three cases.
int AiWorldDb::SeenNormal(const V_t* point, hkpRigidBody* body, float* distance, V_t* direction) {
  const V_t* eye = Row(&mVisionMtx, 3);
  const f32 range = ClassOf(mpVars)->range.get();
  V_t d;
  V_Sub(&d, point, eye);
  const f32 length = V_Norm(&d);
  *distance = length;
  *direction = d;
  if (length > range) return -1;
  // Into the eye's frame: x across, y up, z ahead.
  V_t local = {V_Dot(&d, Row(&mVisionMtx, 0)), V_Dot(&d, Row(&mVisionMtx, 1)), V_Dot(&d, Row(&mVisionMtx, 2))};
  // Splits the direction into a level and an upright part. Once normalised, the z of each is the
  // cosine of its angle off straight ahead: a local direction of (0.6, 0, 0.8) gives across.z 0.8.
  V_t across = {local.x, 0.0f, local.z}, upright = {0.0f, local.y, local.z};
  // A point straight above or below has almost no level part. It is then left as it is, with z
  // near 0, instead of being divided by a length near zero.
  if (V_Dot(&across, &across) > 1e-10f) V_Norm(&across);
  if (V_Dot(&upright, &upright) > 1e-10f) V_Norm(&upright);
  const AiClassDesc* cls = ClassOf(mpVars);
  // The limits are cosines, so a larger value means a narrower cone.
  if (across.z < cls->hfov.get()) return 0;
  if (upright.z < (local.y > 0.0f ? cls->vfovUpper.get() : cls->vfovLower.get())) return 0;
  V_t end;
  V_t step;
  V_Scale(&step, &d, length < range ? length : range);
  V_Sum(&end, eye, &step);
  return ClearRay(eye, &end, body) ? 1 : 0;
}

int AiWorldDb::InFOVNormal(const V_t* target, const V_t* head, hkpRigidBody* body, float* distance, V_t* direction) {
  const Mtx_t* m = BodyMtx();
  if (!m) return 0;
  const V_t* at = Row(m, 3);
  V_t flat;
  V_Sub(&flat, target, at);
  flat.y = 0.0f;
  *distance = V_Mag(&flat);
  if (*distance < 1.0f) {
    // Close by, the cone does not matter: only a wall between the two.
    V_t from;
    // Starts one unit up along the body's own up row, not at its origin. If this ray is blocked,
    // the normal test from the eye still follows.
    V_Sum(&from, at, Row(m, 1));
    if (ClearRay(&from, target, body)) return 1;
  }
  // Out of range ends the test; out of the cone or hidden tries the head.
  const int seen = SeenNormal(target, body, distance, direction);
  if (seen) return seen > 0 ? 1 : 0;
  // A second try with the head, for someone whose body is behind cover. Distance and direction are
  // then those of the head.
  return head && SeenNormal(head, body, distance, direction) > 0 ? 1 : 0;
}

// The cheap test: one angle between the body's forward row and the target, with no range limit and
// no ray, so walls do not hide anything. The head and the rigid body are ignored.
int AiWorldDb::InFOVSimple(const V_t* target, const V_t*, hkpRigidBody*, float* distance, V_t* direction) {
  const Mtx_t* m = BodyMtx();
  if (!m) return 0;
  V_t d;
  V_Sub(&d, target, Row(m, 3));
  *distance = V_Norm(&d);
  *direction = d;
  return V_Dot(&d, Row(m, 2)) > ClassOf(mpVars)->hfov.get() ? 1 : 0;
}

// Sees in every direction within range, needing just one clear ray, to the target or else to the
// head. A target out of range ends the test before the head is tried.
int AiWorldDb::InFOVSphere(const V_t* target, const V_t* head, hkpRigidBody* body, float* distance, V_t* direction) {
  const V_t* eye = Row(&mVisionMtx, 3);
  const f32 range = ClassOf(mpVars)->range.get();
  for (const V_t* point : {target, head}) {
    if (!point) continue;
    V_t d;
    V_Sub(&d, point, eye);
    *distance = V_Norm(&d);
    *direction = d;
    if (*distance > range) return 0;
    if (ClearRay(eye, point, body)) return 1;
  }
  return 0;
}

namespace {

// Bookkeeping for one check, with one element per pool page: whether it is free, whether some list
// has it, and how many lists and goals hold it.
struct EntryPoolWalk {
  const MemPool* pool;
  CheckFaults& fault;
  std::vector<u8> free, listed;
  std::vector<int> holders;

  int Page(const AiWorldDbEntry* e) const { return MemPool_PageOf(pool, e); }
  const AiWorldDbEntry* At(int page) const {
    return reinterpret_cast<const AiWorldDbEntry*>(pool->pages + size_t(page) * size_t(pool->pageSize));
  }

  // An entry an NPC holds: false when it is no entry in use.
  bool Held(const AiWorldDbEntry* e, int npc, const char* by) {
    const int page = Page(e);
    if (page < 0) {
      fault("NPC %d's %s holds %p, which is no page of the pool", npc, by, static_cast<const void*>(e));
      return false;
    }
    // Tested after the page number, since a negative one could not be used as an index.
    if (free[size_t(page)]) {
      fault("NPC %d's %s holds page %d, which is free", npc, by, page);
      return false;
    }
    ++holders[size_t(page)];
    return true;
  }

  void List(const AiWorldDb& db, int npc) {
    const AiWorldDbEntry* prev = nullptr;
    for (const AiWorldDbEntry* e = db.mpHead; e; e = e->mpNext) {
      // Ends this list's walk, because the mpNext of something that is no entry in use could lead
      // anywhere.
      if (!Held(e, npc, "list")) return;
      const int page = Page(e);
      // The marks are shared across the NPCs, so this catches an entry in two lists as well as a
      // list that loops back on itself, which would otherwise be walked forever.
      if (listed[size_t(page)]) {
        fault("page %d is listed twice (again by NPC %d)", page, npc);
        return;
      }
      listed[size_t(page)] = 1;
      if (e->mpPrev != prev) fault("NPC %d: page %d does not link back to the entry before it", npc, page);
      if (e->mnFlags & AIDBENTRY_DELETED) fault("NPC %d lists page %d, which is marked deleted", npc, page);
      prev = e;
    }
    // In an empty list prev is still null, so the tail has to be null too.
    if (db.mpTail != prev) fault("NPC %d: its tail is not its list's last entry", npc);
  }

  void Goal(const AiGoal& goal, int npc) {
    // The count is checked before it bounds the loop, or a bad one would read past the end of
    // mapEntries.
    if (goal.mnEntries < 0 || goal.mnEntries > AiGoal::ENTRIES) {
      fault("NPC %d: a goal holds %d entries", npc, int(goal.mnEntries));
      return;
    }
    for (int i = 0; i < goal.mnEntries; ++i)
      if (goal.mapEntries[i]) Held(goal.mapEntries[i], npc, "goal");
  }
};

}  // namespace

// Returns true when no fault was found, and also when there is no pool. The lists and goals are
// walked first to count holders; then the lock count of each page in use is compared with them.
BRASH_CHECK_WALK bool AiWorldDb_Check(const AiNpc* const* npcs, int count) {
  const MemPool* pool = AiWorldDb::sMemPoolDBEntries;
  if (!pool) return true;
  CheckFaults fault("AiWorldDb_Check - Error: entry pool");
  const size_t pages = size_t(pool->count);
  EntryPoolWalk walk{pool, fault, std::vector<u8>(pages), std::vector<u8>(pages), std::vector<int>(pages)};
  // The later steps rely on these free marks, so a broken chain ends the check here.
  if (!MemPool_Check(pool, walk.free.data())) {
    fault("has an unsound free chain");
    return false;
  }
  for (int i = 0; i < count; ++i) {
    if (!npcs[i]) continue;
    walk.List(npcs[i]->mWorldDb, i);
    walk.Goal(npcs[i]->mGoals.mProposal, i);
    walk.Goal(npcs[i]->mGoals.mCurrent, i);
  }
  // A page in use that nobody locks is lost to the pool for good.
  for (int page = 0; page < pool->count; ++page) {
    if (walk.free[size_t(page)]) continue;
    // More locks than counted holders is accepted, as code outside the lists and goals may hold
    // one: 3 locks with 2 holders passes, 1 lock with 2 holders is a fault, since the page would
    // be freed while still held.
    const int locks = walk.At(page)->mnLocks;
    if (locks == 0)
      fault("page %d is in use with no lock", page);
    else if (locks < walk.holders[size_t(page)])
      fault("page %d has %d locks but %d holders", page, locks, walk.holders[size_t(page)]);
  }
  return fault.Count() == 0;
}
