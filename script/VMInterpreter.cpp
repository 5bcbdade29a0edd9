// The interpreter loop and the call path shared by scripts and native code.
//
// Invariant of the loop: the running function passed VerifyCode and its frame
// [mvBase, mvBase + frameSize) lies inside the stack (checked by Call), so
// every register operand and every inline word it reads is in range and the
// program counter always lands on an operation of its own code.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "script/ScriptSites.h"
#include "script/VMNativeArgs.h"
#include "script/VMProgram.h"
#include "script/VMStore.h"
#include "sdk/os/OS.h"

VM::VarType VM::maFullStack[STACK_SIZE];
int VM::mvBase = 0;
VM::VarType* VM::mpStack = VM::maFullStack;
VM::CallRecord VM::maCallStack[CALL_DEPTH];
int VM::mvCallStackPos = -1;
int VM::mnSafeStackIndex = 0;
VM::CallFaultFn VM::mpCallFaultCB = nullptr;
VM::RuntimeFaultFn VM::mpRuntimeFaultCB = nullptr;
VM::RefusedCallFn VM::mpRefusedCallCB = nullptr;
char VM::macError[ERROR_SIZE];
unsigned VM::mnErrors = 0;

namespace {

// Formats the message into the error buffer and counts it.
__attribute__((format(printf, 1, 0))) void FormatError(const char* format, va_list args) {
  std::vsnprintf(VM::macError, sizeof(VM::macError), format, args);
  ++VM::mnErrors;
}

void PrintError() {
  const size_t n = std::strlen(VM::macError);
  OSReportPlain(n && VM::macError[n - 1] == '\n' ? "%s" : "%s\n", VM::macError);
}

// Says the message in the error buffer where the running call stands.
void SayWhere(const char* key, bool ofNative) {
  if (VM::mpRuntimeFaultCB && VM::IsScriptContext())
    VM::mpRuntimeFaultCB(VM::macError, key, ofNative);
  else
    PrintError();
}

// The formats of the stores' messages said outside any call, with their
// store: a store that is out stays out for a while, and what fills it (the
// game's code, a load) would say so at every object. One is said again once
// its store has recovered: half of it free at the frames' collections for a
// second's worth of them in a row, so that a store run out at each frame
// and emptied at its end is not said at every frame.
enum : int { STORE_FORMATS = 8, CALM_COLLECTIONS = 60 };
struct StoreSaid {
  const char* format;
  int store;
  int calm;  // collections in a row that found the store half free
};
StoreSaid gStoreSaid[STORE_FORMATS];
int gStoreSaidCount = 0;

bool FirstStoreSaid(int store, const char* format) {
  for (int i = 0; i < gStoreSaidCount; ++i) {
    if (gStoreSaid[i].format != format) continue;
    gStoreSaid[i].calm = 0;
    return false;
  }
  if (gStoreSaidCount < STORE_FORMATS) gStoreSaid[gStoreSaidCount++] = StoreSaid{format, store, 0};
  return true;
}

bool HalfFree(const MemPool* pool) { return pool && pool->freeCount * 2 >= pool->count; }

bool StoreHalfFree(int store) {
  switch (store) {
    case VM::STORE_OBJECTS:
      return VM::mnFreeObjects * 2 >= VM::g_VMObjectSize;
    case VM::STORE_TABLES:
      return HalfFree(VM::mpTablePool);
    default:
      return HalfFree(VM::mpTableEntryPool);
  }
}

}  // namespace

void VMStore::ForgetStoreErrors() { gStoreSaidCount = 0; }

void VMStore::ForgetRecoveredStores() {
  for (int i = 0; i < gStoreSaidCount;) {
    StoreSaid& said = gStoreSaid[i];
    said.calm = StoreHalfFree(said.store) ? said.calm + 1 : 0;
    if (said.calm < CALM_COLLECTIONS) {
      ++i;
      continue;
    }
    said = gStoreSaid[--gStoreSaidCount];
  }
}

void VM::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatError(format, args);
  va_end(args);
  SayWhere(format, true);
}

void VM::Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatError(format, args);
  va_end(args);
  PrintError();
}

void VM::RuntimeError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatError(format, args);
  va_end(args);
  SayWhere(nullptr, false);
}

