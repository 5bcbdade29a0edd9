// Switches the light baked into its container's instance record on and off
// in the light manager, follows a movable container, and drives the
// instance's external (switchable baked) light. The light is decoded once,
// into a record of the component's own, from the instance's light entry;
// nothing is written into the baked instance. An instance without a light
// entry gives a component that does nothing.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"
#include "render/Light.h"

class ExtLightContoller;
struct RomInstance;

enum : u32 {
  LIGHT_SWITCHABLE = 0x4,  // drives an external light
  LIGHT_ENTRY_WORDS = 16,  // a light entry's data: the Light's fields in order
};

struct LightParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
};
static_assert(sizeof(LightParams) == 12);

// The light of an entry's data words (flags, position, colour, strength,
// inner and outer range, target, cone angle); false when there are fewer
// words than a light has.
bool LightComponent_Decode(const be_u32* words, u32 count, Light* out);
// The light entry of the instance decoded; false without one.
bool LightComponent_FromInstance(RomInstance* rom, Light* out);

extern ComponentStructDescEntry aLightComponentStructDesc[3];

class LightComponent : public OnOffComponentOf<LightComponent, LightParams> {
 public:
  COMPONENT_TYPE(0x6B1A5CF7, 0, aLightComponentStructDesc)  // "light"

  LightComponent(int name, ComponentContainer* owner, void* defaults);
  ~LightComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  void OnMoveableChanged(bool movable) override;

  void TurnOn();
  void TurnOff();

  bool IsOn() const { return on_ != 0; }
  bool HasLight() const { return hasLight_; }
  const Light& GetLight() const { return light_; }
  ExtLightContoller* GetExternal() const { return external_; }

 private:
  u32 on_;
  bool hasLight_;
  u32 instanceId_;
  Light light_;
  ExtLightContoller* external_;
};
