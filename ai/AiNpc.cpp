/*
 * Joins a brain to a body and drives both each frame. PersonUse takes the body, CreateClass sets
 * up goals and perception, and the Connect methods put the NPC on a map sector or on flat ground.
 * Update then works in a fixed order: ground, fading, death, perception, goals and last the
 * heading, with mVars as the blackboard that carries the body, sector, ground and steering values
 * between them. Remove lets go of everything held and puts the object back to its pooled values.
 */
#include "ai/AiNpc.h"

#include <cmath>

#include "ai/AiCreateComponent.h"
#include "ai/AiDesc.h"
#include "ai/AiServices.h"
#include "ai/AiVoManager.h"
#include "ai/plan/ActionUtils.h"
#include "core/LeastForm.h"
#include "script/ScriptMgr.h"
#include "sdk/os/OS.h"

namespace {

constexpr f32 kNpcPi = 3.14159274f;
// Both are measured on mnClock: the sector is tested about six times a second, the ray cast every
// four seconds.
enum : u32 { SECTOR_TEST_MS = 167, RAYCAST_MS = 4000 };
enum { BODY_AIR_STATE = 3, BODY_JUMP_STATE = 4, BODY_DEAD_STATE = 9 };

// A delayed call of a stored callback with the NPC's script table.
void QueueCallback(VM::VMObject* callback, VM::VMObject* table) {
  // A missing callback or table, or a stack without room, drops the call silently, so callers need
  // not test for them.
  if (!callback || !table) return;
  const int slot = VM::GetSafeStackIndex();
  if (!VM::HasStackRoom(slot, 1)) return;
  VM::SetTable(slot, table);
  DScriptMgr::DelayedCall(callback, 1, slot);
}

// The held callback becomes cb, locked; the one it replaces is released.
void HoldCallback(VM::VMObject** held, VM::VMObject* cb) {
  // The same callback again leaves its reference count alone; otherwise the new one is locked
  // before the old one is released.
  if (*held == cb) return;
  if (cb) VM::LockObject(cb);
  if (*held && VM::maObjects) VM::UnlockObject(*held);
  *held = cb;
}

}  // namespace

const V_t* AiNpc::GetPosition() {
  const V_t* at = mpPerson ? AiServices_Get().position(mpPerson) : nullptr;
  return at ? at : &mvPos;
}

const V_t* AiNpc::GetVelocity() {
  const V_t* v = mpPerson ? AiServices_Get().velocity(mpPerson) : nullptr;
  return v ? v : &mvVel;
}

float AiNpc::GetRadius() {
  // A ball radius of 0 or less counts as none, and mfRadius stands in.
  const float r = mpPerson ? AiServices_Get().ballRadius(mpPerson) : 0;
  return r > 0 ? r : mfRadius;
}

void AiNpc::PersonUse(PersonSim* body, int startInvisible) {
  mpPerson = body;
  mVars.mpPerson = body;
  // A null body only clears the two pointers; the set-up below needs a body.
  if (!body) return;
  AiServices_Get().bindAi(body, this, PersonSimConstraintCB);
  AiServices_Get().setName(body, int(mnNameCrc));
  mWorldDb.InitVisionMtx();
  // Update hands mfTargetHeading to the body, so it starts as the body's own angle; an old target
  // would turn the body at once. The rate is half a turn a second.
  if (!mVars.mnHeadingOverride) {
    mVars.mfTurnRate = kNpcPi;
    mVars.mfTargetHeading = AiServices_Get().angle(body);
  }
  AiServices_Get().setAlpha(body, startInvisible ? 0.0f : 1.0f);
  mnAiFlags |= AINPC_FORCE_UPDATE;
}

void AiNpc::CreateClass(const AiClassDesc* aiClass) {
  if (!aiClass) {
    OSReport("AiNpc::CreateClass - Error, no aiclass: the class defaults stand in\n");
    aiClass = AiClassDesc_Defaults();
  }
  mVars.mpAiClass = aiClass;
  mnEnemyMask = aiClass->enemiesFaction.get();
  if (mpPerson) AiServices_Get().setTurnAnims(mpPerson, aiClass->useTurnAnimations.get() ? 1 : 0);
  mGoals.Init(this, int(aiClass->goalFunction.get()), int(aiClass->goalInit.get()));
  mWorldDb.CreateListener(&mVars.mvHomePos, aiClass->range.get(), aiClass->Friends(), aiClass->Enemies(),
                          aiClass->Neutral());
}

