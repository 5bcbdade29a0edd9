// The "attackdefinition" descriptor: rows at their offsets, the defaults,
// the trigger buttons as names, and the binary form against the XML form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Crc32.h"
#include "game/AttackDefinitionDesc.h"
#include "tests/anim/DescRig.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"

namespace attack_definition_desc_test {

namespace {

// The hash by which records, types and names are looked up; the tests compare stored fields with
// it.
u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

class AttackDefinitionDescTest : public DescRig {
 protected:
  void SetUp() override {
    // The override hides the base's SetUp, so it has to be called here before the type is
    // registered.
    DescRig::SetUp();
    AttackDefinitionDesc_Register();
  }
  static void Add(const std::string& records) {
    // Puts the records under one root element, so a test passes only the records themselves. The
    // length goes along with the text.
    const std::string text = "<descriptors>" + records + "</descriptors>";
    OutputCapture quiet;
    DescMgr::AddXML(text.data(), int(text.size()), 0);
  }
  static const AttackDefinitionDesc* Find(const char* name) {
    // The cast is unchecked and relies on the type id in the lookup. A name that is not found
    // gives null, which the tests assert against first.
    return static_cast<const AttackDefinitionDesc*>(DescMgr::FindID(int(Id(name)), int(ATTACKDEFINITIONDESC_TYPE_ID)));
  }
};

// Both constants are written out as numbers, so this catches a name and its number drifting apart.
TEST_F(AttackDefinitionDescTest, TheTypeIdIsTheCrcOfItsName) {
  EXPECT_EQ(u32(ATTACKDEFINITIONDESC_TYPE_ID), Id("attackdefinition"));
  EXPECT_EQ(u32(ATTACKDEFINITIONDESC_WEAPON_NONE), Id("weapon_none"));
}

TEST_F(AttackDefinitionDescTest, RowsLandAtTheirOffsetsAndTheBinaryFormMatches) {
  Add(R"(<attackdefinition name="slash">
    <attackinfo move="m" outmove="o" inmove="i" animmask="mask" movedist="2.5" dmgmultiplier="3"
                soundeffect="whoosh" triggerbuttons="btn_a|btn_b" attackRange="4" isunlocked="yes"
                isholding="yes" ismovable="yes"/>
    <nextattacks transitionMove="t1" attackdef="kick"/><nextattacks transitionMove="t2" attackdef="spin"/>
    <righthandweapon weapontype="sword" activateeffect="on" deactivateeffect="off"/>
    <headweapon weapontype="helm"/>
  </attackdefinition>)");
  const AttackDefinitionDesc* d = Find("slash");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(u32(d->move), Id("m"));
  EXPECT_EQ(u32(d->outMove), Id("o"));
  EXPECT_EQ(u32(d->inMove), Id("i"));
  EXPECT_EQ(u32(d->animMask), Id("mask"));
  EXPECT_FLOAT_EQ(d->moveDist, 2.5f);
  EXPECT_FLOAT_EQ(d->dmgMultiplier, 3.0f);
  EXPECT_EQ(u32(d->soundEffect), Id("whoosh"));
  // "btn_b" is 0x200000 and "btn_a" is 0x80000, which together make 0x280000.
  EXPECT_EQ(u32(d->triggerButtons), 0x280000u);
  EXPECT_FLOAT_EQ(d->attackRange, 4.0f);
  EXPECT_EQ(u32(d->isUnlocked), 1u);
  EXPECT_EQ(u32(d->isHolding), 1u);
  EXPECT_EQ(u32(d->isMovable), 1u);
  ASSERT_EQ(u32(d->numNextAttacks), 2u);
  // The second entry is read, not the first, so a wrong entry size would show.
  EXPECT_EQ(u32(d->nextAttacks[1].transitionMove), Id("t2"));
  EXPECT_EQ(u32(d->nextAttacks[1].attackDef), Id("spin"));
  const AttackDefinitionWeapon& right = d->weapon[AttackDefinition::RIGHT_HAND];
  EXPECT_EQ(u32(right.weaponType), Id("sword"));
  EXPECT_EQ(u32(right.activateEffect), Id("on"));
  EXPECT_EQ(u32(right.deactivateEffect), Id("off"));
  EXPECT_EQ(u32(d->weapon[AttackDefinition::HEAD].weaponType), Id("helm"));
  // A slot with no element in the XML holds the hash of "weapon_none", not zero.
  EXPECT_EQ(u32(d->weapon[AttackDefinition::LEFT_FOOT].weaponType), u32(ATTACKDEFINITIONDESC_WEAPON_NONE));

  AttackDefinitionDesc copy;
  std::memcpy(&copy, d, sizeof copy);
  ImageBuilder file;
  // The header is the magic, the record's id, its type and three zero words, followed by the size
  // and the bytes. The id is "baked" and not "slash", so the lookup below cannot find the XML
  // record by mistake.
  file.U32(DescMgr::BINARY_MAGIC).U32(Id("baked")).U32(ATTACKDEFINITIONDESC_TYPE_ID).U32(0).U32(0).U32(0);
  file.U32(sizeof copy).Bytes(&copy, sizeof copy);
  DescMgr::LoadFile(reinterpret_cast<const char*>(file.Data()), int(file.Size()));
  const AttackDefinitionDesc* baked = Find("baked");
  ASSERT_NE(baked, nullptr);
  EXPECT_EQ(std::memcmp(baked, &copy, sizeof copy), 0);
}

// Compares the whole record byte by byte, so a default that is missing, or one too many, fails
// even in a field not named here.
TEST_F(AttackDefinitionDescTest, AnEmptyRecordHoldsTheDefaults) {
  Add(R"(<attackdefinition name="bare"/>)");
  const AttackDefinitionDesc* d = Find("bare");
  ASSERT_NE(d, nullptr);
  AttackDefinitionDesc expected;
  // Cleared first, so every field not set below is expected to be zero and any padding has known
  // bytes for the memcmp.
  std::memset(&expected, 0, sizeof expected);
  expected.dmgMultiplier = 1.0f;
  expected.attackRange = 1.0f;
  expected.triggerButtons = 0x200000u;  // "btn_b"
  for (auto& w : expected.weapon) w.weaponType = ATTACKDEFINITIONDESC_WEAPON_NONE;
  EXPECT_EQ(std::memcmp(d, &expected, sizeof expected), 0);
}

// Each case goes both ways, text to bits and bits to text. The printed form is always lower case
// with "|" between names, whatever the input used.
TEST_F(AttackDefinitionDescTest, TriggerButtonsReadAndPrintByTheirNames) {
  struct Case {
    const char* text;
    u32 bits;
    const char* printed;
  };
  // Names may be separated by "|", a comma or a space, and their case is ignored. "dir_left" is
  // the top bit, so with "btn_b" it makes 0x80200000. An unknown name adds no bit.
  const Case cases[] = {
      {"btn_a|btn_b", 0x280000u, "btn_a|btn_b"},
      {"BTN_B, dir_left", 0x80200000u, "btn_b|dir_left"},
      {"shaking_1 btn_minus", 0x1100u, "shaking_1|btn_minus"},
      {"nosuchbutton", 0u, ""},
      {"", 0u, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AttackDefinitionBitField::ParseBitFieldStr(c.text), c.bits);
    char out[256];
    AttackDefinitionBitField::ParseBitFieldToStr(c.bits, out);
    EXPECT_STREQ(out, c.printed);
  }
  // Bits that name no button print nothing: all 32 print the 14 names.
  char out[256];
  AttackDefinitionBitField::ParseBitFieldToStr(0xFFFFFFFFu, out);
  // A doubled separator would mean that a bit without a name had printed an empty one.
  EXPECT_EQ(std::string(out).find("||"), std::string::npos);
  // Reading the text back leaves only the bits that have names: FC holds six, 3C four and 93 four,
  // which makes the 14. The other 18 are lost on the way.
  EXPECT_EQ(AttackDefinitionBitField::ParseBitFieldStr(out), 0xFC3C9300u);
}

}  // namespace

}  // namespace attack_definition_desc_test
