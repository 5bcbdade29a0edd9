// The words a function is installed with run as the form the interpreter
// translates them into: against a plain word-by-word reading of the same
// words, every register, every call's view of its caller and every result
// agree, with jumps landing inside what the translation joins.
#include <random>
#include <vector>

#include "script/VMProgram.h"
#include "script/VMStore.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/script/VMAsm.h"

namespace vm_translate_test {

namespace {

u32 Key(const char* name) { return VMStore::TextKey(name); }

constexpr int kRegs = 12;  // the function's registers; a call's frame starts past them

// What a call to the probe saw: its caller's line and registers.
struct Seen {
  int line;
  std::vector<VM::VarType> regs;
  bool operator==(const Seen& o) const {
    if (line != o.line || regs.size() != o.regs.size()) return false;
    for (size_t i = 0; i < regs.size(); ++i)
      if (std::memcmp(&regs[i], &o.regs[i], sizeof(VM::VarType)) != 0) return false;
    return true;
  }
};

std::vector<Seen> gSeen;

void Probe(int, int retSlot) {
  const VM::VarType* caller = VM::maFullStack;  // the function runs at the bottom of the stack
  gSeen.push_back({VM::maCallStack[VM::mvCallStackPos - 1].line, std::vector<VM::VarType>(caller, caller + kRegs)});
  VM::ReturnNumber(retSlot, static_cast<float>(gSeen.size()));
}

// The words read one at a time, as the machine's operations are defined;
// only the operations the generator below writes.
struct Reference {
  VM::VarType R[kRegs + 4] = {};
  std::vector<Seen> seen;
  VM::VarType result{};

  static void Put(VM::VarType* v, int type, u32 payload) { *v = VM::VarType{static_cast<s16>(type), 0, payload}; }

  void Run(const std::vector<s32>& w) {
    int line = -1;
    for (size_t pc = 0;;) {
      const u32 x = static_cast<u32>(w[pc]);
      const u32 op = VMWord_Op(x), a = VMWord_A(x) % kRegs, b = VMWord_B(x) % kRegs, c = VMWord_C(x) % kRegs;
      const float fa = VM::AsFloat(R[a].payload), fb = VM::AsFloat(R[b].payload);
      const bool numbers = R[a].type == VM::TYPE_NUMBER && R[b].type == VM::TYPE_NUMBER;
      ++pc;
      switch (op) {
        case VMOP_LOADNIL:
          VM::SetNil(&R[VMWord_A24(x)]);
          break;
        case VMOP_LOADNUMBER:
          Put(&R[VMWord_A24(x)], VM::TYPE_NUMBER, static_cast<u32>(w[pc++]));
          break;
        case VMOP_MOVE:
          R[VMWord_B16(x)] = R[a];
          break;
        case VMOP_GETGLOBAL: {
          const VM::VarType* g = VM::GetVar(static_cast<u32>(w[pc++]));
          R[VMWord_A24(x)] = *g;
          break;
        }
        case VMOP_ADD:
          Put(&R[c], numbers ? VM::TYPE_NUMBER : VM::TYPE_NIL, numbers ? VM::FloatBits(fa + fb) : 0);
          break;
        case VMOP_SUB:
          Put(&R[c], numbers ? VM::TYPE_NUMBER : VM::TYPE_NIL, numbers ? VM::FloatBits(fa - fb) : 0);
          break;
        case VMOP_MUL:
          Put(&R[c], numbers ? VM::TYPE_NUMBER : VM::TYPE_NIL, numbers ? VM::FloatBits(fa * fb) : 0);
          break;
        case VMOP_DIV:
          Put(&R[c], numbers ? VM::TYPE_NUMBER : VM::TYPE_NIL, numbers ? VM::FloatBits(fa / fb) : 0);
          break;
        case VMOP_EQ:
          Put(&R[c], VM::TYPE_BOOL, numbers ? fa == fb : VM::Equal(&R[a], &R[b]));
          break;
        case VMOP_LT:
          Put(&R[c], VM::TYPE_BOOL, fa < fb);
          break;
        case VMOP_GT:
          Put(&R[c], VM::TYPE_BOOL, fa > fb);
          break;
        case VMOP_AND:
          Put(&R[c], VM::TYPE_BOOL, VM::GetAsBool(&R[a]) && VM::GetAsBool(&R[b]));
          break;
        case VMOP_JUMP:
          pc = static_cast<size_t>(VMWord_A24(x));
          break;
        case VMOP_JUMPIF:
        case VMOP_JUMPIFNOT:
          if (VM::GetAsBool(&R[a]) == (op == VMOP_JUMPIF)) pc = static_cast<size_t>(VMWord_B16(x));
          break;
        case VMOP_CALL: {
          const int slot = w[pc++];
          seen.push_back({line, std::vector<VM::VarType>(R, R + kRegs)});
          Put(&R[slot], VM::TYPE_NUMBER, VM::FloatBits(static_cast<float>(seen.size())));
          break;
        }
        case VMOP_LINE:
          line = VMWord_A24(x);
          break;
        case VMOP_RETURN:
          result = R[VMWord_A24(x)];
          return;
        default:  // no-ops
          break;
      }
    }
  }
};

// Random functions of the shapes the compiler writes (a constant and its
// arithmetic, a result and its move, a comparison and its jump, counted
// loops, line markers, calls), with forward jumps that land anywhere,
// inside those shapes too. Registers 8 to 11 belong to the loops, so every
// function ends.
struct Generator {
  std::mt19937 rng;
  VMAsm code;
  std::vector<int> starts;   // where jumps may land
  std::vector<int> forward;  // jumps to aim once the function is written

