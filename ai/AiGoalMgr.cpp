/*
 * Runs an NPC's goals as a state machine. Each pass of Update asks the goal function for
 * proposals, copies the winner to the current goal, lets that goal's plan function build the plan,
 * and steps it. A plan that keeps running ends the update; one that completes, fails or is aborted
 * sends the machine back to evaluation with a reason for the goal function. Scripts can reset the
 * manager in the middle of an update, so Update compares a reset count after the init, goal and
 * plan functions and leaves at once when it has moved.
 */
#include "ai/AiGoalMgr.h"

#include "ai/AiNpc.h"
#include "ai/AiWorldDb.h"
#include "script/ScriptMgr.h"

namespace {

// A reference outlives the machine only at shutdown, when there is nothing
// left to release it from.
void HoldGoalFunction(VM::VMObject* function) {
  if (function && VM::maObjects) VM::LockObject(function);
}
void ReleaseGoalFunction(VM::VMObject* function) {
  if (function && VM::maObjects) VM::UnlockObject(function);
}

// A plan function receives each entry of its goal as the entry's handle for
// scripts.
u32 GoalEntryUserdata(AiWorldDbEntry* entry) { return entry ? entry->Handle() : 0; }

bool SameGoal(const AiGoal& current, const AiGoal& proposal) {
  // An emptied current goal has a null function, so a proposal that reaches TakeProposal always
  // differs from it and gets a plan of its own.
  if (current.mpFunction != proposal.mpFunction) return false;
  // Pair by pair over the current goal's entries; the counts themselves are
  // not compared.
  for (int i = 0; i < current.mnEntries; ++i)
    if (current.mapEntries[i] != proposal.mapEntries[i]) return false;
  return true;
}

}  // namespace

void AiGoal::Reset() {
  ReleaseGoalFunction(mpFunction);
  mpFunction = nullptr;
  DropEntries();
  mfScore = 0;
}

void AiGoal::DropEntries() {
  for (int i = mnEntries - 1; i >= 0; --i) {
    mapEntries[i]->UnLock();
    mapEntries[i] = nullptr;
  }
  mnEntries = 0;
}

bool AiGoal::Append(AiWorldDbEntry* entry) {
  if (!entry || mnEntries >= ENTRIES) return false;
  entry->Lock();
  mapEntries[mnEntries++] = entry;
  return true;
}

void AiGoalMgr::Init(AiNpc* npc, int goalFunction, int initFunction) {
  Reset();
  mpNpc = npc;
  mnGoalFunction = u32(goalFunction);
  mnInitFunction = u32(initFunction);
}

void AiGoalMgr::Reset() {
  // Raised on each reset, also the one inside Init, so an update whose script called either stops
  // before it touches the emptied goals.
  ++resets_;
  mProposal.Reset();
  mCurrent.Reset();
  mPlan.Init();
  for (int i = 0; i < mnBlacklist; ++i) ReleaseGoalFunction(maBlacklist[i].mpFunction);
  mnBlacklist = 0;
  mnState = AIGOAL_START;
  mnReason = AIGOAL_REASON_NONE;
}

void AiGoalMgr::Evaluate(bool forced) {
  // A manager still at the start stays there; moving it on would skip the init function.
  if (mnState == AIGOAL_START) return;
  if (forced) mCurrent.Reset();
  mnState = AIGOAL_EVALUATE;
}

bool AiGoalMgr::IsBlacklisted(const VM::VMObject* function) const {
  for (int i = 0; i < mnBlacklist; ++i)
    if (maBlacklist[i].mpFunction == function) return true;
  return false;
}

AiGoal* AiGoalMgr::AddGoal(int, float score, VM::VMObject* function) {
  // The strict test keeps the first of two equal scores and, since a reset proposal scores 0,
  // turns down zero, negative and NaN scores. Of 3, 5 and 5 in that order, the second wins.
  if (!(score > mProposal.mfScore) || IsBlacklisted(function)) return nullptr;
  mProposal.DropEntries();
  mProposal.mfScore = score;
  // Held before the old one is released: a function that beats its own earlier score must not lose
  // its last reference in between.
  HoldGoalFunction(function);
  ReleaseGoalFunction(mProposal.mpFunction);
  mProposal.mpFunction = function;
  return &mProposal;
}

