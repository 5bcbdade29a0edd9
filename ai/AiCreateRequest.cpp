// The spatial manager's queue of create requests: each names a pooled NPC,
// the body and class it gets and where it spawns. One request at most turns
// into an NPC per call, the last slots first.
#include <algorithm>
#include <cmath>

#include "ai/AiNpc.h"
#include "ai/AiServices.h"
#include "ai/AiSpatialMgr.h"
#include "core/Matrix.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "sdk/os/OS.h"

namespace {

void LockRequestCallbacks(const AiCreateRequest& r) {
  for (VM::VMObject* cb : {r.mpCreateCB, r.mpDeathCB, r.mpSpareCB, r.mpDeleteCB, r.mpVoLookup})
    if (cb) VM::LockObject(cb);
}

void UnlockRequestCallbacks(const AiCreateRequest& r) {
  if (!VM::maObjects) return;
  for (VM::VMObject* cb : {r.mpCreateCB, r.mpDeathCB, r.mpSpareCB, r.mpDeleteCB, r.mpVoLookup})
    if (cb) VM::UnlockObject(cb);
}

AiCreateRequest NewRequest(AiNpc* npc, const AiClassDesc* aiClass, int person, int character, int animTable,
                           int fumesEmitter, int fumesCannon, int texIndex, VM::VMObject* createCb,
                           VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voLookup, int priority,
                           int mode, int flags, int visionMode) {
  AiCreateRequest r{};
  r.mpNpc = npc;
  r.mpCreateCB = createCb;
  r.mpDeathCB = deathCb;
  r.mpDeleteCB = deleteCb;
  r.mpVoLookup = voLookup;
  r.mpAiClass = aiClass;
  r.mnPerson = u32(person);
  r.mnCharacter = u32(character);
  r.mnAnimTable = u32(animTable);
  r.mnFumesEmitter = u32(fumesEmitter);
  r.mnFumesCannon = u32(fumesCannon);
  r.mnTexIndex = s8(texIndex);
  r.mnMode = s8(mode);
  r.mnPriority = s8(priority);
  r.mnFlags = u16(flags);
  r.mnVisionMode = s8(visionMode);
  return r;
}

// A marker none of the world's stream files holds: the request waits for it
// for good. Said once, at the call that asks (a script's, whose place the
// line then carries) where the files are read by then, else as the request
// is tried.
void SayNoMarker(u32 marker) {
  StreamMgr::SayUnheldOnce("AiSpatialMgr", "an AI's creation at a marker", STREAM_TYPE_INSTANCE, marker,
                           "the AI waits for it and is never made");
}

}  // namespace

void AiSpatialMgr::AiCreateRequestNormal(AiNpc* npc, const AiClassDesc* aiClass, int person, int character,
                                         int animTable, int fumesEmitter, int fumesCannon, int texIndex,
                                         VM::VMObject* createCb, VM::VMObject* deathCb, VM::VMObject* deleteCb,
                                         VM::VMObject* voLookup, int priority, int mode, int flags, int visionMode,
                                         int markerInstance) {
  if (!spAiSpatialMgr) return;
  AiCreateRequest r = NewRequest(npc, aiClass, person, character, animTable, fumesEmitter, fumesCannon, texIndex,
                                 createCb, deathCb, deleteCb, voLookup, priority, mode, flags, visionMode);
  r.mnKind = AICREATE_AT_MARKER;
  r.mnMarkerInstance = u32(markerInstance);
  SayNoMarker(r.mnMarkerInstance);
  spAiSpatialMgr->Queue(r);
}

