/*
 * Runs scripted jobs through the update and render lists and checks the order in which they ran. A
 * job carries its script in its own extra bytes and appends its name to a shared log on each run,
 * so a test sets up a few jobs, steps one or more frames and compares the log with the expected
 * names. The fixture clears that log before a test and flushes the job managers after it. Order
 * matters when setting up: jobs of equal priority run newest first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Heap.h"
#include "core/Job.h"
#include "core/MemDelay.h"
#include "tests/core/MemTestUtil.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

std::vector<std::string> gRuns;

// A job whose extra bytes hold its name and what it does on its runs.
struct Script {
  char name[16];
  // Compared with the run count before it is raised, so 0 means the first run and -1 never
  // matches.
  int createChildAt = -1;  // run index at which it creates a child
  char childName[16];
  int deleteSelfAt = -1;
  int runs = 0;
};

void ScriptedUpdate(Job* job, void* user);

Job* NewScripted(const char* name) {
  Job* job = Job__New(ScriptedUpdate, sizeof(Script));
  if (!job) return nullptr;
  // Built in place in the job's extra bytes, so the script lives and goes with its job.
  auto* s = new (job->user) Script{};
  std::snprintf(s->name, sizeof s->name, "%s", name);
  return job;
}

void ScriptedUpdate(Job* job, void* user) {
  auto* s = static_cast<Script*>(user);
  gRuns.push_back(s->name);
  int run = s->runs++;
  if (run == s->createChildAt) NewScripted(s->childName);
  // Must stay last: the script lies in the job's own memory, so neither may be read once the job
  // is deleted.
  if (run == s->deleteSelfAt) Job_Delete(job);
}

Script* ScriptOf(Job* job) { return static_cast<Script*>(job->user); }

class Jobs : public FreshMemory {
 protected:
  void SetUp() override {
    FreshMemory::SetUp();
    gRuns.clear();
  }
  void TearDown() override {
    // The jobs live in the heaps, so they are flushed before the base fixture tears down.
    JobLib_Flush();
    FreshMemory::TearDown();
  }
  void Frame(float dt = 1.0f / 60) {
    JobLib_ExecuteUpdateJobs(dt);
    JobLib_ExecuteRenderJobs(0);
  }
};

TEST_F(Jobs, EqualPrioritiesRunNewestFirstAndHeadersKeepTheirAlignment) {
  Job* root = NewScripted("root");
  Job* memdelay = NewScripted("memdelay");
  ASSERT_TRUE(root && memdelay);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(root) % 64, 0u);
  EXPECT_EQ(static_cast<u8*>(root->user), reinterpret_cast<u8*>(root) + JOB_HEADER_SIZE);
  EXPECT_EQ(root->priority, JOB_DEFAULT_PRIORITY);
  EXPECT_EQ(Job__New(nullptr, 0)->user, nullptr);
  Frame();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"memdelay", "root"}));
}

TEST_F(Jobs, TheMemoryDelayJobRunsBeforeTheRootJobFromTheFirstFrame) {
  static bool sawRecord = false;
  // Created first, so at equal priority it runs after the memory delay job. The flag is static
  // because a lambda passed as a plain function pointer cannot capture.
  Job__New([](Job*, void*) { sawRecord = MemDelay_pInstance != nullptr; }, 0);
  Job__New(MemDelay_New, 0);
  Frame();
  EXPECT_TRUE(sawRecord);
}

TEST_F(Jobs, AJobCreatedDuringAnUpdateRunsInTheSameFrameBeforeOlderChildren) {
  Job* parent = NewScripted("parent");
  Job* after = NewScripted("after");
  ScriptOf(parent)->createChildAt = 0;
  std::snprintf(ScriptOf(parent)->childName, 16, "older");
  // "after" is newer, so it runs first; the parent's children follow the parent.
  Frame();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"after", "parent", "older"}));
  ASSERT_NE(Job_First(&parent->children), nullptr);
  EXPECT_EQ(Job_First(&parent->children)->parent, parent);

  gRuns.clear();
  // The parent has run once, so index 1 is its next run; the new child goes ahead of the one from
  // the first frame.
  ScriptOf(parent)->createChildAt = 1;
  std::snprintf(ScriptOf(parent)->childName, 16, "newer");
  Frame();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"after", "parent", "newer", "older"}));
  (void)after;
}

TEST_F(Jobs, AJobThatDeletesItselfIsNotTouchedAgain) {
  // Top-level and child jobs that delete themselves; ASan catches any later read.
  NewScripted("last");
  Job* parent = NewScripted("parent");
  Job* quitter = NewScripted("quitter");
  ScriptOf(quitter)->deleteSelfAt = 0;
  ScriptOf(parent)->createChildAt = 0;
  std::snprintf(ScriptOf(parent)->childName, 16, "child");
  Frame();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"quitter", "parent", "child", "last"}));

  Job* child = Job_First(&parent->children);
  ASSERT_NE(child, nullptr);
  // The child already ran in the frame that created it, so its second run has index 1.
  ScriptOf(child)->deleteSelfAt = 1;
  gRuns.clear();
  Frame();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"parent", "child", "last"}));
  EXPECT_EQ(Job_First(&parent->children), nullptr);
  EXPECT_EQ(JobLib_pUpdateMgr->current, nullptr);
}

TEST_F(Jobs, LowerPrioritiesRunEarlier) {
  Job* late = NewScripted("late");
  NewScripted("normal");
  Job* early = NewScripted("early");
  for (auto [job, priority] : {std::pair{late, 3000}, std::pair{early, 1000}}) {
    // Unlinked before the priority changes and then added again, so that the job is placed by its
    // new value.
    Node_Remove(&job->node);
    job->priority = priority;
    JobMgr_Add(JobLib_pUpdateMgr, job);
  }
  Frame();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"early", "normal", "late"}));
}

TEST_F(Jobs, ASleepingJobWakesWhenItsSleepRunsOut) {
  Job* sleeper = NewScripted("sleeper");
  sleeper->flags |= JOB_ASLEEP;
  // At 0.1 a frame, 0.15 and then 0.05 are left, and the third frame uses up the rest. The sleep
  // then reads exactly 0, not -0.05, and dt is that one frame's time, not the time slept.
  sleeper->sleep = 0.25f;
  Job* restless = NewScripted("restless");
  restless->sleep = 10;  // a sleep without the flag does not stop a job
  std::vector<std::vector<std::string>> frames;
  for (int i = 0; i < 3; ++i) {
    gRuns.clear();
    Frame(0.1f);
    frames.push_back(gRuns);
    if (i < 2) {
      EXPECT_EQ(sleeper->flags & (JOB_ASLEEP | JOB_WOKE), JOB_ASLEEP);
    }
  }
  EXPECT_EQ(frames[0], (std::vector<std::string>{"restless"}));
  EXPECT_EQ(frames[1], (std::vector<std::string>{"restless"}));
  EXPECT_EQ(frames[2], (std::vector<std::string>{"restless", "sleeper"}));
  EXPECT_EQ(sleeper->flags & (JOB_ASLEEP | JOB_WOKE), JOB_WOKE);
  EXPECT_EQ(sleeper->sleep, 0);
  EXPECT_FLOAT_EQ(sleeper->dt, 0.1f);
}

TEST_F(Jobs, AJobCanKeepItsChildrenFromRunning) {
  Job* parent = NewScripted("parent");
  ScriptOf(parent)->createChildAt = 0;
  std::snprintf(ScriptOf(parent)->childName, 16, "child");
  Frame();
  // Set only after the child exists and has run once, so its absence from the log comes from the
  // flag.
  parent->flags |= JOB_NO_CHILDREN;
  gRuns.clear();
  Frame();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"parent"}));
}

std::vector<std::string> gDeletes;
void RecordDelete(Job*, void* user) { gDeletes.push_back(static_cast<Script*>(user)->name); }

TEST_F(Jobs, DeletingAParentDeletesItsChildrenAfterItsOwnDeleteFunction) {
  gDeletes.clear();
  Job* parent = NewScripted("parent");
  // Stands in for a running parent: jobs created while it is current become its children. Cleared
  // again before the delete.
  JobLib_pUpdateMgr->current = parent;
  Job* a = NewScripted("a");
  Job* b = NewScripted("b");
  JobLib_pUpdateMgr->current = nullptr;
  for (Job* j : {parent, a, b}) j->destroy = RecordDelete;
  Job_Delete(parent);
  EXPECT_EQ(gDeletes, (std::vector<std::string>{"parent", "b", "a"}));
  EXPECT_EQ(Job_First(&JobLib_pUpdateMgr->jobs), nullptr);
}

TEST_F(Jobs, JobsCreatedOutsideAnyJobGoToTheListThatRanLast) {
  NewScripted("startup");
  EXPECT_EQ(JobLib_pActiveMgr, JobLib_pUpdateMgr);
  Frame();
  // An empty render list runs nothing but stays active.
  EXPECT_EQ(JobLib_pActiveMgr, JobLib_pRenderMgr);
  // Lands on the render list, which runs second. On the update list it would be newer than
  // "startup" and run first.
  NewScripted("later");
  ASSERT_NE(Job_First(&JobLib_pRenderMgr->jobs), nullptr);
  gRuns.clear();
  Frame();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"startup", "later"}));
}

TEST_F(Jobs, NoJobWhenMemoryIsShort) {
  Heap* tiny = Heap_NewInMem1(512, "tiny", 4);
  ASSERT_NE(tiny, nullptr);
  // Made before the small heap is pushed, so the failed request below leaves it able to run.
  NewScripted("only");
  Mem_SetHeap(tiny);
  {
    OutputCapture quiet;
    EXPECT_EQ(Job__New(ScriptedUpdate, 4096), nullptr);
  }
  Mem_SetHeap(nullptr);
  Frame();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"only"}));
}

TEST_F(Jobs, FlushDeletesBothManagers) {
  gDeletes.clear();
  NewScripted("update")->destroy = RecordDelete;
  Frame();
  // The frame left the render list active, so this job goes there and is deleted after the update
  // list's.
  NewScripted("render")->destroy = RecordDelete;
  JobLib_Flush();
  EXPECT_EQ(gDeletes, (std::vector<std::string>{"update", "render"}));
  EXPECT_EQ(JobLib_pUpdateMgr, nullptr);
  EXPECT_EQ(JobLib_pRenderMgr, nullptr);
  EXPECT_EQ(JobLib_pActiveMgr, nullptr);
}

// A test that wipes the heaps takes the managers with them: the jobs of the
// next run and its flush keep to the heaps set up afresh, and leave them as
// they found them.
TEST_F(Jobs, TheManagersGoWithTheHeapsATestWipes) {
  NewScripted("before");
  Frame();
  ResetMemory();
  // Read after the wipe and before a new job exists, so it is the figure the flush has to return
  // to.
  const u32 used = Mem_p32ByteHeap->used;
  NewScripted("after");
  Frame();
  JobLib_Flush();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(Mem_p32ByteHeap->used, used);
  EXPECT_TRUE(Heap_Check(Mem_p32ByteHeap));
}

}  // namespace
