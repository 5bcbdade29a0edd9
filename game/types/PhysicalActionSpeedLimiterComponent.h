// Keeps a body's speed between a minimum and a maximum: an action of the
// physics kit, handed to the container's dynamic shape, pushes the body
// horizontally every step. The full speed is compared, but only the
// horizontal direction is corrected, so a body falling straight down is left
// alone. Scripts can change both limits once the action exists.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"
#include "sdk/physics/hkpAction.h"

struct PhysicalActionSpeedLimiterParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_f32 speedMax;
  be_f32 speedMin;
};
static_assert(sizeof(PhysicalActionSpeedLimiterParams) == 20);
static_assert(offsetof(PhysicalActionSpeedLimiterParams, speedMin) == 16);

class SpeedLimitingAction : public hkpUnaryAction {
 public:
  SpeedLimitingAction(hkpRigidBody* body, float minSpeed, float maxSpeed)
      : hkpUnaryAction(body), minSpeed_(minSpeed), maxSpeed_(maxSpeed) {}
  void setSpeedMin(float speed) { minSpeed_ = speed; }
  void setSpeedMax(float speed) { maxSpeed_ = speed; }
  // A stopped limiter leaves its action with the body, doing nothing.
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  void applyAction(const hkStepInfo& stepInfo) override;
  hkpAction* clone() const override { return nullptr; }

 private:
  f32 minSpeed_;
  f32 maxSpeed_;
  bool enabled_ = true;
};

enum : u32 {
  SPEEDLIMITER_ACTIVE = 0x1,
  SPEEDLIMITER_ACTION_ADDED = 0x2,
};

extern ComponentStructDescEntry aPhysicalActionSpeedLimiterComponentStructDesc[5];

class PhysicalActionSpeedLimiterComponent
    : public ScriptedComponentOf<PhysicalActionSpeedLimiterComponent, PhysicalActionSpeedLimiterParams> {
 public:
  COMPONENT_TYPE(0x88370E8F, 0, aPhysicalActionSpeedLimiterComponentStructDesc)  // "physicalactionspeedlimiter"

  PhysicalActionSpeedLimiterComponent(int name, ComponentContainer* owner, void* defaults)
      : ScriptedComponentOf(name, owner, defaults) {}
  // Drops the limiter's reference on its action; the dynamic shape keeps its own.
  ~PhysicalActionSpeedLimiterComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;

  SpeedLimitingAction* GetAction() const { return action_; }
  u32 GetFlags() const { return flags_; }

  static void DSetSpeedMin(int nargs, int retSlot);
  static void DSetSpeedMax(int nargs, int retSlot);
  static const ComponentScriptClass& ScriptClass();

 private:
  SpeedLimitingAction* action_ = nullptr;
  u32 flags_ = 0;
};
