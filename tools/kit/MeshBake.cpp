/*
 * Turns a text mesh and its material list into a mesh description, and lays descriptions out as
 * big-endian images for geometry, instances and skins. Parsing reads the materials first, because
 * a usemtl line copies the named material into a new group that the following faces fill. The
 * bakers check little themselves: they count on one vertex count shared by all arrays, and on
 * groups, textures and triangles small enough for the 8 and 16-bit fields they are written to,
 * which the parser enforces. Parse errors start with a line number, and the loading function puts
 * the path in front.
 */
#include "tools/kit/MeshBake.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "core/Crc32.h"
#include "render/Mesh3dData.h"
#include "sdk/gx/GX.h"
#include "sdk/gx/GXDisplayList.h"
#include "tools/kit/ImageBuilder.h"
#include "tools/kit/ToolFiles.h"
#include "tools/kit/ToolNumbers.h"

namespace {

typedef std::vector<u8> Bytes;

// Stores the float's bit pattern, so that it goes out in the same byte order as any other word.
void PatchF(ImageBuilder* b, size_t at, f32 f) { b->Patch32(at, std::bit_cast<u32>(f)); }
// Cuts the image to the size, or pads it with zeros to it.
void Resize(ImageBuilder* b, size_t size) {
  // Cutting first keeps the subtraction below from wrapping when the image is already longer than
  // size.
  b->Truncate(size);
  b->Zeros(size - b->Size());
}
// Pads to the next array start: a whole 32 bytes when already aligned.
void PadArray(ImageBuilder* b, u32 start, u32 bytes) { Resize(b, Mesh3d_NextArray(start, bytes)); }

// One group's piece of the display list: its triangles as one draw, each
// corner's indices in descriptor order, padded to 32 bytes. The second index
// is always there: the normal's, or without normals the vertex colour's (the
// renderer then reads colour 0 by index, from a mesh's colour set or the GL
// layer's dummy colours, which are per vertex).
Bytes GroupList(const MeshBakeGroup& g, bool normals, bool texCoords) {
  // Each index takes two bytes, so a corner is 4 bytes, or 6 with texture coordinates.
  const u32 perVertex = 2 * (2 + texCoords);
  // Room for the most the list can take: 3 bytes of draw command, the corners and the final
  // padding. Two triangles with texture coordinates need 3 + 36 = 39 bytes, which become 64 once
  // padded; the resize at the end drops the rest.
  Bytes list(3 + g.triangles.size() * 3 * perVertex + GX_DL_ALIGN, 0);
  GXDLWriter w = GXDL_Start(list.data(), u32(list.size()));
  // A group without triangles gets no draw command, but it still has its piece and its record, so
  // the two stay in step.
  if (!g.triangles.empty()) {
    GXDL_Draw(&w, GX_TRIANGLES, GX_VTXFMT0, u16(g.triangles.size() * 3));
    for (const auto& t : g.triangles)
      for (const MeshBakeCorner& c : t) {
        GXDL_U16(&w, c.position);
        GXDL_U16(&w, normals ? c.normal : c.position);
        if (texCoords) GXDL_U16(&w, c.texCoord);
      }
  }
  list.resize(GXDL_Finish(&w));
  return list;
}

// Textures are referred to by the CRC of their name, never by the name itself.
u32 Identifier(const std::string& name) { return Ostvale::Crc32(name.c_str()).GetValue(); }

}  // namespace

