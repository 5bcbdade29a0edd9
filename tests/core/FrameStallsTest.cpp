#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/FrameStalls.h"

namespace {

struct StallLine {
  std::string cause;  // the line's third field, or the note
  double ms = 0, causeMs = 0;
};

// The frames' causes (and the notes, whole) in the order written.
std::vector<StallLine> ReadStallLines(const std::string& path) {
  std::vector<StallLine> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# ", 0) == 0) {
      lines.push_back({line});
      continue;
    }
    const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    lines.push_back(
        {line.substr(b + 1, c - b - 1), std::stod(line.substr(a + 1, b - a - 1)), std::stod(line.substr(c + 1))});
  }
  return lines;
}

// The probe's clock, which only the test moves: a piece takes what it says.
double gStallNow = 0;
double StallNow() { return gStallNow; }
void StallFor(int ms) { gStallNow += ms; }

class FrameStallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameStalls_SetClock(StallNow);
    path_ = ::testing::TempDir() + "frame_stalls_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(FrameStalls_WriteTo(path_.c_str()));
    FrameStalls_FrameEnd();  // the frames counted start here
  }
  void TearDown() override {
    FrameStalls_SetClock(nullptr);
    FrameStalls_WriteTo(nullptr);
    std::remove(path_.c_str());
  }
  std::vector<StallLine> Lines() {
    FrameStalls_WriteTo(nullptr);  // flushes and closes
    return ReadStallLines(path_);
  }
  std::string path_;
};

// A frame is blamed on the piece whose own time is longest: a holder is not
// charged with what the pieces inside it took, steps split their holder, and a
// piece still open at the frame's end is charged to each frame it spans.
TEST_F(FrameStallsTest, BlamesThePieceWithTheLongestOwnTime) {
  {
    FrameStallScope outer("outer");
    StallFor(5);
    FrameStallScope inner("inner", 20, 3);
    StallFor(80);
  }
  FrameStalls_FrameEnd();
  {
    FrameStallScope outer("outer");
    StallFor(80);
    FrameStallScope inner("inner");
    StallFor(5);
  }
  FrameStalls_FrameEnd();
  {
    FrameStallScope holder("holder");
    FrameStalls_Step("first step");
    StallFor(5);
    FrameStalls_Step("second step");
    StallFor(80);
    FrameStalls_Step("third step");
    StallFor(5);
  }
  FrameStalls_FrameEnd();
  FrameStalls_Begin("across");
  StallFor(80);
  FrameStalls_FrameEnd();
  StallFor(60);
  FrameStalls_End();
  FrameStalls_FrameEnd();
  FrameStalls_FrameEnd();
  const std::vector<StallLine> lines = Lines();
  ASSERT_EQ(lines.size(), 6u);
  const char* expected[] = {"inner 20.3", "outer", "second step", "across", "across", "-"};
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].cause, expected[i]) << "frame " << i + 2;
  EXPECT_EQ(lines[0].ms, 85);
  EXPECT_EQ(lines[0].causeMs, 80);
  EXPECT_EQ(lines[1].causeMs, 80);
  EXPECT_EQ(lines[2].ms, 90);
  EXPECT_EQ(lines[2].causeMs, 80);
  EXPECT_EQ(lines[3].causeMs, 80);
  EXPECT_EQ(lines[4].causeMs, 60);
  EXPECT_EQ(lines[5].ms, 0);
}

// A name built in a buffer of the caller's is kept as it was: the buffer may
// be gone by the frame's end, or hold the next step's name.
TEST_F(FrameStallsTest, KeepsNamesWhoseBuffersAreGone) {
  {
    FrameStallScope holder("holder");
    char name[32];
    const int ms[] = {5, 80, 5};
    for (int i = 0; i < 3; ++i) {
      std::snprintf(name, sizeof name, "step %d", i + 1);
      FrameStalls_Step(name);
      StallFor(ms[i]);
    }
    std::snprintf(name, sizeof name, "gone");
  }
  FrameStalls_FrameEnd();
  const std::vector<StallLine> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].cause, "step 2");
  EXPECT_EQ(lines[0].causeMs, 80);
}

// Only the loop's thread is timed: a stream thread's work in the same frame
// names nothing. A note lands between the frames it falls between.
TEST_F(FrameStallsTest, OtherThreadsAndNotes) {
  std::thread other([] {
    FrameStallScope work("other thread");
    StallFor(60);
  });
  other.join();
  FrameStalls_FrameEnd();
  FrameStalls_Note("mode", 4, 7);
  FrameStalls_FrameEnd();
  const std::vector<StallLine> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].cause, "-");
  EXPECT_EQ(lines[0].ms, 60);
  EXPECT_EQ(lines[1].cause, "# mode 4 7");
  EXPECT_EQ(lines[2].cause, "-");
}

}  // namespace
