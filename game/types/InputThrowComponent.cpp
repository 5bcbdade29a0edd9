/*
 * Turns motion samples from an input channel into a graded throw. Update stores samples in a ring
 * while idle; once active it passes them to Sample, which spots the start of a motion and, by
 * mode, its release. The release leaves strength_ and deviation_ behind with a pending flag, and
 * Update then calls Throw, which sets the projectile's force and sends the messages. With a
 * cursor, the aim button switches between aiming and throwing, and no samples are taken while
 * aiming. Draw shows the cursor at the fixed aim or, while aiming, at the live pointer.
 */
#include "game/types/InputThrowComponent.h"

#include <algorithm>
#include <cmath>

#include "components/ImpulseComponent.h"
#include "core/DebugPrint.h"
#include "core/Matrix.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "game/InputChannel.h"
#include "game/types/FireAndForgetComponent.h"
#include "game/types/ProjectileInputComponent.h"
#include "overlay/Overlay.h"
#include "platform/Input.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "render/GLTexture.h"
#include "render/GLUtil.h"
#include "render/RenderMgr.h"
#include "render/ShadowMapMgr.h"
#include "script/VM.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aInputThrowComponentStructDesc[26] = {
    {0xF861EF15, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactivestartup"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x939B68A0, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "firemessage"
    {0xAED7D169, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::Message},  // "samplingmessage"
    {0x977EE099, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::Nothing},  // "inputchannel"
    {0xCB1804F4, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "minspeed"
    {0x2D78AB15, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // "maxspeed"
    {0x5356792A, COMPTYPE_FLOAT1, 32, 0, nullptr, 0},  // "minforce"
    {0x8C3A9038, COMPTYPE_FLOAT1, 36, 0, nullptr, 0},
    {0x03BB6562, COMPTYPE_WORD,   40, 0, nullptr, 0, false, NameKind::NotAName},  // "iscursor"
    {0x665648E9, COMPTYPE_WORD,   44, 0, nullptr, 0, false, NameKind::NotAName},  // "color"
    {0x1FCA1FB6, COMPTYPE_FLOAT1, 48, 0, nullptr, 0},  // "minvertangle"
    {0x8FB90F5C, COMPTYPE_FLOAT1, 52, 0, nullptr, 0},  // "maxvertangle"
    {0x2C591E9C, COMPTYPE_FLOAT1, 56, 0, nullptr, 0},  // "minhorizangle"
    {0x6C1666EA, COMPTYPE_FLOAT1, 60, 0, nullptr, 0},  // "maxhorizangle"
    {0x85773B29, COMPTYPE_FLAG,   64, INPUTTHROW_MODE_NO_ANALYSIS, nullptr, 0},
    {0x6F499E84, COMPTYPE_FLAG,   64, INPUTTHROW_MODE_QUICK,       nullptr, 0},
    {0x2E9E1029, COMPTYPE_FLAG,   64, INPUTTHROW_MODE_GESTURE,     nullptr, 0},
    {0xDEAF5BEB, COMPTYPE_FLOAT1, 68, 0, nullptr, 0},  // "thresholdpower"
    {0x7B487359, COMPTYPE_FLOAT1, 72, 0, nullptr, 0},  // "thresholdstrong"
    {0xC0FED5A6, COMPTYPE_FLOAT1, 76, 0, nullptr, 0},  // "thresholdnormal"
    {0x5B760683, COMPTYPE_WORD,   80, 0, nullptr, 0, false, NameKind::Message},  // "powermessage"
    {0xCCFA4419, COMPTYPE_WORD,   84, 0, nullptr, 0, false, NameKind::Message},  // "strongmessage"
    {0xC47DC8F5, COMPTYPE_WORD,   88, 0, nullptr, 0, false, NameKind::Message},  // "normalmessage"
    {0x26CFB575, COMPTYPE_WORD,   92, 0, nullptr, 0, false, NameKind::Message},  // "lowmessage"
};
// clang-format on

COMPONENT_FACTORY(InputThrowComponent)

namespace {

constexpr f32 kRadians = 0.017453292f;
constexpr int kLaunchers = 4;
constexpr int kHistory = 64;  // samples before a start the report scans
constexpr f32 kStartJerk = 0.01f;
constexpr f32 kDecelerated = -0.001f;
constexpr f32 kSlopeKnown = 0.01f;
constexpr f32 kSlopeTurn = 0.001f;
constexpr f32 kRaised = -0.8f;
constexpr f32 kDeviationScale = 0.03f;
constexpr f32 kNoDeviation = 0.01f;
constexpr f32 kHalfSize = 20.0f;
constexpr u32 kSlopes = INPUTTHROW_SLOPE_UNKNOWN | INPUTTHROW_SLOPE_FALLING | INPUTTHROW_SLOPE_RISING;

const ComponentMethod kInputThrowMethods[] = {{"setcolor", 4, InputThrowComponent::DSetColor, nullptr, "aaa"}};

// |min| / (max + |min|) of a window; a window of no width starts at its
// first end rather than dividing by zero.
f32 StartFraction(f32 minAngle, f32 maxAngle) {
  // For a minimum at or below zero this is where angle 0 lies in the window: -30 to 60 gives 30 /
  // 90, a third of the way along.
  const f32 width = maxAngle + std::fabs(minAngle);
  return width == 0.0f ? 0.0f : std::fabs(minAngle) / width;
}

bool InsideMargins(f32 x, f32 y, f32 margin) {
  return x > margin && x < ORTHO_W - margin && y > margin && y < ORTHO_H - margin;
}

}  // namespace

VM::VMObject* InputThrowComponent_pClassTable = nullptr;

const ComponentScriptClass& InputThrowComponent::ScriptClass() {
  static const ComponentScriptClass c = {"InputThrowComponent", "inputthrow", &InputThrowComponent_pClassTable,
                                         kInputThrowMethods, int(std::size(kInputThrowMethods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(InputThrowComponent);

// Scripts know it by its class name's identifier, not its type's.
bool InputThrowComponent::IsTarnikType(int typeId) {
  return u32(typeId) == kClassId || Component::IsTarnikType(typeId);
}

void InputThrowComponent::Init() {
  player_ = InputChannel_Player(mParams.inputChannel.get());
  // May be null; Update then does nothing.
  input_ = InputChannel_Input(player_);
  if (mParams.isActiveStartup.get()) flags_ |= INPUTTHROW_ACTIVE;
  if (container_) container_->EnableMovable();
  const f32 minH = mParams.minHorizAngle.get(), maxH = mParams.maxHorizAngle.get();
  const f32 minV = mParams.minVertAngle.get(), maxV = mParams.maxVertAngle.get();
  aimX_ = ORTHO_W * StartFraction(minH, maxH);
  // The shift of 70 units is part of aimY_ itself, so the aim set up below and the cursor drawn
  // later agree.
  aimY_ = ORTHO_H * StartFraction(minV, maxV) - 70.0f;
  if (container_) setupAimingArray(aimX_ / ORTHO_W, aimY_ / ORTHO_H);
  const u32 c = mParams.color.get();
  // Red, green and blue are the low three bytes, and Draw takes the top one as alpha: 0x80FF4000
  // gives about 1, 0.25 and 0 with alpha 0.5.
  SetCurrentColor(f32((c >> 16) & 0xFF) / 255.0f, f32((c >> 8) & 0xFF) / 255.0f, f32(c & 0xFF) / 255.0f);
  write_ = count_ = 0;
  // -1 stands for no slot, since 0 is a valid place in the ring.
  start_ = stop_ = -1;
}

void InputThrowComponent::SetCurrentColor(float r, float g, float b) {
  colour_[0] = r;
  colour_[1] = g;
  colour_[2] = b;
}

void InputThrowComponent::Message(int msg) {
  Overlay* overlay = Overlay::mpOverlay;
  const bool cursor = mParams.isCursor.get() != 0;
  if (u32(msg) == mParams.startMessage.get()) {
    flags_ |= INPUTTHROW_ACTIVE;
    // Only the marks are dropped; the samples gathered while idle stay in the ring.
    start_ = stop_ = -1;
    if (cursor && overlay) overlay->SetCursorEnable(player_, 1, 1);
  } else if (u32(msg) == mParams.stopMessage.get()) {
    if (cursor && overlay) overlay->SetCursorEnable(player_, 0, 1);
    flags_ &= ~u32(INPUTTHROW_ACTIVE);
  }
}

void InputThrowComponent::setupAimingArray(float fx, float fy) {
  // Needs a container; the callers check for one first.
  const Mtx_t& local = container_->local;
  const f32 rx = local.m[8], ry = local.m[9], rz = local.m[10];
  const f32 baseYaw = std::atan2(rx, rz);
  const f32 basePitch = std::atan2(ry, std::sqrt(rx * rx + rz * rz));
  const f32 minH = mParams.minHorizAngle.get(), maxH = mParams.maxHorizAngle.get();
  const f32 minV = mParams.minVertAngle.get(), maxV = mParams.maxVertAngle.get();
  // The fractions run linearly through the window: with -30 to 60 degrees, 0.5 gives 15. Yaw
  // subtracts the angle while pitch adds it.
  const f32 yaw = baseYaw - (minH + fx * (maxH - minH)) * kRadians;
  const f32 pitch = basePitch + (minV + fy * (maxV - minV)) * kRadians;

  ProjectileInput_AimMatrix(&aim_, yaw, pitch);
  const Mtx_t& w = *container_->GetCompMtx();
  // Update hands this matrix over whole, so it must carry the container's world position as well
  // as the aim.
  aim_.m[12] = w.m[12], aim_.m[13] = w.m[13], aim_.m[14] = w.m[14], aim_.m[15] = 1.0f;
}

void InputThrowComponent::ResetMotion() {
  peaks_ = valleys_ = 0;
  // The blocked flag is left alone here; Sample lifts it itself once the motion slows.
  flags_ &= ~u32(INPUTTHROW_SAMPLING | INPUTTHROW_SLOPE_FALLING | INPUTTHROW_SLOPE_RISING);
  flags_ |= INPUTTHROW_SLOPE_UNKNOWN;
  // Each extreme starts at the far end, so the first sample between -4 and 4 replaces it.
  minX_ = 4.0f;
  maxX_ = maxY_ = maxZ_ = -4.0f;
}

void InputThrowComponent::Update(float dt) {
  Component::Update(dt);
  if (!input_ || !container_) return;
  // The reported count is capped, so the loops below read at most INPUT_MAX_SAMPLES entries.
  const int samples = std::min<int>(input_->sampleCount, INPUT_MAX_SAMPLES);
  if (!(flags_ & INPUTTHROW_ACTIVE)) {
    // Kept while idle, so the first motion after the start has its history.
    for (int i = 0; i < samples; ++i) {
      ring_[write_] = input_->samples[i];
      write_ = s16((write_ + 1) % kRing);
      count_ = s16(std::min(count_ + 1, kRing));
    }
    return;
  }
  const bool cursor = mParams.isCursor.get() != 0;
  // Applied on every active update, so a container that Throw turned aside comes back to the aim
  // on the next one.
  if (cursor) container_->SetCompMtx(&aim_);
  // The first press starts aiming and a later one fixes the aim. Presses during a sampling are
  // ignored, so the aim cannot shift in the middle of a throw.
  if (cursor && (input_->pressed & kAimButton) && !(flags_ & INPUTTHROW_SAMPLING)) {
    if (!(flags_ & INPUTTHROW_AIMING)) {
      flags_ |= INPUTTHROW_AIMING;
    } else if (Overlay::mpOverlay) {
      Overlay::mpOverlay->GetCursorPos(&aimX_, &aimY_, player_);
      // A press too near the edge of the screen fixes nothing and aiming goes on.
      if (InsideMargins(aimX_, aimY_, kMargin)) {
        setupAimingArray(aimX_ / ORTHO_W, aimY_ / ORTHO_H);
        flags_ &= ~u32(INPUTTHROW_AIMING);
      }
    }
  }
  if (flags_ & INPUTTHROW_AIMING) return;
  for (int i = 0; i < samples; ++i) Sample(input_->samples[i]);
  // Checked after the loop, so however many samples arrive at once, an update makes at most one
  // throw.
  if (flags_ & INPUTTHROW_THROW_PENDING) {
    // Cleared before Throw sends its messages, so the request is already used up if one of them
    // leads back here.
    flags_ &= ~u32(INPUTTHROW_THROW_PENDING);
    start_ = stop_ = -1;
    Throw();
  }
}

void InputThrowComponent::Sample(const V_t& s) {
  const int cur = write_;
  ring_[cur] = s;
  write_ = s16((write_ + 1) % kRing);
  count_ = s16(std::min(count_ + 1, kRing));
  // The slot before 0 is the last one of the ring.
  const int prev = cur == 0 ? kRing - 1 : cur - 1;
  const f32 dz = ring_[cur].z - ring_[prev].z;
  const f32 dy = ring_[cur].y - ring_[prev].y;

  // A start needs both a z above the minimum and a z that rose by more than 0.01 since the
  // previous sample; a strong but steady value does not count.
  if (s.z > mParams.minForce.get() && dz > kStartJerk && !(flags_ & (INPUTTHROW_BLOCKED | INPUTTHROW_SAMPLING))) {
    f32 lo = 4.0f, hi = -4.0f;
    for (int k = 1; k <= kHistory; ++k) {
      // The range found here goes only into the debug line. The ring must hold at least kHistory
      // slots, or the index would turn negative for a start near slot 0.
      const f32 z = ring_[(cur - k + kRing) % kRing].z;
      lo = std::min(lo, z);
      hi = std::max(hi, z);
    }
    DbgPrintf("minZ[%f] maxZ[%f]\n", double(lo), double(hi));
    DbgPrintf("*** Start Sampling vert\n");
    container_->SendMsg(int(mParams.samplingMessage.get()), 0);
    start_ = s16(cur);
    // Must come before the sampling flag is set, because it clears that flag.
    ResetMotion();
    flags_ |= INPUTTHROW_SAMPLING;
  } else if (dz < kDecelerated && (flags_ & INPUTTHROW_BLOCKED)) {
    DbgPrintf(
        "*** Reset Motion - Slope peaks[%i] valleys[%i] curr[%i] dtZAcc[%+04.2f] maxY[%+04.2f] maxX[%+04.2f] "
        "minX[%+04.2f]\n",
        int(peaks_), int(valleys_), int(flags_), double(dz), double(maxY_), double(maxX_), double(minX_));
    // A blocked motion ends here, once z falls by more than 0.001 between two samples; until then
    // no new start is accepted.
    ResetMotion();
    flags_ &= ~u32(INPUTTHROW_BLOCKED);
  }
  // The sample that began the motion carries on into the analysis below.
  if (!(flags_ & INPUTTHROW_SAMPLING)) return;
  const u32 mode = mParams.mode.get();
  // The mode bits are tested in order, so quick wins over the other two and no-analysis wins over
  // gesture. Without quick or gesture nothing below ends the sampling.
  if (mode & INPUTTHROW_MODE_QUICK) {
    if (dz < mParams.releaseThreshold.get()) {
      stop_ = s16(cur);
      // The ring size is added before the remainder, so the count also comes out right when the
      // motion ran past the end of the ring.
      DbgPrintf("*** Sampling Done start[%i] stop[%i] smpls[%i]\n", int(start_), int(stop_),
                (stop_ - start_ + kRing) % kRing);
      // The sample before the drop counts, not the one that revealed it: a fall from 1.8 to 1.2
      // that passes the threshold gives 1.8.
      strength_ = ring_[prev].z;
      deviation_ = 0.0f;
      flags_ |= INPUTTHROW_THROW_PENDING;
      flags_ &= ~u32(INPUTTHROW_SAMPLING);
    }
  } else if (mode & INPUTTHROW_MODE_NO_ANALYSIS) {
  } else if (mode & INPUTTHROW_MODE_GESTURE) {
    Gesture(cur, dy, dz);
  }
}

void InputThrowComponent::Gesture(int cur, f32 dy, f32 dz) {
  const V_t& s = ring_[cur];
  maxX_ = std::max(maxX_, s.x);
  minX_ = std::min(minX_, s.x);
  maxY_ = std::max(maxY_, s.y);
  maxZ_ = std::max(maxZ_, s.z);
  if (flags_ & INPUTTHROW_SLOPE_UNKNOWN) {
    // The first direction takes a step of more than 0.01 in y; after that a step of more than
    // 0.001 the other way is a turn.
    if (dy > kSlopeKnown)
      flags_ = (flags_ & ~kSlopes) | INPUTTHROW_SLOPE_RISING;
    else if (dy < -kSlopeKnown)
      flags_ = (flags_ & ~kSlopes) | INPUTTHROW_SLOPE_FALLING;
  } else if ((flags_ & INPUTTHROW_SLOPE_RISING) && dy < -kSlopeTurn) {
    flags_ = (flags_ & ~kSlopes) | INPUTTHROW_SLOPE_FALLING;
    // A turn from rising to falling is a peak, and the opposite turn below is a valley.
    ++peaks_;
  } else if ((flags_ & INPUTTHROW_SLOPE_FALLING) && dy > kSlopeTurn) {
    flags_ = (flags_ & ~kSlopes) | INPUTTHROW_SLOPE_RISING;
    ++valleys_;
  }
  // Stays set after the slope changes again, so a release is still possible on a later falling
  // stretch.
  if (valleys_ > 0) flags_ |= INPUTTHROW_VALLEY_SEEN;
  const bool release =
      dz < mParams.releaseThreshold.get() && (flags_ & (INPUTTHROW_SLOPE_RISING | INPUTTHROW_VALLEY_SEEN));
  // A y above -0.8 with no valley so far ends the sampling. The release was worked out before
  // this, so a rising sample that meets both conditions still throws.
  if (maxY_ > kRaised && !(flags_ & INPUTTHROW_VALLEY_SEEN)) {
    flags_ |= INPUTTHROW_BLOCKED;
    flags_ &= ~u32(INPUTTHROW_SAMPLING | INPUTTHROW_VALLEY_SEEN);
  }
  if (!release) return;
  // The sideways spread sets the size of the error: a spread of 1 gives 0.03, while 0.3 gives
  // 0.009, which is below the limit and counts as straight.
  f32 deviation = kDeviationScale * (maxX_ - minX_);
  if (std::fabs(deviation) < kNoDeviation) deviation = 0.0f;
  // The spread has no sign, so the side is picked at random.
  if (SysRand_Next() % 2 == 0) deviation = -deviation;
  deviation_ = deviation;
  // The strongest z of the whole motion counts here, unlike in quick mode, which takes a single
  // sample.
  strength_ = maxZ_;
  DbgPrintf(
      "Throw - Slope peaks[%i] valleys[%i] curr[%i|%i|%i]n|d|u maxY[%+04.2f] maxX[%+04.2f] minX[%+04.2f] "
      "maxZ[%+04.2f] dev[%+04.2f]\n",
      int(peaks_), int(valleys_), int((flags_ & INPUTTHROW_SLOPE_UNKNOWN) != 0),
      int((flags_ & INPUTTHROW_SLOPE_FALLING) != 0), int((flags_ & INPUTTHROW_SLOPE_RISING) != 0), double(maxY_),
      double(maxX_), double(minX_), double(maxZ_), double(deviation));
  // Blocked as well as pending, so the rest of the same swing cannot start a second motion before
  // it slows down.
  flags_ |= INPUTTHROW_BLOCKED | INPUTTHROW_THROW_PENDING;
  flags_ &= ~u32(INPUTTHROW_SAMPLING | INPUTTHROW_VALLEY_SEEN);
}

void InputThrowComponent::Throw() {
  f32 fraction = 0.0f;
  u32 grade = mParams.lowMessage.get();
  // Tested from the highest grade down, so the thresholds must fall from power to normal. A
  // strength equal to a threshold gets the grade below it, and one that passes none keeps fraction
  // 0 and the low message.
  if (strength_ > mParams.thresholdPower.get()) {
    fraction = 1.0f, grade = mParams.powerMessage.get();
  } else if (strength_ > mParams.thresholdStrong.get()) {
    fraction = 0.7f, grade = mParams.strongMessage.get();
  } else if (strength_ > mParams.thresholdNormal.get()) {
    fraction = 0.4f, grade = mParams.normalMessage.get();
  }
  if (deviation_ != 0.0f) {
    const Mtx_t& w = *container_->GetCompMtx();
    const V_t right = {w.m[0], w.m[1], w.m[2]}, up = {w.m[4], w.m[5], w.m[6]};
    // Leans the Z axis towards the X axis: with unit axes at right angles, a deviation of 0.03
    // turns the throw by about 1.7 degrees.
    V_t forward = {w.m[8] + deviation_ * right.x, w.m[9] + deviation_ * right.y, w.m[10] + deviation_ * right.z};
    // A vector of almost no length is left as it is, since it has no direction to normalise.
    if (V_Dot(&forward, &forward) > 0.00001f) V_Norm(&forward);
    V_t side;
    // The X axis is rebuilt from the other two, so it stays at right angles to the leaned forward
    // axis.
    V_Cross(&side, &up, &forward);
    Mtx_t turned = w;
    const V_t rows[3] = {side, up, forward};
    for (int r = 0; r < 3; ++r) {
      turned.m[r * 4 + 0] = rows[r].x;
      turned.m[r * 4 + 1] = rows[r].y;
      turned.m[r * 4 + 2] = rows[r].z;
    }
    const Mtx_t& local = container_->local;
    turned.m[12] = local.m[12], turned.m[13] = local.m[13], turned.m[14] = local.m[14];
    container_->SetCompMtx(&turned);
  }
  DbgPrintf("*** spd[%+04.2f] sum[%+04.2f]\n\n\n", double(fraction), double(strength_));

  Component* launchers[kLaunchers] = {};
  const int n = container_->GetAllComponentsByType(int(FireAndForgetComponent::TYPE_ID), launchers, kLaunchers);
  for (int i = 0; i < n; ++i) {
    auto* launcher = static_cast<FireAndForgetComponent*>(launchers[i]);
    // Only the first launcher that shares this fire message is served; the loop stops after it,
    // even if it has no projectile ready.
    if (launcher->GetFireMessage() != mParams.fireMessage.get()) continue;
    ImpulseComponent* impulse = launcher->GetProjectileImpulse();
    if (impulse) {
      const f32 lo = mParams.minSpeed.get(), hi = mParams.maxSpeed.get();
      // The fraction picks a point between the two speeds: with 10 and 30, a normal throw at 0.4
      // gives 18 and a low one gives 10.
      impulse->SetForce(lo + fraction * (hi - lo));
      // The impulse was found on this projectile, so the instance cannot be null here.
      launcher->GetObjectInstance()->SendMsg(int(grade), 1);
    }
    break;
  }
  // Sent after the force is set, because a launcher that has fired no longer holds the projectile
  // to set it on.
  container_->SendMsg(int(mParams.fireMessage.get()), 0);
  container_->SendMsg(int(grade), 1);
}

int InputThrowComponent::Render(int pass) {
  // Nothing is drawn until a first sample has come in.
  if (count_ == 0 || !container_) return 0;
  if (pass == 0) {
    Draw();
    return 1;
  }
  const Mtx_t& w = *container_->GetCompMtx();
  const V_t at = {w.m[12], w.m[13], w.m[14]};
  // Other passes queue the drawing with a bare pointer to this component, which must still exist
  // when the queue runs.
  RenderObj_AddCB(kBin, 0, DrawThunk, this, &at);
  return 1;
}

void InputThrowComponent::DrawThunk(void* self) { static_cast<InputThrowComponent*>(self)->Draw(); }

void InputThrowComponent::Draw() {
  // The cursor belongs to the screen and must not end up in the shadow map.
  if (IsInsideShadowMapRenderPass()) return;
  Overlay* overlay = Overlay::mpOverlay;
  if (!mParams.isCursor.get() || !(flags_ & INPUTTHROW_ACTIVE) || (overlay && overlay->IsPaused())) return;
  f32 x = aimX_, y = aimY_;
  u32 texture = kTextureAim;
  if (flags_ & INPUTTHROW_AIMING) {
    // Read into locals, so the stored aim changes only when Update accepts a press.
    if (overlay) overlay->GetCursorPos(&x, &y, player_);
    texture = input_ && (input_->flags & INPUT_POINTER_VALID) ? kTextureAimingPointer : kTextureAiming;
  }
  if (x < kMargin || y < kMargin || x > ORTHO_W - kMargin || y > ORTHO_H - kMargin) {
    // Near the edge the cursor is held at the margin and shows the aiming picture, whichever one
    // was chosen above.
    x = std::clamp(x, kMargin, ORTHO_W - kMargin);
    y = std::clamp(y, kMargin, ORTHO_H - kMargin);
    texture = kTextureAiming;
  }
  GL_PushOrtho();
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  GL_TextureGiven(texture, "the throw's cursor", "global/global.wii");
  glBindTexture(GL_TEXTURE_2D, texture);
  // Scripts can change the three colours, but alpha still comes from the parameter's top byte.
  glColor4f(colour_[0], colour_[1], colour_[2], f32(mParams.color.get() >> 24) / 255.0f);
  // The four corners form a square of 40 units centred on the cursor; the texture's second
  // coordinate falls as y grows.
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(x - kHalfSize, y - kHalfSize, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(x + kHalfSize, y - kHalfSize, 0.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(x - kHalfSize, y + kHalfSize, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(x + kHalfSize, y + kHalfSize, 0.0f);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  GL_PopOrtho();
}

// No type checks: what is not a number reads as the VM reads it.
void InputThrowComponent::DSetColor(int, int retSlot) {
  InputThrowComponent* self = This(retSlot, "setcolor");
  // Without a component behind the call there is nothing to colour, and the call is ignored.
  if (!self) return;
  // Components run from 0 to 1, as in Init after its division by 255; they are stored without
  // clamping.
  self->SetCurrentColor(VM::GetNumber(1), VM::GetNumber(2), VM::GetNumber(3));
}
