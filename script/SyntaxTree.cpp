#include "script/SyntaxTree.h"

#include <cstdio>
#include <cstring>
#include <string>

// ---- Base defaults ------------------------------------------------------------

Symbol* SyntaxTreeNode::CreateIntermediate(IntermediateCode*, Symbol*) { return nullptr; }
void SyntaxTreeNode::AddNode(SyntaxTreeNode*) {}
bool SyntaxTreeNode::AddSymbol(Symbol*) { return true; }
SymbolSpan SyntaxTreeNode::GetSymbols() { return {nullptr, 0}; }
void SyntaxTreeNode::SetNumRets(int) {}
int SyntaxTreeNode::GetNumNodes() { return 0; }
void SyntaxTreeNode::SetLocals(int, Symbol**) {}

// ---- Printing helpers -------------------------------------------------------------

static std::string Deeper(const char* indent) { return std::string(indent) + "   "; }

static void PrintChild(const char* indent, const char* label, SyntaxTreeNode* child) {
  printf("%s%s\n", indent, label);
  if (child) child->Print(Deeper(indent).c_str());
}

static void PrintName(const char* indent, const char* label, const Symbol* symbol) {
  printf("%s%sname='%s'\n", indent, label, symbol ? symbol->GetName() : "");
}

// ---- Lists ------------------------------------------------------------------------

NodeListNode::~NodeListNode() {
  while (m_head) {
    SyntaxTreeNode* next = m_head->pNextSibling;
    delete m_head;
    m_head = next;
  }
}

void NodeListNode::AddNode(SyntaxTreeNode* node) {
  if (!node) return;
  node->pNextSibling = nullptr;
  if (m_tail) {
    m_tail->pNextSibling = node;
  } else {
    m_head = node;
  }
  m_tail = node;
  ++m_count;
  Above(node);
}

void NodeListNode::PrintChildren(const char* indent) {
  for (SyntaxTreeNode* node = m_head; node; node = node->pNextSibling) node->Print(indent);
}

void NodeListNode::Print(const char* indent) { PrintChildren(indent); }

static void PrintList(NodeListNode* list, const char* indent, const char* label) {
  printf("%s%s\n", indent, label);
  for (SyntaxTreeNode* node = list->GetFirst(); node; node = node->pNextSibling) node->Print(Deeper(indent).c_str());
}

void ProgramNode::Print(const char* indent) { PrintList(this, indent, "Program"); }
void StatementListNode::Print(const char* indent) { PrintList(this, indent, "Statement List"); }
void ExpListNode::Print(const char* indent) { PrintList(this, indent, "Expression List"); }
void TableInitListNode::Print(const char* indent) { PrintList(this, indent, "Table Init List"); }

ParamListNode::~ParamListNode() {
  if (m_symbols) DynArray_Delete(m_symbols);
}

bool ParamListNode::AddSymbol(Symbol* symbol) {
  if (!m_symbols) m_symbols = DynArray_New(sizeof(Symbol*));
  return m_symbols && DynArray_Add(m_symbols, &symbol);
}

SymbolSpan ParamListNode::GetSymbols() {
  if (!m_symbols || DynArray_NumElements(m_symbols) == 0) return {nullptr, 0};
  return {static_cast<Symbol* const*>(DynArray_Element(m_symbols, 0)), DynArray_NumElements(m_symbols)};
}

void ParamListNode::Print(const char* indent) {
  SymbolSpan symbols = GetSymbols();
  for (int i = 0; i < symbols.count; ++i) PrintName(indent, "", symbols.items[i]);
}

// ---- Functions and statements ------------------------------------------------------

FunctionNode::FunctionNode(Symbol* name, SyntaxTreeNode* params, SyntaxTreeNode* body)
    : m_name(name), m_params(params), m_body(body) {
  Above(params);
  Above(body);
}

FunctionNode::~FunctionNode() {
  delete m_params;
  delete m_body;
}

void FunctionNode::SetLocals(int count, Symbol** locals) {
  m_nLocals = count < kMaxLocals ? count : kMaxLocals;
  for (int i = 0; i < m_nLocals; ++i) m_locals[i] = locals[i];
}

void FunctionNode::Print(const char* indent) {
  printf("%sFunction\n", indent);
  PrintName(indent, " Symbol: ", m_name);
  PrintChild(indent, " Parameter List:", m_params);
  printf("%s Locals:\n", indent);
  std::string deeper = Deeper(indent);
  for (int i = 0; i < m_nLocals; ++i) PrintName(deeper.c_str(), "", m_locals[i]);
  PrintChild(indent, " Body:", m_body);
}

AssignStatementNode::~AssignStatementNode() {
  delete m_target;
  delete m_source;
}

void AssignStatementNode::Print(const char* indent) {
  printf("%sAssign Statement\n", indent);
  PrintChild(indent, " Dest Expression:", m_target);
  PrintChild(indent, " Src Expression:", m_source);
}

IfStatementNode::~IfStatementNode() {
  delete m_condition;
  delete m_then;
  delete m_else;
}

void IfStatementNode::Print(const char* indent) {
  printf("%sIf Statement\n", indent);
  PrintChild(indent, " Expression:", m_condition);
  PrintChild(indent, " Then:", m_then);
  if (m_else) PrintChild(indent, " Else:", m_else);
}

WhileStatementNode::~WhileStatementNode() {
  delete m_condition;
  delete m_body;
}

void WhileStatementNode::Print(const char* indent) {
  printf("%sWhile Statement\n", indent);
  PrintChild(indent, " Expression:", m_condition);
  PrintChild(indent, " Block:", m_body);
}

