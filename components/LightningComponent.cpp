/*
 * Simulates lightning bolts and draws them as additively blended triangle strips. The component
 * keeps a pool of bolts made in Init; Update turns the fire rate into calls of FireOne, which
 * picks a frame on the chosen shape and has the next bolt roll a random path. The bolt's own
 * Update then grows, holds and fades it by editing the vertex and colour arrays that Render draws.
 * LFLAG_ALIVE links the two sides: without it, bolts are neither stepped nor queued for drawing.
 * Bolts read the component's parameters through a pointer, so those must outlive them.
 */
#include "components/LightningComponent.h"

#include <cmath>
#include <cstring>

#include "core/Assert.h"
#include "core/Geometry.h"
#include "core/Matrix.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/RenderMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aLightningComponentStructDesc[46] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,   0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x9F79558F, COMPTYPE_WORD,   4,   0, nullptr, 0, false, NameKind::Message},  // "start"
    {0xB95616B6, COMPTYPE_WORD,   8,   0, nullptr, 0, false, NameKind::Message},  // "stop"
    {0x5AD22641, COMPTYPE_WORD,   12,  0, nullptr, 0, false, NameKind::Message},  // "hit"
    {0xDEFB4F2B, COMPTYPE_WORD,   16,  0, nullptr, 0, false, NameKind::Texture},  // texture
    {0x899683FB, COMPTYPE_FLOAT1, 24,  0, nullptr, 0},  // width minimum
    {0xB59BBCA2, COMPTYPE_FLOAT1, 20,  0, nullptr, 0},  // width maximum
    {0xB4E21A18, COMPTYPE_FLOAT1, 28,  0, nullptr, 0},  // grow speed
    {0x6B99DAD0, COMPTYPE_FLOAT1, 32,  0, nullptr, 0},  // shrink speed
    {0x801568DC, COMPTYPE_FLOAT1, 36,  0, nullptr, 0},  // "jx"
    {0xF712584A, COMPTYPE_FLOAT1, 40,  0, nullptr, 0},  // jy
    {0x52953FAD, COMPTYPE_FLOAT1, 44,  0, nullptr, 0},  // width jitter
    {0x4FF338FC, COMPTYPE_FLOAT1, 48,  0, nullptr, 0},  // wave 1 frequency
    {0xD6FA6946, COMPTYPE_FLOAT1, 60,  0, nullptr, 0},  // wave 1 phase
    {0xA1FD59D0, COMPTYPE_FLOAT1, 72,  0, nullptr, 0},  // wave 1 amplitude
    {0x64DE6B3F, COMPTYPE_FLOAT1, 52,  0, nullptr, 0},  // wave 2 frequency
    {0xFDD73A85, COMPTYPE_FLOAT1, 64,  0, nullptr, 0},  // wave 2 phase
    {0x8AD00A13, COMPTYPE_FLOAT1, 76,  0, nullptr, 0},  // wave 2 amplitude
    {0x7DC55A7E, COMPTYPE_FLOAT1, 56,  0, nullptr, 0},  // wave 3 frequency
    {0xE4CC0BC4, COMPTYPE_FLOAT1, 68,  0, nullptr, 0},  // wave 3 phase
    {0x93CB3B52, COMPTYPE_FLOAT1, 80,  0, nullptr, 0},  // wave 3 amplitude
    {0x3A711907, COMPTYPE_FLOAT1, 100, 0, nullptr, 0},  // x change limit
    {0x4D762991, COMPTYPE_FLOAT1, 104, 0, nullptr, 0},  // y change limit
    {0x374118E4, COMPTYPE_FLOAT1, 84,  0, nullptr, 0},  // x follow
    {0x40462872, COMPTYPE_FLOAT1, 88,  0, nullptr, 0},  // y follow
    {0x485AB490, COMPTYPE_FLOAT1, 92,  0, nullptr, 0},  // x influence
    {0x3F5D8406, COMPTYPE_FLOAT1, 96,  0, nullptr, 0},  // y influence
    {0x0B4EC19E, COMPTYPE_FLOAT1, 108, 0, nullptr, 0},  // hold time
    {0x58D612C0, COMPTYPE_FLOAT1, 112, 0, nullptr, 0},  // fade time
    {0x381A08B2, COMPTYPE_FLOAT1, 116, 0, nullptr, 0},  // bolt length
    {0xE8559F37, COMPTYPE_WORD,   120, 0, nullptr, 0, false, NameKind::NotAName},  // segment count
    {0x665648E9, COMPTYPE_WORD,   124, 0, nullptr, 0, false, NameKind::NotAName},  // "color"
    {0xDAABB271, COMPTYPE_WORD,   128, 0, nullptr, 0, false, NameKind::NotAName},  // bolt count
    {0x52E2DAD1, COMPTYPE_FLOAT1, 132, 0, nullptr, 0},  // fire rate
    {0x9DF6936A, COMPTYPE_FLOAT1, 136, 0, nullptr, 0},  // reach
    {0x55F96687, COMPTYPE_FLAG,   140, LIGHTNING_SHAPE_SPHERE,   nullptr, 0},  // "sphere"
    {0x9B045BEA, COMPTYPE_FLAG,   140, LIGHTNING_SHAPE_CYLINDER, nullptr, 0},  // "cylinder"
    {0x02AF5530, COMPTYPE_FLAG,   140, LIGHTNING_SHAPE_DISC,     nullptr, 0},  // "disc"
    {0x98DAB4FA, COMPTYPE_FLAG,   144, LIGHTNING_AXIS_1,         nullptr, 0},  // axis flag 1
    {0x39C2FFA5, COMPTYPE_FLAG,   144, LIGHTNING_AXIS_2,         nullptr, 0},  // axis flag 2
    {0x9DABE016, COMPTYPE_FLAG,   148, LIGHTNING_JITTER,         nullptr, 0},  // "jitter"
    {0x072D6562, COMPTYPE_FLAG,   148, LIGHTNING_JITTER_END,     nullptr, 0},  // jitter end
    {0x4A55EDA0, COMPTYPE_FLAG,   148, LIGHTNING_FADE,           nullptr, 0},  // "fade"
    {0x8BD688E8, COMPTYPE_FLAG,   148, LIGHTNING_LOCAL,          nullptr, 0},  // "local"
    {0xD7943D68, COMPTYPE_FLAG,   148, LIGHTNING_AREA,           nullptr, 0},  // "area"
    {0xC806A61B, COMPTYPE_FLAG,   148, LIGHTNING_RECYCLE,        nullptr, 0},  // "recycle"
};
// clang-format on

