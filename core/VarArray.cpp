/*
 * Checks a baked image once, then serves its elements in place without copying them. The public
 * makers all end in InitROM, which runs CheckImage before it fills the record, so the lookups
 * follow counts and offsets without checking them again. A lookup reaches an index entry by
 * position or by key, and DataOf turns that entry into a pointer into the data area. Such pointers
 * last only as long as the image.
 */
#include "core/VarArray.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Mem.h"
#include "sdk/os/OS.h"

namespace {

// Does no range check of its own: callers keep i below va->count, which CheckImage holds to the
// number of index entries.
const VarArrayEntry* Entry(const VarArray* va, u32 i) {
  return static_cast<const VarArrayEntry*>(HashCompact_Element(va->index, i));
}

void* DataOf(const VarArray* va, const VarArrayEntry* e, u32* key, u32* size) {
  if (key) *key = e->key;
  if (size) *size = e->size;
  return va->data + e->offset;
}

typedef unsigned long long ull;

// Returns 0 so that a failed check can report and refuse in one statement. The fmt text brings its
// own line end.
__attribute__((format(printf, 1, 2))) int Refuse(const char* fmt, ...) {
  char why[160];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(why, sizeof why, fmt, args);
  va_end(args);
  OSReport("VarArray_NewROM - Error, %s", why);
  return 0;
}

// Every count and offset of the image checked against its bytes; on success
// *dataStart is where the data area begins. With indexOnly the data area may
// lie past the bytes held (it stays on the disc).
int CheckImage(const u8* image, u32 imageSize, bool indexOnly, u64* dataStart) {
  const u64 head = sizeof(VarArrayImageHeader);
  // This must come first: the header and the index head are read through casts just below.
  if (imageSize < head + sizeof(HashCompact)) return Refuse("image of %u bytes cut short\n", imageSize);
  const auto* h = reinterpret_cast<const VarArrayImageHeader*>(image);
  const auto* index = reinterpret_cast<const HashCompact*>(image + head);
  if (!HashCompact_Check(index, u32(imageSize - head))) return Refuse("its index does not fit the image\n");
  u32 entries = HashCompact_NumElements(index);
  if (entries && index->elementSize < sizeof(VarArrayEntry))
    return Refuse("index entries of %u bytes\n", u32(index->elementSize));
  if (h->count > entries) return Refuse("%u elements but %u index entries\n", u32(h->count), entries);
  u32 alignExp = h->alignExp;
  if (alignExp > 31) return Refuse("alignment exponent %u\n", alignExp);
  u64 align = u64(1) << alignExp;
  // Summed in 64 bits, so large bucket or entry counts cannot wrap to a small offset.
  u64 indexEnd = head + u64(sizeof(HashCompact)) + 4 * u64(index->buckets) + u64(entries) * index->elementSize;
  // Rounds up to the alignment: with alignExp 5, an index ending at byte 100 puts the data at (100
  // + 31) / 32 * 32 = 128.
  u64 data = (indexEnd + align - 1) / align * align;
  if (!indexOnly && data + h->dataSize > imageSize)
    return Refuse("data area ends at byte %llu of a %u-byte image\n", ull(data + h->dataSize), imageSize);
  for (u32 i = 0; i < entries; ++i) {
    const auto* e = static_cast<const VarArrayEntry*>(HashCompact_Element(index, i));
    // In 32 bits, offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 and pass the test below.
    u64 end = u64(e->offset) + e->size;
    if (end > h->dataSize)
      return Refuse("element %u ends at byte %llu of a %u-byte data area\n", i, ull(end), u32(h->dataSize));
  }
  *dataStart = data;
  return 1;
}

int InitROM(VarArray* va, void* image, u32 imageSize, int freeImage, bool indexOnly) {
  // Cleared before the checks, so a refused image leaves a count of 0 and a null index, for which
  // the lookups find nothing.
  std::memset(va, 0, sizeof *va);
  u8* bytes = static_cast<u8*>(image);
  u64 data = 0;
  if (!image || !CheckImage(bytes, imageSize, indexOnly, &data)) return 0;
  const auto* h = reinterpret_cast<const VarArrayImageHeader*>(bytes);
  va->type = h->type;
  va->count = va->countCapacity = s32(h->count.get());
  va->dataSize = va->dataCapacity = h->dataSize;
  va->alignExp = h->alignExp;
  va->index = reinterpret_cast<const HashCompact*>(bytes + sizeof(VarArrayImageHeader));
  // For an index-only array this may point past the bytes held.
  va->data = bytes + data;
  va->image = bytes;
  va->flags = VARARRAY_FLAG_IMAGE | VARARRAY_FLAG_HASHED | (freeImage ? u32(VARARRAY_FLAG_FREE_IMAGE) : 0u);
  return 1;
}

VarArray* NewROM(void* image, u32 imageSize, int freeImage, bool indexOnly) {
  auto* va = static_cast<VarArray*>(_Mem_Alloc(sizeof(VarArray)));
  if (!va) return nullptr;
  if (!InitROM(va, image, imageSize, freeImage, indexOnly)) {
    Mem_Free(va);
    return nullptr;
  }
  return va;
}

}  // namespace

