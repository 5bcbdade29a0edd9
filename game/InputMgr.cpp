#include "game/InputMgr.h"

#include <iterator>

#include "core/Crc32.h"
#include "core/ReverseCrc32Mgr.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"
#include "sdk/wpad/WPAD.h"

InputMgr* InputMgr::mpInstance = nullptr;
VM::VMObject* InputMgr_pClassTable = nullptr;

// clang-format off
const char* const InputMgr::mInputButtonStrings[32] = {
    /*  0 */ "", "", "", "", "", "", "", "",
    /*  8 */ "shaking_1", "shaking_2", "", "", "btn_minus", "", "", "btn_plus",
    /* 16 */ "", "", "btn_c", "btn_a", "btn_z", "btn_b", "", "",
    /* 24 */ "", "", "btn_two", "btn_one", "dir_down", "dir_right", "dir_up", "dir_left",
};
// clang-format on

namespace {

// A button's keys in a channel's table: true while the bit is in the
// pressed-this-frame, the held or the auto-repeat word.
struct ButtonKeys {
  u32 bit;
  u32 pressed, held, repeat;
};

// By the other rows' rule (name + "_rep") "btn_two"'s repeat key would be the
// key it already uses for held, so its repeat key hashes the longer name.
constexpr u32 kBtnTwoRepeat = 0x42C30071;  // "btn_two_repeat"

// The directions, then the first keys of A and B.
const ButtonKeys kFirstKeys[] = {
    {INPUT_DIR_UP, 0x121E04C6, 0x672F7FA3, 0xDE07C599},     // dir_up
    {INPUT_DIR_RIGHT, 0xDCE586BF, 0x183D889A, 0xA11532A0},  // dir_right
    {INPUT_DIR_DOWN, 0xEEBFC3E9, 0x08897391, 0xB1A1C9AB},   // dir_down
    {INPUT_DIR_LEFT, 0x8827B4BA, 0x9DC66977, 0x24EED34D},   // dir_left
    {INPUT_BTN_A, 0xE585980F, 0x290FABD5, 0x902711EF},      // btn_a
    {INPUT_BTN_B, 0x6CFF61E4, 0xD3D08F4B, 0x6AF83571},      // btn_b
};

// The buttons, A and B by their second keys.
const ButtonKeys kButtonKeys[] = {
    {INPUT_BTN_A, 0x84521284, 0x0B3906AF, 0xB211BC95},       // btn_a
    {INPUT_BTN_B, 0x1D5B433E, 0x4C997C7F, 0xF5B1C645},       // btn_b
    {INPUT_BTN_C, 0x6A5C73A8, 0x71F955CF, 0xC8D1EFF5},       // btn_c
    {INPUT_BTN_Z, 0x0E37DB68, 0x1C09A03C, 0xA5211A06},       // btn_z
    {INPUT_BTN_PLUS, 0xD6C0854A, 0xA3E5E9AF, 0x1ACD5395},    // btn_plus
    {INPUT_BTN_MINUS, 0x6456EF16, 0x650AE87F, 0xDC225245},   // btn_minus
    {INPUT_BTN_ONE, 0x21B7445E, 0xAF545D9E, 0x167CE7A4},     // btn_one
    {INPUT_BTN_TWO, 0x4A1148C9, 0x1DCC6462, kBtnTwoRepeat},  // btn_two
};

enum : u32 {
  KEY_PRESSED_BUT_HOME = 0x020267AF,
  KEY_PRESSED_WITH_HELD = 0x9050FF6A,
  KEY_PRESSED_WITH_REPEAT = 0x29784550,
  KEY_POINTER_DISTANCE = 0x36E5DFBE,
  KEY_STICK_X = 0x90385164,
  KEY_STICK_Y = 0xE73F61F2,
  KEY_ANALOG_3 = 0x08A2BDE4,
};

// x, y, z keys of the remote's and the nunchuk's change of acceleration and
// of the remote's smoothed acceleration.
const u32 kVectorKeys[3][3] = {
    {0x5D5456D9, 0x2A53664F, 0xB35A37F5},
    {0x638126B0, 0x14861626, 0x8D8F479C},
    {0x59B38E39, 0x2EB4BEAF, 0xB7BDEF15},
};

template <size_t N>
void SetKeys(VM::VMObject* table, const ButtonKeys (&rows)[N], u32 ButtonKeys::*key, u32 word) {
  for (const ButtonKeys& row : rows) InputMgr::SetBoolKey(table, row.*key, (word & row.bit) != 0);
}

Input* ChannelInput(int channel) {
  ControllerMgr* controllers = ControllerMgr::mpInstance;
  return controllers && channel >= 0 && channel < InputMgr::CHANNELS ? controllers->channelInput[channel] : nullptr;
}

// ---- "inputmgr" ---------------------------------------------------------------------

// A script number as an integer, by truncation; false for a value that is no
// number or none an integer holds.
bool Whole(int slot, int* out) {
  if (!VM::IsNumber(slot)) return false;
  const f32 f = VM::GetNumber(slot);
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return false;
  *out = int(f);
  return true;
}

// Scripts count channels from 0 here and players from 1; anything else would
// index the tables of four past their end, and changes nothing.
bool ChannelArg(int slot, int* channel) {
  return ControllerMgr::mpInstance && Whole(slot, channel) && *channel >= 0 && *channel < InputMgr::CHANNELS;
}
bool PlayerArg(int slot, int* player) {
  return ControllerMgr::mpInstance && Whole(slot, player) && *player >= 1 && *player <= InputMgr::CHANNELS;
}

// (flag): whether the tables get the held or the repeat keys.
template <u8 InputMgr::*Flag>
void DSetFlag(int, int retSlot) {
  if (InputMgr::mpInstance) InputMgr::mpInstance->*Flag = VMNativeArgs_Flag(1) ? 1 : 0;
  VM::ReturnNil(retSlot);
}

// (channel 1-4, function [, add]): nil clears the channel's three callbacks;
// add 0 removes the function, otherwise it takes the first free slot.
void DSetInputCB(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  InputMgr* mgr = InputMgr::mpInstance;
  int channel = 0;
  if (!mgr || nargs < 3 || !Whole(1, &channel) || channel < 1 || channel > InputMgr::CHANNELS) return;
  VM::VMObject** slots = mgr->inputCallbacks[channel - 1];
  const VM::VarType* value = VM::GetStack(2);
  if (value->type == VM::TYPE_NIL) {
    if (DScriptMgr::HandsMissingFunction("inputmgr:setinputcb")) return;  // not a clear: a function that is not there
    for (int i = 0; i < InputMgr::CALLBACKS; ++i) VM::ReleaseObject(&slots[i]);
    return;
  }
  VM::VMObject* function = DScriptMgr::HandedFunction(nargs, 2, "inputmgr:setinputcb");
  if (!function) return;
  int add = 1;
  if (nargs > 3 && !Whole(3, &add)) add = VMNativeArgs_Flag(3) ? 1 : 0;
  for (int i = 0; i < InputMgr::CALLBACKS; ++i) {
    if (slots[i] != function) continue;
    if (add == 0) {
      VM::ReleaseObject(&slots[i]);
    } else {
      const u32 name = VM::GetFunctionName(function);
      VM::Error("inputmgr:setinputcb - trying to add inputcb [%s] that's already being used.\n",
                Ostvale::ReverseCrc32MgrSingleton::Instance()->Get(Ostvale::Crc32(int(name))));
    }
    return;
  }
  // Removing a function the channel does not hold leaves the slots alone.
  if (add == 0) return;
  for (int i = 0; i < InputMgr::CALLBACKS; ++i) {
    if (slots[i]) continue;
    VM::LockObject(function);
    slots[i] = function;
    return;
  }
  VM::Error("inputmgr:setinputcb - inputcb is full (max = %d).\n", int(InputMgr::CALLBACKS));
}

// An operation of the controller manager on all its channels or players.
template <void (ControllerMgr::*Op)()>
void DControllers(int, int retSlot) {
  if (ControllerMgr::mpInstance) (ControllerMgr::mpInstance->*Op)();
  VM::ReturnNil(retSlot);
}

// (channel): an operation of the controller manager on one channel.
template <void (ControllerMgr::*Op)(int)>
void DChannel(int, int retSlot) {
  int channel = 0;
  if (ChannelArg(1, &channel)) (ControllerMgr::mpInstance->*Op)(channel);
  VM::ReturnNil(retSlot);
}

// (player, channel); the controller manager refuses a player outside 1 to 4.
void DAssignPlayerToChannel(int, int retSlot) {
  int player = 0, channel = 0;
  if (ChannelArg(2, &channel) && Whole(1, &player)) ControllerMgr::mpInstance->AssignPlayerToChannel(player, channel);
  VM::ReturnNil(retSlot);
}

void DAutoAssignPlayersToChannels(int, int retSlot) {
  int count = 0;
  if (ControllerMgr::mpInstance && Whole(1, &count)) ControllerMgr::mpInstance->AutoAssignPlayersToChannels(count);
  VM::ReturnNil(retSlot);
}

void DUnassignPlayer(int, int retSlot) {
  int player = 0;
  if (PlayerArg(1, &player)) ControllerMgr::mpInstance->UnassignPlayerInput(player - 1);
  VM::ReturnNil(retSlot);
}

void DGetNumConnectedControllers(int, int retSlot) {
  VM::ReturnNumber(retSlot,
                   ControllerMgr::mpInstance ? f32(ControllerMgr::mpInstance->GetNumConnectedControllers()) : 0.0f);
}

void DGetPlayerChannel(int, int retSlot) {
  int player = 0;
  if (PlayerArg(1, &player))
    VM::ReturnNumber(retSlot, f32(ControllerMgr::mpInstance->playerChannel[player - 1]));
  else
    VM::ReturnNil(retSlot);
}

// (player, strength, duration), for a player with a remote.
void DRumble(int, int retSlot) {
  int player = 0;
  if (PlayerArg(1, &player))
    if (Input* input = ControllerMgr::mpInstance->playerInput[player - 1])
      Input_Rumble(input, VM::GetNumber(2), VM::GetNumber(3));
  VM::ReturnNil(retSlot);
}

void DIsChannelConnected(int, int retSlot) {
  int channel = 0;
  if (ChannelArg(1, &channel))
    VM::ReturnNumber(retSlot, f32(ControllerMgr::mpInstance->IsChannelConnected(channel)));
  else
    VM::ReturnNil(retSlot);
}

// (player, flag): the left-handed bit of the player's input record.
void DSetWiiRemoteLeftHand(int, int retSlot) {
  int player = 0;
  if (PlayerArg(1, &player)) {
    if (Input* input = ControllerMgr::mpInstance->playerInput[player - 1]) {
      if (VMNativeArgs_Flag(2))
        input->flags = u16(input->flags | INPUT_LEFT_HANDED);
      else
        input->flags = u16(input->flags & ~INPUT_LEFT_HANDED);
    }
  }
  VM::ReturnNil(retSlot);
}

// The speaker sounds scripts can name; a remote takes the first six bytes of
// each as a stream.
struct SpeakerSound {
  u32 id;
  u8 data[20];
};
const SpeakerSound kSpeakerSounds[] = {
    {0xA47083A4, {0x8A, 0x03, 0x81, 0xF0, 0xF0, 0x0F, 0x0F, 0x18, 0x18, 0xAA,
                  0xAA, 0x55, 0x55, 0xF0, 0xF0, 0x0F, 0x0F, 0x81, 0x81, 0xFF}},  // "Open"
    {0x130181C4, {0x8A, 0x02, 0x81, 0xF0, 0xF0, 0x0F, 0x0F, 0x18, 0x18, 0xAA,
                  0xAA, 0x55, 0x55, 0xF0, 0xF0, 0x0F, 0x0F, 0x81, 0x81, 0xFF}},  // "CLOSE"
    {0x323895DD, {0x8A, 0x01, 0x81, 0xF0, 0xF0, 0x0F, 0x0F, 0x18, 0x18, 0xAA,
                  0xAA, 0x55, 0x55, 0xF0, 0xF0, 0x0F, 0x0F, 0x81, 0x81, 0xFF}},
};
enum : u16 { SPEAKER_BYTES_SENT = 6 };

// (sound id, channel 0-3).
void DSendWiiSpeakerData(int, int retSlot) {
  int channel = 0;
  const u32 id = VM::GetUserdata(1);
  if (ChannelArg(2, &channel)) {
    for (const SpeakerSound& sound : kSpeakerSounds)
      if (sound.id == id) WPADSendStreamData(channel, sound.data, SPEAKER_BYTES_SENT);
  }
  VM::ReturnNil(retSlot);
}

const DScriptMethod kInputMgrMethods[] = {
    {"scriptusecurrentbuttons", 2, DSetFlag<&InputMgr::useCurrentButtons>, nullptr, "a"},
    {"scriptuserepeatbuttons", 2, DSetFlag<&InputMgr::useRepeatButtons>, nullptr, "a"},
    {"setinputcb", -1, DSetInputCB, nullptr, "na|a"},
    {"enablechannel", 2, DChannel<&ControllerMgr::EnableChannel>, nullptr, "n"},
    {"enableallchannels", 1, DControllers<&ControllerMgr::EnableAllChannels>, nullptr, ""},
    {"disablechannel", 2, DChannel<&ControllerMgr::DisableChannel>, nullptr, "n"},
    {"disableunusedchannels", 1, DControllers<&ControllerMgr::DisableUnusedChannels>, nullptr, ""},
    {"assignplayertochannel", 3, DAssignPlayerToChannel, nullptr, "nn"},
    {"autoassignplayerstochannels", 2, DAutoAssignPlayersToChannels, nullptr, "n"},
    {"unassignallplayers", 1, DControllers<&ControllerMgr::UnassignPlayerInputs>, nullptr, ""},
    {"unassignplayer", 2, DUnassignPlayer, nullptr, "n"},
    {"getnumconnectedcontrollers", 1, DGetNumConnectedControllers, nullptr, ""},
    {"getplayerchannel", 2, DGetPlayerChannel, nullptr, "n"},
    {"rumble", 4, DRumble, nullptr, "nnn"},
    {"stoprumble", 1, DControllers<&ControllerMgr::StopRumbling>, nullptr, ""},
    {"ischannelconnected", 2, DIsChannelConnected, nullptr, "n"},
    {"setwiiremotelefthand", 3, DSetWiiRemoteLeftHand, nullptr, "na"},
    {"sendwiispeakerdata", 3, DSendWiiSpeakerData, nullptr, "un"},
};
DSCRIPT_NATIVES("inputmgr", kInputMgrMethods);

}  // namespace

