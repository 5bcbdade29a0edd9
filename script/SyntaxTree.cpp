/*
 * Deletes and prints the script syntax tree, and supplies the defaults for calls that a node type
 * does not support. A node with children owns them, so deleting the root frees everything beneath
 * it, with calls nested as deep as the tree. Printing takes the same walk: a node writes its
 * heading at the indent it was given and hands its children a longer one. Lists chain their
 * members through nextSibling, which lies inside the member itself, so a node can sit in one list
 * at a time. SyntaxTree keeps the root, and deletion, printing and emission start from there.
 */
#include "script/SyntaxTree.h"

#include <cstring>
#include <string>

#include "sdk/os/OS.h"

// ---- Base defaults ------------------------------------------------------------

Symbol* SyntaxTreeNode::CreateIntermediate(IntermediateCode*, Symbol*) { return nullptr; }
// The node is neither stored nor deleted here, so on a type that is not a list it stays with the
// caller.
void SyntaxTreeNode::AddNode(SyntaxTreeNode*) {}
// Returns true although nothing is kept, because false stands for lack of memory.
bool SyntaxTreeNode::AddSymbol(Symbol*) { return true; }
// The zero count lets a caller loop over the symbols of a node that has none without reading the
// null pointer.
SymbolSpan SyntaxTreeNode::GetSymbols() { return {nullptr, 0}; }
void SyntaxTreeNode::SetNumRets(int) {}
int SyntaxTreeNode::GetNumNodes() { return 0; }
bool SyntaxTreeNode::SetLocals(int, Symbol**, u64) { return true; }

// ---- Printing helpers -------------------------------------------------------------

static std::string Deeper(const char* indent) { return std::string(indent) + "   "; }

// The label is printed even when child is null, so a missing part shows as a heading with nothing
// under it. The string made by Deeper lives until the Print call returns, which keeps the c_str
// pointer valid while the whole subtree prints.
static void PrintChild(const char* indent, const char* label, SyntaxTreeNode* child) {
  OSReport("%s%s\n", indent, label);
  if (child) child->Print(Deeper(indent).c_str());
}

// A null symbol prints as name='' instead of being dereferenced.
static void PrintName(const char* indent, const char* label, const Symbol* symbol) {
  OSReport("%s%sname='%s'\n", indent, label, symbol ? symbol->GetName() : "");
}

// ---- Lists ------------------------------------------------------------------------

NodeListNode::~NodeListNode() {
  while (head_) {
    // The link is stored in the node about to be deleted, so it has to be read first.
    SyntaxTreeNode* next = head_->nextSibling;
    delete head_;
    head_ = next;
  }
}

// Takes ownership of node and appends it through tail_ without walking the list. A null node is
// skipped and not counted, so GetNumNodes gives the nodes really held.
void NodeListNode::AddNode(SyntaxTreeNode* node) {
  if (!node) return;
  // Loops over the list stop at a null link, so any link left from earlier use is cleared before
  // the node becomes the tail.
  node->nextSibling = nullptr;
  if (tail_) {
    tail_->nextSibling = node;
  } else {
    // An empty list has a null tail_; its first node becomes the head here and the tail just
    // below.
    head_ = node;
  }
  tail_ = node;
  ++count_;
  Above(node);
}

void NodeListNode::PrintChildren(const char* indent) {
  for (SyntaxTreeNode* node = head_; node; node = node->nextSibling) node->Print(indent);
}

// A list type without a heading of its own, such as CaseBlockListNode, prints its members at the
// given indent, straight under the label its parent wrote.
void NodeListNode::Print(const char* indent) { PrintChildren(indent); }

static void PrintList(NodeListNode* list, const char* indent, const char* label) {
  OSReport("%s%s\n", indent, label);
  for (SyntaxTreeNode* node = list->GetFirst(); node; node = node->nextSibling) node->Print(Deeper(indent).c_str());
}

void ProgramNode::Print(const char* indent) { PrintList(this, indent, "Program"); }
void StatementListNode::Print(const char* indent) { PrintList(this, indent, "Statement List"); }
void ExpListNode::Print(const char* indent) { PrintList(this, indent, "Expression List"); }
void TableInitListNode::Print(const char* indent) { PrintList(this, indent, "Table Init List"); }

ParamListNode::~ParamListNode() { symbols_.Release(); }

bool ParamListNode::AddSymbol(Symbol* symbol) { return symbols_.Add(symbol); }

// The span points into this node's own storage and copies the count, so it must not outlive the
// node and does not count symbols added later.
SymbolSpan ParamListNode::GetSymbols() { return {symbols_.items, symbols_.count}; }

