// The mesh, geometry and texture stream entries over a disc made for each
// test, with the two stream threads stood in for on the test's thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Matrix.h"
#include "data/Dataset.h"
#include "data/StreamIndex.h"
#include "data/StreamMgr.h"
#include "data/TexRom.h"
#include "render/Elmvar.h"
#include "render/GLTexture.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dStr.h"
#include "render/TexRomStr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/StreamFiles.h"
#include "tests/fixtures/VapsWriter.h"
#include "tests/render/GLTestUtil.h"
#include "tools/kit/MeshBake.h"

namespace mesh_stream_test {

namespace {

// A texture of 8 by 8 intensity texels.
std::vector<u8> Texture() {
  std::vector<u8> b(TEXROM_HEADER_SIZE + 256, 0);
  b[1] = 0x80;  // 8 bits per texel
  b[7] = 8, b[9] = 8;
  return b;
}

MeshBakeDesc Triangle(const std::vector<u32>& textures) {
  MeshBakeDesc d;
  d.positions = {V_t{0, 0, 0}, V_t{1, 0, 0}, V_t{0, 1, 0}};
  MeshBakeGroup g;
  g.textures = textures;
  g.triangles.push_back({MeshBakeCorner{0, 0, 0}, MeshBakeCorner{1, 0, 0}, MeshBakeCorner{2, 0, 0}});
  d.groups.push_back(g);
  return d;
}

// The GL layer is up: geometry looks its textures up in it.
class MeshStream : public StreamFilesTestOf<GLLayer> {
 protected:
  void SetUp() override {
    StreamFilesTestOf::SetUp();
    // Mesh 0x100 over geometry 0x200 with textures 0x301 to 0x303; textures 0x310 to 0x312 alone.
    files[1][0x100] = MeshBake_Instance(0x200, {}, {});
    files[2][0x200] = MeshBake_Geometry(Triangle({0x301, 0x302, 0x303}));
    for (u32 id : {0x301u, 0x302u, 0x303u, 0x310u, 0x311u, 0x312u}) files[3][id] = Texture();
  }
  void Start(u32 textures = 8) {
    const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {{4, 16},
                                                        {8, StreamRecordBytes(sizeof(Mesh3dStr))},
                                                        {8, StreamRecordBytes(sizeof(Mesh3dDataStr))},
                                                        {textures, StreamRecordBytes(sizeof(TexRomStr))},
                                                        {4, 16},
                                                        {4, 16},
                                                        {4, 16},
                                                        {4, 16}};
    StreamFilesTestOf::Start(types);
  }
};

TEST_F(MeshStream, AMeshIsReadyOnlyOnceTheThirdTextureOfItsGeometryIs) {
  Start();
  Mesh3dStr* mesh = Mesh3dStr::Create(0x100, 0, 0);
  ASSERT_NE(mesh, nullptr);
  Frame(1);  // the mesh: resolved, its geometry asked for
  EXPECT_NE(mesh->flags & SDE_RESOLVED, 0);
  EXPECT_EQ(mesh->flags & SDE_READY, 0);
  Frame(1);  // the geometry: its three textures asked for
  ASSERT_NE(mesh->geometry, nullptr);
  EXPECT_EQ(mesh->geometry->numTextures, 3u);
  for (int texture = 1; texture <= 3; ++texture) {
    EXPECT_EQ(mesh->flags & SDE_READY, 0) << "before texture " << texture;
    Frame(1);
  }
  EXPECT_NE(mesh->geometry->flags & SDE_READY, 0);
  EXPECT_NE(mesh->flags & SDE_READY, 0);
  EXPECT_EQ(Mesh3d_Data(mesh->Mesh()), mesh->geometry->Data());
  EXPECT_EQ(StreamMgr::GetNumEntries(3), 3);
  mesh->Delete(0);
  // Meshes, geometry and textures wait one update in the delayed-delete list.
  EXPECT_EQ(StreamMgr::FindEntry(0x100, 1), mesh);
  Frame();
  EXPECT_EQ(StreamMgr::FindEntry(0x100, 1), nullptr);
  // Each level lets go of the next as it goes: the geometry, then its textures.
  Frame();
  Frame();
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 0);
}

TEST_F(MeshStream, CullingCarriesTheBakedBoundsByTheMatrix) {
  files[2][0x200] = MeshBake_Geometry(Triangle({}));
  Start();
  Mesh3dStr* mesh = Mesh3dStr::Create(0x100, 0, 0);
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_NE(mesh->flags & SDE_READY, 0);
  Mtx_t camera;
  Mtx_Identity(&camera);  // at the origin, looking down -z, 45 degrees each side
  Frustum_Init(&Elmvar_ScreenFrustum, &camera, 100, 100, 100);
  struct Case {
    f32 x, z, scale;
    int expected;
  } cases[] = {{0, -10, 1, 1}, {0, 10, 1, 0}, {10, -10, 1, 2}, {0, -200, 1, 0}, {0, -10, 50, 2}};
  for (const Case& c : cases) {
    Mtx_t m;
    Mtx_Identity(&m);
    m.m[0] = m.m[5] = m.m[10] = c.scale;
    m.m[12] = c.x, m.m[14] = c.z;
    EXPECT_EQ(mesh->Cull(&m), c.expected) << c.x << " " << c.z << " x" << c.scale;
  }
  Elmvar_ScreenFrustum = Frustum{};
  mesh->Delete(0);
  for (int i = 0; i < 3; ++i) Frame();
}

TEST_F(MeshStream, ALoadedTextureDeletedTwiceWaitsForTheNextUpdate) {
  Start();
  TexRomStr* t = TexRomStr::Create(0x310, 0, 0);
  ASSERT_EQ(TexRomStr::Create(0x310, 0, 0), t);
  Frame();
  ASSERT_NE(t->flags & SDE_READY, 0);
  t->Delete(0);
  EXPECT_EQ(t->references, 1);
  t->Delete(0);
  EXPECT_EQ(StreamMgr::FindEntry(0x310, 3), t);
  Frame();
  EXPECT_EQ(StreamMgr::FindEntry(0x310, 3), nullptr);
}

TEST_F(MeshStream, ATextureWhoseReadIsStillQueuedIsWithdrawnAndDeletedAtOnce) {
  Start();
  TexRomStr* t = TexRomStr::Create(0x310, 0, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Pending(), 1u);
  t->Delete(0);
  EXPECT_EQ(StreamMgr::FindEntry(0x310, 3), nullptr);
  EXPECT_EQ(StreamMgr::GetNumEntries(3), 0);
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(MeshStream, APersistentUnreferencedEntryResumesWithoutARead) {
  Start();
  TexRomStr* t = TexRomStr::Create(0x311, 1, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->references, 0);
  Frame();
  EXPECT_NE(t->flags & SDE_SUSPENDED, 0);  // read, kept, not resolved
  EXPECT_EQ(TexRomStr::Create(0x311, 1, 0), t);
  EXPECT_NE(t->flags & SDE_SUSPENDED, 0);  // a persistent ask leaves it suspended
  EXPECT_EQ(t->references, 0);
  EXPECT_EQ(TexRomStr::Create(0x311, 0, 0), t);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(t->flags & SDE_SUSPENDED, 0);
  EXPECT_NE(t->flags & SDE_READY, 0);
  EXPECT_EQ(t->references, 1);
  t->Delete(0);  // suspended again, still live
  EXPECT_EQ(StreamMgr::FindEntry(0x311, 3), t);
  t->Delete(1);  // persistence ended: it goes
  Frame();
  EXPECT_EQ(StreamMgr::FindEntry(0x311, 3), nullptr);
}

TEST_F(MeshStream, AnExhaustedPoolGivesNull) {
  Start(2);
  TexRomStr* a = TexRomStr::Create(0x310, 0, 0);
  TexRomStr* b = TexRomStr::Create(0x311, 0, 0);
  ASSERT_NE(b, nullptr);
  OutputCapture out;
  EXPECT_EQ(TexRomStr::Create(0x312, 0, 0), nullptr);
  EXPECT_EQ(TexRomStr::Create(0x999, 0, 0), nullptr);  // and one no file holds
  a->Delete(0);
  b->Delete(0);
}

TEST_F(MeshStream, ASuspendedMeshLetsGoOfItsGeometryAndTakesItAgainOnResume) {
  Start();
  Mesh3dStr* mesh = Mesh3dStr::Create(0x100, 1, 0);
  Mesh3dStr::Create(0x100, 0, 0);  // a holder: it resolves
  for (int i = 0; i < 6; ++i) Frame();
  ASSERT_NE(mesh->flags & SDE_READY, 0);
  mesh->Delete(0);
  EXPECT_NE(mesh->flags & SDE_SUSPENDED, 0);
  EXPECT_EQ(mesh->geometry, nullptr);
  Frame();
  EXPECT_EQ(StreamMgr::GetNumEntries(2), 0);  // the geometry went with its last holder
  EXPECT_EQ(Mesh3dStr::Create(0x100, 0, 0), mesh);
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_NE(mesh->flags & SDE_READY, 0);
  EXPECT_EQ(Mesh3d_Data(mesh->Mesh()), mesh->geometry->Data());
  mesh->Delete(0);
  mesh->Delete(1);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 0);
}

TEST_F(MeshStream, ABadGeometryIsRefusedAndItsMeshNeverReady) {
  files[2][0x200].resize(100);
  Start();
  Mesh3dStr* mesh = Mesh3dStr::Create(0x100, 0, 0);
  OutputCapture out;
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_NE(out.Take().find("refused"), std::string::npos);
  EXPECT_EQ(mesh->flags & SDE_READY, 0);
  EXPECT_EQ(mesh->Cull(nullptr), 0);
  mesh->Delete(0);
  Frame();
}

// The word a texture record keeps its GL name in is the running game's: a
// disc's bytes there are not taken as a name the layer gave.
TEST_F(MeshStream, ATexturesNameWordReadFromTheDiscIsNoName) {
  files[3][0x310][44] = 0x12;
  files[3][0x310][47] = 0x34;
  Start();
  TexRomStr* tex = TexRomStr::Create(0x310, 0, 0);
  ASSERT_NE(tex, nullptr);
  Frame();
  ASSERT_NE(tex->flags & SDE_READY, 0);
  EXPECT_EQ(tex->Record()->glName, 0x310u);
  tex->Delete(0);
  Frame();
}

// A streamed texture whose header leaves it no texels, or more than its
// record holds, is refused with its file and never gets ready: zeros read
// from the wrong place would otherwise pass for a texture.
TEST_F(MeshStream, ATextureOfNoTexelsOrOfTexelsPastItsRecordIsRefusedWithItsFile) {
  const struct {
    u32 id;
    u32 at;  // the header byte changed
    u8 value;
    const char* why;
  } cases[] = {{0x310, 7, 0, ": it has no texels\n"},  // no width
               {0x311, 9, 0, ": it has no texels\n"},  // no height
               {0x312, 7, 64, "\n"}};                  // 64 by 8 in the room of 8 by 8
  for (const auto& c : cases) files[3][c.id][c.at] = c.value;
  Start();
  OutputCapture out;
  std::vector<TexRomStr*> textures;
  for (const auto& c : cases) textures.push_back(TexRomStr::Create(c.id, 0, 0));
  for (int i = 0; i < 4; ++i) Frame();
  const std::string said = out.Take();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].id);
    char line[96];
    std::snprintf(line, sizeof line, "TexRomStr: texture 0x%08X of \"f3.wii\" refused%s", cases[i].id, cases[i].why);
    EXPECT_NE(said.find(line), std::string::npos) << said;
    ASSERT_NE(textures[i], nullptr);
    EXPECT_TRUE(textures[i]->IsRefused());
    EXPECT_EQ(textures[i]->flags & SDE_READY, 0);
    textures[i]->Delete(0);
  }
  Frame();
}

