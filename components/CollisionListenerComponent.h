// Turns physical contacts of its entity into a message to the entity itself:
// contacts of the body of the entity's own physical component (heard through
// a kit contact listener) and contacts of walking characters (handed in by
// the character's proxy through HitByPerson). A contact counts when it is at
// least the minimum speed and the other object's name, or its collision
// layer's name, is in the list. Body contacts are only marked by the kit's
// callback; the message goes out from the next update, once per frame at
// most, and with "once" only once until the saved flag is cleared.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"
#include "sdk/physics/hkpCollisionListener.h"

class CollisionListenerComponent;
class PhysicalBaseComponent;
class hkpRigidBody;

struct CollisionListenerParams {
  be_Ptr32<const ComponentListHeader> objectList;  // object or layer name identifiers
  be_f32 minSpeed;
  be_u32 message;
  be_u32 once;
  be_u32 physicalDynamic;  // a counted body contact makes the own dynamic body simulated
};
static_assert(sizeof(CollisionListenerParams) == 20);
static_assert(offsetof(CollisionListenerParams, physicalDynamic) == 16);

struct CollisionListenerRecord {
  be_u32 sent;
};
static_assert(sizeof(CollisionListenerRecord) == 4);

// The kit's contact listener of one component.
class HavokListener : public hkpCollisionListener {
 public:
  MEM_CLASS_ALLOC
  explicit HavokListener(CollisionListenerComponent* owner) : owner_(owner) {}
  void contactPointAddedCallback(hkpContactPointAddedEvent& event) override;
  void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override {}
  void contactPointRemovedCallback(hkpContactPointRemovedEvent&) override {}

 private:
  CollisionListenerComponent* owner_;
};

extern ComponentStructDescEntry aCollisionListenerComponentStructDesc[5];

class CollisionListenerComponent : public ComponentOf<CollisionListenerComponent, CollisionListenerParams> {
 public:
  COMPONENT_TYPE(0x4A002006, 0, aCollisionListenerComponentStructDesc)  // "collisionlistener"

  CollisionListenerComponent(int name, ComponentContainer* owner, void* defaults)
      : ComponentOf(name, owner, defaults) {}
  // The listener leaves the body and the body's reference is dropped.
  ~CollisionListenerComponent() override;

  void Init() override;
  // Picks up the physical component's body once it has one, then sends the
  // message of a marked contact.
  void Update(float dt) override;
  u32 PersistenceSize() override { return sizeof(CollisionListenerRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { sent_ = 0; }

  // A character ran into the entity: speed, its impulse (may be null) and
  // the character's collision layer. Matched by layer name only; the
  // message goes out at once.
  void HitByPerson(float speed, const V_t* impulse, int layer);
  // The message as HitByPerson sends it, with no filter but "once".
  void Hit(const V_t* impulse);
  // For the listener: a new contact point of the body.
  void OnContact(const hkpContactPointAddedEvent& event);

  // The impulse of the last counted contact, for whoever handles the message.
  const V_t& GetImpulse() const { return impulse_; }
  hkpRigidBody* GetBody() const { return body_; }
  bool IsSent() const { return sent_ != 0; }
  bool IsPending() const { return pending_ != 0; }

 private:
  bool Listed(u32 id) const;
  void Send();

  HavokListener* listener_ = nullptr;
  hkpRigidBody* body_ = nullptr;
  PhysicalBaseComponent* physical_ = nullptr;  // the first of the body types the container has
  u8 sent_ = 0;
  u8 pending_ = 0;
  V_t impulse_ = {0.0f, 0.0f, 0.0f};
  V_t pendingImpulse_ = {0.0f, 0.0f, 0.0f};
};
