#include "entity/ComponentType.h"

#include "script/ScriptMgr.h"

VM::VMObject* ComponentScriptClass_Get(const ComponentScriptClass& c) {
  if (*c.table) return *c.table;
  VM::VMObject* table = DScriptMgr::NewClassTable(c.word, c.methods, c.count);
  if (!table) return nullptr;
  *c.table = table;
  return table;
}

void ComponentScriptClass_Destroy(const ComponentScriptClass& c) {
  if (!*c.table) return;
  VM::UnlockObject(*c.table);
  *c.table = nullptr;
}
