// Syntax tree of one script file. The parser builds it; afterwards each node
// emits the intermediate operations that compute it (CreateIntermediate).
#pragma once
#include "script/IntermediateCode.h"

// Nodes come from the current heap; a node that could not be made is null and
// the grammar then drops what it would have held.
class SyntaxTreeNode {
 public:
  COMPILE_CLASS_ALLOC

  virtual ~SyntaxTreeNode() {}
  // indent is the text put in front of the lines this node writes; children get a longer copy of
  // it.
  virtual void Print(const char* indent) = 0;
  // An expression returns the symbol holding its value; a variable that is an
  // assignment target stores symbol into itself and returns null.
  virtual Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol);
  // A list takes ownership of node, and the base version ignores it.
  virtual void AddNode(SyntaxTreeNode* node);
  // False when memory is short.
  virtual bool AddSymbol(Symbol* symbol);
  // The span borrows the node's storage, so the caller must not free it or keep it after the node
  // is gone.
  virtual SymbolSpan GetSymbols();
  // Tells a variable node whether its value is wanted: nonzero makes it emit a read, and 0, the
  // starting state, makes it an assignment target. It has to be set before CreateIntermediate
  // runs, because that is where the choice is made.
  virtual void SetNumRets(int count);
  virtual int GetNumNodes();
  // declared: a bit for each of the locals a `local` statement declared
  // (not a loop's index or a hidden local). False when memory is short.
  virtual bool SetLocals(int count, Symbol** locals, u64 declared);

  int line = -1;                          // source line: a statement's line marker, a function's first line
  int depth = 1;                          // levels of the subtree below and including this node
  SyntaxTreeNode* nextSibling = nullptr;  // the list that holds this node

 protected:
  // Raises this node's depth to one more than the child's, if it is not already greater. With
  // children of depth 3 and 1 the result is 4: the first lifts 1 to 4, the second changes nothing.
  // The child's depth is read once, so a child that grows later does not raise its parents; trees
  // must be built from the leaves up. A null child is ignored.
  void Above(SyntaxTreeNode* child) {
    if (child && child->depth >= depth) depth = child->depth + 1;
  }
};

// ---- Lists ------------------------------------------------------------------

class NodeListNode : public SyntaxTreeNode {
 public:
  // Deletes the nodes of the list as well, so a node that was added must not be deleted elsewhere.
  ~NodeListNode() override;
  void Print(const char* indent) override;
  // Passes the same symbol to the list's members. This is how a new table reaches its initializers
  // and a switch value reaches its case blocks.
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void AddNode(SyntaxTreeNode* node) override;
  int GetNumNodes() override { return count_; }
  // The start of the chain, null when the list is empty; follow nextSibling until null. The nodes
  // stay owned by the list.
  SyntaxTreeNode* GetFirst() const { return head_; }

 protected:
  // Prints the members at the indent given, without a heading and without deepening it.
  void PrintChildren(const char* indent);
  SyntaxTreeNode* head_ = nullptr;
  SyntaxTreeNode* tail_ = nullptr;
  int count_ = 0;
};

// Differs from the base list only in its heading. Emission is inherited, so no line markers are
// put between its members, unlike in a StatementListNode.
class ProgramNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

class StatementListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
  // Emits a line marker ahead of each statement, which the plain list does not do.
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
};

// Adds nothing to the base: the list's own emission already hands the switch value to the case
// blocks.
class CaseBlockListNode : public NodeListNode {};

class ExpListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

// Its members are given the table under construction as their symbol and store into it.
class TableInitListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

// Holds symbols, not nodes, so it is not a NodeListNode and has no children; its depth stays 1.
class ParamListNode : public SyntaxTreeNode {
 public:
  ~ParamListNode() override;
  void Print(const char* indent) override;
  bool AddSymbol(Symbol* symbol) override;
  SymbolSpan GetSymbols() override;

