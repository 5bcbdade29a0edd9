#include "render/Movie.h"

#include <algorithm>
#include <cstring>

#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "core/Mem.h"
#include "core/Saturate.h"
#include "data/IopStreamer.h"
#include "platform/ContentMgr.h"
#include "platform/ControllerMgr.h"
#include "platform/File.h"
#include "platform/FileDev.h"
#include "platform/Input.h"
#include "platform/SystemLayer.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/GLMatrix.h"
#include "render/GLUtil.h"
#include "render/wiigl.h"
#include "sdk/dvd/DVD.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSMemory.h"
#include "sdk/vi/VI.h"

void (*CMovie::mpfDVDError)(int status, void* user) = nullptr;
void* CMovie::mpDVDErrorUserdata = nullptr;

namespace {

constexpr u32 kCancelButtons = 0x08200000;  // "btn_one" | "btn_b"
constexpr u32 kOpenStreamed = 0x304400;
constexpr u32 kOpenFromMemory = 0x4104400;
constexpr s32 kMaxDriveErrorFrames = 20;

bool gFirstMovieDone = false;
s32 gLoadedCount = 0;
// The files a movie could not open, said so once a run each: a script may
// ask for the same one every frame, each time a new movie. Past the room
// each failure is said.
constexpr int kUnopenedRoom = 32;
u32 gUnopened[kUnopenedRoom];
int gUnopenedCount = 0;

bool FirstUnopened(const char* path) {
  const u32 key = Ostvale::Crc32(path).GetValue();
  for (int i = 0; i < gUnopenedCount; ++i)
    if (gUnopened[i] == key) return false;
  if (gUnopenedCount < kUnopenedRoom) gUnopened[gUnopenedCount++] = key;
  return true;
}
// The language's sound track the game plays that a movie made with language
// tracks lacks, said once a run for each file and track: a movie is opened
// again at every play. A movie with none but the track every language hears
// (or no sound) is made so, and plays as made.
constexpr int kTrackSaidRoom = 32;
u32 gTrackSaid[kTrackSaidRoom];
int gTrackSaidCount = 0;

void SayMissingTrack(HBINK movie, const char* path, u32 languageTrack) {
  const u32 asked = languageTrack + 1, count = BinkGetTrackCount(movie);
  bool languages = false;
  for (u32 i = 0; i < count; ++i) {
    const u32 id = BinkGetTrackID(movie, i);
    if (id == asked) return;
    languages |= id != 0;
  }
  if (!languages) return;
  const u32 key = Ostvale::Crc32(path).GetValue() ^ asked;
  for (int i = 0; i < gTrackSaidCount; ++i)
    if (gTrackSaid[i] == key) return;
  if (gTrackSaidCount == kTrackSaidRoom) return;
  gTrackSaid[gTrackSaidCount++] = key;
  OSReport("Movie: '%s' has no sound track %u, the language's; it plays without it\n", path, asked);
}

u32 gOpenCount = 0;
// The disc probes: reads of nothing from "system.cnf" whose drive status
// tells whether the disc reads again.
DVDFileInfo gProbe;
bool gProbeOpen = false;
DVDFileInfo gTentativeProbe;
bool gTentativeProbeOpen = false;

// A whole-file read in the queue: the request's user. A movie deleted while
// the stream thread holds the read hands it its buffer and measuring file,
// and the completion drops them with it.
struct MovieLoad {
  MovieWII* movie;
  u8* buffer;
  WiiFile* file;
};

void* MovieAlloc(u32 bytes) { return _Mem2_AllocAlign(bytes, 5); }
void MovieFree(void* p) { Mem_Free(p); }
void ProbeDone(s32, DVDFileInfo*) {}

void CloseProbe(DVDFileInfo* probe, bool* open) {
  if (!*open) return;
  DVDClose(probe);
  *open = false;
}

s32 ProbeDisc(DVDFileInfo* probe, bool* open) {
  if (!*open && DVDOpen("system.cnf", probe)) {
    *open = true;
    static u8 nothing[32];
    DVDReadAsyncPrio(probe, nothing, 0, 0, ProbeDone, 2);
  }
  if (*open) DVDGetCommandBlockStatus(&probe->cb);
  s32 status = DVDGetDriveStatus();
  if (status == 0) CloseProbe(probe, open);
  return status;
}

// The drive's status goes to the file layer's error word and to the
// installed callback; with none installed it is only recorded.
void ReportDrive(s32 status) {
  ContentMgr::mErrorCode = status;
  if (CMovie::mpfDVDError) CMovie::mpfDVDError(status, CMovie::mpDVDErrorUserdata);
}

struct HeapScope {
  explicit HeapScope(Heap* heap) : pushed(heap != nullptr) {
    if (pushed) Mem_SetHeap(heap);
  }
  ~HeapScope() {
    if (pushed) Mem_SetHeap(nullptr);
  }
  bool pushed;
};

}  // namespace

