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

// The form's words: the count of lists, the widest list's count, where the
// lists lie for a walk of them (VMNativeArgs_FitsWalk), then for each count
// of arguments from 0 to the widest list's plus one (a greater count is
// checked as that one) the word its call is checked by: the offset of the
// masks of the one list that count may be (their number, then one mask of
// types for each argument it hands), or a mark where no list takes it or
// several do, or a mark where the one list takes any value at each place the
// count hands. So the check a call pays, where its count is one list's, is a
// test of each argument's type against its mask, or none.
enum : u16 {
  VM_FORM_LISTS = 0,
  VM_FORM_WIDEST = 1,
  VM_FORM_WALK = 2,
  VM_FORM_BY_COUNT = 3,
  VM_FORM_ANY = 0xFFFD,
  VM_FORM_NONE = 0xFFFE,
  VM_FORM_SEVERAL = 0xFFFF,
};

// Whether the lists of a native whose form leaves the call's count to more
// than one of them take the call, each tried in turn.
bool VMNativeArgs_FitsWalk(const VM::FunctionRecord* native, int nargs);

// Whether a script's call hands the native what it takes: its object first,
// for a method (any table: the method resolves its object itself, and says
// its own words for a table that holds none of its class), then what its
// form lists. Each argument counts as the call writes it, a nil it hands
// where the native may go without the argument included: the native reads
// that nil as it reads the place.
inline bool VMNativeArgs_Fits(const VM::FunctionRecord* native, int nargs) {
  int first = 0;
  if (native->classTable) {
    if (nargs < 1 || VM::GetStack(0)->type != VM::TYPE_TABLE) return false;
    first = 1;
  }
  const u16* form = native->argForm;
  if (!form) return true;
  const int given = nargs - first, widest = form[VM_FORM_WIDEST];
  const u16 entry = form[VM_FORM_BY_COUNT + (given > widest ? widest + 1 : given)];
  if (entry >= VM_FORM_ANY)
    return entry == VM_FORM_ANY || (entry == VM_FORM_SEVERAL && VMNativeArgs_FitsWalk(native, nargs));
  const u16* masks = form + entry;
  const VM::VarType* arg = VM::GetStack(first);
  for (int i = 0, n = masks[0]; i < n; ++i) {
    const unsigned type = unsigned(arg[i].type);
    if (type >= unsigned(VM::TYPE_COUNT) || !(masks[1 + i] >> type & 1u)) return false;
  }
  return true;
}

// The most arguments any of the native's lists names (0 with none): the
// slots a script's call that leaves arguments out has cleared to nil.
inline int VMNativeArgs_Widest(const VM::FunctionRecord* native) {
  return native->argForm ? native->argForm[VM_FORM_WIDEST] : 0;
}
// Whether a call may leave out the native's frame slot (its object is slot 0
// of a method), or hand nil there in its place: some list takes fewer
// arguments than reach it.
bool VMNativeArgs_MayLeaveOut(const VM::FunctionRecord* native, int slot);
// What is wrong with a call that does not fit, into out.
void VMNativeArgs_Describe(const VM::FunctionRecord* native, int nargs, char* out, size_t size);

// An on/off switch a native is handed (value: one of its frame's slots, or a
// field of a table it is handed), by the rule README gives the script author:
// on unless it is nil, false or 0. A number counts by its value (its bits
// would make 1 and 2 off where the switch is kept in a byte, and -0 on); an
// identifier, a string, a table or a function is on, as given (an
// identifier's word of 0 off). Every native that keeps a switch it is handed
// reads it here.
bool VMNativeArgs_Flag(const VM::VarType* value);
inline bool VMNativeArgs_Flag(int slot) { return VMNativeArgs_Flag(VM::GetStack(slot)); }

// The number a native is handed (value: one of its frame's slots, or a field
// of a table it is handed) as a whole number from lo to hi, toward zero as a
// cast goes: a value that is no number, or none of that range (infinite,
// NaN, past it), is said at the script's place as a wrong argument of the
// native that runs, and false given, out untouched. A nil argument the
// native's declaration lets a call leave out is 0, where 0 is in range. Every
// number a native turns into an integer goes through it: such a conversion
// of one out of range is undefined.
bool VMNativeArgs_Whole(const VM::VarType* value, s64 lo, s64 hi, s64* out);
// Whether the value is a number whose whole part is from lo to hi (number:
// its value, as a double): VMNativeArgs_Whole's test, which VMNativeArgs_Int
// makes inline for a number in range, what nearly every call hands (the call
// to VMNativeArgs_Whole costs as much as the rest).
inline bool VMNativeArgs_NumberIn(const VM::VarType* value, s64 lo, s64 hi, double* number) {
  *number = double(VM::GetNumber(value));
  return VM::IsNumber(value) && *number > double(lo) - 1.0 && *number < double(hi) + 1.0;
}
inline bool VMNativeArgs_Int(const VM::VarType* value, s32* out, s32 lo = INT_MIN, s32 hi = INT_MAX) {
  if (double number; VMNativeArgs_NumberIn(value, lo, hi, &number)) {
    *out = s32(number);
    return true;
  }
  s64 whole;
  if (!VMNativeArgs_Whole(value, lo, hi, &whole)) return false;
  *out = s32(whole);
  return true;
}
inline bool VMNativeArgs_Int(int slot, s32* out, s32 lo = INT_MIN, s32 hi = INT_MAX) {
  return VMNativeArgs_Int(VM::GetStack(slot), out, lo, hi);
}

// Says, at the script's place, a word a native takes from a fixed list (an
// alignment, an anchor, a mode) that is none of `words` (their identifiers
// are their names' CRC-32), by the name the script wrote ('align_cetner', its
// identifier where none is kept), with what the native then does. Nothing for
// no word (0). True when the word is one of them or none.
bool VMNativeArgs_Word(const char* native, const char* what, u32 id, const char* const* words, int count,
                       const char* outcome);
