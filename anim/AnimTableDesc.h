// Descriptor records of animation tables, blend masks, the table manager and
// character collision capsules, read in place big-endian whichever form
// (XML or binary) they came from.
#pragma once
#include "core/BigEndian.h"

enum {
  ANIMTABLEDESC_ROWS = 70,
  BLENDMASKDESC_ROWS = 64,
  BLENDMASKDESC_NAME = 64,
};

struct AnimTableDescRow {
  u8 move;
  u8 mood;
  u8 maskResolved;  // set by the fix-up: mask holds an address (0 when not found)
  u8 unused3;
  be_u32 anim;      // identifier of the lower-cased name
  be_u32 maskAnim;  // 0 = none
  be_Slot32 mask;   // a "characterblendmask" identifier, then its address (0 when not found)
  be_f32 velocity;
  be_f32 blendRate;  // 30 / blend time
  u8 randomRekick;
  u8 maskAiming;
  u8 unused26[2];
};
static_assert(sizeof(AnimTableDescRow) == 28);

struct AnimTableDesc {
  be_u32 count;  // rows past ANIMTABLEDESC_ROWS are not read
  AnimTableDescRow rows[ANIMTABLEDESC_ROWS];
};
static_assert(sizeof(AnimTableDesc) == 1964);

struct CharacterBlendMaskDesc {
  char name[BLENDMASKDESC_NAME];
  be_u32 count;  // rows past BLENDMASKDESC_ROWS are not read
  be_u16 boneType[BLENDMASKDESC_ROWS];
  be_f32 weight[BLENDMASKDESC_ROWS];
};
static_assert(sizeof(CharacterBlendMaskDesc) == 452);

enum { CHARACTERCOLLISION_CAPSULES = 16 };

enum : u32 {
  CAPSULE_ZONE_NONE = 0,
  CAPSULE_ZONE_BODY = 1,
  CAPSULE_ZONE_HEAD = 2,
  CAPSULE_ZONE_LEG = 3,
  CAPSULE_ZONE_ARM = 4,
};

struct CharacterCapsule {
  be_u32 bone;  // bone type
  be_i32 zone;  // CAPSULE_ZONE_*
  be_f32 length;
  be_f32 radius;
  be_f32 offset;  // along the bone's third axis
};
static_assert(sizeof(CharacterCapsule) == 20);

struct CharacterCollisionDesc {
  be_u32 count;  // rows past CHARACTERCOLLISION_CAPSULES are not read
  CharacterCapsule capsules[CHARACTERCOLLISION_CAPSULES];
};
static_assert(sizeof(CharacterCollisionDesc) == 324);

struct XML;

// The rows a table or mask is read with.
int AnimTableDesc_NumRows(const AnimTableDesc* desc);
int CharacterBlendMaskDesc_NumRows(const CharacterBlendMaskDesc* desc);
int CharacterCollisionDesc_NumCapsules(const CharacterCollisionDesc* desc);
// The blend mask of a row once fixed up; null before, or when not found.
const CharacterBlendMaskDesc* AnimTableDesc_Mask(const AnimTableDescRow* row);

// Once, from the root job's descriptor registration: "animtablemgr",
// "charactercollision", "animtable" and "characterblendmask".
void AnimTableDesc_Register();
int AnimTableDesc_ParseXML(XML* xml, void* record);
// Resolves each row's mask identifier once; later passes leave it alone.
void AnimTableDesc_Fixup(void* record);
// A record read from a binary file: its rows' resolved flags cleared, so that
// their mask words are taken as the identifiers they are.
void AnimTableDesc_FlipEndian(void* record);
int CharacterBlendMaskDesc_XML(XML* xml, void* record);
