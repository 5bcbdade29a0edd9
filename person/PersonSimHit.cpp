// How a body takes attacks and plain damage: the descriptor's attack outcome
// rows scale the damage, a "stun" attribute or a melee stun asks for the
// stunned state, other melee hits play a reaction (the being-hit state or an
// animation masked over the upper body), and scripts hear of every health
// change and of melee and magic hits.
#include "anim/character/Character.h"
#include "entity/DescMgr.h"
#include "person/AttributesTable.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonStates.h"
#include "script/ScriptMgr.h"

namespace {

constexpr u32 kBlendMaskType = 0xBCF06440;  // "characterblendmask"
constexpr u32 kHitMask = 0x20D1EE12;        // of DoHit's masked reaction
constexpr u32 kMeleeMask = 0xF114E180;      // of the melee reaction
constexpr f32 kStunBlend = 5.0f;

enum : int {
  kMoveHitFront = 45,
  kMoveHitBehind = 46,
};

// Queues function with one argument already placed at the VM's safe stack
// index by put; nothing without a machine or stack room.
template <class Put>
void QueueCallWithArg(VM::VMObject* function, Put put) {
  if (!function || !VM::maObjects) return;
  const int base = VM::GetSafeStackIndex();
  if (!VM::HasStackRoom(base, 1)) return;
  put(base);
  DScriptMgr::DelayedCall(function, 1, base);
}

const CharacterBlendMaskDesc* BlendMask(u32 id) {
  return static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(int(id), int(kBlendMaskType)));
}

// The product of one column over the rows that match. A row left without a
// type answers only lookups of any type that name an attribute.
f32 OutcomeProduct(const PersonSimDesc* desc, u32 type, u32 attribute, bool damage, int* matched) {
  f32 product = 1.0f;
  int any = 0;
  const int rows = PersonSimDesc_NumAttackOutcomes(desc);
  for (int i = 0; i < rows; ++i) {
    const PersonAttackOutcome& row = desc->attackOutcomes[i];
    const u32 rowType = row.type.get(), rowAttribute = row.attribute.get();
    if (rowType == PERSONSIMDESC_ANY && attribute == PERSONSIMDESC_ANY) continue;
    if (rowType != type && type != PERSONSIMDESC_ANY) continue;
    if (rowAttribute != attribute && attribute != PERSONSIMDESC_ANY) continue;
    product *= damage ? row.damageFactor.get() : row.attributeFactor.get();
    any = 1;
  }
  if (matched) *matched = any;
  return product;
}

}  // namespace

float PersonSim::GetDamageFactor(int attackType, int attribute) {
  return OutcomeProduct(mpDesc, u32(attackType), u32(attribute), true, nullptr);
}

float PersonSim::GetAttributeFactor(int attackType, int attribute, int* matched) {
  return OutcomeProduct(mpDesc, u32(attackType), u32(attribute), false, matched);
}

void PersonSim::HealthTo(float health) {
  const f32 adjustment = mpDesc ? mpDesc->adjustment.get() : 0.0f;
  mfHealth = health > mfHealth ? health + adjustment : health - adjustment;
  QueueCallWithArg(mpHealthChangedCB, [this](int slot) { VM::SetNumber(slot, mfHealth); });
}

void PersonSim::Damage(float amount, int damageType) {
  if (TstFlag(PSF_INVULNERABLE)) return;
  HealthTo(mfHealth - amount * mpDesc->damageFactor.get());
  mnLastDamageType = u32(damageType);
}

void PersonSim::SetDamageZone(float amount, float period) {
  if (!mpDesc->hurtByZones.get()) return;
  // A new amount hurts in the next update rather than a period later.
  if (amount != 0.0f && amount != mfZoneDamage) mfZoneDamageTimer = 0.0f;
  mfZoneDamage = amount;
  mfZoneDamagePeriod = period;
}

void PersonSim::RequestStun(float seconds) {
  SetFlag(PSF_STUN_PENDING);
  mnStunAnim = s32(mpDesc->stunAnim.get());
  mfStunTime = seconds;
  mnStunSubState = 0;
  mfStunBlend = kStunBlend;
}

