// The game program on copies of the sample disc whose pause menu asks for the
// game lock on 1: the lock runs to its end whatever the menu's step does, and
// a full-screen movie it plays goes before the city memory it lives in at
// every end of the program (under the sanitizers, a movie deleted after that
// memory stops the program).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/TempDisc.h"

namespace game_lock_program_test {

namespace {

namespace fs = std::filesystem;

using disc_copy::DiscCopy;
using disc_copy::ReplaceIn;

const char kStep[] = "function pause_step(input, dt)\n";

// A new game, a hit on the range at frame 1070, the pause at 1600 and 1 in
// it at 1700; then what is given.
std::string Timeline(const std::string& then) {
  return "130 a\n133\n760 1\n763\n790 1\n793\n990 pointer 387 355\n1070 a pointer 387 355\n1073\n"
         "1600 up\n1603\n1700 1\n1703\n" +
         then;
}

struct Played {
  int status;
  std::string text;
};

// Plays a copy whose pause menu's step asks for the lock on 1, with the
// lock's entry given, for frames; signal, when not 0, is sent once the run
// has said `after`.
Played Play(const std::string& entry, const std::string& then, int frames, int signal = 0, const char* after = "") {
  DiscCopy copy;
  std::string error = ReplaceIn(copy, "globals.ds", kStep,
                                "function lock_entry(input, dt)\n  print(\"lock entry\")\n" + entry +
                                    "end\n"
                                    "function lock_hold(input, dt) end\n"
                                    "function lock_movie_ended() print(\"lock movie ended\") end\n"
                                    "function lock_exit() print(\"lock exit\") end\n" +
                                    kStep +
                                    "  if input.btn_one then\n"
                                    "    overlay:entergamelock(lock_entry, lock_exit, 1048576, 0, 0)\n"
                                    "    return\n"
                                    "  end\n");
  if (!error.empty()) return {-1, error};
  TempDisc folder;
  const fs::path timeline = fs::path(folder.Path()) / "lock.timeline";
  std::ofstream(timeline) << Timeline(then);
  Program p = copy.Run(timeline.c_str(), frames, {"--verbose", "--script-print"});
  if (signal) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (p.text.find(after) == std::string::npos && std::chrono::steady_clock::now() < until &&
           !ProcessEnded(p.pid, std::chrono::seconds(0))) {
      Drain(p);
      usleep(10000);
    }
    kill(p.pid, signal);
  }
  const int status = Wait(p, std::chrono::seconds(600));
  return {status, p.text};
}

class GameLockProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

// The lock's entry plays a full-screen movie and holds the lock; HOME,
// pressed as it starts, holds the game and the movie in its middle, and the
// program ends there by its last frame, by power and by reset.
TEST_F(GameLockProgram, AMovieTheLockPlaysGoesBeforeTheMemoryItLivesInAtEveryEnd) {
  const std::string kMovie =
      "  overlay:playmovie(\"fmv/logo\", lock_movie_ended, 0, 0, 0, 0, 1, 1, 0, 'none', true)\n"
      "  print(\"lock movie\")\n"
      "  overlay:pushfunction(lock_hold)\n";
  const struct {
    const char* name;
    int frames, signal, status;
  } kEnds[] = {
      {"the run's last frame", 1755, 0, 0},
      {"power", 100000, SIGHUP, 71},
      {"reset", 100000, SIGUSR1, 70},
  };
  for (const auto& end : kEnds) {
    SCOPED_TRACE(end.name);
    const Played run = Play(kMovie, "1715 home\n1717\n", end.frames, end.signal, "HBMmgr: the menu opens\n");
    EXPECT_EQ(run.status, end.status) << run.text;
    const size_t movie = run.text.find("ms: lock movie\n");
    EXPECT_NE(movie, std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("AddressSanitizer"), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("ms: lock movie ended"), std::string::npos) << "the movie plays to the end:\n" << run.text;
  }
}

// The pause menu's step, run by the lock, takes B: it closes the menu, and
// the lock runs on to its end, its exit heard and its memory given back: the
// next pause opens whole and the range plays on.
TEST_F(GameLockProgram, ALockAskedFromThePauseMenuEndsWithItsExitAndTheNextPauseOpensWhole) {
  const Played run = Play("", "1800 b\n1803\n2000 up\n2003\n2100 b\n2103\n", 2200);
  ASSERT_EQ(run.status, 0) << run.text;
  const std::string& out = run.text;
  const size_t entry = out.find("ms: lock entry\n");
  ASSERT_NE(entry, std::string::npos) << out;
  const size_t exit = out.find("ms: lock exit\n", entry);
  ASSERT_NE(exit, std::string::npos) << "the lock's exit never came:\n" << out;
  EXPECT_NE(out.find("UTGame: state 10 -> 7,", exit), std::string::npos) << "the game goes on:\n" << out;
  EXPECT_NE(out.find("UTGame: state 7 -> 10,", exit), std::string::npos) << "the next pause opens:\n" << out;
  EXPECT_EQ(out.find("no memory for"), std::string::npos) << out;
}

}  // namespace

}  // namespace game_lock_program_test
