// The whole game on its sample disc, played from the title to the range and
// back, trip after trip: what a trip makes it gives back, so that every heap
// holds as many blocks at the end of each trip as at the end of the one
// before. The game runs in a process of its own (a death test's), driven by
// a timeline as the program is, and the heaps are counted at the end of each
// trip's teardown of the range.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot/GameMain.h"
#include "core/Heap.h"
#include "core/Mem.h"
#include "game/UTGame.h"
#include "host/HostConsole.h"
#include "host/HostOptions.h"
#include "host/HostRemotes.h"
#include "tests/fixtures/SourceTree.h"

namespace whole_game_trips_test {

namespace {

namespace fs = std::filesystem;

// The first trip leaves a mark the later ones do not: the guard's log, one
// script string that grows with every patrol, outgrows its small block
// there. From the second trip on nothing may change.
constexpr int kTrips = 22;
// A trip is 1,010 frames: the title's menu opened and a new game chosen
// (one press opens it, the next chooses), the range played, its pause menu
// opened, its cursor moved down to the quit and the quit taken. The pause
// menu's glyphs are still in the text manager's cache as the range goes
// down, which lets them go a bucket a frame over 101 frames: a trip of a
// whole number of those rounds meets the same glyphs kept at each end.
constexpr int kFirstTrip = 700, kTripFrames = 1010;

std::string TripsTimeline() {
  std::string t = "130 a\n133\n";
  for (int trip = 0; trip < kTrips; ++trip) {
    const int at = kFirstTrip + trip * kTripFrames;
    for (const auto& [frame, press] :
         {std::pair{at, "1"}, {at + 30, "1"}, {at + 460, "up"}, {at + 490, "down"}, {at + 520, "a"}})
      t += std::to_string(frame) + " " + press + "\n" + std::to_string(frame + 3) + "\n";
  }
  return t;
}

struct Blocks {
  u32 live[5];
  bool operator==(const Blocks&) const = default;
};

const char* const kHeapNames[] = {"core1", "core2", "8 bytes", "16 bytes", "32 bytes"};

std::vector<Blocks> gTrips;

// The last step of a world's managers going down: the range's, in mission
// mode, ends a trip.
void CountAtTheEndOfTheRange(const char* step) {
  if (std::strcmp(step, "DScriptMgr::PrintStats") != 0 || !gUTGame.mnMissionMode) return;
  Blocks b;
  int i = 0;
  for (Heap* h : {Mem_apPushedHeap[0], Mem_pCore2Heap, Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap})
    b.live[i++] = Heap_LiveBlocks(h);
  gTrips.push_back(b);
}

std::string Row(const Blocks& b) {
  std::string row;
  for (int i = 0; i < 5; ++i) row += std::string(i ? ", " : "") + kHeapNames[i] + " " + std::to_string(b.live[i]);
  return row;
}

// The program's start, as its entry point makes it, then the game; exits 0
// when every trip was made and left the heaps alike, else 1 with the figures.
[[noreturn]] void PlayTrips(const std::string& timeline, const std::string& nand) {
  if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(3);
  const std::string frames = std::to_string(kFirstTrip + kTrips * kTripFrames);
  const std::string disc = (SourceTree() / "disc").string();
  const char* argv[] = {"brashwing",  "--headless", "--fixed-step", "--frames",         frames.c_str(),  "--disc",
                        disc.c_str(), "--nand",     nand.c_str(),   "--input-timeline", timeline.c_str()};
  HostOptions opts;
  std::string error;
  if (Host_ParseOptions(int(std::size(argv)), argv, &opts, &error) != HOST_PARSE_OK ||
      !Remotes_Prepare(&opts, &error) || !Remotes_UseTimeline(opts.inputTimeline, &error) ||
      !Host_ChooseDisplay(&opts, &error)) {
    std::fprintf(stderr, "cannot start: %s\n", error.c_str());
    std::_Exit(2);
  }
  Host_SetOptions(opts);
  Host_ConfigureConsole(opts);
  UTGame::spStepCB = CountAtTheEndOfTheRange;
  const int code = Game_Main();
  Host_EndConsole();
  bool alike = int(gTrips.size()) == kTrips;
  for (size_t i = 2; i < gTrips.size(); ++i) alike &= gTrips[i] == gTrips[1];
  if (code == 0 && alike) {
    std::fprintf(stderr, "%d trips, the heaps' blocks alike from the second on\n", kTrips);
    std::exit(0);
  }
  std::fprintf(stderr, "the game ended with %d after %zu of %d trips; blocks in use at the end of each:\n", code,
               gTrips.size(), kTrips);
  for (size_t i = 0; i < gTrips.size(); ++i) std::fprintf(stderr, "  trip %zu: %s\n", i + 1, Row(gTrips[i]).c_str());
  std::exit(1);
}

TEST(WholeGameTripsDeathTest, EveryTripToTheRangeAndBackGivesBackWhatItMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs this body again in a child program, which ends
  // before it could clean up: it plays in its parent's folder, which the
  // parent removes.
  const pid_t owner = GTEST_FLAG_GET(internal_run_death_test).empty() ? getpid() : getppid();
  const fs::path dir = fs::temp_directory_path() / ("brash-trips-" + std::to_string(owner));
  fs::remove_all(dir);
  fs::create_directories(dir / "nand");
  std::ofstream(dir / "trips.timeline") << TripsTimeline();
  EXPECT_EXIT(PlayTrips((dir / "trips.timeline").string(), (dir / "nand").string()), testing::ExitedWithCode(0),
              "trips, the heaps' blocks alike");
  fs::remove_all(dir);
}

}  // namespace

}  // namespace whole_game_trips_test
