// Skinning through the locked cache against a CPU reference, and the skinned
// mesh's banks, bone limit and first frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/BigEndian.h"
#include "platform/SystemLayer.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dData.h"
#include "render/Skin4.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/render/GLTestUtil.h"
#include "tests/render/MeshTestUtil.h"
#include "tools/kit/MeshBake.h"

namespace {

typedef std::vector<u8> Bytes;

// Goes through be_f32 so that the image holds big-endian floats whatever the host's byte order.
void PutF(u8* at, f32 v) {
  be_f32 b;
  b = v;
  std::memcpy(at, &b, 4);
}

// Row-vector matrices, as the game keeps them: p' = [p 1] M.
Mtx_t Affine(f32 angle, f32 scale, V_t t) {
  // A turn about y with one scale for all axes, so normals need only be brought back to unit
  // length afterwards.
  const f32 c = std::cos(angle) * scale, s = std::sin(angle) * scale;
  return Mtx_t{{c, 0, -s, 0, 0, scale, 0, 0, s, 0, c, 0, t.x, t.y, t.z, 1}};
}

// With row vectors the left factor acts first: p Mul(a, b) is a applied to p, then b.
Mtx_t Mul(const Mtx_t& a, const Mtx_t& b) {
  Mtx_t m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) m.m[4 * r + c] += a.m[4 * r + k] * b.m[4 * k + c];
  return m;
}

struct SkinVertex {
  V_t p, n;
  int weights;
  u32 bone[4];
  f32 w[4];
};

// A resource of the given records, each group in 4 KB chunks, and where
// they are.
struct SkinImage {
  Bytes bytes;
  std::vector<SkinVertex> order;  // in output order
};

// A record is 12 bytes of position, 12 more for a normal, 4 for each weight when there are
// several, and 4 for the bone indices: 12 + 12 + 16 + 4 = 44 for four weights with normals. Three
// weights have size 0, so BakeSkin's groups[2] must stay empty, since it divides by this size.
u32 RecordBytes(int weights, bool normals) {
  const u32 plain[5] = {0, 16, 24, 0, 32}, withNormals[5] = {0, 28, 36, 0, 44};
  return normals ? withNormals[weights] : plain[weights];
}

void PutRecord(u8* at, const SkinVertex& v, bool normals) {
  for (int i = 0; i < 3; ++i) PutF(at + 4 * i, (&v.p.x)[i]);
  u32 o = 12;
  if (normals) {
    for (int i = 0; i < 3; ++i) PutF(at + 12 + 4 * i, (&v.n.x)[i]);
    o = 24;
  }
  // A single weight is not stored, as it can only be 1; the bone index fills the four bytes as a
  // big-endian number.
  if (v.weights == 1) {
    at[o] = 0, at[o + 1] = 0, at[o + 2] = u8(v.bone[0] >> 8), at[o + 3] = u8(v.bone[0]);
    return;
  }
  for (int k = 0; k < v.weights; ++k) PutF(at + o + 4 * k, v.w[k]);
  o += 4 * u32(v.weights);
  for (int k = 0; k < v.weights; ++k) {
    // Two bones take two bytes each and four bones one byte each, so the indices fill four bytes
    // either way.
    if (v.weights == 2)
      at[o + 2 * k] = 0, at[o + 2 * k + 1] = u8(v.bone[k]);
    else
      at[o + k] = u8(v.bone[k]);
  }
}

