// The sample disc's front-end script (global/scripts/frontend.ds) over
// stand-ins of the classes it calls: the boot's language step, the title menu
// and the loading screen, called by their identifiers as the game calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/Stage.h"

namespace sample_front_end_test {

namespace {

enum : u32 { LANGUAGE_FN = 0x4E0B155F, TITLE_MENU_FN = 0x45F6E5B6, LOADING_FN = 0x04546BB6 };

std::vector<std::string> gCalls;
bool gSaved = false;                                 // what "isgamesaved" and "issaveused" answer
int gNewSaveRefusals = 0;                            // "setnewsave"s answered false before one true
VM::VarType gPushed, gBootCB, gProfilesCB, gSaveCB;  // the functions the script handed over

std::string Text(const VM::VarType* v) {
  char number[32];
  switch (v->type) {
    case VM::TYPE_NUMBER:
      std::snprintf(number, sizeof number, "%g", VM::GetNumber(v));
      return number;
    case VM::TYPE_BOOL:
      return VM::GetBool(v) ? "true" : "false";
    case VM::TYPE_STRING:
      return VM::StringText(VM::ValueObject(v));
    case VM::TYPE_FUNCTION:
      return "fn";
    case VM::TYPE_USERDATA:
      std::snprintf(number, sizeof number, "0x%08X", VM::GetUserdata(v));
      return number;
    default:
      return "nil";
  }
}

// A method's call, noted as its name and its arguments (slot 0 is the object).
void Note(const char* name, int nargs) {
  std::string call = name;
  for (int i = 1; i < nargs; ++i) call += " " + Text(VM::GetStack(i));
  gCalls.push_back(call);
}

template <const char* kName>
void Noted(int nargs, int retSlot) {
  Note(kName, nargs);
  VM::ReturnNil(retSlot);
}

template <const char* kName>
void Answered(int nargs, int retSlot) {
  Note(kName, nargs);
  VM::ReturnNil(retSlot);
  if (retSlot != -1) VM::SetBool(VM::maFullStack + retSlot, gSaved ? 1 : 0);
}

constexpr char kIsGameSaved[] = "isgamesaved", kIsSaveUsed[] = "issaveused", kClear[] = "clearfunctions",
               kNewGame[] = "donewgame", kAssign[] = "assignplayertochannel", kLoadGame[] = "range_loadgame",
               kReloadProfiles[] = "reloadprofiles", kCredits[] = "docredits", kRemove[] = "remove",
               kProfilesCB[] = "setloadprofilescb", kSaveCB[] = "setsavecb";

// The menu's elements: each creation is noted, and answers an element whose
// "remove" is noted.
VM::VMObject* gElementClass = nullptr;

void AddElement(int, int retSlot) {
  gCalls.push_back("add");
  VM::ReturnTable(retSlot, VM::NewTable(gElementClass));
}

void Push(int nargs, int retSlot) {
  Note("pushfunction", nargs);
  gPushed = *VM::GetStack(1);
  VM::ReturnNil(retSlot);
}

// savegame:setloadprofilescb and setsavecb ([function]): the function kept,
// nil when none is given.
template <const char* kName, VM::VarType* kKept>
void SetCallback(int nargs, int retSlot) {
  Note(kName, nargs);
  if (nargs > 1)
    *kKept = *VM::GetStack(1);
  else
    VM::SetNil(kKept);
  VM::ReturnNil(retSlot);
}

void NewSave(int nargs, int retSlot) {
  Note("setnewsave", nargs);
  VM::ReturnNil(retSlot);
  const bool taken = gNewSaveRefusals == 0;
  if (!taken) --gNewSaveRefusals;
  if (retSlot != -1) VM::SetBool(VM::maFullStack + retSlot, taken ? 1 : 0);
}

void BootCheck(int nargs, int retSlot) {
  Note("dobootcheck", nargs);
  gBootCB = *VM::GetStack(3);
  VM::ReturnNil(retSlot);
}

void Global(const char* name, const DScriptMethod* methods, int count) {
  VM::VMObject* cls = DScriptMgr::NewClassTable(name, methods, count);
  ASSERT_NE(cls, nullptr) << name;
  VM::SetVarTable(Ostvale::Crc32(name).GetValue(), VM::NewTable(cls));
}

class SampleFrontEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.scripts = {1024, 128, 512}}));
    gCalls.clear();
    gSaved = false;
    gNewSaveRefusals = 0;
    VM::SetNil(&gSaveCB);
    VM::SetNil(&gPushed);
    VM::SetNil(&gBootCB);
    VM::SetNil(&gProfilesCB);
    static const DScriptMethod kOverlay[] = {
        {"isgamesaved", 2, Answered<kIsGameSaved>},
        {"issaveused", 2, Answered<kIsSaveUsed>},
        {"setnewsave", 3, NewSave},
        {"dobootcheck", -1, BootCheck},
        {"reloadprofiles", -1, Noted<kReloadProfiles>},
        {"pushfunction", 2, Push},
        {"clearfunctions", 1, Noted<kClear>},
        {"addtextnew", -1, AddElement},
        {"addtexturestr", -1, AddElement},
    };
    static const DScriptMethod kElement[] = {{"remove", 1, Noted<kRemove>}};
    gElementClass = DScriptMgr::NewClassTable("element", kElement, int(std::size(kElement)));
    ASSERT_NE(gElementClass, nullptr);
    static const DScriptMethod kWorld[] = {{"donewgame", -1, Noted<kNewGame>}, {"docredits", 1, Noted<kCredits>}};
    static const DScriptMethod kInput[] = {{"assignplayertochannel", 3, Noted<kAssign>}};
    static const DScriptMethod kSaveGame[] = {{"setloadprofilescb", -1, SetCallback<kProfilesCB, &gProfilesCB>},
                                              {"setsavecb", -1, SetCallback<kSaveCB, &gSaveCB>}};
    Global("overlay", kOverlay, int(std::size(kOverlay)));
    Global("world", kWorld, int(std::size(kWorld)));
    Global("inputmgr", kInput, int(std::size(kInput)));
    Global("savegame", kSaveGame, int(std::size(kSaveGame)));
    // The mission's globals give the title menu its way to the saved game.
    DScriptMgr::AddFunction("range_loadgame", 0, Noted<kLoadGame>, nullptr);
    const std::string script = ReadSourceFile("disc/global/scripts/frontend.ds");
    ASSERT_FALSE(script.empty());
    OutputCapture quiet;
    ASSERT_NE(DScriptMgr::LoadScript(script.data(), int(script.size()), "global/scripts/frontend.ds"), 0);
  }
  void TearDown() override { Stage_Down(); }

  std::vector<std::string> Called(u32 fn, std::initializer_list<VM::VarType> args) {
    gCalls.clear();
    std::string error;
    scriptcalls::Call(fn, args, &error);
    EXPECT_EQ(error, "");
    return gCalls;
  }
  std::vector<std::string> CalledBack(const VM::VarType& fn, std::initializer_list<VM::VarType> args) {
    gCalls.clear();
    EXPECT_TRUE(VM::IsFunction(&fn));
    if (VM::IsFunction(&fn)) scriptcalls::CallFunction(&fn, args);
    return gCalls;
  }
  // The menu's input table with the keys named set (a press of one button
  // or of several).
  static VM::VarType Input(const std::string& keys) {
    VM::VMObject* table = VM::NewTable(nullptr);
    VM::VarType on = scriptcalls::Bool(true);
    std::istringstream each(keys);
    for (std::string key; each >> key;) VM::SetTableVar(table, Ostvale::Crc32(key.c_str()).GetValue(), &on);
    return scriptcalls::Object(VM::TYPE_TABLE, table);
  }
};

