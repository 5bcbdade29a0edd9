// Bakes meshes: a geometry block (arrays, display list, material groups) and
// a mesh instance (with the vertex-colour sets of its external lights), from
// a description or from a Wavefront OBJ source and a small material file.
//
// In the OBJ source, "bone N" (our own statement) binds the positions that
// follow to bone N of a skeleton, for the skinning resource. Its statements v
// (three numbers; more, a weight or a colour, are numbers too), vn (three),
// vt (two, and maybe a third), f (three corners or more: p, p/t, p/t/n or
// p//n, indices from 1), usemtl and bone (0 to 255) are read, numbers whole
// (tools/kit/ToolNumbers.h); the others (o, g, s, mtllib, ...) are passed
// over. '#' starts a comment, up to the line's end, as in the material file.
// The geometry's limits: 65,535 positions, 255 material groups, each of
// 21,845 triangles at the most.
//
// Material file, one statement a line ('#' starts a comment):
//   newmtl NAME      starts a material, used by the OBJ's "usemtl NAME" (a name once)
//   kind N           group kind (2 plain by default)
//   flags N          group flags (decimal or 0x hex, 0 to 0xffff)
//   map_Kd NAME      a texture entry named by the identifier of NAME (255 at the most)
// Other statements of the form (Kd, Ns, ...) are passed over.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "core/VecTypes.h"
#include "sdk/Types.h"

struct MeshBakeCorner {
  u16 position;
  u16 normal;
  u16 texCoord;
};

struct MeshBakeGroup {
  u32 kind = 2;
  u16 flags = 0;
  std::vector<u32> textures;  // texture names
  std::vector<std::array<MeshBakeCorner, 3>> triangles;
  // Its material's name and line in the material file (none for faces before
  // any usemtl).
  std::string material;
  int line = 0;
};

struct MeshBakeDesc {
  std::vector<V_t> positions;
  std::vector<V_t> normals;                   // none, or one per position index used
  std::vector<std::array<f32, 2>> texCoords;  // none, or as many as used
  std::vector<u8> bones;                      // none, or the bone of each position
  bool translucent = false;
  std::vector<MeshBakeGroup> groups;
};

// The geometry block. Positions, normals and texture coordinates must be
// equally many where present (the block has one vertex count).
std::vector<u8> MeshBake_Geometry(const MeshBakeDesc& desc);
// A mesh instance of the geometry; with lights, sets holds 2^lights sets of
// numVerts RGBA colours.
std::vector<u8> MeshBake_Instance(u32 geometryId, const std::vector<u32>& lights,
                                  const std::vector<std::vector<u32>>& sets);
// The skinning resource of a mesh bound to a skeleton: one one-weight record
// per position (with its normal when the mesh has normals) on its bone, in
// vertex order, so that the skinned arrays line up with the geometry's.
// Positions without a bone go on bone 0.
std::vector<u8> MeshBake_Skin(const MeshBakeDesc& desc);
// The words of an OBJ or material line, apart by blanks, up to the '#' that
// starts a comment.
std::vector<std::string> MeshBake_Words(const std::string& line);
// The point of an OBJ "v" line's words (three numbers; numbers may follow);
// false, with why, when it is no such line.
bool MeshBake_ObjPoint(const std::vector<std::string>& words, V_t* point, std::string* why);
// Reads the OBJ and material texts; false with a message on a bad line
// ("line N: ...", "materials line N: ...").
bool MeshBake_ParseObj(const std::string& obj, const std::string& materials, MeshBakeDesc* out, std::string* error);
// The same from the files at the paths, as meshbake bakes: false, with the
// file and the line, on one that cannot be read, an empty OBJ, a bad line, or
// a material the faces wear that names no texture (the game draws no group
// without one; the texts alone, above, may make such a group).
bool MeshBake_Load(const std::string& objPath, const std::string& materialsPath, MeshBakeDesc* out, std::string* error);
