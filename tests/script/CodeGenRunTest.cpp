// Compiled scripts run on the machine: what the generated words do.
#include <string>

#include "core/Crc32.h"
#include "script/ScriptCompiler.h"
#include "script/VMProgram.h"
#include "tests/script/VMAsm.h"

namespace code_gen_run_test {

namespace {

u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

void Install(const IntermediateFunction* fn, void* context) {
  VM::VMObject* object = VM::NewFunction(Id(fn->GetName()), fn->paramCount,
                                         reinterpret_cast<const int*>(fn->code.data()), fn->codeLength, 0);
  if (!object || !object->func->verified) {
    ++*static_cast<int*>(context);
    return;
  }
  VM::SetVarFunction(Id(fn->GetName()), object);
}

class CodeGenRunTest : public VMFixture {
 protected:
  void Load(const std::string& text) {
    int refused = 0;
    testing::internal::CaptureStdout();
    bool ok = ScriptCompiler_Compile(text.data(), static_cast<int>(text.size()), Install, &refused);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << out;
    ASSERT_EQ(refused, 0) << "the machine refused compiled code";
  }
  // Calls a global function with number arguments; its result.
  VM::VarType Call(const char* name, std::initializer_list<float> args = {}) {
    int i = 0;
    for (float a : args) VM::SetNumber(&VM::maFullStack[i++], a);
    VM::SetNil(&VM::maFullStack[kResult]);
    VM::Call(Id(name), 0, i, kResult);
    return VM::maFullStack[kResult];
  }
  float Number(const char* name, std::initializer_list<float> args = {}) {
    VM::VarType v = Call(name, args);
    EXPECT_EQ(v.type, VM::TYPE_NUMBER) << name;
    return VM::GetNumber(&v);
  }
  std::string Text(const char* name) {
    VM::VarType v = Call(name);
    EXPECT_EQ(v.type, VM::TYPE_STRING) << name;
    VM::VMObject* s = VM::ValueObject(&v);
    return s ? VM::StringText(s) : "";
  }
};

}  // namespace

TEST_F(CodeGenRunTest, ArithmeticCallsAndLocals) {
  Load(
      "function add(a, b) return a + b end\n"
      "function twice(x) return add(x, x) end\n"
      "function nested(a) return add(add(a, 1), add(2, a * 3)) end\n"
      "function before() y = 5 local y return y end\n"
      "function after() return y end\n"
      "function le(a, b) return a <= b end\n");
  EXPECT_EQ(Number("add", {2, 3}), 5.0f);
  EXPECT_EQ(Number("twice", {21}), 42.0f);
  EXPECT_EQ(Number("nested", {2}), 11.0f);
  EXPECT_EQ(Call("before").type, VM::TYPE_NIL) << "local from its declaration on";
  EXPECT_EQ(Number("after"), 5.0f) << "y before the declaration is the global";
  EXPECT_TRUE(VM::GetAsBool(&(VM::maFullStack[kResult] = Call("le", {2, 2}))));
  EXPECT_FALSE(VM::GetAsBool(&(VM::maFullStack[kResult] = Call("le", {3, 2}))));
}

TEST_F(CodeGenRunTest, Loops) {
  Load(
      "function sum(n) local s = 0 for i = 1, n do s = s + i end return s end\n"
      "function last(n) i = -1 for i = 1, n do end return i end\n"
      "function endOnce() local n = 3 local c = 0 for i = 1, n do n = 10 c = c + 1 end return c end\n"
      "function skip() local c = 0 for i = 1, 10 do i = i + 1 c = c + 1 end return c end\n"
      "function count() local s = 0 while s < 5 do s = s + 1 end repeat s = s - 2 until s < 0 return s end\n"
      "function values() local t = {a = 1, b = 2, c = 4} local s = 0 foreach v in t do s = s + v end return s end\n");
  EXPECT_EQ(Number("sum", {4}), 10.0f);
  EXPECT_EQ(Number("last", {4}), -1.0f) << "the index is the loop's: after it, i is the global";
  EXPECT_EQ(Number("endOnce"), 3.0f);
  EXPECT_EQ(Number("skip"), 5.0f);
  EXPECT_EQ(Number("count"), -1.0f);
  EXPECT_EQ(Number("values"), 7.0f);
}

// A sum over a table's entries runs whole in its loop's step, and a read
// that finds no entry (a hole, or past the end) adds what the read leaves:
// nil over the loop test's false, whose payload reads as 0.
TEST_F(CodeGenRunTest, SumsOverTablesRunWholeAndReadTheirHoles) {
  Load(
      "function fill(n, hole) local t = {} for i = 1, n do if i ~= hole then t[i] = i * 1.5 end end return t end\n"
      "function sum(t, n) local s = 0 for i = 1, n do s = s + t[i] end return s end\n"
      "function full() return sum(fill(10, 0), 10) end\n"
      "function holed() return sum(fill(10, 4), 10) end\n"
      "function beyond() return sum(fill(5, 0), 8) end\n");
  const VM::VMObject* sum = VM::ValueObject(VM::GetVar(Id("sum")));
  ASSERT_NE(sum, nullptr);
  const VMProgram* p = sum->func->program;
  int whole = 0;
  for (int i = 0; i < p->count; ++i) whole += (p->insns[i].flags & VMI_READ_BODY) != 0;
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(Number("full"), 82.5f);
  EXPECT_EQ(Number("holed"), 76.5f);
  EXPECT_EQ(Number("beyond"), 22.5f);
}

TEST_F(CodeGenRunTest, SwitchTablesAndOrder) {
  Load(
      "function sw(x) local r = 0 switch x case 1 r = r + 1 end case 2 r = r + 10 end case 1 r = r + 100 end end "
      "return r end\n"
      "function note(s) log = log .. s return s end\n"
      "function order() log = \"\" t = {} t[note(\"k\")] = note(\"v\") return log end\n"
      "function calls() n = 0 f():g() return n end\n"
      "function f() n = n + 1 return {g = gg} end\n"
      "function gg(self) end\n"
      "function obj() local o = {v = 7, get = getv} return o:get() end\n"
      "function getv(self) return self.v end\n"
      "function strings() return \"abc\" .. \"abcd\" .. 3 end\n");
  EXPECT_EQ(Number("sw", {1}), 101.0f);
  EXPECT_EQ(Number("sw", {2}), 10.0f);
  EXPECT_EQ(Number("sw", {3}), 0.0f);
  EXPECT_EQ(Text("order"), "vk");
  EXPECT_EQ(Number("calls"), 2.0f);
  EXPECT_EQ(Number("obj"), 7.0f);
  EXPECT_EQ(Text("strings"), "abcabcd3");
}

// A concatenation's result carries its length into the next one: chains of
// results, numbers, stored globals and literals must read as the texts do.
TEST_F(CodeGenRunTest, ConcatenationsOfConcatenations) {
  Load(
      "function grow() local s = \"\" for i = 1, 12 do s = s .. \"ab\" .. i end return s end\n"
      "function twice() local s = \"x\" .. 2.5 s = s .. s return s .. -2 end\n"
      "function keep() g = \"lit\" h = g .. \"eral\" return h end\n"
      "function again() return h .. g .. h end\n");
  std::string grown;
  for (int i = 1; i <= 12; ++i) grown += "ab" + std::to_string(i);
  EXPECT_EQ(Text("grow"), grown);
  EXPECT_EQ(Text("twice"), "x2.500000x2.500000-2");
  EXPECT_EQ(Text("keep"), "literal");
  VM::CollectGarbage();
  EXPECT_EQ(Text("again"), "literallitliteral");
}

// A parameter its caller did not pass is nil, whatever an earlier call left
// in its slot: from a script, from the engine and from a deeper frame.
TEST_F(CodeGenRunTest, ParametersACallerDidNotPassAreNil) {
  Load(
      "function fill(a, b, c) return c end\n"
      "function three(a, b, c) if b == nil and c == nil then return a end return -1 end\n"
      "function fromScript() fill(1, 2, 3) return three(9) end\n"
      "function deeper() fill(1, 2, 3) return fromScript() + three(4) end\n");
  EXPECT_EQ(Number("fromScript"), 9.0f);
  EXPECT_EQ(Number("deeper"), 13.0f);
  EXPECT_EQ(Number("fill", {1, 2, 3}), 3.0f);
  EXPECT_EQ(Number("three", {5}), 5.0f) << "slots 1 and 2 still hold 2 and 3 from the engine's call";
  EXPECT_EQ(Call("three").type, VM::TYPE_NIL) << "slot 0 still holds 5";
}

TEST_F(CodeGenRunTest, Constants) {
  Load("const K = 6\nconst U = 'key'\nfunction k() K = 1 return K * 2 end\nfunction u() return U end\n");
  EXPECT_EQ(Number("k"), 12.0f);
  VM::VarType u = Call("u");
  EXPECT_EQ(u.type, VM::TYPE_USERDATA);
  EXPECT_EQ(u.payload, Id("key"));
}

// A local is in scope from the statement after its declaration to the end of
// its block (a loop's index and a function's body included, and a repeat's
// condition); outside, its name is the global's or the enclosing local's,
// which it never touches. A slot the locals of an ended block leave serves
// the next block's, which starts out nil, and never a loop's or a switch's
// own values.
TEST_F(CodeGenRunTest, ALocalIsInScopeFromItsDeclarationToItsBlocksEnd) {
  const struct {
    const char* function;  // named f, taking a
    float a;
    float result;
  } kCases[] = {
      {"function f(a) x = 1 local r = 0 if a then local x = 2 r = x end return r * 10 + x end", 1, 21},
      {"function f(a) x = 3 local x = x + a return x * 10 + x end", 1, 44},
      {"function f(a) local a = a * 2 return a end", 5, 10},
      {"function f(a) i = 7 for i = 1, a do end return i end", 3, 7},
      {"function f(a) local s = 0 if a then local b = 5 s = s + b end if a then local c if c == nil then s = s + 100 "
       "end end return s end",
       1, 105},
      {"function f(a) local r = 0 switch a case 1 local b = 10 r = r + b end case 1 local c = 100 r = r + c end end "
       "return r end",
       1, 110},
      {"function f(a) local s = 0 for i = 1, a do local q = i * i s = s + q end return s end", 3, 14},
      {"function f(a) local s = 0 for i = 1, 2 do local b = i for j = 1, a do local c = j s = s + b * 10 + c end end "
       "return s end",
       2, 66},
      {"function f(a) local t = {p = 1, q = 2} local s = 0 foreach v in t do local d = v * a s = s + d end return s "
       "end",
       10, 30},
      {"function f(a) local n = 0 repeat local m = n + 1 n = m until m >= a return n end", 3, 3},
      {"function f(a) local s = 0 while a > 0 do local b a = a - 1 if b == nil then s = s + 1 end b = 5 end return s "
       "end",
       3, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.function);
    Load(c.function);
    EXPECT_EQ(Number("f", {c.a}), c.result);
  }
  const VM::VarType* x = VM::GetVar(Id("x"));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(VM::GetNumber(x), 3.0f) << "the global x, never a local's";
}

}  // namespace code_gen_run_test
