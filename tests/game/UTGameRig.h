// The mode machine's stage: the game's root created over the component rig,
// the disc's descriptor types with a few worlds, recording stand-ins for the
// boot layer's services, a controller manager, and a recording status script
// whose enter and leave functions note every call.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ai/AiManager.h"
#include "boot/RootJob.h"
#include "core/Crc32.h"
#include "core/Singleton.h"
#include "entity/DescMgr.h"
#include "game/BootServices.h"
#include "game/GameOverlayServices.h"
#include "game/Highscore.h"
#include "game/TimeScale.h"
#include "game/UTGame.h"
#include "overlay/Overlay.h"
#include "platform/ControllerMgr.h"
#include "render/LightMgr.h"
#include "script/ScriptMgr.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"

namespace utgame_rig {

using Ostvale::Sound::Sounds;

// Three worlds out of their order: sequence 10 is not selectable.
inline const char kWorlds[] = R"(<descriptors>
  <world name="w30">
    <settings caption="cap30" sequence="30" worldsize="3000" gravity="-30" mission="m30" startmarker="s30"/>
    <levelselect selectable="yes" missionthumb="th30" missionimage="im30"/>
  </world>
  <world name="w10">
    <settings caption="cap10" sequence="10" worldsize="1000" gravity="-10" mission="m10"/>
    <levelselect selectable="no"/>
  </world>
  <world name="w20">
    <settings caption="cap20" sequence="20" worldsize="2000" gravity="-20" mission="m20"/>
    <levelselect selectable="yes" missionthumb="th20" missionimage="im20"/>
  </world>
</descriptors>)";

// The status script's functions carry names whose identifiers are the ones
// the machine calls; each hands its arguments to the test's recorder.
inline const char kStatusScript[] = R"(
function status_enter_ocaakkemkeaeaaaa(a, b, c) utgame_rec(1, a, b, c) end
function status_leave_aokmcoagioaeaaaa(a) utgame_rec(2, a) end
function utgame_discerror() utgame_native_discerror() end
)";

inline std::vector<std::string> gStatusCalls;
inline std::vector<std::string> gBootCalls;

inline std::string Value(const VM::VarType* v) {
  char text[32];
  switch (v->type) {
    case VM::TYPE_NUMBER:
      std::snprintf(text, sizeof text, "%g", double(VM::GetNumber(v)));
      return text;
    case VM::TYPE_USERDATA:
      std::snprintf(text, sizeof text, "0x%08X", VM::GetUserdata(v));
      return text;
    case VM::TYPE_NIL:
      return "nil";
    default:
      return "?";
  }
}

inline std::string Text(const VM::VarType& v) { return Value(&v); }

inline void Record(int nargs, int retSlot) {
  std::string call = VM::GetNumber(0) == 1.0f ? "enter" : "leave";
  for (int i = 1; i < nargs; ++i) call += " " + Value(VM::GetStack(i));
  gStatusCalls.push_back(call);
  VM::ReturnNil(retSlot);
}

// A disc error reported while a script runs.
inline void DiscErrorInScript(int, int retSlot) {
  UTGame::OnDVDErrorCB(4, &gUTGame);
  VM::ReturnNil(retSlot);
}

inline const BootServices kRecordingBoot = {
    [](int on) { gBootCalls.push_back("disc error screen " + std::to_string(on)); },
    [](int on) { gBootCalls.push_back("home menu " + std::to_string(on)); },
    [](int ready, int icon) {
      gBootCalls.push_back("home ready " + std::to_string(ready) + " " + std::to_string(icon));
    },
    [] { return 0; },
    [] { gBootCalls.push_back("disc unreadable"); },
    [](int status) { gBootCalls.push_back("disc error " + std::to_string(status)); },
};

inline u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

class UTGameRig : public testing::Test {
 protected:
  void SetUp() override {
    OutputCapture quiet;
    // The mode machine registers every script class of the game: room for
    // them and for the tests' own scripts.
    StageSizes sizes = kStageComponents;
    sizes.scripts = scripts_;
    sizes.disc = disc_;
    sizes.render = sizes.gl = drawn_;
    ASSERT_TRUE(ComponentRig_Up(STAGE_OBJECTS, sizes));
    Game_RegisterDesc();
    DescMgr::AddXML(kWorlds, int(sizeof kWorlds - 1), 1);
    ControllerMgr::CreateInstance();
    BootServices_Set(&kRecordingBoot);
    // The overlay reads the game's settings (subtitles, voice volume) as the
    // boot hands them down.
    OverlayServices_SetGameState(Game_OverlayGameState());
    gStatusCalls.clear();
    gBootCalls.clear();
    DScriptMgr::AddFunction("utgame_rec", -1, Record, nullptr);
    DScriptMgr::AddFunction("utgame_native_discerror", 0, DiscErrorInScript, nullptr);
    ASSERT_EQ(DScriptMgr::LoadScript(kStatusScript, int(sizeof kStatusScript - 1), "global/scripts/utiistat.ds"), 1);
    ASSERT_EQ(gUTGame.Create(), &gUTGame);
  }
  void TearDown() override {
    OutputCapture quiet;
    UTGame::spStepCB = nullptr;
    gUTGame.mpCity = nullptr;
    // The game's end takes down a world a test left up, the light manager
    // and the boards with it.
    gUTGame.Destroy();
    TimeScale::SetDeltaMultiplier(0);
    BootServices_Set(nullptr);
    OverlayServices_SetGameState(nullptr);
    ControllerMgr::DestroyInstance();
    DescMgr::Destroy();
    // A world update makes the AI's spatial manager whether or not the test
    // made the game's managers; it goes with the heaps it came from.
    AiManager::Destroy();
    ComponentRig_Down();
    gStatusCalls.clear();
    gBootCalls.clear();
  }

  // The status script's calls since the last look.
  std::vector<std::string> StatusCalls() {
    std::vector<std::string> calls;
    calls.swap(gStatusCalls);
    return calls;
  }
  // The machine in a state, its sub-step and no condition.
  void Enter(u32 state, u32 subStep = 0) {
    gUTGame.SwitchState(state, subStep);
    gStatusCalls.clear();
  }
  int SoundPauses() { return Sounds::m_instance ? Sounds::m_instance->mPauseDepth : 0; }
  int Conditions() { return Overlay::mpOverlay ? Overlay::mpOverlay->miSystemConditionCount : 0; }

  UTGame& game = gUTGame;
  // The script machine's sizes: a rig over this one may ask for more.
  StageScriptSizes scripts_ = {1024, 64, 1024};
  // A rig that draws: the render manager over a GL context that draws no
  // pixels, and a disc of the test's own.
  bool drawn_ = false;
  const TempDisc* disc_ = nullptr;
};

}  // namespace utgame_rig
