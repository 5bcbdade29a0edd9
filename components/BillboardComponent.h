// Turns its entity to face the camera every frame: fully (the forward axis
// at the camera, the world's up as reference) or upright (about the entity's
// own up axis only). The overlay can hand it a camera matrix of its own to
// face instead of the scene camera. Only the frame's world matrix changes.
#pragma once
#include "core/BigEndian.h"
#include "core/Matrix.h"
#include "entity/ComponentType.h"

struct BillboardParams {
  be_u32 upright;  // turn only about the entity's own up axis
  be_u32 scale;    // full billboards: keep the entity's own turn and scale after the facing
};
static_assert(sizeof(BillboardParams) == 8);

extern ComponentStructDescEntry aBillboardComponentStructDesc[2];

class BillboardComponent : public ComponentOf<BillboardComponent, BillboardParams> {
 public:
  COMPONENT_TYPE(0xF66C33F6, 0, aBillboardComponentStructDesc)  // "billboard"
  BillboardComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {
    Mtx_Identity(&userCamera_);
  }

  void Init() override {}
  void Message(int) override {}
  void Update(float dt) override;
  // on: face the matrix's position (its translation row) instead of the
  // scene camera's eye; off: the scene camera again.
  void SetUserCamera(int on, const Mtx_t* mtx);

 private:
  u32 userCameraSet_ = 0;
  Mtx_t userCamera_;
};
