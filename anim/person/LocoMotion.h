// How a body moves: the locomotion turns the body's wanted motion into motion
// on the physics kit and owns the kit objects that carry the body. Every body
// owns one, made by CreateHavokLocoMotion.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"

class PersonSim;
class hkpRigidBody;
class hkpShape;
struct hkVector4;

class LocoMotion {
 public:
  MEM_CLASS_ALLOC
  explicit LocoMotion(PersonSim* person) : mpPerson(person) {}
  virtual ~LocoMotion() = default;
  LocoMotion(const LocoMotion&) = delete;
  LocoMotion& operator=(const LocoMotion&) = delete;

  // Puts the body's kit objects in the world, physical or not.
  virtual void InitPhysical(int /*physical*/) {}
  // Takes the kit objects out of the world; the object is deleted next.
  virtual void Destroy() {}
  virtual void UpdateMotion(float /*dt*/) {}
  virtual void CheckSupport(float /*dt*/) {}
  virtual void ClearVelocity() {}
  virtual void CalcIdleAcc() {}
  virtual void CalcAirAcc(const V_t* /*wanted*/) {}
  virtual void CalcNewPosition(float /*dt*/) {}
  // 1 while the body is off the ground.
  virtual int IsInAir(float /*minTime*/, float /*minHeight*/) { return 0; }
  // 0 while the body walks on its proxy.
  virtual int GetMotionType() { return 0; }
  virtual void SetPhysicalInternal(int /*on*/) {}
  virtual void Beam(const V_t* /*pos*/) {}
  virtual void Freeze() {}
  virtual void ProcessPhysicalStateChange() {}
  virtual void SwapPhantomShape(hkpShape* /*shape*/, const hkVector4& /*offset*/) {}
  virtual hkpRigidBody* GetRigidBody() { return nullptr; }

 protected:
  PersonSim* mpPerson;
};

// The locomotion of a body on the kit's character proxy; null when memory is
// short.
LocoMotion* CreateHavokLocoMotion(PersonSim* person);
