// The built-in script functions and position tables.
#include <cmath>
#include <set>

#include "core/DynArray.h"
#include "script/TimerFunction.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/script/ScriptMgrFixture.h"

namespace {

class BuiltinsTest : public ScriptMgrFixture {
 protected:
  void SetUp() override {
    ScriptMgrFixture::SetUp();
    ASSERT_EQ(Load("function irnd(n) return irandom(n) end\n"
                   "function rnd() return random() end\n"
                   "function c(s) return crc32(s) end\n"
                   "function m(a, b) return mod(a, b) end\n"
                   "function fm(a, b) return fmod(a, b) end\n"
                   "function d(a, b) return vdist(a, b) end\n"
                   "function ts() return timestamp() end\n"
                   "function p() return print(1, 2, 3) end\n"
                   "function istab(v) return istable(v) end\n"
                   "function isud(v) return isuserdata(v) end\n"
                   "function pst(v) pausescripttimer(v) end\n"
                   "function mk(f) return createtimer(f, 1, 1) end"),
              1);
  }

  static VM::VarType Pos(float x, float y, float z) {
    const V_t p{x, y, z};
    return Tab(DScriptMgr::PosAngle2Table(&p, 0.0f));
  }

  // Calls a built-in directly and expects a report with the given text and no result.
  void ExpectRefused(const char* name, std::initializer_list<VM::VarType> args, const char* message) {
    const unsigned errors = VM::mnErrors;
    EXPECT_TRUE(Unwritten(CallG(name, args))) << name;
    EXPECT_EQ(VM::mnErrors, errors + 1) << name;
    EXPECT_EQ(LastError(), message) << name;
  }
};

}  // namespace

TEST_F(BuiltinsTest, IRandomRangeAndRefusals) {
  std::set<float> three;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(NumberOf(CallG("irnd", {Num(1.0f)})), 1.0f);
    EXPECT_EQ(NumberOf(CallG("irnd", {Num(1.9f)})), 1.0f);  // truncated
    three.insert(NumberOf(CallG("irnd", {Num(3.0f)})));
    const float big = NumberOf(CallG("irnd", {Num(50.0f)}));
    EXPECT_TRUE(big >= 1.0f && big <= 50.0f && big == std::floor(big)) << big;
  }
  EXPECT_EQ(three, (std::set<float>{1.0f, 2.0f, 3.0f}));
  ExpectRefused("irandom", {Num(0.0f)}, "Parameter to irandom, must be a integer greater than 0");
  ExpectRefused("irandom", {Num(0.9f)}, "Parameter to irandom, must be a integer greater than 0");
  ExpectRefused("irandom", {Num(-3.0f)}, "Parameter to irandom, must be a integer greater than 0");
  ExpectRefused("irandom", {Nil()}, "Syntax is irandom(max)");
  ExpectRefused("irandom", {Str("5")}, "Syntax is irandom(max)");
}

TEST_F(BuiltinsTest, RandomReachesBothEndsAndStaysInside) {
  bool zero = false, one = false;
  for (int i = 0; i < 200000; ++i) {
    const float r = NumberOf(CallG("rnd"));
    ASSERT_TRUE(r >= 0.0f && r <= 1.0f) << r;
    zero |= r == 0.0f;
    one |= r == 1.0f;
  }
  EXPECT_TRUE(zero);
  EXPECT_TRUE(one);
}

TEST_F(BuiltinsTest, Crc32IgnoresCaseAndMatchesTheQuotedLiteral) {
  ASSERT_EQ(Load("function lit() return crc32(\"PlayerOne\") == 'playerone' end"), 1);
  const VM::VarType v = CallG("lit");
  EXPECT_EQ(v.type, VM::TYPE_BOOL);
  EXPECT_EQ(v.payload, 1u);
  const VM::VarType a = CallG("c", {Str("Mission_Start")});
  EXPECT_EQ(a.type, VM::TYPE_USERDATA);
  EXPECT_EQ(a.payload, Id("mission_start"));
  EXPECT_EQ(CallG("c", {Str("MISSION_START")}).payload, a.payload);
  // A long text hashes whole.
  std::string longText(300, 'A');
  longText += "tail";
  EXPECT_EQ(CallG("c", {Str(longText.c_str())}).payload, Id(longText.c_str()));
  ExpectRefused("crc32", {Num(1.0f)}, "DScriptMgr::DCrc32, Error, syntax is crc32(\"name\")");
  ExpectRefused("crc32", {User(5)}, "DScriptMgr::DCrc32, Error, syntax is crc32(\"name\")");
}

