/*
 * Init derives the timing and spacing from the parameters and allocates the phase and direction
 * tables that drawing reads. A start message resets the phases, the clock and the radius and sets
 * running_, which gates Update, Render and InDamageRegion. Update then advances them and passes
 * the radius on to the trigger until the duration is up. The drawn heights come from the phases,
 * while the trigger and the damage region follow the radius, so the wave still works when no
 * tables exist.
 */
#include "components/ShockwaveComponent.h"

#include <algorithm>
#include <cmath>

#include "components/TriggerTagComponents.h"
#include "core/Matrix.h"
#include "core/Mem.h"
#include "entity/TriggerComponent.h"
#include "render/GL.h"
#include "render/RenderMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aShockwaveComponentStructDesc[13] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x939B68A0, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "firemessage"
    {0xCEBCBE02, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::NotAName},  // "numrings"
    {0xE9F8A50E, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::NotAName},  // segments a ring
    {0x6BAD9811, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "amplitude"
    {0x700F6884, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // "wavespeed"
    {0x0B1D7850, COMPTYPE_FLOAT1, 32, 0, nullptr, 0},  // "exponent"
    {0x11C8546C, COMPTYPE_FLOAT1, 36, 0, nullptr, 0},  // "damage"
    {0xF11B4790, COMPTYPE_FLOAT1, 40, 0, nullptr, 0},  // "startrange"
    {0xE060A616, COMPTYPE_FLOAT1, 44, 0, nullptr, 0},  // "endrange"
    {0xDC8182FF, COMPTYPE_WORD,   48, 0, nullptr, 0, false, NameKind::Texture},  // "textureid"
};
// clang-format on

COMPONENT_FACTORY(ShockwaveComponent)

namespace {

constexpr f32 kTwoPi = 6.28318531f;
constexpr Align_t kAlign16 = 4;
// Counts past this would wrap the allocator's 32-bit sizes.
constexpr int kMaxCount = 1 << 20;

}  // namespace

ShockwaveComponent::ShockwaveComponent(int name, ComponentContainer* owner, void* defaults)
    : ComponentOf(name, owner, defaults),
      phases_(nullptr),
      directions_(nullptr),
      spacing_(0.0f),
      duration_(0.0f),
      width_(0.0f),
      time_(0.0f),
      phaseStep_(0.0f),
      running_(0),
      radius_(0.0f),
      trigger_(nullptr) {
  Mtx_Identity(&fire_);
}

ShockwaveComponent::~ShockwaveComponent() { Free(); }

// Clearing the pointers makes RingCount and SegmentCount return 0, which keeps the loops off the
// freed tables, and lets Init run again.
void ShockwaveComponent::Free() {
  if (phases_) Mem_Free(phases_);
  if (directions_) Mem_Free(directions_);
  phases_ = nullptr;
  directions_ = nullptr;
}

void ShockwaveComponent::Init() {
  trigger_ = container_ ? static_cast<TriggerComponent*>(container_->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)))
                        : nullptr;
  if (trigger_)
    TriggerTag_Apply(container_, "shockwave");
  else
    OSReport("ShockwaveComponent: container %08x has no trigger component; the wave touches nothing\n",
             container_ ? container_->id : 0u);
  const int rings = mParams.numRings.get(), segments = mParams.numSegments.get();
  width_ = mParams.endRange.get() - mParams.startRange.get();
  // From 2 to 10 at speed 4 with 8 rings: width 8, spacing 1, duration 2 seconds, phase step about
  // 0.589. With 0 rings the spacing and the phase step are not finite, but nothing reads them
  // because RingCount is then 0.
  spacing_ = width_ / f32(rings);
  duration_ = width_ / mParams.waveSpeed.get();
  phaseStep_ = LAST_PHASE / f32(rings);
  Free();
  // Without a ring or a segment there is nothing to draw; the wave still spreads.
  if (rings < 1 || segments < 1) return;
  if (rings > kMaxCount || segments > kMaxCount) {
    OSReport("ShockwaveComponent: %d rings of %d segments are too many; none are drawn\n", rings, segments);
    return;
  }
  directions_ = static_cast<V_t*>(_Mem_AllocAlign(u32(segments) * sizeof(V_t), kAlign16));
  phases_ = static_cast<f32*>(_Mem_AllocAlign(u32(rings) * sizeof(f32), kAlign16));
  // Either both tables exist or neither does, so a failed allocation gives up the other one as
  // well.
  if (!directions_ || !phases_) {
    Free();
    return;
  }
  for (int j = 0; j < segments; ++j) {
    const f32 a = kTwoPi * f32(j) / f32(segments);
    directions_[j] = V_t{std::cos(a), 0.0f, std::sin(a)};
  }
  // The cosine of the last phase is 0, so the rings lie flat until the wave is fired.
  std::fill(phases_, phases_ + rings, LAST_PHASE);
  running_ = 0;
}

// The bounding box has to follow the radius, but it is refreshed only when the trigger has a
// handle.
void ShockwaveComponent::SetTriggerRadius(f32 r) {
  if (!trigger_) return;
  trigger_->radius = r;
  if (trigger_->handle) trigger_->UpdateAABB();
}

