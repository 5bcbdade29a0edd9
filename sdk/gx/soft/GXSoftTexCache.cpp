/*
 * Keeps decoded copies of textures and hands out pointers into them. Both lookups go through Find,
 * which reuses an entry whose key matches and whose source bytes are unchanged, and otherwise
 * decodes a new one. Invalidation decodes nothing: it only resets an entry's checked frame, so the
 * cost falls on the next lookup. Entries leave the live list by way of the retired list, so
 * pointers already given out stay good until ReleaseRetired is called.
 */
#include "sdk/gx/soft/GXSoftTexCache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"

namespace {

// An image not used for this many frames is dropped.
constexpr u64 kKeepFrames = 4;

}  // namespace

struct SoftTexCache::Entry {
  const u8* image;
  u32 format, width, height;
  GXTexPalette pal;
  // The bytes it was decoded from, image then palette.
  std::vector<u8> source;
  // Sized once in Find and not resized after, so pointers to it hold even while entries_ grows and
  // moves its unique_ptrs.
  std::vector<u32> texels;
  std::vector<u32> quads;  // made at the first Quads call
  u64 checked;             // the frame it was last compared with its source in
  // The frame of the last lookup, which NextFrame uses to decide what to drop.
  u64 used;
};

// Defined here because destroying a unique_ptr<Entry> needs the complete type, which the header
// only declares.
SoftTexCache::SoftTexCache() = default;
SoftTexCache::~SoftTexCache() = default;

namespace {

// Two bytes an entry, so 256 entries give 512. The result is 0 for other formats or a null
// palette, and source then holds the image alone.
u32 PaletteBytes(const SoftMap& m) { return m.format == GX_TF_C8 && m.pal.base ? m.pal.entries * 2 : 0; }

// The palette's size is whatever source holds past the image, so the map must already match the
// entry's key.
bool SameSource(const SoftMap& m, const std::vector<u8>& source, u32 imageBytes) {
  const size_t palBytes = source.size() - imageBytes;
  return std::memcmp(source.data(), m.image, imageBytes) == 0 &&
         (palBytes == 0 || std::memcmp(source.data() + imageBytes, m.pal.base, palBytes) == 0);
}

// The image's texels, tile after tile as they lie in memory: the bytes
// GXTex_Decode writes, without finding each texel's tile again. I8 (a movie's
// planes, decoded again every frame) writes each grey texel whole.
void DecodeTiles(u32 format, const u8* image, u32 width, u32 height, const GXTexPalette* pal, u32* out) {
  u32 tw, th;
  // CMPR and formats without a tile size take the general decoder.
  if (format == GX_TF_CMPR || !GXTex_TileSize(format, &tw, &th)) {
    return GXTex_Decode(format, image, width, height, pal, reinterpret_cast<u8*>(out));
  }
  const u32 tileBytes = format == GX_TF_RGBA8 ? 64 : 32;
  const u8* tile = image;
  for (u32 ty = 0; ty < height; ty += th) {
    for (u32 tx = 0; tx < width; tx += tw, tile += tileBytes) {
      // Tiles at the right and bottom edges are clipped, yet the source still advances by a whole
      // tile. With 8-wide tiles and a width of 10, the second tile gives 2 columns a row.
      const u32 rows = std::min(th, height - ty), cols = std::min(tw, width - tx);
      for (u32 r = 0; r < rows; ++r) {
        u32* row = out + size_t(ty + r) * width + tx;
        if (format == GX_TF_I8) {
          // Copies the grey byte into all four channels: 0x80 becomes 0x80808080.
          for (u32 c = 0; c < cols; ++c) row[c] = u32{tile[r * tw + c]} * 0x01010101u;
          continue;
        }
        for (u32 c = 0; c < cols; ++c) GXTex_TileTexel(format, tile, r * tw + c, pal, reinterpret_cast<u8*>(row + c));
      }
    }
  }
}

}  // namespace

