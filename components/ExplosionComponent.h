// Makes its entity explode: the own trigger (tagged "explosion") switches on
// for a fifth of a second, so trigger listeners can ask for the damage; the
// physics world is asked once, with a sphere of the trigger's radius, for
// what it touches; every touched entity with health takes damage, touched
// simulated bodies are pushed away from the centre (and lifted), and a
// scorch decal goes on a blood-receiving surface just below. Damage is full
// within the falloff radius and falls linearly in squared distance to 0 at
// the trigger's radius.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"
#include "sdk/physics/hkpCdPointCollector.h"

class TriggerComponent;

// The falloff radius lies after the damage although its row comes first.
struct ExplosionParams {
  be_u32 isActive;
  be_u32 isPushing;
  be_u32 startMessage;
  be_f32 damage;
  be_f32 falloffRadius;
  be_u32 decalTexture;  // 0: no decal
};
static_assert(sizeof(ExplosionParams) == 24);
static_assert(offsetof(ExplosionParams, damage) == 12);
static_assert(offsetof(ExplosionParams, falloffRadius) == 16);

extern ComponentStructDescEntry aExplosionComponentStructDesc[6];

class ExplosionComponent : public ComponentOf<ExplosionComponent, ExplosionParams> {
 public:
  COMPONENT_TYPE(0x7197611C, 0, aExplosionComponentStructDesc)  // "explosion"
  static constexpr f32 ACTIVE_TIME = 0.2f;
  static constexpr f32 PUSH = 5.0f;  // the push's length at full strength
  static constexpr f32 LIFT = 2.0f;  // and its upward part
  static constexpr f32 DECAL_DROP = 2.0f;
  static constexpr f32 DECAL_SIZE = 1.5f;

  ExplosionComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  // Finds and tags the trigger; without one the explosion does nothing, and
  // says so here once.
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  void PersistenceReset() override;

  // Sets the explosion off: the trigger on, the world query with its damage
  // and pushes, the decal. Again while exploding: all again, the period
  // restarted, and the listeners inside hear the trigger leave and come back.
  void TurnOn();
  void TurnOff();
  // The damage at a squared distance from the centre; 0 while idle.
  float CalcExplosionDamage(float distanceSquared) const;
  // Of the full damage, the share at a squared distance: 1 within the
  // falloff radius (or when the two radii are equal), 0 at the trigger's
  // radius and beyond.
  float Falloff(float distanceSquared) const;

  float GetTriggerRadius() const;
  bool GetIsPushing() const { return mParams.isPushing.get() != 0; }
  float GetDamage() const { return mParams.damage.get(); }
  bool IsActive() const { return active_ != 0; }
  TriggerComponent* GetTrigger() const { return trigger_; }

 private:
  void Scorch();

  TriggerComponent* trigger_ = nullptr;
  u32 active_ = 0;
  f32 timer_ = 0.0f;
};

// Damages and pushes what the explosion's query touches; it lives on the
// stack for one query.
class DynamicPusherCollector : public hkpCdPointCollector {
 public:
  explicit DynamicPusherCollector(ExplosionComponent* explosion) : explosion_(explosion) {}
  void addCdPoint(const hkpCdPoint& point) override;

 private:
  ExplosionComponent* explosion_;
};
