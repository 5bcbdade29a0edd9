// The overlay's stage for its script states: the overlay rig with the
// controller manager (player 1 on channel 0), a script input table for
// channel 0 (also the global "menu_input"), and a stand-in game state behind
// the overlay's services whose answers a test sets.
#pragma once
#include <string>
#include <vector>

#include "overlay/OverlayServices.h"
#include "tests/overlay/OverlayRig.h"

namespace menu_rig {

using overlay_rig::Id;

struct StandInGameState {
  int refusals = 0;            // requests refused before one is queued
  std::vector<bool> outcomes;  // the status each save or load ends with, in turn
  int busyFrames = 1;          // idle queries answered "busy" after each request
  int busy = 0;
  bool ok = true;
  std::vector<std::string> calls;  // every request and name, in order
  std::vector<std::string> tableNames;
  // Run when a request is queued (a load fills the table buffer, a reload
  // names its profiles).
  void (*onQueued)(const char* request) = nullptr;
};
inline StandInGameState gGame;
inline VM::VMObject* gInputTable = nullptr;

inline int Queue(const char* request) {
  gGame.calls.push_back(request);
  if (gGame.refusals > 0) {
    --gGame.refusals;
    return 0;
  }
  gGame.busy = gGame.busyFrames;
  if (!gGame.outcomes.empty()) {
    gGame.ok = gGame.outcomes.front();
    gGame.outcomes.erase(gGame.outcomes.begin());
  }
  if (gGame.onQueued) gGame.onQueued(request);
  return 1;
}

inline const OverlayServices kStandIn = {
    .scriptInput = [](const Input* input) -> VM::VMObject* {
      ControllerMgr* c = ControllerMgr::mpInstance;
      return c && input == c->channelInput[0] ? gInputTable : nullptr;
    },
    .cityLoaded = [] { return 1; },
    .mcStatusLoading = [] { return Queue("statusloading"); },
    .mcStatusNewGame = [] { return Queue("statusnewgame"); },
    .mcLoadGlobal = [](int) { return Queue("loadglobal"); },
    .mcSaveTable = [] { return Queue("savetable"); },
    .mcLoadTable = [](int) { return Queue("loadtable"); },
    .mcLoadTableNoMsg = [](int count) { return Queue(("loadtablenomsg " + std::to_string(count)).c_str()); },
    .mcBootCheck = [] { return Queue("bootcheck"); },
    .cancelGlobal = [] { gGame.calls.push_back("cancelglobal"); },
    .isIdle =
        [] {
          if (gGame.busy <= 0) return 1;
          --gGame.busy;
          return 0;
        },
    .isSaveStatusOK = [] { return gGame.ok ? 1 : 0; },
    .setDefaultSaveString = [](const unsigned short*) { gGame.calls.push_back("savestring"); },
    .setTableSaveGameName = [](const char* name) { gGame.tableNames.push_back(name); },
    .setLoadFileName =
        [](int count, int index, const char* name) {
          gGame.calls.push_back("file " + std::to_string(count) + " " + std::to_string(index) + " " + name);
        },
    .tableNameAccepted = [](const char* name) { return std::string(name).find('/') == std::string::npos ? 1 : 0; },
};

class MenuRig : public overlay_rig::OverlayRig {
 protected:
  void SetUp() override {
    OverlayRig::SetUp();
    gGame = {};
    OverlayServices_Set(&kStandIn);
    {
      OutputCapture quiet;
      ControllerMgr::CreateInstance();
      ControllerMgr::mpInstance->AssignPlayerToChannel(1, 0);
    }
    gInputTable = VM::NewTable(nullptr);
    VM::LockObject(gInputTable);
    VM::SetVarTable(Id("menu_input"), gInputTable);
  }
  void TearDown() override {
    OverlayServices_Set(nullptr);
    VM::UnlockObject(gInputTable);
    gInputTable = nullptr;
    gGame = {};
    OverlayRig::TearDown();
  }
  Input* Channel(int c) { return ControllerMgr::mpInstance->channelInput[c]; }
  // The descriptor found and the normal state reached.
  void Ready() {
    Loaded();
    Frames(2);
    ASSERT_EQ(overlay->miState, OVERLAY_STATE_NORMAL);
  }
  // Updates until the state is the one given, at most n; the updates run.
  int FramesUntilState(int state, int n, float dt = 1.0f / 60) {
    for (int i = 1; i <= n; ++i) {
      Frames(1, dt);
      if (overlay->miState == state) return i;
    }
    return -1;
  }
};

}  // namespace menu_rig