void VM::StoreError(int store, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatError(format, args);
  va_end(args);
  if (IsScriptContext() || FirstStoreSaid(store, format)) SayWhere(format, false);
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

  // The running call's line is kept as instruction `in` runs, for a fault's
  // message: a program with a table of lines sets it only at its calls.
  static void LineOf(const VMInsn* in) {
    VM::CallRecord& record = VM::maCallStack[VM::mvCallStackPos];
    const VMProgram* program = record.function->program;
    if (program->lines) record.line = program->lines[in - program->insns];
  }

  static VMObject* TableOf(const VarType* v, const VMInsn* in) {
    if (v->type == VM::TYPE_TABLE) return VM::ValueObject(v);
    LineOf(in);
    VM::RuntimeError("Attempt to index a value of type '%s'", VM::TypeName(v->type));
    return nullptr;
  }

  // A string's text, or a number's printed into buffer, and its length in
  // *length; null for other types.
  static const char* TextOf(const VarType* v, char* buffer, size_t* length, const VMInsn* in) {
    if (v->type == VM::TYPE_NUMBER) {
      *length = size_t(VMStore::NumberText(VM::AsFloat(v->payload), buffer));
      return buffer;
    }
    if (v->type == VM::TYPE_STRING) {
      // A live string is read here; a stale handle takes the reporting path.
      const VMObject* s = VMStore::Resolve(v->payload);
      if (!s || !VMStore::KindFitsType(s->kind, VM::TYPE_STRING)) s = VM::ValueObject(v);
      if (s) {
        *length = s->length != VM::NO_LENGTH ? s->length : std::strlen(s->text);
        return s->text;
      }
    }
    if (v->type != VM::TYPE_STRING) {
      LineOf(in);
      VM::RuntimeError("Attempt to concatenate a value of type '%s'", VM::TypeName(v->type));
    }
    return nullptr;
  }

  static void Concat(const VarType* a, const VarType* b, VarType* out, const VMInsn* in) {
    char bufA[VMStore::NUMBER_TEXT_SIZE], bufB[VMStore::NUMBER_TEXT_SIZE];
    size_t la = 0, lb = 0;
    const char* ta = TextOf(a, bufA, &la, in);
    const char* tb = ta ? TextOf(b, bufB, &lb, in) : nullptr;
    Join(ta, la, tb, lb, out, in);
  }

  // Concat with the second text known: a literal just loaded.
  static void ConcatText(const VarType* a, const char* tb, size_t lb, VarType* out, const VMInsn* in) {
    char bufA[VMStore::NUMBER_TEXT_SIZE];
    size_t la = 0;
    const char* ta = TextOf(a, bufA, &la, in);
    Join(ta, la, ta ? tb : nullptr, lb, out, in);
  }

  // A new string of two texts, or nil when either is missing.
  static void Join(const char* ta, size_t la, const char* tb, size_t lb, VarType* out, const VMInsn* in) {
    VMObject* s = nullptr;
    if (tb) {
      s = NewText(static_cast<u32>(la + lb + 1), in);
      if (s) {
        std::memcpy(s->text, ta, la);
        std::memcpy(s->text + la, tb, lb + 1);
        s->length = u32(la + lb);
      }
    }
    SetString(out, s);
  }

  // As VM::SetObject, kept in the loop.
  static void SetString(VarType* out, const VMObject* s) {
    if (s)
      VM::Set(out, VM::TYPE_STRING, u32(s - VM::maObjects) | u32(s->generation) << 16);
    else
      VM::SetNil(out);
  }

  // A new object of the running instruction: with none free, the store says
  // so at the instruction's line.
  static VMObject* NewObjectAt(const VMInsn* in) {
    if (__builtin_expect(VM::mnFreeObjects != 0, 1)) return VMStore::TakeObject();
    LineOf(in);
    return VM::NewObject();
  }

  // As VM::NewString, kept in the loop.
  static VMObject* NewText(u32 size, const VMInsn* in) {
    void* text = _Mem_Alloc(size);
    if (!text) return nullptr;
    VMObject* s = NewObjectAt(in);
    if (!s) {
      Mem_Free(text);
      return nullptr;
    }
    s->any = text;
    return s;
  }

  // Whether the literal was made (else out is nil).
  static bool Literal(const s32* text, u32 length, VarType* out, const VMInsn* in) {
    VMObject* s = NewObjectAt(in);
    if (s) {
      s->kind = VM::KIND_LITERAL;
      s->text = const_cast<char*>(reinterpret_cast<const char*>(text));
      s->length = length;
    }
    SetString(out, s);
    return s != nullptr;
  }

  static void GetField(const VarType* table, unsigned key, VarType* out, const VMInsn* in) {
    const VMObject* t = TableOf(table, in);
    const VarType* v = t ? VM::GetTableVar(t, key) : nullptr;
    if (v)
      *out = *v;
    else
      VM::SetNil(out);
  }

  static void SetField(const VarType* table, unsigned key, const VarType* value, const VMInsn* in) {
    LineOf(in);  // the store may be out of entries
    if (VMObject* t = TableOf(table, in)) VM::SetTableVar(t, key, value);
  }

  static void ForEach(int iteratorSlot, const VarType* table, int valueSlot, const VMInsn* in) {
    VarType* it = VM::mpStack + iteratorSlot;
    VMObject* t = table->type == VM::TYPE_TABLE ? VM::ValueObject(table) : nullptr;
    if (!t && table->type != VM::TYPE_TABLE) {
      LineOf(in);
      VM::RuntimeError("Can't walk a value of type '%s'", VM::TypeName(table->type));
    }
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
    } else if (VM::mpCallFaultCB) {
      VM::mpCallFaultCB(callee->type);
    } else {
      VM::RuntimeError("Attempt to call a value of type '%s'", VM::TypeName(callee->type));
    }
    if (resultSlot != -1) VM::SetNil(VM::mpStack + resultSlot);
  }

  static void Run(const VM::FunctionRecord* fn, int resultSlot);
  static void Enter(VMObject* function, int frameOffset, int nargs, int resultSlot, bool byScript);

  // A call the machine cannot make, nested past its depth or past its
  // stack, with the callee as the scripts name it.
  static __attribute__((noinline, cold)) void SayCallRefused(bool tooDeep, const VM::FunctionRecord* r) {
    char what[64];
    if (tooDeep)
      std::snprintf(what, sizeof what, "Script calls nested deeper than %d calling", int(VM::CALL_DEPTH));
    else
      std::snprintf(what, sizeof what, "Script stack overflow calling");
    const char* name = r->native ? r->shown : ScriptSites_Name(r->name);
    if (name)
      VM::RuntimeError("%s '%s'", what, name);
    else
      VM::RuntimeError("%s 0x%08x", what, r->name);
  }

  // Runs a native on its frame. Called by a script, the arguments its lists
  // name that the call left out are nil to it (a script's argument slots
  // lie past every live value of its frame, so the slots above a call's
  // last argument hold nothing but what earlier calls left), its count is
  // the count the call writes (a nil handed is counted, and the native reads
  // it as it reads the place), and a call that does not hand the native what
  // it takes is said at the script's place and not run: the native would
  // read an argument that is not there, or take a value as an object it is
  // not. Its result is nil.
  // byScript: the call is the loop's own, whose caller is a script.
  static inline __attribute__((always_inline)) void CallNative(const VM::FunctionRecord* r, int nargs, int result,
                                                               bool byScript) {
    const int savedSafe = VM::mnSafeStackIndex;
    VM::mnSafeStackIndex = nargs;
    const bool fromScript =
        byScript || (VM::mvCallStackPos > 0 && !VM::maCallStack[VM::mvCallStackPos - 1].function->native);
    if (fromScript && r->argForm) ClearLeftOut(r, nargs);
    if (!fromScript || VMNativeArgs_Fits(r, nargs))
      r->native(nargs, result);
    else
      RefuseNative(r, nargs, result);
    VM::mnSafeStackIndex = savedSafe;
  }

  static void ClearLeftOut(const VM::FunctionRecord* r, int nargs) {
    int end = VMNativeArgs_Widest(r) + (r->classTable ? 1 : 0);
    if (end > VM::STACK_SIZE - VM::mvBase) end = VM::STACK_SIZE - VM::mvBase;
    for (int i = nargs; i < end; ++i) VM::SetNil(VM::mpStack + i);
  }

  static __attribute__((noinline, cold)) void RefuseNative(const VM::FunctionRecord* r, int nargs, int result) {
    char fault[VM::ERROR_SIZE];
    VMNativeArgs_Describe(r, nargs, fault, sizeof fault);
    VM::ReturnNil(result);
    VM::Error("%s", fault);
    if (VM::mpRefusedCallCB) VM::mpRefusedCallCB(r, nargs);
  }
};

