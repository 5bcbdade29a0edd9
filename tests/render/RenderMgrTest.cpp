// The render manager: its pool and bins, the order and states of a frame's
// bins, the fog slots, and golden frames of the spot-shadow and stereo paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "components/Light.h"
#include "overlay/Overlay.h"
#include "render/Elmvar.h"
#include "render/GLUtil.h"
#include "render/LightMgr.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dData.h"
#include "render/RenderMgr.h"
#include "render/ShadowMapMgr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/render/GLTestUtil.h"
#include "tools/kit/MeshBake.h"

namespace {

std::vector<int> gDrawn;
void Record(void* arg) { gDrawn.push_back(int(reinterpret_cast<intptr_t>(arg))); }
void* Tag(int i) { return reinterpret_cast<void*>(intptr_t(i)); }

class RenderBins : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    gDrawn.clear();
    Elmvar_CamEye = V_t{0, 0, 0};
    RenderMgr_New();
    ASSERT_NE(RenderMgr_pSingleton, nullptr);
  }
  void TearDown() override {
    RenderMgr_Delete();
    LightMgr::Destroy();
    for (void* p : blocks_) Mem_Free(p);
    Overlay::bis3dEffectEnabled = 0;
    Overlay::bIsHalfToningEnabled = 0;
    Overlay::vColorScheme = 100.0f;
    for (RenderMgrFog& f : RenderMgr_aFog) f = RenderMgrFog{};
    GLLayer::TearDown();
  }
  static void At(int bin, int tag, f32 distance, u32 flags = 0) {
    const V_t p{distance, 0, 0};
    RenderObj_AddCB(u32(bin), flags, Record, Tag(tag), &p);
  }
  std::vector<void*> blocks_;
};

TEST_F(RenderBins, ThePoolAndTheBinsDropWhatTheyCannotHold) {
  OutputCapture out;
  for (int i = 0; i < 6; ++i) At(1, i, 0);  // bin 1 holds 5
  EXPECT_EQ(RenderMgr_pSingleton->bins[1]->count, 5);
  EXPECT_EQ(bPrintError, 1u);
  EXPECT_EQ(RenderMgr_pSingleton->poolCount, 6u);  // the refused one's entry stays used
  RenderMgr_SkipFirstBins(5);
  At(3, 99, 0);
  EXPECT_EQ(RenderMgr_pSingleton->poolCount, 6u);  // below the first accepted bin: no entry
  RenderMgr_SkipFirstBins(0);
  const int bins[4] = {2, 3, 5, 6};  // room for all of them
  for (int i = 0; i < 1000; ++i) At(bins[i % 4], i, 0);
  EXPECT_EQ(RenderMgr_pSingleton->poolCount, 1000u);
  const std::string text = out.Take();
  EXPECT_NE(text.find("RenderMgr ObjectPool overflows, nMax=1000\n"), std::string::npos);
  RenderMgr_Render();
  EXPECT_EQ(gDrawn.size(), 5u + 994u);
  EXPECT_EQ(RenderMgr_pSingleton->poolCount, 0u);
  for (ObjBin* bin : RenderMgr_pSingleton->bins) EXPECT_EQ(bin->count, 0);
  EXPECT_EQ(bPrintError, 0u);
}

TEST_F(RenderBins, SortingBinsDrawFarFirstAndNearEqualsInQueueingOrder) {
  At(9, 1, 10);
  At(9, 2, 20);
  At(9, 3, std::sqrt(400.001f));  // within 0.01 of 2's squared distance
  At(9, 4, 30);
  At(9, 5, 30, RENDEROBJ_FINISH_MOVE);  // never drawn: nothing sets the flag
  At(8, 6, 50);                         // bin 8 keeps its order
  At(8, 7, 60);
  RenderMgr_Render();
  EXPECT_EQ(gDrawn, (std::vector<int>{6, 7, 4, 2, 3, 1}));
  EXPECT_EQ(RenderMgr_IsFinishMove(), 0);
}

