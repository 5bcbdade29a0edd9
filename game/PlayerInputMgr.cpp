/*
 * Derives shake flags and twist speeds from the controller records and hands them to scripts. Each
 * frame the input manager updates first; then every connected channel is derived, written to its
 * script table and given its callbacks, in that order, so a callback sees values of its own frame.
 * The record pointers are taken once in Create, so ControllerMgr has to exist by then or the
 * channels stay without input.
 */
#include "game/PlayerInputMgr.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/BootServices.h"
#include "game/InputMgr.h"
#include "game/PlayerInputDesc.h"
#include "overlay/Overlay.h"
#include "platform/ControllerMgr.h"
#include "save/GameState.h"
#include "script/ScriptMgr.h"

PlayerInputMgr* PlayerInputMgr::mpInstance = nullptr;

namespace {

constexpr f32 kPlayerInputPi = std::numbers::pi_v<f32>;
constexpr f32 kOneDegree = 0.0174532924f;
// A twist counts while its stick is pushed beyond this.
constexpr f32 kTwistGate = 0.7f;
// The aiming code works with this part of the option's dead zone.
constexpr f32 kAimDeadZoneScale = 0.3f;

enum : u32 {
  KEY_NUNCHUK_SHAKING = 0x0D65E170,  // "shaking_1"
  KEY_REMOTE_SHAKING = 0x946CB0CA,   // "shaking_2"
  KEY_NUNCHUK_SHAKING_HELD = 0xB1DCD166,
  KEY_REMOTE_SHAKING_HELD = 0xF67CABB6,
  KEY_MEAN_ACCEL_X = 0x5895C2CA,
  KEY_MEAN_ACCEL_Y = 0x2F92F25C,
  KEY_TWIST_SPEED_1 = 0x693AED42,
  KEY_TWIST_SPEED_2 = 0xF033BCF8,
};
const u32 kNunchukGestureKeys[3] = {0xAC5FCC35, 0x7A109BCE, 0x95D2F0F0};
const u32 kRemoteGestureKeys[3] = {0x831E7628, 0x555121D3, 0xBA934AED};

// Turning one way by 1 to 90 degrees since the last frame.
bool Turning(f32 delta) { return delta > kOneDegree && delta < 0.5f * kPlayerInputPi; }

// A channel with no record, or with state 0, is passed over in the frame loop and keeps its last
// derived values.
bool Connected(const PlayerInput& player) { return player.input && player.input->state != 0; }

// Each of the channel's callbacks with (its table, dt). A callback may clear
// or replace the channel's callbacks; the loop reads each slot as it now is.
void RunCallbacks(int channel, float dt) {
  InputMgr* mgr = InputMgr::mpInstance;
  if (!mgr) return;
  for (int i = 0; i < InputMgr::CALLBACKS; ++i) {
    VM::VMObject* function = mgr->inputCallbacks[channel][i];
    if (!function) continue;
    VM::VarType args[2];
    VM::SetTable(&args[0], mgr->channelTables[channel]);
    VM::SetNumber(&args[1], dt);
    DScriptMgr::CallWith(function, args, 2);
  }
}

}  // namespace

void PlayerInput::Update(float dt) {
  if (!input) return;
  // An option of 0.5 gives the aiming code 0.15; without a game state the record keeps the dead
  // zone it had.
  if (GameState::mpInstance) input->aimDeadZone = kAimDeadZoneScale * GameState::AimDeadZone();
  // SHAKING sets both bits, so the plain and the held shake flags change together here. A
  // deviation equal to the threshold does not count.
  remoteShake = input->accelDeviation[1] > f32(desc->wiimoteMinAccel) ? SHAKING : 0;
  nunchukShake = input->nunchukDeviation[1] > f32(desc->nunchukMinAccel) ? SHAKING : 0;
  // Each twist axis is a (gate, angle) pair of the record's orientation
  // values: the first axis the first pair.
  for (int axis = 0; axis < 2; ++axis) {
    const f32 gate = input->orientation[2 * axis];
    const f32 angle = input->orientation[2 * axis + 1];
    if (gate > kTwistGate) {
      // The step is wrapped into -pi to pi so that crossing the seam counts as a small turn: from
      // 3.1 to -3.1 the raw step is -6.2, which becomes about 0.08.
      f32 delta = angle - twistReference[axis];
      if (delta > kPlayerInputPi)
        delta -= 2 * kPlayerInputPi;
      else if (delta < -kPlayerInputPi)
        delta += 2 * kPlayerInputPi;
      s32& counter = twistCounter[axis];
      // The first axis starts counting afresh when the twist turns; the
      // second only steps.
      if (Turning(delta))
        counter = axis == 0 && counter < 0 ? 1 : counter + 1;
      else if (Turning(-delta))
        counter = axis == 0 ? std::min(counter, 0) - 1 : counter - 1;
      // From zero, the first two turning frames only count; the third makes the count 3 and starts
      // the sum. Later steps too small for Turning leave the count alone but are still summed.
      if (std::abs(counter) > 2 && delta != 0) twistAccumulator[axis] += delta;
      // A speed is set only once the sum exceeds a full turn, and its sign is opposite to the
      // step: 0.1 radians in 1/60 second gives about -344.
      if (std::abs(twistAccumulator[axis]) > 2 * kPlayerInputPi) twistSpeed[axis] = 180 * -delta / kPlayerInputPi / dt;
    } else {
      // Falling to the gate or below ends the twist, so the next one has to build up its count and
      // its full turn again.
      twistAccumulator[axis] = 0;
      twistCounter[axis] = 0;
      twistSpeed[axis] = 0;
    }
    // Followed even while the gate is closed, so a new twist starts from the present angle and not
    // from where the last one ended.
    twistReference[axis] = angle;
  }
}

