// Loading and unloading script files, precompiled images, delayed calls and
// timers.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "core/DynArray.h"
#include "core/Queue.h"
#include "script/ScriptSites.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/script/ScriptMgrFixture.h"

namespace script_mgr_test {

namespace {

int gCalls = 0;
VM::VarType gArgs[20];
int gNargs = 0;

void Count(int nargs, int) {
  ++gCalls;
  gNargs = nargs;
  for (int i = 0; i < nargs && i < 20; ++i) gArgs[i] = *VM::GetStack(i);
}

class ScriptMgrTest : public ScriptMgrFixture {
 protected:
  void SetUp() override {
    ScriptMgrFixture::SetUp();
    gCalls = 0;
    gNargs = 0;
    DScriptMgr::AddFunction("count", -1, Count, nullptr);
  }
  static int Timers() { return DynArray_NumElements(DScriptMgr::mpTimerFuncs); }
};

}  // namespace

TEST_F(ScriptMgrTest, SourceLoadsReloadsAndUnloadsByFile) {
  ASSERT_EQ(Load("function f() return 1 end function g() return 2 end", "a.ds"), 1);
  ASSERT_EQ(Load("function h() return 3 end", "b.ds"), 1);
  VM::VarType keep = Num(7.0f);
  keep.flags = VM::FLAG_KEEP;
  VM::SetVar(Id("kept"), &keep);
  EXPECT_EQ(NumberOf(CallG("f")), 1.0f);

  // A reload replaces what it defines; g, not redefined, stays.
  ASSERT_EQ(Load("function f() return 10 end", "a.ds"), 1);
  EXPECT_EQ(NumberOf(CallG("f")), 10.0f);
  EXPECT_EQ(NumberOf(CallG("g")), 2.0f);

  DScriptMgr::UnloadScript("a.ds", 1);
  EXPECT_EQ(GlobalType("f"), VM::TYPE_NIL);
  EXPECT_EQ(GlobalType("g"), VM::TYPE_NIL);
  EXPECT_EQ(GlobalType("h"), VM::TYPE_FUNCTION);
  EXPECT_EQ(GlobalType("count"), VM::TYPE_FUNCTION);
  EXPECT_EQ(GlobalType("print"), VM::TYPE_FUNCTION);
  EXPECT_EQ(GlobalNumber("kept"), 7.0f);
}

TEST_F(ScriptMgrTest, SyntaxErrorInstallsNothingOfTheFile) {
  EXPECT_EQ(Load("function before() return 1 end\nfunction bad( return end\nfunction after() end"), 0);
  EXPECT_EQ(GlobalType("before"), -1);
  EXPECT_EQ(GlobalType("after"), -1);
  EXPECT_EQ(Load("-- only a comment\n"), 1);
}

// A damaged file installs nothing and its first fault is said once, with the
// file's name and the line it is on.
TEST_F(ScriptMgrTest, ADamagedFileSaysWhereItFailsWithTheFilesName) {
  const std::string good = "function f()\n  return 1\nend\n\nfunction g(a)\n  return a\nend\n";
  std::string random(good.size(), '\0');
  for (size_t i = 0; i < random.size(); ++i) random[i] = char(1 + (i * 2654435761u >> 13) % 255);  // no NUL
  std::string locals = good + "function h()\n";                                                    // line 8
  for (int i = 1; i <= 65; ++i) locals += "  local v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  locals += "end\n";
  struct Case {
    const char* what;
    std::string text;
    const char* line;  // what the log holds
  };
  const Case cases[] = {
      {"a byte flipped", good.substr(0, 45) + '\x8d' + good.substr(46),
       "global/scripts/range.ds:6: syntax error, unexpected ERROR_TOKEN\n"},
      {"cut short", good.substr(0, 30), "global/scripts/range.ds:5: syntax error, unexpected end of file"},
      {"random", random, "global/scripts/range.ds:1: syntax error, unexpected "},
      {"appended to", good + "end(\n", "global/scripts/range.ds:8: syntax error, unexpected END"},
      {"a 65th local in a function", locals, "global/scripts/range.ds:73: Parse error, too many local variables: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartCapture(STDOUT_FILENO);
    EXPECT_EQ(Load(c.text.c_str(), "global/scripts/range.ds"), 0);
    const std::string out = TakeCapture(STDOUT_FILENO);
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(out.find("syntax error"), out.rfind("syntax error")) << "said once: " << out;
    EXPECT_EQ(GlobalType("f"), -1);
    EXPECT_EQ(GlobalType("g"), -1);
  }
}

// A file larger than a compile takes on a heap of its own is refused in one
// line that gives its size and the limit, rather than filling the game's
// heap and saying every allocation that fails there; it installs nothing.
TEST_F(ScriptMgrTest, AFileTooLargeToCompileIsRefusedInOneLine) {
  std::string large;
  for (int i = 0; large.size() <= size_t(ScriptCompiler_LongestScratchFile()); ++i)
    large += "function large" + std::to_string(i) + "() a" + std::to_string(i) + " = b + c end\n";
  OutputCapture said;
  EXPECT_EQ(Load(large.c_str(), "global/scripts/range.ds"), 0);
  EXPECT_EQ(said.Take(), "DScriptMgr::LoadScript - Error, \"global/scripts/range.ds\" is not compiled: its " +
                             std::to_string(large.size()) + " bytes are more than a compile takes (" +
                             std::to_string(ScriptCompiler_LongestScratchFile()) + " at most)\n");
  EXPECT_EQ(GlobalType("large0"), -1);
}

// A script passes as many arguments as the game's widest native takes (the
// screen layer's "addcounternew": 17, the object included), as a call and
// as a method call; a call past them is refused at its file and line.
TEST_F(ScriptMgrTest, ScriptsPassSeventeenArgumentsAndARefusalSaysWhere) {
  auto numbers = [](int from, int to) {
    std::string list;
    for (int i = from; i <= to; ++i) list += (i > from ? ", " : "") + std::to_string(i);
    return list;
  };
  ASSERT_EQ(Load(("function plain() count(" + numbers(1, 17) + ") end\n" +
                  "function method() local o = {m = count} o:m(" + numbers(2, 17) + ") end\n")
                     .c_str()),
            1);
  CallG("plain");
  EXPECT_EQ(gNargs, 17);
  EXPECT_EQ(VM::GetNumber(&gArgs[0]), 1.0f);
  EXPECT_EQ(VM::GetNumber(&gArgs[16]), 17.0f);
  CallG("method");
  EXPECT_EQ(gNargs, 17);
  EXPECT_EQ(gArgs[0].type, VM::TYPE_TABLE);
  EXPECT_EQ(VM::GetNumber(&gArgs[16]), 17.0f);

  StartCapture(STDOUT_FILENO);
  EXPECT_EQ(Load(("function fits() end\n\nfunction past()\n  count(" + numbers(1, 18) + ")\nend\n").c_str(),
                 "global/scripts/range.ds"),
            0);
  const std::string out = TakeCapture(STDOUT_FILENO);
  EXPECT_NE(out.find("global/scripts/range.ds:4: Compile error, function 'past' needs more than 17 argument slots\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(GlobalType("fits"), -1);
}

TEST_F(ScriptMgrTest, UnloadingTheEmptyFileNameKeepsTheNatives) {
  // Its identifier, 0, is the natives' file.
  ASSERT_EQ(Load("function f() end", ""), 1);
  DScriptMgr::UnloadScript("", 1);
  EXPECT_EQ(GlobalType("count"), VM::TYPE_FUNCTION);
  EXPECT_EQ(GlobalType("print"), VM::TYPE_FUNCTION);
}

// print is silent unless the run asks to hear the scripts; then each call is
// one log line of its words.
TEST_F(ScriptMgrTest, PrintWritesItsWordsOnlyWhenTheRunAsks) {
  ASSERT_EQ(Load("function p() print(\"leg\", 2, 0.5, nil, true, {}) end"), 1);
  StartCapture(STDOUT_FILENO);
  CallG("p");
  EXPECT_EQ(TakeCapture(STDOUT_FILENO), "");

  DScriptMgr::mbPrintToLog = true;
  StartCapture(STDOUT_FILENO);
  CallG("p");
  const std::string out = TakeCapture(STDOUT_FILENO);
  DScriptMgr::mbPrintToLog = false;
  EXPECT_NE(out.find(" ms: leg 2 0.5 nil true <Table>\n"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("script ", 0), 0u) << out;
}

TEST_F(ScriptMgrTest, PrecompiledImageOfNoFunctionsLoads) { EXPECT_EQ(LoadImage(WriteImage({})), 1); }

TEST_F(ScriptMgrTest, PrecompiledImageRunsAsItsSource) {
  const char* source =
      "function greet(a, b) return \"hello, \" .. a .. \"abc\" .. b end\n"
      "function sum(n) local s s = 0 for i = 1, n do s = s + i end return s end";
  ASSERT_EQ(Load(source, "src.ds"), 1);
  const VM::VarType s1 = CallG("sum", {Num(10)});
  VM::VMObject* t1 = ObjectOf(CallG("greet", {Num(3), Num(4)}));
  ASSERT_NE(t1, nullptr);
  const std::string fromSource = VM::StringText(t1);
  DScriptMgr::UnloadScript("src.ds", 1);

  const std::vector<ImageFunction> functions = CompileFunctions(source);
  ASSERT_EQ(functions.size(), 2u);
  ASSERT_EQ(LoadImage(WriteImage(functions), "img.ds"), 1);
  EXPECT_EQ(CallG("sum", {Num(10)}).payload, s1.payload);
  VM::VMObject* t2 = ObjectOf(CallG("greet", {Num(3), Num(4)}));
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(fromSource, "hello, 3abc4");
  EXPECT_EQ(std::string(VM::StringText(t2)), fromSource);

  // The functions belong to the image's file.
  DScriptMgr::UnloadScript("img.ds", 1);
  EXPECT_EQ(GlobalType("sum"), VM::TYPE_NIL);
}

TEST_F(ScriptMgrTest, TruncatedImagesAreRefused) {
  const std::vector<u8> image = WriteImage(CompileFunctions("function f() return \"text\" end function g() end"));
  for (size_t n = 4; n < image.size(); ++n) {
    std::vector<u8> cut(image.begin(), image.begin() + static_cast<long>(n));
    EXPECT_EQ(LoadImage(cut), 0) << n << " bytes";
  }
  EXPECT_EQ(GlobalType("f"), -1);
  EXPECT_EQ(GlobalType("g"), -1);
}

TEST_F(ScriptMgrTest, MalformedImagesAreRefusedWhole) {
  const std::vector<ImageFunction> good = CompileFunctions("function f() return \"abc\" end function g() end");
  ASSERT_EQ(good.size(), 2u);
  const std::vector<u8> base = WriteImage(good);
  const size_t g = 8 + 12 + 4 * good[0].code.size();  // g's record

  struct Case {
    const char* what;
    size_t at;
    u32 word;
  };
  const Case cases[] = {
      {"count larger than the image", 4, 3},
      {"count far too large", 4, 0x7FFFFFFF},
      {"length past the end", g + 8, static_cast<u32>(good[1].code.size() + 1)},
      {"length of 0", g + 8, 0},
      {"negative length", g + 8, 0xFFFFFFFF},
      {"negative parameter count", g + 4, 0xFFFFFFFE},
      {"jump out of the code", g + 12, static_cast<u32>(VMWord_MakeA24(VMOP_JUMP, 1000))},
  };
  for (const Case& c : cases) {
    std::vector<u8> bad = base;
    BE_Write<u32>(bad.data() + c.at, c.word);
    const unsigned errors = VM::mnErrors;
    EXPECT_EQ(LoadImage(bad), 0) << c.what;
    EXPECT_GT(VM::mnErrors, errors) << c.what;
  }

  std::vector<u8> trailing = base;
  trailing.push_back(0);
  EXPECT_EQ(LoadImage(trailing), 0);

  // A string literal whose text has no terminator before the function's end.
  std::vector<u8> unterminated = WriteImage({});
  BE_Write<u32>(unterminated.data() + 4, 1);
  for (u32 w : {Id("f"), 0u, 2u, static_cast<u32>(VMWord_MakeA24(VMOP_LOADSTRING, 0))}) {
    unterminated.resize(unterminated.size() + 4);
    BE_Write<u32>(unterminated.data() + unterminated.size() - 4, w);
  }
  for (char c : std::string("xxxx")) unterminated.push_back(static_cast<u8>(c));
  EXPECT_EQ(LoadImage(unterminated), 0);

  EXPECT_EQ(GlobalType("f"), -1);
  EXPECT_EQ(GlobalType("g"), -1);
  VM::CollectGarbage();
}

// A call past the hundred is dropped: said once for the place and function,
// no fault of a script; the drops are counted and the count said once they
// stop, in the first frame with none.
TEST_F(ScriptMgrTest, DelayedCallQueueHoldsAHundred) {
  for (int i = 0; i < DScriptMgr::DELAYED_CALL_CAPACITY; ++i)
    DScriptMgr::DelayedCall({Id("count"), "count"}, 0, 0, "ScriptMgrTest");
  const unsigned faults = DScriptMgr::Faults();
  const std::string dropped =
      "DScriptMgr::DelayedCall - Error, 100 calls are queued already, call of 'count' dropped (further calls dropped "
      "are counted)\n";
  {
    OutputCapture said;
    for (int i = 0; i < 3; ++i) DScriptMgr::DelayedCall({Id("count"), "count"}, 0, 0, "ScriptMgrTest");
    EXPECT_EQ(said.Take(), dropped);
  }
  EXPECT_EQ(DScriptMgr::Faults(), faults);
  EXPECT_EQ(gCalls, 0);
  OutputCapture counted;
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(gCalls, 100);
  EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, 0);
  DScriptMgr::Update(0.0f);
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(counted.Take(), "DScriptMgr: 3 calls were dropped, 100 being queued already\n");
}

TEST_F(ScriptMgrTest, DelayedCallKeepsItsArgumentsAlive) {
  VM::VMObject* table = VM::NewTable(nullptr);
  VM::VarType seven = Num(7.0f);
  VM::SetTableVar(table, Id("v"), &seven);
  VM::maFullStack[5] = Num(1.5f);
  VM::maFullStack[6] = Tab(table);
  DScriptMgr::DelayedCall({Id("count"), "count"}, 2, 5, "ScriptMgrTest");
  VM::CollectGarbage();  // the table is held only by the queued call
  VM::SetNil(&VM::maFullStack[5]);
  DScriptMgr::ExecuteDelayedCalls();
  ASSERT_EQ(gCalls, 1);
  ASSERT_EQ(gNargs, 2);
  EXPECT_EQ(VM::GetNumber(&gArgs[0]), 1.5f);
  VM::VMObject* seen = VM::ValueObject(&gArgs[1]);
  ASSERT_EQ(seen, table);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(seen, Id("v"))), 7.0f);
  VM::CollectGarbage();  // released after the call
  EXPECT_EQ(table->kind, VM::KIND_FREE);
}

TEST_F(ScriptMgrTest, DelayedCallsRunFromANativeLeaveItsArgumentsAlone) {
  // A native that runs the queue at once: the queued call's frame lies above
  // the native's own arguments.
  DScriptMgr::AddFunction(
      "runnow", -1,
      [](int nargs, int retSlot) {
        DScriptMgr::ExecuteDelayedCalls();
        float sum = 0.0f;
        for (int i = 0; i < nargs; ++i) sum += VM::GetNumber(i);
        VM::ReturnNumber(retSlot, sum);
      },
      nullptr);
  ASSERT_EQ(Load("function go() local x x = 5 return runnow(7, 8, 9) + x end"), 1);
  VM::maFullStack[0] = Num(4.0f);
  DScriptMgr::DelayedCall({Id("count"), "count"}, 1, 0, "ScriptMgrTest");
  EXPECT_EQ(NumberOf(CallG("go")), 29.0f);
  ASSERT_EQ(gCalls, 1);
  EXPECT_EQ(VM::GetNumber(&gArgs[0]), 4.0f);
}

TEST_F(ScriptMgrTest, DelayedCallRefusals) {
  unsigned errors = VM::mnErrors;
  DScriptMgr::DelayedCall({Id("nosuchfunction"), "nosuchfunction"}, 0, 0, "ScriptMgrTest");
  EXPECT_EQ(VM::mnErrors, ++errors);
  EXPECT_NE(LastError().find("ScriptMgrTest calls the script function 'nosuchfunction'"), std::string::npos);

  for (int i = 0; i < 11; ++i) VM::maFullStack[i] = Num(static_cast<float>(i));
  DScriptMgr::DelayedCall({Id("count"), "count"}, 11, 0, "ScriptMgrTest");
  EXPECT_EQ(VM::mnErrors, ++errors);
  DScriptMgr::DelayedCall({Id("count"), "count"}, 10, 0, "ScriptMgrTest");
  EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, 1);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gNargs, 10);
  EXPECT_EQ(VM::GetNumber(&gArgs[9]), 9.0f);
}

