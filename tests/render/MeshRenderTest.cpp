// Meshes drawn through their material groups: a lit cube of four kinds,
// texture scrolling, forced alpha, hidden groups and the identifier pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/BigEndian.h"
#include "render/GLLighting.h"
#include "render/GLTexture.h"
#include "render/GLUtil.h"
#include "render/Light.h"
#include "render/LightMgr.h"
#include "render/LightState.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dData.h"
#include "render/ShadowMapMgr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/render/GLTestUtil.h"
#include "tests/render/MeshTestUtil.h"
#include "tools/kit/MeshBake.h"

namespace mesh_render_test {

namespace {

// Bakes small meshes in memory, renders them through Mesh3d_Render and checks the pixels, the GX
// call log or the state left behind. A test settles its texels, uploads them with MakeTextures,
// then has Make build the mesh, whose texture names are resolved to GL objects and so must exist
// by then. The fixture holds the texels, the memory blocks and the list of meshes, and its
// TearDown gives them up in a fixed order. Sample points are written as 480 - y because meshes are
// placed with y upwards while frame rows count downwards.
enum : u32 { kBase = 0x100, kSpecular = 0x101, kEnv = 0x102, kMask = 0x103, kEdge = 0x104 };

// A 4 x 4 IA8 texture: one tile of (alpha, intensity) texels, row by row.
struct IA8Texture {
  // GX reads texture images from 32-byte aligned memory, and 4 x 4 texels of two bytes fill
  // exactly one 32-byte tile.
  alignas(32) u8 texels[32];
  void Make(u32 name) {
    glBindTexture(0, name);
    glTexImage2D(0, 0, 0, 4, 4, 0, GX_TF_IA8, 0, texels);
    // Nearest sampling keeps each texel's alpha and intensity unmixed, which tests with exact
    // thresholds rely on.
    glTexParameteri(0, GL_TEXTURE_MIN_FILTER, GX_NEAR);
    glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_NEAR);
  }
  void Set(u32 x, u32 y, u8 alpha, u8 intensity) {
    // Alpha comes first in each pair: texel (2, 1) is at bytes 12 and 13.
    texels[2 * (4 * y + x)] = alpha;
    texels[2 * (4 * y + x) + 1] = intensity;
  }
};

// Stores a float in the four bytes of the entry's colour field, in big-endian order: 0.5 becomes
// 3F 00 00 00. It is copied as bytes so that no conversion to a colour takes place.
void SetAmount(Mesh3dTexEntry* e, f32 amount) {
  be_f32 v;
  v = amount;
  std::memcpy(&e->colour, &v, 4);
}

class MeshRender : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    // Only texels are filled here, so a test can still change them before MakeTextures.
    // Intensities run through 120, 160, 200 and 240, shifted by name, so no texel is black and
    // neighbouring textures differ: texel (0, 0) is 120 in kBase and 160 in kSpecular.
    for (u32 name = kBase; name <= kEdge; ++name) {
      IA8Texture& t = textures_[name - kBase];
      for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) t.Set(x, y, 255, u8(120 + 40 * ((x + y + name) % 4)));
    }
  }
  void TearDown() override {
    TearDownMeshes();  // their shadow lists, before the meshes go
    // The meshes live in these blocks, so they are freed only after Mesh3d_Cleanup has run on each
    // mesh.
    for (void* p : blocks_) Mem_Free(p);
    LightMgr::Destroy();
    // The pass flag outlives a mesh, so it is cleared here to keep the next test in the ordinary
    // pass.
    SetInsideShadowMapRenderPass(0);
    GLLayer::TearDown();
  }
  void MakeTextures() {
    for (u32 name = kBase; name <= kEdge; ++name) textures_[name - kBase].Make(name);
    glBindTexture(0, 0);
  }
  // The geometry and an instance of it, in console memory, with the groups'
  // texture names resolved to the GL layer's objects.
  Mesh3d_Wii* Make(const MeshBakeDesc& desc, bool lit) {
    // The blocks the helper allocates are added to blocks_, so the caller must not free the
    // returned mesh.
    Mesh3d_Wii* mesh = MeshTest_Make(desc, lit, &blocks_);
    meshes_.push_back(mesh);
    return mesh;
  }
  // Squares of 100 pixels at x0, x0 + 150, ... with normals facing the viewer.
  static MeshBakeDesc Squares(const std::vector<MeshBakeGroup>& groups) {
    MeshBakeDesc d;
    for (size_t i = 0; i < groups.size(); ++i) {
      const f32 x = 50 + 150 * f32(i);
      // Each square owns four consecutive vertices, and a corner uses one index for position,
      // normal and texture coordinate. Square 1 spans x 200 to 300 with vertices 4 to 7, as
      // triangles 4, 5, 6 and 4, 6, 7.
      const u16 b = u16(4 * i);
      for (const V_t& p : {V_t{x, 100, 0}, V_t{x + 100, 100, 0}, V_t{x + 100, 200, 0}, V_t{x, 200, 0}})
        d.positions.push_back(p);
      for (int k = 0; k < 4; ++k) d.normals.push_back(V_t{0, 0, 1});
      for (const auto& t : {std::array<f32, 2>{0, 0}, {1, 0}, {1, 1}, {0, 1}}) d.texCoords.push_back(t);
      MeshBakeGroup g = groups[i];
      g.triangles = {{{{b, b, b}, {u16(b + 1), u16(b + 1), u16(b + 1)}, {u16(b + 2), u16(b + 2), u16(b + 2)}}},
                     {{{b, b, b}, {u16(b + 2), u16(b + 2), u16(b + 2)}, {u16(b + 3), u16(b + 3), u16(b + 3)}}}};
      d.groups.push_back(g);
    }
    return d;
  }
  static MeshBakeGroup Group(u32 kind, u16 flags, std::vector<u32> textures) {
    MeshBakeGroup g;
    g.kind = kind;
    g.flags = flags;
    g.textures = std::move(textures);
    return g;
  }
  void TearDownMeshes() {
    for (Mesh3d_Wii* m : meshes_) Mesh3d_Cleanup(m);
    // Emptying the list keeps a second call from cleaning up the same meshes again.
    meshes_.clear();
  }

  // Indexed by name - kBase, so textures_[0] is kBase.
  IA8Texture textures_[kEdge - kBase + 1];
  std::vector<void*> blocks_;
  std::vector<Mesh3d_Wii*> meshes_;
};

