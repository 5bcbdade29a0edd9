#include "script/SymbolTable.h"

#include "core/Crc32.h"

void SymbolTable::Add(Symbol* symbol) {
  m_table[Ostvale::Crc32(symbol->GetName(), false).GetValue()] = symbol;
  m_owned.push_back(symbol);
}

Symbol* SymbolTable::Get(u32 key) const {
  auto it = m_table.find(key);
  return it == m_table.end() ? nullptr : it->second;
}

Symbol* SymbolTable::Get(const char* name) const { return Get(Ostvale::Crc32(name, false).GetValue()); }

void SymbolTable::Flush() {
  for (Symbol* symbol : m_owned) delete symbol;
  m_owned.clear();
  m_table.clear();
}