TEST_F(BuiltinsTest, ModAndFmod) {
  struct Case {
    float a, b, mod;
  };
  const Case cases[] = {{7, 3, 1}, {-7, 3, -1}, {7, -3, 1}, {7.9f, 2.5f, 1}, {-2147483648.0f, -1, 0}};
  for (const Case& c : cases) EXPECT_EQ(NumberOf(CallG("m", {Num(c.a), Num(c.b)})), c.mod) << c.a << " " << c.b;
  EXPECT_EQ(NumberOf(CallG("fm", {Num(7.5f), Num(2.0f)})), 1.5f);
  EXPECT_EQ(NumberOf(CallG("fm", {Num(-7.5f), Num(2.0f)})), -1.5f);
  EXPECT_TRUE(std::isnan(NumberOf(CallG("fm", {Num(1.0f), Num(0.0f)}))));

  // A divisor that truncates to 0 reports and writes nothing.
  ExpectRefused("mod", {Num(5), Num(0.5f)}, "DScriptMgr::DMod, Error, mod(5, 0) has no result");
  ExpectRefused("mod", {Num(5), Num(0)}, "DScriptMgr::DMod, Error, mod(5, 0) has no result");

  // A value of another kind is said in the function's own words, and the
  // remainder still computed from the payloads read as floats: the bits of
  // 7.0 and 3.0 give 1. A payload no int holds computes nothing.
  ASSERT_EQ(Load("function bits() return mod(0x40E00000, 0x40400000) end\n"
                 "function fbits() return fmod(0x40E00000, 0x40400000) end\n"
                 "function extra() return mod(7, 4, 99) end\n",
                 "bits.ds"),
            1);
  const struct {
    const char* function;
    const char* said;
    float result;
  } kinds[] = {{"bits", "DScriptMgr::DMod, Error, syntax is mod(number, number)", 1.0f},
               {"fbits", "DScriptMgr::DFMod, Error, syntax is fmod(number, number)", 1.0f},
               {"extra", "", 3.0f}};
  for (const auto& k : kinds) {
    VM::macError[0] = 0;
    EXPECT_EQ(NumberOf(CallG(k.function)), k.result) << k.function;
    EXPECT_EQ(LastError(), k.said) << k.function;
  }
  unsigned errors = VM::mnErrors;
  EXPECT_EQ(NumberOf(CallG("m", {User(VM::FloatBits(9.0f)), Num(4)})), 1.0f);
  EXPECT_EQ(VM::mnErrors, errors + 1);
  EXPECT_EQ(NumberOf(CallG("fm", {Num(9.0f), User(VM::FloatBits(4.0f))})), 1.0f);
  EXPECT_EQ(VM::mnErrors, errors + 2);
  EXPECT_EQ(LastError(), "DScriptMgr::DFMod, Error, syntax is fmod(number, number)");
  EXPECT_TRUE(Unwritten(CallG("mod", {User(VM::FloatBits(__builtin_nanf(""))), Num(4)})));
  EXPECT_EQ(LastError(), "DScriptMgr::DMod, Error, syntax is mod(number, number)");
  // Numbers no int holds are said as wrong arguments.
  for (f32 n : {__builtin_inff(), __builtin_nanf(""), 1e20f}) {
    EXPECT_TRUE(Unwritten(CallG("mod", {Num(n), Num(4)}))) << n;
    EXPECT_NE(LastError().find("mod is handed"), std::string::npos) << LastError();
  }
}