void AiSpatialMgr::AiCreateRequestNormal(AiNpc* npc, const AiClassDesc* aiClass, int person, int character,
                                         int animTable, int fumesEmitter, int fumesCannon, int texIndex,
                                         VM::VMObject* createCb, VM::VMObject* deathCb, VM::VMObject* deleteCb,
                                         VM::VMObject* voLookup, int priority, int mode, int flags, int visionMode,
                                         const V_t* position, float heading) {
  if (!spAiSpatialMgr) return;
  if (!position) {
    // The NPC came from the pool for this request: it goes back rather than
    // be lost to it.
    OSReport("AiSpatialMgr::AiCreateRequestNormal - Error, no position: the NPC goes back to the pool\n");
    if (npc) spAiSpatialMgr->Retire(npc);
    return;
  }
  AiCreateRequest r = NewRequest(npc, aiClass, person, character, animTable, fumesEmitter, fumesCannon, texIndex,
                                 createCb, deathCb, deleteCb, voLookup, priority, mode, flags, visionMode);
  r.mnKind = AICREATE_AT_POSITION;
  r.mAt.mvPos = *position;
  r.mAt.mfHeading = heading;
  spAiSpatialMgr->Queue(r);
}

void AiSpatialMgr::Queue(const AiCreateRequest& request) {
  // Each request holds an NPC of the pool, so the queue never fills unless
  // one NPC is queued twice.
  if (mnRequests >= NPCS) {
    OSReport("AiSpatialMgr::AiCreateRequestNormal - Error, all %d request slots are taken\n", int(NPCS));
    return;
  }
  LockRequestCallbacks(request);
  maRequests[mnRequests++] = request;
  SortRequests();
}

int AiSpatialMgr::AiCreateRequestSort(const void* a, const void* b) {
  const bool lowA = static_cast<const AiCreateRequest*>(a)->mnPriority < 1;
  const bool lowB = static_cast<const AiCreateRequest*>(b)->mnPriority < 1;
  return lowA == lowB ? 0 : lowA ? -1 : 1;
}

// Stable, so that a run with the same requests tries them in the same order.
void AiSpatialMgr::SortRequests() {
  std::stable_sort(maRequests, maRequests + mnRequests,
                   [](const AiCreateRequest& a, const AiCreateRequest& b) { return AiCreateRequestSort(&a, &b) < 0; });
}

void AiSpatialMgr::AiCreateRequestRemove(unsigned index, int returnNpc) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m || index >= m->mnRequests) return;
  AiCreateRequest& r = m->maRequests[index];
  // A returned NPC loses its pending-removal mark with the rest of its state,
  // so the pool never hands out an NPC already marked to leave.
  if (returnNpc) m->Retire(r.mpNpc);
  UnlockRequestCallbacks(r);
  // Dropped before its marker was read: nothing else would free the entry.
  if (r.mpMarker) r.mpMarker->Delete(0);
  r = m->maRequests[--m->mnRequests];
  m->maRequests[m->mnRequests] = {};
  m->SortRequests();
}

void AiSpatialMgr::AiCreateRequestPurgeMission(Mission* mission) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m || !mission) return;
  for (int i = m->mnRequests - 1; i >= 0; --i)
    if (m->maRequests[i].mpNpc->mpMission == mission) m->maRequests[i].mpNpc->RemMission();
}

void AiSpatialMgr::AiCreateRequestProcess() {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  for (int i = m->mnRequests - 1; i >= 0; --i)
    if (m->TryRequest(unsigned(i))) return;
}