  explicit Generator(u32 seed) : rng(seed) {}
  int Pick(int n) { return static_cast<int>(rng() % static_cast<u32>(n)); }
  int Reg() { return Pick(8); }
  float Small() { return static_cast<float>(Pick(9) - 4) * (Pick(4) == 0 ? 0.5f : 1.0f); }
  void Start() { starts.push_back(code.Here()); }
  u32 Arith() { return VMOP_ADD + static_cast<u32>(Pick(4)); }
  u32 Compare() {
    static const u32 ops[] = {VMOP_EQ, VMOP_LT, VMOP_GT, VMOP_AND};
    return ops[Pick(4)];
  }

  void Piece(int inLoop) {
    const int s = Reg();
    switch (Pick(10)) {
      case 0:  // a constant and its arithmetic, maybe moved
        Start();
        code.Num(s, Small());
        Start();
        code.ABC(Arith(), Pick(2) ? Reg() : s, s, Reg());
        if (Pick(2)) {
          Start();
          code.Move(static_cast<int>(VMWord_C(static_cast<u32>(code.w.back()))), Reg());
        }
        break;
      case 1:
      case 2: {  // a comparison (maybe of a constant) and its jump
        if (Pick(2)) {
          Start();
          code.Num(s, Small());
        }
        const int r = Reg();
        Start();
        code.ABC(Compare(), Reg(), Pick(2) ? s : Reg(), r);
        Start();
        forward.push_back(code.Here());
        code.AB16(Pick(2) ? VMOP_JUMPIF : VMOP_JUMPIFNOT, Pick(8) ? r : Reg(), 0);
        break;
      }
      case 3:
        Start();
        code.A24(VMOP_LINE, Pick(50));
        break;
      case 4: {  // no jump lands on the call, whose callee is loaded just before
        const int f = Reg();
        Start();
        code.GetG(f, Key("probe")).Call(f, kRegs, 0, Reg());
        break;
      }
      case 5:
        Start();
        forward.push_back(code.Here());
        code.A24(VMOP_JUMP, 0);
        break;
      case 6:
        Start();
        if (Pick(3))
          code.ABC(Arith(), Reg(), Reg(), Reg());
        else
          code.Nil(Reg());
        break;
      case 7:
        Start();
        code.Move(Pick(12), Reg());
        break;
      default:
        if (!inLoop) Loop();
        break;
    }
  }