int PersonSim::StartMaskedReaction(int move, u32 maskId, bool needMask) {
  if (mbSubStateAnim || mnState == kStateDead) return 0;
  // Set until the update has timed the reaction out, even when nothing
  // plays: no further masked reaction starts meanwhile.
  mbSubStateAnim = mbSubStateAnimStarting = 1;
  const CharacterBlendMaskDesc* mask = BlendMask(maskId);
  if (mpCharacter && (mask || !needMask)) {
    mpCharacter->PlayMaskOverrideAnim(move, mnMood, mask, SubStateAnimCB, this);
    if (mpHairCharacter) mpHairCharacter->PlayMaskOverrideAnim(move, mnMood, mask, nullptr, nullptr);
  }
  return 1;
}

int PersonSim::DoHit(int move, int playVO) {
  const bool masked = mpDesc->isHitSubstate.get() != 0;
  if (masked) {
    if (!StartMaskedReaction(move, kHitMask, false)) return 0;
  } else if (mnState == kStateDead || mnState == kStateHit) {
    return 0;
  }
  if (mpDesc->voTagHit.get() && playVO) PlayVO(int(mpDesc->voTagHit.get()));
  if (!masked) {
    mnHitMove = move;
    SetFlag(PSF_HIT_PENDING);
  }
  return 1;
}

void PersonSim::HitByAttack(float damage, int attackType, AttributesTable* attributes, const V_t* direction) {
  if (mnState == kStateDead || TstFlag(PSF_INVULNERABLE)) return;
  const u32 type = u32(attackType);
  const bool airborne = mnState == kStateAir || mnState == kStateJump;
  f32 factor = GetDamageFactor(attackType, 0);
  bool react = true;
  bool meleeStun = false;
  const int count = attributes ? int(attributes->count.get()) : 0;
  const AttributesTableEntry* entries = attributes ? AttributesTable_Entries(attributes) : nullptr;
  for (int i = 0; i < count; ++i) {
    const u32 id = entries[i].id.get();
    int matched = 0;
    const f32 a = GetAttributeFactor(attackType, int(id), &matched);
    factor *= GetDamageFactor(attackType, int(id));
    if (id != ATTRIBUTE_STUN) continue;
    const f32 s = matched ? a : 1.0f;
    if (s <= 0.0f) continue;
    react = false;
    if (!airborne) RequestStun(mpDesc->stunTime.get() * s * entries[i].value.get());
  }

  if (react && type == ATTACK_MAGIC) {
    QueueCallWithArg(mpMagicHitCB, [this](int slot) { VM::SetTable(slot, GetTarnikTable()); });
  } else if (react && type == ATTACK_MELEE && mpDesc->isMeleeHitStun.get()) {
    if (!airborne) RequestStun(mpDesc->stunTime.get());
    factor = 0.0f;
    meleeStun = true;
  } else if (react && type == ATTACK_MELEE) {
    const f32* forward = &mRenderMtx.m[8];
    const f32 along = direction ? forward[0] * direction->x + forward[1] * direction->y + forward[2] * direction->z : 0;
    const int move = along > 0.0f ? kMoveHitBehind : kMoveHitFront;
    if (along > 0.0f)
      SetFlag(PSF_HIT_ALONG_FACING);
    else
      ClrFlag(PSF_HIT_ALONG_FACING);
    if (mpDesc->meleeIsHitSubstate.get())
      StartMaskedReaction(move, kMeleeMask, true);
    else
      DoHit(move, 0);
    QueueCallWithArg(mpMeleeHitCB, [this](int slot) { VM::SetTable(slot, GetTarnikTable()); });
  }

  if (TstFlag(PSF_INVULNERABLE)) return;
  // A melee stun is not damage: it leaves the health alone, where the
  // adjustment would lower it and tell the script of a change. Any other hit
  // tells the script, whatever damage it does.
  if (!meleeStun) HealthTo(mfHealth - damage * factor * mpDesc->damageFactor.get());
  mnLastDamageType = type;
}