// Normals and texture coordinates must each be empty or as long as the positions. The arrays
// follow the header in a fixed order, then come the display list and the group records.
std::vector<u8> MeshBake_Geometry(const MeshBakeDesc& d) {
  const bool normals = !d.normals.empty();
  const bool texCoords = !d.texCoords.empty();
  const u32 n = u32(d.positions.size());
  u32 format = MESH3D_FMT_POSITIONS;
  if (normals) format |= MESH3D_FMT_NORMALS | (2u << MESH3D_FMT_LIGHTING_SHIFT);
  if (texCoords) format |= MESH3D_FMT_TEXCOORDS;
  if (d.translucent) format |= MESH3D_FMT_TRANSLUCENT;
  ImageBuilder b;
  // The whole header is reserved as zeros and patched by offset, so any field not patched below
  // stays 0.
  b.Zeros(MESH3D_HEADER_SIZE);
  b.Patch32(0, format);
  b.Patch16(8, u16(n));
  // Bounds: the box is the axis-aligned box, the sphere its circumscribed one.
  V_t lo{0, 0, 0}, hi{0, 0, 0};
  for (u32 i = 0; i < n; ++i) {
    const V_t& p = d.positions[i];
    // The first point starts the box; starting from zero would stretch it to the origin for a mesh
    // that lies away from it. Without points the box stays at zero.
    if (i == 0) lo = hi = p;
    lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), lo.z = std::min(lo.z, p.z);
    hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y), hi.z = std::max(hi.z, p.z);
  }
  const f32 c[3] = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  const f32 half[3] = {(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
  for (int i = 0; i < 3; ++i) PatchF(&b, 48 + 4 * size_t(i), c[i]);
  // The radius is the box's half diagonal: half sizes of 3, 4 and 0 give 5.
  PatchF(&b, 60, std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]));
  // Three rows of 16 bytes, each an axis of the box and its half size. As the box is axis-aligned,
  // each axis is a unit vector: for axis 1 the 1.0 goes to offset 84 and the half size to 92.
  for (int axis = 0; axis < 3; ++axis) {
    PatchF(&b, 64 + 16 * size_t(axis) + 4 * size_t(axis), 1.0f);
    PatchF(&b, 64 + 16 * size_t(axis) + 12, half[axis]);
  }
  // The centre is written twice, once with the sphere's radius and once after the box's axes.
  for (int i = 0; i < 3; ++i) PatchF(&b, 112 + 4 * size_t(i), c[i]);

  // The start of the array being written. It must be moved on after each array, since the padding
  // is worked out from the start and the byte count.
  u32 at = MESH3D_HEADER_SIZE;
  for (const V_t& p : d.positions) b.F32(p.x).F32(p.y).F32(p.z);
  PadArray(&b, at, 12 * n);
  at = u32(b.Size());
  if (normals) {
    for (const V_t& v : d.normals) b.F32(v.x).F32(v.y).F32(v.z);
    PadArray(&b, at, 12 * n);
    at = u32(b.Size());
  }
  if (texCoords) {
    for (const auto& t : d.texCoords) b.F32(t[0]).F32(t[1]);
    PadArray(&b, at, 8 * n);
  }
  Bytes list;
  // The byte length of each group's piece. Pieces and group records are written in the same order,
  // so the lengths are enough to find where each piece begins.
  std::vector<u32> pieces;
  for (const MeshBakeGroup& g : d.groups) {
    Bytes piece = GroupList(g, normals, texCoords);
    pieces.push_back(u32(piece.size()));
    list.insert(list.end(), piece.begin(), piece.end());
  }
  b.Patch32(28, u32(list.size()));
  // A list that is already aligned still gets four zero bytes, just as an aligned array gets a
  // full 32.
  b.Bytes(list.data(), list.size()).Zeros(4 - list.size() % 4);
  // Data() is asked for again here because the writes since the header may have moved the buffer.
  // The count is one byte, hence the parser's limit of 255 groups.
  b.Data()[33] = u8(d.groups.size());
  for (size_t i = 0; i < d.groups.size(); ++i) {
    const MeshBakeGroup& g = d.groups[i];
    // A record is 24 bytes, followed by 12 for each texture: with two textures it takes 48. There
    // is no padding between records, so a reader must step by the texture count.
    b.U32(g.kind).U16(g.flags).Zeros(6).F32(0.0f).U32(pieces[i]);
    b.U8(0).U8(u8(g.textures.size())).Zeros(2);
    for (u32 name : g.textures) b.U32(0).U32(name).U32(0xFFFFFFFFu);
  }
  return b.Align(32).Vector();
}

