/*
 * Carries out the small plan steps by changing the body, the steering flags, the brain's flags or
 * the script queue. One-shot nodes do their work in SwitchTo and report done at once, while the
 * waiting, turning and voice nodes are polled through Update. The mood and avoidance nodes save
 * the old setting in SwitchTo, so their Undo has a meaning only after it. The macro forwards its
 * calls to the two nodes it owns.
 */
#include "ai/plan/ActionNodes.h"

#include <cmath>
#include <numbers>

#include "ai/AiNpc.h"
#include "ai/AiNpcVariables.h"
#include "ai/AiServices.h"
#include "ai/AiVoManager.h"
#include "ai/plan/ActionUtils.h"
#include "core/Crc32.h"
#include "script/ScriptMgr.h"

namespace {
constexpr float kNodesPi = std::numbers::pi_v<float>;
constexpr float kNodesDegToRad = kNodesPi / 180.0f;
// How close a look-around comes to each of its headings before the next.
constexpr float kLookAroundReached = 0.1f;
}  // namespace

int ActionWait::Update() {
  // Tested before subtracting: a wait of 1 second at steps of 0.5 runs for two updates and is done
  // on the third, and a wait of 0 is done on the first.
  if (mfRemaining > 0) {
    mfRemaining -= mpVars->mfDt;
    return ACTION_RUNNING;
  }
  return ACTION_DONE;
}

void ActionSetMood::SwitchTo(const AiPlanSharedData*) {
  mnSavedMood = u32(AiServices_Get().mood(mpVars->mpPerson));
  AiServices_Get().setMood(mpVars->mpPerson, int(mnNewMood));
}

void ActionSetMood::Undo() { AiServices_Get().setMood(mpVars->mpPerson, int(mnSavedMood)); }

void ActionLookAround::SwitchTo(const AiPlanSharedData*) {
  ActionUtilsStop(mpVars);
  mfBase = AiServices_Get().angle(mpVars->mpPerson);
  mfFirst = ActionUtilsWrapAngle(mfBase + mfFirstDegrees * kNodesDegToRad);
  mfSecond = ActionUtilsWrapAngle(mfBase + mfSecondDegrees * kNodesDegToRad);
  mnStage = 0;
  mbDone = 0;
}

int ActionLookAround::Update() {
  if (mbDone) return ACTION_DONE;
  // The base heading comes between the two sides and again at the end, one stage at most per
  // update. From a base of 0 with 90 and -90 degrees the headings are pi/2, 0, -pi/2, 0.
  const float stageAngle[4] = {mfFirst, mfBase, mfSecond, mfBase};
  const float heading = stageAngle[mnStage];
  ActionUtilsTurnTo(mpVars, heading, mfTurnRate);
  if (std::fabs(ActionUtilsAngleDiff(AiServices_Get().angle(mpVars->mpPerson), heading)) < kLookAroundReached) {
    if (mnStage == 3)
      mbDone = 1;
    else
      ++mnStage;
  }
  return int(mbDone);
}

void ActionLookAround::SwitchFrom(AiPlanSharedData*) { ActionUtilsTurnTo(mpVars, mfBase, kNodesPi); }

int ActionFaceFront::Update() {
  PersonSim* body = mpVars->mpPerson;
  const V_t* velocity = AiServices_Get().velocity(body);
  const V_t* pos = AiServices_Get().position(body);
  if (!velocity || !pos) return ACTION_RUNNING;
  const V_t flat = {velocity->x, 0, velocity->z};
  // Compares a squared speed: at 0.1 or slower, or in the air, no new heading is asked for.
  if (flat.x * flat.x + flat.z * flat.z > 0.01f && !ActionUtilsIsAirborne(mpVars)) {
    const V_t ahead = {pos->x + flat.x, pos->y, pos->z + flat.z};
    ActionUtilsTurnTo(mpVars, ActionUtilsLookAt(pos, &ahead), kNodesPi);
  }
  return ACTION_RUNNING;
}

void GenIgnoreAvoidance::SwitchTo(const AiPlanSharedData*) {
  // Only this one bit is remembered, so Undo leaves the other steering flags as they are by then.
  mnPrevious = (mpVars->mnSteerFlags & AISTEER_IGNORE_AVOIDANCE) ? 1 : 0;
  if (mnIgnore)
    mpVars->mnSteerFlags |= AISTEER_IGNORE_AVOIDANCE;
  else
    mpVars->mnSteerFlags &= u16(~AISTEER_IGNORE_AVOIDANCE);
}

void GenIgnoreAvoidance::Undo() {
  if (mnPrevious)
    mpVars->mnSteerFlags |= AISTEER_IGNORE_AVOIDANCE;
  else
    mpVars->mnSteerFlags &= u16(~AISTEER_IGNORE_AVOIDANCE);
}

void GenPlayVO::SwitchTo(const AiPlanSharedData*) {
  PersonSim* body = mpVars->mpPerson;
  AiVoManager::Play(AiServices_Get().position(body), AiServices_Get().speaker(body), mpVars->mpVoLookup,
                    Ostvale::Crc32(int(mnLine)), nullptr, 1);
}

int GenPlayVO::Update() {
  if (!mnWait) return ACTION_DONE;
  return AiVoManager::IsVoPlaying(AiServices_Get().position(mpVars->mpPerson)) ? ACTION_RUNNING : ACTION_DONE;
}

void GenReevaluateGoals::SwitchTo(const AiPlanSharedData*) {
  if (mpNpc) mpNpc->mnAiFlags |= AINPC_FORCE_UPDATE;
}

GenScriptCall::GenScriptCall(AiNpcVariables* vars, VM::VMObject* function) : ActionBase(vars), mpFunction(function) {
  // Locked from construction to destruction, because the node may wait a long time in the plan
  // before its turn comes.
  if (mpFunction) VM::LockObject(mpFunction);
}

GenScriptCall::~GenScriptCall() {
  if (mpFunction) VM::UnlockObject(mpFunction);
}

void GenScriptCall::SwitchTo(const AiPlanSharedData*) {
  if (mpFunction) DScriptMgr::DelayedCall(mpFunction, 0, 0);
}

MacroMoveToFace::~MacroMoveToFace() {
  ActionMemPool::DeleteAction(mpMove);
  ActionMemPool::DeleteAction(mpFace);
}

void MacroMoveToFace::SwitchTo(const AiPlanSharedData* shared) {
  if (mpMove) mpMove->SwitchTo(shared);
  if (mpFace) mpFace->SwitchTo(shared);
}

void MacroMoveToFace::SwitchFrom(AiPlanSharedData* shared) {
  if (mpMove) mpMove->SwitchFrom(shared);
  if (mpFace) mpFace->SwitchFrom(shared);
}

void MacroMoveToFace::Undo() {
  if (mpMove) mpMove->Undo();
  if (mpFace) mpFace->Undo();
}

int MacroMoveToFace::Update() {
  // Once the move has reported, it is not updated again and its result is kept. The face node's
  // result only stops the face node; a failure there does not fail the macro.
  if (mbMoveRunning && mpMove) {
    mnMoveResult = mpMove->Update();
    if (mnMoveResult != ACTION_RUNNING) mbMoveRunning = 0;
  }
  if (mbFaceRunning && mpFace && mpFace->Update() != ACTION_RUNNING) mbFaceRunning = 0;
  return mnMoveResult;
}

void MacroMoveToFace::Render() {
  if (mbMoveRunning && mpMove) mpMove->Render();
  if (mbFaceRunning && mpFace) mpFace->Render();
}
