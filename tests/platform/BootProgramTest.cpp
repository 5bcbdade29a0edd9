// Runs the built game program headless and watches how it ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/os/OS.h"

namespace {

namespace fs = std::filesystem;

// The program sits in the build folder, one level above the test programs.
fs::path GameProgram() {
  // The link names the running test binary, so the search doesn't depend on the working directory.
  fs::path self = fs::read_symlink("/proc/self/exe");
  // Two steps up: /b/tests/x gives /b, then /b/brashwing.
  fs::path beside = self.parent_path().parent_path() / "brashwing";
  if (fs::exists(beside)) return beside;
  const char* source = std::getenv("BRASH_SOURCE_DIR");
  // With no variable set the missing path is returned, and SetUp turns that into a skip.
  return source ? fs::path(source) / "build" / "brashwing" : beside;
}

struct Program {
  pid_t pid = -1;
  int out = -1;  // the program's stdout and stderr
  std::string text;
};

Program Start(const std::vector<std::string>& args) {
  Program run;
  int fds[2];
  // The pid stays -1, which the tests assert against.
  if (pipe(fds) != 0) return run;
  run.pid = fork();
  if (run.pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    std::string program = GameProgram().string();
    argv.push_back(program.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails. _exit keeps the forked copy from running the test program's
    // exit handlers or flushing its buffers twice.
    _exit(127);
  }
  close(fds[1]);
  run.out = fds[0];
  // Without this, Drain would block on a quiet child and Wait could never enforce its limit.
  fcntl(run.out, F_SETFL, O_NONBLOCK);
  return run;
}

// Reads until the pipe is empty or closed. Wait calls it repeatedly because a child that fills the
// pipe would block in its write and never exit.
void Drain(Program& run) {
  char buffer[4096];
  ssize_t n;
  while ((n = read(run.out, buffer, sizeof buffer)) > 0) run.text.append(buffer, size_t(n));
}

// The exit code, or -1 when it did not end in time (it is killed then).
int Wait(Program& run, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(run.pid, &status, WNOHANG) == 0) {
    Drain(run);
    if (std::chrono::steady_clock::now() > until) {
      kill(run.pid, SIGKILL);
      // Reaps the killed child so no zombie stays behind.
      waitpid(run.pid, &status, 0);
      close(run.out);
      return -1;
    }
    // Sleeps until output arrives, but at most 10 ms, so an exit is noticed soon.
    pollfd p{run.out, POLLIN, 0};
    poll(&p, 1, 10);
  }
  // Picks up what was written between the last drain and the exit.
  Drain(run);
  close(run.out);
  // Death by a signal maps above 128, as in a shell: SIGABRT, 6, gives 134.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True once the process handles SIGHUP itself.
bool CatchesHangUp(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The mask is hexadecimal with signal n at bit n - 1. SIGHUP is 1, so a mask of 4001 has its
    // bit set.
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGHUP - 1))) != 0;
  }
  return false;
}

class BootProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

TEST_F(BootProgram, AFrameBudgetEndsTheRunCleanly) {
  Program run = Start({"--headless", "--fixed-step", "--frames", "120"});
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_EQ(run.text.find("OSPanic"), std::string::npos) << run.text;
}

TEST_F(BootProgram, AHangUpSignalResetsAndRestarts) {
  Program run = Start({"--headless", "--fixed-step"});
  ASSERT_GT(run.pid, 0);
  // A hang-up sent before the handler is installed would kill the program by default, and Wait
  // would return 129.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!CatchesHangUp(run.pid) && std::chrono::steady_clock::now() < until) usleep(1000);
  kill(run.pid, SIGHUP);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_RESTART) << run.text;
  size_t reset = run.text.find("ResetCallback\n");
  EXPECT_NE(reset, std::string::npos) << run.text;
  // Searching from the reset's position also proves the order: the restart call must come after
  // it.
  EXPECT_NE(run.text.find("call -> OSRestart(0)\n", reset == std::string::npos ? 0 : reset), std::string::npos)
      << run.text;
}

}  // namespace
