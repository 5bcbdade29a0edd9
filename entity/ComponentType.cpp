/*
 * Hands a script class's description to DScriptMgr to get its table, and releases that table.
 */
#include "entity/ComponentType.h"

#include "script/ScriptMgr.h"

VM::VMObject* ComponentScriptClass_Get(const ComponentScriptClass& c) {
  return DScriptMgr::ClassTable(c.table, c.word, c.methods, c.count);
}

void ComponentScriptClass_Destroy(const ComponentScriptClass& c) { VM::ReleaseObject(c.table); }