// mod reads its numbers on a way of its own where both are whole numbers an
// int holds: the ends of that range, signed zeros and what lies past them
// give what the checked reading gives, in the same words.
TEST_F(BuiltinsTest, ModReadsTheEndsOfAnIntAsTheCheckedReadingDoes) {
  const char* const kPast =
      "mod is handed %s as argument %d where it takes a whole number from -2147483648 to 2147483647";
  const float kInf = __builtin_inff(), kNaN = __builtin_nanf("");
  const struct {
    float a, b;
    float result;       // where it gives one: +0 for a zero
    const char* value;  // the value said, "" for none
    int at;             // the argument said
  } kCases[] = {
      {-0.0f, 3, 0, "", 0},
      {7, -0.0f, 0, "0", 0},  // said as a divisor of 0
      {2147483520.0f, 1000, 520, "", 0},
      {-2147483648.0f, 7, -2, "", 0},
      {-2147483648.0f, -2147483648.0f, 0, "", 0},
      {7, 2147483520.0f, 7, "", 0},
      {2147483648.0f, 7, 0, "2.14748e+09", 1},
      {-2147483904.0f, 7, 0, "-2.14748e+09", 1},
      {7, 2147483648.0f, 0, "2.14748e+09", 2},
      {kInf, 7, 0, "inf", 1},
      {7, -kInf, 0, "-inf", 2},
      {kNaN, 7, 0, "nan", 1},
      {7, kNaN, 0, "nan", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    OutputCapture out;
    DScriptMgr::ForgetFaultsSaid();
    VM::macError[0] = 0;
    const VM::VarType v = CallG("mod", {Num(c.a), Num(c.b)});
    if (!c.value[0]) {
      EXPECT_EQ(NumberOf(v), c.result);
      EXPECT_EQ(std::signbit(NumberOf(v)), c.result < 0);
      EXPECT_EQ(LastError(), "");
      continue;
    }
    EXPECT_TRUE(Unwritten(v));
    char said[160];
    if (c.at)
      std::snprintf(said, sizeof said, kPast, c.value, c.at);
    else
      std::snprintf(said, sizeof said, "DScriptMgr::DMod, Error, mod(%d, 0) has no result", int(c.a));
    EXPECT_EQ(LastError(), said);
  }
}

TEST_F(BuiltinsTest, VDistAndPositionTables) {
  EXPECT_EQ(NumberOf(CallG("d", {Pos(1, 2, 3), Pos(4, 6, 3)})), 5.0f);
  ExpectRefused("vdist", {Pos(1, 2, 3), Num(1)}, "DScriptMgr::DVDist, Error, syntax is vdist(vector1, vector2)");

  ASSERT_EQ(Load("function pa() return {x = 1, y = 2, z = 3, angle = 180} end function nox() return {y = 5} end"), 1);
  V_t p;
  float angle = 0.0f;
  DScriptMgr::Table2PosAngle(ObjectOf(CallG("pa")), &p, &angle);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 3.0f);
  EXPECT_NEAR(angle, 3.1415927f, 1e-6f);
  DScriptMgr::Table2PosAngle(ObjectOf(CallG("nox")), &p, &angle);  // missing fields read as 0
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 5.0f);
  EXPECT_EQ(angle, 0.0f);

  const V_t q{-1.0f, 0.5f, 8.0f};
  VM::VMObject* t = DScriptMgr::PosAngle2Table(&q, 3.1415927f);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(t, Id("angle"))), 3.1415927f);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(t, Id("z"))), 8.0f);
}

TEST_F(BuiltinsTest, SmallBuiltins) {
  EXPECT_EQ(CallG("p").type, VM::TYPE_NIL);
  DScriptMgr::Update(1.5f);
  DScriptMgr::Update(0.0167f);  // fractions of a millisecond are dropped
  EXPECT_EQ(NumberOf(CallG("ts")), 1.516f);
  EXPECT_EQ(CallG("istab", {Pos(0, 0, 0)}).payload, 1u);
  EXPECT_EQ(CallG("istab", {Num(0)}).payload, 0u);
  EXPECT_EQ(CallG("isud", {User(0)}).payload, 1u);
  EXPECT_EQ(CallG("isud", {Nil()}).payload, 0u);

  // Nil, false and 0 (a number by its value, -0 too) resume, anything else
  // pauses; a nil resumes whatever its slot held before.
  CallG("pst", {Num(2)});
  CallG("pst", {Bool(1)});
  CallG("pst", {Pos(0, 0, 0)});
  CallG("pst", {Num(-0.5f)});
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 4);
  CallG("pst", {Nil()});
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 3);
  CallG("pst", {VM::VarType{VM::TYPE_NIL, 0, 0x3F800000u}});
  CallG("pst", {Num(-0.0f)});
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 1);
  CallG("pst", {Num(0)});
  CallG("pst", {Bool(0)});
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
}

