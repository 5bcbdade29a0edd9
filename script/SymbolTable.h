// Names and literals of one script file while it is compiled.
#pragma once
#include "script/CompileArena.h"
#include "sdk/Types.h"

enum SymbolKind {
  SYMBOL_VARIABLE = 0,
  SYMBOL_NIL = 1,
  SYMBOL_BOOL = 2,
  SYMBOL_NUMBER = 3,
  SYMBOL_STRING = 4,
  SYMBOL_USERDATA = 5,
  SYMBOL_TEMP = 6,
  SYMBOL_PARAM = 7
};

// Name and text are copies on the current heap, exactly as long as they are.
class Symbol {
 public:
  COMPILE_CLASS_ALLOC

  // Null when memory is short.
  static Symbol* Create(const char* name, int kind, int line);
  ~Symbol();
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  // A variable with no frame slot that no const declaration names: compiled
  // as a global variable.
  bool IsGlobalVar() const { return kind == SYMBOL_VARIABLE && slot < 0 && !constant; }
  const char* GetName() const { return name; }
  // Copies a string literal's text in; false when memory is short.
  bool SetText(const char* value);

  char* name = nullptr;
  u32 value = 0;         // number: float bits; userdata: the value; boolean: 1 or 0
  char* text = nullptr;  // string literal: its text
  int textLength = 0;
  int kind;
  int line;
  Symbol* constant = nullptr;      // the literal a const declaration binds this name to
  int slot = -1;                   // frame slot while its function is encoded
  Symbol* nextOwned = nullptr;     // the owning table's list
  u32 key = 0;                     // the hash of its name, once in a table
  Symbol* nextInBucket = nullptr;  // the table's chain of its key's bucket

 private:
  Symbol(int kind, int line) : kind(kind), line(line) {}
};

// Writes prefix and n in decimal ("_const12"), as a compiler's generated
// names are; the buffer holds at least 32 bytes.
void Symbol_NumberedName(char* buffer, const char* prefix, int n);

// A run of symbols handed from the tree to the code generator.
struct SymbolSpan {
  Symbol* const* items;
  int count;
};

// Symbols keyed by the hash of their name without case folding, so Foo and
// foo are different symbols here; the buckets (251 unless sized for a large
// file) are made on first use, and a symbol is chained through its own
// fields. The table owns every symbol added to it, also one whose key a later
// symbol took over.
class SymbolTable {
 public:
  COMPILE_CLASS_ALLOC

  SymbolTable() = default;
  ~SymbolTable() { Flush(); }
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;
  // Takes the symbol over in every case; false when memory ran short and
  // the symbol cannot be found by its name.
  bool Add(Symbol* symbol);
  Symbol* Get(u32 key) const;
  Symbol* Get(const char* name) const;
  void Flush();
  // Buckets of the table made on the next first use: a file's symbols grow
  // with its text, and chains of one bucket per 251 made compiling quadratic.
  void SizeFor(int textBytes);

 private:
  Symbol** buckets_ = nullptr;
  u32 bucketCount_ = 251;
  Symbol* owned_ = nullptr;
};
