// moviebake OUT WIDTH HEIGHT FRAMES FPS [alpha] [hue=N] [tracks=A,B,...]
// ("tracks=" alone makes a silent movie)
// Writes a generated movie in our movie format (tools/kit/MovieBake.h): a
// moving test card and a tone on each track (16 kHz, mono).
#include "tools/kit/MovieBake.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: moviebake OUT WIDTH HEIGHT FRAMES FPS [alpha] [hue=N] [tracks=A,B,...]\n"
    "  writes a generated movie (a moving test card and a tone on each track; tracks= alone: silent)\n";

bool Number(const char* text, u32* out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (!*text || *end || v > 0xFFFFFFFFul) return false;
  *out = u32(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  moviebake::Options o;
  bool ok = argc >= 6 && Number(argv[2], &o.width) && Number(argv[3], &o.height) && Number(argv[4], &o.frames) &&
            Number(argv[5], &o.fpsNum);
  for (int i = 6; ok && i < argc; ++i) {
    std::string a = argv[i];
    if (a == "alpha") {
      o.alpha = true;
    } else if (a.rfind("hue=", 0) == 0) {
      ok = Number(a.c_str() + 4, &o.hue);
    } else if (a.rfind("tracks=", 0) == 0) {
      o.tracks.clear();
      std::string list = a.substr(7);
      for (size_t at = 0; ok && !list.empty() && at <= list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        u32 id = 0;
        ok = Number(list.substr(at, comma - at).c_str(), &id);
        o.tracks.push_back(id);
        at = comma + 1;
      }
    } else {
      ok = false;
    }
  }
  if (!ok) return Tool_Usage(kUsage);
  std::vector<u8> out;
  std::string error;
  if (!moviebake::Build(o, &out, &error)) return Tool_Fail("moviebake", error);
  if (!Tool_WriteAll({{argv[1], Tool_Bytes(out)}}, &error)) return Tool_Fail("moviebake", error);
  std::printf("moviebake: wrote %s (%zu bytes)\n", argv[1], out.size());
  return 0;
}