// Writes no heading, since FunctionNode has already printed " Parameter List:" above it.
void ParamListNode::Print(const char* indent) {
  SymbolSpan symbols = GetSymbols();
  for (int i = 0; i < symbols.count; ++i) PrintName(indent, "", symbols.items[i]);
}

// ---- Functions and statements ------------------------------------------------------

FunctionNode::FunctionNode(Symbol* name, SyntaxTreeNode* params, SyntaxTreeNode* body)
    : name_(name), params_(params), body_(body) {
  // Only the depth that params and body have at this moment is counted, so both must be fully
  // built before they are passed in.
  Above(params);
  Above(body);
}

// The parameter and body nodes are owned and deleted. The locals array came from the compile arena
// and goes back there, while name_ is only pointed to.
FunctionNode::~FunctionNode() {
  delete params_;
  delete body_;
  CompileArena_Free(locals_);
}

// Replaces any earlier locals. The old array is freed and the count set to 0 before the new one is
// requested, so after a failed allocation the node holds an empty list and no stale pointer.
bool FunctionNode::SetLocals(int count, Symbol** locals, u64 declared) {
  CompileArena_Free(locals_);
  locals_ = nullptr;
  localCount_ = 0;
  declared_ = declared;
  // No locals counts as success. Returning early keeps a zero-byte request, whose result could be
  // null, from being taken for lack of memory.
  if (count == 0) return true;
  locals_ = static_cast<Symbol**>(CompileArena_Alloc(size_t(count) * sizeof(Symbol*)));
  if (!locals_) return false;
  // Copies the pointers, not the symbols, so the caller may reuse its array afterwards.
  memcpy(static_cast<void*>(locals_), locals, size_t(count) * sizeof(Symbol*));
  localCount_ = count;
  return true;
}

void FunctionNode::Print(const char* indent) {
  OSReport("%sFunction\n", indent);
  PrintName(indent, " Symbol: ", name_);
  PrintChild(indent, " Parameter List:", params_);
  OSReport("%s Locals:\n", indent);
  std::string deeper = Deeper(indent);
  for (int i = 0; i < localCount_; ++i) PrintName(deeper.c_str(), "", locals_[i]);
  PrintChild(indent, " Body:", body_);
}

AssignStatementNode::~AssignStatementNode() {
  delete target_;
  delete source_;
}

void AssignStatementNode::Print(const char* indent) {
  OSReport("%sAssign Statement\n", indent);
  PrintChild(indent, " Dest Expression:", target_);
  PrintChild(indent, " Src Expression:", source_);
}

IfStatementNode::~IfStatementNode() {
  delete condition_;
  delete then_;
  delete else_;
}

void IfStatementNode::Print(const char* indent) {
  OSReport("%sIf Statement\n", indent);
  PrintChild(indent, " Expression:", condition_);
  PrintChild(indent, " Then:", then_);
  // The else part is optional, so its label is left out when there is none; the other parts keep
  // their label even when null.
  if (else_) PrintChild(indent, " Else:", else_);
}

WhileStatementNode::~WhileStatementNode() {
  delete condition_;
  delete body_;
}

void WhileStatementNode::Print(const char* indent) {
  OSReport("%sWhile Statement\n", indent);
  PrintChild(indent, " Expression:", condition_);
  PrintChild(indent, " Block:", body_);
}

RepeatStatementNode::~RepeatStatementNode() {
  delete body_;
  delete condition_;
}

void RepeatStatementNode::Print(const char* indent) {
  OSReport("%sRepeat Statement\n", indent);
  PrintChild(indent, " Block:", body_);
  PrintChild(indent, " Expression:", condition_);
}

ForStatementNode::~ForStatementNode() {
  delete start_;
  delete end_;
  delete body_;
}

void ForStatementNode::Print(const char* indent) {
  OSReport("%sFor Statement\n", indent);
  PrintName(indent, " Index: ", index_);
  PrintName(indent, " Max Index: ", maxIndex_);
  PrintChild(indent, " Start Expression:", start_);
  PrintChild(indent, " End Expression:", end_);
  PrintChild(indent, " Block:", body_);
}

ForEachStatementNode::~ForEachStatementNode() {
  delete table_;
  delete body_;
}

void ForEachStatementNode::Print(const char* indent) {
  OSReport("%sForEach Statement\n", indent);
  PrintName(indent, " Index: ", value_);
  PrintName(indent, " Iterator: ", iterator_);
  PrintChild(indent, " Table Expression:", table_);
  PrintChild(indent, " Block:", body_);
}

SwitchStatementNode::~SwitchStatementNode() {
  delete value_;
  delete cases_;
}

void SwitchStatementNode::Print(const char* indent) {
  OSReport("%sSwitch Statement\n", indent);
  PrintChild(indent, " Expression:", value_);
  PrintChild(indent, " Case Blocks:", cases_);
}

