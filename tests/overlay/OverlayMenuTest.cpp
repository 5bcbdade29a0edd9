#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Mem.h"
#include "data/StreamMgr.h"
#include "sound/SoundMgr.h"
#include "tests/overlay/MenuRig.h"

namespace overlay_menu_test {

using namespace menu_rig;
using overlay_rig::gModePaused;
using overlay_rig::gNotes;

std::u16string Wide(const VM::VarType& v) {
  if (v.type != VM::TYPE_UCSTRING) return u"<not a wide string>";
  const VM::VMObject* s = VM::ValueObject(&v);
  return std::u16string(reinterpret_cast<const char16_t*>(s->wtext));
}

// The number field of a global table; -1 when there is none.
float Field(const char* global, const char* key) {
  const VM::VarType* t = VM::GetVar(Id(global));
  if (!t || !VM::IsTable(t)) return -1;
  const VM::VarType* v = VM::GetTableVar(VM::GetTable(t), Id(key));
  return v && VM::IsNumber(v) ? VM::GetNumber(v) : -1;
}

// A table {score = n} as the global name.
void ScoreTable(const char* global, float score) {
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::VarType n;
  VM::SetNumber(&n, score);
  VM::SetTableVar(t, Id("score"), &n);
  VM::SetVarTable(Id(global), t);
}

TEST_F(MenuRig, AMenuWithNothingPushedEndsAtTheNextUpdateUnlessTexturesAreAwaited) {
  Ready();
  LoadScript(
      "function menu() ovl_note(1) end\n"
      "function ready(e) end\n");
  RunScript("overlay:runuser(menu)");
  EXPECT_EQ(gNotes, std::vector<int>{1}) << "called at once";
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_MENU);
  EXPECT_EQ(overlay->miPrevState, OVERLAY_STATE_NORMAL);
  EXPECT_EQ(overlay->IsPaused(), 1);
  EXPECT_EQ(overlay->IsSoundPaused(), 1);
  Frames(1);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_MENU);
  EXPECT_EQ(overlay->mnUserFunctionRunning, 0u);
  EXPECT_EQ(overlay->IsSoundPaused(), 0);
  Frames(1);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_NORMAL);

  RunScript("overlay:registertexturestrreadycb(ready)");
  RunScript("overlay:runuser(menu, 0, 0, 2)");
  EXPECT_EQ(overlay->miActivePlayer, 2);
  EXPECT_EQ(overlay->IsPaused(), 0);
  Frames(3);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_MENU) << "a texture-ready callback keeps the menu";
  EXPECT_EQ(overlay->mnUserFunctionRunning, 1u);
}

TEST_F(MenuRig, TheTopFunctionGetsThePlayersInputTableAndTheStep) {
  Ready();
  LoadScript(
      "function menu() overlay:pushfunction(first) overlay:pushfunction(top) end\n"
      "function first(i, dt) ovl_note(1) end\n"
      "function top(i, dt) if i == menu_input then ovl_note(dt * 1000) end end\n");
  Channel(0)->flags = 0;
  RunScript("overlay:runuser(menu)");
  Frames(1, 0.25f);
  EXPECT_EQ(gNotes, std::vector<int>{250});
  EXPECT_EQ(Channel(0)->flags & (INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS),
            INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS);
  RunScript("overlay:popfunction()");
  Frames(1);
  EXPECT_EQ(gNotes, (std::vector<int>{250, 1}));
  RunScript("overlay:clearfunctions() overlay:popfunction()");
  Frames(2);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_NORMAL) << "an empty stack ends the menu";
}

TEST_F(MenuRig, RunUserIsRefusedWhileAMenuRunsAndExitRunUserResetsTheInput) {
  Ready();
  LoadScript(
      "function menu(p) ovl_note(p) end\n"
      "function bye() ovl_note(9) end\n"
      "function wrong() overlay:runuser() end\n");
  // What holds the menu is said into the caller's buffer: nothing, as an
  // empty text, whatever the buffer held.
  char held[128];
  std::memset(held, 'x', sizeof held);
  EXPECT_FALSE(overlay->SayMenuHeld(held, sizeof held));
  EXPECT_EQ(held[0], 0);
  EXPECT_EQ(overlay->RunUser(int(Id("nosuchmenu")), 1, 1, 1, 0), 0);
  EXPECT_NE(std::string(VM::macError).find("Overlay::RunUser calls the script function 0x"), std::string::npos)
      << "a menu no script defines is said";
  EXPECT_EQ(overlay->RunUser(int(Id("menu")), 1, 0, 3, 1), 1);
  EXPECT_EQ(gNotes, std::vector<int>{3}) << "the player as its argument";
  EXPECT_EQ(overlay->RunUser(int(Id("menu")), 1, 0, 3, 1), 0);
  EXPECT_TRUE(overlay->SayMenuHeld(held, sizeof held));
  EXPECT_NE(std::string(held).find("the overlay's menu"), std::string::npos) << held;

  overlay->miPrevState = OVERLAY_STATE_BOOT_CHECK;
  RunScript("overlay:runuser(menu)");
  EXPECT_EQ(overlay->miPrevState, OVERLAY_STATE_MENU) << "only the previous state changes";
  EXPECT_EQ(overlay->miActivePlayer, 3);
  std::string error;
  scriptcalls::Call(Id("wrong"), {}, &error);
  EXPECT_EQ(error, "Syntax Error: overlay:runuser - Wrong argument number.\n");

  Channel(1)->pressed = 0x80000;
  Channel(1)->held = 0x80000;
  RunScript("overlay:exitrunuser(bye)");
  EXPECT_EQ(gNotes, (std::vector<int>{3, 9}));
  EXPECT_EQ(overlay->miActivePlayer, 1);
  EXPECT_EQ(overlay->miRequestedState, OVERLAY_STATE_NORMAL);
  EXPECT_EQ(overlay->mnPauseGame, 0);
  EXPECT_EQ(Channel(1)->pressed, 0u);
  EXPECT_EQ(Channel(1)->held, 0u);
}

