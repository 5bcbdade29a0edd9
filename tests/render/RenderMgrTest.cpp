// The render manager: its pool and bins, the order and states of a frame's
// bins, the fog slots, and golden frames of the spot-shadow and stereo paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "overlay/Overlay.h"
#include "overlay/Stereo3d.h"
#include "render/EffectBuffer.h"
#include "render/Elmvar.h"
#include "render/GLUtil.h"
#include "render/Light.h"
#include "render/LightMgr.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dData.h"
#include "render/RenderMgr.h"
#include "render/Scene.h"
#include "render/ShadowMapMgr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/render/GLTestUtil.h"
#include "tests/render/MeshTestUtil.h"
#include "tools/kit/MeshBake.h"

namespace {

// The tags of the objects drawn, in drawing order.
std::vector<int> gDrawn;
void Record(void* arg) { gDrawn.push_back(int(reinterpret_cast<intptr_t>(arg))); }
// A small number carried in the callback's pointer argument; Record turns it back and nothing ever
// dereferences it.
void* Tag(int i) { return reinterpret_cast<void*>(intptr_t(i)); }

class RenderBins : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    gDrawn.clear();
    // With the eye at the origin, an object that At() puts at x = distance is exactly that far
    // from the camera.
    Elmvar_CamEye = V_t{0, 0, 0};
    RenderMgr_SetStereo(Overlay_Stereo3d());
    RenderMgr_New();
    ASSERT_NE(RenderMgr_pSingleton, nullptr);
  }
  void TearDown() override {
    RenderMgr_Delete();
    LightMgr::Destroy();
    // The meshes' memory is freed only after the manager that may have them queued is gone.
    for (void* p : blocks_) Mem_Free(p);
    Overlay::bis3dEffectEnabled = 0;
    Overlay::bIsHalfToningEnabled = 0;
    Overlay::vColorScheme = 100.0f;
    // The fog slots are globals outside the manager, so deleting it does not clear them.
    for (RenderMgrFog& f : RenderMgr_aFog) f = RenderMgrFog{};
    GLLayer::TearDown();
  }
  // Queues a tagged callback at a distance along x. The position is a local, so the queueing call
  // has to take its value before it returns.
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
  // Six of the 1000 pool entries are in use, so 994 of these get one and the last six are refused.
  // Spread over four bins that is about 249 each.
  const int bins[4] = {2, 3, 5, 6};  // room for all of them
  for (int i = 0; i < 1000; ++i) At(bins[i % 4], i, 0);
  EXPECT_EQ(RenderMgr_pSingleton->poolCount, 1000u);
  const std::string text = out.Take();
  EXPECT_NE(text.find("RenderMgr ObjectPool overflows, nMax=1000\n"), std::string::npos);
  RenderMgr_Render();
  // 999 and not 1000: the sixth object of bin 1 used up a pool entry, but no bin holds it.
  EXPECT_EQ(gDrawn.size(), 5u + 994u);
  // Rendering empties the pool and the bins and re-arms the error message for the next frame.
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
  // Bin 8 draws before bin 9 though it was filled later, and in queueing order. In bin 9 the
  // squared distances are 900 for 4, 400 for 2, 400.001 for 3 and 100 for 1; 2 and 3 count as
  // equal, so 2, queued first, stays ahead of the slightly farther 3.
  EXPECT_EQ(gDrawn, (std::vector<int>{6, 7, 4, 2, 3, 1}));
  EXPECT_EQ(RenderMgr_IsFinishMove(), 0);
}