 private:
  CompileArenaList<Symbol*> symbols_;
};

// ---- Functions and statements ---------------------------------------------------

class FunctionNode : public SyntaxTreeNode {
 public:
  // Matches the width of the declared bits: a u64 has one bit for each of 64 locals, numbered 0 to
  // 63. Raising this limit needs a wider mask too, since shifting a u64 by 64 or more is
  // undefined.
  static const int kMaxLocals = 64;

  // Takes ownership of params and body. params must be a node even when the function has no
  // parameters, because emission asks it for its symbols without a null test.
  FunctionNode(Symbol* name, SyntaxTreeNode* params, SyntaxTreeNode* body);
  ~FunctionNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  // Copies the array, so the caller keeps its own. A second call replaces the first one's locals
  // and bits.
  bool SetLocals(int count, Symbol** locals, u64 declared) override;

 private:
  // Not owned; it has to stay alive as long as the node is printed or emitted.
  Symbol* name_;
  SyntaxTreeNode* params_;
  SyntaxTreeNode* body_;
  Symbol** locals_ = nullptr;  // exactly localCount_ of them
  int localCount_ = 0;
  // Bit i belongs to locals_[i], so the two must be set together: 0b101 marks the first and third
  // entries.
  u64 declared_ = 0;  // SetLocals' bits
};

class AssignStatementNode : public SyntaxTreeNode {
 public:
  // Takes ownership of both nodes. The target must be left with a SetNumRets count of 0, otherwise
  // it would emit a read and the value would not be stored.
  AssignStatementNode(SyntaxTreeNode* target, SyntaxTreeNode* source) : target_(target), source_(source) {
    Above(target);
    Above(source);
  }
  ~AssignStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* target_;
  SyntaxTreeNode* source_;
};

class IfStatementNode : public SyntaxTreeNode {
 public:
  // Takes ownership of the parts. Passing another IfStatementNode as elsePart builds an else-if
  // chain, and each link adds a level to depth.
  IfStatementNode(SyntaxTreeNode* condition, SyntaxTreeNode* thenList, SyntaxTreeNode* elsePart)
      : condition_(condition), then_(thenList), else_(elsePart) {
    Above(condition);
    Above(thenList);
    Above(elsePart);
  }
  ~IfStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* condition_;
  SyntaxTreeNode* then_;
  SyntaxTreeNode* else_;  // a statement list, a nested if, or null
};

// The condition is emitted after the loop's top label, so it is computed again before every pass
// and the body may run zero times.
class WhileStatementNode : public SyntaxTreeNode {
 public:
  WhileStatementNode(SyntaxTreeNode* condition, SyntaxTreeNode* body) : condition_(condition), body_(body) {
    Above(condition);
    Above(body);
  }
  ~WhileStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* condition_;
  SyntaxTreeNode* body_;
};

// The body comes before the condition in construction and emission alike, so it runs at least
// once; the loop ends when the condition is true.
class RepeatStatementNode : public SyntaxTreeNode {
 public:
  RepeatStatementNode(SyntaxTreeNode* body, SyntaxTreeNode* condition) : body_(body), condition_(condition) {
    Above(body);
    Above(condition);
  }
  ~RepeatStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* body_;
  SyntaxTreeNode* condition_;
};

class ForStatementNode : public SyntaxTreeNode {
 public:
  ForStatementNode(Symbol* index, Symbol* maxIndex, SyntaxTreeNode* start, SyntaxTreeNode* end, SyntaxTreeNode* body)
      : index_(index), maxIndex_(maxIndex), start_(start), end_(end), body_(body) {
    Above(start);
    Above(end);
    Above(body);
  }
  ~ForStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  // An ordinary variable to the emitted code: the loop tests and increments this very symbol, so a
  // body that assigns to it changes how often the loop runs.
  Symbol* index_;
  Symbol* maxIndex_;  // hidden local holding the end value
  SyntaxTreeNode* start_;
  SyntaxTreeNode* end_;
  SyntaxTreeNode* body_;
};

