// What the physical body types share: the base through which other code
// reaches an entity's rigid body, the placing of a body at its container's
// pose and back, and the factory of three lists per depth that keeps loaded,
// idle components out of the frame's update.
//
// Poses: the kit position is the translation row of the container's world
// matrix; the kit rotation is the conjugate of the engine's rotation of its
// axes (HavokQ_Q). A body's pose read back is V_HavokV of its position and
// Q_HavokQ of its rotation.
#pragma once
#include "entity/ComponentType.h"
#include "sdk/physics/hkpRigidBody.h"

class IcsStr;

// The runtime flags of the keyframed body types.
enum : u32 {
  PHYSICAL_REPOSITION = 0x1,  // put the body at the container's pose at the next update in the world
  PHYSICAL_IN_WORLD = 0x2,
  PHYSICAL_ACTIVE = 0x4,  // wanted in the world
  PHYSICAL_OWN_PARAMS = 0x8,
  PHYSICAL_SETTLING = 0x10,  // still driven towards the container
};

// Keys of the properties every physical body carries beside the wrapper's.
enum : u32 { HAVOK_PROPERTY_OWNER = 0xCF60E67C };  // "owner": the ComponentContainer*

class PhysicalBaseComponent : public Component {
 public:
  using Component::Component;
  // Null until the body exists.
  virtual hkpRigidBody* GetRigidBody() const = 0;
};

// The container's pose in the kit's terms. The rotation is that of the
// matrix's axes with their scale taken out, so a scaled container turns its
// body as it turns itself.
struct PhysicalPose {
  hkVector4 position;
  hkQuaternion rotation;
};
PhysicalPose PhysicalBase_ContainerPose(const ComponentContainer* c);
// The engine rotation of a matrix's axes, scale taken out.
void PhysicalBase_MtxRotation(Q_t* out, const Mtx_t* m);
// A body (not in the world) at the container's pose; null when the kit
// makes none.
hkpRigidBody* PhysicalBase_CreateBody(const ComponentContainer* c, hkpShape* shape, u32 layer,
                                      hkpMotion::MotionType motion, float mass, float friction, float restitution,
                                      float linearDamping, float angularDamping, const V_t* inertia,
                                      const V_t* centreOfMass);
// Places the body at the container's pose at once.
void PhysicalBase_PlaceAtContainer(hkpRigidBody* body, const ComponentContainer* c);
// True when the body's position or rotation differs from the container's by
// 0.01 or more in any component (a quaternion and its negation are one
// rotation).
bool PhysicalBase_HasMoved(const hkpRigidBody* body, const ComponentContainer* c);
// The keyframed types' following of a movable container: driven there
// (jumping beyond 10 units) while the container moves and for a settle time
// of 1 s after, then stopped; the container's world matrix is then the
// body's, at the container's scale. flags holds PHYSICAL_SETTLING.
void PhysicalBase_Follow(hkpRigidBody* body, ComponentContainer* c, float dt, u32* flags, f32* settle);
// The matrix of the body's pose (engine rotation, origin position).
void PhysicalBase_BodyMtx(const hkpRigidBody* body, Mtx_t* out);
void PhysicalBase_Stop(hkpRigidBody* body);
// Name, component, "owner" and surface on the body.
void PhysicalBase_Tag(hkpRigidBody* body, const PhysicalBaseComponent* component, ComponentContainer* owner);
// The collision-shape entry of the name, or (name 0) of the one the owner's
// instance record names; null when the stream layer has none.
IcsStr* PhysicalBase_RequestShape(u32 name, ComponentContainer* owner);
// The filter word of a "collisionlayer" identifier (layer 0 when it names
// none, which is said once).
u32 PhysicalBase_Layer(u32 layerName);
// Adds the body to the world; false when there is no world or it refuses.
bool PhysicalBase_Add(hkpRigidBody* body, hkpEntityActivation activation);
void PhysicalBase_Remove(hkpRigidBody* body);

