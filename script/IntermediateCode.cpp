#include "script/IntermediateCode.h"

#include <cstdio>
#include <cstring>

IntermediateFunction::IntermediateFunction(Symbol* name, int params, int locals)
    : pName(name), nParams(params), nLocals(locals) {}

IntermediateFunction* IntermediateFunction::Create(Symbol* name, SymbolSpan params, SymbolSpan locals) {
  IntermediateFunction* function = new IntermediateFunction(name, params.count, locals.count);
  if (!function) return nullptr;
  int count = params.count + locals.count;
  if (count == 0) return function;
  function->apSymbols = static_cast<Symbol**>(_Mem_Alloc(static_cast<u32>(count * sizeof(Symbol*))));
  if (!function->apSymbols) {
    delete function;
    return nullptr;
  }
  if (params.count) memcpy(function->apSymbols, params.items, static_cast<size_t>(params.count) * sizeof(Symbol*));
  if (locals.count)
    memcpy(function->apSymbols + params.count, locals.items, static_cast<size_t>(locals.count) * sizeof(Symbol*));
  return function;
}

IntermediateFunction::~IntermediateFunction() {
  IntOpcode* op = pHead;
  while (op) {
    IntOpcode* next = op->next;
    delete op;
    op = next;
  }
  Mem_Free(apSymbols);
  Mem_Free(code.words);
}

void IntermediateFunction::Add(IntOpcode* op) {
  op->next = nullptr;
  if (pTail) {
    pTail->next = op;
  } else {
    pHead = op;
  }
  pTail = op;
}

Symbol* IntermediateCode::NewCodeSymbol(const char* name, int kind, u32 value) {
  Symbol* symbol = Symbol::Create(name, kind, -1);
  if (!symbol) {
    m_outOfMemory = true;
    return nullptr;
  }
  symbol->value = value;
  return symbol;
}

IntermediateCode::IntermediateCode() {
  char name[32];
  for (int i = 0; i < kMaxTemps; ++i) {
    Symbol_NumberedName(name, "_t", i);
    m_temps[i] = NewCodeSymbol(name, SYMBOL_TEMP);
  }
  for (int i = 0; i < kMaxArgs; ++i) {
    Symbol_NumberedName(name, "_p", i);
    m_args[i] = NewCodeSymbol(name, SYMBOL_PARAM);
  }
  m_nil = NewCodeSymbol("_nil", SYMBOL_NIL);
  m_true = NewCodeSymbol("_true", SYMBOL_BOOL, 1);
  m_false = NewCodeSymbol("_false", SYMBOL_BOOL, 0);
  m_one = NewCodeSymbol("_one", SYMBOL_NUMBER, 0x3F800000u);  // 1.0f
  m_functions = DynArray_New(sizeof(IntermediateFunction*));
  if (!m_functions) m_outOfMemory = true;
}

IntermediateCode::~IntermediateCode() {
  if (m_leftToHeap) return;
  Mem_Free(m_buffer);
  delete m_current;
  for (int i = 0; i < GetNumFunctions(); ++i) delete GetFunction(i);
  if (m_functions) DynArray_Delete(m_functions);
  for (Symbol* symbol : m_temps) delete symbol;
  for (Symbol* symbol : m_args) delete symbol;
  delete m_nil;
  delete m_true;
  delete m_false;
  delete m_one;
}

void IntermediateCode::StartFunction(Symbol* name, SymbolSpan params, SymbolSpan locals) {
  delete m_current;
  m_current = m_outOfMemory ? nullptr : IntermediateFunction::Create(name, params, locals);
  if (!m_current) m_outOfMemory = true;
  m_tempCounter = 0;
  m_argCounter = 0;
}

void IntermediateCode::EndFunction() {
  if (!m_current) return;
  IntermediateFunction* function = m_current;
  m_current = nullptr;
  if (!m_functions || !DynArray_Add(m_functions, &function)) {
    m_outOfMemory = true;
    delete function;
    return;
  }
  EncodeEnded(function);
}

void IntermediateCode::Add(IntOpcode* op) {
  if (!op) {
    m_outOfMemory = true;
    return;
  }
  if (!m_current) {
    delete op;
    return;
  }
  m_current->Add(op);
  if (op->kind == INTOP_CALL) m_argCounter = 0;
}

// Past the fixed supply the function is marked invalid and the last symbol is
// handed out, so the tree walk finishes and the encoder then refuses it.
void IntermediateCode::MarkTooMany(const char* what, int limit) {
  if (!m_current || m_current->bInvalid) return;
  printf("Compile error, function '%s' needs more than %d %s\n", m_current->GetName(), limit, what);
  m_current->bInvalid = true;
}

Symbol* IntermediateCode::GetNewTemp() {
  if (m_tempCounter >= kMaxTemps) {
    MarkTooMany("temporaries in one statement", kMaxTemps);
    return m_temps[kMaxTemps - 1];
  }
  return m_temps[m_tempCounter++];
}

Symbol* IntermediateCode::GetNewParam() {
  Symbol* param = GetCurrentParam();
  if (m_argCounter < kMaxArgs) ++m_argCounter;
  return param;
}

Symbol* IntermediateCode::GetCurrentParam() {
  if (m_argCounter >= kMaxArgs) {
    MarkTooMany("argument slots", kMaxArgs);
    return m_args[kMaxArgs - 1];
  }
  return m_args[m_argCounter];
}
