/*
 * Validates a texture palette file held in memory and describes its images with pointers into it.
 * A bind walks the header, the image table and then each image with its palette, and fills the
 * TPLPalette only when all of them pass. TPLGet reads the same records again without repeating
 * those checks, so the file's bytes must stay in place and unchanged for as long as the TPLPalette
 * or a descriptor taken from it is in use.
 */
#include "sdk/tpl/TPL.h"

#include <cstdio>
#include <cstring>

#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

namespace {

// Halving a side of 1024 down to 1 passes through 11 sizes, hence 11 levels.
enum : u32 { kMaxSide = 1024, kMaxLevels = 11 };

// True when `bytes` bytes at `offset` lie inside the file; 64-bit so that no
// offset near the top of the range wraps round to a small one.
bool Inside(u32 size, u32 offset, u64 bytes) { return u64{offset} + bytes <= size; }

template <typename T>
T ReadAt(const u8* file, u32 offset) {
  // Copied out so that the offset need not suit T's alignment. The range is not tested here; it
  // must have been checked beforehand.
  T record;
  std::memcpy(&record, file + offset, sizeof record);
  return record;
}

bool IsSampledFormat(u32 format) {
  switch (format) {
    case GX_TF_I4:
    case GX_TF_I8:
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_RGBA8:
    case GX_TF_CMPR:
    case GX_TF_C8:
      return true;
    default:
      return false;
  }
}

u32 ImageBytes(const TPLFileTexture& t) {
  // maxLOD counts the levels past the base: 0 is a single image, 3 makes four levels.
  const bool mipmap = t.maxLOD > 0;
  return GXGetTexBufferSize(t.width, t.height, t.format, mipmap, u8(t.maxLOD + 1));
}

bool CheckClut(const char* who, const u8* file, u32 size, u32 id, u32 offset) {
  if (!Inside(size, offset, sizeof(TPLFileCLUT))) {
    OSReport("%simage %u palette header at %u lies past the end (%u bytes)\n", who, id, offset, size);
    return false;
  }
  const TPLFileCLUT c = ReadAt<TPLFileCLUT>(file, offset);
  if (c.format.get() > GX_TL_RGB5A3 || c.numEntries.get() == 0) {
    OSReport("%simage %u palette of %u entries in format %u is not read\n", who, id, c.numEntries.get(),
             c.format.get());
    return false;
  }
  // Entries take 2 bytes each: 256 of them at offset 100 need a file of at least 612 bytes.
  if (!Inside(size, c.data, u64{c.numEntries} * 2)) {
    OSReport("%simage %u palette (%u entries at %u) lies past the end (%u bytes)\n", who, id, c.numEntries.get(),
             c.data.get(), size);
    return false;
  }
  return true;
}

bool CheckImage(const char* who, const u8* file, u32 size, u32 id, const TPLFileDescriptor& d) {
  const u32 at = d.textureHeader;
  // Offset 0 is where the file header itself lies, so it cannot be an image header.
  if (at == 0 || !Inside(size, at, sizeof(TPLFileTexture))) {
    OSReport("%simage %u header at %u lies past the end (%u bytes)\n", who, id, at, size);
    return false;
  }
  const TPLFileTexture t = ReadAt<TPLFileTexture>(file, at);
  // Must come before ImageBytes, so that a size is worked out only for sides of 1 to 1024 and at
  // most 11 levels.
  if (t.width == 0 || t.height == 0 || t.width > kMaxSide || t.height > kMaxSide || t.maxLOD >= kMaxLevels) {
    OSReport("%simage %u of %ux%u with %u levels is not read\n", who, id, t.width.get(), t.height.get(),
             u32{t.maxLOD} + 1);
    return false;
  }
  if (!IsSampledFormat(t.format)) {
    OSReport("%simage %u format %u is not read\n", who, id, t.format.get());
    return false;
  }
  const u32 bytes = ImageBytes(t);
  if (!Inside(size, t.data, bytes)) {
    OSReport("%simage %u texels (%u bytes at %u) lie past the end (%u bytes)\n", who, id, bytes, t.data.get(), size);
    return false;
  }
  // The texels of this format are indices and give no colour without a palette.
  if (t.format == GX_TF_C8 && d.CLUTHeader == 0) {
    OSReport("%scolour-index image %u has no palette\n", who, id);
    return false;
  }
  // Other formats may go without a palette, but one that is named has to pass as well.
  return d.CLUTHeader == 0 || CheckClut(who, file, size, id, d.CLUTHeader);
}

}  // namespace

