// The sound of a rolling body: a hard contact plays a contact sound, a soft
// or lasting one a looping rolling sound whose pitch and volume follow the
// body's speed, and the loop stops once the body has been off the ground a
// moment. The body's contacts come from a kit listener that only marks the
// state; the update plays it.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"
#include "sdk/audio/FMOD.h"
#include "sdk/physics/hkpCollisionListener.h"

class Component;
class RollingSoundComponent;
class hkpRigidBody;

struct RollingSoundParams {
  be_u32 isActiveStartup;
  be_u32 isPositional;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 contactSound;
  be_u32 rollingSound;
  be_f32 minSpeed;  // contact speed above which a contact is a hit
};
static_assert(sizeof(RollingSoundParams) == 28);
static_assert(offsetof(RollingSoundParams, minSpeed) == 24);

struct RollingSoundRecord {
  be_u32 attached;
};
static_assert(sizeof(RollingSoundRecord) == 4);

enum : s32 {
  ROLLING_HIT = 0,            // a contact sound is due
  ROLLING_CONTACT_SOUND = 1,  // the contact sound plays
  ROLLING_ROLLING = 2,
  ROLLING_CONTACT_LOST = 3,
  ROLLING_SILENT = 4,
};

enum : u32 {
  ROLLING_ATTACHED = 0x1,
  ROLLING_START_REQUESTED = 0x2,
  ROLLING_STOP_REQUESTED = 0x4,
};

class RollingSoundCollideListener : public hkpCollisionListener {
 public:
  MEM_CLASS_ALLOC
  explicit RollingSoundCollideListener(RollingSoundComponent* owner) : owner_(owner) {}
  void contactPointAddedCallback(hkpContactPointAddedEvent&) override {}
  void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) override;
  void contactPointRemovedCallback(hkpContactPointRemovedEvent& event) override;
  void contactProcessCallback(hkpContactProcessEvent& event) override;

 private:
  RollingSoundComponent* owner_;
};

extern ComponentStructDescEntry aRollingSoundComponentStructDesc[7];

class RollingSoundComponent : public ComponentOf<RollingSoundComponent, RollingSoundParams> {
 public:
  COMPONENT_TYPE(0x3E74AAE7, 0, aRollingSoundComponentStructDesc)  // "rollingsound"

  RollingSoundComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  // Off the body, the body's reference dropped, the sound stopped.
  ~RollingSoundComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(RollingSoundRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // For the listener.
  void OnContactConfirmed(float projectedVelocity);
  void OnContactRemoved() { state_ = ROLLING_CONTACT_LOST; }
  void OnContactProcessed() { sinceContact_ = 0.0f; }

  s32 GetState() const { return state_; }
  u32 GetFlags() const { return flags_; }
  FMOD::Event* GetHandle() const { return handle_; }
  hkpRigidBody* GetBody() const { return body_; }

 private:
  void RequestStart();
  void RequestStop();
  // Starts the loop when nothing plays, else follows the body's speed.
  void AdjustRolling();
  void StartSound(u32 sound);
  void StopSound();

  RollingSoundCollideListener* listener_ = nullptr;
  hkpRigidBody* body_ = nullptr;  // referenced while held
  Component* physical_ = nullptr;
  FMOD::Event* handle_ = nullptr;  // the contact sound's, then the loop's
  s32 state_ = ROLLING_SILENT;
  f32 sinceContact_ = 0.0f;
  f32 baseVolume_ = 1.0f;
  f32 basePitch_ = 0.0f;  // octaves
  u32 flags_ = 0;
};