TEST_F(ScriptMgrTest, FlushDelayedCallRemovesOnlyTheNewest) {
  VM::VMObject* count = VM::GetFunction(VM::GetVar(Id("count")));
  VM::maFullStack[0] = Num(1);
  DScriptMgr::DelayedCall(count, 1, 0);
  VM::maFullStack[0] = Num(2);
  DScriptMgr::DelayedCall(count, 1, 0);
  DScriptMgr::FlushDelayedCall(count);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(VM::GetNumber(&gArgs[0]), 1.0f);
}

TEST_F(ScriptMgrTest, TimerFiresThreeTimesThenIsDeleted) {
  ASSERT_EQ(Load("function tick() n = n + 1 end\n"
                 "function start(r) n = 0 t = createtimer(tick, 0.5, r) end"),
            1);
  CallG("start", {Num(3)});
  ASSERT_EQ(Timers(), 1);
  // 0.25 s steps: the time passes 0.5, 1.0 and 1.5 at the 3rd, 5th and 7th.
  const int expected[] = {0, 0, 1, 1, 2, 2, 3, 3};
  for (int step = 0; step < 8; ++step) {
    DScriptMgr::Update(0.25f);
    EXPECT_EQ(GlobalNumber("n"), expected[step]) << "step " << step + 1;
    EXPECT_EQ(Timers(), step < 6 ? 1 : 0) << "step " << step + 1;
  }
  EXPECT_EQ(DScriptMgr::mvTimestamp, 2000u);
}

