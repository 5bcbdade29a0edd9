/*
 * Filters contacts by speed and list, then sends the entity a message. Body contacts reach
 * OnContact through HavokListener, which stores the impulse and sets pending_ for the next Update
 * to send; character hits pass through HitByPerson and Hit and send directly. Both routes share
 * sent_, so with "once" the first of them uses up the message.
 */
#include "components/CollisionListenerComponent.h"

#include <cmath>

#include "components/PhysicalBase.h"
#include "components/PhysicalComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "components/PhysicalDynamicShapeComponent.h"
#include "platform/HavokPhysics.h"

// clang-format off
ComponentStructDescEntry aCollisionListenerComponentStructDesc[5] = {
    {0xCEE85D67, COMPTYPE_LIST,   0,  0, nullptr, 0, false, NameKind::CollisionLayer},  // object list
    {0xCB1804F4, COMPTYPE_FLOAT1, 4,  0, nullptr, 0},  // minimum speed
    {0xB6BD307F, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "message"
    {0x734073D0, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::NotAName},  // "once"
    {0x0B6C8F2B, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::NotAName},  // "physicaldynamic"
};
// clang-format on

COMPONENT_FACTORY(CollisionListenerComponent)

namespace {

// The layer is the low six bits of the filter info: 0x1C5 gives 5.
constexpr u32 kLayerBits = 0x3F;

// A contact may name a nested collidable; the world object is the owner of the root one.
const hkpWorldObject* OwnerOf(const hkpCdBody& body) {
  const hkpCollidable* root = body.getRootCollidable();
  return root ? root->getOwner() : nullptr;
}

}  // namespace

void HavokListener::contactPointAddedCallback(hkpContactPointAddedEvent& event) {
  if (owner_) owner_->OnContact(event);
}

// Detaches before dropping the reference, since the release may destroy the body, and frees the
// listener last, when the body no longer points at it.
CollisionListenerComponent::~CollisionListenerComponent() {
  if (listener_ && body_) {
    body_->removeCollisionListener(listener_);
    body_->removeReference();
  }
  body_ = nullptr;
  delete listener_;
  listener_ = nullptr;
}

void CollisionListenerComponent::Init() {
  if (!container_) return;
  for (u32 type :
       {PhysicalComponent::TYPE_ID, PhysicalDynamicComponent::TYPE_ID, PhysicalDynamicShapeComponent::TYPE_ID}) {
    // The order of the types decides when the container has several. With none, physical_ stays
    // null and no body is ever picked up.
    physical_ = static_cast<PhysicalBaseComponent*>(container_->GetComponentByType(int(type)));
    if (physical_) break;
  }
}

void CollisionListenerComponent::Update(float dt) {
  Component::Update(dt);
  if (!body_ && physical_) {
    hkpRigidBody* body = physical_->GetRigidBody();
    if (body && !listener_) listener_ = new HavokListener(this);
    // Without a listener the body is tried again next frame.
    if (body && listener_) {
      body_ = body;
      body_->addCollisionListener(listener_);
      // Keeps the body alive until the destructor has taken the listener off it.
      body_->addReference();
    }
  }
  if (!pending_) return;
  if (!(mParams.once.get() && sent_)) {
    Send();
    impulse_ = pendingImpulse_;
  }
  // Cleared even when "once" held the message back, so an old contact cannot fire after a reset
  // clears sent_.
  pending_ = 0;
}

bool CollisionListenerComponent::Listed(u32 id) const {
  // A null or empty list matches nothing, so no contact counts.
  const ComponentListHeader* list = mParams.objectList ? mParams.objectList.get() : nullptr;
  const u32 count = list ? list->numItems.get() : 0;
  for (u32 i = 0; i < count; ++i)
    if (ComponentList_Items(list)[i].get() == id) return true;
  return false;
}

void CollisionListenerComponent::Send() {
  if (container_) container_->SendMsg(int(mParams.message.get()), 0);
  sent_ = 1;
}

void CollisionListenerComponent::OnContact(const hkpContactPointAddedEvent& event) {
  const hkpWorldObject* a = OwnerOf(event.m_bodyA);
  const hkpWorldObject* b = OwnerOf(event.m_bodyB);
  const bool ownIsA = a == body_;
  const hkpWorldObject* other = ownIsA ? b : a;
  if (!other) return;
  if (std::fabs(event.m_projectedVelocity) < mParams.minSpeed.get()) return;
  const u32 name = u32(HavokPhysics::GetObjectName(other));
  const u32 layer = HavokPhysics::CollisionLayerToCrc32(other->getCollidable()->getCollisionFilterInfo() & kLayerBits);
  if (!Listed(name) && !Listed(layer)) return;
  // The sign is turned when the own body is B: a projected velocity of -3 with normal (0, 1, 0)
  // then stores (0, 3, 0). Another counted contact before the next Update overwrites it.
  const f32 v = ownIsA ? event.m_projectedVelocity : -event.m_projectedVelocity;
  pendingImpulse_ = {event.m_normal(0) * v, event.m_normal(1) * v, event.m_normal(2) * v};
  pending_ = 1;
  if (!mParams.physicalDynamic.get() || !container_) return;
  auto* dynamic =
      static_cast<PhysicalDynamicComponent*>(container_->GetComponentByType(int(PhysicalDynamicComponent::TYPE_ID)));
  if (dynamic) dynamic->SetDynamic(1);
}

void CollisionListenerComponent::HitByPerson(float speed, const V_t* impulse, int layer) {
  if (std::fabs(speed) < mParams.minSpeed.get()) return;
  if (!Listed(HavokPhysics::CollisionLayerToCrc32(u32(layer)))) return;
  Hit(impulse);
}

void CollisionListenerComponent::Hit(const V_t* impulse) {
  if (mParams.once.get() && sent_) return;
  Send();
  // A null impulse leaves the one of the previous hit in place.
  if (impulse) impulse_ = *impulse;
}

void* CollisionListenerComponent::PersistenceLoad(void* p) {
  CollisionListenerRecord r;
  p = ComponentRecord_Load(p, &r);
  sent_ = r.sent.get() ? 1 : 0;
  return p;
}

void* CollisionListenerComponent::PersistenceSave(void* p) {
  CollisionListenerRecord r;
  r.sent = sent_;
  return ComponentRecord_Save(p, r);
}
