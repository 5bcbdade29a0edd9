// The small nodes of a plan: waiting, moods, restarts, looking and facing
// the way of travel, avoidance, voice lines, re-evaluation, script calls, and
// the macro that moves and faces at once.
#pragma once
#include "ai/plan/ActionBase.h"
#include "script/VM.h"

class AiNpc;

// Done once its seconds have passed.
class ActionWait : public ActionBase {
 public:
  ActionWait(AiNpcVariables* vars, float seconds) : ActionBase(vars), mfDuration(seconds) {}
  void SwitchTo(const AiPlanSharedData*) override { mfRemaining = mfDuration; }
  int Update() override;

  f32 mfDuration;
  f32 mfRemaining = 0;
};

// Sets the body's mood; undone, the mood it had comes back.
class ActionSetMood : public ActionBase {
 public:
  ActionSetMood(AiNpcVariables* vars, u32 mood) : ActionBase(vars), mnNewMood(mood) {}
  void SwitchTo(const AiPlanSharedData*) override;
  void Undo() override;
  int Update() override { return ACTION_DONE; }

  u32 mnSavedMood = 0;
  u32 mnNewMood;
};

// Sends the plan back to its first node count times, then lets it go on; a
// count of 0 restarts it for ever and a negative one not at all.
class ActionRestartPlan : public ActionBase {
 public:
  ActionRestartPlan(AiNpcVariables* vars, int count)
      : ActionBase(vars), mnCount(s16(count)), mbCounting(count > 0 ? 1 : 0) {}
  void SwitchTo(const AiPlanSharedData*) override {
    if (mbCounting) --mnCount;
  }
  int Update() override { return mnCount >= 0 ? ACTION_RESTART : ACTION_DONE; }

  s16 mnCount;
  u8 mbCounting;
};

// Stands still and looks to one side, back, to the other side and back;
// angles in degrees from the heading it starts with.
class ActionLookAround : public ActionBase {
 public:
  ActionLookAround(AiNpcVariables* vars, float firstDegrees, float secondDegrees, float turnRate)
      : ActionBase(vars), mfTurnRate(turnRate), mfFirstDegrees(firstDegrees), mfSecondDegrees(secondDegrees) {}
  void SwitchTo(const AiPlanSharedData*) override;
  void SwitchFrom(AiPlanSharedData*) override;
  int Update() override;

  u32 mbDone = 0;
  u32 mnStage = 0;
  f32 mfBase = 0;
  f32 mfFirst = 0;
  f32 mfSecond = 0;
  f32 mfTurnRate;
  // As constructed: a restarted plan starts the node again from them.
  f32 mfFirstDegrees;
  f32 mfSecondDegrees;
};

// Faces the way the body travels; runs until the plan is cleared.
class ActionFaceFront : public ActionBase {
 public:
  explicit ActionFaceFront(AiNpcVariables* vars) : ActionBase(vars) {}
  int Update() override;
};

// Sets or clears ignoring the avoidance; undone, the previous setting comes
// back.
class GenIgnoreAvoidance : public ActionBase {
 public:
  GenIgnoreAvoidance(AiNpcVariables* vars, u32 ignore) : ActionBase(vars), mnIgnore(ignore) {}
  void SwitchTo(const AiPlanSharedData*) override;
  void Undo() override;
  int Update() override { return ACTION_DONE; }

  u32 mnIgnore;
  u32 mnPrevious = 0;
};

// Speaks a line; with wait set, done only once the line has ended.
class GenPlayVO : public ActionBase {
 public:
  GenPlayVO(AiNpcVariables* vars, u32 line, u32 wait) : ActionBase(vars), mnLine(line), mnWait(wait) {}
  void SwitchTo(const AiPlanSharedData*) override;
  int Update() override;

  u32 mnLine;
  u32 mnWait;
};

// Has the brain evaluate its goals again at its next update.
class GenReevaluateGoals : public ActionBase {
 public:
  GenReevaluateGoals(AiNpcVariables* vars, AiNpc* npc) : ActionBase(vars), mpNpc(npc) {}
  void SwitchTo(const AiPlanSharedData*) override;
  int Update() override { return ACTION_DONE; }

  AiNpc* mpNpc;
};

// Queues a call of a script function, with no arguments.
class GenScriptCall : public ActionBase {
 public:
  GenScriptCall(AiNpcVariables* vars, VM::VMObject* function);
  ~GenScriptCall() override;
  void SwitchTo(const AiPlanSharedData*) override;
  int Update() override { return ACTION_DONE; }

  VM::VMObject* mpFunction;  // locked while held
};

// Moves and faces at once: both nodes run until each reports, and the macro
// ends when the move does. It owns both nodes.
class MacroMoveToFace : public ActionBase {
 public:
  MacroMoveToFace(AiNpcVariables* vars, ActionBase* move, ActionBase* face)
      : ActionBase(vars), mpMove(move), mpFace(face) {}
  ~MacroMoveToFace() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  void Undo() override;
  int Update() override;
  void Render() override;
  const ActionBase* Part(int i) const override { return i == 0 ? mpMove : i == 1 ? mpFace : nullptr; }

  ActionBase* mpMove;
  ActionBase* mpFace;
  s16 mbMoveRunning = 1;
  s16 mbFaceRunning = 1;
  s32 mnMoveResult = ACTION_RUNNING;
};
