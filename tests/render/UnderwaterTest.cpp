// The underwater wobble: its grid, the drift of its texture coordinates, and
// its draw over the frame copy.
#include <gtest/gtest.h>

#include "core/SysRand.h"
#include "platform/SystemLayer.h"
#include "render/EffectBuffer.h"
#include "render/RenderMgr.h"
#include "render/UnderwaterEffect.h"
#include "tests/render/GLTestUtil.h"

namespace {

class Underwater : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    _glEffectBuffer_Init();  // the frame copy drawn back
    // A fixed seed gives the random wobble the same values on every run.
    SysRand_Seed(7);
    ASSERT_NE(UnderwaterEffect::Create(), nullptr);
  }
  void TearDown() override {
    UnderwaterEffect::Destroy();
    RenderMgr_Delete();
    _glEffectBuffer_Free();
    GLLayer::TearDown();
  }
  static UnderwaterEffect& E() { return *UnderwaterEffect::spThis; }
  // Texture coordinates lie in pairs, u then v, so point i starts at 2 * i.
  static f32 U(int i) { return E().texCoords[2 * i].get(); }
  static f32 V(int i) { return E().texCoords[2 * i + 1].get(); }
};

TEST_F(Underwater, TheGridCoversTheScreenAndCreateKeepsTheOne) {
  EXPECT_EQ(UnderwaterEffect::Create(), UnderwaterEffect::spThis);
  const int last = UNDERWATER_POINTS - 1;
  EXPECT_FLOAT_EQ(E().vertices[3 * last].get(), ORTHO_W);
  EXPECT_FLOAT_EQ(E().vertices[3 * last + 1].get(), ORTHO_H);
  // 16 by 12 points make 15 * 11 = 165 cells, each of two triangles: 165 * 6 = 990 indices.
  EXPECT_EQ(E().indexCount, 990);
  // The cell's corners are 17 = 1 * 16 + 1, its right neighbour 18, and 33 and 34 one row on. The
  // two triangles share the edge 18-33. With 15 cells to a row this is cell 1 * 15 + 1 = 16, hence
  // the offset 6 * 16.
  const u16 cell[6] = {17, 33, 18, 18, 33, 34};  // row 1, column 1
  for (int k = 0; k < 6; ++k) EXPECT_EQ(E().indices[6 * 16 + k], cell[k]);
  for (int i = 0; i < 2 * UNDERWATER_POINTS; ++i) {
    EXPECT_GE(E().wobble[i], -1.0f);
    EXPECT_LE(E().wobble[i], 1.0f);
  }
}

TEST_F(Underwater, AFirstStillUpdateMovesEveryPointAlongUOnly) {
  UnderwaterEffect::Update(0.0f);
  for (int r = 0; r < UNDERWATER_ROWS; ++r) {
    for (int c = 0; c < UNDERWATER_COLUMNS; ++c) {
      const int i = r * UNDERWATER_COLUMNS + c;
      // The second wobble value of a pair drives u. As it lies within -1 to 1, the shift is
      // between 0.0005 and 0.0045 even with no time passed: u can't drop below 0, but the last
      // column passes 1 and is clamped.
      const f32 u = f32(c) / 15 + 0.002f * E().wobble[2 * i + 1] + 0.0025f;
      EXPECT_FLOAT_EQ(U(i), std::min(u, 1.0f)) << i;
      // v runs against the rows, from 1 in row 0 down to 0 in row 11.
      EXPECT_FLOAT_EQ(V(i), 1.0f - f32(r) / 11) << i;
    }
  }
}

TEST_F(Underwater, BorderPointsKeepTheirCoordinatesInsideTheFrame) {
  // Many steps, about 11 units of time in all, let a drift that builds up over updates show
  // itself.
  for (int step = 0; step < 300; ++step) {
    UnderwaterEffect::Update(0.037f);
    for (int i = 0; i < UNDERWATER_POINTS; ++i) {
      ASSERT_TRUE(U(i) >= 0 && U(i) <= 1 && V(i) >= 0 && V(i) <= 1) << i << " at step " << step;
    }
  }
}

TEST_F(Underwater, ItDrawsTheGridInOneCallAndRestoresTheState) {
  RenderMgr_New();
  UnderwaterEffect::Update(0.5f);
  UnderwaterEffect::Render();
  GX_SetCallLog(TRUE);
  RenderMgr_Render();
  EXPECT_EQ(Calls("GXBegin"), 1u);
  EXPECT_EQ(Last("GXBegin")->args[0], u32(GX_TRIANGLES));
  // All 990 indices, 330 triangles, go into a single GXBegin.
  EXPECT_EQ(Last("GXBegin")->args[2], 990u);
  GX_SetCallLog(FALSE);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

}  // namespace