TEST_F(ScriptMgrTest, TimerOfRepeatZeroFiresForEverAndDestroyStopsIt) {
  ASSERT_EQ(Load("function tick() n = n + 1 end\n"
                 "function start() n = 0 t = createtimer(tick, 0.1, 0) end\n"
                 "function stop() t:destroy() end"),
            1);
  CallG("start");
  for (int i = 0; i < 20; ++i) DScriptMgr::Update(0.25f);
  EXPECT_EQ(GlobalNumber("n"), 20.0f);  // at most one firing per update
  EXPECT_EQ(CallG("stop").type, VM::TYPE_NIL);
  DScriptMgr::Update(0.25f);
  EXPECT_EQ(Timers(), 0);
  EXPECT_EQ(GlobalNumber("n"), 20.0f);
  // The script still holds the timer's table; the timer is gone.
  const unsigned errors = VM::mnErrors;
  CallG("stop");
  EXPECT_EQ(VM::mnErrors, errors + 1);
  EXPECT_EQ(LastError(), "*** TimerFunction::DDestroy - Error, could not find Tarnik Object ***\n");
}

TEST_F(ScriptMgrTest, PauseHoldsTimersMadeBeforeIt) {
  ASSERT_EQ(Load("function a() na = na + 1 end function b() nb = nb + 1 end\n"
                 "function start() na = 0 nb = 0 ta = createtimer(a, 0.1, 0) end\n"
                 "function during() tb = createtimer(b, 0.1, 0) end"),
            1);
  CallG("start");
  DScriptMgr::Pause(1);
  CallG("during");
  for (int i = 0; i < 3; ++i) DScriptMgr::Update(0.25f);
  EXPECT_EQ(GlobalNumber("na"), 0.0f);
  EXPECT_EQ(GlobalNumber("nb"), 3.0f);
  DScriptMgr::Pause(0);
  DScriptMgr::Pause(0);  // never below 0
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
  DScriptMgr::Update(0.25f);
  EXPECT_EQ(GlobalNumber("na"), 1.0f);
  EXPECT_EQ(GlobalNumber("nb"), 4.0f);
}

