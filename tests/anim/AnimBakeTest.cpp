// The animation baker: a readable source becomes a dataset that the database
// loads and fixes up, whose animations pose its skeletons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/AnimTable.h"
#include "anim/BoneArray.h"
#include "anim/Notetrack.h"
#include "core/Crc32.h"
#include "core/Job.h"
#include "core/Mem.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "entity/DescMgr.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/OutputCapture.h"
#include "tools/kit/AnimBake.h"

namespace anim_bake_test {

namespace {

u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

// Slot i of "walk" turns bone i from identity to a quarter turn about z over
// 160 ticks, each slot with another quaternion key type; the root also moves
// and grows. "hand" drives a bone the skeleton lacks.
const char* const kSource = R"(<?xml version="1.0"?>
<animbake>
  <skeleton name="hero">
    <bone type="root" pos="0 1 0"/>
    <bone type="pelvis" parent="0" pos="0 0.5 0"/>
    <bone type="spine" parent="1"/>
    <bone type="l hand" parent="2" pos="1 0 0"/>
    <bone type="r hand" parent="2" pos="-1 0 0"/>
    <marker bone="3" kind="137" pos="0 0.1 0"/>
  </skeleton>
  <skelanim name="walk">
    <slot bone="root"/>
    <slot bone="pelvis"/>
    <slot bone="spine"/>
    <slot bone="l hand"/>
    <slot bone="tail"/>
    <track slot="0" role="rot" key="linq">
      <key time="0" q="0 0 0 1"/><key time="160" q="0 0 0.7071068 0.7071068"/>
    </track>
    <track slot="0" role="pos" key="linv">
      <key time="0" v="0 1 0"/><key time="160" v="2 1 0"/>
    </track>
    <track slot="0" role="scale" key="linv">
      <key time="0" v="1 1 1"/><key time="160" v="3 3 3"/>
    </track>
    <track slot="1" role="rot" key="tcbq">
      <key time="0" q="0 0 0 1"/><key time="160" q="0 0 0.7071068 0.7071068"/>
    </track>
    <track slot="2" role="rot" key="linq16">
      <key time="0" q="0 0 0 1"/><key time="160" q="0 0 0.7071068 0.7071068"/>
    </track>
    <track slot="3" role="rot" key="linq8">
      <key time="0" q="0 0 0 1"/><key time="160" q="0 0 0.7071068 0.7071068"/>
    </track>
    <track slot="4" role="rot" key="linq14">
      <key frame="0" q="0 0 0 1"/><key frame="1" q="0 0 0.7071068 0.7071068"/>
    </track>
    <notes><note time="80" flags="512" script="onstep"/></notes>
  </skelanim>
  <skelanim name="turn">
    <slot bone="l hand"/>
    <track slot="0" role="rot" key="linq14" loop="yes">
      <key frame="0" q="0 0 0 1"/><key frame="2" q="0 0 0.7071068 0.7071068"/>
    </track>
  </skelanim>
  <limbs name="hero_limbs" set1="near" set3="shadow"><limb bone="3" lod="1" mesh="sword" pos="0 0 2"/></limbs>
</animbake>
)";

// Returns the baked dataset bytes in a string, which may hold zero bytes. A refused source gives
// an empty string, and the baker's message goes to error only when the caller passed a pointer for
// it.
std::string Bake(const std::string& source, std::string* error = nullptr) {
  std::vector<unsigned char> image;
  std::string said;
  if (!AnimBake_FromXML(source.data(), int(source.size()), &image, &said)) {
    if (error) *error = said;
    return "";
  }
  return std::string(image.begin(), image.end());
}

// The heaps are set up once, not reset: other tests of this program keep
// singletons in them until exit.
class AnimBakeTest : public testing::Test {
 protected:
  // The image has to be on the disc under global/hero.wii before Load asks for "global/hero". The
  // ASSERT on an empty image stops the set-up early, so a failed bake shows up here and not as a
  // failed load.
  void SetUp() override {
    Mem_Init();
    const std::string image = Bake(kSource);
    ASSERT_FALSE(image.empty());
    disc.Add("global/hero.wii", image);
    DiscLayer_Create(disc);
    CDVD_Create(1, 0);
    AnimTableMgr::Create();
    // The check is installed before the database exists, so it is in force for each dataset that
    // the test loads.
    Dataset_SetRecordCheck(Dataset_RecordFits);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    ASSERT_NE(DB_pDB, nullptr);
  }
  void TearDown() override {
    AnimTableMgr::Destroy();
    // The database goes first, then the queued jobs are flushed, and only then do the disc
    // services its loads go through disappear.
    DB_Delete();
    JobLib_Flush();
    CDVD_Destroy();
    DiscLayer_Destroy();
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }
  // The user pointer is the address of Load's local variable, so the completion code lands where
  // Load can test it after its loop.
  static void Loaded(Database*, void*, u32, void* user, int code) { *static_cast<int*>(user) = code; }
  void Load() {
    // If the callback never runs, this -1 is what gets compared with DB_LOADED.
    int code = -1;
    ASSERT_EQ(DB_QFile(10, "global/hero", Loaded, &code), 1);
    // Loading only advances while the jobs run, so the loop plays the part of the game's frames.
    // It ends once no request is pending and the database is idle, or after 100 frames, so a stuck
    // load fails the test and doesn't hang it.
    for (int frames = 0; frames < 100 && (DB_Pending() || DB_pDB->pDatabase->state != DB_IDLE); ++frames)
      JobLib_ExecuteUpdateJobs(1.0f / 60);
    ASSERT_EQ(code, DB_LOADED);
  }
  TempDisc disc;
};

void ExpectQuarterTurn(const Bone* bone, float frac, float tolerance, const char* what) {
  const float half = 0.5f * frac * std::acos(-1.0f) / 2;
  EXPECT_NEAR(bone->rot.z, std::sin(half), tolerance) << what;
  EXPECT_NEAR(bone->rot.w, std::cos(half), tolerance) << what;
  EXPECT_NEAR(bone->rot.x, 0.0f, tolerance) << what;
}

// Follows one baked file the whole way: loading, record lookup by name hash, the bone-to-slot
// table, posing at half time, and the matrices. Later steps build on the pose left by earlier
// ones, so their order matters.
TEST_F(AnimBakeTest, LoadsThroughTheDatabaseAndPosesItsSkeleton) {
  Load();
  const BoneArray* skel = DB_GetBones(Id("hero"));
  const SkelAnim* walk = DB_GetSkelAnim(Id("walk"));
  const Limbs* limbs = DB_GetLimbs(Id("hero_limbs"));
  ASSERT_NE(skel, nullptr);
  ASSERT_NE(walk, nullptr);
  ASSERT_NE(limbs, nullptr);
  EXPECT_EQ(BoneArray_NumBones(skel), 5);
  EXPECT_EQ(BoneArray_Marker(skel, 0)->kind, 137);
  EXPECT_EQ(u16(Limbs_Limb(limbs, 0)->bone), 3);
  // Without a stream manager the fix-up finds no mesh entry for the limb.
  EXPECT_EQ(Limbs_Limb(limbs, 0)->meshEntry.id(), 0u);
  // The attributes set1 and set3 fill entries 0 and 2, and the missing set2 leaves entry 1 at zero
  // instead of moving set3 down.
  EXPECT_EQ(u32(limbs->selectionSet[0]), Id("near"));
  EXPECT_EQ(u32(limbs->selectionSet[1]), 0u);
  EXPECT_EQ(u32(limbs->selectionSet[2]), Id("shadow"));
  // Element 14 of the limb's matrix is its z translation, from pos="0 0 2".
  EXPECT_EQ(f32(Limbs_Limb(limbs, 0)->offset[14]), 2.0f);
  // The fix-ups linked the tracks and measured the animation.
  EXPECT_EQ(SkelAnim_NumAnims(walk), 5);
  EXPECT_EQ(SkelAnim_StartTime(walk), 0.0f);
  // The last keys stand at time 160. The linq14 track on slot 4 agrees, because its key at frame 1
  // is also at 160 ticks.
  EXPECT_EQ(SkelAnim_Duration(walk), 160.0f);
  const AnimTrack* notes = SkelAnim_Notetrack(walk);
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->keyType, ANIMKEY_NOTE);
  // The keys follow the track header directly, so one AnimTrack past the start is the first note.
  EXPECT_EQ(u32(reinterpret_cast<const KeyNote*>(notes + 1)->script), Id("onstep"));
  // Only slot 0 has a scale track. A slot without one answers null.
  EXPECT_EQ(SkelAnim_ScaleAnim(walk, 1), nullptr);