void InputMgr::Create() {
  if (mpInstance) return;
  mpInstance = new InputMgr;
  if (!mpInstance) return;
  if (!VM::maObjects) {
    OSReport("InputMgr::Create: there is no script machine; the channels have no tables\n");
    return;
  }
  for (VM::VMObject*& table : mpInstance->channelTables) {
    table = VM::NewTable(nullptr);
    if (table) VM::LockObject(table);
  }
  if (!InputMgr_pClassTable)
    InputMgr_pClassTable = DScriptMgr::NewClassTable("inputmgr", kInputMgrMethods, int(std::size(kInputMgrMethods)));
  if (!InputMgr_pClassTable) return;
  if (VM::VMObject* global = VM::NewTable(InputMgr_pClassTable)) VM::SetVarTable(GLOBAL_ID, global);
}

void InputMgr::Destroy() {
  if (!mpInstance) return;
  if (VM::maObjects) {
    for (VM::VMObject* table : mpInstance->channelTables)
      if (table) VM::UnlockObject(table);
    for (auto& slots : mpInstance->inputCallbacks)
      for (VM::VMObject*& function : slots) VM::ReleaseObject(&function);
    if (InputMgr_pClassTable) VM::UnlockObject(InputMgr_pClassTable);
  }
  InputMgr_pClassTable = nullptr;
  delete mpInstance;
  mpInstance = nullptr;
}