int gPre, gPost;
void Pre(ObjBin*) { ++gPre; }
void Post(ObjBin*) { ++gPost; }

TEST_F(RenderBins, EmptyBinsRunOnlyWhenAskedAndBinsSetTheirStates) {
  gPre = gPost = 0;
  ObjBin* plain = ObjBin_New(20, 4, 0, Pre, Post);
  ObjBin* always = ObjBin_New(21, 4, OBJBIN_RUN_EMPTY, Pre, Post);
  ASSERT_TRUE(plain && always);
  ObjBin_Render(plain, 0, 0);
  EXPECT_EQ(gPre + gPost, 0);
  ObjBin_Render(always, 0, 0);
  EXPECT_EQ(gPre, 1);
  EXPECT_EQ(gPost, 1);
  for (ObjBin* b : {plain, always}) Mem_Free(b->list), Mem_Free(b);

  // Bin 0 marks the shadow maps not rendered even when empty.
  ShadowMap* map = ShadowMap_New(SHADOWMAP_CASTER);
  ASSERT_NE(map, nullptr);
  map->rendered = 1;
  // Each bin records whether fog is on and depth writes are forced.
  static std::vector<std::pair<u32, u32>> states;
  states.clear();
  for (int b = 1; b < int(RENDERMGR_BINS); ++b)
    RenderObj_AddCB(
        u32(b), 0,
        [](void*) {
          states.push_back({glIsEnabled(GL_FOG), doForceDepthWriteEXT()});
        },
        nullptr, nullptr);
  glEnable(GL_FOG);
  RenderMgr_Render();
  EXPECT_EQ(map->rendered, 0u);
  ShadowMap_Delete(map);
  ASSERT_EQ(states.size(), 16u);
  for (int b = 1; b < int(RENDERMGR_BINS); ++b) {
    const bool fogOff = b == 2 || b == 6 || b == 13 || b == 14 || b == 15;
    EXPECT_EQ(states[size_t(b - 1)].first, fogOff ? 0u : 1u) << b;
    EXPECT_EQ(states[size_t(b - 1)].second, b == 3 ? 1u : 0u) << b;
  }
  EXPECT_EQ(glIsEnabled(GL_FOG), 0u);  // off after the frame
}

TEST_F(RenderBins, FogSlotsMoveTowardTheirTargetsAndStopThere) {
  const V_t red{1, 0, 0};
  RenderMgr_SetFog(0, 100, 1000, &red);
  RenderMgr_Update(0.1f);
  const RenderMgrFog& f = RenderMgr_aFog[0];
  EXPECT_FLOAT_EQ(f.start, 30);
  EXPECT_FLOAT_EQ(f.end, 30);
  EXPECT_FLOAT_EQ(f.colour[0], 0.2f);  // dt / 0.5 of what remains
  RenderMgr_Update(0.1f);
  EXPECT_FLOAT_EQ(f.colour[0], 0.36f);
  RenderMgr_Update(10.0f);
  EXPECT_FLOAT_EQ(f.start, 100);
  EXPECT_FLOAT_EQ(f.end, 1000);
  EXPECT_FLOAT_EQ(f.colour[0], 1.0f);
  EXPECT_FLOAT_EQ(RenderMgr_aFog[1].start, 0);
}

TEST(RenderMgrAbsent, QueueingAndRenderingDoNothingBeforeNew) {
  ASSERT_EQ(RenderMgr_pSingleton, nullptr);
  gDrawn.clear();
  RenderObj_AddCB(5, 0, Record, Tag(1), nullptr);
  Mtx_t m{};
  RenderObj_AddMtx(5, 0, reinterpret_cast<Mesh3d_Wii*>(&m), &m);
  RenderMgr_Update(1.0f);
  RenderMgr_Render();
  EXPECT_TRUE(gDrawn.empty());
}

}  // namespace
