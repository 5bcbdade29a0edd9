// Syntax tree of one script file. The parser builds it; afterwards each node
// emits the intermediate operations that compute it (CreateIntermediate).
#pragma once
#include "core/DynArray.h"
#include "script/IntermediateCode.h"

// Nodes come from the current heap; a node that could not be made is null and
// the grammar then drops what it would have held.
class SyntaxTreeNode {
 public:
  MEM_CLASS_ALLOC

  virtual ~SyntaxTreeNode() {}
  virtual void Print(const char* indent) = 0;
  // An expression returns the symbol holding its value; a variable that is an
  // assignment target stores symbol into itself and returns null.
  virtual Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol);
  virtual void AddNode(SyntaxTreeNode* node);
  // False when memory is short.
  virtual bool AddSymbol(Symbol* symbol);
  virtual SymbolSpan GetSymbols();
  virtual void SetNumRets(int count);
  virtual int GetNumNodes();
  virtual void SetLocals(int count, Symbol** locals);

  int line = -1;                           // statements: the source line of their line marker
  int depth = 1;                           // levels of the subtree below and including this node
  SyntaxTreeNode* pNextSibling = nullptr;  // the list that holds this node

 protected:
  void Above(SyntaxTreeNode* child) {
    if (child && child->depth >= depth) depth = child->depth + 1;
  }
};

// ---- Lists ------------------------------------------------------------------

class NodeListNode : public SyntaxTreeNode {
 public:
  ~NodeListNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void AddNode(SyntaxTreeNode* node) override;
  int GetNumNodes() override { return m_count; }
  SyntaxTreeNode* GetFirst() const { return m_head; }

 protected:
  void PrintChildren(const char* indent);
  SyntaxTreeNode* m_head = nullptr;
  SyntaxTreeNode* m_tail = nullptr;
  int m_count = 0;
};

class ProgramNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

class StatementListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
};

class CaseBlockListNode : public NodeListNode {};

class ExpListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

class TableInitListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

class ParamListNode : public SyntaxTreeNode {
 public:
  ~ParamListNode() override;
  void Print(const char* indent) override;
  bool AddSymbol(Symbol* symbol) override;
  SymbolSpan GetSymbols() override;

 private:
  DynArray* m_symbols = nullptr;  // of Symbol*, made by the first symbol
};

// ---- Functions and statements ---------------------------------------------------

class FunctionNode : public SyntaxTreeNode {
 public:
  static const int kMaxLocals = 64;

  FunctionNode(Symbol* name, SyntaxTreeNode* params, SyntaxTreeNode* body);
  ~FunctionNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void SetLocals(int count, Symbol** locals) override;

 private:
  Symbol* m_name;
  SyntaxTreeNode* m_params;
  SyntaxTreeNode* m_body;
  Symbol* m_locals[kMaxLocals] = {};
  int m_nLocals = 0;
};

class AssignStatementNode : public SyntaxTreeNode {
 public:
  AssignStatementNode(SyntaxTreeNode* target, SyntaxTreeNode* source) : m_target(target), m_source(source) {
    Above(target);
    Above(source);
  }
  ~AssignStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* m_target;
  SyntaxTreeNode* m_source;
};

class IfStatementNode : public SyntaxTreeNode {
 public:
  IfStatementNode(SyntaxTreeNode* condition, SyntaxTreeNode* thenList, SyntaxTreeNode* elsePart)
      : m_condition(condition), m_then(thenList), m_else(elsePart) {
    Above(condition);
    Above(thenList);
    Above(elsePart);
  }
  ~IfStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* m_condition;
  SyntaxTreeNode* m_then;
  SyntaxTreeNode* m_else;  // a statement list, a nested if, or null
};

class WhileStatementNode : public SyntaxTreeNode {
 public:
  WhileStatementNode(SyntaxTreeNode* condition, SyntaxTreeNode* body) : m_condition(condition), m_body(body) {
    Above(condition);
    Above(body);
  }
  ~WhileStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* m_condition;
  SyntaxTreeNode* m_body;
};