class ForEachStatementNode : public SyntaxTreeNode {
 public:
  ForEachStatementNode(Symbol* value, Symbol* iterator, SyntaxTreeNode* table, SyntaxTreeNode* body)
      : value_(value), iterator_(iterator), table_(table), body_(body) {
    Above(table);
    Above(body);
  }
  ~ForEachStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  // Receives the current element when the iteration starts and again after each pass.
  Symbol* value_;
  Symbol* iterator_;  // hidden local
  SyntaxTreeNode* table_;
  SyntaxTreeNode* body_;
};

class SwitchStatementNode : public SyntaxTreeNode {
 public:
  // Takes ownership of value and cases, but not of the hidden symbol, which must differ from any
  // variable the cases can assign.
  SwitchStatementNode(SyntaxTreeNode* value, SyntaxTreeNode* cases, Symbol* hidden)
      : value_(value), cases_(cases), hidden_(hidden) {
    Above(value);
    Above(cases);
  }
  ~SwitchStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* value_;
  SyntaxTreeNode* cases_;
  Symbol* hidden_;  // hidden local holding the switch value
};

// One comparison and the statements it guards. It does not hold the value to compare with: that
// arrives as the symbol argument of CreateIntermediate.
class CaseBlockNode : public SyntaxTreeNode {
 public:
  CaseBlockNode(SyntaxTreeNode* value, SyntaxTreeNode* body) : value_(value), body_(body) {
    Above(value);
    Above(body);
  }
  ~CaseBlockNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* value_;
  SyntaxTreeNode* body_;
};

class ReturnStatementNode : public SyntaxTreeNode {
 public:
  explicit ReturnStatementNode(SyntaxTreeNode* value) : value_(value) { Above(value); }
  ~ReturnStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* value_;  // may be null
};

// ---- Calls and variables --------------------------------------------------------

// A method call shares its object node with the callee (a table index of the
// object), which owns it.
class FunctionCallNode : public SyntaxTreeNode {
 public:
  // object is null for a plain call. In a method call it becomes the first argument, ahead of
  // those in args.
  FunctionCallNode(SyntaxTreeNode* callee, SyntaxTreeNode* object, SyntaxTreeNode* args)
      : callee_(callee), object_(object), args_(args) {
    Above(callee);
    Above(object);
    Above(args);
  }
  ~FunctionCallNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void SetNumRets(int count) override { numRets_ = count; }

 private:
  SyntaxTreeNode* callee_;
  SyntaxTreeNode* object_;  // not owned
  // Must be a NodeListNode, since emission casts it to one and walks its members; a call without
  // arguments needs an empty list, not null.
  SyntaxTreeNode* args_;
  int numRets_ = 0;
};

// A leaf: it owns nothing and only points to its variable's symbol.
class IdentifierVarNode : public SyntaxTreeNode {
 public:
  explicit IdentifierVarNode(Symbol* symbol) : symbol_(symbol) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void SetNumRets(int count) override { numRets_ = count; }

 private:
  Symbol* symbol_;
  // Nonzero for a read, 0 when the node is the target of an assignment.
  int numRets_ = 0;
};

class TableIndexVarNode : public SyntaxTreeNode {
 public:
  // The form with a computed key; the index node is owned like the table node.
  TableIndexVarNode(SyntaxTreeNode* table, SyntaxTreeNode* index) : table_(table), index_(index) {
    Above(table);
    Above(index);
  }
  // The form with a fixed field name, which needs no key expression and leaves index_ null.
  TableIndexVarNode(SyntaxTreeNode* table, Symbol* field) : table_(table), field_(field) { Above(table); }
  ~TableIndexVarNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
  void SetNumRets(int count) override { numRets_ = count; }

