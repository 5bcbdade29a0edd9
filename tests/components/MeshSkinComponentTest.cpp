// The skinned prop: a post of two squares, the upper one on a bone that an
// animation turns about z, placed from an instance record whose mesh is
// served from stream files, its skeleton, animation and skin from datasets.
// Rest pose before the animation, stop, play and reset, hiding, the banks,
// a container without a mesh, the refusals, and the frame of a bent prop.
#include <cmath>
#include <cstring>
#include <string>

#include "anim/AnimTable.h"
#include "anim/AnimTree.h"
#include "anim/SkelAnimCache.h"
#include "components/MeshSkinComponent.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "data/RomInstanceStr.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/SystemLayer.h"
#include "render/GLLighting.h"
#include "render/Skin4.h"
#include "tests/components/MeshRig.h"
#include "tests/components/PlacedRig.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/VapsWriter.h"
#include "tools/kit/AnimBake.h"

namespace mesh_skin_component_test {

namespace {

#define SKIN(name, anim, extra)                                                                   \
  "<archetype name=\"" name                                                                       \
  "\"><component name=\"s\" type=\"meshskin\">"                                                   \
  "<int name=\"meshisactive\" value=\"1\"/><int name=\"animisactive\" value=\"1\"/>"              \
  "<int name=\"looping\" value=\"1\"/><crc32 name=\"skeletonname\" value=\"post\"/>"              \
  "<crc32 name=\"animationname\" value=\"" anim                                                   \
  "\"/>"                                                                                          \
  "<crc32 name=\"createmessage\" value=\"show\"/><crc32 name=\"destroymessage\" value=\"hide\"/>" \
  "<crc32 name=\"playanim\" value=\"play\"/><crc32 name=\"stopanim\" value=\"stop\"/>"            \
  "<crc32 name=\"resetanim\" value=\"reset\"/>" extra "</component></archetype>"

const char* kXml = "<archetypes name=\"skins\">"  //
    SKIN("post", "bend", "")                      //
    SKIN("late", "late", "")                      //
    SKIN("boneless", "bend", "<crc32 name=\"skeletonname\" value=\"nobones\"/>")
        SKIN("still", "bend", "<int name=\"animisactive\" value=\"0\"/>")  //
    "</archetypes>";

// The bone the upper square hangs on turns 90 degrees about z in a second.
const char* kAnims = R"(<animbake>
  <skeleton name="post"><bone type="root"/><bone type="pelvis" parent="0" pos="0 50 0"/></skeleton>
  <skelanim name="bend"><slot bone="pelvis"/>
    <track slot="0" role="rot" key="linq"><key time="0" q="0 0 0 1"/><key time="4800" q="0 0 0.70710677 0.70710677"/>
    </track></skelanim>
</animbake>)";

constexpr u32 kPostMesh = 0x5E0, kShortMesh = 0x5E2, kGrey = 0x5E4;
constexpr int kTopRight = 6;  // (25, 100): on the turning bone
const int kPlay = int(RigId("play")), kStop = int(RigId("stop")), kReset = int(RigId("reset"));
const int kHide = int(RigId("hide")), kShow = int(RigId("show"));

// Two squares of 50 stacked up the y axis, the lower on bone 0, the upper on
// bone 1; with fewer squares the geometry has fewer vertices than the skin.
MeshBakeDesc Post(int squares) {
  MeshBakeDesc d;
  for (int s = 0; s < squares; ++s) {
    const f32 y = 50.0f * f32(s);
    for (const V_t& v : {V_t{-25, y, 0}, V_t{25, y, 0}, V_t{25, y + 50, 0}, V_t{-25, y + 50, 0}}) {
      d.positions.push_back(v);
      d.normals.push_back(V_t{0, 0, 1});
      d.texCoords.push_back({v.x > 0 ? 1.0f : 0.0f, v.y > y ? 1.0f : 0.0f});
      d.bones.push_back(u8(s));
    }
  }
  MeshBakeGroup g;
  g.textures = {kGrey};
  for (int s = 0; s < squares; ++s) {
    const u16 o = u16(4 * s);
    const auto c = [](u16 i) { return MeshBakeCorner{i, i, i}; };
    g.triangles.push_back({c(o), c(u16(o + 1)), c(u16(o + 2))});
    g.triangles.push_back({c(o), c(u16(o + 2)), c(u16(o + 3))});
  }
  d.groups.push_back(g);
  return d;
}

class MeshSkinTest : public MeshRig {
 protected:
  MeshSkinTest() : MeshRig(kXml) {}
  void SetUp() override {
    MeshRig::SetUp();
    Brashwing_SetUpLockedCache();
    files[STREAM_TYPE_MESH][kPostMesh] = MeshBake_Instance(kPostMesh + 1, {}, {});
    files[STREAM_TYPE_MESHDATA][kPostMesh + 1] = MeshBake_Geometry(Post(2));
    files[STREAM_TYPE_MESH][kShortMesh] = MeshBake_Instance(kShortMesh + 1, {}, {});
    files[STREAM_TYPE_MESHDATA][kShortMesh + 1] = MeshBake_Geometry(Post(1));
    std::vector<u8> grey(TEXROM_HEADER_SIZE + 256, 0xFF);
    std::fill(grey.begin(), grey.begin() + TEXROM_HEADER_SIZE, 0);
    grey[1] = 0x80, grey[7] = 8, grey[9] = 8;  // 8 by 8, 8 bits a texel
    files[STREAM_TYPE_TEXTURE][kGrey] = grey;
    const char* archetypes[] = {"post", "late", "boneless", "still", "post"};
    const u32 meshes[] = {kPostMesh, kPostMesh, kPostMesh, kPostMesh, kShortMesh};
    for (u32 i = 0; i < 5; ++i) files[0][70 + i] = Placed_Record({70 + i, archetypes[i], {}, {}, 0, 0, meshes[i]});

    std::vector<unsigned char> anims;
    std::string error;
    ASSERT_TRUE(AnimBake_FromXML(kAnims, int(std::strlen(kAnims)), &anims, &error)) << error;
    disc.Add("global/post.wii", std::string(anims.begin(), anims.end()));
    // The skin of both meshes is that of two squares.
    const std::vector<u8> skin = MeshBake_Skin(Post(2));
    const ImageBuilder skins = Bake_Vaps({{DSKIND_SKIN4ROM, {{kPostMesh, skin}, {kShortMesh, skin}}, 2}});
    disc.Add("global/postskin.wii", std::string(skins.Vector().begin(), skins.Vector().end()));

    StreamDataTypeInfo types[STREAM_NUM_TYPES];
    for (auto& t : types) t = {1, 16};
    types[0] = {8, StreamRecordBytes(sizeof(RomInstanceStr))};
    types[STREAM_TYPE_MESH] = {8, StreamRecordBytes(sizeof(Mesh3dStr))};
    types[STREAM_TYPE_MESHDATA] = {8, StreamRecordBytes(sizeof(Mesh3dDataStr))};
    types[STREAM_TYPE_TEXTURE] = {8, StreamRecordBytes(sizeof(TexRomStr))};
    Start(types);
    AnimTableMgr::Create();
    Dataset_SetRecordCheck(Dataset_RecordFits);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    ASSERT_NE(DB_pDB, nullptr);
    for (const char* file : {"global/post", "global/postskin"}) {
      int code = -1;
      ASSERT_EQ(DB_QFile(10, file, Loaded, &code), 1);
      for (int frames = 0; frames < 100 && code == -1; ++frames) {
        JobLib_ExecuteUpdateJobs(1.0f / 60);
        Frame();
      }
      ASSERT_EQ(code, DB_LOADED) << file;
    }
    OutputCapture quiet;  // no script machine for the cache's statistics function
    SkelAnimCache::Create();
  }
  void TearDown() override {
    ComponentRig_Down();
    SkelAnimCache::Destroy();
    AnimTableMgr::Destroy();
    DB_Delete();
    MeshRig::TearDown();
  }
  static void Loaded(Database*, void*, u32, void* user, int code) { *static_cast<int*>(user) = code; }

