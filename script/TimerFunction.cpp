#include "script/TimerFunction.h"

#include "core/Assert.h"
#include "core/Queue.h"
#include "script/ScriptMgr.h"

VM::VMObject* Timer_pClassTable = nullptr;

namespace {
const DScriptMethod kTimerMethods[] = {{"destroy", 1, TimerFunction::DDestroy, "timer_destroy", ""}};
DSCRIPT_NATIVES("timer", kTimerMethods);
}  // namespace

namespace {
// The pool: POOLED blocks in one, the free ones chained through their first
// word. A block past them (the pool empty, or none made) is the heap's.
union Block {
  Block* next;
  alignas(16) u8 bytes[sizeof(TimerFunction)];
};
Block* gPool = nullptr;
Block* gFree = nullptr;

// The pool's blocks no timer holds, for the check that none does as it goes.
[[maybe_unused]] int FreeBlocks() {
  int free = 0;
  for (const Block* block = gFree; block; block = block->next) ++free;
  return free;
}
}  // namespace

void* TimerFunction::operator new(size_t size) noexcept {
  Block* block = size <= sizeof(Block) ? gFree : nullptr;
  if (!block) return Mem_New(size);
  gFree = block->next;
  return block;
}

void TimerFunction::operator delete(void* p) noexcept {
  Block* block = static_cast<Block*>(p);
  if (!gPool || block < gPool || block >= gPool + POOLED) {
    Mem_Delete(p);
    return;
  }
  block->next = gFree;
  gFree = block;
}

void TimerFunction::CreatePool() {
  gPool = static_cast<Block*>(Mem_New(sizeof(Block) * POOLED));  // 16-byte aligned, as a timer of its own
  gFree = nullptr;
  for (int i = gPool ? POOLED - 1 : -1; i >= 0; --i) gPool[i].next = gFree, gFree = gPool + i;
}

void TimerFunction::DestroyPool() {
  BRASH_ASSERT(FreeBlocks() == (gPool ? POOLED : 0), "every pooled timer is deleted before its pool");
  Mem_Delete(gPool);
  gPool = gFree = nullptr;
}

TimerFunction::TimerFunction(VM::VMObject* function, float interval, s16 repeat, bool runsWhilePaused)
    : mvInterval(interval),
      mvElapsed(0.0f),
      mvRepeat(repeat),
      mvDone(0),
      mvRunsWhilePaused(runsWhilePaused ? 1 : 0),
      mpFunction(function),
      mvMadeAt(DScriptMgr::RunningPlaceKept()) {
  VM::LockObject(mpFunction);
}

TimerFunction::~TimerFunction() { VM::UnlockObject(mpFunction); }

bool TimerFunction::IsTarnikType(int typeId) {
  return static_cast<u32>(typeId) == TYPE_ID || TarnikObject::IsTarnikType(typeId);
}

VM::VMObject* TimerFunction::GetTarnikClass() {
  if (!Timer_pClassTable) {
    VM::VMObject* table = VM::NewTable(nullptr);
    if (!table) return nullptr;
    VM::LockObject(table);
    DScriptMgr::AddClassMethods(table, "timer", kTimerMethods, 1);
    Timer_pClassTable = table;
  }
  return Timer_pClassTable;
}

void TimerFunction::DestroyTarnikClass() {
  if (!Timer_pClassTable) return;
  VM::UnlockObject(Timer_pClassTable);
  Timer_pClassTable = nullptr;
}

void TimerFunction::Update(float dt) {
  if (DScriptMgr::mvPauseRefCount > 0 && !mvRunsWhilePaused) return;
  mvElapsed += dt;
  if (mvElapsed > mvInterval && !mvDone) {
    // The place's text is said only where the queue is full.
    char madeAt[128] = "";
    if (DScriptMgr::mpDelayedCallQueue && DScriptMgr::mpDelayedCallQueue->count >= DScriptMgr::DELAYED_CALL_CAPACITY)
      DScriptMgr::KeptPlaceText(mvMadeAt, madeAt, sizeof madeAt);
    DScriptMgr::DelayedCall(mpFunction, 0, 0, madeAt);
    // A timer of an interval below 0 fires at every update all the same: its
    // time is not run up by the interval towards infinity.
    if (mvInterval > 0) mvElapsed -= mvInterval;
    if (mvRepeat == 1)
      mvDone = 1;
    else if (mvRepeat > 1)
      --mvRepeat;
  }
}

void TimerFunction::DDestroy(int, int retSlot) {
  TimerFunction* timer = static_cast<TimerFunction*>(GetThis(TYPE_ID));
  if (!timer) {
    ReportMissing("TimerFunction", "DDestroy");
    return;
  }
  DScriptMgr::FlushDelayedCall(timer->mpFunction);
  timer->mvDone = 1;
  VM::ReturnNil(retSlot);
}
