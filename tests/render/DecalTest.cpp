// Decals: the slots and their rings, the running strips, and what one frame
// draws of them.
#include <gtest/gtest.h>

#include "render/DecalMgr.h"
#include "render/RenderMgr.h"
#include "tests/render/GLTestUtil.h"

namespace decal_test {

namespace {

// Gives each case a new decal manager, so slot keys, counts and ring positions start afresh and
// the cases can index slots from 0.
class Decals : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    DecalMgr::Create();
    ASSERT_NE(DecalMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    DecalMgr::Destroy();
    RenderMgr_Delete();
    GLLayer::TearDown();
  }
  // The default normal points up, as on a floor; the last argument, 0.6, becomes a running strip's
  // limit.
  static void Add(int texture, V_t normal = {0, 1, 0}, int running = 0) {
    const V_t pos{1, 2, 3};
    DecalMgr::AddDecal(&pos, &normal, nullptr, 2.0f, texture, running, 1.0f, 0.5f, 0.6f);
  }
  static DecalMgr& M() { return *DecalMgr::mpMgr; }
};

TEST_F(Decals, TheOldestSquareOfAFullSlotIsOverwritten) {
  for (int i = 0; i < 100; ++i) Add(7);
  // A copy, since the 101st decal overwrites this very entry: the count stays at 100 and next
  // wraps to 1.
  const V_t first = M().squares[0][0].origin;
  const V_t normal{1, 0, 0};
  const V_t pos{50, 0, 0};
  DecalMgr::AddDecal(&pos, &normal, nullptr, 2.0f, 7, 0, 0, 0, 0);
  EXPECT_EQ(M().count[0], 100);
  EXPECT_EQ(M().next[0], 1);
  EXPECT_NE(M().squares[0][0].origin.x, first.x);
  // The origin moves 0.015 along the normal, so x goes from 50 to 50.015.
  EXPECT_FLOAT_EQ(M().squares[0][0].origin.x, 50.015f);  // lifted off the wall
  EXPECT_FLOAT_EQ(M().quads[0][0].x.get(), 50.015f);
}

TEST_F(Decals, ANinthTextureFindsNoSlotAndFlushKeepsTheKeys) {
  for (int t = 1; t <= 8; ++t) Add(t);
  Add(9);
  for (int s = 0; s < DECAL_SLOTS; ++s) {
    EXPECT_EQ(M().key[s], u32(s + 1));
    EXPECT_EQ(M().count[s], 1);
  }
  DecalMgr::Flush();
  // Flush zeroes the counts but leaves keys 1 to 8, so texture 9 is dropped again, while texture 3
  // returns to slot 2 and starts its ring at 0.
  Add(9);  // every slot still holds its old key
  for (int s = 0; s < DECAL_SLOTS; ++s) EXPECT_EQ(M().count[s], 0);
  Add(3);
  EXPECT_EQ(M().count[2], 1);
  EXPECT_EQ(M().next[2], 1);
}

TEST_F(Decals, OnlyAWallDecalRunsAndItSlidesToItsLimit) {
  Add(1, {0, 1, 0}, 5);
  EXPECT_EQ(M().runningCount, 0);
  Add(1, {0, 0, 1}, 5);
  ASSERT_EQ(M().runningCount, 1);
  const RunningDecal& r = M().running[0];
  EXPECT_EQ(r.texture, 5u);
  EXPECT_FLOAT_EQ(r.limit, 0.6f);
  const f32 bottom = r.vertices[7].y;
  EXPECT_LT(bottom, r.vertices[0].y);
  Add(1, {0, 0, -1}, 5);  // the square's axis points the other way: the strip still runs down
  EXPECT_LT(M().running[1].vertices[7].y, M().running[1].vertices[0].y);
  DecalMgr::Update(0.1f);
  // Vertex 0 starts above vertex 7 and slides down past it, so the difference turns positive and
  // ends between 0.6 and about 0.65.
  EXPECT_GE(r.vertices[7].y - r.vertices[0].y, 0.6f - 1e-5f);
  EXPECT_LT(r.vertices[7].y - r.vertices[0].y, 0.6f + 0.05f + 1e-4f);  // at most one step past
  EXPECT_EQ(r.vertices[7].y, bottom);                                  // the lower row stays
  const f32 top = r.vertices[0].y;
  // The strip has reached its limit, so further updates must not move it.
  DecalMgr::Update(0.0f);
  DecalMgr::Update(0.1f);
  EXPECT_EQ(r.vertices[0].y, top);
  // Two strips exist already; twelve more make 14, which wraps round the ring to leave next at 4.
  // This may overwrite the entry r refers to, so the checks on r come first.
  for (int i = 0; i < 12; ++i) Add(1, {0, 0, 1}, 5);
  EXPECT_EQ(M().runningCount, DECAL_RUNNING);
  EXPECT_EQ(M().runningNext, 4);
}

TEST_F(Decals, AFullSlotDrawsAllItsSquaresInOneCall) {
  RenderMgr_New();
  for (int i = 0; i < 101; ++i) Add(4);
  DecalMgr::Render();
  GX_SetCallLog(TRUE);
  RenderMgr_Render();
  const GXCallLogEntry* begin = Last("GXBegin");
  ASSERT_NE(begin, nullptr);
  EXPECT_EQ(Calls("GXBegin"), 1u);
  EXPECT_EQ(begin->args[0], u32(GX_QUADS));
  // The 101st decal replaced the first, leaving 100 squares of 4 vertices each.
  EXPECT_EQ(begin->args[2], 400u);
  GX_SetCallLog(FALSE);
}

}  // namespace

}  // namespace decal_test
