// Textures decoded once into linear RGBA texels for the fast path, keyed by
// address, format, size and palette. Like the processor's texture cache it
// keeps an image until told the memory changed (GXInvalidateTexAll, a texture
// copy over it); besides, the first use in each frame compares the source bytes
// with the ones it decoded, so memory reused for another texture is never read
// stale. An image replaced or dropped is kept until ReleaseRetired, as queued
// draws may still read it.
#pragma once
#include <memory>
#include <vector>

#include "sdk/gx/soft/GXSoftShade.h"

class SoftTexCache {
 public:
  SoftTexCache();
  ~SoftTexCache();
  // The texels of `m` (4 bytes each: R, G, B, A, rows top to bottom), or
  // null when it has no image.
  const u32* Texels(const SoftMap& m);
  void InvalidateAll();
  // Drops the images whose source bytes overlap [begin, end).
  void Invalidate(const u8* begin, const u8* end);
  // The images read from `memory` (as texels or palette) are compared with it
  // again at their next use.
  void Recheck(const void* memory);
  // The next frame: each image is compared with its source again at its first
  // use, and one unused for a while is dropped.
  void NextFrame();
  // Frees the images replaced or dropped since the last call.
  void ReleaseRetired();

 private:
  struct Entry;
  void Retire(std::vector<std::unique_ptr<Entry>>::iterator from);
  std::vector<std::unique_ptr<Entry>> entries_, retired_;
  u64 frame_ = 1;
};
