/*
 * Plays movies from disc or from memory. BinkOpen parses the header and index and allocates the
 * working buffers; BinkDoFrame decodes the current frame, queues its sound and copies its planes
 * into the registered buffers; BinkNextFrame moves on. BinkWait and BinkShouldSkip compare the
 * movie's play clock with the time a frame is due. The handle is the address of the pub member
 * inside a BinkMovie, and its kit pointer leads back to the whole. The sound switch, track choice
 * and memory functions are shared by all movies, and BinkOpen uses them as they stand when it is
 * called.
 */
#include "sdk/video/Bink.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "sdk/audio/AudioFeed.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSEscaped.h"
#include "sdk/video/MovieFile.h"

using moviefile::Header;
using moviefile::IndexEntry;

// Allocated as zeroed memory and never constructed, so a null pointer or false flag means "not
// acquired yet". Release depends on that to clean up a movie that was only partly opened.
struct BinkMovie {
  BINK pub;
  Header h;
  IndexEntry* index;
  const u8* memory;  // the movie's bytes when it plays from memory
  DVDFileInfo file;
  bool fileOpen;
  u8* chunk;  // one frame chunk read from the disc
  u8* planes[4];
  u8* scratch;
  s16* pcm[moviefile::kMaxTracks];
  // Frame numbers count from 1, which leaves 0 free to mean none; the index array is therefore
  // read at frame - 1.
  u32 decoded;      // the frame the planes hold, 0 for none
  u32 soundQueued;  // the last frame whose sound went to the mixer
  s32 nextBuffer;
  BINKFRAMEBUFFERS* fb;
  u64 elapsed;  // ticks of play, paused time left out
  OSTick lastTick;
  bool paused;
  bool clockStarted;  // the clock starts at the first BinkWait: play begins when the game first asks
  bool damageReported;
  char name[128];  // the disc path named in the kit's lines, escaped; "(memory)" when unknown
  struct Play {
    u32 id;
    s32 track;  // its row in the header, -1 when the movie lacks it
    FMOD::Channel* channel;
    s32 volume;
  } play[BINK_MAX_TRACKS];
  u32 playCount;
};

