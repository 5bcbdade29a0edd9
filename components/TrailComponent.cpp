/*
 * Records where a container has been and draws a tapering, textured ribbon through those points.
 * Update writes position and side direction into a ring of points while the trail is on or fading;
 * Ribbon reads the ring from newest to oldest, smooths it with Catmull-Rom curves and emits a
 * triangle strip. Messages switch between off, on and fading, and Reset empties the ring without
 * freeing it. Init must run first, as it sizes the ring and derives the step values that Ribbon
 * uses.
 */
#include "components/TrailComponent.h"

#include <cmath>
#include <cstring>

#include "core/Assert.h"
#include "core/CatmullRom.h"
#include "core/Geometry.h"
#include "core/Mem.h"
#include "core/Saturate.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/GLUtil.h"
#include "render/RenderMgr.h"
#include "render/ShadowMapMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aTrailComponentStructDesc[14] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x9A666965, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "resetmessage"
    {0xF6A5B4B4, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // width start
    {0x438170DA, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // width end
    {0xC2267172, COMPTYPE_WORD,   24, 0, nullptr, 0, false, NameKind::NotAName},  // sample rate
    {0x1479F8C7, COMPTYPE_WORD,   28, 0, nullptr, 0, false, NameKind::NotAName},  // sample number
    {0x665648E9, COMPTYPE_WORD,   32, 0, nullptr, 0, false, NameKind::NotAName},  // "color"
    {0x82660D72, COMPTYPE_WORD,   36, 0, nullptr, 0, false, NameKind::Texture},  // "texture"
    {0xA3BF687A, COMPTYPE_FLOAT1, 40, 0, nullptr, 0},  // start fade-out
    {0x95ABA708, COMPTYPE_WORD,   44, 0, nullptr, 0, false, NameKind::NotAName},  // subdivisions
    {0x6E40C442, COMPTYPE_FLOAT1, 48, 0, nullptr, 0},  // alpha test reference
    {0xBC6925B9, COMPTYPE_FLOAT1, 52, 0, nullptr, 0},  // decay time
};
// clang-format on

COMPONENT_FACTORY(TrailComponent)

VM::VMObject* TrailComponent_pClassTable = nullptr;

namespace {

constexpr Align_t kTrailAlign16 = 4;
// From this alpha reference upwards the ribbon is drawn additively instead of alpha tested. Ribbon
// and RenderCallBack must use the same limit, as the vertex colours and the blend mode depend on
// each other.
constexpr f32 kAdditiveRef = 0.98f;
constexpr f32 kCullRadius = 10.0f;

struct StateRecord {
  be_i32 state;
};
static_assert(sizeof(StateRecord) == 4);

}  // namespace

void TrailComponent::DSetColor(int, int retSlot) {
  TrailComponent* self = This(retSlot, "DSetColor");
  if (!self) return;
  // Scales 0..1 to 0..255 and packs red in the lowest byte, the order Ribbon unpacks. The colour
  // (1, 0.5, 0) gives 255, 127 and 0, packed as 0x007FFF.
  const u32 r = u32(Sat_TruncS32(255.0f * VM::GetNumber(1))) & 0xFF;
  const u32 g = u32(Sat_TruncS32(255.0f * VM::GetNumber(2))) & 0xFF;
  const u32 b = u32(Sat_TruncS32(255.0f * VM::GetNumber(3))) & 0xFF;
  self->SetCurrentColor(int(r | g << 8 | b << 16));
  self->SetCurrentAlpha(VM::GetNumber(4));
}

void TrailComponent::DSetWidth(int, int retSlot) {
  if (TrailComponent* self = This(retSlot, "DSetWidth")) self->SetCurrentWidth(VM::GetNumber(1), VM::GetNumber(2));
}

void TrailComponent::RenderThunk(void* self) { RenderCallBack(static_cast<TrailComponent*>(self)); }

namespace {

struct Pair {
  V_t left, right;
};

void GlVertex(const TrailVertex& v, void*) {
  glColor4f(v.rgba[0], v.rgba[1], v.rgba[2], v.rgba[3]);
  glTexCoord2f(v.s, v.t);
  glVertex3f(v.position.x, v.position.y, v.position.z);
}

}  // namespace

const ComponentScriptClass& TrailComponent::ScriptClass() {
  // The count is one above the numbers a method reads, which start at 1: setcolor reads 1 to 4 and
  // declares 5.
  static const ComponentMethod kMethods[] = {{"setcolor", 5, DSetColor, nullptr, "aaaa"},
                                             {"setwidth", 3, DSetWidth, nullptr, "aa"}};
  static const ComponentScriptClass kClass = {"TrailComponent", "trail", &TrailComponent_pClassTable, kMethods,
                                              int(std::size(kMethods))};
  return kClass;
}
COMPONENT_SCRIPT_NATIVES(TrailComponent);

TrailComponent::~TrailComponent() { Mem_Free(points_); }

void TrailComponent::Init() {
  const s32 samples = mParams.sampleNumber.get();
  const s32 subdivisions = mParams.subdivisions.get();
  if (samples > s32(TRAIL_MAX_POINTS))
    OSReport("TrailComponent: %d samples cut to %u\n", int(samples), unsigned(TRAIL_MAX_POINTS));
  // Clamped before the cast, so that a large or negative sample number cannot wrap in the u8.
  capacity_ = u8(samples < 1 ? 0 : samples > s32(TRAIL_MAX_POINTS) ? s32(TRAIL_MAX_POINTS) : samples);
  sampleTimer_ = 0.0f;
  // The sample rate counts thirtieths of a second between kept points: 3 gives 0.1 seconds.
  sampleInterval_ = f32(mParams.sampleRate.get()) / 30.0f;
  // Number of curve samples over which the width goes from start to end: 10 points with 4
  // subdivisions give 8 * 4 = 32. It can be zero or negative for small settings; Drawable then
  // keeps the resulting steps from being used.
  const f32 steps = f32((capacity_ - 2) * subdivisions);
  widthStep_ = (mParams.widthStart.get() - mParams.widthEnd.get()) / steps;
  lengthStep_ = 1.0f / steps;
  segmentStep_ = 1.0f / f32(subdivisions);
  colour_ = mParams.color.get();
  baseAlpha_ = currentAlpha_ = 1.0f;
  startWidth_ = mParams.widthStart.get();
  endWidth_ = mParams.widthEnd.get();
  attach_ = 1.0f;
  fadeLeft_ = mParams.decayTime.get();
  // Releases the ring of an earlier Init before a new one is allocated.
  Mem_Free(points_);
  points_ = nullptr;
  count_ = head_ = 0;
  if (capacity_ > 0) {
    points_ = static_cast<TrailPoint*>(_Mem_AllocAlign(u32(capacity_) * sizeof(TrailPoint), kTrailAlign16));
    if (points_) std::memset(points_, 0, capacity_ * sizeof(TrailPoint));
  }
  // After a failed allocation the component stays usable but records and draws nothing.
  if (!points_) capacity_ = 0;
}

// The old points stay in memory but are unreachable with count_ at 0. A zero timer makes the next
// update that records a point keep it at once.
void TrailComponent::Reset() {
  currentAlpha_ = baseAlpha_;
  count_ = head_ = 0;
  sampleTimer_ = 0.0f;
}

// Forgets the points so that the ribbon does not stretch from the old place to the new one.
void TrailComponent::Beam(const Mtx_t*) { Reset(); }

void TrailComponent::Message(int msg) {
  // The tests are independent, so one message may do several things; one that both starts and
  // stops leaves the trail fading or off.
  const u32 m = u32(msg);
  if (m == mParams.startMessage.get()) state_ = TRAIL_ON;
  if (m == mParams.stopMessage.get()) {
    if (mParams.decayTime.get() > 0.001f) {
      fadeLeft_ = mParams.decayTime.get();
      state_ = TRAIL_FADING;
    } else {
      state_ = TRAIL_OFF;
    }
  }
  if (m == mParams.resetMessage.get()) Reset();
  // attach_ scales the alpha in Ribbon, so a held trail is drawn 5 percent fainter.
  if (m == TRAIL_MSG_HELD) attach_ = 0.95f;
  if (m == TRAIL_MSG_RELEASED) attach_ = 1.0f;
}

void TrailComponent::Update(float dt) {
  Component::Update(dt);
  if (state_ == TRAIL_OFF) return;
  sampleTimer_ -= dt;
  if (points_ && container_) {
    const Mtx_t* w = container_->GetCompMtx();
    BRASH_ASSERT(head_ < capacity_, "the head stays inside the ring");
    // Rewritten on each update while the trail is not off; the point is kept once the timer runs
    // out and head_ moves on. Elements 12 to 14 are the position, 0 to 2 the axis along which the
    // ribbon gets its width.
    points_[head_] = {{w->m[12], w->m[13], w->m[14]}, {w->m[0], w->m[1], w->m[2]}};
    if (sampleTimer_ <= 0.0f) {
      sampleTimer_ = sampleInterval_;
      // Grows until the ring is full; from then on head_ wraps and new points replace the oldest.
      // With capacity 4, head_ runs 0, 1, 2, 3, 0.
      if (count_ < capacity_) ++count_;
      head_ = u8(head_ + 1 >= capacity_ ? 0 : head_ + 1);
    }
  }
  if (state_ == TRAIL_FADING) {
    fadeLeft_ -= dt;
    if (fadeLeft_ <= 0.0f) {
      state_ = TRAIL_OFF;
      Reset();
    } else {
      // An endless decay stays at its start: its share left is no number.
      const f32 left = fadeLeft_ / mParams.decayTime.get();
      // With a decay of 2 seconds and 0.5 left, the alpha is a quarter of baseAlpha_.
      currentAlpha_ = (std::isnan(left) ? 1.0f : left) * baseAlpha_;
    }
  }
}

// Two points or fewer, or no spline samples, leave no segment to draw; the
// width step would divide by zero or turn negative.
bool TrailComponent::Drawable() const { return count_ >= 2 && capacity_ > 2 && mParams.subdivisions.get() > 0; }

int TrailComponent::Render(int pass) {
  if (count_ < 2) return 0;
  // Pass 0 draws at once; other passes test visibility and queue the drawing for later.
  if (pass == 0) {
    RenderCallBack(this);
    return 1;
  }
  if (state_ == TRAIL_OFF || !container_) return 0;
  const Sphere s = {*container_->GetCompPos(), kCullRadius};
  const int seen = Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s);
  // Only the answers 1 and 2 queue the trail. The queue holds a plain pointer to this component,
  // which RenderThunk casts back.
  if (seen == 1 || seen == 2) RenderObj_AddCB(TRAIL_BIN, 0, RenderThunk, this, container_->GetCompPos());
  return seen;
}