COMPONENT_FACTORY(LightningComponent)

namespace {

constexpr f32 kTwoPi = 6.28318530718f;
constexpr Align_t kAlign16 = 4;

// 0 to 1 in steps of 0.0001.
f32 LightningUnit() { return 0.0001f * f32(SysRand_Next() % 10001); }
// -1 to 1 in steps of 0.02.

f32 Limit(f32 v, f32 centre, f32 limit) { return std::fmin(std::fmax(v, centre - limit), centre + limit); }

void* Zeroed(u32 bytes) {
  void* p = _Mem_AllocAlign(bytes, kAlign16);
  if (p) std::memset(p, 0, bytes);
  return p;
}

void SetRow(Mtx_t* m, int row, f32 x, f32 y, f32 z) {
  m->m[4 * row] = x;
  m->m[4 * row + 1] = y;
  m->m[4 * row + 2] = z;
}

}  // namespace

// ---- One bolt -------------------------------------------------------------------

Lightning::Lightning(const LightningComponentParams* params, int) : params_(params) {
  const int points = PointCount();
  vertexCount_ = u16(points * 2);
  const f32 fadeTime = params->fadeTime.get();
  // Colour levels lost per second: a fade time of 0.5 gives 510. The cap is the largest float
  // below 2^32, so the cast to u32 stays in range for tiny fade times. A time of 0 or less takes
  // 65535, which at a dt of 0.02 already reaches FadeSegment's cap of 255.
  fadeAmount_ = fadeTime > 0.0f ? u32(std::fmin(255.0f * (1.0f / fadeTime), 4294967040.0f)) : 65535u;
  // One spare pair sits ahead of point 0, so point p owns vertices 2p + 2 and 2p + 3. With 11
  // points that makes 24 entries, and point 10 ends at vertex 23. Zeroed colours add nothing under
  // the additive blend.
  const u32 entries = u32(vertexCount_) + 2;
  vertices_ = static_cast<be_f32*>(Zeroed(entries * 12));
  coords_ = static_cast<be_f32*>(Zeroed(entries * 8));
  colours_ = static_cast<u8*>(Zeroed(entries * 4));
  points_ = static_cast<LightningPoint*>(Zeroed(u32(points) * sizeof(LightningPoint)));
  Mtx_Identity(&matrix_);
}