int VarArray_InitROM(VarArray* va, void* image, u32 imageSize, int freeImage) {
  return InitROM(va, image, imageSize, freeImage, false);
}

VarArray* VarArray_NewROM(void* image, u32 imageSize, int freeImage) {
  return NewROM(image, imageSize, freeImage, false);
}

VarArray* VarArray_NewROMIndex(void* image, u32 imageSize, int freeImage) {
  return NewROM(image, imageSize, freeImage, true);
}

s32 VarArray_NumElements(const VarArray* va) { return va->count; }

void* VarArray_Element(const VarArray* va, int i, u32* key, u32* size) {
  if (i < 0 || i >= va->count) return nullptr;
  return DataOf(va, Entry(va, u32(i)), key, size);
}

void* VarArray_Find(const VarArray* va, u32 key, u32* size) {
  if (!va->index) return nullptr;
  const auto* e = static_cast<const VarArrayEntry*>(HashCompact_Find(va->index, key));
  return e ? DataOf(va, e, nullptr, size) : nullptr;
}

// HashCompact_FindAll first fills out with index entries; the loop then replaces each of the n
// entries with its data pointer.
int VarArray_FindAll(const VarArray* va, u32 key, int max, void** out, u32* indices) {
  if (!va->index) return 0;
  int n = HashCompact_FindAll(va->index, key, max, out, indices);
  for (int k = 0; k < n; ++k) out[k] = DataOf(va, static_cast<const VarArrayEntry*>(out[k]), nullptr, nullptr);
  return n;
}

// Tests each key in turn, without the hash index. With keys 7, 9, 7 and *i at 0, a search for 7
// gives element 0 and sets *i to 1, then gives element 2 and sets *i to 3, then gives null.
void* VarArray_FindNext(const VarArray* va, int* i, u32 key, u32* size) {
  for (int k = *i < 0 ? 0 : *i; k < va->count; ++k) {
    const VarArrayEntry* e = Entry(va, u32(k));
    if (e->key == key) {
      *i = k + 1;
      return DataOf(va, e, nullptr, size);
    }
  }
  *i = va->count;
  return nullptr;
}

void VarArray_Call(const VarArray* va, int (*cb)(void* data, u32 key, u32 size, void* user), void* user) {
  for (int k = 0; k < va->count; ++k) {
    u32 key, size;
    void* data = DataOf(va, Entry(va, u32(k)), &key, &size);
    if (!cb(data, key, size, user)) return;
  }
}

// Leaves the record itself allocated, so it suits one the caller owns. The clearing also makes a
// second flush harmless, as the flags and image pointer are gone.
void VarArray_Flush(VarArray* va) {
  // Only image-backed arrays are ever made; their data and index live in the image.
  if ((va->flags & VARARRAY_FLAG_FREE_IMAGE) && va->image) Mem_Free(va->image);
  std::memset(va, 0, sizeof *va);
}

// Only for records made by VarArray_NewROM or VarArray_NewROMIndex, since va itself goes back to
// the heap.
void VarArray_Delete(VarArray* va) {
  VarArray_Flush(va);
  Mem_Free(va);
}

// Reads the header without any check, so the image must hold at least its 32 bytes.
u32 VarArray_ConvertionID(const void* image) {
  return reinterpret_cast<const VarArrayImageHeader*>(image)->conversionId;
}
