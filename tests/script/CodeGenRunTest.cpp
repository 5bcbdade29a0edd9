// Compiled scripts run on the machine: what the generated words do.
#include <cstdio>
#include <string>

#include "core/Crc32.h"
#include "script/ScriptCompiler.h"
#include "script/VMProgram.h"
#include "tests/fixtures/OutputCapture.h"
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
    StartCapture(STDOUT_FILENO);
    bool ok = ScriptCompiler_Compile(text.data(), static_cast<int>(text.size()), Install, &refused);
    std::string out = TakeCapture(STDOUT_FILENO);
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
  EXPECT_EQ(Number("before"), 5.0f) << "y is local before its declaration too";
  EXPECT_EQ(Call("after").type, VM::TYPE_NIL) << "before's y was never the global";
  EXPECT_TRUE(VM::GetAsBool(&(VM::maFullStack[kResult] = Call("le", {2, 2}))));
  EXPECT_FALSE(VM::GetAsBool(&(VM::maFullStack[kResult] = Call("le", {3, 2}))));
}

TEST_F(CodeGenRunTest, Loops) {
  Load(
      "function sum(n) local s = 0 for i = 1, n do s = s + i end return s end\n"
      "function last(n) for i = 1, n do end return i end\n"
      "function endOnce() local n = 3 local c = 0 for i = 1, n do n = 10 c = c + 1 end return c end\n"
      "function skip() local c = 0 for i = 1, 10 do i = i + 1 c = c + 1 end return c end\n"
      "function count() local s = 0 while s < 5 do s = s + 1 end repeat s = s - 2 until s < 0 return s end\n"
      "function values() local t = {a = 1, b = 2, c = 4} local s = 0 foreach v in t do s = s + v end return s end\n");
  EXPECT_EQ(Number("sum", {4}), 10.0f);
  EXPECT_EQ(Number("last", {4}), 5.0f) << "the index keeps its last value";
  EXPECT_EQ(Number("endOnce"), 3.0f);
  EXPECT_EQ(Number("skip"), 5.0f);
  EXPECT_EQ(Number("count"), -1.0f);
  EXPECT_EQ(Number("values"), 7.0f);
}

