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
  // Every local the function being parsed records, a name declared twice
  // twice and the hidden ones of for, foreach and switch among them.
  Symbol* aLocalVars[kMaxLocals] = {};
  int nLocalVars = 0;
  u64 declaredLocals = 0;  // a bit for each of them a `local` statement declared
  MyLexer* pMyLexer = nullptr;
  const char* fileName = nullptr;  // names the file in messages; not owned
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
// The file's symbol of a name, made as a variable on first sight.
Symbol* DParser_Identifier(DParser* parser, const char* name, int line);
// A new literal symbol "_const<n>".
Symbol* DParser_Number(DParser* parser, f32 value, int line);
Symbol* DParser_Userdata(DParser* parser, u32 value, int line);
Symbol* DParser_String(DParser* parser, const char* text, int line);
// A hidden local "_local<n>" of the function being parsed.
Symbol* DParser_HiddenLocal(DParser* parser, int line);
// Records a local of the function being parsed, for the whole function; a
// 65th record is an error at its line.
void DParser_AddLocalVar(DParser* parser, Symbol* symbol, int line, bool declared = false);
// Hands the collected locals to a function node and starts a new list.
void DParser_TakeLocals(DParser* parser, SyntaxTreeNode* function);
// Sets the error flag; the file's first error is printed, at its line. The
// parser recovers and goes on, but what follows an error is mostly its echo.
void DParser_Error(DParser* parser, int line, const char* message);
// False (with a message and the error flag) when an expression nests deeper
// than any function that fits the machine could; the parse then stops.
bool DParser_CheckDepth(DParser* parser, SyntaxTreeNode* node);