class RepeatStatementNode : public SyntaxTreeNode {
 public:
  RepeatStatementNode(SyntaxTreeNode* body, SyntaxTreeNode* condition) : m_body(body), m_condition(condition) {
    Above(body);
    Above(condition);
  }
  ~RepeatStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* m_body;
  SyntaxTreeNode* m_condition;
};

class ForStatementNode : public SyntaxTreeNode {
 public:
  ForStatementNode(Symbol* index, Symbol* maxIndex, SyntaxTreeNode* start, SyntaxTreeNode* end, SyntaxTreeNode* body)
      : m_index(index), m_maxIndex(maxIndex), m_start(start), m_end(end), m_body(body) {
    Above(start);
    Above(end);
    Above(body);
  }
  ~ForStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  Symbol* m_index;
  Symbol* m_maxIndex;  // hidden local holding the end value
  SyntaxTreeNode* m_start;
  SyntaxTreeNode* m_end;
  SyntaxTreeNode* m_body;
};

class ForEachStatementNode : public SyntaxTreeNode {
 public:
  ForEachStatementNode(Symbol* value, Symbol* iterator, SyntaxTreeNode* table, SyntaxTreeNode* body)
      : m_value(value), m_iterator(iterator), m_table(table), m_body(body) {
    Above(table);
    Above(body);
  }
  ~ForEachStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  Symbol* m_value;
  Symbol* m_iterator;  // hidden local
  SyntaxTreeNode* m_table;
  SyntaxTreeNode* m_body;
};

class SwitchStatementNode : public SyntaxTreeNode {
 public:
  SwitchStatementNode(SyntaxTreeNode* value, SyntaxTreeNode* cases, Symbol* hidden)
      : m_value(value), m_cases(cases), m_hidden(hidden) {
    Above(value);
    Above(cases);
  }
  ~SwitchStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* m_value;
  SyntaxTreeNode* m_cases;
  Symbol* m_hidden;  // hidden local holding the switch value
};

class CaseBlockNode : public SyntaxTreeNode {
 public:
  CaseBlockNode(SyntaxTreeNode* value, SyntaxTreeNode* body) : m_value(value), m_body(body) {
    Above(value);
    Above(body);
  }
  ~CaseBlockNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* m_value;
  SyntaxTreeNode* m_body;
};

class ReturnStatementNode : public SyntaxTreeNode {
 public:
  explicit ReturnStatementNode(SyntaxTreeNode* value) : m_value(value) { Above(value); }
  ~ReturnStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* m_value;  // may be null
};

// ---- Calls and variables --------------------------------------------------------

// A method call shares its object node with the callee (a table index of the
// object), which owns it.
class FunctionCallNode : public SyntaxTreeNode {
 public:
  FunctionCallNode(SyntaxTreeNode* callee, SyntaxTreeNode* object, SyntaxTreeNode* args)
      : m_callee(callee), m_object(object), m_args(args) {
    Above(callee);
    Above(object);
    Above(args);
  }
  ~FunctionCallNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void SetNumRets(int count) override { m_numRets = count; }

 private:
  SyntaxTreeNode* m_callee;
  SyntaxTreeNode* m_object;  // not owned
  SyntaxTreeNode* m_args;
  int m_numRets = 0;
};

class IdentifierVarNode : public SyntaxTreeNode {
 public:
  explicit IdentifierVarNode(Symbol* symbol) : m_symbol(symbol) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void SetNumRets(int count) override { m_numRets = count; }

 private:
  Symbol* m_symbol;
  int m_numRets = 0;
};

class TableIndexVarNode : public SyntaxTreeNode {
 public:
  TableIndexVarNode(SyntaxTreeNode* table, SyntaxTreeNode* index) : m_table(table), m_index(index) {
    Above(table);
    Above(index);
  }
  TableIndexVarNode(SyntaxTreeNode* table, Symbol* field) : m_table(table), m_field(field) { Above(table); }
  ~TableIndexVarNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void SetNumRets(int count) override { m_numRets = count; }

 private:
  SyntaxTreeNode* m_table;
  SyntaxTreeNode* m_index = nullptr;
  Symbol* m_field = nullptr;
  int m_numRets = 0;
};

// ---- Expressions --------------------------------------------------------------

