// How each node of the syntax tree emits its intermediate operations.
#include "script/SyntaxTree.h"

static Symbol* Emit(SyntaxTreeNode* node, IntermediateCode* code, Symbol* symbol = nullptr) {
  return node ? node->CreateIntermediate(code, symbol) : nullptr;
}

static IntOpcode* NewLabel() { return new IntOpcode(INTOP_LABEL); }

Symbol* NodeListNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  for (SyntaxTreeNode* node = m_head; node && !code->IsOutOfMemory(); node = node->pNextSibling)
    node->CreateIntermediate(code, symbol);
  return nullptr;
}

Symbol* StatementListNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  for (SyntaxTreeNode* node = m_head; node && !code->IsOutOfMemory(); node = node->pNextSibling) {
    code->StartStatement();
    code->Add(new IntOpcode(INTOP_LINE, node->line, nullptr, nullptr, nullptr));
    node->CreateIntermediate(code, symbol);
  }
  return nullptr;
}

Symbol* FunctionNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  code->StartFunction(m_name, m_params->GetSymbols(), SymbolSpan{m_locals, m_nLocals});
  Emit(m_body, code);
  code->Add(new IntOpcode(INTOP_RETURN));
  code->EndFunction();
  return nullptr;
}

Symbol* AssignStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* value = Emit(m_source, code);
  Emit(m_target, code, value);
  return nullptr;
}

Symbol* IfStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* elseLabel = NewLabel();
  code->Add(new IntOpcode(INTOP_JUMPIFFALSE, elseLabel, Emit(m_condition, code)));
  Emit(m_then, code);
  if (m_else) {
    IntOpcode* endLabel = NewLabel();
    code->Add(new IntOpcode(INTOP_JUMP, endLabel, nullptr));
    code->Add(elseLabel);
    Emit(m_else, code);
    code->Add(endLabel);
  } else {
    code->Add(elseLabel);
  }
  return nullptr;
}

Symbol* WhileStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* top = NewLabel();
  IntOpcode* end = NewLabel();
  code->Add(top);
  code->Add(new IntOpcode(INTOP_JUMPIFFALSE, end, Emit(m_condition, code)));
  Emit(m_body, code);
  code->Add(new IntOpcode(INTOP_JUMP, top, nullptr));
  code->Add(end);
  return nullptr;
}

Symbol* RepeatStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* top = NewLabel();
  code->Add(top);
  Emit(m_body, code);
  code->Add(new IntOpcode(INTOP_JUMPIFFALSE, top, Emit(m_condition, code)));
  return nullptr;
}

Symbol* ForStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* start = Emit(m_start, code);
  Symbol* end = Emit(m_end, code);
  code->Add(new IntOpcode(INTOP_ASSIGN, start, m_index));
  code->Add(new IntOpcode(INTOP_ASSIGN, end, m_maxIndex));
  IntOpcode* top = NewLabel();
  IntOpcode* done = NewLabel();
  code->Add(top);
  Symbol* past = code->GetNewTemp();
  code->Add(new IntOpcode(INTOP_GREATER, m_index, m_maxIndex, past));
  code->Add(new IntOpcode(INTOP_JUMPIFTRUE, done, past));
  Emit(m_body, code);
  code->Add(new IntOpcode(INTOP_ADD, m_index, code->GetOne(), m_index));
  code->Add(new IntOpcode(INTOP_JUMP, top, nullptr));
  code->Add(done);
  return nullptr;
}

Symbol* ForEachStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* table = Emit(m_table, code);
  code->Add(new IntOpcode(INTOP_ITERSTART, m_iterator, table, m_value));
  IntOpcode* next = NewLabel();
  IntOpcode* done = NewLabel();
  code->Add(next);
  code->Add(new IntOpcode(INTOP_JUMPIFFALSE, done, m_iterator));
  Emit(m_body, code);
  code->Add(new IntOpcode(INTOP_ITERNEXT, m_iterator, m_value));
  code->Add(new IntOpcode(INTOP_JUMP, next, nullptr));
  code->Add(done);
  return nullptr;
}

