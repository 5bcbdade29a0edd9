// A script timer made by "createtimer": every interval seconds of game time it
// queues a call of its function, repeat times (0 or less: for ever). Timers
// made while scripts are paused keep running during pauses; others stand
// still. Owned by the script manager's timer list.
#pragma once
#include "script/ScriptMgr.h"
#include "script/TarnikObject.h"

class TimerFunction : public TarnikObject {
 public:
  static constexpr u32 TYPE_ID = 0x1D953005;  // identifier of "timerfunction"

  // A script may make timers by the hundred in a loop: they take their
  // blocks from a pool the script manager makes (the heap's search for a
  // block costs as much as the rest of a timer), and from the heap past it.
  enum : int { POOLED = 256 };
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  static void CreatePool();
  static void DestroyPool();  // once every timer is deleted

  // Locks the function for the timer's life.
  TimerFunction(VM::VMObject* function, float interval, s16 repeat, bool runsWhilePaused);
  ~TimerFunction() override;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  static void DestroyTarnikClass();

  void Update(float dt);
  bool IsDone() const { return mvDone != 0; }

  // Script method timer:destroy(): no more firings; deleted at the next update.
  static void DDestroy(int nargs, int retSlot);

  f32 mvInterval;
  f32 mvElapsed;
  s16 mvRepeat;
  u8 mvDone;
  u8 mvRunsWhilePaused;
  VM::VMObject* mpFunction;
  // Where the timer was made, for the line a call of it the full queue
  // drops says ("file:line: in function 'f': ").
  DScriptMgr::Place mvMadeAt;
};

extern VM::VMObject* Timer_pClassTable;
