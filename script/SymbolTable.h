// Names and literals of one script file while it is compiled.
#pragma once
#include <string>
#include <vector>

#include "sdk/Types.h"

struct HashTab;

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

class Symbol {
 public:
  Symbol(const char* name, int kind, int line) : name(name), kind(kind), line(line) {}

  // A variable with no frame slot that no const declaration names: compiled
  // as a global variable.
  bool IsGlobalVar() const { return kind == SYMBOL_VARIABLE && slot < 0 && !constant; }
  const char* GetName() const { return name.c_str(); }

  std::string name;
  u32 value = 0;        // number: float bits; userdata: the value; boolean: 1 or 0
  std::string text;     // string literal: its text
  int kind;
  int line;
  Symbol* constant = nullptr;  // the literal a const declaration binds this name to
  int slot = -1;               // frame slot while its function is encoded
};

// Symbols keyed by the hash of their name without case folding, so Foo and
// foo are different symbols here; the hash table of 251 buckets is made on
// first use. The table owns every symbol added to it, also one whose key a
// later symbol took over.
class SymbolTable {
 public:
  SymbolTable() = default;
  ~SymbolTable() { Flush(); }
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;
  void Add(Symbol* symbol);
  Symbol* Get(u32 key) const;
  Symbol* Get(const char* name) const;
  void Flush();

 private:
  HashTab* m_table = nullptr;
  std::vector<Symbol*> m_owned;
};
