// A mesh baked from an OBJ source and resolved draws its display list over
// its own position array.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Mem.h"
#include "render/Mesh3dData.h"
#include "tests/sdk/GXTestUtil.h"
#include "tools/kit/MeshBake.h"

namespace {

// A square of two triangles, 200 pixels wide, and a triangle beside it.
const char* const kObj =
    "v 100 100 -0.5\nv 300 100 -0.5\nv 300 300 -0.5\nv 100 300 -0.5\n"
    "v 400 100 -0.5\nv 550 100 -0.5\nv 475 250 -0.5\n"
    "usemtl square\nf 1 2 3 4\nusemtl tri\nf 5 6 7\n";
const char* const kMaterials = "newmtl square\nkind 2\nnewmtl tri\nkind 2\nflags 0x20\n";

class MeshDraw : public GXPixelTest {};

TEST_F(MeshDraw, ABakedMeshDrawsItsDisplayListOverItsArrays) {
  Mem_Init();
  MeshBakeDesc desc;
  std::string error;
  ASSERT_TRUE(MeshBake_ParseObj(kObj, kMaterials, &desc, &error)) << error;
  const std::vector<u8> bytes = MeshBake_Geometry(desc);
  auto* d = static_cast<Mesh3dData_Wii*>(_Mem_AllocAlign(u32(bytes.size()), 5));
  std::memcpy(d, bytes.data(), bytes.size());
  ASSERT_EQ(Mesh3dData_Check(d, u32(bytes.size())), 1);
  Mesh3dData_Resolve(d);
  ASSERT_EQ(d->numGroups, 2);

  // Without normals each corner indexes a vertex colour after its position;
  // the channel below takes its colour from the register instead.
  alignas(32) static u8 colours[7 * 4];
  std::memset(colours, 0xFF, sizeof colours);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetArray(GX_VA_POS, d->positions.get(), 12);
  GXSetArray(GX_VA_CLR0, colours, 4);
  GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{200, 40, 20, 255});
  // Each group draws its own piece of the list.
  const u8* list = static_cast<const u8*>(d->displayList.get());
  Mesh3dMaterial* group = d->groups.get();
  for (u32 g = 0; g < d->numGroups; ++g, group = Mesh3dMaterial_Next(group)) {
    GXCallDisplayList(list, group->displayListBytes);
    list += group->displayListBytes;
  }
  const GXFrame f = Grab();
  EXPECT_FALSE(f.IsBlack(200, 480 - 200));  // inside the square
  EXPECT_FALSE(f.IsBlack(475, 480 - 150));  // inside the triangle
  EXPECT_TRUE(f.IsBlack(350, 480 - 200));   // between them
  EXPECT_TRUE(f.IsBlack(50, 480 - 50));
  ExpectGolden(f, 0xa023b606a0c73b9bull, "baked_mesh");
  Mem_Free(d);
}

}  // namespace
