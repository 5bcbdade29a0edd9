// The attack types and the attack listener: which hits it answers, its
// switches and its saved record.
#include <gtest/gtest.h>

#include <cstring>

#include "game/types/AttackListenerComponent.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"

namespace attack_listener_test {

// The gong listens for melee and area attacks only, so range attacks serve as the hits it must
// ignore. The probe beside the listener records the messages that reach the container.
const char* kListenerXml = R"(<archetypes name="listeners">
  <archetype name="gong">
    <component name="l" type="attacklistener">
      <int name="isactive" value="1"/>
      <crc32 name="startmessage" value="on"/><crc32 name="stopmessage" value="off"/>
      <crc32 name="hitmessage" value="ouch"/>
      <list name="attacktypes"><item value="attack_melee"/><item value="attack_aoe"/></list>
    </component>
    <component name="m" type="messageprobe"/>
  </archetype>
</archetypes>)";

class AttackListenerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kListenerXml);
    }
    gong_ = ComponentRig_Make("gong", 0);
    ASSERT_NE(gong_, nullptr);
    listener_ = static_cast<AttackListenerComponent*>(gong_->GetComponentByType(int(AttackListenerComponent::TYPE_ID)));
    ASSERT_NE(listener_, nullptr);
    // The reset sets the switch from "isactive", here on. The log is cleared after it, so nothing
    // sent during the setup counts as an answer.
    listener_->PersistenceReset();
    ComponentRig_Messages().clear();
  }
  void TearDown() override {
    gong_->Release();
    ComponentRig_Down();
  }
  // Counts the hit messages since the log was last cleared; each comparison adds 0 or 1.
  int Ouches() const {
    int n = 0;
    for (const RigMessage& m : ComponentRig_Messages()) n += m.msg == RigId("ouch");
    return n;
  }

  ComponentContainer* gong_ = nullptr;
  AttackListenerComponent* listener_ = nullptr;
};

// The names and their hashes are two tables in the same order, and the index is the bit: entry 0
// stands for 1, entry 1 for 2, entry 2 for 4. Reordering one table alone breaks this.
TEST(AttackTypes, EachNameAndItsCrcStandForOneBit) {
  for (int i = 0; i < ATTACK_TYPES; ++i) {
    SCOPED_TRACE(g_attackTypesStrings[i]);
    EXPECT_EQ(u32(g_attackTypes[i]), RigId(g_attackTypesStrings[i]));
    EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType(u32(g_attackTypes[i])), 1 << i);
  }
  // A hash that is not in the table, zero included, gives no bit.
  EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType(RigId("attack_other")), 0);
  EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType(0), 0);

  struct Case {
    const char* text;
    int bits;
    const char* printed;
  };
  // Upper case and a space are accepted on reading, but printing gives lower case and "|".
  // "attack_none" sets no bit, so nothing is printed for it.
  const Case cases[] = {
      {"attack_melee|attack_aoe", ATTACK_MELEE | ATTACK_AOE, "attack_melee|attack_aoe"},
      {"ATTACK_RANGE attack_magic", ATTACK_RANGE | ATTACK_MAGIC, "attack_range|attack_magic"},
      {"attack_none", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AttackListenerComponent::ParseAttackTypesFromString(c.text), c.bits);
    // Room enough for the longest case, "attack_range|attack_magic", which takes 25 characters and
    // the terminator.
    char text[64];
    AttackListenerComponent::CreateStringFromAttackTypes(c.bits, text);
    EXPECT_STREQ(text, c.printed);
  }
}

TEST_F(AttackListenerTest, ItAnswersTheTypesItListensToOnlyWhileOn) {
  // A shock wave, a sword, then a projectile; a hit of mixed types counts once.
  listener_->Hit(ATTACK_AOE);
  listener_->Hit(ATTACK_MELEE);
  listener_->Hit(ATTACK_RANGE);
  // Three hits but two answers, as the range attack is not on the gong's list.
  EXPECT_EQ(Ouches(), 2);
  // One listed type among the bits is enough for an answer, and a hit gets one answer however many
  // bits it has.
  listener_->Hit(ATTACK_RANGE | ATTACK_MELEE);
  EXPECT_EQ(Ouches(), 3);

  // Switched through the container's messages here and by a direct call further down; both must
  // silence the listener, even for a hit with all four low bits set.
  gong_->SendMsg(int(RigId("off")), 0);
  for (int bits : {int(ATTACK_MELEE), int(ATTACK_AOE), 0xF}) listener_->Hit(bits);
  EXPECT_EQ(Ouches(), 3);
  gong_->SendMsg(int(RigId("on")), 0);
  listener_->Hit(ATTACK_AOE);
  EXPECT_EQ(Ouches(), 4);
  listener_->TurnOff();
  listener_->Hit(ATTACK_AOE);
  EXPECT_EQ(Ouches(), 4);
}

// The record is one big-endian word of four bytes, 1 for on and 0 for off. Save and load both
// return the position just past it, where a next record would begin.
TEST_F(AttackListenerTest, TheRecordHoldsTheOnFlagAndAResetTakesIsActive) {
  listener_->TurnOff();
  u8 record[4];
  EXPECT_EQ(listener_->PersistenceSave(record), record + 4);
  EXPECT_EQ(BE_Read<u32>(record), 0u);
  listener_->TurnOn();
  listener_->PersistenceSave(record);
  EXPECT_EQ(BE_Read<u32>(record), 1u);

  // Turned off before the load, so only the saved 1 can turn it on again.
  listener_->TurnOff();
  EXPECT_EQ(listener_->PersistenceLoad(record), record + 4);
  EXPECT_TRUE(listener_->IsOn());
  std::memset(record, 0, sizeof record);
  listener_->PersistenceLoad(record);
  EXPECT_FALSE(listener_->IsOn());
  // The load of a zero record has just left it off, so the reset must take the 1 of "isactive" and
  // not the last loaded state.
  listener_->PersistenceReset();
  EXPECT_TRUE(listener_->IsOn());
}

}  // namespace attack_listener_test
