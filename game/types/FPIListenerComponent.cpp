/*
 * Tracks whether the listener has fired and how long ago; only the fired mark goes into the saved
 * record, not the time.
 */
#include "game/types/FPIListenerComponent.h"

// clang-format off
ComponentStructDescEntry aFPIListenerComponentStructDesc[5] = {
    {0x724FC9E2, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isonce"
    {0x1E783E6A, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::NotAName},
    {0xFCC3BB2F, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::NotAName},
    {0xB29A809B, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "delay"
    {0xB6BD307F, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::Message},  // "message"
};
// clang-format on

COMPONENT_FACTORY(FPIListenerComponent)

void FPIListenerComponent::Update(float dt) {
  ComponentOf::Update(dt);
  sinceHit_ += dt;
}

void* FPIListenerComponent::PersistenceLoad(void* p) {
  FPIListenerRecord r;
  p = ComponentRecord_Load(p, &r);
  hit_ = r.hit.get() ? 1u : 0u;
  return p;
}

void* FPIListenerComponent::PersistenceSave(void* p) {
  FPIListenerRecord r;
  r.hit = hit_;
  return ComponentRecord_Save(p, r);
}

void FPIListenerComponent::Hit() {
  // With a delay of 2, hits at 0, 1 and 2.5 seconds fire, are ignored and fire: the ignored one
  // leaves the time running.
  const bool fires = mParams.isOnce.get() ? !hit_ : (!hit_ || sinceHit_ >= mParams.delay.get());
  if (!fires) return;
  // Set before the message goes out, so a hit raised by that message is judged against this one.
  hit_ = 1;
  sinceHit_ = 0.0f;
  if (const u32 msg = mParams.message.get(); msg && container_) container_->SendMsg(int(msg), 0);
}
