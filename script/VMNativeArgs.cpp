// What a script's call hands a native, held to what the native takes.
//
// A native's argument list, as the author writes it (a method's object is
// not written: it is checked apart, as a table, which the method resolves
// to its object itself), is a text of kinds, one for each argument:
//
//   n number   s string   b boolean   u userdata (an identifier, a handle)
//   t table    f function l nil       a any value
//   w a wide string alone (natives make them: a name read from a save)
//   [..]       any of the kinds inside, one argument ("[nu]")
//   |          the arguments after it may be left out, or handed nil
//   *          at the end: any further arguments, of any kind
//   ;          another list the native takes as well ("u;unnn")
//
// "" takes no argument; a native with no list is not checked. A list holds
// 32 arguments at most, a native 8 lists; a text that cannot be read so (a
// letter of no kind, "[" not closed or empty, "*" before the end of its list,
// "|" twice) makes no native.
//
// A script's call is never refused for its count of arguments past what a
// list names: the machine records a native's count and does not hold calls
// to it, so an extra argument is the native's to ignore (or to say, where it
// has words for a count). An argument left out after "|" is nil to the
// native: the wrapper clears the slots of the widest list that the call did
// not fill, where an earlier call's values would otherwise stand. A nil the
// call hands there is handed: the native's count is the count the call
// writes, nils at its end included, so that a native that reads its count
// (or takes the place as given) reads the nil as it reads that place, as not
// true, 0, no function or no table.
//
// A list is a description of what the native gives a meaning to, and so
// never narrower: where the native takes a value as given (its raw payload)
// or reads it for truth, its kind is "a". The check refuses a call only
// where running would read an argument that was not handed, or take a value
// as an object it is not.
#include "script/VMNativeArgs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/Assert.h"
#include "core/Crc32.h"
#include "script/ScriptSites.h"