using Calls = std::vector<std::string>;

// The boot check looks at the save title only: the slot's header is known
// once the saved games have been read, so the new save waits for that read,
// and a console holding a game (or one whose read failed) keeps its file.
TEST_F(SampleFrontEnd, TheBootReadsTheSavedGamesBeforeStartingANewSave) {
  EXPECT_EQ(Called(LANGUAGE_FN, {scriptcalls::Num(1)}),
            (Calls{"assignplayertochannel 1 0", "dobootcheck 5 0 fn table1 table2 table3 table4 table5"}));
  char loading[48];
  std::snprintf(loading, sizeof loading, "reloadprofiles 0x%08X", Ostvale::Crc32("loading").GetValue());
  EXPECT_EQ(CalledBack(gBootCB, {scriptcalls::Bool(true)}), (Calls{"setloadprofilescb fn", loading}));
  const VM::VarType read = gProfilesCB;
  const struct {
    const char* result;
    bool saved;
    Calls calls;
  } kReads[] = {
      {"success", false, {"setloadprofilescb", "issaveused 1", "setsavecb fn", "setnewsave 1 Range"}},
      {"success", true, {"setloadprofilescb", "issaveused 1"}},
      {"busy", false, {"setloadprofilescb"}},
  };
  for (const auto& r : kReads) {
    gSaved = r.saved;
    EXPECT_EQ(CalledBack(read, {scriptcalls::Ud(Ostvale::Crc32(r.result).GetValue())}), r.calls)
        << r.result << (r.saved ? ", saved" : "");
    EXPECT_EQ(gProfilesCB.type, VM::TYPE_NIL) << "the callback outlives its read";
  }
}