// A menu that has ended leaves the menu state at the overlay's next update;
// one asked for before then (by a script's input callback, which runs first
// in a frame) opens in its place and stays.
TEST_F(MenuRig, AMenuAskedForAsTheLastOneEndsOpensInItsPlace) {
  Ready();
  LoadScript(
      "function first() ovl_note(1) end\n"
      "function second() ovl_note(2) overlay:pushfunction(step) end\n"
      "function step(i, dt) end\n");
  RunScript("overlay:runuser(first)");
  Frames(1);
  ASSERT_EQ(overlay->miState, OVERLAY_STATE_MENU);
  ASSERT_EQ(overlay->miRequestedState, OVERLAY_STATE_NORMAL);
  RunScript("overlay:runuser(second)");
  EXPECT_EQ(gNotes, (std::vector<int>{1, 2}));
  EXPECT_EQ(overlay->IsPaused(), 1);
  Frames(2);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_MENU) << "the first menu's end does not close the second";
  EXPECT_EQ(overlay->mnUserFunctionRunning, 1u);
}

// The game runs its minus menu for player 0: the menu's step reads the main
// remote, whose minus opened it, as a player's menu reads that player's.
TEST_F(MenuRig, AMenuRunForPlayerZeroStepsOnTheMainRemote) {
  Ready();
  LoadScript(
      "function menu() overlay:pushfunction(step) end\n"
      "function step(i, dt) if i == menu_input then ovl_note(1) else ovl_note(0) end end\n");
  ASSERT_EQ(ControllerMgr::MainInput(), Channel(0));
  ASSERT_EQ(overlay->RunUser(int(Id("menu")), 1, 1, 0, 0), 1);
  Frames(2);
  EXPECT_EQ(gNotes, (std::vector<int>{1, 1}));
}

// A user function that ran no step (the loading screen's, the mission
// start's) read no press, and leaves the remotes' input to the game as it
// ends at the next update; a menu whose step ran keeps the buttons down as it
// ends its own, out of the game until let go.
TEST_F(MenuRig, OnlyAMenuThatSteppedKeepsTheButtonsDownAsItEnds) {
  Ready();
  LoadScript(
      "function bare() end\n"
      "function stepped() overlay:pushfunction(step) end\n"
      "function step(i, dt) overlay:clearfunctions() end\n");
  // The press comes in the frame the function ends in: the bare one's
  // first, the stepped one's second, after its step has run.
  const struct {
    const char* function;
    int framesBefore;
    bool kept;
  } cases[] = {{"bare", 0, true}, {"stepped", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    RunScript(std::string("overlay:runuser(") + c.function + ")");
    Frames(c.framesBefore);
    Channel(0)->pressed = Channel(0)->held = INPUT_BTN_MINUS;
    Frames(1);
    ASSERT_EQ(overlay->mnUserFunctionRunning, 0u);
    EXPECT_EQ(Channel(0)->pressed, c.kept ? u32(INPUT_BTN_MINUS) : 0u);
    EXPECT_EQ(Channel(0)->held, c.kept ? u32(INPUT_BTN_MINUS) : 0u);
    Frames(1);
  }
}

TEST_F(MenuRig, TheFunctionStackHoldsEightAndRefusesTheNinth) {
  LoadScript(
      "function f() end\n"
      "function push() overlay:pushfunction(f) end\n"
      "function pop() overlay:popfunction() end\n");
  std::string error;
  for (int i = 0; i < OVERLAY_FUNCTION_STACK; ++i) {
    scriptcalls::Call(Id("push"), {}, &error);
    EXPECT_EQ(error, "");
  }
  scriptcalls::Call(Id("push"), {}, &error);
  EXPECT_NE(error.find("pushfunction"), std::string::npos) << error;
  EXPECT_EQ(overlay->miFunctionCount, OVERLAY_FUNCTION_STACK);
  for (int i = 0; i <= OVERLAY_FUNCTION_STACK; ++i) scriptcalls::Call(Id("pop"), {}, &error);
  EXPECT_EQ(overlay->miFunctionCount, 0);
  EXPECT_EQ(error, "") << "a pop of an empty stack does nothing";
}

TEST_F(MenuRig, ATableSaveIsTriedTwiceBeforeTheScriptHearsFalse) {
  struct Case {
    std::vector<bool> outcomes;
    int heard;
    int attempts;
  } cases[] = {
      {{true}, 1, 1},
      {{false, true}, 1, 2},
      {{false, false}, 0, 2},
  };
  Ready();
  LoadScript("function heard(ok) if ok then ovl_note(1) else ovl_note(0) end end\n");
  static float savedScore;
  gGame.onQueued = [](const char* request) {
    if (std::string(request) != "savetable") return;
    Overlay* o = Overlay::mpOverlay;
    VM::VMObject* t =
        DScriptMgr::LoadTable(reinterpret_cast<const char*>(o->mpSavedTable), 0, int(o->mvSavedTableSize));
    const VM::VarType* v = t ? VM::GetTableVar(t, Id("score")) : nullptr;
    savedScore = v ? VM::GetNumber(v) : -1;
  };
  for (const Case& c : cases) {
    ScoreTable("progress", 5);
    gNotes.clear();
    gGame.calls.clear();
    gGame.tableNames.clear();
    gGame.outcomes = c.outcomes;
    savedScore = 0;
    RunScript("overlay:savetable(\"slot1\", nil, 'progress', 256, heard)");
    EXPECT_EQ(overlay->miState, OVERLAY_STATE_TABLE_SAVE);
    EXPECT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 20), 0);
    EXPECT_EQ(gNotes, std::vector<int>{c.heard});
    EXPECT_EQ(std::count(gGame.calls.begin(), gGame.calls.end(), "savetable"), c.attempts);
    EXPECT_EQ(savedScore, 5.0f) << "the global went into the buffer";
    EXPECT_EQ(gGame.tableNames, (std::vector<std::string>{"slot1", ""}));
    EXPECT_EQ(overlay->mpSavedTable, nullptr);
    EXPECT_EQ(overlay->miSaveAttempts, 0);
  }
}

