/*
 * Reads the remotes through KPAD and WPAD and turns each enabled channel's samples into that
 * channel's Input once per update. Connection callbacks set connectFlag, which seeds the frame's
 * Reading; probe results and samples then refine it before it goes to Input_Update, and the rumble
 * motor runs last. Players are a separate layer: they point at channel inputs and can be moved
 * between channels. The instance must exist before CreateInternal sets up the libraries, and
 * DestroyInternal must run before DestroyInstance, because the destructor frees only the channel
 * inputs.
 */
#include "platform/ControllerMgr.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/DebugPrint.h"
#include "sdk/nand/NAND.h"
#include "sdk/os/OS.h"
#include "sdk/wpad/WPAD.h"

ControllerMgr* ControllerMgr::mpInstance = nullptr;

namespace {

constexpr Align_t kInstanceAlign = 6;
constexpr u32 kNoDataFrames = 10;  // frames without data before the buttons are let go
constexpr u32 kBusyFrames = 10;    // frames a busy remote still counts as connected
constexpr u32 kCorruptFrames = 2;  // frames a corrupt sample keeps the old device type
// Updates after the connecting one during which the device type still reads as the nunchuk.
constexpr u32 kSettleUpdates = 30;
constexpr f32 kTwoPi = 6.2831853f;

// The remote's held word to the program's button bits; other bits drop.
const u32 kButtonMap[][2] = {
    {KPAD_BUTTON_LEFT, INPUT_DIR_LEFT}, {KPAD_BUTTON_RIGHT, INPUT_DIR_RIGHT}, {KPAD_BUTTON_UP, INPUT_DIR_UP},
    {KPAD_BUTTON_DOWN, INPUT_DIR_DOWN}, {KPAD_BUTTON_A, INPUT_BTN_A},         {KPAD_BUTTON_B, INPUT_BTN_B},
    {KPAD_BUTTON_PLUS, INPUT_BTN_PLUS}, {KPAD_BUTTON_MINUS, INPUT_BTN_MINUS}, {KPAD_BUTTON_1, INPUT_BTN_ONE},
    {KPAD_BUTTON_2, INPUT_BTN_TWO},     {KPAD_BUTTON_HOME, INPUT_HOME},
};

u32 MapButtons(u32 held) {
  u32 out = 0;
  for (const auto& row : kButtonMap)
    if (held & row[0]) out |= row[1];
  return out;
}

// Device types whose samples are used. ReadSamples marks a channel with any other type as not
// connected and leaves its buttons at 0.
bool ReadableType(u8 type) {
  switch (type) {
    case WPAD_DEV_REMOTE:
    case WPAD_DEV_NUNCHUK:
    case WPAD_DEV_OTHER:
    case WPAD_DEV_FUTURE:
    case WPAD_DEV_UNSUPPORTED:
    case WPAD_DEV_SENSING:
      return true;
    default:
      return false;
  }
}

// WPAD's own working memory comes from the second heap through this pair; the 1 returned by the
// deallocator reports success.
void* MemoryAllocator(u32 size) { return _Mem2_Alloc(size); }
u8 MemoryDeallocator(void* block) {
  Mem_Free(block);
  return 1;
}

void OnConnect(s32 channel, s32 reason) { ControllerMgr::ConnectCallback(channel, reason); }

// Channels count from 0 and players from 1, so the player tables are indexed by player - 1, and a
// 0 in channelPlayer means no player.
bool IsChannel(int channel) { return channel >= 0 && channel < int(ControllerMgr::CHANNELS); }
bool IsPlayer(int player) { return player >= 1 && player <= int(ControllerMgr::CHANNELS); }

// What one channel's samples said this frame.
struct Reading {
  int connected = 0;
  u16 deviceType = WPAD_DEV_NONE;
  // False leaves the Input's held state as it is and refreshes only its edges; the other fields
  // are then used for the connection bookkeeping alone.
  bool full = true;
  u32 buttons = 0;
  int pointerValid = 0;
  f32 x = 0, y = 0, distance = 0, horizonX = 0, horizonY = 0;
};

// Means of the samples that see the sensor bar.
void ReadSamples(const KPADStatus* samples, int n, Reading* r) {
  r->deviceType = samples[0].devType;
  r->connected = 1;
  if (!ReadableType(samples[0].devType)) {
    r->connected = 0;
    return;
  }
  // Buttons and device type come from the first sample, which is KPAD's newest; only the pointer
  // values are averaged.
  r->buttons = MapButtons(samples[0].held);
  int seen = 0;
  for (int i = 0; i < n; ++i) {
    const KPADStatus& s = samples[i];
    if (s.pointerValid <= 0) continue;
    ++seen;
    r->pointerValid = 1;
    r->x += s.pos.x;
    r->y += s.pos.y;
    r->distance += s.dist;
    r->horizonX += s.horizon.x;
    r->horizonY += s.horizon.y;
  }
  // Samples that miss the sensor bar are left out of the divisor: x of 0.1, 0.2 and 0.3 with a
  // fourth sample invalid gives 0.2, not 0.15. With none valid the values stay 0 and pointerValid
  // stays 0.
  if (seen > 0) {
    const f32 inv = 1.0f / f32(seen);
    r->x *= inv;
    r->y *= inv;
    r->distance *= inv;
    r->horizonX *= inv;
    r->horizonY *= inv;
  }
}

}  // namespace