CaseBlockNode::~CaseBlockNode() {
  delete value_;
  delete body_;
}

void CaseBlockNode::Print(const char* indent) {
  OSReport("%sCase Block\n", indent);
  PrintChild(indent, " Expression:", value_);
  PrintChild(indent, " Statement Block:", body_);
}

// Deleting null does nothing, so a return without a value needs no test.
ReturnStatementNode::~ReturnStatementNode() { delete value_; }

void ReturnStatementNode::Print(const char* indent) {
  OSReport("%sReturn Statement\n", indent);
  if (value_) PrintChild(indent, " Expression:", value_);
}

// ---- Calls and variables --------------------------------------------------------------

FunctionCallNode::~FunctionCallNode() {
  delete callee_;
  delete args_;
}

void FunctionCallNode::Print(const char* indent) {
  OSReport("%sFunction Call\n", indent);
  PrintChild(indent, " Variable:", callee_);
  // The object of a method call prints twice, once inside the callee's table index and once here.
  if (object_) PrintChild(indent, " This:", object_);
  PrintChild(indent, " Expression List:", args_);
}

void IdentifierVarNode::Print(const char* indent) {
  OSReport("%sIdentifier Variable\n", indent);
  PrintName(indent, " Identifier: ", symbol_);
}

TableIndexVarNode::~TableIndexVarNode() {
  delete table_;
  delete index_;
}

void TableIndexVarNode::Print(const char* indent) {
  OSReport("%sTable Index Variable\n", indent);
  PrintChild(indent, " Variable:", table_);
  // A null index_ marks the form that was built with a field symbol, so the field's name is
  // printed instead of a subtree.
  if (index_) {
    PrintChild(indent, " Index:", index_);
  } else {
    PrintName(indent, " Index: ", field_);
  }
}

// ---- Expressions --------------------------------------------------------------------

TableInitNode::~TableInitNode() { delete value_; }

void TableInitNode::Print(const char* indent) {
  OSReport("%sTable Init\n", indent);
  PrintName(indent, " Dest Identifier: ", field_);
  PrintChild(indent, " Src Expression:", value_);
}

NewTableExpNode::~NewTableExpNode() { delete inits_; }

void NewTableExpNode::Print(const char* indent) {
  OSReport("%sNew Table Expression\n", indent);
  PrintChild(indent, " Table Init List:", inits_);
}

void NilExpNode::Print(const char* indent) { OSReport("%sNil expression\n", indent); }

void BoolExpNode::Print(const char* indent) {
  OSReport("%sBool expression\n", indent);
  OSReport("%s Value: %s\n", indent, value_ ? "true" : "false");
}

void FloatExpNode::Print(const char* indent) {
  f32 value;
  // The symbol keeps the float as raw bits, so they are copied, not converted: 0x3f800000 prints
  // as 1.000000, where a cast would give 1065353216.000000.
  memcpy(&value, &literal_->value, sizeof value);
  OSReport("%sFloat expression\n", indent);
  OSReport("%s float: value='%f'\n", indent, static_cast<double>(value));
}

void StringExpNode::Print(const char* indent) {
  OSReport("%s String: name='%s'\n", indent, literal_->text ? literal_->text : "");
}

void UserdataExpNode::Print(const char* indent) {
  OSReport("%sUserdata expression\n", indent);
  OSReport("%s userdata: value='0x%08x'\n", indent, literal_->value);
}

NotExpNode::~NotExpNode() { delete operand_; }

void NotExpNode::Print(const char* indent) {
  OSReport("%sNot expression\n", indent);
  PrintChild(indent, " Node1:", operand_);
}

BinaryOpExpNode::~BinaryOpExpNode() {
  delete left_;
  delete right_;
}

void BinaryOpExpNode::Print(const char* indent) {
  OSReport("%s%s\n", indent, label_);
  PrintChild(indent, " Node1:", left_);
  PrintChild(indent, " Node2:", right_);
}

// ---- The tree -----------------------------------------------------------------------

void SyntaxTree::SetRootNode(SyntaxTreeNode* root) {
  // The tree owns its root, so the previous one is deleted. Setting the same root again must keep
  // it, or root_ would be left pointing at freed memory.
  if (root != root_) delete root_;
  root_ = root;
}

void SyntaxTree::CreateIntermediate(IntermediateCode* code) {
  // The root has no value to receive, hence the null symbol; an empty tree emits nothing.
  if (root_) root_->CreateIntermediate(code, nullptr);
}

void SyntaxTree::Print() {
  if (root_) root_->Print("");
}

void SyntaxTree::Flush() {
  delete root_;
  // Clearing the pointer makes Flush repeatable: the destructor calls it again, and after an
  // explicit Flush it then deletes only null.
  root_ = nullptr;
}
