// Movies: the abstract movie the game holds, and the one that plays our movie
// files through the video kit, streamed or read whole into memory first, and
// keeps playing through disc errors.
#pragma once
#include "core/Mem.h"
#include "render/BinkTextures.h"
#include "sdk/Types.h"

struct Input;
struct WiiFile;

class CMovie {
 public:
  MEM_CLASS_ALLOC

  struct _FadeInfo {
    f32 duration;  // seconds of the fade-out; 0 while none runs
    f32 level;     // 1.0 full, 0.0 silent
  };

  virtual ~CMovie() {}
  virtual void Update(Input* input, float dt, int allowCancel) = 0;
  virtual void SetVolume(float volume) = 0;
  virtual int isDone() = 0;
  virtual void Render() = 0;
  virtual void Abort() = 0;
  virtual int BranchTo(const char* name) = 0;
  virtual void Pause(int) {}

  static void SetDVDErrorCB(void (*callback)(int status, void* user), void* user);
  // True when B or 1 was pressed this update: on `input`, or without one on
  // the first connected remote of the controller manager that has it.
  static bool doCancel(Input* input);
  static void InitFade(_FadeInfo* fade);
  void FadeOut(float seconds);
  void HandleFade(_FadeInfo* fade, float dt);

  static void (*mpfDVDError)(int status, void* user);
  static void* mpDVDErrorUserdata;

  _FadeInfo fade = {0.0f, 1.0f};
};

class MovieWII : public CMovie {
 public:
  MovieWII(const char* name, float width, float height, float x, float y, float z, int track, Heap* heap, int wide);
  ~MovieWII() override;

  void Update(Input* input, float dt, int allowCancel) override;
  void SetVolume(float volume) override;
  int isDone() override;
  void Render() override;
  void Abort() override;
  int BranchTo(const char* name) override;
  void Pause(int on) override;

  // Completion of the whole-file read (main thread); its user is the read's
  // record, which outlives a movie deleted while the read is under way.
  static void BinkLoadedCB(void* load);
  void PreLoaded();

  s8 cancelled = 0;
  s8 openFailed = 0;
  HBINK movie = nullptr;
  BINKFRAMETEXTURES textures = {};
  f32 x = 0, y = 0, z = 0;
  f32 dt = 0;
  s32 width = 0, height = 0;
  s8 aborted = 0;
  s8 pauseCount = 0;
  s8 hasAlpha = 0;
  u8 languageTrack = 0;
  s32 firstRenderDone = 0;
  Heap* heap = nullptr;
  char path[256] = {};
  u32 savedFrame = 0;
  s32 driveErrorFrames = 0;
  u8 volumePending = 0;
  f32 pendingVolume = 1.0f;
  s32 fileSize = 0;
  u8* fileBuffer = nullptr;
  s32 loaded = 0;
  s32 needsOpening = 0;
  s32 opened = 0;
  s32 fromMemory = 0;
  s32 resumeCheck = 0;
  WiiFile* sizeFile = nullptr;  // open while the whole-file read is queued
  void* pendingLoad = nullptr;  // the queued whole-file read's record, until its completion
  s8 failureSaid = 0;           // a movie that cannot be opened says so once
  s8 skipSaid = 0;              // a skip is said once, when its fade ends the movie

 private:
  void SetTracks();
  void Reopen();
};

CMovie* Movie_New(const char* name, unsigned width, unsigned height, float x, float y, int track, int wide);
CMovie* Movie_New(const char* name, float width, float height, float x, float y, float z, int track, Heap* heap);

// Movies below this size are read whole into memory when given a heap.
enum : u32 { MOVIE_MEMORY_LIMIT = 0x380000 };

// Tests only: forgets that the video kit's sound and memory were set up, and
// closes the disc probes.
void Movie_ResetForTests();