namespace {

enum : int { MOST_ARGS = 32, MOST_LISTS = 8 };
constexpr u16 kAnyKind = (1u << VM::TYPE_COUNT) - 1;

// One list: the kinds of each argument, how many must be given, how many may.
struct ArgList {
  u16 kinds[MOST_ARGS];
  int count;  // the kinds listed
  int required;
  bool star;  // any count from required on
};

u16 KindBits(char c) {
  switch (c) {
    case 'n':
      return 1u << VM::TYPE_NUMBER;
    case 's':
      return (1u << VM::TYPE_STRING) | (1u << VM::TYPE_UCSTRING);
    case 'w':
      return 1u << VM::TYPE_UCSTRING;
    case 'b':
      return 1u << VM::TYPE_BOOL;
    case 'u':
      return 1u << VM::TYPE_USERDATA;
    case 't':
      return 1u << VM::TYPE_TABLE;
    case 'f':
      return 1u << VM::TYPE_FUNCTION;
    case 'l':
      return 1u << VM::TYPE_NIL;
    case 'a':
      return kAnyKind;
    default:
      return 0;
  }
}

// Reads one list from *text up to ';' or the end, and steps past it. What
// keeps it from being read goes into fault (null where it reads).
ArgList ReadList(const char** text, char* fault, size_t size) {
  ArgList list{};
  int count = 0;
  bool optional = false, star = false;
  const char* p = *text;
  fault[0] = 0;
  auto add = [&](u16 bits) {
    if (count == MOST_ARGS)
      std::snprintf(fault, size, "a list of more than %d arguments", int(MOST_ARGS));
    else
      list.kinds[count++] = bits;
  };
  for (; *p && *p != ';' && !fault[0]; ++p) {
    if (star) {
      std::snprintf(fault, size, "'%c' after '*', which ends its list", *p);
    } else if (*p == '|') {
      if (optional) std::snprintf(fault, size, "'|' twice in one list");
      optional = true;
      list.required = count;
    } else if (*p == '*') {
      star = true;
    } else if (*p == '[') {
      u16 bits = 0;
      const char* open = p;
      for (++p; *p && *p != ']' && !fault[0]; ++p) {
        const u16 kind = KindBits(*p);
        if (!kind) std::snprintf(fault, size, "'%c' is no kind", *p);
        bits |= kind;
      }
      if (fault[0]) break;
      if (!*p) {
        std::snprintf(fault, size, "'[' at %d is not closed", int(open - *text));
        break;
      }
      if (!bits) std::snprintf(fault, size, "'[]' holds no kind");
      add(bits);
    } else if (const u16 bits = KindBits(*p)) {
      add(bits);
    } else {
      std::snprintf(fault, size, "'%c' is no kind", *p);
    }
  }
  if (!optional) list.required = count;
  list.count = count;
  list.star = star;
  *text = *p == ';' ? p + 1 : p;
  return list;
}

// Whether a call of that many arguments is one of the list's: a count from
// its required one to its last, or past every list's last (what lies past
// is ignored). A count that another list names is that list's alone, as
// the native tells its forms apart by their counts.
bool CountFits(int given, int required, int count, bool star, int widest) {
  return given >= required && (given <= count || star || given > widest);
}

// Whether the argument fits the list's kind at that place.
bool Fits(const ArgList& list, int at, const VM::VarType* arg) {
  if (at >= list.count) return true;  // one of a '*'
  if (at >= list.required && arg->type == VM::TYPE_NIL) return true;
  return arg->type >= 0 && arg->type < VM::TYPE_COUNT && (list.kinds[at] >> arg->type & 1);
}

// The kinds' names, "'Number' or 'Userdata'".
void KindsText(u16 bits, char* out, size_t size) {
  static const int kOrder[] = {VM::TYPE_NUMBER,   VM::TYPE_STRING, VM::TYPE_UCSTRING, VM::TYPE_BOOL,
                               VM::TYPE_USERDATA, VM::TYPE_TABLE,  VM::TYPE_FUNCTION, VM::TYPE_NIL};
  if (bits >> VM::TYPE_STRING & 1) bits &= u16(~(1u << VM::TYPE_UCSTRING));  // a string of either width
  int names = 0, total = 0;
  for (int type : kOrder) total += bits >> type & 1;
  size_t at = 0;
  out[0] = 0;
  for (int type : kOrder) {
    if (!(bits >> type & 1)) continue;
    const char* join = names == 0 ? "" : names + 1 == total ? " or " : ", ";
    const int n = std::snprintf(out + at, size - at, "%s'%s'", join, VM::TypeName(type));
    if (n < 0 || size_t(n) >= size - at) return;
    at += size_t(n);
    ++names;
  }
}

// The counts the lists take, "1, 2 or 4 or more arguments", "at least 2
// arguments": every count from the widest list's on (what lies past its
// last argument is ignored).
void CountsText(const ArgList* lists, int count, char* out, size_t size) {
  // Which counts below the widest list's are taken, and from where on every
  // count is.
  bool taken[MOST_ARGS + 1] = {};
  int from = 0;
  for (int i = 0; i < count; ++i) {
    from = lists[i].count > from ? lists[i].count : from;
    for (int n = lists[i].required; n <= lists[i].count; ++n) taken[n] = true;
  }
  for (int i = 0; i < count; ++i)
    if (lists[i].star && lists[i].required < from) from = lists[i].required;
  struct Range {
    int lo, hi;
  } ranges[MOST_ARGS + 1];
  int nranges = 0;
  for (int n = 0; n <= MOST_ARGS && n < from; ++n) {
    if (!taken[n]) continue;
    if (nranges && ranges[nranges - 1].hi == n - 1)
      ranges[nranges - 1].hi = n;
    else
      ranges[nranges++] = {n, n};
  }
  // Each count alone, a run of three or more as "a to b": "1, 2 or 4".
  char parts[MOST_ARGS + 2][32];
  int nparts = 0;
  for (int i = 0; i < nranges; ++i) {
    if (ranges[i].hi - ranges[i].lo >= 2) {
      std::snprintf(parts[nparts], sizeof parts[0], "%d to %d", ranges[i].lo, ranges[i].hi);
      ++nparts;
      continue;
    }
    for (int n = ranges[i].lo; n <= ranges[i].hi; ++n) std::snprintf(parts[nparts++], sizeof parts[0], "%d", n);
  }
  std::snprintf(parts[nparts], sizeof parts[0], nparts ? "%d or more" : "at least %d", from);
  ++nparts;
  size_t at = 0;
  out[0] = 0;
  for (int i = 0; i < nparts; ++i) {
    const char* join = i == 0 ? "" : i + 1 == nparts ? " or " : ", ";
    const int n = std::snprintf(out + at, size - at, "%s%s", join, parts[i]);
    if (n < 0 || size_t(n) >= size - at) return;
    at += size_t(n);
  }
  const bool one = nparts == 1 && (std::strcmp(parts[0], "1") == 0 || std::strcmp(parts[0], "at least 1") == 0);
  std::snprintf(out + at, size - at, one ? " argument" : " arguments");
}

// The lists read once, when the native is made, so that the check of each
// call builds and reads nothing but them (VMNativeArgs.h says how the form
// is laid out): the count of lists, the most arguments any list names (the
// slots a call's left-out arguments are cleared up to), the word each count
// of arguments is checked by, then each list's required count (STAR_BIT
// with '*'), kinds listed and a mask of types for each kind listed (nil
// added where the argument may be left out), then for each count only one
// list takes, the masks of the arguments that list names. Which lists a
// count may be is decided here: a count past every list's last is checked as
// the widest list's plus one, since each list then looks at its own alone.
enum : int { STAR_BIT = 0x8000 };
int FormWords(const char* args, u16* out) {
  ArgList lists[MOST_LISTS];
  int count = 0, widest = 0;
  char fault[64];
  for (const char* p = args;;) {
    lists[count] = ReadList(&p, fault, sizeof fault);
    widest = lists[count].count > widest ? lists[count].count : widest;
    ++count;
    if (!*p || count == MOST_LISTS) break;
  }
  const int counts = widest + 2;
  int words = VM_FORM_BY_COUNT + counts;
  if (out) out[VM_FORM_LISTS] = u16(count), out[VM_FORM_WIDEST] = u16(widest), out[VM_FORM_WALK] = u16(words);
  for (int i = 0; i < count; ++i) {
    const ArgList& list = lists[i];
    if (out) {
      u16* at = out + words;
      at[0] = u16(list.required | (list.star ? STAR_BIT : 0));
      at[1] = u16(list.count);
      for (int k = 0; k < list.count; ++k)
        at[2 + k] = u16(list.kinds[k] | (k >= list.required ? 1u << VM::TYPE_NIL : 0u));
    }
    words += 2 + list.count;
  }
  for (int given = 0; given < counts; ++given) {
    int fits = 0, only = 0;
    for (int i = 0; i < count; ++i)
      if (CountFits(given, lists[i].required, lists[i].count, lists[i].star, widest)) ++fits, only = i;
    u16 entry = u16(fits == 0 ? VM_FORM_NONE : VM_FORM_SEVERAL);
    if (fits == 1) {
      // The masks of the one list, as many as a call of that count hands it;
      // none where each takes any value.
      const ArgList& list = lists[only];
      const int listed = given < list.count ? given : list.count;
      bool any = true;
      for (int k = 0; k < listed; ++k) any = any && list.kinds[k] == kAnyKind;
      if (any) {
        entry = VM_FORM_ANY;
      } else {
        if (out) {
          out[words] = u16(listed);
          for (int k = 0; k < listed; ++k)
            out[words + 1 + k] = u16(list.kinds[k] | (k >= list.required ? 1u << VM::TYPE_NIL : 0u));
        }
        entry = u16(words);
        words += 1 + listed;
      }
    }
    if (out) out[VM_FORM_BY_COUNT + given] = entry;
  }
  BRASH_ASSERT(words < VM_FORM_ANY, "a form's offsets are told from its entries' marks");
  return words;
}

// Whether the arguments from slot first on fit one of the lists of the form,
// each list tried in turn: the check of a call whose count more than one list
// takes (Describe says what is wrong once it fails). Arguments past those a
// list names are not looked at.
bool ArgsFit(const u16* form, int first, int given) {
  const u16* list = form + form[VM_FORM_WALK];
  for (int n = form[VM_FORM_LISTS]; n > 0; --n, list += 2 + list[1]) {
    const int required = list[0] & ~STAR_BIT;
    if (!CountFits(given, required, list[1], list[0] & STAR_BIT, form[VM_FORM_WIDEST])) continue;
    const int listed = given < list[1] ? given : list[1];
    int at = 0;
    while (at < listed) {
      const int type = VM::GetStack(first + at)->type;
      if (type < 0 || type >= VM::TYPE_COUNT || !(list[2 + at] >> type & 1)) break;
      ++at;
    }
    if (at == listed) return true;
  }
  return false;
}

// What is wrong with the call, into out: false; true where it finds nothing.
bool Describe(const VM::FunctionRecord* r, int nargs, char* out, size_t size);

}  // namespace

