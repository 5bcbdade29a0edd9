/*
 * Keeps variable-sized records in a hash table by identifier, each one a single allocation, and
 * turns the whole table into a flat blob and back. Save and Flush keep `total` in step with the
 * records, and SavegameSizeof builds the blob's length from it, so a caller sizes its buffer first
 * and then lets SavegameSave fill it. SavegameLoad checks the whole blob before it flushes the
 * store, then rebuilds the records through Save.
 */
#include "entity/PersistenceMgr.h"

#include <cstring>

#include "sdk/os/OS.h"

namespace {

// Allocations of the store come from its heap; nothing is pushed for a store
// without one.
class StoreHeap {
 public:
  explicit StoreHeap(Heap* heap) : pushed_(heap != nullptr) {
    if (pushed_) Mem_SetHeap(heap);
  }
  ~StoreHeap() {
    if (pushed_) Mem_SetHeap(nullptr);
  }
  StoreHeap(const StoreHeap&) = delete;
  StoreHeap& operator=(const StoreHeap&) = delete;

 private:
  bool pushed_;
};

// The data starts right behind the 8-byte header, in the same allocation, so freeing the record
// frees its data too.
u8* DataOf(PersistenceMgr::Record* r) { return reinterpret_cast<u8*>(r + 1); }

void FreeRecord(HashTab*, u32, void* value, void*) { Mem_Free(value); }

struct Writer {
  u8* out;
};

// Copies the header with memcpy because a record of odd size leaves the next one unaligned in the
// blob.
void WriteRecord(HashTab*, u32, void* value, void* user) {
  auto* r = static_cast<PersistenceMgr::Record*>(value);
  auto* w = static_cast<Writer*>(user);
  PersistenceBlobRecord header;
  header.id = r->id;
  header.size = r->size;
  std::memcpy(w->out, &header, sizeof header);
  if (r->size) std::memcpy(w->out + sizeof header, DataOf(r), r->size);
  w->out += sizeof header + r->size;
}

// Whether the blob's records lie inside it and name each identifier once.
bool CheckBlob(const u8* in, u32 size, u32* count) {
  if (!in || size < 4) {
    OSReport("PersistenceMgr::SavegameLoad - Error, a blob of %u bytes has no record count\n", size);
    return false;
  }
  const u32 n = BE_Read<u32>(in);
  HashTab* seen = HashTab_New(PersistenceMgr::BUCKETS);
  if (!seen) return false;
  // Counted in 64 bits so that a huge size cannot wrap: a first record claiming 0xFFFFFFFF bytes
  // gives 12 + 0xFFFFFFFF, which in 32 bits would be 11 and pass the test below.
  u64 at = 4;
  bool ok = true;
  for (u32 i = 0; ok && i < n; ++i) {
    if (at + sizeof(PersistenceBlobRecord) > size) {
      OSReport("PersistenceMgr::SavegameLoad - Error, record %u of %u starts past the blob's %u bytes\n", i, n, size);
      ok = false;
      break;
    }
    const u32 id = BE_Read<u32>(in + at);
    const u32 bytes = BE_Read<u32>(in + at + 4);
    at += sizeof(PersistenceBlobRecord) + u64(bytes);
    if (at > size) {
      OSReport("PersistenceMgr::SavegameLoad - Error, record 0x%08x of %u bytes runs past the blob's %u bytes\n", id,
               bytes, size);
      ok = false;
    } else if (HashTab_Find(seen, id)) {
      OSReport("PersistenceMgr::SavegameLoad - Error, record 0x%08x is in the blob twice\n", id);
      ok = false;
    } else {
      // The value only has to be non-null for the next HashTab_Find to see the identifier; the
      // table's own pointer serves.
      HashTab_Insert(seen, id, seen);
      if (!HashTab_Find(seen, id)) ok = false;  // out of nodes: the check cannot be made
    }
  }
  HashTab_Delete(seen);
  *count = n;
  return ok;
}

}  // namespace

PersistenceMgr::PersistenceMgr(Heap* h) : heap(h), total(0), largest(0), records(nullptr) {
  StoreHeap scope(heap);
  records = HashTab_New(BUCKETS);
}