// Writes the instance's header, then the light identifiers, then the colour sets one after
// another. Neither the number of sets nor their length is stored. For a mesh without normals a set
// needs one colour for each position, since the display list then indexes colours by position.
std::vector<u8> MeshBake_Instance(u32 geometryId, const std::vector<u32>& lights,
                                  const std::vector<std::vector<u32>>& sets) {
  ImageBuilder b;
  // The light count is one byte, so there may be at most 255 lights.
  b.U16(lights.empty() ? 0 : u16(MESH3D_EXTLIGHTS)).U8(u8(lights.size())).U8(0).U32(0).U32(geometryId);
  Resize(&b, sizeof(Mesh3d_Wii));
  for (u32 id : lights) b.U32(id);
  for (const auto& set : sets)
    for (u32 rgba : set) b.U32(rgba);
  return b.Align(32).Vector();
}

// Writes a header and then one record for each position, with its normal if there are any and its
// bone. Normals, when present, must be as many as the positions.
std::vector<u8> MeshBake_Skin(const MeshBakeDesc& d) {
  const bool normals = !d.normals.empty();
  const u32 record = normals ? sizeof(SkinVtx1N_Wii) : sizeof(SkinVtx1_Wii);
  const u32 perChunk = SKIN4ROM_CHUNK / record;
  const u32 n = u32(d.positions.size());
  ImageBuilder b;
  // An identity matrix: in a 4 by 4 matrix the diagonal is at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) b.F32(i % 5 == 0 ? 1.0f : 0.0f);
  b.U32(0).U32(normals ? u32(SKIN4ROM_NORMALS) : 0u);
  Resize(&b, SKIN4ROM_HEADER_SIZE);
  // Without positions the image is the header alone. Going on would make the count of the last
  // chunk wrap below zero.
  if (!n) return b.Vector();
  // Records never straddle a chunk: a chunk's tail is padding.
  const u32 chunks = (n + perChunk - 1) / perChunk;
  // With 100 records to a chunk, 250 positions make 3 chunks and leave 50 for the last.
  const u32 lastCount = n - (chunks - 1) * perChunk;
  // The last chunk is measured in blocks of 32 bytes, rounded up: 50 records of 28 bytes are 1400
  // bytes, so 44 blocks.
  const u32 blocks = (lastCount * record + 31) / 32;
  // This pointer holds only until the next write to the image, which may move the buffer, so the
  // header is completed before any record is added.
  u8* head = b.Data();
  head[80] = u8(chunks);
  // A last chunk that is full is written as 0 blocks, while the two record counts below are stored
  // less one.
  head[84] = u8(blocks * 32 == SKIN4ROM_CHUNK ? 0 : blocks);
  head[88] = u8(perChunk - 1);
  head[92] = u8(lastCount - 1);
  for (u32 i = 0; i < n; ++i) {
    // Moves to the exact start of the next chunk, filling whatever the records left over at the
    // end of the last one.
    if (i && i % perChunk == 0) Resize(&b, SKIN4ROM_HEADER_SIZE + (i / perChunk) * SKIN4ROM_CHUNK);
    const V_t& p = d.positions[i];
    b.F32(p.x).F32(p.y).F32(p.z);
    if (normals) b.F32(d.normals[i].x).F32(d.normals[i].y).F32(d.normals[i].z);
    // A position without a bone of its own is bound to bone 0.
    b.U32(i < d.bones.size() ? d.bones[i] : 0u);
  }
  // The last chunk ends at its final whole block and is not filled to the chunk's full size.
  Resize(&b, SKIN4ROM_HEADER_SIZE + (chunks - 1) * SKIN4ROM_CHUNK + blocks * 32);
  return b.Vector();
}

