// Markers in the world for other systems and for the player: an on/off
// entry in the AI's world database, points of interest and camera points of
// interest that tag their container's trigger so that trigger queries find
// them (their data is for those readers), and the hint icon, a camera-facing
// square above its container that fades, bobs and pulses.
#pragma once
#include "components/FadeTimer.h"
#include "core/BigEndian.h"
#include "core/Matrix.h"
#include "entity/ComponentType.h"

struct AiWorldDbEntryParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_f32 range;  // for the database's readers
};
static_assert(sizeof(AiWorldDbEntryParams) == 16);

extern ComponentStructDescEntry aAiWorldDbEntryComponentStructDesc[4];

class AiWorldDbEntryComponent : public ComponentOf<AiWorldDbEntryComponent, AiWorldDbEntryParams> {
 public:
  COMPONENT_TYPE(0x117DE835, 0, aAiWorldDbEntryComponentStructDesc)  // "aiworlddbentry"
  AiWorldDbEntryComponent(int name, ComponentContainer* owner, const void* defaults)
      : ComponentOf(name, owner, defaults) {}

  void Init() override {}
  void Message(int msg) override;
  u32 PersistenceSize() override;
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;
  void TurnOn() { on_ = 1; }
  void TurnOff() { on_ = 0; }
  bool IsOn() const { return on_ != 0; }

 private:
  s32 on_ = 0;
};

// The readers' data: nothing here interprets it beyond the radius's square.
struct PointOfInterestParams {
  be_u32 type;
  be_i32 priority;
  be_f32 radius;
  be_f32 maxInterestTime;
  be_f32 secondTime;
  be_f32 offset[3];  // from the container
};
static_assert(sizeof(PointOfInterestParams) == 32 && offsetof(PointOfInterestParams, offset) == 20);

extern ComponentStructDescEntry aPointOfInterestComponentStructDesc[6];

class PointOfInterestComponent : public ComponentOf<PointOfInterestComponent, PointOfInterestParams> {
 public:
  COMPONENT_TYPE(0x0BB1CE98, 0, aPointOfInterestComponentStructDesc)  // "pointofinterest"
  PointOfInterestComponent(int name, ComponentContainer* owner, const void* defaults)
      : ComponentOf(name, owner, defaults) {}

  void Init() override;
  f32 RadiusSquared() const { return radiusSquared_; }

 private:
  f32 radiusSquared_ = 0.0f;
};

struct CameraPOIParams {
  be_u32 words[3];  // for the camera's readers
};
static_assert(sizeof(CameraPOIParams) == 12);

extern ComponentStructDescEntry aCameraPOIComponentStructDesc[3];

class CameraPOIComponent : public ComponentOf<CameraPOIComponent, CameraPOIParams> {
 public:
  COMPONENT_TYPE(0xB705C873, 0, aCameraPOIComponentStructDesc)  // "camerapointofinterest"
  CameraPOIComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override;
};

struct HintIconParams {
  be_u32 upright;  // turn only about the container's up axis
  be_f32 yOffset;  // height above the container
  be_f32 iconSize;
  be_f32 fadeTime;
  be_u32 texture;
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 fadeOutMessage;
  be_u32 fadeInMessage;
  be_u32 shownAtStart;
  be_f32 bobAmplitude;
  be_f32 bobFrequency;  // radians per second
  be_f32 pulseAmplitude;
  be_f32 pulseFrequency;
};
static_assert(sizeof(HintIconParams) == 56 && offsetof(HintIconParams, shownAtStart) == 36 &&
              offsetof(HintIconParams, pulseFrequency) == 52);

enum : u32 { HINTICON_BIN = 9 };

extern ComponentStructDescEntry aHintIconComponentStructDesc[14];

class HintIconComponent : public ComponentOf<HintIconComponent, HintIconParams> {
 public:
  COMPONENT_TYPE(0x027EB3B3, 0, aHintIconComponentStructDesc)  // "hinticon"
  HintIconComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {
    Mtx_Identity(&matrix_);
  }

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  u32 PersistenceSize() override;
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  void OnCreateMessage();
  void OnDestroyMessage();
  void OnFadeInMessage();
  void OnFadeOutMessage();
  void ResetFading() { FadeTimer_Clear(&fade_); }
  f32 GetFadeAlphaValue() const { return FadeTimer_Alpha(&fade_, mParams.fadeTime.get()); }
  static void RenderCallBack(HintIconComponent* self);

  bool IsShown() const { return shown_; }
  const FadeTimer& Fade() const { return fade_; }
  f32 Bob() const { return bob_; }
  f32 Pulse() const { return pulse_; }
  const Mtx_t& IconMatrix() const { return matrix_; }

 private:
  static void RenderThunk(void* self);
  void FaceCamera();

  FadeTimer fade_ = {};
  bool shown_ = false;
  f32 clock_ = 0.0f;
  f32 pulse_ = 0.0f;
  f32 bob_ = 0.0f;
  Mtx_t matrix_;
};
