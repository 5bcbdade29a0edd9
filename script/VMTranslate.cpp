// Translation of verified words into the program the interpreter runs (see
// VMProgram.h). Operations that always follow one another are joined into
// one instruction only when no jump lands inside the group, so a jump lands
// on a whole instruction and every path runs exactly the writes the words
// would have run, except a comparison's result that no later operation can
// read on the way taken.
#include <climits>
#include <cstring>
#include <initializer_list>

#include "script/VMOpcodes.h"
#include "script/VMProgram.h"
#include "script/VMStore.h"

namespace {

constexpr s32 kLineUnset = INT_MIN;  // not reached yet by the line walk
constexpr s32 kLineVaries = INT_MIN + 1;
constexpr int kLiveBudget = 512;  // operations a liveness walk visits before it assumes a read

// What a group of operations starting at one operation becomes.
struct Group {
  u8 op;   // VMInsnOp, or VMI_COUNT for an operation that is dropped
  u8 len;  // operations it takes
};

bool IsArith(u32 op) { return op >= VMOP_ADD && op <= VMOP_DIV; }
bool IsCompare(u32 op) { return op >= VMOP_EQ && op <= VMOP_OR; }
bool IsBranch(u32 op) { return op == VMOP_JUMPIF || op == VMOP_JUMPIFNOT; }
bool IsDropped(u32 op) { return op == VMOP_NOP || op == VMOP_LINE || op >= VMOP_COUNT; }

struct Translator {
  const s32* code;
  int words;
  int n = 0;               // operations
  int* start = nullptr;    // word of each operation
  u8* isTarget = nullptr;  // some jump lands on the operation
  s32* line = nullptr;     // line on entry to each operation
  Group* group = nullptr;
  int* map = nullptr;   // instruction of each operation
  u32* seen = nullptr;  // liveness walk stamps
  u32 stamp = 0;
  bool followLines = false;

  u32 Word(int i) const { return static_cast<u32>(code[start[i]]); }
  u32 Op(int i) const { return VMWord_Op(Word(i)); }
  s32 Inline(int i, int k) const { return code[start[i] + 1 + k]; }

  int Length(int pc) const {
    const u32 op = VMWord_Op(static_cast<u32>(code[pc]));
    if (op != VMOP_LOADSTRING) return 1 + VMWord_InlineWords(op);
    return 1 + VMWord_StringWords(static_cast<int>(std::strlen(reinterpret_cast<const char*>(code + pc + 1))));
  }