ControllerMgr::ControllerMgr() {
  for (u32 c = 0; c < CHANNELS; ++c) channelInput[c] = Input_New(INPUT_TYPE_1, int(c));
}

ControllerMgr::~ControllerMgr() {
  for (Input*& input : channelInput) {
    Input_Delete(input);
    input = nullptr;
  }
}

void ControllerMgr::CreateInstance() {
  if (mpInstance) return;
  void* block = _Mem_AllocAlign(sizeof(ControllerMgr), kInstanceAlign);
  if (!block) {
    OSReport("ControllerMgr: no room for the controller manager\n");
    return;
  }
  // Built in place in an aligned heap block, so DestroyInstance has to call the destructor itself
  // before freeing the block.
  mpInstance = new (block) ControllerMgr();
}

void ControllerMgr::DestroyInstance() {
  if (!mpInstance) return;
  ControllerMgr* mgr = mpInstance;
  // Cleared before the teardown, so that ConnectCallback finds no manager and returns instead of
  // using one being taken apart.
  mpInstance = nullptr;
  mgr->~ControllerMgr();
  Mem_Free(mgr);
}

void ControllerMgr::CreateInternal(void* requireExtension) {
  // The pointer serves only as a yes or no. Bit 0 makes CheckAllPlayerControllers demand a nunchuk
  // as well as a connection.
  flags = requireExtension ? 1u : 0u;
  // Comes before KPADInit, which brings up WPAD and with it the need for this memory.
  WPADRegisterAllocator(MemoryAllocator, MemoryDeallocator);
  KPADInit();
  NANDInit();
  KPADReset();
  for (u32 c = 0; c < CHANNELS; ++c) {
    connectFlag[c] = 0;
    // Play radius 0 and sensitivity 1 leave the motion unfiltered until
    // WiiControllerDescriptorReady brings other values.
    KPADSetPosParam(s32(c), 0, 1);
    KPADSetHoriParam(s32(c), 0, 1);
    KPADSetDistParam(s32(c), 0, 1);
    KPADSetAccParam(s32(c), 0, 1);
    KPADSetConnectCallback(s32(c), OnConnect);
    busyCount[c] = corruptCount[c] = noDataCount[c] = wasConnected[c] = settleCount[c] = 0;
  }
  extraInput = Input_New(INPUT_TYPE_2, 4);
  if (extraInput) extraInput->flags &= u16(~(INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS));
  keyboard = Keyboard_New();
  EnableAllChannels();
  // Player 1 starts on channel 0, which also makes that channel the main input.
  // AutoAssignPlayersToChannels drops this pairing before making its own.
  AssignPlayerToChannel(1, 0);
}

