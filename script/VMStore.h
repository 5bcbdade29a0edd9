// Shared inside the machine's own modules: the memory and container services
// it builds on, and the small helpers of its object store.
#pragma once
#include "core/Assert.h"
#include "core/Crc32.h"
#include "core/HashTab.h"
#include "core/Mem.h"
#include "core/MemPool.h"
#include "script/VM.h"

namespace VMStore {

// The object a handle names, or null when the handle is stale or out of range.
inline VM::VMObject* Resolve(u32 handle) {
  const u32 slot = handle & 0xFFFFu;
  if (slot >= VM::g_VMObjectSize) return nullptr;
  VM::VMObject* o = VM::maObjects + slot;
  if (o->kind == VM::KIND_FREE || o->generation != (handle >> 16)) return nullptr;
  return o;
}

// The entry of a key among a table's own entries (its class table aside).
inline VM::TableEntry* FindEntry(const VM::VMObject* table, u32 key) {
  for (VM::TableEntry* e = table->page->buckets[key % VM::TABLE_BUCKETS]; e; e = e->next)
    if (e->key == key) return e;
  return nullptr;
}

// Lookups in tables without a class table are remembered in a direct-mapped
// cache of {table handle, key} -> entry. A live table never loses an entry
// and its keys are unique, so an entry stays right until its table is
// deleted; every table deletion (and a new machine) moves the epoch on, which
// retires every line at once, before a slot's handle can name another table.
struct RememberedEntry {
  u32 table;
  u32 key;
  u32 epoch;
  VM::TableEntry* entry;
};
enum { REMEMBERED_ENTRIES = 2048 };
extern RememberedEntry gRememberedEntries[REMEMBERED_ENTRIES];
extern u32 gTableEpoch;
void ForgetTables();

inline RememberedEntry& EntryLine(u32 table, u32 key) {
  const u32 h = (key ^ (key >> 16) ^ (table * 0x9E3779B1u)) * 0x85EBCA6Bu;
  return gRememberedEntries[h >> 21];
}
static_assert(REMEMBERED_ENTRIES == 1 << 11, "the line is the top 11 bits of the hash");

inline bool IsObjectType(int type) { return type >= VM::TYPE_STRING && type <= VM::TYPE_FUNCTION; }

// Strings of either width, which compare by their text rather than their handle.
inline bool IsText(int type) { return type == VM::TYPE_STRING || type == VM::TYPE_UCSTRING; }

// Puts an object with no lock at the end of the temporary list.
inline void AppendTemporary(VM::VMObject* o) {
  BRASH_ASSERT(VM::mnTempObjects < VM::g_VMObjectSize, "the temporary list holds each object once");
  o->tempIndex = static_cast<u16>(VM::mnTempObjects);
  VM::mavTempObjects[VM::mnTempObjects++] = static_cast<u16>(o - VM::maObjects);
}

// VM::NewObject's work once a free slot is known to be there, inline where
// objects are made in the interpreter's loop: a new temporary string with no
// text.
inline VM::VMObject* TakeObject() {
  VM::VMObject* o = VM::maObjects + VM::mavFreeObjects[--VM::mnFreeObjects];
  o->kind = VM::KIND_STRING;
  o->refs = 0;
  o->classTable = 0;
  o->length = VM::NO_LENGTH;
  o->any = nullptr;
  AppendTemporary(o);
  return o;
}

// Gives a table an entry for a key it does not hold (neither it nor its class
// table): a new entry at the head of the key's bucket, holding the value (and
// its lock). Null, with a report, when the entry pool is out.
VM::TableEntry* AddEntry(VM::VMObject* table, u32 key, const VM::VarType* value);

// Whether an object of this kind may stand behind a value of this type.
inline bool KindFitsType(int kind, int type) {
  switch (type) {
    case VM::TYPE_STRING:
      return kind == VM::KIND_STRING || kind == VM::KIND_LITERAL;
    case VM::TYPE_UCSTRING:
      return kind == VM::KIND_UCSTRING;
    case VM::TYPE_TABLE:
      return kind == VM::KIND_TABLE;
    case VM::TYPE_FUNCTION:
      return kind == VM::KIND_FUNCTION;
    case VM::TYPE_ITERATOR:
      return kind == VM::KIND_ITERATOR;
    default:
      return false;
  }
}

// Keys of names and texts: the CRC-32 with A to Z folded to lower case.
inline u32 TextKey(const char* text) { return Ostvale::Crc32(text).GetValue(); }
inline u32 BytesKey(const void* bytes, unsigned long length) { return Ostvale::Crc32(bytes, length, true).GetValue(); }

// The text of a number in a concatenation: whole numbers (within 0.01) as
// an integer, others with six decimals. buffer holds NUMBER_TEXT_SIZE bytes.
enum { NUMBER_TEXT_SIZE = 64 };
int NumberText(float f, char* buffer);

// Checks a function's code once, when it is copied: every register operand
// lies in [0, 384), every inline word and string text lies inside the code,
// every jump lands on an operation's own word, and the last operation cannot
// fall through. Gives the frame size (highest register + 1), or the index of
// the first bad word.
bool VerifyCode(const s32* code, int words, u16* frameSize, int* badWord);

// A global's slot never moves while it exists, so lookups are remembered in a
// small direct-mapped cache of {key, slot}. Only a removed slot (a flush, or a
// new machine) could make an entry wrong, and every removal moves the epoch
// on, which retires every entry at once. Misses are not remembered: a global
// set later is found in the table.
struct CachedGlobal {
  u32 key;
  u32 epoch;
  VM::VarType* slot;
};
enum { GLOBAL_CACHE_SIZE = 256 };
extern CachedGlobal gGlobalCache[GLOBAL_CACHE_SIZE];
extern u32 gGlobalEpoch;

inline CachedGlobal& GlobalLine(u32 key) { return gGlobalCache[(key ^ (key >> 8) ^ (key >> 16)) % GLOBAL_CACHE_SIZE]; }

// The remembered slot of a global, or null (then VM::GetVar looks it up).
inline VM::VarType* RememberedGlobal(u32 key) {
  const CachedGlobal& c = GlobalLine(key);
  return c.key == key && c.epoch == gGlobalEpoch ? c.slot : nullptr;
}

// Retires every remembered global lookup; called whenever a global's slot is
// freed or the globals table goes.
void ForgetGlobals();

// Forgets which stores' messages were said outside any call (a new machine).
void ForgetStoreErrors();
// Forgets those of the stores that have recovered (VM::StoreError): called
// at each collection of the frame's temporaries.
void ForgetRecoveredStores();

// Copies a value into a slot that holds a lock on its object (table slot or
// global): the new object is locked before the old one is released, so a
// value stored over itself stays alive.
void StoreLocked(VM::VarType* slot, const VM::VarType* value);

}  // namespace VMStore
