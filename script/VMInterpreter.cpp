// The interpreter loop and the call path shared by scripts and native code.
//
// Invariant of the loop: the running function passed VerifyCode and its frame
// [mvBase, mvBase + frameSize) lies inside the stack (checked by Call), so
// every register operand and every inline word it reads is in range and the
// program counter always lands on an operation of its own code.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script/VMOpcodes.h"
#include "script/VMStore.h"
#include "sdk/os/OS.h"

VM::VarType VM::maFullStack[STACK_SIZE];
int VM::mvBase = 0;
VM::VarType* VM::mpStack = VM::maFullStack;
VM::CallRecord VM::maCallStack[CALL_DEPTH];
int VM::mvCallStackPos = -1;
int VM::mnSafeStackIndex = 0;
char VM::macError[ERROR_SIZE];
unsigned VM::mnErrors = 0;

void VM::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(macError, sizeof(macError), format, args);
  va_end(args);
  ++mnErrors;
  const size_t n = std::strlen(macError);
  OSReport(n && macError[n - 1] == '\n' ? "%s" : "%s\n", macError);
}

void* VM::GetCurrentFunctionUserdata() {
  return mvCallStackPos == -1 ? nullptr : maCallStack[mvCallStackPos].function->userdata;
}

int VM::GetCurrentLine() { return mvCallStackPos == -1 ? -1 : maCallStack[mvCallStackPos].line; }

// The operations too large to sit in the loop. Each reports misuse through
// VM::Error and leaves nil where a value was expected.
struct VMInterp {
  typedef VM::VarType VarType;
  typedef VM::VMObject VMObject;

  static VMObject* TableOf(const VarType* v) {
    if (v->type == VM::TYPE_TABLE) return VM::ValueObject(v);
    VM::Error("Attempt to index a value of type '%s'", VM::TypeName(v->type));
    return nullptr;
  }

  // A string's text, or a number's printed into buffer; null for other types.
  static const char* TextOf(const VarType* v, char* buffer) {
    if (v->type == VM::TYPE_NUMBER) {
      VMStore::NumberText(VM::AsFloat(v->payload), buffer);
      return buffer;
    }
    if (v->type == VM::TYPE_STRING) {
      // A live string is read here; a stale handle takes the reporting path.
      const VMObject* s = VMStore::Resolve(v->payload);
      if (s && VMStore::KindFitsType(s->kind, VM::TYPE_STRING)) return s->text;
      if ((s = VM::ValueObject(v))) return s->text;
    }
    if (v->type != VM::TYPE_STRING) VM::Error("Attempt to concatenate a value of type '%s'", VM::TypeName(v->type));
    return nullptr;
  }

  static void Concat(const VarType* a, const VarType* b, VarType* out) {
    char bufA[VMStore::NUMBER_TEXT_SIZE], bufB[VMStore::NUMBER_TEXT_SIZE];
    const char* ta = TextOf(a, bufA);
    const char* tb = ta ? TextOf(b, bufB) : nullptr;
    VMObject* s = nullptr;
    if (tb) {
      const size_t la = std::strlen(ta), lb = std::strlen(tb);
      s = VM::NewString(static_cast<int>(la + lb + 1));
      if (s) {
        std::memcpy(s->text, ta, la);
        std::memcpy(s->text + la, tb, lb + 1);
      }
    }
    VM::SetObject(out, VM::TYPE_STRING, s);
  }

  static void Literal(const s32* text, VarType* out) {
    VMObject* s = VM::NewObject();
    if (s) {
      s->kind = VM::KIND_LITERAL;
      s->text = const_cast<char*>(reinterpret_cast<const char*>(text));
    }
    VM::SetObject(out, VM::TYPE_STRING, s);
  }

  static void GetField(const VarType* table, unsigned key, VarType* out) {
    const VMObject* t = TableOf(table);
    const VarType* v = t ? VM::GetTableVar(t, key) : nullptr;
    if (v)
      *out = *v;
    else
      VM::SetNil(out);
  }

  static void SetField(const VarType* table, unsigned key, const VarType* value) {
    if (VMObject* t = TableOf(table)) VM::SetTableVar(t, key, value);
  }

