// Animation tables: the move and transition tables, answering requests with
// fall-backs and random alternatives, the descriptor forms of tables and
// masks, and the manager's caches of tables, masks and translation tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/AnimTable.h"
#include "anim/SkelBone.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/ReverseCrc32Mgr.h"
#include "core/SysRand.h"
#include "entity/DescMgr.h"
#include "tests/anim/SkelBuilders.h"
#include "tests/data/RecordBuilders.h"
#include "tests/fixtures/OutputCapture.h"

namespace anim_table_test {

namespace {

u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }
// Unknown names come back as index 0, the default move, so a misspelt name in a test quietly
// becomes "default".
int Move(const char* name) { return AnimTable::ParseMoveFromCrc32(int(Id(name))); }

// Pins the built-in tables at chosen entries and through totals over all moves, so a shifted or
// altered row is noticed even where no single entry is checked.
TEST(AnimTableData, MovesMoodsAndTransitions) {
  const struct {
    const char* move;
    int index, type, loops;
  } moves[] = {{"default", 0, 0, 1},
               {"walkfwd", 5, 1, 1},
               {"runfwd", 9, 2, 1},
               {"runintro", 13, 0, 0},
               {"land", 26, 5, 0},
               {"landwalk", 27, 6, 0},
               {"pushback_stagger", 31, 12, 1},
               {"meleeattack1_in", 47, 0, 0},
               {"meleeattack6_out", 64, 0, 0},
               {"airattack1", 65, 0, 0},
               {"specialattack5_out", 76, 15, 0},
               {"grapple", 118, 8, 0},
               {"chargerun_run", 121, 0, 1},
               {"chargerun_hit2", 124, 0, 0}};
  for (const auto& c : moves) {
    EXPECT_EQ(Move(c.move), c.index) << c.move;
    EXPECT_STREQ(AnimTable::mazMoves[c.index], c.move);
    EXPECT_EQ(AnimTable_avMoves[c.index].type, c.type) << c.move;
    EXPECT_EQ(AnimTable_avMoves[c.index].loops, c.loops) << c.move;
  }
  // Neither a zero hash nor a name outside the table is an error. Both give the default move.
  EXPECT_EQ(AnimTable::ParseMoveFromCrc32(0), 0);
  EXPECT_EQ(AnimTable::ParseMoveFromCrc32(int(Id("moonwalk"))), 0);
  // Types index this array directly, so each must lie between 0 and 15. The totals below depend on
  // the whole table.
  int perType[16] = {}, loops = 0;
  for (const AnimMoveProps& p : AnimTable_avMoves) {
    ++perType[p.type];
    loops += p.loops;
    EXPECT_EQ(p.third, 0);
  }
  EXPECT_EQ(perType[8], 19);
  EXPECT_EQ(perType[15], 10);
  EXPECT_EQ(loops, 40);
  EXPECT_STREQ(AnimTable::mazMoods[6], "raining");

  // The rows are indexed by the type of the previous move and the columns by the type of the next.
  // Going from type 1 to type 2, for instance, gives 2, which GetAnimData reports as its
  // transition.
  const struct {
    int prev, next;
    u32 kind;
  } kinds[] = {{3, 5, 1}, {13, 9, 1}, {0, 0, 0}, {3, 15, 3}, {1, 2, 2}, {8, 9, 1}, {10, 13, 1}, {15, 15, 3}};
  for (const auto& c : kinds) EXPECT_EQ(AnimTable_avTransitions[c.prev][c.next], c.kind) << c.prev << " " << c.next;
}

// Any mood other than null stands for 2, afraid, whatever the text says. Null is the neutral mood
// 0.
struct RowSpec {
  const char* move;
  const char* mood;
  u32 anim;
  float blendRate = 15;
};

// Builds a descriptor directly, without the XML parser. The memory is cleared first, so fields and
// rows that aren't set read as zero. The rows given must fit in the descriptor's fixed array.
AnimTableDesc Desc(const std::vector<RowSpec>& rows) {
  AnimTableDesc d;
  std::memset(&d, 0, sizeof d);
  d.count = u32(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    AnimTableDescRow& r = d.rows[i];
    r.move = u8(Move(rows[i].move));
    r.mood = u8(rows[i].mood ? 2 : 0);
    r.anim = rows[i].anim;
    // Derived from the anim so that a test can tell that both values came from the same row.
    r.maskAnim = rows[i].anim + 1;
    r.velocity = 2.0f;
    r.blendRate = rows[i].blendRate;
    r.randomRekick = 1;
  }
  return d;
}

// These tests construct AnimTable objects from descriptors in memory and need only the heaps, not
// the registry or the manager.
class AnimTableTest : public testing::Test {
 protected:
  void SetUp() override { Mem_Init(); }
};

// All requests ask for mood 2, while the rows have only mood 0. The search first drops the mood,
// then the move, and finds nothing if there is no default row either.
TEST_F(AnimTableTest, AnswersFallBackToTheNeutralMoodThenTheDefaultMove) {
  const AnimTableDesc walkOnly = Desc({{"walkfwd", nullptr, 0x100}});
  const AnimTableDesc withDefault = Desc({{"walkfwd", nullptr, 0x100}, {"default", nullptr, 0x200}});
  const int afraid = 2;
  // Type, loops and locomotion belong to the move that was asked for, even when the default row
  // supplies the anim: "land" answers with 0x200 but keeps its own type 5 and doesn't loop. Its
  // blend rate is 0 although the row says 15.
  const struct {
    const AnimTableDesc* desc;
    const char* move;
    int prevType;
    u32 anim;  // 0: nothing found
    u8 type, loops, locomotion;
    u32 transition;
    float rate;
  } cases[] = {
      {&walkOnly, "walkfwd", 0, 0x100, 1, 1, 1, 3, 15},
      {&walkOnly, "runfwd", 1, 0, 0, 0, 0, 0, 0},
      {&withDefault, "runfwd", 1, 0x200, 2, 1, 1, 2, 15},
      {&withDefault, "land", 12, 0x200, 5, 0, 0, 3, 0},
  };
  for (const auto& c : cases) {
    AnimTable table(c.desc);
    AnimTable::AnimData out;
    // The fill pattern makes fields that GetAnimData doesn't write recognisable afterwards.
    std::memset(&out, 0xAB, sizeof out);
    const int found = table.GetAnimData(&out, Move(c.move), afraid, c.prevType);
    EXPECT_EQ(found, c.anim != 0) << c.move;
    if (!found) {
      EXPECT_EQ(out.anim, 0xABABABABu) << "left untouched";
      continue;
    }
    EXPECT_EQ(out.anim, c.anim) << c.move;
    EXPECT_EQ(out.maskAnim, c.anim + 1);
    EXPECT_EQ(out.velocity, 2.0f);
    EXPECT_EQ(out.randomRekick, 1);
    EXPECT_EQ(out.moveType, c.type) << c.move;
    EXPECT_EQ(out.loops, c.loops) << c.move;
    EXPECT_EQ(out.locomotion, c.locomotion) << c.move;
    EXPECT_EQ(out.transition, c.transition) << c.move;
    EXPECT_EQ(out.blendRate, c.rate) << c.move;
    // The key holds the request, not the row that answered it: the move in the low bits and the
    // mood in the top byte. For "runfwd" and afraid that is 0x02000009, even when the default row
    // was used.
    EXPECT_EQ(out.key, u32(Move(c.move)) | u32(afraid) << 24);
    u32 duration = 0;
    // Copying the bytes compares the exact bit pattern, with no conversion from float.
    std::memcpy(&duration, &out.duration, 4);
    EXPECT_EQ(duration, 0xABABABABu) << "not this table's";
  }
}

// Several rows with the same move and mood are alternatives, and each search picks one of them at
// random.
TEST_F(AnimTableTest, AlternativesAreChosenEvenly) {
  // The three rows share a bucket with other keys (move 251 is past the
  // names, so only its bucket matters).
  AnimTableDesc desc =
      Desc({{"idle", nullptr, 1}, {"walkfwd", nullptr, 9}, {"idle", nullptr, 2}, {"idle", nullptr, 3}});
  // Move 0 with mood 0 makes this the default row, which must never turn up among the answers for
  // "idle".
  desc.rows[1].move = 0;
  desc.rows[1].mood = 0;
  AnimTable table(&desc);
  // The fixed seed makes the counts repeatable. Of 3000 draws each of the three rows should get
  // about 1000, and the limits allow ten percent either way.
  SysRand_Seed(1);
  int counts[4] = {};
  for (int i = 0; i < 3000; ++i) ++counts[table.SearchHash(1, 0)->anim];
  for (int anim = 1; anim <= 3; ++anim) {
    EXPECT_GT(counts[anim], 900) << anim;
    EXPECT_LT(counts[anim], 1100) << anim;
  }
  // SearchHash takes the mood literally. Falling back to the neutral mood is the work of
  // GetAnimData.
  EXPECT_EQ(table.SearchHash(1, 1), nullptr);
  EXPECT_EQ(table.SearchHash(0, 0)->anim, 9u);
}

TEST_F(AnimTableTest, RowsOfAnyMoodByteStayInsideTheBuckets) {
  // A binary row may carry any mood byte; from 128 on the key's top bit is set.
  AnimTableDesc desc = Desc({{"idle", nullptr, 7}, {"runfwd", nullptr, 8}});
  // Desc can only produce the moods 0 and 2, so these are written in afterwards. Mood 200 in the
  // top byte gives 0xC8000001, which is negative as a signed number, and a signed remainder of it
  // would point in front of the first bucket.
  desc.rows[0].mood = 200;
  desc.rows[1].mood = 255;
  AnimTable table(&desc);
  ASSERT_NE(table.SearchHash(1, 200), nullptr);
  EXPECT_EQ(table.SearchHash(1, 200)->anim, 7u);
  EXPECT_EQ(table.SearchHash(9, 255)->anim, 8u);
  // The idle row was stored under mood 200, so the neutral mood must not find it.
  EXPECT_EQ(table.SearchHash(1, 0), nullptr);
}

// The descriptor registry with the four types, the manager, and the name
// service the parser feeds.
class AnimDescTest : public testing::Test {
 protected:
  // The registry must exist before the types are registered with it. The name service is brought
  // up before any XML is parsed.
  void SetUp() override {
    Mem_Init();
    Ostvale::ReverseCrc32MgrSingleton::Instance();
    DescMgr::Create(0x80000);
    AnimTableDesc_Register();
    AnimTableMgr::Create();
  }
  void TearDown() override {
    AnimTableMgr::Destroy();
    DescMgr::Destroy();
  }
  // Returns what the parser printed, so a test can look for its warnings. Tests that don't expect
  // any ignore the result.
  static std::string AddXML(const std::string& text) {
    OutputCapture out;
    DescMgr::AddXML(text.data(), int(text.size()), 0);
    return out.Take();
  }
  // The lookup takes the name's hash and the type's hash, and gives null when no such record was
  // added.
  static const AnimTableDesc* Table(const char* name) {
    return static_cast<const AnimTableDesc*>(DescMgr::FindID(int(Id(name)), int(Id("animtable"))));
  }
  static const CharacterBlendMaskDesc* Mask(const char* name) {
    return static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(int(Id(name)), int(Id("characterblendmask"))));
  }
};

