// Attacks: a phantom of the physics kit on the attack's container (a sphere,
// a capsule, a box, or an area that grows with the container's shock wave)
// that follows the container and turns what it overlaps into hits. An enter
// listener hits a body once per overlap; a continuous attack's overlap
// listener hits it every frame it stays inside.
#pragma once
#include <cstddef>
#include <vector>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"
#include "person/AttributesTable.h"
#include "sdk/physics/hkpBvShape.h"
#include "sdk/physics/hkpPhantom.h"

class MeshShockwaveComponent;

// Keys of the properties every attack phantom carries.
enum : u32 {
  ATTACKPHANTOM_PROPERTY_OWNER = 0xCF60E67C,      // "owner": who holds or launched the attack
  ATTACKPHANTOM_PROPERTY_CONTAINER = 0xAB603D96,  // "componentcontainer": the attack's container
  ATTACKPHANTOM_PROPERTY_TYPE = 0xB823FE47,       // "attacktype": the attack-type bits
  ATTACKPHANTOM_PROPERTY_PERSON = 0x34DCD176,     // "person": the owner, when a person
  MSG_STARTCOLLISION = 0x6A2720EC,                // "startcollision"
  MSG_STOPCOLLISION = 0xA7A73C35,                 // "stopcollision"
};

struct PhantomCollisionEvent {
  const hkpCollidable* m_phantom;  // the phantom's own
  const hkpCollidable* m_other;
  u32 m_unused = 0;
};

class PhantomCollisionListener {
 public:
  virtual void collisionEnterCallback(const PhantomCollisionEvent& event) = 0;
  virtual void collisionExitCallback(const PhantomCollisionEvent& event) = 0;
  virtual void collisionOverlapCallback(const PhantomCollisionEvent& event) = 0;
  virtual ~PhantomCollisionListener() = default;
};

class NarrowPhasePhantom : public hkpSimpleShapePhantom {
 public:
  NarrowPhasePhantom(const hkpShape* shape, const hkVector4& position, const hkQuaternion& rotation, u32 filterInfo)
      : hkpSimpleShapePhantom(shape, position, rotation, filterInfo) {}
  std::vector<hkContactPoint>& getCollisionPoints() { return m_collisionPoints; }
  // The phantom does not own its listener; a second call replaces the first.
  void addListener(PhantomCollisionListener* listener) { m_listener = listener; }

 protected:
  std::vector<hkContactPoint> m_collisionPoints;
  PhantomCollisionListener* m_listener = nullptr;
};

// Keeps what it overlaps between refreshes, holding a reference to each so
// that a body freed meanwhile is never taken for a new one at its address.
class NarrowPhaseOverlapPhantom : public NarrowPhasePhantom {
 public:
  using NarrowPhasePhantom::NarrowPhasePhantom;
  ~NarrowPhaseOverlapPhantom() override;
  // 1 when a new overlap began.
  virtual int refreshNarrowPhaseCollisions();
  const std::vector<const hkpCollidable*>& getOverlaps() const { return m_overlaps; }

 protected:
  int ProcessCollisions(const std::vector<const hkpCollidable*>& collected);
  std::vector<const hkpCollidable*> m_overlaps;
};

class AOEPhantom : public NarrowPhaseOverlapPhantom {
 public:
  // radius: the live radius of the shock wave, read at every refresh.
  AOEPhantom(const hkpShape* shape, const hkVector4& position, const hkQuaternion& rotation, u32 filterInfo,
             float height, const float* radius)
      : NarrowPhaseOverlapPhantom(shape, position, rotation, filterInfo), m_height(height), m_radius(radius) {}
  int refreshNarrowPhaseCollisions() override;

 private:
  float m_height;
  const float* m_radius;
};

// The other root collidables of the pairs whose roots have different owners
// and different attack containers: an attack never touches its own container
// or its owner.
class HitObjectsCollection : public hkpCdBodyPairCollector {
 public:
  void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) override;
  std::vector<const hkpCollidable*> m_collidables;

 protected:
  static bool Apart(const hkpCdBody& bodyA, const hkpCdBody& bodyB);
};

// Also only bodies within the height band (height 0: any height) and the
// radius of the phantom's position.
class AOECollection : public HitObjectsCollection {
 public:
  AOECollection(float height, const float* radius) : m_height(height), m_radius(radius) {}
  void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) override;
  float m_height;
  const float* m_radius;
};

class AttackPhantomListener : public PhantomCollisionListener {
 public:
  void collisionEnterCallback(const PhantomCollisionEvent& event) override { ProcessCollision(event); }
  void collisionExitCallback(const PhantomCollisionEvent&) override {}
  void collisionOverlapCallback(const PhantomCollisionEvent&) override {}
  static void ProcessCollision(const PhantomCollisionEvent& event);
};

class AttackPhantomOverlapListener : public PhantomCollisionListener {
 public:
  void collisionEnterCallback(const PhantomCollisionEvent&) override {}
  void collisionExitCallback(const PhantomCollisionEvent&) override {}
  void collisionOverlapCallback(const PhantomCollisionEvent& event) override {
    AttackPhantomListener::ProcessCollision(event);
  }
};

// Only there to make the phantom's shape a bounding volume.
class PhantomCallbackShape : public hkpPhantomCallbackShape {
 public:
  void phantomEnterEvent(const hkpCollidable*, const hkpCollidable*, const hkpCollisionInput&) override {}
  void phantomLeaveEvent(const hkpCollidable*, const hkpCollidable*) override {}
};

struct AttackPhantomParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 onCollisionMessage;
  be_f32 damage;
  be_f32 radius;
  be_f32 length;  // 0 or less: a sphere
  be_u32 attackType;
  be_u32 collisionLayer;
  be_u32 isContinuous;  // damage per second, every frame
  be_u32 isBox;
  be_f32 boxHalfWidth;
  be_f32 boxHalfHeight;
  be_f32 boxHalfDepth;
  be_Ptr32<const AttributesTable> attributes;
};
static_assert(sizeof(AttackPhantomParams) == 60);
static_assert(offsetof(AttackPhantomParams, attributes) == 56);

extern ComponentStructDescEntry aAttackPhantomComponentStructDesc[15];

class AttackPhantomComponent : public ComponentOf<AttackPhantomComponent, AttackPhantomParams> {
 public:
  COMPONENT_TYPE(0x961699B1, 0, aAttackPhantomComponentStructDesc)  // "attackphantom"

  AttackPhantomComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  ~AttackPhantomComponent() override { AttackPhantomDestroy(); }

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;

  void SetOwner(void* owner, int isPerson);
  void SetDmgMultiplier(float multiplier) { dmgMultiplier_ = multiplier; }
  void SetRadius(float radius) { mParams.radius = radius; }
  float GetDamage() const;
  void AttackPhantomCreate();
  void AttackPhantomDestroy();

  NarrowPhaseOverlapPhantom* GetPhantom() const { return phantom_; }
  const AttributesTable* GetAttributes() const { return mParams.attributes ? mParams.attributes.get() : nullptr; }
  u32 GetAttackTypeId() const { return mParams.attackType.get(); }

  static AttackPhantomListener mAttackPhantomListener;
  static AttackPhantomOverlapListener mAttackPhantomDOTListener;

 private:
  f32 lastDt_ = 0.0f;
  f32 dmgMultiplier_ = 1.0f;
  u32 attackBits_ = 0;
  NarrowPhaseOverlapPhantom* phantom_ = nullptr;
  void* owner_ = nullptr;
  s32 ownerIsPerson_ = 0;
  MeshShockwaveComponent* shockwave_ = nullptr;
};