  static void ForEach(int iteratorSlot, const VarType* table, int valueSlot) {
    VarType* it = VM::mpStack + iteratorSlot;
    VMObject* t = table->type == VM::TYPE_TABLE ? VM::ValueObject(table) : nullptr;
    if (!t && table->type != VM::TYPE_TABLE) VM::Error("Can't walk a value of type '%s'", VM::TypeName(table->type));
    VMObject* io = t ? VM::NewIterator() : nullptr;
    if (!io) {
      VM::SetNil(it);
      VM::SetNil(VM::mpStack + valueSlot);
      return;
    }
    VM::LockObject(t);  // the walk keeps its table alive until the iterator dies
    *io->iter = VM::IteratorRecord{t, nullptr, 0};
    VM::SetObject(it, VM::TYPE_ITERATOR, io);
    VM::TableGetNext(iteratorSlot, valueSlot);
  }

  static void CallValue(const VarType* callee, int frameOffset, int nargs, int resultSlot) {
    if (callee->type == VM::TYPE_FUNCTION) {
      if (VMObject* f = VM::ValueObject(callee)) {
        VM::Call(f, frameOffset, nargs, resultSlot);
        return;
      }
    } else {
      VM::Error("Attempt to call a value of type '%s'", VM::TypeName(callee->type));
    }
    if (resultSlot != -1) VM::SetNil(VM::mpStack + resultSlot);
  }

  static void Run(const VM::FunctionRecord* fn, int resultSlot);
};

// Dispatch of one operation. With GCC or clang each operation jumps straight
// to the next one's handler through a table of label addresses (one indirect
// branch per operation, which the processor predicts per handler); elsewhere
// a switch over the 8-bit operation compiles to one jump table.
#if defined(__GNUC__) && !defined(VM_SWITCH_DISPATCH)
#define VM_THREADED_DISPATCH 1
#define vmdispatch(o) goto* kJump[o];
#define vmcase(op) L_##op:
#define vmdefault \
  L_DEFAULT:
#define vmbreak                  \
  do {                           \
    w = static_cast<u32>(*ip++); \
    goto* kJump[VMWord_Op(w)];   \
  } while (0)
#else
#define vmdispatch(o) switch (o)
#define vmcase(op) case op:
#define vmdefault default:
#define vmbreak break
#endif

