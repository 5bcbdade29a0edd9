// One attack move of a character: the moves it plays, what each weapon slot
// carries while it runs, the buttons that start it and the moves that may
// follow. Records of the "attackdefinition" type, read in place by the body.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "script/TarnikObject.h"

// Scripts may hold one; the records themselves stay with the body that reads
// them, so destroying it frees nothing of theirs.
class AttackDefinition : public TarnikObject {
 public:
  ~AttackDefinition() override = default;

  // The weapon slots of a body, in the order of the record's weapon rows.
  enum WeaponLocation {
    LEFT_HAND = 0,
    RIGHT_HAND = 1,
    LEFT_FOOT = 2,
    RIGHT_FOOT = 3,
    HEAD = 4,
    WEAPON_LOCATIONS = 5,
  };
};

enum : u32 {
  ATTACKDEFINITIONDESC_TYPE_ID = 0x70973F23,  // "attackdefinition"
  ATTACKDEFINITIONDESC_ENTRIES = 36,
  ATTACKDEFINITIONDESC_NEXT = 3,                  // rows of "nextattacks"
  ATTACKDEFINITIONDESC_WEAPON_NONE = 0xC78FE830,  // "weapon_none"
  ATTACKDEFINITIONDESC_BTN_B = 0x200000,
};

struct AttackDefinitionWeapon {
  be_u32 weaponType;
  be_u32 activateEffect;
  be_u32 deactivateEffect;
};

struct AttackDefinitionNext {
  be_u32 transitionMove;
  be_u32 attackDef;
};

struct AttackDefinitionDesc {
  be_u32 move;
  be_u32 outMove;
  be_u32 inMove;
  be_u32 animMask;
  be_f32 moveDist;
  be_f32 dmgMultiplier;
  AttackDefinitionWeapon weapon[AttackDefinition::WEAPON_LOCATIONS];
  be_u32 soundEffect;
  be_u32 numNextAttacks;
  AttackDefinitionNext nextAttacks[ATTACKDEFINITIONDESC_NEXT];
  be_u32 triggerButtons;  // bit n: the input manager's button name n
  be_u32 isHolding;
  be_u32 isUnlocked;
  be_u32 isMovable;
  be_f32 attackRange;
};
static_assert(sizeof(AttackDefinitionDesc) == 136);
static_assert(offsetof(AttackDefinitionDesc, weapon) == 0x18);
static_assert(offsetof(AttackDefinitionDesc, soundEffect) == 0x54);
static_assert(offsetof(AttackDefinitionDesc, numNextAttacks) == 0x58);
static_assert(offsetof(AttackDefinitionDesc, nextAttacks) == 0x5C);
static_assert(offsetof(AttackDefinitionDesc, triggerButtons) == 0x74);
static_assert(offsetof(AttackDefinitionDesc, isHolding) == 0x78);
static_assert(offsetof(AttackDefinitionDesc, isUnlocked) == 0x7C);
static_assert(offsetof(AttackDefinitionDesc, isMovable) == 0x80);
static_assert(offsetof(AttackDefinitionDesc, attackRange) == 0x84);

// The trigger buttons as text: button names joined by '|'.
struct AttackDefinitionBitField {
  static u32 ParseBitFieldStr(const char* text);
  // out: room for every button name, 256 bytes. Bits that name no button are
  // left out.
  static void ParseBitFieldToStr(u32 bits, char* out);
};
