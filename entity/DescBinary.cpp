// Binary descriptor files: the magic word, then records back to back, each a
// 24-byte header {id, type, set, owns-data flag, zero, data slot, data size}
// and the record's bytes exactly as the type lays them out (big-endian).
#include <cstring>

#include "core/BigEndian.h"
#include "entity/DescMgr.h"
#include "sdk/os/OS.h"

namespace {

const Align_t kRecordAlign = 4;

struct BinaryRecord {
  u32 id;
  u32 type;
  u32 set;
  u32 size;
  const u8* data;
};

// The next record, or false (with a message) when it does not fit the bytes left.
bool ReadRecord(BeReader& in, BinaryRecord* r) {
  size_t at = in.Pos();
  if (!in.Has(DescMgr::BINARY_HEADER_SIZE)) {
    OSReport("DescMgr::LoadFile: record header at %zu runs past the end of the file (%zu bytes)\n", at, in.Size());
    return false;
  }
  r->id = in.U32();
  r->type = in.U32();
  r->set = in.U32();
  in.Skip(8);  // owns-data flag, zero, data slot: this copy is always ours
  r->size = in.U32();
  r->data = in.Here();
  if (!in.Skip(r->size)) {
    OSReport("DescMgr::LoadFile: record 0x%08x at %zu holds %u bytes but the file has %zu left\n", r->id, at, r->size,
             in.Size() - at - DescMgr::BINARY_HEADER_SIZE);
    return false;
  }
  return true;
}

}  // namespace

void DescMgr::LoadFile(const char* data, int size) {
  if (!mpMgr) return;
  if (!data || size < 4) {
    OSReport("DescMgr::LoadFile: %d bytes is no descriptor file\n", size);
    return;
  }
  BeReader in(data, size_t(size));
  if (in.U32() != BINARY_MAGIC) {
    OSReport("DescMgr::LoadFile: not a binary descriptor file\n");
    return;
  }
  Mem_SetHeap(mpMgr->heap);
  BinaryRecord r;
  while (in.Remaining() > 0 && ReadRecord(in, &r)) {
    DescType* t = TypeById(r.type);
    u32 need = t ? t->size : 1;
    if (r.size < need || r.size == 0) {
      OSReport("DescMgr::LoadFile: record 0x%08x has %u bytes, its type needs %u; skipped\n", r.id, r.size, need);
      continue;
    }
    void* copy = _Mem_AllocAlign(r.size, kRecordAlign);
    if (!copy) {
      OSReport("DescMgr::LoadFile: no memory for record 0x%08x (%u bytes); rest of file dropped\n", r.id, r.size);
      break;
    }
    std::memcpy(copy, r.data, r.size);
    // The record's words that only the running game fills hold the disc's
    // bytes: its type clears them before anything reads them.
    if (t && t->flip) t->flip(copy);
    if (!AddRecord(r.id, r.type, r.set, copy)) {
      Mem_Free(copy);
      break;
    }
  }
  Mem_SetHeap(nullptr);
}