TEST_F(MeshRender, ALitCubeOfFourKindsMatchesItsGolden) {
  LightMgr::Create();
  MakeTextures();
  // Six faces: front and back plain, the sides specular, the top an
  // environment map, the bottom an environment map with a mask.
  MeshBakeDesc d;
  // The bits of i choose the signs of x, y and z: vertex 5 is (1, -1, 1).
  for (int i = 0; i < 8; ++i) d.positions.push_back(V_t{i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f});
  d.normals = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 1}};
  d.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  // Rows follow the order of the first six normals, and corners run anticlockwise seen from
  // outside the cube. Normals and texture coordinates are padded to eight entries; the padding is
  // not indexed.
  const u16 faces[6][4] = {{4, 5, 7, 6}, {1, 0, 2, 3}, {5, 1, 3, 7}, {0, 4, 6, 2}, {6, 7, 3, 2}, {0, 1, 5, 4}};
  const u32 kinds[4] = {2, 6, 18, 146};
  const std::vector<u32> entries[4] = {{kBase}, {kBase, kSpecular}, {kEdge, kEnv}, {kBase, kEnv, kMask}};
  for (int k = 0; k < 4; ++k) d.groups.push_back(Group(kinds[k], 0x22, entries[k]));
  for (u16 f = 0; f < 6; ++f) {
    // Faces 0 and 1 go to group 0, 2 and 3 to group 1, 4 to group 2 and 5 to group 3.
    MeshBakeGroup& g = d.groups[f < 2 ? 0 : f < 4 ? 1 : f - 2];
    const u16* q = faces[f];
    auto corner = [&](int c) { return MeshBakeCorner{q[c], f, u16(c)}; };
    g.triangles.push_back({corner(0), corner(1), corner(2)});
    g.triangles.push_back({corner(0), corner(2), corner(3)});
  }
  Mesh3d_Wii* cube = Make(d, true);
  Mesh3dData_Wii* data = Mesh3d_Data(cube);
  Mesh3dMaterial* specular = Mesh3dMaterial_Next(data->groups.get());
  // Entry 1 of the second group is kSpecular; two lines below, entry 1 of the third group is kEnv.
  SetAmount(&Mesh3dMaterial_Entries(specular)[1], 0.8f);
  specular->specularExponent = 16;
  SetAmount(&Mesh3dMaterial_Entries(Mesh3dMaterial_Next(specular))[1], 0.5f);

  // One light and one specular light through a light state.
  Light light{}, shine{};
  light.position[0] = 100, light.position[1] = 420, light.position[2] = 400, light.position[3] = 1;
  light.colour[0] = 1, light.colour[1] = 0.9f, light.colour[2] = 0.8f, light.colour[3] = 1;
  light.innerRange = 2000, light.outerRange = 4000;
  // Copied after the light is complete, so the specular light shares its position, colour and
  // ranges.
  shine = light;
  shine.flags = LIGHT_SPECULAR;
  shine.target[0] = 320, shine.target[1] = 240;
  LightMgr::AddLight(&shine);
  f32 ambient[3] = {0.2f, 0.2f, 0.25f};
  LightMgr::SetAmbientColor(ambient);
  LightState state(0);
  const V_t centre{320, 240, 0};
  state.Init(&centre, 100, data);
  state.AddStaticsLight(&light);
  state.Update(&centre, 1.0f / 60);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 640, 0, 480, -500, 500);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The lights are in the projection's world units, so they are enabled under the identity
  // modelview, before the cube's own matrix is loaded.
  state.EnableLightsForRendering();
  const f32 ax = 0.5f, ay = 0.7f, s = 110;
  const f32 cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
  // Column-major: rotate about y, then about x, scale, then move to the centre.
  const f32 m[16] = {s * cy, s * sx * sy,  -s * cx * sy, 0, 0,   s * cx, s * sx, 0,
                     s * sy, -s * sx * cy, s * cx * cy,  0, 320, 240,    0,      1};
  // The cube's corners lie about 191 units from its centre (110 times the root of 3), inside the
  // screen and the depth range of 500. This turn brings the front, the -x side and the top towards
  // the viewer.
  glLoadMatrixf(m);
  glEnable(GL_DEPTH_TEST);
  glClear(GL_DEPTH_BUFFER_BIT);
  {
    OutputCapture quiet;
    Mesh3d_Render(cube);
  }
  const GXFrame f = Grab();
  EXPECT_TRUE(f.IsBlack(10, 10));
  EXPECT_FALSE(f.IsBlack(320, 240));
  ExpectGolden(f, 0xa211090cbb5c5b50ull, "mesh_lit_cube");
  // Rendering must hand back the depth test and blending as it found them, whatever its groups
  // needed.
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1u);
  EXPECT_EQ(glIsEnabled(GL_BLEND), 0u);
  // The light is a local, while the manager is destroyed only in TearDown, after this function has
  // returned; it has to be taken off here.
  LightMgr::RemoveLight(&shine);
}

