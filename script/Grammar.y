/* Grammar of script source (".ds"): a file is a list of function definitions
   and constant declarations. Any syntax error fails the whole file. */

%code requires {
#include "script/Parser.h"

// Where a token or a rule begins: its line, all the compiler reports. The
// parser copies one at every shift and reduction, so it holds nothing else.
struct ScriptLocation {
  int first_line;
};
}

%code {
#include <cstdint>
#include <cstdio>
#include <cstring>

// A rule begins where its first symbol does; an empty one where the symbol
// before it does.
#define YYLLOC_DEFAULT(Current, Rhs, N) \
  ((Current).first_line = YYRHSLOC(Rhs, (N) ? 1 : 0).first_line)

static int dsyylex(DSYYSTYPE* value, DSYYLTYPE* location, DParser* parser) {
  return MyLexer_Lex(parser->pMyLexer, value, location);
}

static void dsyyerror(DSYYLTYPE* location, DParser* parser, const char* message) {
  DParser_Error(parser, location->first_line, message);
}

// The parse stacks start with room for YYINITDEPTH symbols and double up to
// YYMAXDEPTH, the three in one block that begins with the state stack, which
// the parser frees alone at its end. Past the limit the file is refused with
// it; the parser then aborts, seeing no more room.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYMALLOC CompileArena_Alloc
#define YYFREE CompileArena_Free
#define yyoverflow(message, ss, ssBytes, vs, vsBytes, ls, lsBytes, size) \
  GrowStacks(parser, ss, vs, ls, (ssBytes) / sizeof(**(ss)), size)

template <class S, class V, class L, class N>
static void GrowStacks(DParser* parser, S** ss, V** vs, L** ls, size_t used, N* size) {
  const size_t limit = YYMAXDEPTH;
  if (size_t(*size) >= limit) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Parse error, nested too deeply: the parser holds at most %zu symbols open at once (about as many "
                  "parentheses, or an expression %d deep)",
                  limit, int(DParser::kMaxDepth));
    DParser_Error(parser, parser->pMyLexer->mylineno, text);
    return;
  }
  const size_t grown = size_t(*size) * 2 < limit ? size_t(*size) * 2 : limit;
  auto* block = static_cast<char*>(CompileArena_Alloc(grown * (sizeof(S) + sizeof(V) + sizeof(L)) + 16));
  if (!block) {
    DParser_OutOfMemory(parser);
    return;
  }
  // The values and the locations after the states, each aligned for its type.
  auto align = [](char* p, size_t a) { return p + (a - reinterpret_cast<uintptr_t>(p) % a) % a; };
  S* newSs = reinterpret_cast<S*>(block);
  V* newVs = reinterpret_cast<V*>(align(block + grown * sizeof(S), alignof(V)));
  L* newLs = reinterpret_cast<L*>(align(reinterpret_cast<char*>(newVs + grown), alignof(L)));
  std::memcpy(static_cast<void*>(newSs), *ss, used * sizeof(S));
  std::memcpy(static_cast<void*>(newVs), *vs, used * sizeof(V));
  std::memcpy(static_cast<void*>(newLs), *ls, used * sizeof(L));
  if (size_t(*size) != YYINITDEPTH) CompileArena_Free(*ss);  // not the parser's own first stacks
  *ss = newSs;
  *vs = newVs;
  *ls = newLs;
  *size = N(grown);
}

// A node that cannot be made (memory is short, or a symbol it needs could
// not be made) takes its children with it and aborts the parse; the parser
// deletes what is left on its stack.
static bool Present(Symbol* symbol) { return symbol != nullptr; }
static bool Present(SyntaxTreeNode*) { return true; }
static bool Present(int) { return true; }
static void Drop(Symbol*) {}
static void Drop(SyntaxTreeNode* node) { delete node; }
static void Drop(int) {}
static SyntaxTreeNode* const kNoNode = nullptr;

template <class T, class... Args>
static SyntaxTreeNode* Make(DParser* parser, Args... args) {
  T* node = (Present(args) && ...) ? new T(args...) : nullptr;
  if (!node) {
    (Drop(args), ...);
    DParser_OutOfMemory(parser);
  }
  return node;
}

