#include "script/SymbolTable.h"

#include "script/ScriptCrc.h"

void SymbolTable::Add(Symbol* symbol) {
  m_table[ScriptCrc(symbol->GetName(), false)] = symbol;
  m_owned.push_back(symbol);
}

Symbol* SymbolTable::Get(u32 key) const {
  auto it = m_table.find(key);
  return it == m_table.end() ? nullptr : it->second;
}

Symbol* SymbolTable::Get(const char* name) const { return Get(ScriptCrc(name, false)); }

void SymbolTable::Flush() {
  for (Symbol* symbol : m_owned) delete symbol;
  m_owned.clear();
  m_table.clear();
}
