// Power pressed while the game program's thread is held where its frame loop
// never sees it: an output on a FIFO whose reader has stopped reading, a log
// nobody reads, a script of the disc that never returns. Each run ends all
// the same, 5 s after the press, with power's status and a line naming the
// hold where the log can still take one. The runs go side by side, under
// the sanitizers too: about 10 s.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/os/OS.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace hold_program_test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the kernel says the program's main thread (the game's) is in: a
// system call, its arguments, its stack and where it was made from.
std::string CallOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string call;
  std::getline(in, call);
  return call;
}

// Whether the game's thread is held in a write of the file at path (a FIFO)
// or of descriptor 1 or 2 (path empty: the log): the same write seen again
// 200 ms later, which one that goes through never is.
bool HeldWriting(pid_t pid, const std::string& path) {
  const std::string call = CallOf(pid);
  char* end = nullptr;
  if (std::strtol(call.c_str(), &end, 10) != SYS_write || end == call.c_str()) return false;
  const unsigned long fd = std::strtoul(end, nullptr, 16);
  std::error_code ec;
  const bool file = path.empty()
                        ? fd == 1 || fd == 2
                        : fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec) == path;
  if (!file) return false;
  usleep(200000);
  return CallOf(pid) == call;
}

// A copy of the sample disc at dir, the script at `script` changed by edit.
void CopyDisc(const fs::path& dir, const char* script, const std::function<void(std::string*)>& edit) {
  fs::copy(SourceTree() / "disc", dir, fs::copy_options::recursive);
  std::ifstream in(dir / script, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  in.close();
  edit(&text);
  std::ofstream(dir / script, std::ios::binary | std::ios::trunc) << text;
}

// The language prompt's answer, once the saved games are read, spins for
// good: a repeat that waits for a name nothing gives.
void LoopForGood(std::string* text) {
  const std::string function = "function frontend_bootchecked(ok)\n";
  const size_t at = text->find(function);
  ASSERT_NE(at, std::string::npos);
  text->insert(at + function.size(), "  print(\"spinning\")\n  repeat\n    waited = 1\n  until never_given\n");
}

// The line of the repeat's body in the script LoopForGood changes.
int LoopLine() {
  const std::string text = ReadSourceFile("disc/global/scripts/frontend.ds");
  const size_t at = text.find("function frontend_bootchecked(ok)\n");
  return at == std::string::npos ? -1 : int(std::count(text.begin(), text.begin() + long(at), '\n')) + 4;
}

// A reader of the FIFO that opened it and reads no more, its pipe one page.
int StoppedReader(const std::string& fifo) {
  if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) fcntl(fd, F_SETPIPE_SZ, 4096);
  return fd;
}

// The same answer writes a thousand long lines to the log at once.
void PrintAThousandLines(std::string* text) {
  const std::string function = "function frontend_bootchecked(ok)\n";
  const size_t at = text->find(function);
  ASSERT_NE(at, std::string::npos);
  text->insert(at + function.size(), "  for i = 1, 1000 do\n    print(\"" + std::string(200, '.') + "\")\n  end\n");
}

