// Tags on the entity's trigger sphere: each type ors its kind bit into the
// trigger's type mask so that trigger listeners can tell the source of an
// effect, and carries that effect's numbers. A camera shake has a duration
// and strength switched by messages, a rumble a strength falling off between
// two radii, a heat component a value scripts and the character body set.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/VecTypes.h"
#include "entity/ComponentType.h"

struct CameraShakeParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_f32 time;
  be_f32 strength;
};
static_assert(sizeof(CameraShakeParams) == 20);
static_assert(offsetof(CameraShakeParams, time) == 12);

struct RumbleParams {
  be_f32 innerRadius;
  be_f32 outerRadius;
  be_f32 strength;
};
static_assert(sizeof(RumbleParams) == 12);

struct HeatParams {
  be_f32 heat;
};
static_assert(sizeof(HeatParams) == 4);

extern ComponentStructDescEntry aCameraShakeComponentStructDesc[5];
extern ComponentStructDescEntry aRumbleComponentStructDesc[3];
extern ComponentStructDescEntry aHeatComponentStructDesc[1];

// Ors the named kind into the container's trigger. A trigger that is on
// leaves the broad phase and comes back, so listeners inside it are told
// again under the new bits. False when the container has no trigger.
bool TriggerTag_Apply(ComponentContainer* container, const char* kind);

class CameraShakeComponent : public ComponentOf<CameraShakeComponent, CameraShakeParams> {
 public:
  COMPONENT_TYPE(0xA3C83815, 0, aCameraShakeComponentStructDesc)  // "camerashake"

  CameraShakeComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { on_ = mParams.isActive.get() != 0; }

  // 0 while off.
  float GetTime() const { return on_ ? mParams.time.get() : 0.0f; }
  float GetStrength() const { return on_ ? mParams.strength.get() : 0.0f; }
  bool IsOn() const { return on_; }

 private:
  bool on_ = false;
};

class RumbleComponent : public ComponentOf<RumbleComponent, RumbleParams> {
 public:
  COMPONENT_TYPE(0xB095E33A, 0, aRumbleComponentStructDesc)  // "rumble"

  RumbleComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override;
  // Full strength up to the inner radius, none beyond the outer, linear between.
  float CalculateRumbleStrength(const V_t* position) const;
};

class HeatComponent : public ScriptedComponentOf<HeatComponent, HeatParams> {
 public:
  COMPONENT_TYPE(0xBA44E6F8, 0, aHeatComponentStructDesc)  // "heat"

  HeatComponent(int name, ComponentContainer* owner, void* defaults) : ScriptedComponentOf(name, owner, defaults) {}

  void Init() override;
  void Update(float) override {}
  void Message(int) override {}
  u32 PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { heat_ = mParams.heat.get(); }

  // The character body writes its heat factor here.
  float GetHeat() const { return heat_; }
  void SetHeat(float heat) { heat_ = heat; }

  static void DSet(int nargs, int retSlot);
  static const ComponentScriptClass& ScriptClass();

 private:
  float heat_ = 0.0f;
};