TEST_F(MeshRender, TextureOffsetsScrollOnlyWhenNotZero) {
  MakeTextures();
  Mesh3d_Wii* mesh = Make(Squares({Group(2, 0x20, {kBase})}), false);
  Mesh3d_Render(mesh);  // sends what OpenGL_Reset left to send
  auto textureLoads = [] {
    u32 n = 0;
    for (u32 i = 0; i < GX_GetCallLogCount(); ++i) {
      const GXCallLogEntry* e = GX_GetCallLogEntry(i);
      // The matrix's twelve numbers are logged first, so argument 12 is the matrix slot.
      n += std::strcmp(e->name, "GXLoadTexMtxImm") == 0 && e->args[12] == GX_TEXMTX0;
    }
    return n;
  };
  GX_SetCallLog(TRUE);
  Mesh3d_Render(mesh);
  EXPECT_EQ(textureLoads(), 0u);
  Mesh3d_Data(mesh)->texOffsetU = 0.25f;
  GX_SetCallLog(TRUE);
  Mesh3d_Render(mesh);
  // The previous count was zero, so a load found now comes from the render with the offset.
  EXPECT_GE(textureLoads(), 1u);
  GX_SetCallLog(FALSE);
}

TEST_F(MeshRender, AnOpaqueGroupUnderAForcedAlphaBlendsAtIt) {
  for (u32 y = 0; y < 4; ++y)
    for (u32 x = 0; x < 4; ++x) textures_[0].Set(x, y, 255, 255);
  MakeTextures();
  Mesh3d_Wii* mesh = Make(Squares({Group(2, 0x20, {kBase})}), false);
  PixelOrtho();
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 0, 0, 1);
  Quad(0, 0, 640, 480);
  glForceFixedAlphaEXT(0.5f);
  Mesh3d_Render(mesh);
  // The forced alpha is global GL state, so it is set back before anything else draws.
  glForceFixedAlphaEXT(-1.0f);
  const GXFrame f = Grab();
  const u8* p = f.At(100, 480 - 150);
  EXPECT_GE(p[0], 250);
  // White at half alpha over red gives 0.5 * 255 + 0.5 * 0, about 128, in green and blue, while
  // red stays full.
  EXPECT_NEAR(p[1], 128, 3);
  EXPECT_NEAR(p[2], 128, 3);
  EXPECT_TRUE(f.IsColour(20, 480 - 20, 255, 0, 0));
}

