/*
 * Holds blocks back with two pointer arrays that swap roles. MemDelay_Free adds to collecting;
 * each MemDelay_Run frees what is in pending and then exchanges the two. MemDelay_pInstance is how
 * callers reach the job's record, so blocks are held only between MemDelay_New and MemDelay_Clean.
 */
#include "core/MemDelay.h"

#include "core/Mem.h"
#include "sdk/os/OS.h"

MemDelay* MemDelay_pInstance = nullptr;

namespace {

DynArray* NewArray() {
  DynArray* array = DynArray_New(sizeof(void*));
  if (array) DynArray_Grow(array, MEMDELAY_INITIAL_CAPACITY);
  return array;
}

void FreeAll(DynArray* array) {
  if (!array) return;
  for (int i = 0; i < DynArray_NumElements(array); ++i) {
    Mem_Free(*static_cast<void**>(DynArray_Element(array, i)));
  }
  DynArray_Empty(array);
}

}  // namespace

void MemDelay_New(Job* job, void*) {
  auto* md = static_cast<MemDelay*>(_Mem_Alloc(sizeof(MemDelay)));
  if (!md) return;  // tried again next frame
  md->job = job;
  md->pending = NewArray();
  md->collecting = NewArray();
  MemDelay_pInstance = md;
  job->user = md;
  job->update = MemDelay_Run;
  job->destroy = MemDelay_Clean;
}

void MemDelay_Run(Job*, void* user) {
  auto* md = static_cast<MemDelay*>(user);
  // Freeing must come before the swap: a block handed over before run 5 moves to pending in run 5
  // and is freed in run 6. Swapped first, it would go in run 5.
  FreeAll(md->pending);
  // The emptied array is used again for collecting, so no new array is made per run.
  DynArray* freed = md->pending;
  md->pending = md->collecting;
  md->collecting = freed;
}

void MemDelay_Clean(Job*, void* user) {
  auto* md = static_cast<MemDelay*>(user);
  if (!md) return;
  FreeAll(md->pending);
  FreeAll(md->collecting);
  if (md->pending) DynArray_Delete(md->pending);
  if (md->collecting) DynArray_Delete(md->collecting);
  if (MemDelay_pInstance == md) MemDelay_pInstance = nullptr;
  Mem_Free(md);
}

// A block that cannot be held is kept rather than freed under the frame that
// may still use it.
void MemDelay_Free(void* block) {
  if (!block) return;
  MemDelay* md = MemDelay_pInstance;
  if (!md) {
    Mem_Free(block);
    return;
  }
  if (!md->collecting || !DynArray_Add(md->collecting, &block)) OSReport("MemDelay_Free: block %p kept\n", block);
}