// A table changed after the save was asked for so that it is no table is
// not saved: said with the global's name as the script wrote it, and the
// script hears false.
TEST_F(MenuRig, ATableNoLongerATableAtItsSaveIsSaidByItsName) {
  Ready();
  LoadScript("function heard(ok) if ok then ovl_note(1) else ovl_note(0) end end\n");
  ScoreTable("progress", 5);
  gNotes.clear();
  RunScript("overlay:savetable(\"slot1\", nil, 'progress', 256, heard) progress = 5");
  std::string said;
  {
    OutputCapture out;
    for (int i = 0; i < 20 && overlay->miState != OVERLAY_STATE_NORMAL; ++i) overlay->Update(1.0f / 60);
    said = out.Take();
  }
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_NORMAL);
  EXPECT_EQ(gNotes, std::vector<int>{0});
  EXPECT_EQ(said, "Overlay: the table save of 'progress' is not made: it is no table now\n");
}

TEST_F(MenuRig, ATableRequestThatCannotStartEndsAtOnceWithFalse) {
  const char* calls[] = {
      "overlay:savetable(\"slot1\", nil, 'progress', 0, heard)",
      "overlay:savetable(\"slot1\", nil, 'progress', -8, heard)",
      "overlay:savetable(\"slot1\", nil, 'progress', 2000000000, heard)",
      "overlay:savetable(\"../x\", nil, 'progress', 64, heard)",
      "overlay:savetable(\"slot1\", nil, 'nothing', 64, heard)",
      "overlay:loadtable(\"slot1\", 'progress', 0, heard)",
      "overlay:loadtable(\"a/b\", 'progress', 64, heard)",
  };
  Ready();
  LoadScript("function heard(ok) if ok then ovl_note(1) else ovl_note(0) end end\n");
  ScoreTable("progress", 5);
  for (const char* call : calls) {
    gNotes.clear();
    RunScript(call);
    EXPECT_EQ(gNotes, std::vector<int>{0}) << call;
    EXPECT_EQ(overlay->miState, OVERLAY_STATE_NORMAL) << call;
    EXPECT_EQ(overlay->mpSavedTable, nullptr) << call;
  }
  EXPECT_TRUE(gGame.tableNames.empty()) << "no refused name reached the game state";
  EXPECT_TRUE(gGame.calls.empty());
}

TEST_F(MenuRig, ALoadTableWithThreeArgumentsSetsTheGlobalAndCallsNothing) {
  Ready();
  LoadScript("function heard(ok) ovl_note(1) end\n");
  gGame.onQueued = [](const char*) {
    Overlay* o = Overlay::mpOverlay;
    ScoreTable("source", 42);
    DScriptMgr::SaveTable(VM::GetTable(VM::GetVar(Id("source"))), reinterpret_cast<char*>(o->mpSavedTable),
                          int(o->mvSavedTableSize));
  };
  RunScript("overlay:loadtable(\"slot1\", 'loaded', 128)");
  EXPECT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 10), 0);
  EXPECT_EQ(Field("loaded", "score"), 42.0f);
  EXPECT_TRUE(gNotes.empty());
  EXPECT_EQ(gGame.tableNames, (std::vector<std::string>{"slot1", ""}));
  EXPECT_EQ(overlay->mpSavedTable, nullptr);
}