  // The component of placed instance 70 + n at (320, 190), its mesh loaded;
  // what it printed meanwhile goes to printed.
  MeshSkinComponent* Place(u32 n, std::string* printed = nullptr) {
    OutputCapture out;
    RomInstanceStr* entry = RomInstanceStr::Create(int(70 + n), 0, 0);
    if (!entry) return nullptr;
    for (int i = 0; i < 4; ++i) Frame();
    Mtx_t at;
    Mtx_Identity(&at);
    at.m[12] = 320, at.m[13] = 190;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, entry, 1, 1, nullptr);
    entry->Delete(0);
    auto* s = c ? static_cast<MeshSkinComponent*>(c->GetComponentByType(int(MeshSkinComponent::TYPE_ID))) : nullptr;
    for (int i = 0; s && i < 6 && !s->IsLoaded(); ++i) Tick();
    if (printed) *printed = out.Take();
    return s;
  }
  static V_t Vertex(const MeshSkinComponent* s, int i) { return s->GetPositions(int(s->GetBank()))[i].get(); }
  // The top right corner turned by the angle about the bone at (0, 50).
  static void ExpectTurned(const MeshSkinComponent* s, f32 degrees) {
    const f32 a = degrees * 3.14159265f / 180.0f;
    const V_t v = Vertex(s, kTopRight);
    EXPECT_NEAR(std::hypot(v.x, v.y - 50), std::hypot(25.0f, 50.0f), 1e-3f);
    EXPECT_NEAR(std::fabs(std::atan2(v.y - 50, v.x) - std::atan2(50.0f, 25.0f)), a, 1e-3f) << degrees;
  }
};

