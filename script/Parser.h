// Parser state of one script-file compilation: the syntax tree, the symbol
// table, the error flag and the locals of the function being parsed. Each
// compilation has its own, so compilations never share state.
#pragma once
#include "script/MyLexer.h"
#include "script/SymbolTable.h"
#include "script/SyntaxTree.h"

// Everything a compilation allocates comes from the current heap; any
// allocation that fails sets isOutOfMemory and the compilation then fails.
struct DParser {
  COMPILE_CLASS_ALLOC

  static const int kMaxLocals = FunctionNode::kMaxLocals;
  static const int kMaxDepth = 2000;

  SyntaxTree dparser_tree;
  SymbolTable dparser_st;
  int isParseError = 0;
  int isOutOfMemory = 0;
  int nConstantsCounter = 0;
  int nLocalsCounter = 0;
  // The locals in scope, innermost last: a local is in scope from the
  // statement after its declaration to the end of its block.
  Symbol* aLocalVars[kMaxLocals] = {};
  int nLocalVars = 0;
  // Every local the function being parsed declares, for its node.
  CompileArenaList<Symbol*> functionLocals;
  MyLexer* pMyLexer = nullptr;
  const char* fileName = nullptr;  // names the file in messages; not owned

  DParser() = default;
  ~DParser() { functionLocals.Release(); }
  DParser(const DParser&) = delete;
  DParser& operator=(const DParser&) = delete;
};

// Parses length bytes of script source into the tree and symbol table.
// Returns false after a syntax error (isParseError set, the first one printed
// with fileName and its line) or when memory ran short (isOutOfMemory set);
// the caller then generates nothing and flushes.
bool DParser_Parse(DParser* parser, const char* buffer, int length, const char* fileName = nullptr);
// Empties the tree and the symbol table.
void DParser_Flush(DParser* parser);

// ---- Used by the grammar's actions --------------------------------------------
// The functions that make symbols give null when memory is short, after
// DParser_OutOfMemory.
void DParser_OutOfMemory(DParser* parser);
// The symbol a name stands for: the innermost local of that name in scope,
// else the file's, made as a variable on first sight.
Symbol* DParser_Identifier(DParser* parser, const char* name, int line);
// A new literal symbol "_const<n>".
Symbol* DParser_Number(DParser* parser, f32 value, int line);
Symbol* DParser_Userdata(DParser* parser, u32 value, int line);
Symbol* DParser_String(DParser* parser, const char* text, int line);
// A new local of that name, which no name finds until DParser_BindLocal.
Symbol* DParser_LocalName(DParser* parser, const char* name, int line);
// Puts the local in scope. A 65th in scope is an error at its line: the
// local is then left out of scope.
void DParser_BindLocal(DParser* parser, Symbol* local);
// A hidden local "_local<n>", in scope at once.
Symbol* DParser_HiddenLocal(DParser* parser, int line);
// Where a block begins, and its end: the locals it put in scope leave it.
int DParser_ScopeMark(const DParser* parser);
void DParser_EndScope(DParser* parser, int mark);
// Hands the function's locals to its node, and ends their scope.
void DParser_TakeLocals(DParser* parser, SyntaxTreeNode* function);
// Sets the error flag; the file's first error is printed, at its line. The
// parser recovers and goes on, but what follows an error is mostly its echo.
void DParser_Error(DParser* parser, int line, const char* message);
// False (with a message and the error flag) when an expression nests deeper
// than any function that fits the machine could; the parse then stops.
bool DParser_CheckDepth(DParser* parser, SyntaxTreeNode* node);
