/*
 * Compiles the XML forms of an event bank and of a voice-over file into their binary forms. A
 * reader takes the XML row by row and gathers records in the order they stand; the first failure
 * ends the loop, and the output is laid out once the whole source has passed. Records name each
 * other by index or offset, so that order must hold from reading to writing. A bank built from
 * text alone is not checked against the sound files it names, while one loaded from a path is. A
 * voice-over needs its files either way, as their samples are copied into it.
 */
#include "tools/kit/SoundBankBake.h"

#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include "core/BigEndian.h"
#include "sdk/audio/AudioFormats.h"
#include "sound/SoundBank.h"
#include "tools/kit/DiscNames.h"
#include "tools/kit/ToolFiles.h"
#include "tools/kit/XmlSourceReader.h"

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

// End tags are keywords of their own, spelled with their slash, so the row loop can tell where an
// event closes.
const XMLKeyword* Keywords() {
  static const XMLKeyword kTable[] = {
      {K_BANK, "bank"},     {K_CATEGORY, "category"}, {K_GROUP, "group"},       {K_EVENT, "event"},
      {K_SAMPLE, "sample"}, {K_GROUP_END, "/group"},  {K_EVENT_END, "/event"},  {K_BANK_END, "/bank"},
      {K_VO, "voiceover"},  {K_LINE, "line"},         {K_VO_END, "/voiceover"}, {XML_KEYWORD_END, nullptr},
  };
  return kTable;
}

// Copies the records just as they lie in memory, so T must be a plain type that already has the
// file's layout and byte order.
template <typename T>
void Append(std::vector<u8>* out, const std::vector<T>& records) {
  const u8* p = reinterpret_cast<const u8*>(records.data());
  out->insert(out->end(), p, p + records.size() * sizeof(T));
}

// Zero-terminated strings back to back. Add returns where the string starts, counted from the
// first string: "beep" at 0 puts the next one at 5. A string added twice is stored twice.
struct Strings {
  std::vector<u8> bytes;
  u32 Add(const char* s) {
    u32 at = u32(bytes.size());
    bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
    return at;
  }
};

// The bank's and the voice-over file's XML, read by name with the bakers'
// number reader; the first failure kept with its line.
class Reader : public XmlSourceReader {
 public:
  Reader(const char* text, size_t length, std::function<std::string(const std::string&)> find = nullptr)
      : XmlSourceReader(text, int(length), Keywords()), find_(std::move(find)) {}

  // Fills the record lists from the rows, then writes them in one go. False may come after out was
  // filled, when the finished bytes fail the kit's check, so the result has to be tested before
  // out is used.
  bool Bank(std::vector<u8>* out, std::string* error) {
    using namespace audiokit;
    std::vector<FevCategory> categories(kFevCategories);
    // A category the source leaves out keeps volume 1 and has no name.
    for (FevCategory& c : categories) c = {1.0f, kFevNone};
    bool inEvent = false, bank = false;
    u32 eventLine = 0;
    while (!xml_->atEnd && error_.empty()) {
      NextRow();
      if (xml_->declaration) continue;
      // An event written as a single closed tag has no end tag to wait for, so it is ended on its
      // own row below.
      const bool selfClosed = xml_->opens > 0 && xml_->opens == xml_->closes;
      switch (xml_->keyword) {
        case K_BANK:
          bank = true;
          break;
        case K_CATEGORY: {
          u32 index = 0;
          f32 volume = 1.0f;
          U32("index", &index, 0, kFevCategories - 1, true);
          Volume("volume", &volume);
          Once("category index", index, &categoryLines_);
          categories[index] = {volume, strings_.Add(Name().c_str())};
          break;
        }
        case K_GROUP:
          // The group starts at the next event to come, with none counted yet; Event raises the
          // count as events join.
          groups_.push_back({strings_.Add(Name().c_str()), u32(events_.size()), 0});
          break;
        case K_EVENT:
          if (groups_.empty()) {
            Fail("an event stands outside a group");
            break;
          }
          // An event still open is ended by the next one. This has to run before Event, because
          // EventEnd judges the last event in the list.
          if (inEvent) EventEnd(eventLine);
          Event();
          eventLine = xml_->rowLine;
          inEvent = !selfClosed;
          if (selfClosed) EventEnd(eventLine);
          break;
        case K_SAMPLE: {
          std::string file;
          if (!inEvent) {
            Fail("a sample stands outside an event");
            break;
          }
          if (!Value("file", &file)) Fail(Field("file") + " is missing");
          if (file.empty()) Fail(Field("file") + " is empty");
          if (events_.back().stream != kFevNone) Fail("a streamed event has no samples");
          // The count is 16 bits wide, so one more sample would turn 65,535 into 0.
          if (u16(events_.back().sampleCount) == 0xFFFF) Fail("an event has 65,535 samples at the most");
          Playable("sample", file);
          // Samples join the last event alone, so each event's samples lie together and its first
          // index and count are enough to find them.
          samples_.push_back({strings_.Add(file.c_str())});
          events_.back().sampleCount = u16(u16(events_.back().sampleCount) + 1);
          break;
        }
        case K_EVENT_END:
          if (inEvent) EventEnd(eventLine);
          inEvent = false;
          break;
        default:
          break;
      }
    }
    // A source that stops inside an event still has that event checked, under the line it began
    // on.
    if (inEvent) EventEnd(eventLine);
    Finish();
    if (error_.empty() && !bank) error_ = "holds no <bank>";
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    Write(categories, out);
    // Runs the kit's own check over the finished bytes.
    if (!Fev_Check(out->data(), u32(out->size()), nullptr)) {
      *error = "the bank does not check";
      return false;
    }
    return true;
  }

