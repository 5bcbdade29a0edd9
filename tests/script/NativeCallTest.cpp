// What a script's call of a native says when it is wrong, and what the
// machine says as its stores run out: each with the script, function and
// line of the call, once a run for each place.
#include <algorithm>
#include <cmath>
#include <string>

#include "script/VMNativeArgs.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/script/ScriptMgrFixture.h"

namespace native_call_test {

namespace {

void DQuiet(int, int retSlot) { VM::ReturnNil(retSlot); }

// A native that counts its runs and gives 5.
int gRuns = 0;
void DCounted(int, int retSlot) {
  ++gRuns;
  VM::ReturnNumber(retSlot, 5);
}

// A native that takes a whole number of -5 to 5, and gives it.
void DWhole(int, int retSlot) {
  VM::ReturnNil(retSlot);
  s32 n = 0;
  if (VMNativeArgs_Int(0, &n, -5, 5)) VM::ReturnNumber(retSlot, f32(n));
}

// A native that says what is wrong with its argument in its own words.
void DOwnWords(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (nargs < 1 || !VM::IsNumber(0)) VM::Error("own_words() : %s is no number", nargs < 1 ? "nothing" : "that");
}

const DScriptMethod kThingMethods[] = {{"put", -1, DQuiet, nullptr, "u;ut;unnn"}};

class NativeCall : public ScriptMgrFixture {
 protected:
  void SetUp() override {
    ScriptMgrFixture::SetUp();
    DScriptMgr::AddFunction("two", 2, DQuiet, nullptr, "nu");
    DScriptMgr::AddFunction("own_words", 1, DOwnWords, nullptr, "n");
    DScriptMgr::AddFunction("anything", -1, DQuiet, nullptr, "*");
    DScriptMgr::AddFunction("counted", 1, DCounted, nullptr, "n");
    DScriptMgr::AddFunction("whole", 1, DWhole, nullptr, "n");
    gRuns = 0;
    VM::VMObject* thing = DScriptMgr::NewClassTable("thing", kThingMethods, 1);
    ASSERT_NE(thing, nullptr);
    VM::SetVarTable(Id("thing"), VM::NewTable(thing));
    VM::SetVarTable(Id("other"), VM::NewTable(nullptr));
  }