// Objects as far apart as a script may place them, whose squared distances
// in hundredths no int holds, still draw far first.
TEST_F(RenderBins, ObjectsFarPastWhatAnIntHoldsStillDrawFarFirst) {
  // In hundredths the squared distances are 1e2, 1e14, 1e8 and 1e12. An int ends near 2.1e9, so
  // the second and the fourth would not fit.
  At(9, 1, 1);
  At(9, 2, 1e6f);
  At(9, 3, 1e3f);
  At(9, 4, 1e5f);
  RenderMgr_Render();
  EXPECT_EQ(gDrawn, (std::vector<int>{2, 4, 3, 1}));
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
  // Without OBJBIN_RUN_EMPTY an empty bin skips both hooks, not only its objects.
  EXPECT_EQ(gPre + gPost, 0);
  ObjBin_Render(always, 0, 0);
  EXPECT_EQ(gPre, 1);
  EXPECT_EQ(gPost, 1);
  // These two bins are freed by hand, the list first because the pointer to it is inside the bin.
  for (ObjBin* b : {plain, always}) Mem_Free(b->list), Mem_Free(b);

  // Bin 0 marks the shadow maps not rendered even when empty.
  ShadowMap* map = ShadowMap_New(SHADOWMAP_CASTER);
  ASSERT_NE(map, nullptr);
  // Set beforehand, so that the 0 after the frame can only come from the frame itself. Nothing is
  // queued in bin 0: the loop below starts at 1.
  map->rendered = 1;
  // Each bin records whether fog is on and depth writes are forced.
  static std::vector<std::pair<u32, u32>> states;
  // The callback is a lambda without captures, as a plain function pointer needs, so it can reach
  // the list only because that is static. It is emptied here as it outlives the test.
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
  // One entry for each bin from 1 to 16. Bins draw in ascending order, so bin b's entry is at b -
  // 1.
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
  // Start and end move at a fixed 300 units a second, so both reach 30 after 0.1 s whatever their
  // targets. The colour instead covers a share of what is left.
  RenderMgr_Update(0.1f);
  const RenderMgrFog& f = RenderMgr_aFog[0];
  EXPECT_FLOAT_EQ(f.start, 30);
  EXPECT_FLOAT_EQ(f.end, 30);
  EXPECT_FLOAT_EQ(f.colour[0], 0.2f);  // dt / 0.5 of what remains
  RenderMgr_Update(0.1f);
  // 0.2 and then a fifth of the remaining 0.8 make 0.36.
  EXPECT_FLOAT_EQ(f.colour[0], 0.36f);
  // Ten seconds would carry the distances 3000 units and the colour 20 times its way; both must
  // stop at their targets.
  RenderMgr_Update(10.0f);
  EXPECT_FLOAT_EQ(f.start, 100);
  EXPECT_FLOAT_EQ(f.end, 1000);
  EXPECT_FLOAT_EQ(f.colour[0], 1.0f);
  EXPECT_FLOAT_EQ(RenderMgr_aFog[1].start, 0);
}

// ---- Golden frames -------------------------------------------------------------------------

