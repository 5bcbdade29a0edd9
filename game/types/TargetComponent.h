// Makes a container's body score hits: a kit listener on the body records
// every other body that touches it fast enough and is named in the object
// list (by its own name or its collision layer's). The next update sends the
// collision message for each new hit and queues the script calls that the
// target's and the projectile's material properties choose. A body scores
// once per contact: it is forgotten only five updates after the contact went.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"
#include "sdk/physics/hkpCollisionListener.h"

struct DynArray;
class MaterialPropertiesComponent;
class PhysicalBaseComponent;
class TargetComponent;
class hkpRigidBody;
class hkpWorldObject;

struct TargetParams {
  be_u32 isActiveStartup;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 collisionMessage;                         // to the own container, once per handled hit
  be_Ptr32<const ComponentListHeader> objectList;  // object or layer name identifiers
  be_f32 minSpeed;
  be_u32 once;
  be_i32 hitValue;  // the points a reset restores
};
static_assert(sizeof(TargetParams) == 32);
static_assert(offsetof(TargetParams, objectList) == 16 && offsetof(TargetParams, hitValue) == 28);

struct TargetRecord {
  be_i32 points;
};
static_assert(sizeof(TargetRecord) == 4);

enum : u32 {
  TARGET_ATTACHED = 0x1,
  TARGET_START_REQUESTED = 0x2,
  TARGET_STOP_REQUESTED = 0x4,
};

struct TargetHit {
  const hkpCollidable* collidable;  // the other body's; the record's key
  s8 processed;
  s8 removed;     // the contact went
  u8 age;         // updates since it went
  u8 references;  // 1 while the record holds a reference on the other body
};

class TargetCollideListener : public hkpCollisionListener {
 public:
  MEM_CLASS_ALLOC
  explicit TargetCollideListener(TargetComponent* target);
  // Drops whatever references the records still hold.
  ~TargetCollideListener() override;
  void contactPointAddedCallback(hkpContactPointAddedEvent&) override {}
  void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) override;
  void contactPointRemovedCallback(hkpContactPointRemovedEvent& event) override;

  int NumHits() const;
  TargetHit* GetHit(int i) const;
  TargetHit* Find(const hkpCollidable* collidable) const;
  void Add(const hkpCollidable* collidable);
  // Drops the record's reference on its body, when it holds one.
  static void Release(TargetHit* hit);
  // The last record moves into slot i.
  void RemoveAt(int i);
  void Clear();

 private:
  TargetComponent* target_;
  DynArray* hits_;  // TargetHit
};

extern ComponentStructDescEntry aTargetComponentStructDesc[8];

class TargetComponent : public ScriptedComponentOf<TargetComponent, TargetParams> {
 public:
  COMPONENT_TYPE(0x466F2FFC, 0, aTargetComponentStructDesc)  // "target"

  static constexpr u32 kCollisionMaterial = 0x5BCD23BE;  // "collision"
  static constexpr int kMaxPropertyTypes = 10;

  TargetComponent(int name, ComponentContainer* owner, void* defaults) : ScriptedComponentOf(name, owner, defaults) {}
  // Off the body with every record's reference dropped, then the body's.
  ~TargetComponent() override;

  static const ComponentScriptClass& ScriptClass();
  VM::VMObject* GetTarnikClass() override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(TargetRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { points_ = mParams.hitValue.get(); }

  // Records a hit of the other object unless it is too slow, not listed, or
  // already recorded. The listener and attack phantoms call it.
  void Hit(hkpWorldObject* other, const hkpCollidable* otherCollidable, float speed);

  hkpRigidBody* GetBody() const { return body_; }
  TargetCollideListener* GetListener() const { return listener_; }
  s32 GetPoints() const { return points_; }
  u32 GetFlags() const { return flags_; }

  static void DSetPoints(int nargs, int retSlot);
  static void DGetPoints(int nargs, int retSlot);
  static void DGetMeshColorComp(int nargs, int retSlot);

 private:
  bool Listed(u32 id) const;
  void Detach();
  // The collision message and the script calls of one new hit.
  void Handle(const TargetHit& hit);

  TargetCollideListener* listener_ = nullptr;
  hkpRigidBody* body_ = nullptr;  // referenced while held
  PhysicalBaseComponent* physical_ = nullptr;
  MaterialPropertiesComponent* materials_ = nullptr;
  s32 points_ = 0;
  u32 flags_ = 0;
};
