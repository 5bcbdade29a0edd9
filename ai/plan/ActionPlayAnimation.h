// Plays user animations on the body: one, or several from a script table in
// order or at random, a number of rounds or for ever.
#pragma once
#include "ai/plan/ActionBase.h"
#include "script/VM.h"

class ActionPlayAnimation : public ActionBase {
 public:
  enum : int { MAX_ENTRIES = 8 };
  enum : u8 { ORDER_SEQUENTIAL = 0, ORDER_RANDOM = 1 };
  struct Entry {
    u32 anim;
    u32 animIn;
    u32 animOut;
    s32 loops;
  };

  // One animation played once. Animation 0 plays nothing: the node stops the
  // body and is done once no user animation runs.
  ActionPlayAnimation(AiNpcVariables* vars, u32 anim, u32 animIn, u32 animOut, int loops, int restart);
  // An entry from each value of the table that is itself a table (its fields
  // "animation", "animation_in", "animation_out", "animation_loopcount"), up
  // to MAX_ENTRIES; rounds 0 plays for ever.
  ActionPlayAnimation(AiNpcVariables* vars, VM::VMObject* table, int order, int rounds, int restart);
  ~ActionPlayAnimation() override;

  void SwitchTo(const AiPlanSharedData*) override;
  int Update() override;

  Entry maEntries[MAX_ENTRIES] = {};
  s32 mnCount = 0;
  s32 mnRepeat = 1;  // -1: for ever
  s32 mnIndex = -1;  // -1 before the first
  u8 mnRestart;
  u8 mnOrder = ORDER_SEQUENTIAL;
  // 0 start the current entry, 1 start it once the body has left its user
  // animation, 2 playing.
  u8 mnState = 2;
  u8 mnResult = ACTION_RUNNING;

 private:
  // The next entry once one has played; done when the rounds are over.
  void Advance();
  void CountRound();
  int Play(int refused);
};