TEST_F(ScriptMgrTest, FlushDropsCallsAndTimers) {
  ASSERT_EQ(Load("function start() t = createtimer(count, 0.1, 0) end"), 1);
  CallG("start");
  DScriptMgr::DelayedCall({Id("count"), "count"}, 0, 0, "ScriptMgrTest");
  DScriptMgr::Flush();
  DScriptMgr::Update(1.0f);
  EXPECT_EQ(gCalls, 0);
  EXPECT_EQ(Timers(), 0);
}

namespace {

// A native that calls a script with arguments of its own while it runs, and
// then reads its own arguments again.
void CallsBack(int nargs, int retSlot) {
  VM::VarType args[2];
  VM::SetNumber(&args[0], 100.0f);
  VM::SetNumber(&args[1], 20.0f);
  DScriptMgr::CallWith({Id("add"), "add"}, args, 2, "ScriptMgrTest");
  float sum = 0.0f;
  for (int i = 0; i < nargs; ++i) sum += VM::GetNumber(i);
  VM::ReturnNumber(retSlot, sum);
}

}  // namespace

TEST_F(ScriptMgrTest, CallWithLeavesTheRunningNativesArgumentsAlone) {
  DScriptMgr::AddFunction("callsback", -1, CallsBack, nullptr);
  ASSERT_EQ(Load("function add(a, b) total = a + b end\n"
                 "function go() return callsback(1, 2) end"),
            1);
  EXPECT_EQ(NumberOf(CallG("go")), 3.0f);
  EXPECT_EQ(GlobalNumber("total"), 120.0f);
  // From native code outside any script; a name that is no function does nothing.
  VM::VarType args[2];
  VM::SetNumber(&args[0], 1.0f);
  VM::SetNumber(&args[1], 2.0f);
  DScriptMgr::CallWith({Id("add"), "add"}, args, 2, "ScriptMgrTest");
  EXPECT_EQ(GlobalNumber("total"), 3.0f);
  DScriptMgr::CallWith({Id("nosuch"), "nosuch"}, args, 2, "ScriptMgrTest");
}