Lightning::~Lightning() {
  Mem_Free(vertices_);
  Mem_Free(coords_);
  Mem_Free(colours_);
  Mem_Free(points_);
}

void Lightning::Fire(const Mtx_t* mtx) {
  matrix_ = *mtx;
  const LightningComponentParams& p = *params_;
  const int segments = p.segmentCount.get();
  f32 prevX = 0.0f, prevY = 0.0f;
  for (int i = 0; i <= segments; ++i) {
    // phi makes one full turn over the bolt's length: with 4 segments, point 1 is at a quarter
    // turn. The three sines add up to e, which scales the random offsets of that point in x and y.
    const f32 phi = f32(i) * kTwoPi / f32(segments);
    f32 e = 0.0f;
    for (int w = 0; w < 3; ++w)
      e += p.waveAmplitude[w].get() * std::sin(p.waveFrequency[w].get() * phi + p.wavePhase[w].get());
    LightningPoint& pt = points_[i];
    pt.z = f32(i) * p.boltLength.get() / f32(segments);
    const f32 sx = SysRand_SignedUnit(), ux = LightningUnit();
    // A point may stray from the one before it by at most the limit: with prevX at 0.3 and a limit
    // of 0.1, a candidate of 0.6 becomes 0.4. The first point is measured from 0.
    pt.x = Limit(e * sx + p.followX.get() * prevX * ux, prevX, p.limitX.get());
    const f32 sy = SysRand_SignedUnit(), uy = LightningUnit();
    pt.y = Limit(e * sy + p.followY.get() * prevY * uy, prevY, p.limitY.get());
    pt.halfWidth = p.widthMin.get() + (p.widthMax.get() - p.widthMin.get()) * LightningUnit();
    prevX = pt.x;
    prevY = pt.y;
  }
  made_ = 0;
  fadeIndex_ = 0;
  growAcc_ = fadeAcc_ = 0.0f;
  drawStart_ = 0;
  // Without a positive hold time the bolt never fades out by itself; it stays fired, and TurnOff
  // hides it by clearing LFLAG_ALIVE.
  fading_ = p.holdTime.get() > 0.0f;
  holdLeft_ = p.holdTime.get();
  fired_ = 1;
}

void Lightning::WritePair(u32 point) {
  const LightningPoint& pt = points_[point];
  // The strip's width runs along the bolt's y axis, so a y of 1.0 and a half width of 0.25 give
  // edges at 1.25 and 0.75.
  be_f32* v = vertices_ + 3 * (2 * point + 2);
  v[0] = pt.x;
  v[1] = pt.y + pt.halfWidth;
  v[2] = pt.z;
  v[3] = pt.x;
  v[4] = pt.y - pt.halfWidth;
  v[5] = pt.z;
}