bool VMNativeArgs_Readable(const char* args, char* out, size_t size) {
  int lists = 0;
  for (const char* p = args;;) {
    ReadList(&p, out, size);
    if (out[0]) return false;
    if (++lists > MOST_LISTS) {
      std::snprintf(out, size, "more than %d lists", int(MOST_LISTS));
      return false;
    }
    if (!*p) return true;
  }
}

bool VMNativeArgs_FitsWalk(const VM::FunctionRecord* r, int nargs) {
  const int first = r->classTable ? 1 : 0;
  return ArgsFit(r->argForm, first, nargs - first);
}

bool VMNativeArgs_MayLeaveOut(const VM::FunctionRecord* r, int slot) {
  const int at = slot - (r->classTable ? 1 : 0);
  if (!r->argForm) return false;
  const u16* list = r->argForm + r->argForm[VM_FORM_WALK];
  for (int n = r->argForm[VM_FORM_LISTS]; n > 0; --n, list += 2 + list[1])
    if ((list[0] & ~STAR_BIT) <= at) return true;
  return false;
}

void VMNativeArgs_Describe(const VM::FunctionRecord* r, int nargs, char* out, size_t size) {
  if (Describe(r, nargs, out, size))
    std::snprintf(out, size, "%s is handed what it does not take", r->shown ? r->shown : "a native");
}