// Motors are stopped while the channel inputs still exist, since their flags tell which ones are
// running. A motor left on would keep shaking after the manager is gone.
void ControllerMgr::DestroyInternal() {
  for (u32 c = 0; c < CHANNELS; ++c) {
    Input* in = channelInput[c];
    if (!in || !(in->flags & INPUT_MOTOR_ON)) continue;
    WPADControlMotor(s32(c), WPAD_MOTOR_STOP);
    in->flags = u16(in->flags & ~INPUT_MOTOR_ON);
  }
  Input_Delete(extraInput);
  extraInput = nullptr;
  Keyboard_Delete(keyboard);
  keyboard = nullptr;
}

void ControllerMgr::Update(float dt) {
  for (u32 c = 0; c < CHANNELS; ++c) {
    if (enabledChannels & (1u << c)) UpdateChannel(c, dt);
  }
}

namespace {

// Each press the game is handed, in the frame it is handed: the log then
// says which state a press met and what followed it.
void SayPresses(u32 c, u32 pressed) {
  static const struct {
    u32 bit;
    const char* name;
  } kNames[] = {{INPUT_BTN_A, "a"},   {INPUT_BTN_B, "b"},       {INPUT_BTN_ONE, "1"},
                {INPUT_BTN_TWO, "2"}, {INPUT_BTN_PLUS, "plus"}, {INPUT_BTN_MINUS, "minus"},
                {INPUT_HOME, "home"}, {INPUT_DIR_LEFT, "left"}, {INPUT_DIR_RIGHT, "right"},
                {INPUT_DIR_UP, "up"}, {INPUT_DIR_DOWN, "down"}};
  if (pressed == 0) return;
  // All eleven names with their spaces take 42 characters, so the buffer has room to spare;
  // lengthen it if the table grows a lot.
  char names[96] = "";
  for (const auto& n : kNames) {
    if (!(pressed & n.bit)) continue;
    if (names[0]) std::strncat(names, " ", sizeof names - std::strlen(names) - 1);
    std::strncat(names, n.name, sizeof names - std::strlen(names) - 1);
  }
  DbgPrintf("ControllerMgr: remote %u pressed %s\n", c + 1, names);
}

}  // namespace

