// moviebake OUT WIDTH HEIGHT FRAMES FPS [alpha] [hue=N] [tracks=A,B,...]
// ("tracks=" alone makes a silent movie)
// Writes a generated movie in our movie format (tools/kit/MovieBake.h): a
// moving test card and a tone on each track (16 kHz, mono).
#include "tools/kit/MovieBake.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool Number(const char* text, u32* out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (!*text || *end || v > 0xFFFFFFFFul) return false;
  *out = u32(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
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
  if (!ok) {
    std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT FRAMES FPS [alpha] [hue=N] [tracks=A,B,...]\n", argv[0]);
    return 2;
  }
  std::vector<u8> out;
  std::string error;
  if (!moviebake::Build(o, &out, &error)) {
    std::fprintf(stderr, "moviebake: %s\n", error.c_str());
    return 1;
  }
  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "moviebake: cannot write '%s'\n", argv[1]);
    return 1;
  }
  std::printf("moviebake: wrote %s (%zu bytes)\n", argv[1], out.size());
  return 0;
}
