/*
 * Lays out how the text keys of two descriptor records map onto big-endian words at fixed byte
 * offsets, registers both layouts with the descriptor manager, and reads back the parts of a
 * record that hold a variable number of rows. The tables drive the data in: each entry ties a key
 * to an offset, with a default and limits where the kind has them. Code elsewhere then reads the
 * filled record directly as a struct, so table offsets and struct layout have to agree. Row counts
 * come from the data, so the accessors at the end bound them before a row is touched.
 */
#include "person/PersonSimDesc.h"

#include "entity/DescMgr.h"
#include "person/BodyServices.h"
#include "platform/TriggerMgr.h"

namespace {

// Trigger kind bit 28: "neutral".
const u32 kNeutral = 0x10000000;

// Custom fields: the registry hands the value's text in and takes the word
// back; tools print a field into a buffer of at least 256 bytes, room for
// every trigger kind's name.
u32 ParseAttackTypes(const char* text) { return u32(BodyServices_Get().parseAttackTypes(text)); }
// The reverse of ParseAttackTypes: field points at the word inside the record, which is big-endian
// and has to be converted before its bits are printed. No length is passed on, so out must already
// have the room described above.
void FormatAttackTypes(const void* field, char* out) {
  BodyServices_Get().printAttackTypes(int(BE_Read<u32>(field)), out);
}

using namespace DescEntry;

// Offsets are plain byte numbers into PersonSimDesc, so moving a struct member means changing its
// entry here too. Entries follow the key groups, not memory order, and a key name may recur in
// another group: "extragravity" is 68 under "air" and 116 under "ground". After the
// "attackoutcome" group, offsets count from the start of a 16-byte row: "damagefactor" at 8 in row
// 2 lands at 416 + 2 * 16 + 8 = 456. In the Float entries the last number is a five-hundredth of
// the range before it, as 0.12 for 0 to 60.
const DescriptorEntry kPerson[] = {
    Group("object"),
    Bool("rigidbody", 0, 0, 0, 0, 1),
    Bool("HorizontalProxy", 4, 0, 0, 0, 1),
    Bool("raytestbigcapsule", 8, 1, 0, 0, 1),
    Float("proxylength", 12, 0, 0, 2, 0.004f),
    Float("proxyradius", 16, 0.4f, 0, 1, 0.002f),
    Group("spawn"),
    Bool("isspawnwithalpha", 388, 0, 0, 0, 1),
    Group("bulletphantom"),
    Crc(NameKind::Mesh, "shape", 20),
    Group("shadow"),
    Crc(NameKind::Texture, "texture", 344, PERSONSIMDESC_SHADOW_TEXTURE),
    Float("scale_x", 348, 1, 0, 10, 0.02f),
    Float("scale_z", 352, 1, 0, 10, 0.02f),
    Float("offset_y", 356, 0.05f, 0, 10, 0.02f),
    Group("speed"),
    Float("max", 24, 4, 0, 60, 0.12f),
    Float("walk", 28, 1.5f, 0, 60, 0.12f),
    Float("bwdfactor", 32, 0.5f, 0, 1, 0.002f),
    Float("strafefactor", 36, 0.8f, 0, 1, 0.002f),
    Float("runfwdthreshold", 44, 0.5f, 0, 1, 0.002f),
    Float("runbwdthreshold", 48, 0.5f, 0, 1, 0.002f),
    Float("runstrafethreshold", 52, 0.5f, 0, 1, 0.002f),
    Float("TurnSpeed", 56, 9.43f, 0, 12.57f, 0.02514f),
    Cos("strafeangle", 40, 45, 0, 1, 0.002f),
    Bool("analogmovespd", 336, 1, 0, 0, 1),
    Group("air"),
    Float("jumpspeed", 60, 5, 0, 30, 0.06f),
    Float("doublejumpspeed", 64, 5, 0, 30, 0.06f),
    Float("extragravity", 68, 1, -30, 30, 0.12f),
    Float("standsideaccel", 72, 2, 0, 10, 0.02f),
    Float("standfwdaccel", 76, 2, 0, 10, 0.02f),
    Float("movesideaccel", 80, 2, 0, 10, 0.02f),
    Float("movefwdaccel", 84, 2, 0, 10, 0.02f),
    Float("hitdifficulty", 88, 0, 0, 1, 0.002f),
    Float("fallfarspeed", 92, 6, 0, 100, 0.2f),
    Float("fallveryfarspeed", 96, 12, 0, 100, 0.2f),
    Crc(NameKind::Sound, "votagfall", 100),
    Crc(NameKind::Sound, "votagjump", 104),
    Crc(NameKind::Sound, "votagdoublejump", 108),
    Group("ground"),
    Float("maxgrounddist", 112, 1.5f, 0, 2, 0.004f),
    Float("extragravity", 116, -5, -30, 30, 0.12f),
    Cos("groundthreshold", 120, 45, 0, 1, 0.002f),
    Bool("footstepsounds", 124, 0, 0, 0, 1),
    Group("land"),
    Float("hardspeed", 128, 10, 0, 30, 0.06f),
    Float("veryhardspeed", 132, 15, 0, 30, 0.06f),
    Float("veryhardtime", 136, 1, 0.01f, 5, 0.00998f),
    Float("veryharddamage", 140, 0.1f, 0.01f, 5, 0.00998f),
    Crc(NameKind::Sound, "votagveryhard", 144),
    Group("health"),
    Bool("slingshotattackable", 156, 0, 0, 0, 1),
    Custom("attackableflags", 164, ParseAttackTypes, FormatAttackTypes, 0, NameKind::Nothing),
    Bool("ismeleereflectdamage", 160, 0, 0, 0, 1),
    Bool("hurtbyfumes", 284, 0, 0, 0, 1),
    Bool("hurtbyexplosions", 288, 0, 0, 0, 1),
    Bool("hurtbyzones", 292, 0, 0, 0, 1),
    Float("damagefactor", 280, 1, 0, 10, 0.02f),
    Crc(NameKind::Sound, "votaghit", 296),
    Bool("ishitsubstate", 300, 0, 0, 0, 1),
    Float("adjustment", 384, 0, 0, 0.01f, 0.00002f),
    Float("addmaxhealth", 304, 0.2f, 0, 1, 0.002f),
    Group("triggers"),
    Custom("group", 148, TriggerMgr::ParseCollisionFilterField, TriggerMgr::CollisionFilterFieldToStr, kNeutral,
           NameKind::CollisionLayer),
    Bool("attract", 152, 0, 0, 0, 1),
    Float("heatfactor", 236, 1, 0, 10, 0.02f),
    Float("poi_listener_radius", 408, 10, 0, 50, 0.1f),
    Group("specialeffects"),
    Crc(NameKind::Bone, "body", 168),
    Crc(NameKind::Bone, "eyecenter", 172),
    Crc(NameKind::Bone, "eyeleft", 176),
    Crc(NameKind::Bone, "eyeright", 180),
    Crc(NameKind::Bone, "handleft", 184),
    Crc(NameKind::Bone, "handright", 188),
    Crc(NameKind::Bone, "footleft", 192),
    Crc(NameKind::Bone, "footright", 196),
    Crc(NameKind::Bone, "head", 200),
    Crc(NameKind::Effect, "spawneffect", 364),
    Crc(NameKind::Effect, "deatheffect", 368),
    Bool("mirrorcharacter", 360, 0, 0, 0, 1),
    Crc(NameKind::Effect, "hiteffect", 204),
    Crc(NameKind::Effect, "stunned", 208),
    Float("stunoffsety", 212, 0, 0, 5, 0.01f),
    Float("hitoffsety", 232, 0.6f, 0, 5, 0.01f),
    Group("melee"),
    Bool("ishitsubstate", 244, 0, 0, 0, 1),
    Float("damage", 248, 1, 0, 5, 0.01f),
    Crc(NameKind::Sound, "votag", 252),
    Custom("affectedgroup", 256, TriggerMgr::ParseCollisionFilterField, TriggerMgr::CollisionFilterFieldToStr, kNeutral,
           NameKind::CollisionLayer),
    Crc(NameKind::Descriptor, "headattack", 260),
    Crc(NameKind::Descriptor, "lefthandattack", 264),
    Crc(NameKind::Descriptor, "righthandattack", 268),
    Crc(NameKind::Sound, "meleehitsound", 272),
    Crc(NameKind::Sound, "meleeattacksound", 276),
    Group("stun"),
    Bool("ismeleehitstun", 216, 0, 0, 0, 1),
    Bool("slingshotstun", 220, 0, 0, 0, 1),
    Float("stuntime", 224, 6.5f, 0, 10, 0.02f),
    Crc(NameKind::Animation, "stunanim", 228),
    Group("sound"),
    Crc(NameKind::Sound, "deathbottomlesspit", 312),
    Crc(NameKind::Sound, "deathtemptation", 308),
    Crc(NameKind::Sound, "2ddeathbottomlesspit", 320),
    Crc(NameKind::Sound, "2ddeathtemptation", 316),
    Crc(NameKind::Sound, "jumpingsound", 324),
    Group("rumble"),
    Float("length", 328, 0.5f, 0, 1, 0.002f),
    Float("force", 332, 50, 0, 100, 0.2f),
    Group("movementmode"),
    Crc(NameKind::Nothing, "mode", 340, PERSONSIMDESC_MODE_NORMAL),
    Group("hair"),
    Crc(NameKind::Descriptor, "hairdesc", 372),
    Crc(NameKind::Bone, "hairmarker", 376),
    Crc(NameKind::Component, "haircomponent", 380),
    Group("Properties"),
    Crc(NameKind::Archetype, "archetype", 404, PERSONSIMDESC_ARCHETYPE),
    Group("attackoutcomes"),
    Group("attackoutcome", offsetof(PersonSimDesc, attackOutcomes), PERSONSIMDESC_OUTCOMES,
          offsetof(PersonSimDesc, numAttackOutcomes), sizeof(PersonAttackOutcome)),
    Float("damagefactor", 8, 1, -10, 10, 0.04f),
    Float("attributefactor", 12, 1, -10, 10, 0.04f),
    Crc(NameKind::Nothing, "type", 0, PERSONSIMDESC_ANY),
    Crc(NameKind::Nothing, "attribute", 4, PERSONSIMDESC_ANY),
};
// Registration passes the constant rather than the array's size, so adding or removing an entry
// without changing the constant stops the build here.
static_assert(sizeof kPerson / sizeof kPerson[0] == PERSONSIMDESC_ENTRIES);

// The two descriptor keys are offsets into the record; the animation keys are offsets into a
// 12-byte row. "hairanim" sits at 8 because the word at 4 has no key, so row 1 keeps it at 12 + 12
// + 8 = 32.
const DescriptorEntry kPersonHair[] = {
    Group("hair"),
    Crc(NameKind::Descriptor, "hairchardesc", 0),
    Crc(NameKind::Descriptor, "hairanimdesc", 4),
    Group("animationxref", offsetof(PersonHairDesc, animXRefs), PERSONHAIRDESC_XREFS,
          offsetof(PersonHairDesc, numAnimXRefs), sizeof(PersonHairXRef)),
    Crc(NameKind::Animation, "characteranim", 0),
    Crc(NameKind::Animation, "hairanim", 8),
};
// Group entries count too: two groups and four keys make the six.
static_assert(sizeof kPersonHair / sizeof kPersonHair[0] == PERSONHAIRDESC_ENTRIES);

}  // namespace

