/*
 * Turns one script text into a syntax tree and a symbol table, both held by the DParser.
 * DParser_Parse empties the parser, sets up a scanner on its own stack and runs dsyyparse. The
 * other functions work on the same DParser: they make symbols for names and literals, gather the
 * locals of the current function until DParser_TakeLocals hands them to its node, and report
 * errors. Failure travels through the isParseError and isOutOfMemory flags, which decide the final
 * result.
 */
#include "script/Parser.h"

#include <cstdio>
#include <cstring>

#include "script/Grammar.h"

int dsyyparse(DParser* parser);

bool DParser_Parse(DParser* parser, const char* buffer, int length, const char* fileName) {
  DParser_Flush(parser);
  parser->fileName = fileName;
  parser->dparser_st.SizeFor(length);
  parser->isParseError = 0;
  parser->isOutOfMemory = 0;
  parser->nConstantsCounter = 0;
  parser->nLocalsCounter = 0;
  parser->nLocalVars = 0;
  parser->declaredLocals = 0;
  MyLexer lexer;
  if (!MyLexer_Create(&lexer, buffer, length)) {
    Compile_Say("Parse error, cannot create the scanner\n");
    parser->isParseError = 1;
    return false;
  }
  // The scanner lives in this stack frame, so the pointer is set only around the parse and cleared
  // before the scanner is destroyed.
  parser->pMyLexer = &lexer;
  dsyyparse(parser);
  parser->pMyLexer = nullptr;
  MyLexer_Destroy(&lexer);
  // dsyyparse's own return value is not used, so a failure counts only if it set one of these
  // flags.
  return parser->isParseError == 0 && parser->isOutOfMemory == 0;
}

void DParser_Flush(DParser* parser) {
  parser->dparser_tree.Flush();
  parser->dparser_st.Flush();
  parser->nLocalVars = 0;
  parser->declaredLocals = 0;
}

void DParser_OutOfMemory(DParser* parser) { parser->isOutOfMemory = 1; }

// The new symbol, owned by the table; null when memory is short.
static Symbol* NewSymbol(DParser* parser, const char* name, int kind, int line) {
  Symbol* symbol = Symbol::Create(name, kind, line);
  if (!symbol || !parser->dparser_st.Add(symbol)) {
    DParser_OutOfMemory(parser);
    return nullptr;
  }
  return symbol;
}

// A name already in the table gives back its existing symbol, and line is then ignored.
Symbol* DParser_Identifier(DParser* parser, const char* name, int line) {
  Symbol* symbol = parser->dparser_st.Get(name);
  return symbol ? symbol : NewSymbol(parser, name, SYMBOL_VARIABLE, line);
}

static Symbol* NewLiteral(DParser* parser, int kind, int line) {
  char name[32];
  // The counter restarts with each parse and rises for every literal, so two uses of the same
  // number get two symbols with different names.
  Symbol_NumberedName(name, "_const", ++parser->nConstantsCounter);
  return NewSymbol(parser, name, kind, line);
}

Symbol* DParser_Number(DParser* parser, f32 value, int line) {
  Symbol* symbol = NewLiteral(parser, SYMBOL_NUMBER, line);
  if (!symbol) return nullptr;
  // Copies the bits without converting: 1.0f is kept as 0x3F800000, the word the encoder later
  // emits after VMOP_LOADNUMBER.
  memcpy(&symbol->value, &value, sizeof value);
  return symbol;
}

Symbol* DParser_Userdata(DParser* parser, u32 value, int line) {
  Symbol* symbol = NewLiteral(parser, SYMBOL_USERDATA, line);
  if (!symbol) return nullptr;
  symbol->value = value;
  return symbol;
}

Symbol* DParser_String(DParser* parser, const char* text, int line) {
  Symbol* symbol = NewLiteral(parser, SYMBOL_STRING, line);
  if (!symbol) return nullptr;
  if (!symbol->SetText(text)) {
    DParser_OutOfMemory(parser);
    return nullptr;
  }
  return symbol;
}

Symbol* DParser_HiddenLocal(DParser* parser, int line) {
  char name[32];
  // DParser_TakeLocals does not reset this counter, so hidden names stay distinct across all
  // functions of a file.
  Symbol_NumberedName(name, "_local", ++parser->nLocalsCounter);
  Symbol* symbol = NewSymbol(parser, name, SYMBOL_VARIABLE, line);
  if (!symbol) return nullptr;
  DParser_AddLocalVar(parser, symbol, line);
  return symbol;
}

void DParser_AddLocalVar(DParser* parser, Symbol* symbol, int line, bool declared) {
  // Past the limit the local's uses would be a global's, which stores into
  // whatever a global of its name holds: the file does not compile.
  if (parser->nLocalVars >= DParser::kMaxLocals) {
    char message[200];
    std::snprintf(message, sizeof message,
                  "Parse error, too many local variables: a function records at most %d, each declaration counting "
                  "and each for, foreach or switch one more of its own",
                  int(DParser::kMaxLocals));
    DParser_Error(parser, line, message);
    return;
  }
  // Bit i marks aLocalVars[i] as declared, so this must run before the count advances: a third
  // local sets bit 2, adding 4. The 64-bit mask limits kMaxLocals to 64.
  if (declared) parser->declaredLocals |= u64(1) << parser->nLocalVars;
  parser->aLocalVars[parser->nLocalVars++] = symbol;
}

void DParser_TakeLocals(DParser* parser, SyntaxTreeNode* function) {
  if (!function->SetLocals(parser->nLocalVars, parser->aLocalVars, parser->declaredLocals)) DParser_OutOfMemory(parser);
  // The next function starts with an empty list, even when SetLocals failed.
  parser->nLocalVars = 0;
  parser->declaredLocals = 0;
}

// What an over-long token broke, for the message of the error it gives.
static const char* OverLongText(const MyLexer* lexer) {
  switch (lexer ? lexer->overKind : 0) {
    case 'n':
      return "a name";
    case 's':
      return "a string";
    case 'q':
      return "a quoted name";
    default:
      return nullptr;
  }
}

void DParser_Error(DParser* parser, int line, const char* message) {
  // Only the first error of a parse is printed, since later ones often follow from it.
  if (parser->isParseError) return;
  parser->isParseError = 1;
  // The lexer turns a name or string past the limit into ERROR_TOKEN, which
  // the grammar's message names alone; the author needs the limit.
  const char* what = std::strstr(message, "unexpected ERROR_TOKEN") ? OverLongText(parser->pMyLexer) : nullptr;
  if (what)
    Compile_Report(parser->fileName, line, "%s: %s of %d characters, where a name or a string holds at most %d",
                   message, what, parser->pMyLexer->overLength, int(MYLEXER_MAX_TEXT));
  else
    Compile_Report(parser->fileName, line, "%s", message);
}

// A depth equal to kMaxDepth still passes. The node must not be null, and a failure reads the
// scanner's line, so call this only while dsyyparse runs.
bool DParser_CheckDepth(DParser* parser, SyntaxTreeNode* node) {
  if (node->depth <= DParser::kMaxDepth) return true;
  Compile_Report(parser->fileName, parser->pMyLexer->mylineno, "Parse error, expression nested too deeply");
  parser->isParseError = 1;
  return false;
}
