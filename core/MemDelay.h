// The memory-delay job: the first job of the update list. It frees, two of its
// own runs later, the blocks handed to MemDelay_Free, so that memory still
// used by the frame on screen outlives that frame.
#pragma once
#include "core/DynArray.h"
#include "core/Job.h"

enum { MEMDELAY_INITIAL_CAPACITY = 128 };

struct MemDelay {
  Job* job;
  DynArray* pending;     // freed at the next run
  DynArray* collecting;  // handed over since the last run
};

// Reachable while the job lives (null before its first run).
extern MemDelay* MemDelay_pInstance;

// The job's first update: makes the record and moves on to MemDelay_Run.
void MemDelay_New(Job* job, void* user);
void MemDelay_Run(Job* job, void* user);
// The job's delete function: frees every block still held.
void MemDelay_Clean(Job* job, void* user);
// A block handed over in frame N is freed at the start of frame N + 2. Before
// the job's first run there is no frame on screen to protect: it is freed now.
void MemDelay_Free(void* block);