void AiGoalMgr::AgeBlacklist(f32 dt) {
  for (int i = 0; i < mnBlacklist;) {
    BlacklistEntry& entry = maBlacklist[i];
    // With 2 seconds and a dt of 0.5 the time goes 1.5, 1, 0.5, 0, -0.5, so the record leaves at
    // the fifth ageing; exactly 0 still counts.
    entry.mfTime -= dt;
    if (entry.mfTime >= 0.0f) {
      ++i;
      continue;
    }
    // The last record moves in and is aged at this index.
    ReleaseGoalFunction(entry.mpFunction);
    entry = maBlacklist[--mnBlacklist];
    maBlacklist[mnBlacklist] = {};
  }
}

void AiGoalMgr::CallGoalFunction() {
  VM::VarType args[2];
  VM::SetTable(&args[0], mpNpc->GetTarnikTable());
  VM::SetNumber(&args[1], f32(mnReason));
  DScriptMgr::CallWith({mnGoalFunction, nullptr}, args, 2, "AiGoalMgr::CallGoalFunction");
}

void AiGoalMgr::TakeProposal() {
  if (SameGoal(mCurrent, mProposal)) {
    // The plan is kept: BuildPlan returns early and RunPlan steps it from where it stands.
    mnPlanChanged = 0;
    return;
  }
  mnPlanChanged = 1;
  mCurrent.Reset();
  // The current goal takes a reference and locks of its own, because the proposal gives up its own
  // at the next evaluation.
  HoldGoalFunction(mProposal.mpFunction);
  mCurrent.mpFunction = mProposal.mpFunction;
  mCurrent.mfScore = mProposal.mfScore;
  for (int i = 0; i < mProposal.mnEntries; ++i) mCurrent.Append(mProposal.mapEntries[i]);
}

void AiGoalMgr::BuildPlan() {
  if (!mnPlanChanged) return;
  mPlan.Init();
  VM::VarType args[1 + AiGoal::ENTRIES];
  VM::SetTable(&args[0], mpNpc->GetTarnikTable());
  for (int i = 0; i < mCurrent.mnEntries; ++i) VM::SetUserdata(&args[1 + i], GoalEntryUserdata(mCurrent.mapEntries[i]));
  DScriptMgr::CallWith(mCurrent.mpFunction, args, 1 + mCurrent.mnEntries);
}

void AiGoalMgr::RunPlan() {
  switch (mPlan.Update()) {
    case AIPLAN_RUNNING:
      mnReason = AIGOAL_REASON_NONE;
      return;
    case AIPLAN_FAILED:
      // With a full list the failed goal goes unlisted. A record needs its own reference, as the
      // reset below releases the current goal's.
      if (mnBlacklist < BLACKLIST) {
        HoldGoalFunction(mCurrent.mpFunction);
        maBlacklist[mnBlacklist++] = {mCurrent.mpFunction, BLACKLIST_TIME};
      }
      [[fallthrough]];
    case AIPLAN_ABORTED:
      mnReason = AIGOAL_REASON_NO_PLAN;
      break;
    case AIPLAN_COMPLETED:
      mnReason = AIGOAL_REASON_DONE;
      break;
    default:
      return;
  }
  mnState = AIGOAL_EVALUATE;
  // Without this the same winner would be taken for the goal already running and would get no new
  // plan.
  mCurrent.Reset();
}

void AiGoalMgr::Update() {
  if (!mpNpc) return;  // not given to an NPC yet
  // Done before the passes, so a goal that fails in this update keeps its full time until the
  // next.
  AgeBlacklist(mpNpc->mVars.mfDt);
  const u32 resets = resets_;
  for (int pass = 0; pass < PASSES; ++pass) {
    if (mnState == AIGOAL_START) {
      if (mnInitFunction) {
        VM::VarType table;
        VM::SetTable(&table, mpNpc->GetTarnikTable());
        DScriptMgr::CallWith({mnInitFunction, nullptr}, &table, 1, "AiGoalMgr (the goals' start)");
        if (resets_ != resets) return;
      }
      mnState = AIGOAL_EVALUATE;
    }
    if (mnState == AIGOAL_EVALUATE) {
      mProposal.Reset();
      CallGoalFunction();
      if (resets_ != resets) return;
      if (!mProposal.mpFunction) {
        mnReason = AIGOAL_REASON_NO_PLAN;
        // The current goal and its plan stay untouched, and the next pass asks again with the
        // no-plan reason. If the passes run out here, the next update starts at evaluation.
        continue;
      }
      TakeProposal();
      mnState = AIGOAL_BUILD;
    }
    if (mnState == AIGOAL_BUILD) {
      BuildPlan();
      if (resets_ != resets) return;
      mnState = AIGOAL_RUN;
    }
    if (mnState == AIGOAL_RUN) {
      RunPlan();
      if (mnState == AIGOAL_RUN) return;
    }
  }
}
