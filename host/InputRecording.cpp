/*
 * Turns a recording into bytes and back, most significant byte first. The Put functions append to
 * a string and Reader takes the same fields off in the same order, so each writer and its reader
 * must change together. FrameBody gives the bytes that both the encoder and Recording_Checksum put
 * through the CRC, while ParseFrame takes the CRC over the input bytes themselves. Recording_Parse
 * reads the header, then frames until no byte is left, and fills its outputs only when all of it
 * fits.
 */
#include "host/InputRecording.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr char kMagic[4] = {'B', 'W', 'I', 'R'};
constexpr u16 kVersion = 1;
// The size PutSample writes: 4 bytes of held, 15 floats of 4 (60), 4 of exHeld and 4 single bytes
// make 72. ParseFrame checks a channel's samples against it, so a new field must change all three.
constexpr u32 kSampleBytes = 72;
constexpr u8 kKnownEvents = RECORDING_RESET | RECORDING_POWER | RECORDING_HOME;

// Keeps the low 8 bits only, so the wider writers need no masks: Put16 of 0x1234 appends 0x12,
// then 0x34.
void Put8(std::string& s, u32 v) { s += char(u8(v)); }
void Put16(std::string& s, u32 v) {
  Put8(s, v >> 8);
  Put8(s, v);
}
void Put32(std::string& s, u32 v) {
  Put16(s, v >> 16);
  Put16(s, v);
}
// Writes the float's bit pattern, not a rounded text, so a replay gets exactly the value recorded.
void PutF(std::string& s, f32 f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  Put32(s, v);
}