// HOME first: a press with HOME in it is the home menu's, which the frame
// loop opens once the game's frame has run. Nothing in the game, read after
// this, takes the press's other buttons, nor a button held with it (a shot,
// a menu's choice that would close it in the same frame).
void InputMgr::Update(float dt) {
  System_Update(dt);
  if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->TakeButtonsWithHome();
  for (int c = 0; c < CHANNELS; ++c)
    if (ControllerMgr::mpInstance && ControllerMgr::mpInstance->IsChannelConnected(c)) UpdateScriptInput(c);
}

void InputMgr::UpdateScriptInput(int channel) {
  Input* in = ChannelInput(channel);
  VM::VMObject* table = mpInstance && in ? mpInstance->channelTables[channel] : nullptr;
  if (!table) return;
  const bool held = mpInstance->useCurrentButtons != 0;
  const bool repeat = mpInstance->useRepeatButtons != 0;
  SetKeys(table, kFirstKeys, &ButtonKeys::pressed, in->pressed);
  SetBoolKey(table, KEY_PRESSED_BUT_HOME, (in->pressed & ~INPUT_HOME) != 0);
  SetVectorKeys(table, kVectorKeys[0], in->accelDelta);
  SetVectorKeys(table, kVectorKeys[1], in->nunchukAccelDelta);
  SetVectorKeys(table, kVectorKeys[2], in->accel[0]);
  SetNumberKey(table, KEY_STICK_X, in->axes[0].current);
  SetNumberKey(table, KEY_STICK_Y, in->axes[1].current);
  SetNumberKey(table, KEY_ANALOG_3, in->analog[2]);
  if (held) {
    SetKeys(table, kFirstKeys, &ButtonKeys::held, in->held);
    SetBoolKey(table, KEY_PRESSED_WITH_HELD, in->pressed != 0);
  }
  if (repeat) {
    SetKeys(table, kFirstKeys, &ButtonKeys::repeat, in->repeat);
    SetBoolKey(table, KEY_PRESSED_WITH_REPEAT, in->pressed != 0);
  }
  SetNumberKey(table, KEY_POINTER_DISTANCE, in->pointerDistance);
  SetKeys(table, kButtonKeys, &ButtonKeys::pressed, in->pressed);
  if (held) SetKeys(table, kButtonKeys, &ButtonKeys::held, in->held);
  if (repeat) SetKeys(table, kButtonKeys, &ButtonKeys::repeat, in->repeat);
}