// The loss grows with the square of the distance past startFadeOut. With a start of 0.5 and alpha
// 1, fraction 0.75 gives k = 0.5 and alpha 0.75; fraction 1 gives 0. The clamp matters when alpha
// begins below 1.
f32 TrailComponent::FadeAlpha(f32 alpha, f32 fraction, f32 startFadeOut) {
  if (fraction >= startFadeOut) {
    const f32 k = (fraction - startFadeOut) / (1.0f - startFadeOut);
    alpha -= k * k;
    if (alpha < 0.0f) alpha = 0.0f;
  }
  return alpha;
}

void TrailComponent::Ribbon(void (*emit)(const TrailVertex& v, void* user), void* user) const {
  if (!Drawable() || !points_) return;
  const int count = count_;
  // Wraps at count, not capacity: a partly filled ring occupies slots 0 to count - 1, and in a
  // full one the two are equal.
  auto older = [count](int i) { return i - 1 < 0 ? count - 1 : i - 1; };
  f32 w = startWidth_;
  // Reads w by reference, so a point gets the width in force when it enters the window. w is half
  // the ribbon's width, as it is applied to both sides.
  auto take = [&](int i) {
    const TrailPoint& p = points_[i];
    return Pair{{p.position.x - p.side.x * w, p.position.y - p.side.y * w, p.position.z - p.side.z * w},
                {p.position.x + p.side.x * w, p.position.y + p.side.y * w, p.position.z + p.side.z * w}};
  };
  const bool additive = mParams.alphaRef.get() >= kAdditiveRef;
  const f32 rgb[3] = {f32(colour_ & 0xFF) / 255.0f, f32((colour_ >> 8) & 0xFF) / 255.0f,
                      f32((colour_ >> 16) & 0xFF) / 255.0f};
  const f32 fadeStart = mParams.startFadeOut.get();
  const f32 segStep = segmentStep_;

  const int newest = head_ - 1 < 0 ? count - 1 : head_ - 1;
  // The curve needs a neighbour beyond either end, so the end points are doubled. Points A
  // (newest), B, C give the windows A A B C and then A B C C.
  Pair c0 = take(newest), c1 = c0;
  int at = older(newest);
  Pair c2 = take(at);
  f32 fraction = 0.0f, s = 1.0f;
  for (int seg = 0; seg < count - 1; ++seg) {
    const int next = seg == count - 2 ? at : older(at);
    const Pair c3 = take(next);
    // t = 1 is left out because it is the next segment's t = 0. Four subdivisions sample 0, 0.25,
    // 0.5 and 0.75.
    for (f32 t = 0.0f; t < 1.0f; t += segStep) {
      w -= widthStep_;
      // A negative width would swap left and right, so the strip ends here.
      if (w < 0.0f) return;
      fraction += lengthStep_;
      f32 alpha = FadeAlpha(currentAlpha_, fraction, fadeStart) * attach_;
      TrailVertex v;
      // Additive blending ignores the vertex alpha, so the fade is multiplied into the colour
      // instead.
      for (int k = 0; k < 3; ++k) v.rgba[k] = additive ? rgb[k] * alpha : rgb[k];
      v.rgba[3] = additive ? 1.0f : alpha;
      v.s = s;
      v.t = 0.0f;
      v.position = CatmullRom_Point(c0.left, c1.left, c2.left, c3.left, t);
      emit(v, user);
      v.t = 1.0f;
      v.position = CatmullRom_Point(c0.right, c1.right, c2.right, c3.right, t);
      emit(v, user);
      // Alternates 1, 0, 1, 0 from pair to pair, so the texture is mirrored at each step along the
      // ribbon, while t spans its width.
      s = 1.0f - s;
    }
    c0 = c1;
    c1 = c2;
    c2 = c3;
    at = next;
  }
}

