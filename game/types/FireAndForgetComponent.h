// Keeps one projectile ready at its launcher container and lets it go when
// the fire message arrives: the projectile is a container made from a
// streamed instance, held (locked) at the launcher's world matrix until the
// shot, then handed the launcher's matrix and its start message and
// forgotten. The next one is prepared on a later update.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class ImpulseComponent;
class PhysicalBaseComponent;
class RomInstanceStr;

struct FireAndForgetParams {
  be_u32 fireMessage;
  be_u32 objectInstance;  // the projectile's streamed instance
  be_u32 startMessage;    // sent down the projectile's hierarchy as it leaves
};
static_assert(sizeof(FireAndForgetParams) == 12);
static_assert(offsetof(FireAndForgetParams, objectInstance) == 4 && offsetof(FireAndForgetParams, startMessage) == 8);

enum : u32 {
  FIREANDFORGET_OWNER_IS_PERSON = 0x1,
  FIREANDFORGET_SHOT_REQUESTED = 0x2,
  FIREANDFORGET_PREPARED = 0x4,
};

// The readable name of the projectile's instance parameter, whose key alone
// the data knows.
#define FIREANDFORGET_OBJECT_INSTANCE "objectinstance_gokgcmoackeaaaaa"

extern ComponentStructDescEntry aFireAndForgetComponentStructDesc[3];

class FireAndForgetComponent : public ComponentOf<FireAndForgetComponent, FireAndForgetParams> {
 public:
  COMPONENT_TYPE(0x721AEDA8, 0, aFireAndForgetComponentStructDesc)  // "fireandforget"

  FireAndForgetComponent(int name, ComponentContainer* owner, const void* defaults)
      : ComponentOf(name, owner, defaults) {}
  // A projectile still held is let go.
  ~FireAndForgetComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;

  // A PersonSim when isPerson is set; reaches the projectiles prepared from
  // now on.
  void SetOwner(void* owner, int isPerson);
  ComponentContainer* GetObjectInstance() const { return projectile_; }
  // The prepared projectile's impulse, whose force launches it; null without
  // either.
  ImpulseComponent* GetProjectileImpulse() const;
  u32 GetFireMessage() const { return mParams.fireMessage.get(); }
  // True when the projectile has no simulated body component, or its body
  // exists.
  bool IsReadyToFire() const;
  void CreateObjectInstance();
  // The shot the archetype names, which no stream file holds: said once.
  void SayNoShot() const;
  void FireAndForget();

  u32 GetFlags() const { return flags_; }
  void* GetOwner() const { return owner_; }
  f32 GetDamageMultiplier() const { return damageMultiplier_; }

 private:
  f32 damageMultiplier_ = 1.0f;
  void* owner_ = nullptr;
  ComponentContainer* projectile_ = nullptr;
  PhysicalBaseComponent* physical_ = nullptr;
  u32 flags_ = 0;
  // The instance entry while it streams in: one reference, held across the
  // retries and dropped once the projectile is made from it.
  RomInstanceStr* entry_ = nullptr;
};
