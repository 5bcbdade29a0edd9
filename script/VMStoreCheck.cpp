// The object store's check walk. It prints through the console's report, not
// VM::Error, so that checking never moves the machine's error count.
#include <vector>

#include "core/Assert.h"
#include "core/HashTab.h"
#include "script/VMStore.h"

namespace {

// A kind left out of this list is reported by CheckStore as a bad slot, so a new object kind must
// be added here too.
BRASH_CHECK_WALK bool IsLiveKind(int kind) {
  switch (kind) {
    case VM::KIND_STRING:
    case VM::KIND_LITERAL:
    case VM::KIND_UCSTRING:
    case VM::KIND_TABLE:
    case VM::KIND_ITERATOR:
    case VM::KIND_FUNCTION:
      return true;
    default:
      return false;
  }
}

// Whether p is the start of a page of the pool, so the walk may follow it.
BRASH_CHECK_WALK bool OnPage(const MemPool* pool, const void* p) {
  if (!pool || !pool->pages || !p) return false;
  const u8* b = static_cast<const u8*>(p);
  // An address below the pool wraps to a huge offset, which the lower-bound test rejects. With ten
  // 32-byte pages, offset 64 passes, 70 is inside a page and 320 is past the end.
  const size_t off = static_cast<size_t>(b - pool->pages);
  return b >= pool->pages && off < static_cast<size_t>(pool->count) * pool->pageSize && off % pool->pageSize == 0;
}

// A missing pool counts as zero pages, which agrees with a store that has no tables or entries.
BRASH_CHECK_WALK int PagesInUse(const MemPool* pool) { return pool ? pool->count - pool->freeCount : 0; }

// State of one check, filled by the list, slot and global walks in turn. The totals mean something
// only once all of them have run.
struct Walk {
  CheckFaults& fault;
  std::vector<u8> met;     // 1: on the free stack, 2: on the temporary list
  std::vector<u32> holds;  // locks the store accounts for, by slot
  int tables = 0;
  int entries = 0;

  // A stored object value holds one lock on a live object of a kind its
  // type allows.
  BRASH_CHECK_WALK void CountLock(const VM::VarType* v, const char* holder, unsigned id) {
    if (!VMStore::IsObjectType(v->type)) return;
    const VM::VMObject* o = VMStore::Resolve(v->payload);
    if (!o || !VMStore::KindFitsType(o->kind, v->type)) {
      fault("%s %u holds handle 0x%08x, which names no live %s", holder, id, v->payload, VM::TypeName(v->type));
      return;
    }
    ++holds[static_cast<size_t>(o - VM::maObjects)];
  }

  BRASH_CHECK_WALK void WalkTable(unsigned slot, const VM::VMObject& o) {
    ++tables;
    // The page must be proved before its buckets are read, because the walk follows raw pointers.
    if (!OnPage(VM::mpTablePool, o.page)) {
      fault("table slot %u has its page outside the table pool", slot);
      return;
    }
    const int limit = VM::mpTableEntryPool ? VM::mpTableEntryPool->count : 0;
    for (int b = 0; b < VM::TABLE_BUCKETS; ++b) {
      int steps = 0;
      for (const VM::TableEntry* e = o.page->buckets[b]; e; e = e->next) {
        // The pool test comes first, so a stray entry is never read and steps stays within the
        // limit, which is how the message tells the two faults apart. A chain cannot be longer
        // than the pool: with 100 entries, a 101st step means a loop.
        if (!OnPage(VM::mpTableEntryPool, e) || ++steps > limit) {
          fault("table slot %u bucket %d %s", slot, b,
                steps > limit ? "loops" : "links an entry outside the entry pool");
          // The rest of the table goes uncounted, so one broken chain can also show up as a
          // mismatch in the entry pages and hide extra holders.
          return;
        }
        ++entries;
        // FindEntry searches only the key's own bucket, so a misplaced entry cannot be found. Key
        // 40 belongs in bucket 6, as 40 % 17 is 6.
        if (e->key % VM::TABLE_BUCKETS != static_cast<unsigned>(b))
          fault("table slot %u has key 0x%08x in bucket %d", slot, e->key, b);
        CountLock(&e->value, "table slot", slot);
      }
    }
  }