// A second request while one is under way would take its callback and its
// buffer: it is refused at once with false, and the first is made and heard.
TEST_F(MenuRig, ATableRequestWhileOneIsUnderWayIsRefusedAndTheFirstIsMade) {
  Ready();
  LoadScript(
      "function heard(ok) if ok then ovl_note(1) else ovl_note(0) end end\n"
      "function heard2(ok) if ok then ovl_note(11) else ovl_note(10) end end\n"
      "function two() overlay:savetable(\"slot1\", nil, 'progress', 256, heard) "
      "overlay:savetable(\"slot2\", nil, 'progress', 256, heard2) end\n"
      "function load() overlay:loadtable(\"slot2\", 'progress', 256, heard2) end\n");
  ScoreTable("progress", 5);
  gGame.outcomes = {true};
  std::string error;
  scriptcalls::Call(Id("two"), {}, &error);
  EXPECT_EQ(gNotes, std::vector<int>{10});
  EXPECT_NE(error.find("overlay:savetable - Error, a table or profile request is under way"), std::string::npos)
      << error;
  scriptcalls::Call(Id("load"), {}, &error);
  EXPECT_EQ(gNotes, (std::vector<int>{10, 10}));
  EXPECT_NE(error.find("overlay:loadtable - Error, a table or profile request is under way"), std::string::npos)
      << error;
  EXPECT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 20), 0);
  EXPECT_EQ(gNotes, (std::vector<int>{10, 10, 1}));
  EXPECT_EQ(gGame.tableNames, (std::vector<std::string>{"slot1", ""}));
  EXPECT_EQ(std::count(gGame.calls.begin(), gGame.calls.end(), "savetable"), 1);
}

// Each kind of value a table holds, saved and loaded back through the
// overlay: booleans, numbers and nested tables come back as they were; a
// value the saved form has no place for, or a table past the size given, is
// refused at the call (false, nothing asked of the game state) with the
// entry or the sizes named.
TEST_F(MenuRig, ATableSaveKeepsEveryKindOfValueOrIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* table;  // statements that make the global "progress"
    int size;
    const char* same;  // for a table kept: what holds of "back" once loaded
    const char* said;  // for one refused (a key is its name's CRC-32)
  };
  const Case cases[] = {
      {"progress = {on = true, off = false}", 64, "back.on == true and back.off == false", nullptr},
      {"progress = {n = -2.5, zero = 0, big = 16777216, small = 0.0001}", 64,
       "back.n == -2.5 and back.zero == 0 and back.big == 16777216 and back.small == 0.0001", nullptr},
      {"progress = {inner = {deeper = {x = 1, y = true}}, z = 2}", 64,
       "back.inner.deeper.x == 1 and back.inner.deeper.y == true and back.z == 2", nullptr},
      {"progress = {}", 4, "istable(back)", nullptr},
      {"progress = {a = 1, b = 2}", 28, "back.a == 1 and back.b == 2", nullptr},
      {"progress = {a = 1, b = 2}", 27, nullptr, "the table needs 28 bytes, more than the 27 given; nothing saved"},
      {"progress = {score = 3, name = \"ann\"}", 256, nullptr,
       "the table cannot be saved whole: its entry 0x5e237e06 is the string \"ann\"; nothing saved"},
      {"progress = {inner = {word = 'range'}}", 256, nullptr, "its entry 0xc3f17511 is an identifier"},
      {"progress = {cb = heard}", 256, nullptr, "its entry 0xacb52aef is a function"},
      {"progress = {} progress.me = progress", 256, nullptr, "its entry 0xac5292c2 is a table that holds itself"},
  };
  Ready();
  LoadScript(
      "function heard(ok) if ok then ovl_note(1) else ovl_note(0) end end\n"
      "function heardload(ok) if ok then ovl_note(2) else ovl_note(0) end end\n"
      "function save_now(size) overlay:savetable(\"slot1\", nil, 'progress', size, heard) end\n");
  static std::string saved;
  gGame.onQueued = [](const char* request) {
    Overlay* o = Overlay::mpOverlay;
    char* buffer = reinterpret_cast<char*>(o->mpSavedTable);
    if (std::string(request) == "savetable")
      saved.assign(buffer, o->mvSavedTableSize);
    else
      std::copy(saved.begin(), saved.begin() + std::min<long>(long(saved.size()), long(o->mvSavedTableSize)), buffer);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + ", " + std::to_string(c.size) + " bytes");
    gNotes.clear();
    gGame.calls.clear();
    saved.clear();
    RunScript(c.table);
    std::string error;
    scriptcalls::Call(Id("save_now"), {scriptcalls::Num(float(c.size))}, &error);
    if (c.said) {
      EXPECT_EQ(gNotes, std::vector<int>{0});
      EXPECT_EQ(error.rfind("overlay:savetable - Error, ", 0), 0u) << error;
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
      EXPECT_EQ(overlay->miState, OVERLAY_STATE_NORMAL);
      EXPECT_TRUE(gGame.calls.empty());
      continue;
    }
    EXPECT_EQ(error, "");
    ASSERT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 20), 0);
    RunScript("overlay:loadtable(\"slot1\", 'back', " + std::to_string(c.size) + ", heardload)");
    ASSERT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 20), 0);
    EXPECT_EQ(gNotes, (std::vector<int>{1, 2}));
    RunScript(std::string("if ") + c.same + " then ovl_note(3) end");
    EXPECT_EQ(gNotes, (std::vector<int>{1, 2, 3})) << "loaded back as saved";
  }
}

// A table changed between the call and the save so that it no longer fits
// or holds a value the save has no place for is not saved at all: said, and
// the script hears false.
TEST_F(MenuRig, ATableChangedBeforeItsSaveIsNotSaved) {
  Ready();
  LoadScript("function heard(ok) if ok then ovl_note(1) else ovl_note(0) end end\n");
  for (const char* change : {"progress.word = \"late\"", "progress.a = 1 progress.b = 2 progress.c = 3"}) {
    SCOPED_TRACE(change);
    gNotes.clear();
    gGame.calls.clear();
    ScoreTable("progress", 5);
    RunScript(std::string("overlay:savetable(\"slot1\", nil, 'progress', 32, heard) ") + change);
    ASSERT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 20), 0);
    EXPECT_EQ(gNotes, std::vector<int>{0});
    EXPECT_EQ(std::count(gGame.calls.begin(), gGame.calls.end(), "savetable"), 0);
    EXPECT_EQ(overlay->mpSavedTable, nullptr);
  }
}

