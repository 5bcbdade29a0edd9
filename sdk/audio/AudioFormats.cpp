/*
 * Vets banks, voice-over files and WAVs before other code follows the offsets in them. A bank must
 * be whole in memory: its header sizes the tables, then the records are checked against one
 * another, and the caller gets pointers into its own bytes. A voice-over file is checked in two
 * steps, its header first and then one entry at a time. A WAV is walked chunk by chunk until its
 * data chunk turns up. Results are filled in only once the last check has passed.
 */
#include "sdk/audio/AudioFormats.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/LittleEndian.h"
#include "sdk/os/OSEscaped.h"

namespace audiokit {
namespace {

// Returns false whatever it is given, so that a check can report and fail in one statement.
bool Refuse(const char* what, const char* why) {
  std::fprintf(stderr, "audio kit: %s refused: %s\n", what, why);
  return false;
}

// A table of count records of recordSize bytes at offset, inside size bytes.
bool TableFits(u32 offset, u32 count, u32 recordSize, u32 size) {
  // Summed in 64 bits, as a 32-bit sum could wrap and pass: offset 0xFFFFFFF0 with 4 records of 8
  // bytes would come to 16. An empty table may start right at the end.
  return u64(offset) + u64(count) * recordSize <= size;
}

bool StringOk(const FevView& v, u32 offset, bool optional) {
  if (offset == kFevNone) return optional;
  if (offset >= v.stringSize) return false;
  // The terminator must lie inside the string area, so that reading the name as a C string stops
  // there.
  return std::memchr(v.strings + offset, 0, v.stringSize - offset) != nullptr;
}

bool RangeOk(u32 first, u32 count, u32 total) { return u64(first) + count <= total; }

bool Finite(f32 f) { return std::isfinite(f); }

bool EventOk(const FevView& v, const FevEvent& e) {
  f32 vol = e.volume, pitch = e.pitch, fade = e.fadeOut, lo = e.minDistance, hi = e.maxDistance;
  if (e.category >= v.categoryCount || u16(e.maxInstances) == 0) return false;
  // A NaN answers false to both vol < 0 and fabs(pitch) > 4, so finiteness needs its own test.
  if (!Finite(vol) || vol < 0 || !Finite(pitch) || std::fabs(pitch) > 4 || !Finite(fade) || fade < 0) return false;
  if (!Finite(lo) || !Finite(hi) || lo < 0 || hi < lo) return false;
  if (!StringOk(v, e.name, true)) return false;
  // A streamed event must name its stream and own no samples; its firstSample is not looked at.
  // One that is not streamed needs at least one sample.
  if (e.flags & FEV_STREAMED) return StringOk(v, e.stream, false) && u16(e.sampleCount) == 0;
  return u16(e.sampleCount) > 0 && RangeOk(e.firstSample, e.sampleCount, v.sampleCount);
}

}  // namespace

bool Fev_Check(const u8* bytes, u32 size, FevView* view) {
  const char* what = "event bank";
  if (!bytes || size < sizeof(FevHeader)) return Refuse(what, "shorter than its header");
  const FevHeader* h = reinterpret_cast<const FevHeader*>(bytes);
  if (h->magic != kFevMagic) return Refuse(what, "not a bank");
  if (h->version != kFevVersion) return Refuse(what, "unknown version");
  FevView v = {};
  v.header = h;
  v.categoryCount = h->categoryCount;
  v.groupCount = h->groupCount;
  v.eventCount = h->eventCount;
  v.sampleCount = h->sampleCount;
  v.stringSize = h->stringSize;
  if (v.categoryCount > kFevCategories) return Refuse(what, "more categories than the kit has");
  // All five tables must fit before the pointers below are formed. The string area counts as a
  // table of one-byte records.
  if (!TableFits(h->categoryOffset, v.categoryCount, sizeof(FevCategory), size) ||
      !TableFits(h->groupOffset, v.groupCount, sizeof(FevGroup), size) ||
      !TableFits(h->eventOffset, v.eventCount, sizeof(FevEvent), size) ||
      !TableFits(h->sampleOffset, v.sampleCount, sizeof(FevSample), size) ||
      !TableFits(h->stringOffset, v.stringSize, 1, size))
    return Refuse(what, "a table lies past the end of the file");
  v.categories = reinterpret_cast<const FevCategory*>(bytes + u32(h->categoryOffset));
  v.groups = reinterpret_cast<const FevGroup*>(bytes + u32(h->groupOffset));
  v.events = reinterpret_cast<const FevEvent*>(bytes + u32(h->eventOffset));
  v.samples = reinterpret_cast<const FevSample*>(bytes + u32(h->sampleOffset));
  v.strings = reinterpret_cast<const char*>(bytes + u32(h->stringOffset));
  for (u32 i = 0; i < v.categoryCount; ++i) {
    f32 vol = v.categories[i].volume;
    if (!Finite(vol) || vol < 0 || !StringOk(v, v.categories[i].name, true)) return Refuse(what, "bad category");
  }
  for (u32 i = 0; i < v.groupCount; ++i) {
    const FevGroup& g = v.groups[i];
    if (!StringOk(v, g.name, true) || !RangeOk(g.firstEvent, g.eventCount, v.eventCount))
      return Refuse(what, "a group's events lie outside the event table");
  }
  for (u32 i = 0; i < v.eventCount; ++i)
    if (!EventOk(v, v.events[i])) return Refuse(what, "bad event record");
  // Every event loads its samples with its group, so an event of no group has
  // nothing to load it.
  for (u32 i = 0; i < v.eventCount; ++i) {
    bool grouped = false;
    // A group with firstEvent 4 and eventCount 3 covers events 4 to 6. The >= test comes first
    // because the unsigned subtraction would wrap for a smaller i.
    for (u32 g = 0; g < v.groupCount && !grouped; ++g)
      grouped = i >= u32(v.groups[g].firstEvent) && i - u32(v.groups[g].firstEvent) < u32(v.groups[g].eventCount);
    if (!grouped) return Refuse(what, "an event belongs to no group");
  }
  for (u32 i = 0; i < v.sampleCount; ++i)
    if (!StringOk(v, v.samples[i].file, false)) return Refuse(what, "a sample names no file");
  // The view points into bytes, so it holds only while the caller keeps them in place. A null view
  // asks for the check alone.
  if (view) *view = v;
  return true;
}

const char* Fev_String(const FevView& view, u32 offset) {
  // Tests the range only; that the string ends rests on Fev_Check having passed the record the
  // offset came from.
  return offset == kFevNone || offset >= view.stringSize ? "" : view.strings + offset;
}

bool Vo_CheckHeader(const u8* bytes, u32 size, u32 fileSize, u32* count, u32* tableOffset) {
  const char* what = "voice-over file";
  if (!bytes || size < sizeof(VoHeader) || fileSize < sizeof(VoHeader)) return Refuse(what, "shorter than its header");
  const VoHeader* h = reinterpret_cast<const VoHeader*>(bytes);
  if (h->magic != kVoMagic) return Refuse(what, "not a voice-over file");
  if (h->version != kVoVersion) return Refuse(what, "unknown version");
  if (h->subSoundCount > kVoMaxSubSounds) return Refuse(what, "too many lines");
  // Measured against the whole file, not the size bytes at hand, so this passing does not mean
  // that the table has been read yet.
  if (!TableFits(h->tableOffset, h->subSoundCount, sizeof(VoEntry), fileSize))
    return Refuse(what, "its table lies past the end of the file");
  *count = h->subSoundCount;
  *tableOffset = h->tableOffset;
  return true;
}

bool Vo_CheckEntry(const VoEntry& e, u32 fileSize) {
  u32 ch = e.channels, rate = e.rate;
  if (e.bits != 16 || ch < 1 || ch > 2 || rate == 0 || rate > kMaxRate)
    return Refuse("voice-over line", "not 16-bit PCM");
  // One frame is 2 * ch bytes, so 1000 stereo frames at offset 4096 end at 8096.
  if (!TableFits(e.dataOffset, e.frames, 2 * ch, fileSize))
    return Refuse("voice-over line", "its samples lie past the end of the file");
  return true;
}

bool Wav_Parse(const u8* bytes, u32 size, u32 fileSize, WavInfo* info, const char* name, std::string* why) {
  // A sample is named by its disc path in double quotes, as every refusal of
  // disc data names its file; the path's bytes come from a bank and may not be text.
  const std::string named = name ? OS_Quoted(name) : "WAV file";
  // Points into named, which therefore has to live as long as what is used.
  const char* what = named.c_str();
  // Handed to the caller when it asks, else said here.
  const auto Refuse = [&](const char* file, const char* reason) {
    // The qualified name reaches the outer function, which this lambda's name hides. *why gets the
    // bare reason, without the file's name.
    if (!why) return audiokit::Refuse(file, reason);
    *why = reason;
    return false;
  };
  if (!bytes || size < 12 || size > fileSize) return Refuse(what, "shorter than a RIFF header");
  if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
    return Refuse(what, "not a WAV file");
  bool haveFormat = false;
  WavInfo w = {};
  u32 at = 12;
  while (u64(at) + 8 <= size) {
    const u8* c = bytes + at;
    u32 length = LE_Read32(c + 4);
    u32 body = at + 8;
    if (std::memcmp(c, "fmt ", 4) == 0) {
      // Only the first 16 bytes of the chunk are read; a longer one is accepted and stepped over
      // by its full length.
      if (length < 16 || u64(body) + 16 > size) return Refuse(what, "its format chunk is cut short");
      u16 format = LE_Read16(bytes + body), channels = LE_Read16(bytes + body + 2), bits = LE_Read16(bytes + body + 14);
      w.rate = LE_Read32(bytes + body + 4);
      w.channels = channels;
      if (format != 1 || bits != 16 || channels < 1 || channels > 2 || w.rate == 0 || w.rate > kMaxRate)
        return Refuse(what, "not 16-bit PCM of one or two channels");
      haveFormat = true;
    } else if (std::memcmp(c, "data", 4) == 0) {
      if (!haveFormat) return Refuse(what, "its data comes before its format");
      if (u64(body) + length > fileSize) return Refuse(what, "its data runs past the end of the file");
      w.dataOffset = body;
      // Bytes that do not fill a whole frame are dropped: 1002 bytes of stereo give 250 frames.
      // The format check above has already ruled out a zero divisor.
      w.frames = length / (2u * w.channels);
      *info = w;
      return true;
    }
    // RIFF pads odd chunks to an even length: a body at 20 of 7 bytes puts the next chunk at 28.
    // In 32 bits a huge length could wrap and send the walk back to an earlier chunk.
    u64 next = u64(body) + length + (length & 1);
    if (next > size) break;
    at = u32(next);
  }
  return Refuse(what, "no data chunk");
}

}  // namespace audiokit
