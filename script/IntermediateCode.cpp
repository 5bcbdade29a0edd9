#include "script/IntermediateCode.h"

#include <cstdio>

IntermediateFunction::IntermediateFunction(Symbol* name, const std::vector<Symbol*>* params,
                                           const std::vector<Symbol*>* locals)
    : pName(name),
      nParams(params ? static_cast<int>(params->size()) : 0),
      nLocals(locals ? static_cast<int>(locals->size()) : 0) {
  for (int i = 0; i < kMaxStrings; ++i) {
    aStringPos[i] = -1;
    aStringLen[i] = 0;
  }
  if (params) symbols.insert(symbols.end(), params->begin(), params->end());
  if (locals) symbols.insert(symbols.end(), locals->begin(), locals->end());
}

IntermediateFunction::~IntermediateFunction() {
  IntOpcode* op = pHead;
  while (op) {
    IntOpcode* next = op->next;
    delete op;
    op = next;
  }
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

static Symbol* NewCodeSymbol(const char* name, int kind, u32 value = 0) {
  Symbol* symbol = new Symbol(name, kind, -1);
  symbol->value = value;
  return symbol;
}

IntermediateCode::IntermediateCode() {
  char name[16];
  m_temps.reserve(kMaxTemps);
  for (int i = 0; i < kMaxTemps; ++i) {
    snprintf(name, sizeof name, "_t%d", i);
    m_temps.push_back(NewCodeSymbol(name, SYMBOL_TEMP));
  }
  m_args.reserve(kMaxArgs);
  for (int i = 0; i < kMaxArgs; ++i) {
    snprintf(name, sizeof name, "_p%d", i);
    m_args.push_back(NewCodeSymbol(name, SYMBOL_PARAM));
  }
  m_nil = NewCodeSymbol("_nil", SYMBOL_NIL);
  m_true = NewCodeSymbol("_true", SYMBOL_BOOL, 1);
  m_false = NewCodeSymbol("_false", SYMBOL_BOOL, 0);
  m_one = NewCodeSymbol("_one", SYMBOL_NUMBER, 0x3F800000u);  // 1.0f
}

IntermediateCode::~IntermediateCode() {
  delete m_current;
  for (IntermediateFunction* function : m_functions) delete function;
  for (Symbol* symbol : m_temps) delete symbol;
  for (Symbol* symbol : m_args) delete symbol;
  delete m_nil;
  delete m_true;
  delete m_false;
  delete m_one;
}

void IntermediateCode::StartFunction(Symbol* name, const std::vector<Symbol*>* params,
                                     const std::vector<Symbol*>* locals) {
  delete m_current;
  m_current = new IntermediateFunction(name, params, locals);
  m_tempCounter = 0;
  m_argCounter = 0;
}

void IntermediateCode::EndFunction() {
  if (!m_current) return;
  m_functions.push_back(m_current);
  m_current = nullptr;
}

void IntermediateCode::Add(IntOpcode* op) {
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
  return m_temps[static_cast<size_t>(m_tempCounter++)];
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
  return m_args[static_cast<size_t>(m_argCounter)];
}