TEST_F(BuiltinsTest, CreateTimerNeedsAFunction) {
  ExpectRefused("createtimer", {Num(1)},
                "DScriptMgr::DCreateTimer, Error, syntax is createtimer(function, interval, repeat)");
  ExpectRefused("createtimer", {Nil()},
                "DScriptMgr::DCreateTimer, Error, syntax is createtimer(function, interval, repeat)");
  EXPECT_EQ(DynArray_NumElements(DScriptMgr::mpTimerFuncs), 0);
}

// A built-in that reports writes nothing, so the temporary a script's call
// writes its result into keeps what the statement before left there (here
// mod's 3), in the function's own words.
TEST_F(BuiltinsTest, AReportedCallWritesNothingIntoItsPlace) {
  ASSERT_EQ(Load("function keep_irandom() local a = mod(7, 4) local r = irandom(0) return r end\n"
                 "function keep_irandom_nil() local a = mod(7, 4) local r = irandom(nil) return r end\n"
                 "function keep_crc32() local a = mod(7, 4) local r = crc32(12) return r end\n"
                 "function keep_vdist() local a = mod(7, 4) local r = vdist(1, 2) return r end\n"
                 "function keep_destroy(d, plain) local a = mod(7, 4) local r = d(plain) return r end\n"
                 "function timer_destroy(f) return createtimer(f, 1, 1).destroy end\n",
                 "keep.ds"),
            1);
  ASSERT_EQ(Load("function tick() end", "tick.ds"), 1);
  const VM::VarType destroy = CallG("timer_destroy", {*VM::GetVar(Id("tick"))});
  ASSERT_TRUE(VM::IsFunction(&destroy));
  VM::VMObject* plain = VM::NewTable(nullptr);
  const struct {
    const char* function;
    std::initializer_list<VM::VarType> args;
    const char* said;
  } kCases[] = {
      {"keep_irandom", {}, "Parameter to irandom, must be a integer greater than 0"},
      {"keep_irandom_nil", {}, "Syntax is irandom(max)"},
      {"keep_crc32", {}, "DScriptMgr::DCrc32, Error, syntax is crc32(\"name\")"},
      {"keep_vdist", {}, "DScriptMgr::DVDist, Error, syntax is vdist(vector1, vector2)"},
      {"keep_destroy",
       {destroy, Tab(plain)},
       "*** TimerFunction::DDestroy - Error, could not find Tarnik Object ***\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.function);
    OutputCapture out;
    DScriptMgr::ForgetFaultsSaid();
    const unsigned errors = VM::mnErrors;
    EXPECT_EQ(NumberOf(CallG(c.function, c.args)), 3.0f);
    EXPECT_EQ(VM::mnErrors, errors + 1);
    EXPECT_EQ(LastError(), c.said);
  }
  EXPECT_EQ(DynArray_NumElements(DScriptMgr::mpTimerFuncs), 1) << "the timer itself is left alone";
}

// A timer counts its repeats in 16 bits: a count past them is kept at the
// nearest end and said, and the timer made; within them it is truncated.
TEST_F(BuiltinsTest, ATimersRepeatCountIsKeptToItsSixteenBits) {
  ASSERT_EQ(Load("function tick() end\n"
                 "function mkr(n) return createtimer(tick, 1, n) end\n",
                 "repeat.ds"),
            1);
  const struct {
    float count;
    int kept;
    const char* said;
  } kCases[] = {
      {3.9f, 3, ""},
      {32767.0f, 32767, ""},
      {-32768.0f, -32768, ""},
      {32768.0f, 32767,
       "DScriptMgr::DCreateTimer, repeat count 32768 is past what a timer counts; it is kept at 32767"},
      {1e9f, 32767, "DScriptMgr::DCreateTimer, repeat count 1e+09 is past what a timer counts; it is kept at 32767"},
      {-40000.0f, -32768,
       "DScriptMgr::DCreateTimer, repeat count -40000 is past what a timer counts; it is kept at -32768"},
      {__builtin_inff(), 32767,
       "DScriptMgr::DCreateTimer, repeat count inf is past what a timer counts; it is kept at 32767"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    OutputCapture out;
    DScriptMgr::ForgetFaultsSaid();
    VM::macError[0] = 0;
    const int before = DynArray_NumElements(DScriptMgr::mpTimerFuncs);
    const VM::VarType made = CallG("mkr", {Num(c.count)});
    EXPECT_EQ(made.type, VM::TYPE_TABLE);
    ASSERT_EQ(DynArray_NumElements(DScriptMgr::mpTimerFuncs), before + 1);
    TimerFunction* timer = *static_cast<TimerFunction**>(DynArray_Element(DScriptMgr::mpTimerFuncs, before));
    EXPECT_EQ(timer->mvRepeat, c.kept);
    EXPECT_EQ(LastError(), c.said);
  }
  // NaN is no count at all: said as no whole number, no timer.
  OutputCapture out;
  const int before = DynArray_NumElements(DScriptMgr::mpTimerFuncs);
  CallG("mkr", {Num(__builtin_nanf(""))});
  EXPECT_EQ(DynArray_NumElements(DScriptMgr::mpTimerFuncs), before);
  EXPECT_NE(LastError().find("createtimer is handed nan"), std::string::npos) << LastError();
}

// A timer keeps where it was made: a call of it the full queue drops is said
// there, though the queue fills long after the function that made it ended.
TEST_F(BuiltinsTest, ATimersDroppedCallIsSaidWhereTheTimerWasMade) {
  ASSERT_EQ(Load("function tock() end\n"
                 "function maketimer()\n"
                 "  return createtimer(tock, 0.1, 1)\n"
                 "end\n",
                 "made.ds"),
            1);
  CallG("maketimer");
  for (int i = 0; i < DScriptMgr::DELAYED_CALL_CAPACITY; ++i)
    DScriptMgr::DelayedCall({Id("tock"), "tock"}, 0, 0, "BuiltinsTest");
  OutputCapture said;
  DScriptMgr::Update(0.2f);
  EXPECT_NE(said.Take().find("made.ds:3: in function 'maketimer': DScriptMgr::DelayedCall - Error, 100 calls are "
                             "queued already, call of 'tock' dropped"),
            std::string::npos);
}

// A timer's block comes from the pool the script manager keeps while the
// pool holds one, else from the heap, and goes back where it came from.
TEST_F(BuiltinsTest, TimersTakeThePoolsBlocksAndTheHeapsPastThem) {
  // A machine of a table for each timer and more.
  Stage_Down(STAGE_SCRIPTS);
  ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.scripts = {2048, 2 * TimerFunction::POOLED, 2048}}));
  ASSERT_EQ(Load("function tick() end\n"
                 "function mkn() return createtimer(tick, 1000000, 1) end\n",
                 "pool.ds"),
            1);
  auto make = [](int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(CallG("mkn").type, VM::TYPE_TABLE);
  };
  make(TimerFunction::POOLED + 8);  // the timer list grows to hold them all
  DScriptMgr::Flush();
  VM::CollectGarbage();
  const u32 before = Mem_pCore1Heap->used;
  make(TimerFunction::POOLED);
  EXPECT_EQ(Mem_pCore1Heap->used, before) << "the pool's";
  make(8);
  EXPECT_GT(Mem_pCore1Heap->used, before) << "the heap's";
  DScriptMgr::Flush();
  VM::CollectGarbage();
  EXPECT_EQ(Mem_pCore1Heap->used, before);
  make(TimerFunction::POOLED);
  EXPECT_EQ(Mem_pCore1Heap->used, before) << "the pool's again";
}
