/*
 * Draws a synthetic movie's frames and sound from an Options record and works out beforehand what
 * the file and its playback may cost. Build leads: it lets Check refuse the options, hands
 * moviefile::Write a callback that makes each picture through Frame, then measures the finished
 * bytes against the player's budget. Check leans on the same estimates callers can ask for,
 * MostFrames for file size and PlayerBytes for memory. No state is kept between calls, so equal
 * options give equal frames, and Frame can be asked for any index in any order.
 */
#include "tools/kit/MovieBake.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace moviebake {

namespace {

constexpr f64 kPi = 3.14159265358979323846;

// Studio-range Y, Cb, Cr of an RGB colour (BT.601).
void ToYCbCr(f64 r, f64 g, f64 b, u8* y, u8* cb, u8* cr) {
  *y = u8(std::lround(16 + 65.481 * r + 128.553 * g + 24.966 * b));
  *cb = u8(std::lround(128 - 37.797 * r - 74.203 * g + 112.0 * b));
  *cr = u8(std::lround(128 + 112.0 * r - 93.786 * g - 18.214 * b));
}

// Sample frames of the sound from the start of the movie to the start of
// frame `index`.
u64 SoundBefore(const Options& o, u32 index) { return u64(index) * o.rate * o.fpsDen / o.fpsNum; }

// The most one frame's chunk may take: every plane and every track's sound
// packed as badly as zlib ever packs them.
u64 WorstFrameBytes(const Options& o) {
  const u64 luma = u64(o.width) * o.height, chroma = u64(o.width / 2) * (o.height / 2);
  u64 bytes = 2 * (4 + compressBound(uLong(chroma))) + (o.alpha ? 2 : 1) * (4 + compressBound(uLong(luma)));
  // A frame's share of samples, rounded up, and one more to spare. At 16000 Hz and 60 frames a
  // second that is 267 + 1 = 268, while SoundBefore hands out 266 or 267.
  const u64 samples = (u64(o.rate) * o.fpsDen + o.fpsNum - 1) / o.fpsNum + 1;
  bytes += o.tracks.size() * (8 + compressBound(uLong(samples * 2)));
  return bytes;
}

}  // namespace

u32 ToneHz(u32 t) { return 440 + 220 * t; }

moviefile::Picture Frame(const Options& o, u32 index) {
  moviefile::Picture p;
  const u32 w = o.width, h = o.height;
  p.y.resize(w * h);
  p.cb.resize(w / 2 * (h / 2));
  p.cr.resize(w / 2 * (h / 2));
  if (o.alpha) p.a.resize(w * h);
  // Eight colour bars, a white bar that crosses the card once over the movie
  // and a dark band whose height counts the frames.
  const u32 barX = o.frames > 1 ? index * (w - 8) / (o.frames - 1) : 0;
  // The card is walked in 2 x 2 blocks because chroma has half the luma's resolution each way.
  // Both sides must be even, which Check's multiple of 16 ensures, or the blocks would run past
  // the planes.
  for (u32 row = 0; row < h; row += 2) {
    for (u32 x = 0; x < w; x += 2) {
      u8 ys[4], cb = 0, cr = 0;
      for (u32 k = 0; k < 4; ++k) {
        const u32 px = x + (k & 1), py = row + (k >> 1);
        // Splits the width into eight equal bars, 8 pixels each at a width of 64; hue moves the
        // colours along by whole bars. The bar number's three bits switch red, green and blue.
        const u32 bar = (px * 8 / w + o.hue) % 8;
        f64 r = bar & 4 ? 0.75 : 0.0, g = bar & 2 ? 0.75 : 0.0, b = bar & 1 ? 0.75 : 0.0;
        if (px >= barX && px < barX + 8) r = g = b = 1.0;
        // The band grows from the top and starts over every 16 frames: at a height of 48, frame 15
        // darkens 22 rows and frame 16 none. Coming after the white bar, it dims that too.
        if (py < (index % 16) * h / 32) r *= 0.25, g *= 0.25, b *= 0.25;
        u8 pcb, pcr;
        ToYCbCr(r, g, b, &ys[k], &pcb, &pcr);
        // The block's chroma is that of its top left pixel, not an average of the four.
        if (k == 0) cb = pcb, cr = pcr;
        if (o.alpha) p.a[py * w + px] = u8(px * 255 / (w - 1));
      }
      for (u32 k = 0; k < 4; ++k) p.y[(row + (k >> 1)) * w + x + (k & 1)] = ys[k];
      p.cb[row / 2 * (w / 2) + x / 2] = cb;
      p.cr[row / 2 * (w / 2) + x / 2] = cr;
    }
  }
  // Both ends come from the same rounding, so one frame's sound ends exactly where the next begins
  // and no sample is lost or doubled. At 16000 Hz and 60 frames a second the frames start at
  // samples 0, 266, 533 and 800.
  const u64 from = SoundBefore(o, index), to = SoundBefore(o, index + 1);
  for (u32 t = 0; t < o.tracks.size(); ++t) {
    std::vector<s16> pcm;
    // The phase follows the sample's place in the whole movie, not in the frame, so the tone runs
    // on without a click at frame boundaries.
    for (u64 i = from; i < to; ++i)
      pcm.push_back(s16(std::lround(8000 * std::sin(2 * kPi * ToneHz(t) * f64(i) / o.rate))));
    p.pcm.push_back(pcm);
  }
  return p;
}