void ShockwaveComponent::FireShockwave() {
  if (trigger_) trigger_->Message(int(TRIGGER_START));
  // Ring i starts i steps before its peak at phase 0 and stays flat until it comes within a
  // quarter turn of it. As i stays below the ring count, no ring starts as far back as -3 pi / 2,
  // beyond which the cosine is positive again and the ring would show too early. With 8 rings,
  // ring 7 starts at about -4.12 and peaks after about 0.66 seconds.
  for (int i = 0; i < RingCount(); ++i) phases_[i] = -f32(i) * phaseStep_;
  // Taken once, so the drawn rings stay put if the container moves on, while InDamageRegion
  // measures from its current matrix.
  if (container_) fire_ = container_->local;
  if (trigger_) trigger_->TurnOn();
  time_ = 0.0f;
  // The trigger still has its former radius here; the next Update gives it the new one.
  radius_ = mParams.startRange.get();
  running_ = 1;
}

// Differs from the natural end in Update in that the trigger also gets the stop message. The
// phases keep their values, but nothing draws them while running_ is 0.
void ShockwaveComponent::CancelShockwave() {
  if (trigger_) trigger_->Message(int(TRIGGER_STOP));
  radius_ = 0.0f;
  SetTriggerRadius(0.0f);
  if (trigger_) trigger_->TurnOff();
  running_ = 0;
}

void ShockwaveComponent::Message(int msg) {
  if (msg == 0) return;
  if (u32(msg) == mParams.startMessage.get())
    FireShockwave();
  else if (u32(msg) == mParams.stopMessage.get())
    CancelShockwave();
}

void ShockwaveComponent::Update(float dt) {
  Component::Update(dt);
  if (!running_) return;
  time_ += dt;
  radius_ += dt * mParams.waveSpeed.get();
  SetTriggerRadius(radius_);
  // Phases advance by one full turn a second whatever the wave speed; the speed sets the radius
  // and the duration.
  if (time_ < duration_) {
    // A ring stops at the end of its fall, flat, rather than overshooting into a new rise.
    for (int i = 0; i < RingCount(); ++i)
      if (phases_[i] < LAST_PHASE) phases_[i] = std::min(phases_[i] + kTwoPi * dt, LAST_PHASE);
    return;
  }
  // The trigger is shrunk to 0 as well as turned off, so the next wave does not begin with this
  // one's full reach.
  running_ = 0;
  radius_ = 0.0f;
  SetTriggerRadius(0.0f);
  if (trigger_) trigger_->TurnOff();
}

f32 ShockwaveComponent::RingHeight(int ring) const {
  const f32 c = std::cos(phases_[ring]);
  // The threshold also keeps the base of pow positive, since a negative one with a fractional
  // exponent gives NaN. With amplitude 2 and exponent 2, a phase of pi / 3 has cosine 0.5 and
  // gives height 0.5.
  return c > 0.01f ? mParams.amplitude.get() * std::pow(c, mParams.exponent.get()) : 0.0f;
}

bool ShockwaveComponent::InDamageRegion(const V_t* p) const {
  if (!running_ || !container_) return false;
  const f32* at = &container_->local.m[12];
  const f32 dx = p->x - at[0], dy = p->y - at[1], dz = p->z - at[2];
  const f32 h = std::sqrt(dx * dx + dz * dz);
  // Both bounds are strict, so a point exactly at the start range or at the radius is outside.
  // Written as a negated test, it also rejects NaN distances.
  if (!(h < radius_ && h > mParams.startRange.get())) return false;
  const f32 c = std::cos(LAST_PHASE * radius_ / width_);
  // With width 9, radius 2, amplitude 2 and exponent 1 the phase is pi / 3 and the limit 0.99
  // above the container. There is no lower limit: a point far below counts too.
  return c > 0.0f && dy < mParams.amplitude.get() * std::pow(c, mParams.exponent.get()) - 0.01f;
}

void ShockwaveComponent::RenderCB(ShockwaveComponent* c) { c->RenderInternal(); }

void ShockwaveComponent::RenderInternal() {
  glMatrixMode(GL_MODELVIEW);
  glPushMultMatrixf(fire_.m);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glDepthMask(0);
  glBindTexture(GL_TEXTURE_2D, mParams.textureId.get());
  glTexEnvi(0, 0, 1);
  // Adds the texture scaled by what the screen lacks to full brightness, so the sum cannot pass 1:
  // 0.5 over 0.5 gives 0.75.
  glBlendFunc(GX_BL_INVDSTCLR, GX_BL_ONE);
  // The strips stand in a circle, so the viewer sees some from inside and some from outside.
  glDisable(GL_CULL_FACE);
  const int segments = SegmentCount();
  for (int i = 0; segments > 0 && i < RingCount(); ++i) {
    const f32 y = RingHeight(i);
    const f32 r = f32(i) * spacing_;
    glBegin(GL_TRIANGLE_STRIP);
    // One column more than there are segments: the last reuses direction 0 to close the circle, so
    // 6 segments take 7 columns. As u alternates between 0 and 1, neighbouring strips mirror the
    // texture and share their edges without a seam.
    for (int j = 0; j <= segments; ++j) {
      const V_t& d = directions_[j < segments ? j : 0];
      const f32 u = f32(j & 1);
      glTexCoord2f(u, 0.0f);
      glVertex3f(r * d.x, y, r * d.z);
      glTexCoord2f(u, 1.0f);
      glVertex3f(r * d.x, 0.0f, r * d.z);
    }
    glEnd();
  }
  glEnable(GL_CULL_FACE);
  glDepthMask(1);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glTexEnvi(0, 0, 0);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

int ShockwaveComponent::Render(int pass) {
  if (!running_) return 0;
  // Other passes queue a bare pointer to this component, which must still exist when the callback
  // runs.
  if (pass == 0)
    RenderInternal();
  else
    RenderObj_AddCB(
        BIN, 0, [](void* p) { RenderCB(static_cast<ShockwaveComponent*>(p)); }, this, nullptr);
  return 1;
}