// Five rows, two of which are dropped: "jump" has no anim and "runfwd" has an empty one. The names
// are in mixed case here, while the tests look them up in lower case.
const char* const kTableXML =
    "<descriptors><animtable name=\"Hero\">"
    "<set move=\"WalkFwd\" mood=\"afraid\" anim=\"Hero_Walk\" maskanim=\"hero_aim\" mask=\"upper\" "
    "blendtime=\"0.5\" randomrekick=\"yes\" maskaiming=\"on\"/>"
    "<set anim=\"hero_walk2\" velocity=\"2.5\" randomrekick=\"no\" maskaiming=\"1\"/>"
    "<set move=\"jump\" velocity=\"3\"/><set move=\"runfwd\" anim=\"\"/>"
    "<set mood=\"sulky\" move=\"nosuchmove\" anim=\"hero_odd\" blendtime=\"0\"/>"
    "</animtable></descriptors>";

TEST_F(AnimDescTest, TableRowsFromXML) {
  AddXML(kTableXML);
  const AnimTableDesc* d = Table("hero");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(u32(d->count), 3u);
  // A row without move and mood takes both from the row before it, but not the mask or the blend
  // time. Velocity defaults to 1. A blendtime of 0.5 becomes a rate of 60, while 0 or none gives
  // 0. An unknown move or mood becomes 0.
  const struct {
    int move, mood;
    const char* anim;
    u32 maskAnim, mask;
    float velocity, rate;
    u8 rekick, aiming;
  } rows[] = {{5, 2, "hero_walk", Id("hero_aim"), Id("upper"), 1.0f, 60.0f, 1, 1},
              {5, 2, "hero_walk2", 0, 0, 2.5f, 0.0f, 0, 1},  // move and mood of the row before
              {0, 0, "hero_odd", 0, 0, 1.0f, 0.0f, 0, 0}};   // rows without an anim skipped
  for (int i = 0; i < 3; ++i) {
    const AnimTableDescRow& r = d->rows[i];
    EXPECT_EQ(r.move, rows[i].move) << i;
    EXPECT_EQ(r.mood, rows[i].mood) << i;
    EXPECT_EQ(u32(r.anim), Id(rows[i].anim)) << i;
    EXPECT_EQ(u32(r.maskAnim), rows[i].maskAnim) << i;
    EXPECT_EQ(r.mask.id(), rows[i].mask) << i;
    EXPECT_EQ(f32(r.velocity), rows[i].velocity) << i;
    EXPECT_EQ(f32(r.blendRate), rows[i].rate) << i;
    EXPECT_EQ(r.randomRekick, rows[i].rekick) << i;
    EXPECT_EQ(r.maskAiming, rows[i].aiming) << i;
  }
}