void Lightning::CreateSegment(u32 point) {
  WritePair(point);
  ++texCounter_;
  const f32 u = 0.25f * f32(texCounter_ % 5);
  be_f32* c = coords_ + 2 * (2 * point + 2);
  c[0] = u;
  c[1] = 0.0f;
  c[2] = u;
  c[3] = 1.0f;
}

// The colour word's channels are placed byte by byte, whatever the host's
// byte order.
void Lightning::SetSegmentColor(u32 point) {
  const u32 w = params_->color.get();
  const u8 rgba[4] = {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w)};
  u8* c = colours_ + 4 * (2 * point + 2);
  std::memcpy(c, rgba, 4);
  std::memcpy(c + 4, rgba, 4);
}

void Lightning::ClrSegmentColor(u32 point) { std::memset(colours_ + 4 * (2 * point + 2), 0, 8); }

void Lightning::FadeSegment(u8 point, float dt) {
  u8* c = colours_ + 4 * (2 * point + 2);
  if (!TstFeature(LIGHTNING_FADE)) {
    std::memset(c, 0, 8);
    return;
  }
  // With fadeAmount_ at 510 and a dt of 0.02 this is 10, so the four channels of both vertices
  // lose 10 levels. The cap keeps the conversion to int in range, and the subtraction stops at 0
  // instead of wrapping the byte.
  const f32 amount = std::fmin(255.0f, std::trunc(f32(fadeAmount_) * dt));
  const int step = amount > 0.0f ? int(amount) : 0;
  for (int k = 0; k < 8; ++k) c[k] = u8(c[k] > step ? c[k] - step : 0);
}

void Lightning::MoveSegments() {
  const u32 last = u32(vertexCount_);  // the last pair starts at vertex vertexCount
  std::memcpy(vertices_, vertices_ + 3 * last, 6 * sizeof(be_f32));
  std::memcpy(coords_, coords_ + 2 * last, 4 * sizeof(be_f32));
}

void Lightning::Update(float dt) {
  if (!fired_) return;
  const int points = PointCount();
  growAcc_ += params_->growSpeed.get() * dt;
  while (growAcc_ > 1.0f) {
    if (made_ == 0) {
      CreateSegment(0);
      ClrSegmentColor(0);
      made_ = 1;
    }
    if (made_ < points) {
      // The new tip starts black and the point behind it gets the colour, except point 0. With 4
      // points made, 1 and 2 are lit and both ends stay dark, so the strip's light tapers off at
      // either end.
      CreateSegment(made_);
      ClrSegmentColor(made_);
      if (made_ - 1 > 0) SetSegmentColor(made_ - 1);
      ++made_;
    }
    growAcc_ -= 1.0f;
    // Fully grown: what is left of a long step has nothing more to grow.
    if (made_ >= points) growAcc_ = std::fmin(growAcc_, 1.0f);
  }
  // holdLeft_ runs from the shot, not from full growth, so a slow bolt can begin to fade while it
  // is still growing.
  if (fading_ && holdLeft_ <= 0.0f) {
    fadeAcc_ += params_->shrinkSpeed.get() * dt;
    // 256 rounds over the points empty every colour byte, or change nothing
    // when a step rounds to 0: more would only spin.
    fadeAcc_ = std::fmin(fadeAcc_, 256.0f * f32(made_) + 1.5f);
    while (fadeAcc_ > 1.0f && fired_) {
      // A bolt with no coloured point has nothing left to fade.
      if (made_ < 2) {
        fired_ = 0;
        break;
      }
      FadeSegment(fadeIndex_, dt);
      fadeIndex_ = u8((fadeIndex_ + 1) % made_);
      // Point made_ - 2 is the last coloured one, since the tip is black: with 5 points made, that
      // is point 3. A round reaches it after the points before it, so its first channel at 0 ends
      // the bolt.
      if (PointColour(made_ - 2)[0] == 0) fired_ = 0;
      fadeAcc_ -= 1.0f;
    }
  } else {
    holdLeft_ -= dt;
  }
  if (TstFeature(LIGHTNING_JITTER)) Jitter(dt);
}