SoftTexCache::Entry* SoftTexCache::Find(const SoftMap& m) {
  if (!m.image) return nullptr;
  const u32 imageBytes = GXTex_LevelBytes(m.format, m.width, m.height);
  const u32 palBytes = PaletteBytes(m);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const std::unique_ptr<Entry>& p) {
    return p->image == m.image && p->format == m.format && p->width == u32(m.width) && p->height == u32(m.height) &&
           p->pal.base == m.pal.base && p->pal.format == m.pal.format && p->pal.entries == m.pal.entries;
  });
  if (it != entries_.end()) {
    Entry* e = it->get();
    // Bytes already compared this frame are not compared again unless an invalidation has reset
    // checked.
    if (e->checked == frame_ || SameSource(m, e->source, imageBytes)) {
      e->checked = e->used = frame_;
      return e;
    }
    // The move leaves a null pointer in entries_, so the erase must follow before anything walks
    // the list again.
    retired_.push_back(std::move(*it));
    entries_.erase(it);
  }
  entries_.push_back(std::make_unique<Entry>());
  Entry* e = entries_.back().get();
  e->image = m.image, e->format = m.format, e->width = u32(m.width), e->height = u32(m.height), e->pal = m.pal;
  e->source.resize(size_t{imageBytes} + palBytes);
  std::memcpy(e->source.data(), m.image, imageBytes);
  if (palBytes) std::memcpy(e->source.data() + imageBytes, m.pal.base, palBytes);
  // One texel more than the image: a sampler may read the texel after the
  // last as the second of a pair, and then throws it away.
  e->texels.resize(size_t(m.width) * size_t(m.height) + 1);
  DecodeTiles(m.format, m.image, u32(m.width), u32(m.height), &m.pal, e->texels.data());
  e->checked = e->used = frame_;
  return e;
}

const u32* SoftTexCache::Texels(const SoftMap& m) {
  Entry* e = Find(m);
  return e ? e->texels.data() : nullptr;
}

const u32* SoftTexCache::Quads(const SoftMap& m) {
  const auto pow2 = [](s32 n) { return n > 0 && (n & (n - 1)) == 0; };
  // Tested before Find, so a map that can't have blocks is not decoded for nothing.
  if (m.wrapS != GX_REPEAT || m.wrapT != GX_REPEAT || !pow2(m.width) || !pow2(m.height) ||
      u32(m.width) * u32(m.height) > kSoftQuadTexels) {
    return nullptr;
  }
  Entry* e = Find(m);
  if (!e) return nullptr;
  // Empty means not built yet, as the tests above rule out a map without texels.
  if (e->quads.empty()) {
    const u32 w = e->width, h = e->height;
    e->quads.resize(size_t(w) * h * 4);
    const u32* t = e->texels.data();
    u8* out = reinterpret_cast<u8*>(e->quads.data());
    for (u32 y = 0; y < h; ++y) {
      const u32* row0 = t + size_t(y) * w;
      // The mask wraps the last row to the first, which needs a power of two: for h = 8, y = 7
      // gives 8 & 7 = 0.
      const u32* row1 = t + size_t((y + 1) & (h - 1)) * w;
      for (u32 x = 0; x < w; ++x, out += 16) {
        const u32 x1 = (x + 1) & (w - 1);
        const u32 block[4] = {row0[x], row1[x], row0[x1], row1[x1]};
        for (int c = 0; c < 4; ++c) {
          // Turns four whole texels into four runs of one channel: out[0..3] are the low bytes of
          // the texel, the one below, the right one and the one below that.
          for (int k = 0; k < 4; ++k) out[4 * c + k] = u8(block[k] >> (8 * c));
        }
      }
    }
  }
  return e->quads.data();
}

void SoftTexCache::Retire(std::vector<std::unique_ptr<Entry>>::iterator from) {
  std::move(from, entries_.end(), std::back_inserter(retired_));
  entries_.erase(from, entries_.end());
}

void SoftTexCache::ReleaseRetired() { retired_.clear(); }

void SoftTexCache::InvalidateAll() {
  // Frames count from 1, so 0 never equals frame_ and forces a compare.
  for (auto& e : entries_) e->checked = 0;
}

void SoftTexCache::Invalidate(const u8* begin, const u8* end) {
  const uintptr_t lo = reinterpret_cast<uintptr_t>(begin), hi = reinterpret_cast<uintptr_t>(end);
  for (auto& e : entries_) {
    const uintptr_t b = reinterpret_cast<uintptr_t>(e->image);
    const uintptr_t f = b + GXTex_LevelBytes(e->format, e->width, e->height);
    const uintptr_t pb = reinterpret_cast<uintptr_t>(e->pal.base);
    const uintptr_t pf = pb + e->pal.entries * 2u;
    // Both ranges exclude their end, so a write that stops at an image's first byte leaves it
    // alone. A null palette is skipped.
    if ((b < hi && lo < f) || (pb && pb < hi && lo < pf)) e->checked = 0;
  }
}

void SoftTexCache::Recheck(const void* memory) {
  for (auto& e : entries_) {
    if (e->image == memory || e->pal.base == memory) e->checked = 0;
  }
}

void SoftTexCache::NextFrame() {
  ++frame_;
  // An entry last used in frame 10 stays through frame 14 and is retired on entering 15. Partition
  // may reorder the entries, which is harmless as Find searches them all by key.
  Retire(std::partition(entries_.begin(), entries_.end(),
                        [&](const std::unique_ptr<Entry>& e) { return e->used + kKeepFrames >= frame_; }));
}
