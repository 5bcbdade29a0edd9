// The "aiclass" descriptor: defaults and cosines, faction names both ways, an
// unknown id, and the binary form against the XML form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ai/AiDesc.h"
#include "core/Crc32.h"
#include "platform/TriggerMgr.h"
#include "tests/anim/DescRig.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"

namespace ai_desc_test {

namespace {

// Feeds aiclass records through DescMgr, as XML text and as a binary image, and compares what
// AiClassDesc_Find returns with records built here by hand. The fixture registers the descriptor
// type before a record is added. Whole records are compared byte by byte, so an expected one
// starts from Defaults, which zeroes its memory first. Names are looked up by their hashed id.
u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }
// View angles are kept as cosines, so the expected values are too. The factor is pi / 180.
f32 Cos(f32 degrees) { return std::cos(degrees * 0.017453292f); }

// Factions and object kinds share one set of bits, so a faction name is also accepted in an
// objects field, as the guard record does with "neutral".
const u32 kPlayer = 1u << 30, kEnemies = 1u << 27, kNeutral = 1u << 28, kAlly = 1u << 29, kPerson = 1u;

class AiDescTest : public DescRig {
 protected:
  void SetUp() override {
    DescRig::SetUp();
    // Comes after the rig's own setup and before any record is added, so that the aiclass elements
    // have a type to be read by.
    AiDesc_Register();
  }
  static void Add(const std::string& records) {
    const std::string text = "<descriptors>" + records + "</descriptors>";
    OutputCapture out;
    DescMgr::AddXML(text.data(), int(text.size()), 0);
  }
};

AiClassDesc Defaults() {
  AiClassDesc d;
  // Clears padding as well as fields; without it memcmp could differ on bytes that no field owns.
  std::memset(&d, 0, sizeof d);
  d.hfov = Cos(45);
  d.vfovUpper = Cos(30);
  d.vfovLower = Cos(60);
  d.range = 50;
  d.fadeTime = 1;
  d.lookAhead = 2;
  return d;
}

TEST_F(AiDescTest, DefaultsAndTheHalfAngleCosine) {
  Add(R"(<aiclass name="plain"/><aiclass name="wide"><vision hfov="90" vfovupper="0"/></aiclass>)");
  const AiClassDesc expected = Defaults();
  ASSERT_NE(AiClassDesc_Find(Id("plain")), nullptr);
  EXPECT_EQ(std::memcmp(AiClassDesc_Find(Id("plain")), &expected, sizeof expected), 0);
  EXPECT_EQ(std::memcmp(AiClassDesc_Defaults(), &expected, sizeof expected), 0);
  const AiClassDesc* wide = AiClassDesc_Find(Id("wide"));
  ASSERT_NE(wide, nullptr);
  // hfov is the full angle and is halved: 90 degrees gives cos 45 = 0.7071. vfovupper is taken as
  // it stands, so 0 gives cos 0 = 1.
  EXPECT_FLOAT_EQ(wide->hfov, 0.70710677f);
  EXPECT_FLOAT_EQ(wide->vfovUpper, 1.0f);
  EXPECT_EQ(AiClassDesc_Find(Id("missing")), nullptr);
}

TEST_F(AiDescTest, FactionNamesReadAndPrintBack) {
  Add(R"(<aiclass name="guard"><friends faction="ally|player" objects="person"/><enemies faction="enemies"/>
         <neutral objects="neutral"/><goals function="patrol" init="patrol_init"/></aiclass>)");
  const AiClassDesc* d = AiClassDesc_Find(Id("guard"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->friendsFaction.get(), kAlly | kPlayer);
  EXPECT_EQ(d->friendsObjects.get(), kPerson);
  EXPECT_EQ(d->enemiesFaction.get(), kEnemies);
  EXPECT_EQ(d->neutralObjects.get(), kNeutral);
  EXPECT_EQ(d->goalFunction.get(), Id("patrol"));
  EXPECT_EQ(d->goalInit.get(), Id("patrol_init"));

  char text[256] = {};
  TriggerMgr::CollisionFilterFieldToStr(&d->friendsFaction, text);
  // The order in which the names are printed is left open, so the text is parsed again and the
  // bits are compared.
  EXPECT_EQ(TriggerMgr::ParseCollisionFilterField(text), kAlly | kPlayer) << text;
  EXPECT_NE(std::string(text).find("player"), std::string::npos) << text;
}

TEST_F(AiDescTest, TheBinaryFormHoldsTheXmlFormsBytes) {
  Add(R"(<aiclass name="xml"><worlddb range="30"/><fade time="2.5"/><avoidance lookahead="4"/>
         <animation useturnanimations="1"/><enemies faction="player" objects="person"/>
         <vision hfov="120" vfovlower="45"/><goals function="hunt"/></aiclass>)");
  AiClassDesc d = Defaults();
  d.range = 30;
  d.fadeTime = 2.5f;
  d.lookAhead = 4;
  d.useTurnAnimations = 1;
  d.enemiesFaction = kPlayer;
  d.enemiesObjects = kPerson;
  // The 120 degrees of hfov are halved to 60, while vfovlower keeps its 45.
  d.hfov = Cos(60);
  d.vfovLower = Cos(45);
  d.goalFunction = Id("hunt");
  ImageBuilder file;
  // The record's header is six words: the magic, the name's id, the type id and three zeros. The
  // size of the data and the data itself follow.
  file.U32(DescMgr::BINARY_MAGIC).U32(Id("bin")).U32(AICLASSDESC_TYPE_ID).U32(0).U32(0).U32(0);
  file.U32(sizeof d).Bytes(&d, sizeof d);
  DescMgr::LoadFile(reinterpret_cast<const char*>(file.Data()), int(file.Size()));

  ASSERT_NE(AiClassDesc_Find(Id("xml")), nullptr);
  ASSERT_NE(AiClassDesc_Find(Id("bin")), nullptr);
  EXPECT_EQ(std::memcmp(AiClassDesc_Find(Id("xml")), AiClassDesc_Find(Id("bin")), sizeof d), 0);
  // XML equals binary above and equals the hand-built record here, so all three agree; the first
  // check alone would pass if both forms went wrong alike.
  EXPECT_EQ(std::memcmp(AiClassDesc_Find(Id("xml")), &d, sizeof d), 0);
}

// The sample disc's one class: its enemies slot takes the player's faction and
// explosions, nothing is a friend or neutral, so a trigger matches one slot.
TEST_F(AiDescTest, TheDiscsGuardClass) {
  const std::string text = ReadSourceFile("disc/global/scripts/ai_descs.ddf");
  ASSERT_FALSE(text.empty());
  {
    OutputCapture out;
    DescMgr::AddXML(text.data(), int(text.size()), 0);
  }
  const AiClassDesc* d = AiClassDesc_Find(Id("guard"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->range.get(), 12.0f);
  EXPECT_EQ(d->enemiesFaction.get(), kPlayer);
  EXPECT_EQ(d->enemiesObjects.get(), TriggerMgr::ParseCollisionFilterField("explosion"));
  // Without this an unknown word parsed to 0 would satisfy the comparison above with an empty
  // slot.
  EXPECT_NE(d->enemiesObjects.get(), 0u);
  for (u32 slot : {d->friendsFaction.get(), d->friendsObjects.get(), d->neutralFaction.get(), d->neutralObjects.get()})
    EXPECT_EQ(slot, 0u);
  EXPECT_EQ(d->goalFunction.get(), Id("guard_goals"));
  EXPECT_EQ(d->goalInit.get(), Id("guard_init"));
}

}  // namespace

}  // namespace ai_desc_test