void Lightning::Jitter(float dt) {
  const LightningComponentParams& p = *params_;
  // Point 0 stays put, and so does the tip unless LIGHTNING_JITTER_END is set. The previous point
  // has already moved in this pass, so the limit holds against its new place.
  const int last = TstFeature(LIGHTNING_JITTER_END) ? made_ - 1 : made_ - 2;
  for (int k = 1; k <= last; ++k) {
    LightningPoint& pt = points_[k];
    const LightningPoint& prev = points_[k - 1];
    pt.x = Limit(pt.x + dt * p.jitterX.get() * SysRand_SignedUnit(), prev.x, p.limitX.get());
    pt.y = Limit(pt.y + dt * p.jitterY.get() * SysRand_SignedUnit(), prev.y, p.limitY.get());
    pt.halfWidth = std::fmin(
        std::fmax(pt.halfWidth + dt * p.jitterWidth.get() * SysRand_SignedUnit(), p.widthMin.get()), p.widthMax.get());
    WritePair(u32(k));
  }
}

void Lightning::Render() {
  if (!fired_) return;
  glPushMultMatrixf(matrix_.m);
  // Fog would mix its own colour into what the blend adds. Its state is remembered so that the end
  // of the draw does not switch fog on where there was none.
  const bool fog = glIsEnabled(GL_FOG) != 0;
  if (fog) glDisable(GL_FOG);
  glEnable(GL_BLEND);
  // No depth writes, so crossing bolts add up instead of hiding one another. Culling goes off as
  // well because the flat strip can be seen from both sides.
  glDepthMask(0);
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(0, params_->texture.get());
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glVertexPointer(3, GX_F32, 0, vertices_);
  glTexCoordPointer(2, GX_F32, 0, coords_);
  glColorPointer(4, GX_U8, 0, colours_);
  glEnableClientState(GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY);
  // Starts at vertex 2 to pass over the spare pair; 4 points give 8 vertices, or three quads.
  if (made_ > 0) glDrawArrays(GL_TRIANGLE_STRIP, 2, 2 * made_);
  if (drawStart_ > 0) glDrawArrays(GL_TRIANGLE_STRIP, 0, drawStart_ + 2);
  glDisableClientState(GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  glDepthMask(1);
  glDisable(GL_BLEND);
  if (fog) glEnable(GL_FOG);
  glPopMatrix();
}

// ---- The component --------------------------------------------------------------

LightningComponent::~LightningComponent() {
  if (!bolts_) return;
  for (int i = 0; i < mParams.boltCount.get(); ++i) delete bolts_[i];
  Mem_Free(bolts_);
}

void LightningComponent::Init() {
  flags_ = next_ = on_ = 0;
  fireAcc_ = 0.0f;
  const s32 segments = mParams.segmentCount.get(), count = mParams.boltCount.get();
  // Points made and bolt indices are bytes: larger counts would overrun the buffers.
  if (count == 0) return;
  if (segments < 1 || segments > s32(LIGHTNING_MAX_SEGMENTS) || count < 0 || count > s32(LIGHTNING_MAX_BOLTS)) {
    OSReport("LightningComponent: %d segments, %d bolts: the component stays idle\n", int(segments), int(count));
    return;
  }
  if (bolts_) return;
  bolts_ = static_cast<Lightning**>(_Mem_Alloc(u32(count) * sizeof(Lightning*)));
  if (!bolts_) return;
  for (int i = 0; i < count; ++i) {
    bolts_[i] = new Lightning(&mParams, 0);
    // A bolt that reports itself not made leaves a null slot. Update and DrawBolts stop at the
    // first null slot, while FireOne passes over it and still uses up its turn.
    if (bolts_[i] && !bolts_[i]->IsMade()) {
      delete bolts_[i];
      bolts_[i] = nullptr;
    }
  }
}

void LightningComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.stopMessage.get())
    TurnOff();
}

