// A rope hanging from its container: a chain of point masses moved by damped
// Verlet steps under gravity and held together by one relaxation pass over
// its segments a frame. The start is pinned to the container, the far end to
// a point one rope length along the container's Z axis where Init found it;
// either end can be let go, and the rope then rests on the ground found
// below that end. Drawn as a thin black ribbon facing the camera along a
// Catmull-Rom curve through the points.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct RopeParams {
  be_u32 isActive;
  be_u32 isDrop;  // laid out folded in a heap rather than straight
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 numSegments;
  be_f32 length;
  be_u32 isLooseStart;
  be_u32 freeStartMessage;
  be_u32 isLooseEnd;
  be_u32 freeEndMessage;
};
static_assert(sizeof(RopeParams) == 40);
static_assert(offsetof(RopeParams, length) == 20);
static_assert(offsetof(RopeParams, freeEndMessage) == 36);

struct RopeRecord {
  u8 on;
  u8 startFree;
  u8 endFree;
  u8 reserved;  // written 0
  be_f32 planeNormal[3];
  be_f32 planeDistance;
};
static_assert(sizeof(RopeRecord) == 20);
static_assert(offsetof(RopeRecord, planeNormal) == 4);
static_assert(offsetof(RopeRecord, planeDistance) == 16);

struct RopePoint {
  V_t position;
  V_t previous;
};

extern ComponentStructDescEntry aRopeComponentStructDesc[10];

// One relaxation pass over the segments in order, each pulled towards the
// segment length; the point at massIndex gives way by massWeight where the
// others give way by 1.
void Rope_Relax(RopePoint* points, s32 count, f32 segmentLength, s32 massIndex, f32 massWeight);

class RopeComponent : public ComponentOf<RopeComponent, RopeParams> {
 public:
  COMPONENT_TYPE(0xB11ED737, 0, aRopeComponentStructDesc)  // "rope"
  static constexpr u32 kGroundFilter = 5;                  // "layer_dynamic"
  static constexpr u32 kBin = 9;

  RopeComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  ~RopeComponent() override;

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(RopeRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Lets that end go when it is pinned; with findGround the ground below it
  // is looked for, and the rope rests on it once found.
  void FreeStart(int findGround);
  void FreeEnd(int findGround);
  // The point at distance at along the rope gives way to its constraints as
  // a point of that mass would against points of mass 1. A mass of 0 or
  // less is refused.
  void AddMass(float mass, float at);
  // The point at distance at along the rope (clamped to the rope).
  void GetPositionOnRope(V_t* out, float at) const;
  void Lock();
  void Unlock();

  static void RenderCallBack(RopeComponent* self);

  bool IsOn() const { return on_ != 0 && points_; }
  bool IsStartFree() const { return startFree_ != 0; }
  bool IsEndFree() const { return endFree_ != 0; }
  bool IsPlaneCollision() const { return planeCollision_ != 0; }
  s32 GetPointCount() const { return pointCount_; }
  const RopePoint* GetPoints() const { return points_; }
  const V_t& GetEndAnchor() const { return endAnchor_; }
  const V_t& GetStartExtension() const { return startExtension_; }
  const V_t& GetEndExtension() const { return endExtension_; }
  u32 GetLockCount() const { return lockCount_; }

 private:
  static void RenderThunk(void* self);
  // The virtual points beyond each end, from the ends as they are now.
  void Extensions();
  void FindGround(const V_t& from);
  V_t Axis(int row) const;

  u32 lockCount_ = 0;
  s8 on_ = 0;
  s8 startFree_ = 0;
  s8 endFree_ = 0;
  s8 planeCollision_ = 0;
  f32 segmentLength_ = 0.0f;
  s32 pointCount_ = 0;
  RopePoint* points_ = nullptr;  // null: no segments, the rope stays off
  V_t startExtension_ = {};
  V_t endExtension_ = {};
  V_t endAnchor_ = {};
  V_t planeNormal_ = {};
  f32 planeDistance_ = 0.0f;
  f32 massWeight_ = 1.0f;
  s32 massIndex_ = -1;
};