  // for i = start, limit (step 1 or 2) in registers 8 (i), 9 (limit), 10
  // (test), 11 (step); the body writes none of them.
  void Loop() {
    Start();
    code.Num(8, static_cast<float>(Pick(3)));
    Start();
    code.Num(9, static_cast<float>(Pick(5)));
    const int head = code.Here();
    Start();
    code.ABC(VMOP_GT, 8, 9, 10);
    Start();
    const int exitJump = code.Here();
    code.AB16(VMOP_JUMPIF, 10, 0);
    for (int n = Pick(4); n > 0; --n) Piece(1);
    Start();
    code.Num(11, Pick(2) ? 1.0f : 2.0f);
    Start();
    code.ABC(VMOP_ADD, 8, 11, 8);
    code.A24(VMOP_JUMP, head);  // no jump lands here, past the step
    code.w[static_cast<size_t>(exitJump)] = static_cast<s32>(VMWord_AB16(VMOP_JUMPIF, 10, code.Here()));
  }

  std::vector<s32> Make() {
    for (int n = 4 + Pick(20); n > 0; --n) Piece(0);
    Start();
    code.Ret(Reg());
    // Forward jumps land on any later operation, the return included.
    for (const int f : forward) {
      std::vector<int> later;
      for (int st : starts)
        if (st > f) later.push_back(st);
      const u32 w = static_cast<u32>(code.w[static_cast<size_t>(f)]);
      const int target = later[static_cast<size_t>(Pick(static_cast<int>(later.size())))];
      code.w[static_cast<size_t>(f)] =
          static_cast<s32>(VMWord_Op(w) == VMOP_JUMP ? VMWord_MakeA24(VMOP_JUMP, target)
                                                     : VMWord_AB16(VMWord_Op(w), VMWord_A(w), target));
    }
    return code.w;
  }
};

class VMTranslateTest : public VMFixture {};

// The flags of a function's last numeric for step.
u8 LoopFlags(const VM::VMObject* fn) {
  const VMProgram* p = fn->func->program;
  u8 flags = 0;
  for (int i = 0; i < p->count; ++i)
    if (p->insns[i].op == VMI_FORLOOP_LT || p->insns[i].op == VMI_FORLOOP_GT) flags = p->insns[i].flags;
  return flags;
}

TEST_F(VMTranslateTest, RandomFunctionsRunAsTheirWordsRead) {
  OutputCapture quiet;  // arithmetic on what is no number, said at each turn
  VM::SetVarFunction(Key("probe"), VM::NewFunction(Key("probe"), 0, Probe, nullptr));
  for (u32 seed = 1; seed <= 3000; ++seed) {
    const std::vector<s32> words = Generator(seed).Make();
    Reference ref;
    for (int i = 0; i < kRegs; ++i)
      Reference::Put(&ref.R[i], i % 3 ? VM::TYPE_NUMBER : VM::TYPE_NIL, VM::FloatBits(static_cast<float>(i)));
    VM::VMObject* fn = VM::NewFunction(seed, 0, words.data(), static_cast<int>(words.size()), 0);
    ASSERT_TRUE(fn && fn->func->verified) << "seed " << seed;
    std::copy(ref.R, ref.R + kRegs, VM::maFullStack);
    gSeen.clear();
    VM::SetNil(&VM::maFullStack[kResult]);
    VM::Call(fn, 0, 0, kResult);
    ref.Run(words);
    for (int i = 0; i < kRegs; ++i)
      ASSERT_EQ(std::memcmp(&VM::maFullStack[i], &ref.R[i], sizeof(VM::VarType)), 0) << "seed " << seed << " r" << i;
    ASSERT_EQ(std::memcmp(&VM::maFullStack[kResult], &ref.result, sizeof(VM::VarType)), 0) << "seed " << seed;
    ASSERT_TRUE(gSeen == ref.seen) << "seed " << seed << ": a call saw another line or other registers";
    VM::CollectGarbage();
  }
}

}  // namespace
// A jump that lands on the second operation of a pair the translation
// would join runs that operation alone.
TEST_F(VMTranslateTest, JumpsLandInsideWhatWouldBeJoined) {
  VMAsm skipConstant, skipArith, skipCompare;
  // r1 = 100; jump over "r1 = 2" onto "r2 = r0 + r1"
  skipConstant.Num(1, 100).A24(VMOP_JUMP, 5).Num(1, 2).ABC(VMOP_ADD, 0, 1, 2).Ret(2);
  // r2 = 7; jump over "r2 = r0 * r0" onto "r3 = r2"
  skipArith.Num(2, 7).A24(VMOP_JUMP, 4).ABC(VMOP_MUL, 0, 0, 2).Move(2, 3).Ret(3);
  // r2 = true; jump over "r2 = r0 < r0" onto "if not r2 goto 8"; return 1 or 2
  skipCompare.Bool(2, 1).A24(VMOP_JUMP, 3).ABC(VMOP_LT, 0, 0, 2).AB16(VMOP_JUMPIFNOT, 2, 7).Num(3, 1).Ret(3);
  skipCompare.Num(3, 2).Ret(3);
  const struct {
    const VMAsm* code;
    float expected;
  } cases[] = {{&skipConstant, 103}, {&skipArith, 7}, {&skipCompare, 1}};
  for (const auto& c : cases) EXPECT_EQ(VM::GetNumber(Run(c.code->Build(), {Num(3)})), c.expected);
}

// A literal loaded for the second operand of a concatenation is joined with
// it: against the same words with a jump to the concatenation between them
// (which keeps the two apart), the result, the literal's register and every message
// agree, for texts, numbers and nil on the left, the literal on both sides,
// and a store with no object left for the literal or none for the result.
TEST_F(VMTranslateTest, ALiteralJoinedToItsConcatenationReadsAsTheTwo) {
  enum Left { TEXT, NUMBER, NIL };
  struct Case {
    const char* name;
    Left left;
    int leftReg;      // 1: the literal's own register
    int objectsLeft;  // -1: the store as it is
    unsigned errors;
  };
  const Case cases[] = {
      {"a text", TEXT, 0, -1, 0},
      {"a number", NUMBER, 0, -1, 0},
      {"nil", NIL, 0, -1, 1},
      {"the literal twice", NIL, 1, -1, 0},
      {"no object for the literal", TEXT, 0, 0, 2},  // and then a nil to concatenate
      {"no object for the result", TEXT, 0, 1, 1},
  };
  for (const Case& c : cases) {
    struct Outcome {
      std::string result, literal;
      unsigned errors;
      std::string message;
    } outcome[2];
    for (const bool plain : {false, true}) {
      VMAsm code;
      code.Str(1, "ab");
      if (plain) code.A24(VMOP_JUMP, code.Here() + 1);
      code.ABC(VMOP_CONCAT, static_cast<u32>(c.leftReg), 1, 2).Ret(2);
      VM::VMObject* fn = code.Build();
      ASSERT_TRUE(fn && fn->func->verified) << c.name;
      bool joined = false;
      for (int i = 0; i < fn->func->program->count; ++i) joined |= fn->func->program->insns[i].op == VMI_CONCATK;
      EXPECT_EQ(joined, !plain) << c.name;
      VM::maFullStack[0] = c.left == TEXT ? Str("x") : c.left == NUMBER ? Num(2.5f) : Nil();
      VM::SetNil(&VM::maFullStack[1]);
      std::vector<VM::VMObject*> held;  // fill the store down to the objects asked
      while (c.objectsLeft >= 0 && VM::mnFreeObjects > static_cast<unsigned>(c.objectsLeft))
        held.push_back(VM::NewString(1));
      VM::macError[0] = 0;
      const unsigned errors = VM::mnErrors;
      Outcome& o = outcome[plain];
      const VM::VarType result = *Run(fn);
      o.result = result.type == VM::TYPE_NIL ? "nil" : Text(&result);
      o.literal = VM::maFullStack[1].type == VM::TYPE_NIL ? "nil" : Text(&VM::maFullStack[1]);
      o.errors = VM::mnErrors - errors;
      o.message = VM::macError;
      VM::CollectGarbage();
    }
    EXPECT_EQ(outcome[0].result, outcome[1].result) << c.name;
    EXPECT_EQ(outcome[0].literal, outcome[1].literal) << c.name;
    EXPECT_EQ(outcome[0].errors, c.errors) << c.name;
    EXPECT_EQ(outcome[1].errors, c.errors) << c.name;
    EXPECT_EQ(outcome[0].message, outcome[1].message) << c.name;
  }
}

// The shape the compiler gives "s = 0 for i = 1, n do s = s + i end return
// s": the loop test writes its result only on the way out, where the
// function's end may leave it to be read, and the step is one instruction
// that runs the test; no line marker is left to run.
TEST_F(VMTranslateTest, ACountedLoopBecomesItsStepAndItsTest) {
  VMAsm code;
  code.A24(VMOP_LINE, 1).Num(1, 0).A24(VMOP_LINE, 2).Num(2, 1);
  const int head = code.Here();
  code.ABC(VMOP_GT, 2, 0, 3).AB16(VMOP_JUMPIF, 3, 0).A24(VMOP_LINE, 3);
  const int exitJump = head + 1;
  code.ABC(VMOP_ADD, 1, 2, 3).Move(3, 1).Num(4, 1).ABC(VMOP_ADD, 2, 4, 2).A24(VMOP_JUMP, head);
  code.w[exitJump] = static_cast<s32>(VMWord_AB16(VMOP_JUMPIF, 3, code.Here()));
  code.A24(VMOP_LINE, 4).Ret(1);
  VM::VMObject* fn = code.Build();
  EXPECT_EQ(VM::GetNumber(Run(fn, {Num(100)})), 5050.0f);
  const VMProgram* p = fn->func->program;
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->lines, nullptr);
  std::vector<int> ops;
  for (int i = 0; i < p->count; ++i) ops.push_back(p->insns[i].op);
  EXPECT_EQ(ops,
            (std::vector<int>{VMI_LOADNUMBER, VMI_LOADNUMBER, VMI_GT_JUMP, VMI_ADD_MOVE, VMI_FORLOOP_GT, VMI_RETURN}));
  EXPECT_EQ(p->insns[4].t, 2u);
  EXPECT_EQ(p->insns[2].flags, VMI_SENSE | VMI_WRITE_TAKEN);
  EXPECT_EQ(VM::maFullStack[3].type, VM::TYPE_BOOL);
}

