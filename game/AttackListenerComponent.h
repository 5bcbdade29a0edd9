// The attack types: a set of four bits, each named by a string whose CRC-32
// stands for it in baked data. Descriptors read and print the set through
// these; the "attacklistener" component type that reacts to attacks comes
// with the attack system.
#pragma once

enum {
  ATTACK_MELEE = 0x1,
  ATTACK_RANGE = 0x2,
  ATTACK_MAGIC = 0x4,
  ATTACK_AOE = 0x8,
  ATTACK_TYPES = 4,
};

class AttackListenerComponent {
 public:
  // The set of the names in text ("attack_melee|attack_aoe"); unknown words
  // set nothing.
  static int ParseAttackTypesFromString(const char* text);
  // text = the names of the set bits joined by '|'; "" for none. Room for
  // every name: 64 characters.
  static void CreateStringFromAttackTypes(int flags, char* text);
};