namespace {

// Blocks are freed through whichever function is set at that moment, so the pair must not change
// while a movie is open.
BINKMEMALLOC gAlloc = nullptr;
BINKMEMFREE gFree = nullptr;
bool gSoundOn = false;
u32 gTrackIds[BINK_MAX_TRACKS] = {0};
u32 gTrackCount = 1;

void* Alloc(u32 bytes) {
  void* p = gAlloc ? gAlloc(bytes) : std::malloc(bytes);
  // Callers count on the zero fill, above all for BinkMovie itself.
  if (p) std::memset(p, 0, bytes);
  return p;
}
void Free(void* p) {
  if (!p) return;
  gFree ? gFree(p) : std::free(p);
}

BinkMovie* Of(HBINK bink) { return bink ? bink->kit : nullptr; }

// Only an idle or a busy drive counts as healthy; any other status is taken as a failure.
bool DriveFaulty() {
  s32 s = DVDGetDriveStatus();
  return s != DVD_STATE_END && s != DVD_STATE_BUSY;
}

// Reads are synchronous underneath; the wait is for the block to be handed
// back, so that its state tells whether the bytes arrived.
bool ReadDisc(BinkMovie* m, void* dst, u32 bytes, u32 offset) {
  if (DriveFaulty() || !DVDReadAsyncPrio(&m->file, dst, s32(bytes), s32(offset), nullptr, 2)) return false;
  // Waiting for the drive to be idle, not just the block, keeps the drive
  // status the game reads next from seeing this read as still busy.
  DVD_WaitIdle();
  return DVDGetCommandBlockStatus(&m->file.cb) == DVD_STATE_END && !DriveFaulty();
}

// Ticks of play before a 1-based frame is due. At 30/1 frames a second, frame 31 is due after 30 *
// OS_TIMER_CLOCK / 30 ticks, one second. The product is formed in 128 bits and divided last, so
// neither overflow nor rounding builds up over a long movie.
u64 Due(const BinkMovie* m, u32 frame) {
  unsigned __int128 t = (unsigned __int128)(frame - 1) * OS_TIMER_CLOCK * m->h.rateDen;
  return u64(t / m->h.rateNum);
}

// Adds the time since the last call to the play clock, unless the movie is paused. The first call
// only sets the starting point. The difference is cut to 32 bits, so a counter going from
// 0xFFFFFFF0 to 0x10 still adds 0x20 ticks.
void Tick(BinkMovie* m) {
  OSTick now = OSGetTick();
  if (!m->clockStarted)
    m->clockStarted = true;
  else if (!m->paused)
    m->elapsed += u32(now - m->lastTick);
  m->lastTick = now;
}

// Also serves failed opens, so each resource is released only if it was acquired. The BinkMovie
// goes last because the other pointers live in it.
void Release(BinkMovie* m) {
  for (u32 i = 0; i < m->playCount; ++i)
    if (m->play[i].channel) AudioFeed_Close(m->play[i].channel);
  if (m->fileOpen) DVDClose(&m->file);
  Free(m->index);
  Free(m->chunk);
  for (u8* p : m->planes) Free(p);
  Free(m->scratch);
  for (s16* p : m->pcm) Free(p);
  Free(m);
}

HBINK Fail(BinkMovie* m, const char* why) {
  OSReport("BinkOpen: \"%s\": %s\n", m->name, why);
  Release(m);
  return nullptr;
}

// On failure, whatever was allocated stays in the movie for Fail to release.
bool Allocate(BinkMovie* m) {
  const Header& h = m->h;
  u32 biggest = 0;
  for (u32 i = 0; i < h.frameCount; ++i)
    if (m->index[i].size > biggest) biggest = m->index[i].size;
  // The chunk is sized for the largest frame in the index and reused for each one. At least 1 byte
  // is requested, since a zero-byte allocation may return null and would look like a lack of
  // memory.
  if (!m->memory && !(m->chunk = static_cast<u8*>(Alloc(biggest ? biggest : 1)))) return false;
  m->planes[0] = static_cast<u8*>(Alloc(moviefile::LumaBytes(h)));
  m->planes[1] = static_cast<u8*>(Alloc(moviefile::ChromaBytes(h)));
  m->planes[2] = static_cast<u8*>(Alloc(moviefile::ChromaBytes(h)));
  if (h.flags & moviefile::kFlagAlpha) m->planes[3] = static_cast<u8*>(Alloc(moviefile::LumaBytes(h)));
  m->scratch = static_cast<u8*>(Alloc(moviefile::LumaBytes(h)));
  for (u32 t = 0; t < h.trackCount; ++t) {
    // Room for one second of 16-bit samples: 48000 Hz stereo takes 192000 bytes.
    m->pcm[t] = static_cast<s16*>(Alloc(h.tracks[t].rate * h.tracks[t].channels * 2));
    if (!m->pcm[t]) return false;
  }
  return m->planes[0] && m->planes[1] && m->planes[2] && m->scratch &&
         (!(h.flags & moviefile::kFlagAlpha) || m->planes[3]);
}

void StartSound(BinkMovie* m) {
  m->playCount = gTrackCount;
  for (u32 i = 0; i < gTrackCount; ++i) {
    BinkMovie::Play& p = m->play[i];
    // A row is made even for a track that is missing or silent. Its channel stays null, and the
    // other loops test the channel before they use it or the track number.
    p = {gTrackIds[i], -1, nullptr, 32768};
    for (u32 t = 0; t < m->h.trackCount; ++t)
      if (m->h.tracks[t].id == p.id) p.track = s32(t);
    // Past this point the track is a valid row in the header, so a non-null channel implies a
    // usable track index.
    if (p.track < 0 || !gSoundOn) continue;
    const moviefile::Track& tr = m->h.tracks[p.track];
    if (AudioFeed_Open(s32(tr.rate), s32(tr.channels), tr.rate, &p.channel) != FMOD_OK) p.channel = nullptr;
  }
}

// Decodes one frame into the planes and queues its sound. A failed read returns false and leaves
// decoded as it was, while a damaged frame counts as decoded.
bool DecodeOne(BinkMovie* m, u32 frame) {
  const IndexEntry& e = m->index[frame - 1];
  const u8* bytes = m->memory ? m->memory + e.offset : m->chunk;
  if (!m->memory && !ReadDisc(m, m->chunk, e.size, e.offset)) {
    m->pub.ReadError = 1;
    return false;
  }
  u32 sampleFrames[moviefile::kMaxTracks] = {};
  const char* why = nullptr;
  moviefile::Planes planes = {m->planes[0], m->planes[1], m->planes[2], m->planes[3]};
  // The decode is the left operand of the &&, so it runs for each frame; only the report is
  // limited to one per movie.
  if (!moviefile::DecodeFrame(bytes, e.size, m->h, e.flags & moviefile::kFrameKey, planes, m->scratch, m->pcm,
                              sampleFrames, &why) &&
      !m->damageReported) {
    // A damaged frame leaves what it managed to decode; the movie plays on.
    OSReport("Bink: frame %u of \"%s\" is damaged (%s)\n", frame, m->name, why);
    m->damageReported = true;
  }
  m->decoded = frame;
  // Frames decoded again, after a seek or a change of buffers, are not heard twice.
  if (frame <= m->soundQueued) return true;
  m->soundQueued = frame;
  for (u32 i = 0; i < m->playCount; ++i) {
    const BinkMovie::Play& p = m->play[i];
    if (!p.channel) continue;
    u32 taken = 0;
    AudioFeed_Write(p.channel, m->pcm[p.track], sampleFrames[p.track], &taken);
  }
  return true;
}

void CopyPlane(const BINKPLANE& dst, const u8* src, u32 width, u32 height) {
  // The pitch may exceed the width, as rows are placed by pitch; a narrower one would make rows
  // overlap, so the plane is skipped.
  if (!dst.Buffer || dst.BufferPitch < width) return;
  for (u32 row = 0; row < height; ++row)
    std::memcpy(static_cast<u8*>(dst.Buffer) + size_t(row) * dst.BufferPitch, src + size_t(row) * width, width);
}

}  // namespace

