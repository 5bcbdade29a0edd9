/*
 * Calls the native citymgr_streaming twice through the script machine, once keeping its answer and
 * once not, and checks the display flag it flips.
 */
#include <gtest/gtest.h>

#include "data/StreamMgr.h"
#include "render/StreamOwners.h"
#include "tests/script/ScriptMgrFixture.h"

namespace {

const StreamDataTypeInfo kTypes[STREAM_NUM_TYPES] = {{4, 64}, {4, 64}, {4, 64}, {4, 64},
                                                     {4, 64}, {4, 64}, {4, 64}, {4, 64}};

class StreamingNativeTest : public ScriptMgrFixture {};

TEST_F(StreamingNativeTest, CitymgrStreamingTogglesTheDisplayAndAnswersNil) {
  StreamMgr::Create(64, 64, kTypes, RenderStreamHooks());
  StreamMgr::RegisterTarnikFunctions();
  EXPECT_EQ(CallG("citymgr_streaming").type, VM::TYPE_NIL);
  EXPECT_EQ(StreamMgr::mpMgr->display, 1u);
  // With -1 as the result slot no answer is kept, and the flag goes from 1 back to 0.
  DScriptMgr::Call(Id("citymgr_streaming"), 0, -1);
  EXPECT_EQ(StreamMgr::mpMgr->display, 0u);
  StreamMgr::Destroy();
}

}  // namespace
