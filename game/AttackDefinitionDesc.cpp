/*
 * Describes an attack definition record to the descriptor manager: a table of rows ties each
 * field's text name to its kind, its offset in the record and, for some, a default. The trigger
 * buttons are the one custom row, read and printed through the bit field functions here, which
 * take the button names from InputMgr.
 */
#include "game/AttackDefinitionDesc.h"

#include <cstring>

#include "core/BitField.h"
#include "entity/DescMgr.h"
#include "entity/DescriptorEntry.h"
#include "game/InputMgr.h"

u32 AttackDefinitionBitField::ParseBitFieldStr(const char* text) {
  return u32(ParseBitField(text, const_cast<const char**>(InputMgr::mInputButtonStrings), 32));
}

void AttackDefinitionBitField::ParseBitFieldToStr(u32 bits, char* out) {
  // Unnamed bits would print as empty words between the separators.
  u32 named = 0;
  // Gathers the bits that have a name. If only bit 0 were named, bits 0x5 would be cut to 0x1 and
  // print as one word.
  for (int i = 0; i < 32; ++i)
    if (InputMgr::mInputButtonStrings[i][0] != '\0') named |= 1u << i;
  BitField2String(int(bits & named), out, const_cast<const char**>(InputMgr::mInputButtonStrings), 32);
}

namespace {

u32 ParseButtons(const char* text) { return AttackDefinitionBitField::ParseBitFieldStr(text); }
// The field is stored big-endian, so it goes through BE_Read before its bits are tested.
void FormatButtons(const void* field, char* out) {
  AttackDefinitionBitField::ParseBitFieldToStr(BE_Read<u32>(field), out);
}

using namespace DescEntry;

// Each weapon slot is 12 bytes: type, activate effect, deactivate effect. Location 2 starts 24
// bytes after the weapon field.
constexpr u32 Weapon(int location) { return u32(offsetof(AttackDefinitionDesc, weapon)) + 12u * u32(location); }

#define WEAPON_ROWS(group, location)                                                                      \
  Group(group), Crc(NameKind::Nothing, "weapontype", Weapon(location), ATTACKDEFINITIONDESC_WEAPON_NONE), \
      Crc(NameKind::Effect, "activateeffect", Weapon(location) + 4),                                      \
      Crc(NameKind::Effect, "deactivateeffect", Weapon(location) + 8)

// Offsets count from the start of the record, except in the rows under "nextattacks", which count
// from the start of one AttackDefinitionNext element.
const DescriptorEntry kAttackDefinition[] = {
    Group("attackinfo"),
    Crc(NameKind::Animation, "move", 0x00),
    Crc(NameKind::Animation, "outmove", 0x04),
    Crc(NameKind::Animation, "inmove", 0x08),
    Crc(NameKind::Descriptor, "animmask", 0x0C),
    Float("movedist", 0x10, 0.0f, 0, 10),
    Float("dmgmultiplier", 0x14, 1.0f, 0, 10),
    Crc(NameKind::Sound, "soundeffect", 0x54),
    Custom("triggerbuttons", 0x74, ParseButtons, FormatButtons, ATTACKDEFINITIONDESC_BTN_B, NameKind::Nothing),
    Float("attackRange", 0x84, 1.0f, 0, 10),
    Bool("isunlocked", 0x7C),
    Bool("isholding", 0x78),
    Bool("ismovable", 0x80),
    Group("nextattacks", 0x5C, ATTACKDEFINITIONDESC_NEXT, 0x58, sizeof(AttackDefinitionNext)),
    Crc(NameKind::Animation, "transitionMove", 0),
    Crc(NameKind::Descriptor, "attackdef", 4),
    WEAPON_ROWS("lefthandweapon", AttackDefinition::LEFT_HAND),
    WEAPON_ROWS("righthandweapon", AttackDefinition::RIGHT_HAND),
    WEAPON_ROWS("leftfootweapon", AttackDefinition::LEFT_FOOT),
    WEAPON_ROWS("rightfootweapon", AttackDefinition::RIGHT_FOOT),
    WEAPON_ROWS("headweapon", AttackDefinition::HEAD),
};
// RegisterType is given the constant, not the array's size, so a row added without raising it must
// not compile.
static_assert(sizeof kAttackDefinition / sizeof kAttackDefinition[0] == ATTACKDEFINITIONDESC_ENTRIES);

#undef WEAPON_ROWS

}  // namespace

void AttackDefinitionDesc_Register() {
  DescMgr::RegisterType(int(ATTACKDEFINITIONDESC_TYPE_ID), "attackdefinition", nullptr, nullptr,
                        int(sizeof(AttackDefinitionDesc)), kAttackDefinition, int(ATTACKDEFINITIONDESC_ENTRIES),
                        nullptr);
}
