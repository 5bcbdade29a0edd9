// Sounds read from the disc as they play: voice-over files (one sub-sound a
// line) and WAV files, and the feed voices other kits write into. A stream
// opens in the updates after createStream (at once when blocking); a voice
// playing it reads what it needs for each update through the drive, and
// holds its place while the drive is faulted.
#include <cstring>

#include "sdk/audio/AudioFeed.h"
#include "sdk/audio/AudioFormats.h"
#include "sdk/audio/AudioKit.h"

using namespace audiokit;

namespace audiokit {
namespace {

// The most TryOpen reads to recognise a file; a shorter file is read whole.
constexpr u32 kHeadBytes = 4096;

s32 Sound_FreeSlot() {
  for (s32 i = 0; i < kSounds; ++i)
    if (!K().sounds[i].obj) return i;
  return -1;
}

// Takes the first free slot. The object is allocated before the slot is touched, so a failure (-1)
// leaves the table as it was. The new generation goes into every handle made for this slot.
s32 Sound_New(SoundKind kind) {
  s32 i = Sound_FreeSlot();
  if (i < 0) return -1;
  SoundObj* s = Mem_New<SoundObj>();
  if (!s) return -1;
  s->kind = kind;
  s->parent = -1;
  s->openState = FMOD_OPENSTATE_READY;
  SoundSlot& slot = K().sounds[i];
  slot.gen = Gen_Next(slot.gen);
  slot.obj = s;
  return i;
}

// The object that owns the disc file and the open state. A sub-sound has neither and borrows its
// parent's; the parent outlives it because Sound_Destroy takes the children down first.
SoundObj* Root(SoundObj* s) { return s->kind == SOUND_SUB ? K().sounds[s->parent].obj : s; }

// Records the error only: table, frames and children stay, which is what lets TryOpen bring an
// opened sound back after a drive fault.
void Fail(SoundObj* s, FMOD_RESULT r) {
  s->openState = FMOD_OPENSTATE_ERROR;
  s->openResult = r;
}

// Reads the head of the file and, for a voice-over file, its table.
FMOD_RESULT TryOpen(SoundObj* s) {
  if (Drive_Faulted()) {
    Fail(s, FMOD_ERR_DISK_EJECTED);
    return s->openResult;
  }
  // The table or the frame count shows that the head was parsed already. Reading it again would
  // replace the table and the child list while sub-sounds and voices still use them.
  if (s->table || s->frames) {  // opened before the drive failed
    s->openState = FMOD_OPENSTATE_READY;
    s->openResult = FMOD_OK;
    return FMOD_OK;
  }
  u8 head[kHeadBytes];
  u32 n = s->fileLength < kHeadBytes ? s->fileLength : kHeadBytes;
  FMOD_RESULT r = Disc_Read(&s->file, head, n, 0);
  if (r != FMOD_OK) {
    Fail(s, r);
    return r;
  }
  u32 count = 0, tableOffset = 0;
  WavInfo wav = {};
  if (n >= 4 && std::memcmp(head, "BWVO", 4) == 0) {
    if (!Vo_CheckHeader(head, n, s->fileLength, &count, &tableOffset)) {
      Fail(s, FMOD_ERR_FORMAT);
      return s->openResult;
    }
    // The extra byte, and the extra child below, keep the request above zero for a file with no
    // lines. getSubSound tells a voice-over file by its non-null table.
    u8* table = static_cast<u8*>(Mem_Alloc(count * u32(sizeof(VoEntry)) + 1));
    s32* children = Mem_New<s32>(count + 1);
    r = table && children ? Disc_Read(&s->file, table, count * u32(sizeof(VoEntry)), tableOffset) : FMOD_ERR_MEMORY;
    if (r != FMOD_OK) {
      Mem_Free(table);
      Mem_Free(children);
      Fail(s, r);
      return r;
    }
    // -1 means that no sub-sound exists yet for the line; getSubSound makes them on demand.
    for (u32 i = 0; i < count; ++i) children[i] = -1;
    // The sound takes ownership only here, after both allocations and the read have succeeded, so
    // the failure path above can free them without leaving pointers behind.
    s->isVo = true;
    s->table = table;
    s->children = children;
    s->subCount = count;
  } else if (Wav_Parse(head, n, s->fileLength, &wav, s->path)) {
    s->dataOffset = wav.dataOffset;
    s->frames = wav.frames;
    s->rate = wav.rate;
    s->channels = wav.channels;
    s->bigEndian = false;
    if (!s->frames) s->frames = 0;
  } else {
    Fail(s, FMOD_ERR_FORMAT);
    return s->openResult;
  }
  s->openState = FMOD_OPENSTATE_READY;
  s->openResult = FMOD_OK;
  return FMOD_OK;
}

void StopVoicesOf(s32 index) {
  for (s32 v = 0; v < kVoices; ++v) {
    Voice& voice = K().voices[v];
    if (!voice.active || voice.sound != index) continue;
    // Read before Voice_Release, since the voice is no longer ours to read afterwards. A negative
    // instance means no event has to be told.
    s32 instance = voice.instance;
    Voice_Release(v);
    if (instance >= 0) Events_VoiceEnded(instance);
  }
}

}  // namespace

// Only idle (END) and busy count as healthy; every other status, waiting states included, is a
// fault.
bool Drive_Faulted() {
  s32 st = DVDGetDriveStatus();
  return st != DVD_STATE_END && st != DVD_STATE_BUSY;
}

// Reads length bytes at offset, both limited to what the drive's signed 32-bit arguments hold. A
// fault is reported even for an empty read, which otherwise succeeds without touching the drive.
FMOD_RESULT Disc_Read(DVDFileInfo* file, void* dst, u32 length, u32 offset) {
  if (Drive_Faulted()) return FMOD_ERR_DISK_EJECTED;
  if (length == 0) return FMOD_OK;
  if (length > 0x7FFFFFFFu || offset > 0x7FFFFFFFu ||
      !DVDReadAsyncPrio(file, dst, s32(length), s32(offset), nullptr, 2))
    return FMOD_ERR_FILE_BAD;
  // The status is asked again because the drive may have faulted during the read; the bytes are
  // then not to be used.
  return Drive_Faulted() ? FMOD_ERR_DISK_EJECTED : FMOD_OK;
}

// Turns a handle into its object, or null. The index is checked before it reaches the table, and
// the generation must match, so a handle to a destroyed sound fails even when its slot is in use
// again.
SoundObj* Sound_Get(const void* handle, s32* index) {
  u32 gen = 0, i = 0;
  if (!Handle_Split(handle, KIND_SOUND, &gen, &i) || i >= u32(kSounds)) return nullptr;
  SoundSlot& slot = K().sounds[i];
  if (!slot.obj || slot.gen != gen) return nullptr;
  if (index) *index = s32(i);
  return slot.obj;
}

FMOD::Sound* Sound_Handle(s32 index) {
  return Handle_Ptr<FMOD::Sound>(Handle_Make(KIND_SOUND, K().sounds[index].gen, u32(index)));
}

FMOD_RESULT Sound_OpenFile(const char* path, FMOD_MODE mode, s32* index) {
  *index = -1;
  // Equal length is refused too: strcpy below needs room for the terminator.
  if (!path || std::strlen(path) >= sizeof(SoundObj::path)) return FMOD_ERR_INVALID_PARAM;
  s32 entry = DVDConvertPathToEntrynum(path);
  if (entry < 0) return FMOD_ERR_FILE_NOTFOUND;
  s32 i = Sound_New(SOUND_FILE);
  if (i < 0) return FMOD_ERR_MEMORY;
  SoundObj* s = K().sounds[i].obj;
  std::strcpy(s->path, path);
  s->mode = mode;
  if (!DVDFastOpen(entry, &s->file)) {
    Sound_Destroy(i);
    return FMOD_ERR_FILE_NOTFOUND;
  }
  s->fileOpen = true;
  s->fileLength = s->file.length;
  s->openState = FMOD_OPENSTATE_LOADING;
  // A blocking open reports a bad file here and leaves no sound behind. With FMOD_NONBLOCKING the
  // caller gets OK and a handle, and a later failure shows through getOpenState.
  if (!(mode & FMOD_NONBLOCKING)) {
    FMOD_RESULT r = TryOpen(s);
    if (r != FMOD_OK) {
      Sound_Destroy(i);
      return r;
    }
  }
  *index = i;
  return FMOD_OK;
}

// Tears a sound down from its users inwards: voices, then sub-sounds, then the file, then the
// memory. An empty slot is left alone.
void Sound_Destroy(s32 index) {
  SoundSlot& slot = K().sounds[index];
  SoundObj* s = slot.obj;
  if (!s) return;
  // Voices go first because they read the feed buffer or the file that is released below.
  StopVoicesOf(index);
  if (s->children)
    for (u32 c = 0; c < s->subCount; ++c)
      if (s->children[c] >= 0) Sound_Destroy(s->children[c]);
  // Clears the parent's entry, so that a later getSubSound makes a new sub-sound instead of
  // handing out a dead index. When the parent is the one being destroyed, its child list is still
  // allocated at this point.
  if (s->kind == SOUND_SUB && s->parent >= 0) {
    SoundObj* parent = K().sounds[s->parent].obj;
    if (parent && parent->children) parent->children[s->subIndex] = -1;
  }
  if (s->fileOpen) {
    // The file record lives inside the object, so no read may still be using it when it is closed
    // and freed.
    DVD_WaitIdle();
    DVDClose(&s->file);
  }
  Mem_Free(s->table);
  Mem_Free(s->children);
  Mem_Free(s->feed);
  Mem_Free(s);
  slot.obj = nullptr;
  // Outdates every handle to the sound at once, not just when the slot is next filled.
  slot.gen = Gen_Next(slot.gen);
}

// Opens what is still loading and retries what a drive fault stopped, once the drive is healthy.
// Other errors are final. Sub-sounds follow their parent and feeds have nothing to open.
void Sound_UpdateAll() {
  for (s32 i = 0; i < kSounds; ++i) {
    SoundObj* s = K().sounds[i].obj;
    if (!s || s->kind != SOUND_FILE) continue;
    bool ejected = s->openState == FMOD_OPENSTATE_ERROR && s->openResult == FMOD_ERR_DISK_EJECTED;
    if (s->openState == FMOD_OPENSTATE_LOADING || (ejected && !Drive_Faulted())) TryOpen(s);
  }
}

// Points a voice at a sound. The sound, loop and 3D fields are set even when an error follows, so
// a caller that gets one must still give the voice back.
FMOD_RESULT Sound_Attach(s32 index, s32 v) {
  SoundObj* s = K().sounds[index].obj;
  Voice& voice = K().voices[v];
  voice.sound = index;
  voice.loop = (s->mode & FMOD_LOOP_NORMAL) != 0;
  voice.is3D = (s->mode & FMOD_3D) != 0;
  if (s->kind == SOUND_FEED) {
    voice.source = SRC_FEED;
    // The feed window starts at feedBase and has no known end, hence the largest length; a feed
    // cannot loop for the same reason.
    voice.win = {s->feed, s->feedBase, s->feedCount, 0, 0xFFFFFFFFu, s->rate, s->channels};
    voice.loop = false;
    return FMOD_OK;
  }
  if (Root(s)->openState != FMOD_OPENSTATE_READY) return FMOD_ERR_NOTREADY;
  if (s->isVo) return FMOD_ERR_FORMAT;  // the container itself has no samples
  u32 frameBytes = 2u * s->channels;
  // Whole frames only: a 16384-byte buffer holds 4096 stereo frames of 4 bytes, or 8192 mono ones.
  voice.streamFrames = K().streamBufferBytes / frameBytes;
  voice.streamBuffer = static_cast<s16*>(Mem_Alloc(voice.streamFrames * frameBytes));
  if (!voice.streamBuffer) return FMOD_ERR_MEMORY;
  voice.source = SRC_STREAM;
  // The window starts empty; Stream_Fill puts the first samples in.
  voice.win = {voice.streamBuffer, 0, 0, 0, s->frames, s->rate, s->channels};
  return FMOD_OK;
}

// Loads the samples a voice needs to produce outFrames of output, starting at its play position,
// and describes them in voice.win. It never moves the position itself.
void Stream_Fill(Voice& voice, u32 outFrames) {
  SoundObj* s = K().sounds[voice.sound].obj;
  SoundObj* root = Root(s);
  // The position is 32.32 fixed point: whole source frames in the upper half.
  u32 start = u32(voice.pos >> 32);
  f64 step = f64(s->rate) / kMixRate * voice.pitchRatio;
  // Two extra frames make up for the truncation and for the fraction of the position that start
  // drops. At half of kMixRate and pitch 1, 100 output frames need 100 * 0.5 + 2 = 52.
  u64 need = u64(f64(outFrames) * step) + 2;
  if (need > voice.streamFrames) need = voice.streamFrames;
  if (start >= s->frames) start = voice.loop ? 0 : s->frames;
  // A looping stream reads on from its start, so the loop has no gap.
  u64 wrap = 0;
  // With 1000 frames, start 990 and need 30, 10 come from the end and a looping voice takes 20
  // more from the beginning. The wrap is capped at one pass of the sound, and both parts together
  // never exceed the original need, so they fit the buffer.
  if (u64(start) + need > s->frames) {
    wrap = voice.loop ? u64(start) + need - s->frames : 0;
    if (wrap > s->frames) wrap = s->frames;
    need = s->frames - start;
  }
  u32 frameBytes = 2u * s->channels;
  FMOD_RESULT r =
      Disc_Read(&root->file, voice.streamBuffer, u32(need) * frameBytes, s->dataOffset + start * frameBytes);
  if (r == FMOD_OK && wrap)
    r = Disc_Read(&root->file, voice.streamBuffer + need * s->channels, u32(wrap) * frameBytes, s->dataOffset);
  // The root is marked, so every sub-sound of the file reports the error. The window and position
  // stay put, and the voice resumes from there once a fill succeeds.
  if (r != FMOD_OK) {
    Fail(root, r);
    voice.starved = true;
    return;
  }
  u8* bytes = reinterpret_cast<u8*>(voice.streamBuffer);
  // Converts in place, each sample over its own two bytes, whatever the host's byte order:
  // big-endian 12 34 (hex) becomes 0x1234. Voice-over lines are big-endian, WAV files
  // little-endian.
  for (u32 i = 0; i < u32(need + wrap) * s->channels; ++i) {
    const u8* b = bytes + 2 * i;
    voice.streamBuffer[i] = s16(s->bigEndian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]));
  }
  voice.starved = false;
  voice.win.windowStart = start;
  voice.win.windowFrames = u32(need);
  voice.win.wrapFrames = u32(wrap);
}