class TableInitNode : public SyntaxTreeNode {
 public:
  TableInitNode(Symbol* field, SyntaxTreeNode* value) : m_field(field), m_value(value) { Above(value); }
  ~TableInitNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  Symbol* m_field;
  SyntaxTreeNode* m_value;
};

class NewTableExpNode : public SyntaxTreeNode {
 public:
  explicit NewTableExpNode(SyntaxTreeNode* inits) : m_inits(inits) { Above(inits); }
  ~NewTableExpNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* m_inits;
};

class NilExpNode : public SyntaxTreeNode {
 public:
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
};

class BoolExpNode : public SyntaxTreeNode {
 public:
  explicit BoolExpNode(int value) : m_value(value) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  int m_value;
};

// Number, string and userdata literals: the literal's symbol is the value.
class LiteralExpNode : public SyntaxTreeNode {
 public:
  explicit LiteralExpNode(Symbol* literal) : m_literal(literal) {}
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 protected:
  Symbol* m_literal;
};

class FloatExpNode : public LiteralExpNode {
 public:
  using LiteralExpNode::LiteralExpNode;
  void Print(const char* indent) override;
};

class StringExpNode : public LiteralExpNode {
 public:
  using LiteralExpNode::LiteralExpNode;
  void Print(const char* indent) override;
};

class UserdataExpNode : public LiteralExpNode {
 public:
  using LiteralExpNode::LiteralExpNode;
  void Print(const char* indent) override;
};

class NotExpNode : public SyntaxTreeNode {
 public:
  explicit NotExpNode(SyntaxTreeNode* operand) : m_operand(operand) { Above(operand); }
  ~NotExpNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* m_operand;
};

// Both operands are computed, left then right, before the operation: "and"
// and "or" do not short-circuit.
class BinaryOpExpNode : public SyntaxTreeNode {
 public:
  BinaryOpExpNode(int operation, const char* label, SyntaxTreeNode* left, SyntaxTreeNode* right)
      : m_operation(operation), m_label(label), m_left(left), m_right(right) {
    Above(left);
    Above(right);
  }
  ~BinaryOpExpNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  int m_operation;  // the intermediate operation
  const char* m_label;
  SyntaxTreeNode* m_left;
  SyntaxTreeNode* m_right;
};

#define BRASH_BINARY_NODE(Name, operation, label)                                                         \
  class Name : public BinaryOpExpNode {                                                                   \
   public:                                                                                                \
    Name(SyntaxTreeNode* left, SyntaxTreeNode* right) : BinaryOpExpNode(operation, label, left, right) {} \
  };
BRASH_BINARY_NODE(AddExpNode, INTOP_ADD, "Add expression")
BRASH_BINARY_NODE(SubExpNode, INTOP_SUB, "Sub expression")
BRASH_BINARY_NODE(MultExpNode, INTOP_MULT, "Mult expression")
BRASH_BINARY_NODE(DivideExpNode, INTOP_DIVIDE, "Divide expression")
BRASH_BINARY_NODE(ConcatExpNode, INTOP_CONCAT, "Concatenate expression")
BRASH_BINARY_NODE(EqualExpNode, INTOP_EQUAL, "Equal expression")
BRASH_BINARY_NODE(NotEqualExpNode, INTOP_NOTEQUAL, "Not Equal expression")
BRASH_BINARY_NODE(LessExpNode, INTOP_LESS, "Less expression")
BRASH_BINARY_NODE(GreaterExpNode, INTOP_GREATER, "Greater expression")
BRASH_BINARY_NODE(AndExpNode, INTOP_AND, "And expression")
BRASH_BINARY_NODE(OrExpNode, INTOP_OR, "Or expression")
#undef BRASH_BINARY_NODE

// ---- The tree -------------------------------------------------------------------

class SyntaxTree {
 public:
  MEM_CLASS_ALLOC

  SyntaxTree() = default;
  ~SyntaxTree() { Flush(); }
  SyntaxTree(const SyntaxTree&) = delete;
  SyntaxTree& operator=(const SyntaxTree&) = delete;
  void SetRootNode(SyntaxTreeNode* root);
  SyntaxTreeNode* GetRootNode() const { return m_root; }
  void CreateIntermediate(IntermediateCode* code);
  void Print();
  void Flush();

 private:
  SyntaxTreeNode* m_root = nullptr;
};
