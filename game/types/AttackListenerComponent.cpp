/*
 * Turns attack-type names into a set of bits and lets a container answer attacks whose set
 * overlaps its own. Baked name ids reach the params through ConvertAttackTypes, while text goes
 * through the shared bit-field helpers, and both depend on the order of the two tables. Messages
 * switch the listener on and off, and Hit forwards its message only while it is on.
 */
#include "game/types/AttackListenerComponent.h"

#include "core/BitField.h"
#include "entity/ComponentContainer.h"

const char* g_attackTypesStrings[ATTACK_TYPES] = {"attack_melee", "attack_range", "attack_magic", "attack_aoe"};
const int g_attackTypes[ATTACK_TYPES] = {int(0x11ABFEA5u), int(0x4DCBDF4Du), int(0xD74A6C2Au), int(0x107F2A2Eu)};

namespace {

u32 ConvertAttackTypes(const ComponentListHeader* list) { return u32(AttackListenerComponent::ParseAttackTypes(list)); }

}  // namespace

// clang-format off
ComponentStructDescEntry aAttackListenerComponentStructDesc[5] = {
    {0x8DDAF3EE, COMPTYPE_WORD,           0,  0, nullptr,            0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,           4,  0, nullptr,            0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,           8,  0, nullptr,            0, false, NameKind::Message},  // "stopmessage"
    {0xD2B16B66, COMPTYPE_WORD,           12, 0, nullptr,            0, false, NameKind::Message},  // "hitmessage"
    {0xF30E38C6, COMPTYPE_CONVERTED_LIST, 16, 0, ConvertAttackTypes, 0, false, NameKind::Descriptor},  // "attacktypes"
};
// clang-format on

COMPONENT_FACTORY(AttackListenerComponent)

int AttackListenerComponent::ConvertCRCtoAttackType(u32 id) {
  // The index of the match gives the bit: 0xD74A6C2A is entry 2, so the result is 1 << 2 = 4,
  // ATTACK_MAGIC.
  for (int i = 0; i < ATTACK_TYPES; ++i)
    if (u32(g_attackTypes[i]) == id) return 1 << i;
  return 0;
}

int AttackListenerComponent::ParseAttackTypes(const ComponentListHeader* list) {
  if (!list) return 0;
  int bits = 0;
  const be_u32* items = ComponentList_Items(list);
  // Or-ing makes duplicates harmless, and an unknown id adds 0, so one bad entry does not spoil
  // the rest of the list.
  for (u32 i = 0; i < list->numItems.get(); ++i) bits |= ConvertCRCtoAttackType(items[i].get());
  return bits;
}

int AttackListenerComponent::ParseAttackTypesFromString(const char* text) {
  return ParseBitField(text, g_attackTypesStrings, ATTACK_TYPES);
}

void AttackListenerComponent::CreateStringFromAttackTypes(int flags, char* text) {
  BitField2String(flags, text, g_attackTypesStrings, ATTACK_TYPES);
}

// Off until the persistence load or reset that follows every creation says
// otherwise.
void AttackListenerComponent::Init() { on_ = 0; }

void AttackListenerComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.stopMessage.get())
    TurnOff();
}

void AttackListenerComponent::Hit(int bits) {
  // One shared bit is enough: a listener set of 0x5 answers a hit of 0x4 but not one of 0x2.
  if (!on_ || !(mParams.attackTypes.get() & u32(bits))) return;
  if (container_) container_->SendMsg(int(mParams.hitMessage.get()), 0);
}