// A function the game calls by name that no script defines (or a global that
// is no function) is said once a run, with its name (the one the data's
// reader kept where the data names it), or its identifier where no name is
// known, and the place that calls it; the call does nothing.
TEST_F(ScriptMgrTest, ACallOfAMissingFunctionIsNamedOnceWithThePlaceCallingIt) {
  ASSERT_EQ(Load("function add(a, b) total = a + b end\nfunction setup() notafunction = 3 end\n"), 1);
  CallG("setup");
  const VM::VarType args[2] = {Num(1.0f), Num(2.0f)};
  unsigned errors = VM::mnErrors;
  DScriptMgr::CallWith({Id("add"), "add"}, args, 2, "Game::Step");
  EXPECT_EQ(GlobalNumber("total"), 3.0f);
  EXPECT_EQ(VM::mnErrors, errors) << "a function that is there is called without a word";

  DScriptMgr::CallWith({Id("pause_menu"), "pause_menu"}, args, 2, "Game::Pause");
  EXPECT_EQ(VM::mnErrors, ++errors);
  EXPECT_EQ(LastError(),
            "Game::Pause calls the script function 'pause_menu', which no script of the disc defines; the call does "
            "nothing\n");
  DScriptMgr::CallWith({Id("pause_menu"), "pause_menu"}, args, 2, "Game::Pause");
  DScriptMgr::DelayedCall({Id("pause_menu"), "pause_menu"}, 1, 0, "Game::Other");
  EXPECT_EQ(DScriptMgr::CalledFunction({Id("pause_menu"), "pause_menu"}, "Game::Other"), nullptr);
  EXPECT_EQ(VM::mnErrors, errors) << "said once a run";
  EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, 0);

  DScriptMgr::DelayedCall({Id("on_hit"), nullptr}, 0, 0, "a target's hit");
  EXPECT_EQ(VM::mnErrors, ++errors);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", Id("on_hit"));
  EXPECT_NE(
      LastError().find(std::string("a target's hit calls the script function ") + hex + " (named by the game's data)"),
      std::string::npos)
      << LastError();
  // The name the data's reader kept for the identifier it read is shown.
  ASSERT_TRUE(Ostvale::ReverseCrc32MgrSingleton::Instance()->Keep(Ostvale::Crc32("range_hit"), "range_hit"));
  DScriptMgr::DelayedCall({Id("range_hit"), nullptr}, 0, 0, "a target's hit");
  EXPECT_EQ(VM::mnErrors, ++errors);
  EXPECT_EQ(LastError(),
            "a target's hit calls the script function 'range_hit', which no script of the disc defines; the call does "
            "nothing\n");
  EXPECT_EQ(DScriptMgr::CalledFunction({Id("notafunction"), "notafunction"}, "Game::Step"), nullptr);
  EXPECT_EQ(VM::mnErrors, ++errors);
  EXPECT_NE(LastError().find("'notafunction'"), std::string::npos);
  EXPECT_EQ(DScriptMgr::CalledFunction({0, nullptr}, "Game::Step"), nullptr);
  EXPECT_EQ(VM::mnErrors, errors) << "identifier 0 names no function";

  // A new run says each again.
  DScriptMgr::Destroy();
  DScriptMgr::Create(512, 64, 1024);
  errors = VM::mnErrors;
  EXPECT_EQ(DScriptMgr::CalledFunction({Id("pause_menu"), "pause_menu"}, "Game::Pause"), nullptr);
  EXPECT_EQ(VM::mnErrors, ++errors);
}