// The game takes one save request at a time: a new save it refuses (false)
// is asked for again a frame later until taken, and the asking stops when a
// save ends, as a save taken after an operation that failed answers false
// too.
TEST_F(SampleFrontEnd, ARefusedNewSaveIsAskedForAgainUntilTakenOrASaveEnds) {
  const struct {
    const char* name;
    int refusals;
    int endsAfter;  // frames after which a save ends; -1 for none
    int asked;
  } kCases[] = {
      {"taken at once", 0, -1, 1},
      {"refused twice", 2, -1, 3},
      {"false until a save ends", 1000, 4, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gNewSaveRefusals = c.refusals;
    gSaved = false;
    gCalls.clear();
    std::string error;
    scriptcalls::Call(Ostvale::Crc32("frontend_savesread").GetValue(),
                      {scriptcalls::Ud(Ostvale::Crc32("success").GetValue())}, &error);
    EXPECT_EQ(error, "");
    for (int frame = 1; frame <= 20; ++frame) {
      DScriptMgr::Update(1.0f / 60);
      if (frame == c.endsAfter) scriptcalls::CallFunction(&gSaveCB, {scriptcalls::Bool(false)});
    }
    EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "setnewsave 1 Range"), c.asked);
    if (c.endsAfter > 0) {
      EXPECT_EQ(gSaveCB.type, VM::TYPE_NIL) << "the save's end lets its callback go";
    }
    VM::SetNil(&gSaveCB);
  }
}

// The title menu shows its panel and four lines; its step takes a new game,
// the saved game (only while there is one), the credits or a step back, and
// every way out takes the menu's elements down. A press of two buttons takes
// one choice: "btn_two" with no saved game is none, and leaves the other its.
TEST_F(SampleFrontEnd, TheTitleMenuOffersANewGameTheSavedOneAndTheCredits) {
  const Calls kShown = {"isgamesaved 1", "add", "add", "add", "add", "add", "pushfunction fn"};
  const Calls kClosed = {"remove", "remove", "remove", "remove", "remove", "clearfunctions"};
  auto with = [](Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    bool saved;
    const char* key;
    Calls calls;
  } kChoices[] = {
      {false, "btn_one", with(with({"isgamesaved 1"}, kClosed), {"donewgame"})},
      {false, "btn_two", {"isgamesaved 1"}},
      {true, "btn_two", {"isgamesaved 1", "range_loadgame"}},
      {true, "btn_one", {"isgamesaved 1", "range_loadgame"}},
      {false, "btn_plus", with(kClosed, {"docredits"})},
      {false, "btn_b", kClosed},
      {false, "btn_a", {}},
      {false, "btn_plus btn_two", with({"isgamesaved 1"}, with(kClosed, {"docredits"}))},
      {false, "btn_b btn_two", with({"isgamesaved 1"}, kClosed)},
      {true, "btn_plus btn_two", {"isgamesaved 1", "range_loadgame"}},
  };
  for (const auto& c : kChoices) {
    SCOPED_TRACE(c.key);
    gSaved = c.saved;
    EXPECT_EQ(Called(TITLE_MENU_FN, {scriptcalls::Num(1)}), kShown);
    const VM::VarType step = gPushed;
    EXPECT_EQ(CalledBack(step, {Input(c.key), scriptcalls::Num(1.0f / 60)}), c.calls);
    // A choice that waits for the saved game takes no other meanwhile.
    if (c.saved) {
      EXPECT_EQ(CalledBack(step, {Input("btn_b"), scriptcalls::Num(1.0f / 60)}), Calls{});
    }
    // The next case starts from a closed menu with nothing loading.
    static const char kReset[] = "function reset_menu()\n  frontend_loading = nil\n  frontend_menu = nil\nend\n";
    ASSERT_NE(DScriptMgr::LoadScript(kReset, int(sizeof kReset - 1), "reset.ds"), 0);
    Called(Ostvale::Crc32("reset_menu").GetValue(), {});
  }
}

TEST_F(SampleFrontEnd, TheLoadingScreenAddsNothing) { EXPECT_EQ(Called(LOADING_FN, {scriptcalls::Num(1)}), Calls{}); }

}  // namespace

}  // namespace sample_front_end_test
