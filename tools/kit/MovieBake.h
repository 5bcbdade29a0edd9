// Generated movies in our movie format: a test card that moves from frame to
// frame and a steady tone on each sound track. The sample disc's boot movies
// and the tests' movies are made here.
#pragma once
#include <string>
#include <vector>

#include "sdk/video/MovieFile.h"

namespace moviebake {

// The largest side the console draws a movie's picture with (its planes are
// textures, and the graphics processor's largest is 1024 on a side).
constexpr u32 kMaxSide = 1024;
constexpr u32 kMaxFps = 120;
// The most of the console's memory one movie may take to play: the game
// holds two boot movies at once (the last picture of one stays until the
// next shows its first) in the 3.46 MiB its core heap has free while they
// play, and each takes its decoder's planes and sound and its two pictures'
// textures from there.
constexpr u32 kPlayerBudget = 1800000;
// A movie file at least this large is streamed from the disc (its largest
// frame and its index are then read into the same heap); a smaller one is
// read whole into a heap of its own.
constexpr u32 kStreamedFrom = 0x380000;

struct Options {
  u32 width = 64, height = 48;  // multiples of 16 up to kMaxSide
  u32 frames = 6;
  u32 fpsNum = 60, fpsDen = 1;
  bool alpha = false;
  std::vector<u32> tracks = {0, 12};
  u32 rate = 16000;
  u32 keyEvery = 4;
  u32 hue = 0;    // turns the card's colours, so movies differ
  u32 padTo = 0;  // the file is padded with zeros to this many bytes
};

// The bytes the console's player takes from its core heap for a movie of
// these options: loaded whole (chunk 0), or streamed with its largest frame
// chunk of `chunk` bytes.
u64 PlayerBytes(const Options& o, u64 chunk = 0);
// The most frames the console's player holds of a movie of these options'
// shape and sound loaded whole (each frame takes 12 bytes of its index): 0
// when it cannot hold even one. A streamed movie holds fewer, as its largest
// frame and a second index come out of the same budget.
u32 PlayerFrames(const Options& o);
// The most frames a movie of these options holds for sure: every frame
// packed as badly as it may be still within the 4 GiB the format's offsets
// reach, and not past the format's frame count.
u32 MostFrames(const Options& o);
// False, with a line naming the value and what it may be, for options the
// movie format or the console's player do not take: a shape that is not a
// multiple of 16 from 16 to kMaxSide, a rate of frames that is not 1 to 120
// a second, a frame count that is not 1 to the format's most or past
// MostFrames, more tracks than it holds, or a shape and sound the console's
// player cannot hold two of at once (PlayerBytes past kPlayerBudget).
bool Check(const Options& o, std::string* error);
// The planes of frame `index` (from 0) and its sound, for options that pass
// Check.
moviefile::Picture Frame(const Options& o, u32 index);
// The tone of track row `t`, in hertz.
u32 ToneHz(u32 t);
// The movie, its frames drawn one at a time as they are written, so that
// only the file itself grows with the frame count (the program then holds
// it twice, once as it hands it to the output); false, with why, for options
// Check refuses (before any frame is made), or a movie streamed for its size
// whose largest frame takes the player past kPlayerBudget (once it is made).
bool Build(const Options& o, std::vector<u8>* out, std::string* error);

}  // namespace moviebake
