// How each node of the syntax tree emits its intermediate operations.
#include "script/SyntaxTree.h"

// Lets the nodes below emit optional parts without testing them. A null node adds no operations
// and gives a null symbol, the same result as a node that has no value to return.
static Symbol* Emit(SyntaxTreeNode* node, IntermediateCode* code, Symbol* symbol = nullptr) {
  return node ? node->CreateIntermediate(code, symbol) : nullptr;
}

static bool Contains(SymbolSpan span, const Symbol* symbol) {
  for (int i = 0; i < span.count; ++i)
    if (span.items[i] == symbol) return true;
  return false;
}

// A label marks the place where it is added, not where it is made, so a jump can name one that
// comes later in the code.
static IntOpcode* NewLabel() { return new IntOpcode(INTOP_LABEL); }

Symbol* NodeListNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  // Stops between members once memory has run out, so the rest of the tree is not walked in vain.
  for (SyntaxTreeNode* node = head_; node && !code->IsOutOfMemory(); node = node->nextSibling)
    node->CreateIntermediate(code, symbol);
  return nullptr;
}

Symbol* StatementListNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  for (SyntaxTreeNode* node = head_; node && !code->IsOutOfMemory(); node = node->nextSibling) {
    // Comes before the statement's own operations, so that they follow its line marker. An if held
    // directly as another if's else part does not pass through this loop and gets no marker of its
    // own.
    code->StartStatement(node->line);
    code->Add(new IntOpcode(INTOP_LINE, node->line, nullptr, nullptr, nullptr));
    node->CreateIntermediate(code, symbol);
  }
  return nullptr;
}

Symbol* FunctionNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  // Opens the function before any operation is added; the operations up to EndFunction are its
  // body.
  code->StartFunction(name_, params_->GetSymbols(), SymbolSpan{locals_, localCount_}, line);
  // A slot holds what an earlier call left in it: a name declared local
  // starts out nil, though it is local from the function's first statement
  // (a parameter declared local too: its slot is then the local's).
  for (int i = 0; i < localCount_; ++i)
    if ((declared_ >> i & 1) && !Contains(SymbolSpan{locals_, i}, locals_[i]))
      code->Add(new IntOpcode(INTOP_ASSIGN, code->GetNil(), locals_[i]));
  Emit(body_, code);
  // Ends a body that runs off its last statement. It is added even after an explicit return.
  code->Add(new IntOpcode(INTOP_RETURN));
  code->EndFunction();
  return nullptr;
}

Symbol* AssignStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  // The source is computed before the target's table and key, and its symbol is then handed to the
  // target to store.
  Symbol* value = Emit(source_, code);
  Emit(target_, code, value);
  return nullptr;
}

Symbol* IfStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* elseLabel = NewLabel();
  // Emit runs while the arguments are evaluated, before Add is entered, so the condition's
  // operations land ahead of the jump that tests them. The other jumps here rely on the same
  // order.
  code->Add(new IntOpcode(INTOP_JUMPIFFALSE, elseLabel, Emit(condition_, code)));
  Emit(then_, code);
  if (else_) {
    IntOpcode* endLabel = NewLabel();
    // Without this jump the then part would run on into the else part.
    code->Add(new IntOpcode(INTOP_JUMP, endLabel, nullptr));
    code->Add(elseLabel);
    Emit(else_, code);
    code->Add(endLabel);
  } else {
    code->Add(elseLabel);
  }
  return nullptr;
}

Symbol* WhileStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* top = NewLabel();
  IntOpcode* end = NewLabel();
  // Sits above the condition, so that the jump back computes it again.
  code->Add(top);
  code->Add(new IntOpcode(INTOP_JUMPIFFALSE, end, Emit(condition_, code)));
  Emit(body_, code);
  code->Add(new IntOpcode(INTOP_JUMP, top, nullptr));
  code->Add(end);
  return nullptr;
}

Symbol* RepeatStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* top = NewLabel();
  code->Add(top);
  Emit(body_, code);
  // Jumps back while the condition is false, so the loop ends once it holds.
  code->Add(new IntOpcode(INTOP_JUMPIFFALSE, top, Emit(condition_, code)));
  return nullptr;
}

Symbol* ForStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* start = Emit(start_, code);
  // Both bounds are computed before index_ is assigned, so calls and other operations in the end
  // expression run before the loop variable changes.
  Symbol* end = Emit(end_, code);
  code->Add(new IntOpcode(INTOP_ASSIGN, start, index_));
  // Keeps the limit in its own local, so it is computed once and the body cannot shift it by
  // changing a variable used in the end expression.
  code->Add(new IntOpcode(INTOP_ASSIGN, end, maxIndex_));
  IntOpcode* top = NewLabel();
  IntOpcode* done = NewLabel();
  code->Add(top);
  Symbol* past = code->GetNewTemp();
  // The limit is included. From 1 to 3 the body runs for 1, 2 and 3, and the index is 4 when the
  // test stops the loop; from 5 to 3 it does not run at all.
  code->Add(new IntOpcode(INTOP_GREATER, index_, maxIndex_, past));
  code->Add(new IntOpcode(INTOP_JUMPIFTRUE, done, past));
  Emit(body_, code);
  code->Add(new IntOpcode(INTOP_ADD, index_, code->GetOne(), index_));
  code->Add(new IntOpcode(INTOP_JUMP, top, nullptr));
  code->Add(done);
  return nullptr;
}

