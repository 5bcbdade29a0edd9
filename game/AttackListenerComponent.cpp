/*
 * Turns sets of attack types into text and back through one shared name table.
 */
#include "game/AttackListenerComponent.h"

#include "core/BitField.h"

namespace {

// Index i names bit 1 << i, so the order must follow the enum.
const char* gAttackTypeNames[ATTACK_TYPES] = {"attack_melee", "attack_range", "attack_magic", "attack_aoe"};

}  // namespace

int AttackListenerComponent::ParseAttackTypesFromString(const char* text) {
  return ParseBitField(text, gAttackTypeNames, ATTACK_TYPES);
}

void AttackListenerComponent::CreateStringFromAttackTypes(int flags, char* text) {
  BitField2String(flags, text, gAttackTypeNames, ATTACK_TYPES);
}
