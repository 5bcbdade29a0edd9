// Functions handed to the game's natives, and calls of functions, that no
// script defines: the code names them (the machine keeps identifiers only),
// so each is said with its name, its script and line; the natives the game
// cannot go on without are checked once the scripts are in.
#include <string>

#include "script/ScriptSites.h"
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
// One to which nil means "none": it lets go of what it keeps.
bool gCleared = false;
void DWatch(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  gCleared = nargs >= 1 && VM::GetStack(0)->type == VM::TYPE_NIL && !DScriptMgr::HandsMissingFunction("watch");
}

const DScriptHanded kHanded[] = {
    {nullptr, "keep_fn", 0, false}, {"keeper", "take", 2, true}, {nullptr, "watch", 0, false}};

struct Refusal {
  std::string file, function;
  int calls = 0;
};
Refusal gRefusal;
void Refuse(const char* file, const char* function) {
  gRefusal = {file, function ? function : "(none)", gRefusal.calls + 1};
}

class HandedFunction : public ScriptMgrFixture {
 protected:
  void SetUp() override {
    ScriptMgrFixture::SetUp();
    DScriptMgr::SetHandedFunctions(kHanded, 3);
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
       "global/scripts/menu.ds:11: Attempt to call a value of type 'Nil': the script function 'new_game', which no "
       "script of the disc defines\n"},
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

// Once the scripts are in, a function handed to a native the game cannot go
// on without that no script defines refuses the disc: said with its native,
// script and line, and handed on with the script that hands it; one handed
// to a native the game does without is left to be said when it is handed.
TEST_F(HandedFunction, OneTheGameCannotGoOnWithoutRefusesTheDiscOnceTheScriptsAreIn) {
  ASSERT_EQ(Load(kMenu, "global/scripts/menu.ds"), 1);
  EXPECT_EQ(DScriptMgr::CheckHanded(), 0);
  EXPECT_EQ(gRefusal.calls, 1);
  EXPECT_EQ(gRefusal.file, "global/scripts/menu.ds");
  EXPECT_EQ(gRefusal.function, "menu_gone");
  EXPECT_EQ(LastError(),
            "global/scripts/menu.ds:6: keeper:take is handed 'menu_gone', which no script of the disc defines\n");
  ASSERT_EQ(Load("function menu_gone() end\n", "global/scripts/more.ds"), 1);
  EXPECT_EQ(DScriptMgr::CheckHanded(), 1) << "menu_step is handed to a native the game does without";
  EXPECT_EQ(gRefusal.calls, 1);
  // Unloaded, the file's code hands nothing any more.
  DScriptMgr::UnloadScript("global/scripts/more.ds", 0);
  EXPECT_EQ(DScriptMgr::CheckHanded(), 0);
  DScriptMgr::UnloadScript("global/scripts/menu.ds", 0);
  EXPECT_EQ(DScriptMgr::CheckHanded(), 1);
}

}  // namespace

}  // namespace handed_function_test
