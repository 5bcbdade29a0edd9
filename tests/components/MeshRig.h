// The stage for the mesh component types: the component rig's managers over
// the GL layer, squares baked by the mesh tool and served from stream files,
// the render bins, and a view that sees the squares in pixel space (y up).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "components/MeshComponent.h"
#include "core/Geometry.h"
#include "core/Matrix.h"
#include "data/RomInstanceStr.h"
#include "data/TexRom.h"
#include "entity/ComponentContainer.h"
#include "overlay/Overlay.h"
#include "render/Elmvar.h"
#include "render/LightMgr.h"
#include "render/Mesh3dStr.h"
#include "render/RenderMgr.h"
#include "render/TexRomStr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/GLContext.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/StreamFiles.h"
#include "tests/render/GLTestUtil.h"
#include "tools/kit/MeshBake.h"

constexpr u32 kWhiteTexture = 0x777;

struct Square {
  u32 mesh;  // the geometry is mesh + 1
  f32 x, y, side;
  bool normals = false;
  bool translucent = false;
  std::vector<u32> textures = {};
  u16 groupFlags = 0;
};

// The stream types of squares placed as instances: the instances, the
// meshes, their geometry and textures, four of each.
inline void MeshRig_PlacedTypes(StreamDataTypeInfo (&types)[STREAM_NUM_TYPES]) {
  for (auto& t : types) t = {1, 16};
  types[0] = {4, StreamRecordBytes(sizeof(RomInstanceStr))};
  types[STREAM_TYPE_MESH] = {4, StreamRecordBytes(sizeof(Mesh3dStr))};
  types[STREAM_TYPE_MESHDATA] = {4, StreamRecordBytes(sizeof(Mesh3dDataStr))};
  types[STREAM_TYPE_TEXTURE] = {4, StreamRecordBytes(sizeof(TexRomStr))};
}

// The square, its geometry and its textures as stream files.
inline void MeshRig_Bake(std::map<int, std::map<u32, std::vector<u8>>>* files, const Square& s) {
  MeshBakeDesc d;
  d.positions = {V_t{s.x, s.y, 0}, V_t{s.x + s.side, s.y, 0}, V_t{s.x + s.side, s.y + s.side, 0},
                 V_t{s.x, s.y + s.side, 0}};
  d.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  d.normals = {V_t{0, 0, 1}, V_t{0, 0, 1}, V_t{0, 0, 1}, V_t{0, 0, 1}};
  d.translucent = s.translucent;
  MeshBakeGroup g;
  // An untextured group is not drawn: every square has a white texture.
  g.textures = s.textures.empty() ? std::vector<u32>{kWhiteTexture} : s.textures;
  g.flags = s.groupFlags;
  g.triangles.push_back({MeshBakeCorner{0, 0, 0}, MeshBakeCorner{1, 1, 1}, MeshBakeCorner{2, 2, 2}});
  g.triangles.push_back({MeshBakeCorner{0, 0, 0}, MeshBakeCorner{2, 2, 2}, MeshBakeCorner{3, 3, 3}});
  d.groups.push_back(g);
  (*files)[STREAM_TYPE_MESH][s.mesh] = MeshBake_Instance(s.mesh + 1, {}, {});
  std::vector<u8> geometry = MeshBake_Geometry(d);
  // Unlit, the normals light nothing: the format's lighting bits are clear.
  if (!s.normals) geometry[1] &= u8(~(3u << (MESH3D_FMT_LIGHTING_SHIFT - 16)));
  (*files)[STREAM_TYPE_MESHDATA][s.mesh + 1] = geometry;
  for (u32 t : g.textures) {
    std::vector<u8> b(TEXROM_HEADER_SIZE + 256, 0xFF);
    std::fill(b.begin(), b.begin() + TEXROM_HEADER_SIZE, 0);
    b[1] = 0x80;  // 8 bits per texel
    b[7] = 8, b[9] = 8;
    (*files)[STREAM_TYPE_TEXTURE][t] = b;
  }
}

