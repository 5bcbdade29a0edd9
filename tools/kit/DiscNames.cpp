#include "tools/kit/DiscNames.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/Crc32.h"
#include "core/XML.h"
#include "game/UTGame.h"
#include "sdk/os/OS.h"
#include "tools/kit/ToolFiles.h"

namespace {

bool DiscFileThere(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWith(const std::string& s, const char* end) {
  const size_t n = std::char_traits<char>::length(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// What the game's reader says of a file while the baker reads it is the
// game's to say when it loads it.
bool Hush(const char*, va_list) { return true; }

enum : u32 { DN_DESCRIPTORS = 1, DN_MISSION, DN_FILE, DN_MISSION_END, DN_ARCHETYPE };
const XMLKeyword kDescriptorRows[] = {
    {DN_DESCRIPTORS, "descriptors"}, {DN_MISSION, "mission"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword kMissionRows[] = {{DN_FILE, "file"}, {DN_MISSION_END, "/mission"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword kArchetypeRows[] = {{DN_ARCHETYPE, "archetype"}, {XML_KEYWORD_END, nullptr}};

struct Walk {
  std::unique_ptr<XML> xml{new XML};
  explicit Walk(const std::string& text) {
    XML_Init(xml.get(), 1.0f, text.data(), int(text.size()));
    xml->flags |= XML_FLAG_QUIET;
  }
  u32 Name(const char* key = "name") {
    char value[XML_VALUE_SIZE] = "";
    XML_Tag1z(xml.get(), key, value, sizeof value, false);
    return value[0] ? Ostvale::Crc32(value).GetValue() : 0;
  }
  std::string Text(const char* key) {
    char value[XML_VALUE_SIZE] = "";
    XML_Tag1z(xml.get(), key, value, sizeof value, true);
    return value;
  }
};

// The missions of a descriptor file, as the descriptor manager walks it: a
// "mission" inside another descriptor is none.
void Missions(const std::string& text, DiscNames* out) {
  Walk w(text);
  while (!w.xml->atEnd) {
    XML_GetRow(w.xml.get(), kDescriptorRows);
    if (w.xml->declaration || w.xml->keyword == DN_DESCRIPTORS) continue;
    if (w.xml->keyword != DN_MISSION) {
      if (w.xml->opens > w.xml->closes) XML_SkipSection(w.xml.get());
      continue;
    }
    DiscMission& mission = out->missions[w.Name()];
    const bool open = w.xml->opens > w.xml->closes;
    while (open && !w.xml->atEnd) {
      XML_GetRow(w.xml.get(), kMissionRows);
      if (w.xml->keyword == DN_MISSION_END) break;
      if (w.xml->keyword == DN_FILE)
        if (const std::string file = w.Text("name"); EndsWith(file, ".at")) mission.archetypeFiles.push_back(file);
    }
  }
}

std::set<u32> Archetypes(const std::string& text) {
  std::set<u32> out;
  Walk w(text);
  while (!w.xml->atEnd) {
    XML_GetRow(w.xml.get(), kArchetypeRows);
    if (w.xml->keyword != DN_ARCHETYPE) continue;
    if (const u32 id = w.Name()) out.insert(id);
    if (w.xml->opens > w.xml->closes) XML_SkipSection(w.xml.get());
  }
  return out;
}

// Every quoted run of a descriptor, an archetype file or a script: a value,
// a script's string; written 0x... also as the identifier it spells.
void Written(const std::string& text, std::set<u32>* out) {
  for (size_t at = 0; at < text.size(); ++at) {
    const char quote = text[at];
    if (quote != '"' && quote != '\'') continue;
    const size_t end = text.find_first_of(std::string(1, quote) + "\n", at + 1);
    if (end == std::string::npos || text[end] != quote) continue;
    const std::string word = text.substr(at + 1, end - at - 1);
    if (!word.empty()) out->insert(Ostvale::Crc32(word.c_str()).GetValue());
    if (word.size() > 2 && (word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0)) {
      char* stop = nullptr;
      const unsigned long long id = std::strtoull(word.c_str() + 2, &stop, 16);
      if (stop && !*stop && id <= UINT32_MAX) out->insert(u32(id));
    }
    at = end;
  }
}

bool ReadDiscFile(const std::string& path, std::string* text) {
  std::string error;
  return DiscFileThere(path) && Tool_Read(path, text, &error, TOOL_TEXT_MOST);
}

}  // namespace

std::string DiscNames_Root(const std::string& path) {
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return "";
  std::string folder = real;
  for (;;) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return "";
    folder.resize(slash);
    if (DiscFileThere(folder + "/system.cnf")) return folder + "/";
    if (folder.empty()) return "";
  }
}

DiscNames DiscNames_Read(const std::string& path) {
  DiscNames names;
  names.root = DiscNames_Root(path);
  if (names.root.empty()) return names;
  names.onDisc = true;
  OS_SetReportHook(Hush);
  std::string text;
  for (const char* file : kUTGameStartFiles)
    if (EndsWith(file, ".ddf") && ReadDiscFile(names.root + file, &text)) Missions(text, &names);
  auto archetypeFile = [&](const std::string& file) {
    if (!names.archetypes.count(file) && ReadDiscFile(names.root + file, &text))
      names.archetypes[file] = Archetypes(text);
  };
  archetypeFile(DISCNAMES_START_ARCHETYPES);
  for (const auto& [id, mission] : names.missions)
    for (const std::string& file : mission.archetypeFiles) archetypeFile(file);
  std::error_code failed;
  for (auto it = std::filesystem::recursive_directory_iterator(names.root, failed);
       !failed && it != std::filesystem::recursive_directory_iterator(); it.increment(failed)) {
    const std::string file = it->path().string();
    if ((EndsWith(file, ".ddf") || EndsWith(file, ".at") || EndsWith(file, ".ds")) && ReadDiscFile(file, &text))
      Written(text, &names.written);
  }
  OS_SetReportHook(nullptr);
  return names;
}

bool DiscNames_HoldsArchetype(const DiscNames& names, u32 mission, u32 id, std::string* where) {
  // An instance of no mission stands in every one: any mission's files may
  // hold its archetype, which the game finds while that mission runs.
  std::vector<std::string> files = {DISCNAMES_START_ARCHETYPES};
  for (const auto& [id, m] : names.missions)
    if (mission == 0 || id == mission)
      for (const std::string& file : m.archetypeFiles)
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  where->clear();
  for (const std::string& file : files) {
    const auto held = names.archetypes.find(file);
    if (held != names.archetypes.end() && held->second.count(id)) return true;
    *where += (where->empty() ? "" : ", ") + file;
  }
  return false;
}
