// Generated movies in our movie format: a test card that moves from frame to
// frame and a steady tone on each sound track. The sample disc's boot movies
// and the tests' movies are made here.
#pragma once
#include <string>
#include <vector>

#include "sdk/video/MovieFile.h"

namespace moviebake {

struct Options {
  u32 width = 64, height = 48;  // multiples of 16
  u32 frames = 6;
  u32 fpsNum = 60, fpsDen = 1;
  bool alpha = false;
  std::vector<u32> tracks = {0, 12};
  u32 rate = 16000;
  u32 keyEvery = 4;
  u32 hue = 0;    // turns the card's colours, so movies differ
  u32 padTo = 0;  // the file is padded with zeros to this many bytes
};

// The planes of frame `index` (from 0) and its sound.
moviefile::Picture Frame(const Options& o, u32 index);
// The tone of track row `t`, in hertz.
u32 ToneHz(u32 t);
bool Build(const Options& o, std::vector<u8>* out, std::string* error);

}  // namespace moviebake
