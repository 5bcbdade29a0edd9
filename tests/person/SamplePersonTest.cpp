// The sample disc's person: its baked files are what the tools make of its
// sources today, its descriptors and body archetype read as a body needs
// them, and its skeleton and animations load through the database and fit
// its moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/AnimTable.h"
#include "anim/AnimTableDesc.h"
#include "anim/BoneArray.h"
#include "anim/SkelAnim.h"
#include "anim/character/CharacterDesc.h"
#include "core/Crc32.h"
#include "core/Job.h"
#include "core/Mem.h"
#include "core/ReverseCrc32Mgr.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "entity/ArchetypeMgr.h"
#include "entity/DescMgr.h"
#include "entity/TriggerComponent.h"
#include "game/types/AttackListenerComponent.h"
#include "person/PersonSimDesc.h"
#include "platform/CDVD.h"
#include "tests/anim/DescRig.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"
#include "tools/kit/AnimBake.h"
#include "tools/kit/MeshBake.h"

namespace {

// Descriptors and baked data are looked up by the CRC-32 of a name, so the tests hash readable
// names and compare numbers.
u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

std::string ReadText(const std::string& relative) { return ReadSourceFile("disc/global/person/" + relative); }
std::vector<u8> ReadBytes(const std::string& relative) {
  const std::string text = ReadText(relative);
  return std::vector<u8>(text.begin(), text.end());
}

// The two arrays run in parallel: move i must resolve to animation i, so "walkfwd" at 1 pairs with
// "hero_walk" at 1. The descriptor test walks them with a literal 6, so a new pair needs that
// bound raised too.
const char* const kAnims[] = {"hero_idle", "hero_walk", "hero_run", "hero_fall", "hero_jump", "hero_land"};
const char* const kMoves[] = {"idle", "walkfwd", "runfwd", "fall", "jump", "land"};

TEST(SamplePersonBake, TheDiscsFilesAreWhatTheToolsMakeOfItsSources) {
  const std::string source = ReadText("hero.xml");
  ASSERT_FALSE(source.empty());
  std::vector<unsigned char> dataset;
  std::string error;
  ASSERT_TRUE(AnimBake_FromXML(source.data(), int(source.size()), &dataset, &error)) << error;
  // Compares the whole file, so one differing byte fails: an edit to hero.xml or a change in the
  // baker's output both call for a new bake.
  EXPECT_EQ(std::vector<u8>(dataset.begin(), dataset.end()), ReadBytes("hero.wii"))
      << "bake disc/global/person/hero.wii again (disc/README.md)";

  MeshBakeDesc mesh;
  ASSERT_TRUE(MeshBake_ParseObj(ReadText("hero.obj"), ReadText("hero.mtl"), &mesh, &error)) << error;
  EXPECT_EQ(MeshBake_Geometry(mesh), ReadBytes("hero.geometry")) << "bake the hero's mesh again (disc/README.md)";
  // The instance is baked from the hashed name and two empty lists, so unlike the geometry and the
  // skin it doesn't depend on the parsed mesh.
  EXPECT_EQ(MeshBake_Instance(Id("hero_geo"), {}, {}), ReadBytes("hero.mesh"));
  EXPECT_EQ(MeshBake_Skin(mesh), ReadBytes("hero.skin"));
  // Every group wears the character's skin texture, and every position is on
  // a bone the skeleton has.
  for (const MeshBakeGroup& g : mesh.groups) EXPECT_EQ(g.textures, std::vector<u32>{Id("hero_skin")});
  // Bones and positions are parallel arrays, one bone to each position.
  ASSERT_EQ(mesh.bones.size(), mesh.positions.size());
  // Bone indices start at zero, so 0 to 7 pass.
  for (u8 bone : mesh.bones) EXPECT_LT(bone, 8);
}

class SamplePersonTest : public DescRig {
 protected:
  // The three descriptor types are registered before the text that uses them is added. A fatal
  // failure here keeps the test body from running.
  void SetUp() override {
    DescRig::SetUp();
    PersonSimDesc_Register();
    CharacterDesc_Register();
    AnimTableDesc_Register();
    const std::string ddf = ReadText("hero.ddf");
    ASSERT_FALSE(ddf.empty());
    // AddXML's result isn't looked at, so a complaint is caught by its text: whatever is printed
    // while adding fails the comparison below.
    OutputCapture said;
    DescMgr::AddXML(ddf.data(), int(ddf.size()), 0);
    EXPECT_EQ(said.Take(), "");
  }
  // The cast is unchecked, so T and the type id must name the same descriptor. A null result stays
  // null through the cast, which is why callers assert before they dereference.
  template <class T>
  static const T* Find(const char* name, u32 type) {
    return static_cast<const T*>(DescMgr::FindID(int(Id(name)), int(type)));
  }
};

TEST_F(SamplePersonTest, TheDescriptorsNameTheBodysCharacterMovesAndArchetype) {
  const auto* person = Find<PersonSimDesc>("hero_person", PERSONSIMDESC_TYPE_ID);
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(u32(person->mode), u32(PERSONSIMDESC_MODE_NORMAL));
  EXPECT_EQ(u32(person->hairDesc), 0u);
  EXPECT_EQ(u32(person->archetype), Id("hero_body"));
  // Equality rather than a mask test: all four bits must be set and no others.
  EXPECT_EQ(u32(person->attackableFlags), u32(ATTACK_MELEE | ATTACK_RANGE | ATTACK_MAGIC | ATTACK_AOE));
  EXPECT_EQ(u32(person->spawnEffect), 0u);  // starts idle
  // Fatal, because the next line reads element 0.
  ASSERT_EQ(PersonSimDesc_NumAttackOutcomes(person), 1);
  EXPECT_EQ(u32(person->attackOutcomes[0].attribute), u32(PERSONSIMDESC_ANY));

  const auto* character = Find<CharacterDesc>("hero", CHARACTERDESC_TYPE_ID);
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(u32(character->skeletonId[0]), Id("hero_lod0"));
  EXPECT_EQ(u32(character->meshId[0]), Id("hero_lod0"));
  EXPECT_EQ(u32(character->defaultAnimTable), Id("hero_moves"));
  ASSERT_EQ(CharacterDesc_NumSkins(character), 1);
  EXPECT_EQ(u32(character->skinTexture[0]), Id("hero_skin"));

  const auto* moves = Find<AnimTableDesc>("hero_moves", Id("animtable"));
  ASSERT_NE(moves, nullptr);
  AnimTable table(moves);
  for (int i = 0; i < 6; ++i) {
    AnimTable::AnimData data{};
    // The name is hashed, parsed to a move and then looked up in the table. A zero return is a
    // failed lookup and stops the test, as data would then hold nothing worth comparing.
    ASSERT_NE(table.GetAnimData(&data, AnimTable::ParseMoveFromCrc32(int(Id(kMoves[i]))), 0, 0), 0) << kMoves[i];
    EXPECT_EQ(data.anim, Id(kAnims[i])) << kMoves[i];
  }

  ArchetypeMgr::Create();
  // The component type is registered before the archetype text is parsed.
  ArchetypeMgr::RegisterComponent(int(TRIGGER_COMPONENT_TYPE), int(TRIGGER_PARAMS_SIZE), TriggerComponent_aParams,
                                  int(TRIGGER_PARAMS_ROWS));
  const std::string at = ReadText("hero.at");
  {
    // The inner scope ends the capture before the assertions run. Unlike in SetUp, the captured
    // text isn't examined.
    OutputCapture quiet;
    ArchetypeMgr::ParseFile(at.data(), int(at.size()));
  }
  // Looks the archetype up by the id in the person descriptor, not by a name, so the link from
  // hero.ddf to hero.at is tested as well.
  const Archetype* body = ArchetypeMgr::Find(int(u32(person->archetype)));
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->numComponents, 1u);
  EXPECT_EQ(body->components[0]->type, u32(TRIGGER_COMPONENT_TYPE));
  ArchetypeMgr::Destroy();
}

