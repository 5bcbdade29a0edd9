// Joints between an entity's rigid body and its parent's, so hanging,
// swinging and springy objects are built from data as entity hierarchies.
// A chain link has a body of its own and links parent, itself and its first
// child; a hinge (free, limited or ball-and-socket) and a spring join the
// entity's simulated body to the parent's. Each makes its joint once, at the
// first update at which every body it needs exists, and takes it out of the
// world when it goes.
#pragma once
#include <cstddef>

#include "components/PhysicalBase.h"
#include "core/BigEndian.h"
#include "sdk/physics/hkpConstraint.h"

struct PhysicalChainParams {
  be_f32 mass;
  be_f32 tau;
  be_f32 linearDamping;
  be_f32 angularDamping;
  be_f32 endpoint[3];  // in the link's own body space, hung from the parent body's origin
};
static_assert(sizeof(PhysicalChainParams) == 28);
static_assert(offsetof(PhysicalChainParams, endpoint) == 16);

struct PhysicalHingeParams {
  be_u32 hingeMode;  // 0: ball-and-socket
  be_u32 secondFlag;
  be_f32 angle;        // degrees of a limited hinge; outside 0..360 free
  be_f32 pivot[3];     // from the entity's position
  be_f32 rotation[4];  // its Z axis is the hinge axis, in the world
};
static_assert(sizeof(PhysicalHingeParams) == 40);
static_assert(offsetof(PhysicalHingeParams, pivot) == 12);
static_assert(offsetof(PhysicalHingeParams, rotation) == 24);

struct SpringParams {
  be_u32 rigid;
  be_u32 spring;
  be_f32 springConstant;
  be_f32 anchorOffset[3];  // from the entity's position at Init
};
static_assert(sizeof(SpringParams) == 24);
static_assert(offsetof(SpringParams, anchorOffset) == 12);

extern ComponentStructDescEntry aPhysicalChainComponentStructDesc[5];
extern ComponentStructDescEntry aPhysicalHingeComponentStructDesc[4];
extern ComponentStructDescEntry aSpringComponentStructDesc[4];

enum : u32 { CONSTRAINT_CREATE_REQUEST = 0x1 };

class PhysicalChainComponent : public ComponentOf<PhysicalChainComponent, PhysicalChainParams, PhysicalBaseComponent> {
 public:
  COMPONENT_TYPE(0x88BC851D, 0, aPhysicalChainComponentStructDesc)  // "physicalchain"

  PhysicalChainComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  // The chain leaves the world, then the body and its shape entry go.
  ~PhysicalChainComponent() override;

  void Init() override;
  void Update(float dt) override;
  hkpRigidBody* GetRigidBody() const override { return body_; }
  // The body, once the shape is resident; it starts in the world, awake.
  void CreateRigidBody();
  hkpConstraintChainInstance* GetChain() const { return chain_; }

 private:
  void Link(hkpRigidBody* parentBody);

  hkpRigidBody* body_ = nullptr;
  IcsStr* ics_ = nullptr;
  hkpConstraintChainInstance* chain_ = nullptr;
  bool reported_ = false;
};

class PhysicalHingeComponent : public ComponentOf<PhysicalHingeComponent, PhysicalHingeParams> {
 public:
  COMPONENT_TYPE(0x45DD6052, 0, aPhysicalHingeComponentStructDesc)  // "physicalhinge"

  PhysicalHingeComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  ~PhysicalHingeComponent() override;

  void Init() override { CreatePhysicalHinge(); }
  void Update(float dt) override;
  // Set or clear the request; clearing it leaves a made hinge in place.
  void CreatePhysicalHinge() { flags_ |= CONSTRAINT_CREATE_REQUEST; }
  void DestroyPhysicalHinge() { flags_ &= ~u32(CONSTRAINT_CREATE_REQUEST); }
  hkpConstraintInstance* GetConstraint() const { return constraint_; }

 private:
  u32 flags_ = 0;
  hkpConstraintInstance* constraint_ = nullptr;
  bool reported_ = false;
};

class SpringComponent : public ComponentOf<SpringComponent, SpringParams> {
 public:
  COMPONENT_TYPE(0x6B3E1469, 0, aSpringComponentStructDesc)  // "spring"

  SpringComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  ~SpringComponent() override;

  void Init() override;
  void Update(float dt) override;
  void CreateSpring() { flags_ |= CONSTRAINT_CREATE_REQUEST; }
  void DestroySpring() { flags_ &= ~u32(CONSTRAINT_CREATE_REQUEST); }
  hkpConstraintInstance* GetConstraint() const { return constraint_; }
  const V_t& GetAnchor() const { return anchor_; }

 private:
  V_t anchor_ = {0.0f, 0.0f, 0.0f};
  u32 flags_ = 0;
  hkpConstraintInstance* constraint_ = nullptr;
  bool reported_ = false;
};