// ---- CMovie ----------------------------------------------------------------

void CMovie::SetDVDErrorCB(void (*callback)(int status, void* user), void* user) {
  mpfDVDError = callback;
  mpDVDErrorUserdata = user;
}

bool CMovie::doCancel(Input* input) {
  if (input) return (input->pressed & kCancelButtons) != 0;
  ControllerMgr* mgr = ControllerMgr::mpInstance;
  if (!mgr) return false;
  for (u32 i = 0; i < ControllerMgr::CHANNELS; ++i) {
    Input* in = mgr->channelInput[i];
    if (in && in->state && (in->pressed & kCancelButtons)) return true;
  }
  return false;
}

void CMovie::InitFade(_FadeInfo* f) {
  f->duration = 0.0f;
  f->level = 1.0f;
}

void CMovie::FadeOut(float seconds) { fade.duration = seconds; }

void CMovie::HandleFade(_FadeInfo* f, float step) {
  if (f->duration == 0.0f) return;
  f->level -= step / f->duration;
  if (f->level < 0.0f) f->level = 0.0f;
  SetVolume(f->level);
  if (f->level == 0.0f) {
    f->duration = 0.0f;
    Abort();
  }
}

// ---- MovieWII --------------------------------------------------------------

MovieWII::MovieWII(const char* name, float w, float h, float px, float py, float pz, int track, Heap* movieHeap,
                   int wide) {
  HeapScope scope(movieHeap);
  heap = movieHeap;
  InitFade(&fade);
  if (!gFirstMovieDone) {
    static void* hooks[2] = {reinterpret_cast<void*>(&MovieAlloc), reinterpret_cast<void*>(&MovieFree)};
    BinkSetSoundSystem(BinkOpenAX, hooks);
    BinkSetMemory(MovieAlloc, MovieFree);
    gFirstMovieDone = true;
  }
  languageTrack = u8(track);
  SetTracks();
  char remapped[FILEDEV_PATH_MAX];
  FileDev_Remap(name ? name : "", remapped);
  const char* suffix = Brashwing_isWideScreen && wide ? "_w.bik" : ".bik";
  if (std::strlen(remapped) + std::strlen(suffix) < sizeof path) {
    std::strcpy(path, remapped);
    std::strcat(path, suffix);
  } else {
    OSReport("Movie: '%s' is too long a name\n", name ? name : "");
  }
  bool streamed = true;
  CFile* files = CFile::GetInstance();
  if (heap && files && path[0]) {
    WiiFile* file = files->OpenFile(path, 0);
    const u32 size = file ? files->Length(file) : 0;
    if (file && size > 0 && size < MOVIE_MEMORY_LIMIT && IopStreamer::GetInstance()) {
      fileBuffer = static_cast<u8*>(_Mem_AllocAlign(size, 5));
      auto* load = fileBuffer ? static_cast<MovieLoad*>(_Mem_Alloc(sizeof(MovieLoad))) : nullptr;
      if (fileBuffer && !load) {
        Mem_Free(fileBuffer);
        fileBuffer = nullptr;
      }
      if (load) {
        *load = MovieLoad{this, nullptr, nullptr};
        std::memset(fileBuffer, 0, 4);
        fileSize = s32(size);
        sizeFile = file;
        if (IopStreamer::GetInstance()->AddRequest(file, 0, 0, size, fileBuffer, BinkLoadedCB, load, 1)) {
          pendingLoad = load;
          fromMemory = 1;
          streamed = false;
        } else {
          Mem_Free(load);
          Mem_Free(fileBuffer);
          fileBuffer = nullptr;
          sizeFile = nullptr;
          fileSize = 0;
        }
      }
    }
    // The file that measured the movie is not needed by a streamed one.
    if (file && streamed) files->CloseFile(file);
  }
  if (streamed) {
    movie = path[0] ? BinkOpen(path, kOpenStreamed) : nullptr;
    loaded = 1;
    needsOpening = 1;
    PreLoaded();
    needsOpening = 0;
    opened = 1;
    fromMemory = 0;
  }
  x = px, y = py, z = pz;
  // A size past what an int holds (a script's 1e11, NaN) is its nearest end.
  width = Sat_TruncS32(w);
  height = Sat_TruncS32(h);
  aborted = 0;
  pauseCount = 0;
  savedFrame = 0;
  InitFade(&fade);
}