  // Joins the samples of the named WAVs into one run of data, with a table entry for each line.
  // The data is gathered apart from the table because its place in the file depends on how many
  // lines there are.
  bool VoiceOver(const std::string& folder, std::vector<u8>* out, std::string* error) {
    using namespace audiokit;
    std::vector<VoEntry> table;
    std::vector<u8> data;
    bool voiceOver = false;
    while (!xml_->atEnd && error_.empty()) {
      NextRow();
      voiceOver |= !xml_->declaration && xml_->keyword == K_VO;
      if (xml_->declaration || xml_->keyword != K_LINE) continue;
      std::string file, bytes, why;
      if (!Value("file", &file) || file.empty()) {
        Fail(Field("file") + (Has("file") ? " is empty" : " is missing"));
        break;
      }
      if (!Tool_Read(folder + "/" + file, &bytes, &why)) {
        Fail(why);
        break;
      }
      const u8* wav = reinterpret_cast<const u8*>(bytes.data());
      WavInfo info = {};
      if (!Wav_Parse(wav, u32(bytes.size()), u32(bytes.size()), &info, file.c_str(), &why)) {
        Fail(folder + "/" + file + ": " + why);
        break;
      }
      // Tested before the entry is added, so the table can reach the limit but not pass it.
      if (table.size() >= kVoMaxSubSounds) {
        Fail("a voice-over file holds " + std::to_string(kVoMaxSubSounds) + " lines at the most");
        break;
      }
      // The offset counts from the start of the sample data for now: after a first line of 100
      // mono frames, 200 bytes, the second line is at 200.
      table.push_back({u32(data.size()), info.frames, info.rate, info.channels, 16});
      for (u32 i = 0; i < info.frames * info.channels; ++i) {
        const u8* sample = wav + info.dataOffset + 2 * i;
        data.push_back(sample[1]);  // little-endian in the WAV, big-endian here
        data.push_back(sample[0]);
      }
    }
    Finish();
    if (error_.empty() && !voiceOver) error_ = "holds no <voiceover>";
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    const u32 base = u32(sizeof(VoHeader) + table.size() * sizeof(VoEntry));
    // The number of lines is now known, so each offset is moved past the header and the table to
    // count from the start of the file.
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

 private:
  // The row's name as written, its case kept; "" when absent.
  std::string Name() {
    std::string name;
    Value("name", &name);
    return name;
  }
  // A volume, a distance or a fade: finite and not negative.
  void Volume(const char* key, f32* out) {
    if (F32(key, out) && *out < 0) Fail(Field(key) + " is negative");
  }
  // One of two words; *isYes stays as it is when absent.
  void Either(const char* key, const char* yes, const char* no, bool* isYes) {
    if (!Has(key)) return;
    const std::string v = Text(key);
    if (v == yes || v == no) {
      *isYes = v == yes;
    } else {
      Fail(Field(key) + (v.empty() ? " is empty" : " is \"" + v + "\", not " + yes + " or " + no));
    }
  }

  // Reads one event row into a record and adds it to the last group. The locals start at the
  // values an absent attribute stands for.
  void Event() {
    using namespace audiokit;
    FevEvent e = {};
    u32 id = 0, category = 1, most = 1;
    bool threeD = false, loop = false, random = false;
    f32 volume = 1.0f, pitch = 0.0f, fade = 0.0f, lo = 1.0f, hi = 100.0f;
    // The game plays the first event of an id: a second would never play.
    if (U32("id", &id, 0, 0xFFFF, true)) Once("event id", id, &eventLines_);
    U32("category", &category, 0, kFevCategories - 1);
    U32("maxinstances", &most, 1, 0xFFFF);
    Either("mode", "3d", "2d", &threeD);
    Either("order", "random", "inorder", &random);
    Flag("loop", &loop);
    Volume("volume", &volume);
    if (F32("pitch", &pitch) && (pitch < -4 || pitch > 4)) Fail(Field("pitch") + " is not from -4 to 4 octaves");
    Volume("fadeout", &fade);
    Volume("mindistance", &lo);
    Volume("maxdistance", &hi);
    // The defaults take part: a mindistance of 200 with no maxdistance is refused, as the latter
    // stays at 100.
    if (error_.empty() && hi < lo) Fail("an event's maxdistance lies below its mindistance");
    std::string stream;
    if (Value("stream", &stream) && stream.empty()) Fail(Field("stream") + " is empty");
    if (!stream.empty()) Playable("stream", stream);
    e.projectId = u16(id);
    e.category = u8(category);
    e.flags = u8((threeD ? FEV_3D : 0) | (loop ? FEV_LOOP : 0) | (random ? FEV_RANDOM : 0) |
                 (stream.empty() ? 0 : FEV_STREAMED));
    e.maxInstances = u16(most);
    // The event's samples stand on later rows, so its first one is whatever is added next.
    e.firstSample = u32(samples_.size());
    e.name = strings_.Add(Name().c_str());
    e.stream = stream.empty() ? kFevNone : strings_.Add(stream.c_str());
    e.volume = volume;
    e.pitch = pitch;
    e.fadeOut = fade;
    e.minDistance = lo;
    e.maxDistance = hi;
    events_.push_back(e);
    // Worked out from the whole list: a group whose first event is 3 has 2 events once the list
    // holds 5.
    if (!groups_.empty()) groups_.back().eventCount = u32(events_.size()) - groups_.back().firstEvent;
  }
  // A number the bank holds once, on the line of its first row.
  void Once(const char* what, u32 value, std::map<u32, u32>* lines) {
    // After a failure the value may be a mere default, so it is not recorded.
    if (!error_.empty()) return;
    const auto [first, fresh] = lines->emplace(value, xml_->rowLine);
    if (!fresh)
      Fail(std::string(what) + " " + std::to_string(value) + " is given on line " + std::to_string(first->second) +
           " too");
  }
  // A sample or a stream the kit would find missing, or could not play, when
  // the group or the event comes to load: the bank is refused at its line,
  // not silent on the disc.
  void Playable(const char* what, const std::string& file) {
    // Without a finder the names are taken as they stand.
    if (!find_ || file.empty() || !error_.empty()) return;
    const std::string path = find_(file);
    std::string bytes, why;
    if (!Tool_Read(path, &bytes, &why)) {
      Fail(std::string(what) + " \"" + file + "\": " + why);
      return;
    }
    const u8* wav = reinterpret_cast<const u8*>(bytes.data());
    // A streamed event may play a voice-over file's first line.
    if (std::string(what) == "stream" && bytes.compare(0, 4, "BWVO") == 0) return;
    audiokit::WavInfo info = {};
    if (!audiokit::Wav_Parse(wav, u32(bytes.size()), u32(bytes.size()), &info, path.c_str(), &why))
      Fail(std::string(what) + " \"" + file + "\": " + path + ": " + why);
  }
  // An event that plays samples has one at least; a streamed one has none.
  void EventEnd(u32 line) {
    // Needs at least one event in the list; the callers see to it by adding the event first.
    const audiokit::FevEvent& e = events_.back();
    if (e.stream == audiokit::kFevNone && u16(e.sampleCount) == 0) Fail("an event has no sample and no stream", line);
  }

  void Write(const std::vector<audiokit::FevCategory>& categories, std::vector<u8>* out) {
    using namespace audiokit;
    // The offset runs on past each table as its count is noted. The tables must be appended below
    // in the same order, or the header would point into the wrong one.
    FevHeader h = {};
    u32 at = sizeof(FevHeader);
    h.magic = kFevMagic;
    h.version = kFevVersion;
    h.categoryCount = kFevCategories;
    h.categoryOffset = at;
    at += kFevCategories * sizeof(FevCategory);
    h.groupCount = u32(groups_.size());
    h.groupOffset = at;
    at += u32(groups_.size() * sizeof(FevGroup));
    h.eventCount = u32(events_.size());
    h.eventOffset = at;
    at += u32(events_.size() * sizeof(FevEvent));
    h.sampleCount = u32(samples_.size());
    h.sampleOffset = at;
    at += u32(samples_.size() * sizeof(FevSample));
    h.stringOffset = at;
    h.stringSize = u32(strings_.bytes.size());
    out->clear();
    Append(out, std::vector<FevHeader>{h});
    Append(out, categories);
    Append(out, groups_);
    Append(out, events_);
    Append(out, samples_);
    out->insert(out->end(), strings_.bytes.begin(), strings_.bytes.end());
  }

  // The file a sample or stream of the bank is read from; none when not looked for.
  std::function<std::string(const std::string&)> find_;
  // Records keep offsets into these bytes, so strings are added at the end and never moved.
  Strings strings_;
  std::map<u32, u32> eventLines_, categoryLines_;  // each id's line
  std::vector<audiokit::FevGroup> groups_;
  std::vector<audiokit::FevEvent> events_;
  std::vector<audiokit::FevSample> samples_;
};

}  // namespace

