/*
 * Turns movie bytes into planes and sound, and builds such bytes from pictures. When reading,
 * ParseHeader comes first, because its limits are what ParseIndex and DecodeFrame rely on;
 * ParseIndex then gives the offsets, sizes and key flags that a caller passes to DecodeFrame.
 * Frames that are not key frames add onto what the planes already hold, so they must be decoded in
 * order from a key frame. Write runs the same steps backwards, and its PackPlane and Pack must
 * stay exact mirrors of UnpackPlane and Unpack.
 */
#include "sdk/video/MovieFile.h"

#include <zlib.h>

#include <cstring>
#include <utility>

namespace moviefile {

namespace {

void Put32(std::vector<u8>* out, u32 v) {
  out->resize(out->size() + 4);
  LE_Write32(out->data() + out->size() - 4, v);
}
void Put16(std::vector<u8>* out, u16 v) {
  out->resize(out->size() + 2);
  LE_Write16(out->data() + out->size() - 2, v);
}
void Set32(std::vector<u8>* out, size_t at, u32 v) { LE_Write32(out->data() + at, v); }

// The buffer starts at zlib's worst case for this size; compress2 then lowers `packed` to the real
// length, which is what gets stored.
void Pack(const u8* raw, u32 size, std::vector<u8>* out) {
  uLongf packed = compressBound(size);
  std::vector<u8> buf(packed);
  compress2(buf.data(), &packed, raw, size, Z_BEST_COMPRESSION);
  Put32(out, u32(packed));
  out->insert(out->end(), buf.begin(), buf.begin() + long(packed));
}

// Reads {u32 packed, bytes} at *at and unpacks exactly `raw` bytes into dst.
bool Unpack(const u8* chunk, u32 size, u32* at, u8* dst, u32 raw, const char** why) {
  // *at never passes size, since it only moves over bytes already checked, so this subtraction
  // cannot wrap.
  if (size - *at < 4) {
    *why = "frame chunk cut short";
    return false;
  }
  u32 packed = Get32(chunk + *at);
  *at += 4;
  // Compared with what is left rather than added to *at, because a damaged length near 4 GiB would
  // wrap the sum and pass.
  if (packed > size - *at) {
    *why = "packed data runs past its frame chunk";
    return false;
  }
  // Goes in as the room in dst and comes back as the bytes produced: a stream that is too long
  // makes uncompress fail, and one that is too short shows up as got != raw.
  uLongf got = raw;
  int rc = uncompress(dst, &got, chunk + *at, packed);
  if (rc != Z_OK || got != raw) {
    *why = "packed data does not unpack to its size";
    return false;
  }
  *at += packed;
  return true;
}

bool UnpackPlane(const u8* chunk, u32 size, u32* at, u8* plane, u32 width, u32 bytes, bool key, u8* scratch,
                 const char** why) {
  if (!Unpack(chunk, size, at, scratch, bytes, why)) return false;
  // The whole plane is in scratch by now, so a bad stream leaves this plane untouched, though
  // planes before it have already changed.
  if (key) {
    for (u32 row = 0; row < bytes; row += width) {
      u8 left = 0;
      // A running sum modulo 256 that restarts at 0 on each row: stored 10, 5, 250 gives 10, 15,
      // 9.
      for (u32 x = 0; x < width; ++x) plane[row + x] = left = u8(left + scratch[row + x]);
    }
  } else {
    for (u32 i = 0; i < bytes; ++i) plane[i] = u8(plane[i] + scratch[i]);
  }
  return true;
}

void PackPlane(const std::vector<u8>& now, const std::vector<u8>* before, u32 width, std::vector<u8>* out) {
  std::vector<u8> d(now.size());
  for (size_t i = 0; i < now.size(); ++i) {
    // The first byte of a row has no left neighbour and is kept whole: 10, 15, 9 becomes 10, 5,
    // 250.
    u8 ref = before ? (*before)[i] : (i % width ? now[i - 1] : 0);
    d[i] = u8(now[i] - ref);
  }
  Pack(d.data(), u32(d.size()), out);
}

}  // namespace

bool ParseHeader(const u8* b, u32 have, u32 fileLength, Header* out, const char** why) {
  *why = nullptr;
  if (have < kHeaderBytes || fileLength < kHeaderBytes || Get32(b) != kMagic) {
    *why = "not a movie file";
  } else if (Get16(b + 4) != kVersion) {
    *why = "unknown version";
  }
  if (*why) return false;
  Header h = {};
  h.flags = Get16(b + 6);
  h.width = Get16(b + 8);
  h.height = Get16(b + 10);
  h.rateNum = Get32(b + 12);
  h.rateDen = Get32(b + 16);
  h.frameCount = Get32(b + 20);
  h.trackCount = Get32(b + 24);
  h.dataLength = Get32(b + 28);
  h.indexOffset = Get32(b + 32);
  // The order of these tests matters: trackCount is capped before it sizes the track table, and
  // products that could pass 32 bits are taken as u64. The rate must lie between 1 and 120 frames
  // per second, so 30000/1001 passes.
  if (h.width == 0 || h.height == 0 || h.width % 16 || h.height % 16 || h.width > kMaxSide || h.height > kMaxSide) {
    *why = "picture size is not a multiple of 16 up to 2048";
  } else if (h.rateNum == 0 || h.rateDen == 0 || h.rateNum > 120 * u64(h.rateDen) || h.rateNum < h.rateDen) {
    *why = "frame rate out of range";
  } else if (h.frameCount == 0 || h.frameCount > kMaxFrames) {
    *why = "frame count out of range";
  } else if (h.trackCount > kMaxTracks) {
    *why = "too many sound tracks";
  } else if (h.dataLength % 4 || h.dataLength > fileLength) {
    *why = "data length does not fit the file";
  } else if (have < kHeaderBytes + h.trackCount * kTrackBytes) {
    *why = "track table cut short";
  } else if (u64(h.indexOffset) + u64(h.frameCount) * kIndexBytes > h.dataLength ||
             h.indexOffset < kHeaderBytes + h.trackCount * kTrackBytes) {
    *why = "frame index outside the data";
  }
  // Runs only when every test above passed, so the table is known to lie within `have` and to fit
  // h.tracks.
  for (u32 t = 0; !*why && t < h.trackCount; ++t) {
    const u8* p = b + kHeaderBytes + t * kTrackBytes;
    h.tracks[t] = {Get32(p), Get32(p + 4), Get32(p + 8)};
    if (h.tracks[t].rate < 4000 || h.tracks[t].rate > 48000 || h.tracks[t].channels < 1 || h.tracks[t].channels > 2)
      *why = "sound track format out of range";
  }
  // *out is written only on success; a refused header leaves the caller's copy as it was.
  if (*why) return false;
  *out = h;
  return true;
}

// `b` points at the index itself, not at the start of the file, and `out` needs room for
// frameCount entries.
bool ParseIndex(const u8* b, const Header& h, IndexEntry* out, const char** why) {
  const u32 first = kHeaderBytes + h.trackCount * kTrackBytes;
  for (u32 i = 0; i < h.frameCount; ++i) {
    const u8* p = b + size_t(i) * kIndexBytes;
    IndexEntry e = {Get32(p), Get32(p + 4), Get32(p + 8)};
    // Size is tested first so that the subtraction cannot wrap: with 1000 bytes of data and a
    // chunk of 300, the offset may be at most 700.
    if (e.offset < first || e.size > h.dataLength || e.offset > h.dataLength - e.size) {
      *why = "frame chunk outside the data";
      return false;
    }
    out[i] = e;
  }
  if (!(out[0].flags & kFrameKey)) {
    *why = "the first frame is not a key frame";
    return false;
  }
  return true;
}

bool DecodeFrame(const u8* chunk, u32 size, const Header& h, bool key, const Planes& planes, u8* scratch,
                 s16* const* pcm, u32* sampleFrames, const char** why) {
  // One cursor runs through the whole chunk, so planes and tracks must be read in the order Write
  // puts them.
  u32 at = 0;
  const u32 cw = h.width / 2;
  if (!UnpackPlane(chunk, size, &at, planes.y, h.width, LumaBytes(h), key, scratch, why) ||
      !UnpackPlane(chunk, size, &at, planes.cr, cw, ChromaBytes(h), key, scratch, why) ||
      !UnpackPlane(chunk, size, &at, planes.cb, cw, ChromaBytes(h), key, scratch, why))
    return false;
  if ((h.flags & kFlagAlpha) && planes.a &&
      !UnpackPlane(chunk, size, &at, planes.a, h.width, LumaBytes(h), key, scratch, why))
    return false;
  for (u32 t = 0; t < h.trackCount; ++t) {
    sampleFrames[t] = 0;
    if (size - at < 4) {
      *why = "frame chunk cut short";
      return false;
    }
    u32 frames = Get32(chunk + at);
    at += 4;
    // This bound keeps the unpacked sound within the one second of room in pcm[t].
    if (frames > h.tracks[t].rate) {
      *why = "more than a second of sound in one frame";
      return false;
    }
    u32 samples = frames * h.tracks[t].channels;
    u8* raw = reinterpret_cast<u8*>(pcm[t]);
    if (!Unpack(chunk, size, &at, raw, samples * 2, why)) return false;
    // The bytes were unpacked into the sample buffer itself; each sample is built from its own two
    // bytes before it replaces them, so the result is right on a host of either byte order.
    for (u32 i = 0; i < samples; ++i) pcm[t][i] = s16(raw[2 * i] | raw[2 * i + 1] << 8);
    sampleFrames[t] = frames;
  }
  return true;
}

bool Write(const Header& h, u32 keyEvery, const std::function<Picture(u32)>& frame, std::vector<u8>* out,
           const char** why) {
  *why = nullptr;
  out->clear();
  const bool alpha = h.flags & kFlagAlpha;
  if (h.frameCount == 0 || h.width % 16 || h.height % 16 || h.trackCount > kMaxTracks) {
    *why = "bad movie shape";
    return false;
  }
  Put32(out, kMagic);
  Put16(out, kVersion);
  Put16(out, h.flags);
  Put16(out, h.width);
  Put16(out, h.height);
  Put32(out, h.rateNum);
  Put32(out, h.rateDen);
  Put32(out, h.frameCount);
  Put32(out, h.trackCount);
  out->resize(kHeaderBytes, 0);  // data length and index offset come last
  for (u32 t = 0; t < h.trackCount; ++t) {
    Put32(out, h.tracks[t].id);
    Put32(out, h.tracks[t].rate);
    Put32(out, h.tracks[t].channels);
  }
  std::vector<IndexEntry> index;
  // Zero would divide by zero below; it is taken as making every frame a key frame.
  if (keyEvery == 0) keyEvery = 1;
  Picture before;  // the frame a frame that is not a key frame is packed against
  for (u32 i = 0; i < h.frameCount && !*why; ++i) {
    Picture now = frame(i);
    if (now.y.size() != LumaBytes(h) || now.cr.size() != ChromaBytes(h) || now.cb.size() != ChromaBytes(h) ||
        (alpha && now.a.size() != LumaBytes(h)) || now.pcm.size() != h.trackCount)
      *why = "a picture does not match the movie's size or tracks";
    // pcm has one entry for each track once the test above has passed, which makes this indexing
    // valid.
    for (u32 t = 0; !*why && t < h.trackCount; ++t)
      if (now.pcm[t].size() % h.tracks[t].channels || now.pcm[t].size() / h.tracks[t].channels > h.tracks[t].rate)
        *why = "a frame's sound does not fit its track";
    if (*why) break;
    const bool key = i % keyEvery == 0;
    const Picture* last = key ? nullptr : &before;
    IndexEntry e = {u32(out->size()), 0, key ? kFrameKey : 0};
    PackPlane(now.y, last ? &last->y : nullptr, h.width, out);
    PackPlane(now.cr, last ? &last->cr : nullptr, h.width / 2, out);
    PackPlane(now.cb, last ? &last->cb : nullptr, h.width / 2, out);
    if (alpha) PackPlane(now.a, last ? &last->a : nullptr, h.width, out);
    for (u32 t = 0; t < h.trackCount; ++t) {
      const std::vector<s16>& s = now.pcm[t];
      // A silent track still gets its zero count and a packed empty block, since DecodeFrame
      // expects both for each track.
      Put32(out, u32(s.size() / h.tracks[t].channels));
      std::vector<u8> raw;
      for (s16 v : s) Put16(&raw, u16(v));
      Pack(raw.data(), u32(raw.size()), out);
    }
    // The index and the padding after it must still fit the 32-bit offsets.
    if (out->size() + u64(h.frameCount) * kIndexBytes + 3 > 0xFFFFFFFFu)
      *why = "the movie passes the 4 GiB its format holds";
    e.size = u32(out->size() - e.offset);
    index.push_back(e);
    // Moved only after packing, as the planes of `now` are read until then.
    before = std::move(now);
  }
  if (*why) {
    out->clear();
    return false;
  }
  const u32 indexOffset = u32(out->size());
  for (const IndexEntry& e : index) {
    Put32(out, e.offset);
    Put32(out, e.size);
    Put32(out, e.flags);
  }
  while (out->size() % 4) out->push_back(0);
  // Offsets 28 and 32 are where ParseHeader reads these two words; the length is taken after
  // padding, so 1001 bytes are recorded as 1004.
  Set32(out, 28, u32(out->size()));
  Set32(out, 32, indexOffset);
  return true;
}

}  // namespace moviefile
