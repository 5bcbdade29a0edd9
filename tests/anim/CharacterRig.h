// The character model over a baked skeleton, animations and skin in
// datasets on a test disc, and its meshes, limbs and textures in stream
// files, with the GL layer up, the descriptors, the animation tables and the
// skeletal animation cache; and the sample disc's person over the same stage.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "anim/AnimTable.h"
#include "anim/SkelAnimCache.h"
#include "anim/SkelBone.h"
#include "anim/character/Character.h"
#include "core/Crc32.h"
#include "core/DynArray.h"
#include "core/Job.h"
#include "core/Matrix.h"
#include "core/MemDelay.h"
#include "core/ReverseCrc32Mgr.h"
#include "core/SysRand.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "data/TexRom.h"
#include "entity/DescMgr.h"
#include "person/PersonSimDesc.h"
#include "platform/SystemLayer.h"
#include "render/Elmvar.h"
#include "render/Mesh3dStr.h"
#include "render/Skin4.h"
#include "render/TexRomStr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/Stage.h"
#include "tests/fixtures/StreamFiles.h"
#include "tests/fixtures/VapsWriter.h"
#include "tests/render/GLTestUtil.h"
#include "tools/kit/AnimBake.h"
#include "tools/kit/MeshBake.h"

inline u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

// A palettized 8 by 8 texture (8 bits a texel) whose palette bytes are all
// `fill`.
inline std::vector<u8> Texture(u8 fill = 0) {
  std::vector<u8> b(TEXROM_HEADER_SIZE + 64 + TEXROM_PALETTE_BYTES, 0);
  const u32 format = 0x70848000;
  for (int i = 0; i < 4; ++i) b[size_t(i)] = u8(format >> (24 - 8 * i));
  b[7] = 8, b[9] = 8;
  std::memset(&b[TEXROM_HEADER_SIZE + 64], fill, TEXROM_PALETTE_BYTES);
  return b;
}

// Two triangles, one a material group, on bones 1 and 2.
inline MeshBakeDesc Body(const char* texA, const char* texB) {
  MeshBakeDesc d;
  d.positions = {V_t{0, 0, 0}, V_t{1, 0, 0}, V_t{0, 1, 0}, V_t{0, 0, 1}, V_t{1, 0, 1}, V_t{0, 1, 1}};
  d.normals = std::vector<V_t>(6, V_t{0, 0, 1});
  d.bones = {1, 1, 1, 2, 2, 2};
  for (int g = 0; g < 2; ++g) {
    MeshBakeGroup group;
    group.textures = {Id(g ? texB : texA)};
    const u16 o = u16(3 * g);
    group.triangles.push_back({MeshBakeCorner{o, o, 0}, MeshBakeCorner{u16(o + 1), u16(o + 1), 0},
                               MeshBakeCorner{u16(o + 2), u16(o + 2), 0}});
    d.groups.push_back(group);
  }
  return d;
}

// One textured triangle: the billboard card and the limbs.
inline MeshBakeDesc Plain() {
  MeshBakeDesc d;
  d.positions = {V_t{0, 0, 0}, V_t{1, 0, 0}, V_t{0, 1, 0}};
  d.texCoords = {{0, 0}, {1, 0}, {0, 1}};
  MeshBakeGroup g;
  g.textures = {Id("bb_a")};
  g.triangles.push_back({MeshBakeCorner{0, 0, 0}, MeshBakeCorner{1, 0, 1}, MeshBakeCorner{2, 0, 2}});
  d.groups.push_back(g);
  return d;
}