bool AiSpatialMgr::TryRequest(unsigned index) {
  AiCreateRequest& r = maRequests[index];
  AiNpc* npc = r.mpNpc;
  npc->ClrFlags(SPATIALREADER_NON_PHYSICAL);

  V_t pos;
  f32 heading;
  if (r.mnKind == AICREATE_AT_MARKER) {
    if (!r.mpMarker) r.mpMarker = RomInstanceStr::Create(int(r.mnMarkerInstance), 0, 0);
    if (!r.mpMarker) SayNoMarker(r.mnMarkerInstance);
    RomInstance* rom = r.mpMarker ? r.mpMarker->RomInstance() : nullptr;
    if (!rom) return false;
    const Q_t q = {rom->orientation[0], rom->orientation[1], rom->orientation[2], rom->orientation[3]};
    pos = rom->position;
    Mtx_t mtx;
    Mtx_QV(&mtx, &q, &pos);
    heading = std::atan2(mtx.m[10], mtx.m[8]);
    r.mpMarker->Delete(0);
    r.mpMarker = nullptr;
  } else if (r.mnKind == AICREATE_AT_POSITION) {
    pos = r.mAt.mvPos;
    heading = r.mAt.mfHeading;
  } else {
    return false;
  }

  if (r.mnFumesEmitter && !ComponentContainerMgr::FindContainer(int(r.mnFumesEmitter))) return false;

  short dx, dz;
  DeltaPos2Cam(&pos, &dx, &dz);
  const int grade = EvalCellDeltas(u16(dx), u16(dz), char(r.mnPriority), char(r.mnMode), 0, 0);
  if (grade <= 1) {
    AiCreateRequestRemove(index, 1);
    return false;
  }

  const bool never = (r.mnFlags & AICREATE_NEVER_PHYSICAL) != 0;
  if (!never && !IsPositionClear(&pos, 0.6f, 0, SPATIALREADER_NON_PHYSICAL)) {
    // Mode 4 waits for the spot to clear.
    if (r.mnMode != 4) AiCreateRequestRemove(index, 1);
    return false;
  }

  const int pool = r.mnPriority >= 2 ? 1 : 0;
  if (never) {
    npc->mnAiFlags |= AINPC_NEVER_PHYSICAL;
    npc->SetFlags(SPATIALREADER_NON_PHYSICAL);
  } else {
    pos.y += 0.025f;
    if (r.mnFlags & AICREATE_ALWAYS_PHYSICAL) npc->mnAiFlags |= AINPC_ALWAYS_PHYSICAL;
  }
  PersonSim* body = AiServices_Get().getBody(never ? 0 : 1, &pos, heading, pool, int(r.mnPerson), int(r.mnCharacter),
                                             int(r.mnAnimTable), r.mnTexIndex, int(r.mnFumesEmitter),
                                             int(r.mnFumesCannon), r.mpVoLookup, npc);
  if (!body) {
    AiCreateRequestRemove(index, 1);
    return false;
  }

  npc->PersonUse(body, r.mnFlags & AICREATE_START_INVISIBLE);
  npc->CreateClass(r.mpAiClass);

  VM::VMObject* lookup = r.mpVoLookup ? r.mpVoLookup : AiServices_Get().voTable(body);
  if (lookup) VM::LockObject(lookup);
  if (npc->mVars.mpVoLookup && VM::maObjects) VM::UnlockObject(npc->mVars.mpVoLookup);
  npc->mVars.mpVoLookup = lookup;

  if (r.mnFlags & AICREATE_CUTSCENE_EXCLUDE) npc->mnAiFlags |= AINPC_CUTSCENE_EXCLUDED;
  npc->mfOffScreenTime = 0;
  npc->mVars.mvHomePos = pos;
  npc->mVars.mfHomeHeading = heading;
  npc->mnMode = u8(r.mnMode);
  npc->SetPrio(r.mnPriority);

  if (r.mnVisionMode >= AINPC_VISION_NORMAL && r.mnVisionMode <= AINPC_VISION_SPHERE)
    npc->mnVisionMode = u8(r.mnVisionMode);

  if (r.mnFlags & AICREATE_CONNECT_POSITION)
    npc->ConnectToPosition(&pos);
  else if (r.mnFlags & AICREATE_CONNECT_AREAMAP)
    npc->ConnectToAreaMap(&pos);

  if (grade == 3 || grade == 2) {
    Rekey(npc, true);
    if (grade == 3) {
      npc->mnLod = s8(EvalCellDeltas2LOD(u16(dx), u16(dz)));
      mpActive[mnActive++] = npc;
    } else {
      npc->Freeze();
      mpFrozen[mnFrozen++] = npc;
    }
  }

  npc->CreateTarnik(r.mpCreateCB, r.mpDeathCB, r.mpDeleteCB);
  AiCreateRequestRemove(index, 0);
  return true;
}