void TrailComponent::RenderCallBack(TrailComponent* self) {
  if (IsInsideShadowMapRenderPass() || self->count_ == 0) return;
  glDisable(GL_LIGHTING);
  // Fog is remembered and restored to what it was; blending, texturing and culling are set to
  // fixed states at the end instead.
  const bool fog = glIsEnabled(GL_FOG) != 0;
  if (fog) glDisable(GL_FOG);
  glAlphaTestPushEXT();
  const f32 ref = self->mParams.alphaRef.get();
  if (ref >= kAdditiveRef) {
    glDisable(GL_ALPHA_TEST);
    glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  } else if (ref > 0.001f) {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(4, ref);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  } else {
    glDisable(GL_ALPHA_TEST);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(0, self->mParams.texture.get());
  // The ribbon can twist and be seen from either side, so neither face may be culled.
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBegin(GL_TRIANGLE_STRIP);
  self->Ribbon(GlVertex, nullptr);
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  // Puts back ordinary alpha blending, so the additive mode does not carry over to later drawing.
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  if (fog) glEnable(GL_FOG);
  glAlphaTestPopEXT();
  glEnable(GL_CULL_FACE);
  glDepthMask(1);
}

u32 TrailComponent::PersistenceSize() { return sizeof(StateRecord); }

// Saves the state alone: the points and the time left in a fade are not part of the record.
void* TrailComponent::PersistenceSave(void* p) {
  StateRecord r;
  r.state = s32(static_cast<int8_t>(state_));
  return ComponentRecord_Save(p, r);
}

// A state the component never saves is refused and the current one kept.
void* TrailComponent::PersistenceLoad(void* p) {
  StateRecord r;
  p = ComponentRecord_Load(p, &r);
  const s32 state = r.state.get();
  if (state >= TRAIL_OFF && state <= TRAIL_FADING)
    state_ = u8(state);
  else
    OSReport("TrailComponent: saved state %d ignored\n", int(state));
  return p;
}

// Touches neither the ring nor the fade time; those are left as Init, Reset or Message set them.
void TrailComponent::PersistenceReset() { state_ = mParams.isActive.get() ? TRAIL_ON : TRAIL_OFF; }