// Sub-sounds are skipped because destroying their parent destroys them.
void Sounds_ReleaseAll() {
  for (s32 i = 0; i < kSounds; ++i)
    if (K().sounds[i].obj && K().sounds[i].obj->kind != SOUND_SUB) Sound_Destroy(i);
}

}  // namespace audiokit

namespace FMOD {

FMOD_RESULT System::createStream(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound) {
  if (!sound) return FMOD_ERR_INVALID_PARAM;
  *sound = nullptr;
  if (!System_Valid(this)) return FMOD_ERR_INVALID_HANDLE;
  // The size is the only field of exinfo looked at.
  if (exinfo && exinfo->cbsize != s32(sizeof(FMOD_CREATESOUNDEXINFO))) return FMOD_ERR_INVALID_PARAM;
  s32 index = -1;
  FMOD_RESULT r = Sound_OpenFile(name, mode, &index);
  if (r == FMOD_OK) *sound = Sound_Handle(index);
  return r;
}

// The open state and result are the file's, but starving covers only voices playing this very
// sound, not its sibling lines. The outputs are filled even when the returned result is an error.
FMOD_RESULT Sound::getOpenState(FMOD_OPENSTATE* openstate, u32* percentbuffered, bool* starving) {
  if (openstate) *openstate = FMOD_OPENSTATE_ERROR;
  s32 index = -1;
  SoundObj* s = Sound_Get(this, &index);
  if (!s) return FMOD_ERR_INVALID_HANDLE;
  SoundObj* root = Root(s);
  bool starved = false;
  for (const Voice& v : K().voices) starved |= v.active && v.sound == index && v.starved;
  if (openstate) *openstate = root->openState;
  if (percentbuffered) *percentbuffered = root->openState == FMOD_OPENSTATE_READY ? 100 : 0;
  if (starving) *starving = starved;
  return root->openResult;
}

// Makes the sub-sound for a line on first request and returns the same one afterwards, so
// releasing it ends it for every holder.
FMOD_RESULT Sound::getSubSound(s32 index, Sound** subsound) {
  if (!subsound) return FMOD_ERR_INVALID_PARAM;
  *subsound = nullptr;
  s32 parent = -1;
  SoundObj* s = Sound_Get(this, &parent);
  if (!s) return FMOD_ERR_INVALID_HANDLE;
  if (s->kind != SOUND_FILE) return FMOD_ERR_INVALID_PARAM;
  // Without a table, an opened file is a plain WAV and has no lines; one not yet open may still
  // turn out to have them.
  if (!s->table) return s->openState == FMOD_OPENSTATE_READY ? FMOD_ERR_INVALID_PARAM : FMOD_ERR_NOTREADY;
  if (index < 0 || u32(index) >= s->subCount) return FMOD_ERR_INVALID_PARAM;
  if (s->children[index] >= 0) {
    *subsound = Sound_Handle(s->children[index]);
    return FMOD_OK;
  }
  VoEntry e;
  // Copied out because the table is raw bytes, and checked here, so one bad line does not stop the
  // others from playing.
  std::memcpy(&e, s->table + u32(index) * sizeof(VoEntry), sizeof e);
  if (!Vo_CheckEntry(e, s->fileLength)) return FMOD_ERR_FORMAT;
  s32 c = Sound_New(SOUND_SUB);
  if (c < 0) return FMOD_ERR_MEMORY;
  SoundObj* sub = K().sounds[c].obj;
  sub->parent = parent;
  sub->subIndex = index;
  // A copy: a later setMode on the parent does not reach this sub-sound.
  sub->mode = s->mode;
  sub->dataOffset = e.dataOffset;
  sub->frames = e.frames;
  sub->rate = e.rate;
  sub->channels = e.channels;
  sub->bigEndian = true;
  s->children[index] = c;
  *subsound = Sound_Handle(c);
  return FMOD_OK;
}

FMOD_RESULT Sound::getNumSubSounds(s32* numsubsounds) {
  SoundObj* s = Sound_Get(this);
  if (!s) return FMOD_ERR_INVALID_HANDLE;
  if (numsubsounds) *numsubsounds = s32(s->subCount);
  return FMOD_OK;
}

// Each pair is replaced only if the caller names one of its flags. Mode 0x10002 set to 0x11
// becomes 0x10011: looping off, 3D on, FMOD_NONBLOCKING kept. Sound_Attach copies the choices into
// a voice when it is attached.
FMOD_RESULT Sound::setMode(FMOD_MODE mode) {
  SoundObj* s = Sound_Get(this);
  if (!s) return FMOD_ERR_INVALID_HANDLE;
  // Only the loop and positional choices can change once a sound is open.
  const FMOD_MODE kSettable = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_2D | FMOD_3D;
  if (mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL)) s->mode &= ~(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL);
  if (mode & (FMOD_2D | FMOD_3D)) s->mode &= ~(FMOD_2D | FMOD_3D);
  s->mode |= mode & kSettable;
  return FMOD_OK;
}

