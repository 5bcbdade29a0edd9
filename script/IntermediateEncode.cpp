// Frame slots and instruction words of one compiled function.
#include <cstring>

#include "core/Crc32.h"
#include "script/IntermediateCode.h"
#include "script/VMOpcodes.h"
#include "sdk/os/OS.h"

namespace {

const int kBufferWords = 11264;  // the encoder's work buffer: 45,056 bytes
const int kScratchSlots = 3;

// One encoding pass over a function's operations.
struct Encoder {
  IntermediateFunction* fn;
  u32* out;
  int count;            // words emitted so far (also past the buffer's end)
  int scratch;          // next scratch slot of the current operation
  bool record;          // second pass: record string literals
  const char* failure;  // first limit the function broke
  int* stringPos;       // the string literals recorded so far, kMaxStrings each
  int* stringLen;
};

void Fail(Encoder& e, const char* what) {
  if (!e.failure) e.failure = what;
}

void Word(Encoder& e, u32 word) {
  if (e.count < kBufferWords) {
    e.out[e.count] = word;
  } else {
    Fail(e, "is longer than 11264 words");
  }
  ++e.count;
}

// Register fields: A and B are 8 bits; C8 is read signed; B16 and A24 are
// wide enough for any slot that passed the 8-bit check.
int Reg8(Encoder& e, int slot) {
  if (slot < 0 || slot > 255) Fail(e, "needs more than 256 frame slots");
  return slot;
}

int Reg7(Encoder& e, int slot) {
  if (slot < 0 || slot > 127) Fail(e, "puts a result above frame slot 127");
  return slot;
}

u32 NameId(const Symbol* symbol) { return Ostvale::Crc32(symbol->GetName(), true).GetValue(); }

void LoadString(Encoder& e, const Symbol* literal, int slot) {
  const char* text = literal->text ? literal->text : "";
  int length = literal->textLength;
  Word(e, VMWord_MakeA24(VMOP_LOADSTRING, slot));
  if (e.record) {
    IntermediateFunction* fn = e.fn;
    if (fn->stringCount >= IntermediateFunction::kMaxStrings) {
      if (!e.failure) fn->tooManyStrings = true;
      Fail(e, "has more than 256 string literals");
    } else {
      e.stringPos[fn->stringCount] = e.count;
      e.stringLen[fn->stringCount] = length / 4;
      ++fn->stringCount;
    }
  }
  int words = VMWord_StringWords(length);
  for (int w = 0; w < words; ++w) {
    u8 bytes[4] = {0, 0, 0, 0};
    for (int b = 0; b < 4; ++b) {
      int i = w * 4 + b;
      if (i < length) bytes[b] = static_cast<u8>(text[i]);
    }
    u32 word;
    memcpy(&word, bytes, 4);  // the text in memory order, as the machine reads it
    Word(e, word);
  }
}

// Loads a value that has no slot of its own into slot.
void LoadInto(Encoder& e, const Symbol* symbol, int slot) {
  if (symbol && symbol->IsGlobalVar()) {
    Word(e, VMWord_MakeA24(VMOP_GETGLOBAL, slot));
    Word(e, NameId(symbol));
    return;
  }
  if (symbol && symbol->kind == SYMBOL_VARIABLE && symbol->constant) symbol = symbol->constant;
  switch (symbol ? symbol->kind : SYMBOL_NIL) {
    case SYMBOL_BOOL:
      Word(e, VMWord_AB16(VMOP_LOADBOOL, static_cast<u32>(Reg8(e, slot)), static_cast<s32>(symbol->value)));
      break;
    case SYMBOL_NUMBER:
      Word(e, VMWord_MakeA24(VMOP_LOADNUMBER, slot));
      Word(e, symbol->value);
      break;
    case SYMBOL_USERDATA:
      Word(e, VMWord_MakeA24(VMOP_LOADUSER, slot));
      Word(e, symbol->value);
      break;
    case SYMBOL_STRING:
      LoadString(e, symbol, slot);
      break;
    default:
      Word(e, VMWord_MakeA24(VMOP_LOADNIL, slot));
      break;
  }
}

// The slot an operand is read from: its own, or a scratch slot loaded first.
u32 Load(Encoder& e, const Symbol* symbol) {
  if (symbol && symbol->slot >= 0) return static_cast<u32>(Reg8(e, symbol->slot));
  int slot = e.scratch++;
  LoadInto(e, symbol, slot);
  return static_cast<u32>(Reg8(e, slot));
}

// The slot an operation writes: the symbol's own, or a scratch slot that
// Store then copies into the global (or drops, for a constant's name).
int Dest(Encoder& e, const Symbol* symbol) {
  if (symbol && symbol->slot >= 0) return symbol->slot;
  return e.scratch++;
}

void Store(Encoder& e, const Symbol* symbol, int slot) {
  if (!symbol || symbol->slot >= 0 || !symbol->IsGlobalVar()) return;
  Word(e, VMWord_MakeA24(VMOP_SETGLOBAL, slot));
  Word(e, NameId(symbol));
}

void EncodeAssign(Encoder& e, const Symbol* source, const Symbol* target) {
  if (!target) return;
  if (target->slot >= 0) {
    if (source && source->slot >= 0) {
      Word(e, VMWord_AB16(VMOP_MOVE, static_cast<u32>(Reg8(e, source->slot)), Reg8(e, target->slot)));
    } else {
      LoadInto(e, source, target->slot);
    }
  } else if (target->IsGlobalVar()) {
    u32 a = Load(e, source);
    Word(e, VMWord_MakeA24(VMOP_SETGLOBAL, static_cast<s32>(a)));
    Word(e, NameId(target));
  }
}

// R[B16] = op(R[A]).
void EncodeToB16(Encoder& e, u8 operation, const Symbol* a, const Symbol* dest) {
  u32 slotA = Load(e, a);
  int d = Dest(e, dest);
  Word(e, VMWord_AB16(operation, slotA, Reg8(e, d)));
  Store(e, dest, d);
}

// R[C8] = op(R[A], R[B]).
void EncodeToC8(Encoder& e, u8 operation, const Symbol* a, const Symbol* b, const Symbol* dest) {
  u32 slotA = Load(e, a);
  u32 slotB = Load(e, b);
  int d = Dest(e, dest);
  Word(e, VMWord_ABC(operation, slotA, slotB, Reg7(e, d)));
  Store(e, dest, d);
}

u8 VMOperation(int kind) {
  switch (kind) {
    case INTOP_ADD:
      return VMOP_ADD;
    case INTOP_SUB:
      return VMOP_SUB;
    case INTOP_MULT:
      return VMOP_MUL;
    case INTOP_DIVIDE:
      return VMOP_DIV;
    case INTOP_CONCAT:
      return VMOP_CONCAT;
    case INTOP_EQUAL:
      return VMOP_EQ;
    case INTOP_NOTEQUAL:
      return VMOP_NE;
    case INTOP_LESS:
      return VMOP_LT;
    case INTOP_GREATER:
      return VMOP_GT;
    case INTOP_AND:
      return VMOP_AND;
    case INTOP_OR:
      return VMOP_OR;
    case INTOP_JUMPIFTRUE:
      return VMOP_JUMPIF;
    default:
      return VMOP_JUMPIFNOT;
  }
}

void Encode(Encoder& e, const IntOpcode* op) {
  Symbol* const* s = op->symbols;
  switch (op->kind) {
    case INTOP_ASSIGN:
      EncodeAssign(e, s[0], s[1]);
      break;
    case INTOP_NOT:
      EncodeToB16(e, VMOP_NOT, s[0], s[1]);
      break;
    case INTOP_NEWTABLE: {
      int d = Dest(e, s[0]);
      Word(e, VMWord_MakeA24(VMOP_NEWTABLE, Reg8(e, d)));
      Store(e, s[0], d);
      break;
    }
    case INTOP_GETFIELD: {
      u32 a = Load(e, s[0]);
      int d = Dest(e, s[2]);
      Word(e, VMWord_AB16(VMOP_GETFIELD, a, Reg8(e, d)));
      Word(e, NameId(s[1]));
      Store(e, s[2], d);
      break;
    }
    case INTOP_SETFIELD: {
      u32 a = Load(e, s[0]);
      u32 v = Load(e, s[2]);
      Word(e, VMWord_AB16(VMOP_SETFIELD, a, static_cast<s32>(v)));
      Word(e, NameId(s[1]));
      break;
    }
    case INTOP_GETINDEX:
      EncodeToC8(e, VMOP_GETINDEX, s[0], s[1], s[2]);
      break;
    case INTOP_SETINDEX: {
      u32 a = Load(e, s[0]);
      u32 b = Load(e, s[1]);
      u32 c = Load(e, s[2]);
      Word(e, VMWord_ABC(VMOP_SETINDEX, a, b, Reg7(e, static_cast<int>(c))));
      break;
    }
    case INTOP_ITERSTART:
      EncodeToC8(e, VMOP_FOREACH, s[0], s[1], s[2]);
      break;
    case INTOP_ITERNEXT:
      EncodeToB16(e, VMOP_NEXT, s[0], s[1]);
      break;
    case INTOP_JUMP:
      Word(e, VMWord_MakeA24(VMOP_JUMP, op->target ? op->target->position : 0));
      break;
    case INTOP_JUMPIFTRUE:
    case INTOP_JUMPIFFALSE: {
      u32 a = Load(e, s[0]);
      Word(e, VMWord_AB16(VMOperation(op->kind), a, op->target ? op->target->position : 0));
      break;
    }
    case INTOP_CALL: {
      u32 a = Load(e, s[0]);
      Word(e, VMWord_ABC(VMOP_CALL, a, static_cast<u32>(Reg8(e, s[1]->slot)), op->value));
      Word(e, static_cast<u32>(Reg8(e, s[2]->slot)));
      break;
    }
    case INTOP_RETURN:
      if (s[0]) {
        Word(e, VMWord_MakeA24(VMOP_RETURN, static_cast<s32>(Load(e, s[0]))));
      } else {
        Word(e, VMWord_MakeA24(VMOP_RETNIL, 0));
      }
      break;
    case INTOP_LINE:
      Word(e, VMWord_MakeA24(VMOP_LINE, op->value < 0x7FFFFF ? op->value : 0x7FFFFF));
      break;
    case INTOP_LABEL:
      break;
    default:  // binary operations
      EncodeToC8(e, VMOperation(op->kind), s[0], s[1], s[2]);
      break;
  }
}

}  // namespace

