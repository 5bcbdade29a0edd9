// Instruction words of the script machine: the operations and the encoding of
// their operands. Shared by the code generator (which writes words) and the
// interpreter (which reads them).
//
// A word is 32 bits in the processor's order:
//   bits 0-7 operation | bits 8-15 A | bits 16-23 B | bits 24-31 C
// Wider signed views overlay the same bits: A24 = bits 8-31, B16 = bits 16-31,
// C8 = bits 24-31. Register operands are slots of the current frame. Some
// operations are followed by inline words (a constant, an identifier, a result
// slot, or a string's text); the program counter counts words, jump targets
// are word indices from the start of the function's code.
#pragma once
#include "sdk/Types.h"

enum VMOpcode : u8 {
  VMOP_NOP = 0,         // -
  VMOP_LOADNIL = 1,     // R[A24] = nil
  VMOP_LOADBOOL = 2,    // R[A] = boolean B16
  VMOP_LOADNUMBER = 3,  // R[A24] = number, K = the float's bits
  VMOP_LOADSTRING = 4,  // R[A24] = literal string; its text follows inline, zero-terminated, padded to words
  VMOP_LOADUSER = 5,    // R[A24] = userdata K
  VMOP_MOVE = 6,        // R[B16] = R[A]
  VMOP_GETGLOBAL = 7,   // R[A24] = global K, or nil
  VMOP_SETGLOBAL = 8,   // global K = R[A24]
  VMOP_COPYGLOBAL = 9,  // global K2 = global K1 (K1 then K2 inline)
  VMOP_ADD = 10,        // R[C8] = R[A] + R[B]
  VMOP_SUB = 11,        // R[C8] = R[A] - R[B]
  VMOP_MUL = 12,        // R[C8] = R[A] * R[B]
  VMOP_DIV = 13,        // R[C8] = R[A] / R[B]
  VMOP_CONCAT = 14,     // R[C8] = text of R[A] followed by text of R[B]
  VMOP_NOT = 15,        // R[B16] = not truth(R[A])
  VMOP_EQ = 16,         // R[C8] = R[A] == R[B]
  VMOP_NE = 17,         // R[C8] = R[A] ~= R[B]
  VMOP_LT = 18,         // R[C8] = R[A] < R[B]
  VMOP_GT = 19,         // R[C8] = R[A] > R[B]
  VMOP_AND = 20,        // R[C8] = truth(R[A]) and truth(R[B])
  VMOP_OR = 21,         // R[C8] = truth(R[A]) or truth(R[B])
  VMOP_NEWTABLE = 22,   // R[A24] = new plain table
  VMOP_GETFIELD = 23,   // R[B16] = R[A].K
  VMOP_GETINDEX = 24,   // R[C8] = R[A][R[B]]
  VMOP_SETFIELD = 25,   // R[A].K = R[B16]
  VMOP_SETINDEX = 26,   // R[A][R[B]] = R[C8]
  VMOP_FOREACH = 27,    // R[A] = iterator over table R[B]; first value into R[C8]
  VMOP_NEXT = 28,       // next value of iterator R[A] into R[B16]
  VMOP_JUMP = 29,       // pc = A24
  VMOP_JUMPIF = 30,     // if truth(R[A]) pc = B16
  VMOP_JUMPIFNOT = 31,  // if not truth(R[A]) pc = B16
  VMOP_CALL = 32,       // call R[A], frame at slot B, C arguments; K = result slot (-1: none)
  VMOP_RETNIL = 33,     // return nil
  VMOP_RETURN = 34,     // return R[A24]
  VMOP_LINE = 35,       // the running call's line = A24
  VMOP_COUNT = 36       // operations 36 to 255 do nothing
};

// ---- Reading a word ---------------------------------------------------------
inline u32 VMWord_Op(u32 w) { return w & 0xFFu; }
inline u32 VMWord_A(u32 w) { return (w >> 8) & 0xFFu; }
inline u32 VMWord_B(u32 w) { return (w >> 16) & 0xFFu; }
inline u32 VMWord_C(u32 w) { return w >> 24; }
inline s32 VMWord_A24(u32 w) { return static_cast<s32>(w) >> 8; }
inline s32 VMWord_B16(u32 w) { return static_cast<s32>(w) >> 16; }
inline s32 VMWord_C8(u32 w) { return static_cast<s32>(w) >> 24; }

// ---- Writing a word -----------------------------------------------------------
// Operands are truncated to their fields; a negative value keeps its low bits,
// so a signed view reads it back. A writer never shares a name with the reader
// of the same field.
constexpr u32 VMWord_ABC(u32 op, u32 a, u32 b, s32 c) {
  return (op & 0xFFu) | ((a & 0xFFu) << 8) | ((b & 0xFFu) << 16) | ((static_cast<u32>(c) & 0xFFu) << 24);
}
constexpr u32 VMWord_AB16(u32 op, u32 a, s32 b16) {
  return (op & 0xFFu) | ((a & 0xFFu) << 8) | ((static_cast<u32>(b16) & 0xFFFFu) << 16);
}
constexpr u32 VMWord_MakeA24(u32 op, s32 a24) { return (op & 0xFFu) | ((static_cast<u32>(a24) & 0xFFFFFFu) << 8); }

// Words of a string literal's text after its load word: the text, its
// terminator and padding to a whole word. length excludes the terminator.
constexpr int VMWord_StringWords(int length) { return (length + 4) / 4; }

// Inline words after an operation's own word, for every operation but the
// string load (whose count depends on its text).
constexpr int VMWord_InlineWords(u32 op) {
  switch (op) {
    case VMOP_LOADNUMBER:
    case VMOP_LOADUSER:
    case VMOP_GETGLOBAL:
    case VMOP_SETGLOBAL:
    case VMOP_GETFIELD:
    case VMOP_SETFIELD:
    case VMOP_CALL:
      return 1;
    case VMOP_COPYGLOBAL:
      return 2;
    default:
      return 0;
  }
}