// All rows are alternatives for "idle" and differ only in their anim, a0, a1 and so on, which
// shows which ones were kept.
std::string ManyRows(int n) {
  std::string text = "<descriptors><animtable name=\"many\">";
  for (int i = 0; i < n; ++i) text += "<set move=\"idle\" anim=\"a" + std::to_string(i) + "\"/>";
  return text + "</animtable></descriptors>";
}

// A binary descriptor file of one record.
ImageBuilder BinaryFile(u32 id, u32 type, const void* data, u32 size) {
  ImageBuilder b;
  // The header takes 28 bytes: four words, two half words and two more words, the last being the
  // size of the record that follows.
  b.U32(DescMgr::BINARY_MAGIC).U32(id).U32(type).U32(0).U16(1).U16(0).U32(0).U32(size);
  b.Bytes(data, size);
  return b;
}

// The limit of 70 rows applies on both ways in. The parser warns and drops the rest, and a binary
// record with a larger count is read only up to the limit.
TEST_F(AnimDescTest, RowsPastSeventyAreSkippedAndBinaryMatchesXML) {
  const std::string said = AddXML(ManyRows(71));
  EXPECT_NE(said.find("more than 70 rows"), std::string::npos) << said;
  const AnimTableDesc* xml = Table("many");
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(u32(xml->count), 70u);
  // Rows are kept from the front, so the last one is a69 and a70 is the one lost.
  EXPECT_EQ(u32(xml->rows[69].anim), Id("a69"));

  // The same bytes as a binary record, but claiming 200 rows: 70 are read.
  AnimTableDesc copy;
  std::memcpy(&copy, xml, sizeof copy);
  copy.count = 200;
  ImageBuilder file = BinaryFile(Id("binary"), Id("animtable"), &copy, sizeof copy);
  DescMgr::LoadFile(reinterpret_cast<const char*>(file.Data()), int(file.Size()));
  const AnimTableDesc* bin = Table("binary");
  ASSERT_NE(bin, nullptr);
  // The comparison leaves out the first four bytes, which hold the count, because the copy claims
  // 200 there.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const u8*>(bin) + 4, reinterpret_cast<const u8*>(xml) + 4, sizeof copy - 4),
            0);
  EXPECT_EQ(AnimTableDesc_NumRows(bin), 70);
  AnimTable* table = AnimTableMgr::GetAnimTable(int(Id("binary")));
  ASSERT_NE(table, nullptr);
  int seen = 0;
  SysRand_Seed(3);
  // With up to 200 rows claimed, a search that went by the raw count could leave the array. Each
  // of the 400 random draws must find a row.
  for (int i = 0; i < 400; ++i) seen += table->SearchHash(1, 0) != nullptr;
  EXPECT_EQ(seen, 400);
}

