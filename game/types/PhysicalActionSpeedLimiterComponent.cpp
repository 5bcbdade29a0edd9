/*
 * A switch worked by messages controls a physics action that corrects a body's speed with
 * impulses. Update creates the action only when the limiter is active and the dynamic shape has a
 * rigid body, trying again each update until then. Afterwards the same action is disabled and
 * enabled in place. One flag says that limiting is wanted, the other that the action is in effect,
 * and script calls write new limits straight into the action.
 */
#include "game/types/PhysicalActionSpeedLimiterComponent.h"

#include <cmath>

#include "components/PhysicalDynamicShapeComponent.h"
#include "sdk/physics/hkpRigidBody.h"

// clang-format off
ComponentStructDescEntry aPhysicalActionSpeedLimiterComponentStructDesc[5] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x740D642A, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "speedmax"
    {0x48005B73, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "speedmin"
};
// clang-format on

COMPONENT_FACTORY(PhysicalActionSpeedLimiterComponent)

namespace {

// Tolerance around both limits, so that small deviations cause no impulse: with a maximum of 10, a
// speed of 10.0005 is left alone and 10.01 is corrected.
constexpr f32 kSlack = 0.001f;

const ComponentMethod kSpeedLimiterMethods[] = {
    {"setspeedmin", 2, PhysicalActionSpeedLimiterComponent::DSetSpeedMin, nullptr, "a"},
    {"setspeedmax", 2, PhysicalActionSpeedLimiterComponent::DSetSpeedMax, nullptr, "a"},
};

}  // namespace

VM::VMObject* PhysicalActionSpeedLimiterComponent_pClassTable = nullptr;

const ComponentScriptClass& PhysicalActionSpeedLimiterComponent::ScriptClass() {
  static const ComponentScriptClass c = {"PhysicalActionSpeedLimiterComponent", "speedlimiter",
                                         &PhysicalActionSpeedLimiterComponent_pClassTable, kSpeedLimiterMethods,
                                         int(std::size(kSpeedLimiterMethods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(PhysicalActionSpeedLimiterComponent);

void SpeedLimitingAction::applyAction(const hkStepInfo&) {
  if (!enabled_ || !m_body) return;
  const hkVector4 v = m_body->getLinearVelocity();
  const f32 speed = std::sqrt(v(0) * v(0) + v(1) * v(1) + v(2) * v(2));
  const f32 mass = m_body->getMass();
  f32 hx = v(0), hz = v(2);
  const f32 across = std::sqrt(hx * hx + hz * hz);
  // A body with no horizontal motion has no direction to push along; the zero direction makes the
  // impulse zero and avoids a division by 0.
  if (across > 0.0f) {
    hx /= across;
    hz /= across;
  } else {
    hx = hz = 0.0f;
  }
  const auto push = [&](f32 change) {
    m_body->activate();
    hkVector4 impulse;
    // Mass times change alters the horizontal speed by change, whatever the body weighs. At
    // velocity (3, 0, 4), mass 2 and maximum 4, the speed is 5 and change is -1, so the impulse
    // (-1.2, 0, -1.6) leaves (2.4, 0, 3.2), a speed of 4.
    impulse.set(hx * mass * change, 0.0f, hz * mass * change);
    m_body->applyLinearImpulse(impulse);
  };
  if (speed < minSpeed_ - kSlack) push(minSpeed_ - speed);
  // Both tests use the speed read at the start, so at most one of them pushes as long as the
  // minimum does not exceed the maximum.
  if (speed > maxSpeed_ + kSlack) push(maxSpeed_ - speed);
}

PhysicalActionSpeedLimiterComponent::~PhysicalActionSpeedLimiterComponent() {
  if (action_) action_->removeReference();
  action_ = nullptr;
}

void PhysicalActionSpeedLimiterComponent::Init() {
  if (mParams.isActive.get()) flags_ |= SPEEDLIMITER_ACTIVE;
}

void PhysicalActionSpeedLimiterComponent::Update(float dt) {
  Component::Update(dt);
  if (!(flags_ & SPEEDLIMITER_ACTIVE) || (flags_ & SPEEDLIMITER_ACTION_ADDED) || !container_) return;
  // A stopped limiter's action is still with the body: started again, it acts again.
  if (action_) {
    action_->setEnabled(true);
    flags_ |= SPEEDLIMITER_ACTION_ADDED;
    return;
  }
  auto* shape = static_cast<PhysicalDynamicShapeComponent*>(
      container_->GetComponentByType(int(PhysicalDynamicShapeComponent::TYPE_ID)));
  hkpRigidBody* body = shape ? shape->GetRigidBody() : nullptr;
  // The added flag is still clear here, which is what makes the next update look for the body
  // again.
  if (!body) return;
  // The configured limits are read only now. Reusing the action after a stop therefore keeps
  // limits that a script has set since.
  action_ = new SpeedLimitingAction(body, mParams.speedMin.get(), mParams.speedMax.get());
  if (!action_) return;
  shape->AddAction(action_);
  flags_ |= SPEEDLIMITER_ACTION_ADDED;
}

void PhysicalActionSpeedLimiterComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get()) {
    flags_ |= SPEEDLIMITER_ACTIVE;
  } else if (u32(msg) == mParams.stopMessage.get()) {
    // Both flags must go: with the added flag left set, Update would return early after a restart
    // and the action would stay disabled.
    flags_ &= ~u32(SPEEDLIMITER_ACTIVE | SPEEDLIMITER_ACTION_ADDED);
    if (action_) action_->setEnabled(false);
  }
}

void PhysicalActionSpeedLimiterComponent::DSetSpeedMin(int, int retSlot) {
  PhysicalActionSpeedLimiterComponent* self = This(retSlot, "setspeedmin");
  if (self && self->action_) self->action_->setSpeedMin(VM::GetNumber(1));
}

void PhysicalActionSpeedLimiterComponent::DSetSpeedMax(int, int retSlot) {
  PhysicalActionSpeedLimiterComponent* self = This(retSlot, "setspeedmax");
  if (self && self->action_) self->action_->setSpeedMax(VM::GetNumber(1));
}
