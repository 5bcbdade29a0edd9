// Baked images from disc: the bytes are read as a VarArray image and as a
// bare compact hash table; every lookup on an accepted image must stay inside
// it. The image sits in a host block of its exact size so any overread shows.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/HashCompact.h"
#include "core/VarArray.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

void Touch(const void* p, u32 n) {
  if (!p) return;
  volatile u8 sink = 0;
  const u8* b = static_cast<const u8*>(p);
  for (u32 i = 0; i < n; ++i) sink = sink + b[i];
}

void ReadTable(const HashCompact* t, u32 size) {
  if (!HashCompact_Check(t, size)) return;
  u32 elementSize = t->elementSize;
  for (u32 i = 0; i < HashCompact_NumElements(t) && i < 64; ++i) {
    u32 key = BE_Read<u32>(HashCompact_Element(t, i));
    Touch(HashCompact_Find(t, key), elementSize);
    void* out[8];
    u32 idx[8];
    int n = HashCompact_FindAll(t, key, 8, out, idx);
    for (int k = 0; k < n; ++k) Touch(out[k], elementSize);
  }
  HashCompact_Find(t, 0x12345678);
}

void ReadVarArray(u8* image, u32 size) {
  VarArray* va = VarArray_NewROM(image, size, 0);
  if (!va) return;
  VarArray_ConvertionID(image);
  for (int i = 0; i < VarArray_NumElements(va) && i < 64; ++i) {
    u32 key = 0, n = 0;
    Touch(VarArray_Element(va, i, &key, &n), n);
    if (void* d = VarArray_Find(va, key, &n)) Touch(d, n);
    int next = i;
    if (void* d = VarArray_FindNext(va, &next, key, &n)) Touch(d, n);
    void* all[4];
    VarArray_FindAll(va, key, 4, all, nullptr);
  }
  VarArray_Delete(va);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::unique_ptr<u8[]> image(new u8[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);
  ReadTable(reinterpret_cast<const HashCompact*>(image.get()), u32(size));
  ReadVarArray(image.get(), u32(size));
  if (size > 32) ReadTable(reinterpret_cast<const HashCompact*>(image.get() + 32), u32(size - 32));
  if (!GameHeapsSound()) std::abort();  // the array records came from the game's heaps
  return 0;
}