TEST_F(MeshSkinTest, BeforeItsAnimationArrivesThePropIsSkinnedInTheRestPoseThenFollowsIt) {
  MeshSkinComponent* s = Place(1);  // "late": no such animation yet
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->GetSkinner(), nullptr);
  EXPECT_EQ(s->GetAnim(), nullptr);
  s->GetContainer()->SendMsg(kPlay, 0);
  Tick(0.25f);
  ExpectTurned(s, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Vertex(s, 4 + i).y, i < 2 ? 50.0f : 100.0f);
  s->Render(1);
  EXPECT_EQ(Bin(5)->count, 1);
  DrawBins();
  // The cache delivers: the leaf starts at phase 0, looping as the block says.
  MeshSkinComponent::AnimCB(s, DB_GetSkelAnim(RigId("bend")));
  EXPECT_EQ(s->GetLeaf()->flags & (ANIMLEAF_LOOP | ANIMLEAF_STOPPED), ANIMLEAF_LOOP);
  Tick(0.25f);
  ExpectTurned(s, 22.5f);
  Tick(1.0f);  // round the loop
  ExpectTurned(s, 22.5f);
}

TEST_F(MeshSkinTest, StopFreezesThePosePlayGoesOnFromTheSamePhaseAndResetAloneDoesNotRestart) {
  MeshSkinComponent* s = Place(0);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->GetAnim(), nullptr);  // resident: delivered at once
  EXPECT_TRUE(s->IsPlaying());
  Tick(0.25f);
  ExpectTurned(s, 0);  // a leaf is made stopped
  s->GetContainer()->SendMsg(kPlay, 0);
  Tick(0.25f);
  ExpectTurned(s, 22.5f);
  s->GetContainer()->SendMsg(kStop, 0);
  EXPECT_FALSE(s->IsPlaying());
  Tick(0.5f);
  ExpectTurned(s, 22.5f);
  s->GetContainer()->SendMsg(kPlay, 0);
  Tick(0.25f);
  ExpectTurned(s, 45.0f);  // on from where it stopped
  s->GetContainer()->SendMsg(kStop, 0);
  s->GetContainer()->SendMsg(kReset, 0);
  Tick(0.5f);
  EXPECT_EQ(s->GetLeaf()->phase, 0.0f);
  ExpectTurned(s, 45.0f);  // not stepped, not posed
  s->GetContainer()->SendMsg(kPlay, 0);
  Tick(0.25f);
  ExpectTurned(s, 22.5f);  // from phase 0
}

TEST_F(MeshSkinTest, AHiddenPropIsNeitherSteppedNorDrawnAndKeepsItsPose) {
  MeshSkinComponent* s = Place(0);
  ASSERT_NE(s, nullptr);
  s->GetContainer()->SendMsg(kPlay, 0);
  Tick(0.25f);
  s->GetContainer()->SendMsg(kHide, 0);
  const u32 bank = s->GetBank();
  const f32 phase = s->GetLeaf()->phase;
  Tick(0.25f, 3);
  EXPECT_EQ(s->GetBank(), bank);
  EXPECT_EQ(s->GetLeaf()->phase, phase);
  ExpectTurned(s, 22.5f);
  EXPECT_NE(s->Render(1), 0);  // culled as ever
  EXPECT_EQ(Bin(5)->count, 0);
  s->GetContainer()->SendMsg(kShow, 0);
  Tick(0.25f);
  ExpectTurned(s, 45.0f);
}

TEST_F(MeshSkinTest, EachSkinningPassWritesTheOtherBank) {
  MeshSkinComponent* s = Place(0);
  ASSERT_NE(s, nullptr);
  s->GetContainer()->SendMsg(kPlay, 0);
  for (int i = 0; i < 3; ++i) {
    const u32 before = s->GetBank();
    const V_t older = Vertex(s, kTopRight);
    Tick(0.1f);
    EXPECT_EQ(s->GetBank(), before ^ 1u);
    EXPECT_EQ(s->GetPositions(int(before))[kTopRight].get().y, older.y);  // the drawn bank is left alone
    EXPECT_NE(Vertex(s, kTopRight).x, older.x);
  }
}