u64 PlayerBytes(const Options& o, u64 chunk) {
  // Each block the heap hands out carries a header and is aligned to 32.
  constexpr u64 kBlock = 8 + 32;
  const auto r128 = [](u64 n) { return (n + 127) & ~u64(127); };
  const auto swizzler = [&](u32 width) {
    // Eighths of the width, rounded up to a multiple of 4 and then to a power of two, at 8 bytes
    // each: a width of 80 gives 10, 12, 16, so 128 bytes.
    u32 w = std::max<u32>(((width / 8) + 3) & ~3u, 4);
    u32 p = 1;
    while (p < w) p <<= 1;
    return r128(u64(p) * 8);
  };
  const u64 luma = u64(o.width) * o.height, chroma = u64(o.width / 2) * (o.height / 2);
  // The player draws from two pictures, whatever the frame count.
  const u64 textures = 2 * (r128(luma) + (o.alpha ? r128(luma) : 0) + 2 * r128(chroma)) + swizzler(o.width) +
                       swizzler(o.width / 2) + 127 + kBlock;
  u64 decoder = 2 * luma + 2 * chroma + (o.alpha ? luma : 0) + 5 * kBlock;  // planes and the unpacking scratch
  // One second of 16-bit samples for each track, 32000 bytes at 16000 Hz.
  for (size_t t = 0; t < o.tracks.size(); ++t) decoder += u64(o.rate) * 2 + kBlock;
  decoder += u64(o.frames) * 12 + 1024 + 2 * kBlock;  // the index and the movie's record
  // A streamed movie also pays for its largest chunk and a second index; a chunk of 0 stands for a
  // movie loaded whole.
  if (chunk) decoder += chunk + u64(o.frames) * 12 + 2 * kBlock;
  return textures + decoder;
}

u32 PlayerFrames(const Options& o) {
  // With no frames, PlayerBytes gives the cost that does not depend on the count; what the budget
  // has left is shared out by index entry. The comparison below keeps the unsigned subtraction
  // from wrapping.
  Options none = o;
  none.frames = 0;
  const u64 fixed = PlayerBytes(none);
  return fixed > kPlayerBudget
             ? 0
             : u32(std::min<u64>((kPlayerBudget - fixed) / moviefile::kIndexBytes, moviefile::kMaxFrames));
}

u32 MostFrames(const Options& o) {
  const u64 fixed = moviefile::kHeaderBytes + u64(o.tracks.size()) * moviefile::kTrackBytes + 3;
  const u64 most = (u64(0xFFFFFFFFu) - fixed) / (WorstFrameBytes(o) + moviefile::kIndexBytes);
  return u32(std::min<u64>(most, moviefile::kMaxFrames));
}

