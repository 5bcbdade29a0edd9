/*
 * Moves containers by a player's remote in four ways: turning by the direction buttons, charging
 * and releasing a throw, sliding along the forward axis by the pointer, and tilting by the
 * accelerometer. Each component resolves its input channel in Init, switches on and off by its
 * start and stop messages, and does its work in Update, which writes the container's matrix. The
 * throw and the plain rotation share StickTurn for their heading. The throw ends by setting the
 * projectile's force and sending the fire message. The sliding component can also hand over to a
 * correction that follows three containers given by script.
 */
#include "game/types/RemoteInputComponents.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "components/ImpulseComponent.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "game/InputChannel.h"
#include "game/types/FireAndForgetComponent.h"
#include "game/types/ProjectileInputComponent.h"
#include "platform/Input.h"
#include "script/VM.h"
#include "sdk/wpad/WPAD.h"

// clang-format off
ComponentStructDescEntry aSkeeBallInputComponentStructDesc[17] = {
    {0xF861EF15, COMPTYPE_WORD,  0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactivestartup"
    {0x8541406C, COMPTYPE_WORD,  4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,  8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0xD1747C1C, COMPTYPE_WORD,  12, 0, nullptr, 0, false, NameKind::Message},
    {0x2CE0D5C1, COMPTYPE_WORD,  16, 0, nullptr, 0, false, NameKind::Message},
    {0xF60BED55, COMPTYPE_WORD,  20, 0, nullptr, 0, false, NameKind::Message},
    {0x62F8337A, COMPTYPE_WORD,  24, 0, nullptr, 0, false, NameKind::Message},
    {0x939B68A0, COMPTYPE_WORD,  28, 0, nullptr, 0, false, NameKind::Message},  // "firemessage"
    {0x977EE099, COMPTYPE_WORD,  32, 0, nullptr, 0, false, NameKind::Nothing},  // "inputchannel"
    {0xCB1804F4, COMPTYPE_FLOAT1, 36, 0, nullptr, 0}, // "minspeed"
    {0x2D78AB15, COMPTYPE_FLOAT1, 40, 0, nullptr, 0}, // "maxspeed"
    {0xC4BFBF0B, COMPTYPE_ANGLE, 44, 0, nullptr, 0},  // "minangle"
    {0x22DF10EA, COMPTYPE_ANGLE, 48, 0, nullptr, 0},  // "maxangle"
    {0xEFCA27E6, COMPTYPE_ANGLE, 52, 0, nullptr, 0},  // "minturnangle"
    {0xE06D9C19, COMPTYPE_ANGLE, 56, 0, nullptr, 0},  // "minturnspeed"
    {0x7FB9370C, COMPTYPE_ANGLE, 60, 0, nullptr, 0},  // "maxturnangle"
    {0x701E8CF3, COMPTYPE_ANGLE, 64, 0, nullptr, 0},  // "maxturnspeed"
};

ComponentStructDescEntry aInputRotationComponentStructDesc[7] = {
    {0xF861EF15, COMPTYPE_WORD,  0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactivestartup"
    {0x8541406C, COMPTYPE_WORD,  4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,  8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x977EE099, COMPTYPE_WORD,  12, 0, nullptr, 0, false, NameKind::Nothing},  // "inputchannel"
    {0xEFCA27E6, COMPTYPE_ANGLE, 16, 0, nullptr, 0},  // "minturnangle"
    {0x7FB9370C, COMPTYPE_ANGLE, 20, 0, nullptr, 0},  // "maxturnangle"
    {0x701E8CF3, COMPTYPE_ANGLE, 24, 0, nullptr, 0},  // "maxturnspeed"
};

ComponentStructDescEntry aInputDepthComponentStructDesc[6] = {
    {0xF861EF15, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactivestartup"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x977EE099, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Nothing},  // "inputchannel"
    {0xFC2921B8, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "maxdistance"
    {0x57F24FE7, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "speedfactor"
};

ComponentStructDescEntry aInputBalanceComponentStructDesc[10] = {
    {0xF861EF15, COMPTYPE_WORD,  0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactivestartup"
    {0x8541406C, COMPTYPE_WORD,  4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,  8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x977EE099, COMPTYPE_WORD,  12, 0, nullptr, 0, false, NameKind::Nothing},  // "inputchannel"
    {0x69C2E62A, COMPTYPE_WORD,  16, 0, nullptr, 0, false, NameKind::NotAName},  // "usexaxis"
    {0xC7DC693C, COMPTYPE_ANGLE, 20, 0, nullptr, 0},  // "axisxmin"
    {0xFBD15665, COMPTYPE_ANGLE, 24, 0, nullptr, 0},  // "axisxmax"
    {0x1302B54A, COMPTYPE_WORD,  28, 0, nullptr, 0, false, NameKind::NotAName},  // "usezaxis"
    {0x6DD5A1B7, COMPTYPE_ANGLE, 32, 0, nullptr, 0},  // "axiszmin"
    {0x51D89EEE, COMPTYPE_ANGLE, 36, 0, nullptr, 0},  // "axiszmax"
};
// clang-format on

COMPONENT_FACTORY(SkeeBallInputComponent)
COMPONENT_FACTORY(InputRotationComponent)
COMPONENT_FACTORY(InputDepthComponent)
COMPONENT_FACTORY(InputBalanceComponent)

namespace {

constexpr u32 kFireButtons = 0x280000;  // A and B
constexpr f32 kRemotePi = std::numbers::pi_v<f32>;

// Start and stop set and clear the active flag; true when msg was one.
bool ActiveMessage(u32 msg, u32 start, u32 stop, u32* flags) {
  // Start is tested first, so where both messages share one identifier it switches on and never
  // off.
  if (msg == start) {
    *flags |= REMOTEINPUT_ACTIVE;
    return true;
  }
  if (msg == stop) {
    *flags &= ~u32(REMOTEINPUT_ACTIVE);
    return true;
  }
  return false;
}

// x and z of b - a.
V_t Flat(const V_t& a, const V_t& b) { return {b.x - a.x, 0.0f, b.z - a.z}; }

// The rotation part of a x b, for row vectors.
void Rotate(Mtx_t* a, const Mtx_t& b) {
  // The result is built in a copy because each row of a is read three times while its product
  // forms. The copy also keeps the translation and the fourth column, which the loops leave alone.
  Mtx_t out = *a;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out.m[r * 4 + c] =
          a->m[r * 4 + 0] * b.m[0 * 4 + c] + a->m[r * 4 + 1] * b.m[1 * 4 + c] + a->m[r * 4 + 2] * b.m[2 * 4 + c];
  *a = out;
}

}  // namespace

// ---- Turning -----------------------------------------------------------------------

void StickTurn::Init(ComponentContainer* c) {
  // Under a parent the reference points into the parent's live matrix, so the limits turn along
  // with it and the parent has to outlive this use. Without one, the forward row is copied,
  // because Update overwrites the container's own local matrix and would otherwise drag the
  // reference along.
  if (c->parent) {
    // The cast reads elements 8 to 10, the forward row, as a V_t and so relies on x, y and z lying
    // there in that order.
    ref_ = reinterpret_cast<const V_t*>(&c->parent->local.m[8]);
  } else {
    own_ = {c->local.m[8], c->local.m[9], c->local.m[10]};
    // The pointer leads into this very object, so a plain copy of a StickTurn would still refer to
    // the one it was copied from.
    ref_ = &own_;
  }
  // Yaw is 0 along +z and a quarter turn along +x, the same convention ProjectileInput_AimMatrix
  // builds from.
  yaw_ = std::atan2(ref_->x, ref_->z);
}

// Rate is in radians per second, and lower and upper are offsets from the reference direction, not
// absolute yaws. Left wins when both directions are held.
void StickTurn::Update(ComponentContainer* c, const Input* input, f32 rate, f32 dt, f32 lower, f32 upper) {
  if (input->held & INPUT_DIR_LEFT)
    yaw_ += rate * dt;
  else if (input->held & INPUT_DIR_RIGHT)
    yaw_ -= rate * dt;
  const f32 refYaw = std::atan2(ref_->x, ref_->z);
  f32 diff = yaw_ - refYaw;
  // The short way round a reference behind the container.
  if (std::fabs(diff) > kRemotePi) diff = std::copysign(std::fabs(diff) - 2.0f * kRemotePi, diff);
  // The stored yaw itself is set to the limit, so pushing on against it builds nothing up and the
  // other direction answers at once. With the reference at 1.0 and upper 0.5, a yaw of 1.6 becomes
  // 1.5.
  if (diff < lower)
    yaw_ = refYaw + lower;
  else if (diff > upper)
    yaw_ = refYaw + upper;

  Mtx_t m;
  // Pitch 0 rebuilds the matrix upright, so any earlier pitch, roll or scale of the container is
  // lost.
  ProjectileInput_AimMatrix(&m, yaw_, 0.0f);
  // The aim matrix carries no translation, so the current position is put back before it is
  // stored.
  const V_t at = *c->GetCompPos();
  m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
  c->local = m;
  c->flags |= CONTAINER_MOVABLE;
  c->SetCompMtx(&m);
}

// ---- Skee-ball ---------------------------------------------------------------------

void SkeeBallInputComponent::Init() {
  player_ = InputChannel_Player(mParams.inputChannel.get());
  input_ = InputChannel_Input(player_);
  if (mParams.isActiveStartup.get()) flags_ |= REMOTEINPUT_ACTIVE;
  // The heading at this moment becomes the centre of the turning limits when the container has no
  // parent.
  if (container_) turn_.Init(container_);
}

void SkeeBallInputComponent::Message(int msg) {
  const u32 m = u32(msg);
  // This has to come before the early return below. A charge that outlived the stop would be
  // released and fired by the first update after a restart with the buttons up.
  if (m == mParams.stopMessage.get()) flags_ &= ~u32(SKEEBALL_CHARGING);
  if (ActiveMessage(m, mParams.startMessage.get(), mParams.stopMessage.get(), &flags_)) return;
  // Unfreezing also drops a charge under way, without firing; freezing alone starts none.
  if (m == mParams.freezeMessage.get())
    flags_ |= SKEEBALL_AIM_FROZEN;
  else if (m == mParams.unfreezeMessage.get())
    flags_ &= ~u32(SKEEBALL_AIM_FROZEN | SKEEBALL_CHARGING);
}

// A press freezes the aim and starts a charge, holding records the strongest swing, and letting go
// fires with a speed taken from it. The aim turns only while it is not frozen.
void SkeeBallInputComponent::Update(float dt) {
  Component::Update(dt);
  if (!(flags_ & REMOTEINPUT_ACTIVE) || !input_ || !container_) return;
  if (!(flags_ & SKEEBALL_AIM_FROZEN))
    turn_.Update(container_, input_, mParams.maxTurnSpeed.get(), dt, mParams.minAngle.get(), mParams.maxAngle.get());
  if (input_->pressed & kFireButtons) {
    // The press message goes out only if the aim was still free. A second fire button pressed
    // during a charge therefore sends nothing, but it does start the peak again from 0.
    if (!(flags_ & SKEEBALL_AIM_FROZEN)) container_->SendMsg(int(mParams.pressMessage.get()), 0);
    flags_ |= SKEEBALL_AIM_FROZEN | SKEEBALL_CHARGING;
    peak_ = 0.0f;
  }
  if (!(flags_ & SKEEBALL_CHARGING)) return;
  // Either button keeps the charge going; the release comes once both are up.
  if (input_->held & kFireButtons) {
    // The frame's average forward acceleration.
    peak_ = std::max(peak_, input_->accel[1].z);
    return;
  }
  // The flags are cleared before the messages go out, so a freeze sent in answer to them is not
  // wiped here.
  flags_ &= ~u32(SKEEBALL_AIM_FROZEN | SKEEBALL_CHARGING);
  container_->SendMsg(int(mParams.releaseMessage.get()), 0);
  // The peak starts at 0 and only grows, so the fraction lies between 0 and 1. Half of kFullCharge
  // with speeds 4 to 10 gives 4 + 0.5 * 6 = 7.
  const f32 fraction = std::min(peak_ / kFullCharge, 1.0f);
  auto* launcher =
      static_cast<FireAndForgetComponent*>(container_->GetComponentByType(int(FireAndForgetComponent::TYPE_ID)));
  ImpulseComponent* impulse = launcher ? launcher->GetProjectileImpulse() : nullptr;
  // The force has to be set before the fire message lets the projectile go. Without a launcher or
  // a projectile impulse the message is sent all the same.
  if (impulse) {
    const f32 lo = mParams.minSpeed.get(), hi = mParams.maxSpeed.get();
    impulse->SetForce(lo + fraction * (hi - lo));
  }
  container_->SendMsg(int(mParams.fireMessage.get()), 0);
}

// ---- Rotation ----------------------------------------------------------------------

void InputRotationComponent::Init() {
  player_ = InputChannel_Player(mParams.inputChannel.get());
  input_ = InputChannel_Input(player_);
  if (mParams.isActiveStartup.get()) flags_ |= REMOTEINPUT_ACTIVE;
  if (container_) turn_.Init(container_);
}

void InputRotationComponent::Message(int msg) {
  ActiveMessage(u32(msg), mParams.startMessage.get(), mParams.stopMessage.get(), &flags_);
}

void InputRotationComponent::Update(float dt) {
  Component::Update(dt);
  // While switched off the container keeps its last heading, and turn_ keeps its yaw to go on
  // from.
  if (!(flags_ & REMOTEINPUT_ACTIVE) || !input_ || !container_) return;
  turn_.Update(container_, input_, mParams.maxTurnSpeed.get(), dt, mParams.minTurnAngle.get(),
               mParams.maxTurnAngle.get());
}

// ---- Depth -------------------------------------------------------------------------

VM::VMObject* InputDepthComponent_pClassTable = nullptr;

const ComponentScriptClass& InputDepthComponent::ScriptClass() {
  // The table is static because the class record refers to it after this function returns. The
  // number in each row is one more than the arguments the method reads.
  static const ComponentMethod methods[] = {
      {"updateaimcorrection", 4, DUpdateAimCorrection, "inputdepth_update_aim_correction", "|aaa"},
      {"setcorrectionenabled", 2, DSetCorrectionEnabled, "inputdepth_set_correction_enabled", "|a"},
  };
  static const ComponentScriptClass c = {"InputDepthComponent", "inputdepth", &InputDepthComponent_pClassTable, methods,
                                         int(std::size(methods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(InputDepthComponent);

void InputDepthComponent::Init() {
  player_ = InputChannel_Player(mParams.inputChannel.get());
  input_ = InputChannel_Input(player_);
  if (mParams.isActiveStartup.get()) flags_ |= REMOTEINPUT_ACTIVE;
  if (container_) container_->EnableMovable();
  // Correction starts switched off, so a script has to enable it after Init.
  flags_ &= ~u32(INPUTDEPTH_CORRECTION_ENABLED | INPUTDEPTH_CORRECTION_RUNNING);
  objects_[0] = objects_[1] = objects_[2] = nullptr;
}

void InputDepthComponent::Message(int msg) {
  ActiveMessage(u32(msg), mParams.startMessage.get(), mParams.stopMessage.get(), &flags_);
}

// Works in one of two modes: the pointer sets the depth until a correction starts, and from then
// on the correction alone moves the container.
void InputDepthComponent::Update(float dt) {
  Component::Update(dt);
  if (!container_) return;
  // This comes before the active test, so a running correction goes on after a stop message and
  // needs no input.
  if (flags_ & INPUTDEPTH_CORRECTION_RUNNING) {
    // The pointers need no test here: running is set only with the second and third present, the
    // script call stores all three together, and dropping them also clears running.
    const V_t d1 = Flat(*objects_[1]->GetCompPos(), *objects_[2]->GetCompPos());
    const V_t d2 = Flat(*objects_[0]->GetCompPos(), *objects_[2]->GetCompPos());
    countdown_ = std::max(countdown_ - 1, 0);
    // The factor falls by 0.05 an update down to 0, which fades the shift from the second
    // container to the third. With the three resting at x 0, 3 and 5, refOffset_ is 3; at
    // countdown 10 the shift is 5 - 0.5 * 2 - 3 = 1, and at 0 it is 2.
    const f32 k = 0.05f * f32(countdown_);
    shift_ = {d2.x - k * d1.x - refOffset_.x, 0.0f, d2.z - k * d1.z - refOffset_.z};
    // Only x and z are shifted, so the height stays.
    Mtx_t w = *container_->GetCompMtx();
    w.m[12] += shift_.x;
    w.m[14] += shift_.z;
    container_->SetCompMtx(&w);
    return;
  }
  if (!(flags_ & REMOTEINPUT_ACTIVE) || !input_) return;
  f32 v;
  // The pointer's window is three units high and moves with the sensor bar's place: -0.5 with the
  // bar on top and 0.5 with it below both give v = 0.5.
  if (WPADGetSensorBarPosition() == WPAD_SENSOR_BAR_TOP)
    v = (std::clamp(input_->pointerY, -2.0f, 1.0f) + 2.0f) / 3.0f;
  else
    v = (std::clamp(input_->pointerY, -1.0f, 2.0f) + 1.0f) / 3.0f;
  // Depth runs from 1.3 at v = 0 to -0.3 at v = 1, which the factor 10 below makes 13 ahead to 3
  // behind, for a forward row of length 1.
  depth_ = 1.3f - 1.6f * v;
  // Each update starts from the local matrix, not from the last result, so the slides do not add
  // up.
  Mtx_t w = container_->local;
  for (int i = 0; i < 3; ++i) w.m[12 + i] += 10.0f * depth_ * w.m[8 + i];
  container_->SetCompMtx(&w);
  // The pointer has placed the container one last time; the correction takes over from the next
  // update.
  if ((flags_ & INPUTDEPTH_CORRECTION_ENABLED) && objects_[1] && objects_[2]) {
    flags_ |= INPUTDEPTH_CORRECTION_RUNNING;
    countdown_ = kBlendFrames;
  }
}

void InputDepthComponent::DUpdateAimCorrection(int, int retSlot) {
  InputDepthComponent* self = This(retSlot, "updateaimcorrection");
  if (!self) return;
  // The arguments are gathered here first, so a bad one leaves the stored containers as they were.
  ComponentContainer* objects[3] = {};
  for (int i = 0; i < 3; ++i) {
    // A table that names no live container cannot be followed either.
    const VM::VarType* arg = VM::GetStack(i + 1);
    if (VM::IsTable(arg))
      objects[i] = static_cast<ComponentContainer*>(TarnikObject::GetThis(arg, int(ComponentContainer::TYPE_ID)));
    if (!objects[i]) {
      VM::Error("Error, syntax is InputDepthComponent:updateaimcorrection(Xa, Ya, Za, Xb, Yb, Zb)");
      return;
    }
  }
  // A running correction keeps its containers and offset, as exchanging them halfway would make
  // the container jump.
  if (self->flags_ & INPUTDEPTH_CORRECTION_RUNNING) return;
  for (int i = 0; i < 3; ++i) self->objects_[i] = objects[i];
  // The offset from the first container to the second is fixed at this moment; later movement is
  // measured against it.
  self->refOffset_ = Flat(*objects[0]->GetCompPos(), *objects[1]->GetCompPos());
}

void InputDepthComponent::DSetCorrectionEnabled(int, int retSlot) {
  InputDepthComponent* self = This(retSlot, "setcorrectionenabled");
  if (!self) return;
  if (!VM::IsNumber(1)) {
    VM::Error("Error, syntax is InputDepthComponent:setcorrectionenabled(1)");
    return;
  }
  if (VM::GetNumber(1) != 0.0f)
    self->flags_ |= INPUTDEPTH_CORRECTION_ENABLED;
  else
    self->flags_ &= ~u32(INPUTDEPTH_CORRECTION_ENABLED);
  // Either value ends a running correction and drops its targets. A script therefore has to enable
  // first and name the containers afterwards, or they are lost.
  self->flags_ &= ~u32(INPUTDEPTH_CORRECTION_RUNNING);
  self->objects_[1] = self->objects_[2] = nullptr;
}

// ---- Balance -----------------------------------------------------------------------

void InputBalanceComponent::Init() {
  player_ = InputChannel_Player(mParams.inputChannel.get());
  input_ = InputChannel_Input(player_);
  if (mParams.isActiveStartup.get()) flags_ |= REMOTEINPUT_ACTIVE;
  tiltZ_ = tiltX_ = 0.0f;
}

void InputBalanceComponent::Message(int msg) {
  ActiveMessage(u32(msg), mParams.startMessage.get(), mParams.stopMessage.get(), &flags_);
}

void InputBalanceComponent::Update(float dt) {
  Component::Update(dt);
  if (!(flags_ & REMOTEINPUT_ACTIVE) || !input_ || !container_) return;
  V_t a = input_->accel[1];
  const f32 length = V_Mag(&a);
  // The targets begin at the present tilts, so a reading that cannot be used leaves the container
  // where it is, within its limits.
  f32 targetZ = tiltZ_, targetX = tiltX_;
  // In free fall the remote says nothing of its tilt.
  if (length >= 0.5f) {
    a = {a.x / length, a.y / length, a.z / length};
    // A remote on its side gives no ratio for one tilt: that one stays.
    const f32 xy = std::sqrt(a.x * a.x + a.y * a.y), zy = std::sqrt(a.z * a.z + a.y * a.y);
    // The tilt is a fifth of the remote's own: x 0.6 and y -0.8 give asin(0.6) = 0.644 and a
    // target of -0.129. The clamp keeps rounding from pushing the ratio outside asin's domain.
    if (xy > 0.0f) targetZ = -std::asin(std::clamp(a.x / xy, -0.99999f, 0.99999f)) * 0.2f;
    if (zy > 0.0f) targetX = std::asin(std::clamp(a.z / zy, -0.99999f, 0.99999f)) * 0.2f;
  }
  // The X settings belong to the tilt read from the remote's x axis, which turns the container
  // about z; the Z settings belong to the turn about x. Should a minimum exceed its maximum, the
  // maximum wins.
  targetZ = std::min(std::max(targetZ, mParams.axisXMin.get()), mParams.axisXMax.get());
  targetX = std::min(std::max(targetX, mParams.axisZMin.get()), mParams.axisZMax.get());
  // At 60 updates a second k is 0.5, so half the remaining way is covered each time. The cap keeps
  // a long frame from overshooting the target.
  const f32 k = std::min(30.0f * dt, 1.0f);
  tiltZ_ += k * (targetZ - tiltZ_);
  tiltX_ += k * (targetX - tiltX_);
  Mtx_t m = *container_->GetCompMtx();
  const V_t at = *container_->GetCompPos();
  Mtx_t r;
  // The turn about z is applied before the one about x, and swapping them would change the result
  // when both are on. Each is multiplied on the right, so it follows the rotation already there.
  if (mParams.useXAxis.get()) {
    Mtx_EulerZ(&r, tiltZ_);
    Rotate(&m, r);
  }
  if (mParams.useZAxis.get()) {
    Mtx_EulerX(&r, tiltX_);
    Rotate(&m, r);
  }
  m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z, m.m[15] = 1.0f;
  container_->SetCompMtx(&m);
}