// A lit-free scene: a textured floor and a block above it, seen from above
// and in front, with bin 1 clearing the frame as a sky would.
class RenderFrames : public RenderBins {
 protected:
  void SetUp() override {
    RenderBins::SetUp();
    _glEffectBuffer_Init();  // the half-toning path's frame copy
    for (int t = 0; t < 2; ++t) {
      // Each IA8 texel is two bytes, an opaque alpha and an intensity. The floor fades from 200
      // down to 80 and the block is a checkerboard of 90 and 130, so the two are easy to tell
      // apart in the picture.
      for (int i = 0; i < 16; ++i)
        texels_[t][2 * i] = 255, texels_[t][2 * i + 1] = u8(t ? 90 + 40 * ((i + i / 4) % 2) : 200 - 8 * i);
      glBindTexture(0, 0x300u + u32(t));
      glTexImage2D(0, 0, 0, 4, 4, 0, GX_TF_IA8, 0, texels_[t]);
    }
    glBindTexture(0, 0);
    floor_ = Make(Box({-6, -0.5f, -6}, {6, 0, 6}), 0x300);
    block_ = Make(Box({-1, 2, -1}, {1, 3.5f, 1}), 0x301);
    Scene_Init(&scene_);
    CamGame_Init(&camera_, 0, 0, 0);
    camera_.cam.mode = CAM_LOOKAT;
    camera_.cam.eye = V_t{0, 9, 13};
    camera_.cam.target = V_t{0, 0, 0};
    Scene_SetCamera(&scene_, &camera_);
  }
  void TearDown() override {
    // The meshes are cleaned up while their memory is still there; the base class frees it.
    for (Mesh3d_Wii* m : {floor_, block_}) Mesh3d_Cleanup(m);
    gbRenderShadowMaps = 0;
    _glEffectBuffer_Free();
    RenderBins::TearDown();
  }
  static MeshBakeDesc Box(V_t lo, V_t hi) {
    MeshBakeDesc d;
    // The bits of the index choose the corner: bit 0 for x, bit 1 for y, bit 2 for z, a set bit
    // taking the high side. Corner 5 (binary 101) is high x, low y, high z.
    for (int i = 0; i < 8; ++i)
      d.positions.push_back(V_t{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    d.normals = {{0, 1, 0}};
    d.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    d.normals.resize(8, V_t{0, 1, 0});
    d.texCoords.resize(8, {0, 0});
    d.groups.resize(1);
    const u16 faces[6][4] = {{4, 5, 7, 6}, {1, 0, 2, 3}, {5, 1, 3, 7}, {0, 4, 6, 2}, {6, 7, 3, 2}, {0, 1, 5, 4}};
    for (const auto& q : faces) {
      // The place in the quad is also the texture coordinate's index, so each face shows the whole
      // texture. Every corner uses normal 0.
      auto c = [&](int k) { return MeshBakeCorner{q[k], 0, u16(k)}; };
      // Each quad becomes the triangles 0-1-2 and 0-2-3, twelve in all for the box.
      d.groups[0].triangles.push_back({c(0), c(1), c(2)});
      d.groups[0].triangles.push_back({c(0), c(2), c(3)});
    }
    return d;
  }
  // The description is taken by value because the flags and the texture are written into it.
  Mesh3d_Wii* Make(MeshBakeDesc d, u32 texture) {
    d.groups[0].flags = 0x22;
    d.groups[0].textures = {texture};
    return MeshTest_Make(d, false, &blocks_);
  }
  void Queue() {
    // Static, so the matrix is still there when the queued meshes are drawn, after Queue has
    // returned.
    static const Mtx_t kIdentity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    floor_->renderId = GetNextRenderID();
    block_->renderId = GetNextRenderID();
    // Bin 1 comes before the meshes' bin 5, so they are drawn against cleared depth.
    RenderObj_AddCB(
        1, 0, [](void*) { glClear(GL_DEPTH_BUFFER_BIT); }, nullptr, nullptr);
    RenderObj_AddMtx(5, 0, floor_, &kIdentity);
    RenderObj_AddMtx(5, 0, block_, &kIdentity);
  }
  void Frame() {
    // The scene goes first because it sets the camera's eye and matrices that the queued objects
    // are drawn with.
    Scene_Render(&scene_);
    Queue();
    OutputCapture quiet;
    RenderMgr_Render();
  }

  // GX needs texture data on a 32-byte boundary; 4 x 4 texels of two bytes fill exactly 32 bytes.
  alignas(32) u8 texels_[2][32];
  Scene scene_;
  CamGame camera_;
  Mesh3d_Wii* floor_ = nullptr;
  Mesh3d_Wii* block_ = nullptr;
};

TEST_F(RenderFrames, ASpotShadowFallsFromTheBlockOntoTheFloor) {
  LightMgr::Create();
  Light spot{};
  spot.flags = LIGHT_SHADOW_SPOT;
  // Above the block and a little to one side, so the block stands between the light and the floor.
  spot.position[1] = 12, spot.position[0] = 2;
  spot.strength = 1, spot.outerRange = 30, spot.coneAngle = 50;
  LightMgr::AddLight(&spot);
  LightMgr::Update(0.0f);
  ASSERT_EQ(LightMgr::snActiveSpotShadows, 1);
  gbRenderShadowMaps = 1;
  Frame();
  const GXFrame f = Grab();
  // An empty frame fails here with a plain message, apart from any mismatch with the golden value.
  EXPECT_FALSE(f.IsBlack(320, 240));
  ExpectGolden(f, 0xaa7b0660a465a484ull, "render_spot_shadow");
  // The light is a local the manager was given by address, so it has to be taken out before the
  // test returns.
  LightMgr::RemoveLight(&spot);
}

TEST_F(RenderFrames, StereoFramesWithAndWithoutHalfToning) {
  Overlay::bis3dEffectEnabled = 1;
  Overlay::vCameraDistance = 0.4f;
  const struct {
    u8 halfToning;
    u64 golden;
    const char* name;
  } cases[] = {{0, 0xddf2befdcd571e85ull, "render_stereo"}, {1, 0x7a45a7a48d3426c1ull, "render_stereo_halftone"}};
  for (const auto& c : cases) {
    Overlay::bIsHalfToningEnabled = c.halfToning;
    glClear(GL_DEPTH_BUFFER_BIT);
    Frame();
    const GXFrame f = Grab();
    EXPECT_FALSE(f.IsBlack(320, 240)) << c.name;
    ExpectGolden(f, c.golden, c.name);
  }
  // TearDown resets the other stereo settings but not this one.
  Overlay::vCameraDistance = 0.02f;
}

// A plain TEST without the fixture, which would create the manager. It relies on the other tests
// having deleted theirs.
TEST(RenderMgrAbsent, QueueingAndRenderingDoNothingBeforeNew) {
  ASSERT_EQ(RenderMgr_pSingleton, nullptr);
  gDrawn.clear();
  RenderObj_AddCB(5, 0, Record, Tag(1), nullptr);
  Mtx_t m{};
  // The matrix merely stands in for a mesh address: without a manager the call must return before
  // it looks at the mesh.
  RenderObj_AddMtx(5, 0, reinterpret_cast<Mesh3d_Wii*>(&m), &m);
  RenderMgr_Update(1.0f);
  RenderMgr_Render();
  EXPECT_TRUE(gDrawn.empty());
}

}  // namespace