namespace {

// One 8-byte store for a whole value.
inline void Put(VM::VarType* v, int type, u32 payload) { *v = VM::VarType{static_cast<s16>(type), 0, payload}; }

// The entry of a key in a live table value without a class table: the
// lookups the loop does itself, remembered (see VMStore.h). *plain is false
// for anything else (not a table, stale, with a class table), which takes the
// general path, which also reports.
inline VM::TableEntry* PlainEntry(const VM::VarType* v, u32 key, VM::VMObject** plain) {
  *plain = nullptr;
  if (v->type != VM::TYPE_TABLE) return nullptr;
  VMStore::RememberedEntry& line = VMStore::EntryLine(v->payload, key);
  if (line.table == v->payload && line.key == key && line.epoch == VMStore::gTableEpoch) {
    *plain = VM::maObjects + (v->payload & 0xFFFFu);
    return line.entry;
  }
  VM::VMObject* t = VMStore::Resolve(v->payload);
  if (!t || t->kind != VM::KIND_TABLE || t->classTable != 0) return nullptr;
  *plain = t;
  VM::TableEntry* e = VMStore::FindEntry(t, key);
  if (e) line = VMStore::RememberedEntry{v->payload, key, VMStore::gTableEpoch, e};
  return e;
}

inline u32 IndexKey(const VM::VarType* v) {
  return v->type == VM::TYPE_NUMBER || v->type == VM::TYPE_USERDATA ? v->payload : VM::MakeTableKey(v);
}

// Register operands of checked code are never negative: the wide fields read
// unsigned name the same slots with one instruction less.
inline u32 RegA24(u32 w) { return w >> 8; }
inline u32 RegB16(u32 w) { return w >> 16; }

// Pairs of operations the compiler emits back to back are run in one step
// where the second follows from the first; each still does everything the
// second one would have done on its own (its register writes included).

// An arithmetic result, and the assignment of it when the next operation
// moves it from its register.
inline void PutNumber(u32 w, float r, const s32*& ip, VM::VarType* R) {
  const VM::VarType v{static_cast<s16>(VM::TYPE_NUMBER), 0, VM::FloatBits(r)};
  R[VMWord_C(w)] = v;
  const u32 next = static_cast<u32>(*ip);
  if (VMWord_Op(next) == VMOP_MOVE && VMWord_A(next) == VMWord_C(w)) {
    R[RegB16(next)] = v;
    ++ip;
  }
}

inline bool IsArith(u32 w) { return VMWord_Op(w) - VMOP_ADD <= VMOP_DIV - VMOP_ADD; }

// Runs w, one of the four arithmetic operations; ip is past it.
inline void Arith(u32 w, const s32*& ip, VM::VarType* R) {
  const u32 op = VMWord_Op(w);
  const float a = VM::AsFloat(R[VMWord_A(w)].payload);
  const float b = VM::AsFloat(R[VMWord_B(w)].payload);
  float r;
  if (op == VMOP_ADD)
    r = a + b;
  else if (op == VMOP_SUB)
    r = a - b;
  else if (op == VMOP_MUL)
    r = a * b;
  else
    r = a / b;
  PutNumber(w, r, ip, R);
}

// A comparison whose result register w writes is tested by the next
// operation: the jump taken or not, and on falling through, the line marker
// that usually opens the branch. Gives the next word to run.
inline const s32* BranchOn(u32 w, bool c, const s32* ip, const s32* code, VM::CallRecord* record) {
  const u32 next = static_cast<u32>(*ip);
  const u32 op = VMWord_Op(next);
  if ((op != VMOP_JUMPIF && op != VMOP_JUMPIFNOT) || VMWord_A(next) != VMWord_C(w)) return ip;
  if (c == (op == VMOP_JUMPIF)) return code + VMWord_B16(next);
  ++ip;
  const u32 line = static_cast<u32>(*ip);
  if (VMWord_Op(line) == VMOP_LINE) {
    record->line = VMWord_A24(line);
    ++ip;
  }
  return ip;
}

inline bool IsText(int type) { return type == VM::TYPE_STRING || type == VM::TYPE_UCSTRING; }

inline void GetEntry(const VM::VarType* table, u32 key, VM::VarType* out) {
  VM::VMObject* t;
  const VM::TableEntry* e = PlainEntry(table, key, &t);
  if (e)
    *out = e->value;
  else if (t)
    VM::SetNil(out);
  else
    VMInterp::GetField(table, key, out);
}

// A key new to a plain table is read right after it is written, mostly:
// its new entry is remembered at once.
inline void SetPlain(VM::VMObject* t, u32 handle, u32 key, const VM::VarType* value, const VM::TableEntry* old) {
  VM::SetTableVar(t, key, value);
  if (old) return;
  VM::TableEntry* e = t->page->buckets[key % VM::TABLE_BUCKETS];
  if (e && e->key == key)
    VMStore::EntryLine(handle, key) = VMStore::RememberedEntry{handle, key, VMStore::gTableEpoch, e};
}

// Overwriting a plain value with a plain value needs no reference counting.
inline void SetEntry(const VM::VarType* table, u32 key, const VM::VarType* value) {
  VM::VMObject* t;
  VM::TableEntry* e = PlainEntry(table, key, &t);
  if (e && !VMStore::IsObjectType(e->value.type) && !VMStore::IsObjectType(value->type))
    e->value = *value;
  else if (t)
    SetPlain(t, table->payload, key, value, e);
  else
    VMInterp::SetField(table, key, value);
}

}  // namespace

