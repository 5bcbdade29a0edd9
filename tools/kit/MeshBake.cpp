#include "tools/kit/MeshBake.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "core/Crc32.h"
#include "render/Mesh3dData.h"
#include "sdk/gx/GX.h"
#include "sdk/gx/GXDisplayList.h"

namespace {

typedef std::vector<u8> Bytes;

void Put32(Bytes* b, u32 v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(u8(v >> s));
}
void Put16(Bytes* b, u16 v) {
  b->push_back(u8(v >> 8));
  b->push_back(u8(v));
}
void PutF(Bytes* b, f32 f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  Put32(b, v);
}
void Patch32(Bytes* b, size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = u8(v >> (24 - 8 * i));
}
void PatchF(Bytes* b, size_t at, f32 f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  Patch32(b, at, v);
}
// Pads to the next array start: a whole 32 bytes when already aligned.
void PadArray(Bytes* b, u32 start, u32 bytes) { b->resize(Mesh3d_NextArray(start, bytes), 0); }

// One group's piece of the display list: its triangles as one draw, each
// corner's indices in descriptor order, padded to 32 bytes. The second index
// is always there: the normal's, or without normals the vertex colour's (the
// renderer then reads colour 0 by index, from a mesh's colour set or the GL
// layer's dummy colours, which are per vertex).
Bytes GroupList(const MeshBakeGroup& g, bool normals, bool texCoords) {
  const u32 perVertex = 2 * (2 + texCoords);
  Bytes list(3 + g.triangles.size() * 3 * perVertex + GX_DL_ALIGN, 0);
  GXDLWriter w = GXDL_Start(list.data(), u32(list.size()));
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

u32 Identifier(const std::string& name) { return Ostvale::Crc32(name.c_str()).GetValue(); }

}  // namespace

std::vector<u8> MeshBake_Geometry(const MeshBakeDesc& d) {
  const bool normals = !d.normals.empty();
  const bool texCoords = !d.texCoords.empty();
  const u32 n = u32(d.positions.size());
  u32 format = MESH3D_FMT_POSITIONS;
  if (normals) format |= MESH3D_FMT_NORMALS | (2u << MESH3D_FMT_LIGHTING_SHIFT);
  if (texCoords) format |= MESH3D_FMT_TEXCOORDS;
  if (d.translucent) format |= MESH3D_FMT_TRANSLUCENT;
  Bytes b(MESH3D_HEADER_SIZE, 0);
  Patch32(&b, 0, format);
  b[8] = u8(n >> 8), b[9] = u8(n);
  // Bounds: the box is the axis-aligned box, the sphere its circumscribed one.
  V_t lo{0, 0, 0}, hi{0, 0, 0};
  for (u32 i = 0; i < n; ++i) {
    const V_t& p = d.positions[i];
    if (i == 0) lo = hi = p;
    lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), lo.z = std::min(lo.z, p.z);
    hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y), hi.z = std::max(hi.z, p.z);
  }
  const f32 c[3] = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  const f32 half[3] = {(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
  for (int i = 0; i < 3; ++i) PatchF(&b, 48 + 4 * size_t(i), c[i]);
  PatchF(&b, 60, std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]));
  for (int axis = 0; axis < 3; ++axis) {
    PatchF(&b, 64 + 16 * size_t(axis) + 4 * size_t(axis), 1.0f);
    PatchF(&b, 64 + 16 * size_t(axis) + 12, half[axis]);
  }
  for (int i = 0; i < 3; ++i) PatchF(&b, 112 + 4 * size_t(i), c[i]);

  u32 at = MESH3D_HEADER_SIZE;
  for (const V_t& p : d.positions) PutF(&b, p.x), PutF(&b, p.y), PutF(&b, p.z);
  PadArray(&b, at, 12 * n);
  at = u32(b.size());
  if (normals) {
    for (const V_t& v : d.normals) PutF(&b, v.x), PutF(&b, v.y), PutF(&b, v.z);
    PadArray(&b, at, 12 * n);
    at = u32(b.size());
  }
  if (texCoords) {
    for (const auto& t : d.texCoords) PutF(&b, t[0]), PutF(&b, t[1]);
    PadArray(&b, at, 8 * n);
  }
  Bytes list;
  std::vector<u32> pieces;
  for (const MeshBakeGroup& g : d.groups) {
    Bytes piece = GroupList(g, normals, texCoords);
    pieces.push_back(u32(piece.size()));
    list.insert(list.end(), piece.begin(), piece.end());
  }
  Patch32(&b, 28, u32(list.size()));
  b.insert(b.end(), list.begin(), list.end());
  b.resize(b.size() + 4 - list.size() % 4, 0);
  b[33] = u8(d.groups.size());
  for (size_t i = 0; i < d.groups.size(); ++i) {
    const MeshBakeGroup& g = d.groups[i];
    Put32(&b, g.kind);
    Put16(&b, g.flags);
    b.resize(b.size() + 6, 0);
    PutF(&b, 0.0f);
    Put32(&b, pieces[i]);
    b.push_back(0);
    b.push_back(u8(g.textures.size()));
    b.resize(b.size() + 2, 0);
    for (u32 name : g.textures) Put32(&b, 0), Put32(&b, name), Put32(&b, 0xFFFFFFFFu);
  }
  b.resize((b.size() + 31) / 32 * 32, 0);
  return b;
}