FMOD_RESULT Sound::getMode(FMOD_MODE* mode) {
  SoundObj* s = Sound_Get(this);
  if (!s) return FMOD_ERR_INVALID_HANDLE;
  if (mode) *mode = s->mode;
  return FMOD_OK;
}

// Releasing a file also releases its sub-sounds; releasing a sub-sound leaves the file open.
FMOD_RESULT Sound::release() {
  s32 index = -1;
  if (!Sound_Get(this, &index)) return FMOD_ERR_INVALID_HANDLE;
  Sound_Destroy(index);
  return FMOD_OK;
}

}  // namespace FMOD

// ---- Feeds ------------------------------------------------------------------------

FMOD_RESULT AudioFeed_Open(s32 rate, s32 channels, u32 capacityFrames, FMOD::Channel** channel) {
  if (!channel) return FMOD_ERR_INVALID_PARAM;
  *channel = nullptr;
  if (!K().initialised) return FMOD_ERR_UNINITIALIZED;
  // The capacity limit is four seconds at the highest rate.
  if (rate <= 0 || u32(rate) > kMaxRate || channels < 1 || channels > 2 || capacityFrames == 0 ||
      capacityFrames > kMaxRate * 4)
    return FMOD_ERR_INVALID_PARAM;
  s32 i = Sound_New(SOUND_FEED);
  if (i < 0) return FMOD_ERR_MEMORY;
  SoundObj* s = K().sounds[i].obj;
  s->feed = Mem_New<s16>(capacityFrames * u32(channels));
  if (!s->feed) {
    Sound_Destroy(i);
    return FMOD_ERR_MEMORY;
  }
  s->rate = u32(rate);
  s->channels = u16(channels);
  s->feedCapacity = capacityFrames;
  // Claimed last, so running out of memory leaves the voices untouched.
  s32 v = Voice_Claim();
  Sound_Attach(i, v);
  *channel = Voice_Handle(v);
  return FMOD_OK;
}