MovieWII::~MovieWII() {
  HeapScope scope(heap);
  if (auto* load = static_cast<MovieLoad*>(pendingLoad)) {
    IopStreamer* streamer = IopStreamer::GetInstance();
    if (!streamer || streamer->RemoveRequestByUser(BinkLoadedCB, load)) {
      Mem_Free(load);
    } else {
      // The stream thread holds the read: its buffer must outlive this.
      *load = MovieLoad{nullptr, fileBuffer, sizeFile};
      fileBuffer = nullptr;
      sizeFile = nullptr;
    }
    pendingLoad = nullptr;
  }
  if (sizeFile && CFile::GetInstance()) CFile::GetInstance()->CloseFile(sizeFile);
  sizeFile = nullptr;
  if (movie) BinkClose(movie);
  movie = nullptr;
  Free_Bink_textures(&textures);
  if (fileBuffer) Mem_Free(fileBuffer);
  fileBuffer = nullptr;
  wiigl_HomeMenu_Reset();
}

void MovieWII::SetTracks() {
  const u32 tracks[2] = {0, u32(languageTrack) + 1};
  BinkSetSoundTrack(2, tracks);
}

void MovieWII::BinkLoadedCB(void* user) {
  auto* load = static_cast<MovieLoad*>(user);
  MovieWII* m = load->movie;
  if (!m) {
    // Its movie was deleted while the read was under way.
    if (load->file && CFile::GetInstance()) CFile::GetInstance()->CloseFile(load->file);
    Mem_Free(load->buffer);
    Mem_Free(load);
    return;
  }
  m->pendingLoad = nullptr;
  Mem_Free(load);
  OSReport("BinkLoadedCB=%d\n", ++gLoadedCount);
  const u8* b = m->fileBuffer;
  OSReport("dest=%x\n", u32(b[0]) << 24 | u32(b[1]) << 16 | u32(b[2]) << 8 | b[3]);
  // The video kit reads a movie in memory as the console's loader leaves it:
  // every whole word byte-reversed.
  for (s32 w = 0; w < m->fileSize / 4; ++w) {
    u8* p = m->fileBuffer + 4 * w;
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
  DCFlushRange(m->fileBuffer, u32(m->fileSize));
  if (m->sizeFile && CFile::GetInstance()) CFile::GetInstance()->CloseFile(m->sizeFile);
  m->sizeFile = nullptr;
  m->loaded = 1;
  m->needsOpening = 1;
}

void MovieWII::PreLoaded() {
  HeapScope scope(heap);
  if (fromMemory) {
    movie = BinkOpen(reinterpret_cast<const char*>(fileBuffer), kOpenFromMemory, u32(fileSize), path);
    // Handles are host pointers: the count keeps the log the same from run to run.
    OSReport("opening bink=%x\n", movie ? ++gOpenCount : 0u);
  }
  if (movie) {
    SayMissingTrack(movie, path, languageTrack);
    BinkGetFrameBuffersInfo(movie, &textures.frameBuffers);
    if (Create_Bink_textures(&textures)) {
      BinkRegisterFrameBuffers(movie, &textures.frameBuffers);
      hasAlpha = textures.frameBuffers.Frames[0].APlane.Buffer != nullptr;
    }
    BinkDoFrame(movie);
    firstRenderDone = 0;
    GXInvalidateTexAll();
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    VIFlush();
    CloseProbe(&gProbe, &gProbeOpen);
    InitFade(&fade);
  } else {
    ReportDrive(ProbeDisc(&gProbe, &gProbeOpen));
    openFailed = 1;
  }
}

void MovieWII::Update(Input* input, float step, int allowCancel) {
  if (!loaded) return;
  if (needsOpening) {
    PreLoaded();
    needsOpening = 0;
    opened = 1;
    return;
  }
  dt = step;
  const bool fading = fade.duration != 0.0f;
  HandleFade(&fade, step);
  // A skip is said once, as its fade ends the movie: one that reaches its
  // last picture first (a movie shorter than the fade) played to its end.
  if (fading && fade.duration == 0.0f && cancelled && !skipSaid && !(movie && movie->FrameNum == movie->Frames)) {
    skipSaid = 1;
    DbgPrintf("Movie: '%s' is skipped\n", path);
  }
  if (volumePending) SetVolume(pendingVolume);
  if (allowCancel && doCancel(input)) {
    cancelled = 1;
    FadeOut(1.0f);
  }
}

void MovieWII::SetVolume(float v) {
  pendingVolume = v;
  if (!movie) {
    volumePending = 1;
    return;
  }
  // The voice volume runs from 0 to 1: a script's 2 or 1e11 is full volume.
  const s32 volume = Sat_TruncS32(32768.0f * std::clamp(v, 0.0f, 1.0f));
  BinkSetVolume(movie, 0, volume);
  BinkSetVolume(movie, u32(languageTrack) + 1, volume);
  volumePending = 0;
}

int MovieWII::isDone() {
  if (aborted || (movie && movie->FrameNum == movie->Frames)) return cancelled ? 2 : 1;
  // While the drive is in error the disc-error handling may start the movie
  // again; a movie that failed with the drive well would wait for good.
  if (!openFailed || DVDGetDriveStatus() != DVD_STATE_END) return 0;
  if (!failureSaid) {
    failureSaid = 1;
    if (FirstUnopened(path)) OSReport("Movie: '%s' cannot be opened; it counts as done\n", path);
  }
  return 1;
}

void MovieWII::Abort() { aborted = 1; }

int MovieWII::BranchTo(const char*) { return 0; }

void MovieWII::Pause(int on) {
  if (!movie) return;
  if (on) {
    ++pauseCount;
    BinkPause(movie, on);
    SetVolume(0.0f);
    resumeCheck = 1;
    return;
  }
  if (--pauseCount == 0) BinkPause(movie, 0);
  if (pauseCount < 0) pauseCount = 0;
}

void MovieWII::Reopen() {
  BinkClose(movie);
  SetTracks();
  movie = BinkOpen(path, kOpenStreamed);
  if (!movie) {
    openFailed = 1;
    return;
  }
  CloseProbe(&gProbe, &gProbeOpen);
  if (textures.block) BinkRegisterFrameBuffers(movie, &textures.frameBuffers);
  BinkGoto(movie, savedFrame, 0);
  BinkDoFrame(movie);
  // The new handle starts at full volume; the movie keeps the one it had.
  SetVolume(pendingVolume);
}

void MovieWII::Render() {
  if (openFailed || !loaded || !opened || !movie) return;
  const bool paused = pauseCount > 0;
  if (!paused && resumeCheck && ProbeDisc(&gTentativeProbe, &gTentativeProbeOpen) == 0) {
    resumeCheck = 0;
    SetVolume(1.0f);
  }
  if (!firstRenderDone) {
    firstRenderDone = 1;
    return;
  }
  HeapScope scope(heap);
  const s32 w = BinkWait(movie);
  const bool advance = !paused && w == 0 && dt > 0.0f;
  if (advance) {
    BinkDoFrame(movie);
    while (BinkShouldSkip(movie)) {
      BinkNextFrame(movie);
      BinkDoFrame(movie);
    }
  }
  GXInvalidateTexAll();
  if (hasAlpha && z != 0.0f) {
    GL_PushOrtho(0, 0, ORTHO_W, ORTHO_H, Elmvar_CamNear, Elmvar_CamFar);
    glEnable(GL_DEPTH_TEST);
  } else if (hasAlpha) {
    GL_PushOrtho();
  } else {
    GL_PushOrtho(x, y, f32(width), f32(height), -1000.0f, 1000.0f);
  }
  glState_Commit();
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateModelViewInv();
  Draw_Bink_textures(&textures, u32(width), u32(height), 1, hasAlpha, x, y, z, 1.0f, 1.0f, 1.0f);
  if (z != 0.0f) glDisable(GL_DEPTH_TEST);
  GL_PopOrtho();
  if (!advance || movie->FrameNum >= movie->Frames) return;
  const s32 drive = DVDGetDriveStatus();
  driveErrorFrames = drive == 0 ? 0 : driveErrorFrames < kMaxDriveErrorFrames ? driveErrorFrames + 1 : driveErrorFrames;
  BinkNextFrame(movie);
  if (movie->ReadError || driveErrorFrames >= kMaxDriveErrorFrames) {
    savedFrame = movie->FrameNum;
    const s32 status = ProbeDisc(&gProbe, &gProbeOpen);
    ReportDrive(status);
    if (status == 0) Reopen();
  }
}

// ---- Creation --------------------------------------------------------------

CMovie* Movie_New(const char* name, unsigned width, unsigned height, float x, float y, int track, int wide) {
  return new MovieWII(name, f32(width), f32(height), x, y, 0.0f, track, nullptr, wide);
}

CMovie* Movie_New(const char* name, float width, float height, float x, float y, float z, int track, Heap* heap) {
  return new MovieWII(name, width, height, x, y, z, track, heap, 0);
}

void Movie_ResetForTests() {
  gFirstMovieDone = false;
  gLoadedCount = 0;
  gOpenCount = 0;
  gUnopenedCount = 0;
  gTrackSaidCount = 0;
  CloseProbe(&gProbe, &gProbeOpen);
  CloseProbe(&gTentativeProbe, &gTentativeProbeOpen);
}
