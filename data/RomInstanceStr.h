// The stream entry of a baked object instance (stream type 0): one live entry
// per instance identifier, reference-counted, whose record is usable once the
// entry and the entries of its children are ready.
//
// Until the stream entries are built this is a least form: no stream is read,
// and Create finds only the records handed to RomInstanceStr_LeastFormServe
// (test fixtures use it); every other identifier is not found.
#pragma once
#include "core/Mem.h"

struct RomInstance;

class RomInstanceStr {
 public:
  MEM_CLASS_ALLOC
  enum : u32 { MAX_LIVE = 64 };

  // The live entry with one reference more, or a new one; null when the
  // identifier is not found.
  static RomInstanceStr* Create(int id, int persistent, int priority);
  // force 0: one reference less; the last one deletes the entry. Returns 1
  // when the deletion is delayed, else 0.
  int Delete(int force);
  // Whether the entry and its children's entries are ready.
  int isReady();
  // The record once ready, else null.
  struct RomInstance* RomInstance();

  u16 references;
  u32 id;
  struct RomInstance* data;
  u32 size;  // bytes of the record
};

// Least form only: serves the record (size bytes, checked) under its
// identifier, ready or not; a null record stops serving the identifier.
// Returns 0 when the record fails its check or the table is full.
int RomInstanceStr_LeastFormServe(struct RomInstance* record, u32 size, int ready);
// Forgets every served record (live entries stay until deleted).
void RomInstanceStr_LeastFormReset();
// The number of live entries.
u32 RomInstanceStr_LeastFormLive();
