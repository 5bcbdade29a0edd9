// Hit points on a scale where 1.0 is full: lost to damage calls and
// explosions, regained at a constant rate, and when they run out the dead
// message goes to the own container and the component switches off. Messages
// switch it on and off and refill it; a script function can hear the hit
// points every frame, and scripts read and set them ("health" class).
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class ExplosionComponent;

struct HealthParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 resetMessage;
  be_u32 deadMessage;
  be_f32 maxHealth;
  be_f32 damageFactor;
  be_f32 regenerationRate;  // hit points per second; negative drains
  be_u32 reportFunction;    // script function given the hit points each update; 0 none
};
static_assert(sizeof(HealthParams) == 36);
static_assert(offsetof(HealthParams, maxHealth) == 20);
static_assert(offsetof(HealthParams, reportFunction) == 32);

struct HealthRecord {
  be_u32 active;
  be_f32 hitPoints;
};
static_assert(sizeof(HealthRecord) == 8);

extern ComponentStructDescEntry aHealthComponentStructDesc[9];

class HealthComponent : public ScriptedComponentOf<HealthComponent, HealthParams> {
 public:
  COMPONENT_TYPE(0xCEDA2313, 0, aHealthComponentStructDesc)  // "health"

  HealthComponent(int name, ComponentContainer* owner, void* defaults) : ScriptedComponentOf(name, owner, defaults) {}

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(HealthRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Damage lands only while active and above 0 hit points, scaled by the
  // damage factor; nothing clamps the result, and the dead message waits for
  // the next update.
  void SubHP(float amount);
  void HitByAttack(float amount) { SubHP(amount); }
  // The explosion's damage at the squared distance between the two containers.
  void HitByExplosion(ExplosionComponent* explosion);

  bool IsActive() const { return active_ != 0; }
  float GetHP() const { return hitPoints_; }
  // What "sethp" does: the hit points, and active.
  void SetHP(float hp);

  static void DSetHP(int nargs, int retSlot);
  static void DGetHP(int nargs, int retSlot);
  static const ComponentScriptClass& ScriptClass();

 private:
  u32 active_ = 0;
  f32 hitPoints_ = 0.0f;
  u32 reportFunction_ = 0;
};