BOOL TPLBind(TPLPalette* pal, const void* file, u32 size) { return TPL_BindNamed(pal, file, size, nullptr); }

BOOL TPL_BindNamed(TPLPalette* pal, const void* file, u32 size, const char* name) {
  char who[96] = "TPL: ";
  // A long name is cut to fit the buffer; snprintf still terminates the string.
  if (name) std::snprintf(who, sizeof who, "TPL: \"%s\": ", name);
  *pal = TPLPalette{nullptr, 0, 0};
  const u8* bytes = static_cast<const u8*>(file);
  if (!bytes || size < sizeof(TPLFileHeader)) {
    OSReport("%sa file of %u bytes has no header\n", who, size);
    return FALSE;
  }
  const TPLFileHeader h = ReadAt<TPLFileHeader>(bytes, 0);
  if (h.versionNumber != TPL_VERSION) {
    OSReport("%sversion 0x%08X is not a texture palette file\n", who, h.versionNumber.get());
    return FALSE;
  }
  const u32 count = h.numDescriptors;
  // The product is formed in 64 bits: 0x20000000 entries of 8 bytes would come to 0 in 32.
  if (!Inside(size, h.descriptorArray, u64{count} * sizeof(TPLFileDescriptor))) {
    OSReport("%simage table of %u entries at %u lies past the end (%u bytes)\n", who, count, h.descriptorArray.get(),
             size);
    return FALSE;
  }
  for (u32 id = 0; id < count; ++id) {
    // This sum cannot wrap, because the whole table was just shown to end within size.
    const auto d = ReadAt<TPLFileDescriptor>(bytes, h.descriptorArray + id * u32{sizeof(TPLFileDescriptor)});
    if (!CheckImage(who, bytes, size, id, d)) return FALSE;
  }
  *pal = TPLPalette{bytes, size, count};
  return TRUE;
}

BOOL TPLGet(const TPLPalette* pal, u32 id, TPLDescriptor* out) {
  *out = TPLDescriptor{};
  // A refused bind leaves a null file and no images, so it is turned away here too.
  if (!pal->file || id >= pal->numDescriptors) {
    OSReport("TPL: image %u is not in a file of %u images\n", id, pal->numDescriptors);
    return FALSE;
  }
  // Everything read here was checked by the bind.
  const u32 table = ReadAt<TPLFileHeader>(pal->file, 0).descriptorArray;
  const auto d = ReadAt<TPLFileDescriptor>(pal->file, table + id * u32{sizeof(TPLFileDescriptor)});
  const TPLFileTexture t = ReadAt<TPLFileTexture>(pal->file, d.textureHeader);
  out->textureHeader =
      TPLHeader{t.height,    t.width,     t.format,  pal->file + t.data.get(), ImageBytes(t), t.wrapS,  t.wrapT,
                t.minFilter, t.magFilter, t.LODBias, t.edgeLODEnable,          t.minLOD,      t.maxLOD, t.unpacked};
  // Without a palette, hasCLUT keeps the zero it got from the reset at the top.
  if (d.CLUTHeader != 0) {
    const TPLFileCLUT c = ReadAt<TPLFileCLUT>(pal->file, d.CLUTHeader);
    out->CLUTHeader = TPLClutHeader{c.numEntries, c.unpacked, c.format, pal->file + c.data.get()};
    out->hasCLUT = TRUE;
  }
  return TRUE;
}