s32 BinkOpenAX(void*) {
  gSoundOn = true;
  return 1;
}

s32 BinkSetSoundSystem(BINKSNDSYSOPEN open, void* param) { return open ? open(param) : 0; }

void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free) {
  gAlloc = alloc;
  gFree = free;
}

void BinkSetSoundTrack(u32 count, const u32* trackIds) {
  if (count > BINK_MAX_TRACKS) count = BINK_MAX_TRACKS;
  // A null list selects no tracks. Movies already open keep the rows that StartSound copied.
  gTrackCount = trackIds ? count : 0;
  for (u32 i = 0; i < gTrackCount; ++i) gTrackIds[i] = trackIds[i];
}

// With BINK_FROMMEMORY, name is not a path but the address of the movie's bytes. They are changed
// in place and read during play, so the buffer must be writable and outlive the movie.
HBINK BinkOpen(const char* name, u32 flags, u32 memoryBytes, const char* memoryName) {
  if (!name) return nullptr;
  BinkMovie* m = static_cast<BinkMovie*>(Alloc(sizeof(BinkMovie)));
  if (!m) {
    OSReport("BinkOpen: out of memory\n");
    return nullptr;
  }
  const char* label = !(flags & BINK_FROMMEMORY) ? name : memoryName ? memoryName : "(memory)";
  // The name is stored before anything can fail, because Fail prints it.
  OS_EscapedInto(label, m->name, sizeof m->name);
  const char* why = nullptr;
  u8 head[moviefile::kHeaderBytes + moviefile::kMaxTracks * moviefile::kTrackBytes] = {};
  u32 length = 0, have = 0;
  if (flags & BINK_FROMMEMORY) {
    u8* bytes = reinterpret_cast<u8*>(const_cast<char*>(name));
    // Reverses the bytes of each 32-bit word: 11 22 33 44 becomes 44 33 22 11. Up to three bytes
    // after the last whole word stay as they are.
    for (u32 w = 0; w < memoryBytes / 4; ++w) {
      u8* p = bytes + 4 * size_t(w);
      std::swap(p[0], p[3]);
      std::swap(p[1], p[2]);
    }
    m->memory = bytes;
    length = memoryBytes;
    have = length < sizeof head ? length : u32(sizeof head);
    std::memcpy(head, bytes, have);
  } else {
    s32 entry = DVDConvertPathToEntrynum(name);
    if (entry < 0 || !DVDFastOpen(entry, &m->file)) return Fail(m, "no such file");
    m->fileOpen = true;
    length = m->file.length;
    // A file shorter than the largest possible header is read only to its end; ParseHeader is told
    // both lengths.
    have = length < sizeof head ? length : u32(sizeof head);
    if (!ReadDisc(m, head, have, 0)) return Fail(m, "the disc could not be read");
  }
  if (!moviefile::ParseHeader(head, have, length, &m->h, &why)) return Fail(m, why);
  const Header& h = m->h;
  m->index = static_cast<IndexEntry*>(Alloc(h.frameCount * u32(sizeof(IndexEntry))));
  u8* rawIndex = m->memory ? nullptr : static_cast<u8*>(Alloc(h.frameCount * moviefile::kIndexBytes));
  if (!m->index || (!m->memory && !rawIndex)) {
    Free(rawIndex);
    return Fail(m, "out of memory");
  }
  bool ok = m->memory ? true : ReadDisc(m, rawIndex, h.frameCount * moviefile::kIndexBytes, h.indexOffset);
  if (ok)
    ok = moviefile::ParseIndex(m->memory ? m->memory + h.indexOffset : rawIndex, h, m->index, &why);
  else
    why = "the disc could not be read";
  // Freed before the result is tested, so success and failure both release it; it is null for a
  // movie in memory.
  Free(rawIndex);
  if (!ok) return Fail(m, why);
  if (!Allocate(m)) return Fail(m, "out of memory");
  m->pub = {h.width, h.height, h.frameCount, 1, h.rateNum, h.rateDen, 0, m};
  StartSound(m);
  return &m->pub;
}