std::vector<u8> MeshBake_Instance(u32 geometryId, const std::vector<u32>& lights,
                                  const std::vector<std::vector<u32>>& sets) {
  Bytes b;
  Put16(&b, lights.empty() ? 0 : u16(MESH3D_EXTLIGHTS));
  b.push_back(u8(lights.size()));
  b.push_back(0);
  Put32(&b, 0);
  Put32(&b, geometryId);
  b.resize(sizeof(Mesh3d_Wii), 0);
  for (u32 id : lights) Put32(&b, id);
  for (const auto& set : sets)
    for (u32 rgba : set) Put32(&b, rgba);
  b.resize((b.size() + 31) / 32 * 32, 0);
  return b;
}

std::vector<u8> MeshBake_Skin(const MeshBakeDesc& d) {
  const bool normals = !d.normals.empty();
  const u32 record = normals ? sizeof(SkinVtx1N_Wii) : sizeof(SkinVtx1_Wii);
  const u32 perChunk = SKIN4ROM_CHUNK / record;
  const u32 n = u32(d.positions.size());
  Bytes b;
  for (int i = 0; i < 16; ++i) PutF(&b, i % 5 == 0 ? 1.0f : 0.0f);
  Put32(&b, 0);
  Put32(&b, normals ? u32(SKIN4ROM_NORMALS) : 0u);
  b.resize(SKIN4ROM_HEADER_SIZE, 0);
  if (!n) return b;
  // Records never straddle a chunk: a chunk's tail is padding.
  const u32 chunks = (n + perChunk - 1) / perChunk;
  const u32 lastCount = n - (chunks - 1) * perChunk;
  const u32 blocks = (lastCount * record + 31) / 32;
  b[80] = u8(chunks);
  b[84] = u8(blocks * 32 == SKIN4ROM_CHUNK ? 0 : blocks);
  b[88] = u8(perChunk - 1);
  b[92] = u8(lastCount - 1);
  for (u32 i = 0; i < n; ++i) {
    if (i && i % perChunk == 0) b.resize(SKIN4ROM_HEADER_SIZE + (i / perChunk) * SKIN4ROM_CHUNK, 0);
    const V_t& p = d.positions[i];
    PutF(&b, p.x), PutF(&b, p.y), PutF(&b, p.z);
    if (normals) PutF(&b, d.normals[i].x), PutF(&b, d.normals[i].y), PutF(&b, d.normals[i].z);
    Put32(&b, i < d.bones.size() ? d.bones[i] : 0u);
  }
  b.resize(SKIN4ROM_HEADER_SIZE + (chunks - 1) * SKIN4ROM_CHUNK + blocks * 32, 0);
  return b;
}

