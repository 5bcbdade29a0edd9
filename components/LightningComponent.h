// Electric bolts fired from a container while it is on: each bolt is a
// jagged ribbon that grows point by point, holds, then fades point by point,
// with optional jitter of its points; all drawn additively.
#pragma once
#include "core/BigEndian.h"
#include "core/Mem.h"
#include "entity/ComponentType.h"

struct LightningComponentParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 hitMessage;  // sent once per activation when a bolt is fully grown
  be_u32 texture;
  be_f32 widthMax;
  be_f32 widthMin;
  be_f32 growSpeed;    // points per second
  be_f32 shrinkSpeed;  // fade steps per second
  be_f32 jitterX;
  be_f32 jitterY;
  be_f32 jitterWidth;
  be_f32 waveFrequency[3];
  be_f32 wavePhase[3];
  be_f32 waveAmplitude[3];
  be_f32 followX;
  be_f32 followY;
  be_f32 influenceX;  // kept, but nothing uses it
  be_f32 influenceY;  // kept, but nothing uses it
  be_f32 limitX;      // largest x step from the previous point
  be_f32 limitY;
  be_f32 holdTime;  // 0 or less: bolts never fade
  be_f32 fadeTime;
  be_f32 boltLength;
  be_i32 segmentCount;  // a bolt has segmentCount + 1 points
  be_u32 color;         // red in bits 24-31, green 16-23, blue 8-15, alpha 0-7
  be_i32 boltCount;
  be_f32 fireRate;  // bolts per second
  be_f32 reach;
  be_u32 shape;     // LIGHTNING_SHAPE_*
  be_u32 axis;      // LIGHTNING_AXIS_*
  be_u32 features;  // LIGHTNING_*
};
static_assert(sizeof(LightningComponentParams) == 152 && offsetof(LightningComponentParams, waveFrequency) == 48 &&
              offsetof(LightningComponentParams, followX) == 84 &&
              offsetof(LightningComponentParams, holdTime) == 108 &&
              offsetof(LightningComponentParams, segmentCount) == 120 &&
              offsetof(LightningComponentParams, features) == 148);

enum : u32 {
  LIGHTNING_SHAPE_SPHERE = 0x1,
  LIGHTNING_SHAPE_CYLINDER = 0x2,
  LIGHTNING_SHAPE_DISC = 0x4,
  LIGHTNING_AXIS_1 = 0x1,
  LIGHTNING_AXIS_2 = 0x2,
  LIGHTNING_JITTER = 0x1,
  LIGHTNING_JITTER_END = 0x2,
  LIGHTNING_FADE = 0x8,
  LIGHTNING_LOCAL = 0x10,
  LIGHTNING_AREA = 0x20,
  LIGHTNING_RECYCLE = 0x40,
  LIGHTNING_BIN = 9,
  LIGHTNING_MAX_SEGMENTS = 254,  // points made and indices are bytes
  LIGHTNING_MAX_BOLTS = 255,
};

// Component flags.
enum : u32 { LFLAG_ALIVE = 0x1, LFLAG_ALL_FIRED = 0x2, LFLAG_HIT_SENT = 0x4 };

struct LightningPoint {
  f32 halfWidth, x, y, z;
};

class Lightning {
 public:
  MEM_CLASS_ALLOC
  Lightning(const LightningComponentParams* params, int unused);
  ~Lightning();
  // False when a buffer could not be had: the bolt is then left out.
  bool IsMade() const { return vertices_ && coords_ && colours_ && points_; }

  void Fire(const Mtx_t* mtx);
  void Update(float dt);
  void Jitter(float dt);
  void CreateSegment(u32 point);
  void Render();
  bool IsFired() const { return fired_ != 0; }
  int GetSegmentLastNum() const { return made_; }
  bool TstFeature(int bits) const { return (params_->features.get() & u32(bits)) != 0; }
  void SetSegmentColor(u32 point);
  void ClrSegmentColor(u32 point);
  void FadeSegment(u8 point, float dt);
  void MoveSegments();
  void AttachLightning(Lightning*, u8) {}

  const LightningPoint* Points() const { return points_; }
  // The four colour bytes (RGBA) of a point's first vertex.
  const u8* PointColour(int point) const { return colours_ + 4 * (2 * point + 2); }
  const be_f32* PointVertices(int point) const { return vertices_ + 3 * (2 * point + 2); }
  const Mtx_t& Matrix() const { return matrix_; }

 private:
  int PointCount() const { return params_->segmentCount.get() + 1; }
  void WritePair(u32 point);

  u16 vertexCount_;
  u16 drawStart_ = 0;
  u32 fadeAmount_;
  u8 made_ = 0;
  u8 texCounter_ = 0;
  u8 fadeIndex_ = 0;
  u8 fired_ = 0;
  u8 fading_ = 0;
  // Read by the graphics processor: big-endian, as its arrays are.
  be_f32* vertices_ = nullptr;
  be_f32* coords_ = nullptr;
  u8* colours_ = nullptr;
  f32 holdLeft_ = 0.0f;
  f32 growAcc_ = 0.0f;
  f32 fadeAcc_ = 0.0f;
  LightningPoint* points_ = nullptr;
  Mtx_t matrix_;
  const LightningComponentParams* params_;
};

extern ComponentStructDescEntry aLightningComponentStructDesc[46];

class LightningComponent : public OnOffComponentOf<LightningComponent, LightningComponentParams> {
 public:
  COMPONENT_TYPE(0x8149A690, 0, aLightningComponentStructDesc)  // "lightning"

  LightningComponent(int name, ComponentContainer* owner, const void* defaults)
      : OnOffComponentOf(name, owner, defaults) {}
  ~LightningComponent() override;

  void Init() override;
  void Message(int msg) override;
  void TurnOn();
  void TurnOff();
  void SetFlags(u32 bits) { flags_ = u8(flags_ | bits); }
  void ClrFlags(u32 bits) { flags_ = u8(flags_ & ~bits); }
  bool TstFlags(u32 bits) const { return (flags_ & bits) != 0; }
  void Update(float dt) override;
  int Render(int pass) override;
  static void RenderCallBack(LightningComponent* self);

  bool IsOn() const { return on_ != 0; }
  int BoltCount() const { return bolts_ ? mParams.boltCount.get() : 0; }
  Lightning* Bolt(int i) const { return bolts_ ? bolts_[i] : nullptr; }

 private:
  static void RenderThunk(void* self);
  void FireOne();
  void DrawBolts();

  u8 flags_ = 0;
  u8 next_ = 0;
  u8 on_ = 0;
  f32 fireAcc_ = 0.0f;
  Lightning** bolts_ = nullptr;
};