TEST(HoldProgram, PowerEndsARunWhoseGameIsHeldWithinTheBound) {
  if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  TempDisc files;
  const fs::path t = files.Path();
  CopyDisc(t / "looping", "global/scripts/frontend.ds", LoopForGood);
  CopyDisc(t / "printing", "global/scripts/frontend.ds", PrintAThousandLines);
  const int wav = StoppedReader((t / "mix.fifo").string()), rec = StoppedReader((t / "run.fifo").string());
  ASSERT_GE(wav, 0);
  ASSERT_GE(rec, 0);
  const std::string timeline = (SourceTree() / "tests/boot/WholeGame.timeline").string();
  const std::string sample = (SourceTree() / "disc").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<bool(const Program&)> held;
    std::string said;  // the hold's line; empty where the log is what holds
  };
  const Case cases[] = {
      {"a WAV on a FIFO whose reader stopped reading",
       {"--disc", sample, "--audio-out", (t / "mix.fifo").string()},
       [&](const Program& run) { return HeldWriting(run.pid, (t / "mix.fifo").string()); },
       "in the host call write on " + (t / "mix.fifo").string() + " (the audio output)"},
      {"a recording on a FIFO whose reader stopped reading",
       {"--disc", sample, "--input-timeline", timeline, "--record", (t / "run.fifo").string()},
       [&](const Program& run) { return HeldWriting(run.pid, (t / "run.fifo").string()); },
       "in the host call write on " + (t / "run.fifo").string() + " (the recording)"},
      {"a log nobody reads",
       {"--disc", (t / "printing").string(), "--script-print"},
       [](const Program& run) { return HeldWriting(run.pid, ""); },
       ""},
      {"a script that never returns",
       {"--disc", (t / "looping").string(), "--script-print"},
       [](const Program& run) { return run.text.find(" ms: spinning\n") != std::string::npos; },
       "in the script global/scripts/frontend.ds, function frontend_bootchecked, line " + std::to_string(LoopLine())},
  };
  // Each held run beside a run of the sample disc held by nothing, pressed at
  // the same moment: what power takes to end a program on these cores now.
  std::vector<Program> runs, free;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--fixed-step"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runs.push_back(Start(args));
    free.push_back(Start({"--headless", "--fixed-step", "--disc", sample}));
  }
  // Power once each is held; the log's run is never read until it has ended.
  std::vector<Clock::time_point> pressed(runs.size()), ended(runs.size()), freeEnded(runs.size());
  const auto unseen = [](Clock::time_point t) { return t == Clock::time_point(); };
  for (const auto until = Clock::now() + std::chrono::minutes(4); Clock::now() < until;) {
    bool all = true;
    for (size_t i = 0; i < runs.size(); ++i) {
      Drain(free[i]);
      if (!unseen(pressed[i]) && unseen(freeEnded[i]) && ProcessEnded(free[i].pid, std::chrono::seconds(0)))
        freeEnded[i] = Clock::now();
      if (!unseen(ended[i]) && !unseen(freeEnded[i])) continue;
      all = false;
      if (!unseen(ended[i])) continue;
      if (!cases[i].said.empty()) Drain(runs[i]);
      if (unseen(pressed[i]) && cases[i].held(runs[i])) {
        pressed[i] = Clock::now();
        kill(runs[i].pid, SIGTERM);
        kill(free[i].pid, SIGTERM);
      }
      if (ProcessEnded(runs[i].pid, std::chrono::seconds(0))) ended[i] = Clock::now();
    }
    if (all) break;
    usleep(2000);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(Wait(runs[i], std::chrono::seconds(10)), OS_EXIT_SHUTDOWN) << runs[i].text;
    ASSERT_NE(pressed[i], Clock::time_point()) << "never held:\n" << runs[i].text;
    ASSERT_EQ(Wait(free[i], std::chrono::seconds(10)), OS_EXIT_SHUTDOWN) << free[i].text;
    ASSERT_FALSE(unseen(freeEnded[i]));
    // The watch counts from when the program sees the press, after the kill
    // above: never under 5 s. Over it: half a second for the lines where the
    // log holds, the watch's and the program's end waiting for a core, and
    // this loop's look at another run (200 ms) before it sees the end: 8 s
    // on idle cores. On busy ones each of those waits longer, as the free
    // run's end does: the bound grows by what that took.
    const double seconds = std::chrono::duration<double>(ended[i] - pressed[i]).count();
    const double load = std::chrono::duration<double>(freeEnded[i] - pressed[i]).count();
    EXPECT_GE(seconds, 4.9) << "it ended before the bound: it was not held";
    EXPECT_LT(seconds, 8.0 + load) << "the free run ended in " << load << " s";
    if (cases[i].said.empty()) continue;
    EXPECT_NE(runs[i].text.find("brashwing: power: the game has been held for 5 s " + cases[i].said +
                                "; the console switches off without waiting for it\nbrashwing: power: the console "
                                "switches off\n"),
              std::string::npos)
        << runs[i].text;
  }
  close(wav);
  close(rec);
}

}  // namespace

}  // namespace hold_program_test