// An engine line a script's call causes is said at the script's place; the
// lines another thread says meanwhile (the stream thread's, the watch's) are
// their own, said as they are, and read nothing the script thread writes as
// it says its own (a ThreadSanitizer or helgrind run of this test shows none).
TEST_F(ScriptMgrTest, AnotherThreadsEngineLinesStayTheirOwnWhileAScriptsCallSaysOneAtItsPlace) {
  DScriptMgr::AddFunction(
      "engine", 0,
      [](int, int retSlot) {
        OSReport("engine: the script's call made this\n");
        VM::ReturnNil(retSlot);
      },
      nullptr);
  ASSERT_EQ(Load("function say()\n  engine()\nend\n", "global/scripts/lines.ds"), 1);
  std::string text;
  {
    OutputCapture said;
    std::atomic<bool> stop{false};
    std::atomic<int> others{0};
    std::thread other([&] {
      while (!stop.load()) {
        OSReport("stream: another thread's line\n");
        others.fetch_add(1);
      }
    });
    while (others.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) CallG("say");
    const int before = others.load();
    while (others.load() < before + 2) std::this_thread::yield();
    stop.store(true);
    other.join();
    // The repeats are counted, and said in the first frame with none.
    DScriptMgr::Update(0.0f);
    DScriptMgr::Update(0.0f);
    text = said.Take();
  }
  // Said once for its place and counted after; the other thread's lines
  // never take a script's place.
  const std::string place = "global/scripts/lines.ds:2: in function 'say': engine: the script's call made this\n";
  EXPECT_NE(text.find(place), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("DScriptMgr: the line said at \"global/scripts/lines.ds\" line 2, in function 'say' (engine) "
                      "came 199 more times\n"),
            std::string::npos)
      << text.substr(text.size() - std::min<size_t>(text.size(), 2000));
  size_t plain = 0;
  for (size_t at = 0; (at = text.find("stream: another thread's line", at)) != std::string::npos; ++at) {
    EXPECT_TRUE(at == 0 || text[at - 1] == '\n') << "said at a place: " << text.substr(text.rfind('\n', at) + 1, 200);
    ++plain;
  }
  EXPECT_GE(plain, 2u);
}