int VMNativeArgs_FormWords(const char* args) { return FormWords(args, nullptr); }

void VMNativeArgs_ReadForm(const char* args, u16* out) { FormWords(args, out); }

bool VMNativeArgs_Flag(const VM::VarType* value) {
  switch (value->type) {
    case VM::TYPE_NIL:
      // A nil's slot keeps the word it last held.
      return false;
    case VM::TYPE_NUMBER:
      return VM::GetNumber(value) != 0.0f;
    default:
      return value->payload != 0;
  }
}

bool VMNativeArgs_Whole(const VM::VarType* value, s64 lo, s64 hi, s64* out) {
  double number;
  if (VMNativeArgs_NumberIn(value, lo, hi, &number)) {
    *out = s64(number);
    return true;
  }
  // Which argument it is, as the author counts them (a method's object is
  // not counted), where it is one of the frame's.
  const VM::FunctionRecord* r = VM::mvCallStackPos >= 0 ? VM::maCallStack[VM::mvCallStackPos].function : nullptr;
  const char* shown = r && r->native && r->shown ? r->shown : "a native";
  const uintptr_t at = reinterpret_cast<uintptr_t>(value), first = reinterpret_cast<uintptr_t>(VM::mpStack);
  const uintptr_t slot = (at - first) / sizeof(VM::VarType);
  const bool argument = r && r->native && at >= first && slot < uintptr_t(VM::mnSafeStackIndex);
  // A nil handed where the declaration lets a call leave the argument out
  // is read as a number's place reads it: nil's 0.
  if (argument && value->type == VM::TYPE_NIL && lo <= 0 && hi >= 0 && VMNativeArgs_MayLeaveOut(r, int(slot))) {
    *out = 0;
    return true;
  }
  char which[32] = "a field";
  if (argument) std::snprintf(which, sizeof which, "argument %d", int(r->classTable ? slot : slot + 1));
  if (!VM::IsNumber(value))
    VM::Error("%s is handed a value of type '%s' as %s where it takes 'Number'", shown, VM::TypeName(value->type),
              which);
  else
    VM::Error("%s is handed %g as %s where it takes a whole number from %lld to %lld", shown, number, which,
              static_cast<long long>(lo), static_cast<long long>(hi));
  return false;
}

