// moviebake OUT WIDTH HEIGHT FRAMES FPS [alpha] [hue=N] [tracks=A,B,...]
// ("tracks=" alone makes a silent movie)
// Writes a generated movie in our movie format (tools/kit/MovieBake.h): a
// moving test card and a tone on each track (16 kHz, mono).
#include "tools/kit/MovieBake.h"

#include <cstdio>
#include <string>

#include "tools/kit/ToolFiles.h"
#include "tools/kit/ToolNumbers.h"

namespace {

// The usage, with what the console's player holds of two shapes as the
// baker reckons it, and what a movie must be to reach it: the player's most
// frames count a movie loaded whole, which only a file under the streaming
// size is, and this baker's moving card packs each frame into far more than
// that leaves it.
std::string Usage() {
  moviebake::Options shape;
  shape.width = 640;
  shape.height = 480;
  const u32 frames = moviebake::PlayerFrames(shape);
  shape.frames = 0;
  const u64 streamed = moviebake::kPlayerBudget - (moviebake::PlayerBytes(shape, 1) - 1);
  shape.width = 704;
  shape.height = 512;
  const u32 larger = moviebake::PlayerFrames(shape);
  return "usage: moviebake OUT WIDTH HEIGHT FRAMES FPS [alpha] [hue=N] [tracks=A,B,...]\n"
         "  writes a generated movie (a moving test card and a tone on each track; tracks= alone: silent)\n"
         "  WIDTH and HEIGHT: multiples of 16 from 16 to 1024 (the console draws a movie's picture as a\n"
         "  texture, 1024 on a side at the most); FRAMES: 1 to 1000000, and no more than a movie of its\n"
         "  shape holds for sure within the format's 4 GiB, each frame packed as badly as it may be;\n"
         "  FPS: 1 to 120; at most 8 tracks. The console's player must hold two movies at once in\n"
         "  3.46 MiB (1,800,000 bytes each: two pictures' planes and textures, a second of each track's\n"
         "  sound, 12 bytes a frame, and, streamed (a movie of " +
         std::to_string(moviebake::kStreamedFrom) +
         " bytes or more), its largest frame and\n"
         "  12 bytes a frame more). 640 x 480 with 2 tracks holds " +
         std::to_string(frames) +
         " frames at the most, loaded whole, which a\n"
         "  movie is only while its file stays under " +
         std::to_string(moviebake::kStreamedFrom) + " bytes (about " +
         std::to_string(moviebake::kStreamedFrom / frames) +
         " bytes a frame at that count:\n"
         "  this baker's moving test card packs a frame into more, and so reaches far fewer); streamed,\n"
         "  (" +
         std::to_string(streamed) + " - its largest frame's bytes) / 24 frames. 704 x 512 holds " +
         std::to_string(larger) +
         " frames\n"
         "  at the most. The movie is held in memory whole while it is made, and twice as it is written:\n"
         "  about twice the file's size\n";
}

// A whole number of the command line, or a line naming it.
bool Number(const char* what, const std::string& text, u32* out, std::string* error, u32 lo = 0, u32 hi = UINT32_MAX) {
  std::string why;
  if (ToolNumber_U32(text, out, &why, lo, hi)) return true;
  *error = std::string(what) + " " + why;
  return false;
}

bool Parse(int argc, char** argv, moviebake::Options* o, std::string* error) {
  using moviebake::kMaxSide;
  if (!Number("width", argv[2], &o->width, error, 16, kMaxSide) ||
      !Number("height", argv[3], &o->height, error, 16, kMaxSide) ||
      !Number("frames", argv[4], &o->frames, error, 1, moviefile::kMaxFrames) ||
      !Number("fps", argv[5], &o->fpsNum, error, 1, moviebake::kMaxFps))
    return false;
  for (int i = 6; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "alpha") {
      o->alpha = true;
    } else if (a.rfind("hue=", 0) == 0) {
      if (!Number("hue", a.substr(4), &o->hue, error)) return false;
    } else if (a.rfind("tracks=", 0) == 0) {
      o->tracks.clear();
      const std::string list = a.substr(7);
      for (size_t at = 0; !list.empty() && at <= list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        u32 id = 0;
        if (!Number("a track", list.substr(at, comma - at), &id, error)) return false;
        // The player plays one track of an id: the other would never play.
        for (size_t k = 0; k < o->tracks.size(); ++k)
          if (o->tracks[k] == id) {
            *error = "track " + std::to_string(id) + " is given twice in \"" + a + "\", as track " +
                     std::to_string(k + 1) + " and " + std::to_string(o->tracks.size() + 1);
            return false;
          }
        o->tracks.push_back(id);
        at = comma + 1;
      }
    } else {
      *error = "unknown word \"" + a + "\": the words after FPS are alpha, hue=N and tracks=A,B,...";
      return false;
    }
  }
  return moviebake::Check(*o, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(Usage().c_str());
  if (const char* option = Tool_StrayOption(argc, argv, 1)) return Tool_RefuseOption("moviebake", option);
  if (argc < 6) return Tool_Usage(Usage().c_str());
  moviebake::Options o;
  std::vector<u8> out;
  std::string error;
  if (!Parse(argc, argv, &o, &error) || !moviebake::Build(o, &out, &error)) return Tool_Fail("moviebake", error);
  if (!Tool_WriteAll({{argv[1], Tool_Bytes(out)}}, &error)) return Tool_Fail("moviebake", error);
  // Said on stderr: the output may be stdout itself.
  std::fprintf(stderr, "moviebake: wrote %s (%zu bytes)\n", argv[1], out.size());
  return 0;
}