namespace {
// The feed behind a channel, or null when the channel is stale, has stopped or plays something
// else.
SoundObj* FeedOf(FMOD::Channel* channel, Voice** voice) {
  s32 v = -1;
  if (!Voice_Valid(channel, &v) || !K().voices[v].active || K().voices[v].source != SRC_FEED) return nullptr;
  *voice = &K().voices[v];
  return K().sounds[K().voices[v].sound].obj;
}
}  // namespace

// Appends up to count frames. A full feed accepts fewer, possibly none, and still answers OK, so
// the caller must check accepted and offer the rest again.
FMOD_RESULT AudioFeed_Write(FMOD::Channel* channel, const s16* frames, u32 count, u32* accepted) {
  if (accepted) *accepted = 0;
  Voice* v = nullptr;
  SoundObj* s = FeedOf(channel, &v);
  if (!s) return FMOD_ERR_INVALID_HANDLE;
  // Frames the voice has passed are dropped to make room.
  u32 played = u32(v->pos >> 32);
  // feedBase is the stream position of the first frame kept. With base 100, 50 frames held and 120
  // played, 20 are dropped, 30 move to the front and the base becomes 120.
  u32 drop = played > s->feedBase ? played - s->feedBase : 0;
  if (drop > s->feedCount) drop = s->feedCount;
  std::memmove(s->feed, s->feed + drop * s->channels, (s->feedCount - drop) * s->channels * sizeof(s16));
  s->feedBase += drop;
  s->feedCount -= drop;
  u32 room = s->feedCapacity - s->feedCount;
  u32 n = count < room ? count : room;
  if (n && frames) std::memcpy(s->feed + s->feedCount * s->channels, frames, n * s->channels * sizeof(s16));
  s->feedCount += n;
  // The voice holds its own copy of the window, which must follow each change to the buffer.
  v->win.windowStart = s->feedBase;
  v->win.windowFrames = s->feedCount;
  if (accepted) *accepted = n;
  return FMOD_OK;
}

FMOD_RESULT AudioFeed_Queued(FMOD::Channel* channel, u32* frames) {
  Voice* v = nullptr;
  SoundObj* s = FeedOf(channel, &v);
  if (!s) return FMOD_ERR_INVALID_HANDLE;
  u32 played = u32(v->pos >> 32);
  // Frames already passed but not yet dropped are left out: base 120, 80 held and 150 played
  // leaves 50.
  u32 end = s->feedBase + s->feedCount;
  if (frames) *frames = end > played ? end - played : 0;
  return FMOD_OK;
}

FMOD_RESULT AudioFeed_Close(FMOD::Channel* channel) {
  Voice* v = nullptr;
  if (!FeedOf(channel, &v)) return FMOD_ERR_INVALID_HANDLE;
  // Destroying the sound releases the voice before the buffer is freed, so the channel ends with
  // it.
  Sound_Destroy(v->sound);
  return FMOD_OK;
}
