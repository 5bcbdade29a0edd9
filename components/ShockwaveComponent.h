// A ground wave of textured rings: fired by a message, it spreads from the
// start range to the end range at the wave speed, growing the sphere of its
// container's trigger (tagged "shockwave") with its radius so that the
// trigger reports what the wave touches. Its rings are circles of vertical
// strips, evenly spaced out to the end range, that rise and fall one after
// the other from the centre outwards, where the wave was fired.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class TriggerComponent;

struct ShockwaveParams {
  be_u32 isActive;  // not used
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 fireMessage;  // not used
  be_i32 numRings;
  be_i32 numSegments;  // a ring's strips
  be_f32 amplitude;    // a ring's height at its peak
  be_f32 waveSpeed;    // units a second
  be_f32 exponent;     // sharpness of a ring's rise and fall
  be_f32 damage;
  be_f32 startRange;  // also the inner edge of the damage region
  be_f32 endRange;
  be_u32 textureId;
};
static_assert(sizeof(ShockwaveParams) == 52);
static_assert(offsetof(ShockwaveParams, numRings) == 16 && offsetof(ShockwaveParams, amplitude) == 24);
static_assert(offsetof(ShockwaveParams, startRange) == 40 && offsetof(ShockwaveParams, textureId) == 48);

extern ComponentStructDescEntry aShockwaveComponentStructDesc[13];

class ShockwaveComponent : public ComponentOf<ShockwaveComponent, ShockwaveParams> {
 public:
  COMPONENT_TYPE(0xCA152581, 0, aShockwaveComponentStructDesc)  // "shockwave"
  static constexpr u32 BIN = 9;
  static constexpr u32 TRIGGER_START = 0x9F79558F;  // "start"
  static constexpr u32 TRIGGER_STOP = 0xB95616B6;   // "stop"
  static constexpr f32 LAST_PHASE = 4.71238898f;    // 3 pi / 2: a ring's rise and fall is over

  ShockwaveComponent(int name, ComponentContainer* owner, void* defaults);
  ~ShockwaveComponent() override;

  // Finds and tags the trigger (without one the wave only draws, and says
  // so here), lays out the rings and the segments' directions.
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  bool IsDead() override { return !running_; }
  u32 PersistenceSize() override { return 0; }
  void* PersistenceLoad(void* p) override { return p; }
  void* PersistenceSave(void* p) override { return p; }
  void PersistenceReset() override {}

  void FireShockwave();
  void CancelShockwave();
  bool IsAlive() const { return running_ != 0; }
  // Horizontally from where the container stands, between the start range
  // and the radius, and below the height of the wave's front there.
  bool InDamageRegion(const V_t* p) const;
  f32 GetDamageValue() const { return mParams.damage.get(); }
  static void RenderCB(ShockwaveComponent* c);
  void RenderInternal();

  // A ring's height now: 0 once it is nearly flat.
  f32 RingHeight(int ring) const;
  f32 RingPhase(int ring) const { return phases_[ring]; }
  // The ring and segment counts drawn: 0 for counts below 1.
  int RingCount() const { return phases_ ? mParams.numRings.get() : 0; }
  int SegmentCount() const { return directions_ ? mParams.numSegments.get() : 0; }
  f32 GetRadius() const { return radius_; }
  TriggerComponent* GetTrigger() const { return trigger_; }

 private:
  void SetTriggerRadius(f32 r);
  void Free();

  f32* phases_;
  V_t* directions_;
  f32 spacing_;
  f32 duration_;
  f32 width_;
  f32 time_;
  f32 phaseStep_;
  u32 running_;
  f32 radius_;
  TriggerComponent* trigger_;
  Mtx_t fire_;
};
