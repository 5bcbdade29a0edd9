#include "core/FrameStalls.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// A name is copied: callers build some in buffers of their own that are gone
// (or written again) by the frame's end.
constexpr size_t kNameSize = 64;

struct StallPiece {
  char name[kNameSize];
  int number, sub;
  double ms;  // own time in this frame
};

struct StallOpen {
  char name[kNameSize];
  int number, sub;
  double start;  // ms, by the clock
  double inner;  // ms of the pieces it holds
  bool step;     // opened by FrameStalls_Step: closed by the next step or its holder's end
};

constexpr int kMaxPieces = 64;
constexpr int kMaxDepth = 24;

struct Stalls {
  std::FILE* out = nullptr;
  std::atomic<bool> loopKnown{false};
  std::thread::id loop;
  double frameStart = 0;
  bool started = false;
  unsigned long long frame = 0;
  StallPiece pieces[kMaxPieces];
  int pieceCount = 0;
  StallOpen open[kMaxDepth];
  int depth = 0;
  int lost = 0;  // Begins past the depth limit, ended without a record
};

Stalls* gStalls = nullptr;
bool gStallsChosen = false;  // by FrameStalls_WriteTo, or by the environment at the first call
double (*gClock)() = nullptr;

double HostMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Now() { return gClock ? gClock() : HostMs(); }

Stalls* StallsOn() {
  if (!gStallsChosen) {
    gStallsChosen = true;
    const char* path = std::getenv("BRASH_FRAME_TIMES");
    if (path && *path) FrameStalls_WriteTo(path);
  }
  return gStalls;
}

// The state when the calling thread is the loop's (or no frame has ended yet).
Stalls* OnLoop() {
  Stalls* s = StallsOn();
  if (!s) return nullptr;
  if (s->loopKnown.load(std::memory_order_acquire) && s->loop != std::this_thread::get_id()) return nullptr;
  return s;
}

void AddOwn(Stalls* s, const StallOpen& o, double ms) {
  for (int i = 0; i < s->pieceCount; ++i) {
    StallPiece& p = s->pieces[i];
    if (std::strcmp(p.name, o.name) == 0 && p.number == o.number && p.sub == o.sub) {
      p.ms += ms;
      return;
    }
  }
  if (s->pieceCount == kMaxPieces) return;
  StallPiece& p = s->pieces[s->pieceCount++];
  std::memcpy(p.name, o.name, kNameSize);
  p.number = o.number;
  p.sub = o.sub;
  p.ms = ms;
}

void Close(Stalls* s, double now) {
  const StallOpen& o = s->open[--s->depth];
  const double ms = now - o.start;
  AddOwn(s, o, ms - o.inner);
  if (s->depth > 0) s->open[s->depth - 1].inner += ms;
}

void Open(Stalls* s, const char* name, int number, int sub, bool step) {
  if (s->depth == kMaxDepth) {
    ++s->lost;
    return;
  }
  StallOpen& o = s->open[s->depth++];
  std::snprintf(o.name, kNameSize, "%s", name);
  o.number = number;
  o.sub = sub;
  o.start = Now();
  o.inner = 0.0;
  o.step = step;
}

}  // namespace

bool FrameStalls_WriteTo(const char* path) {
  gStallsChosen = true;
  if (gStalls) {
    std::fclose(gStalls->out);
    delete gStalls;
    gStalls = nullptr;
  }
  if (!path) return true;
  std::FILE* f = std::fopen(path, "we");
  if (!f) {
    std::fprintf(stderr, "BRASH_FRAME_TIMES: cannot write %s; frame times are not kept\n", path);
    return false;
  }
  gStalls = new Stalls;
  gStalls->out = f;
  return true;
}

void FrameStalls_SetClock(double (*nowMs)()) { gClock = nowMs; }

void FrameStalls_Begin(const char* name, int number, int sub) {
  if (Stalls* s = OnLoop()) Open(s, name, number, sub, false);
}

void FrameStalls_End() {
  Stalls* s = OnLoop();
  if (!s) return;
  if (s->lost > 0) {
    --s->lost;
    return;
  }
  const double now = Now();
  while (s->depth > 0 && s->open[s->depth - 1].step) Close(s, now);
  if (s->depth > 0) Close(s, now);
}

void FrameStalls_Step(const char* name) {
  Stalls* s = OnLoop();
  if (!s) return;
  if (s->lost == 0 && s->depth > 0 && s->open[s->depth - 1].step) Close(s, Now());
  Open(s, name, -1, -1, true);
}

void FrameStalls_Note(const char* what, int from, int to) {
  if (Stalls* s = OnLoop()) std::fprintf(s->out, "# %s %d %d\n", what, from, to);
}

void FrameStalls_FrameEnd() {
  Stalls* s = StallsOn();
  if (!s) return;
  if (!s->loopKnown.load(std::memory_order_acquire)) {
    s->loop = std::this_thread::get_id();
    s->loopKnown.store(true, std::memory_order_release);
  } else if (s->loop != std::this_thread::get_id()) {
    return;
  }
  const double now = Now();
  // Pieces still open go on into the next frame: their time so far is this one's.
  for (int i = 0; i < s->depth; ++i) {
    StallOpen& o = s->open[i];
    const double ms = now - o.start;
    const double inner = i + 1 < s->depth ? now - s->open[i + 1].start : 0.0;
    AddOwn(s, o, ms - o.inner - inner);
    o.start = now;
    o.inner = 0;
  }
  ++s->frame;
  if (s->started) {
    const double ms = now - s->frameStart;
    const StallPiece* top = nullptr;
    for (int i = 0; i < s->pieceCount; ++i)
      if (!top || s->pieces[i].ms > top->ms) top = &s->pieces[i];
    if (!top) {
      std::fprintf(s->out, "%llu\t%.3f\t-\t0\n", s->frame, ms);
    } else {
      std::fprintf(s->out, "%llu\t%.3f\t%s", s->frame, ms, top->name);
      if (top->number >= 0) std::fprintf(s->out, " %d", top->number);
      if (top->sub >= 0) std::fprintf(s->out, ".%d", top->sub);
      std::fprintf(s->out, "\t%.3f\n", top->ms);
    }
    std::fflush(s->out);
  }
  s->started = true;
  s->frameStart = now;
  s->pieceCount = 0;
}