#define MAKE(result, Type, ...)                                      \
  do {                                                               \
    (result) = Make<Type>(parser __VA_OPT__(, ) __VA_ARGS__);        \
    if (!(result)) YYABORT;                                          \
  } while (0)

// A new list holding its first node.
#define LIST_OF(result, Type, first)      \
  do {                                    \
    (result) = Make<Type>(parser);        \
    if (!(result)) {                      \
      delete (first);                     \
      YYABORT;                            \
    }                                     \
    (result)->AddNode(first);             \
  } while (0)

// Left-associative chains (a + b + c ..., t.a.b ..., f()()) keep the parse
// stack shallow while the tree grows deep; the tree walks recurse, so depth is
// bounded here.
#define CHECKED(result, Type, ...)                \
  do {                                            \
    MAKE(result, Type, __VA_ARGS__);              \
    if (!DParser_CheckDepth(parser, result)) {    \
      delete (result);                            \
      YYABORT;                                    \
    }                                             \
  } while (0)
}

%define api.prefix {dsyy}
%define api.pure full
%define api.token.prefix {TK_}
%define parse.error verbose
%define api.location.type {ScriptLocation}
%locations
%parse-param {DParser* parser}
%lex-param {DParser* parser}
%expect 1

%union {
  const char* text;  // in the scanner's text buffers
  f32 number;
  u32 userdata;
  SyntaxTreeNode* node;
  Symbol* symbol;
}

%token ERROR_TOKEN 258
%token IF 259 THEN 260 ELSE 261 ELSEIF 262
%token WHILE 263 DO 264 REPEAT 265 UNTIL 266
%token FOR 267 FOREACH 268 FOR_IN 269
%token RETURN 270 FUNCTION 271 END 272
%token CONSTANT 273 LOCAL 274
%token SWITCH 275 CASE 276
%token NIL 277 TRUEVAL 278 FALSEVAL 279
%token ASSIGN 280
%token AND 281 OR 282
%token NOTEQUAL 283 EQUAL 284
%token GTE 285 LTE 286 GT 287 LT 288
%token CONCAT 289
%token NOT 290
// A name's or string's text lives in one of the scanner's two text buffers
// until two more tokens are scanned: ID and STRING appear only in the unit
// rules `identifier` and `string`, which take their text at the next token
// at the latest. Keep it so.
%token <text> ID 291 STRING 292
%token <number> NUMBER 293
%token <userdata> USERDATA 294

%left AND OR
%left EQUAL NOTEQUAL GTE LTE GT LT
%left CONCAT
%left '+' '-'
%left '*' '/'
%precedence NOT

%type <node> program_list function param_list1 param_list statement_list statement
%type <node> assign_statement if_statement optional_else_statement while_statement
%type <node> repeat_statement for_statement foreach_statement switch_statement
%type <node> case_block_list case_block return_statement function_exp function_call
%type <node> class_function_call table_init_list table_init var exp_list exp
%type <symbol> identifier number userdata string

%destructor { delete $$; } <node>

%start program

%%

program
  : program_list { parser->dparser_tree.SetRootNode($1); }
  ;

program_list
  : program_list function { $1->AddNode($2); $$ = $1; }
  | program_list const_decl { $$ = $1; }
  | %empty { MAKE($$, ProgramNode); }
  ;

const_decl
  : CONSTANT identifier ASSIGN number { $2->constant = $4; }
  | CONSTANT identifier ASSIGN userdata { $2->constant = $4; }
  ;

local_decl
  : LOCAL identifier { DParser_AddLocalVar(parser, $2, @2.first_line, true); }
  | local_decl ',' identifier { DParser_AddLocalVar(parser, $3, @3.first_line, true); }
  ;

function
  : FUNCTION identifier '(' param_list ')' statement_list END {
      MAKE($$, FunctionNode, $2, $4, $6);
      $$->line = @1.first_line;
      DParser_TakeLocals(parser, $$);
    }
  | identifier ASSIGN FUNCTION '(' param_list ')' statement_list END {
      MAKE($$, FunctionNode, $1, $5, $7);
      $$->line = @1.first_line;
      DParser_TakeLocals(parser, $$);
    }
  ;