// A native that cannot find two names at one call says each, as the script
// wrote it; a text the script builds as it runs, quoted the same way, is one
// line counted, as any line of one format at one place.
TEST_F(ScriptMgrTest, TwoNamesOneCallDoesNotFindAreTwoLinesAndABuiltTextIsOne) {
  DScriptMgr::AddFunction(
      "find", -1,
      [](int nargs, int retSlot) {
        for (int i = 0; i < nargs; ++i) {
          const VM::VarType* v = VM::GetStack(i);
          if (VM::IsUserdata(v))
            VM::Error("find - '%s' is nowhere", ScriptSites_QuotedName(VM::GetUserdata(v)));
          else
            VM::Error("find - '%s' is nowhere", VM::StringText(VM::ValueObject(v)));
        }
        VM::ReturnNil(retSlot);
      },
      nullptr);
  ASSERT_EQ(Load("function two() find('menu_pnael', 'menu_dmi') end\n"
                 "function built() for i = 1, 3 do find(\"t\" .. i) end end\n",
                 "global/scripts/names.ds"),
            1);
  std::string text;
  {
    OutputCapture said;
    CallG("two");
    CallG("built");
    DScriptMgr::Update(0.0f);
    DScriptMgr::Update(0.0f);
    text = said.Take();
  }
  EXPECT_EQ(text,
            "global/scripts/names.ds:1: in function 'two': find - 'menu_pnael' is nowhere\n"
            "global/scripts/names.ds:1: in function 'two': find - 'menu_dmi' is nowhere\n"
            "global/scripts/names.ds:2: in function 'built': find - 't1' is nowhere\n"
            "DScriptMgr: the line said at \"global/scripts/names.ds\" line 2, in function 'built' (find) came 2 more "
            "times\n");
}

