// How a body moves: the locomotion turns the wanted motion of the body's
// current state into a velocity, hands it to the physics kit and reads the
// resulting position and velocity back into the body. It owns the kit
// objects that carry the body. Every body owns one, made by
// CreateHavokLocoMotion.
//
// Each frame the body calls UpdateMotion, CheckSupport, ClearVelocity while
// attached, then its state's Calc*Acc (which may also change the velocity or
// the one-off velocity change directly), then CalcNewPosition. The physics
// world steps before the bodies update. Main thread only.
//
// The base does nothing and answers neutrally, so a stand-in that overrides a
// few operations is a locomotion too.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"

class PersonSim;
class hkpRigidBody;
class hkpShape;
class hkpShapePhantom;
struct hkRotation;
struct hkVector4;

class LocoMotion {
 public:
  MEM_CLASS_ALLOC
  LocoMotion(const LocoMotion&) = delete;
  LocoMotion& operator=(const LocoMotion&) = delete;

  virtual ~LocoMotion() = default;
  virtual void Destroy() {}
  // 0: the body walks on the kit (its ground probe updates the ground body).
  virtual int GetMotionType() { return 0; }
  // Makes the kit objects for the body's descriptor, in the world when
  // physical; the earlier ones are torn down first.
  virtual void InitPhysical(int /*physical*/) {}
  // Set or clear the wish (or the force) to be physical and apply it.
  virtual void SetPhysicalInternal(int /*on*/) {}
  virtual void ForcePhysicalInternal(int /*on*/) {}
  // Puts the kit objects in or out of the world as the body's flags now ask.
  virtual void ProcessPhysicalStateChange() {}
  virtual hkpRigidBody* GetRigidBody() { return nullptr; }
  virtual hkpShapePhantom* GetPhantomShape() { return nullptr; }
  // 0 when the new shape does not fit where the body stands.
  virtual int SetCrouch(int /*crouch*/) { return 1; }
  // The body's forward axis.
  virtual V_t* GetDirection() { return nullptr; }
  virtual void SetPosition(const V_t* /*pos*/) {}
  // The velocity computed for this frame.
  virtual V_t* GetVelocity() { return nullptr; }
  virtual void SetVelocity(const V_t* /*vel*/) {}
  // A change added once, at the next CalcNewPosition.
  virtual void SetVelChange(const V_t* /*vel*/) {}
  virtual void ClearVelocity() {}
  virtual void IncrVelocity(const V_t* /*vel*/) {}
  virtual void IncrVelChange(const V_t* /*vel*/) {}
  // Stand still on what the body stands on.
  virtual void CalcIdleAcc() {}
  virtual void CalcClimbIdleAcc() {}
  // Walk at the wanted velocity along the ground.
  virtual void CalcMoveAcc(const V_t* /*wanted*/) {}
  // Fall, steering towards the wanted velocity (null: no steering).
  virtual void CalcAirAcc(const V_t* /*wanted*/) {}
  virtual void CalcGlideAcc(const V_t* /*wanted*/) {}
  // Reads the kit's position and velocity into the body.
  virtual void UpdateMotion(float /*dt*/) {}
  // Hands this frame's velocity to the kit (or moves the body without one).
  virtual void CalcNewPosition(float /*dt*/) {}
  virtual int IsInAir(float /*minTime*/, float /*minHeight*/) { return 0; }
  virtual int IsHitGround() { return 0; }
  // Counts the time without walkable support.
  virtual void CheckSupport(float /*dt*/) {}
  // Puts the kit objects at the body's proxy centre at once.
  virtual void Beam(const V_t* /*pos*/) {}
  virtual void Freeze() {}
  // 1 when the phantom took the shape at position; 0 when it would sink too
  // deep into the world, the old shape and position kept. The caller's
  // reference on the shape is taken over only on success.
  virtual int SwapPhantomShape(hkpShape* /*shape*/, const hkVector4& /*position*/) { return 0; }
  virtual void RotatePhantomShape(const hkRotation& /*rotation*/, const hkVector4& /*position*/) {}
  virtual void RenderShape() {}
  virtual void RenderDebug(float, float, float, float) {}

 protected:
  LocoMotion() = default;
};

// The locomotion on the physics kit (character proxy, or a rigid body when
// the descriptor asks for one); null when memory is short.
LocoMotion* CreateHavokLocoMotion(PersonSim* person);