// Parameters then locals take slots 0, 1, ...; then each temporary in the
// order the operations first use it; then three scratch slots; then the
// argument slots, where called functions' frames start.
int IntermediateFunction::AllocateStack(Symbol* const* args, int nArgs) {
  int slot = 0;
  for (int i = 0; i < paramCount + localCount; ++i) symbols[i]->slot = slot++;
  for (IntOpcode* op = head; op; op = op->next) {
    for (Symbol* symbol : op->symbols) {
      if (symbol && symbol->kind == SYMBOL_TEMP && symbol->slot < 0) symbol->slot = slot++;
    }
  }
  firstScratch = slot;
  frameSize = slot + kScratchSlots;
  for (int i = 0; i < nArgs; ++i) args[i]->slot = frameSize + i;
  return slot;
}

// Only the temporaries the operations name were given slots: resetting those,
// not the whole supply, keeps the cost with the function's size.
void IntermediateFunction::ReleaseStack(Symbol* const* args, int nArgs) {
  for (int i = 0; i < paramCount + localCount; ++i) symbols[i]->slot = -1;
  for (IntOpcode* op = head; op; op = op->next) {
    for (Symbol* symbol : op->symbols) {
      if (symbol && symbol->kind == SYMBOL_TEMP) symbol->slot = -1;
    }
  }
  for (int i = 0; i < nArgs; ++i) args[i]->slot = -1;
}