  BRASH_CHECK_WALK void WalkIterator(unsigned slot, const VM::VMObject& o) {
    if (!o.iter || !o.iter->table) return;
    const VM::VMObject* t = o.iter->table;
    // The iterator keeps a pointer rather than a handle, so there is no generation to compare. The
    // range is tested before the kind is read.
    if (t < VM::maObjects || t >= VM::maObjects + VM::g_VMObjectSize || t->kind != VM::KIND_TABLE) {
      fault("iterator slot %u walks no live table", slot);
      return;
    }
    ++holds[static_cast<size_t>(t - VM::maObjects)];
  }
};

BRASH_CHECK_WALK void CountGlobal(HashTab*, unsigned key, void* value, void* user) {
  static_cast<Walk*>(user)->CountLock(static_cast<const VM::VarType*>(value), "global", key);
}

// The free stack and the temporary list, each slot met once.
BRASH_CHECK_WALK bool WalkLists(Walk& w) {
  const unsigned n = VM::g_VMObjectSize;
  for (unsigned i = 0; i < VM::mnFreeObjects; ++i) {
    const u16 slot = VM::mavFreeObjects[i];
    // The range test guards the index into met.
    if (slot >= n || w.met[slot]) {
      w.fault("free stack entry %u is slot %u, %s", i, slot, slot >= n ? "past the objects" : "on the stack twice");
      return false;
    }
    w.met[slot] = 1;
    if (VM::maObjects[slot].kind != VM::KIND_FREE)
      w.fault("slot %u on the free stack holds an object of kind %d", slot, VM::maObjects[slot].kind);
  }
  for (unsigned i = 0; i < VM::mnTempObjects; ++i) {
    const u16 slot = VM::mavTempObjects[i];
    if (slot >= n || w.met[slot]) {
      // The mark already in met tells a slot that is also free (1) from one listed twice (2).
      w.fault("temporary list entry %u is slot %u, %s", i, slot,
              slot >= n          ? "past the objects"
              : w.met[slot] == 1 ? "also on the free stack"
                                 : "on the list twice");
      return false;
    }
    w.met[slot] = 2;
    const VM::VMObject& o = VM::maObjects[slot];
    // A temporary has no locks, and its tempIndex must lead back to its own place in the list.
    if (o.kind == VM::KIND_FREE || o.refs != 0 || o.tempIndex != i)
      w.fault("slot %u at %u on the temporary list has kind %d, %u locks and position %u", slot, i, o.kind, o.refs,
              o.tempIndex);
  }
  return true;
}

}  // namespace

BRASH_CHECK_WALK bool VM::CheckStore() {
  CheckFaults fault("VM::CheckStore - Error:");
  if (!maObjects) return true;
  const unsigned n = g_VMObjectSize;
  // These counts bound the list walks, so they are tested before either list is read.
  if (mnFreeObjects > n || mnTempObjects > n) {
    fault("%u free and %u temporary of %u objects", mnFreeObjects, mnTempObjects, n);
    return false;
  }
  // The host allocator, so that checking never moves the game's heap figures.
  Walk w{fault, std::vector<u8>(n, 0), std::vector<u32>(n, 0)};
  if (!WalkLists(w)) return false;
  for (unsigned s = 0; s < n; ++s) {
    const VMObject& o = maObjects[s];
    if (o.generation == 0) fault("slot %u has generation 0, which no live object has", s);
    if (o.kind == KIND_FREE) {
      // Off the free stack only after DeleteObject, which leaves it so.
      if (o.refs != 0 || o.tempIndex != NOT_TEMPORARY)
        fault("free slot %u has %u locks and position %u", s, o.refs, o.tempIndex);
      continue;
    }
    if (!IsLiveKind(o.kind)) {
      fault("slot %u holds kind %d", s, o.kind);
      // An unknown kind gives no clue to what the object's pointer refers to, so nothing behind it
      // is followed.
      continue;
    }
    if (o.refs == 0 && w.met[s] != 2) fault("slot %u has no locks and is not on the temporary list", s);
    if (o.refs != 0 && o.tempIndex != NOT_TEMPORARY)
      fault("slot %u has %u locks and temporary position %u", s, o.refs, o.tempIndex);
    if (o.kind == KIND_TABLE) w.WalkTable(s, o);
    if (o.kind == KIND_ITERATOR) w.WalkIterator(s, o);
  }
  if (mpVars) HashTab_Call(mpVars, CountGlobal, &w);
  // This waits until tables, iterators and globals have all been counted. Only too few locks is a
  // fault: 3 holders with 2 locks is reported, while 1 holder with 3 locks passes, since locks may
  // have holders this walk does not visit.
  for (unsigned s = 0; s < n; ++s)
    if (maObjects[s].kind != KIND_FREE && w.holds[s] > maObjects[s].refs)
      fault("slot %u has %u locks but %u holders", s, maObjects[s].refs, w.holds[s]);
  if (mpTablePool && !MemPool_Check(mpTablePool)) fault("table pool is unsound");
  if (mpTableEntryPool && !MemPool_Check(mpTableEntryPool)) fault("entry pool is unsound");
  // Each table owns one page, so 4 pages in use for 3 tables means a page was not given back.
  if (PagesInUse(mpTablePool) != w.tables)
    fault("%d table pages in use for %d tables", PagesInUse(mpTablePool), w.tables);
  if (PagesInUse(mpTableEntryPool) != w.entries)
    fault("%d entry pages in use for %d table entries", PagesInUse(mpTableEntryPool), w.entries);
  return fault.Count() == 0;
}
