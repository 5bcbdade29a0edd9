// An NPC's goal manager. The class's goal function proposes goals with a
// score (AddGoal), the best one wins, and its plan function builds the plan
// that carries it out; the plan runs node by node, and when it ends, fails or
// is aborted the goal function is asked again. A goal whose plan failed sits
// on a short blacklist so that it is not chosen again at once.
#pragma once
#include "ai/plan/AiPlan.h"
#include "script/VM.h"

class AiNpc;
class AiWorldDbEntry;

// One proposed or current goal. The plan function and each entry are held:
// one script reference, one lock per entry.
struct AiGoal {
  enum : int { ENTRIES = 3 };

  // Releases the function and the entries, last first; score 0.
  void Reset();
  // Unlocks the entries, last first, and forgets them.
  void DropEntries();
  // Adds an entry with a lock of its own. A full goal, or null, is ignored
  // and takes no lock: false.
  bool Append(AiWorldDbEntry* entry);

  f32 mfScore = 0;
  VM::VMObject* mpFunction = nullptr;
  s32 mnEntries = 0;
  // Slots past mnEntries are null.
  AiWorldDbEntry* mapEntries[ENTRIES] = {};
};

// AiGoalMgr::mnState.
enum : s8 {
  AIGOAL_START = 0,  // the init function has not run
  AIGOAL_EVALUATE = 1,
  AIGOAL_BUILD = 2,
  AIGOAL_RUN = 3,
};

// AiGoalMgr::mnReason, what the goal function is told.
enum : u8 {
  AIGOAL_REASON_NONE = 0,     // first evaluation, or a re-evaluation while a plan runs
  AIGOAL_REASON_NO_PLAN = 1,  // nothing was proposed, or the last plan failed or was aborted
  AIGOAL_REASON_DONE = 2,     // the last plan completed
};

class AiGoalMgr {
 public:
  enum : int { BLACKLIST = 8, PASSES = 5 };
  static constexpr f32 BLACKLIST_TIME = 2.0f;

  struct BlacklistEntry {
    VM::VMObject* mpFunction;  // one reference held
    f32 mfTime;                // seconds left
  };

  AiGoalMgr() = default;
  AiGoalMgr(const AiGoalMgr&) = delete;
  AiGoalMgr& operator=(const AiGoalMgr&) = delete;

  // As Reset, for the NPC with its class's goal and init function ids (the
  // init function 0 for none).
  void Init(AiNpc* npc, int goalFunction, int initFunction);
  // Both goals, the plan and the blacklist emptied; the init function runs
  // again before the next evaluation.
  void Reset();
  // Sends a started manager back to evaluating goals at its next update;
  // forced drops the current goal first, so that even the same winner builds
  // its plan anew.
  void Evaluate(bool forced);
  // Ages the blacklist by the NPC's frame time, then runs up to PASSES passes
  // through the states until one leaves a plan running. AiNpc::spAiNpc is the
  // owner meanwhile.
  void Update();
  // Called by scripts while the goal function runs: the proposal, to which
  // the caller appends its entries, when the score beats the proposal's and
  // the function is not blacklisted; else null. The first argument is unused.
  AiGoal* AddGoal(int, float score, VM::VMObject* function);
  bool IsBlacklisted(const VM::VMObject* function) const;

  AiNpc* mpNpc = nullptr;
  AiGoal mProposal;
  AiGoal mCurrent;
  AiPlan mPlan;
  BlacklistEntry maBlacklist[BLACKLIST] = {};
  s8 mnBlacklist = 0;
  s8 mnState = AIGOAL_START;
  u8 mnReason = AIGOAL_REASON_NONE;
  // The last evaluation chose another goal than the current one.
  u8 mnPlanChanged = 0;
  // CRC-32 ids of global script functions.
  u32 mnGoalFunction = 0;
  u32 mnInitFunction = 0;

 private:
  void AgeBlacklist(f32 dt);
  void CallGoalFunction();
  // The proposal becomes the current goal unless it is the current one.
  void TakeProposal();
  void BuildPlan();
  void RunPlan();

  // Counts resets, so that an update notices a script that reset the manager
  // (by removing its NPC) while it ran.
  u32 resets_ = 0;
};