void PlayerInputMgr::Create() {
  if (mpInstance) return;
  InputMgr::Create();
  mpInstance = new PlayerInputMgr;
  if (!mpInstance) return;
  const PlayerInputDesc* desc = PlayerInputDesc_Find();
  for (int c = 0; c < CHANNELS; ++c) {
    mpInstance->players[c].input = ControllerMgr::mpInstance ? ControllerMgr::mpInstance->channelInput[c] : nullptr;
    mpInstance->players[c].desc = desc;
  }
}

void PlayerInputMgr::Destroy() {
  if (mpInstance) {
    delete mpInstance;
    mpInstance = nullptr;
  }
  // Outside the test, so the input manager is taken down even when no player input instance was
  // made.
  InputMgr::Destroy();
}

void PlayerInputMgr::Update(float dt) {
  if (!mpInstance) return;
  InputMgr::Update(dt);
  if (Overlay::mpOverlay && Overlay::mpOverlay->miSystemConditionCount != 0) return;
  for (int c = 0; c < CHANNELS; ++c) {
    PlayerInput& player = mpInstance->players[c];
    if (!Connected(player)) continue;
    player.Update(dt);
    // This channel's derived values are already new, but its table and callbacks, and the channels
    // after it, are left out this frame.
    if (BootServices_Get().isHomeMenuStart()) break;
    UpdateScriptInput(c);
    RunCallbacks(c, dt);
  }
}

void PlayerInputMgr::UpdateScriptInput(int channel) {
  if (!mpInstance || channel < 0 || channel >= CHANNELS) return;
  const PlayerInput& player = mpInstance->players[channel];
  VM::VMObject* table = InputMgr::GetScriptInput(player.input);
  if (!table) return;
  const Input* in = player.input;
  InputMgr::SetBoolKey(table, KEY_NUNCHUK_SHAKING, (player.nunchukShake & 0x01) != 0);
  InputMgr::SetBoolKey(table, KEY_REMOTE_SHAKING, (player.remoteShake & 0x01) != 0);
  // The held keys are written only while useCurrentButtons is set; otherwise this function leaves
  // them as they are.
  if (InputMgr::mpInstance->useCurrentButtons) {
    InputMgr::SetBoolKey(table, KEY_NUNCHUK_SHAKING_HELD, (player.nunchukShake & 0x02) != 0);
    InputMgr::SetBoolKey(table, KEY_REMOTE_SHAKING_HELD, (player.remoteShake & 0x02) != 0);
  }
  InputMgr::SetVectorKeys(table, kNunchukGestureKeys, in->nunchukGesture);
  InputMgr::SetVectorKeys(table, kRemoteGestureKeys, in->gesture);
  InputMgr::SetNumberKey(table, KEY_MEAN_ACCEL_X, in->meanAccelX);
  InputMgr::SetNumberKey(table, KEY_MEAN_ACCEL_Y, in->meanAccelY);
  InputMgr::SetNumberKey(table, KEY_TWIST_SPEED_1, player.twistSpeed[0]);
  InputMgr::SetNumberKey(table, KEY_TWIST_SPEED_2, player.twistSpeed[1]);
}