// GCC would otherwise merge the handlers' identical dispatch tails into one
// shared jump, which predicts worse than one jump per handler.
#if VM_THREADED_DISPATCH && !defined(__clang__)
__attribute__((optimize("no-crossjumping")))
#endif
void VMInterp::Run(const VM::FunctionRecord* fn, int resultSlot) {
#if VM_THREADED_DISPATCH
#define VM_D4 &&L_DEFAULT, &&L_DEFAULT, &&L_DEFAULT, &&L_DEFAULT
#define VM_D20 VM_D4, VM_D4, VM_D4, VM_D4, VM_D4
  static const void* const kJump[] = {&&L_DEFAULT,
                                      &&L_VMOP_LOADNIL,
                                      &&L_VMOP_LOADBOOL,
                                      &&L_VMOP_LOADNUMBER,
                                      &&L_VMOP_LOADSTRING,
                                      &&L_VMOP_LOADUSER,
                                      &&L_VMOP_MOVE,
                                      &&L_VMOP_GETGLOBAL,
                                      &&L_VMOP_SETGLOBAL,
                                      &&L_VMOP_COPYGLOBAL,
                                      &&L_VMOP_ADD,
                                      &&L_VMOP_SUB,
                                      &&L_VMOP_MUL,
                                      &&L_VMOP_DIV,
                                      &&L_VMOP_CONCAT,
                                      &&L_VMOP_NOT,
                                      &&L_VMOP_EQ,
                                      &&L_VMOP_NE,
                                      &&L_VMOP_LT,
                                      &&L_VMOP_GT,
                                      &&L_VMOP_AND,
                                      &&L_VMOP_OR,
                                      &&L_VMOP_NEWTABLE,
                                      &&L_VMOP_GETFIELD,
                                      &&L_VMOP_GETINDEX,
                                      &&L_VMOP_SETFIELD,
                                      &&L_VMOP_SETINDEX,
                                      &&L_VMOP_FOREACH,
                                      &&L_VMOP_NEXT,
                                      &&L_VMOP_JUMP,
                                      &&L_VMOP_JUMPIF,
                                      &&L_VMOP_JUMPIFNOT,
                                      &&L_VMOP_CALL,
                                      &&L_VMOP_RETNIL,
                                      &&L_VMOP_RETURN,
                                      &&L_VMOP_LINE,
                                      VM_D20,
                                      VM_D20,
                                      VM_D20,
                                      VM_D20,
                                      VM_D20,
                                      VM_D20,
                                      VM_D20,
                                      VM_D20,
                                      VM_D20,
                                      VM_D20,
                                      VM_D20};
#undef VM_D20
#undef VM_D4
  static_assert(sizeof(kJump) / sizeof(kJump[0]) == 256, "one handler per 8-bit operation");
  static_assert(VMOP_LINE == 35 && VMOP_COUNT == 36, "the table follows the operation numbers");
#endif
  const s32* const code = fn->code;
  VarType* const R = VM::mpStack;
  // Calls made by this function restore the call stack before returning.
  VM::CallRecord* const record = VM::maCallStack + VM::mvCallStackPos;
  const s32* ip = code;  // the next word
  u32 w;
  for (;;) {
    w = static_cast<u32>(*ip++);
    vmdispatch(VMWord_Op(w)) {
      vmcase(VMOP_LOADNIL) {
        VM::SetNil(&R[RegA24(w)]);
        vmbreak;
      }
      vmcase(VMOP_LOADBOOL) {
        Put(&R[VMWord_A(w)], VM::TYPE_BOOL, static_cast<u32>(VMWord_B16(w)));
        vmbreak;
      }
      vmcase(VMOP_LOADNUMBER) {
        Put(&R[RegA24(w)], VM::TYPE_NUMBER, static_cast<u32>(*ip++));
        // A constant is mostly loaded for the arithmetic right after it.
        const u32 next = static_cast<u32>(*ip);
        if (IsArith(next)) {
          Arith(next, ++ip, R);
          // The step at the end of a for loop: back to its test.
          const u32 jump = static_cast<u32>(*ip);
          if (VMWord_Op(jump) == VMOP_JUMP) ip = code + VMWord_A24(jump);
        }
        vmbreak;
      }
      vmcase(VMOP_LOADSTRING) {
        Literal(ip, &R[RegA24(w)]);
        ip += VMWord_StringWords(static_cast<int>(std::strlen(reinterpret_cast<const char*>(ip))));
        vmbreak;
      }
      vmcase(VMOP_LOADUSER) {
        Put(&R[RegA24(w)], VM::TYPE_USERDATA, static_cast<u32>(*ip++));
        vmbreak;
      }
      vmcase(VMOP_MOVE) {
        R[RegB16(w)] = R[VMWord_A(w)];
        vmbreak;
      }
      vmcase(VMOP_GETGLOBAL) {
        const VarType* g = VM::GetVar(static_cast<u32>(*ip++));
        if (g)
          R[RegA24(w)] = *g;
        else
          VM::SetNil(&R[RegA24(w)]);
        vmbreak;
      }
      vmcase(VMOP_SETGLOBAL) {
        // A plain value over a plain value locks and unlocks nothing: a copy,
        // as for table fields.
        const u32 key = static_cast<u32>(*ip++);
        const VarType& v = R[RegA24(w)];
        VarType* g = VMStore::IsObjectType(v.type) ? nullptr : VM::GetVar(key);
        if (g && !VMStore::IsObjectType(g->type))
          *g = v;
        else
          VM::SetVar(key, &v);
        vmbreak;
      }
      vmcase(VMOP_COPYGLOBAL) {
        const VarType* g = VM::GetVar(static_cast<u32>(ip[0]));
        VarType v{};  // nil with a defined payload: arithmetic on it stays deterministic
        if (g)
          v = *g;
        else
          VM::SetNil(&v);
        VM::SetVar(static_cast<u32>(ip[1]), &v);
        ip += 2;
        vmbreak;
      }
#define ARITH(op, expr)                                  \
  vmcase(op) {                                           \
    const float a = VM::AsFloat(R[VMWord_A(w)].payload); \
    const float b = VM::AsFloat(R[VMWord_B(w)].payload); \
    PutNumber(w, (expr), ip, R);                         \
    vmbreak;                                             \
  }
      ARITH(VMOP_ADD, a + b)
      ARITH(VMOP_SUB, a - b)
      ARITH(VMOP_MUL, a * b)
      ARITH(VMOP_DIV, a / b)
#undef ARITH
      vmcase(VMOP_CONCAT) {
        Concat(&R[VMWord_A(w)], &R[VMWord_B(w)], &R[VMWord_C(w)]);
        vmbreak;
      }
      vmcase(VMOP_NOT) {
        Put(&R[RegB16(w)], VM::TYPE_BOOL, !VM::GetAsBool(&R[VMWord_A(w)]));
        vmbreak;
      }
      // Numbers are compared here; texts and mixed types by the value rules.
#define COMPARE(op, expr)                           \
  vmcase(op) {                                      \
    const VarType* a = &R[VMWord_A(w)];             \
    const VarType* b = &R[VMWord_B(w)];             \
    const bool c = (expr);                          \
    Put(&R[VMWord_C(w)], VM::TYPE_BOOL, c ? 1 : 0); \
    ip = BranchOn(w, c, ip, code, record);          \
    vmbreak;                                        \
  }
#define NUMBERS (a->type == VM::TYPE_NUMBER && b->type == VM::TYPE_NUMBER)
#define FA VM::AsFloat(a->payload)
#define FB VM::AsFloat(b->payload)
      COMPARE(VMOP_EQ, NUMBERS ? FA == FB : VM::Equal(a, b))
      COMPARE(VMOP_NE, NUMBERS ? !(FA == FB) : !VM::Equal(a, b))
      COMPARE(VMOP_LT, !IsText(a->type) ? FA < FB : VM::Less(a, b))
      COMPARE(VMOP_GT, !IsText(a->type) ? FA > FB : VM::Greater(a, b))
      COMPARE(VMOP_AND, VM::GetAsBool(a) && VM::GetAsBool(b))
      COMPARE(VMOP_OR, VM::GetAsBool(a) || VM::GetAsBool(b))
#undef FB
#undef FA
#undef NUMBERS
#undef COMPARE
      vmcase(VMOP_NEWTABLE) {
        VM::SetTable(&R[RegA24(w)], VM::NewTable(nullptr));
        vmbreak;
      }
      vmcase(VMOP_GETFIELD) {
        GetEntry(&R[VMWord_A(w)], static_cast<u32>(*ip++), &R[RegB16(w)]);
        vmbreak;
      }
      vmcase(VMOP_GETINDEX) {
        const u32 key = IndexKey(&R[VMWord_B(w)]);
        GetEntry(&R[VMWord_A(w)], key, &R[VMWord_C(w)]);
        vmbreak;
      }
      vmcase(VMOP_SETFIELD) {
        SetEntry(&R[VMWord_A(w)], static_cast<u32>(*ip++), &R[RegB16(w)]);
        vmbreak;
      }
      vmcase(VMOP_SETINDEX) {
        const u32 key = IndexKey(&R[VMWord_B(w)]);
        SetEntry(&R[VMWord_A(w)], key, &R[VMWord_C(w)]);
        vmbreak;
      }
      vmcase(VMOP_FOREACH) {
        ForEach(static_cast<int>(VMWord_A(w)), &R[VMWord_B(w)], VMWord_C8(w));
        vmbreak;
      }
      vmcase(VMOP_NEXT) {
        VM::TableGetNext(static_cast<int>(VMWord_A(w)), VMWord_B16(w));
        vmbreak;
      }
      vmcase(VMOP_JUMP) {
        ip = code + VMWord_A24(w);
        vmbreak;
      }
      vmcase(VMOP_JUMPIF) {
        if (VM::GetAsBool(&R[VMWord_A(w)])) ip = code + VMWord_B16(w);
        vmbreak;
      }
      vmcase(VMOP_JUMPIFNOT) {
        if (!VM::GetAsBool(&R[VMWord_A(w)])) ip = code + VMWord_B16(w);
        vmbreak;
      }
      vmcase(VMOP_CALL) {
        const VarType* callee = &R[VMWord_A(w)];
        const int result = *ip++;
        VMObject* f = callee->type == VM::TYPE_FUNCTION ? VMStore::Resolve(callee->payload) : nullptr;
        if (f && f->kind == VM::KIND_FUNCTION)
          VM::Call(f, static_cast<int>(VMWord_B(w)), static_cast<int>(VMWord_C(w)), result);
        else
          CallValue(callee, static_cast<int>(VMWord_B(w)), static_cast<int>(VMWord_C(w)), result);
        vmbreak;
      }
      vmcase(VMOP_RETNIL) {
        if (resultSlot != -1) VM::SetNil(&VM::maFullStack[resultSlot]);
        return;
      }
      vmcase(VMOP_RETURN) {
        if (resultSlot != -1) VM::maFullStack[resultSlot] = R[RegA24(w)];
        return;
      }
      vmcase(VMOP_LINE) {
        record->line = VMWord_A24(w);
        vmbreak;
      }
      vmdefault vmbreak;  // no-op, and operations 36 to 255
    }
  }
}