void LightningComponent::TurnOn() {
  if (on_) return;
  on_ = 1;
  // With no hold time bolts stay fired, so this brings back those the last TurnOff hid. Clearing
  // the two flags below lets the pool fire again from slot 0 and allows one new hit message.
  if (mParams.holdTime.get() <= 0.0f) SetFlags(LFLAG_ALIVE);
  next_ = 0;
  ClrFlags(LFLAG_ALL_FIRED | LFLAG_HIT_SENT);
}

void LightningComponent::TurnOff() {
  if (!on_) return;
  on_ = 0;
  // Bolts with a hold time are left to fade out; Update clears the flag once none is fired.
  if (mParams.holdTime.get() <= 0.0f) ClrFlags(LFLAG_ALIVE);
}

void LightningComponent::FireOne() {
  const u32 shape = mParams.shape.get();
  const bool axis2 = (mParams.axis.get() & LIGHTNING_AXIS_2) != 0;
  const f32 reach = mParams.reach.get();
  const f32 distance = (mParams.features.get() & LIGHTNING_AREA) ? reach * LightningUnit() : reach;
  Mtx_t m;
  Mtx_Identity(&m);
  const bool sphere = shape & LIGHTNING_SHAPE_SPHERE, cylinder = shape & LIGHTNING_SHAPE_CYLINDER;
  if (sphere && !cylinder) {
    const f32 c = kTwoPi * LightningUnit(), b = kTwoPi * LightningUnit(), a = kTwoPi * LightningUnit();
    Mtx_Euler(&m, a, b, c);
    // Row 2 is the direction the bolt grows in, so the start moves outward along it and the bolt
    // points away from the centre.
    SetRow(&m, 3, m.m[8] * distance, m.m[9] * distance, m.m[10] * distance);
  } else if (cylinder && !sphere) {
    const f32 a = kTwoPi * LightningUnit(), c = std::cos(a), s = std::sin(a);
    // The bolt runs along z, off to the side of the axis. Row 1 carries the strip's width: tangent
    // to the circle with LIGHTNING_AXIS_2, radial without it. At an angle of 0 and a distance of 2
    // the start is (2, 0, 0).
    if (axis2) {
      SetRow(&m, 0, c, s, 0);
      SetRow(&m, 1, s, -c, 0);
    } else {
      SetRow(&m, 0, -s, c, 0);
      SetRow(&m, 1, c, s, 0);
    }
    SetRow(&m, 2, 0, 0, 1);
    SetRow(&m, 3, c * distance, s * distance, 0);
  } else if (!sphere && !cylinder && (shape & LIGHTNING_SHAPE_DISC)) {
    const f32 a = kTwoPi * LightningUnit();
    const V_t z = {std::cos(a), std::sin(a), 0.0f}, up = {0, 0, 1};
    V_t other;
    SetRow(&m, 2, z.x, z.y, z.z);
    // The bolt points outward in the xy plane; its width lies in that plane with LIGHTNING_AXIS_2
    // and stands along z without it.
    if (axis2) {
      V_Cross(&other, &up, &z);
      SetRow(&m, 0, up.x, up.y, up.z);
      SetRow(&m, 1, other.x, other.y, other.z);
    } else {
      V_Cross(&other, &up, &z);
      SetRow(&m, 1, up.x, up.y, up.z);
      SetRow(&m, 0, other.x, other.y, other.z);
    }
    SetRow(&m, 3, z.x * distance, z.y * distance, 0);
  }
  // Otherwise (no shape, or sphere and cylinder both) the bolt fires along the identity.
  if (container_ && !(container_->IsMovable() && !(mParams.features.get() & LIGHTNING_LOCAL))) {
    // Fixes the bolt in the world at the moment of firing. A movable container without
    // LIGHTNING_LOCAL skips this, and DrawBolts applies its current matrix instead. The two
    // conditions must stay opposites, or the container's matrix is applied twice or not at all.
    Mtx_t world;
    ComponentContainer_MtxConcat(&m, container_->GetCompMtx(), &world);
    m = world;
  }
  if (Lightning* bolt = bolts_[next_]) bolt->Fire(&m);
  const int count = mParams.boltCount.get();
  if (mParams.features.get() & LIGHTNING_RECYCLE) {
    next_ = u8((next_ + 1) % count);
  } else if (next_ + 1 < count) {
    ++next_;
  } else {
    // The subtraction below takes this to -1, which ends the loop in Update; LFLAG_ALL_FIRED then
    // stops the build-up until the next TurnOn.
    fireAcc_ = 0.0f;
    SetFlags(LFLAG_ALL_FIRED);
  }
  fireAcc_ -= 1.0f;
  SetFlags(LFLAG_ALIVE);
}