// Counted loops whose body is one arithmetic operation, which the step runs
// whole: every register and the result come out as the words leave them,
// whether the step runs the loop itself (the shapes it takes) or not (a body
// that reads or writes what the loop depends on). The counter is r8, the
// limit r9, the step's constant r11.
TEST_F(VMTranslateTest, OneOperationLoopsLeaveWhatTheirWordsLeave) {
  OutputCapture quiet;  // arithmetic on what is no number, said at each turn
  enum { kConst = 1, kMove = 2, kSenseNot = 4, kExitWrites = 8 };
  struct Shape {
    const char* name;
    u32 cmp, arith;
    int a, b, c, t, result;  // body operands; t the move's target; the test's result register
    int how;
    float start, limit, step;
    bool runsWhole;
  };
  const Shape shapes[] = {
      {"sum into a shared temporary", VMOP_GT, VMOP_ADD, 0, 8, 10, 0, 10, kMove, 1, 100, 1, true},
      {"product by a constant", VMOP_GT, VMOP_MUL, 2, 7, 2, 0, 10, kConst, 1, 9, 1, true},
      {"counter over a constant, moved", VMOP_GT, VMOP_DIV, 8, 6, 5, 4, 10, kConst | kMove, -3, 7, 2, true},
      {"fixed minus the result", VMOP_GT, VMOP_SUB, 1, 0, 0, 0, 10, 0, 0, 6, 1, true},
      {"while below the limit", VMOP_LT, VMOP_ADD, 0, 8, 3, 0, 10, kMove | kSenseNot, 0, 50, 0.5f, true},
      {"downwards", VMOP_LT, VMOP_SUB, 0, 8, 0, 0, 10, 0, 20, -5, -2, true},
      {"body runs once, before the step", VMOP_GT, VMOP_ADD, 0, 8, 10, 0, 10, kMove, 1, 1.5f, 1, true},
      {"way out overwrites the test", VMOP_GT, VMOP_ADD, 0, 8, 10, 0, 10, kMove | kExitWrites, 1, 30, 1, true},
      {"counter squared", VMOP_GT, VMOP_MUL, 8, 8, 0, 0, 10, 0, 1, 12, 1, true},
      {"result doubled", VMOP_GT, VMOP_ADD, 3, 3, 3, 0, 10, 0, 1, 20, 1, true},
      {"body reads the test", VMOP_GT, VMOP_ADD, 10, 8, 0, 0, 10, 0, 1, 5, 1, false},
      {"body writes the limit", VMOP_GT, VMOP_ADD, 0, 8, 9, 0, 10, 0, 1, 50, 1, false},
      {"body writes the counter", VMOP_GT, VMOP_ADD, 1, 1, 8, 0, 10, 0, 1, 1, 1, false},
      {"body writes the step", VMOP_GT, VMOP_ADD, 0, 8, 11, 0, 10, 0, 1, 5, 1, false},
      {"constant over an operand", VMOP_GT, VMOP_MUL, 7, 7, 0, 0, 10, kConst, 1, 5, 1, false},
  };
  for (const Shape& s : shapes) {
    VMAsm code;
    code.Num(8, s.start).Num(9, s.limit);
    const int head = code.Here();
    code.ABC(s.cmp, 8, 9, s.result);
    const int exitJump = code.Here();
    code.AB16(VMOP_JUMPIF, s.result, 0);
    if (s.how & kConst) code.Num(s.b, s.arith == VMOP_DIV ? 3.0f : 0.5f);
    code.ABC(s.arith, s.a, s.b, s.c);
    if (s.how & kMove) code.Move(s.c, s.t);
    code.Num(11, s.step).ABC(VMOP_ADD, 8, 11, 8).A24(VMOP_JUMP, head);
    code.w[exitJump] = static_cast<s32>(
        VMWord_AB16(s.how & kSenseNot ? VMOP_JUMPIFNOT : VMOP_JUMPIF, static_cast<u32>(s.result), code.Here()));
    if (s.how & kExitWrites) code.Num(s.result, 7);
    code.Ret(0);

    Reference ref;
    for (int i = 0; i < kRegs; ++i)
      Reference::Put(&ref.R[i], i % 4 ? VM::TYPE_NUMBER : VM::TYPE_BOOL, VM::FloatBits(0.25f * static_cast<float>(i)));
    VM::VMObject* fn = code.Build();
    ASSERT_TRUE(fn && fn->func->verified) << s.name;
    EXPECT_EQ((LoopFlags(fn) & VMI_ONE_BODY) != 0, s.runsWhole) << s.name;
    std::copy(ref.R, ref.R + kRegs, VM::maFullStack);
    VM::SetNil(&VM::maFullStack[kResult]);
    VM::Call(fn, 0, 0, kResult);
    ref.Run(code.w);
    for (int i = 0; i < kRegs; ++i)
      EXPECT_EQ(std::memcmp(&VM::maFullStack[i], &ref.R[i], sizeof(VM::VarType)), 0) << s.name << ": r" << i;
    EXPECT_EQ(std::memcmp(&VM::maFullStack[kResult], &ref.result, sizeof(VM::VarType)), 0) << s.name;
  }
}

