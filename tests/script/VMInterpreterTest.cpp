// The interpreter: value rules, calls both ways, and misuse that must only
// report.
#include <cmath>
#include <random>

#include "script/VMStore.h"
#include "tests/script/VMAsm.h"

namespace vm_interpreter_test {

namespace {

u32 Key(const char* name) { return VMStore::TextKey(name); }

class VMInterpreterTest : public VMFixture {
 protected:
  // function(a, b) return a <op> b end
  VM::VarType Binary(u32 op, VM::VarType a, VM::VarType b) {
    VMAsm code;
    // Run puts a and b in registers 0 and 1, and register 2 takes the result. It is returned by
    // value because the next Run reuses the slot.
    code.ABC(op, 0, 1, 2).Ret(2);
    return *Run(code.Build(), {a, b});
  }
  bool Truth(VM::VarType v) {
    VMAsm code;
    // Negating twice turns any value into a boolean with the same truth: for the number 0,
    // register 1 becomes false and register 2 true.
    code.AB16(VMOP_NOT, 0, 1).AB16(VMOP_NOT, 1, 2).Ret(2);
    return VM::GetAsBool(Run(code.Build(), {v}));
  }
};

// Only nil and the boolean with payload 0 count as false. Zero, the empty string and a zero
// userdata are true, and so is a boolean whose payload is 2.
TEST_F(VMInterpreterTest, Truth) {
  EXPECT_TRUE(Truth(Num(0)));
  EXPECT_TRUE(Truth(Str("")));
  EXPECT_TRUE(Truth(User(0)));
  EXPECT_TRUE(Truth(Bool(2)));
  EXPECT_FALSE(Truth(Nil()));
  EXPECT_FALSE(Truth(Bool(0)));
  // (nil or 0) is the boolean true, not the number 0
  const VM::VarType r = Binary(VMOP_OR, Nil(), Num(0));
  EXPECT_EQ(r.type, VM::TYPE_BOOL);
  EXPECT_EQ(r.payload, 1u);
}

// Values of different types are unequal and unordered without an error. Strings compare by
// character code, so "B" (66) comes before "a" (97) and a prefix before the longer text; tables
// are equal only when they are the same object.
TEST_F(VMInterpreterTest, EqualityAndOrdering) {
  VM::VMObject* t = VM::NewTable(nullptr);
  const float nan = std::nanf("");
  const struct {
    u32 op;
    VM::VarType a, b;
    bool expected;
  } cases[] = {
      {VMOP_EQ, Str("abc"), Str("abc"), true}, {VMOP_EQ, Str("abc"), Str("ABC"), false},
      {VMOP_EQ, Num(1), Bool(1), false},       {VMOP_EQ, Nil(), Nil(), true},
      {VMOP_EQ, Num(nan), Num(nan), false},    {VMOP_NE, Num(nan), Num(nan), true},
      {VMOP_EQ, Tab(t), Tab(t), true},         {VMOP_EQ, Tab(t), Tab(VM::NewTable(nullptr)), false},
      {VMOP_EQ, User(7), User(7), true},       {VMOP_NE, Str("a"), Str("a"), false},
      {VMOP_LT, Str("B"), Str("a"), true},     {VMOP_GT, Str("B"), Str("a"), false},
      {VMOP_LT, Str("ab"), Str("abc"), true},  {VMOP_LT, Num(10), Num(9), false},
      {VMOP_GT, Num(10), Num(9), true},        {VMOP_LT, Num(nan), Num(1), false},
      {VMOP_LT, Str("a"), Num(1), false},      {VMOP_AND, Num(0), Str(""), true},
      {VMOP_AND, Num(0), Nil(), false},
  };
  for (const auto& c : cases) {
    const VM::VarType r = Binary(c.op, c.a, c.b);
    EXPECT_EQ(r.type, VM::TYPE_BOOL);
    EXPECT_EQ(r.payload, c.expected ? 1u : 0u) << "op " << c.op;
  }
}

// A number close above its whole part, going away from zero, prints as an integer: 3.004 leaves
// 0.004 and gives "3", while 2.996 leaves 0.996 and prints with six decimals. 1e20 does not fit an
// integer and comes out as the largest one, 2147483647.
TEST_F(VMInterpreterTest, ConcatenationFormatsNumbers) {
  const struct {
    VM::VarType a, b;
    const char* text;
  } cases[] = {
      {Num(3), Str("x"), "3x"},       {Num(0.5f), Str("x"), "0.500000x"},   {Num(-2.004f), Str("x"), "-2x"},
      {Num(3.004f), Str("x"), "3x"},  {Num(2.996f), Str("x"), "2.996000x"}, {Str("a"), Num(1e20f), "a2147483647"},
      {Str("ab"), Str("cd"), "abcd"},
  };
  for (const auto& c : cases) {
    VM::VarType r = Binary(VMOP_CONCAT, c.a, c.b);
    EXPECT_EQ(Text(&r), c.text);
  }
}

TEST_F(VMInterpreterTest, ArithmeticAndBranches) {
  // function(n) local s = 0; while n > 0 do s = s + n; n = n - 1 end; return s / 2 end
  VMAsm code;
  // Register 0 is n and register 1 is s; registers 2, 3 and 4 hold the constants 0, 1 and 2. Each
  // Num takes two words, so the loop starts at word 8.
  code.Num(1, 0).Num(2, 0).Num(3, 1).Num(4, 2);
  const int loop = code.Here();
  // The loop is five one-word operations, from the comparison to the jump back, so loop + 5 is the
  // division at word 13. For n = 10 the sum is 55 and the result 27.5.
  code.ABC(VMOP_GT, 0, 2, 5).AB16(VMOP_JUMPIFNOT, 5, loop + 5);
  code.ABC(VMOP_ADD, 1, 0, 1).ABC(VMOP_SUB, 0, 3, 0).A24(VMOP_JUMP, loop);
  code.ABC(VMOP_DIV, 1, 4, 6).Ret(6);
  EXPECT_EQ(VM::GetNumber(Run(code.Build(), {Num(10)})), 27.5f);
}

// The top call record belongs to this native, so the one below it is the calling script
// function's, with the line its last marker set.
void NativeCallerLine(int, int retSlot) { VM::ReturnNumber(retSlot, VM::maCallStack[VM::mvCallStackPos - 1].line); }

// Operations the interpreter runs together with the one before them (a
// constant and its arithmetic, a result and its move, a comparison, its
// jump and the line marker after it) leave every register and the line as
// one by one would; a jump on another register is not taken for the
// comparison's.
TEST_F(VMInterpreterTest, PairedOperationsKeepEveryWrite) {
  VM::SetVarFunction(Key("line"), VM::NewFunction(0, 0, NativeCallerLine, nullptr));
  VMAsm code;
  // Registers 6 and 10 are cleared first because a branch may skip their only later write, and the
  // checks must then find nil in them.
  code.Nil(6).Nil(10).Num(2, 3).ABC(VMOP_MUL, 0, 2, 3).Move(3, 4).ABC(VMOP_LT, 0, 1, 5);
  const int jump = code.Here();
  // The jump is emitted with target 0 because the end of the skipped part is not known yet; the
  // next statement writes the real target in.
  code.AB16(VMOP_JUMPIFNOT, 5, 0).A24(VMOP_LINE, 7).GetG(8, Key("line")).Call(8, 9, 0, 6);
  code.w[jump] = static_cast<s32>(VMWord_AB16(VMOP_JUMPIFNOT, 5, code.Here()));
  // The comparison writes register 7 but the jump tests register 5. With a = 2 and b = 5 register
  // 5 is true and 7 false, so the jump is taken and register 10 stays nil; testing 7 would store
  // 1. Here() must be read after the comparison is appended, as C++17 orders it: plus 3 then skips
  // the jump and the two-word Num.
  code.ABC(VMOP_GT, 0, 1, 7).AB16(VMOP_JUMPIF, 5, code.Here() + 3).Num(10, 1);
  const char* names[] = {"r3", "r4", "r5", "r6", "r7", "r10"};
  const int slots[] = {3, 4, 5, 6, 7, 10};
  // Registers do not outlast the call, so each one is copied to a global that the checks can read
  // afterwards.
  for (int i = 0; i < 6; ++i) code.SetG(slots[i], Key(names[i]));
  code.RetNil();
  VM::VMObject* fn = code.Build();
  const struct {
    float a, b;
    VM::VarType expected[6];
  } cases[] = {
      {2, 5, {Num(6), Num(6), Bool(1), Num(7), Bool(0), Nil()}},
      {5, 2, {Num(15), Num(15), Bool(0), Nil(), Bool(1), Num(1)}},
  };
  for (const auto& c : cases) {
    Run(fn, {Num(c.a), Num(c.b)});
    for (int i = 0; i < 6; ++i) {
      const VM::VarType* v = VM::GetVar(Key(names[i]));
      ASSERT_NE(v, nullptr) << names[i];
      EXPECT_EQ(v->type, c.expected[i].type) << names[i] << " with a = " << c.a;
      if (v->type != VM::TYPE_NIL) {
        EXPECT_EQ(v->payload, c.expected[i].payload) << names[i] << " with a = " << c.a;
      }
    }
  }
}

// Leaves junk where the next calls will keep their locals, so a value that
// is never written shows up.
__attribute__((noinline)) void DirtyStack() {
  // Volatile keeps the compiler from dropping writes to an array that is not read.
  volatile u8 junk[16384];
  for (volatile u8& b : junk) b = 0xA5;
}

TEST_F(VMInterpreterTest, NilMadeFromNothingHasAZeroPayload) {
  // Arithmetic reads a nil's payload, so it must not depend on what the host
  // stack held.
  VMAsm code;
  code.Word(VMOP_COPYGLOBAL).Word(Key("missing")).Word(Key("c")).RetNil();
  VM::VMObject* fn = code.Build();
  // Repeated before each call under test, since the call before it may have overwritten the junk
  // with zeros.
  DirtyStack();
  Run(fn);
  DirtyStack();
  VM::SetVarTable(Key("t"), nullptr);
  DirtyStack();
  VM::SetVarFunction(Key("f"), nullptr);
  for (const char* name : {"c", "t", "f"}) {
    ASSERT_NE(VM::GetVar(Key(name)), nullptr) << name;
    EXPECT_EQ(VM::GetVar(Key(name))->type, VM::TYPE_NIL) << name;
    EXPECT_EQ(VM::GetVar(Key(name))->payload, 0u) << name;
  }
}

TEST_F(VMInterpreterTest, GlobalsAndLineMarkers) {
  VM::VarType n = Num(4);
  VM::SetVar(Key("a"), &n);
  VMAsm code;
  // COPYGLOBAL is followed by two inline keys, the source and then the target. Reading a missing
  // global gives nil and must not create it, which the last check confirms.
  code.A24(VMOP_LINE, 12).Word(VMOP_COPYGLOBAL).Word(Key("a")).Word(Key("b")).GetG(0, Key("missing")).Ret(0);
  VM::VMObject* fn = code.Build();
  EXPECT_EQ(Run(fn)->type, VM::TYPE_NIL);
  EXPECT_EQ(VM::GetNumber(VM::GetVar(Key("b"))), 4.0f);
  EXPECT_EQ(VM::GetVar(Key("missing")), nullptr);
}

int gSafeDuring = -1;
int gArgs = -1;
void* gUserdata = nullptr;
// Records what the machine shows a native during its call; the test reads these after the return,
// when the machine's own state has been put back.
void NativeAdd(int nargs, int retSlot) {
  gSafeDuring = VM::GetSafeStackIndex();
  gArgs = nargs;
  gUserdata = VM::GetCurrentFunctionUserdata();
  float sum = 0;
  for (int i = 0; i < nargs; ++i) sum += VM::GetNumber(i);
  VM::ReturnNumber(retSlot, sum);
}

TEST_F(VMInterpreterTest, NativeCallSeesSafeIndexAndRestoresIt) {
  int tag = 0;
  VM::SetVarFunction(Key("add"), VM::NewFunction(Key("add"), -1, NativeAdd, &tag));
  VMAsm code;
  code.Num(4, 1).Num(5, 2).Num(6, 3).GetG(0, Key("add")).Call(0, 4, 3, 1).Ret(1);
  EXPECT_EQ(VM::GetNumber(Run(code.Build())), 6.0f);
  // The three arguments fill slots 0 to 2 of the native's frame, so 3 is the first slot it may use
  // for itself. After the return the index is 0 again and the call stack is empty.
  EXPECT_EQ(gSafeDuring, 3);
  EXPECT_EQ(gArgs, 3);
  EXPECT_EQ(gUserdata, &tag);
  EXPECT_EQ(VM::GetSafeStackIndex(), 0);
  EXPECT_EQ(VM::mvCallStackPos, -1);
  EXPECT_EQ(VM::GetCurrentFunctionUserdata(), nullptr);
}

TEST_F(VMInterpreterTest, NoResultLeavesCallerSlotsAlone) {
  VM::SetVarFunction(Key("add"), VM::NewFunction(Key("add"), -1, NativeAdd, nullptr));
  VMAsm callee;
  callee.Num(0, 99).Ret(0);
  VM::SetVarFunction(Key("s"), callee.Build());
  VMAsm code;
  // Registers 0 to 2 hold 10, 11 and 12. Neither the native's result nor the script's 99 may land
  // in them, so the sum at the end is still 33.
  code.Num(0, 10).Num(1, 11).Num(2, 12).GetG(3, Key("add")).Num(5, 1).Call(3, 5, 1, -1);
  code.GetG(3, Key("s")).Call(3, 5, 0, -1);
  code.ABC(VMOP_ADD, 0, 1, 6).ABC(VMOP_ADD, 6, 2, 6).Ret(6);
  EXPECT_EQ(VM::GetNumber(Run(code.Build())), 33.0f);
}

// A native function that calls back into a script with its arguments placed
// at the safe index.
void NativeCallsBack(int nargs, int retSlot) {
  const int safe = VM::GetSafeStackIndex();
  EXPECT_EQ(safe, nargs);
  // Slots below the safe index still hold this native's arguments. With 5 passed in, slot 1 gets
  // 10, the script doubles it, and 20 comes back in slot 2.
  VM::SetNumber(safe, VM::GetNumber(0) * 2);
  VM::Call(Key("double"), safe, 1, safe + 1);
  VM::ReturnNumber(retSlot, VM::GetNumber(safe + 1));
}

TEST_F(VMInterpreterTest, CallsGoBothWays) {
  VMAsm dbl;
  dbl.ABC(VMOP_ADD, 0, 0, 1).Ret(1);
  VM::SetVarFunction(Key("double"), dbl.Build());
  VM::SetVarFunction(Key("back"), VM::NewFunction(0, 1, NativeCallsBack, nullptr));
  VMAsm code;
  code.Num(3, 5).GetG(0, Key("back")).Call(0, 3, 1, 1).Ret(1);
  EXPECT_EQ(VM::GetNumber(Run(code.Build())), 20.0f);
  EXPECT_EQ(VM::GetSafeStackIndex(), 0);
  EXPECT_EQ(VM::mvBase, 0);
}

// With frames one slot apart the depth limit of 16 is met first; with frames 100 slots apart the
// 384 slots run out after a few calls. Either way the whole chain must unwind, with base, stack
// pointer and call depth as before the first call and nil as the result.
TEST_F(VMInterpreterTest, CallDepthAndStackOverflowReportAndReturn) {
  // function r() return r() end, with its callee's frame at slot `offset`
  for (int offset : {1, 100}) {
    VMAsm code;
    code.GetG(0, Key("r")).Call(0, offset, 0, 1).Ret(1);
    VM::SetVarFunction(Key("r"), code.Build());
    VM::Call(Key("r"), 0, 0, 200);
    EXPECT_NE(LastError().find(offset == 1 ? "nested deeper than 16" : "stack overflow"), std::string::npos)
        << LastError();
    EXPECT_EQ(VM::mvCallStackPos, -1);
    EXPECT_EQ(VM::mvBase, 0);
    EXPECT_EQ(VM::mpStack, VM::maFullStack);
    EXPECT_EQ(VM::maFullStack[200].type, VM::TYPE_NIL);
  }
}

// Where the failing operation writes a register, that register holds a value beforehand, so the
// nil must come from the failure. A field store has no result, so its case returns a nil made for
// the purpose.
TEST_F(VMInterpreterTest, WrongTypesReportAndGiveNil) {
  const struct {
    VMAsm code;
    const char* message;
  } cases[] = {
      {VMAsm().Num(0, 1).Num(1, 5).Call(0, 2, 0, 1).Ret(1), "Attempt to call a value of type 'Number'"},
      {VMAsm().Num(0, 1).Num(1, 5).GetF(0, 1, 7).Ret(1), "Attempt to index a value of type 'Number'"},
      {VMAsm().Num(0, 1).Num(1, 5).SetF(0, 1, 7).Nil(2).Ret(2), "Attempt to index a value of type 'Number'"},
      {VMAsm().Num(0, 1).Num(1, 5).ABC(VMOP_FOREACH, 2, 0, 1).Ret(1), "Can't walk a value of type 'Number'"},
      {VMAsm().Num(2, 1).Num(1, 5).AB16(VMOP_NEXT, 2, 1).Ret(1), "Can't walk a table with a value of type 'Number'"},
      {VMAsm().NewTable(0).Str(1, "x").ABC(VMOP_CONCAT, 1, 0, 1).Ret(1),
       "Attempt to concatenate a value of type 'Table'"},
  };
  for (const auto& c : cases) {
    const unsigned errors = VM::mnErrors;
    const VM::VarType r = *Run(c.code.Build());
    EXPECT_EQ(VM::mnErrors, errors + 1);
    EXPECT_EQ(LastError(), c.message);
    EXPECT_EQ(r.type, VM::TYPE_NIL) << c.message;
  }
}

TEST_F(VMInterpreterTest, MalformedCodeIsRefusedOnceAndCallsReport) {
  // Each entry breaks one rule of the check made when the function is built. In the last, 200
  // arguments from register 255 would reach slot 454, while the last slot is 383.
  const std::vector<std::vector<s32>> cases = {
      {},                                                                  // no code
      {static_cast<s32>(VMWord_MakeA24(VMOP_LOADNUMBER, 0))},              // inline word missing
      {static_cast<s32>(VMWord_MakeA24(VMOP_LOADSTRING, 0)), 0x41414141},  // unterminated text
      {static_cast<s32>(VMWord_AB16(VMOP_MOVE, 0, 500)), VMOP_RETNIL},     // register past the stack
      {static_cast<s32>(VMWord_ABC(VMOP_ADD, 0, 1, -3)), VMOP_RETNIL},     // negative register
      {static_cast<s32>(VMWord_MakeA24(VMOP_LOADNIL, -1)), VMOP_RETNIL},   // negative register
      {static_cast<s32>(VMWord_MakeA24(VMOP_JUMP, 99)), VMOP_RETNIL},      // jump out of the code
      {static_cast<s32>(VMWord_MakeA24(VMOP_JUMP, 2)), static_cast<s32>(VMWord_MakeA24(VMOP_LOADNUMBER, 0)),
       VMOP_RETNIL, VMOP_RETNIL},                                               // jump into an inline word
      {static_cast<s32>(VMWord_AB16(VMOP_JUMPIF, 0, -1)), VMOP_RETNIL},         // negative target
      {VMOP_NOP},                                                               // falls off the end
      {static_cast<s32>(VMWord_ABC(VMOP_CALL, 0, 1, 0)), 384, VMOP_RETNIL},     // result slot past the stack
      {static_cast<s32>(VMWord_ABC(VMOP_CALL, 0, 255, 200)), -1, VMOP_RETNIL},  // arguments past the stack
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const unsigned errors = VM::mnErrors;
    VM::VMObject* fn = VM::NewFunction(0xBAD, 0, cases[i].data(), static_cast<int>(cases[i].size()), 0);
    ASSERT_NE(fn, nullptr);
    // The function object is still made, only marked as not verified. Building it reports one
    // error, and calling it reports again without running any of its words.
    EXPECT_EQ(fn->func->verified, 0) << "case " << i;
    EXPECT_EQ(VM::mnErrors, errors + 1);
    // A number is put in the slot first, so the nil found afterwards shows that the refused call
    // does write its result.
    VM::SetNumber(&VM::maFullStack[kResult], 1);
    VM::Call(fn, 0, 0, kResult);
    EXPECT_EQ(LastError(), "Script function 0x00000bad has bad code");
    EXPECT_EQ(VM::maFullStack[kResult].type, VM::TYPE_NIL);
  }
  // Operations 36 to 255 and the unused operation 9 run as no-ops.
  VMAsm ok;
  ok.Word(36).Word(255).Word(VMOP_COPYGLOBAL).Word(1).Word(2).Num(0, 8).Ret(0);
  EXPECT_EQ(VM::GetNumber(Run(ok.Build())), 8.0f);
}

TEST_F(VMInterpreterTest, RandomWordsNeverEscapeTheMachine) {
  // The fixed seed gives the same programs on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    std::vector<s32> words(1 + rng() % 12);
    for (s32& w : words) {
      // Mostly small operands so that many functions pass the check and run.
      const u32 op = rng() % 40;
      const u32 a = rng() % 6, b = rng() % 6, c = rng() % 6;
      // About one word in eight is fully random; the others have operations below 40 and operands
      // below 6.
      w = static_cast<s32>(rng() % 8 == 0 ? rng() : VMWord_ABC(op, a, b, c));
      const u32 actual = VMWord_Op(static_cast<u32>(w));
      // Jumps become no-ops whichever way the word was made, as a backward one could keep the test
      // from ending.
      if (actual == VMOP_JUMP || actual == VMOP_JUMPIF || actual == VMOP_JUMPIFNOT) w = VMOP_NOP;  // no endless loops
    }
    words.push_back(VMOP_RETNIL);
    VM::VMObject* fn = VM::NewFunction(round, 0, words.data(), static_cast<int>(words.size()), 0);
    // The global holds only the newest function. Earlier ones become garbage, and the collection
    // every 16 rounds keeps 3000 of them from piling up in a store created for 64 objects.
    VM::SetVarFunction(Key("g"), fn);
    VM::Call(fn, 0, 0, kResult);
    ASSERT_EQ(VM::mvCallStackPos, -1);
    if (round % 16 == 0) VM::CollectGarbage();
  }
}

// The new table is held only by register 1 when the native asks for a collection. It must survive,
// so the field stored and read after the call still gives 1.
TEST_F(VMInterpreterTest, CollectionInsideACallIsRefused) {
  VM::SetVarFunction(Key("gc"), VM::NewFunction(
                                    0, 0, [](int, int) { VM::CollectGarbage(); }, nullptr));
  VMAsm code;
  code.NewTable(1).GetG(0, Key("gc")).Call(0, 2, 0, -1).Num(2, 1).SetF(1, 2, 5).GetF(1, 3, 5).Ret(3);
  EXPECT_EQ(VM::GetNumber(Run(code.Build())), 1.0f);
  EXPECT_EQ(LastError(), "VM::CollectGarbage: not collected inside a script call");
}

}  // namespace

}  // namespace vm_interpreter_test
