// Trees: the list kept by texture, the record check, the sway, and the
// render state of a frame's tree.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Matrix.h"
#include "render/GL.h"
#include "render/RenderMgr.h"
#include "render/TreeMgr.h"
#include "tests/render/GLTestUtil.h"

namespace {

// A baked record of `count` particles, each at (0, y, 0) with half-sizes of 1.
struct TreeRecord {
  std::vector<u8> bytes;
  // The header takes 16 bytes and each particle 16 more, so two heights make 48 bytes. The vector
  // fills them with zeros, which leaves x and z at 0.
  TreeRecord(u32 texture, std::vector<s16> heights) : bytes(16 + 16 * heights.size()) {
    auto* rec = reinterpret_cast<RomTreeParticles*>(bytes.data());
    rec->count = u32(heights.size());
    rec->texture = texture;
    for (size_t i = 0; i < heights.size(); ++i) {
      RomTreeParticle& p = rec->particles[i];
      // Heights are stored in sixteenths: 4 becomes 64, and a height above 2047 would no longer
      // fit the s16.
      p.y = s16(heights[i] * 16);
      p.halfWidth = s16(4096);
      p.halfHeight = s16(4096);
      p.red = p.green = p.blue = s16(4096);
    }
  }
  const RomTreeParticles* Get() const { return reinterpret_cast<const RomTreeParticles*>(bytes.data()); }
  u32 Size() const { return u32(bytes.size()); }
};

class Trees : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    Mtx_Identity(&at_);
    TreeMgr::Create();
    ASSERT_NE(TreeMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    TreeMgr::Destroy();
    RenderMgr_Delete();
    GLLayer::TearDown();
  }
  Mtx_t at_;
};

// A new tree goes in front of those that share its texture, so adding a1, b1, a2 leaves a2, a1,
// b1. Removing a1 then moves b1 from index 2 to 1.
TEST_F(Trees, TreesOfOneTextureStayTogetherAndRemovalClosesTheGap) {
  const TreeRecord a(1, {0}), b(2, {0});
  TreeBase* a1 = TreeMgr::AddTree(&at_, a.Get());
  TreeBase* b1 = TreeMgr::AddTree(&at_, b.Get());
  TreeBase* a2 = TreeMgr::AddTree(&at_, a.Get());
  TreeMgr& m = *TreeMgr::mpMgr;
  ASSERT_EQ(m.count, 3u);
  EXPECT_EQ(m.trees[0], a2);
  EXPECT_EQ(m.trees[1], a1);
  EXPECT_EQ(m.trees[2], b1);
  // Shares a's record but was never added, so removal has to match the tree itself and not its
  // record.
  TreeBase stranger(&at_, a.Get());
  TreeMgr::RemoveTree(&stranger);
  EXPECT_EQ(m.count, 3u);
  TreeMgr::RemoveTree(a1);
  ASSERT_EQ(m.count, 2u);
  EXPECT_EQ(m.trees[1], b1);
}

TEST_F(Trees, TheListRefusesTree501) {
  const TreeRecord a(1, {0});
  for (u32 i = 0; i < TREEMGR_MAX; ++i) ASSERT_NE(TreeMgr::AddTree(&at_, a.Get()), nullptr);
  OutputCapture out;
  EXPECT_EQ(TreeMgr::AddTree(&at_, a.Get()), nullptr);
  EXPECT_NE(out.Take().find("list full"), std::string::npos);
  EXPECT_EQ(TreeMgr::mpMgr->count, TREEMGR_MAX);
}

TEST_F(Trees, ARecordCountingMoreParticlesThanItsBytesIsRefused) {
  // Two particles need 48 bytes. With 47 the tree is still created but holds no particles; with
  // exactly 48 it points at the record itself, not at a copy.
  const TreeRecord a(1, {0, 2});
  OutputCapture out;
  TreeBase* t = TreeMgr::AddTree(&at_, a.Get(), a.Size() - 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->particles, nullptr);
  EXPECT_NE(out.Take().find("do not fit"), std::string::npos);
  EXPECT_EQ(TreeMgr::AddTree(&at_, a.Get(), a.Size())->particles, a.Get());
}

TEST_F(Trees, TheBoundingSphereAndTheSwayAtClockZero) {
  const TreeRecord a(1, {0, 4});
  Mtx_Translate(&at_, 10, 0, 0);
  TreeBase t(&at_, a.Get());
  EXPECT_FLOAT_EQ(t.centre.y, 2.0f);  // y from -1 to 5
  // The half extents are 1 across and 3 upward, so the radius is sqrt(10), about 3.16.
  EXPECT_FLOAT_EQ(t.radius, std::sqrt(1.0f + 9.0f));
  // The offset of 16/343 fits the height squared, 4 * 4, times a sway of 1/343. Half a turn later,
  // at pi, the sway has the same size and the opposite sign.
  const V_t c = t.ParticleCentre(1, Tree_Sway(0));
  EXPECT_FLOAT_EQ(c.x, 16.0f / 343);  // the placement's position is left to the matrix stack
  EXPECT_FLOAT_EQ(c.z, 16.0f / 343);
  EXPECT_FLOAT_EQ(c.y, 4.0f);
  EXPECT_NEAR(Tree_Sway(3.14159265f), -1.0f / 343, 1e-7f);
}

TEST_F(Trees, AnInvisibleTreeDrawsNothingButSetsAndRestoresTheState) {
  const TreeRecord a(1, {0, 4});
  TreeBase* t = TreeMgr::AddTree(&at_, a.Get());
  RenderMgr_New();
  for (int visible = 1; visible >= 0; --visible) {
    t->SetVisible(u32(visible));
    // Start from values the draw must change, so that the checks below can't pass on state left
    // from before.
    glEnable(GL_BLEND);
    glAlphaFunc(GX_ALWAYS, 0);
    // This only queues the trees: the GXBegin call is logged later, while RenderMgr_Render runs.
    TreeMgr::Render();
    GX_SetCallLog(TRUE);
    RenderMgr_Render();
    EXPECT_EQ(Calls("GXBegin"), u32(visible)) << visible;
    if (visible) {
      EXPECT_EQ(Last("GXBegin")->args[2], 16u);  // two cards of four per particle
    }
    GX_SetCallLog(FALSE);
    s32 func = 0;
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
    // The alpha test is switched off again after the draw, but its function stays at GX_GREATER,
    // even when no tree was visible.
    EXPECT_EQ(func, s32(GX_GREATER));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  }
}

}  // namespace