void AiNpc::CreateTarnik(VM::VMObject* createCb, VM::VMObject* deathCb, VM::VMObject* deleteCb) {
  TarnikActivate();
  if (deleteCb) HoldCallback(&mVars.mpDeleteCB, deleteCb);
  if (deathCb) HoldCallback(&mVars.mpDeathCB, deathCb);
  if (createCb) QueueCallback(createCb, GetTarnikTable());
}

void AiNpc::ShareGround() {
  mVars.mnSector = mnSector;
  mVars.mvGroundNormal = mGndPlane.normal;
  mVars.mfGroundD = mGndPlane.d;
}

void AiNpc::FlatGround() {
  mnSector = MAPAREA_NO_SECTOR;
  // With a level normal, d is the ground's height: a home at y 2 makes Update's formula give 2 / 1
  // + 0.03 = 2.03 wherever the body stands.
  mGndPlane = {{0.0f, 1.0f, 0.0f}, mVars.mvHomePos.y};
  ShareGround();
}

void AiNpc::ConnectToAreaMap(const V_t* pos) {
  const MapAreaSectorNew* sector = nullptr;
  mnSector = MapArea_SectorFind(pos, &sector, nullptr, 0);
  // The sector pointer decides, not the returned id; FlatGround overwrites that id with the
  // no-sector value.
  if (!sector) {
    FlatGround();
    return;
  }
  MapArea_GetGndPlane(&mGndPlane, sector);
  ShareGround();
}

void AiNpc::ConnectToPosition(const V_t*) { FlatGround(); }

void AiNpc::FollowSector() {
  // The test gets a copy that it can change; only when it returns zero do the sector, plane and
  // blackboard follow. The edges are refreshed either way, since the body can near a wall without
  // leaving its sector.
  unsigned sector = mnSector;
  if (!MapArea_SectorTest(GetPosition(), &sector)) {
    mnSector = sector;
    MapArea_GetGndPlane(&mGndPlane, sector);
    ShareGround();
  }
  UpdateMapAreaEdges(int(mnSector));
}

float AiNpc::PersonSimConstraintCB(PersonSim* body, const V_t* newPos) {
  // The callback is static and knows only the body, so it finds the NPC through the body's reader.
  // Without a reader or a position the move is not cut.
  AiSpatialReader* npc = AiServices_Get().reader(body);
  const V_t* at = AiServices_Get().position(body);
  if (!npc || !at || MapArea_Clear2Position(npc->mnSector, newPos)) return 1.0f;
  return MapArea_PositionOnSectorSide(npc->mnSector, at, newPos);
}

void AiNpc::ReleaseAiCreateComponent() {
  // The component gets the bare flag bit: 2 after a handled death, else 0.
  if (mpCreateComponent) mpCreateComponent->ReleaseAi(int(mnAiFlags & AINPC_DEATH_HANDLED));
  mpCreateComponent = nullptr;
}

bool AiNpc::ReadyToCheckPhysical() {
  // Exactly 500 ms is enough: with a last check at 700, a clock of 1199 fails and 1200 passes.
  if (mnClock - mnLastPhysicalCheck < PHYSICAL_CHECK_MS) return false;
  mnLastPhysicalCheck = mnClock;
  return true;
}

void AiNpc::AddMission(Mission* mission) {
  mpMission = mission;
  if (mission) AiServices_Get().missionJoin(mission, int(mnNameCrc), GetTarnikTable());
}

void AiNpc::RemMission() {
  // The mission is left by name, so this has to run before mnNameCrc is cleared, as it does in
  // Remove.
  if (mpMission) AiServices_Get().missionLeave(mpMission, int(mnNameCrc));
  mpMission = nullptr;
}

void AiNpc::EnterCutsceneMode(const V_t* pos, float heading, int beam) {
  if (mpPerson) {
    if (beam) AiServices_Get().beam(mpPerson, pos, heading, 0);
    AiServices_Get().setCutsceneMode(mpPerson, 1);
  }
  mnAiFlags |= AINPC_CUTSCENE_MODE;
}