void InputMgr::TakePresses(u32 except) {
  ControllerMgr* controllers = ControllerMgr::mpInstance;
  if (!controllers) return;
  controllers->TakePresses(except);
  for (int c = 0; c < CHANNELS; ++c)
    if (controllers->IsChannelConnected(c)) UpdateScriptInput(c);
}

VM::VMObject* InputMgr::GetScriptInput(const Input* input) {
  if (!mpInstance || !input) return nullptr;
  for (int c = 0; c < CHANNELS; ++c)
    if (ChannelInput(c) == input) return mpInstance->channelTables[c];
  return nullptr;
}

void InputMgr::SetBoolKey(VM::VMObject* table, u32 key, bool on) {
  VM::VarType v;
  VM::SetBool(&v, on ? 1 : 0);
  VM::SetTableVar(table, key, &v);
}

void InputMgr::SetNumberKey(VM::VMObject* table, u32 key, f32 value) {
  VM::VarType v;
  VM::SetNumber(&v, value);
  VM::SetTableVar(table, key, &v);
}

void InputMgr::SetVectorKeys(VM::VMObject* table, const u32 (&keys)[3], const V_t& v) {
  SetNumberKey(table, keys[0], v.x);
  SetNumberKey(table, keys[1], v.y);
  SetNumberKey(table, keys[2], v.z);
}