// Dispatch of one instruction. With GCC or clang each handler jumps straight
// to the next one's through a table of label addresses (one indirect branch
// per handler, which the processor predicts per handler); elsewhere a switch
// over the operation compiles to one jump table.
#if defined(__GNUC__) && !defined(VM_SWITCH_DISPATCH)
#define VM_THREADED_DISPATCH 1
#define vmcase(op) L_##op:
#define vmnext           \
  do {                   \
    ++in;                \
    goto* kJump[in->op]; \
  } while (0)
#define vmjump(target)                 \
  do {                                 \
    in = insns + (target);             \
    VM_ANSWER_RUNNING(fn, record, in); \
    goto* kJump[in->op];               \
  } while (0)
#else
// A continue inside do { } while (0) would leave only that statement and
// run on into the next handler: the switch is entered again by a goto.
#define vmcase(op) case op:
#define vmnext        \
  do {                \
    ++in;             \
    goto vm_dispatch; \
  } while (0)
#define vmjump(target)                 \
  do {                                 \
    in = insns + (target);             \
    VM_ANSWER_RUNNING(fn, record, in); \
    goto vm_dispatch;                  \
  } while (0)
#endif
// Every loop jumps, or steps a numeric for: either answers a thread that
// asks what runs.
#define VM_ANSWER_RUNNING(fn, record, in) \
  if (__builtin_expect(gRunningAsked.load(std::memory_order_relaxed), 0)) AnswerRunning(fn, record, in)

