/*
 * Keeps a hit point count that damage lowers at once, while the consequences wait for the frame
 * step: Update regenerates first, then tests for death, then reports to a script. Messages, the
 * script natives and a loaded record all write the same two fields, hitPoints_ and active_. Init
 * fills in the hit points but leaves active_ alone; PersistenceReset sets both from the
 * parameters.
 */
#include "components/HealthComponent.h"

#include "components/ExplosionComponent.h"
#include "script/VM.h"

// clang-format off
ComponentStructDescEntry aHealthComponentStructDesc[9] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // start message
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // stop message
    {0x9A666965, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // reset message
    {0x882C4FC5, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::Message},  // dead message
    {0xF7FBCE84, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "maxhealth"
    {0xF1804584, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "damagefactor"
    {0x71702D17, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // regeneration rate
    {0x37B8E689, COMPTYPE_WORD,   32, 0, nullptr, 0, false, NameKind::ScriptFunction},  // report function
};
// clang-format on

COMPONENT_FACTORY(HealthComponent)

namespace {

// Regeneration stops at full on the 1.0 scale, whatever "maxhealth" says.
constexpr f32 kRegenerationCap = 1.0f;

const ComponentMethod kMethods[] = {
    {"sethp", 2, HealthComponent::DSetHP, nullptr, "|a"},
    {"gethp", 1, HealthComponent::DGetHP, nullptr, ""},
};

}  // namespace

VM::VMObject* HealthComponent_pClassTable = nullptr;

const ComponentScriptClass& HealthComponent::ScriptClass() {
  static const ComponentScriptClass c = {"HealthComponent", "health", &HealthComponent_pClassTable, kMethods,
                                         int(std::size(kMethods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(HealthComponent);

void HealthComponent::Init() {
  hitPoints_ = mParams.maxHealth.get();
  reportFunction_ = mParams.reportFunction.get();
}

void HealthComponent::Update(float dt) {
  Component::Update(dt);
  if (!active_) return;
  const f32 rate = mParams.regenerationRate.get();
  if (rate != 0.0f) {
    // With 0.95 hit points, a rate of 0.5 and a dt of 0.2 the sum is 1.05 and 1.0 is stored. A
    // negative rate has no floor here, so it can carry the count below zero and into the test that
    // follows.
    const f32 hp = hitPoints_ + rate * dt;
    hitPoints_ = hp < kRegenerationCap ? hp : kRegenerationCap;
  }
  // Runs after regeneration, so a count of -0.01 that gains 0.02 in this step survives. Clearing
  // active_ makes later updates return early, which keeps the dead message to one per activation.
  if (hitPoints_ <= 0.0f) {
    if (container_) container_->SendMsg(int(mParams.deadMessage.get()), 0);
    active_ = 0;
  }
  // The dying update reports too. The argument goes above a running native's
  // own, so a script on the stack keeps its frame.
  if (reportFunction_) {
    VM::VarType hp;
    VM::SetNumber(&hp, hitPoints_);
    DScriptMgr::CallWith({reportFunction_, nullptr}, &hp, 1, "HealthComponent");
  }
}

void HealthComponent::Message(int msg) {
  const u32 m = u32(msg);
  // Separate tests, so one message may do several things; if start and stop share a value, stop
  // wins. A refill does not switch the component on, and a start at zero hit points dies again at
  // the next update unless regeneration lifts the count first.
  if (m == mParams.startMessage.get()) active_ = 1;
  if (m == mParams.stopMessage.get()) active_ = 0;
  if (m == mParams.resetMessage.get()) hitPoints_ = mParams.maxHealth.get();
}

void HealthComponent::SubHP(float amount) {
  // The negated comparison also turns away a NaN count, which a plain <= 0 test would let through.
  if (!active_ || !(hitPoints_ > 0.0f)) return;
  hitPoints_ -= amount * mParams.damageFactor.get();
}

void HealthComponent::HitByExplosion(ExplosionComponent* explosion) {
  if (!active_ || !explosion || !container_ || !explosion->GetContainer()) return;
  const V_t* centre = explosion->GetContainer()->GetCompPos();
  const V_t* own = container_->GetCompPos();
  const f32 dx = own->x - centre->x, dy = own->y - centre->y, dz = own->z - centre->z;
  SubHP(explosion->CalcExplosionDamage(dx * dx + dy * dy + dz * dz));
}

void HealthComponent::SetHP(float hp) {
  hitPoints_ = hp;
  active_ = 1;
}

void* HealthComponent::PersistenceLoad(void* p) {
  HealthRecord r;
  p = ComponentRecord_Load(p, &r);
  active_ = r.active.get();
  hitPoints_ = r.hitPoints.get();
  return p;
}

void* HealthComponent::PersistenceSave(void* p) {
  HealthRecord r;
  r.active = active_;
  r.hitPoints = hitPoints_;
  return ComponentRecord_Save(p, r);
}

void HealthComponent::PersistenceReset() {
  hitPoints_ = mParams.maxHealth.get();
  active_ = mParams.isActive.get() ? 1 : 0;
}

void HealthComponent::DSetHP(int, int retSlot) {
  HealthComponent* self = This(retSlot, "DSetHP");
  if (!self) return;
  if (!VM::IsNumber(1)) {
    VM::Error("Error, syntax is health:set(1.0)");
    return;
  }
  // SetHP also activates, so a script can revive a dead component with this call.
  self->SetHP(VM::GetNumber(1));
}

void HealthComponent::DGetHP(int, int retSlot) {
  HealthComponent* self = This(retSlot, "DGetHP");
  if (self) VM::ReturnNumber(retSlot, self->hitPoints_);
}
