// Turns a throwing motion of one player's remote into a shot of the
// container's fire-and-forget launcher. The remote's acceleration samples go
// through a ring; a forward jerk starts sampling, the release (the forward
// acceleration dropping off) grades the throw by the largest forward
// acceleration seen, and the grade sets the projectile's launch force and
// picks the message sent to it and to the launcher. With "iscursor" the
// player first aims with the overlay cursor: B toggles an aiming mode.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct Input;

struct InputThrowParams {
  be_u32 isActiveStartup;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 fireMessage;
  be_u32 samplingMessage;
  be_u32 inputChannel;
  be_f32 minSpeed;
  be_f32 maxSpeed;
  be_f32 minForce;
  be_f32 releaseThreshold;  // a sample's z change below it releases
  be_u32 isCursor;
  be_u32 color;         // 0xAARRGGBB
  be_f32 minVertAngle;  // degrees
  be_f32 maxVertAngle;
  be_f32 minHorizAngle;
  be_f32 maxHorizAngle;
  be_u32 mode;  // INPUTTHROW_MODE_*
  be_f32 thresholdPower;
  be_f32 thresholdStrong;
  be_f32 thresholdNormal;
  be_u32 powerMessage;
  be_u32 strongMessage;
  be_u32 normalMessage;
  be_u32 lowMessage;
};
static_assert(sizeof(InputThrowParams) == 96);
static_assert(offsetof(InputThrowParams, mode) == 64 && offsetof(InputThrowParams, lowMessage) == 92);

enum : u32 {
  INPUTTHROW_MODE_NO_ANALYSIS = 0x1,
  INPUTTHROW_MODE_QUICK = 0x2,  // wins over the other two
  INPUTTHROW_MODE_GESTURE = 0x4,
};

enum : u32 {
  INPUTTHROW_ACTIVE = 0x1,
  INPUTTHROW_SAMPLING = 0x4,
  INPUTTHROW_THROW_PENDING = 0x8,
  INPUTTHROW_BLOCKED = 0x10,  // no new sampling until the remote decelerates
  INPUTTHROW_VALLEY_SEEN = 0x20,
  INPUTTHROW_AIMING = 0x80,
  INPUTTHROW_SLOPE_UNKNOWN = 0x800,
  INPUTTHROW_SLOPE_FALLING = 0x1000,
  INPUTTHROW_SLOPE_RISING = 0x2000,
};

// Readable names of the parameters whose keys alone the data knows.
#define INPUTTHROW_RELEASE_THRESHOLD "release_utsvuvtpwprrpp"  // 0x8C3A9038
#define INPUTTHROW_NO_ANALYSIS "noanalysis_sppqpqrssqrrpp"     // 0x85773B29
#define INPUTTHROW_QUICK "quick_qqprswtsrwrrpp"                // 0x6F499E84
#define INPUTTHROW_GESTURE "gesture_usrsqwqwsvprpp"            // 0x2E9E1029

extern ComponentStructDescEntry aInputThrowComponentStructDesc[26];

class InputThrowComponent : public ScriptedComponentOf<InputThrowComponent, InputThrowParams> {
 public:
  COMPONENT_TYPE(0x51DB8A1B, 30, aInputThrowComponentStructDesc)  // "inputthrow"

  static constexpr u32 kClassId = 0xCB866804;  // "inputthrowcomponent"
  static constexpr int kRing = 128;
  static constexpr u32 kAimButton = 0x200000;  // B
  static constexpr f32 kMargin = 20.0f;        // of the screen, in overlay units
  static constexpr u32 kBin = 9;
  static constexpr u32 kTextureAim = 0x0679149C;
  static constexpr u32 kTextureAiming = 0x24B4ACAF;
  static constexpr u32 kTextureAimingPointer = 0x0CF53B29;

  InputThrowComponent(int name, ComponentContainer* owner, void* defaults)
      : ScriptedComponentOf(name, owner, defaults) {}

  bool IsTarnikType(int typeId) override;
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;

  void setupAimingArray(float fx, float fy);
  void SetCurrentColor(float r, float g, float b);

  Input* GetInput() const { return input_; }
  int GetPlayer() const { return player_; }
  u32 GetFlags() const { return flags_; }
  f32 GetAimX() const { return aimX_; }
  f32 GetAimY() const { return aimY_; }
  const Mtx_t& GetAimMatrix() const { return aim_; }
  int GetRingCount() const { return count_; }
  const f32* GetColour() const { return colour_; }
  // The last throw's strength and deviation.
  f32 GetStrength() const { return strength_; }
  f32 GetDeviation() const { return deviation_; }

  static void DSetColor(int nargs, int retSlot);
  static const ComponentScriptClass& ScriptClass();

 private:
  static void DrawThunk(void* self);
  void Draw();
  void Sample(const V_t& s);
  void Gesture(int cur, f32 dy, f32 dz);
  void ResetMotion();
  void Throw();

  Input* input_ = nullptr;
  s32 player_ = 0;
  f32 aimX_ = 0.0f, aimY_ = 0.0f;
  Mtx_t aim_ = {};
  f32 colour_[3] = {};
  s16 write_ = 0, count_ = 0;
  s16 start_ = -1, stop_ = -1;
  s8 peaks_ = 0, valleys_ = 0;
  V_t ring_[kRing] = {};
  f32 minX_ = 4.0f, maxX_ = -4.0f, maxY_ = -4.0f, maxZ_ = -4.0f;
  f32 strength_ = 0.0f, deviation_ = 0.0f;
  u32 flags_ = 0;
};