void AiNpc::ExitCutsceneMode(const V_t* pos, float heading, int beam) {
  if (mpPerson) {
    if (beam) AiServices_Get().beam(mpPerson, pos, heading, 0);
    AiServices_Get().setCutsceneMode(mpPerson, 0);
    // Follows the beam, so the sector and the new home come from the final place. The NPC's home
    // becomes the spot where the cutscene left it.
    FollowSector();
    mVars.mvHomePos = *GetPosition();
    mVars.mfHomeHeading = AiServices_Get().angle(mpPerson);
    if (!mVars.mnHeadingOverride) {
      mVars.mfTurnRate = 3.14159274f;
      mVars.mfTargetHeading = mVars.mfHomeHeading;
    }
  }
  mnAiFlags = (mnAiFlags | AINPC_FORCE_UPDATE) & ~u32(AINPC_CUTSCENE_MODE);
}

AiNpc* AiNpc::spAiNpc = nullptr;

void AiNpc::Update(int level, float dt) {
  PersonSim* body = mpPerson;
  if (!body) return;
  mVars.mnUpdateLevel = u32(level);
  mVars.mfDt = dt;
  mfOffScreenTime = AiServices_Get().isOffScreen(body) ? mfOffScreenTime + dt : 0;

  if (!(mnAiFlags & AINPC_FORCE_RAYCAST)) {
    const int state = AiServices_Get().state(body);
    const bool airborne = state == BODY_AIR_STATE || state == BODY_JUMP_STATE;
    // The time is taken only when the test runs, so a test that falls due in the air happens as
    // soon as the body is out of the two air states.
    if (!(mnAiFlags & AINPC_NEVER_PHYSICAL) && !airborne && mnClock - mnLastSectorTest >= SECTOR_TEST_MS) {
      mnLastSectorTest = mnClock;
      FollowSector();
    }
    if (!airborne && mnClock - mnLastRayCast >= RAYCAST_MS) {
      mnLastRayCast = mnClock;
      AiServices_Get().doRayCast(body);
    }
    // The plane is solved for y under the body: normal (0.6, 0.8, 0), d 4 and x 1 give (4 - 0.6) /
    // 0.8 = 4.25, plus 0.03.
    const V_t& n = mGndPlane.normal;
    const V_t* at = GetPosition();
    // A plane standing on edge has no height to give.
    if (n.y != 0) AiServices_Get().setGroundNormal(body, &n, (mGndPlane.d - n.x * at->x - n.z * at->z) / n.y + 0.03f);
  }

  if (mnAiFlags & AINPC_FADING) {
    const f32 alpha = AiServices_Get().alpha(body);
    // The class's fadeTime works as alpha per second, so a larger value fades faster: 2 with a dt
    // of 0.1 takes 0.5 to 0.7 on the way to 1.
    const f32 rate = mVars.mpAiClass ? f32(mVars.mpAiClass->fadeTime) : 1.0f;
    const f32 step = rate * dt;
    // The steps below stop exactly on the target, so this equality is met on the frame after and
    // ends the fade.
    if (alpha == mfTargetAlpha) {
      AiServices_Get().setAlpha(body, mfTargetAlpha);
      mnAiFlags &= ~u32(AINPC_FADING);
    } else if (alpha < mfTargetAlpha) {
      AiServices_Get().setAlpha(body, alpha + step < mfTargetAlpha ? alpha + step : mfTargetAlpha);
    } else {
      AiServices_Get().setAlpha(body, alpha - step > mfTargetAlpha ? alpha - step : mfTargetAlpha);
    }
  }

  // The flag lets this run once until Remove clears it; the fade to 0 set here begins with the
  // next update.
  if (AiServices_Get().isDead(body) && !(mnAiFlags & AINPC_DEATH_HANDLED)) {
    mnAiFlags |= AINPC_DEATH_HANDLED | AINPC_FADING;
    mfTargetAlpha = 0;
    // A dead body perceives nothing more.
    mWorldDb.RemoveListener();
    if (mVars.mpDeathCB) QueueCallback(mVars.mpDeathCB, GetTarnikTable());
    mGoals.Reset();
  }
  // A dead or inactive NPC has had its ground and fading by now, but it perceives, plans and turns
  // no further.
  if (AiServices_Get().state(body) == BODY_DEAD_STATE || mnActive != 1) return;

  mVars.mpPerson = body;
  mWorldDb.SetVisionMode(mnVisionMode);
  mWorldDb.Update();

  const bool forced = (mnAiFlags & AINPC_FORCE_UPDATE) != 0;
  // While steering is busy or holds the goals, the force flag and the last evaluation time stay as
  // they are, so the evaluation is put off, not lost.
  if ((forced || mnClock - mnLastGoalEval >= mnGoalPeriod) &&
      !(mVars.mnSteerFlags & (AISTEER_BUSY | AISTEER_HOLD_GOALS))) {
    mnLastGoalEval = mnClock;
    mGoals.Evaluate(forced);
    mnAiFlags &= ~u32(AINPC_FORCE_UPDATE);
  }
  spAiNpc = this;
  mGoals.Update();
  spAiNpc = nullptr;

  // At a turn rate of pi and a dt of 1/30 the step is about 0.105 radians, or 6 degrees.
  if (mVars.mnSteerFlags & AISTEER_TURN_GRADUALLY) {
    // A step over the half turn would leave the heading outside [-pi, pi].
    AiServices_Get().setAngle(body,
                              ActionUtilsWrapAngle(ActionUtilsInterpAngle(
                                  AiServices_Get().angle(body), mVars.mfTargetHeading, dt * mVars.mfTurnRate)),
                              0);
  } else {
    AiServices_Get().setAngle(body, mVars.mfTargetHeading, 1);
  }
}