TEST_F(MeshRender, HiddenAndUntexturedGroupsAreSkippedAndTheRestFindTheirPieces) {
  MakeTextures();
  Mesh3d_Wii* mesh = Make(
      Squares({Group(2, 0x20, {kBase}), Group(2, 0x8020, {kBase}), Group(2, 0x20, {}), Group(2, 0x20, {kEnv})}), false);
  PixelOrtho();
  {
    // The group without a texture makes the renderer print a message, which is kept out of the
    // test's output.
    OutputCapture quiet;
    Mesh3d_Render(mesh);
  }
  const GXFrame f = Grab();
  EXPECT_FALSE(f.IsBlack(100, 480 - 150));  // first
  EXPECT_TRUE(f.IsBlack(250, 480 - 150));   // hidden
  EXPECT_TRUE(f.IsBlack(400, 480 - 150));   // no texture
  // A skipped group must still move the display list on by its own length; otherwise this group
  // would draw an earlier square's piece and leave x 500 to 600 black.
  EXPECT_FALSE(f.IsBlack(550, 480 - 150));  // its own piece, after both
}

TEST_F(MeshRender, TheIdentifierPassWritesOnlyWhereTheTexelAlphaIsAbove16) {
  for (u32 y = 0; y < 4; ++y)
    for (u32 x = 0; x < 4; ++x) textures_[0].Set(x, y, x < 2 ? 16 : 17, 200);
  MakeTextures();
  Mesh3d_Wii* caster = Make(Squares({Group(2, 0x20, {kBase})}), false);
  Mesh3d_Wii* other = Make(Squares({Group(2, 0x20, {kBase}), Group(2, 0x20, {kBase})}), false);
  other->flags = u16(other->flags.get() | MESH3D_NO_CAST_SHADOW);
  other->renderId = 0x445566u;
  caster->renderId = 0x112233u;
  PixelOrtho();
  SetInsideShadowMapRenderPass(1);
  Mesh3d_Render(caster);
  Mesh3d_Render(other);
  SetInsideShadowMapRenderPass(0);
  // The identifier is reset even though the mesh draws nothing in this pass.
  EXPECT_EQ(other->renderId, 0u);
  const GXFrame f = Grab();
  EXPECT_TRUE(f.IsBlack(60, 480 - 150));                      // alpha 16
  // The identifier's low byte lands in red: 0x112233 reads back as 0x33, 0x22, 0x11. The other
  // mesh's first square covers the same pixels, so this also shows that it did not draw.
  EXPECT_TRUE(f.IsColour(140, 480 - 150, 0x33, 0x22, 0x11));  // alpha 17
  EXPECT_TRUE(f.IsBlack(250, 480 - 150));                     // casts no shadow
}

TEST_F(MeshRender, AMeshWithoutNormalsDrawsInTheOrdinaryAndTheIdentifierPass) {
  for (u32 y = 0; y < 4; ++y)
    for (u32 x = 0; x < 4; ++x) textures_[0].Set(x, y, 255, 255);
  MakeTextures();
  MeshBakeDesc d = Squares({Group(2, 0x20, {kBase}), Group(2, 0x20, {kBase})});
  // Without normals, a corner in the display list indexes a vertex colour after its position, so
  // both passes must describe the vertices to match. The second square shows that the list is
  // still in step after the first group.
  d.normals.clear();
  Mesh3d_Wii* mesh = Make(d, false);
  mesh->renderId = 0x112233u;
  PixelOrtho();
  OutputCapture out;
  Mesh3d_Render(mesh);
  const GXFrame f = Grab();
  SetInsideShadowMapRenderPass(1);
  Mesh3d_Render(mesh);
  SetInsideShadowMapRenderPass(0);
  const GXFrame ids = Grab();
  // The capture spans both renders, so neither pass may print anything about the absent normals.
  EXPECT_EQ(out.Take(), "");
  for (u32 x : {100u, 250u}) {
    EXPECT_TRUE(f.IsColour(x, 480 - 150, 255, 255, 255)) << x;
    EXPECT_TRUE(ids.IsColour(x, 480 - 150, 0x33, 0x22, 0x11)) << x;
  }
}

}  // namespace

}  // namespace mesh_render_test
