// The form the interpreter runs: a function's words translated once, when
// the function is installed, into fixed-size instructions. Constants ride in
// their instruction, a comparison and the jump that tests it are one
// instruction, the numeric for step is one instruction, and line markers live
// in a side table. The words stay the function's own (precompiled images and
// literal strings point into them); a program is freed with its function.
#pragma once
#include "sdk/Types.h"

enum VMInsnOp : u8 {
  VMI_LOADNIL,
  VMI_LOADBOOL,    // R[a] = boolean k
  VMI_LOADNUMBER,  // R[a] = number k
  VMI_LOADUSER,    // R[a] = userdata k
  VMI_LOADSTRING,  // R[a] = literal whose text is word k of the function's words, t bytes long
  VMI_MOVE,        // R[b] = R[a]
  VMI_GETGLOBAL,   // R[a] = global k
  VMI_SETGLOBAL,   // global k = R[a]
  VMI_COPYGLOBAL,  // global t = global k
  // R[c] = R[a] op R[b]; the K forms first set R[b] = number k (the constant
  // the words load into b); the MOVE forms then copy the result into R[t].
  VMI_ADD,
  VMI_SUB,
  VMI_MUL,
  VMI_DIV,
  VMI_ADDK,
  VMI_SUBK,
  VMI_MULK,
  VMI_DIVK,
  VMI_ADD_MOVE,
  VMI_SUB_MOVE,
  VMI_MUL_MOVE,
  VMI_DIV_MOVE,
  VMI_ADDK_MOVE,
  VMI_SUBK_MOVE,
  VMI_MULK_MOVE,
  VMI_DIVK_MOVE,
  VMI_CONCAT,
  VMI_CONCATK,  // R[b] = the literal of VMI_LOADSTRING (text k, t bytes long), then VMI_CONCAT
  VMI_NOT,      // R[b] = not R[a]
  // R[c] = R[a] cmp R[b], written out.
  VMI_EQ,
  VMI_NE,
  VMI_LT,
  VMI_GT,
  VMI_AND,
  VMI_OR,
  // Compare and branch: to t when the result equals the sense flag; the
  // result is written to R[c] only on the ways out where a later operation
  // may read it (flags). The K forms first set R[b] = number k.
  VMI_EQ_JUMP,
  VMI_NE_JUMP,
  VMI_LT_JUMP,
  VMI_GT_JUMP,
  VMI_AND_JUMP,
  VMI_OR_JUMP,
  VMI_EQK_JUMP,
  VMI_NEK_JUMP,
  VMI_LTK_JUMP,
  VMI_GTK_JUMP,
  VMI_ANDK_JUMP,
  VMI_ORK_JUMP,
  // The numeric for step: R[b] = number k, R[c] = R[a] + k, then the loop's
  // test at t (a VMI_LT_JUMP or VMI_GT_JUMP of R[c] against its limit) runs
  // as part of the step. With VMI_ONE_BODY the loop's body is the single
  // arithmetic instruction at t + 1, whose registers leave the step, the
  // test and itself free of each other (see the translation): the step runs
  // the whole loop with its numbers held in the processor's registers. With
  // VMI_READ_BODY the body is a table read keyed by the counter (t + 1) and
  // one arithmetic instruction (t + 2), run the same way for as long as the
  // read finds its entry by the loop's own lookup; a read that does not
  // hands its turn to the read instruction.
  VMI_FORLOOP_LT,
  VMI_FORLOOP_GT,
  VMI_NEWTABLE,
  VMI_GETFIELD,  // R[b] = R[a].k
  VMI_GETINDEX,
  VMI_SETFIELD,  // R[a].k = R[b]
  VMI_SETINDEX,
  VMI_FOREACH,
  VMI_NEXT,
  VMI_JUMP,
  VMI_JUMPIF,
  VMI_JUMPIFNOT,
  VMI_CALL,  // call R[a], frame at b, c arguments, result slot k (-1 none)
  VMI_RETNIL,
  VMI_RETURN,
  VMI_LINE,  // only in programs whose lines are followed as they run
  VMI_COUNT
};

// Flags of the compare-and-branch forms.
enum : u8 {
  VMI_SENSE = 1,        // branch when the result is true
  VMI_WRITE_TAKEN = 2,  // write the result when the branch is taken
  VMI_WRITE_NEXT = 4,   // write it when falling through
  VMI_ONE_BODY = 8,     // of a numeric for step: see VMI_FORLOOP_LT
  VMI_READ_BODY = 16    // the same
};

struct VMInsn {
  u8 op;
  u8 flags;
  u16 a;
  u16 b;
  u16 c;
  u32 k;
  u32 t;
};
static_assert(sizeof(VMInsn) == 16, "instructions index by a shift");

struct VMProgram {
  VMInsn* insns;
  // lines[i]: the line while instruction i runs, as the line markers would
  // have left it; the calls store it in the call record, where the callee
  // may read its caller's line. Null when some call can be reached with
  // different lines: then the markers run as VMI_LINE instructions.
  s32* lines;
  int count;
};

namespace VMStore {

// Translates verified code (see VerifyCode); null when the heap is out.
VMProgram* TranslateCode(const s32* code, int words);
void FreeProgram(VMProgram* program);

}  // namespace VMStore