param_list1
  : param_list ',' identifier {
      $$ = $1;
      if (!$$->AddSymbol($3)) {
        delete $$;
        DParser_OutOfMemory(parser);
        YYABORT;
      }
    }
  | identifier {
      MAKE($$, ParamListNode);
      if (!$$->AddSymbol($1)) {
        delete $$;
        DParser_OutOfMemory(parser);
        YYABORT;
      }
    }
  ;

param_list
  : param_list1 { $$ = $1; }
  | %empty { MAKE($$, ParamListNode); }
  ;

statement_list
  : statement_list statement { $1->AddNode($2); $$ = $1; }
  | %empty { MAKE($$, StatementListNode); }
  ;

statement
  : assign_statement { $$ = $1; $$->line = @1.first_line; }
  | if_statement { $$ = $1; $$->line = @1.first_line; }
  | while_statement { $$ = $1; $$->line = @1.first_line; }
  | repeat_statement { $$ = $1; $$->line = @1.first_line; }
  | for_statement { $$ = $1; $$->line = @1.first_line; }
  | foreach_statement { $$ = $1; $$->line = @1.first_line; }
  | switch_statement { $$ = $1; $$->line = @1.first_line; }
  | return_statement { $$ = $1; $$->line = @1.first_line; }
  | function_call { $$ = $1; $$->line = @1.first_line; }
  | class_function_call { $$ = $1; $$->line = @1.first_line; }
  | local_decl { $$ = nullptr; }
  | error { $$ = nullptr; }  // the first syntax error named the file and line; what follows it is left out
  ;

assign_statement
  : var ASSIGN exp { MAKE($$, AssignStatementNode, $1, $3); }
  | LOCAL identifier ASSIGN exp {
      DParser_AddLocalVar(parser, $2, @2.first_line, true);
      SyntaxTreeNode* target = Make<IdentifierVarNode>(parser, $2);
      if (!target) {
        delete $4;
        YYABORT;
      }
      MAKE($$, AssignStatementNode, target, $4);
    }
  ;

if_statement
  : IF exp THEN statement_list optional_else_statement END { MAKE($$, IfStatementNode, $2, $4, $5); }
  ;

optional_else_statement
  : ELSE statement_list { $$ = $2; }
  | ELSEIF exp THEN statement_list optional_else_statement { MAKE($$, IfStatementNode, $2, $4, $5); }
  | %empty { $$ = nullptr; }
  ;

while_statement
  : WHILE exp DO statement_list END { MAKE($$, WhileStatementNode, $2, $4); }
  ;

repeat_statement
  : REPEAT statement_list UNTIL exp { MAKE($$, RepeatStatementNode, $2, $4); }
  ;

for_statement
  : FOR identifier ASSIGN exp ',' exp DO statement_list END {
      DParser_AddLocalVar(parser, $2, @2.first_line);
      Symbol* maxIndex = DParser_HiddenLocal(parser, @1.first_line);
      MAKE($$, ForStatementNode, $2, maxIndex, $4, $6, $8);
    }
  ;

foreach_statement
  : FOREACH identifier FOR_IN exp DO statement_list END {
      DParser_AddLocalVar(parser, $2, @2.first_line);
      Symbol* iterator = DParser_HiddenLocal(parser, @1.first_line);
      MAKE($$, ForEachStatementNode, $2, iterator, $4, $6);
    }
  ;

switch_statement
  : SWITCH exp case_block_list END {
      Symbol* hidden = DParser_HiddenLocal(parser, @1.first_line);
      MAKE($$, SwitchStatementNode, $2, $3, hidden);
    }
  ;

case_block_list
  : case_block_list case_block { $1->AddNode($2); $$ = $1; }
  | %empty { MAKE($$, CaseBlockListNode); }
  ;

case_block
  : CASE exp statement_list END { MAKE($$, CaseBlockNode, $2, $3); }
  ;

return_statement
  : RETURN exp { MAKE($$, ReturnStatementNode, $2); }
  | RETURN { MAKE($$, ReturnStatementNode, kNoNode); }
  ;

function_exp
  : var { $$ = $1; $$->SetNumRets(1); }
  | function_call { $$ = $1; $$->SetNumRets(1); }
  | class_function_call { $$ = $1; $$->SetNumRets(1); }
  ;