bool MeshBake_ParseObj(const std::string& obj, const std::string& materials, MeshBakeDesc* out, std::string* error) {
  std::map<std::string, MeshBakeGroup> known;
  std::string current;
  std::istringstream ml(materials);
  int lineNo = 0;
  for (std::string line; std::getline(ml, line);) {
    ++lineNo;
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') continue;
    std::string arg;
    in >> arg;
    if (word == "newmtl") {
      current = arg;
      known[current] = MeshBakeGroup{};
    } else if (current.empty() || arg.empty()) {
      *error = "materials line " + std::to_string(lineNo) + ": no material or no value";
      return false;
    } else if (word == "kind") {
      known[current].kind = u32(std::stoul(arg, nullptr, 0));
    } else if (word == "flags") {
      known[current].flags = u16(std::stoul(arg, nullptr, 0));
    } else if (word == "map_Kd") {
      known[current].textures.push_back(Identifier(arg));
    }
  }
  MeshBakeDesc d;
  std::vector<V_t> normals;
  std::vector<std::array<f32, 2>> uvs;
  MeshBakeGroup* group = nullptr;
  int bone = -1;
  std::istringstream ol(obj);
  lineNo = 0;
  for (std::string line; std::getline(ol, line);) {
    ++lineNo;
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') continue;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    if (word == "v" || word == "vn") {
      V_t v{0, 0, 0};
      if (!(in >> v.x >> v.y >> v.z)) return *error = where + "three numbers expected", false;
      (word == "v" ? d.positions : normals).push_back(v);
      if (word == "v" && bone >= 0) {
        d.bones.resize(d.positions.size() - 1, 0);
        d.bones.push_back(u8(bone));
      }
    } else if (word == "bone") {
      if (!(in >> bone) || bone < 0 || bone > 255) return *error = where + "a bone from 0 to 255 expected", false;
    } else if (word == "vt") {
      std::array<f32, 2> t{};
      if (!(in >> t[0] >> t[1])) return *error = where + "two numbers expected", false;
      uvs.push_back(t);
    } else if (word == "usemtl") {
      std::string name;
      in >> name;
      auto it = known.find(name);
      if (it == known.end()) return *error = where + "unknown material " + name, false;
      d.groups.push_back(it->second);
      group = &d.groups.back();
    } else if (word == "f") {
      if (!group) {
        d.groups.push_back(MeshBakeGroup{});
        group = &d.groups.back();
      }
      std::vector<MeshBakeCorner> corners;
      for (std::string c; in >> c;) {
        int p = 0, t = 0, n = 0;
        // "p//n" has no texture coordinate: read as "p/t/n" it would stop at
        // the second slash and lose its normal.
        const bool noTexCoord = c.find("//") != std::string::npos;
        if ((noTexCoord ? std::sscanf(c.c_str(), "%d//%d", &p, &n) : std::sscanf(c.c_str(), "%d/%d/%d", &p, &t, &n)) <
            1)
          return *error = where + "bad corner " + c, false;
        if (p < 1 || size_t(p) > d.positions.size() || t < 0 || size_t(t) > uvs.size() || n < 0 ||
            size_t(n) > normals.size())
          return *error = where + "corner " + c + " out of range", false;
        corners.push_back({u16(p - 1), u16(n ? n - 1 : 0), u16(t ? t - 1 : 0)});
      }
      if (corners.size() < 3) return *error = where + "a face needs three corners", false;
      for (size_t i = 1; i + 1 < corners.size(); ++i)
        group->triangles.push_back({corners[0], corners[i], corners[i + 1]});
    }
  }
  if (d.positions.empty() || d.positions.size() > 0xFFFF) return *error = "no positions, or too many", false;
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
