#include "components/BounceComponent.h"

#include <cmath>

#include "core/Matrix.h"

// clang-format off
ComponentStructDescEntry aBounceComponentStructDesc[6] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // start message
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // stop message
    {0x4F526E60, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // landing message
    {0xF31628FA, COMPTYPE_VECTOR, 16, 0, nullptr, 0},  // landing offset
    {0xBDB50570, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // peak height
};
// clang-format on

COMPONENT_FACTORY(BounceComponent)

namespace {

constexpr f32 kGravity = 9.8f;

struct BounceRecord {
  be_u32 jumping;
};
static_assert(sizeof(BounceRecord) == 4);

// The world matrix is rebuilt from the local one every frame; the local one
// follows, so that the entity stays where a stopped jump left it.
void PlaceContainer(ComponentContainer* c, const V_t& at) {
  c->world.m[12] = at.x;
  c->world.m[13] = at.y;
  c->world.m[14] = at.z;
  c->world.m[15] = 1.0f;
  if (!c->parent) {
    c->local = c->world;
    return;
  }
  Mtx_t inverse;
  Mtx_Inverse(&inverse, &c->parent->world);
  ComponentContainer_MtxConcat(&c->world, &inverse, &c->local);
}

}  // namespace

void BounceComponent::Start() {
  start_ = container_ ? *container_->GetCompPos() : V_t{0.0f, 0.0f, 0.0f};
  const V_t offset = mParams.landingOffset;
  f32 peak = mParams.peakHeight;
  // A landing point above the peak would leave no real flight time: the arc
  // tops out at the landing height instead. A peak below the start is none.
  if (offset.y > peak) peak = offset.y;
  if (!(peak > 0.0f)) peak = 0.0f;
  launchSpeed_ = std::sqrt(kGravity * (2.0f * peak));
  const f32 v = launchSpeed_;
  const f32 root = std::sqrt(std::fmax(v * v - 19.6f * offset.y, 0.0f));
  const f32 t1 = (-v + root) / -kGravity;
  const f32 t2 = (-v - root) / -kGravity;
  flightTime_ = std::fmax(t1, t2);
  if (flightTime_ > 0.0f)
    velocity_ = {offset.x / flightTime_, 0.0f, offset.z / flightTime_};
  else
    velocity_ = {0.0f, 0.0f, 0.0f};
  elapsed_ = 0.0f;
  flags_ &= ~BOUNCE_LANDED;
}

void BounceComponent::Init() {
  launchSpeed_ = flightTime_ = elapsed_ = 0.0f;
  flags_ &= ~(BOUNCE_JUMPING | BOUNCE_LANDED);
  if (mParams.isActive) {
    flags_ |= BOUNCE_JUMPING;
    Start();
  }
  if (container_) container_->EnableMovable();
}

void BounceComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage) {
    if (!(flags_ & BOUNCE_JUMPING)) Start();
    flags_ |= BOUNCE_JUMPING;
  } else if (u32(msg) == mParams.stopMessage) {
    flags_ &= ~BOUNCE_JUMPING;
  }
}

void BounceComponent::PlaceAt(float t) {
  // A flight of no time lands where the offset says at once.
  const V_t offset = mParams.landingOffset;
  const V_t at = flightTime_ > 0.0f ? V_t{start_.x + t * velocity_.x, start_.y + launchSpeed_ * t - 4.9f * t * t,
                                          start_.z + t * velocity_.z}
                                    : V_t{start_.x + offset.x, start_.y + offset.y, start_.z + offset.z};
  PlaceContainer(container_, at);
}

void BounceComponent::Update(float dt) {
  Component::Update(dt);
  if (!container_ || !(flags_ & BOUNCE_JUMPING)) return;
  elapsed_ = std::fmin(elapsed_ + dt, flightTime_);
  PlaceAt(elapsed_);
  if (elapsed_ >= flightTime_ && !(flags_ & BOUNCE_LANDED) && mParams.landingMessage) {
    flags_ |= BOUNCE_LANDED;
    container_->SendMsg(int(mParams.landingMessage.get()), 0);
  }
}

void BounceComponent::PersistenceReset() {
  if (mParams.isActive) {
    flags_ |= BOUNCE_JUMPING;
    Start();
  } else {
    flags_ &= ~BOUNCE_JUMPING;
  }
}

void* BounceComponent::PersistenceSave(void* p) {
  BounceRecord r;
  r.jumping = (flags_ & BOUNCE_JUMPING) ? 1u : 0u;
  return ComponentRecord_Save(p, r);
}

void* BounceComponent::PersistenceLoad(void* p) {
  BounceRecord r;
  p = ComponentRecord_Load(p, &r);
  if (r.jumping.get()) {
    flags_ |= BOUNCE_JUMPING;
    Start();
  } else {
    flags_ &= ~BOUNCE_JUMPING;
  }
  return p;
}
