// A status script for the save-game tests. It records every message the
// machine sends (title, A, B, text) and answers it on the next frame with
// savegame:doaction and the choice the test queued; the callbacks it sets
// report what they were called with.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "save/SaveGame.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/Stage.h"

struct Msg {
  u32 title, a, b, text;
  bool operator==(const Msg& o) const { return title == o.title && a == o.a && b == o.b && text == o.text; }
};
inline void PrintTo(const Msg& m, std::ostream* os) {
  *os << std::hex << "(" << m.title << "," << m.a << "," << m.b << "," << m.text << ")";
}

// Identifiers of the messages.
enum : u32 {
  T_SAVE = 0x5CCB86E9,
  T_LOAD = 0x531D689E,
  T_BOOT = 0xA3DA554D,
  T_DELETE = 0xC99E9CCA,
  T_CHECK = 0xCB54EF52,
  A_RESULT = 0xCBD4FDE3,
  A_SAVE = 0xB9DC3D0C,
  A_LOAD = 0xA7A56467,
  A_LOADED = 0x576038B4,
  A_CREATE = 0x1FD9000A,
  A_DELETING = 0x4D1A50C0,
  B_OVERWRITE = 0xDB89562E,
  B_AUTOSAVE = 0x3A61BE6B,
  B_DELETE_ASK = 0x345C4C5B,
  B_DELETED = 0x0A3098E2,
  B_CHECK = 0x4E4B0CE9,
  B_MESSAGE = 0xB6BD307F,
  X_DONE = 0x907F6D01,
  X_SHORT = 0x442F1581,
  X_DAMAGED = 0x205036AC,
  X_MISSING = 0xCD7164B8,
  X_TITLE_FOUND = 0xE9BEAB4D,
  X_LOADED = 0xD461DB58,
  X_NO_TABLE = 0x9CFBB65C,
  X_CREATE = 0x2E126CD5,
};

// A queued answer that gives no choice: the message only informs.
constexpr int kWait = -1;

inline std::vector<Msg> gMessages;
inline std::deque<int> gAnswers;
inline std::vector<std::string> gCalled;  // "save 1", "delete true", "profiles 6f00dfb2"
inline int gTicks = 0;
inline bool gTickInputNil = true;

inline void StatusScript_Note(int nargs, int retSlot) {
  u32 id[4];
  for (int i = 0; i < 4; ++i) id[i] = i < nargs && VM::IsUserdata(i) ? VM::GetUserdata(i) : 0xFFFFFFFF;
  gMessages.push_back({id[0], id[1], id[2], id[3]});
  VM::ReturnNil(retSlot);
  if (gAnswers.empty()) return;
  const int answer = gAnswers.front();
  gAnswers.pop_front();
  if (answer != kWait) VM::ReturnNumber(retSlot, float(answer));
}

inline void StatusScript_Tick(int nargs, int retSlot) {
  ++gTicks;
  gTickInputNil = nargs == 2 && VM::GetStack(1)->type == VM::TYPE_NIL;
  VM::ReturnNil(retSlot);
}

inline void StatusScript_Called(int nargs, int retSlot) {
  static const char* const kWhat[] = {"?", "save", "delete", "profiles"};
  VM::ReturnNil(retSlot);
  const int what = nargs == 2 && VM::IsNumber(0) ? int(VM::GetNumber(0)) : 0;
  char text[48];
  if (nargs == 2 && VM::IsBool(1))
    std::snprintf(text, sizeof text, "%s %s", kWhat[what & 3], VM::GetBool(1) ? "true" : "false");
  else if (nargs == 2 && VM::IsUserdata(1))
    std::snprintf(text, sizeof text, "%s %x", kWhat[what & 3], VM::GetUserdata(1));
  else
    std::snprintf(text, sizeof text, "%s ?", kWhat[what & 3]);
  gCalled.push_back(text);
}

// The two functions the machine calls carry names whose CRC-32 are its
// identifiers for them.
inline const char kStatusScript[] =
    "function savegame_message_eamemkcmegaeaaaa(title, a, b, text)\n"
    "  sgtest_answer = sgtest_note(title, a, b, text)\n"
    "end\n"
    "function savegame_tick_ackigagmiaeeaaaa(dt, input)\n"
    "  sgtest_tick(dt, input)\n"
    "  if sgtest_answer ~= nil then\n"
    "    local n = sgtest_answer\n"
    "    sgtest_answer = nil\n"
    "    savegame:doaction(n)\n"
    "  end\n"
    "end\n"
    "function sgtest_savecb(v) sgtest_called(1, v) end\n"
    "function sgtest_deletecb(v) sgtest_called(2, v) end\n"
    "function sgtest_profilescb(v) sgtest_called(3, v) end\n"
    "function sgtest_setcallbacks()\n"
    "  savegame:setsavecb(sgtest_savecb)\n"
    "  savegame:setdeletecb(sgtest_deletecb)\n"
    "  savegame:setloadprofilescb(sgtest_profilescb)\n"
    "end\n";

inline u32 StatusScript_Id(const char* name) { return Ostvale::Crc32(name, false).GetValue(); }

// The script machine with the recorder's natives; before the game state.
inline void StatusScript_Up() {
  Stage_Up(STAGE_SCRIPTS, {.scripts = {1024, 64, 512}});
  DScriptMgr::AddFunction("sgtest_note", 4, StatusScript_Note, nullptr);
  DScriptMgr::AddFunction("sgtest_tick", 2, StatusScript_Tick, nullptr);
  DScriptMgr::AddFunction("sgtest_called", 2, StatusScript_Called, nullptr);
  gMessages.clear();
  gAnswers.clear();
  gCalled.clear();
  gTicks = 0;
}

// Compiles the script as the machine does once its file has loaded, and sets
// the callbacks.
inline void StatusScript_Load() {
  SaveGame::StaticDataReady(nullptr, const_cast<char*>(kStatusScript), unsigned(std::strlen(kStatusScript)), nullptr,
                            1);
  DScriptMgr::Call(StatusScript_Id("sgtest_setcallbacks"), 0, -1);
}

// After the game state is gone.
inline void StatusScript_Down() { Stage_Down(STAGE_SCRIPTS, STAGE_SCRIPTS); }