RepeatStatementNode::~RepeatStatementNode() {
  delete m_body;
  delete m_condition;
}

void RepeatStatementNode::Print(const char* indent) {
  printf("%sRepeat Statement\n", indent);
  PrintChild(indent, " Block:", m_body);
  PrintChild(indent, " Expression:", m_condition);
}

ForStatementNode::~ForStatementNode() {
  delete m_start;
  delete m_end;
  delete m_body;
}

void ForStatementNode::Print(const char* indent) {
  printf("%sFor Statement\n", indent);
  PrintName(indent, " Index: ", m_index);
  PrintName(indent, " Max Index: ", m_maxIndex);
  PrintChild(indent, " Start Expression:", m_start);
  PrintChild(indent, " End Expression:", m_end);
  PrintChild(indent, " Block:", m_body);
}

ForEachStatementNode::~ForEachStatementNode() {
  delete m_table;
  delete m_body;
}

void ForEachStatementNode::Print(const char* indent) {
  printf("%sForEach Statement\n", indent);
  PrintName(indent, " Index: ", m_value);
  PrintName(indent, " Iterator: ", m_iterator);
  PrintChild(indent, " Table Expression:", m_table);
  PrintChild(indent, " Block:", m_body);
}

SwitchStatementNode::~SwitchStatementNode() {
  delete m_value;
  delete m_cases;
}

void SwitchStatementNode::Print(const char* indent) {
  printf("%sSwitch Statement\n", indent);
  PrintChild(indent, " Expression:", m_value);
  PrintChild(indent, " Case Blocks:", m_cases);
}

CaseBlockNode::~CaseBlockNode() {
  delete m_value;
  delete m_body;
}

void CaseBlockNode::Print(const char* indent) {
  printf("%sCase Block\n", indent);
  PrintChild(indent, " Expression:", m_value);
  PrintChild(indent, " Statement Block:", m_body);
}

ReturnStatementNode::~ReturnStatementNode() { delete m_value; }

void ReturnStatementNode::Print(const char* indent) {
  printf("%sReturn Statement\n", indent);
  if (m_value) PrintChild(indent, " Expression:", m_value);
}

// ---- Calls and variables --------------------------------------------------------------

FunctionCallNode::~FunctionCallNode() {
  delete m_callee;
  delete m_args;
}

void FunctionCallNode::Print(const char* indent) {
  printf("%sFunction Call\n", indent);
  PrintChild(indent, " Variable:", m_callee);
  if (m_object) PrintChild(indent, " This:", m_object);
  PrintChild(indent, " Expression List:", m_args);
}

void IdentifierVarNode::Print(const char* indent) {
  printf("%sIdentifier Variable\n", indent);
  PrintName(indent, " Identifier: ", m_symbol);
}

TableIndexVarNode::~TableIndexVarNode() {
  delete m_table;
  delete m_index;
}

void TableIndexVarNode::Print(const char* indent) {
  printf("%sTable Index Variable\n", indent);
  PrintChild(indent, " Variable:", m_table);
  if (m_index) {
    PrintChild(indent, " Index:", m_index);
  } else {
    PrintName(indent, " Index: ", m_field);
  }
}

// ---- Expressions --------------------------------------------------------------------

TableInitNode::~TableInitNode() { delete m_value; }

void TableInitNode::Print(const char* indent) {
  printf("%sTable Init\n", indent);
  PrintName(indent, " Dest Identifier: ", m_field);
  PrintChild(indent, " Src Expression:", m_value);
}

NewTableExpNode::~NewTableExpNode() { delete m_inits; }

void NewTableExpNode::Print(const char* indent) {
  printf("%sNew Table Expression\n", indent);
  PrintChild(indent, " Table Init List:", m_inits);
}

void NilExpNode::Print(const char* indent) { printf("%sNil expression\n", indent); }

void BoolExpNode::Print(const char* indent) {
  printf("%sBool expression\n", indent);
  printf("%s Value: %s\n", indent, m_value ? "true" : "false");
}

void FloatExpNode::Print(const char* indent) {
  f32 value;
  memcpy(&value, &m_literal->value, sizeof value);
  printf("%sFloat expression\n", indent);
  printf("%s float: value='%f'\n", indent, static_cast<double>(value));
}

void StringExpNode::Print(const char* indent) {
  printf("%s String: name='%s'\n", indent, m_literal->text ? m_literal->text : "");
}

void UserdataExpNode::Print(const char* indent) {
  printf("%sUserdata expression\n", indent);
  printf("%s userdata: value='0x%08x'\n", indent, m_literal->value);
}

NotExpNode::~NotExpNode() { delete m_operand; }

void NotExpNode::Print(const char* indent) {
  printf("%sNot expression\n", indent);
  PrintChild(indent, " Node1:", m_operand);
}

BinaryOpExpNode::~BinaryOpExpNode() {
  delete m_left;
  delete m_right;
}

void BinaryOpExpNode::Print(const char* indent) {
  printf("%s%s\n", indent, m_label);
  PrintChild(indent, " Node1:", m_left);
  PrintChild(indent, " Node2:", m_right);
}

// ---- The tree -----------------------------------------------------------------------

void SyntaxTree::SetRootNode(SyntaxTreeNode* root) {
  if (root != m_root) delete m_root;
  m_root = root;
}

void SyntaxTree::CreateIntermediate(IntermediateCode* code) {
  if (m_root) m_root->CreateIntermediate(code, nullptr);
}

void SyntaxTree::Print() {
  if (m_root) m_root->Print("");
}

void SyntaxTree::Flush() {
  delete m_root;
  m_root = nullptr;
}