TEST_F(MenuRig, ReloadTablesFillsTheProfileNamesThatScriptsReadBack) {
  Ready();
  LoadScript(
      "function heard(ok) if ok then ovl_note(1) else ovl_note(0) end end\n"
      "function name(i) return overlay:gettableprofilename(i) end\n");
  overlay->SetTableProfileName(reinterpret_cast<const unsigned short*>(u"early"));  // no list: nothing
  gGame.onQueued = [](const char*) {
    for (const char16_t* n : {u"ann", u"a name of twenty chars", u"cy", u"one too many"})
      Overlay::mpOverlay->SetTableProfileName(reinterpret_cast<const unsigned short*>(n));
  };
  RunScript("overlay:reloadtables(3, 64, heard, \"p1\", \"p2\", \"p3\")");
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_TABLE_RELOAD);
  EXPECT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 10), 0);
  EXPECT_EQ(gNotes, std::vector<int>{1});
  EXPECT_EQ(gGame.calls, (std::vector<std::string>{"file 3 0 p1", "file 3 1 p2", "file 3 2 p3", "loadtablenomsg 3"}));
  std::string error;
  const struct {
    float index;
    std::u16string name;
  } reads[] = {{0, u"ann"}, {1, u"a name of twent"}, {2, u"cy"}};
  for (const auto& r : reads)
    EXPECT_EQ(Wide(scriptcalls::Call(Id("name"), {scriptcalls::Num(r.index)}, &error)), r.name);
  for (float outside : {-1.0f, 3.0f, 100.0f})
    EXPECT_EQ(scriptcalls::Call(Id("name"), {scriptcalls::Num(outside)}, &error).type, VM::TYPE_NIL) << outside;

  // A second reload replaces the list by one of its own size.
  gGame.onQueued = nullptr;
  RunScript("overlay:reloadtables(1, 64, heard, \"p1\")");
  EXPECT_EQ(overlay->miProfileNameBuffers, 1);
  EXPECT_EQ(scriptcalls::Call(Id("name"), {scriptcalls::Num(0)}, &error).type, VM::TYPE_NIL);
  EXPECT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 10), 0);
}

TEST_F(MenuRig, AProfileLoadQueuesByItsModeAndAsksEachFrameUntilQueued) {
  struct Case {
    const char* call;
    const char* request;
  } cases[] = {
      {"overlay:reloadprofiles('loading')", "statusloading"},
      {"overlay:reloadprofiles()", "statusnewgame"},
      {"overlay:reloadprofiles('other')", "statusnewgame"},
  };
  Ready();
  for (const Case& c : cases) {
    gGame.calls.clear();
    gGame.refusals = 2;
    RunScript(c.call);
    EXPECT_EQ(overlay->miState, OVERLAY_STATE_PROFILE_LOAD);
    Frames(3);
    EXPECT_EQ(gGame.calls, (std::vector<std::string>(3, c.request))) << c.call;
    EXPECT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 10), 0);
    EXPECT_EQ(gGame.calls, (std::vector<std::string>{c.request, c.request, c.request, "loadglobal", "cancelglobal"}))
        << c.call;
  }
}

TEST_F(MenuRig, TheBootCheckCallbackRunsAtTheEndOfTheFrame) {
  Ready();
  LoadScript("function heard(ok) if ok then ovl_note(1) else ovl_note(0) end end\n");
  gGame.outcomes = {false};
  RunScript("overlay:dobootcheck(2, 64, heard, \"a\", \"b\")");
  EXPECT_EQ(gGame.calls, (std::vector<std::string>{"file 2 0 a", "file 2 1 b", "bootcheck"}));
  EXPECT_EQ(overlay->miProfileNameCapacity, 2);
  EXPECT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 10), 0);
  EXPECT_TRUE(gNotes.empty()) << "queued, not called";
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gNotes, std::vector<int>{0});
}

// The game state takes one request at a time: while another waits it
// refuses the next. The boot check (refused when called for) and the profile
// load's global load (refused while the check before it runs) are asked for
// again each frame until taken, and the state goes on only then.
TEST_F(MenuRig, ARequestTheGameStateRefusesIsAskedForAgainUntilTaken) {
  const struct {
    const char* name;
    const char* call;
    void (*refuse)();  // makes the game state refuse the request under test twice
    std::vector<std::string> calls;
    std::vector<int> heard;  // by the result callback, once the request ended
  } cases[] = {
      {"the boot check",
       "overlay:dobootcheck(2, 64, heard, \"a\", \"b\")",
       [] { gGame.refusals = 2; },
       {"file 2 0 a", "file 2 1 b", "bootcheck", "bootcheck", "bootcheck"},
       {1}},
      {"the profile load's global load",
       "overlay:reloadprofiles('loading')",
       [] {
         gGame.onQueued = [](const char* request) {
           if (std::string(request) == "statusloading") gGame.refusals = 2;
         };
       },
       {"statusloading", "loadglobal", "loadglobal", "loadglobal", "cancelglobal"},
       {}},
  };
  Ready();
  LoadScript("function heard(ok) if ok then ovl_note(1) else ovl_note(0) end end\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gGame.calls.clear();
    gGame.onQueued = nullptr;
    gNotes.clear();
    c.refuse();
    RunScript(c.call);
    EXPECT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 10), 0);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(gGame.calls, c.calls);
    EXPECT_EQ(gNotes, c.heard);
  }
}

