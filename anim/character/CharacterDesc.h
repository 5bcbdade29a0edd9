// Character descriptors: the "character" record names the meshes, limbs and
// skeletons of each level of detail, the shadow-map skeleton, the skins with
// their billboard textures, the collision capsules, the damage variants and
// the default animation table of a character model; "characterpalette" names
// sections of a 256-entry texture palette that characters blend between.
// Both are read in place, big-endian, whichever form (XML or binary) they
// came from.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

struct XML;

enum : u32 {
  CHARACTERDESC_TYPE_ID = 0x937AB034,         // identifier of "character"
  CHARACTERPALETTEDESC_TYPE_ID = 0x9D94836E,  // "characterpalette"
  CHARACTERDESC_DEFAULT_ANIMTABLE = 0x02957955,
};

enum {
  CHARACTERDESC_NAME = 32,
  CHARACTERDESC_LODS = 4,
  CHARACTERDESC_SKINS = 21,
  CHARACTERDESC_DAMAGE = 2,
  CHARACTERPALETTE_SECTIONS = 8,
};

struct CharacterDesc {
  char name[CHARACTERDESC_NAME];  // lower-cased, always terminated
  be_i32 useLod;                  // 0: only level 0 is built
  be_u32 meshId[CHARACTERDESC_LODS];
  be_u32 limbsId[CHARACTERDESC_LODS];  // limbs selection-set identifier per level
  be_u32 shadowMapLimbsId;
  be_u32 skeletonId[CHARACTERDESC_LODS];
  be_u32 shadowMapSkeletonId;
  be_f32 one;  // always 1
  be_i32 numSkins;
  be_u32 alphaType;
  be_u32 skinTexture[CHARACTERDESC_SKINS];
  be_i32 skinGroup[CHARACTERDESC_SKINS];  // the texture slot (0 to 4) a skin fills
  be_u32 skinBillboard[CHARACTERDESC_SKINS];
  be_f32 skeletonOffset;
  be_u32 collisionId;
  be_i32 numDamage;
  be_Slot32 damage[CHARACTERDESC_DAMAGE];  // "character" identifiers, then addresses (0 when not found)
  be_u32 ragdollId;
  be_u32 defaultAnimTable;
};
static_assert(sizeof(CharacterDesc) == 384);
static_assert(offsetof(CharacterDesc, useLod) == 32 && offsetof(CharacterDesc, skeletonId) == 72);
static_assert(offsetof(CharacterDesc, one) == 92 && offsetof(CharacterDesc, skinTexture) == 104);
static_assert(offsetof(CharacterDesc, skinGroup) == 188 && offsetof(CharacterDesc, skinBillboard) == 272);
static_assert(offsetof(CharacterDesc, skeletonOffset) == 356 && offsetof(CharacterDesc, damage) == 368);
static_assert(offsetof(CharacterDesc, defaultAnimTable) == 380);

struct CharacterPaletteSection {
  be_u32 name;
  be_i32 first;
  be_i32 num;
};

struct CharacterPaletteDesc {
  be_u32 numSections;
  CharacterPaletteSection sections[CHARACTERPALETTE_SECTIONS];
};
static_assert(sizeof(CharacterPaletteDesc) == 100);

// Once, from the root job's descriptor registration: "character" and
// "characterpalette".
void CharacterDesc_Register();
int CharacterDesc_XML(XML* xml, void* record);
// Resolves the damage identifiers once; later passes leave them alone.
void CharacterDesc_Fixup(void* record);
// The record is kept big-endian: nothing to do.
void CharacterDesc_FlipEndian(void* record);

// A record from base names: each level's names get the suffix "_lod<n>"
// (levels 1 to 3 only with useLod); empty mesh and limbs names give 0.
void CharacterDesc_Init(CharacterDesc* desc, const char* mesh, const char* limbs, const char* skeleton,
                        const char* shadowMapLimbs, const char* shadowMapSkeleton, int useLod);
// One level's mesh and limbs identifiers from the names as they stand.
void CharacterDesc_SetMesh(CharacterDesc* desc, unsigned level, const char* mesh, const char* limbs);
// Appends a skin; a full record (21 skins) is left as it is.
void CharacterDesc_AddSkin(CharacterDesc* desc, int texture, int group, int billboard);

// The damage variant at i once fixed up, or null.
const CharacterDesc* CharacterDesc_Damage(const CharacterDesc* desc, int i);
// Skins and damage variants as read: counts outside the record's rows are cut.
int CharacterDesc_NumSkins(const CharacterDesc* desc);
int CharacterDesc_NumDamage(const CharacterDesc* desc);

// The first section named `section` of the "defaultpalettesection" palette:
// 1 with first and num set, else 0 with both 0.
int GetPaletteSection(unsigned section, int& first, int& num);
