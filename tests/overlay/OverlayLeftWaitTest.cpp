// The line a change of state says, once its wait is over, of the stream
// entries nothing it may let go holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/StreamDataEntry.h"
#include "overlay/OverlayLeftWait.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/overlay/ElementRig.h"

namespace overlay_left_wait_test {

namespace {

using namespace element_rig;

using LeftWait = StreamRig;

// However many are kept, the line names at most eight and counts the rest.
TEST_F(LeftWait, TheKeptLineNamesAtMostEightAndCountsTheRest) {
  for (int i = 0; i < 10; ++i) files[3][Id(("t_kept_" + std::to_string(i)).c_str())] = BakedTexture(8);
  StartStreams();
  const struct {
    int kept;
    const char* end;  // how the line ends
  } cases[] = {
      {1, "; it stays\n"},
      {8, "\"; they stay\n"},
      {9, ", and 1 more; they stay\n"},
      {10, ", and 2 more; they stay\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    std::vector<TexRomStr*> kept;
    for (int i = 0; i < c.kept; ++i)
      kept.push_back(TexRomStr::Create(Id(("t_kept_" + std::to_string(i)).c_str()), 0, 0));
    ASSERT_TRUE(FramesUntil([&] { return StreamMgr::GetNumEntries(-1) == c.kept; }));
    OverlayLeftWait wait = {};
    OutputCapture out;
    for (int i = 0; i < 3 && OverlayLeftWait_Holds(&wait, kScriptWaitBound, false, OVERLAY_LEFT_STREAMS, "a change");
         ++i) {
    }
    const std::string said = out.Take();
    const size_t at = said.find("a change goes on with " + std::to_string(c.kept) + " stream ");
    ASSERT_NE(at, std::string::npos) << said;
    const std::string line = said.substr(at, said.find('\n', at) + 1 - at);
    int named = 0;
    for (size_t p = line.find("the texture 0x"); p != std::string::npos; p = line.find("the texture 0x", p + 1))
      ++named;
    EXPECT_EQ(named, c.kept < 8 ? c.kept : 8) << line;
    EXPECT_EQ(line.substr(line.size() - std::string(c.end).size()), c.end) << line;
    for (TexRomStr*& t : kept) StreamDataEntry_Release(&t);
    ASSERT_TRUE(FramesUntil([] { return StreamMgr::GetNumEntries(-1) == 0; }));
  }
}

}  // namespace

}  // namespace overlay_left_wait_test
