// A keyed store of saved object state: each record is a block of bytes under
// a 32-bit identifier, allocated from the store's heap. Containers save their
// components' state here when they go and find it again when they are made;
// the game state turns a whole store into a flat big-endian blob for the save
// file and back.
//
// Records are host records {id, size, data} (the data itself is whatever the
// saver wrote, big-endian by convention); the blob is the codec:
//   be_u32 count, then count x {be_u32 id, be_u32 size, size bytes}.
#pragma once
#include "core/BigEndian.h"
#include "core/HashTab.h"
#include "core/Mem.h"

struct PersistenceBlobRecord {
  be_u32 id;
  be_u32 size;
  // size bytes of data follow
};
static_assert(sizeof(PersistenceBlobRecord) == 8);

class PersistenceMgr {
 public:
  MEM_CLASS_ALLOC
  enum : u32 { BUCKETS = 123 };

  struct Record {
    u32 id;
    u32 size;
    // data follows
  };

  // Empty; the record table comes from the heap (the current heap when null).
  explicit PersistenceMgr(Heap* heap);
  ~PersistenceMgr();
  PersistenceMgr(const PersistenceMgr&) = delete;
  PersistenceMgr& operator=(const PersistenceMgr&) = delete;

  // The data of the record with the identifier, made (zeroed) when there is
  // none. A record smaller than size is made again at the new size with its
  // bytes kept, so the caller's state always fits. Null, with a message, when
  // the heap is out (the store is unchanged).
  void* Save(unsigned int id, unsigned int size);
  // The record's data, or null; size (when given) gets its bytes.
  void* Load(unsigned int id, u32* size = nullptr);
  void Flush();

  u32 SavegameSizeof();
  // Writes SavegameSizeof() bytes at out.
  void SavegameSave(void* out);
  // Replaces every record with those of the size-byte blob. A blob whose
  // records run past its end, or that names an identifier twice, is refused
  // whole with a message and the store keeps its records: 0. Else 1.
  int SavegameLoad(const void* in, u32 size);

  Heap* heap;
  u32 total;    // bytes of all records' data
  u32 largest;  // largest record made since the last flush or load
  HashTab* records;

 private:
  Record* NewRecord(u32 id, u32 size);
  // Files a record made by NewRecord: 0 (record freed) when no node is left.
  int Insert(Record* record);
};
