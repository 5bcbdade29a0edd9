// Character body descriptors: the "person" record configures a body's
// physics proxy, speeds, jumping, ground probe, landing, health and damage,
// effects, melee, stun, sounds, rumble, movement mode, hair and the archetype
// of its body container; the optional "personhair" record names the hair
// character and maps the body's animations to hair animations. Both are read
// in place, big-endian, whichever form (XML or binary) they came from.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 {
  PERSONSIMDESC_TYPE_ID = 0x34DCD176,   // identifier of "person"
  PERSONHAIRDESC_TYPE_ID = 0x52D1BFF8,  // "personhair"
  PERSONSIMDESC_MODE_NORMAL = 0x218568E4,
  PERSONSIMDESC_SHADOW_TEXTURE = 0x0B282F9F,
  PERSONSIMDESC_ARCHETYPE = 0x935FADFC,
  PERSONSIMDESC_ANY = 0xFFFFFFFF,  // an attack outcome's type or attribute left out
};

enum {
  PERSONSIMDESC_OUTCOMES = 10,
  PERSONHAIRDESC_XREFS = 48,
  PERSONSIMDESC_ENTRIES = 123,
  PERSONHAIRDESC_ENTRIES = 6,
};

// Damage and attribute factors for one attack type and attribute.
struct PersonAttackOutcome {
  be_u32 type;       // attack type identifier, or PERSONSIMDESC_ANY
  be_u32 attribute;  // attack attribute identifier, or PERSONSIMDESC_ANY
  be_f32 damageFactor;
  be_f32 attributeFactor;
};
static_assert(sizeof(PersonAttackOutcome) == 16);