function_call
  : function_exp '(' exp_list ')' { CHECKED($$, FunctionCallNode, $1, kNoNode, $3); }
  ;

class_function_call
  : function_exp ':' identifier '(' exp_list ')' {
      // The call shares the object with the method node, which owns it.
      SyntaxTreeNode* method = Make<TableIndexVarNode>(parser, $1, $3);
      if (!method) {
        delete $5;
        YYABORT;
      }
      method->SetNumRets(1);
      $$ = new FunctionCallNode(method, $1, $5);
      if (!$$) {
        delete method;
        delete $5;
        DParser_OutOfMemory(parser);
        YYABORT;
      }
      if (!DParser_CheckDepth(parser, $$)) {
        delete $$;
        YYABORT;
      }
    }
  ;

table_init_list
  : table_init_list ',' table_init { $1->AddNode($3); $$ = $1; }
  | table_init { LIST_OF($$, TableInitListNode, $1); }
  | %empty { MAKE($$, TableInitListNode); }
  ;

table_init
  : identifier ASSIGN exp { MAKE($$, TableInitNode, $1, $3); }
  ;

var
  : identifier { MAKE($$, IdentifierVarNode, $1); }
  | function_exp '.' identifier { CHECKED($$, TableIndexVarNode, $1, $3); }
  | function_exp '[' exp ']' { CHECKED($$, TableIndexVarNode, $1, $3); }
  ;

exp_list
  : exp_list ',' exp { $1->AddNode($3); $$ = $1; }
  | exp { LIST_OF($$, ExpListNode, $1); }
  | %empty { MAKE($$, ExpListNode); }
  ;

exp
  : NIL { MAKE($$, NilExpNode); }
  | TRUEVAL { MAKE($$, BoolExpNode, 1); }
  | FALSEVAL { MAKE($$, BoolExpNode, 0); }
  | number { MAKE($$, FloatExpNode, $1); }
  | userdata { MAKE($$, UserdataExpNode, $1); }
  | string { MAKE($$, StringExpNode, $1); }
  | exp '+' exp { CHECKED($$, AddExpNode, $1, $3); }
  | exp '-' exp { CHECKED($$, SubExpNode, $1, $3); }
  | exp '*' exp { CHECKED($$, MultExpNode, $1, $3); }
  | exp '/' exp { CHECKED($$, DivideExpNode, $1, $3); }
  | exp CONCAT exp { CHECKED($$, ConcatExpNode, $1, $3); }
  | exp EQUAL exp { CHECKED($$, EqualExpNode, $1, $3); }
  | exp NOTEQUAL exp { CHECKED($$, NotEqualExpNode, $1, $3); }
  | exp LT exp { CHECKED($$, LessExpNode, $1, $3); }
  | exp GT exp { CHECKED($$, GreaterExpNode, $1, $3); }
  | exp LTE exp { MAKE($$, GreaterExpNode, $1, $3); CHECKED($$, NotExpNode, $$); }
  | exp GTE exp { MAKE($$, LessExpNode, $1, $3); CHECKED($$, NotExpNode, $$); }
  | exp AND exp { CHECKED($$, AndExpNode, $1, $3); }
  | exp OR exp { CHECKED($$, OrExpNode, $1, $3); }
  | NOT exp { CHECKED($$, NotExpNode, $2); }
  | '(' exp ')' { $$ = $2; }
  | function_call { $$ = $1; $$->SetNumRets(1); }
  | class_function_call { $$ = $1; $$->SetNumRets(1); }
  | var { $$ = $1; $$->SetNumRets(1); }
  | '{' table_init_list '}' { CHECKED($$, NewTableExpNode, $2); }
  ;

identifier
  : ID {
      $$ = DParser_Identifier(parser, $1, @1.first_line);
      if (!$$) YYABORT;
    }
  ;

number
  : NUMBER {
      $$ = DParser_Number(parser, $1, @1.first_line);
      if (!$$) YYABORT;
    }
  ;

userdata
  : USERDATA {
      $$ = DParser_Userdata(parser, $1, @1.first_line);
      if (!$$) YYABORT;
    }
  ;

string
  : STRING {
      $$ = DParser_String(parser, $1, @1.first_line);
      if (!$$) YYABORT;
    }
  ;

%%
