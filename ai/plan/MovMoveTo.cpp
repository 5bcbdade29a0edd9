/*
 * Moves a body along a chain of portals that an asynchronous search writes into mPath. SwitchTo
 * takes the target from the shared data and queues the search. Update runs one state handler per
 * call: waiting for the path, setting up a step, walking to a portal or the target, or jumping.
 * Steps are used from the highest index down to 0, where step 0 is the sector of the last leg.
 * Handlers report through mnResult, and the request has to exist for Update to do any work. The
 * two variants reuse all of this and change only mMove.mfSpeed.
 */
#include "ai/plan/MovMoveTo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai/AiNpcVariables.h"
#include "ai/AiServices.h"
#include "ai/AiWorldDb.h"
#include "ai/map/MapCellMgr.h"
#include "core/Vector.h"

namespace {
constexpr float kMovePi = std::numbers::pi_v<float>;
// A new step starts the progress watch over.
constexpr float kProgressPeriod = 1.1f;
// Stands for no distance measured yet, so the first progress check after a reset normally just
// records its distance.
constexpr float kNoBestDistSq = 999999.0f;
// A target entry that moved further than this (squared) is searched for anew.
constexpr float kTargetMovedSq = 4.0f;
// How far behind a portal's plane the body may be and still have passed it,
// as the cosine against the portal's outward normal.
constexpr float kPortalPassed = -0.1f;
// Flexible moves slow down for targets closer than this (squared).
constexpr float kFlexibleNearSq = 30.0f;
constexpr float kFlexibleMinSpeed = 0.25f;
constexpr float kRunAwayStartSpeed = 0.5f;

V_t PortalMiddle(const MapAreaPortalNew* portal) {
  const V_t p0 = portal->p0.get(), p1 = portal->p1.get();
  return {(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f, (p0.z + p1.z) * 0.5f};
}

bool EntryValid(const AiWorldDbEntry* entry) { return entry && entry->IsValid(); }

const MapAreaPortalNew* StepPortal(const AiMapPath::Step& step, const MapAreaSectorNew** sector = nullptr) {
  return MovSlotPortal(step.sector, step.slot, sector);
}
}  // namespace

// A slot holds an index into the area's portal table, so both the slot and the index found there
// are checked against their counts. The sector is written before the slot is checked, so a caller
// can get a sector together with a null portal.
const MapAreaPortalNew* MovSlotPortal(unsigned id, u32 slot, const MapAreaSectorNew** sector) {
  const MapAreaData* area = nullptr;
  const MapAreaSectorNew* s = MapArea_FindSector(id, &area);
  if (sector) *sector = s;
  if (!s || slot >= s->portalCount) return nullptr;
  const u16 index = s->portalIndices.get()[slot].get();
  if (index >= area->portalCount.get()) return nullptr;
  return &area->portals.get()[index];
}

MovMoveTo::MovMoveTo(AiNpcVariables* vars, float speed, float portalRadiusSquared, float arrivalSquared,
                     int avoidanceSide)
    : ActionBase(vars),
      mfPortalRadiusSq(portalRadiusSquared),
      mfArrivalSq(arrivalSquared),
      mnAvoidSide(u8(avoidanceSide)) {
  ActionUtilsInitMoveToVars(&mMove, speed);
  // Set for the life of the node rather than per switch; the destructor clears it.
  mpVars->mnSteerFlags |= AISTEER_TURN_GRADUALLY;
}

MovMoveTo::~MovMoveTo() {
  mpVars->mnSteerFlags &= u16(~AISTEER_TURN_GRADUALLY);
  // A plan cleared in mid-jump must not leave the NPC busy and unable to
  // turn for ever.
  if (mnState == JUMP) EndJump();
  AiMapPath::Destroy(mpRequest);
  if (mpEntry) mpEntry->UnLock();
}

void MovMoveTo::SwitchTo(const AiPlanSharedData* shared) {
  mpVars->mnAvoidSide = mnAvoidSide;
  mpVars->mnSteerFlags &= u16(~AISTEER_STUCK);
  // A restarted plan switches to the node again: the old request and entry
  // go first.
  AiMapPath::Destroy(mpRequest);
  mpRequest = AiMapPath::Create();
  // The new entry is locked before the old one is released because a restarted plan may bring the
  // same entry again, and its lock must not lapse in between.
  if (shared->mpTargetEntry) shared->mpTargetEntry->Lock();
  if (mpEntry) mpEntry->UnLock();
  mpEntry = shared->mpTargetEntry;
  mvTarget = shared->mvTarget;
  mpVars->mvMoveTarget = mvTarget;
  StartSearch();
}

// With the request gone, Update returns the stored result without moving the body until SwitchTo
// makes a new request. The entry stays locked for the destructor or the next SwitchTo to release.
void MovMoveTo::SwitchFrom(AiPlanSharedData*) {
  if (mnState == JUMP) EndJump();
  mnState = WAIT_PATH;
  ActionUtilsStop(mpVars);
  mpVars->mvMoveTarget = {};
  AiMapPath::Destroy(mpRequest);
  mpRequest = nullptr;
}

const V_t* MovMoveTo::TargetPosition() {
  if (EntryValid(mpEntry)) {
    if (const V_t* at = mpEntry->GetPosition()) return at;
  }
  return &mvTarget;
}

void MovMoveTo::StartSearch() {
  mnStep = 0;
  // Without a valid entry TargetPosition returns mvTarget itself, so this keeps the last known
  // position.
  mvTarget = *TargetPosition();
  mbTargetOnMap = u8(MapArea_SectorCloseBy(&mvTarget, &mnTargetSector, nullptr, nullptr));
  mnResult = ACTION_RUNNING;
  mnState = WAIT_PATH;
  const u32 own = mpVars->mnSector;
  // Without a request page there is nothing to search with.
  if (own == MAPAREA_NO_SECTOR || mnTargetSector == MAPAREA_NO_SECTOR || !mpRequest) {
    mnResult = ACTION_FAILED;
    return;
  }
  PersonSim* body = mpVars->mpPerson;
  // A body already in the target's sector keeps its current movement while the search runs.
  // Otherwise it is stopped, facing is switched off because the old move target no longer applies,
  // and the move direction starts from the present velocity.
  if (!mbTargetOnMap || mnTargetSector != own) {
    ActionUtilsStop(mpVars);
    mMove.mvTarget = {};
    mnFace &= u8(~1);
    const V_t* velocity = AiServices_Get().velocity(body);
    mMove.mvDirection = velocity ? *velocity : V_t{};
  }
  const V_t* pos = AiServices_Get().position(body);
  const V_t from = pos ? *pos : V_t{};
  mpRequest->Setup(&mPath, AIMAPPATH_MAX_STEPS, own, mnTargetSector, &from, &mvTarget);
  MapCellMgr::AddMapRequest(mpRequest);
}

int MovMoveTo::Update() {
  // This comes before the result is looked at, so an entry that moves more than 2 units also sets
  // a finished or failed node going again. A jump is left to end first, since StartSearch would
  // drop the JUMP state without clearing the busy flag.
  if (mnState != JUMP && EntryValid(mpEntry)) {
    const V_t* at = mpEntry->GetPosition();
    if (at && V_DistSq(at, &mvTarget) > kTargetMovedSq) StartSearch();
  }
  // Not switched to, or left already: there is no search to follow.
  if (mnResult != ACTION_RUNNING || !mpRequest) return mnResult;
  switch (mnState) {
    case WAIT_PATH:
      WaitPath();
      break;
    case NEXT_STEP:
      NextStep();
      break;
    case TO_TARGET:
      ToTarget();
      break;
    case TO_PORTAL:
      ToPortal();
      break;
    case JUMP:
      Jump();
      break;
    default:
      break;
  }
  // Bit 0 of mnFace asks for the body to be turned toward the current move target, after the state
  // handler may have changed that target.
  if (mnFace & 1) {
    if (const V_t* pos = AiServices_Get().position(mpVars->mpPerson))
      ActionUtilsTurnTo(mpVars, ActionUtilsLookAt(pos, &mMove.mvTarget), kMovePi);
  }
  return mnResult;
}

void MovMoveTo::WaitPath() {
  if (!mpRequest->IsResult()) {
    // A queue that was full refused the search: offer it again, or the node
    // would wait for ever with nothing watching its progress.
    if (!mpRequest->queued) MapCellMgr::AddMapRequest(mpRequest);
    return;
  }
  s8 count = -1;
  if (!mpRequest->GetResult(&count)) {
    mnResult = ACTION_FAILED;
    return;
  }
  mfBestDistSq = kNoBestDistSq;
  // A positive count is the index of the first step to take. Otherwise there is no portal to cross
  // and the body can head straight for the target, provided that lies on the map.
  if (count > 0) {
    mnStep = count;
    mnState = NEXT_STEP;
  } else if (mbTargetOnMap) {
    mMove.mvTarget = mvTarget;
    mnFace |= 1;
    mfProgressTimer = kProgressPeriod;
    mnState = TO_TARGET;
  } else {
    mnResult = ACTION_FAILED;
  }
}

// Prepares the step at mnStep and picks the next state. With a count of 3, the portals of steps 3,
// 2 and 1 are crossed in turn and step 0 is the walk to the target itself. The body's sector and
// ground plane are taken from the path here, and the progress watch starts over.
void MovMoveTo::NextStep() {
  mfBestDistSq = kNoBestDistSq;
  mfProgressTimer = kProgressPeriod;
  const AiMapPath::Step& step = mPath.steps[mnStep];
  mpVars->mnSector = step.sector;
  Plane ground = {mpVars->mvGroundNormal, mpVars->mfGroundD};
  if (MapArea_GetGndPlane(&ground, step.sector)) {
    mpVars->mvGroundNormal = ground.normal;
    mpVars->mfGroundD = ground.d;
  }
  V_t lookAhead = mvTarget;
  // The look-ahead point bends the walk toward what follows this portal. At step 3 it is the
  // middle of step 2's portal; at step 1 it stays the target, because step 0 has no portal to
  // cross.
  if (mnStep >= 2) {
    const MapAreaPortalNew* next = StepPortal(mPath.steps[mnStep - 1]);
    if (!next) {
      mnResult = ACTION_FAILED;
      return;
    }
    lookAhead = PortalMiddle(next);
  }
  PersonSim* body = mpVars->mpPerson;
  const V_t* pos = AiServices_Get().position(body);
  const V_t here = pos ? *pos : V_t{};
  if (mnStep == 0) {
    if (!mpRequest->mnComplete) {
      // The path was cut short: the next leg starts where the body is.
      mpRequest->Setup(&mPath, AIMAPPATH_MAX_STEPS, mpVars->mnSector, mnTargetSector, &here, &mvTarget);
      MapCellMgr::AddMapRequest(mpRequest);
      mnState = WAIT_PATH;
    } else if (!mbTargetOnMap) {
      // The target has a sector close by but is not on the map itself, so reaching that sector is
      // as far as the path goes.
      mnResult = ACTION_DONE;
    } else {
      mMove.mvTarget = mvTarget;
      mnFace |= 1;
      mnState = TO_TARGET;
    }
    return;
  }
  const MapAreaSectorNew* sector = nullptr;
  const MapAreaPortalNew* portal = StepPortal(step, &sector);
  if (!portal) {
    mnResult = ACTION_FAILED;
    return;
  }
  if (sector->type == MAPAREA_WALKABLE) {
    MapArea_SmoothPath(&mMove.mvTarget, portal, &here, &lookAhead);
    mnFace |= 1;
    mnState = TO_PORTAL;
  } else if (sector->type == MAPAREA_JUMP_LINK) {
    // Both settings last until EndJump, which has to run on each way out of the jump.
    mpVars->mnSteerFlags |= AISTEER_BUSY;
    mpVars->mnHeadingOverride = 1;
    mMove.mvTarget = PortalMiddle(portal);
    mnFace |= 1;
    // A proxy of length 1 and radius 0.4 gives 1.8, and a portal 1.5 higher than the body raises
    // that to 3.3.
    float height = AiServices_Get().proxyLength(body) + 2.0f * AiServices_Get().proxyRadius(body);
    if (mMove.mvTarget.y > here.y) height += mMove.mvTarget.y - here.y;
    AiServices_Get().doJumpToDest(body, &mMove.mvTarget, height, 0);
    mnState = JUMP;
  }
}

void MovMoveTo::ToTarget() {
  ActionUtilsMoveTo(mpVars, &mMove);
  const V_t* pos = AiServices_Get().position(mpVars->mpPerson);
  if (pos && V_DistSq(pos, &mvTarget) < mfArrivalSq) {
    mnResult = ACTION_DONE;
    return;
  }
  ProgressWatch();
}

void MovMoveTo::ToPortal() {
  ActionUtilsMoveTo(mpVars, &mMove);
  const V_t* pos = AiServices_Get().position(mpVars->mpPerson);
  if (!pos) return;
  // The target can come within reach before the portal does, and then the rest of the path is not
  // needed.
  if (V_DistSq(pos, &mvTarget) < mfArrivalSq) {
    mnResult = ACTION_DONE;
    return;
  }
  // Being near the portal is not enough: the body must also have about reached its plane, or the
  // next step would start on the wrong side.
  if (V_DistSq(pos, &mMove.mvTarget) < mfPortalRadiusSq) {
    const MapAreaSectorNew* sector = nullptr;
    const MapAreaPortalNew* portal = StepPortal(mPath.steps[mnStep], &sector);
    if (!portal) {
      mnResult = ACTION_FAILED;
      return;
    }
    const V_t centre = sector->centre.get(), p0 = portal->p0.get();
    // Height is left out, so only the direction on the ground counts. A body exactly at p0 keeps a
    // zero vector; its dot product of 0 is above -0.1 and the portal counts as passed.
    V_t normal, out = {pos->x - p0.x, 0, pos->z - p0.z};
    MapArea_GetPortalVector(&normal, portal, &centre);
    const float len = std::sqrt(out.x * out.x + out.z * out.z);
    if (len > 0) V_Scale(&out, &out, 1.0f / len);
    if (V_Dot(&out, &normal) > kPortalPassed) {
      --mnStep;
      mnState = NEXT_STEP;
      return;
    }
  }
  ProgressWatch();
}

// Gives back what NextStep took for a jump. The destructor and SwitchFrom call it too, for a plan
// that is dropped in mid-air.
void MovMoveTo::EndJump() {
  mpVars->mnSteerFlags &= u16(~AISTEER_BUSY);
  mpVars->mnHeadingOverride = 0;
}

void MovMoveTo::Jump() {
  const MapAreaSectorNew* jump = MapArea_FindSector(mPath.steps[mnStep].sector);
  if (!jump) {
    EndJump();
    mnResult = ACTION_FAILED;
    return;
  }
  if (!ActionUtilsIsAirborne(mpVars)) {
    // Landed short of the portal: search again from where the body is.
    EndJump();
    StartSearch();
    return;
  }
  const V_t* pos = AiServices_Get().position(mpVars->mpPerson);
  if (!pos) return;
  // A jump link lists the sectors it joins where a hull lists its planes.
  const be_u32* links = reinterpret_cast<const be_u32*>(jump->planes.get());
  for (u32 i = 0; i < jump->planeCount; ++i) {
    const MapAreaSectorNew* landing = MapArea_FindSector(links[i].get());
    // The first joined sector that passes the test supplies the ground plane, so the body is
    // already measured against the ground it is coming down on.
    if (!landing || !MapArea_IsIsec(landing, pos)) continue;
    Plane ground;
    MapArea_GetGndPlane(&ground, landing);
    mpVars->mvGroundNormal = ground.normal;
    mpVars->mfGroundD = ground.d;
    break;
  }
  mpVars->mfTurnRate = 2 * kMovePi;
  mpVars->mfTargetHeading = ActionUtilsLookAt(pos, &mMove.mvTarget);
  // Near enough to the portal's middle, the jump is over for the path even if the body is still
  // airborne, and the next step takes over.
  if (V_DistSq(pos, &mMove.mvTarget) < mfPortalRadiusSq) {
    EndJump();
    --mnStep;
    mnState = NEXT_STEP;
  }
}

// Looks at the distance to the current move target once per period. Time in the air does not run
// the timer down, as a body cannot steer its way forward there.
void MovMoveTo::ProgressWatch() {
  if (ActionUtilsIsAirborne(mpVars)) return;
  mfProgressTimer -= mpVars->mfDt;
  if (mfProgressTimer > 0) return;
  mfProgressTimer = kProgressPeriod;
  const V_t* pos = AiServices_Get().position(mpVars->mpPerson);
  if (!pos) return;
  const float distSq = V_DistSq(pos, &mMove.mvTarget);
  if (distSq == mfBestDistSq) {
    mpVars->mnSteerFlags |= AISTEER_STUCK;
    mnResult = ACTION_ABORTED;
    return;
  }
  mfBestDistSq = std::min(mfBestDistSq, distSq);
}

void MovMoveToFlexible::SwitchTo(const AiPlanSharedData* shared) {
  MovMoveTo::SwitchTo(shared);
  const V_t* pos = AiServices_Get().position(mpVars->mpPerson);
  if (pos && V_DistSq(pos, &mvTarget) < kFlexibleNearSq)
    mMove.mfSpeed = std::max(kFlexibleMinSpeed, mMove.mfSpeed * 0.5f);
}

MovRunAwayTo::MovRunAwayTo(AiNpcVariables* vars, float minimumSpeed, float nearDistance, float farDistance,
                           float portalRadiusSquared, float arrivalSquared, int avoidanceSide)
    : MovMoveTo(vars, kRunAwayStartSpeed, portalRadiusSquared, arrivalSquared, avoidanceSide),
      mfNear(nearDistance),
      mfFar(farDistance),
      mfMinimumSpeed(minimumSpeed) {}

// The speed is set before the base Update uses it. With a minimum of 0.4, near 5 and far 15, a
// target at distance 10 gives 0.4 + 0.6 * 0.5 = 0.7. The division is reached only when the
// distance lies strictly between near and far, so the divisor cannot be zero.
int MovRunAwayTo::Update() {
  if (const V_t* pos = AiServices_Get().position(mpVars->mpPerson)) {
    const float dist = std::sqrt(V_DistSq(pos, TargetPosition()));
    if (dist <= mfNear)
      mMove.mfSpeed = 1.0f;
    else if (dist >= mfFar)
      mMove.mfSpeed = mfMinimumSpeed;
    else
      mMove.mfSpeed = mfMinimumSpeed + (1 - mfMinimumSpeed) * (1 - (dist - mfNear) / (mfFar - mfNear));
  }
  return MovMoveTo::Update();
}
