/*
 * Builds the script class table of a component type the first time it is asked for, fills it with
 * the type's native methods and keeps it locked in the slot the descriptor points to until it is
 * destroyed.
 */
#include "components/ComponentType.h"

#include <cstdio>

#include "core/Assert.h"
#include "script/ScriptMgr.h"

VM::VMObject* ComponentScriptClass_Get(const ComponentScriptClass& c) {
  // The slot is the cache: later calls return the same table, and after a destroy the empty slot
  // makes the next call build a new one.
  if (*c.table) return *c.table;
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table) return nullptr;
  VM::LockObject(table);
  for (int i = 0; i < c.count; ++i) {
    const ComponentMethod& m = c.methods[i];
    char longName[96];
    // The word "spring" and a method "Foo" give "spring_Foo". snprintf returns the length it
    // wanted to write, so a result of 96 or more means the name was cut; 95 characters fit.
    const int n = std::snprintf(longName, sizeof longName, "%s_%s", c.word, m.name);
    BRASH_ASSERT(n > 0 && n < int(sizeof longName), "a method's long name fits its buffer");
    DScriptMgr::AddClassFunction(table, m.name, longName, m.nargs, m.native, nullptr);
  }
  *c.table = table;
  return table;
}

void ComponentScriptClass_Destroy(const ComponentScriptClass& c) {
  // A class that was never asked for has no table, and there is then no lock to undo.
  if (!*c.table) return;
  VM::UnlockObject(*c.table);
  *c.table = nullptr;
}
