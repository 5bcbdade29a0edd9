// Camera rails: a rail camera keeps a path track of its placed instance and
// answers where along it a point is closest, following that point's time at
// its own speed; a rail camera zone tells the running mission which rail
// zone the players are in.
#pragma once
#include <cstddef>

#include "components/ZoneComponent.h"
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct AnimTrack;

struct RailCameraParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_f32 kept3;
  be_f32 kept4;
  be_f32 speed;  // rail time per second at which the current time follows its target
  be_f32 kept6;
};
static_assert(sizeof(RailCameraParams) == 28 && offsetof(RailCameraParams, speed) == 20);

struct RailCamZoneParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 name;  // the zone's identifier, handed to the mission
};
static_assert(sizeof(RailCamZoneParams) == 16);

extern ComponentStructDescEntry aRailCameraComponentStructDesc[7];
extern ComponentStructDescEntry aRailCamZoneComponentStructDesc[4];

class RailCameraComponent : public OnOffComponentOf<RailCameraComponent, RailCameraParams> {
 public:
  COMPONENT_TYPE(0x53427A93, 0, aRailCameraComponentStructDesc)  // "railcamera"

  RailCameraComponent(int name, ComponentContainer* owner, void* defaults) : OnOffComponentOf(name, owner, defaults) {}

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;

  void TurnOn();
  void TurnOff() { active_ = 0; }

  // Every query below answers the container's position and time 0 on a
  // rail without a track.
  // The closest rail time to a world point becomes the target; the rail at
  // the current time, in world space.
  void GetClosestPosition(V_t* out, const V_t* point);
  // The same search; the current time as a fraction of the rail's span.
  float GetClosestTime(const V_t* point);
  // The raw search for a world point: 0 when nothing was found or the
  // closest point lies beyond either end.
  int FindClosestPoint(const V_t* point, float* time, float* distanceSq);
  // The raw sample at *time, in world space.
  void CalcPosition(float* time, u16* key, V_t* out);
  // The rail at fraction x span, in world space.
  void GetPositionAtTime(V_t* out, float fraction);

  bool IsOn() const { return active_ != 0; }
  bool IsActive() const { return IsOn(); }
  float GetTime() const { return time_; }
  float GetTargetTime() const { return target_; }

 private:
  float Span() const;
  void RestartTimes();

  const AnimTrack* track_ = nullptr;
  u16 key_ = 0;
  u32 active_ = 0;
  f32 time_ = -1.0f;  // -1: unset
  f32 target_ = -1.0f;
};

class RailCamZoneComponent : public OnOffComponentOf<RailCamZoneComponent, RailCamZoneParams, ZonePropertiesComponent> {
 public:
  COMPONENT_TYPE(0x1D9391FB, 0, aRailCamZoneComponentStructDesc)  // "railcamzone"

  RailCamZoneComponent(int name, ComponentContainer* owner, void* defaults) : OnOffComponentOf(name, owner, defaults) {}

  void Init() override;
  void Message(int msg) override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  void TurnOn() { active_ = 1; }
  void TurnOff() { active_ = 0; }
  bool IsOn() const { return active_ != 0; }
  bool IsActive() const { return IsOn(); }

 private:
  u32 active_ = 0;
};
