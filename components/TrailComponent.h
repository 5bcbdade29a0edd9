// A ribbon behind a moving container: the container's position and side axis
// are sampled at a fixed rate into a ring of points, and a textured triangle
// strip is drawn through them along a Catmull-Rom spline, narrowing from its
// head and fading towards its tail.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct TrailComponentParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 resetMessage;
  be_f32 widthStart;    // half-width at the head
  be_f32 widthEnd;      // half-width at the tail
  be_i32 sampleRate;    // frames at 30 per second between samples
  be_i32 sampleNumber;  // points in the ring
  be_u32 color;         // red in bits 0-7, green 8-15, blue 16-23
  be_u32 texture;
  be_f32 startFadeOut;  // fraction of the length where the fade begins
  be_i32 subdivisions;  // spline samples per segment
  be_f32 alphaRef;      // picks the blending
  be_f32 decayTime;     // fade-out after the stop message
};
static_assert(sizeof(TrailComponentParams) == 56 && offsetof(TrailComponentParams, sampleRate) == 24 &&
              offsetof(TrailComponentParams, subdivisions) == 44 && offsetof(TrailComponentParams, decayTime) == 52);

enum : u8 { TRAIL_OFF = 0, TRAIL_ON = 1, TRAIL_FADING = 2 };
enum : u32 {
  TRAIL_BIN = 10,
  TRAIL_MAX_POINTS = 255,       // count and head are bytes
  TRAIL_MSG_HELD = 0x4BD19A03,  // a character took the container into its hand
  TRAIL_MSG_RELEASED = 0x0FDBA924,
};

struct TrailPoint {
  V_t position;
  V_t side;  // row 0 of the container's world matrix
};
static_assert(sizeof(TrailPoint) == 24);

// One vertex of the ribbon as drawing sends it.
struct TrailVertex {
  V_t position;
  f32 rgba[4];
  f32 s, t;
};

extern ComponentStructDescEntry aTrailComponentStructDesc[14];
extern VM::VMObject* TrailComponent_pClassTable;

class TrailComponent : public ScriptedComponentOf<TrailComponent, TrailComponentParams> {
 public:
  COMPONENT_TYPE(0xB268858F, 0, aTrailComponentStructDesc)  // "trail"

  TrailComponent(int name, ComponentContainer* owner, const void* defaults)
      : ScriptedComponentOf(name, owner, defaults) {}
  ~TrailComponent() override;
  static const ComponentScriptClass& ScriptClass();

  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  int Render(int pass) override;
  static void RenderCallBack(TrailComponent* self);
  void Reset();
  void Beam(const Mtx_t* m) override;
  u32 PersistenceSize() override;
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  f32 GetCurrentAlpha() const { return baseAlpha_; }
  u32 GetCurrentColor() const { return colour_; }
  f32 GetCurrentStartWidth() const { return startWidth_; }
  void SetCurrentWidth(float start, float end) {
    startWidth_ = start;
    endWidth_ = end;
  }
  void SetCurrentColor(int word) { colour_ = u32(word); }
  void SetCurrentAlpha(float alpha) { baseAlpha_ = currentAlpha_ = alpha; }

  // The ribbon's vertices in strip order, as drawing sends them.
  void Ribbon(void (*emit)(const TrailVertex& v, void* user), void* user) const;
  // The alpha at a fraction of the ribbon's length, before the attach factor.
  static f32 FadeAlpha(f32 alpha, f32 fraction, f32 startFadeOut);

  u8 State() const { return state_; }
  int Count() const { return count_; }
  int Head() const { return head_; }
  f32 Alpha() const { return currentAlpha_; }
  f32 AttachFactor() const { return attach_; }
  const TrailPoint* Points() const { return points_; }
  bool Drawable() const;

 private:
  static void DSetColor(int nargs, int retSlot);
  static void DSetWidth(int nargs, int retSlot);
  static void RenderThunk(void* self);

  u8 state_ = TRAIL_OFF;
  u8 count_ = 0;
  u8 head_ = 0;
  u8 capacity_ = 0;  // sample number, cut to a byte
  f32 sampleTimer_ = 0.0f;
  f32 sampleInterval_ = 0.0f;
  f32 widthStep_ = 0.0f;
  f32 lengthStep_ = 0.0f;
  f32 segmentStep_ = 0.0f;
  f32 attach_ = 1.0f;
  f32 fadeLeft_ = 0.0f;
  f32 currentAlpha_ = 1.0f;
  u32 colour_ = 0;
  f32 baseAlpha_ = 1.0f;
  f32 startWidth_ = 0.0f;
  f32 endWidth_ = 0.0f;  // kept for scripts; drawing narrows by the parameters
  TrailPoint* points_ = nullptr;
};