// Reads forward through the bytes; a read past the end fails and sticks.
struct Reader {
  const u8* p;
  size_t left;
  bool ok = true;
  // Only checks; the caller moves p and left itself. After one failure the number reads give 0 and
  // leave p where it is, so several fields can be read in a row and ok tested once after them.
  bool Take(size_t n) {
    ok = ok && left >= n;
    return ok;
  }
  u32 U8() {
    if (!Take(1)) return 0;
    --left;
    return *p++;
  }
  // Each read is its own statement: the operands of | are not sequenced.
  u32 U16() {
    const u32 high = U8();
    return (high << 8) | U8();
  }
  u32 U32() {
    const u32 high = U16();
    return (high << 16) | U16();
  }
  f32 F() {
    u32 v = U32();
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  std::string Text() {
    u32 n = U8();
    if (!Take(n)) return "";
    std::string t(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return t;
  }
};

// The fields' order is the file's and must stay that of GetSample.
void PutSample(std::string& s, const KPADStatus& k) {
  Put32(s, k.held);
  for (f32 f : {k.acc.x, k.acc.y, k.acc.z, k.pos.x, k.pos.y, k.horizon.x, k.horizon.y, k.dist, k.accVertical.x,
                k.accVertical.y, k.exAcc.x, k.exAcc.y, k.exAcc.z, k.exStick.x, k.exStick.y})
    PutF(s, f);
  Put32(s, k.exHeld);
  Put8(s, k.devType);
  Put8(s, u8(k.err));
  Put8(s, u8(k.pointerValid));
  // The reserved byte is written as 0 whatever k.unused holds, since ParseFrame refuses any other
  // value.
  Put8(s, 0);
}

KPADStatus GetSample(Reader& r) {
  KPADStatus k = {};
  k.held = r.U32();
  for (f32* f : {&k.acc.x, &k.acc.y, &k.acc.z, &k.pos.x, &k.pos.y, &k.horizon.x, &k.horizon.y, &k.dist,
                 &k.accVertical.x, &k.accVertical.y, &k.exAcc.x, &k.exAcc.y, &k.exAcc.z, &k.exStick.x, &k.exStick.y})
    *f = r.F();
  k.exHeld = r.U32();
  k.devType = u8(r.U8());
  k.err = s8(r.U8());
  k.pointerValid = s8(r.U8());
  k.unused = u8(r.U8());
  return k;
}

// Leaves f.checksum out: the CRC covers just these bytes and follows them in the file.
std::string FrameBody(const RecordedFrame& f) {
  std::string s;
  Put32(s, f.tick);
  for (u8 seen : f.seen.channel) Put8(s, seen);
  Put8(s, f.events);
  // The sign survives the unsigned trip: -1 goes out as four 0xFF bytes and ParseFrame's cast
  // gives -1 again.
  Put32(s, u32(f.driveStatus));
  for (const RecordedChannel& c : f.channel) {
    Put8(s, c.connected);
    Put8(s, u8(c.probe));
    Put8(s, u32(c.samples.size()));
    for (const KPADStatus& k : c.samples) PutSample(s, k);
  }
  return s;
}

u32 Crc(const void* bytes, size_t n) {
  return u32(crc32(crc32(0, nullptr, 0), static_cast<const Bytef*>(bytes), uInt(n)));
}

bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

bool ParseFrame(Reader& r, size_t index, RecordedFrame* f, std::string* error) {
  const std::string where = "frame " + std::to_string(index);
  // Marks where the CRC begins; the body's length is p's distance from here once the last channel
  // is read.
  const u8* start = r.p;
  f->tick = r.U32();
  for (u8& seen : f->seen.channel) seen = u8(r.U8());
  f->events = u8(r.U8());
  f->driveStatus = s32(r.U32());
  // Tests ok first so that a frame ending early is reported as cut short, not as having bad
  // events.
  if (r.ok && (f->events & ~kKnownEvents)) return Fail(error, where + " has unknown events");
  for (u32 c = 0; c < WPAD_MAX_CHANNELS && r.ok; ++c) {
    RecordedChannel& ch = f->channel[c];
    ch.connected = u8(r.U8());
    ch.probe = s8(r.U8());
    const u32 count = r.U8();
    if (!r.ok) break;
    if (ch.connected > 1) return Fail(error, where + ": channel " + std::to_string(c) + "'s connection is not 0 or 1");
    if (count > WPAD_MAX_SAMPLES)
      return Fail(error, where + ": channel " + std::to_string(c) + " holds " + std::to_string(count) +
                             " samples, more than 16");
    // Proves room for all the samples before one is stored: 16 of them need 1152 bytes. Too few
    // bytes leave ok false, and the test after the checksum reports it.
    if (!r.Take(size_t(count) * kSampleBytes)) break;
    for (u32 i = 0; i < count; ++i) {
      ch.samples.push_back(GetSample(r));
      if (ch.samples.back().unused != 0)
        return Fail(error, where + ": channel " + std::to_string(c) + "'s sample " + std::to_string(i) +
                               " has a reserved byte that is not 0");
    }
  }
  // Must be measured before the checksum is read, which would move p past the body.
  const size_t body = size_t(r.p - start);
  f->checksum = r.U32();
  if (!r.ok) return Fail(error, where + " is cut short");
  if (Crc(start, body) != f->checksum) return Fail(error, where + " does not match its checksum");
  return true;
}

}  // namespace

std::string Recording_EncodeHeader(const RecordingHeader& h) {
  std::string s(kMagic, 4);
  Put16(s, kVersion);
  Put16(s, u32(h.settings.size()));
  for (const auto& [name, value] : h.settings) {
    Put8(s, u32(name.size()));
    s += name.substr(0, 255);
    Put8(s, u32(value.size()));
    s += value.substr(0, 255);
  }
  Put32(s, h.seed);
  return s;
}

u32 Recording_Checksum(const RecordedFrame& f) {
  const std::string body = FrameBody(f);
  return Crc(body.data(), body.size());
}

std::string Recording_EncodeFrame(const RecordedFrame& f) {
  std::string s = FrameBody(f);
  Put32(s, Crc(s.data(), s.size()));
  return s;
}

bool Recording_Parse(const u8* data, size_t size, RecordingHeader* header, std::vector<RecordedFrame>* frames,
                     std::string* error) {
  Reader r{data, size};
  // Take comes first because memcmp reads four bytes, which a shorter input does not have.
  if (!r.Take(4) || std::memcmp(data, kMagic, 4) != 0) return Fail(error, "not an input recording");
  r.p += 4;
  r.left -= 4;
  const u32 version = r.U16();
  if (r.ok && version != kVersion) return Fail(error, "recording version " + std::to_string(version) + " is not 1");
  RecordingHeader h;
  const u32 settings = r.U16();
  // The ok test ends the loop at the first missing byte, so a count of 65535 in a tiny file costs
  // nothing.
  for (u32 i = 0; i < settings && r.ok; ++i) {
    // Name and value are read in separate statements because the order of two calls within one
    // argument list is not fixed.
    std::string name = r.Text();
    std::string value = r.Text();
    h.settings.emplace_back(std::move(name), std::move(value));
  }
  h.seed = r.U32();
  if (!r.ok) return Fail(error, "the recording's header is cut short");
  std::vector<RecordedFrame> f;
  // A header with nothing after it is a valid recording of no frames. Bytes left over that do not
  // make a whole frame fail the parse.
  while (r.left > 0) {
    f.emplace_back();
    if (!ParseFrame(r, f.size() - 1, &f.back(), error)) return false;
  }
  *header = std::move(h);
  *frames = std::move(f);
  return true;
}