namespace {

// Set by a thread that asks what runs; cleared by the machine once Running
// holds its answer (release), which the asker reads after (acquire).
std::atomic<bool> gRunningAsked{false};
VM::Running gRunning;

__attribute__((noinline, cold)) void AnswerRunning(const VM::FunctionRecord* fn, const VM::CallRecord* record,
                                                   const VMInsn* at) {
  const VMProgram* program = fn->program;
  gRunning.file = fn->file;
  gRunning.function = fn->name;
  gRunning.line = program->lines ? program->lines[at - program->insns] : record->line;
  const char* file = ScriptSites_FileName(fn->file);
  const char* name = ScriptSites_Name(fn->name);
  std::snprintf(gRunning.fileName, sizeof gRunning.fileName, "%s", file ? file : "");
  std::snprintf(gRunning.functionName, sizeof gRunning.functionName, "%s", name ? name : "");
  gRunningAsked.store(false, std::memory_order_release);
}

// One 8-byte store for a whole value.
inline void Put(VM::VarType* v, int type, u32 payload) { *v = VM::VarType{static_cast<s16>(type), 0, payload}; }

// Copies a value read as its two 4-byte halves, the way arithmetic writes
// them (a whole-value read of two separate stores waits until both have
// reached the cache), into one 8-byte store, the way table entries and
// globals are read.
inline void CopyValue(VM::VarType* to, const VM::VarType* from) {
  u32 head, payload;
  __builtin_memcpy(&head, from, sizeof head);
  __builtin_memcpy(&payload, &from->payload, sizeof payload);
  __asm__("" : "+r"(head));  // keeps the compiler from reading the halves as one
  const u64 word = u64(head) | u64(payload) << 32;
  __builtin_memcpy(to, &word, sizeof word);
}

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

// VM::Less and VM::Greater of a text: one ordered against another type is
// said at the instruction's line.
bool TextLess(const VM::VarType* a, const VM::VarType* b, const VMInsn* in) {
  if (a->type != b->type) VMInterp::LineOf(in);
  return VM::Less(a, b);
}
bool TextGreater(const VM::VarType* a, const VM::VarType* b, const VMInsn* in) {
  if (a->type != b->type) VMInterp::LineOf(in);
  return VM::Greater(a, b);
}

inline u32 IndexKey(const VM::VarType* v) {
  return v->type == VM::TYPE_NUMBER || v->type == VM::TYPE_USERDATA ? v->payload : VM::MakeTableKey(v);
}

// Numbers, userdata and texts index a table. Any other key (nil, a boolean,
// a table, a function) is said and reads and writes key 0, as the machine's
// own key of them (VM::MakeTableKey) does.
inline bool IsKey(const VM::VarType* v) {
  return v->type == VM::TYPE_NUMBER || v->type == VM::TYPE_USERDATA || VMStore::IsText(v->type);
}

// Says a key that is no key, at the instruction that uses it; its key, 0.
__attribute__((noinline, cold)) u32 BadKey(const VM::VarType* key, const VMInsn* in) {
  VMInterp::LineOf(in);
  return VM::MakeTableKey(key);
}

// Arithmetic takes numbers only: a text's or a table's handle read as a
// float is a number nobody wrote. Said at the instruction, with nil for a
// result (payload 0, so that what compares it next compares alike).
__attribute__((noinline, cold)) void NotNumbers(const VM::VarType* a, const VM::VarType* b, VM::VarType* out,
                                                VM::VarType* moved, const VMInsn* in) {
  VMInterp::LineOf(in);
  VM::RuntimeError("Attempt to perform arithmetic on a value of type '%s'",
                   VM::TypeName(a->type != VM::TYPE_NUMBER ? a->type : b->type));
  const VM::VarType nil{VM::TYPE_NIL, 0, 0};
  *out = nil;
  if (moved) *moved = nil;
}

inline bool Numbers(const VM::VarType& a, const VM::VarType& b) {
  return (a.type == VM::TYPE_NUMBER) & (b.type == VM::TYPE_NUMBER);
}

// An arithmetic instruction's result, into C and, for a form that moves it,
// into T as well: the value when its operands were numbers.
inline __attribute__((always_inline)) void ArithInto(VM::VarType* R, const VMInsn* in, bool numbers, float value,
                                                     bool moved) {
  if (__builtin_expect(numbers, 1)) {
    const VM::VarType v{VM::TYPE_NUMBER, 0, VM::FloatBits(value)};
    R[in->c] = v;
    if (moved) R[in->t] = v;
  } else {
    NotNumbers(&R[in->a], &R[in->b], &R[in->c], moved ? &R[in->t] : nullptr, in);
  }
}

// Numbers are read straight into a float register: a float that goes
// through an integer register first waits longer for the store before it.
inline float LoadFloat(const u32* bits) {
#if defined(__SSE__)
  return _mm_cvtss_f32(_mm_load_ss(reinterpret_cast<const float*>(bits)));
#else
  float f;
  __builtin_memcpy(&f, bits, sizeof f);
  return f;
#endif
}

inline float F(const VM::VarType& v) { return LoadFloat(&v.payload); }

// An instruction's constant as a number.
inline float K(const VMInsn* in) { return LoadFloat(&in->k); }

inline void GetEntry(const VM::VarType* table, u32 key, VM::VarType* out, const VMInsn* in) {
  VM::VMObject* t;
  const VM::TableEntry* e = PlainEntry(table, key, &t);
  if (e)
    *out = e->value;
  else if (t)
    VM::SetNil(out);
  else
    VMInterp::GetField(table, key, out, in);
}

// A key new to a plain table is read right after it is written, mostly:
// its new entry is remembered at once. The lookup just made found no entry,
// and a plain table has no class table to look in, so the entry is added
// without looking again.
inline void SetPlain(VM::VMObject* t, u32 handle, u32 key, const VM::VarType* value, VM::TableEntry* old) {
  if (old) {
    VMStore::StoreLocked(&old->value, value);
    return;
  }
  if (VM::TableEntry* e = VMStore::AddEntry(t, key, value))
    VMStore::EntryLine(handle, key) = VMStore::RememberedEntry{handle, key, VMStore::gTableEpoch, e};
}

// Overwriting a plain value with a plain value needs no reference counting.
__attribute__((noinline)) void SetEntryLooked(const VM::VarType* table, u32 key, const VM::VarType* value,
                                              const VMInsn* in) {
  VM::VMObject* t;
  VM::TableEntry* e = PlainEntry(table, key, &t);
  if (e && !VMStore::IsObjectType(e->value.type) && !VMStore::IsObjectType(value->type)) {
    CopyValue(&e->value, value);
  } else if (t) {
    if (!e && VM::mpTableEntryPool->freeCount == 0) VMInterp::LineOf(in);  // said as out, at this line
    SetPlain(t, table->payload, key, value, e);
  } else {
    VMInterp::SetField(table, key, value, in);
  }
}

// SetEntryLooked's way for a plain value over a plain value in a remembered
// entry, kept in the loop: the call around the rest costs more than it does.
inline __attribute__((always_inline)) void SetEntry(const VM::VarType* table, u32 key, const VM::VarType* value,
                                                    const VMInsn* in) {
  if (table->type == VM::TYPE_TABLE) {
    const VMStore::RememberedEntry& line = VMStore::EntryLine(table->payload, key);
    if (line.table == table->payload && line.key == key && line.epoch == VMStore::gTableEpoch &&
        !VMStore::IsObjectType(line.entry->value.type) && !VMStore::IsObjectType(value->type)) {
      CopyValue(&line.entry->value, value);
      return;
    }
  }
  SetEntryLooked(table, key, value, in);
}

// How the arithmetic body of a counted loop finds an operand: a register
// the loop leaves alone, the counter, the body's last result, or the value
// the loop's table read has just read.
enum BodyOperand { BODY_FIXED, BODY_COUNTER, BODY_RESULT, BODY_READ };

BodyOperand OperandOf(u16 r, const VMInsn* step, const VMInsn* body, bool move, const VMInsn* get = nullptr) {
  if (get && r == get->c) return BODY_READ;
  if (r == step->c) return BODY_COUNTER;
  if (r == body->c || (move && r == body->t)) return BODY_RESULT;
  return BODY_FIXED;
}

// The numbers a one-body loop carries from one turn to the next.
struct LoopState {
  float x, va, vb, y;  // counter, the body's operands, its last result
  bool ran;            // the body ran at least once
};

template <int kArith>
inline float Arith(float a, float b) {
  return kArith == 0 ? a + b : kArith == 1 ? a - b : kArith == 2 ? a * b : a / b;
}

// Steps and tests the counter and runs the body until the test leaves,
// in registers: each turn does the same float operations, in the same
// order, as the instructions would.
template <int kArith, bool kLess>
void RunLoop(LoopState& s, float step, float limit, bool sense, BodyOperand a, BodyOperand b) {
  for (;;) {
    s.x += step;
    if ((kLess ? s.x < limit : s.x > limit) == sense) return;
    if (a == BODY_COUNTER) s.va = s.x;
    if (b == BODY_COUNTER) s.vb = s.x;
    s.y = Arith<kArith>(s.va, s.vb);
    if (a == BODY_RESULT) s.va = s.y;
    if (b == BODY_RESULT) s.vb = s.y;
    s.ran = true;
  }
}

// Whether a numeric for run in registers ends within 2^24 turns: its
// numbers are finite and its step moves the counter towards the way out (a
// loop that steps away, or one whose counter grows too large for its step
// to move it, never ends), without passing 2^24 steps from 0, below which
// the step always moves it. One that may not end runs instruction by
// instruction, where its steps answer a thread that asks what runs.
bool LoopEnds(const VMInsn* insns, const VMInsn* stepInsn, const VM::VarType* R) {
  const VMInsn* test = insns + stepInsn->t;
  const double x = F(R[stepInsn->a]), step = K(stepInsn), limit = F(R[test->b]);
  const bool up = (stepInsn->op == VMI_FORLOOP_LT) != ((test->flags & VMI_SENSE) != 0);
  if (!std::isfinite(x) || !std::isfinite(limit) || !std::isfinite(step) || step == 0 || (step > 0) != up) return false;
  return std::max(std::fabs(x), std::fabs(limit)) + std::fabs(step) < std::fabs(step) * 16777216.0;
}

// Whether the body of a numeric for run in registers reads numbers only:
// what it reads before its first turn, and its counter. A read body's read
// value is looked at as it is read (RunReadLoop).
bool BodyTakesNumbers(const VMInsn* insns, const VMInsn* stepInsn, const VM::VarType* R) {
  const VMInsn* test = insns + stepInsn->t;
  const bool read = (stepInsn->flags & VMI_READ_BODY) != 0;
  const VMInsn* get = read ? test + 1 : nullptr;
  const VMInsn* body = test + (read ? 2 : 1);
  const int group = (body->op - VMI_ADD) / 4;
  const bool constant = group == 1 || group == 3;
  auto number = [&](u16 r) { return (get && r == get->c) || R[r].type == VM::TYPE_NUMBER; };
  return R[stepInsn->a].type == VM::TYPE_NUMBER && number(body->a) && (constant || number(body->b));
}

// A numeric for step marked VMI_ONE_BODY: runs its loop to the end and
// leaves every register as the step, the test and the body would have left
// it, then hands on the instruction the test leaves for. The translation
// made sure that only the test and the body may write one register.
const VMInsn* RunOneBodyLoop(const VMInsn* insns, const VMInsn* stepInsn, VM::VarType* R) {
  const VMInsn* test = insns + stepInsn->t;
  const VMInsn* body = test + 1;
  const int group = (body->op - VMI_ADD) / 4, arith = (body->op - VMI_ADD) % 4;
  const bool constant = group == 1 || group == 3, move = group >= 2;
  const bool sense = (test->flags & VMI_SENSE) != 0;
  const BodyOperand a = OperandOf(body->a, stepInsn, body, move);
  const BodyOperand b = constant ? BODY_FIXED : OperandOf(body->b, stepInsn, body, move);
  LoopState s{F(R[stepInsn->a]), F(R[body->a]), constant ? K(body) : F(R[body->b]), 0.0f, false};
  const float step = K(stepInsn), limit = F(R[test->b]);
  const bool less = stepInsn->op == VMI_FORLOOP_LT;
  typedef void (*Runner)(LoopState&, float, float, bool, BodyOperand, BodyOperand);
  static const Runner kRunners[8] = {RunLoop<0, false>, RunLoop<0, true>, RunLoop<1, false>, RunLoop<1, true>,
                                     RunLoop<2, false>, RunLoop<2, true>, RunLoop<3, false>, RunLoop<3, true>};
  kRunners[arith * 2 + (less ? 1 : 0)](s, step, limit, sense, a, b);
  Put(&R[stepInsn->b], VM::TYPE_NUMBER, stepInsn->k);
  Put(&R[stepInsn->c], VM::TYPE_NUMBER, VM::FloatBits(s.x));
  if (s.ran) {
    if (constant) Put(&R[body->b], VM::TYPE_NUMBER, body->k);
    Put(&R[body->c], VM::TYPE_NUMBER, VM::FloatBits(s.y));
    if (move) Put(&R[body->t], VM::TYPE_NUMBER, VM::FloatBits(s.y));
  }
  // The test's last write: on the way out, or else on the last way in,
  // unless the body's result, written after it, shares its register.
  const bool shared = test->c == body->c || (move && test->c == body->t);
  if (test->flags & VMI_WRITE_TAKEN)
    Put(&R[test->c], VM::TYPE_BOOL, sense ? 1 : 0);
  else if (s.ran && !shared && (test->flags & VMI_WRITE_NEXT))
    Put(&R[test->c], VM::TYPE_BOOL, sense ? 0 : 1);
  return insns + test->t;
}

// The numbers and the value a read-body loop carries from one turn to the
// next.
struct ReadLoopState {
  float x, va, vb, y;  // counter, the body's operands, its last result
  VM::VarType v;       // the value last read
  bool ran;            // the body ran at least once
};

// Steps and tests the counter, reads the table at it and runs the body
// until the test leaves (true) or a read finds no entry by the loop's own
// lookup (false: that turn's step and test have run, its read has not). The
// numbers stay in registers: each turn does the same float operations, in
// the same order, as the instructions would, and the same lookup as the read.
template <int kArith, bool kLess>
bool RunReadLoop(ReadLoopState& s, float step, float limit, bool sense, BodyOperand a, BodyOperand b,
                 VM::VarType table) {
  float x = s.x, va = s.va, vb = s.vb, y = s.y;
  VM::VarType v = s.v;
  bool ran = s.ran, left;
  for (;;) {
    x += step;
    if ((kLess ? x < limit : x > limit) == sense) {
      left = true;
      break;
    }
    VM::VMObject* plain;
    const VM::TableEntry* e = PlainEntry(&table, VM::FloatBits(x), &plain);
    if (!e) {
      left = false;
      break;
    }
    // A value that is no number is read, and said, by the instructions.
    if (e->value.type != VM::TYPE_NUMBER && (a == BODY_READ || b == BODY_READ)) {
      left = false;
      break;
    }
    v = e->value;
    const float read = VM::AsFloat(v.payload);
    if (a == BODY_COUNTER) va = x;
    if (a == BODY_READ) va = read;
    if (b == BODY_COUNTER) vb = x;
    if (b == BODY_READ) vb = read;
    y = Arith<kArith>(va, vb);
    if (a == BODY_RESULT) va = y;
    if (b == BODY_RESULT) vb = y;
    ran = true;
  }
  s = ReadLoopState{x, va, vb, y, v, ran};
  return left;
}

// A numeric for step marked VMI_READ_BODY: runs its loop for as long as the
// reads find their entries, and leaves every register as the step, the
// test, the read and the body would have left it. Hands on the instruction
// the test leaves for, or the read of a turn whose entry the read's general
// path must find (a missing key, a class table, not a live table).
const VMInsn* RunReadBodyLoop(const VMInsn* insns, const VMInsn* stepInsn, VM::VarType* R) {
  const VMInsn* test = insns + stepInsn->t;
  const VMInsn* get = test + 1;
  const VMInsn* body = test + 2;
  const int group = (body->op - VMI_ADD) / 4, arith = (body->op - VMI_ADD) % 4;
  const bool constant = group == 1 || group == 3, move = group >= 2;
  const bool sense = (test->flags & VMI_SENSE) != 0;
  const BodyOperand a = OperandOf(body->a, stepInsn, body, move, get);
  const BodyOperand b = constant ? BODY_FIXED : OperandOf(body->b, stepInsn, body, move, get);
  ReadLoopState s{F(R[stepInsn->a]), F(R[body->a]), constant ? K(body) : F(R[body->b]), 0.0f, VM::VarType{}, false};
  const float step = K(stepInsn), limit = F(R[test->b]);
  const bool less = stepInsn->op == VMI_FORLOOP_LT;
  typedef bool (*Runner)(ReadLoopState&, float, float, bool, BodyOperand, BodyOperand, VM::VarType);
  static const Runner kRunners[8] = {RunReadLoop<0, false>, RunReadLoop<0, true>,  RunReadLoop<1, false>,
                                     RunReadLoop<1, true>,  RunReadLoop<2, false>, RunReadLoop<2, true>,
                                     RunReadLoop<3, false>, RunReadLoop<3, true>};
  const bool left = kRunners[arith * 2 + (less ? 1 : 0)](s, step, limit, sense, a, b, R[get->a]);
  Put(&R[stepInsn->b], VM::TYPE_NUMBER, stepInsn->k);
  Put(&R[stepInsn->c], VM::TYPE_NUMBER, VM::FloatBits(s.x));
  if (s.ran) {
    R[get->c] = s.v;
    if (constant) Put(&R[body->b], VM::TYPE_NUMBER, body->k);
    Put(&R[body->c], VM::TYPE_NUMBER, VM::FloatBits(s.y));
    if (move) Put(&R[body->t], VM::TYPE_NUMBER, VM::FloatBits(s.y));
  }
  if (!left) {
    // This turn's test came after every write above.
    if (test->flags & VMI_WRITE_NEXT) Put(&R[test->c], VM::TYPE_BOOL, sense ? 0 : 1);
    return get;
  }
  // The test's last write, as for a one-body loop.
  const bool shared = test->c == body->c || (move && test->c == body->t) || test->c == get->c;
  if (test->flags & VMI_WRITE_TAKEN)
    Put(&R[test->c], VM::TYPE_BOOL, sense ? 1 : 0);
  else if (s.ran && !shared && (test->flags & VMI_WRITE_NEXT))
    Put(&R[test->c], VM::TYPE_BOOL, sense ? 0 : 1);
  return insns + test->t;
}

}  // namespace

