// A ballistic jump without the physics kit: from where the entity stands to
// a landing point given relative to it, over an arc of a given peak height
// under a gravity of 9.8, with a message on landing.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

enum : u32 { BOUNCE_JUMPING = 0x1, BOUNCE_LANDED = 0x2 };

struct BounceParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 landingMessage;
  be_V_t landingOffset;  // x, height y, z from the start
  be_f32 peakHeight;     // above the start
};
static_assert(sizeof(BounceParams) == 32);
static_assert(offsetof(BounceParams, landingOffset) == 16 && offsetof(BounceParams, peakHeight) == 28);

extern ComponentStructDescEntry aBounceComponentStructDesc[6];

class BounceComponent : public ComponentOf<BounceComponent, BounceParams> {
 public:
  COMPONENT_TYPE(0x823CF459, 20, aBounceComponentStructDesc)  // "bounce"

  BounceComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // A new jump from the entity's current world position.
  void Start();

  float LaunchSpeed() const { return launchSpeed_; }
  float FlightTime() const { return flightTime_; }
  u32 Flags() const { return flags_; }

 private:
  void PlaceAt(float t);

  f32 launchSpeed_ = 0.0f;
  f32 flightTime_ = 0.0f;
  f32 elapsed_ = 0.0f;
  V_t velocity_ = {0.0f, 0.0f, 0.0f};  // horizontal
  V_t start_ = {0.0f, 0.0f, 0.0f};
  u32 flags_ = 0;
};