// Words written as booleans hold 0 or 1; identifiers are CRC-32 of names.
struct PersonSimDesc {
  // "object"
  be_u32 rigidBody;
  be_u32 horizontalProxy;
  be_u32 rayTestBigCapsule;
  be_f32 proxyLength;
  be_f32 proxyRadius;
  // "bulletphantom"
  be_u32 bulletPhantomShape;
  // "speed"
  be_f32 maxSpeed;
  be_f32 walkSpeed;
  be_f32 bwdFactor;
  be_f32 strafeFactor;
  be_f32 strafeAngle;  // cosine of the angle in the file
  be_f32 runFwdThreshold;
  be_f32 runBwdThreshold;
  be_f32 runStrafeThreshold;
  be_f32 turnSpeed;  // radians per second
  // "air"
  be_f32 jumpSpeed;
  be_f32 doubleJumpSpeed;
  be_f32 airExtraGravity;
  be_f32 standSideAccel;
  be_f32 standFwdAccel;
  be_f32 moveSideAccel;
  be_f32 moveFwdAccel;
  be_f32 hitDifficulty;
  be_f32 fallFarSpeed;
  be_f32 fallVeryFarSpeed;
  be_u32 voTagFall;
  be_u32 voTagJump;
  be_u32 voTagDoubleJump;
  // "ground"
  be_f32 maxGroundDist;
  be_f32 groundExtraGravity;
  be_f32 groundThreshold;  // cosine of the angle in the file
  be_u32 footstepSounds;
  // "land"
  be_f32 hardSpeed;
  be_f32 veryHardSpeed;
  be_f32 veryHardTime;
  be_f32 veryHardDamage;
  be_u32 voTagVeryHard;
  // "triggers", "health"
  be_u32 group;  // trigger filter bits
  be_u32 attract;
  be_u32 slingshotAttackable;
  be_u32 isMeleeReflectDamage;
  be_u32 attackableFlags;  // attack-type bits
  // "specialeffects"
  be_u32 bodyEffect;
  be_u32 eyeCenterEffect;
  be_u32 eyeLeftEffect;
  be_u32 eyeRightEffect;
  be_u32 handLeft;  // weapon instances, by weapon location 0 to 4
  be_u32 handRight;
  be_u32 footLeft;
  be_u32 footRight;
  be_u32 head;
  be_u32 hitEffect;
  be_u32 stunnedEffect;
  be_f32 stunOffsetY;
  // "stun"
  be_u32 isMeleeHitStun;
  be_u32 slingshotStun;
  be_f32 stunTime;
  be_u32 stunAnim;
  // "specialeffects", "triggers"
  be_f32 hitOffsetY;
  be_f32 heatFactor;
  be_u32 unused240;  // no key fills it
  // "melee"
  be_u32 meleeIsHitSubstate;
  be_f32 meleeDamage;
  be_u32 meleeVoTag;
  be_u32 affectedGroup;  // trigger filter bits
  be_u32 headAttack;
  be_u32 leftHandAttack;
  be_u32 rightHandAttack;
  be_u32 meleeHitSound;
  be_u32 meleeAttackSound;
  // "health"
  be_f32 damageFactor;
  be_u32 hurtByFumes;
  be_u32 hurtByExplosions;
  be_u32 hurtByZones;
  be_u32 voTagHit;
  be_u32 isHitSubstate;
  be_f32 addMaxHealth;
  // "sound"
  be_u32 deathTemptation;
  be_u32 deathBottomlessPit;
  be_u32 deathTemptation2d;
  be_u32 deathBottomlessPit2d;
  be_u32 jumpingSound;
  // "rumble"
  be_f32 rumbleLength;
  be_f32 rumbleForce;
  // "speed"
  be_u32 analogMoveSpd;
  // "movementmode"
  be_u32 mode;
  // "shadow"
  be_u32 shadowTexture;
  be_f32 shadowScaleX;
  be_f32 shadowScaleZ;
  be_f32 shadowOffsetY;
  // "specialeffects"
  be_u32 mirrorCharacter;
  be_u32 spawnEffect;
  be_u32 deathEffect;
  // "hair"
  be_u32 hairDesc;  // "personhair" record, 0 for none
  be_u32 hairMarker;
  be_u32 hairComponent;
  // "health", "spawn"
  be_f32 adjustment;
  be_u32 isSpawnWithAlpha;
  be_u32 throwWords[3];  // no key fills them; the throw reads them
  // "Properties", "triggers"
  be_u32 archetype;  // of the body container
  be_f32 poiListenerRadius;
  // "attackoutcomes"
  be_u32 numAttackOutcomes;
  PersonAttackOutcome attackOutcomes[PERSONSIMDESC_OUTCOMES];
};
static_assert(sizeof(PersonSimDesc) == 576);
static_assert(offsetof(PersonSimDesc, bulletPhantomShape) == 20 && offsetof(PersonSimDesc, strafeAngle) == 40);
static_assert(offsetof(PersonSimDesc, voTagDoubleJump) == 108 && offsetof(PersonSimDesc, maxGroundDist) == 112);
static_assert(offsetof(PersonSimDesc, group) == 148 && offsetof(PersonSimDesc, attackableFlags) == 164);
static_assert(offsetof(PersonSimDesc, bodyEffect) == 168 && offsetof(PersonSimDesc, stunOffsetY) == 212);
static_assert(offsetof(PersonSimDesc, hitOffsetY) == 232 && offsetof(PersonSimDesc, meleeIsHitSubstate) == 244);
static_assert(offsetof(PersonSimDesc, affectedGroup) == 256 && offsetof(PersonSimDesc, damageFactor) == 280);
static_assert(offsetof(PersonSimDesc, deathTemptation) == 308 && offsetof(PersonSimDesc, analogMoveSpd) == 336);
static_assert(offsetof(PersonSimDesc, mode) == 340 && offsetof(PersonSimDesc, shadowTexture) == 344);
static_assert(offsetof(PersonSimDesc, hairDesc) == 372 && offsetof(PersonSimDesc, adjustment) == 384);
static_assert(offsetof(PersonSimDesc, throwWords) == 392 && offsetof(PersonSimDesc, archetype) == 404);
static_assert(offsetof(PersonSimDesc, numAttackOutcomes) == 412 && offsetof(PersonSimDesc, attackOutcomes) == 416);

// One body animation and the hair animation played in its place.
struct PersonHairXRef {
  be_u32 characterAnim;
  be_u32 unused;  // no key fills it
  be_u32 hairAnim;
};
static_assert(sizeof(PersonHairXRef) == 12);

struct PersonHairDesc {
  be_u32 hairCharDesc;  // "character" record of the hair character
  be_u32 hairAnimDesc;  // animation table of the hair character
  be_u32 numAnimXRefs;
  PersonHairXRef animXRefs[PERSONHAIRDESC_XREFS];
};
static_assert(sizeof(PersonHairDesc) == 588);
static_assert(offsetof(PersonHairDesc, animXRefs) == 12);

// Once, from the root job's descriptor registration: "person", then
// "personhair".
void PersonSimDesc_Register();

// Rows as read: counts outside the record's rows are cut, so a binary record
// with a bad count is never walked past its end.
int PersonSimDesc_NumAttackOutcomes(const PersonSimDesc* desc);
int PersonHairDesc_NumAnimXRefs(const PersonHairDesc* desc);
// The hair animation of the first row matching the body's animation; -1
// for none.
int PersonHairDesc_FindAnimXRef(const PersonHairDesc* desc, u32 anim);
