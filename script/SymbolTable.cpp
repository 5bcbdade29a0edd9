#include "script/SymbolTable.h"

#include "core/Crc32.h"
#include "core/HashTab.h"

void SymbolTable::Add(Symbol* symbol) {
  m_owned.push_back(symbol);
  if (!m_table) m_table = HashTab_New(251);
  if (m_table) HashTab_Insert(m_table, Ostvale::Crc32(symbol->GetName(), false).GetValue(), symbol);
}

Symbol* SymbolTable::Get(u32 key) const {
  return m_table ? static_cast<Symbol*>(HashTab_Find(m_table, key)) : nullptr;
}

Symbol* SymbolTable::Get(const char* name) const { return Get(Ostvale::Crc32(name, false).GetValue()); }

void SymbolTable::Flush() {
  for (Symbol* symbol : m_owned) delete symbol;
  m_owned.clear();
  if (m_table) HashTab_Delete(m_table);
  m_table = nullptr;
}
