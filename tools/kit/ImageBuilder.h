// Writes big-endian images the way the console's data tools lay them out:
// words, floats, strings, padding to an alignment, and offset slots that are
// reserved first and patched once their target is written. The tools bake with
// it, and tests build their datasets, descriptor files and saves with it
// instead of keeping binary files.
#pragma once
#include <string_view>
#include <vector>

#include "sdk/Types.h"

class ImageBuilder {
 public:
  ImageBuilder& U8(u8 v);
  ImageBuilder& U16(u16 v);
  ImageBuilder& U32(u32 v);
  ImageBuilder& I16(s16 v) { return U16(static_cast<u16>(v)); }
  ImageBuilder& I32(s32 v) { return U32(static_cast<u32>(v)); }
  ImageBuilder& F32(f32 v);
  ImageBuilder& Bytes(const void* src, size_t n);
  ImageBuilder& Zeros(size_t n);
  // The text and its terminating zero byte.
  ImageBuilder& Str(std::string_view text);
  // The text in exactly n bytes: cut short or padded with zeros (no terminator
  // when the text fills the field).
  ImageBuilder& FixedStr(std::string_view text, size_t n);
  // Pads with zeros to the next multiple of a counted from base (the start of
  // the image, or of an image nested inside it).
  ImageBuilder& Align(size_t a, size_t base = 0);

  // Reserves a word to be patched later; returns its position.
  size_t Reserve32();
  void Patch32(size_t pos, u32 v);
  void Patch16(size_t pos, u16 v);
  // Writes into the reserved word the current position minus base: the offset
  // of whatever is written next, counted from base.
  void PatchOffsetHere(size_t slot, size_t base = 0);

  size_t Pos() const { return bytes_.size(); }
  const u8* Data() const { return bytes_.data(); }
  u8* Data() { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  const std::vector<u8>& Vector() const { return bytes_; }
  // Cuts the image to its first n bytes (truncated-file cases).
  void Truncate(size_t n);

 private:
  std::vector<u8> bytes_;
};

// Reads a big-endian word of a built image (for checks in tests).
u32 ImageBuilder_ReadU32(const void* at);