void ControllerMgr::UpdateChannel(u32 c, float dt) {
  Input* in = channelInput[c];
  if (!in) return;
  Reading r;
  // The callback's word is the starting point, and the last known device type stands in until a
  // sample or probe says otherwise.
  if (connectFlag[c]) {
    r.connected = 1;
    r.deviceType = in->deviceType;
  }
  KPADStatus* buffer = samples[c];
  const s32 n = KPADRead(s32(c), buffer, SAMPLES);
  // Without samples, the first nine frames in a row refresh edges only. From the tenth on the full
  // update runs with no buttons, which lets go of whatever was held, while the connection still
  // follows connectFlag.
  if (n <= 0) {
    std::memset(&buffer[0], 0, sizeof buffer[0]);
    // A dropped frame or two must not let go of held buttons.
    if (++noDataCount[c] < kNoDataFrames) r.full = false;
  } else {
    noDataCount[c] = 0;
    u32 type = 0;
    switch (WPADProbe(s32(c), &type)) {
      case WPAD_ERR_NONE:
        // Only a probe without error restarts these two counts; a corrupt probe reads the samples
        // too but leaves the counts running.
        busyCount[c] = corruptCount[c] = 0;
        ReadSamples(buffer, n, &r);
        break;
      case WPAD_ERR_CORRUPT:
        ReadSamples(buffer, n, &r);
        break;
      case WPAD_ERR_LINK:
        // A link error keeps the held buttons. The transfer and busy cases below run the full
        // update with no buttons instead.
        r.full = false;
        r.connected = 1;
        r.deviceType = in->deviceType;
        break;
      case WPAD_ERR_TRANSFER:
        r.connected = 1;
        r.deviceType = in->deviceType;
        break;
      case WPAD_ERR_BUSY:
        // Busy probes 1 to 10 still count as connected; the eleventh without a good probe between
        // them reports the remote as gone.
        if (++busyCount[c] <= kBusyFrames) {
          r.connected = 1;
          r.deviceType = in->deviceType;
        } else {
          r.connected = 0;
        }
        break;
      case WPAD_ERR_NO_REMOTE:
        r.connected = 0;
        break;
      default:
        break;
    }
    // The sample's own error is checked apart from the probe's. It overrides a device type that
    // ReadSamples could not accept, so one garbled sample does not look like a disconnection.
    if (buffer[0].err == WPAD_ERR_CORRUPT) {
      r.connected = 1;
      if (++corruptCount[c] <= kCorruptFrames) r.deviceType = in->deviceType;
    }
  }
  // Whatever is attached, a fresh connection reads as the nunchuk for a while.
  if (!wasConnected[c]) {
    // The connecting update and the 30 after it report a nunchuk. This keeps
    // CheckAllPlayerControllers from complaining about a missing one before the real type has had
    // time to arrive.
    settleCount[c] = 0;
    if (r.connected) r.deviceType = WPAD_DEV_NUNCHUK;
  } else if (settleCount[c] < kSettleUpdates) {
    ++settleCount[c];
    r.deviceType = WPAD_DEV_NUNCHUK;
  }
  // Stored after the settling test above, which needs last update's value.
  wasConnected[c] = u32(r.connected);

  if (r.full) {
    // A full buffer means samples were lost: no motion from it this frame.
    const int motionSamples = n == s32(SAMPLES) || n < 0 ? 0 : n;
    // Turns the horizon vector into a roll from 0 up to, but not including, a full turn. A level
    // (1, 0) gives 0 and (0, 1) gives about 4.71. With no valid pointer the vector is (0, 0),
    // which also gives 0.
    const f32 roll = std::fmod(kTwoPi - std::atan2(r.horizonY, r.horizonX), kTwoPi);
    float axes[4] = {0, 0, 0, 0};
    Input_Update(in, r.connected, dt, axes, nullptr, r.buttons, nullptr, 0, 0, roll, 0, r.pointerValid, r.x, r.y,
                 r.deviceType, r.distance, buffer, motionSamples);
  } else {
    Input_UpdateEdgeOnly(in);
  }
  SayPresses(c, in->pressed);
  // Runs after either kind of update, so the motor's phases keep their time through frames without
  // data.
  RunMotor(c, dt);
}

// The motor runs `rumbleDuty` of every half second while rumble time is left.
void ControllerMgr::RunMotor(u32 c, float dt) {
  Input* in = channelInput[c];
  if (!(in->flags & INPUT_RUMBLE_ALLOWED)) return;
  // Time left in the present phase, on or off, held at 0 once it has run out.
  in->motorTimer = in->motorTimer - dt > 0 ? in->motorTimer - dt : 0;
  if (!(in->flags & INPUT_MOTOR_ON)) {
    if (in->rumbleTime > 0 && in->motorTimer <= 0) {
      WPADControlMotor(s32(c), WPAD_MOTOR_RUMBLE);
      in->flags |= INPUT_MOTOR_ON;
      // With a duty of 0.25 the motor is on for 0.125 s and then off for 0.375 s, each stretched
      // to the next update.
      in->motorTimer = 0.5f * in->rumbleDuty;
    }
  } else if (in->rumbleTime <= 0 || in->motorTimer <= 0) {
    // Rumble time running out ends the on phase at once, without waiting for the timer.
    WPADControlMotor(s32(c), WPAD_MOTOR_STOP);
    in->flags = u16(in->flags & ~INPUT_MOTOR_ON);
    in->motorTimer = 0.5f * (1 - in->rumbleDuty);
  }
}

void ControllerMgr::ConnectCallback(long channel, long reason) {
  ControllerMgr* mgr = mpInstance;
  if (!mgr || !IsChannel(int(channel))) return;
  // A remote that connects on a disabled channel is turned away here, so disabling a channel also
  // holds for later connections.
  if (!(mgr->enabledChannels & (1u << channel))) {
    mgr->connectFlag[channel] = 0;
    WPADDisconnect(s32(channel));
    return;
  }
  mgr->connectFlag[channel] = reason == WPAD_CONNECTED ? 1 : 0;
}

