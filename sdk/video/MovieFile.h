// Our movie file: what the video kit plays and tools/moviebake writes.
//
// Every number is little-endian. The file is
//
//   header      48 bytes (MovieHeader below)
//   tracks      trackCount x {u32 id, u32 rate, u32 channels}
//   frames      the frame chunks, anywhere after the tracks
//   index       frameCount x {u32 offset, u32 size, u32 flags}, at indexOffset
//   (padding)   anything after dataLength is ignored
//
// dataLength is a multiple of 4 and never more than the file's length. A frame
// chunk holds the Y, Cr, Cb planes (and A when the header says so), each as
// {u32 packed, packed bytes of a zlib stream}, then for each track
// {u32 sampleFrames, u32 packed, packed bytes} of interleaved 16-bit PCM.
// Chroma is half the picture's size in both directions; width and height are
// multiples of 16, so every plane is a whole number of 8 x 4 texel tiles.
//
// A key frame's planes hold each row's differences from the byte to its left
// (the first byte as it is); any other frame's planes hold the differences from
// the previous frame, modulo 256. Frame 1 is a key frame; the index's flags say
// which others are, so any frame is reached by decoding from the key frame at
// or before it.
#pragma once
#include <functional>
#include <vector>

#include "sdk/LittleEndian.h"
#include "sdk/Types.h"

namespace moviefile {

constexpr u32 kMagic = 0x564D5742;  // "BWMV"
constexpr u16 kVersion = 1;
constexpr u32 kHeaderBytes = 48;
constexpr u32 kTrackBytes = 12;
constexpr u32 kIndexBytes = 12;
constexpr u32 kMaxTracks = 8;
constexpr u32 kMaxSide = 2048;
constexpr u32 kMaxFrames = 1000000;
constexpr u16 kFlagAlpha = 1;
constexpr u32 kFrameKey = 1;

struct Track {
  u32 id;
  u32 rate;      // sample frames per second, 4,000 to 48,000
  u32 channels;  // 1 or 2
};

struct Header {
  u16 flags;
  u16 width, height;
  u32 rateNum, rateDen;  // frames per second = rateNum / rateDen
  u32 frameCount;
  u32 trackCount;
  u32 dataLength;
  u32 indexOffset;
  Track tracks[kMaxTracks];
};

struct IndexEntry {
  u32 offset, size, flags;
};

// Byte sizes of the planes of one picture.
inline u32 LumaBytes(const Header& h) { return u32(h.width) * h.height; }
inline u32 ChromaBytes(const Header& h) { return (u32(h.width) / 2) * (h.height / 2); }

inline u32 Get32(const u8* p) { return LE_Read32(p); }
inline u16 Get16(const u8* p) { return LE_Read16(p); }

// Reads the header and track table from the first `have` bytes of a movie
// whose whole length is `fileLength`; false, with *why set, when anything is
// out of range. Needs have >= kHeaderBytes + trackCount x kTrackBytes.
bool ParseHeader(const u8* bytes, u32 have, u32 fileLength, Header* out, const char** why);
// Reads and checks the index (frameCount entries at indexOffset): every chunk
// lies after the track table and inside dataLength, and frame 1 is a key frame.
bool ParseIndex(const u8* bytes, const Header& h, IndexEntry* out, const char** why);

// The planes of the picture a frame chunk is decoded over: for a frame that is
// not a key frame they must hold the previous frame.
struct Planes {
  u8* y;
  u8* cr;
  u8* cb;
  u8* a;  // null when the movie has no alpha plane
};

// Decodes one frame chunk of `size` bytes into `planes`, using `scratch`
// (LumaBytes) for the unpacked bytes, and each track's sound into pcm[t]
// (room for one second: rate x channels samples) with its length in
// sampleFrames[t]. False, with *why, on a damaged chunk; the planes may then
// hold part of the new picture.
bool DecodeFrame(const u8* chunk, u32 size, const Header& h, bool key, const Planes& planes, u8* scratch,
                 s16* const* pcm, u32* sampleFrames, const char** why);

// A decoded picture and its sound, as the tool gives them.
struct Picture {
  std::vector<u8> y, cr, cb, a;       // LumaBytes, ChromaBytes, ChromaBytes, LumaBytes (when alpha)
  std::vector<std::vector<s16>> pcm;  // per track, interleaved
};

// Builds a whole movie of h.frameCount frames, frame(i) handing picture i:
// each is asked for once, in order, and only the one before it is kept, so
// that only the file grows with the count. Every keyEvery-th frame (and the
// first) is a key frame. False, with *why and *out empty, when a picture or
// its sound does not fit the header, or the movie passes the 4 GiB its
// offsets reach.
bool Write(const Header& h, u32 keyEvery, const std::function<Picture(u32)>& frame, std::vector<u8>* out,
           const char** why);

}  // namespace moviefile