// Three bones up the y axis, a shadow skeleton of one, and the limbs of
// level 0: a sword in set 1, a shield in set 2, and one on a bone the
// skeleton lacks. Animations of one second turn the root ("stand", "walk",
// "run", "land"); "wave" turns the spine over two.
inline const char* const kSkeletons = R"(<animbake>
  <skeleton name="hero_lod0">
    <bone type="root"/><bone type="pelvis" parent="0" pos="0 1 0"/><bone type="spine" parent="1" pos="0 1 0"/>
    <marker bone="2" kind="137"/>
  </skeleton>
  <skeleton name="hero_lod1"><bone type="root"/><bone type="pelvis" parent="0" pos="0 1 0"/></skeleton>
  <skeleton name="hero_shadow"><bone type="root"/></skeleton>
  <skelanim name="stand"><slot bone="root"/>
    <track slot="0" role="rot" key="linq"><key time="0" q="0 0 0 1"/><key time="4800" q="0 0 0 1"/></track></skelanim>
  <skelanim name="walk"><slot bone="root"/>
    <track slot="0" role="rot" key="linq"><key time="0" q="0 0 0 1"/><key time="4800" q="0 0 1 0"/></track></skelanim>
  <skelanim name="run"><slot bone="root"/>
    <track slot="0" role="rot" key="linq"><key time="0" q="0 0 0 1"/><key time="4800" q="1 0 0 0"/></track></skelanim>
  <skelanim name="land"><slot bone="root"/>
    <track slot="0" role="rot" key="linq"><key time="0" q="0 0 0 1"/><key time="4800" q="0 1 0 0"/></track></skelanim>
  <skelanim name="wave"><slot bone="spine"/>
    <track slot="0" role="rot" key="linq"><key time="0" q="0 0 0 1"/><key time="9600" q="0 0 1 0"/></track></skelanim>
  <limbs name="hero_lod0" set1="near_lod0" set2="far">
    <limb bone="2" lod="1" mesh="sword"/><limb bone="1" lod="2" mesh="shield"/><limb bone="9" lod="1" mesh="sword"/>
  </limbs>
</animbake>)";

inline const char* const kDescriptors = R"(<descriptors>
  <character name="hero" mesh="body" skeleton="hero" limbs="near" shadowmapskeleton="hero_shadow"
             collision="herocoll">
    <skin name="skin_a" group="0" billboard="bb_a"/><skin name="skin_b" group="1"/><skin name="skin_c" group="0"/>
    <damage character="hurt"/>
  </character>
  <character name="hurt" mesh="body" skeleton="hero"><skin name="skin_b" group="1"/></character>
  <character name="twin" mesh="body" skeleton="hero">
    <skin name="skin_a"/><skin name="skin_b" group="1"/><skin name="skin_c"/><damage character="hero"/>
  </character>
  <character name="lost" mesh="body" skeleton="hero"><damage character="nobody"/></character>
  <character name="far" mesh="body" skeleton="hero" uselod="yes"><skin name="skin_a" billboard="bb_a"/></character>
  <character name="slowtex" mesh="body" skeleton="hero" uselod="yes"><skin name="skin_x" billboard="bb_a"/></character>
  <character name="badgroup" mesh="body" skeleton="hero"><skin name="skin_a" group="7"/></character>
  <charactercollision name="herocoll">
    <capsule bone="pelvis" zone="body" length="1" radius="0.25"/>
    <capsule bone="l hand" zone="arm" length="1" radius="5"/>
    <capsule bone="spine" zone="head" length="1" radius="0.5" offset="0.5"/>
    <capsule bone="root" zone="leg" length="1" radius="10"/>
  </charactercollision>
  <animtable name="moves">
    <set move="idle" anim="stand"/><set move="block" anim="stand"/>
    <set move="walkfwd" anim="walk" velocity="2" blendtime="7.5"/><set move="runfwd" anim="run" velocity="0"/>
    <set move="spawn" anim="land" randomrekick="yes"/><set move="land" anim="land"/>
    <set move="turnleft" anim="stand" maskanim="wave" mask="upper"/>
  </animtable>
  <characterblendmask name="upper"><mask bone="spine" value="1"/></characterblendmask>
  <characterpalette name="defaultpalettesection"><palsection name="cheeks" first="4" num="2"/></characterpalette>
