// The input manager: what scripts know of the remotes. Each controller channel
// has a script table refilled every frame from its input record, and up to
// three script callbacks the player input runs; the global "inputmgr" assigns
// players to channels, enables channels, rumbles remotes and plays short
// sounds on their speakers.
#pragma once
#include "core/Mem.h"
#include "platform/Input.h"
#include "script/VM.h"

// The class of the global "inputmgr".
extern VM::VMObject* InputMgr_pClassTable;

class InputMgr {
 public:
  MEM_CLASS_ALLOC

  enum : int { CHANNELS = 4, CALLBACKS = 3 };
  enum : u32 { GLOBAL_ID = 0x7BFAB3F7 };  // "inputmgr"

  static InputMgr* mpInstance;
  // The name of each bit of an input record's button words; "" for bits that
  // name no button.
  static const char* const mInputButtonStrings[32];

  // Once; needs the script machine for its tables and its global.
  static void Create();
  static void Destroy();
  // Reads the remotes (the system layer's update), hands a press with HOME
  // in it to the home menu alone (the channel's other buttons down are taken),
  // then refills the table of every channel with a connected remote.
  static void Update(float dt);
  // Refills the channel's table from its input record; the held keys only
  // with use-current-buttons, the repeat keys only with use-repeat-buttons.
  static void UpdateScriptInput(int channel);
  // The frame's press, but the buttons in `except`, is taken by what it
  // opened: out of the remotes until let go and, at once, out of the tables,
  // so that nothing after it in the frame takes it again.
  static void TakePresses(u32 except);
  // The script table kept for the channel whose input record is given; null
  // when the record is none of the controller manager's four.
  static VM::VMObject* GetScriptInput(const Input* input);

  // Writes one key of a channel table; the player input's keys go the same way.
  static void SetBoolKey(VM::VMObject* table, u32 key, bool on);
  static void SetNumberKey(VM::VMObject* table, u32 key, f32 value);
  static void SetVectorKeys(VM::VMObject* table, const u32 (&keys)[3], const V_t& v);

  VM::VMObject* channelTables[CHANNELS] = {};              // locked
  VM::VMObject* inputCallbacks[CHANNELS][CALLBACKS] = {};  // locked while held
  u8 useCurrentButtons = 0;
  u8 useRepeatButtons = 0;

 private:
  InputMgr() = default;
  ~InputMgr() = default;
};