// The middle entry names a bone that doesn't exist. It is skipped, so the two others end up next
// to each other at positions 0 and 1.
const char* const kMaskXML =
    "<descriptors><characterblendmask name=\"Upper\">"
    "<mask bone=\"spine\" value=\"0.5\"/><mask bone=\"no such bone\" value=\"1\"/><mask bone=\"l hand\" value=\"1\"/>"
    "</characterblendmask></descriptors>";

// A row's mask starts as an identifier and becomes an address when the registry is fixed up. The
// test covers the states before and after, a second fix-up, and a record that brings a stale
// address from a file.
TEST_F(AnimDescTest, MasksFromXMLResolveOnceInTables) {
  AddXML(kMaskXML);
  const CharacterBlendMaskDesc* mask = Mask("upper");
  ASSERT_NE(mask, nullptr);
  EXPECT_STREQ(mask->name, "upper");
  ASSERT_EQ(u32(mask->count), 2u);
  EXPECT_EQ(u16(mask->boneType[0]), 32);
  EXPECT_EQ(f32(mask->weight[0]), 0.5f);
  EXPECT_EQ(u16(mask->boneType[1]), 40);

  AddXML(kTableXML);
  const AnimTableDesc* d = Table("hero");
  EXPECT_EQ(AnimTableDesc_Mask(&d->rows[0]), nullptr);  // not yet fixed up
  DescMgr::Fixup();
  EXPECT_EQ(AnimTableDesc_Mask(&d->rows[0]), mask);
  EXPECT_EQ(AnimTableDesc_Mask(&d->rows[1]), nullptr);  // no mask named
  // The next file's pass must not take the address for an identifier.
  AddXML(ManyRows(1));
  // Fixup goes over the rows from the earlier file again, and the one already resolved must keep
  // pointing to the same mask.
  DescMgr::Fixup();
  EXPECT_EQ(AnimTableDesc_Mask(&d->rows[0]), mask);

  // The same row read from a binary file holds the mask's address with its
  // flag set: from a file that word is an identifier (which names no mask)
  // and the flag the running game's, whatever the bytes say.
  ImageBuilder file = BinaryFile(Id("copied"), Id("animtable"), d, sizeof *d);
  DescMgr::LoadFile(reinterpret_cast<const char*>(file.Data()), int(file.Size()));
  DescMgr::Fixup();
  ASSERT_NE(Table("copied"), nullptr);
  EXPECT_EQ(AnimTableDesc_Mask(&Table("copied")->rows[0]), nullptr);

  AnimTable::AnimData out;
  // Made after the fix-up, so the table's answers can carry the resolved mask.
  AnimTable* table = AnimTableMgr::GetAnimTable(int(Id("hero")));
  ASSERT_NE(table, nullptr);
  // A second request returns the same table and builds no new one.
  EXPECT_EQ(AnimTableMgr::GetAnimTable(int(Id("hero"))), table);
  // (walkfwd, afraid) has two rows; only the first names the mask.
  int masked = 0;
  // Which of the two rows answers is random, so the loop checks that each answer pairs the right
  // mask with its anim. Over 64 draws the masked row should come up at least once.
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(table->GetAnimData(&out, 5, 2, 0), 1);
    EXPECT_EQ(out.mask, out.anim == Id("hero_walk") ? mask : nullptr);
    masked += out.mask != nullptr;
  }
  EXPECT_GT(masked, 0);
}