</descriptors>)";

// What the character stages share: the stream types a character's meshes and
// textures take, datasets read through the database, and the teardown of the
// managers they bring up.
class CharacterStage : public StreamFilesTestOf<GLLayer> {
 protected:
  void SetUp() override {
    StreamFilesTestOf::SetUp();
    Brashwing_SetUpLockedCache();
    Ostvale::ReverseCrc32MgrSingleton::Instance();
  }
  void TearDown() override {
    SkelAnimCache::Destroy();
    AnimTableMgr::Destroy();
    Stage_Down(STAGE_DESCRIPTORS, STAGE_DATABASE);
    // A test that stopped before its streams started has no frame to run.
    if (StreamMgr::mpMgr) Frame();
    StreamFilesTestOf::TearDown();
  }
  void StartStreams() {
    const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {{4, 16},
                                                        {16, StreamRecordBytes(sizeof(Mesh3dStr))},
                                                        {8, StreamRecordBytes(sizeof(Mesh3dDataStr))},
                                                        {16, StreamRecordBytes(sizeof(TexRomStr))},
                                                        {4, 16},
                                                        {4, 16},
                                                        {4, 16},
                                                        {4, 16}};
    StreamFilesTestOf::Start(types);
  }
  // The database reads through the stream threads' queue, which the stand-in
  // serves.
  void LoadDataset(const std::string& file) {
    int code = -1;
    ASSERT_EQ(DB_QFile(10, file.c_str(), Loaded, &code), 1) << file;
    for (int frames = 0; frames < 100 && code == -1; ++frames) {
      JobLib_ExecuteUpdateJobs(1.0f / 60);
      Frame();
    }
    ASSERT_EQ(code, DB_LOADED) << file;
  }
  static void Loaded(Database*, void*, u32, void* user, int code) { *static_cast<int*>(user) = code; }
};