  // Matching by type: bone 4 ("r hand") has no slot, slot 4 ("tail") no bone.
  const short* trans = reinterpret_cast<const short*>(AnimTableMgr::GetTranslationTable(skel, walk));
  ASSERT_NE(trans, nullptr);
  // Indexed by skeleton bone, the table gives the animation's slot, or -1 where no slot has that
  // bone's type. Reading it as signed shorts makes the missing entry show as -1.
  const short want[] = {0, 1, 2, 3, -1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(trans[i], want[i]) << i;

  // Posing writes into the bones, so it works on a clone and leaves the database's skeleton as
  // loaded. The clone is deleted at the end of the test.
  BoneArray* pose = BoneArray_Clone(skel);
  ASSERT_NE(pose, nullptr);
  u16 cursors[15] = {};
  // Time 80 is halfway through the 160 ticks, so the root's x goes from 0 to 1 and its scale from
  // 1 to 2.
  BoneArray_Animate(pose, walk, trans, 80.0f, cursors);
  ExpectQuarterTurn(BoneArray_Bone(pose, 0), 0.5f, 1e-4f, "linq");
  ExpectQuarterTurn(BoneArray_Bone(pose, 1), 0.5f, 1e-4f, "tcbq");
  // The tolerance grows for the packed key types: 1e-3 for linq16 and 2e-2 for linq8, against 1e-4
  // for the two above.
  ExpectQuarterTurn(BoneArray_Bone(pose, 2), 0.5f, 1e-3f, "linq16");
  ExpectQuarterTurn(BoneArray_Bone(pose, 3), 0.5f, 2e-2f, "linq8");
  EXPECT_EQ(f32(BoneArray_Bone(pose, 0)->pos.x), 1.0f);
  EXPECT_EQ(f32(BoneArray_Bone(pose, 0)->scale.y), 2.0f);
  // The pelvis has no scale track and keeps a scale of 1. The root's scale of 2 is not written
  // into it; it only takes effect when the matrices are built.
  EXPECT_EQ(f32(BoneArray_Bone(pose, 1)->scale.x), 1.0f);
  EXPECT_EQ(f32(BoneArray_Bone(pose, 4)->pos.x), -1.0f);  // untouched

  // The linq14 keys land on frames: 160 ticks is half of "turn".
  const SkelAnim* turn = DB_GetSkelAnim(Id("turn"));
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(SkelAnim_Duration(turn), 320.0f);
  const short* byType = reinterpret_cast<const short*>(AnimTableMgr::GetTranslationTable(skel, turn));
  // Only bone 3 has a slot in "turn", so the other bones keep their pose from "walk". The matrix
  // check below relies on that for the root and the pelvis.
  BoneArray_Animate(pose, turn, byType, 160.0f, cursors);
  ExpectQuarterTurn(BoneArray_Bone(pose, 3), 0.5f, 1e-3f, "linq14");

  // The manager's skeleton is the one its descriptor names, looked up once
  // it has loaded.
  DescMgr::Create(0x10000);
  // The descriptor types have to be registered after the registry is created and before any XML
  // that uses them is added.
  AnimTableDesc_Register();
  const std::string mgr =
      "<descriptors><animtablemgr name=\"animtablemgr\"><referance skeleton=\"hero\"/></animtablemgr></descriptors>";
  DescMgr::AddXML(mgr.data(), int(mgr.size()), 0);
  EXPECT_EQ(AnimTableMgr::GetSkeleton(), skel);
  DescMgr::Destroy();

  // One matrix for each of the skeleton's five bones and one for its single marker.
  Mtx_t bones[5], markers[1];
  // The root is at height 1 at half time. The pelvis offset 0.5 is doubled by the root's scale and
  // tilted by 45 degrees, so its height comes to 1 + 2 * 0.5 * 0.7071, about 1.7071.
  BoneArray_MakeMtx(pose, 0.0f, bones, markers);
  // The pelvis, half a unit up, under a root scaled by 2 and turned by an
  // eighth about z.
  EXPECT_NEAR(bones[1].m[13], 1.0f + 2.0f * 0.5f * std::sqrt(0.5f), 1e-4f);
  BoneArray_Delete(pose);
}

TEST(AnimBake, SourcesItCannotBakeAreRefusedWithTheirLine) {
  // Each case pairs a broken source with a piece of the message it must give. The pieces are
  // matched as substrings, so the rest of the wording may change freely.
  const struct {
    const char* what;
    const char* source;
  } cases[] = {
      {"unknown bone type", "<animbake>\n<skeleton name=\"s\">\n<bone type=\"elbow\"/></skeleton></animbake>"},
      {"a parent must come before",
       "<animbake>\n<skeleton name=\"s\">\n<bone type=\"root\" parent=\"0\"/>"
       "</skeleton></animbake>"},
      {"a marker needs a bone", "<animbake>\n<skeleton name=\"s\">\n<marker bone=\"0\"/></skeleton></animbake>"},
      {"needs a slot",
       "<animbake>\n<skelanim name=\"a\">\n<track slot=\"0\" role=\"rot\" key=\"linq\"></track>"
       "</skelanim></animbake>"},
      {"cannot take \"linv\"",
       "<animbake>\n<skelanim name=\"a\"><slot bone=\"root\"/>\n"
       "<track slot=\"0\" role=\"rot\" key=\"linv\"></track></skelanim></animbake>"},
      {"cannot take \"linq\"",
       "<animbake>\n<skelanim name=\"a\"><slot bone=\"root\"/>\n"
       "<track slot=\"0\" role=\"scale\" key=\"linq\"></track></skelanim></animbake>"},
      {"ends inside an element", "<animbake>\n<skeleton name=\"s\">\n<bone type=\"root\"/>"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_TRUE(Bake(c.source, &error).empty()) << c.what;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
    // Searching backwards from position 0 can only match at the very start, so this asks for a
    // message that begins with "line ".
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
  }
  // What it bakes passes the dataset's checks.
  Mem_Init();
  const std::string image = Bake(kSource);
  // The string's bytes are read-only here, while Dataset_NewROM takes a writable block, so the
  // image is copied to the heap first.
  void* block = _Mem_AllocAlign(u32(image.size()), 5);
  std::memcpy(block, image.data(), image.size());
  // This test has no fixture, so it installs the check itself, before the dataset is made from the
  // block.
  Dataset_SetRecordCheck(Dataset_RecordFits);
  Dataset* ds = Dataset_New();
  EXPECT_EQ(Dataset_NewROM(ds, block, u32(image.size())), 1);
  Dataset_Delete(ds);
}

}  // namespace

}  // namespace anim_bake_test
