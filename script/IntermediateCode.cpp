/*
 * Collects a script's operations function by function as the compiler walks its tree.
 * StartFunction opens a function, Add appends operations to it, and EndFunction files it in the
 * list, has it encoded and drops its operations. Temporaries and argument slots are shared symbols
 * made once in the constructor and handed out by counters. A failed allocation sets a flag that
 * stays set, so the walk can go on without checking each step.
 */
#include "script/IntermediateCode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Crc32.h"
#include "script/ScriptSites.h"
#include "sdk/os/OS.h"

namespace {
bool gCompileQuiet = false;
}  // namespace

void Compile_SetQuiet(bool quiet) { gCompileQuiet = quiet; }

void Compile_Say(const char* format, ...) {
  if (gCompileQuiet) return;
  // Longer text is cut to 319 characters, and that holds for a whole report too, its file name and
  // line number included.
  char text[320];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not read as a format
  // again.
  OSReport("%s", text);
}

void Compile_Report(const char* fileName, int line, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (fileName && fileName[0])
    Compile_Say("%s:%d: %s\n", fileName, line, text);
  else
    Compile_Say("line %d: %s\n", line, text);
}

IntermediateFunction::IntermediateFunction(Symbol* name, int params, int locals)
    : name(name), paramCount(params), localCount(locals) {}

IntermediateFunction* IntermediateFunction::Create(Symbol* name, SymbolSpan params, SymbolSpan locals) {
  IntermediateFunction* function = new IntermediateFunction(name, params.count, locals.count);
  if (!function) return nullptr;
  int count = params.count + locals.count;
  if (count == 0) return function;
  // One array holds the parameters and then the locals: with 2 and 3 of them, the locals start at
  // index 2. Only the pointers are copied; the destructor frees the array and not the symbols.
  function->symbols = static_cast<Symbol**>(CompileArena_Alloc(size_t(count) * sizeof(Symbol*)));
  if (!function->symbols) {
    delete function;
    return nullptr;
  }
  if (params.count) memcpy(function->symbols, params.items, static_cast<size_t>(params.count) * sizeof(Symbol*));
  if (locals.count)
    memcpy(function->symbols + params.count, locals.items, static_cast<size_t>(locals.count) * sizeof(Symbol*));
  return function;
}

IntermediateFunction::~IntermediateFunction() {
  IntOpcode* op = head;
  while (op) {
    // The link is read before the delete, which ends the operation's life.
    IntOpcode* next = op->next;
    delete op;
    op = next;
  }
  CompileArena_Free(symbols);
  CompileArena_Free(code.words);
  CompileArena_Free(const_cast<int*>(stringPos));  // the block holds both runs
}

void IntermediateFunction::Add(IntOpcode* op) {
  op->next = nullptr;
  if (tail) {
    tail->next = op;
  } else {
    head = op;
  }
  tail = op;
}

Symbol* IntermediateCode::NewCodeSymbol(const char* name, int kind, u32 value) {
  Symbol* symbol = Symbol::Create(name, kind, -1);
  if (!symbol) {
    // The caller carries on with a null symbol; deleting it later does nothing.
    outOfMemory_ = true;
    return nullptr;
  }
  symbol->value = value;
  return symbol;
}

IntermediateCode::IntermediateCode(const char* fileName) : fileName_(fileName) {
  char name[32];
  for (int i = 0; i < kMaxTemps; ++i) {
    Symbol_NumberedName(name, "_t", i);
    temps_[i] = NewCodeSymbol(name, SYMBOL_TEMP);
  }
  for (int i = 0; i < kMaxArgs; ++i) {
    Symbol_NumberedName(name, "_p", i);
    args_[i] = NewCodeSymbol(name, SYMBOL_PARAM, u32(i));  // its value: the argument's index
  }
  nil_ = NewCodeSymbol("_nil", SYMBOL_NIL);
  true_ = NewCodeSymbol("_true", SYMBOL_BOOL, 1);
  false_ = NewCodeSymbol("_false", SYMBOL_BOOL, 0);
  one_ = NewCodeSymbol("_one", SYMBOL_NUMBER, 0x3F800000u);  // 1.0f
}