class CharacterRig : public CharacterStage {
 protected:
  void SetUp() override {
    CharacterStage::SetUp();
    SysRand_Seed(7);
    Elmvar_CamToWorldMtx = Mtx_t{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    files[1][Id("body_lod0")] = MeshBake_Instance(Id("body_geo"), {}, {});
    files[2][Id("body_geo")] = MeshBake_Geometry(Body("skin_a", "skin_b"));
    for (const char* lod : {"body_lod1", "body_lod3"}) files[1][Id(lod)] = MeshBake_Instance(Id("plain_geo"), {}, {});
    for (const char* limb : {"sword", "shield"}) files[1][Id(limb)] = MeshBake_Instance(Id("plain_geo"), {}, {});
    files[2][Id("plain_geo")] = MeshBake_Geometry(Plain());
    for (const char* t : {"skin_a", "skin_b", "skin_c", "bb_a"}) files[3][Id(t)] = Texture();
    files[3][Id("blush")] = Texture(0x5A);

    std::vector<unsigned char> skeletons;
    std::string error;
    ASSERT_TRUE(AnimBake_FromXML(kSkeletons, int(std::strlen(kSkeletons)), &skeletons, &error)) << error;
    disc.Add("global/skel.wii", std::string(skeletons.begin(), skeletons.end()));
    const std::vector<u8> skin = MeshBake_Skin(Body("skin_a", "skin_b"));
    const ImageBuilder skins = Bake_Vaps({{DSKIND_SKIN4ROM, {{Id("body_lod0"), skin}}}});
    disc.Add("global/skin.wii", std::string(skins.Vector().begin(), skins.Vector().end()));
  }
  void TearDown() override {
    for (Character* c : made_) delete c;
    CharacterStage::TearDown();
  }
  void Start() {
    StartStreams();
    ASSERT_TRUE(Stage_Up(STAGE_DESCRIPTORS, {.descriptorBytes = 0x20000}));
    AnimTableDesc_Register();
    CharacterDesc_Register();
    {
      OutputCapture quiet;
      DescMgr::AddXML(kDescriptors, int(std::strlen(kDescriptors)), 0);
      if (!moreDescriptors.empty()) DescMgr::AddXML(moreDescriptors.c_str(), int(moreDescriptors.size()), 0);
    }
    DescMgr::Fixup();
    AnimTableMgr::Create();
    ASSERT_TRUE(Stage_Up(STAGE_DATABASE, {.database = true}));
    std::vector<std::string> datasets = {"global/skel", "global/skin"};
    datasets.insert(datasets.end(), moreDatasets.begin(), moreDatasets.end());
    for (const std::string& file : datasets) ASSERT_NO_FATAL_FAILURE(LoadDataset(file));
    OutputCapture quiet;  // no script machine for the cache's statistics function
    SkelAnimCache::Create();
  }

  Character* Make(const char* desc, int skin = 0, const char* table = nullptr) {
    const auto* d = static_cast<const CharacterDesc*>(DescMgr::FindID(int(Id(desc)), int(CHARACTERDESC_TYPE_ID)));
    EXPECT_NE(d, nullptr) << desc;
    if (!d) return nullptr;
    Character* c = new Character(d, table ? int(Id(table)) : 0, nullptr, nullptr, skin);
    made_.push_back(c);
    return c;
  }
  // Loaded, then frames until every read is served.
  Character* MakeLoaded(const char* desc, int skin = 0, const char* table = nullptr) {
    Character* c = Make(desc, skin, table);
    if (!c) return nullptr;
    {
      OutputCapture quiet;
      c->Loaded();
    }
    for (int i = 0; i < 8; ++i) Frame();
    return c;
  }
  // The level-0 bind pose into the bone matrices, as the update would.
  static void Pose(Character* c, float offset = 0.0f) {
    BoneArray_MakeMtx(c->mapBones[0], offset, c->mapBoneMtx[0], c->mapMarkerMtx[0]);
  }
  static void ExpectNear(const V_t& a, const V_t& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
  }

  // What a rig built on this one adds before Start: descriptors, and
  // datasets it has put on the disc (by name, without ".wii").
  std::string moreDescriptors;
  std::vector<std::string> moreDatasets;
  std::vector<Character*> made_;
};

// The sample disc's person over the same stage: its descriptors, its skeleton
// and moves read through the database, its mesh and skin texture served from
// stream files as a mission's would be, the animation tables and the cache.
class SamplePersonRig : public CharacterStage {
 protected:
  static std::string SampleFile(const char* relative) {
    return ReadSourceFile(std::string("disc/global/person/") + relative);
  }

  void LoadSamplePerson() {
    const std::string mesh = SampleFile("hero.mesh"), geometry = SampleFile("hero.geometry");
    ASSERT_FALSE(mesh.empty());
    files[1][Id("hero_lod0")] = std::vector<u8>(mesh.begin(), mesh.end());
    files[2][Id("hero_geo")] = std::vector<u8>(geometry.begin(), geometry.end());
    files[3][Id("hero_skin")] = Texture();
    disc.Add("global/person/hero.wii", SampleFile("hero.wii"));
    StartStreams();
    ASSERT_TRUE(Stage_Up(STAGE_DESCRIPTORS, {.descriptorBytes = 0x20000}));
    PersonSimDesc_Register();
    CharacterDesc_Register();
    AnimTableDesc_Register();
    const std::string ddf = SampleFile("hero.ddf");
    {
      OutputCapture quiet;
      DescMgr::AddXML(ddf.data(), int(ddf.size()), 0);
    }
    AnimTableMgr::Create();
    ASSERT_TRUE(Stage_Up(STAGE_DATABASE, {.database = true}));
    ASSERT_NO_FATAL_FAILURE(LoadDataset("global/person/hero"));
    OutputCapture quiet;  // no script machine for the cache's statistics function
    SkelAnimCache::Create();
  }
};
