// An object that breaks into pieces: its archetype lists the broken pieces
// as children that are not made at start-up. Breaking makes them, pushes each
// piece that has a simulated body outward and upward (with some randomness
// and a share of the hit that broke it) and, "culltime" seconds later,
// deletes them again; the object is dead from then on.
//
// The "breakable_collision" container kind breaks its breakable component as
// soon as its collision listener has been hit.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class CollisionListenerComponent;

struct BreakableParams {
  be_u32 breakMessage;
  be_f32 pushUp;
  be_f32 pushUpRand;
  be_f32 pushSide;
  be_f32 pushSideRand;
  be_f32 spinOffset;
  be_f32 impulseFactor;  // share of the hit's impulse added to each push
  be_f32 deleteDist;     // read, not used
  be_f32 cullTime;
  be_f32 cullDist;  // read, not used
};
static_assert(sizeof(BreakableParams) == 40);
static_assert(offsetof(BreakableParams, impulseFactor) == 24);
static_assert(offsetof(BreakableParams, cullTime) == 32);

struct BreakableRecord {
  be_u32 broken;  // 0 or BREAKABLE_BROKEN
};
static_assert(sizeof(BreakableRecord) == 4);

enum : u32 {
  BREAKABLE_BROKEN = 0x4,
  BREAKABLE_PIECES_DELETED = 0x8,
  BREAKABLE_ALL_PUSHED = 0x10,  // also while whole: nothing waits for a push
};

extern ComponentStructDescEntry aBreakableComponentStructDesc[10];

class BreakableComponent : public ComponentOf<BreakableComponent, BreakableParams> {
 public:
  COMPONENT_TYPE(0xB274ECD4, 0, aBreakableComponentStructDesc)  // "breakable"
  // The pushed mask has one bit a piece.
  static constexpr u32 kMaxPieces = 32;

  BreakableComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Update(float dt) override;
  void Message(int msg) override;
  // Dead once its pieces are gone.
  bool IsDead() override { return (flags_ & BREAKABLE_PIECES_DELETED) != 0; }
  // The pieces exist only once broken.
  bool IsChildrenCreatedAtStartup() override { return false; }
  u32 PersistenceSize() override { return sizeof(BreakableRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { Unbreak(); }

  // Makes the pieces and readies their pushes; impulse is the hit that broke
  // the object, or null. Nothing happens to an object already broken.
  void Break(const V_t* impulse);
  // Deletes the pieces and makes the object whole again.
  void Unbreak();

  u32 GetFlags() const { return flags_; }
  u32 GetPushed() const { return pushed_; }

 private:
  void PushPieces();

  u32 flags_ = BREAKABLE_ALL_PUSHED;
  u32 pushed_ = 0;
  V_t hitImpulse_ = {0.0f, 0.0f, 0.0f};
  f32 sinceBreak_ = 0.0f;
};

// A container that breaks its "breakable" component once its
// "collisionlistener" component has been hit, with the hit's impulse.
class BreakableCollisionContainer : public ComponentContainerGeneral {
 public:
  BreakableCollisionContainer(const Mtx_t* local, Archetype* archetype, RomInstanceStr* instance,
                              CityGridInstance* cityInstance, int id, ComponentContainer* parent,
                              int deleteWhenUnlocked, int persistent, int globalSave, unsigned int value);

  void Update(float dt) override;
  void PreDelete() override;

  BreakableComponent* GetBreakable() const { return breakable_; }
  CollisionListenerComponent* GetListener() const { return listener_; }

 private:
  BreakableComponent* breakable_ = nullptr;
  CollisionListenerComponent* listener_ = nullptr;
};