// Takes the words of a whole line, with the statement itself as w[0], so w must not be empty. *p
// is written only when every number is good.
bool MeshBake_ObjPoint(const std::vector<std::string>& w, V_t* p, std::string* why) {
  if (w.size() < 4) {
    *why = w[0] + " wants three numbers";
    return false;
  }
  // Numbers past the three (a point's weight, a colour) must still be numbers.
  f32 v[3] = {}, ignored = 0;
  for (size_t k = 1; k < w.size(); ++k)
    if (!ToolNumber_F32(w[k], k < 4 ? &v[k - 1] : &ignored, why)) {
      *why = w[0] + " number " + std::to_string(k) + " " + *why;
      return false;
    }
  *p = V_t{v[0], v[1], v[2]};
  return true;
}

std::vector<std::string> MeshBake_Words(const std::string& line) {
  // Everything from the first '#' is dropped, even inside a word: "skin#2" reads as "skin".
  // Carriage returns count as white space, so either kind of line ending works.
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  return w;
}

namespace {

constexpr size_t kMostGroupTriangles = 0xFFFF / 3;  // a group's draw counts its corners in 16 bits

// One line's words and its failure, "line N: what".
struct ObjLine {
  std::vector<std::string> w;
  int number = 0;
  std::string* error = nullptr;

