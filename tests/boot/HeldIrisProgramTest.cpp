// The game program on a copy of the sample disc whose hit closes an iris and
// whose timer opens it again a while later: the iris opens in its time after
// any delay, both callbacks are heard, and the pause opens once it is open.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/TempDisc.h"

namespace held_iris_program_test {

namespace {

namespace fs = std::filesystem;

using disc_copy::DiscCopy;
using disc_copy::ReplaceIn;

const char kFunctions[] =
    "function range_iris_closed() print(\"iris closed\") end\n"
    "function range_iris_opened() print(\"iris opened\") end\n"
    "function range_iris_open() overlay:irisopen(0.3, 'menu_panel', range_iris_opened) end\n"
    "function range_hit(";

// A new game, a hit on the range at frame 1070, and up at 1600.
const char kTimeline[] =
    "130 a\n133\n760 1\n763\n790 1\n793\n990 pointer 387 355\n1070 a pointer 387 355\n1073 pointer 387 355\n"
    "1600 up\n1603\n";

class HeldIrisProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the game runs in the main build only: under the sanitizers it takes too long";
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

TEST_F(HeldIrisProgram, AnIrisClosedAtAHitOpensAfterAnyDelayAndThePauseOpensAfter) {
  for (const char* delay : {"0.5", "5"}) {
    SCOPED_TRACE(std::string("opened ") + delay + " s after the close");
    DiscCopy copy;
    ASSERT_EQ(ReplaceIn(copy, "range.ds", "function range_hit(", kFunctions), "");
    ASSERT_EQ(ReplaceIn(copy, "range.ds", "  range_last_hit = value\n",
                        std::string("  range_last_hit = value\n"
                                    "  overlay:irisclose(0.3, 'menu_panel', range_iris_closed)\n"
                                    "  createtimer(range_iris_open, ") +
                            delay + ", 1)\n"),
              "");
    TempDisc folder;
    const fs::path timeline = fs::path(folder.Path()) / "iris.timeline";
    std::ofstream(timeline) << kTimeline;
    Program p = copy.Run(timeline.c_str(), 1800, {"--verbose", "--script-print"});
    ASSERT_EQ(Wait(p, std::chrono::seconds(180)), 0) << p.text;
    const std::string& out = p.text;
    const size_t hit = out.find(" ms: range_hit:"), closed = out.find("iris closed"), opened = out.find("iris opened"),
                 paused = out.find("UTGame: state 7 -> 10");
    ASSERT_NE(hit, std::string::npos) << out;
    EXPECT_NE(closed, std::string::npos) << out;
    EXPECT_NE(opened, std::string::npos) << "the iris never opened:\n" << out;
    EXPECT_NE(paused, std::string::npos) << "up never paused:\n" << out;
    EXPECT_LT(hit, closed);
    EXPECT_LT(closed, opened);
    EXPECT_LT(opened, paused);
    EXPECT_EQ(out.find("iris opened", opened + 1), std::string::npos) << "heard once";
  }
}

}  // namespace

}  // namespace held_iris_program_test