// The stored name is cut to 63 characters and a terminating zero, and the mask keeps 64 bones. The
// excess is dropped and the record is still usable.
TEST_F(AnimDescTest, MaskNamesAndRowsAreCut) {
  std::string text = "<descriptors><characterblendmask name=\"" + std::string(100, 'm') + "\">";
  for (int i = 0; i < 70; ++i) text += "<mask bone=\"" + std::string(apzSkelBoneNames[i]) + "\" value=\"1\"/>";
  AddXML(text + "</characterblendmask></descriptors>");
  // The record is found under the hash of the full 100 characters, so the cut affects only the
  // stored text and not the identifier.
  const CharacterBlendMaskDesc* mask = Mask(std::string(100, 'm').c_str());
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(std::strlen(mask->name), 63u);
  EXPECT_EQ(u32(mask->count), 64u);
  // The bones are added in the order of the name table, so the last one kept is type 63.
  EXPECT_EQ(u16(mask->boneType[63]), 63);
}

// These two types have no struct here, so the test reads the records as raw big-endian words at
// fixed offsets.
TEST_F(AnimDescTest, GenericTypesReadCapsulesAndTheSkeleton) {
  AddXML(
      "<descriptors><charactercollision name=\"hitbox\">"
      "<capsule bone=\"l hand\" zone=\"head\" length=\"0.5\" radius=\"0.25\" offset=\"1\"/>"
      "<capsule bone=\"pelvis\" zone=\"body\"/>"
      "</charactercollision>"
      "<animtablemgr name=\"animtablemgr\"><referance skeleton=\"hero_skel\"/></animtablemgr></descriptors>");
  const auto* rec = static_cast<const u8*>(DescMgr::FindID(int(Id("hitbox")), int(Id("charactercollision"))));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(BE_Read<u32>(rec), 2u);
  // The capsules start after the count and take 20 bytes each: bone type, zone, length, radius and
  // offset. The second therefore begins at byte 24, where the pelvis appears as type 31.
  EXPECT_EQ(BE_Read<u32>(rec + 4), 40u);
  EXPECT_EQ(BE_Read<u32>(rec + 8), 2u);
  EXPECT_EQ(BE_Read<f32>(rec + 12), 0.5f);
  EXPECT_EQ(BE_Read<f32>(rec + 20), 1.0f);
  EXPECT_EQ(BE_Read<u32>(rec + 24), 31u);
  const auto* mgr = static_cast<const u8*>(DescMgr::FindID(int(Id("animtablemgr")), int(Id("animtablemgr"))));
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(BE_Read<u32>(mgr), Id("hero_skel"));
}

