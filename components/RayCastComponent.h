// Keeps an entity stuck to the surface below it (down mode) or in front of it
// (forward mode): each frame while on, a ray from the entity's position for
// its range; on a hit the entity moves to 0.01 short of the hit point and one
// of its axes follows the surface normal. Only this frame's world matrix
// changes; it runs after the motion and physical components of its depth and
// before the default-priority ones that draw it.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

enum : u32 {
  RAYCAST_FLAG_STORED = 0x1,   // read and kept, no effect
  RAYCAST_FLAG_FORWARD = 0x2,  // along the entity's Z axis, Z aligned; else down, Y aligned
};

struct RayCastParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_f32 range;
  be_u32 flags;
  be_u32 collisionLayer;  // the ray's collision filter word
};
static_assert(sizeof(RayCastParams) == 24);
static_assert(offsetof(RayCastParams, range) == 12 && offsetof(RayCastParams, flags) == 16 &&
              offsetof(RayCastParams, collisionLayer) == 20);

extern ComponentStructDescEntry aRayCastComponentStructDesc[7];

class RayCastComponent : public OnOffComponentOf<RayCastComponent, RayCastParams> {
 public:
  COMPONENT_TYPE(0xE20D26D7, 5, aRayCastComponentStructDesc)  // "raycast"
  RayCastComponent(int name, ComponentContainer* owner, const void* defaults)
      : OnOffComponentOf(name, owner, defaults) {}

  void Init() override {}
  void Update(float dt) override;
  void Message(int msg) override;

  void TurnOn() { on_ = true; }
  void TurnOff() { on_ = false; }
  bool IsOn() const { return on_; }

 private:
  bool on_ = false;
};

// The matrix that puts an entity at the ray's hit: m is its world matrix,
// distance how far along the ray it moves, normal the surface's.
void RayCast_Stick(Mtx_t* m, bool forward, float distance, const V_t* normal);
