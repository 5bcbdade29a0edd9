// A particle effect that hurts: the component owns a particle container and
// a row of attack-phantom containers, and each frame moves the phantoms onto
// groups of the live particles, so that a spray or a cloud hits what it
// reaches. While on the phantoms are placed from the youngest particles,
// while off from the oldest ones, so a stopped spray still hurts as it fades.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/Vector.h"
#include "entity/ComponentType.h"

class AttackPhantomComponent;
class ParamParticlesComponent;

enum : u32 {
  PARTICLEATTACK_ON = 0x4,
  PARTICLEATTACK_POSITIONS = 40,
  PARTICLEATTACK_PHANTOMS = 11,
  MSG_TURN_ON = 0xA9C0D611,  // "turn_on"
  MSG_STOP = 0xB95616B6,     // "stop"
};

struct ParticleAttackParams {
  be_u32 isActive;  // on after a persistence reset
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 unused;
  be_f32 damage;  // the phantoms' own archetype sets their damage
  be_f32 radiusScale;
  be_u32 numPhantoms;
  be_f32 timeMin;
  be_f32 timeMax;  // below timeMin: the whole lifetime
  be_u32 particle;
  be_u32 phantom;
};
static_assert(sizeof(ParticleAttackParams) == 44);
static_assert(offsetof(ParticleAttackParams, phantom) == 40);

struct ParticleAttackRecord {
  be_u32 on;  // PARTICLEATTACK_ON or 0
};

extern ComponentStructDescEntry aParticleAttackComponentStructDesc[11];

class ParticleAttackComponent : public ComponentOf<ParticleAttackComponent, ParticleAttackParams> {
 public:
  COMPONENT_TYPE(0x8EEF3FB6, 0, aParticleAttackComponentStructDesc)  // "particleattack"

  struct PhantomEntry {
    V_t position;
    AttackPhantomComponent* attack;
    ComponentContainer* container;
    f32 radius;
    s32 inUse;
  };

  ParticleAttackComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  ~ParticleAttackComponent() override;

  void Init() override;
  void Update(float dt) override;
  int Render(int) override { return 0; }
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(ParticleAttackRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  bool IsOn() const { return (flags_ & PARTICLEATTACK_ON) != 0; }
  int GetNumPhantoms() const { return numPhantoms_; }
  const PhantomEntry& GetPhantom(int i) const { return phantoms_[i]; }
  ComponentContainer* GetParticleContainer() const { return particle_; }

 private:
  void Place(int count);

  u32 flags_ = 0;
  ComponentContainer* particle_ = nullptr;
  ParamParticlesComponent* particles_ = nullptr;
  V_t positions_[PARTICLEATTACK_POSITIONS] = {};
  s32 numPositions_ = 0;
  PhantomEntry phantoms_[PARTICLEATTACK_PHANTOMS] = {};
  f32 factor_ = 0.0f;  // 1 / the group size
  s32 numPhantoms_ = 0;
};