void BinkClose(HBINK bink) {
  if (BinkMovie* m = Of(bink)) Release(m);
}

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* fb) {
  BinkMovie* m = Of(bink);
  if (!m || !fb) return;
  *fb = {};
  fb->TotalFrames = 2;
  fb->YABufferWidth = m->h.width;
  fb->YABufferHeight = m->h.height;
  // Each chroma plane is half the luma size both ways: 640x480 goes with 320x240.
  fb->cRcBBufferWidth = m->h.width / 2u;
  fb->cRcBBufferHeight = m->h.height / 2u;
  for (BINKFRAMEPLANESET& s : fb->Frames) {
    s.YPlane.Allocate = s.cRPlane.Allocate = s.cBPlane.Allocate = 1;
    s.APlane.Allocate = (m->h.flags & moviefile::kFlagAlpha) ? 1 : 0;
  }
}

void BinkRegisterFrameBuffers(HBINK bink, BINKFRAMEBUFFERS* fb) {
  BinkMovie* m = Of(bink);
  if (!m) return;
  m->fb = fb;
  // soundQueued is left alone, so decoding the current frame again for the new buffers does not
  // repeat its sound.
  m->nextBuffer = 0;
  m->decoded = 0;  // the new buffers get the current frame at the next BinkDoFrame
}