namespace {

bool Describe(const VM::FunctionRecord* r, int nargs, char* out, size_t size) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", r->name);
  const char* shown = r->shown ? r->shown : id;
  int first = 0;
  if (r->classTable) {
    const VM::VarType* self = nargs > 0 ? VM::GetStack(0) : nullptr;
    if (!self || self->type != VM::TYPE_TABLE) {
      char what[64];
      if (self)
        std::snprintf(what, sizeof what, "its first argument is a value of type '%s'", VM::TypeName(self->type));
      else
        std::snprintf(what, sizeof what, "it is handed no argument");
      std::snprintf(out, size, "%s is called without its object, as a dot in place of a colon calls it (%s)", shown,
                    what);
      return false;
    }
    first = 1;
  }
  if (!r->args) return true;
  const int given = nargs - first;
  ArgList lists[MOST_LISTS];
  int count = 0;
  char fault[64];
  int widest = 0;
  for (const char* p = r->args; count < MOST_LISTS;) {
    lists[count] = ReadList(&p, fault, sizeof fault);
    widest = lists[count].count > widest ? lists[count].count : widest;
    ++count;
    if (!*p) break;
  }
  int badList = -1, badAt = -1;
  for (int i = 0; i < count; ++i) {
    if (!CountFits(given, lists[i].required, lists[i].count, lists[i].star, widest)) continue;
    int at = 0;
    while (at < given && Fits(lists[i], at, VM::GetStack(first + at))) ++at;
    if (at == given) return true;
    if (badList < 0) badList = i, badAt = at;
  }
  if (badList < 0) {
    char takes[128];
    CountsText(lists, count, takes, sizeof takes);
    if (given == 0)
      std::snprintf(out, size, "%s is handed no argument where it takes %s", shown, takes);
    else
      std::snprintf(out, size, "%s is handed %d argument%s where it takes %s", shown, given, given == 1 ? "" : "s",
                    takes);
    return false;
  }
  // The kinds any list of this count takes at that place.
  u16 bits = 0;
  for (int i = 0; i < count; ++i) {
    const ArgList& list = lists[i];
    if (!CountFits(given, list.required, list.count, list.star, widest) || badAt >= list.count) continue;
    bits |= list.kinds[badAt];
    if (badAt >= list.required) bits |= 1u << VM::TYPE_NIL;
  }
  char kinds[128];
  KindsText(bits, kinds, sizeof kinds);
  std::snprintf(out, size, "%s is handed a value of type '%s' as argument %d where it takes %s", shown,
                VM::TypeName(VM::GetStack(first + badAt)->type), badAt + 1, kinds);
  return false;
}

}  // namespace

bool VMNativeArgs_Word(const char* native, const char* what, u32 id, const char* const* words, int count,
                       const char* outcome) {
  if (id == 0) return true;
  for (int i = 0; i < count; ++i)
    if (Ostvale::Crc32(words[i]).GetValue() == id) return true;
  // Put into words only once the word is none of them.
  char list[512] = "";
  size_t used = 0;
  for (int i = 0; i < count; ++i) {
    const int n = std::snprintf(list + used, sizeof list - used, "%s'%s'",
                                i == 0           ? ""
                                : i == count - 1 ? " and "
                                                 : ", ",
                                words[i]);
    if (n > 0) used = std::min(sizeof list - 1, used + size_t(n));
  }
  char name[288];
  if (const char* quoted = ScriptSites_QuotedName(id))
    std::snprintf(name, sizeof name, "'%s'", quoted);
  else
    std::snprintf(name, sizeof name, "0x%08X", id);
  VM::Error("%s - %s %s is none of %s; %s.\n", native, what, name, list, outcome);
  return false;
}
