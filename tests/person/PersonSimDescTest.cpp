// The "person" and "personhair" descriptors: defaults, where each key lands,
// the rows of both lists, the filter and attack-type words, and the binary
// form against the XML form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/Crc32.h"
#include "game/types/AttackListenerComponent.h"
#include "person/PersonSimDesc.h"
#include "platform/TriggerMgr.h"
#include "tests/anim/DescRig.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"

namespace person_sim_desc_test {

namespace {

// Records hold names as 32-bit identifiers, so the tests compare with this word and not with text.
// Names written with capitals in the XML are expected to match the lower-case spelling given here.
u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }
// Gives the bit pattern of a float, for exact comparison and for writing it as a word. For
// example, -2.75f becomes 0xC0300000. Copying the bytes avoids reading a float through a pointer
// to another type.
u32 Bits(f32 f) {
  u32 w;
  std::memcpy(&w, &f, 4);
  return w;
}
// Angle keys are given in degrees but stored as cosines, so 60 is held as about 0.5. Results are
// compared bit for bit with the parser's, so doing this sum in double could differ in the last bit
// and fail the tests.
f32 Cos(f32 degrees) { return std::cos(degrees * 0.017453292f); }

class PersonSimDescTest : public DescRig {
 protected:
  void SetUp() override {
    DescRig::SetUp();
    PersonSimDesc_Register();
  }
  // Wraps the records in the root element and returns whatever was printed while they loaded.
  // Tests for row limits search that text for the warning, and the others ignore it.
  static std::string Add(const std::string& records) {
    const std::string text = "<descriptors>" + records + "</descriptors>";
    OutputCapture out;
    DescMgr::AddXML(text.data(), int(text.size()), 0);
    return out.Take();
  }
  // The cast is right because the lookup also takes the type identifier. Tests check the result
  // for null before reading it, as a record that failed to load would not be found.
  static const PersonSimDesc* Person(const char* name) {
    return static_cast<const PersonSimDesc*>(DescMgr::FindID(int(Id(name)), int(PERSONSIMDESC_TYPE_ID)));
  }
  static const PersonHairDesc* Hair(const char* name) {
    return static_cast<const PersonHairDesc*>(DescMgr::FindID(int(Id(name)), int(PERSONHAIRDESC_TYPE_ID)));
  }
  // Builds a file with one record: the magic, the name and type identifiers, three zero words, the
  // size and then the record, which makes 28 bytes before the data. The bytes go in just as they
  // lie in memory, so a test can hand the loader counts that no XML would produce.
  static void LoadBinary(const char* name, u32 type, const void* record, u32 size) {
    ImageBuilder file;
    file.U32(DescMgr::BINARY_MAGIC).U32(Id(name)).U32(type).U32(0).U32(0).U32(0);
    file.U32(size).Bytes(record, size);
    DescMgr::LoadFile(reinterpret_cast<const char*>(file.Data()), int(file.Size()));
  }
};

// The record every key left out gives, written field by field.
PersonSimDesc Defaults() {
  PersonSimDesc d;
  // Clearing comes first because tests compare whole records with memcmp. Fields not set below
  // must be zero, and so must any bytes between fields.
  std::memset(&d, 0, sizeof d);
  d.rayTestBigCapsule = 1;
  d.proxyRadius = 0.4f;
  d.shadowTexture = 0x0B282F9F;
  d.shadowScaleX = 1;
  d.shadowScaleZ = 1;
  d.shadowOffsetY = 0.05f;
  d.maxSpeed = 4;
  d.walkSpeed = 1.5f;
  d.bwdFactor = 0.5f;
  d.strafeFactor = 0.8f;
  d.runFwdThreshold = d.runBwdThreshold = d.runStrafeThreshold = 0.5f;
  d.turnSpeed = 9.43f;
  // Held as a cosine, not as 45, and so is groundThreshold below.
  d.strafeAngle = Cos(45);
  d.analogMoveSpd = 1;
  d.jumpSpeed = d.doubleJumpSpeed = 5;
  d.airExtraGravity = 1;
  d.standSideAccel = d.standFwdAccel = d.moveSideAccel = d.moveFwdAccel = 2;
  d.fallFarSpeed = 6;
  d.fallVeryFarSpeed = 12;
  d.maxGroundDist = 1.5f;
  d.groundExtraGravity = -5;
  d.groundThreshold = Cos(45);
  d.hardSpeed = 10;
  d.veryHardSpeed = 15;
  d.veryHardTime = 1;
  d.veryHardDamage = 0.1f;
  d.damageFactor = 1;
  d.addMaxHealth = 0.2f;
  d.group = d.affectedGroup = 0x10000000;
  d.heatFactor = 1;
  d.poiListenerRadius = 10;
  d.hitOffsetY = 0.6f;
  d.meleeDamage = 1;
  d.stunTime = 6.5f;
  d.rumbleLength = 0.5f;
  d.rumbleForce = 50;
  d.mode = 0x218568E4;
  d.archetype = 0x935FADFC;
  // The defaults fill all the rows although the row count is 0, so unused rows are not zero. A
  // binary record built without this loop would differ from one parsed from XML.
  for (PersonAttackOutcome& row : d.attackOutcomes) {
    row.type = row.attribute = 0xFFFFFFFF;
    row.damageFactor = row.attributeFactor = 1;
  }
  return d;
}

// Ties the constants to the words used in the XML. Changing a constant or its word alone breaks
// the match.
TEST(PersonSimDescLayout, IdentifiersAreTheNamesIdentifiers) {
  EXPECT_EQ(Id("person"), u32(PERSONSIMDESC_TYPE_ID));
  EXPECT_EQ(Id("personhair"), u32(PERSONHAIRDESC_TYPE_ID));
  EXPECT_EQ(Id("normal"), u32(PERSONSIMDESC_MODE_NORMAL));
}

// Leaving a group out and writing it without keys must give the same record, so the defaults can't
// depend on a group being present.
TEST_F(PersonSimDescTest, ARecordWithoutKeysHoldsEveryDefault) {
  Add(R"(<person name="bare"/><person name="empty"><movementmode/><speed/></person>)");
  const PersonSimDesc expected = Defaults();
  for (const char* name : {"bare", "empty"}) {
    const PersonSimDesc* d = Person(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(std::memcmp(d, &expected, sizeof expected), 0) << name;
    EXPECT_EQ(u32(d->mode), 0x218568E4u);
    // The cosine is checked against a literal as well, because the comparison above uses the same
    // Cos helper that built the expected record.
    EXPECT_EQ(Bits(d->strafeAngle), Bits(0.70710677f));
    EXPECT_EQ(PersonSimDesc_NumAttackOutcomes(d), 0);
  }
}

// The kind decides how the text turns into the stored word: the bits of a float, 1 for a true
// switch, the identifier of a name, or the cosine of an angle in degrees.
enum Kind { kFloat, kBool, kCrc, kCos };
struct KeyCase {
  const char* group;
  const char* key;
  Kind kind;
  // Counted in bytes from the start of PersonSimDesc, where the key's 32-bit word is expected.
  size_t offset;
};

#define AT(field) offsetof(PersonSimDesc, field)
// Holds the keys that turn into a single word by one of the four kinds. The group, affectedgroup
// and attackableflags keys combine several names and have their own test below. The name
// extragravity appears under both air and ground, and ishitsubstate under both health and melee,
// with different fields.
const KeyCase kKeys[] = {
    {"object", "rigidbody", kBool, AT(rigidBody)},
    {"object", "horizontalproxy", kBool, AT(horizontalProxy)},
    {"object", "raytestbigcapsule", kBool, AT(rayTestBigCapsule)},
    {"object", "proxylength", kFloat, AT(proxyLength)},
    {"object", "proxyradius", kFloat, AT(proxyRadius)},
    {"spawn", "isspawnwithalpha", kBool, AT(isSpawnWithAlpha)},
    {"bulletphantom", "shape", kCrc, AT(bulletPhantomShape)},
    {"shadow", "texture", kCrc, AT(shadowTexture)},
    {"shadow", "scale_x", kFloat, AT(shadowScaleX)},
    {"shadow", "scale_z", kFloat, AT(shadowScaleZ)},
    {"shadow", "offset_y", kFloat, AT(shadowOffsetY)},
    {"speed", "max", kFloat, AT(maxSpeed)},
    {"speed", "walk", kFloat, AT(walkSpeed)},
    {"speed", "bwdfactor", kFloat, AT(bwdFactor)},
    {"speed", "strafefactor", kFloat, AT(strafeFactor)},
    {"speed", "runfwdthreshold", kFloat, AT(runFwdThreshold)},
    {"speed", "runbwdthreshold", kFloat, AT(runBwdThreshold)},
    {"speed", "runstrafethreshold", kFloat, AT(runStrafeThreshold)},
    {"speed", "TurnSpeed", kFloat, AT(turnSpeed)},
    {"speed", "strafeangle", kCos, AT(strafeAngle)},
    {"speed", "analogmovespd", kBool, AT(analogMoveSpd)},
    {"air", "jumpspeed", kFloat, AT(jumpSpeed)},
    {"air", "doublejumpspeed", kFloat, AT(doubleJumpSpeed)},
    {"air", "extragravity", kFloat, AT(airExtraGravity)},
    {"air", "standsideaccel", kFloat, AT(standSideAccel)},
    {"air", "standfwdaccel", kFloat, AT(standFwdAccel)},
    {"air", "movesideaccel", kFloat, AT(moveSideAccel)},
    {"air", "movefwdaccel", kFloat, AT(moveFwdAccel)},
    {"air", "hitdifficulty", kFloat, AT(hitDifficulty)},
    {"air", "fallfarspeed", kFloat, AT(fallFarSpeed)},
    {"air", "fallveryfarspeed", kFloat, AT(fallVeryFarSpeed)},
    {"air", "votagfall", kCrc, AT(voTagFall)},
    {"air", "votagjump", kCrc, AT(voTagJump)},
    {"air", "votagdoublejump", kCrc, AT(voTagDoubleJump)},
    {"ground", "maxgrounddist", kFloat, AT(maxGroundDist)},
    {"ground", "extragravity", kFloat, AT(groundExtraGravity)},
    {"ground", "groundthreshold", kCos, AT(groundThreshold)},
    {"ground", "footstepsounds", kBool, AT(footstepSounds)},
    {"land", "hardspeed", kFloat, AT(hardSpeed)},
    {"land", "veryhardspeed", kFloat, AT(veryHardSpeed)},
    {"land", "veryhardtime", kFloat, AT(veryHardTime)},
    {"land", "veryharddamage", kFloat, AT(veryHardDamage)},
    {"land", "votagveryhard", kCrc, AT(voTagVeryHard)},
    {"health", "slingshotattackable", kBool, AT(slingshotAttackable)},
    {"health", "ismeleereflectdamage", kBool, AT(isMeleeReflectDamage)},
    {"health", "hurtbyfumes", kBool, AT(hurtByFumes)},
    {"health", "hurtbyexplosions", kBool, AT(hurtByExplosions)},
    {"health", "hurtbyzones", kBool, AT(hurtByZones)},
    {"health", "damagefactor", kFloat, AT(damageFactor)},
    {"health", "votaghit", kCrc, AT(voTagHit)},
    {"health", "ishitsubstate", kBool, AT(isHitSubstate)},
    {"health", "adjustment", kFloat, AT(adjustment)},
    {"health", "addmaxhealth", kFloat, AT(addMaxHealth)},
    {"triggers", "attract", kBool, AT(attract)},
    {"triggers", "heatfactor", kFloat, AT(heatFactor)},
    {"triggers", "poi_listener_radius", kFloat, AT(poiListenerRadius)},
    {"specialeffects", "body", kCrc, AT(bodyEffect)},
    {"specialeffects", "eyecenter", kCrc, AT(eyeCenterEffect)},
    {"specialeffects", "eyeleft", kCrc, AT(eyeLeftEffect)},
    {"specialeffects", "eyeright", kCrc, AT(eyeRightEffect)},
    {"specialeffects", "handleft", kCrc, AT(handLeft)},
    {"specialeffects", "handright", kCrc, AT(handRight)},
    {"specialeffects", "footleft", kCrc, AT(footLeft)},
    {"specialeffects", "footright", kCrc, AT(footRight)},
    {"specialeffects", "head", kCrc, AT(head)},
    {"specialeffects", "spawneffect", kCrc, AT(spawnEffect)},
    {"specialeffects", "deatheffect", kCrc, AT(deathEffect)},
    {"specialeffects", "mirrorcharacter", kBool, AT(mirrorCharacter)},
    {"specialeffects", "hiteffect", kCrc, AT(hitEffect)},
    {"specialeffects", "stunned", kCrc, AT(stunnedEffect)},
    {"specialeffects", "stunoffsety", kFloat, AT(stunOffsetY)},
    {"specialeffects", "hitoffsety", kFloat, AT(hitOffsetY)},
    {"melee", "ishitsubstate", kBool, AT(meleeIsHitSubstate)},
    {"melee", "damage", kFloat, AT(meleeDamage)},
    {"melee", "votag", kCrc, AT(meleeVoTag)},
    {"melee", "headattack", kCrc, AT(headAttack)},
    {"melee", "lefthandattack", kCrc, AT(leftHandAttack)},
    {"melee", "righthandattack", kCrc, AT(rightHandAttack)},
    {"melee", "meleehitsound", kCrc, AT(meleeHitSound)},
    {"melee", "meleeattacksound", kCrc, AT(meleeAttackSound)},
    {"stun", "ismeleehitstun", kBool, AT(isMeleeHitStun)},
    {"stun", "slingshotstun", kBool, AT(slingshotStun)},
    {"stun", "stuntime", kFloat, AT(stunTime)},
    {"stun", "stunanim", kCrc, AT(stunAnim)},
    {"sound", "deathbottomlesspit", kCrc, AT(deathBottomlessPit)},
    {"sound", "deathtemptation", kCrc, AT(deathTemptation)},
    {"sound", "2ddeathbottomlesspit", kCrc, AT(deathBottomlessPit2d)},
    {"sound", "2ddeathtemptation", kCrc, AT(deathTemptation2d)},
    {"sound", "jumpingsound", kCrc, AT(jumpingSound)},
    {"rumble", "length", kFloat, AT(rumbleLength)},
    {"rumble", "force", kFloat, AT(rumbleForce)},
    {"movementmode", "mode", kCrc, AT(mode)},
    {"hair", "hairdesc", kCrc, AT(hairDesc)},
    {"hair", "hairmarker", kCrc, AT(hairMarker)},
    {"hair", "haircomponent", kCrc, AT(hairComponent)},
    {"Properties", "archetype", kCrc, AT(archetype)},
};
#undef AT

// Each key, alone in its group, changes its own word and nothing else; keys
// that share a name in two groups land in their own group's word.
TEST_F(PersonSimDescTest, EachKeyWritesItsOwnWordOnly) {
  const PersonSimDesc defaults = Defaults();
  for (const KeyCase& c : kKeys) {
    // Joining group and key keeps the record names apart where two groups share a key, as in
    // "air.extragravity" and "ground.extragravity". All these records are loaded side by side.
    const std::string name = std::string(c.group) + "." + c.key;
    // -2.75 has an exact binary form, so no rounding can blur the comparison. The capitals in
    // Some_Name check that names are folded to lower case before the identifier is made.
    const char* text = c.kind == kFloat ? "-2.75" : c.kind == kBool ? "yes" : c.kind == kCos ? "60" : "Some_Name";
    Add("<person name=\"" + name + "\"><" + c.group + " " + c.key + "=\"" + text + "\"/></person>");
    const PersonSimDesc* d = Person(name.c_str());
    ASSERT_NE(d, nullptr) << name;
    PersonSimDesc expected = defaults;
    const u32 word = c.kind == kFloat  ? Bits(-2.75f)
                     : c.kind == kBool ? 1u
                     : c.kind == kCos  ? Bits(Cos(60))
                                       : Id("some_name");
    // The expected record is the default one with a single word replaced. It is written in
    // big-endian order, as the record stores it, so a plain assignment through a u32 pointer would
    // be wrong on a little-endian machine.
    BE_Write<u32>(reinterpret_cast<u8*>(&expected) + c.offset, word);
    // Comparing the full record catches a key that also writes to a neighbour, which a check of
    // the one field would miss.
    EXPECT_EQ(std::memcmp(d, &expected, sizeof expected), 0) << name;
  }
}

// The name lists accept both "|" and a comma with a space, in either letter case. A name that
// isn't known, such as bogus, adds no bits and doesn't spoil the others, and attack_none adds none
// either.
TEST_F(PersonSimDescTest, FilterAndAttackTypeWordsParseTheirNames) {
  Add(R"(<person name="p"><triggers group="Enemies|player" attract="1"/>
         <melee affectedgroup="ally, bogus"/><health attackableflags="attack_melee|ATTACK_AOE|attack_none"/>
         </person><person name="none"><triggers group=""/><health attackableflags=""/></person>)");
  const PersonSimDesc* d = Person("p");
  ASSERT_NE(d, nullptr);
  // The name player stands for bit 30, joined here with the bits of enemies. The default group bit
  // 0x10000000 is replaced by the parsed value, not added to it.
  EXPECT_EQ(u32(d->group), u32(TriggerMgr::ParseCollisionFilterStr("enemies")) | (1u << 30));
  EXPECT_EQ(u32(d->affectedGroup), u32(TriggerMgr::ParseCollisionFilterStr("ally")));
  EXPECT_EQ(u32(d->attackableFlags), u32(ATTACK_MELEE | ATTACK_AOE));
  EXPECT_EQ(u32(d->attract), 1u);
  const PersonSimDesc* none = Person("none");
  ASSERT_NE(none, nullptr);
  // A key that is present but blank gives 0, whereas a missing key leaves the default 0x10000000.
  EXPECT_EQ(u32(none->group), 0u);
  EXPECT_EQ(u32(none->attackableFlags), 0u);

  // The function isn't told how large the buffer is, so the caller must leave enough room. The
  // longest text here takes 25 characters and its terminator.
  char text[64];
  // The bits 0x30 have no names and drop out of the text, so parsing it again gives the two named
  // flags and not the original value.
  AttackListenerComponent::CreateStringFromAttackTypes(ATTACK_RANGE | ATTACK_MAGIC | 0x30, text);
  EXPECT_STREQ(text, "attack_range|attack_magic");
  EXPECT_EQ(AttackListenerComponent::ParseAttackTypesFromString(text), ATTACK_RANGE | ATTACK_MAGIC);
  AttackListenerComponent::CreateStringFromAttackTypes(0, text);
  EXPECT_STREQ(text, "");
}

// The loop adds nine rows to the first two, which makes eleven, one more than fit. From index 2 on
// a row's damage factor equals its index, so the value shows which row landed where.
TEST_F(PersonSimDescTest, AttackOutcomeRowsFillInOrderUpToTen) {
  std::string rows = R"(<attackoutcome damagefactor="0.5"/>
      <attackoutcome type="attack_melee" attribute="stun" damagefactor="2" attributefactor="-3"/>)";
  for (int i = 2; i < 11; ++i) rows += "<attackoutcome damagefactor=\"" + std::to_string(i) + "\"/>";
  const std::string said = Add("<person name=\"p\"><attackoutcomes/>" + rows + "</person>");
  // The surplus row is reported and dropped, while the record itself still loads with the first
  // ten.
  EXPECT_NE(said.find("more than 10 <attackoutcome> rows"), std::string::npos) << said;
  const PersonSimDesc* d = Person("p");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(PersonSimDesc_NumAttackOutcomes(d), 10);
  // Row 0 is the one with just a damage factor, so the <attackoutcomes/> element before it took up
  // no row. Its other fields keep the row defaults.
  const PersonAttackOutcome& bare = d->attackOutcomes[0];
  EXPECT_EQ(u32(bare.type), 0xFFFFFFFFu);
  EXPECT_EQ(u32(bare.attribute), 0xFFFFFFFFu);
  EXPECT_EQ(f32(bare.damageFactor), 0.5f);
  EXPECT_EQ(f32(bare.attributeFactor), 1.0f);
  const PersonAttackOutcome& full = d->attackOutcomes[1];
  // The type is kept as a 32-bit identifier, not as the ATTACK_MELEE bit that attackableflags
  // makes from the same word.
  EXPECT_EQ(u32(full.type), 0x11ABFEA5u);
  EXPECT_EQ(u32(full.attribute), 0xF374D10Eu);
  EXPECT_EQ(f32(full.damageFactor), 2.0f);
  EXPECT_EQ(f32(full.attributeFactor), -3.0f);
  // The last row that fits holds 9. The row with 10 came after it and must not have overwritten
  // it.
  EXPECT_EQ(f32(d->attackOutcomes[9].damageFactor), 9.0f);
}

// Fifty rows are written, a0 to a48 and a bare one, and the first 48 are kept. The number in each
// name equals its index, so the loop below can check both the order and the pairing.
TEST_F(PersonSimDescTest, HairRowsLeaveTheirMiddleWordZero) {
  std::string rows;
  for (int i = 0; i < 49; ++i)
    rows += "<animationxref characteranim=\"a" + std::to_string(i) + "\" hairanim=\"h" + std::to_string(i) + "\"/>";
  const std::string said =
      Add("<personhair name=\"hair\"><hair hairchardesc=\"HairChar\" hairanimdesc=\"hairtable\"/>" + rows +
          "<animationxref/></personhair><personhair name=\"bald\"/>");
  EXPECT_NE(said.find("more than 48 <animationxref> rows"), std::string::npos) << said;
  const PersonHairDesc* h = Hair("hair");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(u32(h->hairCharDesc), Id("hairchar"));
  EXPECT_EQ(u32(h->hairAnimDesc), Id("hairtable"));
  ASSERT_EQ(PersonHairDesc_NumAnimXRefs(h), 48);
  for (int i = 0; i < 48; ++i) {
    const PersonHairXRef& row = h->animXRefs[i];
    EXPECT_EQ(u32(row.characterAnim), Id(("a" + std::to_string(i)).c_str())) << i;
    EXPECT_EQ(u32(row.unused), 0u) << i;
    EXPECT_EQ(u32(row.hairAnim), Id(("h" + std::to_string(i)).c_str())) << i;
  }
  // Unlike a person, a hair record has no defaults other than zero, so an element with nothing but
  // a name must come out all zero.
  PersonHairDesc zero;
  std::memset(&zero, 0, sizeof zero);
  ASSERT_NE(Hair("bald"), nullptr);
  EXPECT_EQ(std::memcmp(Hair("bald"), &zero, sizeof zero), 0);
}

// The same person, written as XML and as a binary record built field by
// field, is the same 576 bytes; so is the hair record.
TEST_F(PersonSimDescTest, TheBinaryFormHoldsTheXmlFormsBytes) {
  // Keys from many groups are mixed here, including extragravity in both air and ground, and the
  // rest is left to the defaults.
  Add(R"(<person name="xml"><object rigidbody="1" proxylength="0.9" proxyradius="0.35"/>
         <speed max="6" strafeangle="30" TurnSpeed="3"/><air extragravity="-2"/><ground extragravity="4"/>
         <triggers group="player" attract="yes"/><health attackableflags="attack_magic" damagefactor="0.5"/>
         <specialeffects spawneffect="sparkle" handright="sword"/><hair hairdesc="mop"/>
         <Properties archetype="hero_body"/><attackoutcomes/><attackoutcome attribute="stun" attributefactor="0"/>
         </person>
         <personhair name="mop"><hair hairchardesc="mopchar"/><animationxref characteranim="run" hairanim="mop_run"/>
         </personhair>)");
  // Starts from the defaults because a binary record is complete: the values that the XML form
  // fills in for missing keys have to be written out here.
  PersonSimDesc person = Defaults();
  person.rigidBody = 1;
  person.proxyLength = 0.9f;
  person.proxyRadius = 0.35f;
  person.maxSpeed = 6;
  person.strafeAngle = Cos(30);
  person.turnSpeed = 3;
  person.airExtraGravity = -2;
  person.groundExtraGravity = 4;
  // The named group takes the place of the default bit 28, so this is an assignment and not an OR.
  person.group = 1u << 30;
  person.attract = 1;
  person.attackableFlags = ATTACK_MAGIC;
  person.damageFactor = 0.5f;
  person.spawnEffect = Id("sparkle");
  person.handRight = Id("sword");
  person.hairDesc = Id("mop");
  person.archetype = Id("hero_body");
  // The count must be set by hand to match the one row filled in below. In the XML form it comes
  // from the rows themselves.
  person.numAttackOutcomes = 1;
  person.attackOutcomes[0].attribute = Id("stun");
  // An explicit 0 must survive as 0 and not be taken for a missing key, whose default is 1. The
  // row's type and damage factor keep their defaults.
  person.attackOutcomes[0].attributeFactor = 0;
  LoadBinary("bin", PERSONSIMDESC_TYPE_ID, &person, sizeof person);

  PersonHairDesc hair;
  std::memset(&hair, 0, sizeof hair);
  hair.hairCharDesc = Id("mopchar");
  hair.numAnimXRefs = 1;
  hair.animXRefs[0].characterAnim = Id("run");
  hair.animXRefs[0].hairAnim = Id("mop_run");
  LoadBinary("binhair", PERSONHAIRDESC_TYPE_ID, &hair, sizeof hair);

  ASSERT_NE(Person("xml"), nullptr);
  ASSERT_NE(Person("bin"), nullptr);
  // Both sides are read back from the manager, so this checks the binary loader as well as the XML
  // parser.
  EXPECT_EQ(std::memcmp(Person("xml"), Person("bin"), sizeof(PersonSimDesc)), 0);
  ASSERT_NE(Hair("mop"), nullptr);
  ASSERT_NE(Hair("binhair"), nullptr);
  EXPECT_EQ(std::memcmp(Hair("mop"), Hair("binhair"), sizeof(PersonHairDesc)), 0);
}

// A binary record carries whatever its writer put in its counts; readers
// walk only the rows the record has.
TEST_F(PersonSimDescTest, RowCountsPastTheRecordAreCut) {
  PersonSimDesc person = Defaults();
  // As a signed number this is -2147483647, which a signed comparison with 10 would let through as
  // small. Expecting 10 below means that the count has to be treated as unsigned.
  person.numAttackOutcomes = 0x80000001u;
  LoadBinary("wild", PERSONSIMDESC_TYPE_ID, &person, sizeof person);
  PersonHairDesc hair;
  std::memset(&hair, 0, sizeof hair);
  // One more than the 48 rows a hair record holds, the smallest count that must be cut.
  hair.numAnimXRefs = 49;
  LoadBinary("wildhair", PERSONHAIRDESC_TYPE_ID, &hair, sizeof hair);
  ASSERT_NE(Person("wild"), nullptr);
  ASSERT_NE(Hair("wildhair"), nullptr);
  // The raw count stays in the loaded data, and it is these functions that limit it. Code that
  // walks the rows must take its bound from them and not from the count field.
  EXPECT_EQ(PersonSimDesc_NumAttackOutcomes(Person("wild")), 10);
  EXPECT_EQ(PersonHairDesc_NumAnimXRefs(Hair("wildhair")), 48);
}

}  // namespace

}  // namespace person_sim_desc_test