// VM::Call's work, inline in the loop's call operation as well.
inline __attribute__((always_inline)) void VMInterp::Enter(VMObject* function, int frameOffset, int nargs,
                                                           int resultSlot, bool byScript) {
  const int result = resultSlot == -1 ? -1 : VM::mvBase + resultSlot;
  if (result != -1 && (result < 0 || result >= VM::STACK_SIZE)) {
    VM::RuntimeError("Script call result slot %d is outside the stack", result);
    return;
  }
  const VM::FunctionRecord* r = function && function->kind == VM::KIND_FUNCTION ? function->func : nullptr;
  const int base = VM::mvBase + frameOffset;
  bool ok = false;
  if (!r)
    VM::RuntimeError("Attempt to call an object that is not a function");
  else if (!r->verified)
    VM::RuntimeError("Script function 0x%08x has bad code", r->name);
  else if (VM::mvCallStackPos + 1 >= VM::CALL_DEPTH)
    SayCallRefused(true, r);
  else if (nargs < 0 || base < 0 || base + (r->native ? nargs : r->frameSize) > VM::STACK_SIZE)
    SayCallRefused(false, r);
  else
    ok = true;
  if (!ok) {
    VM::ReturnNil(result);
    return;
  }

  const int savedBase = VM::mvBase;
  VM::maCallStack[++VM::mvCallStackPos] = VM::CallRecord{r, -1};
  VM::mvBase = base;
  VM::mpStack = VM::maFullStack + base;
  if (r->native) {
    CallNative(r, nargs, result, byScript);
  } else {
    // The slots of parameters the caller did not pass hold whatever an
    // earlier call left there. Those past the frame are never read.
    const int params = r->nparams < r->frameSize ? r->nparams : r->frameSize;
    for (int i = nargs; i < params; ++i) VM::SetNil(VM::mpStack + i);
    Run(r, result);
  }
  VM::mvBase = savedBase;
  VM::mpStack = VM::maFullStack + savedBase;
  --VM::mvCallStackPos;
}