// Back to a pooled NPC's values; the body goes back to its manager.
void AiNpc::Remove() {
  // Voice lines are keyed by position, so this comes while the body is still there to give it.
  if (mpPerson) AiVoManager::Remove(GetPosition());
  // Queued before the table is cleared below, since the callback is called with it.
  if (mVars.mpDeleteCB) QueueCallback(mVars.mpDeleteCB, mpTarnikTable);
  for (VM::VMObject* cb : {mVars.mpDeathCB, mVars.mpDeleteCB, mVars.mpVoLookup})
    if (cb && VM::maObjects) VM::UnlockObject(cb);
  RemMission();
  if (mpTarnikTable && VM::maObjects) {
    // The locks scripts took through the table; a handle whose entry has
    // already gone back to the pool is skipped, so no page is freed twice.
    const VM::VarType* heldVar = VM::GetTableVar(mpTarnikTable, ENTRY_TABLE_KEY);
    if (VM::VMObject* held = heldVar && VM::IsTable(heldVar) ? VM::GetTable(heldVar) : nullptr)
      VM::TableCall(
          held,
          [](int, VM::VarType* v, void*) {
            if (!VM::IsUserdata(v)) return;
            if (AiWorldDbEntry* e = AiWorldDbEntry::FromHandle(VM::GetUserdata(v))) e->UnLock();
          },
          nullptr);
    // Holders of the table find the object gone from now on.
    ClrTarnikTable();
  }
  mGoals.Reset();
  mWorldDb.Clear();
  ReleaseAiCreateComponent();
  if (mpPerson) {
    AiServices_Get().unbindAi(mpPerson, this);
    AiServices_Get().release(mpPerson);
  }
  mpPerson = nullptr;
  mnAiFlags = 0;
  mnPrio = mnMode = 0;
  mnActive = 1;
  mnNameCrc = 0;
  mnEnemyMask = 0;
  mfOffScreenTime = 0;
  mnLastPhysicalCheck = 0;
  mnLastGoalEval = 0;
  mnClock = StartClock();
  mnLastRayCast = mnLastSectorTest = 0;
  mnSector = MAPAREA_NO_SECTOR;
  mGndPlane = {{0.0f, 1.0f, 0.0f}, 0.0f};
  mnWallIndex = 0;
  mnGoalPeriod = 2000;
  mfTargetAlpha = 1;
  mnVisionMode = AINPC_VISION_NORMAL;
  // The index belongs to the object's place in the pool, and StartClock is computed from it, so it
  // has to survive the clearing.
  const u8 pool = mVars.mnPoolIndex;
  mVars.Clear();
  mVars.mnPoolIndex = pool;
}

// A cutscene animates the body of an NPC in cutscene mode: it stays thawed.
void AiNpc::Freeze() {
  if (mpPerson) {
    // A frozen NPC's last steering would carry its body on.
    const V_t still{};
    AiServices_Get().setMoveDirection(mpPerson, &still);
    if (!(mnAiFlags & AINPC_CUTSCENE_MODE)) AiServices_Get().freeze(mpPerson, 1);
  }
  mWorldDb.RemoveListener();
}

void AiNpc::UnFreeze() {
  if (mpPerson) AiServices_Get().freeze(mpPerson, 0);
  // A dead body's listener stays out.
  if (!(mnAiFlags & AINPC_DEATH_HANDLED)) mWorldDb.AddListener();
}
