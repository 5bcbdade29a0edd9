// Four small components that move their container from one player's remote:
// the skee-ball input turns a launcher with the stick and rolls by the swing
// of the remote; the rotation input turns a container with the stick; the
// depth input slides it along its forward axis by the pointer's height; the
// balance input tilts it by the remote's tilt.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct Input;

struct SkeeBallInputParams {
  be_u32 isActiveStartup;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 pressMessage;
  be_u32 releaseMessage;
  be_u32 freezeMessage;
  be_u32 unfreezeMessage;
  be_u32 fireMessage;
  be_u32 inputChannel;
  be_f32 minSpeed;
  be_f32 maxSpeed;
  be_f32 minAngle;  // radians
  be_f32 maxAngle;
  be_f32 minTurnAngle;
  be_f32 minTurnSpeed;
  be_f32 maxTurnAngle;
  be_f32 maxTurnSpeed;  // radians per second
};
static_assert(sizeof(SkeeBallInputParams) == 68 && offsetof(SkeeBallInputParams, maxTurnSpeed) == 64);

struct InputRotationParams {
  be_u32 isActiveStartup;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 inputChannel;
  be_f32 minTurnAngle;  // radians
  be_f32 maxTurnAngle;
  be_f32 maxTurnSpeed;  // radians per second
};
static_assert(sizeof(InputRotationParams) == 28);

struct InputDepthParams {
  be_u32 isActiveStartup;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 inputChannel;
  be_f32 maxDistance;
  be_f32 speedFactor;
};
static_assert(sizeof(InputDepthParams) == 24);

struct InputBalanceParams {
  be_u32 isActiveStartup;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 inputChannel;
  be_u32 useXAxis;  // tilt about Z
  be_f32 axisXMin;  // radians
  be_f32 axisXMax;
  be_u32 useZAxis;  // tilt about X
  be_f32 axisZMin;
  be_f32 axisZMax;
};
static_assert(sizeof(InputBalanceParams) == 40 && offsetof(InputBalanceParams, axisZMax) == 36);

enum : u32 {
  REMOTEINPUT_ACTIVE = 0x1,
  SKEEBALL_AIM_FROZEN = 0x2,
  SKEEBALL_CHARGING = 0x4,
  INPUTDEPTH_CORRECTION_ENABLED = 0x2,
  INPUTDEPTH_CORRECTION_RUNNING = 0x4,
};

// The yaw of a stick-turned container, kept within a window around a
// reference direction: the parent's forward row, read live, or without a
// parent the container's own at the start.
class StickTurn {
 public:
  void Init(ComponentContainer* c);
  // Turns by rate (radians per second) and sets the container's matrices.
  void Update(ComponentContainer* c, const Input* input, f32 rate, f32 dt, f32 lower, f32 upper);
  f32 GetYaw() const { return yaw_; }

 private:
  const V_t* ref_ = nullptr;
  V_t own_ = {0.0f, 0.0f, 1.0f};
  f32 yaw_ = 0.0f;
};

// Readable names of the skee-ball input's parameters whose keys alone the
// data knows.
#define SKEEBALL_PRESS_MESSAGE "press_ttqsuvpuwrpppp"          // 0xD1747C1C
#define SKEEBALL_RELEASE_MESSAGE "release_msg_wwutrrurpsprpp"  // 0x2CE0D5C1
#define SKEEBALL_FREEZE_MESSAGE "freeze_qvvtpssupspppp"        // 0xF60BED55
#define SKEEBALL_UNFREEZE_MESSAGE "unfreeze_rwrqppurwppppp"    // 0x62F8337A

extern ComponentStructDescEntry aSkeeBallInputComponentStructDesc[17];
extern ComponentStructDescEntry aInputRotationComponentStructDesc[7];
extern ComponentStructDescEntry aInputDepthComponentStructDesc[6];
extern ComponentStructDescEntry aInputBalanceComponentStructDesc[10];

class SkeeBallInputComponent : public ComponentOf<SkeeBallInputComponent, SkeeBallInputParams> {
 public:
  COMPONENT_TYPE(0x04394EFD, 0, aSkeeBallInputComponentStructDesc)  // "skeeballinput"
  static constexpr f32 kFullCharge = 1.75f;

  SkeeBallInputComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;

  u32 GetFlags() const { return flags_; }
  f32 GetYaw() const { return turn_.GetYaw(); }
  f32 GetPeak() const { return peak_; }

 private:
  Input* input_ = nullptr;
  s32 player_ = 0;
  StickTurn turn_;
  f32 peak_ = 0.0f;
  u32 flags_ = 0;
};

class InputRotationComponent : public ComponentOf<InputRotationComponent, InputRotationParams> {
 public:
  COMPONENT_TYPE(0x4822E04C, 35, aInputRotationComponentStructDesc)  // "inputrotation"

  InputRotationComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;

  u32 GetFlags() const { return flags_; }
  f32 GetYaw() const { return turn_.GetYaw(); }

 private:
  Input* input_ = nullptr;
  s32 player_ = 0;
  StickTurn turn_;
  u32 flags_ = 0;
};

class InputDepthComponent : public ScriptedComponentOf<InputDepthComponent, InputDepthParams> {
 public:
  COMPONENT_TYPE(0xE4EBD745, 20, aInputDepthComponentStructDesc)  // "inputdepth"
  static constexpr int kBlendFrames = 20;

  InputDepthComponent(int name, ComponentContainer* owner, void* defaults)
      : ScriptedComponentOf(name, owner, defaults) {}
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;

  u32 GetFlags() const { return flags_; }
  f32 GetDepth() const { return depth_; }
  const V_t& GetShift() const { return shift_; }

  static void DUpdateAimCorrection(int nargs, int retSlot);
  static void DSetCorrectionEnabled(int nargs, int retSlot);
  static const ComponentScriptClass& ScriptClass();

 private:
  Input* input_ = nullptr;
  s32 player_ = 0;
  f32 depth_ = 0.0f;
  V_t shift_ = {0.0f, 0.0f, 0.0f};
  V_t refOffset_ = {0.0f, 0.0f, 0.0f};
  s32 countdown_ = 0;
  ComponentContainer* objects_[3] = {};
  u32 flags_ = 0;
};

class InputBalanceComponent : public ComponentOf<InputBalanceComponent, InputBalanceParams> {
 public:
  COMPONENT_TYPE(0x99737120, 20, aInputBalanceComponentStructDesc)  // "inputbalance"

  InputBalanceComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;

  u32 GetFlags() const { return flags_; }
  f32 GetTiltZ() const { return tiltZ_; }
  f32 GetTiltX() const { return tiltX_; }

 private:
  Input* input_ = nullptr;
  s32 player_ = 0;
  f32 tiltZ_ = 0.0f, tiltX_ = 0.0f;
  u32 flags_ = 0;
};