// The caches have fixed sizes: 20 tables, 16 masks and 64 translation tables. When one is full, a
// new request gets null, and callers have to expect that.
TEST_F(AnimDescTest, CachesEndAtTheirLimits) {
  EXPECT_EQ(AnimTableMgr::GetAnimTable(int(Id("missing"))), nullptr);
  for (int i = 0; i < 21; ++i)
    AddXML("<descriptors><animtable name=\"t" + std::to_string(i) + "\"><set anim=\"x\"/></animtable></descriptors>");
  for (int i = 0; i < 20; ++i)
    EXPECT_NE(AnimTableMgr::GetAnimTable(int(Id(("t" + std::to_string(i)).c_str()))), nullptr);
  EXPECT_EQ(AnimTableMgr::GetAnimTable(int(Id("t20"))), nullptr);
  EXPECT_NE(AnimTableMgr::GetAnimTable(int(Id("t3"))), nullptr);  // cached ones still answer

  ImageBuilder skel = BoneArrayRecord({{255, 30}});
  auto* bones = reinterpret_cast<BoneArray*>(skel.Data());
  // All 17 masks are zeroed and identical, yet each takes an entry of its own. The cache must
  // therefore tell them apart by address and not by content.
  std::vector<CharacterBlendMaskDesc> masks(17);
  for (CharacterBlendMaskDesc& m : masks) std::memset(&m, 0, sizeof m);
  for (int i = 0; i < 16; ++i) EXPECT_NE(AnimTableMgr::GetMask(&masks[size_t(i)], bones), nullptr);
  EXPECT_EQ(AnimTableMgr::GetMask(&masks[16], bones), nullptr);
  // A full cache still answers for a mask it already holds.
  EXPECT_NE(AnimTableMgr::GetMask(&masks[0], bones), nullptr);

  ImageBuilder other = BoneArrayRecord({{255, 30}});
  auto* to = reinterpret_cast<BoneArray*>(other.Data());
  // The same object is used throughout and only its hash changes, so these entries are told apart
  // by the hash of the bone types. Changing a skeleton's bones without its hash would bring back
  // the old table.
  for (u32 i = 0; i < 64; ++i) {
    to->boneTypesHash = 0x1000 + i;
    EXPECT_NE(AnimTableMgr::GetTranslationTable(bones, to), nullptr) << i;
  }
  to->boneTypesHash = 0x2000;
  EXPECT_EQ(AnimTableMgr::GetTranslationTable(bones, to), nullptr);
  // The type-to-bone tables draw on the same 64 entries, so this request fails as well.
  EXPECT_EQ(AnimTableMgr::GetTypesToBoneTranslationTable(to), nullptr);
}

