// The baked mesh records: their layout, their size checks, texture entries,
// external-light colour sets, skins, and the external light manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "render/ExtLightMgr.h"
#include "render/GLTexture.h"
#include "render/Mesh3dData.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/render/GLTestUtil.h"
#include "tools/kit/MeshBake.h"

namespace mesh3d_data_test {

namespace {

// Baked bytes copied into game memory, where their address slots can point.
class Record {
 public:
  explicit Record(const std::vector<u8>& bytes) : size_(u32(bytes.size())) {
    p_ = static_cast<u8*>(_Mem_AllocAlign(size_ + 32, 5));
    std::memset(p_, 0, size_ + 32);
    std::memcpy(p_, bytes.data(), bytes.size());
  }
  ~Record() { Mem_Free(p_); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  template <class T>
  T* As() {
    return reinterpret_cast<T*>(p_);
  }
  u8* Data() { return p_; }
  u32 Size() const { return size_; }

 private:
  u8* p_;
  u32 size_;
};

u32 Offset(const void* base, const void* p) { return u32(static_cast<const u8*>(p) - static_cast<const u8*>(base)); }

// n vertices on a line; each group one triangle over vertices 0, 1, 2.
MeshBakeDesc Desc(u32 n, bool normals, bool texCoords, const std::vector<std::vector<u32>>& groupTextures = {{}}) {
  MeshBakeDesc d;
  for (u32 i = 0; i < n; ++i) {
    d.positions.push_back(V_t{f32(i), 0, 0});
    if (normals) d.normals.push_back(V_t{0, 1, 0});
    if (texCoords) d.texCoords.push_back({0, 0});
  }
  for (const auto& textures : groupTextures) {
    MeshBakeGroup g;
    g.textures = textures;
    g.triangles.push_back({MeshBakeCorner{0, 0, 0}, MeshBakeCorner{1, 1, 1}, MeshBakeCorner{2, 2, 2}});
    d.groups.push_back(g);
  }
  return d;
}

class MeshData : public GLLayer {};

TEST_F(MeshData, ArraysFollowTheHeaderAtThe32ByteStepsOfTheirFormat) {
  struct Row {
    bool normals, texCoords;
    u32 nrm, tex, dl;
  } rows[] = {
      {true, true, 256, 384, 480},  // format 11: 96 bytes each, 32 of padding after each
      {false, false, 0, 0, 256},
      {false, true, 0, 256, 352},
      {true, false, 256, 0, 384},
  };
  for (const Row& r : rows) {
    Record rec(MeshBake_Geometry(Desc(8, r.normals, r.texCoords)));
    auto* d = rec.As<Mesh3dData_Wii>();
    ASSERT_EQ(Mesh3dData_Check(d, rec.Size()), 1);
    Mesh3dData_Resolve(d);
    Mesh3dData_Resolve(d);  // a second resolve changes nothing
    EXPECT_EQ(Offset(d, d->positions.get()), 128u);
    EXPECT_EQ(d->normals ? Offset(d, d->normals.get()) : 0u, r.nrm);
    EXPECT_EQ(d->texCoords ? Offset(d, d->texCoords.get()) : 0u, r.tex);
    EXPECT_EQ(Offset(d, d->displayList.get()), r.dl);
    EXPECT_EQ(Offset(d, d->groups.get()), r.dl + d->displayListSize + 4 - d->displayListSize % 4);
  }
}

TEST_F(MeshData, ADisplayListOf64BytesIsFollowedByItsGroups68BytesLater) {
  Record rec(MeshBake_Geometry(Desc(8, true, true, {{}, {}})));  // two 32-byte pieces
  auto* d = rec.As<Mesh3dData_Wii>();
  ASSERT_EQ(d->displayListSize.get(), 64u);
  Mesh3dData_Resolve(d);
  EXPECT_EQ(Offset(d, d->groups.get()), 480u + 68u);
  // The arrays stay in the graphics processor's byte order: vertex 1's x, 1.0f.
  EXPECT_EQ(rec.Data()[128 + 12], 0x3F);
  EXPECT_EQ(rec.Data()[128 + 13], 0x80);
}

TEST_F(MeshData, ARecordThatDoesNotFitItsSizeIsRefused) {
  const std::vector<u8> good = MeshBake_Geometry(Desc(8, true, true, {{1, 2}, {3}}));
  struct Case {
    const char* what;
    size_t at;  // a big-endian word or byte to change, or the size to cut to
    u32 value;
    int kind;  // 0 word, 1 byte, 2 cut
  } cases[] = {
      {"cut inside the header", 100, 0, 2},
      {"cut inside the groups", good.size() - 40, 0, 2},
      {"display list larger than the record", 28, 0x100000, 0},
      {"vertex count pushing the arrays out", 8, 0xFFFF0000u, 0},
      {"format without positions", 0, 0x8, 0},
      {"more groups than the bytes hold", 33, 40, 1},
      {"a group claims more display list", 548 + 16, 0x1000, 0},
      {"a group with too many entries", 548 + 21, 200, 1},
      {"a draw naming a vertex past the arrays", 480 + 3, 1, 1},
  };
  {
    Record ok(good);
    EXPECT_EQ(Mesh3dData_Check(ok.As<Mesh3dData_Wii>(), ok.Size()), 1);
  }
  for (const Case& c : cases) {
    std::vector<u8> bad = good;
    u32 size = u32(bad.size());
    if (c.kind == 0)
      for (int i = 0; i < 4; ++i) bad[c.at + size_t(i)] = u8(c.value >> (24 - 8 * i));
    else if (c.kind == 1)
      bad[c.at] = u8(c.value);
    else
      size = u32(c.at);
    Record rec(bad);
    OutputCapture out;
    EXPECT_EQ(Mesh3dData_Check(rec.As<Mesh3dData_Wii>(), size), 0) << c.what;
    EXPECT_NE(out.Take().find("refused"), std::string::npos) << c.what;
  }
}

TEST_F(MeshData, TextureEntriesAreCountedOverAllGroups) {
  Record rec(MeshBake_Geometry(Desc(3, false, true, {{11, 12}, {21, 22, 23}})));
  auto* d = rec.As<Mesh3dData_Wii>();
  Mesh3dData_Resolve(d);
  u32 names[16] = {};
  ASSERT_EQ(Mesh3dData_GetTexNames(d, 16, names), 5);
  EXPECT_EQ(names[2], 21u);
  // A group that does not fit the room left is not copied at all.
  EXPECT_EQ(Mesh3dData_GetTexNames(d, 4, names), 2);

  TextureObject_t* seven = _glTextureObject_New(7);
  TextureObject_t* eight = _glTextureObject_New(8);
  ASSERT_NE(seven, nullptr);
  Mesh3dData_SetTexID(d, 7, 2);
  Mesh3dMaterial* second = Mesh3dMaterial_Next(d->groups.get());
  EXPECT_EQ(Mesh3dMaterial_Entries(second)[0].texture.ptr<TextureObject_t>(), seven);
  EXPECT_EQ(Mesh3dMaterial_Entries(d->groups.get())[1].texture.id(), 12u);
  Mesh3dData_SetTexID(d, 8, -1);
  EXPECT_EQ(Mesh3dMaterial_Entries(d->groups.get())[0].texture.ptr<TextureObject_t>(), eight);
  EXPECT_EQ(Mesh3dMaterial_Entries(second)[0].texture.ptr<TextureObject_t>(), eight);
  EXPECT_EQ(Mesh3dMaterial_Entries(second)[1].texture.id(), 22u);
  TextureObject_Delete(7);
  TextureObject_Delete(8);
}

// A mesh of n vertices with two lights: set s holds colour 0x100 * s + vertex.
std::vector<u8> TwoLightMesh(u32 geometryId, u32 n, u8 lightsOn = 0) {
  std::vector<std::vector<u32>> sets(4);
  for (u32 s = 0; s < 4; ++s)
    for (u32 v = 0; v < n; ++v) sets[s].push_back(0x100 * s + v);
  std::vector<u8> b = MeshBake_Instance(geometryId, {0xA0, 0xB0}, sets);
  b[3] = lightsOn;
  return b;
}

TEST_F(MeshData, TwoExternalLightsGiveFourColourSetsSelectedByTheMask) {
  Record geometry(MeshBake_Geometry(Desc(3, false, false)));
  Mesh3dData_Resolve(geometry.As<Mesh3dData_Wii>());
  Record rec(TwoLightMesh(0, 3));
  auto* mesh = rec.As<Mesh3d_Wii>();
  ASSERT_EQ(Mesh3d_CheckColours(mesh, rec.Size(), 3), 1);
  mesh->renderId = 0x1234u;  // the running game's stamp of the last render, as a file may hold it
  Mesh3d_SetPtrs(mesh);
  EXPECT_EQ(mesh->renderId, 0u);
  mesh->geometry.setPtr(geometry.As<Mesh3dData_Wii>());
  Mesh3d_SetPtrsMeshData(mesh);
  EXPECT_EQ(mesh->lightIds.get()[1].get(), 0xB0u);
  EXPECT_EQ(Offset(mesh, mesh->colours.get()), 24u + 8u);
  Mesh3d_SetExtLightState(mesh, 0, 1);
  mesh->flags = u16(0x1);
  Mesh3d_SetExtLightState(mesh, 1, 1);
  mesh->flags = u16(0);
  Mesh3d_SetExtLightState(mesh, 2, 1);  // a mesh without the flag has no sets to select
  mesh->flags = u16(0x21);
  EXPECT_EQ(mesh->lightsOn, 3);
  EXPECT_EQ(mesh->flags.get() & MESH3D_COLOURS_CHANGED, MESH3D_COLOURS_CHANGED);
  be_u32 first;
  std::memcpy(&first, mesh->colours.get(), 4);
  EXPECT_EQ(first.get(), 0x300u);       // set 3
  Mesh3d_SetExtLightState(mesh, 1, 1);  // no change
  Mesh3d_SetExtLightState(mesh, 9, 0);  // only lights 0 to 7 count
  EXPECT_EQ(mesh->lightsOn, 3);
  // The sets must fit: one vertex more than the record holds is refused.
  OutputCapture out;
  EXPECT_EQ(Mesh3d_CheckColours(mesh, rec.Size(), 3 + 8), 0);
}

TEST_F(MeshData, SkinRecordsFitTheirChunksAndFollowTheHeader) {
  std::vector<u8> b(96 + 4096 + 64, 0);
  b[80] = 2;  // the 1-weight group: one full chunk and one of 2 blocks
  b[84] = 2;
  b[88] = 255;  // 256 records of 16 bytes
  b[92] = 3;
  Record ok(b);
  auto* rom = ok.As<Skin4Rom_Wii>();
  EXPECT_EQ(Skin4Rom_Check(rom, ok.Size()), 1);
  Skin4Rom_FixPtrs(rom);
  EXPECT_EQ(Offset(rom, rom->records.get()), 96u);
  OutputCapture out;
  EXPECT_EQ(Skin4Rom_Check(rom, ok.Size() - 1), 0);
  rom->lastInLastChunk[0] = 4;  // a fifth record would cross the 64-byte chunk
  EXPECT_EQ(Skin4Rom_Check(rom, ok.Size()), 0);
  rom->lastInLastChunk[0] = 3;
  rom->chunks[2] = 1;  // the 3-weight group is never used
  EXPECT_EQ(Skin4Rom_Check(rom, ok.Size()), 0);
}

TEST(SwizzleI8, RowsBecomeTilesOf8By4) {
  std::vector<u8> in(16 * 4), out(16 * 4);
  for (size_t i = 0; i < in.size(); ++i) in[i] = u8(i);
  SwizzleI8(16, 4, in.data(), out.data());
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[8], 16);  // the first tile's second row
  EXPECT_EQ(out[32], 8);  // the second tile starts at column 8
  EXPECT_EQ(out[63], 63);
}

class ExtLights : public MeshData {
 protected:
  void SetUp() override {
    MeshData::SetUp();
    ExtLightMgr::Create();
    geometry_ = std::make_unique<Record>(MeshBake_Geometry(Desc(3, false, false)));
    Mesh3dData_Resolve(geometry_->As<Mesh3dData_Wii>());
  }
  void TearDown() override {
    ExtLightMgr::Destroy();
    meshes_.clear();
    geometry_.reset();
    MeshData::TearDown();
  }
  Mesh3d_Wii* Mesh(u8 lightsOn) {
    meshes_.push_back(std::make_unique<Record>(TwoLightMesh(0, 3, lightsOn)));
    auto* m = meshes_.back()->As<Mesh3d_Wii>();
    Mesh3d_SetPtrs(m);
    m->geometry.setPtr(geometry_->As<Mesh3dData_Wii>());
    m->colours = reinterpret_cast<u8*>(m) + 32 + lightsOn * 12;
    return m;
  }
  std::unique_ptr<Record> geometry_;
  std::vector<std::unique_ptr<Record>> meshes_;
};

TEST_F(ExtLights, AMeshStreamedInAfterItsLightWasSwitchedOffShowsItOff) {
  Mesh3d_Wii* before = Mesh(1);  // baked with light 0xA0 on
  ExtLightMgr::AddMesh(before);
  EXPECT_EQ(before->lightsOn, 1);  // no component yet: the baked default stays
  ExtLightMgr::AddLight(0xA0);
  ExtLightMgr::Find(0xA0)->SetState(1);
  ExtLightMgr::Find(0xA0)->SetState(0);
  EXPECT_EQ(before->lightsOn, 0);
  Mesh3d_Wii* after = Mesh(1);
  ExtLightMgr::AddMesh(after);
  EXPECT_EQ(after->lightsOn, 0);
  EXPECT_EQ(Offset(after, after->colours.get()), 32u);  // set 0
  // Removing the last mesh of a registered light keeps it and its state.
  ExtLightMgr::RemoveMesh(before);
  ExtLightMgr::RemoveMesh(after);
  ASSERT_NE(ExtLightMgr::Find(0xA0), nullptr);
  ExtLightMgr::Find(0xA0)->SetState(1);
  Mesh3d_Wii* later = Mesh(0);
  ExtLightMgr::AddMesh(later);
  EXPECT_EQ(later->lightsOn, 1);
  // An unregistered light goes with its last mesh; a removed light without meshes goes at once.
  EXPECT_EQ(ExtLightMgr::Find(0xB0) != nullptr, true);
  ExtLightMgr::RemoveMesh(later);
  EXPECT_EQ(ExtLightMgr::Find(0xB0), nullptr);
  ExtLightMgr::RemoveLight(0xA0);
  EXPECT_EQ(ExtLightMgr::Find(0xA0), nullptr);
}

// The script manager leaves singletons for the end of the process, whose heap
// later tests reset: the script runs in a child that ends without them.
void SwitchFromAScript() {
  DScriptMgr::Create(64, 8, 64);
  ExtLightMgr::RegisterTarnikFunctions();
  const u32 lamp = Ostvale::Crc32("lamp").GetValue(), porch = Ostvale::Crc32("porch").GetValue();
  ExtLightMgr::AddLight(lamp);
  ExtLightMgr::AddLight(porch);
  // An argument past the function's two is ignored.
  const char* source =
      "function go() extlightmgr_setlight(crc32(\"lamp\"), 1) extlightmgr_setlight(crc32(\"nothing\"), 1)\n"
      "  extlightmgr_setlight('porch', 1, 99) end";
  bool ok = DScriptMgr::LoadScript(source, int(std::strlen(source)), "lights.ds") == 1;
  DScriptMgr::CallWith({Ostvale::Crc32("go").GetValue(), "go"}, nullptr, 0, "Mesh3dDataTest");
  ok = ok && (ExtLightMgr::Find(lamp)->flags & EXTLIGHT_ON) != 0;
  ok = ok && (ExtLightMgr::Find(porch)->flags & EXTLIGHT_ON) != 0;
  ok = ok && ExtLightMgr::Find(Ostvale::Crc32("nothing").GetValue()) == nullptr;
  std::_Exit(ok ? 0 : 1);
}

using ExtLightsDeathTest = ExtLights;

TEST_F(ExtLightsDeathTest, ScriptsSwitchKnownLightsAndUnknownOnesDoNothing) {
  EXPECT_EXIT(SwitchFromAScript(), testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace mesh3d_data_test