// The sounds paused, as the game pauses them before its lock.
void PauseSounds() {
  OutputCapture quiet;
  Ostvale::Sound::Sounds::Instance()->PauseAllSounds(0);
}

TEST_F(MenuRig, TheGameLockWaitsForThePauseRunsTheScriptAndEndsInTheNormalState) {
  checkHeap_ = false;  // the sound manager made here lives on
  using Ostvale::Sound::Sounds;
  PauseSounds();
  Ready();
  LoadScript(
      "function enter(i, dt) if i == menu_input then ovl_note(dt * 100) end overlay:pushfunction(movie) end\n"
      "function movie(i, dt) ovl_note(2) end\n"
      "function leave() ovl_note(3) end\n");
  RunScript("overlay:entergamelock(enter, leave, 4096, 0, 0)");
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_NORMAL) << "applied at the next update";
  Frames(3, 0.25f);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_GAME_LOCK);
  EXPECT_EQ(overlay->mnGameLockSubStep, 0);
  EXPECT_EQ(overlay->miWaitCount, 3);
  EXPECT_TRUE(gNotes.empty());

  gModePaused = 1;
  StreamMgr::mnUseExtendedMem = 0;
  Frames(6, 0.25f);
  EXPECT_EQ(gNotes, (std::vector<int>{25, 2})) << "the entry function once, then the stack's top";
  RunScript("overlay:popfunction()");
  const int frames = FramesUntilState(OVERLAY_STATE_NORMAL, 20, 0.25f);
  EXPECT_GE(frames, 5) << "at least a second after the script ended";
  EXPECT_EQ(gNotes, (std::vector<int>{25, 2, 3}));
  EXPECT_EQ(Sounds::Instance()->mPauseDepth, 0) << "sounds resumed";
  EXPECT_EQ(overlay->mpGameLockHeap, nullptr);
  EXPECT_EQ(StreamMgr::mnUseExtendedMem, 1) << "the streams may use the extended memory again";
  Sounds::DestroySingleton();
}