// Lays out the header (matrix, flags, then four per-group byte tables at 80, 84, 88 and 92) and
// after it the groups in order of weight count. Empty groups add no data and keep zeros in the
// tables.
SkinImage BakeSkin(const Mtx_t& header, bool normals, const std::vector<SkinVertex> (&groups)[4]) {
  SkinImage img;
  img.bytes.assign(SKIN4ROM_HEADER_SIZE, 0);
  for (int i = 0; i < 16; ++i) PutF(&img.bytes[4 * size_t(i)], header.m[i]);
  if (normals) img.bytes[69] = 1;  // flags 0x10000
  for (int g = 0; g < 4; ++g) {
    const std::vector<SkinVertex>& records = groups[g];
    if (records.empty()) continue;
    const u32 size = RecordBytes(g + 1, normals), perChunk = SKIN4ROM_CHUNK / size;
    const u32 chunks = (u32(records.size()) + perChunk - 1) / perChunk;
    // For example, 100 records of 44 bytes go 93 to a chunk: two chunks, with 7 records or 308
    // bytes in the last, which take 10 blocks of 32.
    const u32 lastCount = u32(records.size()) - (chunks - 1) * perChunk;
    const u32 blocks = (lastCount * size + 31) / 32;
    img.bytes[80 + g] = u8(chunks);
    // A full chunk of 128 blocks is written as 0, as in a locked cache transfer length. 146
    // records of 28 bytes are 4088 bytes, which round up to those 128.
    img.bytes[84 + g] = u8(blocks == 128 ? 0 : blocks);
    // Counts are stored less one, so that 256 records of 16 bytes still fit in a byte.
    img.bytes[88 + g] = u8(perChunk - 1);
    img.bytes[92 + g] = u8(lastCount - 1);
    const size_t start = img.bytes.size();
    // Every chunk but the last takes its whole 4 KB, padding included; the last ends at its final
    // block.
    img.bytes.resize(start + (chunks - 1) * SKIN4ROM_CHUNK + blocks * 32, 0);
    for (size_t i = 0; i < records.size(); ++i) {
      const size_t chunk = i / perChunk, slot = i % perChunk;
      PutRecord(&img.bytes[start + chunk * SKIN4ROM_CHUNK + slot * size], records[i], normals);
      img.order.push_back(records[i]);
    }
  }
  return img;
}

// w is 1 for points and 0 for directions, which leaves the translation out.
V_t Apply(const Mtx_t& m, V_t p, f32 w) {
  return V_t{p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + w * m.m[12],
             p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + w * m.m[13],
             p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + w * m.m[14]};
}

// The reference: header, then bind, then bone, applied to the row vector.
void Reference(const SkinVertex& v, const std::vector<Mtx_t>& skinning, V_t* p, V_t* n) {
  *p = *n = V_t{0, 0, 0};
  for (int k = 0; k < v.weights; ++k) {
    // Bones from 64 up take bone 0's matrix, the result expected of the skinner for an index
    // outside its cache.
    const Mtx_t& m = skinning[v.bone[k] < 64 ? v.bone[k] : 0];
    const f32 w = v.weights == 1 ? 1.0f : v.w[k];
    const V_t a = Apply(m, v.p, 1), b = Apply(m, v.n, 0);
    p->x += w * a.x, p->y += w * a.y, p->z += w * a.z;
    n->x += w * b.x, n->y += w * b.y, n->z += w * b.z;
  }
  // Scaling and blending change a normal's length, so it is made unit again; a zero normal stays
  // zero rather than being divided by 0.
  const f32 len = std::sqrt(n->x * n->x + n->y * n->y + n->z * n->z);
  if (len > 0) n->x /= len, n->y /= len, n->z /= len;
}

// Derives everything from i, so runs repeat exactly. With i = 1, two weights and 8 bones, the
// bones are 7 and 2 and the weights 2 and 3, which become 0.4 and 0.6.
SkinVertex MakeVertex(int i, int weights, int bones) {
  SkinVertex v{};
  v.p = V_t{f32(i % 17) - 8, f32(i % 5) * 0.5f, f32(i % 11) - 3};
  v.n = V_t{f32(i % 3) - 1, 1, f32(i % 7) * 0.1f};
  v.weights = weights;
  f32 sum = 0;
  for (int k = 0; k < weights; ++k) {
    v.bone[k] = u32((i * 7 + k * 3) % bones);
    v.w[k] = f32(k + 1 + i % 3);
    sum += v.w[k];
  }
  for (int k = 0; k < weights; ++k) v.w[k] /= sum;
  return v;
}

