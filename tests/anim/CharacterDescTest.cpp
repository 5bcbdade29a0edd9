// The "character" and "characterpalette" descriptors: the XML reader, the
// binary form, the damage fix-up and the palette sections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/character/CharacterDesc.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "entity/DescMgr.h"
#include "tests/anim/DescRig.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"

namespace character_desc_test {

namespace {

// Builds descriptor records from XML text, from binary bytes and through direct calls, then reads
// the stored fields back. Add wraps records in a root element and hands them to the manager, and
// Find fetches one by the identifier of its name. Names are stored as CRC identifiers, so most
// checks compare a field with the identifier of the expected lower-case text. Add runs no fix-up,
// so damage variants stay identifiers until a test calls DescMgr::Fixup. Palette sections are read
// through GetPaletteSection, not through a record pointer.
u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

class CharacterDescTest : public DescRig {
 protected:
  void SetUp() override {
    DescRig::SetUp();
    // The types must be registered before Add, which hands their records to the manager.
    CharacterDesc_Register();
  }
  static void Add(const std::string& records) {
    const std::string text = "<descriptors>" + records + "</descriptors>";
    // Keeps whatever the parser prints out of the test log until Add returns.
    OutputCapture quiet;
    DescMgr::AddXML(text.data(), int(text.size()), 0);
  }
  // The name is hashed as given, so pass it in lower case: the record written as "Hero" is found
  // as "hero".
  static const CharacterDesc* Find(const char* name) {
    return static_cast<const CharacterDesc*>(DescMgr::FindID(int(Id(name)), int(CHARACTERDESC_TYPE_ID)));
  }
};

// Lookups and binary records carry these constants, so they must equal the hashes of the element
// names used in XML.
TEST(CharacterDescLayout, TypeIdentifiersAreTheNamesIdentifiers) {
  EXPECT_EQ(Id("character"), u32(CHARACTERDESC_TYPE_ID));
  EXPECT_EQ(Id("characterpalette"), u32(CHARACTERPALETTEDESC_TYPE_ID));
}

TEST_F(CharacterDescTest, LevelsOfDetailFollowUseLodAndTheSuffixedNames) {
  Add(R"(<character name="Hero" mesh="HeroMesh" limbs="herolimbs" skeleton="heroskel" uselod="yes"
         shadowmapskeleton="heroshadow" shadowmaplimbs="shadowlimbs" alphatype="Cutout" collision="herocoll"/>
         <character name="plain" mesh="heromesh" limbs="herolimbs" skeleton="heroskel"/>
         <character name="bare" mesh="" skeleton="heroskel" uselod="true" shadowmaplimbs="shadowlimbs"/>
         <character name="noskel" mesh="m"/>)");
  const CharacterDesc* hero = Find("hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_STREQ(hero->name, "hero");
  EXPECT_EQ(s32(hero->useLod), 1);
  // With levels in use, the suffix joins the lower-cased name before hashing, so "HeroMesh" at
  // level 2 is stored as the identifier of "heromesh_lod2".
  for (int n = 0; n < 4; ++n) {
    const std::string lod = "_lod" + std::to_string(n);
    EXPECT_EQ(u32(hero->meshId[n]), Id(("heromesh" + lod).c_str())) << n;
    EXPECT_EQ(u32(hero->limbsId[n]), Id(("herolimbs" + lod).c_str())) << n;
    EXPECT_EQ(u32(hero->skeletonId[n]), Id(("heroskel" + lod).c_str())) << n;
  }
  // The shadow skeleton and shadow limbs are hashed without a level suffix, unlike the three
  // arrays above.
  EXPECT_EQ(u32(hero->shadowMapSkeletonId), Id("heroshadow"));
  EXPECT_EQ(u32(hero->shadowMapLimbsId), Id("shadowlimbs"));
  EXPECT_EQ(u32(hero->alphaType), Id("cutout"));
  EXPECT_EQ(u32(hero->collisionId), Id("herocoll"));
  // No attribute sets this field; the reader fills it in itself.
  EXPECT_EQ(f32(hero->one), 1.0f);

  const CharacterDesc* plain = Find("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(u32(plain->meshId[0]), Id("heromesh_lod0"));
  // Without uselod the name still gets the suffix of level 0, and the other three levels stay 0.
  for (int n = 1; n < 4; ++n) {
    EXPECT_EQ(u32(plain->meshId[n]), 0u) << n;
    EXPECT_EQ(u32(plain->limbsId[n]), 0u) << n;
    EXPECT_EQ(u32(plain->skeletonId[n]), 0u) << n;
  }

  // An empty mesh gives no mesh ids; the skeleton's suffix is always formed,
  // and the shadow limbs count only with a shadow skeleton.
  const CharacterDesc* bare = Find("bare");
  ASSERT_NE(bare, nullptr);
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(u32(bare->meshId[n]), 0u) << n;
    EXPECT_EQ(u32(bare->limbsId[n]), 0u) << n;
    EXPECT_EQ(u32(bare->skeletonId[n]), Id(("heroskel_lod" + std::to_string(n)).c_str())) << n;
  }
  EXPECT_EQ(u32(bare->shadowMapLimbsId), 0u);
  // With no skeleton attribute the identifier is that of the suffix alone. It is not 0, so a test
  // against 0 does not reveal a missing skeleton.
  EXPECT_EQ(u32(Find("noskel")->skeletonId[0]), Id("_lod0"));
}

TEST_F(CharacterDescTest, DefaultAnimTableTakesTheFixedIdentifierForAnyTextStartingWithZero) {
  Add(R"(<character name="a" defaultanimtable="0"/><character name="b" defaultanimtable="0abc"/>
         <character name="c"/><character name="d" defaultanimtable="Walker"/>)");
  EXPECT_EQ(u32(Find("a")->defaultAnimTable), u32(CHARACTERDESC_DEFAULT_ANIMTABLE));
  // The first character decides: "0abc" is neither read as a number nor hashed.
  EXPECT_EQ(u32(Find("b")->defaultAnimTable), u32(CHARACTERDESC_DEFAULT_ANIMTABLE));
  // A missing attribute leaves 0, which is different from asking for the default table with "0".
  EXPECT_EQ(u32(Find("c")->defaultAnimTable), 0u);
  EXPECT_EQ(u32(Find("d")->defaultAnimTable), Id("walker"));
}

TEST_F(CharacterDescTest, RowsFillSkinsDamageSkeletonAndRagdollUpToTheirCapacities) {
  std::string skins;
  // One row more than the 21 a record holds. The groups run 0 to 4 and repeat, so row 7 has group
  // 7 % 5 = 2.
  for (int i = 0; i < 22; ++i)
    skins += "<skin name=\"tex" + std::to_string(i) + "\" billboard=\"bb" + std::to_string(i) + "\" group=\"" +
             std::to_string(i % 5) + "\"/>";
  Add(R"(<character name="rows" mesh="m">)" + skins +
      R"(<skeleton offset="0.25"/><damage character="Hurt1"/><damage character="hurt2"/>
         <damage character="hurt3"/><ragdoll name="Floppy"/><other><skin name="hidden"/></other>
         </character><character name="after"/>)");
  const CharacterDesc* d = Find("rows");
  ASSERT_NE(d, nullptr);
  // The last row is dropped without failing the record, and index 20 keeps the last one that fits.
  EXPECT_EQ(s32(d->numSkins), 21);
  EXPECT_EQ(u32(d->skinTexture[20]), Id("tex20"));
  EXPECT_EQ(u32(d->skinBillboard[3]), Id("bb3"));
  EXPECT_EQ(s32(d->skinGroup[7]), 2);
  EXPECT_EQ(f32(d->skeletonOffset), 0.25f);
  // Two variants fit, so "hurt3" is left out while the ragdoll row after it is still read.
  EXPECT_EQ(s32(d->numDamage), 2);
  // Read as an identifier because no fix-up has run yet.
  EXPECT_EQ(d->damage[0].id(), Id("hurt1"));
  EXPECT_EQ(d->damage[1].id(), Id("hurt2"));
  EXPECT_EQ(u32(d->ragdollId), Id("floppy"));
  EXPECT_NE(Find("after"), nullptr);  // the record's end was found past the skipped section
}

TEST_F(CharacterDescTest, ALongNameIsCutToTheRecordsThirtyOneCharacters) {
  const std::string name(60, 'q');
  Add("<character name=\"" + name + "\"/>");
  // The identifier comes from all 60 characters and not from the shortened text, so the full name
  // still finds the record. The stored name cannot be hashed to get the identifier back.
  const CharacterDesc* d = Find(name.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(d->name), name.substr(0, 31));
}

TEST_F(CharacterDescTest, TheBinaryFormLoadsTheXmlFormsBytes) {
  Add(R"(<character name="src" mesh="m" skeleton="s" uselod="1" alphatype="x" defaultanimtable="t">
         <skin name="a" group="3" billboard="b"/><skeleton offset="-1.5"/><damage character="src"/>
         <ragdoll name="r"/></character>)");
  const CharacterDesc* xml = Find("src");
  ASSERT_NE(xml, nullptr);
  ImageBuilder file;
  // The header's identifier differs from the record's own name, so both records can be held at
  // once. Lookup goes by the header, and the name inside the bytes remains "src".
  file.U32(DescMgr::BINARY_MAGIC).U32(Id("copy")).U32(CHARACTERDESC_TYPE_ID).U32(0).U32(0).U32(0);
  file.U32(sizeof(CharacterDesc)).Bytes(xml, sizeof(CharacterDesc));
  DescMgr::LoadFile(reinterpret_cast<const char*>(file.Data()), int(file.Size()));
  const CharacterDesc* bin = Find("copy");
  ASSERT_NE(bin, nullptr);
  // A whole-record comparison also covers the padding and unused rows, so both paths must leave
  // the same bytes there. The XML record is read again after the load, which relies on the manager
  // not moving its records.
  EXPECT_EQ(std::memcmp(bin, xml, sizeof(CharacterDesc)), 0);
}

TEST_F(CharacterDescTest, DamageVariantsResolveOnceAndSurviveALaterFixup) {
  Add(R"(<character name="whole"><damage character="broken"/><damage character="missing"/></character>
         <character name="broken"/>)");
  // Run after both records are in, because "whole" names a variant that comes later in the text.
  DescMgr::Fixup();
  const CharacterDesc* whole = Find("whole");
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(CharacterDesc_Damage(whole, 0), Find("broken"));
  // An unknown name resolves to null instead of keeping its identifier, which would otherwise be
  // taken for a pointer.
  EXPECT_EQ(CharacterDesc_Damage(whole, 1), nullptr);
  // The entries now hold resolved results. A second pass must not look those up as identifiers, or
  // the first variant would be lost.
  DescMgr::Fixup();
  EXPECT_EQ(CharacterDesc_Damage(whole, 0), Find("broken"));
  EXPECT_EQ(CharacterDesc_Damage(whole, 1), nullptr);
  // The record has two variants, so index 2 is out of range and answers null.
  EXPECT_EQ(CharacterDesc_Damage(whole, 2), nullptr);
}

TEST_F(CharacterDescTest, InitSetMeshAndAddSkinBuildARecordInCode) {
  CharacterDesc d;
  // A non-zero fill shows that Init clears the fields itself and does not count on zeroed memory.
  std::memset(&d, 0xAB, sizeof d);
  CharacterDesc_Init(&d, "body", "", "bones", "sl", "", 0);
  EXPECT_EQ(d.name[0], 0);
  EXPECT_EQ(u32(d.meshId[0]), Id("body_lod0"));
  EXPECT_EQ(u32(d.limbsId[0]), 0u);
  // The last argument of Init turns the levels off, so the levels above 0 are empty.
  EXPECT_EQ(u32(d.skeletonId[1]), 0u);
  EXPECT_EQ(u32(d.meshId[3]), 0u);
  EXPECT_EQ(u32(d.shadowMapLimbsId), 0u);
  EXPECT_EQ(s32(d.numSkins), 0);
  EXPECT_EQ(s32(d.numDamage), 0);
  CharacterDesc_SetMesh(&d, 2, "far", "farlimbs");
  // SetMesh hashes the name as it stands, without a level suffix, so any suffix is up to the
  // caller.
  EXPECT_EQ(u32(d.meshId[2]), Id("far"));
  EXPECT_EQ(u32(d.limbsId[2]), Id("farlimbs"));
  CharacterDesc_SetMesh(&d, 4, "nowhere", "");  // no such level: nothing written
  EXPECT_EQ(f32(d.one), 1.0f);
  // AddSkin takes ready identifiers, so plain numbers serve: row 20 holds 100 + 20 = 120, and the
  // last four of the 25 calls add nothing.
  for (int i = 0; i < 25; ++i) CharacterDesc_AddSkin(&d, 100 + i, i % 5, 200 + i);
  EXPECT_EQ(s32(d.numSkins), 21);
  EXPECT_EQ(u32(d.skinTexture[20]), 120u);
  EXPECT_EQ(f32(d.skeletonOffset), 0.0f);  // the row after the skins is untouched
}

TEST_F(CharacterDescTest, PaletteSectionsAnswerTheFirstOfAName) {
  // Starting from -1 shows that both outputs are written even when the lookup fails.
  int first = -1, num = -1;
  EXPECT_EQ(GetPaletteSection(Id("skin"), first, num), 0);  // no palette record
  EXPECT_EQ(first, 0);
  EXPECT_EQ(num, 0);
  Add(R"(<characterpalette name="defaultpalettesection">
           <palsection name="skin" first="16" num="32"/><palsection name="hair" first="64"/>
           <palsection name="skin" first="100" num="8"/></characterpalette>
         <characterpalette name="other"><palsection name="cloth" first="1" num="2"/></characterpalette>)");
  // "hair" has no num and gets 256. The second "skin" row is hidden by the first, and "cloth" is
  // not found because its record is not the default section.
  struct Case {
    const char* name;
    int found, first, num;
  } cases[] = {{"skin", 1, 16, 32}, {"hair", 1, 64, 256}, {"cloth", 0, 0, 0}, {"", 0, 0, 0}};
  for (const Case& c : cases) {
    first = num = -1;
    EXPECT_EQ(GetPaletteSection(Id(c.name), first, num), c.found) << c.name;
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(num, c.num) << c.name;
  }
}

}  // namespace

}  // namespace character_desc_test