// One descriptor sets all channels alike, replacing the neutral values from CreateInternal.
void ControllerMgr::WiiControllerDescriptorReady(WiiInputDesc* desc) {
  if (!desc) return;
  for (u32 c = 0; c < CHANNELS; ++c) {
    KPADSetAccParam(s32(c), desc->accel.playRadius, desc->accel.sensitivity);
    KPADSetPosParam(s32(c), desc->cursor.playRadius, desc->cursor.sensitivity);
    KPADSetHoriParam(s32(c), desc->horizon.playRadius, desc->horizon.sensitivity);
    KPADSetDistParam(s32(c), desc->distance.playRadius, desc->distance.sensitivity);
  }
  KPADSetObjInterval(desc->emitterDistance);
  KPADReset();
}

// Returns 1 when no assigned player has a problem, which includes having no players at all.
// Otherwise it fills status for the lowest-numbered failing player and returns 0; on success
// status is not written.
int ControllerMgr::CheckAllPlayerControllers(ControllerStatus& status) {
  for (u32 p = 0; p < CHANNELS; ++p) {
    const Input* in = playerInput[p];
    if (!in) continue;
    u32 failure = 0;
    if (in->state == 0) {
      failure = STATUS_NOT_CONNECTED;
    } else if (flags & 1) {
      if (in->deviceType == WPAD_DEV_UNSUPPORTED) {
        failure = STATUS_UNSUPPORTED;
      } else if (in->deviceType != WPAD_DEV_NUNCHUK && in->deviceType != WPAD_DEV_NONE) {
        failure = STATUS_NO_NUNCHUK;
      }
    }
    if (failure) {
      status.player = s32(p + 1);
      status.status = failure;
      return 0;
    }
  }
  return 1;
}

// Clearing the rumble time matters as much as the stop command: with time left, RunMotor would
// start the motor again on a later update.
void ControllerMgr::StopRumbling() {
  for (u32 c = 0; c < CHANNELS; ++c) {
    Input* in = channelInput[c];
    if (!in) continue;
    in->rumbleTime = 0;
    WPADControlMotor(s32(c), WPAD_MOTOR_STOP);
    in->flags = u16(in->flags & ~INPUT_MOTOR_ON);
  }
}

void ControllerMgr::ClearChannelInputs() {
  for (Input* in : channelInput) {
    if (!in) continue;
    Input_Clear(in);
    Input_ClearEdge(in);
  }
}

void ControllerMgr::TakePresses(u32 except) {
  for (Input* in : channelInput)
    if (in) Input_Take(in, in->pressed & ~except, true);
}

void ControllerMgr::TakeButtonsWithHome() {
  for (Input* in : channelInput)
    if (in && (in->pressed & INPUT_HOME)) Input_Take(in, in->raw & ~INPUT_HOME, true);
}

void ControllerMgr::TakeButtonsDown() {
  for (Input* in : channelInput)
    if (in) Input_Take(in, in->raw, false);
}

void ControllerMgr::EnableChannel(int channel) {
  if (IsChannel(channel)) enabledChannels |= 1u << channel;
}

void ControllerMgr::EnableAllChannels() { enabledChannels |= 0xF; }

void ControllerMgr::DisableChannel(int channel) {
  if (!IsChannel(channel)) return;
  // The bit goes before the disconnect, so a callback that follows already sees the channel as
  // disabled. A player assigned to the channel stays assigned.
  enabledChannels &= ~(1u << channel);
  connectFlag[channel] = 0;
  WPADDisconnect(channel);
}

// Call this once players are assigned; with nobody assigned it disconnects every enabled channel.
void ControllerMgr::DisableUnusedChannels() {
  for (u32 c = 0; c < CHANNELS; ++c) {
    const u32 bit = 1u << c;
    if ((enabledChannels & bit) && !(assignedChannels & bit)) DisableChannel(int(c));
  }
}