// An element made before the lock whose texture never comes holds the
// lock's end at most 10 s: then it is named by its creator and the script's
// place, released, and the lock ends.
TEST_F(MenuRig, TheGameLocksEndWaitsTenSecondsForAnElementWhoseTextureNeverComes) {
  checkHeap_ = false;  // the sound manager made here lives on
  using Ostvale::Sound::Sounds;
  PauseSounds();
  Ready();
  LoadScript(
      "function enter(i, dt) end\n"
      "function leave() ovl_note(3) end\n"
      "function leave_up() overlay:addtexturestr('t_none', 0.1, 0.1, 0.1, 0.1, 0, 1, true) end\n");
  RunScript("leave_up()");
  ASSERT_EQ(overlay->mnPreloadCount, 1);
  RunScript("overlay:entergamelock(enter, leave, 4096, 0, 0)");
  gModePaused = 1;
  int frames = 0;
  std::string said;
  {
    OutputCapture out;
    for (; frames < 100 && !(overlay->miState == OVERLAY_STATE_NORMAL && frames > 0); ++frames) overlay->Update(0.25f);
    said = out.Take();
  }
  EXPECT_GE(frames, 40) << "10 s of the lock's end";
  EXPECT_LT(frames, 60) << "and the lock's own steps and second";
  EXPECT_NE(said.find("Overlay: the game lock's end has waited 10 s for the textures of 1 screen element to come; "
                      "held by 1 screen element a script left: overlay:addtexturestr (overlaytest.ds:3: in function "
                      "'leave_up'); it is released\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(overlay->mnPreloadCount, 0);
  EXPECT_EQ(gNotes, (std::vector<int>{3}));
  Sounds::DestroySingleton();
}

// A menu's step and the game lock's step that time themselves by the step
// they are handed: while the game's time is frozen the overlay's step is
// none, and they are handed the step its waits count, so they answer in the
// frames they take at normal speed.
TEST_F(MenuRig, AMenusAndTheGameLocksStepsAreHandedTheWaitsStepWhileTheGamesTimeIsFrozen) {
  checkHeap_ = false;  // the sound manager made here lives on
  using Ostvale::Sound::Sounds;
  PauseSounds();
  Ready();
  gModePaused = 1;
  LoadScript(
      "function timed_menu_step(i, dt)\n"
      "  timed = timed + dt\n"
      "  if timed >= 1 then overlay:popfunction() overlay:exitrunuser() ovl_note(1) end\n"
      "end\n"
      "function timed_menu() overlay:pushfunction(timed_menu_step) end\n"
      "function timed_lock_step(i, dt)\n"
      "  timed = timed + dt\n"
      "  if timed >= 1 then overlay:popfunction() ovl_note(2) end\n"
      "end\n"
      "function timed_lock(i, dt) overlay:pushfunction(timed_lock_step) end\n"
      "function timed_left() end\n");
  const struct {
    const char* name;
    const char* start;
    int note;
  } cases[] = {
      {"a menu's step", "timed = 0 overlay:runuser(timed_menu)", 1},
      {"the game lock's step", "timed = 0 overlay:entergamelock(timed_lock, timed_left, 4096, 0, 0)", 2},
  };
  constexpr float kStep = 1.0f / 16;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int frames[2] = {};
    for (const float dt : {kStep, 0.0f}) {
      int& n = frames[dt == 0.0f];
      gNotes.clear();
      RunScript(c.start);
      {
        OutputCapture quiet;
        for (; n < 600 && gNotes.empty(); ++n) overlay->Update(dt, kStep);
      }
      EXPECT_EQ(gNotes, std::vector<int>{c.note}) << (dt == 0.0f ? "frozen" : "at speed");
      FramesUntilState(OVERLAY_STATE_NORMAL, 100, kStep);
    }
    EXPECT_LT(frames[0], 600);
    EXPECT_EQ(frames[1], frames[0]) << "frozen, as at normal speed";
  }
  Sounds::DestroySingleton();
}

// A game lock asked for from a menu, by each way a menu and the mode machine
// end or open one around it: the lock runs to its own end (its exit function
// heard once, the overlay normal, no menu left running to refuse the next)
// or is refused at the call with the line naming its place.
TEST_F(MenuRig, AGameLockAskedFromAMenuRunsToItsEndOrIsRefusedAtTheCall) {
  checkHeap_ = false;  // the sound manager made here lives on
  PauseSounds();
  Ready();
  LoadScript(
      "function menu() overlay:pushfunction(step) end\n"
      "function step(i, dt) ovl_note(1) end\n"
      "function enter(i, dt) ovl_note(2) end\n"
      "function leave() ovl_note(3) end\n"
      "function lock() overlay:entergamelock(enter, leave, 4096, 0, 0) end\n"
      "function close() overlay:clearfunctions() overlay:exitrunuser() end\n"
      "function lockandclose() lock() close() end\n"
      "function lockagain() overlay:entergamelock(enter, leave, 4096, 0, 0) end\n"
      "function another() overlay:runuser(menu) end\n"
      "function savethenlock() progress = {score = 5} overlay:savetable(\"slot1\", nil, 'progress', 256, lockafter) "
      "end\n"
      "function lockafter(ok) lock() end\n"
      "function empty() overlay:clearfunctions() end\n");
  struct Case {
    const char* name;
    bool menuFirst;                      // the menu is up when the lock is asked for
    const char* asked;                   // the script that asks for the lock
    std::vector<const char*> thenSteps;  // run once the lock holds the overlay
    bool paused;                         // the mode machine pauses
    const char* refused;                 // a line said at the call, if any
  };
  const Case cases[] = {
      {"the menu's step closes the menu while the lock runs", true, "lock()", {"close()"}, true, nullptr},
      {"the menu's step asks for the lock and closes the menu at once", true, "lockandclose()", {}, true, nullptr},
      {"the menu's stack emptied without its exit", true, "lock()", {"empty()"}, true, nullptr},
      {"a lock asked just before the mode machine opens the menu", false, "lock()", {}, false, nullptr},
      {"a second lock asked while one runs",
       true,
       "lock()",
       {"lockagain()", "close()"},
       true,
       "overlay:entergamelock - refused while the game lock asked for by "
       "overlay:entergamelock (overlaytest.ds:5: in function 'lock') runs\n"},
      {"a lock asked from the callback of a table save the menu made",
       true,
       "savethenlock()",
       {"close()"},
       true,
       nullptr},
      {"the game opens a menu as the lock ends", true, "lock()", {"close()", "the game's menu"}, true, nullptr},
      {"a menu asked for while the lock runs",
       true,
       "lock()",
       {"another()", "close()"},
       true,
       "overlay:runuser - refused while the game lock asked for by "
       "overlay:entergamelock (overlaytest.ds:5: in function 'lock') runs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gNotes.clear();
    gModePaused = c.paused ? 1 : 0;
    if (c.menuFirst) {
      ASSERT_EQ(overlay->RunUser(int(Id("menu")), 1, 1, 1, 0), 1);
      Frames(1);
    }
    RunScript(c.asked);
    if (!c.menuFirst) {
      ASSERT_EQ(overlay->RunUser(int(Id("menu")), 1, 1, 1, 0), 1) << "the title opens its menu";
    }
    Frames(6, 0.25f);
    ASSERT_EQ(overlay->miState, OVERLAY_STATE_GAME_LOCK) << "the lock holds the overlay";
    std::string said;
    for (const char* then : c.thenSteps) {
      std::string error;
      if (std::string(then) == "the game's menu")
        EXPECT_EQ(overlay->RunUser(int(Id("menu")), 1, 1, 1, 0), 0) << "refused while the lock runs";
      else
        scriptcalls::Call(Id(std::string(then, std::strchr(then, '(')).c_str()), {}, &error);
      said += error;
      Frames(1, 0.25f);
    }
    // Where the game never pauses the lock is given up after 10 s and the
    // menu under it runs again, to close as the player closes it.
    const int frames = FramesUntilState(c.paused ? OVERLAY_STATE_NORMAL : OVERLAY_STATE_MENU, 80, 0.25f);
    ASSERT_GT(frames, 0) << "the lock never ended";
    if (!c.paused) {
      EXPECT_EQ(overlay->miFunctionCount, 1) << "the menu's step";
      RunScript("close()");
    }
    EXPECT_EQ(std::count(gNotes.begin(), gNotes.end(), 3), 1) << "the exit function once";
    EXPECT_EQ(said, c.refused ? c.refused : "");
    Frames(2);
    EXPECT_EQ(overlay->miState, OVERLAY_STATE_NORMAL);
    EXPECT_EQ(overlay->mnUserFunctionRunning, 0u) << "no menu left running";
    EXPECT_EQ(overlay->miFunctionCount, 0);
    EXPECT_EQ(overlay->mpSavedTable, nullptr) << "a save made whole";
    EXPECT_EQ(overlay->RunUser(int(Id("menu")), 1, 1, 1, 0), 1) << "the next menu opens";
    RunScript("close()");
    Frames(2);
  }
  Ostvale::Sound::Sounds::DestroySingleton();
}

// The lock's second before its end counts the frame's unscaled step while a
// script has frozen time, as every wait of the game does: a lock asked for
// from a frozen game's pause ends.
TEST_F(MenuRig, TheGameLocksSecondGoesOnWithTimeFrozen) {
  checkHeap_ = false;  // the sound manager made here lives on
  PauseSounds();
  Ready();
  LoadScript(
      "function enter(i, dt) end\n"
      "function leave() ovl_note(3) end\n");
  RunScript("overlay:entergamelock(enter, leave, 4096, 0, 0)");
  gModePaused = 1;
  int frames = 0;
  {
    OutputCapture quiet;
    for (; frames < 60 && !(overlay->miState == OVERLAY_STATE_NORMAL && frames > 0); ++frames)
      overlay->Update(0.0f, 0.25f);
  }
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_NORMAL) << "the lock never ended";
  EXPECT_GE(frames, 8) << "its steps and a second";
  EXPECT_EQ(gNotes, (std::vector<int>{3}));
  Ostvale::Sound::Sounds::DestroySingleton();
}

// A lock given up before it began lets go of its entry function, which the
// script's own references then keep alone.
TEST_F(MenuRig, AGameLockGivenUpLetsGoOfItsEntryFunction) {
  checkHeap_ = false;  // the sound manager made here lives on
  PauseSounds();
  Ready();
  LoadScript(
      "function enter(i, dt) end\n"
      "function leave() end\n");
  const VM::VarType* global = VM::GetVar(Id("enter"));
  ASSERT_NE(global, nullptr);
  VM::VMObject* enter = VM::ValueObject(global);
  ASSERT_NE(enter, nullptr);
  const u16 refs = enter->refs;
  RunScript("overlay:entergamelock(enter, leave, 4096, 0, 0)");
  EXPECT_EQ(enter->refs, refs + 1) << "held while the lock is asked for";
  Frames(50, 0.25f);  // the mode machine never pauses
  ASSERT_EQ(overlay->miState, OVERLAY_STATE_NORMAL) << "given up after 10 s";
  EXPECT_EQ(overlay->mpLockEntryFn, nullptr);
  EXPECT_EQ(enter->refs, refs);
  Ostvale::Sound::Sounds::DestroySingleton();
}

// A full-screen movie playing in the lock's heap as the lock's script ends: the movie ends, its callback heard, as the
// heap goes and before the memory under it is given back; nothing of it is left to play on in the streams' memory.
TEST_F(MenuRig, TheLocksMovieEndsWithItsCallbackAsTheLockGivesItsHeapBack) {
  checkHeap_ = false;  // the sound manager made here lives on
  PauseSounds();
  Ready();
  LoadScript(
      "function enter(i, dt) overlay:pushfunction(hold) end\n"
      "function hold(i, dt) end\n"
      "function ended() ovl_note(1) end\n"
      "function leave() ovl_note(3) end\n");
  RunScript("overlay:entergamelock(enter, leave, 65536, 0, 0)");
  gModePaused = 1;
  // The rig lends no city memory: the heap is made where the lend would be.
  void* lent = _Mem_Alloc(65536);
  ASSERT_NE(lent, nullptr);
  for (int i = 0; i < 10 && overlay->mnGameLockSubStep != 4; ++i) Frames(1);
  ASSERT_EQ(overlay->mnGameLockSubStep, 4);
  overlay->mpGameLockHeap = Heap_NewInPlace(lent, 65536, "TempMov");
  Frames(2);
  // A movie that plays on, made where a full-screen one is made in the lock.
  Mem_SetHeap(overlay->mpGameLockHeap);
  overlay->mpMovie = new StandInMovie;
  Mem_SetHeap(nullptr);
  overlay->movieInLockHeap_ = true;
  overlay->SetMovieEndCallback(VM::ValueObject(VM::GetVar(Id("ended"))));
  RunScript("overlay:popfunction()");
  for (int i = 0; i < 10 && overlay->mnGameLockSubStep < 6; ++i) Frames(1);
  EXPECT_EQ(overlay->mpMovie, nullptr) << "gone with the heap";
  EXPECT_EQ(overlay->mpGameLockHeap, nullptr);
  EXPECT_EQ(gNotes, (std::vector<int>{1})) << "its callback, before the lock's exit";
  EXPECT_GT(FramesUntilState(OVERLAY_STATE_NORMAL, 200), 0);
  EXPECT_EQ(gNotes, (std::vector<int>{1, 3}));
  delete overlay->mpMovie;  // unmended, it would be left here
  overlay->mpMovie = nullptr;
  Mem_Free(lent);
  Ostvale::Sound::Sounds::DestroySingleton();
}

}  // namespace overlay_menu_test
