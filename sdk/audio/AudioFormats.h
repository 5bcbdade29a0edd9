// The kit's file formats: the event bank (".fev"), the voice-over stream
// ("vo_*.wii") and the WAV media files. Banks and voice-over files are
// big-endian records; a WAV is the usual little-endian RIFF file.
//
// Every reader checks each count, offset and size against the bytes it was
// given and refuses the file with a message naming what was wrong.
#pragma once
#include <string>

#include "sdk/BigEndianScalar.h"
#include "sdk/Types.h"

namespace audiokit {

// ---- Event bank ------------------------------------------------------------
// Header, then tables anywhere in the file, each addressed from the header:
// categories, groups (a group's index is its position), events (a group owns
// a contiguous run of them), sample names (an event owns a contiguous run) and
// the string area that every name points into.
constexpr u32 kFevMagic = 0x42574556u;  // "BWEV"
constexpr u32 kFevVersion = 1;
constexpr u32 kFevCategories = 3;      // music, effects, the third group
constexpr u32 kFevNone = 0xFFFFFFFFu;  // no string

struct FevHeader {
  be_u32 magic;
  be_u32 version;
  be_u32 categoryCount, categoryOffset;
  be_u32 groupCount, groupOffset;
  be_u32 eventCount, eventOffset;
  be_u32 sampleCount, sampleOffset;
  be_u32 stringOffset, stringSize;
};
static_assert(sizeof(FevHeader) == 48);

struct FevCategory {
  be_f32 volume;  // the authored volume, under the game's own
  be_u32 name;
};
static_assert(sizeof(FevCategory) == 8);

struct FevGroup {
  be_u32 name;
  be_u32 firstEvent;
  be_u32 eventCount;
};
static_assert(sizeof(FevGroup) == 12);

enum : u8 {
  FEV_3D = 0x1,
  FEV_LOOP = 0x2,
  FEV_RANDOM = 0x4,    // samples picked at random, else in order
  FEV_STREAMED = 0x8,  // plays `stream` from the disc instead of samples
};

struct FevEvent {
  be_u16 projectId;
  u8 category;
  u8 flags;
  be_u16 maxInstances;
  be_u16 sampleCount;
  be_u32 firstSample;
  be_u32 name;
  be_u32 stream;
  be_f32 volume;
  be_f32 pitch;    // octaves
  be_f32 fadeOut;  // seconds
  be_f32 minDistance, maxDistance;
};
static_assert(sizeof(FevEvent) == 40);

struct FevSample {
  be_u32 file;  // a WAV under the media path
};
static_assert(sizeof(FevSample) == 4);

// A bank checked whole: table pointers into its bytes.
struct FevView {
  const FevHeader* header;
  const FevCategory* categories;
  const FevGroup* groups;
  const FevEvent* events;
  const FevSample* samples;
  const char* strings;
  u32 categoryCount, groupCount, eventCount, sampleCount, stringSize;
};
bool Fev_Check(const u8* bytes, u32 size, FevView* view);
// A string of a checked bank ("" for kFevNone).
const char* Fev_String(const FevView& view, u32 offset);

// ---- Voice-over stream -------------------------------------------------------
// Header, a table of sub-sounds, then their PCM (big-endian 16-bit, channels
// interleaved).
constexpr u32 kVoMagic = 0x4257564Fu;  // "BWVO"
constexpr u32 kVoVersion = 1;
constexpr u32 kVoMaxSubSounds = 4096;

struct VoHeader {
  be_u32 magic;
  be_u32 version;
  be_u32 subSoundCount;
  be_u32 tableOffset;
};
static_assert(sizeof(VoHeader) == 16);

struct VoEntry {
  be_u32 dataOffset;
  be_u32 frames;
  be_u32 rate;
  be_u16 channels;
  be_u16 bits;
};
static_assert(sizeof(VoEntry) == 16);

// Checks the header and the table (which must lie in `size` bytes) against a
// file of fileSize bytes.
bool Vo_CheckHeader(const u8* bytes, u32 size, u32 fileSize, u32* count, u32* tableOffset);
bool Vo_CheckEntry(const VoEntry& entry, u32 fileSize);

// ---- WAV ------------------------------------------------------------------------
struct WavInfo {
  u32 rate;
  u16 channels;
  u32 dataOffset;  // bytes from the file's start
  u32 frames;
};
// 16-bit PCM, one or two channels. `size` may be only the head of a longer
// file (fileSize): the data chunk must fit the file, the chunks before it the
// head. A refusal is said on stderr, or handed over in *why when given.
bool Wav_Parse(const u8* bytes, u32 size, u32 fileSize, WavInfo* info, const char* name, std::string* why = nullptr);

constexpr u32 kMaxRate = 192000;

}  // namespace audiokit
