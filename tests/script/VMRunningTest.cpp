// What script runs, asked by another thread while the machine's thread
// spins in a loop that never ends (a disc author's slip): the machine
// answers at its next jump with the script, the function and the line, from
// every kind of loop, those it runs in the processor's registers included.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "tests/script/ScriptMgrFixture.h"

namespace vm_running_test {

namespace {

std::atomic<bool> gEntered{false};
void DEntered(int, int retSlot) {
  VM::ReturnNil(retSlot);
  gEntered.store(true);
}

// Each loop never ends: nothing sets never_set, and a counter past 2^24 no
// longer moves by 1.
constexpr const char* kLoops = R"(function spin_repeat()
  entered()
  repeat
    x = 1
  until never_set
end
function spin_while()
  entered()
  while not never_set do
  end
end
function spin_for()
  entered()
  local x = 0
  local y = 0
  for i = 16777216, 1000000000 do
    x = x + 1
    y = y + 2
  end
end
function spin_one_body()
  entered()
  local x = 0
  for i = 16777216, 1000000000 do
    x = x + 1
  end
end
function spin_read_body()
  local t = {}
  t[16777216] = 1
  entered()
  local x = 0
  for i = 16777216, 1000000000 do
    x = x + t[i]
  end
end
)";

class VMRunning : public ScriptMgrFixture {
 protected:
  void SetUp() override {
    ScriptMgrFixture::SetUp();
    DScriptMgr::AddFunction("entered", 0, DEntered, nullptr);
    ASSERT_EQ(Load(kLoops, "global/scripts/loops.ds"), 1);
  }
};

// Calls the function on this thread, which never comes back; another asks
// once it runs and ends the process: 0 when the machine answered (said on
// stderr), 1 when it did not.
[[noreturn]] void SpinAndAsk(const char* function) {
  std::thread([] {
    while (!gEntered.load()) usleep(1000);
    usleep(50000);  // past the loop's first jump
    VM::Running r;
    const bool answered = VM::AskRunning(&r, 5000);
    if (answered) std::fprintf(stderr, "%s, %s, line %d\n", r.fileName, r.functionName, r.line);
    std::fflush(stderr);
    _exit(answered ? 0 : 1);
  }).detach();
  DScriptMgr::Call(Id(function), 0, -1);
  _exit(2);
}

TEST_F(VMRunning, ALoopThatNeverEndsAnswersWithItsScriptFunctionAndLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* function;
    const char* answer;
  } kCases[] = {
      {"spin_repeat", "global/scripts/loops.ds, spin_repeat, line 4\n"},
      {"spin_while", "global/scripts/loops.ds, spin_while, line 9\n"},
      {"spin_for", "global/scripts/loops.ds, spin_for, line 18\n"},
      {"spin_one_body", "global/scripts/loops.ds, spin_one_body, line 25\n"},
      {"spin_read_body", "global/scripts/loops.ds, spin_read_body, line 34\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.function);
    EXPECT_EXIT(SpinAndAsk(c.function), testing::ExitedWithCode(0), c.answer);
  }
}

// Nothing runs: the asker is told so once its wait is over.
TEST_F(VMRunning, NoScriptRunningGivesNoAnswer) {
  VM::Running r;
  EXPECT_FALSE(VM::AskRunning(&r, 20));
}

}  // namespace

}  // namespace vm_running_test
