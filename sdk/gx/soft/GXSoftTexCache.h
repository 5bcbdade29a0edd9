// Textures decoded once into linear RGBA texels for the fast path, keyed by
// address, format, size and palette. Where the processor's texture cache would
// be told its memory changed (GXInvalidateTexAll, a load, a texture copy over
// it), and at the first use in each frame, an image's source bytes are
// compared with the ones it was decoded from, and decoded again only when they
// differ: memory rewritten or reused for another texture is never read stale.
// An image replaced or dropped is kept until ReleaseRetired, as queued draws
// may still read it.
#pragma once
#include <memory>
#include <vector>

#include "sdk/gx/soft/GXSoftShade.h"

// The largest map, in texels, that Quads serves: 256 by 256, 1 MB of blocks.
constexpr u32 kSoftQuadTexels = 256 * 256;

class SoftTexCache {
 public:
  SoftTexCache();
  ~SoftTexCache();
  // The texels of `m` (4 bytes each: R, G, B, A, rows top to bottom, and one
  // more that may be read but means nothing), or null when it has no image.
  const u32* Texels(const SoftMap& m);
  // The texels of a map that repeats on both axes by powers of two, each
  // with its right, lower and lower-right neighbours (wrapped) beside it:
  // 16 bytes a texel, channel by channel, each channel's bytes the texel's,
  // the one below, the right one and the one below that. A bilinear sample
  // reads its four texels with one load. Null when `m` has no image, does not
  // repeat so, or has more than kSoftQuadTexels texels (the blocks take four
  // times the texels' memory).
  const u32* Quads(const SoftMap& m);
  // Every image, or those whose source bytes overlap [begin, end), is
  // compared with its memory again at its next use.
  void InvalidateAll();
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
  Entry* Find(const SoftMap& m);
  void Retire(std::vector<std::unique_ptr<Entry>>::iterator from);
  std::vector<std::unique_ptr<Entry>> entries_, retired_;
  u64 frame_ = 1;
};
