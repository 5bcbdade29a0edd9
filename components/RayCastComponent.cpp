#include "components/RayCastComponent.h"

#include "core/Matrix.h"
#include "core/Vector.h"
#include "platform/HavokPhysics.h"

// clang-format off
ComponentStructDescEntry aRayCastComponentStructDesc[7] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0,                    nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0,                    nullptr, 0, false, NameKind::Message},  // start message
    {0xF7BE9018, COMPTYPE_WORD,   8,  0,                    nullptr, 0, false, NameKind::Message},  // stop message
    {0x93875A49, COMPTYPE_FLOAT1, 12, 0,                    nullptr, 0},  // "range"
    {0x6016D650, COMPTYPE_FLAG,   16, RAYCAST_FLAG_STORED,  nullptr, 0},
    {0x0B170703, COMPTYPE_FLAG,   16, RAYCAST_FLAG_FORWARD, nullptr, 0},
    {0x39931633, COMPTYPE_WORD,   20, 0,                    nullptr, 0, false, NameKind::CollisionLayer},  // "collisionlayer"
};
// clang-format on

COMPONENT_FACTORY(RayCastComponent)

namespace {

constexpr float kShort = 0.01f;  // how far short of the surface the entity stops

}  // namespace

void RayCast_Stick(Mtx_t* m, bool forward, float distance, const V_t* normal) {
  const V_t x = Mtx_Row(m, 0), z = Mtx_Row(m, 2), p = Mtx_Pos(m);
  V_t n = *normal, side, up, along, at;
  if (forward) {
    V_Scale(&at, &z, distance);
    V_Sum(&at, &p, &at);
    V_Cross(&side, &z, &n);
    if (V_Norm(&side) <= kShort) {
      // Head-on: the world's Y axis crossed with the normal, or, facing
      // straight along Y, the normal crossed with the X axis.
      side = {n.z, 0.0f, -n.x};
      if (V_Norm(&side) <= kShort) side = {0.0f, n.z, -n.y};
    }
    V_Cross(&up, &n, &side);
    Mtx_SetRow(m, 0, side, 0.0f);
    Mtx_SetRow(m, 1, up, 0.0f);
    Mtx_SetRow(m, 2, n, 0.0f);
  } else {
    at = {p.x, p.y - distance, p.z};
    V_Cross(&side, &n, &z);
    if (V_Norm(&side) > kShort) {
      V_Cross(&along, &side, &n);
      V_Norm(&along);
    } else {
      // The old Z axis lies along the normal: the X axis keeps the heading.
      V_Cross(&along, &x, &n);
      V_Norm(&along);
      V_Cross(&side, &n, &along);
      V_Norm(&side);
    }
    Mtx_SetRow(m, 0, side, 0.0f);
    Mtx_SetRow(m, 1, n, 0.0f);
    Mtx_SetRow(m, 2, along, 0.0f);
  }
  Mtx_SetRow(m, 3, at, 1.0f);
}

void RayCastComponent::Update(float dt) {
  Component::Update(dt);
  if (!on_ || !container_) return;
  Mtx_t m = *container_->GetCompMtx();
  const float range = mParams.range.get();
  const bool forward = (mParams.flags.get() & RAYCAST_FLAG_FORWARD) != 0;
  const V_t from = Mtx_Pos(&m);
  V_t to = {from.x, from.y - range, from.z};
  if (forward) {
    const V_t z = Mtx_Row(&m, 2);
    V_Scale(&to, &z, range);
    V_Sum(&to, &from, &to);
  }
  float fraction = 1.0f;
  V_t normal;
  if (!HavokPhysics::DoRayCast(&from, &to, mParams.collisionLayer.get(), &fraction, &normal, nullptr)) return;
  RayCast_Stick(&m, forward, range * fraction - kShort, &normal);
  container_->SetCompMtx(&m);
}

void RayCastComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.stopMessage.get())
    TurnOff();
}
