// The OBJ reader's corner forms: each keeps the indices it names.
#include <gtest/gtest.h>

#include <string>

#include "tools/kit/MeshBake.h"

namespace mesh_bake_obj_test {

namespace {

TEST(MeshBakeObj, EachCornerFormKeepsItsIndices) {
  // Three each of positions, normals and texture coordinates, so 1 to 3 are valid in every slot
  // and 4 is past the end.
  const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
  struct Case {
    const char* face;
    u16 normal[3], texCoord[3];
  };
  // OBJ counts from 1, the expected indices from 0: the corner 1/1/3 gives texCoord 0 and normal
  // 2. A slot left out is expected as 0. In the third face the two run in opposite orders, so
  // swapping them would fail.
  const Case cases[] = {
      {"f 1 2 3", {0, 0, 0}, {0, 0, 0}},
      {"f 1/3 2/2 3/1", {0, 0, 0}, {2, 1, 0}},
      {"f 1/1/3 2/2/2 3/3/1", {2, 1, 0}, {0, 1, 2}},
      {"f 1//3 2//2 3//1", {2, 1, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    MeshBakeDesc desc;
    std::string error;
    ASSERT_TRUE(MeshBake_ParseObj(head + c.face + "\n", "", &desc, &error)) << c.face << ": " << error;
    ASSERT_EQ(desc.groups.size(), 1u);
    ASSERT_EQ(desc.groups[0].triangles.size(), 1u);
    for (int k = 0; k < 3; ++k) {
      const MeshBakeCorner& corner = desc.groups[0].triangles[0][k];
      // Every face lists positions 1 2 3 in order, hence k.
      EXPECT_EQ(corner.position, k) << c.face;
      EXPECT_EQ(corner.normal, c.normal[k]) << c.face << " corner " << k;
      EXPECT_EQ(corner.texCoord, c.texCoord[k]) << c.face << " corner " << k;
    }
  }
  MeshBakeDesc desc;
  std::string error;
  // The first corner asks for normal 4 of three.
  EXPECT_FALSE(MeshBake_ParseObj(head + "f 1//4 2//2 3//1\n", "", &desc, &error));
  EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

}  // namespace

}  // namespace mesh_bake_obj_test
