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
    if (v->type == VM::TYPE_STRING)
      if (const VMObject* s = VM::ValueObject(v)) return s->text;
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

// Dispatch of one operation. A switch over the 8-bit operation compiles to
// one jump table.
#define vmdispatch(o) switch (o)
#define vmcase(op) case op:
#define vmbreak break

void VMInterp::Run(const VM::FunctionRecord* fn, int resultSlot) {
  const s32* const code = fn->code;
  VarType* const R = VM::mpStack;
  int pc = 0;
  for (;;) {
    const u32 w = static_cast<u32>(code[pc++]);
    vmdispatch(VMWord_Op(w)) {
      vmcase(VMOP_LOADNIL) {
        VM::SetNil(&R[VMWord_A24(w)]);
        vmbreak;
      }
      vmcase(VMOP_LOADBOOL) {
        VM::SetBool(&R[VMWord_A(w)], VMWord_B16(w));
        vmbreak;
      }
      vmcase(VMOP_LOADNUMBER) {
        VM::Set(&R[VMWord_A24(w)], VM::TYPE_NUMBER, static_cast<u32>(code[pc++]));
        vmbreak;
      }
      vmcase(VMOP_LOADSTRING) {
        Literal(code + pc, &R[VMWord_A24(w)]);
        pc += VMWord_StringWords(static_cast<int>(std::strlen(reinterpret_cast<const char*>(code + pc))));
        vmbreak;
      }
      vmcase(VMOP_LOADUSER) {
        VM::SetUserdata(&R[VMWord_A24(w)], static_cast<u32>(code[pc++]));
        vmbreak;
      }
      vmcase(VMOP_MOVE) {
        R[VMWord_B16(w)] = R[VMWord_A(w)];
        vmbreak;
      }
      vmcase(VMOP_GETGLOBAL) {
        const VarType* g = VM::GetVar(static_cast<u32>(code[pc++]));
        if (g)
          R[VMWord_A24(w)] = *g;
        else
          VM::SetNil(&R[VMWord_A24(w)]);
        vmbreak;
      }
      vmcase(VMOP_SETGLOBAL) {
        VM::SetVar(static_cast<u32>(code[pc++]), &R[VMWord_A24(w)]);
        vmbreak;
      }
      vmcase(VMOP_COPYGLOBAL) {
        const VarType* g = VM::GetVar(static_cast<u32>(code[pc]));
        VarType v{};  // nil with a defined payload: arithmetic on it stays deterministic
        if (g)
          v = *g;
        else
          VM::SetNil(&v);
        VM::SetVar(static_cast<u32>(code[pc + 1]), &v);
        pc += 2;
        vmbreak;
      }
#define ARITH(op, expr)                                                      \
  vmcase(op) {                                                               \
    const float a = VM::AsFloat(R[VMWord_A(w)].payload);                     \
    const float b = VM::AsFloat(R[VMWord_B(w)].payload);                     \
    VM::SetNumber(&R[VMWord_C8(w)], expr);                                   \
    vmbreak;                                                                 \
  }
      ARITH(VMOP_ADD, a + b)
      ARITH(VMOP_SUB, a - b)
      ARITH(VMOP_MUL, a * b)
      ARITH(VMOP_DIV, a / b)
#undef ARITH
      vmcase(VMOP_CONCAT) {
        Concat(&R[VMWord_A(w)], &R[VMWord_B(w)], &R[VMWord_C8(w)]);
        vmbreak;
      }
      vmcase(VMOP_NOT) {
        VM::SetBool(&R[VMWord_B16(w)], !VM::GetAsBool(&R[VMWord_A(w)]));
        vmbreak;
      }
#define COMPARE(op, expr)                                                    \
  vmcase(op) {                                                               \
    const VarType* a = &R[VMWord_A(w)];                                      \
    const VarType* b = &R[VMWord_B(w)];                                      \
    VM::SetBool(&R[VMWord_C8(w)], (expr) ? 1 : 0);                           \
    vmbreak;                                                                 \
  }
      COMPARE(VMOP_EQ, VM::Equal(a, b))
      COMPARE(VMOP_NE, !VM::Equal(a, b))
      COMPARE(VMOP_LT, VM::Less(a, b))
      COMPARE(VMOP_GT, VM::Greater(a, b))
      COMPARE(VMOP_AND, VM::GetAsBool(a) && VM::GetAsBool(b))
      COMPARE(VMOP_OR, VM::GetAsBool(a) || VM::GetAsBool(b))
#undef COMPARE
      vmcase(VMOP_NEWTABLE) {
        VM::SetTable(&R[VMWord_A24(w)], VM::NewTable(nullptr));
        vmbreak;
      }
      vmcase(VMOP_GETFIELD) {
        GetField(&R[VMWord_A(w)], static_cast<u32>(code[pc++]), &R[VMWord_B16(w)]);
        vmbreak;
      }
      vmcase(VMOP_GETINDEX) {
        GetField(&R[VMWord_A(w)], VM::MakeTableKey(&R[VMWord_B(w)]), &R[VMWord_C8(w)]);
        vmbreak;
      }
      vmcase(VMOP_SETFIELD) {
        SetField(&R[VMWord_A(w)], static_cast<u32>(code[pc++]), &R[VMWord_B16(w)]);
        vmbreak;
      }
      vmcase(VMOP_SETINDEX) {
        SetField(&R[VMWord_A(w)], VM::MakeTableKey(&R[VMWord_B(w)]), &R[VMWord_C8(w)]);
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
        pc = VMWord_A24(w);
        vmbreak;
      }
      vmcase(VMOP_JUMPIF) {
        if (VM::GetAsBool(&R[VMWord_A(w)])) pc = VMWord_B16(w);
        vmbreak;
      }
      vmcase(VMOP_JUMPIFNOT) {
        if (!VM::GetAsBool(&R[VMWord_A(w)])) pc = VMWord_B16(w);
        vmbreak;
      }
      vmcase(VMOP_CALL) {
        CallValue(&R[VMWord_A(w)], static_cast<int>(VMWord_B(w)), static_cast<int>(VMWord_C(w)), code[pc++]);
        vmbreak;
      }
      vmcase(VMOP_RETNIL) {
        if (resultSlot != -1) VM::SetNil(&VM::maFullStack[resultSlot]);
        return;
      }
      vmcase(VMOP_RETURN) {
        if (resultSlot != -1) VM::maFullStack[resultSlot] = R[VMWord_A24(w)];
        return;
      }
      vmcase(VMOP_LINE) {
        VM::maCallStack[VM::mvCallStackPos].line = VMWord_A24(w);
        vmbreak;
      }
      default:
        vmbreak;  // no-op, and operations 36 to 255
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
