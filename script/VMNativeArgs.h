// What a native takes, as the author declares it (the list of kinds its
// registration gives, VMNativeArgs.cpp says how it is written), and the check
// of a script's call against it. A declaration is read once, as the native
// is made, into a form of 16-bit words that each call is checked by; one that
// cannot be read is refused there, with what is wrong with it.
#pragma once
#include <climits>
#include <cstddef>

#include "script/VM.h"

// What is wrong with the declaration, into out (false); true where it reads.
bool VMNativeArgs_Readable(const char* args, char* out, size_t size);
// The words the form of a readable declaration takes, and the form written
// into out (FunctionRecord::argForm).
int VMNativeArgs_FormWords(const char* args);
void VMNativeArgs_ReadForm(const char* args, u16* out);

// The count of arguments a script's call hands the native (its object
// first, for a method, then what its form lists), where it hands what the
// native takes; -1 where it does not. Nils that end the call in places the
// form lets a call leave out are left out: not counted.
int VMNativeArgs_Handed(const VM::FunctionRecord* native, int nargs);
// The most arguments any of the native's lists names (0 with none): the
// slots a script's call that leaves arguments out has cleared to nil.
int VMNativeArgs_Widest(const VM::FunctionRecord* native);
// Whether a call may leave out the native's frame slot (its object is slot 0
// of a method), or hand nil there in its place: some list takes fewer
// arguments than reach it.
bool VMNativeArgs_MayLeaveOut(const VM::FunctionRecord* native, int slot);
// What is wrong with a call that does not fit, into out.
void VMNativeArgs_Describe(const VM::FunctionRecord* native, int nargs, char* out, size_t size);

// The number a native is handed (value: one of its frame's slots, or a field
// of a table it is handed) as a whole number from lo to hi, toward zero as a
// cast goes: a value that is no number, or none of that range (infinite,
// NaN, past it), is said at the script's place as a wrong argument of the
// native that runs, and false given, out untouched. A nil argument the
// native's declaration lets a call leave out is 0, where 0 is in range. Every
// number a native turns into an integer goes through it: such a conversion
// of one out of range is undefined.
bool VMNativeArgs_Whole(const VM::VarType* value, s64 lo, s64 hi, s64* out);
inline bool VMNativeArgs_Int(const VM::VarType* value, s32* out, s32 lo = INT_MIN, s32 hi = INT_MAX) {
  s64 whole;
  if (!VMNativeArgs_Whole(value, lo, hi, &whole)) return false;
  *out = s32(whole);
  return true;
}
inline bool VMNativeArgs_Int(int slot, s32* out, s32 lo = INT_MIN, s32 hi = INT_MAX) {
  return VMNativeArgs_Int(VM::GetStack(slot), out, lo, hi);
}
