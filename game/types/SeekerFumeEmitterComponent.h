// Emits bursts of seeker fumes from its container toward the persons of its
// faction list. It fills one private "seekerfume" record from its parameters,
// hands it to every fume it emits, and holds a lock on each of its fumes so
// that the fume manager keeps a dead one until the emitter lets go of it.
#pragma once
#include "core/BigEndian.h"
#include "core/DynArray.h"
#include "entity/ComponentType.h"

class SeekerFume;
struct SeekerFumeDesc;

struct SeekerFumeEmitterParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 doneMessage;
  be_u32 killAllFumesMessage;
  be_V_t spread;  // random spread of the launch direction per axis
  be_u32 number;  // fumes per burst
  be_f32 time;    // seconds between fumes
  be_V_t wobbleAmount;
  be_f32 wobbleTime;
  be_f32 wobbleStopDist;
  be_f32 gravity;
  be_f32 speed;
  be_f32 lockOnRadius;
  be_f32 lockOnTime;
  be_f32 range;
  be_f32 lifetime;
  be_u32 mesh;
  be_u32 particles;
  be_f32 collisionRadius;
  be_u32 collisionNumber;
  be_u32 isReturning;
  be_u32 isNoLockOn;
  be_u32 isSpinAttackable;
  be_u32 isExplodeOnContact;
  be_u32 explosion;
  be_f32 damage;
  be_f32 damageTime;
  be_u32 factionList;  // trigger kind mask, converted from a list of kind names
};
static_assert(sizeof(SeekerFumeEmitterParams) == 132);
static_assert(offsetof(SeekerFumeEmitterParams, spread) == 20 && offsetof(SeekerFumeEmitterParams, number) == 32);
static_assert(offsetof(SeekerFumeEmitterParams, wobbleAmount) == 40 && offsetof(SeekerFumeEmitterParams, mesh) == 84);
static_assert(offsetof(SeekerFumeEmitterParams, isReturning) == 100 &&
              offsetof(SeekerFumeEmitterParams, factionList) == 128);

extern ComponentStructDescEntry aSeekerFumeEmitterComponentStructDesc[29];

class SeekerFumeEmitterComponent : public ComponentOf<SeekerFumeEmitterComponent, SeekerFumeEmitterParams> {
 public:
  COMPONENT_TYPE(0xA1ECC595, 0, aSeekerFumeEmitterComponentStructDesc)  // "seekerfumeemitter"

  SeekerFumeEmitterComponent(int name, ComponentContainer* owner, const void* defaults)
      : ComponentOf(name, owner, defaults) {}
  ~SeekerFumeEmitterComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  bool IsDead() override;
  u32 PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  // Ends every fume of the emitter; the emitter stays as it is.
  void ClearSeekers();
  // The owner aims the burst and frames every fume's lock-on cone: a
  // PersonSim when isPerson is set, else a ComponentContainer.
  void SetOwner(void* owner, short isPerson);

  bool IsOn() const { return on_ != 0; }
  int NumEmitted() const { return emitted_; }
  int NumLive() const { return live_; }
  void* GetOwner() const { return owner_; }
  short IsOwnerPerson() const { return ownerIsPerson_; }
  const SeekerFumeDesc* GetDesc() const { return desc_; }
  SeekerFume* GetFume(int i) const;

 private:
  void Emit();

  u32 on_ = 0;
  s16 ownerIsPerson_ = 0;
  s32 emitted_ = 0;
  s32 live_ = 0;
  f32 timer_ = 0.0f;
  void* owner_ = nullptr;
  SeekerFumeDesc* desc_ = nullptr;
  DynArray* fumes_ = nullptr;  // of SeekerFume*
};