// Bones are paired by type and never by position. The tables go from skeleton to mask, to
// animation, from type to bone, and from one skeleton to another.
TEST_F(AnimDescTest, MasksAndTranslationsMatchBonesByType) {
  // A skeleton of root, spine, l hand and a bone type the animation lacks.
  ImageBuilder skel = BoneArrayRecord({{255, 30}, {0, 32}, {1, 40}, {1, 100}}, {}, 0x5151);
  auto* bones = reinterpret_cast<BoneArray*>(skel.Data());
  AddXML(kMaskXML);
  const float* w = AnimTableMgr::GetMask(Mask("upper"), bones);
  ASSERT_NE(w, nullptr);
  // There is one weight for each bone of the skeleton. Bones the mask doesn't mention get 0, here
  // the root and the bone of type 100.
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1], 0.5f);
  EXPECT_EQ(w[2], 1.0f);
  EXPECT_EQ(w[3], 0.0f);
  EXPECT_EQ(AnimTableMgr::GetMask(Mask("upper"), bones), w);

  // The animation's slots carry types 0 to 63 with two slots each: 30 and 32
  // and 40 are found, 100 is not.
  ImageBuilder animImage = SkelAnimRecord(0xFFFFFFFF, std::vector<SlotSpec>(64, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
  auto* anim = reinterpret_cast<SkelAnim*>(animImage.Data());
  const u16* toAnim = AnimTableMgr::GetTranslationTable(bones, anim);
  ASSERT_NE(toAnim, nullptr);
  // The value for a missing partner is 0xFFFF, which is -1 when the table is read as signed
  // shorts.
  const u16 wantToAnim[] = {30, 32, 40, 0xFFFF};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(toAnim[i], wantToAnim[i]) << i;
  EXPECT_EQ(AnimTableMgr::GetTranslationTable(bones, anim), toAnim);

  // This table runs the other way: it is indexed by bone type and gives the bone's position in the
  // skeleton. Type 40 is bone 2, and types the skeleton lacks give 0xFFFF.
  const u16* types = AnimTableMgr::GetTypesToBoneTranslationTable(bones);
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types[30], 0);
  EXPECT_EQ(types[40], 2);
  EXPECT_EQ(types[0], 0xFFFF);
  EXPECT_EQ(types[238], 0xFFFF);

  ImageBuilder smallImage = BoneArrayRecord({{255, 40}, {0, 30}}, {}, 0x7777);
  // The small skeleton has a hash of its own, 0x7777 against 0x5151, so its table is not confused
  // with one cached for the first skeleton.
  const u16* toSmall = AnimTableMgr::GetTranslationTable(bones, reinterpret_cast<BoneArray*>(smallImage.Data()));
  ASSERT_NE(toSmall, nullptr);
  // The small skeleton holds type 40 at position 0 and type 30 at position 1. The root therefore
  // maps to 1 and the hand to 0, while the spine and type 100 have no partner.
  const u16 wantToSmall[] = {1, 0xFFFF, 0, 0xFFFF};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(toSmall[i], wantToSmall[i]) << i;
}

}  // namespace

}  // namespace anim_table_test