bool Check(const Options& o, std::string* error) {
  const std::string sides = " is a multiple of 16 from 16 to " + std::to_string(kMaxSide) +
                            " (the console draws a movie's picture as a texture, " + std::to_string(kMaxSide) +
                            " on a side at the most)";
  // The order of the tests matters: the frame rate is known to be above zero before MostFrames
  // divides by it, and the sizes are in range before the estimates multiply them.
  if (o.width == 0 || o.width % 16 || o.width > kMaxSide) {
    *error = "width " + std::to_string(o.width) + ": a movie's width" + sides;
  } else if (o.height == 0 || o.height % 16 || o.height > kMaxSide) {
    *error = "height " + std::to_string(o.height) + ": a movie's height" + sides;
  } else if (o.frames == 0 || o.frames > moviefile::kMaxFrames) {
    *error = "frames " + std::to_string(o.frames) + ": a movie holds 1 to " + std::to_string(moviefile::kMaxFrames) +
             " frames";
  } else if (o.fpsDen == 0 || o.fpsNum < o.fpsDen || o.fpsNum > u64(kMaxFps) * o.fpsDen) {
    *error = "fps " + std::to_string(o.fpsNum) + (o.fpsDen == 1 ? "" : "/" + std::to_string(o.fpsDen)) +
             ": a movie plays 1 to " + std::to_string(kMaxFps) + " frames a second";
  } else if (o.tracks.size() > moviefile::kMaxTracks) {
    *error = std::to_string(o.tracks.size()) + " tracks: a movie holds " + std::to_string(moviefile::kMaxTracks) +
             " at the most";
  } else if (o.rate < 4000 || o.rate > 48000) {
    *error = "a sound rate of " + std::to_string(o.rate) + ": a track plays 4000 to 48000 samples a second";
  } else if (const u64 most = MostFrames(o); o.frames > most) {
    *error = "frames " + std::to_string(o.frames) + ": a movie of " + std::to_string(o.width) + " x " +
             std::to_string(o.height) + " may pass the 4 GiB its format holds past " + std::to_string(most) +
             " frames (each frame up to " + std::to_string(WorstFrameBytes(o)) + " bytes)";
  } else if (const u64 bytes = PlayerBytes(o); bytes > kPlayerBudget) {
    *error = std::to_string(o.width) + " x " + std::to_string(o.height) + (o.alpha ? " with alpha" : "") + " and " +
             std::to_string(o.tracks.size()) + " tracks: the console's player takes " + std::to_string(bytes) +
             " bytes for it, more than the " + std::to_string(kPlayerBudget) +
             " it has for a movie (two boot movies are held at once)";
  } else {
    return true;
  }
  return false;
}

bool Build(const Options& o, std::vector<u8>* out, std::string* error) {
  out->clear();
  if (!Check(o, error)) return false;
  moviefile::Header h = {};
  h.flags = o.alpha ? moviefile::kFlagAlpha : 0;
  h.width = u16(o.width);
  h.height = u16(o.height);
  h.rateNum = o.fpsNum;
  h.rateDen = o.fpsDen;
  h.frameCount = o.frames;
  h.trackCount = u32(o.tracks.size());
  for (u32 t = 0; t < h.trackCount; ++t) h.tracks[t] = {o.tracks[t], o.rate, 1};
  u32 made = 0;  // the frames drawn, the last of them the one a failure is met at
  const char* why = nullptr;
  const auto frame = [&](u32 index) {
    // Counted from 1 for the message, so a failure while index 0 is written reads "at frame 1".
    made = index + 1;
    return Frame(o, index);
  };
  if (!moviefile::Write(h, o.keyEvery, frame, out, &why)) {
    *error = std::string(why) + " at frame " + std::to_string(made);
    return false;
  }
  if (out->size() >= kStreamedFrom) {
    // The largest chunk is known only once the frames are packed, so it is read back from the
    // file: the header gives the frame count and the index's offset, and each 12-byte entry has
    // its chunk's size in the second word.
    const u32 frames = moviefile::Get32(out->data() + 20), index = moviefile::Get32(out->data() + 32);
    u64 chunk = 0;
    for (u32 i = 0; i < frames; ++i) chunk = std::max<u64>(chunk, moviefile::Get32(out->data() + index + 12 * i + 4));
    if (const u64 bytes = PlayerBytes(o, chunk); bytes > kPlayerBudget) {
      *error = "the movie is " + std::to_string(out->size()) +
               " bytes, streamed from the disc with its largest frame of " + std::to_string(chunk) +
               " bytes: the console's player takes " + std::to_string(bytes) + " bytes for it, more than the " +
               std::to_string(kPlayerBudget) + " it has for a movie";
      out->clear();
      return false;
    }
  }
  if (o.padTo) {
    if (o.padTo < out->size()) {
      *error = "the movie is larger than the size it should be padded to";
      return false;
    }
    out->resize(o.padTo, 0);
  }
  return true;
}

}  // namespace moviebake
