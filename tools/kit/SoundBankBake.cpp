#include "tools/kit/SoundBankBake.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/BigEndian.h"
#include "core/XML.h"
#include "sdk/audio/AudioFormats.h"

namespace soundbank {

namespace {

enum : u32 {
  K_BANK,
  K_CATEGORY,
  K_GROUP,
  K_EVENT,
  K_SAMPLE,
  K_GROUP_END,
  K_EVENT_END,
  K_BANK_END,
  K_VO,
  K_LINE,
  K_VO_END
};

const XMLKeyword* Keywords() {
  static const XMLKeyword kTable[] = {
      {K_BANK, "bank"},     {K_CATEGORY, "category"}, {K_GROUP, "group"},       {K_EVENT, "event"},
      {K_SAMPLE, "sample"}, {K_GROUP_END, "/group"},  {K_EVENT_END, "/event"},  {K_BANK_END, "/bank"},
      {K_VO, "voiceover"},  {K_LINE, "line"},         {K_VO_END, "/voiceover"}, {XML_KEYWORD_END, nullptr},
  };
  return kTable;
}

template <typename T>
void Append(std::vector<u8>* out, const std::vector<T>& records) {
  const u8* p = reinterpret_cast<const u8*>(records.data());
  out->insert(out->end(), p, p + records.size() * sizeof(T));
}

struct Strings {
  std::vector<u8> bytes;
  u32 Add(const char* s) {
    u32 at = u32(bytes.size());
    bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
    return at;
  }
};

std::string Text(XML* xml, const char* name) {
  char value[XML_VALUE_SIZE] = {};
  XML_Tag1z(xml, name, value, sizeof value, false);
  return value;
}

f32 Number(XML* xml, const char* name, f32 fallback) {
  f32 v = fallback;
  return XML_Tag1f(xml, name, &v) ? v : fallback;
}

int Whole(XML* xml, const char* name, int fallback) {
  int v = fallback;
  return XML_Tag1i(xml, name, &v) ? v : fallback;
}

bool Fail(std::string* error, const XML& xml, const std::string& why) {
  *error = "line " + std::to_string(xml.line + 1) + ": " + why;
  return false;
}

}  // namespace

bool BuildBank(const char* text, size_t length, std::vector<u8>* out, std::string* error) {
  using namespace audiokit;
  XML xml;
  XML_Init(&xml, 1.0f, text, int(length));
  Strings strings;
  std::vector<FevCategory> categories(kFevCategories);
  for (FevCategory& c : categories) c = {1.0f, kFevNone};
  std::vector<FevGroup> groups;
  std::vector<FevEvent> events;
  std::vector<FevSample> samples;
  bool inEvent = false;
  while (!xml.atEnd) {
    XML_GetRow(&xml, Keywords());
    bool selfClosed = xml.opens > 0 && xml.opens == xml.closes;
    switch (xml.keyword) {
      case K_CATEGORY: {
        int index = Whole(&xml, "index", -1);
        if (index < 0 || index >= int(kFevCategories)) return Fail(error, xml, "a category's index is 0, 1 or 2");
        categories[index] = {Number(&xml, "volume", 1.0f), strings.Add(Text(&xml, "name").c_str())};
        break;
      }
      case K_GROUP:
        groups.push_back({strings.Add(Text(&xml, "name").c_str()), u32(events.size()), 0});
        break;
      case K_EVENT: {
        if (groups.empty()) return Fail(error, xml, "an event stands outside a group");
        int id = Whole(&xml, "id", -1), category = Whole(&xml, "category", 1), most = Whole(&xml, "maxinstances", 1);
        if (id < 0 || id > 0xFFFF) return Fail(error, xml, "an event needs an id from 0 to 65535");
        if (category < 0 || category >= int(kFevCategories)) return Fail(error, xml, "an event's category is 0-2");
        if (most < 1 || most > 0xFFFF) return Fail(error, xml, "maxinstances is 1 to 65535");
        FevEvent e = {};
        e.projectId = u16(id);
        e.category = u8(category);
        std::string mode = Text(&xml, "mode"), order = Text(&xml, "order"), stream = Text(&xml, "stream");
        int loop = 0;
        XML_Tag1b(&xml, "loop", &loop);
        e.flags = u8((mode == "3d" ? FEV_3D : 0) | (loop ? FEV_LOOP : 0) | (order == "random" ? FEV_RANDOM : 0) |
                     (stream.empty() ? 0 : FEV_STREAMED));
        e.maxInstances = u16(most);
        e.firstSample = u32(samples.size());
        e.name = strings.Add(Text(&xml, "name").c_str());
        e.stream = stream.empty() ? kFevNone : strings.Add(stream.c_str());
        e.volume = Number(&xml, "volume", 1.0f);
        e.pitch = Number(&xml, "pitch", 0.0f);
        e.fadeOut = Number(&xml, "fadeout", 0.0f);
        e.minDistance = Number(&xml, "mindistance", 1.0f);
        e.maxDistance = Number(&xml, "maxdistance", 100.0f);
        events.push_back(e);
        groups.back().eventCount = u32(events.size()) - groups.back().firstEvent;
        inEvent = !selfClosed;
        break;
      }
      case K_SAMPLE: {
        if (!inEvent) return Fail(error, xml, "a sample stands outside an event");
        std::string file = Text(&xml, "file");
        if (file.empty()) return Fail(error, xml, "a sample needs a file");
        samples.push_back({strings.Add(file.c_str())});
        events.back().sampleCount = u16(u32(samples.size()) - events.back().firstSample);
        break;
      }
      case K_EVENT_END:
        inEvent = false;
        break;
      default:
        break;
    }
  }
  FevHeader h = {};
  u32 at = sizeof(FevHeader);
  h.magic = kFevMagic;
  h.version = kFevVersion;
  h.categoryCount = kFevCategories;
  h.categoryOffset = at;
  at += kFevCategories * sizeof(FevCategory);
  h.groupCount = u32(groups.size());
  h.groupOffset = at;
  at += u32(groups.size() * sizeof(FevGroup));
  h.eventCount = u32(events.size());
  h.eventOffset = at;
  at += u32(events.size() * sizeof(FevEvent));
  h.sampleCount = u32(samples.size());
  h.sampleOffset = at;
  at += u32(samples.size() * sizeof(FevSample));
  h.stringOffset = at;
  h.stringSize = u32(strings.bytes.size());
  out->clear();
  Append(out, std::vector<FevHeader>{h});
  Append(out, categories);
  Append(out, groups);
  Append(out, events);
  Append(out, samples);
  out->insert(out->end(), strings.bytes.begin(), strings.bytes.end());
  if (!Fev_Check(out->data(), u32(out->size()), nullptr)) {
    *error = "the bank does not check (an event without samples, a bad volume or distance?)";
    return false;
  }
  return true;
}

bool ReadFile(const std::string& path, std::vector<u8>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool BuildVoiceOver(const char* text, size_t length, const std::string& folder, std::vector<u8>* out,
                    std::string* error) {
  using namespace audiokit;
  XML xml;
  XML_Init(&xml, 1.0f, text, int(length));
  std::vector<VoEntry> table;
  std::vector<u8> data;
  while (!xml.atEnd) {
    XML_GetRow(&xml, Keywords());
    if (xml.keyword != K_LINE) continue;
    std::string file = Text(&xml, "file");
    std::vector<u8> wav;
    if (!ReadFile(folder + "/" + file, &wav)) return Fail(error, xml, "cannot read '" + file + "'");
    WavInfo info = {};
    if (!Wav_Parse(wav.data(), u32(wav.size()), u32(wav.size()), &info, file.c_str()))
      return Fail(error, xml, "'" + file + "' is not 16-bit PCM");
    if (table.size() >= kVoMaxSubSounds) return Fail(error, xml, "too many lines");
    table.push_back({u32(data.size()), info.frames, info.rate, info.channels, 16});
    for (u32 i = 0; i < info.frames * info.channels; ++i) {
      const u8* s = wav.data() + info.dataOffset + 2 * i;
      data.push_back(s[1]);  // little-endian in the WAV, big-endian here
      data.push_back(s[0]);
    }
  }
  u32 base = u32(sizeof(VoHeader) + table.size() * sizeof(VoEntry));
  for (VoEntry& e : table) e.dataOffset = e.dataOffset + base;
  VoHeader h = {};
  h.magic = kVoMagic;
  h.version = kVoVersion;
  h.subSoundCount = u32(table.size());
  h.tableOffset = sizeof(VoHeader);
  out->clear();
  Append(out, std::vector<VoHeader>{h});
  Append(out, table);
  out->insert(out->end(), data.begin(), data.end());
  return true;
}

}  // namespace soundbank