// GCC would otherwise merge the handlers' identical dispatch tails into one
// shared jump, which predicts worse than one jump per handler.
#if VM_THREADED_DISPATCH && !defined(__clang__)
__attribute__((optimize("no-crossjumping")))
#endif
void VMInterp::Run(const VM::FunctionRecord* fn, int resultSlot) {
#if VM_THREADED_DISPATCH
  static const void* const kJump[] = {
      &&L_VMI_LOADNIL,  &&L_VMI_LOADBOOL,   &&L_VMI_LOADNUMBER, &&L_VMI_LOADUSER,   &&L_VMI_LOADSTRING,
      &&L_VMI_MOVE,     &&L_VMI_GETGLOBAL,  &&L_VMI_SETGLOBAL,  &&L_VMI_COPYGLOBAL, &&L_VMI_ADD,
      &&L_VMI_SUB,      &&L_VMI_MUL,        &&L_VMI_DIV,        &&L_VMI_ADDK,       &&L_VMI_SUBK,
      &&L_VMI_MULK,     &&L_VMI_DIVK,       &&L_VMI_ADD_MOVE,   &&L_VMI_SUB_MOVE,   &&L_VMI_MUL_MOVE,
      &&L_VMI_DIV_MOVE, &&L_VMI_ADDK_MOVE,  &&L_VMI_SUBK_MOVE,  &&L_VMI_MULK_MOVE,  &&L_VMI_DIVK_MOVE,
      &&L_VMI_CONCAT,   &&L_VMI_CONCATK,    &&L_VMI_NOT,        &&L_VMI_EQ,         &&L_VMI_NE,
      &&L_VMI_LT,       &&L_VMI_GT,         &&L_VMI_AND,        &&L_VMI_OR,         &&L_VMI_EQ_JUMP,
      &&L_VMI_NE_JUMP,  &&L_VMI_LT_JUMP,    &&L_VMI_GT_JUMP,    &&L_VMI_AND_JUMP,   &&L_VMI_OR_JUMP,
      &&L_VMI_EQK_JUMP, &&L_VMI_NEK_JUMP,   &&L_VMI_LTK_JUMP,   &&L_VMI_GTK_JUMP,   &&L_VMI_ANDK_JUMP,
      &&L_VMI_ORK_JUMP, &&L_VMI_FORLOOP_LT, &&L_VMI_FORLOOP_GT, &&L_VMI_NEWTABLE,   &&L_VMI_GETFIELD,
      &&L_VMI_GETINDEX, &&L_VMI_SETFIELD,   &&L_VMI_SETINDEX,   &&L_VMI_FOREACH,    &&L_VMI_NEXT,
      &&L_VMI_JUMP,     &&L_VMI_JUMPIF,     &&L_VMI_JUMPIFNOT,  &&L_VMI_CALL,       &&L_VMI_RETNIL,
      &&L_VMI_RETURN,   &&L_VMI_LINE};
  static_assert(sizeof(kJump) / sizeof(kJump[0]) == VMI_COUNT, "one handler per instruction");
#endif
  const VMProgram* const program = fn->program;
  const VMInsn* const insns = program->insns;
  const s32* const words = fn->code;  // literal texts
  VarType* const R = VM::mpStack;
  // Calls made by this function restore the call stack before returning.
  VM::CallRecord* const record = VM::maCallStack + VM::mvCallStackPos;
  const VMInsn* in = insns;  // the running instruction
#if VM_THREADED_DISPATCH
  goto* kJump[in->op];
#else
vm_dispatch:
  switch (in->op) {
#endif
  vmcase(VMI_LOADNIL) {
    VM::SetNil(&R[in->a]);
    vmnext;
  }
  vmcase(VMI_LOADBOOL) {
    Put(&R[in->a], VM::TYPE_BOOL, in->k);
    vmnext;
  }
  vmcase(VMI_LOADNUMBER) {
    Put(&R[in->a], VM::TYPE_NUMBER, in->k);
    vmnext;
  }
  vmcase(VMI_LOADUSER) {
    Put(&R[in->a], VM::TYPE_USERDATA, in->k);
    vmnext;
  }
  vmcase(VMI_LOADSTRING) {
    Literal(words + in->k, in->t, &R[in->a], in);
    vmnext;
  }
  vmcase(VMI_MOVE) {
    CopyValue(&R[in->b], &R[in->a]);
    vmnext;
  }
  vmcase(VMI_GETGLOBAL) {
    const VarType* g = VMStore::RememberedGlobal(in->k);
    if (!g) g = VM::GetVar(in->k);
    if (g)
      R[in->a] = *g;
    else
      VM::SetNil(&R[in->a]);
    vmnext;
  }
  vmcase(VMI_SETGLOBAL) {
    // A plain value over a plain value locks and unlocks nothing: a copy,
    // as for table fields.
    const VarType& v = R[in->a];
    VarType* g = nullptr;
    if (!VMStore::IsObjectType(v.type) && !(g = VMStore::RememberedGlobal(in->k))) g = VM::GetVar(in->k);
    if (g && !VMStore::IsObjectType(g->type))
      CopyValue(g, &v);
    else
      VM::SetVar(in->k, &v);
    vmnext;
  }
  vmcase(VMI_COPYGLOBAL) {
    const VarType* g = VM::GetVar(in->k);
    VarType v{};  // nil with a defined payload: arithmetic on it stays deterministic
    if (g)
      v = *g;
    else
      VM::SetNil(&v);
    VM::SetVar(in->t, &v);
    vmnext;
  }
  // Arithmetic on numbers; any other operand is said and gives nil. The K
  // forms set the constant's register first, which the operand may share.
#define ARITH(NAME, OP)                                                               \
  vmcase(VMI_##NAME) {                                                                \
    ArithInto(R, in, Numbers(R[in->a], R[in->b]), F(R[in->a]) OP F(R[in->b]), false); \
    vmnext;                                                                           \
  }                                                                                   \
  vmcase(VMI_##NAME##K) {                                                             \
    Put(&R[in->b], VM::TYPE_NUMBER, in->k);                                           \
    ArithInto(R, in, R[in->a].type == VM::TYPE_NUMBER, F(R[in->a]) OP K(in), false);  \
    vmnext;                                                                           \
  }                                                                                   \
  vmcase(VMI_##NAME##_MOVE) {                                                         \
    ArithInto(R, in, Numbers(R[in->a], R[in->b]), F(R[in->a]) OP F(R[in->b]), true);  \
    vmnext;                                                                           \
  }                                                                                   \
  vmcase(VMI_##NAME##K_MOVE) {                                                        \
    Put(&R[in->b], VM::TYPE_NUMBER, in->k);                                           \
    ArithInto(R, in, R[in->a].type == VM::TYPE_NUMBER, F(R[in->a]) OP K(in), true);   \
    vmnext;                                                                           \
  }
  ARITH(ADD, +)
  ARITH(SUB, -)
  ARITH(MUL, *)
  ARITH(DIV, /)
#undef ARITH
  vmcase(VMI_CONCAT) {
    Concat(&R[in->a], &R[in->b], &R[in->c], in);
    vmnext;
  }
  vmcase(VMI_CONCATK) {
    // The literal's register is written as its load writes it; its text is
    // joined from the instruction, not read back through the register.
    const char* text = reinterpret_cast<const char*>(words + in->k);
    if (Literal(words + in->k, in->t, &R[in->b], in))
      ConcatText(&R[in->a], text, in->t, &R[in->c], in);
    else
      Concat(&R[in->a], &R[in->b], &R[in->c], in);
    vmnext;
  }
  vmcase(VMI_NOT) {
    Put(&R[in->b], VM::TYPE_BOOL, !VM::GetAsBool(&R[in->a]));
    vmnext;
  }
// Branches on c, the instruction's comparison result, writing it where the
// flags ask.
#define BRANCH(c)                                                                                           \
  do {                                                                                                      \
    const bool taken = (c) == ((in->flags & VMI_SENSE) != 0);                                               \
    if (in->flags & (taken ? VMI_WRITE_TAKEN : VMI_WRITE_NEXT)) Put(&R[in->c], VM::TYPE_BOOL, (c) ? 1 : 0); \
    if (taken) vmjump(in->t);                                                                               \
    vmnext;                                                                                                 \
  } while (0)
  // Numbers are compared here; texts and mixed types by the value rules.
  // A compare-and-branch writes its result only on the ways out where it
  // may be read; its K form sets the constant's register first, and reads
  // the number from the instruction, not back from the register it has just
  // stored (which would wait for the store). kexpr is expr with b that
  // number.
#define COMPARE(NAME, expr, kexpr)                 \
  vmcase(VMI_##NAME) {                             \
    const VarType* a = &R[in->a];                  \
    const VarType* b = &R[in->b];                  \
    Put(&R[in->c], VM::TYPE_BOOL, (expr) ? 1 : 0); \
    vmnext;                                        \
  }                                                \
  vmcase(VMI_##NAME##K_JUMP) {                     \
    Put(&R[in->b], VM::TYPE_NUMBER, in->k);        \
    const VarType* a = &R[in->a];                  \
    const VarType* b = &R[in->b];                  \
    const bool c = (kexpr);                        \
    BRANCH(c);                                     \
  }                                                \
  vmcase(VMI_##NAME##_JUMP) {                      \
    const VarType* a = &R[in->a];                  \
    const VarType* b = &R[in->b];                  \
    const bool c = (expr);                         \
    BRANCH(c);                                     \
  }
#define NUMBERS (a->type == VM::TYPE_NUMBER && b->type == VM::TYPE_NUMBER)
#define FA F(*a)
#define FB F(*b)
#define KB K(in)
  COMPARE(EQ, NUMBERS ? FA == FB : VM::Equal(a, b), a->type == VM::TYPE_NUMBER ? FA == KB : VM::Equal(a, b))
  COMPARE(NE, NUMBERS ? !(FA == FB) : !VM::Equal(a, b), a->type == VM::TYPE_NUMBER ? !(FA == KB) : !VM::Equal(a, b))
  COMPARE(LT, !VMStore::IsText(a->type) ? FA < FB : TextLess(a, b, in),
          !VMStore::IsText(a->type) ? FA < KB : TextLess(a, b, in))
  COMPARE(GT, !VMStore::IsText(a->type) ? FA > FB : TextGreater(a, b, in),
          !VMStore::IsText(a->type) ? FA > KB : TextGreater(a, b, in))
  COMPARE(AND, VM::GetAsBool(a) && VM::GetAsBool(b), VM::GetAsBool(a) && VM::GetAsBool(b))
  COMPARE(OR, VM::GetAsBool(a) || VM::GetAsBool(b), VM::GetAsBool(a) || VM::GetAsBool(b))
#undef KB
#undef FB
#undef FA
#undef NUMBERS
#undef COMPARE
  // The step of a numeric for, then its loop's test, which compares the
  // counter just stepped (a number) with its limit.
#define FORLOOP(NAME, OP)                                                                                           \
  vmcase(VMI_FORLOOP_##NAME) {                                                                                      \
    if ((in->flags & (VMI_ONE_BODY | VMI_READ_BODY)) && LoopEnds(insns, in, R) && BodyTakesNumbers(insns, in, R)) { \
      in = in->flags & VMI_ONE_BODY ? RunOneBodyLoop(insns, in, R) : RunReadBodyLoop(insns, in, R);                 \
      vmjump(in - insns);                                                                                           \
    }                                                                                                               \
    VM_ANSWER_RUNNING(fn, record, in);                                                                              \
    Put(&R[in->b], VM::TYPE_NUMBER, in->k);                                                                         \
    if (__builtin_expect(R[in->a].type != VM::TYPE_NUMBER, 0)) {                                                    \
      /* the step's sum is nil; the test reads it as the words would */                                             \
      NotNumbers(&R[in->a], &R[in->b], &R[in->c], nullptr, in);                                                     \
      vmjump(in->t);                                                                                                \
    }                                                                                                               \
    const float v = F(R[in->a]) + K(in);                                                                            \
    Put(&R[in->c], VM::TYPE_NUMBER, VM::FloatBits(v));                                                              \
    in = insns + in->t;                                                                                             \
    const bool c = v OP F(R[in->b]);                                                                                \
    BRANCH(c);                                                                                                      \
  }
  FORLOOP(LT, <)
  FORLOOP(GT, >)
#undef FORLOOP
#undef BRANCH
  vmcase(VMI_NEWTABLE) {
    LineOf(in);  // the store may be out
    VM::SetTable(&R[in->a], VM::NewTable(nullptr));
    vmnext;
  }
  vmcase(VMI_GETFIELD) {
    GetEntry(&R[in->a], in->k, &R[in->b], in);
    vmnext;
  }
  vmcase(VMI_GETINDEX) {
    if (__builtin_expect(IsKey(&R[in->b]), 1)) {
      const u32 key = IndexKey(&R[in->b]);
      GetEntry(&R[in->a], key, &R[in->c], in);
    } else {
      GetEntry(&R[in->a], BadKey(&R[in->b], in), &R[in->c], in);
    }
    vmnext;
  }
  vmcase(VMI_SETFIELD) {
    SetEntry(&R[in->a], in->k, &R[in->b], in);
    vmnext;
  }
  vmcase(VMI_SETINDEX) {
    if (__builtin_expect(IsKey(&R[in->b]), 1)) {
      const u32 key = IndexKey(&R[in->b]);
      SetEntry(&R[in->a], key, &R[in->c], in);
    } else {
      SetEntry(&R[in->a], BadKey(&R[in->b], in), &R[in->c], in);
    }
    vmnext;
  }
  vmcase(VMI_FOREACH) {
    LineOf(in);  // the store may be out of objects
    ForEach(in->a, &R[in->b], in->c, in);
    vmnext;
  }
  vmcase(VMI_NEXT) {
    VM::TableGetNext(in->a, in->b);
    vmnext;
  }
  vmcase(VMI_JUMP) { vmjump(in->t); }
  vmcase(VMI_JUMPIF) {
    if (VM::GetAsBool(&R[in->a])) vmjump(in->t);
    vmnext;
  }
  vmcase(VMI_JUMPIFNOT) {
    if (!VM::GetAsBool(&R[in->a])) vmjump(in->t);
    vmnext;
  }
  vmcase(VMI_CALL) {
    // The callee may read its caller's line.
    if (program->lines) record->line = program->lines[in - insns];
    const VarType* callee = &R[in->a];
    const int result = static_cast<s32>(in->k);
    VMObject* f = callee->type == VM::TYPE_FUNCTION ? VMStore::Resolve(callee->payload) : nullptr;
    if (f && f->kind == VM::KIND_FUNCTION)
      Enter(f, in->b, in->c, result, true);
    else
      CallValue(callee, in->b, in->c, result);
    // Past the call its line no longer holds: a message said later in this
    // function without its own line names none rather than a wrong one.
    if (program->lines) record->line = -1;
    vmnext;
  }
  vmcase(VMI_RETNIL) {
    if (resultSlot != -1) VM::SetNil(&VM::maFullStack[resultSlot]);
    return;
  }
  vmcase(VMI_RETURN) {
    // The result is mostly what arithmetic has just written as two halves.
    if (resultSlot != -1) {
      u32 head, payload;
      __builtin_memcpy(&head, &R[in->a], 4);
      __builtin_memcpy(&payload, &R[in->a].payload, 4);
      __builtin_memcpy(&VM::maFullStack[resultSlot], &head, 4);
      __asm__("" : : "r"(head) : "memory");
      __builtin_memcpy(&VM::maFullStack[resultSlot].payload, &payload, 4);
    }
    return;
  }
  vmcase(VMI_LINE) {
    record->line = static_cast<s32>(in->k);
    vmnext;
  }
#if !VM_THREADED_DISPATCH
  default:
    return;  // translation makes no other operation
}
#endif
}

bool VM::AskRunning(Running* out, int waitMs) {
  gRunningAsked.store(true, std::memory_order_relaxed);
  for (int waited = 0; gRunningAsked.load(std::memory_order_acquire); ++waited) {
    if (waited >= waitMs) return false;
    usleep(1000);
  }
  *out = gRunning;
  return true;
}

void VM::Call(VMObject* function, int frameOffset, int nargs, int resultSlot) {
  VMInterp::Enter(function, frameOffset, nargs, resultSlot, false);
}

void VM::Call(unsigned name, int frameOffset, int nargs, int resultSlot) {
  const VarType* g = GetVar(name);
  if (g && g->type == TYPE_FUNCTION)
    if (VMObject* f = ValueObject(g)) Call(f, frameOffset, nargs, resultSlot);
}

#undef VM_ANSWER_RUNNING