bool IntermediateFunction::Encode(u32* buffer, Symbol* const* args, int nArgs, bool* outOfMemory) {
  CompileArena_Free(code.words);
  code = CodeWords();
  codeLength = 0;
  stringCount = 0;
  failure = nullptr;
  tooManyStrings = false;
  CompileArena_Free(const_cast<int*>(stringPos));
  stringPos = stringLen = nullptr;
  AllocateStack(args, nArgs);
  int pos[kMaxStrings], len[kMaxStrings];  // only the first stringCount are set
  Encoder e{this, buffer, 0, 0, false, nullptr, pos, len};
  if (frameSize > 256) Fail(e, "needs more than 256 frame slots");
  for (int pass = 0; pass < 2 && !e.failure; ++pass) {
    e.count = 0;
    e.record = pass == 1;
    for (IntOpcode* op = head; op; op = op->next) {
      if (pass == 0) op->position = e.count;
      e.scratch = firstScratch;
      ::Encode(e, op);
    }
  }
  ReleaseStack(args, nArgs);
  if (e.failure) {
    failure = e.failure;
    stringCount = 0;
    return false;
  }
  code.words = static_cast<u32*>(CompileArena_Alloc(size_t(e.count) * 4u));
  int* strings = stringCount ? static_cast<int*>(CompileArena_Alloc(size_t(stringCount) * 2 * sizeof(int))) : nullptr;
  if (!code.words || (stringCount && !strings)) {
    *outOfMemory = true;
    stringCount = 0;
    return false;
  }
  memcpy(code.words, buffer, static_cast<size_t>(e.count) * 4u);
  if (stringCount) {
    memcpy(strings, pos, size_t(stringCount) * sizeof(int));
    memcpy(strings + stringCount, len, size_t(stringCount) * sizeof(int));
    stringPos = strings;
    stringLen = strings + stringCount;
  }
  code.count = e.count;
  codeLength = e.count;
  return true;
}

bool IntermediateFunction::Report(const char* fileName) const {
  if (!failure) return true;
  if (tooManyStrings) Compile_Say("Warning!!! This function will not be valid becuase it has too many strings!!\n");
  Compile_Report(fileName, line, "Compile error, function '%s' %s", GetName(), failure);
  return false;
}

// Encoding right after generating keeps the cost of the operations' cache
// misses out of the compile; what it prints waits for Compile.
void IntermediateCode::EncodeEnded(IntermediateFunction* function) {
  if (outOfMemory_ || function->invalid) return;
  if (!buffer_) buffer_ = static_cast<u32*>(CompileArena_Alloc(kBufferWords * 4u));
  if (buffer_)
    function->Encode(buffer_, args_, kMaxArgs, &outOfMemory_);
  else
    outOfMemory_ = true;
  // The functions encoded before the one that ran out still report.
  if (outOfMemory_) reportable_ = GetNumFunctions() - 1;
}

bool IntermediateCode::Compile() {
  CompileArena_Free(buffer_);
  buffer_ = nullptr;
  const int count = outOfMemory_ ? reportable_ : GetNumFunctions();
  bool ok = !outOfMemory_;
  for (int i = 0; i < count; ++i) {
    IntermediateFunction* function = GetFunction(i);
    if (function->invalid || !function->Report(fileName_)) ok = false;
  }
  return ok;
}
