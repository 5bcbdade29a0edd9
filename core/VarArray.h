// A read-only array of variable-size elements, addressed by index or by 32-bit
// key, wrapped around a baked image loaded from disc and used in place.
//
// Image (big-endian, offsets from the image start): a 32-byte header, then a
// HashCompact of 12-byte index entries {key, size, offset into the data area},
// then the data area at the first multiple of 1 << alignExp after the index.
#pragma once
#include "core/BigEndian.h"
#include "core/HashCompact.h"

struct VarArrayImageHeader {
  be_u32 magic;
  u8 unused4[4];
  be_u32 count;
  be_u16 alignExp;
  u8 unused14[2];
  be_u32 dataSize;
  be_u32 type;
  be_u32 conversionId;
  u8 unused28[4];
};
static_assert(sizeof(VarArrayImageHeader) == 32);

struct VarArrayEntry {
  be_u32 key;
  be_u32 size;
  be_u32 offset;
};
static_assert(sizeof(VarArrayEntry) == 12);

enum : u32 {
  VARARRAY_FLAG_IMAGE = 1,       // over a baked image
  VARARRAY_FLAG_FREE_IMAGE = 2,  // the image is freed with the array
  VARARRAY_FLAG_HASHED = 4,      // indexed by the image's HashCompact
};

struct VarArray {
  u32 type;
  u32 flags;
  s32 count;
  s32 countCapacity;
  u32 dataSize;
  u32 dataCapacity;
  u32 alignExp;
  const HashCompact* index;
  u8* data;
  u8* image;
};

// Wraps an image of imageSize bytes in the caller's record. An image whose
// counts or offsets reach outside those bytes is refused with a message: 0,
// and the record is left cleared.
int VarArray_InitROM(VarArray* va, void* image, u32 imageSize, int freeImage);
// The record from the current heap over the image; null when memory is short
// or the image is refused (a refused image stays the caller's). With freeImage
// non-zero the image is freed by VarArray_Flush/VarArray_Delete.
VarArray* VarArray_NewROM(void* image, u32 imageSize, int freeImage);
// The same over the head of an image whose data area stays on the disc: the
// header and index must lie in imageSize, each element within the declared
// data area. The element data are never to be read through the array; the
// data pointer only marks where the data area would begin.
VarArray* VarArray_NewROMIndex(void* image, u32 imageSize, int freeImage);

s32 VarArray_NumElements(const VarArray* va);
// Element i's data, with its key and size through the optional pointers; null
// outside [0, count).
void* VarArray_Element(const VarArray* va, int i, u32* key, u32* size);
void* VarArray_Find(const VarArray* va, u32 key, u32* size);
int VarArray_FindAll(const VarArray* va, u32 key, int max, void** out, u32* indices);
// Scans from *i upward; on a match returns its data and sets *i past it, else
// sets *i to the count and returns null.
void* VarArray_FindNext(const VarArray* va, int* i, u32 key, u32* size);
// cb for each element in order until it returns 0.
void VarArray_Call(const VarArray* va, int (*cb)(void* data, u32 key, u32 size, void* user), void* user);
void VarArray_Flush(VarArray* va);
void VarArray_Delete(VarArray* va);
// The conversion identifier stored in an image's header.
u32 VarArray_ConvertionID(const void* image);
