// Functions handed to the game's natives, and calls of functions, that no
// script defines: the code names them (the machine keeps identifiers only),
// so each is said with its name, its script and line, once the scripts are
// in or where the game meets it; only a function the game waits for stops
// the run.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "script/ScriptSites.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/script/ScriptMgrFixture.h"

namespace handed_function_test {

namespace {

VM::VMObject* gKept = nullptr;

// A global native and a method of a global object, each keeping the function
// it is handed (as the game's menus and callbacks do).
void DKeepFunction(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  gKept = DScriptMgr::HandedFunction(nargs, 0, "keep_fn");
}
void DTake(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  gKept = DScriptMgr::HandedFunction(nargs, 2, "keeper:take");
}
const DScriptMethod kKeeperMethods[] = {{"take", -1, DTake}};
void DQuietNative(int, int retSlot) { VM::ReturnNil(retSlot); }
// One to which nil means "none": it lets go of what it keeps.
bool gCleared = false;
void DWatch(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  gCleared = nargs >= 1 && VM::GetStack(0)->type == VM::TYPE_NIL && !DScriptMgr::HandsMissingFunction("watch");
}

const DScriptHanded kHanded[] = {{nullptr, "keep_fn", 0, false},
                                 {"keeper", "take", 2, true},
                                 {nullptr, "watch", 0, false},
                                 {nullptr, "answer_maybe", 1, true},
                                 {nullptr, "answer_always", 1, true}};

struct Refusal {
  std::string file, function, native;
  int line = -1;
  int calls = 0;
};
Refusal gRefusal;
void Refuse(const DScriptFailure& f) {
  gRefusal = {f.file ? f.file : "(none)", f.function ? f.function : "(none)", f.native ? f.native : "(none)", f.line,
              gRefusal.calls + 1};
}

class HandedFunction : public ScriptMgrFixture {
 protected:
  void SetUp() override {
    ScriptMgrFixture::SetUp();
    DScriptMgr::SetHandedFunctions(kHanded, int(std::size(kHanded)));
    DScriptMgr::AddFunction("keep_fn", -1, DKeepFunction, nullptr);
    DScriptMgr::AddFunction("watch", -1, DWatch, nullptr);
    keeper_ = DScriptMgr::NewClassTable("keeper", kKeeperMethods, 1);
    VM::SetVarTable(Id("keeper"), VM::NewTable(keeper_));
    gKept = nullptr;
    gRefusal = {};
    DScriptMgr::SetLoadFailedCB(Refuse);
  }
  void TearDown() override {
    DScriptMgr::SetLoadFailedCB(nullptr);
    DScriptMgr::SetHandedFunctions(nullptr, 0);
    DScriptMgr::SetEngineGlobals(nullptr, 0);
    VM::UnlockObject(keeper_);
    ScriptMgrFixture::TearDown();
  }
  // What the machine said while the global ran.
  static std::string Said(const char* function) {
    const unsigned before = VM::mnErrors;
    VM::macError[0] = 0;
    CallG(function);
    return VM::mnErrors == before ? std::string() : LastError();
  }
  VM::VMObject* keeper_ = nullptr;
};

const char kMenu[] =
    "function open_menu()\n"
    "  keep_fn(menu_step)\n"
    "end\n"
    "function open_other()\n"
    "  local step = nil\n"
    "  keeper:take(1, menu_gone)\n"
    "  keep_fn(step)\n"
    "end\n"
    "function choose()\n"
    "  local x = 1\n"
    "  new_game(x)\n"
    "end\n"
    "function start_watch() watch(watcher_gone) end\n"
    "function stop_watch() watch(nil) end\n";

// A function handed to a native, or called, that no script defines is named
// with the native (for a handed one), the script and the line, once a run;
// one the scripts define goes through without a word.
TEST_F(HandedFunction, AMissingFunctionIsNamedWithItsScriptAndLineOnce) {
  ASSERT_EQ(Load(kMenu, "global/scripts/menu.ds"), 1);
  const struct {
    const char* caller;
    std::string said;
  } kCases[] = {
      {"open_menu", "global/scripts/menu.ds:2: keep_fn is handed 'menu_step', which no script of the disc defines\n"},
      {"open_other", "global/scripts/menu.ds:7: keep_fn is handed a value of type 'Nil' where it takes a function\n"},
      {"choose",
       "global/scripts/menu.ds:11: in function 'choose': Attempt to call a value of type 'Nil': the script function "
       "'new_game', which no script of the disc defines\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.caller);
    EXPECT_EQ(Said(c.caller), c.said);
    EXPECT_EQ(gKept, nullptr);
    EXPECT_EQ(Said(c.caller), "") << "once a run";
  }
  // Where nil means "none", a name no script defines is no "none".
  EXPECT_EQ(Said("start_watch"),
            "global/scripts/menu.ds:13: watch is handed 'watcher_gone', which no script of the disc defines\n");
  EXPECT_FALSE(gCleared);
  EXPECT_EQ(Said("stop_watch"), "");
  EXPECT_TRUE(gCleared);
  // Defined by a script loaded later, each goes through.
  ASSERT_EQ(Load("function menu_step() end\nfunction new_game(x) chosen = x end\n", "global/scripts/other.ds"), 1);
  EXPECT_EQ(Said("open_menu"), "");
  EXPECT_NE(gKept, nullptr);
  EXPECT_EQ(Said("choose"), "");
  EXPECT_EQ(GlobalNumber("chosen"), 1.0f);
}

// Once the scripts are in, each global their code uses as a value (called,
// handed to a native or a script function, its value stored) that is not there and no
// script of the disc gives is said once, with the first script and line that
// use it; nothing is refused, and a use said so is not said again in the run.
TEST_F(HandedFunction, TheScriptsCheckNamesEachUseNoScriptOfTheDiscGivesOnce) {
  ASSERT_EQ(Load("function hand() keep_fn(menu_step) end\n"
                 "function take() keeper:take(1, menu_gone) end\n"
                 "function pass() later(done_cb) end\n"
                 "function other(o) o:set(1, set_cb) end\n"
                 "function store() t = {cb = kept_cb} end\n"
                 "function keep() local l = local_cb end\n"
                 "function go() new_game() end\n"
                 "function later(f) later(done_cb) end\n",
                 "global/scripts/menu.ds"),
            1);
  const std::string kSaid[] = {
      "global/scripts/menu.ds:1: keep_fn is handed 'menu_step', which no script of the disc defines\n",
      "global/scripts/menu.ds:2: keeper:take is handed 'menu_gone', which no script of the disc defines\n",
      "global/scripts/menu.ds:3: later is handed 'done_cb', which no script of the disc defines\n",
      "global/scripts/menu.ds:4: o:set is handed 'set_cb', which no script of the disc defines\n",
      "global/scripts/menu.ds:5: reads 'kept_cb', which no script of the disc defines\n",
      "global/scripts/menu.ds:6: reads 'local_cb', which no script of the disc defines\n",
      "global/scripts/menu.ds:7: calls the script function 'new_game', which no script of the disc defines\n",
  };
  std::string want;
  for (const std::string& line : kSaid) want += line;
  OutputCapture said;
  EXPECT_EQ(DScriptMgr::CheckUses(), int(std::size(kSaid)));
  EXPECT_EQ(DScriptMgr::CheckUses(), 0) << "once a run";
  EXPECT_EQ(Said("hand"), "") << "said once a run, at the check or where it is handed";
  EXPECT_EQ(said.Take(), want);
  EXPECT_EQ(gRefusal.calls, 0) << "the check refuses nothing";
}

// Every read of a global as a value that no script of the disc gives, in
// each form the code may take, is said once with its script and line; a
// test of whether it is there is no read, nor is a use such a test guards, a
// global the engine holds, or one the engine gives later (a world's objects).
TEST_F(HandedFunction, EveryReadOfANameNoScriptGivesIsSaidOnce) {
  const struct {
    const char* code;  // one function's body
    const char* said;  // after "global/scripts/menu.ds:N: ", "" for nothing
  } kForms[] = {
      {"return ret_g", "reads 'ret_g'"},
      {"local a = field_g.y", "reads 'field_g'"},
      {"field_set_g.y = 1", "reads 'field_set_g'"},
      {"local a = sum_g + 1", "reads 'sum_g'"},
      {"local a = 2 * product_g", "reads 'product_g'"},
      {"local a = cat_g .. \"a\"", "reads 'cat_g'"},
      {"local a = eq_g == 3", "reads 'eq_g'"},
      {"local a = less_g < 3", "reads 'less_g'"},
      {"foreach k in loop_g do end", "reads 'loop_g'"},
      {"local t = {} local a = t[key_g]", "reads 'key_g'"},
      {"local a = table_g[1]", "reads 'table_g'"},
      {"objct:go(1)", "calls objct:go on 'objct'"},
      {"local a = objct.x + objct_b:go()", "calls objct_b:go on 'objct_b'"},
      {"local a = mixed_g mixed_g:go()", "reads 'mixed_g'"},
      {"if test_g then end", ""},
      {"local a = not not_g", ""},
      {"local a = and_g and 1", ""},
      {"local a = nil_g == nil or nil ~= nil2_g", ""},
      {"if guard_g then return guard_g.y + guard_g end", ""},
      {"return given_g.y", ""},
      {"engine_g:go()", ""},
      {"return late_g.y + late_id_g", ""},
  };
  std::string text, want;
  int line = 1;  // each form's function takes three
  for (const auto& f : kForms) {
    text += "function f" + std::to_string(line) + "()\n  " + f.code + "\nend\n";
    if (f.said[0])
      want += "global/scripts/menu.ds:" + std::to_string(line + 1) + ": " + f.said +
              ", which no script of the disc defines\n";
    line += 3;
  }
  text += "function give() given_g = {} end\n";
  // The engine's: one it holds now, and ones it gives later, by name and by
  // identifier.
  VM::SetVarTable(Id("engine_g"), VM::NewTable(nullptr));
  const DScriptGlobal kLate[] = {{"late_g"}, {nullptr, Id("late_id_g")}};
  DScriptMgr::SetEngineGlobals(kLate, 2);
  ASSERT_EQ(Load(text.c_str(), "global/scripts/menu.ds"), 1) << text;
  OutputCapture said;
  EXPECT_EQ(DScriptMgr::CheckUses(), int(std::count(want.begin(), want.end(), '\n')));
  EXPECT_EQ(said.Take(), want) << text;
  EXPECT_EQ(DScriptMgr::CheckUses(), 0) << "once a run";
}

// A global the engine gives after the scripts' first check, other than a
// function, is one a script of the title would have been told is missing
// unless the table of late globals holds it: a later check says so, once, as
// a debug line.
TEST_F(HandedFunction, AGlobalTheEngineGivesLateOutsideItsTableIsADebugLine) {
  const DScriptGlobal kLate[] = {{"listed_late"}};
  DScriptMgr::SetEngineGlobals(kLate, 1);
  VM::SetVarTable(Id("early_object"), VM::NewTable(nullptr));
  DebugLinesOn lines;
  OutputCapture said;
  EXPECT_EQ(DScriptMgr::CheckUses(), 0);
  VM::SetVarTable(Id("listed_late"), VM::NewTable(nullptr));
  VM::SetVarTable(Id("unlisted_late"), VM::NewTable(nullptr));
  DScriptMgr::AddFunction("late_native", 0, DKeepFunction, nullptr);
  ASSERT_EQ(Load("function assign() script_late = 1 end\n", "global/scripts/menu.ds"), 1);
  CallG("assign");
  EXPECT_EQ(DScriptMgr::CheckUses(), 0);
  EXPECT_EQ(DScriptMgr::CheckUses(), 0);
  char want[160];
  std::snprintf(want, sizeof want,
                "DScriptMgr: the engine gave the script global 0x%08X after the scripts' first check, and the table "
                "of globals it gives late lacks it\n",
                Id("unlisted_late"));
  EXPECT_EQ(said.Take(), want);
}

// Names a script of the disc gives are left to the run, in each form a disc
// may hand one over that is not there when its scripts are in: a global a
// function sets, a hand-over its function guards, a function only a
// mission's script (read for its names) defines, which its mission loads.
// A hand-over in code that never runs of a name no script gives is said,
// and the disc plays.
TEST_F(HandedFunction, NamesTheDiscGivesAreLeftToTheRun) {
  ASSERT_EQ(Load("function set_step() current_step = real_step end\n"
                 "function open_menu() keep_fn(current_step) end\n"
                 "function maybe()\n"
                 "  if extra_step then keep_fn(extra_step) end\n"
                 "  if not other_step then return end\n"
                 "  keeper:take(1, other_step)\n"
                 "end\n"
                 "function mission_menu() keeper:take(1, mission_step) end\n"
                 "function never() keep_fn(nowhere_step) end\n"
                 "function real_step() end\n",
                 "global/scripts/menu.ds"),
            1);
  OutputCapture said;
  const char kMission[] = "function mission_step() end\nfunction mission_start() mission_flag = 1 end\n";
  EXPECT_EQ(DScriptMgr::ReadNames(kMission, int(sizeof kMission - 1), "global/scripts/mission.ds"), 1);
  EXPECT_EQ(GlobalType("mission_step"), -1) << "read, not loaded";
  EXPECT_TRUE(ScriptSites_DiscGives(Id("mission_flag"))) << "assigned";
  EXPECT_EQ(DScriptMgr::CheckUses(), 1);
  EXPECT_EQ(said.Take(),
            "global/scripts/menu.ds:9: keep_fn is handed 'nowhere_step', which no script of the disc defines\n");
  EXPECT_EQ(gRefusal.calls, 0);
  // Handed while it holds none, a name a script gives is said so once.
  EXPECT_EQ(Said("open_menu"),
            "global/scripts/menu.ds:2: keep_fn is handed 'current_step', which holds no function now\n");
  EXPECT_EQ(gKept, nullptr);
  CallG("set_step");
  EXPECT_EQ(Said("open_menu"), "");
  EXPECT_NE(gKept, nullptr);
  gKept = nullptr;
  EXPECT_EQ(Said("maybe"), "") << "guarded, it is never handed";
  EXPECT_EQ(gKept, nullptr);
  EXPECT_EQ(gRefusal.calls, 0);
}

// A native that waits for the function it is handed (the answer to a
// request) would hold the game for ever without one: handed anything but a
// function, whatever brought the value, or nothing at all (the argument left
// out), it stops the run as a bad disc, with the script and line of the call
// and the function's name where the code there names one. A native that
// does not wait goes on.
TEST_F(HandedFunction, AnAwaitedNativeHandedNoFunctionStopsTheRunWhateverBroughtTheValue) {
  ASSERT_EQ(Load("function direct() keeper:take(1, answer_gone) end\n"
                 "function alias() keeper:take(1, answer_alias) end\n"
                 "function set_alias() answer_alias = answer_gone end\n"
                 "function by_local()\n"
                 "  local cb = answer_gone\n"
                 "  keeper:take(1, cb)\n"
                 "end\n"
                 "function by_field()\n"
                 "  local t = {cb = answer_gone}\n"
                 "  keeper:take(1, t.cb)\n"
                 "end\n"
                 "function by_parameter(cb) keeper:take(1, cb) end\n"
                 "function hands_parameter() by_parameter(answer_gone) end\n"
                 "function answer_of() return answer_gone end\n"
                 "function by_return() keeper:take(1, answer_of()) end\n"
                 "function a_number() keeper:take(1, 3) end\n"
                 "function none_given() keeper:take(1) end\n"
                 "function not_awaited() keep_fn(answer_gone) end\n"
                 "function real_answer() end\n"
                 "function handed() keeper:take(1, real_answer) end\n",
                 "global/scripts/menu.ds"),
            1);
  const struct {
    const char* caller;
    int line;
    const char* function;  // the one named, "(none)" where the code at the call names none
    std::string said;      // before the stop, once a run
  } kCases[] = {
      {"direct", 1, "answer_gone",
       "global/scripts/menu.ds:1: keeper:take is handed 'answer_gone', which no script "
       "of the disc defines\n"},
      {"alias", 2, "answer_alias",
       "global/scripts/menu.ds:2: keeper:take is handed 'answer_alias', which holds no function now\n"},
      {"by_local", 6, "(none)",
       "global/scripts/menu.ds:6: keeper:take is handed a value of type 'Nil' where it takes a function\n"},
      {"by_field", 10, "(none)",
       "global/scripts/menu.ds:10: keeper:take is handed a value of type 'Nil' where it takes a function\n"},
      {"hands_parameter", 12, "(none)",
       "global/scripts/menu.ds:12: keeper:take is handed a value of type 'Nil' where it takes a function\n"},
      {"by_return", 15, "(none)",
       "global/scripts/menu.ds:15: keeper:take is handed a value of type 'Nil' where it takes a function\n"},
      {"a_number", 16, "(none)",
       "global/scripts/menu.ds:16: keeper:take is handed a value of type 'Number' where it takes a function\n"},
      {"none_given", 17, "(none)",
       "global/scripts/menu.ds:17: keeper:take is handed no function where it waits for one: the call leaves it "
       "out\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.caller);
    gRefusal = {};
    EXPECT_EQ(Said(c.caller), c.said);
    EXPECT_EQ(gRefusal.calls, 1);
    EXPECT_EQ(gRefusal.file, "global/scripts/menu.ds");
    EXPECT_EQ(gRefusal.native, "keeper:take");
    EXPECT_EQ(gRefusal.line, c.line);
    EXPECT_EQ(gRefusal.function, c.function);
    EXPECT_EQ(gKept, nullptr);
    // Said once, it still stops a run that goes on past the stop.
    EXPECT_EQ(Said(c.caller), "");
    EXPECT_EQ(gRefusal.calls, 2);
  }
  for (const char* goesOn : {"not_awaited", "handed"}) {
    SCOPED_TRACE(goesOn);
    gRefusal = {};
    OutputCapture quiet;
    CallG(goesOn);
    EXPECT_EQ(gRefusal.calls, 0);
  }
  EXPECT_NE(gKept, nullptr) << "handed a function, it keeps it";
}

// A call the wrapper refuses runs nothing, so the game waits only where the
// call hands its answer or the native cannot be called without one: an
// answer a native lets a call leave out, left out, asked for nothing.
TEST_F(HandedFunction, ARefusedCallThatLeavesOutAnAnswerItMayLeaveOutStopsNothing) {
  DScriptMgr::AddFunction("answer_maybe", -1, DQuietNative, nullptr, "n|f");
  DScriptMgr::AddFunction("answer_always", -1, DQuietNative, nullptr, "nf");
  ASSERT_EQ(Load("function maybe_left() answer_maybe('x') end\n"
                 "function always_left() answer_always('x') end\n",
                 "global/scripts/answers.ds"),
            1);
  OutputCapture quiet;
  CallG("maybe_left");
  EXPECT_EQ(gRefusal.calls, 0);
  CallG("always_left");
  EXPECT_EQ(gRefusal.calls, 1);
  EXPECT_EQ(gRefusal.native, "answer_always");
}

// Where the native's declaration lets a call leave its answer out, a nil
// there is the answer left out, whatever brought it (a literal, a local, a
// global a script gives that holds none now) and wherever it stands: nothing
// is said and nothing waits. A name no script gives is still the author's
// slip, and a value of another kind still no answer: each stops the run.
TEST_F(HandedFunction, ANilWhereTheAnswerMayBeLeftOutIsLeftOut) {
  DScriptMgr::AddFunction(
      "answer_maybe", -1,
      [](int nargs, int retSlot) {
        VM::ReturnNil(retSlot);
        gKept = DScriptMgr::HandedFunction(nargs, 1, "answer_maybe");
      },
      nullptr, "n|fn");
  ASSERT_EQ(Load("function literal() answer_maybe(1, nil) end\n"
                 "function left_out() answer_maybe(1) end\n"
                 "function by_local()\n"
                 "  local cb = nil\n"
                 "  answer_maybe(1, cb, 2)\n"
                 "end\n"
                 "function forget() maybe_alias = nil end\n"
                 "function alias() answer_maybe(1, maybe_alias) end\n"
                 "function slip() answer_maybe(1, maybe_gone) end\n"
                 "function a_number() answer_maybe(1, 3) end\n"
                 "function real_answer() end\n"
                 "function handed() answer_maybe(1, real_answer, nil) end\n",
                 "global/scripts/maybe.ds"),
            1);
  const struct {
    const char* caller;
    std::string said;
    int stops;
  } kCases[] = {
      {"literal", "", 0},
      {"left_out", "", 0},
      {"by_local", "", 0},
      {"alias", "", 0},
      {"slip", "global/scripts/maybe.ds:9: answer_maybe is handed 'maybe_gone', which no script of the disc defines\n",
       1},
      {"a_number",
       "global/scripts/maybe.ds:10: answer_maybe is handed a value of type 'Number' where it takes a function\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.caller);
    gRefusal = {};
    gKept = nullptr;
    EXPECT_EQ(Said(c.caller), c.said);
    EXPECT_EQ(gRefusal.calls, c.stops);
    EXPECT_EQ(gKept, nullptr);
  }
  EXPECT_EQ(Said("handed"), "");
  EXPECT_NE(gKept, nullptr);
}

// While the game's scripts come in, a function the game calls that the
// scripts loaded so far lack is not said at once: a later script may define
// it. Once they are in and checked, only one still missing is said, once,
// with the place that called it; from then on a missing one is said at once.
TEST_F(HandedFunction, ACallOfAFunctionALaterScriptDefinesIsNotSaidMissing) {
  DScriptMgr::HoldMissingCalls();
  {
    OutputCapture out;
    for (int frame = 0; frame < 2; ++frame) {
      EXPECT_EQ(DScriptMgr::CalledFunction({Id("status_tick"), "status_tick"}, "SaveGame::Update"), nullptr);
      EXPECT_EQ(DScriptMgr::CalledFunction({Id("status_message"), "status_message"}, "SaveGame::Message"), nullptr);
    }
    EXPECT_EQ(out.Take(), "");
  }
  std::string said;
  {
    OutputCapture out;
    ASSERT_EQ(Load("function status_tick() end\n", "global/scripts/frontend.ds"), 1);
    EXPECT_EQ(DScriptMgr::CheckUses(), 0);
    EXPECT_NE(DScriptMgr::CalledFunction({Id("status_tick"), "status_tick"}, "SaveGame::Update"), nullptr);
    EXPECT_EQ(DScriptMgr::CalledFunction({Id("status_message"), "status_message"}, "SaveGame::Message"), nullptr);
    EXPECT_EQ(DScriptMgr::CalledFunction({Id("status_gone"), "status_gone"}, "SaveGame::Update"), nullptr);
    said = out.Take();
  }
  EXPECT_EQ(said,
            "SaveGame::Message calls the script function 'status_message', which no script of the disc defines; the "
            "call does nothing\n"
            "SaveGame::Update calls the script function 'status_gone', which no script of the disc defines; the call "
            "does nothing\n");
}

// A fault of the running code is said with the script, the function and
// the line at fault, once a run for each place and fault: a menu's step that
// faults every frame says each of its faults once.
TEST_F(HandedFunction, AFaultOfTheRunningCodeIsSaidOnceWithItsScriptFunctionAndLine) {
  ASSERT_EQ(Load("function step(input)\n"
                 "  local a = input.btn_a\n"
                 "  input.held = 1\n"
                 "  local t = \"pressed \" .. input\n"
                 "  foreach v in input do\n"
                 "  end\n"
                 "end\n"
                 "function step_twice() step(nil) step(2) end\n",
                 "global/scripts/pause.ds"),
            1);
  const std::string kPlace = "global/scripts/pause.ds:";
  std::string said;
  {
    OutputCapture out;
    for (int frame = 0; frame < 3; ++frame) CallG("step_twice");
    said = out.Take();
  }
  EXPECT_EQ(said, kPlace + "2: in function 'step': Attempt to index a value of type 'Nil'\n" + kPlace +
                      "3: in function 'step': Attempt to index a value of type 'Nil'\n" + kPlace +
                      "4: in function 'step': Attempt to concatenate a value of type 'Nil'\n" + kPlace +
                      "5: in function 'step': Can't walk a value of type 'Nil'\n" + kPlace +
                      "2: in function 'step': Attempt to index a value of type 'Number'\n" + kPlace +
                      "3: in function 'step': Attempt to index a value of type 'Number'\n" + kPlace +
                      "5: in function 'step': Can't walk a value of type 'Number'\n");
  // Outside a script the machine's own message stands, each time.
  for (int i = 0; i < 2; ++i) {
    const unsigned before = VM::mnErrors;
    VM::Call(static_cast<VM::VMObject*>(nullptr), 0, 0, -1);
    EXPECT_EQ(VM::mnErrors, before + 1);
    EXPECT_EQ(LastError(), "Attempt to call an object that is not a function");
  }
}

// A function the game requires is looked for in the scripts loaded where the
// game calls it: one that only a script read for its names defines (a
// mission's, which the title does not load) is refused as a missing one, and
// a line before says which script of the disc defines it.
TEST_F(HandedFunction, ARequiredFunctionOnlyAScriptReadForItsNamesDefinesIsRefused) {
  ASSERT_EQ(Load("function title_menu() end\n", "global/scripts/frontend.ds"), 1);
  const char kMission[] = "function title_language() end\nfunction mission_step() end\n";
  ASSERT_EQ(DScriptMgr::ReadNames(kMission, int(sizeof kMission - 1), "global/scripts/range.ds"), 1);
  const DScriptRequired kTitle[] = {{{Id("title_menu"), "title_menu"}, "global/scripts/frontend.ds"},
                                    {{Id("title_language"), "title_language"}, "global/scripts/frontend.ds"}};
  OutputCapture said;
  EXPECT_EQ(DScriptMgr::CheckRequired(kTitle, 2), 0);
  EXPECT_EQ(said.Take(),
            "DScriptMgr: 'title_language' is defined by \"global/scripts/range.ds\", a script the game has not loaded "
            "where it calls it\n");
  EXPECT_EQ(gRefusal.calls, 1);
  EXPECT_EQ(gRefusal.file, "global/scripts/frontend.ds");
  EXPECT_EQ(gRefusal.function, "title_language");
  // Once the script that defines it is loaded, it passes.
  ASSERT_EQ(Load(kMission, "global/scripts/range.ds"), 1);
  OutputCapture quiet;
  EXPECT_EQ(DScriptMgr::CheckRequired(kTitle, 2), 1);
  EXPECT_EQ(quiet.Take(), "");
  EXPECT_EQ(gRefusal.calls, 1);
}

// A script read for its names installs nothing and says nothing of its
// faults (its load says them); an image, which keeps no names, and a loaded
// file, whose sites the read would take, are not read.
TEST_F(HandedFunction, AScriptReadForItsNamesInstallsAndSaysNothing) {
  const char kBroken[] = "function broken(\n  gone_name = 1\n";
  const char kLoaded[] = "function loaded_fn() keep_fn(loaded_gone) end\n";
  ASSERT_EQ(Load(kLoaded, "global/scripts/loaded.ds"), 1);
  const std::vector<u8> image = WriteImage({{Id("image_fn"), 0, {int(VMWord_MakeA24(VMOP_RETNIL, 0))}}});
  OutputCapture said;
  EXPECT_EQ(DScriptMgr::ReadNames(kBroken, int(sizeof kBroken - 1), "global/scripts/broken.ds"), 0);
  EXPECT_EQ(
      DScriptMgr::ReadNames(reinterpret_cast<const char*>(image.data()), int(image.size()), "global/scripts/image.ds"),
      0);
  EXPECT_EQ(DScriptMgr::ReadNames(kLoaded, int(sizeof kLoaded - 1), "global/scripts/loaded.ds"), 0);
  EXPECT_EQ(said.Take(), "");
  OutputCapture tooLarge;
  // One larger than a compile takes on a heap of its own is not read: one
  // line, rather than the game's heap filled and a line for every
  // allocation that fails.
  std::string large;
  for (int i = 0; large.size() < (1u << 20); ++i)
    large += "function large" + std::to_string(i) + "() a" + std::to_string(i) + " = b + c end\n";
  EXPECT_EQ(DScriptMgr::ReadNames(large.data(), int(large.size()), "global/scripts/large.ds"), 0);
  EXPECT_EQ(tooLarge.Take(), "DScriptMgr: \"global/scripts/large.ds\" is not read for the names it gives: its " +
                                 std::to_string(large.size()) + " bytes are more than a compile takes\n");
  EXPECT_FALSE(ScriptSites_DiscGives(Id("large0")));
  EXPECT_EQ(GlobalType("image_fn"), -1);
  OutputCapture check;
  EXPECT_EQ(DScriptMgr::CheckUses(), 1);
  EXPECT_EQ(check.Take(),
            "global/scripts/loaded.ds:1: keep_fn is handed 'loaded_gone', which no script of the disc defines\n")
      << "the loaded file keeps its sites";
}

// Past their room, the places of the scripts' code and the names the disc's
// scripts give are not kept, which is said once each; a name read before the
// room ran out is still known.
TEST_F(HandedFunction, TablesPastTheirRoomSayItOnce) {
  std::string text;
  for (int f = 0; f < 2100; ++f) {
    text += "function f" + std::to_string(f) + "()\n";
    for (int i = 4 * f; i < 4 * f + 4; ++i) text += "  a" + std::to_string(i) + " = b" + std::to_string(i) + "\n";
    text += "end\n";
  }
  OutputCapture said;
  EXPECT_EQ(DScriptMgr::ReadNames(text.data(), int(text.size()), "global/scripts/large.ds"), 1);
  const std::string out = said.Take();
  for (const std::string line :
       {"DScriptMgr: 4096 places of the scripts' code are kept; further ones are not checked\n",
        "DScriptMgr: 8192 names the disc's scripts give are kept; a further one may be named as missing\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line), out.rfind(line)) << "once";
  }
  EXPECT_TRUE(ScriptSites_DiscGives(Id("f0")));
  EXPECT_TRUE(ScriptSites_DiscGives(Id("a0")));
  EXPECT_EQ(ScriptSites_Count(), 0) << "a file read for its names keeps no places";
}

// What the scripts' code told the manager goes with it, and a compile with no
// manager up (a test's, a benchmark's) keeps nothing, so that what one compile
// read never changes what a later one says: past the room of the places, twice.
class ScriptSitesLife : public ScriptMgrFixture {};

TEST_F(ScriptSitesLife, TheTablesGoWithTheManager) {
  ASSERT_EQ(Load("function kept_fn() kept = gone end\n", "global/scripts/kept.ds"), 1);
  ASSERT_TRUE(ScriptSites_DiscGives(Id("kept_fn")));
  ASSERT_GT(ScriptSites_Count(), 0);
  Stage_Down(STAGE_SCRIPTS, STAGE_SCRIPTS);
  EXPECT_FALSE(ScriptSites_DiscGives(Id("kept_fn")));
  EXPECT_EQ(ScriptSites_Count(), 0);
  std::string text;
  for (int f = 0; f < 4100; ++f) text += "function f" + std::to_string(f) + "() a = b" + std::to_string(f) + " end\n";
  for (int pass = 0; pass < 2; ++pass) {
    OutputCapture said;
    EXPECT_TRUE(ScriptCompiler_Compile(
        text.data(), int(text.size()), [](const IntermediateFunction*, void*) {}, nullptr, "global/scripts/large.ds"));
    EXPECT_EQ(said.Take(), "") << pass;
    EXPECT_EQ(ScriptSites_Count(), 0) << pass;
  }
}

}  // namespace

}  // namespace handed_function_test
