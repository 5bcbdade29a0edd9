// A place of interest for the characters' brains: an area in front of the
// object (a band of heights, a ring of distances and a facing cone that may
// be wider on one side), a standing point with a facing for the person who
// comes, and a message as one enters. Perception finds hotspots by their
// trigger and reads how near a body is to the standing point.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/VecTypes.h"
#include "entity/ComponentType.h"

// Bits of HotspotParams::flags; read from data, nothing here uses them.
enum : u32 {
  HOTSPOT_ROLL_LEFT = 0x1,
  HOTSPOT_ROLL_RIGHT = 0x2,
};

struct HotspotParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 enterMessage;
  be_f32 angleLeft;   // cosine: the facing threshold on the container's +X side
  be_f32 angleRight;  // cosine: on the other side
  be_f32 rangeMax;
  be_f32 rangeMin;
  be_f32 heightMax;
  be_f32 heightMin;
  be_u32 type;
  be_f32 influence;  // the distance over which perception's awareness of the hotspot falls to 0
  be_u32 flags;
  be_f32 personPos[7];  // the standing point, then the facing quaternion, in the container's space
};
static_assert(sizeof(HotspotParams) == 80);
static_assert(offsetof(HotspotParams, angleLeft) == 16 && offsetof(HotspotParams, influence) == 44);
static_assert(offsetof(HotspotParams, personPos) == 52);

struct HotspotRecord {
  be_i16 on;
  be_i16 entered;
};
static_assert(sizeof(HotspotRecord) == 4);

extern ComponentStructDescEntry aHotspotComponentStructDesc[15];

class HotspotComponent : public ComponentOf<HotspotComponent, HotspotParams> {
 public:
  COMPONENT_TYPE(0x48B38313, 0, aHotspotComponentStructDesc)  // "hotspot"

  HotspotComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(HotspotRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn() { on_ = 1; }
  void TurnOff() { on_ = 0; }
  // Each lock holds the container too; an unlock without a lock does nothing.
  void Lock();
  void Unlock();
  void Enter();
  // 1 when p lies in the area: within the height band and the ring (both
  // bounds inside), and within the facing threshold of its side.
  int TstArea(const V_t* p);
  // Where a person stands to use the hotspot, in the world.
  const V_t* GetPersonPos();
  // The heading a person there faces, in [-pi, pi].
  f32 GetPersonAngle();

  bool IsOn() const { return on_ != 0; }
  bool IsEntered() const { return entered_ != 0; }
  bool IsInUse() const { return inUse_ != 0; }
  u32 GetLocks() const { return locks_; }
  const V_t& GetHotspotPos() const { return hotspotPos_; }

 private:
  u32 locks_ = 0;
  s8 on_ = 0;
  s8 entered_ = 0;
  s8 inUse_ = 0;
  f32 containerHeading_ = 0.0f;
  f32 headingOffset_ = 0.0f;
  V_t standingPoint_ = {};
  V_t hotspotPos_ = {};
};