void LightningComponent::Update(float dt) {
  Component::Update(dt);
  if (!bolts_) return;
  const int count = mParams.boltCount.get();
  // With enough bolts left, a rate of 10 and a dt of 0.25 add 2.5: two bolts fire and 0.5 carries
  // over to the next step.
  if (on_ && !TstFlags(LFLAG_ALL_FIRED)) fireAcc_ += mParams.fireRate.get() * dt;
  // At most one round of the bolts per step: a huge rate cannot spin here.
  for (int fired = 0; fireAcc_ > 1.0f && fired < count; ++fired) FireOne();
  if (fireAcc_ > 1.0f) fireAcc_ = 1.0f;
  if (!TstFlags(LFLAG_ALIVE)) return;
  bool alive = false;
  const int points = mParams.segmentCount.get() + 1;
  for (int i = 0; i < count && bolts_[i]; ++i) {
    Lightning* bolt = bolts_[i];
    bolt->Update(dt);
    if (!bolt->IsFired()) continue;
    alive = true;
    // The first bolt to reach its full number of points sends the hit message, once per TurnOn.
    // The flag is set before the send, so a handler that leads back here cannot repeat it.
    if (bolt->GetSegmentLastNum() == points && !TstFlags(LFLAG_HIT_SENT)) {
      SetFlags(LFLAG_HIT_SENT);
      if (container_) container_->SendMsg(int(mParams.hitMessage.get()), 0);
    }
  }
  if (!alive) ClrFlags(LFLAG_ALIVE);
}

void LightningComponent::DrawBolts() {
  if (!bolts_) return;
  const bool follow = container_ && container_->IsMovable() && !(mParams.features.get() & LIGHTNING_LOCAL);
  if (follow) glPushMultMatrixf(container_->GetCompMtx()->m);
  for (int i = 0; i < mParams.boltCount.get() && bolts_[i]; ++i) bolts_[i]->Render();
  if (follow) glPopMatrix();
}

int LightningComponent::Render(int pass) {
  if (pass == 0) {
    DrawBolts();
    return 1;
  }
  if (!TstFlags(LFLAG_ALIVE) || !container_) return 0;
  const Sphere s = {*container_->GetCompPos(), mParams.boltLength.get()};
  const int seen = Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s);
  // The bin gets a bare pointer to this component, so the component has to live until the queued
  // callback has run.
  if (seen == 1 || seen == 2) RenderObj_AddCB(LIGHTNING_BIN, 0, RenderThunk, this, container_->GetCompPos());
  return seen;
}

void LightningComponent::RenderCallBack(LightningComponent* self) { self->DrawBolts(); }
void LightningComponent::RenderThunk(void* self) { RenderCallBack(static_cast<LightningComponent*>(self)); }
