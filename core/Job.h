// Cooperative jobs: all per-frame game work runs as jobs on the main thread.
// A job's state is its update function, which it rewrites to move on. Jobs
// live in two lists, run every frame: the update list with the frame's step,
// then the render list with a step of 0. A job created while another job runs
// becomes that job's child and runs right after its parent, in the same frame.
#pragma once
#include "core/List.h"
#include "sdk/Types.h"

struct Job;
typedef void (*JobFunc)(Job* job, void* user);

enum : u32 {
  JOB_ASLEEP = 0x10000,       // skipped while its sleep lasts
  JOB_WOKE = 0x20000,         // its sleep ran out in this run
  JOB_NO_CHILDREN = 0x40000,  // its children are not run
};
enum : s32 { JOB_DEFAULT_PRIORITY = 2000 };

struct Job {
  Node_t node;      // links in the owning list
  JobFunc update;   // null runs nothing
  JobFunc destroy;  // called by Job_Delete; null means none
  Job* parent;      // null for a job of a top-level list
  void* user;       // the extra bytes behind the header, or the job's own record
  s32 priority;     // lower runs earlier
  f32 dt;           // the step passed to the last run
  f32 sleep;        // seconds left to sleep
  u32 flags;
  List_t children;  // in priority order
  u32 ticks;        // time-base ticks of the last run, children included
};

// The header is rounded up to the job's 64-byte alignment so that the extra
// bytes behind it keep that alignment too.
enum : u32 { JOB_HEADER_SIZE = (sizeof(Job) + 63) & ~63u };

struct JobMgr {
  Job* current;  // the job now running, or null
  List_t jobs;
};

extern JobMgr* JobLib_pUpdateMgr;
extern JobMgr* JobLib_pRenderMgr;
extern JobMgr* JobLib_pActiveMgr;  // the list that ran last (the update list before the first frame)

// A job of priority 2000 in the active manager: a child of its running job,
// else a job of its list. Null (after the allocator's message) when memory is
// short; nothing is added then.
Job* Job__New(JobFunc update, int extraBytes);
// Unlinks and frees a job after its delete function, and all its children.
void Job_Delete(Job* job);

void JobLib_ExecuteUpdateJobs(float dt);
void JobLib_ExecuteRenderJobs(float dt);
void JobLib_ExecuteJob(Job* job, float dt);
// Deletes both managers with every job in them.
void JobLib_Flush();

JobMgr* JobMgr_New();
void JobMgr_Delete(JobMgr* mgr);
// Into the current job's children when one runs, else the manager's list;
// before the first job of the same or a greater priority.
void JobMgr_Add(JobMgr* mgr, Job* job);
List_t* JobMgr_Jobs(JobMgr* mgr);
Job* JobMgr_Current(JobMgr* mgr);
void JobMgr_SetCurrent(JobMgr* mgr, Job* job);

// The first job of a list, the job after another, or null at the end.
Job* Job_First(List_t* list);
Job* Job_Next(Job* job);