Symbol* ForEachStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* table = Emit(table_, code);
  code->Add(new IntOpcode(INTOP_ITERSTART, iterator_, table, value_));
  IntOpcode* next = NewLabel();
  IntOpcode* done = NewLabel();
  code->Add(next);
  // Tested before the first pass too, so an iterator that starts out false skips the body.
  code->Add(new IntOpcode(INTOP_JUMPIFFALSE, done, iterator_));
  Emit(body_, code);
  code->Add(new IntOpcode(INTOP_ITERNEXT, iterator_, value_));
  code->Add(new IntOpcode(INTOP_JUMP, next, nullptr));
  code->Add(done);
  return nullptr;
}

Symbol* SwitchStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  // Copied to the hidden local so that the value is computed once and a case body that changes the
  // original variable does not affect later comparisons.
  code->Add(new IntOpcode(INTOP_ASSIGN, Emit(value_, code), hidden_));
  Emit(cases_, code, hidden_);
  return nullptr;
}

// switchValue is the hidden local, passed on by the case list. With value 2 and cases 1, 2, 3, the
// first test skips its body, the second runs it, and control then goes on to the third test, which
// fails.
Symbol* CaseBlockNode::CreateIntermediate(IntermediateCode* code, Symbol* switchValue) {
  Symbol* value = Emit(value_, code);
  Symbol* equal = code->GetNewTemp();
  code->Add(new IntOpcode(INTOP_EQUAL, value, switchValue, equal));
  IntOpcode* skip = NewLabel();
  code->Add(new IntOpcode(INTOP_JUMPIFFALSE, skip, equal));
  Emit(body_, code);
  code->Add(skip);
  return nullptr;
}

Symbol* ReturnStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  // A return without a value passes a null symbol as the operand.
  code->Add(new IntOpcode(INTOP_RETURN, Emit(value_, code)));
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
  // Returns nil's symbol rather than null, so the enclosing node still has an operand to use.
  if (code->IsInvalid()) return code->GetNil();
  int saved = code->GetParamCounter();
  // Taken before any argument is emitted, because the position moves with each GetNewParam.
  Symbol* first = code->GetCurrentParam();
  int count = 0;
  if (object_) {
    Symbol* object = Emit(object_, code);
    code->Add(new IntOpcode(INTOP_ASSIGN, object, code->GetNewParam()));
    ++count;
  }
  for (SyntaxTreeNode* node = static_cast<NodeListNode*>(args_)->GetFirst(); node; node = node->nextSibling) {
    // The argument is computed before its slot is taken. In f(a, g(b)) starting at slot 0, a goes
    // to slot 0, b to slot 1 for the inner call, and g's result then replaces it in slot 1.
    Symbol* arg = Emit(node, code);
    code->Add(new IntOpcode(INTOP_ASSIGN, arg, code->GetNewParam()));
    ++count;
  }
  // Emitted while the argument slots are still held, so a call inside the callee expression uses
  // later slots and leaves the arguments intact.
  Symbol* callee = Emit(callee_, code);
  Symbol* result = code->GetNewTemp();
  code->Add(new IntOpcode(INTOP_CALL, count, callee, first, result));
  // Gives the slots back, so the next call at this level starts at the same position.
  code->SetParamCounter(saved);
  return result;
}

Symbol* IdentifierVarNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  // A read adds no operation: the caller's operation names the variable itself, not a copy.
  if (numRets_) return symbol_;
  code->Add(new IntOpcode(INTOP_ASSIGN, symbol, symbol_));
  return nullptr;
}

Symbol* TableIndexVarNode::CreateIntermediate(IntermediateCode* code, Symbol* symbol) {
  // The table is a read even when this node is an assignment target: in a.b.c = v, a.b is fetched
  // and only c is stored.
  Symbol* table = Emit(table_, code);
  if (numRets_) {
    Symbol* result;
    if (field_) {
      result = code->GetNewTemp();
      code->Add(new IntOpcode(INTOP_GETFIELD, table, field_, result));
    } else {
      Symbol* key = Emit(index_, code);
      result = code->GetNewTemp();
      code->Add(new IntOpcode(INTOP_GETINDEX, table, key, result));
    }
    return result;
  }
  if (field_) {
    code->Add(new IntOpcode(INTOP_SETFIELD, table, field_, symbol));
  } else {
    Symbol* key = Emit(index_, code);
    code->Add(new IntOpcode(INTOP_SETINDEX, table, key, symbol));
  }
  return nullptr;
}

Symbol* TableInitNode::CreateIntermediate(IntermediateCode* code, Symbol* table) {
  // The value is fully emitted before the store, so a nested table is filled before it is placed
  // in this one.
  code->Add(new IntOpcode(INTOP_SETFIELD, table, field_, Emit(value_, code)));
  return nullptr;
}

Symbol* NewTableExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  // The temporary must exist before the initializers run, since each of them stores into it. A
  // table with x = 1 and y = 2 gives one INTOP_NEWTABLE and two INTOP_SETFIELD on the same symbol.
  Symbol* table = code->GetNewTemp();
  code->Add(new IntOpcode(INTOP_NEWTABLE, table));
  Emit(inits_, code, table);
  return table;
}

Symbol* NilExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) { return code->GetNil(); }
Symbol* BoolExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) { return code->GetBool(value_); }
Symbol* LiteralExpNode::CreateIntermediate(IntermediateCode*, Symbol*) { return literal_; }

Symbol* NotExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* operand = Emit(operand_, code);
  Symbol* result = code->GetNewTemp();
  code->Add(new IntOpcode(INTOP_NOT, operand, result));
  return result;
}

Symbol* BinaryOpExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* left = Emit(left_, code);
  Symbol* right = Emit(right_, code);
  // Taken after both operands, so their temporaries come first. For a + b * c, the product goes to
  // one temporary, and the sum of a and that temporary goes to the next.
  Symbol* result = code->GetNewTemp();
  code->Add(new IntOpcode(operation_, left, right, result));
  return result;
}
