// A round blob shadow on the ground under the container, found by a ray
// straight down: it shrinks and fades as the container rises, and keeps its
// last size, alpha and place while the ground is out of the ray's reach.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

enum : u32 {
  SHADOW_RAY_LENGTH = 5,
  SHADOW_RAY_FILTER = 5,
};

struct ShadowParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_f32 blobSize;  // diameter on the ground right under the container
  be_u32 blobTexture;
};
static_assert(sizeof(ShadowParams) == 20);
static_assert(offsetof(ShadowParams, blobSize) == 12 && offsetof(ShadowParams, blobTexture) == 16);

extern ComponentStructDescEntry aShadowComponentStructDesc[5];

class ShadowComponent : public OnOffComponentOf<ShadowComponent, ShadowParams> {
 public:
  COMPONENT_TYPE(0x7576822D, 0, aShadowComponentStructDesc)  // "shadow"

  ShadowComponent(int name, ComponentContainer* owner, void* defaults);

  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;

  static void RenderCB(ShadowComponent* c);

  void TurnOn() { on_ = 1; }
  void TurnOff() { on_ = 0; }
  bool IsOn() const { return on_ != 0; }
  f32 GetSize() const { return size_; }
  f32 GetAlpha() const { return alpha_; }
  const V_t& GetPosition() const { return position_; }

 private:
  u32 on_;
  f32 size_;
  f32 alpha_;
  V_t position_;
};
