// The press tests' runs of the game program: each play is a timeline the test
// writes, played headless and fixed-step with --verbose and --script-print (so
// that the log says each press, the states, the menus and the scripts'
// lines), on a flash folder of its own, a few side by side. The runs take too
// long under the sanitizers, which skip them.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Sanitized.h"

namespace press_programs {

struct PressPlay {
  std::string name, timeline;
  int frames;
  bool capture = false;  // the frames are written to Frames(name)
};

struct PressPlayed {
  int code = -1;
  std::string log;
};

class PressPrograms : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the game runs in the main build only: under the sanitizers it takes too long";
    if (!std::filesystem::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
    dir_ = std::filesystem::temp_directory_path() / ("brash-presses-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Plays each, `sideBySide` at a time, and returns its exit status and log;
  // a play's flash folder goes as it ends, its frames stay for the test.
  std::vector<PressPlayed> PlayAll(const std::vector<PressPlay>& plays, size_t sideBySide = 4) {
    namespace fs = std::filesystem;
    std::vector<PressPlayed> played(plays.size());
    for (size_t first = 0; first < plays.size(); first += sideBySide) {
      const size_t end = std::min(plays.size(), first + sideBySide);
      std::vector<Program> runs;
      for (size_t i = first; i < end; ++i) {
        const PressPlay& p = plays[i];
        const fs::path folder = dir_ / std::to_string(i), timeline = folder / "timeline", nand = folder / "nand";
        fs::create_directories(nand);
        std::ofstream(timeline) << "# Written by " << testing::UnitTest::GetInstance()->current_test_info()->name()
                                << ": " << p.name << "\n"
                                << p.timeline;
        std::vector<std::string> args = {"--headless", "--fixed-step",   "--frames",         std::to_string(p.frames),
                                         "--verbose",  "--script-print", "--input-timeline", timeline.string(),
                                         "--nand",     nand.string()};
        if (p.capture) args.insert(args.end(), {"--capture", Frames(i).string()});
        runs.push_back(Start(args));
      }
      DrainAll(runs, std::chrono::minutes(5));
      for (size_t i = first; i < end; ++i) {
        played[i].code = Wait(runs[i - first], std::chrono::seconds(60));
        played[i].log = runs[i - first].text;
        fs::remove_all(dir_ / std::to_string(i) / "nand");
      }
    }
    return played;
  }
  // Where the play of that place in the list writes its frames.
  std::filesystem::path Frames(size_t play) const { return dir_ / std::to_string(play) / "frames"; }

  std::filesystem::path dir_;
};

}  // namespace press_programs