s32 BinkDoFrame(HBINK bink) {
  BinkMovie* m = Of(bink);
  if (!m || m->decoded == bink->FrameNum) return 0;
  const u32 target = bink->FrameNum;
  u32 from = target;
  // A frame that directly follows the decoded one builds on the planes as they are. The test for 0
  // keeps frame 1 from seeming to follow "none".
  const bool follows = m->decoded != 0 && m->decoded + 1 == target;
  // Otherwise decoding restarts at the nearest key frame at or before the target. With a key at 7
  // and a target of 10, frames 7, 8, 9 and 10 are decoded in turn.
  if (!follows && !(m->index[target - 1].flags & moviefile::kFrameKey)) {
    while (from > 1 && !(m->index[from - 1].flags & moviefile::kFrameKey)) --from;
  }
  for (u32 f = from; f <= target; ++f)
    if (!DecodeOne(m, f)) return 0;
  if (BINKFRAMEBUFFERS* fb = m->fb) {
    // The count comes from the caller's struct, so it is held to 1 or 2 before it serves as a
    // divisor and array bound.
    s32 total = fb->TotalFrames < 1 ? 1 : fb->TotalFrames > 2 ? 2 : fb->TotalFrames;
    s32 i = m->nextBuffer % total;
    const BINKFRAMEPLANESET& s = fb->Frames[i];
    const u32 w = m->h.width, hgt = m->h.height;
    CopyPlane(s.YPlane, m->planes[0], w, hgt);
    CopyPlane(s.cRPlane, m->planes[1], w / 2, hgt / 2);
    CopyPlane(s.cBPlane, m->planes[2], w / 2, hgt / 2);
    if (m->planes[3]) CopyPlane(s.APlane, m->planes[3], w, hgt);
    // Tells the caller which buffer was just filled; with two buffers the index alternates 0, 1,
    // 0.
    fb->FrameNum = u32(i);
    m->nextBuffer = (i + 1) % total;
  }
  return 1;
}

void BinkNextFrame(HBINK bink) {
  // After a read error the movie holds its frame until it is reopened.
  if (Of(bink) && !bink->ReadError && bink->FrameNum < bink->Frames) ++bink->FrameNum;
}

// Returns 1 while the current frame is still early. Frame 1 is due at 0, so it never waits.
s32 BinkWait(HBINK bink) {
  BinkMovie* m = Of(bink);
  if (!m) return 0;
  Tick(m);
  return m->elapsed < Due(m, bink->FrameNum) ? 1 : 0;
}

s32 BinkShouldSkip(HBINK bink) {
  BinkMovie* m = Of(bink);
  // A movie held by a read error has nothing to skip to.
  if (!m || bink->ReadError || bink->FrameNum >= bink->Frames) return 0;
  Tick(m);
  // Once the next frame is due as well, the current one is a full frame late.
  return m->elapsed >= Due(m, bink->FrameNum + 1) ? 1 : 0;
}

void BinkGoto(HBINK bink, u32 frame, s32) {
  BinkMovie* m = Of(bink);
  if (!m) return;
  if (frame < 1) frame = 1;
  if (frame > bink->Frames) frame = bink->Frames;
  bink->FrameNum = frame;
  // Frames decoded on the way from a key frame stay silent, and sound resumes with the target
  // itself.
  m->soundQueued = frame - 1;
  // The play clock is moved to the target's due time, so the frame is neither waited for nor late.
  m->elapsed = Due(m, frame);
  m->lastTick = OSGetTick();
}

s32 BinkPause(HBINK bink, s32 pause) {
  BinkMovie* m = Of(bink);
  if (!m) return 0;
  // Must run before the flag changes: when pausing it counts the time played so far, and when
  // resuming it discards the time spent paused.
  Tick(m);
  m->paused = pause != 0;
  for (u32 i = 0; i < m->playCount; ++i)
    if (m->play[i].channel) m->play[i].channel->setPaused(m->paused);
  return m->paused;
}

u32 BinkGetTrackCount(HBINK bink) { return bink && bink->kit ? bink->kit->h.trackCount : 0; }

u32 BinkGetTrackID(HBINK bink, u32 index) {
  // A null handle has a track count of 0, so it gives the same answer as an index out of range and
  // is never dereferenced.
  return index < BinkGetTrackCount(bink) ? bink->kit->h.tracks[index].id : 0xFFFFFFFFu;
}

void BinkSetVolume(HBINK bink, u32 trackId, s32 volume) {
  BinkMovie* m = Of(bink);
  if (!m) return;
  if (volume < 0) volume = 0;
  for (u32 i = 0; i < m->playCount; ++i) {
    BinkMovie::Play& p = m->play[i];
    if (p.id != trackId) continue;
    p.volume = volume;
    // 32768 is full volume, so 16384 sets the channel to 0.5.
    if (p.channel) p.channel->setVolume(f32(volume) / 32768.0f);
  }
}
