#include "core/Job.h"

#include "core/Mem.h"
#include "core/PerfCounter.h"

JobMgr* JobLib_pUpdateMgr = nullptr;
JobMgr* JobLib_pRenderMgr = nullptr;
JobMgr* JobLib_pActiveMgr = nullptr;

namespace {

enum : int { JOB_ALIGN = 6 };  // 64 bytes

// The list's own fields stand for its end nodes, so links are read and
// written as words at a node's address, as the list code does.
Node_t** NextSlot(Node_t* n) { return reinterpret_cast<Node_t**>(n); }
Node_t** PrevSlot(Node_t* n) { return reinterpret_cast<Node_t**>(n) + 1; }

// A node is a job unless it is the list's end (whose next is null).
Job* NodeJob(Node_t* n) { return n && *NextSlot(n) ? reinterpret_cast<Job*>(n) : nullptr; }

void InsertBefore(Node_t* where, Node_t* node) {
  Node_t* prev = *PrevSlot(where);
  *NextSlot(node) = where;
  *PrevSlot(node) = prev;
  *NextSlot(prev) = node;
  *PrevSlot(where) = node;
}

void ForgetManagers() { JobLib_pUpdateMgr = JobLib_pRenderMgr = JobLib_pActiveMgr = nullptr; }

// The managers live on the heaps: a test that wipes the heaps takes them
// with it, or the next flush would free them into the heaps set up afresh.
void CreateManagers() {
  if (!JobLib_pUpdateMgr || !JobLib_pRenderMgr) Mem_OnResetForTests(ForgetManagers);
  if (!JobLib_pUpdateMgr) JobLib_pUpdateMgr = JobMgr_New();
  if (!JobLib_pRenderMgr) JobLib_pRenderMgr = JobMgr_New();
  if (!JobLib_pActiveMgr) JobLib_pActiveMgr = JobLib_pUpdateMgr;
}

bool IsAsleep(const Job* job) { return (job->flags & JOB_ASLEEP) && !(job->flags & JOB_WOKE); }

// Runs the job and its children; returns the ticks the run took, or 0 when
// the job deleted itself (it must not be read again).
u32 Execute(Job* job, float dt) {
  JobMgr* mgr = JobLib_pActiveMgr;
  mgr->current = job;
  job->dt = dt;
  job->sleep -= dt;
  if (job->sleep <= 0) {
    job->sleep = 0;
    job->flags = (job->flags | JOB_WOKE) & ~JOB_ASLEEP;
  } else {
    job->flags &= ~JOB_WOKE;
  }
  u32 start = getPerformanceCounter();
  if (!IsAsleep(job) && job->update) job->update(job, job->user);
  if (!mgr->current) return 0;
  job->ticks = getPerformanceCounter() - start;
  mgr->current = nullptr;
  if (job->flags & JOB_NO_CHILDREN) return job->ticks;
  for (Job* child = Job_First(&job->children); child;) {
    Job* next = Job_Next(child);
    job->ticks += Execute(child, dt);
    child = next;
  }
  return job->ticks;
}

void ExecuteList(JobMgr** mgr, float dt) {
  CreateManagers();
  JobLib_pActiveMgr = *mgr;
  for (Job* job = Job_First(&(*mgr)->jobs); job;) {
    Job* next = Job_Next(job);
    Execute(job, dt);
    job = next;
  }
}

}  // namespace

Job* Job_First(List_t* list) { return NodeJob(list->head); }
Job* Job_Next(Job* job) { return NodeJob(*NextSlot(&job->node)); }

Job* Job__New(JobFunc update, int extraBytes) {
  CreateManagers();
  u32 extra = extraBytes > 0 ? u32(extraBytes) : 0;
  auto* block = static_cast<u8*>(_Mem_AllocAlign(JOB_HEADER_SIZE + extra, JOB_ALIGN));
  if (!block) return nullptr;
  Job* job = reinterpret_cast<Job*>(block);
  *job = Job{};
  job->user = extra ? block + JOB_HEADER_SIZE : nullptr;
  job->priority = JOB_DEFAULT_PRIORITY;
  job->update = update;
  List_Init(&job->children);
  JobMgr_Add(JobLib_pActiveMgr, job);
  return job;
}

void Job_Delete(Job* job) {
  if (!job) return;
  if (JobLib_pActiveMgr && JobLib_pActiveMgr->current == job) JobLib_pActiveMgr->current = nullptr;
  if (job->node.next) {
    Node_Remove(&job->node);
    job->parent = nullptr;
  }
  if (job->destroy) job->destroy(job, job->user);
  for (Job* child = Job_First(&job->children); child;) {
    Job* next = Job_Next(child);
    Job_Delete(child);
    child = next;
  }
  Mem_Free(job);
}

void JobLib_ExecuteUpdateJobs(float dt) { ExecuteList(&JobLib_pUpdateMgr, dt); }
void JobLib_ExecuteRenderJobs(float dt) { ExecuteList(&JobLib_pRenderMgr, dt); }
void JobLib_ExecuteJob(Job* job, float dt) {
  CreateManagers();
  Execute(job, dt);
}

void JobLib_Flush() {
  JobMgr_Delete(JobLib_pUpdateMgr);
  JobMgr_Delete(JobLib_pRenderMgr);
  JobLib_pUpdateMgr = JobLib_pRenderMgr = JobLib_pActiveMgr = nullptr;
}

JobMgr* JobMgr_New() {
  auto* mgr = static_cast<JobMgr*>(_Mem_Alloc(sizeof(JobMgr)));
  if (!mgr) return nullptr;
  mgr->current = nullptr;
  List_Init(&mgr->jobs);
  return mgr;
}

void JobMgr_Delete(JobMgr* mgr) {
  if (!mgr) return;
  for (Job* job = Job_First(&mgr->jobs); job;) {
    Job* next = Job_Next(job);
    Job_Delete(job);
    job = next;
  }
  Mem_Free(mgr);
}

// Among equal priorities the newest job comes first.
void JobMgr_Add(JobMgr* mgr, Job* job) {
  List_t* list = &mgr->jobs;
  if (mgr->current) {
    list = &mgr->current->children;
    job->parent = mgr->current;
  }
  for (Job* other = Job_First(list); other; other = Job_Next(other)) {
    if (other->priority >= job->priority) {
      InsertBefore(&other->node, &job->node);
      return;
    }
  }
  List_AddTail(list, &job->node);
}

List_t* JobMgr_Jobs(JobMgr* mgr) { return &mgr->jobs; }
Job* JobMgr_Current(JobMgr* mgr) { return mgr->current; }
void JobMgr_SetCurrent(JobMgr* mgr, Job* job) { mgr->current = job; }