class Skinning : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    Brashwing_SetUpLockedCache();
  }
  void TearDown() override {
    // The list holds the loaded images and also the blocks MeshTest_Make adds to it, so tests must
    // not free either themselves.
    for (void* p : blocks_) Mem_Free(p);
    GLLayer::TearDown();
  }
  // The image in console memory, resolved.
  Skin4Rom_Wii* Load(const SkinImage& img) {
    auto* rom = static_cast<Skin4Rom_Wii*>(_Mem_AllocAlign(u32(img.bytes.size()), 5));
    std::memcpy(rom, img.bytes.data(), img.bytes.size());
    blocks_.push_back(rom);
    EXPECT_EQ(Skin4Rom_Check(rom, u32(img.bytes.size())), 1);
    Skin4Rom_FixPtrs(rom);
    return rom;
  }
  static std::vector<Mtx_t> Bones(int count, f32 phase) {
    std::vector<Mtx_t> m;
    for (int i = 0; i < count; ++i) m.push_back(Affine(phase + 0.3f * f32(i), 1.0f, V_t{f32(i), 0.5f * f32(i), -1}));
    return m;
  }
  static std::vector<Mtx_t> Binds(int count) {
    std::vector<Mtx_t> m;
    for (int i = 0; i < count; ++i) m.push_back(Affine(-0.1f * f32(i), 1.0f + 0.01f * f32(i), V_t{0, -f32(i), 2}));
    return m;
  }
  static void ExpectMatches(const SkinImage& img, const Mtx_t& header, const std::vector<Mtx_t>& binds,
                            const std::vector<Mtx_t>& bones, const std::vector<be_V_t>& pos,
                            const std::vector<be_V_t>& nrm, bool normals) {
    std::vector<Mtx_t> skinning;
    // Only the first 64 bones get a matrix, which is why Reference never indexes past them.
    for (size_t i = 0; i < bones.size() && i < 64; ++i) skinning.push_back(Mul(Mul(header, binds[i]), bones[i]));
    // Output vertex i is record i in baking order, group after group, so a misplaced chunk or
    // group shows as a mismatch at its first vertex.
    for (size_t i = 0; i < img.order.size(); ++i) {
      V_t p, n;
      Reference(img.order[i], skinning, &p, &n);
      const V_t got = pos[i].get();
      ASSERT_NEAR(got.x, p.x, 1e-3f) << i;
      ASSERT_NEAR(got.y, p.y, 1e-3f) << i;
      ASSERT_NEAR(got.z, p.z, 1e-3f) << i;
      if (!normals) continue;
      const V_t gn = nrm[i].get();
      ASSERT_NEAR(gn.x, n.x, 1e-4f) << i;
      ASSERT_NEAR(gn.y, n.y, 1e-4f) << i;
      ASSERT_NEAR(gn.z, n.z, 1e-4f) << i;
    }
  }
  std::vector<void*> blocks_;
};