// A texture none of the files holds is said with the geometry that names it
// and its file, and counted against the world, rather than drawn blank
// without a word.
TEST_F(MeshStream, ATextureNoFileHoldsIsSaidWithTheGeometrysFile) {
  files[2][0x200] = MeshBake_Geometry(Triangle({0x301, 0x3FF}));
  Start();
  const u32 failures = StreamIndex_Failures();
  Mesh3dStr* mesh = Mesh3dStr::Create(0x100, 0, 0);
  OutputCapture out;
  for (int i = 0; i < 4; ++i) Frame();
  const std::string said = out.Take();
  EXPECT_NE(said.find("Mesh3dDataStr: geometry 0x00000200 of \"f2.wii\" names the texture 0x000003FF, which none of "
                      "the stream files holds (the world's textures are read from \"f3.wii\")\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(StreamIndex_Failures(), failures + 1);
  mesh->Delete(0);
  for (int i = 0; i < 3; ++i) Frame();
}

// A material group without a texture is not drawn (the material table has no
// column for one): said once for each such mesh, with its file, so that its
// author finds the material, and not again at each frame it is drawn.
TEST_F(MeshStream, AnUntexturedGroupIsSaidOnceWithItsMeshAndFile) {
  files[2][0x200] = MeshBake_Geometry(Triangle({}));
  Start();
  Mesh3dStr* mesh = Mesh3dStr::Create(0x100, 0, 0);
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_NE(mesh->flags & SDE_READY, 0);
  OutputCapture out;
  for (int i = 0; i < 3; ++i) Mesh3d_Render(mesh->Mesh());
  const std::string said = out.Take();
  EXPECT_EQ(said,
            "SetupAndRenderWiiMaterial: mesh 0x00000100 of \"f1.wii\": its material group 1 of 1, of kind 2, has no "
            "texture; it is not drawn\n");
  mesh->Delete(0);
  for (int i = 0; i < 3; ++i) Frame();
}

// A dataset's texture and geometry records hold words only the running game
// fills: the texture's GL name and each texture entry of the geometry, which
// drawing takes as the layer's texture object. Both are set from what the
// dataset and the layer hold, never left as the file has them.
class DatasetMesh : public GLLayer {};

TEST_F(DatasetMesh, AGeometrysTexturesAreTheLayersObjectsAndATexturesNameIsItsKey) {
  std::vector<u8> texture = Texture();
  texture[44] = 0x12;  // a name word set in the file
  const ImageBuilder image = Bake_Vaps({
      {DSKIND_TEXTURE, {{0x301, texture}}},
      {DSKIND_MESH3DDATA, {{0x200, MeshBake_Geometry(Triangle({0x301, 0x3FF}))}}},
      {DSKIND_MESH3D, {{0x100, MeshBake_Instance(0x200, {}, {})}}},
  });
  void* block = Bake_CopyToGameHeap(image);
  Dataset_SetRecordCheck(Dataset_RecordFits);
  Dataset* ds = Dataset_New();
  ASSERT_TRUE(block && ds);
  ASSERT_EQ(Dataset_NewROM(ds, block, u32(image.Size())), 1);
  Dataset_Fixup(ds, nullptr);
  EXPECT_EQ(static_cast<TexRom*>(Dataset_Find(ds, DSKIND_TEXTURE, 0x301))->glName, 0x301u);
  auto* geometry = static_cast<Mesh3dData_Wii*>(Dataset_Find(ds, DSKIND_MESH3DDATA, 0x200));
  ASSERT_NE(_glTextureManager_Find(0x301), nullptr);
  EXPECT_EQ(Mesh3dData_TexEntry(geometry, 0)->texture.ptr<TextureObject_t>(), _glTextureManager_Find(0x301));
  EXPECT_EQ(Mesh3dData_TexEntry(geometry, 1)->texture.id(), 0u) << "a texture the layer lacks is none";
  Dataset_Fixdown(ds, nullptr);
  Dataset_Delete(ds);
}

}  // namespace

}  // namespace mesh_stream_test
