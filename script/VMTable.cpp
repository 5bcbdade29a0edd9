// Tables: keys, lookup through the class table, stores, and walks.
//
// A table page holds 17 bucket heads; a key lives in bucket key % 17 and new
// keys go to the head of their bucket. Keys of every type share one 32-bit
// space (the key's type is not stored).
#include <cstring>

#include "script/VMStore.h"

VMStore::RememberedEntry VMStore::gRememberedEntries[REMEMBERED_ENTRIES];
u32 VMStore::gTableEpoch = 1;

void VMStore::ForgetTables() {
  if (++gTableEpoch == 0) {  // after 2^32 deletions: no old line may match again
    for (RememberedEntry& r : gRememberedEntries) r = RememberedEntry{};
    gTableEpoch = 1;
  }
}

namespace {

// UTF-8 bytes of a UTF-16 text, so a wide string whose text is plain ASCII
// reaches the same entry as the narrow string of that text.
unsigned WideKey(const u16* text) {
  size_t units = 0;
  while (text[units]) ++units;
  if (units == 0) return 0;  // like the empty name
  char local[256];
  const size_t cap = units * 3;
  char* out = cap <= sizeof(local) ? local : static_cast<char*>(_Mem_Alloc(static_cast<u32>(cap)));
  if (!out) return 0;
  size_t n = 0;
  for (size_t i = 0; i < units; ++i) {
    const u32 c = text[i];
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[n++] = static_cast<char>(0xC0 | (c >> 6));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out[n++] = static_cast<char>(0xE0 | (c >> 12));
      out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  const unsigned key = VMStore::BytesKey(out, n);
  if (out != local) Mem_Free(out);
  return key;
}

}  // namespace

void VMStore::StoreLocked(VM::VarType* slot, const VM::VarType* value) {
  VM::VarType v = *value;
  VM::VMObject* incoming = nullptr;
  if (IsObjectType(v.type)) {
    incoming = VM::ValueObject(&v);
    if (!incoming) VM::SetNil(&v);
  }
  VM::LockObject(incoming);
  VM::DecreaseObjectRef(slot);
  *slot = v;
}

unsigned VM::MakeTableKey(const VarType* value) {
  switch (value->type) {
    case TYPE_NUMBER:
    case TYPE_USERDATA:
      return value->payload;
    case TYPE_STRING: {
      const VMObject* s = ValueObject(value);
      return s ? VMStore::TextKey(s->text) : 0;
    }
    case TYPE_UCSTRING: {
      const VMObject* s = ValueObject(value);
      return s ? WideKey(s->wtext) : 0;
    }
    default:
      Error("Don't know how to index a table using a type '%s'", TypeName(value->type));
      return 0;
  }
}

VM::VMObject* VM::GetClassTable(const VMObject* table) {
  if (!table || table->classTable == 0) return nullptr;
  VMObject* c = VMStore::Resolve(table->classTable);
  return c && c->kind == KIND_TABLE ? c : nullptr;
}

VM::VarType* VM::GetTableVar(const VMObject* table, unsigned key) {
  if (!table || table->kind != KIND_TABLE) return nullptr;
  if (const VMObject* c = GetClassTable(table))
    if (TableEntry* e = VMStore::FindEntry(c, key)) return &e->value;
  TableEntry* e = VMStore::FindEntry(table, key);
  return e ? &e->value : nullptr;
}

void VM::SetTableVar(VMObject* table, unsigned key, const VarType* value) {
  if (!table || table->kind != KIND_TABLE) return;
  // A found slot may be the class table's: writing a method name through an
  // instance changes it for every instance of the class.
  if (VarType* slot = GetTableVar(table, key)) {
    VMStore::StoreLocked(slot, value);
    return;
  }
  VMStore::AddEntry(table, key, value);
}

VM::TableEntry* VMStore::AddEntry(VM::VMObject* table, u32 key, const VM::VarType* value) {
  VM::TableEntry* e =
      VM::mpTableEntryPool ? static_cast<VM::TableEntry*>(VM::mpTableEntryPool->AllocDataPage(0, 0)) : nullptr;
  if (!e) {
    VM::StoreError(VM::STORE_ENTRIES, "Couldn't allocate memory for table key: all %d table entries are in use",
                   VM::mpTableEntryPool ? VM::mpTableEntryPool->count : 0);
    return nullptr;
  }
  e->key = key;
  if (IsObjectType(value->type)) {
    VM::SetNil(&e->value);
    StoreLocked(&e->value, value);
  } else {
    e->value = *value;  // a plain value holds no lock
  }
  VM::TableEntry*& head = table->page->buckets[key % VM::TABLE_BUCKETS];
  e->next = head;
  head = e;
  return e;
}

void VM::SetTableUserdata(VMObject* table, unsigned key, u32 userdata) {
  VarType v;
  SetUserdata(&v, userdata);
  SetTableVar(table, key, &v);
}

void VM::TableCall(VMObject* table, void (*cb)(int key, VarType* value, void* ctx), void* ctx) {
  if (!table || table->kind != KIND_TABLE) return;
  for (TableEntry* head : table->page->buckets)
    for (TableEntry* e = head; e;) {
      TableEntry* next = e->next;
      cb(static_cast<int>(e->key), &e->value, ctx);
      e = next;
    }
}

void VM::TableGetNext(int iteratorSlot, int valueSlot) {
  VarType* it = mpStack + iteratorSlot;
  VarType* out = mpStack + valueSlot;
  const VMObject* io = it->type == TYPE_ITERATOR ? ValueObject(it) : nullptr;
  if (!io) {
    if (it->type != TYPE_ITERATOR) Error("Can't walk a table with a value of type '%s'", TypeName(it->type));
    SetNil(it);
    SetNil(out);
    return;
  }
  IteratorRecord* r = io->iter;
  TableEntry* e = r->entry ? r->entry->next : nullptr;
  if (!e && r->table)
    while (r->bucket < TABLE_BUCKETS && !e) e = r->table->page->buckets[r->bucket++];
  if (e) {
    r->entry = e;
    *out = e->value;
    return;
  }
  r->entry = nullptr;
  r->bucket = TABLE_BUCKETS;
  SetNil(it);
  SetNil(out);
}
