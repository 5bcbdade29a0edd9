/*
 * Moves an entity towards a trigger caught by a listener sphere that travels with it. The enter
 * callback records the target and the starting point, the exit callback drops the target, and
 * Update does the moving and hands the new position back to the listener. Messages, reset and
 * loading switch the listener through SetActive.
 */
#include "components/AttractComponent.h"

#include <cmath>

#include "entity/TriggerComponent.h"
#include "platform/TriggerListener.h"
#include "platform/TriggerMgr.h"

// clang-format off
ComponentStructDescEntry aAttractComponentStructDesc[7] = {
    {0x8DDAF3EE, COMPTYPE_WORD,           0,  0, nullptr,                          0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,           4,  0, nullptr,                          0, false, NameKind::Message},  // turn-on message
    {0xF7BE9018, COMPTYPE_WORD,           8,  0, nullptr,                          0, false, NameKind::Message},  // turn-off message
    {0x9E7F5994, COMPTYPE_WORD,           12, 0, nullptr,                          0, false, NameKind::Message},  // pull message
    {0x6B4C15F6, COMPTYPE_CONVERTED_LIST, 16, 0, AttractComponentParseTriggerList, 0, false, NameKind::CollisionLayer},  // trigger layers
    {0x3B7C6E5A, COMPTYPE_FLOAT1,         20, 0, nullptr,                          0},  // "radius"
    {0x92190171, COMPTYPE_FLOAT1,         24, 0, nullptr,                          0},  // height offset
};
// clang-format on

COMPONENT_FACTORY(AttractComponent)

namespace {

struct AttractRecord {
  be_u32 active;
};
static_assert(sizeof(AttractRecord) == 4);

}  // namespace

u32 AttractComponentParseTriggerList(const ComponentListHeader* list) { return ParseTriggerList(list); }

AttractComponent::~AttractComponent() {
  // Destroying the listener calls the exit callbacks, which may touch target_.
  if (TriggerListener* l = listener_) l->Destroy();
  listener_ = nullptr;
}

void AttractComponent::Init() {
  target_ = nullptr;
  blend_ = 0.0f;
  active_ = mParams.isActive ? 1 : 0;
  pulled_ = 0;
  if (!container_) return;
  // Set before the listener is created, because Create receives the address of current_.
  current_ = *container_->GetCompPos();
  listener_ =
      TriggerListener::Create(&current_, mParams.radius, ListenerCBEnter, ListenerCBExit, this, nullptr, nullptr, 0);
  if (listener_) {
    listener_->filter[0].wanted = u32(TriggerMgr::ParseCollisionFilterStr("attract")) | mParams.triggerLayers.get();
    listener_->CommitCollisionFilter();
    if (active_) listener_->Add();
  }
  container_->EnableMovable();
}

void AttractComponent::SetActive(bool on) {
  // Acts only on a change, so repeated messages neither add nor remove the listener twice.
  if (on && !active_) {
    if (listener_) listener_->Add();
    active_ = 1;
  } else if (!on && active_) {
    if (listener_) listener_->Remove();
    active_ = 0;
  }
}

void AttractComponent::TurnOn() { SetActive(true); }
void AttractComponent::TurnOff() { SetActive(false); }

void AttractComponent::Message(int msg) {
  if (u32(msg) == mParams.turnOnMessage)
    TurnOn();
  else if (u32(msg) == mParams.turnOffMessage)
    TurnOff();
}

void AttractComponent::ListenerCBEnter(TriggerComponent* trigger, void* user) {
  auto* self = static_cast<AttractComponent*>(user);
  self->target_ = trigger;
  // Starts from current_, so a trigger that enters during a pull takes over from where the entity
  // has got to.
  self->start_ = self->current_;
  trigger->GetPos(&self->lastTarget_);
  self->blend_ = 0.0f;
}

void AttractComponent::ListenerCBExit(TriggerComponent* trigger, void* user) {
  auto* self = static_cast<AttractComponent*>(user);
  // The exit of an earlier trigger must not drop one that entered later.
  if (self->target_ == trigger) self->target_ = nullptr;
}

void AttractComponent::Update(float dt) {
  Component::Update(dt);
  if (!container_) return;
  if (active_ && target_) {
    if (!pulled_) {
      // Set before sending, so the message goes out once. Its handling may clear target_, hence
      // the second test before the pointer is used.
      pulled_ = 1;
      if (const u32 msg = mParams.pullMessage) container_->SendMsg(int(msg), 0);
      if (!target_) return;
    }
    blend_ = std::fmin(blend_ + dt, 1.0f);
    V_t to;
    target_->GetPos(&to);
    to.y += mParams.heightOffset;
    const V_t d = {lastTarget_.x - to.x, lastTarget_.y - to.y, lastTarget_.z - to.z};
    // A fast-moving target pulls harder; a radius of 0 or less has no scale
    // to measure that by.
    const f32 radius = mParams.radius;
    // Squared distance moved, over dt and radius, with a floor of 1: 0.5 units in a dt of 0.02
    // with radius 5 gives 0.25 / 0.02 / 5 = 2.5. The negated test also turns a NaN into 1.
    f32 k = dt > 0.0f && radius > 0.0f ? (d.x * d.x + d.y * d.y + d.z * d.z) / dt / radius : 1.0f;
    if (!(k >= 1.0f)) k = 1.0f;
    lastTarget_ = to;
    // Squaring the blend makes the pull start slowly: with k = 1 and blend_ = 0.5, f is 0.25 +
    // 0.05 = 0.3, or 30% of the way from start_.
    f32 f = k * blend_ * blend_;
    if (f > 0.0f) f += 0.05f;
    current_ = {start_.x + f * (to.x - start_.x), start_.y + f * (to.y - start_.y), start_.z + f * (to.z - start_.z)};
  } else if (!pulled_) {
    // Followed until the first pull; after that current_ keeps the last pulled place when the
    // target is gone.
    current_ = *container_->GetCompPos();
  }
  if (listener_) listener_->UpdPos(&current_);
  Mtx_t& world = container_->world;
  world.m[12] = current_.x;
  world.m[13] = current_.y;
  world.m[14] = current_.z;
  world.m[15] = 1.0f;
}

void AttractComponent::PersistenceReset() { SetActive(mParams.isActive != 0u); }

void* AttractComponent::PersistenceSave(void* p) {
  AttractRecord r;
  r.active = active_;
  return ComponentRecord_Save(p, r);
}

void* AttractComponent::PersistenceLoad(void* p) {
  AttractRecord r;
  p = ComponentRecord_Load(p, &r);
  // SetActive brings the listener's registration in line with the loaded flag.
  SetActive(r.active.get() != 0);
  return p;
}