Symbol* SwitchStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  code->Add(new IntOpcode(INTOP_ASSIGN, Emit(m_value, code), m_hidden));
  Emit(m_cases, code, m_hidden);
  return nullptr;
}

Symbol* CaseBlockNode::CreateIntermediate(IntermediateCode* code, Symbol* switchValue) {
  Symbol* value = Emit(m_value, code);
  Symbol* equal = code->GetNewTemp();
  code->Add(new IntOpcode(INTOP_EQUAL, value, switchValue, equal));
  IntOpcode* skip = NewLabel();
  code->Add(new IntOpcode(INTOP_JUMPIFFALSE, skip, equal));
  Emit(m_body, code);
  code->Add(skip);
  return nullptr;
}

Symbol* ReturnStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  code->Add(new IntOpcode(INTOP_RETURN, Emit(m_value, code)));
  return nullptr;
}

// Arguments go to consecutive argument slots from the current position; the
// callee's frame starts at the first, so its parameters are those slots.
// Nested calls inside the arguments use the slots after the ones taken so far.
// A method call computes its object twice, so a chain of method calls on call
// results doubles its work (and its temporaries) with every link: once the
// function has run out of temporaries the walk stops here rather than growing
// without bound.
Symbol* FunctionCallNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  if (code->IsInvalid()) return code->GetNil();
  int saved = code->GetParamCounter();
  Symbol* first = code->GetCurrentParam();
  int count = 0;
  if (m_object) {
    Symbol* object = Emit(m_object, code);
    code->Add(new IntOpcode(INTOP_ASSIGN, object, code->GetNewParam()));
    ++count;
  }
  for (SyntaxTreeNode* node = static_cast<NodeListNode*>(m_args)->GetFirst(); node; node = node->pNextSibling) {
    Symbol* arg = Emit(node, code);
    code->Add(new IntOpcode(INTOP_ASSIGN, arg, code->GetNewParam()));
    ++count;
  }
  Symbol* callee = Emit(m_callee, code);
  Symbol* result = code->GetNewTemp();
  code->Add(new IntOpcode(INTOP_CALL, count, callee, first, result));
  code->SetParamCounter(saved);
  return result;
}

Symbol* IdentifierVarNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  if (m_numRets) return m_symbol;
  code->Add(new IntOpcode(INTOP_ASSIGN, symbol, m_symbol));
  return nullptr;
}

Symbol* TableIndexVarNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  Symbol* table = Emit(m_table, code);
  if (m_numRets) {
    Symbol* result;
    if (m_field) {
      result = code->GetNewTemp();
      code->Add(new IntOpcode(INTOP_GETFIELD, table, m_field, result));
    } else {
      Symbol* key = Emit(m_index, code);
      result = code->GetNewTemp();
      code->Add(new IntOpcode(INTOP_GETINDEX, table, key, result));
    }
    return result;
  }
  if (m_field) {
    code->Add(new IntOpcode(INTOP_SETFIELD, table, m_field, symbol));
  } else {
    Symbol* key = Emit(m_index, code);
    code->Add(new IntOpcode(INTOP_SETINDEX, table, key, symbol));
  }
  return nullptr;
}

Symbol* TableInitNode::CreateIntermediate(IntermediateCode* code, Symbol* table) {
  code->Add(new IntOpcode(INTOP_SETFIELD, table, m_field, Emit(m_value, code)));
  return nullptr;
}

Symbol* NewTableExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* table = code->GetNewTemp();
  code->Add(new IntOpcode(INTOP_NEWTABLE, table));
  Emit(m_inits, code, table);
  return table;
}

Symbol* NilExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) { return code->GetNil(); }
Symbol* BoolExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) { return code->GetBool(m_value); }
Symbol* LiteralExpNode::CreateIntermediate(IntermediateCode*, Symbol*) { return m_literal; }

Symbol* NotExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* operand = Emit(m_operand, code);
  Symbol* result = code->GetNewTemp();
  code->Add(new IntOpcode(INTOP_NOT, operand, result));
  return result;
}

Symbol* BinaryOpExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* left = Emit(m_left, code);
  Symbol* right = Emit(m_right, code);
  Symbol* result = code->GetNewTemp();
  code->Add(new IntOpcode(m_operation, left, right, result));
  return result;
}
