// The video kit: plays our movie files (sdk/video/MovieFile.h) from the disc
// or from memory.
//
// A movie decodes into 8-bit Y, Cr, Cb (and A) planes in BT.601 studio range,
// into decode buffers the game registers (BinkGetFrameBuffersInfo, then
// BinkRegisterFrameBuffers); the registered record's FrameNum says which
// buffer holds the picture to show. Everything runs on the main thread: a
// movie's clock moves with the time base as BinkWait sees it, and its sound
// tracks play as feeds of the audio kit's mixer, each with its own volume.
// A read that fails, or a drive that reports an error, sets ReadError; the
// movie then stays where it is until the game closes and reopens it.
#pragma once
#include "sdk/Types.h"

// Open flags. Any other bits are accepted and change nothing.
enum : u32 {
  BINK_FROMMEMORY = 0x04000000,  // `name` is the movie's bytes, as BinkLoadedCB-style readers leave them
};

enum { BINK_MAX_TRACKS = 8 };

struct BINKPLANE {
  s32 Allocate;  // set by the kit when the movie uses the plane
  void* Buffer;  // set by the game
  u32 BufferPitch;
};

struct BINKFRAMEPLANESET {
  BINKPLANE YPlane;
  BINKPLANE cRPlane;
  BINKPLANE cBPlane;
  BINKPLANE APlane;
};

struct BINKFRAMEBUFFERS {
  s32 TotalFrames;  // decode buffers, at most 2
  u32 YABufferWidth, YABufferHeight;
  u32 cRcBBufferWidth, cRcBBufferHeight;
  u32 FrameNum;  // the decode buffer that holds the picture to show
  BINKFRAMEPLANESET Frames[2];
};

struct BinkMovie;

struct BINK {
  u32 Width, Height;
  u32 Frames;    // frame count
  u32 FrameNum;  // the current frame, from 1
  u32 FrameRate, FrameRateDiv;
  s32 ReadError;  // 1 once a read failed or the drive reported an error
  BinkMovie* kit;
};
typedef BINK* HBINK;

// The sound system a movie's tracks go to. BinkOpenAX chooses the audio kit's
// mixer; `param` is the game's {allocate, free} pair, kept for its shape.
typedef s32 (*BINKSNDSYSOPEN)(void* param);
s32 BinkOpenAX(void* param);
s32 BinkSetSoundSystem(BINKSNDSYSOPEN open, void* param);

// Where the kit's own memory comes from (the C heap until this is called).
typedef void* (*BINKMEMALLOC)(u32 bytes);
typedef void (*BINKMEMFREE)(void* p);
void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free);

// The track ids the next BinkOpen plays (at most BINK_MAX_TRACKS); ids the
// movie does not have stay silent.
void BinkSetSoundTrack(u32 count, const u32* trackIds);

// Opens a movie by disc path, or from memory with BINK_FROMMEMORY: then
// `name` is the buffer and `memoryBytes` its length, whose 32-bit words the
// reader byte-reversed; the kit turns them back in place, and names the
// movie in its lines by `memoryName`, the file the bytes were read from. Null,
// with a message, when the file is missing, unreadable or damaged; a damaged
// frame is said once for each open, with the file.
HBINK BinkOpen(const char* name, u32 flags, u32 memoryBytes = 0, const char* memoryName = nullptr);
void BinkClose(HBINK bink);

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* fb);
// The kit keeps the record (it must live until BinkClose) and decodes into it.
void BinkRegisterFrameBuffers(HBINK bink, BINKFRAMEBUFFERS* fb);

// Decodes the current frame (once) and queues its sound.
s32 BinkDoFrame(HBINK bink);
// Moves to the next frame; stays on the last.
void BinkNextFrame(HBINK bink);
// 1 while it is too early for the next frame, 0 when it is due.
s32 BinkWait(HBINK bink);
// 1 when the frame after the current one is due already.
s32 BinkShouldSkip(HBINK bink);
// Makes `frame` (from 1) current, exactly as a straight play would reach it.
void BinkGoto(HBINK bink, u32 frame, s32 flags);
s32 BinkPause(HBINK bink, s32 pause);
// 32768 is full volume.
void BinkSetVolume(HBINK bink, u32 trackId, s32 volume);
// The movie's sound tracks: how many, and the identifier of each by its row.
u32 BinkGetTrackCount(HBINK bink);
u32 BinkGetTrackID(HBINK bink, u32 index);