void VM::Call(VMObject* function, int frameOffset, int nargs, int resultSlot) {
  const int result = resultSlot == -1 ? -1 : mvBase + resultSlot;
  if (result != -1 && (result < 0 || result >= STACK_SIZE)) {
    Error("Script call result slot %d is outside the stack", result);
    return;
  }
  const FunctionRecord* r = function && function->kind == KIND_FUNCTION ? function->func : nullptr;
  const int base = mvBase + frameOffset;
  bool ok = false;
  if (!r)
    Error("Attempt to call an object that is not a function");
  else if (!r->verified)
    Error("Script function 0x%08x has bad code", r->name);
  else if (mvCallStackPos + 1 >= CALL_DEPTH)
    Error("Script calls nested deeper than %d calling 0x%08x", int(CALL_DEPTH), r->name);
  else if (nargs < 0 || base < 0 || base + (r->native ? nargs : r->frameSize) > STACK_SIZE)
    Error("Script stack overflow calling 0x%08x", r->name);
  else
    ok = true;
  if (!ok) {
    if (result != -1) SetNil(maFullStack + result);
    return;
  }

  const int savedBase = mvBase;
  maCallStack[++mvCallStackPos] = CallRecord{r, -1};
  mvBase = base;
  mpStack = maFullStack + base;
  if (r->native) {
    const int savedSafe = mnSafeStackIndex;
    mnSafeStackIndex = nargs;
    r->native(nargs, result);
    mnSafeStackIndex = savedSafe;
  } else {
    VMInterp::Run(r, result);
  }
  mvBase = savedBase;
  mpStack = maFullStack + savedBase;
  --mvCallStackPos;
}

void VM::Call(unsigned name, int frameOffset, int nargs, int resultSlot) {
  const VarType* g = GetVar(name);
  if (g && g->type == TYPE_FUNCTION)
    if (VMObject* f = ValueObject(g)) Call(f, frameOffset, nargs, resultSlot);
}