// Goes by the Input's state, as of its last update, not by connectFlag, so a new connection shows
// only after the next Update.
int ControllerMgr::IsChannelConnected(int channel) {
  return IsChannel(channel) && channelInput[channel] && channelInput[channel]->state != 0 ? 1 : 0;
}

int ControllerMgr::GetNumConnectedControllers() {
  int n = 0;
  for (u32 c = 0; c < CHANNELS; ++c) n += IsChannelConnected(int(c));
  return n;
}

// Returns CHANNELS when the input belongs to no channel. A null input could match an empty slot,
// which is why the callers test for null as well.
u32 ControllerMgr::ChannelOf(const Input* input) const {
  u32 c = 0;
  while (c < CHANNELS && channelInput[c] != input) ++c;
  return c;
}

void ControllerMgr::TurnWiiPointerOn(Input* input) {
  const u32 c = ChannelOf(input);
  if (input && c < CHANNELS) KPADEnableDPD(s32(c));
}

void ControllerMgr::TurnWiiPointerOff(Input* input) {
  const u32 c = ChannelOf(input);
  if (input && c < CHANNELS) KPADDisableDPD(s32(c));
}

void ControllerMgr::TurnAllWiiPointersOff() {
  for (u32 c = 0; c < CHANNELS; ++c) KPADDisableDPD(s32(c));
}

// The previous channel keeps its player entry, and another player on the
// same channel stays there.
void ControllerMgr::AssignPlayerToChannel(int player, int channel) {
  if (!IsPlayer(player) || !IsChannel(channel)) {
    OSReport("ControllerMgr: no player %d or channel %d to assign\n", player, channel);
    return;
  }
  // The first assignment since UnassignPlayerInputs decides the main input and player; later ones
  // leave them alone.
  if (playerCount == 0) {
    mainInput = channelInput[channel];
    mainPlayer = u8(player);
  }
  const s32 previous = playerChannel[player - 1];
  // The old bit is cleared before the new one is set, so assigning a player to the same channel
  // again leaves it marked. Moving player 1 from channel 0 to 2 turns the mask from 0001 into
  // 0100.
  if (previous >= 0) assignedChannels &= ~(1u << previous);
  channelPlayer[channel] = player;
  playerChannel[player - 1] = channel;
  playerInput[player - 1] = channelInput[channel];
  assignedChannels |= 1u << channel;
  ++playerCount;
}

// Connected channels get players in rising order: with channels 0 and 2 connected and two wanted,
// player 1 gets 0 and player 2 gets 2. Returns 1 only if the wanted number was reached.
int ControllerMgr::AutoAssignPlayersToChannels(int wanted) {
  UnassignPlayerInputs();
  for (u32 c = 0; c < CHANNELS; ++c) {
    if (playerCount < wanted && IsChannelConnected(int(c))) AssignPlayerToChannel(playerCount + 1, int(c));
  }
  // Reached when nothing was connected: mainInput stays null, as playerInput[0] was cleared above,
  // and mainPlayer becomes 1. Callers must expect the null.
  if (!mainInput) {
    mainInput = playerInput[0];
    mainPlayer = 1;
  }
  return playerCount == wanted ? 1 : 0;
}

void ControllerMgr::UnassignPlayerInputs() {
  for (u32 p = 0; p < CHANNELS; ++p) UnassignPlayerInput(int(p));
  assignedChannels = 0;
  mainInput = nullptr;
  mainPlayer = 0;
  playerCount = 0;
}

// Takes an index from 0, not a player number. It leaves playerCount and the main input as they
// are; UnassignPlayerInputs resets those.
void ControllerMgr::UnassignPlayerInput(int index) {
  if (index < 0 || index >= int(CHANNELS) || playerChannel[index] < 0) return;
  const s32 c = playerChannel[index];
  channelPlayer[c] = 0;
  assignedChannels &= ~(1u << c);
  playerChannel[index] = -1;
  playerInput[index] = nullptr;
}
