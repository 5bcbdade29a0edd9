// Scripted camera work: a camera component plays the animated camera of its
// container's placed instance (the instance's camera record, moved by the
// tracks filed under the container's name), and a camera animator drives it
// from messages. The cutscene manager views through the active one.
#pragma once
#include <cstddef>

#include "anim/TimeCtrl.h"
#include "core/BigEndian.h"
#include "core/Cam.h"
#include "entity/ComponentType.h"

struct AnimTrack;
struct KeyNote;

// The baked camera record is a Cam; its first five spare words name the
// tracks of the up vector, the near and far planes, the field of view and
// the active value (0: none).
enum {
  CAMERA_TRACK_UP,
  CAMERA_TRACK_NEAR,
  CAMERA_TRACK_FAR,
  CAMERA_TRACK_FOV,
  CAMERA_TRACK_ACTIVE,
  CAMERA_NAMED_TRACKS
};

enum : u32 {
  CAMERA_ON = 0x1,
  CAMERA_JUST_LOADED = 0x2,  // the next update runs even while the clock stands
  CAMERA_ANIM_ACTIVE = 0x4,  // from the active track
  CAMERA_WAS_ACTIVE = 0x8,   // on and animated-active last frame
};

// Radians to degrees, as the camera records are baked.
inline constexpr f32 kCameraDegreesPerRadian = 57.2957763671875f;

struct CameraParams {
  be_u32 isActive;
  be_u32 onMessage;
  be_u32 offMessage;
};
static_assert(sizeof(CameraParams) == 12);

struct CameraRecord {
  be_u32 on;
  TimeCtrlSave clock;
};
static_assert(sizeof(CameraRecord) == 16 && offsetof(CameraRecord, clock) == 4);

extern ComponentStructDescEntry aCameraComponentStructDesc[3];
extern VM::VMObject* CameraComponent_pClassTable;

// Cuts the halo trails: the next running cutscene frame starts them afresh.
void HaloTrails_Cut();

class CameraComponent : public ScriptedComponentOf<CameraComponent, CameraParams> {
 public:
  COMPONENT_TYPE(0x3B1CEE05, 20, aCameraComponentStructDesc)  // "camera"
  static constexpr u32 TARNIK_TYPE = 0x5BF0D29F;              // "cameracomponent"

  CameraComponent(int name, ComponentContainer* owner, void* defaults) : ScriptedComponentOf(name, owner, defaults) {}
  ~CameraComponent() override;

  bool IsTarnikType(int typeId) override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(CameraRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  void AnimPlay(float t) { TimeCtrl_Cmd(&clock_, TIMECTRL_PLAY, t); }
  void AnimPlayTo(float t) { TimeCtrl_Cmd(&clock_, TIMECTRL_PLAYTO, t); }
  void AnimSet(float t) { TimeCtrl_Cmd(&clock_, TIMECTRL_SET, t); }
  void AnimStop() { TimeCtrl_Cmd(&clock_, TIMECTRL_STOP, 0.0f); }
  bool AnimIsDone() const { return (clock_.flags & TIMECTRL_FINISHED) != 0; }
  // On and animated-active.
  bool IsActive() const {
    return cam_ && (flags_ & (CAMERA_ON | CAMERA_ANIM_ACTIVE)) == (CAMERA_ON | CAMERA_ANIM_ACTIVE);
  }
  void SetSpeed(float speed) { speed_ = speed; }

  CamGame* GetCamera() const { return cam_; }
  const TimeCtrl& GetClock() const { return clock_; }
  u32 GetFlags() const { return flags_; }
  // The passes the clock was started with: 0 (endless) when a track loops.
  u32 GetLooping() const { return looping_; }

  static const ComponentScriptClass& ScriptClass();

 private:
  void CameraCreate();
  void CameraDelete();
  void Sample();
  void Place();
  static void NoteCB(const KeyNote* note, void* user);
  static void DSetSpeed(int nargs, int retSlot);

  CamGame* cam_ = nullptr;
  Cam rom_ = {};  // the instance's camera as baked, fov converted: placing starts from it
  const AnimTrack* position_ = nullptr;
  const AnimTrack* target_ = nullptr;
  const AnimTrack* named_[CAMERA_NAMED_TRACKS] = {};
  const AnimTrack* notes_ = nullptr;
  u16 cursor_[2 + CAMERA_NAMED_TRACKS] = {};
  TimeCtrl clock_ = {TIMECTRL_STOPPED | TIMECTRL_FINISHED, 0, 0, 0, 0, 0, 0, 0};
  u32 looping_ = 1;
  f32 speed_ = 1.0f;
  u32 flags_ = CAMERA_ANIM_ACTIVE;
  // The record's eye and target are in the parent's space (fresh from their
  // tracks) rather than placed already.
  bool eyeLocal_ = false;
  bool targetLocal_ = false;
};

struct CameraAnimatorParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 doneMessage;
  be_u32 flags;  // CAMERAANIMATOR_*
  be_u32 setStartTime;
  be_f32 time;
  be_f32 startTime;
};
static_assert(sizeof(CameraAnimatorParams) == 32);
static_assert(offsetof(CameraAnimatorParams, flags) == 16 && offsetof(CameraAnimatorParams, startTime) == 28);

enum : u32 {
  CAMERAANIMATOR_PLAY = 0x1,
  CAMERAANIMATOR_PLAYTO = 0x2,
  CAMERAANIMATOR_KEPT = 0x4,  // carried for the data
};

struct CameraAnimatorRecord {
  be_u32 done;
};
static_assert(sizeof(CameraAnimatorRecord) == 4);

extern ComponentStructDescEntry aCameraAnimatorComponentStructDesc[10];

class CameraAnimatorComponent : public ComponentOf<CameraAnimatorComponent, CameraAnimatorParams> {
 public:
  COMPONENT_TYPE(0xD9250A51, 0, aCameraAnimatorComponentStructDesc)  // "cameraanimator"

  CameraAnimatorComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(CameraAnimatorRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  bool IsDone() const { return done_ != 0; }

 private:
  CameraComponent* camera_ = nullptr;
  u32 done_ = 1;
};
