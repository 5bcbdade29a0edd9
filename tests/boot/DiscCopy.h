// A copy of the sample disc that a test of the game program changes a script
// of and plays, on a flash folder of its own; and what a run says that the
// tests read.
#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace disc_copy {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the sample disc into a fresh folder the user nobody may read too,
// and a flash folder beside it.
struct DiscCopy {
  TempDisc disc, nand;
  DiscCopy() {
    fs::copy(SourceTree() / "disc", disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    chmod(disc.Path().c_str(), 0755);
    chmod(nand.Path().c_str(), 0777);
  }
  fs::path File(const std::string& path) const { return fs::path(disc.Path()) / path; }
  // Plays the copy for frames, pressed as the timeline of tests/boot/ says,
  // with the options given; given nobody's view, as that user, on what it
  // reaches.
  Program Run(const char* timeline = "guard.timeline", int frames = 1400, const std::vector<std::string>& options = {},
              NobodysView* nobody = nullptr) const {
    auto at = [nobody](const fs::path& p) { return nobody ? nobody->Reach(p) : p; };
    std::vector<std::string> args = {"--headless", "--fixed-step", "--frames", std::to_string(frames)};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--input-timeline", at(SourceTree() / "tests/boot" / timeline).string(), "--disc",
                             at(disc.Path()).string(), "--nand", at(nand.Path()).string()});
    return StartProgram(at(GameProgram()), args, nobody != nullptr);
  }
};

// Replaces the first text from with to in the copy's script; what went wrong,
// or "".
inline std::string ReplaceIn(const DiscCopy& copy, const char* script, const std::string& from, const std::string& to) {
  const fs::path file = copy.File(std::string("global/scripts/") + script);
  std::string text = ReadFile(file);
  const size_t at = text.find(from);
  if (at == std::string::npos) return std::string("no \"") + from + "\" in " + script;
  text.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  return "";
}

// The line a run's load of the saved game says of the range's board of best
// scores, led by that score.
inline std::string LeadsWith(int score) {
  char loaded[64];
  std::snprintf(loaded, sizeof loaded, "Highscore: loaded; board 0x%08X leads with %d\n",
                Ostvale::Crc32("range").GetValue(), score);
  return loaded;
}

// A run's lines, sorted, but the one naming its own saves folder.
inline std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("saves go to ", 0) != 0) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What a run says beyond the sample disc's sorted lines, sorted.
inline std::string LinesBeyond(const std::string& text, const std::vector<std::string>& sample) {
  std::vector<std::string> more;
  const std::vector<std::string> lines = SortedLines(text);
  std::set_difference(lines.begin(), lines.end(), sample.begin(), sample.end(), std::back_inserter(more));
  std::string said;
  for (const std::string& line : more) said += line + "\n";
  return said;
}

}  // namespace disc_copy
