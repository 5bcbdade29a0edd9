#include "tools/kit/DiscNames.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "anim/character/CharacterDesc.h"
#include "core/Crc32.h"
#include "core/XML.h"
#include "entity/DescriptorEntry.h"
#include "entity/NameFields.h"
#include "game/GameDescTypes.h"
#include "game/UTGame.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "tools/kit/ToolFiles.h"

namespace {

bool FileThere(const std::string& path) {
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

enum : u32 {
  DN_DESCRIPTORS = 1,
  DN_MISSION,
  DN_FILE,
  DN_MISSION_END,
  DN_ARCHETYPE,
  DN_CHARACTER,
  DN_OVERLAY,
  DN_OVERLAY_END,
  DN_LOADICON,
  DN_CURSORTEXTURE,
  DN_INTERACTTEXT,
  DN_PROMPTICON,
};
const XMLKeyword kDescriptorRows[] = {
    {DN_DESCRIPTORS, "descriptors"}, {DN_MISSION, "mission"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword kMissionRows[] = {{DN_FILE, "file"}, {DN_MISSION_END, "/mission"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword kArchetypeRows[] = {{DN_ARCHETYPE, "archetype"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword kCharacterRows[] = {{DN_CHARACTER, "character"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword kOverlayRows[] = {{DN_OVERLAY, "overlay"},           {DN_OVERLAY_END, "/overlay"},
                                   {DN_LOADICON, "loadicon"},         {DN_CURSORTEXTURE, "cursortexture"},
                                   {DN_INTERACTTEXT, "interacttext"}, {DN_PROMPTICON, "startmissionprompticon"},
                                   {XML_KEYWORD_END, nullptr}};

// The fields of the "overlay" record whose texture the screen layer binds by
// identifier as it draws (glBindTexture of the word, not a stream's texture
// it asks for first): it finds them only resident.
struct BoundField {
  u32 row;
  const char* key;
  const char* what;
};
const BoundField kBoundFields[] = {
    {DN_LOADICON, "texture", "the \"overlay\" record's \"loadicon\" \"texture\""},
    {DN_LOADICON, "highlight", "the \"overlay\" record's \"loadicon\" \"highlight\""},
    {DN_CURSORTEXTURE, "texture", "the \"overlay\" record's \"cursortexture\" \"texture\""},
    {DN_INTERACTTEXT, "tex", "the \"overlay\" record's \"interacttext\" \"tex\""},
    {DN_PROMPTICON, "texture", "the \"overlay\" record's \"startmissionprompticon\" \"texture\""},
};

struct Walk {
  std::unique_ptr<XML> xml{new XML};
  explicit Walk(const std::string& text) {
    XML_Init(xml.get(), 1.0f, text.data(), int(text.size()));
    xml->flags |= XML_FLAG_QUIET;
  }
  u32 NameOf(const char* key = "name") {
    char value[XML_VALUE_SIZE] = "";
    XML_Tag1z(xml.get(), key, value, sizeof value, false);
    return value[0] ? Ostvale::Crc32(value).GetValue() : 0;
  }
  std::string Word(const char* key) {
    char value[XML_VALUE_SIZE] = "";
    XML_Tag1z(xml.get(), key, value, sizeof value, false);
    return value;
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
    DiscMission& mission = out->missions[w.NameOf()];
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
    if (const u32 id = w.NameOf()) out.insert(id);
    if (w.xml->opens > w.xml->closes) XML_SkipSection(w.xml.get());
  }
  return out;
}

// The names the game forms from a "character" record's (each level of
// detail's mesh, limbs and skeleton; the skins' textures), by the game's own
// reader of the record.
void Formed(const std::string& text, std::set<u32>* out) {
  Walk w(text);
  while (!w.xml->atEnd) {
    XML_GetRow(w.xml.get(), kCharacterRows);
    if (w.xml->keyword != DN_CHARACTER) continue;
    CharacterDesc desc;
    CharacterDesc_XML(w.xml.get(), &desc);
    for (int n = 0; n < CHARACTERDESC_LODS; ++n)
      for (const u32 id : {u32(desc.meshId[n]), u32(desc.limbsId[n]), u32(desc.skeletonId[n])})
        if (id) out->insert(id);
    for (int i = 0; i < CharacterDesc_NumSkins(&desc); ++i)
      if (const u32 id = desc.skinTexture[i]) out->insert(id);
  }
}

// The textures an "overlay" record of a start-up descriptor file binds by
// identifier, with their rows.
void Bound(const std::string& file, const std::string& text, std::vector<DiscBound>* out) {
  Walk w(text);
  bool inOverlay = false;
  while (!w.xml->atEnd) {
    XML_GetRow(w.xml.get(), kOverlayRows);
    const u32 row = w.xml->keyword;
    if (row == DN_OVERLAY) inOverlay = w.xml->opens > w.xml->closes;
    if (row == DN_OVERLAY_END) inOverlay = false;
    if (!inOverlay) continue;
    for (const BoundField& f : kBoundFields)
      if (f.row == row)
        if (const std::string word = w.Word(f.key); !word.empty())
          out->push_back({Ostvale::Crc32(word.c_str()).GetValue(), word, file, w.xml->rowLine, f.what});
  }
}

// A name as the game files it; written 0x... also as the identifier it
// spells.
void NameOf(const std::string& word, std::set<u32>* out) {
  if (word.empty()) return;
  out->insert(Ostvale::Crc32(word.c_str()).GetValue());
  if (word.size() > 2 && (word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0)) {
    char* stop = nullptr;
    const unsigned long long id = std::strtoull(word.c_str() + 2, &stop, 16);
    if (stop && !*stop && id <= UINT32_MAX) out->insert(u32(id));
  }
}

// Every quoted run of a script: the names its calls give.
void Written(const std::string& text, std::set<u32>* out) {
  for (size_t at = 0; at < text.size(); ++at) {
    const char quote = text[at];
    if (quote != '"' && quote != '\'') continue;
    const size_t end = text.find_first_of(std::string(1, quote) + "\n", at + 1);
    if (end == std::string::npos || text[end] != quote) continue;
    NameOf(text.substr(at + 1, end - at - 1), out);
    at = end;
  }
}

std::string Folded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// What each field of the game's descriptor and component tables names, as
// its own row declares it: a descriptor's by "type/group/attribute" (the
// group empty for the record's own row), a component's by its type and
// parameter identifiers.
struct FieldKinds {
  std::map<std::string, NameField> descriptors;
  std::set<std::string> tables;  // the descriptor types read through a table
  std::map<std::pair<u32, u32>, NameKind> components;
};

void KeepKind(const NameField& field, void* context) {
  auto* kinds = static_cast<FieldKinds*>(context);
  if (field.component) {
    kinds->components[{field.table, field.key}] = field.kind;
    return;
  }
  const std::string type = Folded(field.type ? field.type : "");
  kinds->tables.insert(type);
  kinds->descriptors[type + "/" + Folded(field.group ? field.group : "") + "/" + Folded(field.field)] = field;
}

const FieldKinds& TheKinds() {
  static const FieldKinds kinds = [] {
    FieldKinds k;
    GameDesc_WalkNameFields(KeepKind, &k);
    return k;
  }();
  return kinds;
}

// The name="value" pairs of a row's start tag.
std::vector<std::pair<std::string, std::string>> RowAttributes(const char* text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::string row = text;
  for (size_t at = 0; at < row.size();) {
    const size_t eq = row.find('=', at);
    if (eq == std::string::npos || eq + 1 >= row.size()) break;
    size_t from = at;
    while (from < eq && (row[from] == ' ' || row[from] == '\t' || row[from] == '\n' || row[from] == '\r')) ++from;
    size_t key = eq;
    while (key > from && (row[key - 1] == ' ' || row[key - 1] == '\t')) --key;
    size_t open = eq + 1;
    while (open < row.size() && row[open] != '"' && row[open] != '\'') ++open;
    if (open >= row.size()) break;
    const size_t close = row.find(row[open], open + 1);
    if (close == std::string::npos) break;
    pairs.push_back({Folded(row.substr(from, key - from)), row.substr(open + 1, close - open - 1)});
    at = close + 1;
  }
  return pairs;
}

// A value a field gives, by its kind: one that declares it names nothing on
// the disc gives no name; one the tables do not describe is taken as a name,
// so that no record a field may name is refused. A list's words each name.
void FieldNames(const std::string& value, NameKind kind, bool levels, std::set<u32>* out) {
  if (kind != NameKind::Undeclared && !NameKind_Looked(kind)) return;
  NameOf(value, out);
  for (size_t at = 0; at < value.size();) {
    const size_t end = std::min(value.find_first_of(" ,\t", at), value.size());
    if (end > at && end - at < value.size()) NameOf(value.substr(at, end - at), out);
    at = end + 1;
  }
  // The levels of detail the game forms: name, name_lod1, name_lod2 ...
  for (int n = 1; levels && n < CHARACTERDESC_LODS; ++n) NameOf(value + "_lod" + std::to_string(n), out);
}

bool RowOpens(const XML* xml) { return xml->opens > xml->closes; }
bool RowCloses(const XML* xml) { return xml->opens == 0 && xml->closes > 0; }

const XMLKeyword kAnyRow[] = {{XML_KEYWORD_ANY, nullptr}, {XML_KEYWORD_END, nullptr}};

// Each element row of text that opens or stands alone, given with what is
// kept of the elements it stands in (outermost first); row returns what to
// keep of it while it is open.
template <class Kept, class Row>
void EachRow(const std::string& text, Row row) {
  Walk w(text);
  std::vector<Kept> open;
  while (!w.xml->atEnd) {
    XML_GetRow(w.xml.get(), kAnyRow);
    if (w.xml->declaration || !w.xml->tag[0]) continue;
    if (RowCloses(w.xml.get())) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    Kept kept = row(w.xml.get(), open);
    if (RowOpens(w.xml.get())) open.push_back(std::move(kept));
  }
}

// The names a descriptor file's records give, field by field as the tables
// declare them (comments and markup give none).
void DescriptorNames(const std::string& text, std::set<u32>* out) {
  const FieldKinds& kinds = TheKinds();
  // Each element kept by its tag.
  EachRow<std::string>(text, [&](const XML* xml, const std::vector<std::string>& open) {
    const std::string tag = Folded(xml->tag);
    // The record is the element inside the file's "descriptors", or the
    // outermost one of a file without it.
    const bool inRoot = !open.empty() && open[0] == "descriptors";
    const size_t recordAt = inRoot ? 1 : 0;
    if (open.size() >= recordAt) {
      const std::string type = open.size() == recordAt ? tag : open[recordAt];
      const std::string group = open.size() == recordAt ? "" : tag;
      const bool described = kinds.tables.count(type) != 0;
      if (tag != "descriptors" || open.size() > recordAt)
        for (const auto& [key, value] : RowAttributes(xml->attributes)) {
          const auto field = kinds.descriptors.find(type + "/" + group + "/" + key);
          if (!described || field == kinds.descriptors.end()) {
            NameOf(value, out);
            continue;
          }
          FieldNames(value, field->second.kind, field->second.valueType == DESC_CRC_LOD, out);
        }
    }
    return tag;
  });
}

// The names an archetype file gives: its archetypes', and each component
// parameter's value as the component's table declares it.
void ArchetypeNames(const std::string& text, std::set<u32>* out) {
  const FieldKinds& kinds = TheKinds();
  // Each element kept by its component type when it is one, else 0.
  EachRow<u32>(text, [&](const XML* xml, const std::vector<u32>& open) {
    const auto attributes = RowAttributes(xml->attributes);
    u32 component = 0;
    for (const auto& [key, value] : attributes)
      if (key == "type" && Folded(xml->tag) == "component") component = Ostvale::Crc32(value.c_str()).GetValue();
    const u32 in = open.empty() ? 0 : open.back();
    std::string param;
    for (const auto& [key, value] : attributes)
      if (key == "name") param = value;
    for (const auto& [key, value] : attributes) {
      if (in && key == "name") continue;  // the parameter's own key
      if (!in || key != "value") {
        NameOf(value, out);
        continue;
      }
      const auto kind = kinds.components.find({in, Ostvale::Crc32(param.c_str()).GetValue()});
      FieldNames(value, kind == kinds.components.end() ? NameKind::Undeclared : kind->second, false, out);
    }
    return component;
  });
}

// The text of the disc's file, found as the game finds it; false when the
// disc has none, and when it cannot be read, which is kept to be said.
bool ReadDiscFile(const std::string& file, std::string* text, DiscNames* names) {
  const std::string host = DiscNames_File(file);
  if (host.empty()) return false;
  std::string error;
  if (Tool_Read(host, text, &error, TOOL_TEXT_MOST)) return true;
  names->unread.push_back(file + ": " + error);
  return false;
}

// path in the real path of its folder, there or not yet; "" when the folder
// is not there.
std::string InRealFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string above = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char real[PATH_MAX];
  if (!realpath(above.c_str(), real)) return "";
  return std::string(real) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Whether folder holds the disc's "system.cnf", in any case.
bool HoldsSystemCnf(const std::string& folder) { return FileThere(Tool_DiscFile(folder, "system.cnf")); }

}  // namespace

std::string DiscNames_Root(const std::string& path) {
  char real[PATH_MAX];
  // An output not made yet: its folder is looked from, and is the first
  // folder looked in.
  std::string folder = realpath(path.c_str(), real) ? real : InRealFolder(path);
  if (folder.empty()) return "";
  for (;;) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return "";
    folder.resize(slash);
    if (HoldsSystemCnf(folder.empty() ? "/" : folder)) return folder + "/";
    if (folder.empty()) return "";
  }
}

std::string DiscNames_File(const std::string& file) {
  // A path that would leave the disc is none of its files, which the
  // caller's reading says.
  OS_SetReportHook(Hush);
  const s32 entry = DVDConvertPathToEntrynum(file.c_str());
  OS_SetReportHook(nullptr);
  const char* host = entry >= 0 ? DVD_EntryHostPath(entry) : nullptr;
  return host ? host : "";
}

std::string DiscNames_Open(const std::string& path, std::vector<std::string>* unread) {
  const std::string root = DiscNames_Root(path);
  if (root.empty()) return root;
  OS_SetReportHook(Hush);
  const bool read = DVD_SetRoot(root.c_str());
  OS_SetReportHook(nullptr);
  if (!unread) return root;
  if (!read) unread->push_back("its folder cannot be read");
  for (s32 i = 0; i < DVD_UnreadCount(); ++i) unread->push_back(DVD_Unread(i));
  return root;
}

DiscNames DiscNames_Read(const std::string& path) {
  DiscNames names;
  names.root = DiscNames_Open(path, &names.unread);
  if (names.root.empty()) return names;
  names.onDisc = true;
  OS_SetReportHook(Hush);
  std::string text;
  std::vector<const char*> descriptors(std::begin(kUTGameBootDescriptors), std::end(kUTGameBootDescriptors));
  descriptors.insert(descriptors.end(), std::begin(kUTGameSoundDescriptors), std::end(kUTGameSoundDescriptors));
  descriptors.insert(descriptors.end(), std::begin(kUTGameStartFiles), std::end(kUTGameStartFiles));
  for (const char* file : descriptors)
    if (EndsWith(file, ".ddf") && ReadDiscFile(file, &text, &names)) {
      Missions(text, &names);
      Bound(file, text, &names.bound);
    }
  // A mission's archetype files by the disc's own name of each (the drive's
  // entry, lower case), as the game opens them.
  auto discName = [](const std::string& file) {
    const s32 entry = DVDConvertPathToEntrynum(file.c_str());
    return entry >= 0 ? std::string(DVD_EntryName(entry)) : file;
  };
  for (auto& [id, mission] : names.missions)
    for (std::string& file : mission.archetypeFiles) file = discName(file);
  auto archetypeFile = [&](const std::string& file) {
    if (!names.archetypes.count(file) && ReadDiscFile(file, &text, &names)) names.archetypes[file] = Archetypes(text);
  };
  archetypeFile(DISCNAMES_START_ARCHETYPES);
  for (const auto& [id, mission] : names.missions)
    for (const std::string& file : mission.archetypeFiles) archetypeFile(file);
  for (s32 i = 0; i < DVD_EntryCount(); ++i) {
    const std::string file = DVD_EntryName(i);
    if (!(EndsWith(file, ".ddf") || EndsWith(file, ".at") || EndsWith(file, ".ds")) ||
        !ReadDiscFile(file, &text, &names))
      continue;
    if (EndsWith(file, ".ddf")) {
      DescriptorNames(text, &names.written);
      Formed(text, &names.written);
    } else if (EndsWith(file, ".at")) {
      ArchetypeNames(text, &names.written);
    } else {
      Written(text, &names.written);
    }
  }
  OS_SetReportHook(nullptr);
  return names;
}

bool DiscNames_Is(const DiscNames& names, const std::string& path, const char* file) {
  if (!names.onDisc) return false;
  const std::string at = InRealFolder(path);
  if (at.empty() || at.compare(0, names.root.size(), names.root) != 0) return false;
  return Folded(at.substr(names.root.size())) == Folded(file);
}

bool DiscNames_Whole(const char* tool, const DiscNames& names) {
  for (const std::string& line : names.unread)
    std::fprintf(stderr, "%s: on the disc %s, %s: its names are not checked against what it holds\n", tool,
                 names.root.c_str(), line.c_str());
  return names.unread.empty();
}

bool DiscNames_Resident(const DiscNames& names, const std::set<u32>& resident, std::string* error) {
  for (const DiscBound& b : names.bound) {
    if (resident.count(b.id)) continue;
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", b.id);
    *error = b.file + ": line " + std::to_string(b.line) + ": " + b.what + " binds the texture " + b.word + " (" + id +
             ") by its identifier, which " + DISCNAMES_RESIDENT +
             ", the file of textures the game holds resident, does not carry: the game would draw a checkerboard in "
             "its place";
    return false;
  }
  return true;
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