// Passes no finder, so the samples and streams named are not opened.
bool BuildBank(const char* text, size_t length, std::vector<u8>* out, std::string* error) {
  return Reader(text, length).Bank(out, error);
}

bool BuildVoiceOver(const char* text, size_t length, const std::string& folder, std::vector<u8>* out,
                    std::string* error) {
  return Reader(text, length).VoiceOver(folder, out, error);
}

namespace {

// The folder without its slash: "a/b.xml" gives "a", "b.xml" gives ".", and "/b.xml" gives "", to
// which the callers' own slash is added.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

bool LoadBank(const std::string& path, std::vector<u8>* out, std::string* error, const std::string& bank) {
  // On a disc the kit reads the media folder, whatever folder holds the
  // bank: that of the disc the bank is baked onto, else of the source's (a
  // bake into a stream or elsewhere); off both, the source's own folder.
  const std::string beside = FolderOf(path);
  std::string root = bank.empty() ? "" : DiscNames_Open(bank);
  if (root.empty()) root = DiscNames_Open(path);
  // Maps a name in the bank to a path on this machine.
  const auto find = [&](const std::string& file) {
    if (root.empty()) return Tool_DiscFile(beside, file);
    const std::string disc = Ostvale::Sound::kSoundMediaPath + file, host = DiscNames_File(disc);
    // A name not found on the disc still yields a path under the root, so Playable has one to try
    // and to name in its message.
    return host.empty() ? root + disc : host;
  };
  return Tool_LoadSource(
      path, error, [&](const std::string& text) { return Reader(text.data(), text.size(), find).Bank(out, error); });
}

bool LoadVoiceOver(const std::string& path, std::vector<u8>* out, std::string* error) {
  // The lines' files are looked for beside the XML, whatever the current folder is.
  const std::string folder = FolderOf(path);
  return Tool_LoadSource(path, error, [&](const std::string& text) {
    return BuildVoiceOver(text.data(), text.size(), folder, out, error);
  });
}

}  // namespace soundbank