TEST_F(Skinning, GroupsOfEveryChunkCountEqualTheReference) {
  // With normals: 1-weight records over three chunks whose last is full
  // (stored as 0 blocks), no 2-weight records, 4-weight records over two.
  // Without: the same 1-weight shape, and 4-weight records in one chunk.
  const struct {
    bool normals;
    // The third case puts 10 one-weight and 40 two-weight records in one chunk each, so the second
    // group's output has to begin at vertex 10.
    int ones, twos, fours;
  } cases[] = {{true, 3 * 146, 0, 100}, {false, 3 * 256, 0, 100}, {true, 10, 40, 0}};
  const int boneCount = 8;
  const Mtx_t header = Affine(0.2f, 2.0f, V_t{1, 2, 3});
  const std::vector<Mtx_t> binds = Binds(boneCount), bones = Bones(boneCount, 0.7f);
  for (const auto& c : cases) {
    std::vector<SkinVertex> groups[4];
    for (int i = 0; i < c.ones; ++i) groups[0].push_back(MakeVertex(i, 1, boneCount));
    for (int i = 0; i < c.twos; ++i) groups[1].push_back(MakeVertex(i, 2, boneCount));
    for (int i = 0; i < c.fours; ++i) groups[3].push_back(MakeVertex(i, 4, boneCount));
    const SkinImage img = BakeSkin(header, c.normals, groups);
    if (c.ones == 3 * 146) {
      EXPECT_EQ(img.bytes[80], 3);
      EXPECT_EQ(img.bytes[84], 0);  // a full last chunk
    }
    Skin4Rom_Wii* rom = Load(img);
    Skin4* skin = Skin4_New(rom, binds.data());
    ASSERT_NE(skin, nullptr);
    std::vector<be_V_t> pos(img.order.size()), nrm(img.order.size());
    Skin4_Xform(skin, boneCount, bones.data(), pos.data(), nrm.data());
    ExpectMatches(img, header, binds, bones, pos, nrm, c.normals);
    Skin4_Delete(skin);
  }
}

TEST_F(Skinning, ASkinMeshSkinsOnlyOnceDrawnAndCutsItsBonesTo64) {
  // Records on bone 63, and on bone 200, which the cache does not hold.
  std::vector<SkinVertex> groups[4];
  for (int i = 0; i < 4; ++i) {
    SkinVertex v = MakeVertex(i, 1, 64);
    // Odd records use the last bone held; even ones use an index past the limit and must come out
    // as if on bone 0.
    v.bone[0] = i % 2 ? 63 : 200;
    groups[0].push_back(v);
  }
  const Mtx_t header = Affine(0, 1, V_t{0, 0, 0});
  const SkinImage img = BakeSkin(header, true, groups);
  Skin4Rom_Wii* rom = Load(img);
  const std::vector<Mtx_t> binds = Binds(70), bones = Bones(70, 0.1f);
  Skin4* skin = Skin4_New(rom, binds.data());
  ASSERT_NE(skin, nullptr);

  MeshBakeDesc desc;
  desc.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  desc.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  desc.texCoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  desc.groups.resize(1);
  desc.groups[0].triangles = {{{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}};
  Mesh3d_Wii* mesh = MeshTest_Make(desc, true, &blocks_);
  Mesh3dData_Wii* data = Mesh3d_Data(mesh);

  const be_V_t sentinel = [] {
    be_V_t v;
    v.set(V_t{123, 456, 789});
    return v;
  }();
  // Filled with a value that skinning would replace, so a buffer left alone can be told from a
  // written one.
  std::vector<be_V_t> pos(4, sentinel), nrm(4, sentinel);
  auto* sm = new SkinMesh;
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(sm->SetBoneMatrix(70, bones.data(), skin, pos.data(), nrm.data()), sm->maBanks[0]);
  EXPECT_EQ(sm->mnBones, 64);
  EXPECT_EQ(pos[0].get().x, 123.0f);  // nothing drawn yet, nothing skinned
  {
    OutputCapture quiet;  // the group has no texture
    sm->Render(mesh, 1.0f, 0);
  }
  // The Render in between marks the mesh as drawn, so this call skins straight away and returns
  // the other bank. The 70 matrices passed are again cut to 64.
  EXPECT_EQ(sm->SetBoneMatrix(70, bones.data(), skin, pos.data(), nrm.data()), sm->maBanks[1]);
  ExpectMatches(img, header, binds, bones, pos, nrm, true);

  sm->SetRenderingGroupWithTexture(0, 0);  // no group has a texture: nothing hidden
  EXPECT_EQ(data->groups.get()->flags.get() & 0x8000, 0);
  // The mesh and skin objects go first; the blocks they were made over are freed later, in
  // TearDown.
  delete sm;
  Mesh3d_Cleanup(mesh);
  Skin4_Delete(skin);
}

}  // namespace