 private:
  SyntaxTreeNode* table_;
  SyntaxTreeNode* index_ = nullptr;
  // Set only by the second constructor. Emission looks at this field to choose between field and
  // index operations, so exactly one of index_ and field_ should be set.
  Symbol* field_ = nullptr;
  int numRets_ = 0;
};

// ---- Expressions --------------------------------------------------------------

class TableInitNode : public SyntaxTreeNode {
 public:
  // The table is not named here; the enclosing NewTableExpNode supplies it during emission.
  TableInitNode(Symbol* field, SyntaxTreeNode* value) : field_(field), value_(value) { Above(value); }
  ~TableInitNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  Symbol* field_;
  SyntaxTreeNode* value_;
};

class NewTableExpNode : public SyntaxTreeNode {
 public:
  explicit NewTableExpNode(SyntaxTreeNode* inits) : inits_(inits) { Above(inits); }
  ~NewTableExpNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* inits_;
};

class NilExpNode : public SyntaxTreeNode {
 public:
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;
};

class BoolExpNode : public SyntaxTreeNode {
 public:
  explicit BoolExpNode(int value) : value_(value) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  // An int used as a truth value: printing treats any nonzero value as true.
  int value_;
};

// Number, string and userdata literals: the literal's symbol is the value.
class LiteralExpNode : public SyntaxTreeNode {
 public:
  explicit LiteralExpNode(Symbol* literal) : literal_(literal) {}
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 protected:
  // Not owned. It is returned directly as the expression's value, so a literal needs no operation
  // or temporary.
  Symbol* literal_;
};

// Differs from the other literal nodes only in printing, where the symbol's value is read as float
// bits.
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
  explicit NotExpNode(SyntaxTreeNode* operand) : operand_(operand) { Above(operand); }
  ~NotExpNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  SyntaxTreeNode* operand_;
};

// Both operands are computed, left then right, before the operation: "and"
// and "or" do not short-circuit.
class BinaryOpExpNode : public SyntaxTreeNode {
 public:
  BinaryOpExpNode(int operation, const char* label, SyntaxTreeNode* left, SyntaxTreeNode* right)
      : operation_(operation), label_(label), left_(left), right_(right) {
    Above(left);
    Above(right);
  }
  ~BinaryOpExpNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* symbol) override;

 private:
  int operation_;  // the intermediate operation
  // The pointer is kept, not the text, so it must outlive the node; the classes below pass string
  // literals, which do.
  const char* label_;
  SyntaxTreeNode* left_;
  SyntaxTreeNode* right_;
};

// Defines a class that only fixes the operation and label, so a new binary operator needs one line
// here as long as it computes both operands first.
#define BRASH_BINARY_NODE(Name, operation, label)                                                         \
  class Name : public BinaryOpExpNode {                                                                   \
   public:                                                                                                \
    Name(SyntaxTreeNode* left, SyntaxTreeNode* right) : BinaryOpExpNode(operation, label, left, right) {} \
  };
// Expands to a class AddExpNode whose constructor takes left and right and passes INTOP_ADD and
// its label to the base.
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
  COMPILE_CLASS_ALLOC

  SyntaxTree() = default;
  ~SyntaxTree() { Flush(); }
  // A copy would hold the same root pointer, and both destructors would delete it, so copying is
  // disabled.
  SyntaxTree(const SyntaxTree&) = delete;
  SyntaxTree& operator=(const SyntaxTree&) = delete;
  // Takes ownership of root and deletes the previous tree unless it is the same one. Null is
  // allowed and leaves the tree empty.
  void SetRootNode(SyntaxTreeNode* root);
  // The tree keeps ownership; the pointer is dead after Flush or after another root is set.
  SyntaxTreeNode* GetRootNode() const { return root_; }
  void CreateIntermediate(IntermediateCode* code);
  void Print();
  // Deletes all the nodes now instead of at destruction; the object can then take a new root.
  void Flush();

 private:
  SyntaxTreeNode* root_ = nullptr;
};