  // What calling the global says, once a frame for `frames` frames.
  static std::string Said(const char* function, int frames = 1) {
    OutputCapture out;
    for (int i = 0; i < frames; ++i) {
      CallG(function);
      VM::CollectGarbage();
    }
    return out.Take();
  }
};

// Each wrong call is said once however often it runs, with the place that
// makes it, counting the arguments as the author wrote them; a call that is
// right, or hands more than any list names (line 3), says nothing (a count
// that only a longer list names is that list's: line 8), nor does a method
// handed a table of no class as its object, which it resolves itself (line
// 9), and the native's own words are said of what its declaration lets through.
TEST_F(NativeCall, AWrongCallIsSaidOnceWithItsPlace) {
  ASSERT_EQ(Load("function calls()\n"
                 "  two()\n"
                 "  two(1, 'a', 3)\n"
                 "  two(\"a\", \"b\")\n"
                 "  thing.put('x')\n"
                 "  thing:put({})\n"
                 "  thing:put('x', 1)\n"
                 "  thing:put('x', 1, 2)\n"
                 "  thing.put(other, 'x')\n"
                 "  own_words('a')\n"
                 "  own_words()\n"
                 "  two(1, 'a') thing:put('x') thing:put('x', {}) thing:put('x', 1, 2, 3) anything(nil, {}, 1)\n"
                 "end\n",
                 "global/scripts/calls.ds"),
            1);
  const unsigned before = VM::mnErrors;
  const std::string said = Said("calls", 3);
  const std::string at = "global/scripts/calls.ds:";
  EXPECT_EQ(said,
            at + "2: in function 'calls': two is handed no argument where it takes at least 2 arguments\n" + at +
                "4: in function 'calls': two is handed a value of type 'String' as argument 1 where it takes "
                "'Number'\n" +
                at +
                "5: in function 'calls': thing:put is called without its object, as a dot in place of a colon "
                "calls it (its first argument is a value of type 'Userdata')\n" +
                at +
                "6: in function 'calls': thing:put is handed a value of type 'Table' as argument 1 where it "
                "takes 'Userdata'\n" +
                at +
                "7: in function 'calls': thing:put is handed a value of type 'Number' as argument 2 where it "
                "takes 'Table'\n" +
                at +
                "8: in function 'calls': thing:put is handed 3 arguments where it takes 1, 2 or 4 or more arguments\n" +
                at +
                "10: in function 'calls': own_words is handed a value of type 'Userdata' as argument 1 where it "
                "takes 'Number'\n" +
                at + "11: in function 'calls': own_words is handed no argument where it takes at least 1 argument\n");
  // Said once, counted each time.
  EXPECT_EQ(VM::mnErrors - before, 3u * 8u);
  // The game's own call of a native has no author to tell, and what the
  // native says then stands as it is, each time.
  const unsigned game = VM::mnErrors;
  OutputCapture out;
  CallG("two");
  EXPECT_EQ(VM::mnErrors, game);
  CallG("own_words", {Str("a")});
  CallG("own_words", {Str("a")});
  EXPECT_EQ(out.Take(), "own_words() : that is no number\nown_words() : that is no number\n");
}

// A call that does not fit what the native takes is not run: its result is
// nil, whatever the native would have made of it.
TEST_F(NativeCall, AWrongCallIsNotRunAndGivesNil) {
  ASSERT_EQ(Load("function wrong_0() return counted() end\n"
                 "function wrong_1() return counted('a') end\n"
                 "function wrong_2() return counted(1, 2) end\n"
                 "function wrong_3() return counted(nil) end\n"
                 "function right_call() return counted(3) end\n",
                 "global/scripts/wrong.ds"),
            1);
  OutputCapture out;
  for (const char* wrong : {"wrong_0", "wrong_1", "wrong_3"}) EXPECT_EQ(CallG(wrong).type, VM::TYPE_NIL) << wrong;
  EXPECT_EQ(gRuns, 0);
  EXPECT_EQ(NumberOf(CallG("right_call")), 5.0f);
  EXPECT_EQ(gRuns, 1);
  // An extra argument is the native's to ignore: the machine does not hold
  // a native to its count.
  EXPECT_EQ(NumberOf(CallG("wrong_2")), 5.0f);
  EXPECT_EQ(gRuns, 2);
  EXPECT_NE(out.Take().find("counted is handed no argument where it takes at least 1 argument"), std::string::npos);
}

// An argument its list lets a call leave out is nil to the native, not what
// an earlier call left in that argument's slot; a native called by the game
// reads its slots as the game wrote them.
TEST_F(NativeCall, AnArgumentLeftOutIsNil) {
  static int sTypes[3];
  DScriptMgr::AddFunction(
      "left_out", -1,
      [](int, int retSlot) {
        for (int i = 0; i < 3; ++i) sTypes[i] = VM::GetStack(i)->type;
        VM::ReturnNil(retSlot);
      },
      nullptr, "n|sn");
  ASSERT_EQ(Load("function both() left_out(1, \"x\", 2) left_out(1) end\n", "global/scripts/leftout.ds"), 1);
  OutputCapture out;
  CallG("both");
  EXPECT_EQ(sTypes[0], VM::TYPE_NUMBER);
  EXPECT_EQ(sTypes[1], VM::TYPE_NIL);
  EXPECT_EQ(sTypes[2], VM::TYPE_NIL);
  EXPECT_EQ(out.Take(), "");
}

// A nil a call hands is counted wherever it stands, where the declaration
// lets the call leave the argument out too: the native's count is the count
// the call writes, so one that tells its forms apart by their count reads
// the nil as handed in its place. A method's object counts.
TEST_F(NativeCall, ANilHandedIsCounted) {
  static int sHanded;
  const auto counts = [](int nargs, int retSlot) {
    sHanded = nargs;
    VM::ReturnNil(retSlot);
  };
  DScriptMgr::AddFunction("opt", -1, counts, nullptr, "n|sn");
  DScriptMgr::AddFunction("opt_star", -1, counts, nullptr, "n|a*");
  DScriptMgr::AddFunction("any_nil", -1, counts, nullptr, "na");
  DScriptMgr::AddFunction("by_count", -1, counts, nullptr, "u;u|nn");
  const DScriptMethod methods[] = {{"opt", -1, counts, nullptr, "|aa"}};
  VM::SetVarTable(Id("optional"), VM::NewTable(DScriptMgr::NewClassTable("optional", methods, 1)));
  const struct {
    const char* call;
    int handed;
  } cases[] = {
      {"opt(1, nil)", 2},
      {"opt(1, nil, nil)", 3},
      {"opt(1, \"x\", nil)", 3},
      {"opt(1, nil, 2)", 3},
      {"opt(1, \"x\", 2, nil)", 4},
      {"opt_star(1, nil)", 2},
      {"opt_star(1, 2, nil)", 3},
      {"any_nil(1, nil)", 2},
      {"by_count('u', nil)", 2},
      {"by_count('u', nil, 2)", 3},
      {"optional:opt(nil, nil)", 3},
      {"optional:opt(nil, 1)", 3},
      {"local v = nil opt(1, v)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string source = std::string("function nil_call() ") + c.call + " end\n";
    ASSERT_EQ(Load(source.c_str(), "global/scripts/nilcall.ds"), 1);
    sHanded = -1;
    OutputCapture out;
    CallG("nil_call");
    EXPECT_EQ(sHanded, c.handed);
    EXPECT_EQ(out.Take(), "");
  }
}

// A nil before a value the call hands, where the argument may be left out,
// is read as a whole number as nil's 0, unsaid, where the native takes 0;
// where it does not, it is said as any other value out of its range.
TEST_F(NativeCall, ANilAnArgumentMayBeLeftOutForIsReadAsZero) {
  static s32 sLo;
  DScriptMgr::AddFunction(
      "sum", -1,
      [](int nargs, int retSlot) {
        VM::ReturnNil(retSlot);
        s32 sum = 0;
        for (int i = 0; i < nargs; ++i) {
          s32 n = 0;
          if (!VMNativeArgs_Int(i, &n, sLo, 5)) return;
          sum += n;
        }
        VM::ReturnNumber(retSlot, f32(sum));
      },
      nullptr, "n|nn");
  ASSERT_EQ(Load("function sum_gap() return sum(1, nil, 3) end\n", "global/scripts/sum.ds"), 1);
  const struct {
    s32 lo;
    const char* said;
    f32 sum;  // NAN: none
  } cases[] = {
      {-5, "", 4},
      {1,
       "global/scripts/sum.ds:1: in function 'sum_gap': sum is handed a value of type 'Nil' as argument 2 where it "
       "takes 'Number'\n",
       NAN},
  };
  for (const auto& c : cases) {
    sLo = c.lo;
    DScriptMgr::ForgetFaultsSaid();
    OutputCapture out;
    const VM::VarType r = CallG("sum_gap");
    EXPECT_EQ(out.Take(), c.said) << c.lo;
    if (std::isnan(c.sum))
      EXPECT_EQ(r.type, VM::TYPE_NIL) << c.lo;
    else
      EXPECT_EQ(NumberOf(r), c.sum) << c.lo;
  }
}

// Each call's count is checked by the one list the native's form picked for
// it when the native was made, or by a walk of the lists where several take
// it: either way a call fits exactly where the walk of every list finds one
// it fits. Each count from none to two past the widest list, each argument
// of each type over a call that fits (and over one of a single type), and
// every call of up to four arguments.
TEST_F(NativeCall, TheFormPickedForACountTakesWhatTheListsTake) {
  const char* kDeclarations[] = {
      "",
      "n",
      "nu",
      "u;ut;unnn",
      "|a;a[tl];aaa;annn",
      "n|a;nfn;nnnn;nfnnn;nnnna",
      "n|sn",
      "n|a*",
      "*",
      "u;u|nn",
      "|aa",
      "|s[fl]a;aaaa|aaaaa;s[fl]annnnnna|a",
      "w",
      ";f|aan",
      "[ut]|ann",
      "|aaa;tan[bn]",
      "|a;ta|a",
      "nnn[us]nnaannnna|nnnnn",
      "l|b*",
      "n[fl]u[bn]|n[us]",
  };
  constexpr int kTypes = VM::TYPE_COUNT;
  VM::VarType* stack = VM::GetStack(0);
  const VM::VarType nils[40] = {};
  for (const char* args : kDeclarations) {
    SCOPED_TRACE(args);
    VM::VMObject* native = VM::NewNative(Id("form_probe"), -1, DQuiet, nullptr, "form_probe", args, nullptr);
    ASSERT_NE(native, nullptr);
    const VM::FunctionRecord* r = native->func;
    const int widest = VMNativeArgs_Widest(r);
    int calls = 0, fits = 0;
    const auto check = [&](int n) {
      ++calls;
      const bool walked = VMNativeArgs_FitsWalk(r, n);
      fits += walked;
      std::string types;
      for (int i = 0; i < n; ++i) types += char('0' + stack[i].type);
      EXPECT_EQ(VMNativeArgs_Fits(r, n), walked) << n << " arguments of types " << types;
    };
    for (int n = 0; n <= widest + 2; ++n) {
      for (int t = 0; t < kTypes; ++t) {
        for (int i = 0; i < n; ++i) stack[i] = {s16(t), 0, 0};
        check(n);
      }
      // Over each type that fits alone at every place, each place varied.
      for (int base = 0; base < kTypes; ++base)
        for (int at = 0; at < n; ++at)
          for (int t = 0; t < kTypes; ++t) {
            for (int i = 0; i < n; ++i) stack[i] = {s16(i == at ? t : base), 0, 0};
            check(n);
          }
      if (n > 4) continue;
      int total = 1;
      for (int i = 0; i < n; ++i) total *= kTypes;
      for (int code = 0; code < total; ++code) {
        for (int i = 0, c = code; i < n; ++i, c /= kTypes) stack[i] = {s16(c % kTypes), 0, 0};
        check(n);
      }
    }
    EXPECT_GT(fits, 0) << "some call fits, of " << calls;
  }
  std::copy(nils, nils + 40, stack);
}

// A declaration that cannot be read makes no native, and says why as it is
// registered: a letter of no kind, a bracket not closed or empty, '*' before
// the end of its list, '|' twice, past 32 arguments or 8 lists.
TEST_F(NativeCall, ADeclarationThatCannotBeReadMakesNoNative) {
  const struct {
    const char* args;
    const char* why;
  } cases[] = {
      {"nx", "'x' is no kind"},
      {"[nq]", "'q' is no kind"},
      {"n[su", "'[' at 1 is not closed"},
      {"[]", "'[]' holds no kind"},
      {"n*n", "'n' after '*', which ends its list"},
      {"n|s|b", "'|' twice in one list"},
      {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "a list of more than 32 arguments"},
      {"n;n;n;n;n;n;n;n;n", "more than 8 lists"},
  };
  for (const auto& c : cases) {
    OutputCapture out;
    DScriptMgr::AddFunction("badly_declared", 1, DQuiet, nullptr, c.args);
    EXPECT_EQ(out.Take(), std::string("VM::NewNative: badly_declared's argument list \"") + c.args +
                              "\" cannot be read (" + c.why + "); the native is not made\n");
    EXPECT_EQ(VM::GetVar(Id("badly_declared")), nullptr) << c.args;
  }
  // What reads: the fullest declarations the rows write.
  for (const char* args : {"", "*", "u;ut;unnn", "[nu]|s*", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "n;n;n;n;n;n;n;n"}) {
    OutputCapture out;
    DScriptMgr::AddFunction("well_declared", 1, DQuiet, nullptr, args);
    EXPECT_EQ(out.Take(), "") << args;
    EXPECT_NE(VM::GetVar(Id("well_declared")), nullptr) << args;
  }
}

// A number a native turns into an integer is checked against the range the
// native takes: infinities, NaN and numbers past it are said as a wrong
// argument at the script's place; within it, it goes toward zero.
TEST_F(NativeCall, ANumberTurnedIntoAnIntegerIsCheckedAgainstItsRange) {
  const f32 inf = __builtin_inff();
  const struct {
    f32 n;
    const char* said;  // null: taken
    f32 result;
  } cases[] = {
      {5.9f, nullptr, 5},  {-5.9f, nullptr, -5},
      {0.5f, nullptr, 0},  {6, "6", 0},
      {-6, "-6", 0},       {inf, "inf", 0},
      {-inf, "-inf", 0},   {__builtin_nanf(""), "nan", 0},
      {1e11f, "1e+11", 0}, {-2147483648.0f, "-2.14748e+09", 0},
  };
  for (const auto& c : cases) {
    OutputCapture out;
    const VM::VarType r = CallG("whole", {Num(c.n)});
    const std::string said = out.Take();
    if (!c.said) {
      EXPECT_EQ(said, "") << c.n;
      EXPECT_EQ(NumberOf(r), c.result) << c.n;
      continue;
    }
    EXPECT_EQ(r.type, VM::TYPE_NIL) << c.n;
    EXPECT_EQ(said,
              std::string("whole is handed ") + c.said + " as argument 1 where it takes a whole number from -5 to 5\n");
  }
}

// A switch a native is handed is off for nil (whatever word its slot still
// holds), false and 0 (-0 too), and on for any other value: a number by its
// value, never by its bits.
TEST_F(NativeCall, ASwitchIsOffForNilFalseAndZeroAndOnForAnyOtherValue) {
  VM::VarType table;
  VM::SetObject(&table, VM::TYPE_TABLE, VM::NewTable(nullptr));
  const struct {
    const char* shown;
    VM::VarType value;
    bool on;
  } cases[] = {
      {"nil", {VM::TYPE_NIL, 0, 0x3F800000u}, false},
      {"false", {VM::TYPE_BOOL, 0, 0}, false},
      {"true", {VM::TYPE_BOOL, 0, 1}, true},
      {"0", Num(0.0f), false},
      {"-0", Num(-0.0f), false},
      {"1", Num(1.0f), true},
      {"2", Num(2.0f), true},
      {"0.5", Num(0.5f), true},
      {"-3", Num(-3.0f), true},
      {"1e-30", Num(1e-30f), true},
      {"nan", Num(__builtin_nanf("")), true},
      {"'x'", {VM::TYPE_USERDATA, 0, 0x12345600u}, true},
      {"0x0", {VM::TYPE_USERDATA, 0, 0}, false},
      {"{}", table, true},
  };
  for (const auto& c : cases) EXPECT_EQ(VMNativeArgs_Flag(&c.value), c.on) << c.shown;
}

// A store that runs out is said once for each place that fills it, with what
// ran out and how much there is; outside a script once until it recovers.
TEST_F(NativeCall, AStoreThatRunsOutIsSaidOnceForEachPlace) {
  ASSERT_EQ(Load("function grow()\n"
                 "  local t = {}\n"
                 "  local i = 0\n"
                 "  while i < 2000 do\n"
                 "    t[i] = {}\n"
                 "    i = i + 1\n"
                 "  end\n"
                 "end\n",
                 "global/scripts/grow.ds"),
            1);
  const std::string at = "global/scripts/grow.ds:5: in function 'grow': ";
  EXPECT_EQ(Said("grow", 2), at + "Couldn't allocate memory for table: all 64 table pages are in use\n" + at +
                                 "Couldn't allocate memory for table key: all 1024 table entries are in use\n");
  const std::string said = "Couldn't allocate memory for table: all 64 table pages are in use\n";
  // What running the tables out outside a script says.
  auto runOut = [] {
    OutputCapture out;
    while (VM::NewTable(nullptr)) {
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(VM::NewTable(nullptr), nullptr);
    return out.Take();
  };
  EXPECT_EQ(runOut(), said);
  // Emptied for less than a second of frames, it is still out as far as
  // anyone reading the log can tell; emptied for a second, it has
  // recovered, and running out again is said again.
  for (int i = 0; i < 59; ++i) VM::CollectGarbage();
  EXPECT_EQ(runOut(), "");
  for (int i = 0; i < 60; ++i) VM::CollectGarbage();
  EXPECT_EQ(runOut(), said);
}

// A key that is no key (nil, a boolean, a table) is said where the code uses
// it, once at each place however often it runs, and reads and writes key 0.
TEST_F(NativeCall, AKeyThatIndexesNothingIsSaidWhereItIsUsed) {
  ASSERT_EQ(Load("function keys()\n"
                 "  local t = {}\n"
                 "  t[nil] = 5\n"
                 "  t[0] = 6\n"
                 "  return t[false]\n"
                 "end\n",
                 "global/scripts/keys.ds"),
            1);
  std::string said;
  for (int call = 0; call < 2; ++call) {
    OutputCapture out;
    const VM::VarType v = CallG("keys");
    EXPECT_EQ(v.type, VM::TYPE_NUMBER) << "t[false] reads key 0, which t[0] wrote";
    EXPECT_EQ(VM::GetNumber(&v), 6.0f);
    said += out.Take();
  }
  const std::string at = "global/scripts/keys.ds:";
  EXPECT_EQ(said, at + "3: in function 'keys': Don't know how to index a table using a type 'Nil'\n" + at +
                      "5: in function 'keys': Don't know how to index a table using a type 'Boolean'\n");
}

// Calls nested too deep name the function the script calls as the script
// names it.
TEST_F(NativeCall, CallsNestedTooDeepNameTheirCallee) {
  ASSERT_EQ(Load("function range_rec(n)\n  range_rec(n)\nend\n", "global/scripts/range.ds"), 1);
  EXPECT_EQ(Said("range_rec", 2),
            "global/scripts/range.ds:2: in function 'range_rec': Script calls nested deeper than 16 calling "
            "'range_rec'\n");
}

// A count whose every place takes any value is not looked at; a place of a
// kind among them still is, wherever it stands, and so is the count.
TEST_F(NativeCall, PlacesOfAnyValueLeaveTheOthersChecked) {
  static int sRan;
  const auto ran = [](int, int retSlot) {
    ++sRan;
    VM::ReturnNil(retSlot);
  };
  DScriptMgr::AddFunction("any_two", -1, ran, nullptr, "aa");
  DScriptMgr::AddFunction("any_then_n", -1, ran, nullptr, "an");
  DScriptMgr::AddFunction("n_then_any", -1, ran, nullptr, "na");
  DScriptMgr::AddFunction("any_or_n", -1, ran, nullptr, "a|n");
  const struct {
    const char* call;
    bool runs;
  } cases[] = {
      {"any_two(1, 'x')", true},    {"any_two(nil, {})", true},    {"any_two(\"s\")", false},
      {"any_then_n('x', 1)", true}, {"any_then_n(1, 'x')", false}, {"any_then_n({}, nil)", false},
      {"n_then_any(1, {})", true},  {"n_then_any('x', 1)", false}, {"any_or_n('x')", true},
      {"any_or_n('x', nil)", true}, {"any_or_n('x', 'y')", false}, {"any_or_n({}, 2)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string source = std::string("function any_call() ") + c.call + " end\n";
    ASSERT_EQ(Load(source.c_str(), "global/scripts/anycall.ds"), 1);
    sRan = 0;
    OutputCapture out;
    DScriptMgr::ForgetFaultsSaid();
    CallG("any_call");
    EXPECT_EQ(sRan, c.runs ? 1 : 0);
    EXPECT_EQ(out.Take().empty(), c.runs);
  }
}

}  // namespace

}  // namespace native_call_test