// The factory of a type whose components leave the frame's update once
// loaded. Each depth has three lists: pending (the base factory's list, where
// components are made), moving and static. The update walks pending, moving
// each component that is loaded (T::IsLoaded) to moving when it still needs
// updates (T::IsNeedUpdate) and to static otherwise, then walks moving; static
// is never walked. A component goes back to pending only through
// MoveToPending, which its own operations call.
template <class T>
class ThreeListFactoryOf : public ComponentFactoryOf<T> {
 public:
  static inline ThreeListFactoryOf* mpFactory = nullptr;

  ThreeListFactoryOf() {
    mpFactory = this;
    for (int d = 0; d < COMPONENT_DEPTHS; ++d) moving_[d] = static_[d] = nullptr;
  }
  // The sentinels of the moving and static lists are components of the type
  // (no name, no owner, no parameters).
  void Create() override {
    ComponentFactoryOf<T>::Create();
    for (int d = 0; d < COMPONENT_DEPTHS; ++d) {
      MakeHead(moving_[d]);
      MakeHead(static_[d]);
    }
  }
  void Update(float dt, int depth) override {
    Component* pending = this->List(depth);
    if (!pending || !moving_[depth] || !static_[depth]) return;
    for (Component* c = ComponentFactory::NextOf(pending); c != pending;) {
      c->Update(dt);
      Component* next = ComponentFactory::NextOf(c);
      T* t = static_cast<T*>(c);
      if (t->IsLoaded()) {
        ComponentFactory::Unlink(c);
        ComponentFactory::LinkFirst(t->IsNeedUpdate() ? moving_[depth] : static_[depth], c);
      }
      c = next;
    }
    for (Component* c = ComponentFactory::NextOf(moving_[depth]); c != moving_[depth];) {
      c->Update(dt);
      c = ComponentFactory::NextOf(c);
    }
  }
  void DeleteLists() override {
    for (int d = 0; d < COMPONENT_DEPTHS; ++d) {
      ComponentFactory::FreeList(moving_[d]);
      ComponentFactory::FreeList(static_[d]);
    }
    ComponentFactory::DeleteLists();
  }

  // The sentinel of the depth's pending list; null without a factory.
  static Component* GetComponentHeadsArray(int depth) { return mpFactory ? mpFactory->List(depth) : nullptr; }
  // Front of the pending list of the owner's depth (depth 0 without one).
  static void MoveToPending(T* c) {
    const ComponentContainer* owner = c->GetContainer();
    Component* pending = GetComponentHeadsArray(owner ? owner->depth : 0);
    if (!pending) return;
    ComponentFactory::Unlink(c);
    ComponentFactory::LinkFirst(pending, c);
  }
  // Which list holds c: 0 pending, 1 moving, 2 static, -1 none (for checks).
  static int ListOf(const T* c) {
    if (!mpFactory) return -1;
    for (int d = 0; d < COMPONENT_DEPTHS; ++d) {
      Component* heads[3] = {mpFactory->List(d), mpFactory->moving_[d], mpFactory->static_[d]};
      for (int k = 0; k < 3; ++k) {
        if (!heads[k]) continue;
        for (Component* x = ComponentFactory::NextOf(heads[k]); x != heads[k]; x = ComponentFactory::NextOf(x))
          if (x == c) return k;
      }
    }
    return -1;
  }

 private:
  static void MakeHead(Component*& head) {
    if (head) return;
    head = new T(0, nullptr, nullptr);
    if (head) ComponentFactory::MakeSentinel(head);
  }
  Component* moving_[COMPONENT_DEPTHS];
  Component* static_[COMPONENT_DEPTHS];
};

#define THREE_LIST_FACTORY(Type)                                  \
  class Type##Factory final : public ThreeListFactoryOf<Type> {}; \
  Type##Factory g##Type##Factory;