// Counted loops whose body is a table read at the counter and one
// arithmetic operation, which the step runs whole while the reads find their
// entries: against the same words with a jump to the next operation at the
// end of the body (which the step cannot run whole), every register, every
// message, what a call after the loop sees and the result agree, whether the
// reads all hit, miss now and then, go through a class table or index a
// value that is no table. The table is r2, the counter r8, the limit r9, the
// step's constant r11; r0 starts as a boolean, a sum that is no number.
TEST_F(VMTranslateTest, TableReadLoopsLeaveWhatTheirWordsLeave) {
  OutputCapture quiet;  // arithmetic on what is no number, said at each turn
  VM::SetVarFunction(Key("probe"), VM::NewFunction(Key("probe"), 0, Probe, nullptr));
  enum { kConst = 1, kMove = 2, kSenseNot = 4, kExitWrites = 8 };
  enum Table { FULL, HOLE, CLASS, NONE };
  struct Shape {
    const char* name;
    u32 cmp, arith;
    int key, read, a, b, c, t, result;  // the read's key and target; body operands; the move's target; the test's
    int how;
    float start, limit, step;
    Table table;
    bool runsWhole;
  };
  const Shape shapes[] = {
      {"sum, as the compiler writes it", VMOP_GT, VMOP_ADD, 8, 10, 0, 10, 3, 0, 10, kMove, 1, 20, 1, FULL, true},
      {"a missing key hands its turn over", VMOP_GT, VMOP_ADD, 8, 10, 0, 10, 3, 0, 10, kMove, 1, 20, 1, HOLE, true},
      {"entries of a class table", VMOP_GT, VMOP_ADD, 8, 10, 0, 10, 3, 0, 10, kMove, 1, 20, 1, CLASS, true},
      {"a value that is no table", VMOP_GT, VMOP_ADD, 8, 10, 0, 10, 3, 0, 10, kMove, 1, 3, 1, NONE, true},
      {"counter times the value", VMOP_GT, VMOP_MUL, 8, 3, 8, 3, 4, 0, 10, 0, 2, 19, 1, FULL, true},
      {"value over a constant, moved", VMOP_GT, VMOP_DIV, 8, 3, 3, 6, 4, 5, 10, kConst | kMove, 1, 20, 1, FULL, true},
      {"halves below the limit, half of them missing", VMOP_LT, VMOP_SUB, 8, 3, 0, 3, 0, 0, 10, kSenseNot, 0, 12, 0.5f,
       HOLE, true},
      {"downwards", VMOP_LT, VMOP_ADD, 8, 3, 3, 0, 0, 0, 10, 0, 20, 1, -1, FULL, true},
      {"the way out overwrites the test", VMOP_GT, VMOP_ADD, 8, 3, 0, 3, 0, 0, 10, kExitWrites, 1, 20, 1, HOLE, true},
      {"the value twice", VMOP_GT, VMOP_ADD, 8, 3, 3, 3, 0, 0, 10, 0, 1, 20, 1, FULL, true},
      {"the body reads the table", VMOP_GT, VMOP_ADD, 8, 3, 2, 3, 0, 0, 10, 0, 1, 20, 1, FULL, true},
      {"keyed by another register", VMOP_GT, VMOP_ADD, 5, 3, 0, 3, 0, 0, 10, 0, 1, 20, 1, FULL, false},
      {"the read writes the limit", VMOP_GT, VMOP_ADD, 8, 9, 0, 9, 0, 0, 10, 0, 1, 20, 1, FULL, false},
      {"the body writes the table", VMOP_GT, VMOP_ADD, 8, 3, 0, 3, 2, 0, 10, 0, 1, 20, 1, FULL, false},
      {"the body reads the test", VMOP_GT, VMOP_ADD, 8, 3, 10, 3, 0, 0, 10, 0, 1, 20, 1, FULL, false},
  };
  // Keys 1 to 20 (and 5 in r5), mostly numbers, with a boolean and a string
  // among them; a hole leaves out 7, 13 and every half.
  auto fill = [](VM::VMObject* t, bool hole) {
    for (int i = 1; i <= 20; ++i) {
      if (hole && (i == 7 || i == 13)) continue;
      VM::VarType v = i == 4 ? Bool(1) : i == 9 ? Str("nine") : Num(1.5f * static_cast<float>(i));
      VM::SetTableVar(t, VM::FloatBits(static_cast<float>(i)), &v);
    }
  };
  for (const Shape& s : shapes) {
    // The loop's words, with the jump that keeps it apart when plain.
    auto words = [&s](bool plain) {
      VMAsm code;
      code.A24(VMOP_LINE, 1).Num(8, s.start).Num(9, s.limit);
      const int head = code.Here();
      code.ABC(s.cmp, 8, 9, s.result);
      const int exitJump = code.Here();
      code.AB16(VMOP_JUMPIF, s.result, 0).A24(VMOP_LINE, 2).ABC(VMOP_GETINDEX, 2, s.key, s.read);
      if (s.how & kConst) code.Num(s.b, 4.0f);
      code.ABC(s.arith, s.a, s.b, s.c);
      if (s.how & kMove) code.Move(s.c, s.t);
      if (plain) code.A24(VMOP_JUMP, code.Here() + 1);
      code.Num(11, s.step).ABC(VMOP_ADD, 8, 11, 8).A24(VMOP_JUMP, head);
      code.w[exitJump] = static_cast<s32>(
          VMWord_AB16(s.how & kSenseNot ? VMOP_JUMPIFNOT : VMOP_JUMPIF, static_cast<u32>(s.result), code.Here()));
      if (s.how & kExitWrites) code.Num(s.result, 7);
      code.A24(VMOP_LINE, 3).GetG(6, Key("probe")).Call(6, kRegs, 0, 7).Ret(0);
      return code;
    };
    VM::VMObject* classTable = s.table == CLASS ? VM::NewTable(nullptr) : nullptr;
    VM::VMObject* table = VM::NewTable(classTable);
    fill(classTable ? classTable : table, s.table == HOLE);
    VM::VarType start[kRegs];
    for (int i = 0; i < kRegs; ++i) start[i] = i % 4 ? Num(0.25f * static_cast<float>(i)) : Bool(i % 8 == 0 ? 1 : 0);
    start[2] = s.table == NONE ? Num(3) : Tab(table);
    start[5] = Num(5);
    struct Outcome {
      VM::VarType regs[kRegs];
      VM::VarType result;
      std::vector<Seen> seen;
      unsigned errors;
      std::string message;
    } outcome[2];
    for (const bool plain : {false, true}) {
      VM::VMObject* fn = words(plain).Build();
      ASSERT_TRUE(fn && fn->func->verified) << s.name;
      EXPECT_EQ((LoopFlags(fn) & VMI_READ_BODY) != 0, s.runsWhole && !plain) << s.name << (plain ? ", plain" : "");
      std::copy(start, start + kRegs, VM::maFullStack);
      VM::macError[0] = 0;
      gSeen.clear();
      const unsigned errors = VM::mnErrors;
      Outcome& o = outcome[plain];
      o.result = *Run(fn);
      std::copy(VM::maFullStack, VM::maFullStack + kRegs, o.regs);
      o.seen = gSeen;
      o.errors = VM::mnErrors - errors;
      o.message = VM::macError;
    }
    for (int i = 0; i < kRegs; ++i)
      EXPECT_EQ(std::memcmp(&outcome[0].regs[i], &outcome[1].regs[i], sizeof(VM::VarType)), 0) << s.name << ": r" << i;
    EXPECT_EQ(std::memcmp(&outcome[0].result, &outcome[1].result, sizeof(VM::VarType)), 0) << s.name;
    EXPECT_TRUE(outcome[0].seen == outcome[1].seen) << s.name << ": the call after the loop saw something else";
    EXPECT_EQ(outcome[0].errors, outcome[1].errors) << s.name;
    EXPECT_EQ(outcome[0].message, outcome[1].message) << s.name;
    if (s.table == NONE) {
      EXPECT_EQ(outcome[0].errors, 6u) << s.name << ": each turn's read, and the sum of the nil it gives";
    }
    VM::CollectGarbage();
  }
}

}  // namespace vm_translate_test