TEST_F(SamplePersonTest, TheSkeletonAndAnimationsLoadThroughTheDatabase) {
  // Holds just the one file the load asks for, and is declared first so that it outlives the disc
  // layer built on it.
  TempDisc disc;
  disc.Add("global/person/hero.wii", ReadText("hero.wii"));
  DiscLayer_Create(disc);
  CDVD_Create(1, 0);
  AnimTableMgr::Create();
  Dataset_SetRecordCheck(Dataset_RecordFits);
  DB_New(Dataset_Fixup, Dataset_Fixdown);
  ASSERT_NE(DB_pDB, nullptr);
  // The callback captures nothing and writes its result through the user pointer, so this variable
  // has to live until the load has finished.
  int code = -1;
  ASSERT_EQ(DB_QFile(
                10, "global/person/hero",
                [](Database*, void*, u32, void* user, int c) { *static_cast<int*>(user) = c; }, &code),
            1);
  // The load moves on as the update jobs run, so the loop drives them until nothing is pending and
  // the database is idle. At most 100 frames, about 1.7 simulated seconds, pass before a stuck
  // load shows up in the check of the code.
  for (int frames = 0; frames < 100 && (DB_Pending() || DB_pDB->pDatabase->state != DB_IDLE); ++frames)
    JobLib_ExecuteUpdateJobs(1.0f / 60);
  EXPECT_EQ(code, DB_LOADED);

  const BoneArray* skeleton = DB_GetBones(Id("hero_lod0"));
  ASSERT_NE(skeleton, nullptr);
  // The body finds its pelvis and feet by bone type.
  std::vector<int> types;
  for (int i = 0; i < BoneArray_NumBones(skeleton); ++i) types.push_back(int(BoneArray_Bone(skeleton, i)->type));
  for (int wanted : {31, 77, 95}) EXPECT_NE(std::find(types.begin(), types.end(), wanted), types.end()) << wanted;
  EXPECT_EQ(BoneArray_NumMarkers(skeleton), 7);
  for (const char* name : kAnims) {
    const SkelAnim* anim = DB_GetSkelAnim(Id(name));
    ASSERT_NE(anim, nullptr) << name;
    EXPECT_GT(SkelAnim_Duration(anim), 0.0f) << name;
    // Every animated slot drives a bone of the skeleton: the table gives
    // each bone its slot.
    const short* slots = reinterpret_cast<const short*>(AnimTableMgr::GetTranslationTable(skeleton, anim));
    ASSERT_NE(slots, nullptr) << name;
    // Indexed by bone, holding slots. Copying one entry per bone gives the search below its
    // bounds.
    const std::vector<short> bySlot(slots, slots + BoneArray_NumBones(skeleton));
    // Checks one direction only: a bone may go without a slot, but a slot may not go without a
    // bone. With three slots, a table of {0, 2, 2} would fail for slot 1.
    for (int s = 0; s < SkelAnim_NumAnims(anim); ++s)
      EXPECT_NE(std::find(bySlot.begin(), bySlot.end(), s), bySlot.end()) << name << " slot " << s;
  }

  // Takes things down from the users to what they use: the tables and the database first, then the
  // queued jobs, and the drive and its disc layer last.
  AnimTableMgr::Destroy();
  DB_Delete();
  JobLib_Flush();
  CDVD_Destroy();
  DiscLayer_Destroy();
}

}  // namespace