// The run keeps 64 missing functions said; the first one past them is said
// to go unnamed, with every one after it, and none is said at each call.
TEST_F(ScriptMgrTest, PastSixtyFourMissingFunctionsOneLineSaysFurtherOnesGoUnnamed) {
  auto call = [](int i) {
    const std::string name = "missing_" + std::to_string(i);
    DScriptMgr::CalledFunction({Id(name.c_str()), name.c_str()}, "Game::Step");
  };
  for (int i = 0; i < 64; ++i) call(i);
  const unsigned errors = VM::mnErrors;
  call(0);
  EXPECT_EQ(VM::mnErrors, errors);
  for (int round = 0; round < 3; ++round)
    for (int i = 64; i < 70; ++i) call(i);
  EXPECT_EQ(VM::mnErrors, errors + 1);
  EXPECT_EQ(LastError(), "DScriptMgr: 64 missing script functions are named; further ones go unnamed\n");
}

namespace {

struct Refused {
  std::string file, function;
  int calls = 0;
};
Refused gRefused;

void RecordRefusal(const DScriptFailure& failure) {
  gRefused.file = failure.file;
  gRefused.function = failure.function ? failure.function : "(none)";
  ++gRefused.calls;
}

}  // namespace

// The functions the game cannot go on without, checked once the scripts are
// in: the first one missing goes to the load-failure callback with the script
// that should hold it; a global of that name that is no function is missing.
TEST_F(ScriptMgrTest, CheckRequiredHandsTheFirstMissingFunctionOnWithItsScript) {
  ASSERT_EQ(Load("function title() end\nfunction setup() menu = 1 end\n", "a.ds"), 1);
  CallG("setup");
  const DScriptRequired required[] = {
      {{Id("title"), "title"}, "a.ds"}, {{Id("menu"), "menu"}, "b.ds"}, {{Id("save"), "save"}, "c.ds"}};
  gRefused = {};
  EXPECT_EQ(DScriptMgr::CheckRequired(required, 3), 0) << "without a callback it only answers";
  DScriptMgr::SetLoadFailedCB(RecordRefusal);
  EXPECT_EQ(DScriptMgr::CheckRequired(required, 3), 0);
  EXPECT_EQ(gRefused.calls, 1);
  EXPECT_EQ(gRefused.file, "b.ds");
  EXPECT_EQ(gRefused.function, "menu");
  EXPECT_EQ(DScriptMgr::CheckRequired(required, 1), 1);
  EXPECT_EQ(gRefused.calls, 1) << "every function there: nothing said";
  // Where only the game's data knows the name, by the identifier.
  const DScriptRequired fromData[] = {{{0x9A64C33B, nullptr}, "m.ds"}};
  EXPECT_EQ(DScriptMgr::CheckRequired(fromData, 1), 0);
  EXPECT_EQ(gRefused.function, "0x9A64C33B");
  EXPECT_EQ(gRefused.calls, 2);
  // A script that does not load goes to the same callback, with no function.
  EXPECT_EQ(DScriptMgr::LoadScript(nullptr, 0, "d.ds"), 0);
  EXPECT_EQ(gRefused.calls, 3);
  EXPECT_EQ(gRefused.file, "d.ds");
  EXPECT_EQ(gRefused.function, "(none)");
  DScriptMgr::SetLoadFailedCB(nullptr);
}

}  // namespace script_mgr_test
