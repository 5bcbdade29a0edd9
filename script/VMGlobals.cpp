// Global variables: a hash table from name key to a heap slot holding the
// value. A global exists from its first set until a flush removes it;
// setting nil keeps its slot.
#include "script/VMStore.h"

namespace VMStore {
CachedGlobal gGlobalCache[GLOBAL_CACHE_SIZE];
u32 gGlobalEpoch = 1;
}  // namespace VMStore

void VMStore::ForgetGlobals() {
  if (++gGlobalEpoch == 0) {  // after 2^32 removals: no old entry may match again
    for (CachedGlobal& c : gGlobalCache) c = CachedGlobal{};
    gGlobalEpoch = 1;
  }
}

void VM::SetVar(unsigned key, const VarType* value) {
  if (!mpVars) return;
  VarType* slot = GetVar(key);
  if (!slot) {
    slot = static_cast<VarType*>(_Mem_Alloc(sizeof(VarType)));
    if (!slot) return;
    SetNil(slot);
    slot->payload = 0;
    HashTab_Insert(mpVars, key, slot);
    if (HashTab_Find(mpVars, key) != slot) {  // the insert was dropped
      Mem_Free(slot);
      Error("VM::SetVar: no memory for global 0x%08x", key);
      return;
    }
  }
  VMStore::StoreLocked(slot, value);
}

VM::VarType* VM::GetVar(unsigned key) {
  if (VarType* slot = VMStore::RememberedGlobal(key)) return slot;
  VarType* slot = mpVars ? static_cast<VarType*>(HashTab_Find(mpVars, key)) : nullptr;
  if (slot) VMStore::GlobalLine(key) = VMStore::CachedGlobal{key, VMStore::gGlobalEpoch, slot};
  return slot;
}

void VM::SetVarFunction(unsigned key, VMObject* function) {
  VarType v{};  // a null object stores nil with a defined payload
  SetObject(&v, TYPE_FUNCTION, function);
  SetVar(key, &v);
}

void VM::SetVarTable(unsigned key, VMObject* table) {
  VarType v{};
  SetTable(&v, table);
  SetVar(key, &v);
}

namespace {

struct VarVisit {
  void (*cb)(int key, VM::VarType* value, void* ctx);
  void* ctx;
};

void VisitVar(HashTab*, unsigned key, void* value, void* user) {
  const VarVisit* visit = static_cast<const VarVisit*>(user);
  visit->cb(static_cast<int>(key), static_cast<VM::VarType*>(value), visit->ctx);
}

struct Flush {
  u32 file;
  int onlyFunctions;
};

void FlushVar(HashTab* table, unsigned key, void* value, void* user) {
  const Flush* f = static_cast<const Flush*>(user);
  VM::VarType* v = static_cast<VM::VarType*>(value);
  if (v->type == VM::TYPE_FUNCTION) {
    const VM::VMObject* fn = VM::ValueObject(v);
    if (fn && fn->func->file == f->file && f->file != 0) {
      VM::DecreaseObjectRef(v);
      VM::SetNil(v);
    }
    return;  // a function's slot stays
  }
  if (f->onlyFunctions) return;
  const bool plain =
      v->type == VM::TYPE_NIL || v->type == VM::TYPE_BOOL || (v->type == VM::TYPE_NUMBER && v->flags == 0);
  if (plain) {
    HashTab_Remove(table, key);
    Mem_Free(v);
    VMStore::ForgetGlobals();
  }
}

}  // namespace

void VM::VarCall(void (*cb)(int key, VarType* value, void* ctx), void* ctx) {
  if (!mpVars) return;
  VarVisit visit{cb, ctx};
  HashTab_Call(mpVars, VisitVar, &visit);
}

void VM::FlushVars(int file, int onlyFunctions) {
  if (!mpVars) return;
  Flush f{static_cast<u32>(file), onlyFunctions};
  HashTab_Call(mpVars, FlushVar, &f);
}
