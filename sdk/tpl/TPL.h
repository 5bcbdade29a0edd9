// Texture palette files: a header, a table of images, and for each image a
// texture header and an optional palette header, all big-endian and read in
// place. Binding checks every offset and size against the file's length once
// and never writes to the file: the references handed out are host records
// that point into it, so no host pointer is ever stored in a 32-bit offset
// word and a file can be bound any number of times.
#pragma once
#include "sdk/BigEndianScalar.h"
#include "sdk/Types.h"

enum : u32 { TPL_VERSION = 0x0020AF30u };

// The file's own records; offsets count from the start of the file.
struct TPLFileHeader {
  be_u32 versionNumber;
  be_u32 numDescriptors;
  be_u32 descriptorArray;
};
struct TPLFileDescriptor {
  be_u32 textureHeader;
  be_u32 CLUTHeader;  // 0: the image has no palette
};
struct TPLFileTexture {
  be_u16 height;
  be_u16 width;
  be_u32 format;
  be_u32 data;
  be_u32 wrapS;
  be_u32 wrapT;
  be_u32 minFilter;
  be_u32 magFilter;
  be_f32 LODBias;
  u8 edgeLODEnable;
  u8 minLOD;
  u8 maxLOD;  // levels past the base follow it, each rounded to 32 bytes
  u8 unpacked;
};
struct TPLFileCLUT {
  be_u16 numEntries;
  u8 unpacked;
  u8 pad;
  be_u32 format;
  be_u32 data;
};
static_assert(sizeof(TPLFileHeader) == 12 && sizeof(TPLFileDescriptor) == 8);
static_assert(sizeof(TPLFileTexture) == 36 && sizeof(TPLFileCLUT) == 12);

// A bound file: what TPLGet reads. Unbound (file null, no images) after a
// refused bind.
struct TPLPalette {
  const u8* file;
  u32 size;
  u32 numDescriptors;
};

struct TPLHeader {
  u16 height;
  u16 width;
  u32 format;      // GXTexFmt or GXCITexFmt
  const u8* data;  // dataSize bytes inside the file
  u32 dataSize;
  u32 wrapS, wrapT, minFilter, magFilter;
  f32 LODBias;
  u8 edgeLODEnable, minLOD, maxLOD, unpacked;
};
struct TPLClutHeader {
  u16 numEntries;
  u8 unpacked;
  u32 format;      // GXTlutFmt
  const u8* data;  // numEntries big-endian 16-bit entries inside the file
};
struct TPLDescriptor {
  TPLHeader textureHeader;
  TPLClutHeader CLUTHeader;
  BOOL hasCLUT;
};

// Checks the whole file: the version, the image table, every header, and
// that every image's texels (all its levels) and palette lie inside `size`
// bytes; a colour-index image must have a palette. On failure prints why,
// leaves `pal` unbound and returns FALSE.
BOOL TPLBind(TPLPalette* pal, const void* file, u32 size);
// The same for a file the caller knows by name: its messages name it.
BOOL TPL_BindNamed(TPLPalette* pal, const void* file, u32 size, const char* name);
// Image `id` of a bound file; FALSE (with a message) past the last image.
BOOL TPLGet(const TPLPalette* pal, u32 id, TPLDescriptor* out);