TEST_F(MeshSkinTest, AStillPropWhoseMeshArrivesLateIsSkinnedOnceInItsPose) {
  MeshSkinComponent* s = Place(3);  // "animisactive" 0
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->IsPlaying());
  Tick();
  const u32 bank = s->GetBank();
  ExpectTurned(s, 0);
  EXPECT_EQ(Vertex(s, kTopRight).y, 100.0f);
  Tick(0.5f, 2);
  EXPECT_EQ(s->GetBank(), bank);
  s->Render(1);
  EXPECT_EQ(Bin(5)->count, 1);
  DrawBins();
}

TEST_F(MeshSkinTest, WithoutAnInstanceMeshOrASkeletonOrWithTooFewVerticesNothingIsSkinnedOrDrawn) {
  MeshSkinComponent* bare = Make<MeshSkinComponent>("post");  // no instance record
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetMesh3dStr(), nullptr);
  MeshSkinComponent* boneless = Place(2);
  ASSERT_NE(boneless, nullptr);
  EXPECT_EQ(boneless->GetPose(), nullptr);
  EXPECT_EQ(boneless->GetSkinner(), nullptr);
  std::string printed;
  MeshSkinComponent* shortMesh = Place(4, &printed);
  ASSERT_NE(shortMesh, nullptr);
  EXPECT_EQ(shortMesh->GetSkinner(), nullptr);
  EXPECT_NE(printed.find("has 8 vertices, its mesh 4; not skinned"), std::string::npos) << printed;
  for (MeshSkinComponent* s : {bare, boneless, shortMesh}) {
    s->GetContainer()->SendMsg(kPlay, 0);
    Tick(0.25f);
    EXPECT_EQ(s->GetBank(), 0u);
    s->Render(1);
    s->Render(0);
  }
  EXPECT_EQ(Bin(5)->count, 0);
  // The boneless prop's leaf still plays its animation, with nowhere to pose it.
  EXPECT_GT(boneless->GetLeaf()->phase, 0.0f);
}

TEST_F(MeshSkinTest, InstanceRecordsGetABlockOfTheirOwnWhichGoesWithTheComponent) {
  ComponentRig_Make("post", 0)->Release();  // the managers' first use keeps what it takes
  const HeapFigures before;
  ComponentContainer* a = ComponentRig_Make("post", 0);
  ComponentContainer* b = ComponentRig_Make("post", 0);
  ASSERT_TRUE(a && b);
  auto* own = ComponentOfType<MeshSkinComponent>(a);
  ImageBuilder records;  // "looping" 0
  records.U32(RigId("looping")).U8(2).U8(0x80).U16(12).U32(0);
  own->LoadParams(reinterpret_cast<const ComponentHeader*>(records.Data()), 0);
  EXPECT_TRUE(own->OwnsBlock());
  EXPECT_EQ(own->GetParams().looping.get(), 0u);
  EXPECT_EQ(ComponentOfType<MeshSkinComponent>(b)->GetParams().looping.get(), 1u);
  EXPECT_FALSE(ComponentOfType<MeshSkinComponent>(b)->OwnsBlock());
  a->Release();
  b->Release();
  EXPECT_EQ(HeapFigures().Used(), before.Used());
}

TEST_F(MeshSkinTest, ABentPropFrame) {
  MeshSkinComponent* s = Place(0);
  ASSERT_NE(s, nullptr);
  s->GetContainer()->SendMsg(kPlay, 0);
  Tick(0.375f);  // 33.75 degrees
  s->Render(1);
  // A dim ambient and a warm lamp in front, up and to the right.
  PixelOrtho();
  const f32 ambient[4] = {0.25f, 0.25f, 0.3f, 1}, lamp[4] = {600, 500, 400, 1}, warm[4] = {1, 0.8f, 0.5f, 1};
  const f32 constant = 1.0f;
  glLightModelfv(0, ambient);
  glLightfv(0, 6, &constant);
  glLightfv(0, 3, lamp);
  glLightfv(0, 1, warm);
  wiiglEnableLight(0);
  DrawBins();
  const GXFrame f = Grab();
  EXPECT_GT(f.At(320, 480 - 215)[0], 0);  // the lower square, upright
  EXPECT_EQ(f.At(300, 480 - 280)[0], 0);  // where the upper one stood
  EXPECT_GT(f.At(334, 480 - 261)[0], 0);  // and where it leans to
  ExpectGolden(f, 0x4a8c8ee0fa5f010cull, "meshskin_bent_prop");
}

}  // namespace

}  // namespace mesh_skin_component_test