IntermediateCode::~IntermediateCode() {
  // Everything below is then left where it lies, the functions and symbols included.
  if (leftToHeap_) return;
  CompileArena_Free(buffer_);
  delete current_;
  // The functions go before the list, whose release frees only its array of pointers.
  for (int i = 0; i < GetNumFunctions(); ++i) delete GetFunction(i);
  functions_.Release();
  for (Symbol* symbol : temps_) delete symbol;
  for (Symbol* symbol : args_) delete symbol;
  delete nil_;
  delete true_;
  delete false_;
  delete one_;
}

void IntermediateCode::StartFunction(Symbol* name, SymbolSpan params, SymbolSpan locals, int line) {
  // A function that was started but never ended is dropped here.
  delete current_;
  // Once memory has run out no further function is opened, and Add deletes the operations that
  // still arrive.
  current_ = outOfMemory_ ? nullptr : IntermediateFunction::Create(name, params, locals);
  if (current_)
    current_->line = line;
  else
    outOfMemory_ = true;
  line_ = line;
  tempCounter_ = 0;
  argCounter_ = 0;
}

void IntermediateCode::EndFunction() {
  if (!current_) return;
  IntermediateFunction* function = current_;
  current_ = nullptr;
  // On failure the list has not taken the function, so it is deleted here.
  if (!functions_.Add(function)) {
    outOfMemory_ = true;
    delete function;
    return;
  }
  EncodeEnded(function);
  // What it calls and hands to the game is read while its operations last.
  ScriptSites_Read(function, Ostvale::Crc32(fileName_ ? fileName_ : "").GetValue());
  // Its operations are done with: in the arena, the next function's take
  // their memory, still in the cache.
  if (CompileArena_IsOn()) {
    // The function outlives its operations, so its links are cleared before their memory is
    // released; its destructor would otherwise walk memory the next function has reused.
    function->head = function->tail = nullptr;
    CompileArena_ReleaseShort();
  }
}

void IntermediateCode::Add(IntOpcode* op) {
  // A null operation is one whose allocation failed. Others belong to this object from here on,
  // even when no function is open to take them.
  if (!op) {
    outOfMemory_ = true;
    return;
  }
  if (!current_) {
    delete op;
    return;
  }
  current_->Add(op);
  // A call uses up the arguments set so far: after one that took _p0 to _p2, the next argument is
  // _p0 again.
  if (op->kind == INTOP_CALL) argCounter_ = 0;
}

// Past the fixed supply the function is marked invalid and the last symbol is
// handed out, so the tree walk finishes and the encoder then refuses it.
void IntermediateCode::MarkTooMany(const char* what, int limit) {
  // Reported once for each function, however many more requests go over the limit.
  if (!current_ || current_->invalid) return;
  Compile_Report(fileName_, line_, "Compile error, function '%s' needs more than %d %s", current_->GetName(), limit,
                 what);
  current_->invalid = true;
}

Symbol* IntermediateCode::GetNewTemp() {
  if (tempCounter_ >= kMaxTemps) {
    MarkTooMany("temporaries in one statement", kMaxTemps);
    return temps_[kMaxTemps - 1];
  }
  return temps_[tempCounter_++];
}

Symbol* IntermediateCode::GetNewParam() {
  Symbol* param = GetCurrentParam();
  // The counter stops at the limit, so the request after the last slot is the first to mark the
  // function invalid.
  if (argCounter_ < kMaxArgs) ++argCounter_;
  return param;
}

// Gives the slot the next argument will take without using it up.
Symbol* IntermediateCode::GetCurrentParam() {
  if (argCounter_ >= kMaxArgs) {
    MarkTooMany("argument slots", kMaxArgs);
    return args_[kMaxArgs - 1];
  }
  return args_[argCounter_];
}