  // Always false, so that a caller can report and return in one statement.
  bool Fail(const std::string& why) const {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  }
  // The bounds include the statement's own word: 2 to 2 means exactly one value.
  bool Words(size_t lo, size_t hi, const char* wants) const {
    return (w.size() >= lo && w.size() <= hi) || Fail(w[0] + " wants " + wants);
  }
};

bool ParseMaterials(const std::string& materials, std::map<std::string, MeshBakeGroup>* known, std::string* error) {
  std::string current;
  std::map<std::string, int> lines;  // each material's line
  std::istringstream ml(materials);
  ObjLine l;
  l.error = error;
  for (std::string line; std::getline(ml, line);) {
    ++l.number;
    l.w = MeshBake_Words(line);
    if (l.w.empty()) continue;
    const std::string& word = l.w[0];
    std::string why;
    if (word == "newmtl") {
      if (!l.Words(2, 2, "a name")) return false;
      current = l.w[1];
      // A second would write over the first, which usemtl could no longer name.
      const auto [first, fresh] = lines.emplace(current, l.number);
      if (!fresh) return l.Fail("material " + current + " is named on line " + std::to_string(first->second) + " too");
      MeshBakeGroup& fresh_group = (*known)[current] = MeshBakeGroup{};
      fresh_group.material = current;
      fresh_group.line = l.number;
      continue;
    }
    // Other statements are passed over before the check for a current material, so they may also
    // stand ahead of the first newmtl.
    if (word != "kind" && word != "flags" && word != "map_Kd") continue;  // other statements of the form
    if (current.empty()) return l.Fail(word + " before any newmtl");
    if (!l.Words(2, 2, "one value")) return false;
    MeshBakeGroup& g = (*known)[current];
    u32 v = 0;
    if (word == "kind") {
      if (!ToolNumber_U32(l.w[1], &g.kind, &why)) return l.Fail("kind " + why);
    } else if (word == "flags") {
      if (!ToolNumber_U32(l.w[1], &v, &why, 0, 0xFFFF)) return l.Fail("flags " + why);
      g.flags = u16(v);
    } else {
      // The geometry's group record keeps the texture count in one byte.
      if (g.textures.size() == 255) return l.Fail("a material has 255 textures at the most");
      // Each map_Kd line adds a texture, and their order in the file is the order in the group
      // record.
      g.textures.push_back(Identifier(l.w[1]));
    }
  }
  return true;
}

// A face's corner: "p", "p/t", "p/t/n" or "p//n", each index from 1.
bool Corner(const std::string& c, int* p, int* t, int* n) {
  std::vector<std::string> part;
  // Empty parts are kept, so "7//3" splits into "7", "" and "3" and the normal stays in third
  // place.
  for (size_t at = 0;;) {
    const size_t slash = c.find('/', at);
    part.push_back(c.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  std::string why;
  *t = *n = 0;
  // An index that is not given stays 0, which the caller takes as absent, since real indices start
  // at 1.
  if (part.size() > 3 || !ToolNumber_S32(part[0], p, &why)) return false;
  if (part.size() == 2 && !ToolNumber_S32(part[1], t, &why)) return false;
  if (part.size() == 3)
    return (part[1].empty() || ToolNumber_S32(part[1], t, &why)) && ToolNumber_S32(part[2], n, &why);
  return true;
}

// Works on a local description and writes *out only once the whole file has been accepted.
bool ParseObj(const std::string& obj, const std::map<std::string, MeshBakeGroup>& known, MeshBakeDesc* out,
              std::string* error) {
  MeshBakeDesc d;
  std::vector<V_t> normals;
  std::vector<std::array<f32, 2>> uvs;
  // Points into d.groups, whose elements may move when it grows, so it is set anew after each
  // push_back.
  MeshBakeGroup* group = nullptr;
  // Stays -1 until a bone line is met; from then on a bone holds for all points up to the next
  // bone line.
  int bone = -1;
  std::istringstream ol(obj);
  ObjLine l;
  l.error = error;
  for (std::string line; std::getline(ol, line);) {
    ++l.number;
    l.w = MeshBake_Words(line);
    if (l.w.empty()) continue;
    const std::string& word = l.w[0];
    std::string why;
    if (word == "v" || word == "vn") {
      V_t v;
      if (word == "vn" && !l.Words(4, 4, "three numbers")) return false;
      if (!MeshBake_ObjPoint(l.w, &v, &why)) return l.Fail(why);
      (word == "v" ? d.positions : normals).push_back(v);
      if (word == "v" && bone >= 0) {
        // Points read before the first bone line get bone 0. After three such points and "bone 5",
        // the fourth point finds bones resized to 3 zeros and adds 5 as the fourth.
        d.bones.resize(d.positions.size() - 1, 0);
        d.bones.push_back(u8(bone));
      }
    } else if (word == "bone") {
      if (!l.Words(2, 2, "a bone from 0 to 255")) return false;
      if (!ToolNumber_S32(l.w[1], &bone, &why, 0, 255)) return l.Fail("bone " + why);
    } else if (word == "vt") {
      std::array<f32, 2> t{};
      f32 third = 0;
      if (!l.Words(3, 4, "two numbers and maybe a third")) return false;
      for (size_t k = 1; k < l.w.size(); ++k)
        if (!ToolNumber_F32(l.w[k], k < 3 ? &t[k - 1] : &third, &why))
          return l.Fail("vt number " + std::to_string(k) + " " + why);
      uvs.push_back(t);
    } else if (word == "usemtl") {
      if (!l.Words(2, 2, "a material's name")) return false;
      auto it = known.find(l.w[1]);
      if (it == known.end()) return l.Fail("unknown material " + l.w[1]);
      if (d.groups.size() == 255) return l.Fail("more than 255 material groups");
      // The material is copied, so naming it again later starts another group with its own
      // triangles and its own draw.
      d.groups.push_back(it->second);
      group = &d.groups.back();
    } else if (word == "f") {
      if (!group) {
        d.groups.push_back(MeshBakeGroup{});
        group = &d.groups.back();
      }
      std::vector<MeshBakeCorner> corners;
      for (size_t i = 1; i < l.w.size(); ++i) {
        const std::string& c = l.w[i];
        int p = 0, t = 0, n = 0;
        if (!Corner(c, &p, &t, &n)) return l.Fail("bad corner " + c);
        // Indices are checked against what has been read so far: a face must come after the points
        // it uses, and negative indices are refused.
        if (p < 1 || size_t(p) > d.positions.size() || t < 0 || size_t(t) > uvs.size() || n < 0 ||
            size_t(n) > normals.size())
          return l.Fail("corner " + c + " out of range");
        // Indices turn from 1-based to 0-based, and an absent normal or texture coordinate becomes
        // element 0.
        corners.push_back({u16(p - 1), u16(n ? n - 1 : 0), u16(t ? t - 1 : 0)});
      }
      if (corners.size() < 3) return l.Fail("a face needs three corners");
      // A face of n corners makes n - 2 triangles. The limit of 21,845 triangles is 65,535
      // corners, the most the draw's count can hold.
      if (group->triangles.size() + corners.size() - 2 > kMostGroupTriangles)
        return l.Fail("a material group holds 21,845 triangles at the most");
      // The face is split as a fan around its first corner: a, b, c, d gives a b c and a c d. This
      // suits convex faces whose corners go round in order.
      for (size_t i = 1; i + 1 < corners.size(); ++i)
        group->triangles.push_back({corners[0], corners[i], corners[i + 1]});
    }
  }
  // Checked only at the end. An index cut to 16 bits in an oversized mesh does no harm, because
  // the whole mesh is refused here.
  if (d.positions.empty() || d.positions.size() > 0xFFFF) return *error = "no positions, or more than 65,535", false;
  // The block has one vertex count: the other arrays are padded to it.
  if (normals.size() > d.positions.size() || uvs.size() > d.positions.size())
    return *error = "more normals or texture coordinates than positions", false;
  if (!normals.empty()) normals.resize(d.positions.size(), V_t{0, 1, 0});
  if (!uvs.empty()) uvs.resize(d.positions.size(), std::array<f32, 2>{});
  d.normals = normals;
  d.texCoords = uvs;
  if (!d.bones.empty()) d.bones.resize(d.positions.size(), 0);
  *out = d;
  return true;
}

// The renderer draws no material group without a texture: a material the
// faces wear that names none is a texture line left out, said at the
// material's line. Faces before any usemtl wear no material at all, as a
// mesh drawn by no one (a shadow's, a test's) may.
bool EveryMaterialWornWearsATexture(const MeshBakeDesc& d, const std::string& mtlPrefix, std::string* error) {
  for (const MeshBakeGroup& g : d.groups) {
    // A usemtl line that no face follows leaves a group without triangles, which passes even if
    // its material has no texture.
    if (!g.textures.empty() || g.triangles.empty() || !g.line) continue;
    *error = mtlPrefix + "line " + std::to_string(g.line) + ": material " + g.material +
             " wears no texture (it has no map_Kd line): the game draws no material group without one";
    return false;
  }
  return true;
}

}  // namespace

// Does not ask that worn materials have textures; only MeshBake_Load does. The word put in front
// of a material error tells which of the two texts its line number belongs to.
bool MeshBake_ParseObj(const std::string& obj, const std::string& materials, MeshBakeDesc* out, std::string* error) {
  std::map<std::string, MeshBakeGroup> known;
  if (!ParseMaterials(materials, &known, error)) return *error = "materials " + *error, false;
  return ParseObj(obj, known, out, error);
}

bool MeshBake_Load(const std::string& objPath, const std::string& materialsPath, MeshBakeDesc* out,
                   std::string* error) {
  std::string obj, materials;
  std::map<std::string, MeshBakeGroup> known;
  if (!Tool_ReadSource(objPath, &obj, error) || !Tool_Read(materialsPath, &materials, error, TOOL_TEXT_MOST))
    return false;
  if (!ParseMaterials(materials, &known, error)) return *error = materialsPath + ": " + *error, false;
  if (!ParseObj(obj, known, out, error)) return *error = objPath + ": " + *error, false;
  // Runs last because only the parsed faces show which materials are worn. *out is already filled
  // by then, even when this fails.
  return EveryMaterialWornWearsATexture(*out, materialsPath + ": ", error);
}
