// The locomotion on the physics kit. The body stands in the kit's world at
// its proxy centre (feet + proxy radius up) either as a character proxy over
// a caching shape phantom (the usual case) or, when its descriptor asks for
// "rigidbody", as a dynamic rigid body that never rotates and that the
// world's gravity does not pull (the locomotion applies its own). The shape
// is a standing capsule of "proxylength" (a sphere when that is 0) or, while
// crouching, a sphere of "proxyradius".
//
// A player's proxy is integrated every frame. Another body's waits three
// frames, then integrates over the summed time, its shown position gliding
// towards the proxy's in between; a random phase spreads the bodies' turns.
#pragma once
#include "person/LocoMotion.h"
#include "sdk/physics/hkBase.h"

class PersonCollisionListener;
class PersonProxy;
class PersonProxyInteractionListener;
class hkpAction;
class hkpCachingShapePhantom;
class hkpWorldObject;

enum : u32 {
  HAVOKLOCO_LAYER_PLAYER = 18,  // "layer_player"
  HAVOKLOCO_LAYER_AI = 19,      // "layer_ai"
  HAVOKLOCO_AI_PERIOD = 3,
  HAVOKLOCO_PROPERTY_PERSON = 0x34DCD176,  // "person": the PersonSim
};

class HavokLocoMotion final : public LocoMotion {
 public:
  explicit HavokLocoMotion(PersonSim* person);
  ~HavokLocoMotion() override;

  void InitPhysical(int physical) override;
  void SetPhysicalInternal(int on) override;
  void ForcePhysicalInternal(int on) override;
  void ProcessPhysicalStateChange() override;
  hkpRigidBody* GetRigidBody() override { return mpRigidBody; }
  hkpShapePhantom* GetPhantomShape() override;
  int SetCrouch(int crouch) override;
  V_t* GetDirection() override;
  void SetPosition(const V_t* pos) override;
  V_t* GetVelocity() override { return &mvLocoVel; }
  void SetVelocity(const V_t* vel) override { mvLocoVel = *vel; }
  void SetVelChange(const V_t* vel) override { mvVelChange = *vel; }
  void ClearVelocity() override { mvLocoVel = {}; }
  void IncrVelocity(const V_t* vel) override;
  void IncrVelChange(const V_t* vel) override;
  void CalcIdleAcc() override;
  void CalcClimbIdleAcc() override;
  void CalcMoveAcc(const V_t* wanted) override;
  void CalcAirAcc(const V_t* wanted) override;
  void UpdateMotion(float dt) override;
  void CalcNewPosition(float dt) override;
  int IsInAir(float minTime, float minHeight) override;
  int IsHitGround() override;
  void CheckSupport(float dt) override;
  void Beam(const V_t* pos) override;
  void Freeze() override;
  int SwapPhantomShape(hkpShape* shape, const hkVector4& position) override;
  void RotatePhantomShape(const hkRotation& rotation, const hkVector4& position) override;
  void RenderShape() override;

  PersonSim* mpPerson;
  V_t mvLocoVel;    // the velocity computed for this frame
  V_t mvVelChange;  // added once at the next CalcNewPosition
  s32 mnIntegratePeriod;
  f32 mfAirTime;  // seconds without walkable support
  hkpRigidBody* mpRigidBody;
  PersonCollisionListener* mpCollisionListener;
  hkpCachingShapePhantom* mpPhantom;
  PersonProxy* mpProxy;  // only while the phantom is in the world
  PersonProxyInteractionListener* mpProxyListener;

 private:
  // Removes from the world and releases every kit object and listener.
  void TearDown();
  hkVector4 ProxyCentre() const;
  // A new shape (one reference, the caller's).
  hkpShape* MakeShape(bool crouch) const;
  u32 Layer() const;
  // The properties that lead from a kit object back to the body.
  void Tag(hkpWorldObject* object) const;
  void AddRigidBody();
  void RemoveRigidBody();
  void CreateProxy(const hkVector4& position);
  void DeleteProxy();
  // Supported or sliding on walkable ground.
  bool IsSupported();

  // The anti-gravity action of the rigid body while it is in the world (one
  // reference of ours), so it leaves the world with the body.
  hkpAction* mpAntiGravity = nullptr;
};