// The GL layer over a fresh GX on the heaps as they stand: wiping them, as
// GLLayer does, would take the heaps that the physics and sound kits keep
// from one test to the next.
class KeptHeapsGLLayer : public GLLayer {
 protected:
  void SetUp() override {
    GXPixelTest::SetUp();
    OutputCapture quiet;
    Mem_Init();
    glsDepthMask = 1;
    glsCurrentPolygonOffset = 0.0f;
    glsFogNear = glsFogFar = 0.0f;
    GLContext_CreateForTests(false);
    glState_Commit();
  }
  void TearDown() override {
    GLContext_DestroyForTests();
    GLLayer::TearDown();
  }
};

class MeshRig : public StreamFilesTestOf<KeptHeapsGLLayer> {
 protected:
  explicit MeshRig(const char* xml) : xml_(xml) {}
  void SetUp() override {
    StreamFilesTestOf::SetUp();
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(xml_);
    }
    RenderMgr_New();
    ASSERT_NE(RenderMgr_pSingleton, nullptr);
    // Looking down -z at the pixel square of the screen from far off.
    Mtx_t camera;
    Mtx_Identity(&camera);
    camera.m[12] = 320, camera.m[13] = 240, camera.m[14] = 1000;
    Frustum_Init(&Elmvar_ScreenFrustum, &camera, 2000, 2000, 2000);
    Elmvar_CamEye = V_t{320, 240, 1000};
  }
  void TearDown() override {
    ComponentRig_Down();
    LightMgr::Destroy();
    RenderMgr_Delete();
    delete Overlay::mpOverlay;
    Overlay::mpOverlay = nullptr;
    Elmvar_ScreenFrustum = Frustum{};
    StreamFilesTestOf::TearDown();
  }

  void Add(const Square& s) { MeshRig_Bake(&files, s); }
  void StartStreams() {
    StreamDataTypeInfo types[STREAM_NUM_TYPES];
    for (auto& t : types) t = {1, 16};
    types[STREAM_TYPE_MESH] = {16, StreamRecordBytes(sizeof(Mesh3dStr))};
    types[STREAM_TYPE_MESHDATA] = {16, StreamRecordBytes(sizeof(Mesh3dDataStr))};
    types[STREAM_TYPE_TEXTURE] = {8, StreamRecordBytes(sizeof(TexRomStr))};
    if (files.count(0) == 0) files[0];
    Start(types);
  }
  // A container of the archetype; its components are made and reset.
  template <class T>
  static T* Make(const char* archetype, int id = 0) {
    OutputCapture quiet;
    ComponentContainer* c = ComponentRig_Make(archetype, id);
    return c ? static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID))) : nullptr;
  }
  // A component whose mesh has loaded.
  template <class T>
  static T* Loaded(const char* archetype, int id = 0) {
    T* m = Make<T>(archetype, id);
    for (int i = 0; m && i < 6 && !m->IsLoaded(); ++i) Tick();
    EXPECT_TRUE(m && m->IsLoaded()) << archetype;
    return m;
  }
  // A frame: the stream reads served, then the component and container pass.
  static void Tick(float dt = 1.0f / 60, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      Frame();
      ComponentRig_Step(dt);
    }
  }
  // How often the container received the message.
  static int Count(const ComponentContainer* c, u32 msg) {
    int n = 0;
    for (const RigMessage& m : ComponentRig_Messages()) n += m.container == c->id && m.msg == msg;
    return n;
  }
  static ObjBin* Bin(int n) { return RenderMgr_pSingleton->bins[n]; }
  // Draws and empties the bins, in pixel space.
  static void DrawBins() {
    PixelOrtho();
    RenderMgr_Render();
  }
  static void GameLock(bool on) {
    MeshComponent_SetGameLockQuery([] { return Overlay::CurrentState() == int(OVERLAY_STATE_GAME_LOCK); });
    if (!Overlay::mpOverlay) Overlay::mpOverlay = new Overlay;
    Overlay::mpOverlay->miState = on ? 9 : 0;
  }

 private:
  const char* xml_;
};