// The entry tables have static storage, so the pointers handed over stay valid after this returns.
// Record sizes come from sizeof and follow the structs by themselves, unlike the offsets in the
// tables.
void PersonSimDesc_Register() {
  DescMgr::RegisterType(int(PERSONSIMDESC_TYPE_ID), "person", nullptr, nullptr, int(sizeof(PersonSimDesc)), kPerson,
                        PERSONSIMDESC_ENTRIES, nullptr);
  // Each type identifier belongs to the name beside it, so renaming a record means changing its
  // constant as well.
  DescMgr::RegisterType(int(PERSONHAIRDESC_TYPE_ID), "personhair", nullptr, nullptr, int(sizeof(PersonHairDesc)),
                        kPersonHair, PERSONHAIRDESC_ENTRIES, nullptr);
}

// The damage and attribute factor lookups loop up to this count. desc must not be null.
int PersonSimDesc_NumAttackOutcomes(const PersonSimDesc* desc) {
  const u32 n = desc->numAttackOutcomes;
  // Compared while still unsigned, so a count of 0xFFFFFFFF becomes 10 rather than turning into -1
  // in the cast; 10 itself passes unchanged.
  return n > u32(PERSONSIMDESC_OUTCOMES) ? PERSONSIMDESC_OUTCOMES : int(n);
}

int PersonHairDesc_NumAnimXRefs(const PersonHairDesc* desc) {
  const u32 n = desc->numAnimXRefs;
  // At the limit of 48 rows the last one ends at 12 + 48 * 12 = 588, exactly the record's size.
  return n > u32(PERSONHAIRDESC_XREFS) ? PERSONHAIRDESC_XREFS : int(n);
}

// Identifiers come back as int, so one with its top bit set is negative: callers must compare with
// -1 instead of testing for less than zero. A matching row whose hair animation was left at 0
// returns 0, which is distinct from no match.
int PersonHairDesc_FindAnimXRef(const PersonHairDesc* desc, u32 anim) {
  const int rows = PersonHairDesc_NumAnimXRefs(desc);
  // Rows are searched in stored order, so when two rows name the same body animation the later one
  // has no effect.
  for (int i = 0; i < rows; ++i)
    if (desc->animXRefs[i].characterAnim.get() == anim) return int(desc->animXRefs[i].hairAnim.get());
  // Also the result for a record with no rows, since the loop body then does not run.
  return -1;
}