  // The operation that starts at word pc (verified code: there is one).
  int OpAt(s32 pc) const {
    int lo = 0, hi = n - 1;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (start[mid] < pc)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  int JumpTarget(int i) const {
    const u32 w = Word(i);
    return OpAt(VMWord_Op(w) == VMOP_JUMP ? VMWord_A24(w) : VMWord_B16(w));
  }

  // Successors of operation i: up to two, -1 for none.
  void Next(int i, int* a, int* b) const {
    const u32 op = Op(i);
    *a = *b = -1;
    if (op == VMOP_RETNIL || op == VMOP_RETURN) return;
    if (op == VMOP_JUMP) {
      *a = JumpTarget(i);
      return;
    }
    *a = i + 1;  // verified code never falls off its end
    if (IsBranch(op)) *b = JumpTarget(i);
  }

  // Whether operation i reads register r (a call may read any register: the
  // callee's frame starts in this one, and native code reads where it likes)
  // or leaves the function (the frame's registers outlive it).
  bool Reads(int i, u32 r) const {
    const u32 w = Word(i), op = VMWord_Op(w);
    switch (op) {
      case VMOP_SETGLOBAL:
        return static_cast<u32>(VMWord_A24(w)) == r;
      case VMOP_MOVE:
      case VMOP_NOT:
      case VMOP_GETFIELD:
      case VMOP_JUMPIF:
      case VMOP_JUMPIFNOT:
        return VMWord_A(w) == r;
      case VMOP_SETFIELD:
      case VMOP_NEXT:
        return VMWord_A(w) == r || static_cast<u32>(VMWord_B16(w)) == r;
      case VMOP_FOREACH:
      case VMOP_SETINDEX:
        return VMWord_A(w) == r || VMWord_B(w) == r || VMWord_C(w) == r;
      case VMOP_CALL:
      case VMOP_RETURN:
      case VMOP_RETNIL:
        return true;
      default:
        return (IsArith(op) || IsCompare(op) || op == VMOP_CONCAT || op == VMOP_GETINDEX) &&
               (VMWord_A(w) == r || VMWord_B(w) == r);
    }
  }

  // Whether operation i writes all of register r. Storing nil keeps the
  // old payload (which arithmetic on nil reads), so it does not count.
  bool Writes(int i, u32 r) const {
    const u32 w = Word(i), op = VMWord_Op(w);
    switch (op) {
      case VMOP_LOADNUMBER:
      case VMOP_LOADUSER:
        return static_cast<u32>(VMWord_A24(w)) == r;
      case VMOP_LOADBOOL:
        return VMWord_A(w) == r;
      case VMOP_MOVE:
      case VMOP_NOT:
        return static_cast<u32>(VMWord_B16(w)) == r;
      default:
        return (IsArith(op) || IsCompare(op)) && VMWord_C(w) == r;
    }
  }

  // Whether some path from operation from may read register r before
  // writing it. Assumes a read past the walk's budget.
  bool LiveAt(u32 r, int from) {
    if (++stamp == 0) {
      std::memset(seen, 0, static_cast<size_t>(n) * sizeof(u32));
      stamp = 1;
    }
    int stack[kLiveBudget];
    int top = 0, visited = 0;
    stack[top++] = from;
    seen[from] = stamp;
    while (top > 0) {
      const int i = stack[--top];
      if (Reads(i, r)) return true;
      if (Writes(i, r)) continue;
      if (++visited >= kLiveBudget) return true;
      int a, b;
      Next(i, &a, &b);
      for (const int s : {a, b}) {
        if (s < 0 || seen[s] == stamp) continue;
        if (top == kLiveBudget) return true;
        seen[s] = stamp;
        stack[top++] = s;
      }
    }
    return false;
  }

  // The line each operation starts with, as the markers leave it on every
  // path from the entry (a call starts with -1); kLineVaries where two paths
  // disagree.
  void WalkLines() {
    for (int i = 0; i < n; ++i) line[i] = kLineUnset;
    // An operation is pushed each time its line changes, at most twice: the
    // stack takes map and seen, side by side and free until later.
    int* work = map;
    int top = 0;
    line[0] = -1;
    work[top++] = 0;
    while (top > 0) {
      const int i = work[--top];
      const s32 leave = Op(i) == VMOP_LINE ? VMWord_A24(Word(i)) : line[i];
      int a, b;
      Next(i, &a, &b);
      for (const int s : {a, b}) {
        if (s < 0) continue;
        const s32 merged = line[s] == kLineUnset || line[s] == leave ? leave : kLineVaries;
        if (merged != line[s]) {
          line[s] = merged;
          work[top++] = s;
        }
      }
    }
    for (int i = 0; i < n; ++i)
      if (Op(i) == VMOP_CALL && line[i] == kLineVaries) followLines = true;
  }

  // Whether operation j may join a group as a later member.
  bool Joinable(int j) const { return j < n && !isTarget[j] && !IsDropped(Op(j)); }

  // A comparison at i whose result the next operation tests.
  bool CompareJump(int i) const {
    return IsCompare(Op(i)) && Joinable(i + 1) && IsBranch(Op(i + 1)) && VMWord_A(Word(i + 1)) == VMWord_C(Word(i));
  }

  // A number loaded at i for the operand B of the operation after it.
  bool ConstantFor(int i) const {
    return Op(i) == VMOP_LOADNUMBER && Joinable(i + 1) &&
           static_cast<u32>(VMWord_A24(Word(i))) == VMWord_B(Word(i + 1));
  }

  Group Choose(int i) const {
    const u32 op = Op(i);
    if (IsDropped(op)) return Group{op == VMOP_LINE && followLines ? u8(VMI_LINE) : u8(VMI_COUNT), 1};
    if (ConstantFor(i)) {
      const u32 next = Op(i + 1);
      if (IsArith(next)) {
        const u32 w = Word(i + 1);
        const int k = static_cast<int>(next - VMOP_ADD);
        if (next == VMOP_ADD && Joinable(i + 2) && Op(i + 2) == VMOP_JUMP) {
          const int t = JumpTarget(i + 2);
          const u32 loopOp = Op(t);
          if (t != i && (loopOp == VMOP_LT || loopOp == VMOP_GT) && CompareJump(t) && VMWord_A(Word(t)) == VMWord_C(w))
            return Group{u8(loopOp == VMOP_LT ? VMI_FORLOOP_LT : VMI_FORLOOP_GT), 3};
        }
        if (Joinable(i + 2) && Op(i + 2) == VMOP_MOVE && VMWord_A(Word(i + 2)) == VMWord_C(w))
          return Group{u8(VMI_ADDK_MOVE + k), 3};
        return Group{u8(VMI_ADDK + k), 2};
      }
      if (CompareJump(i + 1)) return Group{u8(VMI_EQK_JUMP + (next - VMOP_EQ)), 3};
    }
    if (IsArith(op)) {
      const int k = static_cast<int>(op - VMOP_ADD);
      if (Joinable(i + 1) && Op(i + 1) == VMOP_MOVE && VMWord_A(Word(i + 1)) == VMWord_C(Word(i)))
        return Group{u8(VMI_ADD_MOVE + k), 2};
      return Group{u8(VMI_ADD + k), 1};
    }
    if (CompareJump(i)) return Group{u8(VMI_EQ_JUMP + (op - VMOP_EQ)), 2};
    if (op == VMOP_LOADSTRING && Joinable(i + 1) && Op(i + 1) == VMOP_CONCAT &&
        VMWord_B(Word(i + 1)) == static_cast<u32>(VMWord_A24(Word(i))))
      return Group{u8(VMI_CONCATK), 2};
    static const u8 kSingle[VMOP_COUNT] = {
        VMI_COUNT,    VMI_LOADNIL,   VMI_LOADBOOL,  VMI_LOADNUMBER, VMI_LOADSTRING, VMI_LOADUSER,
        VMI_MOVE,     VMI_GETGLOBAL, VMI_SETGLOBAL, VMI_COPYGLOBAL, VMI_ADD,        VMI_SUB,
        VMI_MUL,      VMI_DIV,       VMI_CONCAT,    VMI_NOT,        VMI_EQ,         VMI_NE,
        VMI_LT,       VMI_GT,        VMI_AND,       VMI_OR,         VMI_NEWTABLE,   VMI_GETFIELD,
        VMI_GETINDEX, VMI_SETFIELD,  VMI_SETINDEX,  VMI_FOREACH,    VMI_NEXT,       VMI_JUMP,
        VMI_JUMPIF,   VMI_JUMPIFNOT, VMI_CALL,      VMI_RETNIL,     VMI_RETURN,     VMI_LINE};
    return Group{kSingle[op], 1};
  }

  // The compare-and-branch of the comparison at c (its jump at c + 1).
  void FillBranch(VMInsn* in, int c) {
    const u32 cmp = Word(c), jump = Word(c + 1);
    const u32 r = VMWord_C(cmp);
    in->a = static_cast<u16>(VMWord_A(cmp));
    in->b = static_cast<u16>(VMWord_B(cmp));
    in->c = static_cast<u16>(r);
    in->t = static_cast<u32>(JumpTarget(c + 1));
    in->flags =
        static_cast<u8>((VMWord_Op(jump) == VMOP_JUMPIF ? VMI_SENSE : 0) |
                        (LiveAt(r, JumpTarget(c + 1)) ? VMI_WRITE_TAKEN : 0) | (LiveAt(r, c + 2) ? VMI_WRITE_NEXT : 0));
  }

  void Fill(VMInsn* in, int i, Group g) {
    const u32 w = Word(i);
    *in = VMInsn{g.op, 0, 0, 0, 0, 0, 0};
    const u16 a24 = static_cast<u16>(VMWord_A24(w));
    const u16 a = static_cast<u16>(VMWord_A(w)), b = static_cast<u16>(VMWord_B(w)), c = static_cast<u16>(VMWord_C(w));
    const u16 b16 = static_cast<u16>(VMWord_B16(w));
    if ((g.op >= VMI_ADDK && g.op <= VMI_DIVK) || (g.op >= VMI_ADDK_MOVE && g.op <= VMI_DIVK_MOVE)) {
      // A constant, its arithmetic, maybe the move of the result.
      const u32 ar = Word(i + 1);
      *in = VMInsn{g.op,
                   0,
                   static_cast<u16>(VMWord_A(ar)),
                   static_cast<u16>(VMWord_B(ar)),
                   static_cast<u16>(VMWord_C(ar)),
                   static_cast<u32>(Inline(i, 0)),
                   0};
      if (g.len == 3) in->t = static_cast<u32>(VMWord_B16(Word(i + 2)));
      return;
    }
    switch (g.op) {
      case VMI_ADD:
      case VMI_SUB:
      case VMI_MUL:
      case VMI_DIV:
      case VMI_ADD_MOVE:
      case VMI_SUB_MOVE:
      case VMI_MUL_MOVE:
      case VMI_DIV_MOVE:
        in->a = a;
        in->b = b;
        in->c = c;
        if (g.len == 2) in->t = static_cast<u32>(VMWord_B16(Word(i + 1)));
        return;
      case VMI_EQ_JUMP:
      case VMI_NE_JUMP:
      case VMI_LT_JUMP:
      case VMI_GT_JUMP:
      case VMI_AND_JUMP:
      case VMI_OR_JUMP:
        FillBranch(in, i);
        return;
      case VMI_EQK_JUMP:
      case VMI_NEK_JUMP:
      case VMI_LTK_JUMP:
      case VMI_GTK_JUMP:
      case VMI_ANDK_JUMP:
      case VMI_ORK_JUMP:
        FillBranch(in, i + 1);
        in->k = static_cast<u32>(Inline(i, 0));
        return;
      case VMI_FORLOOP_LT:
      case VMI_FORLOOP_GT: {
        const u32 ar = Word(i + 1);
        *in = VMInsn{g.op,
                     0,
                     static_cast<u16>(VMWord_A(ar)),
                     static_cast<u16>(VMWord_B(ar)),
                     static_cast<u16>(VMWord_C(ar)),
                     static_cast<u32>(Inline(i, 0)),
                     static_cast<u32>(JumpTarget(i + 2))};
        return;
      }
      case VMI_LOADNIL:
      case VMI_NEWTABLE:
      case VMI_RETURN:
        in->a = a24;
        return;
      case VMI_LOADNUMBER:
      case VMI_LOADUSER:
      case VMI_GETGLOBAL:
      case VMI_SETGLOBAL:
        in->a = a24;
        in->k = static_cast<u32>(Inline(i, 0));
        return;
      case VMI_LOADSTRING:
      case VMI_CONCATK:
        in->a = a24;
        in->k = static_cast<u32>(start[i] + 1);
        in->t = static_cast<u32>(std::strlen(reinterpret_cast<const char*>(code + start[i] + 1)));
        if (g.op == VMI_CONCATK) {
          const u32 concat = Word(i + 1);
          in->a = static_cast<u16>(VMWord_A(concat));
          in->b = static_cast<u16>(VMWord_B(concat));
          in->c = static_cast<u16>(VMWord_C(concat));
        }
        return;
      case VMI_LOADBOOL:
        in->a = a;
        in->k = static_cast<u32>(VMWord_B16(w));
        return;
      case VMI_COPYGLOBAL:
        in->k = static_cast<u32>(Inline(i, 0));
        in->t = static_cast<u32>(Inline(i, 1));
        return;
      case VMI_MOVE:
      case VMI_NOT:
      case VMI_NEXT:
        in->a = a;
        in->b = b16;
        return;
      case VMI_GETFIELD:
      case VMI_SETFIELD:
        in->a = a;
        in->b = b16;
        in->k = static_cast<u32>(Inline(i, 0));
        return;
      case VMI_CALL:
        in->a = a;
        in->b = b;
        in->c = c;
        in->k = static_cast<u32>(Inline(i, 0));
        return;
      case VMI_JUMP:
        in->t = static_cast<u32>(JumpTarget(i));
        return;
      case VMI_JUMPIF:
      case VMI_JUMPIFNOT:
        in->a = a;
        in->t = static_cast<u32>(JumpTarget(i));
        return;
      case VMI_LINE:
        in->k = static_cast<u32>(VMWord_A24(w));
        return;
      default:  // the three-register forms
        in->a = a;
        in->b = b;
        in->c = c;
        return;
    }
  }

  // How the numeric for step at j may run its whole loop: VMI_ONE_BODY when
  // the body between its test and itself is one arithmetic instruction,
  // VMI_READ_BODY when it is a table read keyed by the counter and then one
  // arithmetic instruction; 0 when the loop runs instruction by instruction.
  // The step holds the loop's numbers in the processor's registers only
  // where no two of step, test, read and body write one register, but for
  // the test's result and a later write in the same turn (the compiler's one
  // temporary, whose last write the step can tell), the limit and the table
  // are none of those, and each operand of the body is the counter, the
  // value read, the body's own result or a register the loop leaves alone.
  static u8 WholeLoop(const VMInsn* insns, int j) {
    const VMInsn& step = insns[j];
    const int t = static_cast<int>(step.t);
    const bool read = t + 3 == j;
    if (t + 2 != j && !read) return 0;
    const VMInsn& test = insns[t];
    const VMInsn* get = read ? &insns[t + 1] : nullptr;
    const VMInsn& body = insns[j - 1];
    if (test.op != (step.op == VMI_FORLOOP_LT ? VMI_LT_JUMP : VMI_GT_JUMP) || test.a != step.c || step.a != step.c)
      return 0;
    if (read && (get->op != VMI_GETINDEX || get->b != step.c)) return 0;
    if (body.op < VMI_ADD || body.op > VMI_DIVK_MOVE) return 0;
    const int group = (body.op - VMI_ADD) / 4;
    const bool constant = group == 1 || group == 3, move = group >= 2;
    u16 written[6] = {step.b, step.c, body.c};
    int count = 3;
    if (move) written[count++] = static_cast<u16>(body.t);
    if (constant) written[count++] = body.b;
    if (read) written[count++] = get->c;
    auto isWritten = [&](u16 r) {
      for (int i = 0; i < count; ++i)
        if (written[i] == r) return true;
      return false;
    };
    for (int i = 0; i < count; ++i)
      for (int k = i + 1; k < count; ++k)
        if (written[i] == written[k]) return 0;
    const bool sharedResult = test.c == body.c || (move && test.c == body.t) || (read && test.c == get->c);
    if ((!sharedResult && isWritten(test.c)) || test.b == test.c || isWritten(test.b)) return 0;
    if (read && (get->a == test.c || isWritten(get->a))) return 0;
    // The value read is the read's own in its turn, whatever the test wrote
    // before it.
    auto fits = [&](u16 r) {
      return (read && r == get->c) ||
             (r != test.c && (r == step.c || r == body.c || (move && r == body.t) || !isWritten(r)));
    };
    if (!fits(body.a) || (!constant && !fits(body.b))) return 0;
    return read ? VMI_READ_BODY : VMI_ONE_BODY;
  }

  static bool Jumps(u8 op) {
    return op == VMI_JUMP || op == VMI_JUMPIF || op == VMI_JUMPIFNOT || (op >= VMI_EQ_JUMP && op <= VMI_FORLOOP_GT);
  }

  VMProgram* Run();
};

VMProgram* Translator::Run() {
  for (int pc = 0; pc < words; pc += Length(pc)) ++n;
  // One block for the walk's tables, freed before returning.
  const size_t bytes = static_cast<size_t>(n) * (sizeof(int) * 2 + sizeof(s32) + sizeof(u32) + sizeof(Group) + 1);
  u8* scratch = static_cast<u8*>(_Mem_Alloc(static_cast<u32>(bytes)));
  if (!scratch) return nullptr;
  start = reinterpret_cast<int*>(scratch);
  map = start + n;
  seen = reinterpret_cast<u32*>(map + n);
  line = reinterpret_cast<s32*>(seen + n);
  group = reinterpret_cast<Group*>(line + n);
  isTarget = reinterpret_cast<u8*>(group + n);
  std::memset(isTarget, 0, static_cast<size_t>(n));
  for (int pc = 0, i = 0; pc < words; pc += Length(pc)) start[i++] = pc;
  for (int i = 0; i < n; ++i)
    if (Op(i) == VMOP_JUMP || IsBranch(Op(i))) isTarget[JumpTarget(i)] = 1;
  WalkLines();
  std::memset(seen, 0, static_cast<size_t>(n) * sizeof(u32));

  int count = 0;
  for (int i = 0; i < n;) {
    group[i] = Choose(i);
    if (group[i].op != VMI_COUNT) ++count;
    i += group[i].len;
  }
  VMProgram* p = static_cast<VMProgram*>(_Mem_Alloc(sizeof(VMProgram)));
  VMInsn* insns = static_cast<VMInsn*>(_Mem_Alloc(static_cast<u32>(count) * sizeof(VMInsn)));
  s32* lines = followLines ? nullptr : static_cast<s32*>(_Mem_Alloc(static_cast<u32>(count) * sizeof(s32)));
  if (!p || !insns || (!followLines && !lines)) {
    if (p) Mem_Free(p);
    if (insns) Mem_Free(insns);
    if (lines) Mem_Free(lines);
    Mem_Free(scratch);
    return nullptr;
  }
  int at = 0;
  for (int i = 0; i < n;) {
    const Group g = group[i];
    map[i] = at;  // a dropped operation leads to the next instruction
    if (g.op != VMI_COUNT) {
      Fill(&insns[at], i, g);
      if (lines) lines[at] = line[i] == kLineUnset || line[i] == kLineVaries ? -1 : line[i];
      ++at;
    }
    i += g.len;
  }
  for (int j = 0; j < count; ++j)
    if (Jumps(insns[j].op)) insns[j].t = static_cast<u32>(map[insns[j].t]);
  for (int j = 0; j < count; ++j)
    if (insns[j].op == VMI_FORLOOP_LT || insns[j].op == VMI_FORLOOP_GT) insns[j].flags = WholeLoop(insns, j);
  Mem_Free(scratch);
  *p = VMProgram{insns, lines, count};
  return p;
}

}  // namespace

VMProgram* VMStore::TranslateCode(const s32* code, int words) {
  Translator t{code, words};
  return t.Run();
}

void VMStore::FreeProgram(VMProgram* program) {
  if (!program) return;
  Mem_Free(program->insns);
  if (program->lines) Mem_Free(program->lines);
  Mem_Free(program);
}
