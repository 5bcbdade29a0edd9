// A seeker fume in flight: a small physical sphere that flies from its
// emitter, wobbles, locks on to the hottest reachable person in front of its
// owner, steers toward it, leaves a trail of overlap volumes and damages the
// persons that touch it or stand in the trail. Its look is carried by the
// containers it creates and moves; the fume itself draws nothing.
#pragma once
#include "core/DynArray.h"
#include "core/VecTypes.h"
#include "script/TarnikObject.h"
#include "sdk/Types.h"
#include "sdk/physics/hkpAction.h"
#include "sdk/physics/hkpPhantomOverlapListener.h"

class ComponentContainer;
class PersonSim;
class SeekerFume;
class TriggerComponent;
class TriggerListener;
class hkpAabbPhantom;
class hkpRigidBody;
struct SeekerFumeDesc;

// Bits of SeekerFume::mnStateFlags.
enum : u32 {
  SEEKERFUME_DEAD = 0x1,
  SEEKERFUME_SHUT_DOWN = 0x2,
  SEEKERFUME_EXPLODED = 0x4,
  SEEKERFUME_PLAYERS_PASS = 0x8,  // players' proxies go through the fume
  SEEKERFUME_FADED = 0x10,
};

enum : u32 {
  SEEKERFUME_PROPERTY = 0x836D8BD9,         // "seekerfume": on the body, the fume
  SEEKERFUME_PROPERTY_PERSON = 0x34DCD176,  // "person": on a body's kit objects, the PersonSim
  SEEKERFUME_MSG_START = 0x9F79558F,        // "start"
  SEEKERFUME_MSG_STOP = 0xB95616B6,         // "stop"
  SEEKERFUME_MSG_FADE = 0x4A55EDA0,         // "fade"
};

// The trail volumes' one overlap listener.
class SeekerFumeListener : public hkpPhantomOverlapListener {
 public:
  MEM_CLASS_ALLOC
  explicit SeekerFumeListener(SeekerFume* fume) : mpFume(fume) {}
  ~SeekerFumeListener() override = default;
  void collidableAddedCallback(const hkpCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkpCollidableRemovedEvent& event) override;

  SeekerFume* mpFume;
  u32 mnHit = 0;  // something was hit: the fume explodes on contact
};

// Steers the fume's body inside the physics step with the acceleration the
// fume wrote in its last update, and holds it to its speed limit.
class SeekerFumeAction : public hkpUnaryAction {
 public:
  SeekerFumeAction(hkpRigidBody* body, float speedLimit) : hkpUnaryAction(body), mfSpeedLimit(speedLimit) {}
  void applyAction(const hkStepInfo& stepInfo) override;
  hkpAction* clone() const override { return nullptr; }

  V_t mvSteering = {0.0f, 0.0f, 0.0f};
  f32 mfSpeedLimit;
};

class SeekerFume : public TarnikObject {
 public:
  struct HitRecord {
    PersonSim* person;
    s16 overlaps;
    s16 contact;
    f32 timer;
  };
  struct TrailVolume {
    hkpAabbPhantom* volume;
    s32 inWorld;
    f32 age;
  };

  // Built at start, listed with the manager and launched along launch (a unit
  // vector). The fume keeps desc and never owns it. The owner is a PersonSim
  // when ownerIsPerson is set, else a ComponentContainer (or null).
  SeekerFume(const Mtx_t* start, const V_t* launch, const SeekerFumeDesc* desc, void* owner, short ownerIsPerson = 0);
  ~SeekerFume() override;

  bool IsDead() const { return (mnStateFlags & SEEKERFUME_DEAD) != 0; }
  void Update(float dt);
  void Render() {}
  // Unless quiet, "stop" goes to the containers. The trail leaves the world.
  void ShutDown(int quiet);
  // A body's proxy touched the fume (kind 1). Non-zero: the proxy is to
  // ignore the fume (its owner, or a player while players pass); 0 after
  // the fume exploded, else the hit is recorded on the body.
  int HitPerson(PersonSim* person, int kind);
  static void HeatListenerCBEnter(TriggerComponent* trigger, void* fume);
  static void HeatListenerCBExit(TriggerComponent* trigger, void* fume);
  // kind 0: a trail volume began to overlap the person; kind 1: its proxy
  // touched the body.
  void AddCollidablePerson(PersonSim* person, int kind);
  void Lock() { ++mnLockCount; }
  void Unlock() { --mnLockCount; }
  void Kill() { mnStateFlags |= SEEKERFUME_DEAD; }
  void ClearDesc() { mpDesc = nullptr; }

  void CalcMtx();
  // The person's hit record and its index, or null.
  HitRecord* FindRecord(const PersonSim* person, int* index);

  u32 mnStateFlags = 0;
  s32 mnLockCount = 0;
  s32 mnNumTrailVolumes = 0;
  u32 mbTargetLost = 0;
  s16 mnOwnerIsPerson = 0;
  f32 mfLockCone = 0.0f;
  f32 mfWobbleClock = 0.0f;
  f32 mfAge = 0.0f;
  f32 mfTargetDist2 = 0.0f;
  Mtx_t mMtx = {};
  V_t mvVelocity = {0.0f, 0.0f, 0.0f};
  V_t mvStart = {0.0f, 0.0f, 0.0f};
  hkpRigidBody* mpBody = nullptr;
  SeekerFumeAction* mpAction = nullptr;
  ComponentContainer* mpTrailContainer = nullptr;
  ComponentContainer* mpBodyContainer = nullptr;
  TriggerListener* mpHeatListener = nullptr;
  SeekerFumeListener* mpContactListener = nullptr;
  TriggerComponent* mpTarget = nullptr;
  void* mpOwner = nullptr;
  const SeekerFumeDesc* mpDesc = nullptr;
  DynArray* mpHitRecords = nullptr;  // of HitRecord
  f32 mfNextVolumeTime = 0.0f;
  s32 mnNextVolume = 0;
  TrailVolume* mpVolumes = nullptr;

 private:
  void Release(const V_t* launch);
  void Explode();
  void DropTarget();
  // The steps of a frame, in order, each with the record the frame began
  // with.
  void AgeHitRecords(const SeekerFumeDesc& d, float dt);
  void AgeTrailVolumes(float dt, f32 volumeLife);
  // Past its range or its lifetime the fume turns back, fades, shuts down or
  // explodes, as its record says.
  void EndAtLimit(const SeekerFumeDesc& d);
  void Steer(const SeekerFumeDesc& d, float dt);
  void LockOn(const SeekerFumeDesc& d, const V_t& pos);
  void DropTrailVolume(const V_t& pos, f32 rayRadius, f32 volumeSpacing);
  // The trail follows the fume; the body, the heat listener and the target's
  // distance while it flies.
  void CarryContainers(const SeekerFumeDesc& d);
  // The frame of the lock-on cone: the owner's, or the fume's own without one.
  const Mtx_t* ReferenceMtx() const;
};
