// The attack types, and the component that lets an object react to attacks.
// The types are a set of four bits, each named by a string whose CRC-32
// stands for it in baked data; descriptors read and print the set through
// the names. An attack listener sends its hit message to its container when
// an attack of one of its types touches the object, where other components
// or the object's script turn it into behaviour.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

enum {
  ATTACK_MELEE = 0x1,
  ATTACK_RANGE = 0x2,
  ATTACK_MAGIC = 0x4,
  ATTACK_AOE = 0x8,
  ATTACK_TYPES = 4,
};

// The names of the types, bit i named by entry i, and their CRC-32s.
extern const char* g_attackTypesStrings[ATTACK_TYPES];
extern const int g_attackTypes[ATTACK_TYPES];

struct AttackListenerParams {
  be_u32 isActive;  // on after a persistence reset
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 hitMessage;
  be_u32 attackTypes;  // the types listened to
};
static_assert(sizeof(AttackListenerParams) == 20);
static_assert(offsetof(AttackListenerParams, attackTypes) == 16);

extern ComponentStructDescEntry aAttackListenerComponentStructDesc[5];

class AttackListenerComponent : public OnOffComponentOf<AttackListenerComponent, AttackListenerParams> {
 public:
  COMPONENT_TYPE(0x186AB9B8, 0, aAttackListenerComponentStructDesc)  // "attacklistener"

  AttackListenerComponent(int name, ComponentContainer* owner, void* defaults)
      : OnOffComponentOf(name, owner, defaults) {}

  void Init() override;
  void Message(int msg) override;

  // When on and listening to a type of `bits`: the hit message to the own
  // container, not to its children.
  void Hit(int bits);
  void TurnOn() { on_ = 1; }
  void TurnOff() { on_ = 0; }
  bool IsOn() const { return on_ != 0; }

  // The bit of one type's name id; 0 for any other id.
  static int ConvertCRCtoAttackType(u32 id);
  // The set of a counted list of name ids.
  static int ParseAttackTypes(const ComponentListHeader* list);
  // The set of the names in text ("attack_melee|attack_aoe"); unknown words
  // set nothing.
  static int ParseAttackTypesFromString(const char* text);
  // text = the names of the set bits joined by '|'; "" for none. Room for
  // every name: 64 characters.
  static void CreateStringFromAttackTypes(int flags, char* text);

 private:
  u32 on_ = 0;
};