// A sum over a table's entries runs whole in its loop's step; a read that
// finds no entry (a hole, or past the end) or a value that is no number
// leaves the loop to the instructions, which say the sum's arithmetic on it
// and give nil.
TEST_F(CodeGenRunTest, SumsOverTablesRunWholeAndReadTheirHoles) {
  Load(
      "function fill(n, hole) local t = {} for i = 1, n do if i ~= hole then t[i] = i * 1.5 end end return t end\n"
      "function sum(t, n) local s = 0 for i = 1, n do s = s + t[i] end return s end\n"
      "function full() return sum(fill(10, 0), 10) end\n"
      "function holed() return sum(fill(10, 4), 10) end\n"
      "function beyond() return sum(fill(5, 0), 8) end\n"
      "function texts() local t = fill(4, 0) t[3] = \"x\" return sum(t, 4) end\n");
  const VM::VMObject* sum = VM::ValueObject(VM::GetVar(Id("sum")));
  ASSERT_NE(sum, nullptr);
  const VMProgram* p = sum->func->program;
  int whole = 0;
  for (int i = 0; i < p->count; ++i) whole += (p->insns[i].flags & VMI_READ_BODY) != 0;
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(Number("full"), 82.5f);
  StartCapture(STDOUT_FILENO);
  EXPECT_EQ(Call("holed").type, VM::TYPE_NIL);
  EXPECT_EQ(Call("beyond").type, VM::TYPE_NIL);
  EXPECT_EQ(Call("texts").type, VM::TYPE_NIL);
  EXPECT_EQ(TakeCapture(STDOUT_FILENO),
            "Attempt to perform arithmetic on a value of type 'Nil'\n"
            "Attempt to perform arithmetic on a value of type 'Nil'\n"  // each turn after the hole
            "Attempt to perform arithmetic on a value of type 'Nil'\n"
            "Attempt to perform arithmetic on a value of type 'Nil'\n"
            "Attempt to perform arithmetic on a value of type 'Nil'\n"
            "Attempt to perform arithmetic on a value of type 'Nil'\n"
            "Attempt to perform arithmetic on a value of type 'Nil'\n"
            "Attempt to perform arithmetic on a value of type 'Nil'\n"
            "Attempt to perform arithmetic on a value of type 'Nil'\n"
            "Attempt to perform arithmetic on a value of type 'Nil'\n"
            "Attempt to perform arithmetic on a value of type 'String'\n"
            "Attempt to perform arithmetic on a value of type 'Nil'\n");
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

// The language's own rules for locals and keys, each a function f's result:
// a name declared local anywhere in a function is local in all of it, before
// the declaration too, and a global in the file's other functions; a for's
// index keeps its last value and its end is computed once; a key that is no
// key (nil, a boolean, a table, a function) is said and is key 0; arithmetic
// on what is no number is said and gives nil.
TEST_F(CodeGenRunTest, LocalsKeysAndArithmeticAsTheLanguageHasThem) {
  const char* const kNil = "nil";
  const struct {
    const char* script;
    const char* result;  // f's, printed: a number, or "nil"
    const char* said;    // what the machine says, each message a line
  } kCases[] = {
      {"function f() lx = 1 local lx = lx + 1 return lx end", "2", ""},
      {"function f() g() lx = 1 local lx return h() end function g() lx = 7 end function h() return lx end", "7", ""},
      {"function f() x = 5 local x = x return x end function g() return x end", "5", ""},
      {"function f() if true then local q = 4 end return q end", "4", ""},
      {"function f() local s = 0 for i = 1, 3 do local b if b == nil then b = 0 end b = b + i s = b end return s end",
       "6", ""},
      {"function f() for i = 1, 10 do end return i end", "11", ""},
      {"function f() for j = 5, 1 do end return j end", "5", ""},
      {"function f() for k = 0.5, 3 do end return k end", "3.5", ""},
      {"function f() local c = 0 for i = 1, 10 do i = i + 1 c = c + 1 end return c * 100 + i end", "511", ""},
      {"function f() n = 0 local c = 0 for i = 1, g() do c = c + 1 end return c * 10 + n end "
       "function g() n = n + 1 return 3 end",
       "31", ""},
      {"function f() local r = 0 switch 2 case 2 r = r + 1 end case 3 r = r + 5 end case 2 r = r + 10 end end "
       "return r end",
       "11", ""},
      {"function f() local s = 0 foreach v in {p = 1, q = 2} do s = s + v end return s end", "3", ""},
      {"function f() foreach v in {p = 1} do end return v end", kNil, ""},
      {"function f() local t = {} t[nil] = 5 return t[0] end", "5",
       "Don't know how to index a table using a type 'Nil'\n"},
      {"function f() local t = {} t[0] = 6 return t[false] end", "6",
       "Don't know how to index a table using a type 'Boolean'\n"},
      {"function f() local t = {} t[{}] = 7 return t[f] end", "7",
       "Don't know how to index a table using a type 'Table'\n"
       "Don't know how to index a table using a type 'Function'\n"},
      {"function f() return \"1.5\" * 2 end", kNil, "Attempt to perform arithmetic on a value of type 'String'\n"},
      {"function f() return 0 - \"10\" end", kNil, "Attempt to perform arithmetic on a value of type 'String'\n"},
      {"function f() local n return n * 2 end", kNil, "Attempt to perform arithmetic on a value of type 'Nil'\n"},
      {"function f() return {} + 1 end", kNil, "Attempt to perform arithmetic on a value of type 'Table'\n"},
      {"function f() local c = 0 for i = -5, -3 do c = c + 1 i = \"x\" end return c end", "1",
       "Attempt to perform arithmetic on a value of type 'String'\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    Load(c.script);
    StartCapture(STDOUT_FILENO);
    const VM::VarType v = Call("f");
    EXPECT_EQ(TakeCapture(STDOUT_FILENO), c.said);
    char printed[32] = "nil";
    if (v.type == VM::TYPE_NUMBER) std::snprintf(printed, sizeof printed, "%g", double(VM::GetNumber(&v)));
    EXPECT_STREQ(printed, c.result) << "type " << v.type;
  }
  EXPECT_EQ(VM::GetVar(Id("lx"))->type, VM::TYPE_NUMBER) << "g's lx, a global";
  EXPECT_EQ(VM::GetVar(Id("x")), nullptr) << "f's x was local before its declaration";

  // Past 64 locals, the file does not compile: the 65th is said at its line.
  std::string many = "function f()\n";
  for (int i = 0; i < 63; ++i) many += " local v" + std::to_string(i) + "\n";
  many += " for i = 1, 2 do end\nend\n";
  StartCapture(STDOUT_FILENO);
  EXPECT_FALSE(ScriptCompiler_Compile(many.data(), static_cast<int>(many.size()), Install, nullptr));
  EXPECT_EQ(TakeCapture(STDOUT_FILENO),
            "line 65: Parse error, too many local variables: a function records at most 64, each declaration "
            "counting and each for, foreach or switch one more of its own\n");
}

}  // namespace code_gen_run_test