PersistenceMgr::~PersistenceMgr() {
  Flush();
  if (records) HashTab_Delete(records);
}

PersistenceMgr::Record* PersistenceMgr::NewRecord(u32 id, u32 size) {
  // Keeps the sum below from wrapping: with the 8-byte header, sizes above 0xFFFFFFF7 are refused.
  if (size > 0xFFFFFFFFu - sizeof(Record)) {
    OSReport("PersistenceMgr::Save - Error, record 0x%08x of %u bytes is too large\n", id, size);
    return nullptr;
  }
  StoreHeap scope(heap);
  auto* r = static_cast<Record*>(_Mem_Alloc(u32(sizeof(Record) + size)));
  if (!r) return nullptr;
  r->id = id;
  r->size = size;
  std::memset(DataOf(r), 0, size);
  return r;
}

// Looks the record up again to learn whether it was filed. On 0 the record is already freed, so
// the caller must not touch it.
int PersistenceMgr::Insert(Record* r) {
  StoreHeap scope(heap);
  HashTab_Insert(records, r->id, r);
  if (HashTab_Find(records, r->id) == r) return 1;
  OSReport("PersistenceMgr - Error, no room to file record 0x%08x\n", r->id);
  Mem_Free(r);
  return 0;
}

void* PersistenceMgr::Save(unsigned int id, unsigned int size) {
  if (!records) return nullptr;
  auto* old = static_cast<Record*>(HashTab_Find(records, id));
  // A record never shrinks: a smaller request gets the existing data and leaves its size as it
  // was.
  if (old && old->size >= size) return DataOf(old);
  Record* r = NewRecord(id, size);
  if (!r) return nullptr;
  // The new block exists before the old one is touched, so a failed allocation loses nothing.
  // Growing 16 bytes to 24 keeps the first 16, leaves 8 zeroed and moves `total` up by 8. Pointers
  // handed out earlier for this identifier end here.
  if (old) {
    std::memcpy(DataOf(r), DataOf(old), old->size);
    HashTab_Insert(records, id, r);  // replaces the node's value: no allocation
    total -= old->size;
    Mem_Free(old);
  } else if (!Insert(r)) {
    return nullptr;
  }
  total += size;
  if (size > largest) largest = size;
  return DataOf(r);
}

void* PersistenceMgr::Load(unsigned int id, u32* size) {
  auto* r = records ? static_cast<Record*>(HashTab_Find(records, id)) : nullptr;
  if (size) *size = r ? r->size : 0;
  return r ? DataOf(r) : nullptr;
}

void PersistenceMgr::Flush() {
  if (records) {
    // The records go first, while the table still holds the pointers to them.
    HashTab_Call(records, FreeRecord, nullptr);
    HashTab_Flush(records);
  }
  total = 0;
  largest = 0;
}

// Two records of 5 and 12 bytes need 4 + 8 * 2 + 17 = 37 bytes.
u32 PersistenceMgr::SavegameSizeof() { return 4 + 8 * (records ? HashTab_NumEntries(records) : 0) + total; }

void PersistenceMgr::SavegameSave(void* out) {
  auto* bytes = static_cast<u8*>(out);
  BE_Write<u32>(bytes, records ? HashTab_NumEntries(records) : 0);
  Writer w{bytes + 4};
  if (records) HashTab_Call(records, WriteRecord, &w);
}

int PersistenceMgr::SavegameLoad(const void* in, u32 size) {
  const u8* bytes = static_cast<const u8*>(in);
  u32 n = 0;
  if (!records || !CheckBlob(bytes, size, &n)) return 0;
  Flush();
  // 32 bits are enough here, since CheckBlob has shown that each record ends within `size`.
  u32 at = 4;
  for (u32 i = 0; i < n; ++i) {
    const u32 id = BE_Read<u32>(bytes + at);
    const u32 bytesOf = BE_Read<u32>(bytes + at + 4);
    at += sizeof(PersistenceBlobRecord);
    if (void* data = Save(id, bytesOf)) std::memcpy(data, bytes + at, bytesOf);
    at += bytesOf;
  }
  return 1;
}
