// The check a function's code passes once, when the machine copies it, so
// that the interpreter loop needs no bounds tests of its own: a verified
// function whose frame fits the stack can address only its frame's slots and
// its own words.
#include <cstring>

#include "script/VMOpcodes.h"
#include "script/VMStore.h"

namespace {

// Walks code made of operations of varying length and gathers what VerifyCode needs: whether
// anything was out of range, and the highest register named. A failed test only clears ok, which
// no method here sets again, so callers test it after each step.
struct Checker {
  const s32* code;
  int words;
  // Starts at -1 so that code naming no register gets a frame of 0 slots, as the frame size is
  // maxReg + 1.
  int maxReg = -1;
  bool ok = true;

  void Reg(s32 r) {
    if (r < 0 || r >= VM::STACK_SIZE)
      ok = false;
    else if (r > maxReg)
      maxReg = r;
  }

  // Words taken by the operation at pc, or 0 when it runs past the code.
  int Length(int pc) const {
    const u32 op = VMWord_Op(static_cast<u32>(code[pc]));
    int len = 1 + VMWord_InlineWords(op);
    if (op == VMOP_LOADSTRING) {
      const char* text = reinterpret_cast<const char*>(code + pc + 1);
      // The search for the terminator stops at the end of the code: with 10 words and pc at 7, the
      // text may fill 2 words, so 8 bytes are looked at.
      const size_t room = static_cast<size_t>(words - pc - 1) * 4;
      const void* end = std::memchr(text, 0, room);
      if (!end) return 0;
      len = 1 + VMWord_StringWords(static_cast<int>(static_cast<const char*>(end) - text));
    }
    // An operation may end exactly at the last word; one whose inline words would pass it yields
    // 0.
    return pc + len <= words ? len : 0;
  }

  // Registers of the operation at pc; the call's inline result slot too.
  void Operands(int pc) {
    const u32 w = static_cast<u32>(code[pc]);
    switch (VMWord_Op(w)) {
      case VMOP_LOADNIL:
      case VMOP_LOADNUMBER:
      case VMOP_LOADSTRING:
      case VMOP_LOADUSER:
      case VMOP_GETGLOBAL:
      case VMOP_SETGLOBAL:
      case VMOP_NEWTABLE:
      case VMOP_RETURN:
        Reg(VMWord_A24(w));
        break;
      case VMOP_LOADBOOL:
      case VMOP_JUMPIF:
      case VMOP_JUMPIFNOT:
        // For the conditional jumps only A is a register; their B16 is a word index, checked in
        // the second pass.
        Reg(static_cast<s32>(VMWord_A(w)));
        break;
      case VMOP_MOVE:
      case VMOP_NOT:
      case VMOP_GETFIELD:
      case VMOP_SETFIELD:
      case VMOP_NEXT:
        Reg(static_cast<s32>(VMWord_A(w)));
        Reg(VMWord_B16(w));
        break;
      case VMOP_ADD:
      case VMOP_SUB:
      case VMOP_MUL:
      case VMOP_DIV:
      case VMOP_CONCAT:
      case VMOP_EQ:
      case VMOP_NE:
      case VMOP_LT:
      case VMOP_GT:
      case VMOP_AND:
      case VMOP_OR:
      case VMOP_GETINDEX:
      case VMOP_SETINDEX:
      case VMOP_FOREACH:
        Reg(static_cast<s32>(VMWord_A(w)));
        Reg(static_cast<s32>(VMWord_B(w)));
        Reg(VMWord_C8(w));
        break;
      case VMOP_CALL: {
        Reg(static_cast<s32>(VMWord_A(w)));
        if (VMWord_B(w) + VMWord_C(w) > VM::STACK_SIZE) ok = false;
        const s32 result = code[pc + 1];
        // -1 stands for no result register and is let through; another negative value fails in
        // Reg.
        if (result != -1) Reg(result);
        break;
      }
      default:
        break;
    }
  }

  bool JumpTarget(s32 target, const u8* starts) const {
    // The range test comes first because it also guards the bitmap. Target 13 is bit 5 of byte 1.
    return target >= 0 && target < words && (starts[target >> 3] & (1u << (target & 7)));
  }
};

}  // namespace

// The first pass measures operations, checks registers and marks where each operation starts; the
// second checks jumps against those marks. On failure frameSize stays 0 and badWord is the word
// where checking stopped, or 0 if it never began.
bool VMStore::VerifyCode(const s32* code, int words, u16* frameSize, int* badWord) {
  *frameSize = 0;
  *badWord = 0;
  if (!code || words <= 0) return false;
  // One bit for each word, rounded up to whole bytes: 10 words take 2.
  u8* starts = static_cast<u8*>(_Mem_Alloc(static_cast<u32>((words + 7) / 8)));
  if (!starts) return false;
  std::memset(starts, 0, static_cast<size_t>((words + 7) / 8));

  Checker c{code, words};
  int pc = 0, last = 0;
  while (pc < words && c.ok) {
    const int len = c.Length(pc);
    if (len == 0) break;
    c.Operands(pc);
    // Leaves pc on the offending operation, since badWord is taken from it.
    if (!c.ok) break;
    starts[pc >> 3] |= static_cast<u8>(1u << (pc & 7));
    last = pc;
    pc += len;
  }
  // Jumps wait for the full set of marks because they may lead forward.
  if (pc == words && c.ok) {
    for (pc = 0; pc < words; pc += c.Length(pc)) {
      const u32 w = static_cast<u32>(code[pc]);
      const u32 op = VMWord_Op(w);
      const bool bad = (op == VMOP_JUMP && !c.JumpTarget(VMWord_A24(w), starts)) ||
                       ((op == VMOP_JUMPIF || op == VMOP_JUMPIFNOT) && !c.JumpTarget(VMWord_B16(w), starts));
      if (bad) {
        c.ok = false;
        break;
      }
    }
    const u32 lastOp = VMWord_Op(static_cast<u32>(code[last]));
    // Execution must not run on past the last word, so the final operation has to be a jump or a
    // return. A conditional jump does not qualify, as it can fall through.
    if (c.ok && lastOp != VMOP_JUMP && lastOp != VMOP_RETNIL && lastOp != VMOP_RETURN) {
      c.ok = false;
      pc = last;
    }
  } else {
    c.ok = false;
  }
  Mem_Free(starts);
  *badWord = pc;
  if (!c.ok) return false;
  *frameSize = static_cast<u16>(c.maxReg + 1);
  return true;
}
