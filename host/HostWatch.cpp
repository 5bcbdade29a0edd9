#include "host/HostWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "host/HostFile.h"
#include "host/HostOutput.h"
#include "host/HostRestart.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSHold.h"
#include "sdk/os/OSSignals.h"

namespace {

std::atomic<int> gWatchPowerMs{0};
std::atomic<int> gWatchFrameMs{0};
std::atomic<int> gWatchStoppedMs{0};
std::atomic<HostWatchScriptSampler> gWatchSampler{nullptr};
std::atomic<HostWatchSwitchOff> gWatchSwitchOff{nullptr};
std::atomic<HostWatchSay> gWatchSay{nullptr};

// A watch that slept this much longer than it asked was stopped with the
// process (a terminal's Ctrl-Z), or kept from running as the game was: that
// time held nothing.
constexpr s64 kWatchStoppedNs = 1000000000;
s64 WatchStoppedNs() { return gWatchStoppedMs.load() > 0 ? s64(gWatchStoppedMs.load()) * 1000000 : kWatchStoppedNs; }

std::atomic<HostWatchNow> gWatchNow{nullptr};
std::atomic<HostWatchWait> gWatchWait{nullptr};

s64 WatchNowNs() {
  if (HostWatchNow steered = gWatchNow.load()) return steered();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return s64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

s64 WatchPowerNs() { return s64(gWatchPowerMs.load() > 0 ? gWatchPowerMs.load() : int(HOST_WATCH_POWER_MS)) * 1000000; }
s64 WatchFrameNs() { return s64(gWatchFrameMs.load() > 0 ? gWatchFrameMs.load() : int(HOST_WATCH_FRAME_MS)) * 1000000; }

// "5 s", "12.4 s", "0.2 s".
std::string WatchSeconds(s64 ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f s", ns % 1000000000 < 50000000 ? 0 : 1, double(ns) / 1e9);
  return text;
}

struct WatchState {
  std::mutex lock;
  std::condition_variable wake;
  bool running = false;
  bool stopping = false;
  std::thread watcher, sayer;
  std::atomic<int> starter{0};  // the thread that started the watch: the game's until a frame says otherwise
  std::deque<std::pair<int, std::string>> lines;
  bool writing = false;  // the sayer has a line out of the queue, not yet written
  std::atomic<int> sayerTid{0};
  std::condition_variable said;
};

// Never destroyed: its threads may run while the program exits.
WatchState& TheWatch() {
  static WatchState* w = new WatchState;
  return *w;
}

// ---- Lines -----------------------------------------------------------------------------
// Written in order by the sayer, through the C library's streams, so that they
// follow what the game wrote before them.
void WatchSay(int stream, std::string line) {
  WatchState& w = TheWatch();
  std::lock_guard<std::mutex> g(w.lock);
  w.lines.emplace_back(stream, std::move(line));
  w.wake.notify_all();
}

void WatchSayerMain() {
  WatchState& w = TheWatch();
  w.sayerTid.store(OS_ThreadId());
  std::unique_lock<std::mutex> lk(w.lock);
  for (;;) {
    w.wake.wait(lk, [&] { return w.stopping || !w.lines.empty(); });
    if (w.lines.empty()) return;
    const std::pair<int, std::string> line = std::move(w.lines.front());
    w.lines.pop_front();
    w.writing = true;
    lk.unlock();
    if (HostWatchSay say = gWatchSay.load()) {
      say(line.first, line.second);
    } else {
      std::FILE* stream = line.first == 1 ? stdout : stderr;
      std::fputs(line.second.c_str(), stream);
      std::fflush(stream);
    }
    lk.lock();
    w.writing = false;
    w.said.notify_all();
  }
}

// Whether every line queued is written, waiting up to `ns` for it.
bool WatchAllSaid(s64 ns) {
  WatchState& w = TheWatch();
  std::unique_lock<std::mutex> lk(w.lock);
  return w.said.wait_for(lk, std::chrono::nanoseconds(ns), [&] { return w.lines.empty() && !w.writing; });
}

// ---- What holds a thread ---------------------------------------------------------------
// What the kernel says the thread is in: a system call's number and
// arguments, or none (it runs, or waits outside one).
struct WatchInCall {
  long nr = -1;
  unsigned long args[6] = {};
};

bool WatchReadInCall(int tid, WatchInCall* call) {
  char path[64], text[256];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", tid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  char* at = text;
  const long nr = std::strtol(at, &at, 10);
  if (at == text || nr < 0) return false;  // "running", or -1: in no call
  call->nr = nr;
  for (unsigned long& a : call->args) a = std::strtoul(at, &at, 16);
  return true;
}

// How a call the kernel names acts on a file: by a descriptor (the argument
// at fd), a path (the argument at path, relative to the descriptor at fd
// where both are given), or neither (-1 each); its name is its wrapper's.
struct WatchFileCall {
  long nr;
  const char* name;
  int fd, path;
};

const WatchFileCall kWatchFileCalls[] = {
    {SYS_read, "read", 0, -1},
    {SYS_write, "write", 0, -1},
    {SYS_pread64, "pread", 0, -1},
    {SYS_pwrite64, "pwrite", 0, -1},
    {SYS_readv, "readv", 0, -1},
    {SYS_writev, "writev", 0, -1},
    {SYS_preadv, "preadv", 0, -1},
    {SYS_pwritev, "pwritev", 0, -1},
    {SYS_fsync, "fsync", 0, -1},
    {SYS_fdatasync, "fdatasync", 0, -1},
    {SYS_sync_file_range, "sync_file_range", 0, -1},
    {SYS_close, "close", 0, -1},
    {SYS_flock, "flock", 0, -1},
    {SYS_fcntl, "fcntl", 0, -1},
    {SYS_fstat, "fstat", 0, -1},
    {SYS_fstatfs, "fstatfs", 0, -1},
    {SYS_lseek, "lseek", 0, -1},
    {SYS_ftruncate, "ftruncate", 0, -1},
    {SYS_fallocate, "fallocate", 0, -1},
    {SYS_getdents64, "getdents64", 0, -1},
    {SYS_openat, "open", 0, 1},
    {SYS_openat2, "open", 0, 1},
    {SYS_newfstatat, "stat", 0, 1},
    {SYS_statx, "statx", 0, 1},
    {SYS_faccessat, "access", 0, 1},
    {SYS_faccessat2, "access", 0, 1},
    {SYS_readlinkat, "readlink", 0, 1},
    {SYS_mkdirat, "mkdir", 0, 1},
    {SYS_unlinkat, "unlink", 0, 1},
    {SYS_renameat, "rename", 0, 1},
    {SYS_renameat2, "rename", 0, 1},
    {SYS_statfs, "statfs", -1, 0},
    {SYS_truncate, "truncate", -1, 0},
#ifdef SYS_open
    {SYS_open, "open", -1, 0},
    {SYS_stat, "stat", -1, 0},
    {SYS_lstat, "lstat", -1, 0},
    {SYS_access, "access", -1, 0},
    {SYS_readlink, "readlink", -1, 0},
    {SYS_mkdir, "mkdir", -1, 0},
    {SYS_rmdir, "rmdir", -1, 0},
    {SYS_unlink, "unlink", -1, 0},
    {SYS_rename, "rename", -1, 0},
#endif
};

// The calls a thread waits for another in (or sleeps in, as a poll does).
bool WatchWaitCall(long nr) {
  switch (nr) {
    case SYS_futex:
    case SYS_nanosleep:
    case SYS_clock_nanosleep:
    case SYS_ppoll:
    case SYS_pselect6:
    case SYS_epoll_pwait:
    case SYS_wait4:
    case SYS_sched_yield:
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
      return true;
    default:
      return false;
  }
}

std::string WatchDescriptor(unsigned long fd) {
  if (fd == 1) return "standard output (the log)";
  if (fd == 2) return "standard error (the log)";
  const std::string file = fd <= unsigned(INT_MAX) ? HostFile_OfDescriptor(int(fd)) : std::string();
  return file.empty() ? "descriptor " + std::to_string(fd) : file;
}

// A path the thread handed the kernel, read through the process's memory
// (an address that is no longer mapped reads as nothing).
std::string WatchPathAt(unsigned long address) {
  char text[240] = {};
  const int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  ssize_t n = fd >= 0 ? pread(fd, text, sizeof text - 1, off_t(address)) : -1;
  if (fd >= 0) close(fd);
  if (n <= 0) return "a file";
  text[n] = '\0';
  return text;  // empty for none, as an fstat's
}

std::string WatchWaiting(int tid) {
  const std::string other = OS_HoldOfAnother(tid);
  return other.empty() ? "a wait for another of the program's threads" : "a wait for another thread, held in " + other;
}

// The call the kernel says the thread is in, as the lines say it: by its
// wrapper's name and its file where it acts on one, else by its number.
std::string WatchCallSaid(int tid, const WatchInCall& call) {
  const WatchFileCall* c = std::find_if(std::begin(kWatchFileCalls), std::end(kWatchFileCalls),
                                        [&](const WatchFileCall& f) { return f.nr == call.nr; });
  if (c == std::end(kWatchFileCalls))
    return WatchWaitCall(call.nr) ? WatchWaiting(tid) : "the host call " + std::to_string(call.nr);
  const std::string said = std::string("the host call ") + c->name + " on ";
  if (c->path < 0) return said + WatchDescriptor(call.args[c->fd]);
  const std::string path = WatchPathAt(call.args[c->path]);
  // fstat and its kin: no path, the descriptor alone.
  if (c->fd >= 0 && path.empty())
    return (c->nr == SYS_newfstatat ? "the host call fstat on " : said) + WatchDescriptor(call.args[c->fd]);
  if (c->fd < 0 || path[0] == '/' || int(call.args[c->fd]) == AT_FDCWD) return said + path;
  return said + WatchDescriptor(call.args[c->fd]) + "/" + path;
}

// The time the thread has run, as the kernel counts it; -1 where it does not.
s64 WatchRunNs(int tid) {
  char path[64], text[128];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  char* end = nullptr;
  const long long ran = std::strtoll(text, &end, 10);
  return end == text ? -1 : s64(ran);
}

// A moment in which a thread held in a call does not run at all.
constexpr useconds_t kWatchHeldCheckMicros = 10000;

// Whether the thread is held in the call the kernel says it is in: in the
// same call a moment later, having not run meanwhile (a thread that makes
// call after call runs between them).
bool WatchHeldInCall(int tid, WatchInCall* call) {
  const s64 ran = WatchRunNs(tid);
  if (ran < 0 || !WatchReadInCall(tid, call)) return false;
  usleep(kWatchHeldCheckMicros);
  WatchInCall again;
  return WatchReadInCall(tid, &again) && again.nr == call->nr &&
         std::equal(std::begin(call->args), std::end(call->args), std::begin(again.args)) && WatchRunNs(tid) == ran;
}

// A power signal sent to the process and taken by no thread: the game's,
// which alone takes them, is held where no signal reaches it (a disk's
// write that cannot be interrupted, a tracer's stop).
bool WatchPowerSignalWaits() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  for (int sig : {SIGHUP, SIGTERM, SIGINT})
    if (sigismember(&pending, sig) == 1) return true;
  return false;
}

int WatchGameThread() {
  const int tid = OS_GameThread();
  return tid ? tid : TheWatch().starter.load();
}

// Waits for the lines queued to be written: HOST_WATCH_SAY_MS, and longer
// while the sayer still runs (a thread kept from a core on busy cores, or
// slowed by the sanitizers, would have the program end with neither of
// power's lines), HOST_WATCH_SAY_ROUNDS times that at most. A sayer held in
// a call (a write of a log nobody reads, a wait for a stream another thread
// holds) is not waited for further.
void WatchLinesOut() {
  const int sayer = TheWatch().sayerTid.load();
  for (int round = 0; round < HOST_WATCH_SAY_ROUNDS; ++round) {
    if (WatchAllSaid(s64(HOST_WATCH_SAY_MS) * 1000000)) return;
    WatchInCall call;
    if (sayer == 0 || WatchHeldInCall(sayer, &call)) return;
  }
}

// ---- The watch -------------------------------------------------------------------------
// Switches the console off as power held down does: the game's thread has
// not come back to end a frame since it was pressed.
void WatchSwitchOff() {
  WatchSay(2, "brashwing: power: the game has been held for " + WatchSeconds(WatchPowerNs()) + " in " +
                  HostWatch_WhatHolds(WatchGameThread()) + "; the console switches off without waiting for it\n");
  WatchSay(1, kHostPowerLine);
  WatchLinesOut();
  const int status = HostOutput_Status(OS_EXIT_SHUTDOWN);
  if (HostWatchSwitchOff off = gWatchSwitchOff.load()) return off(status);
  _exit(status);
}

void WatchMain() {
  WatchState& w = TheWatch();
  // The first frame is counted from the watch's start: a start held before
  // it (a window that never opens) is said as any frame is.
  u64 seen = OS_GameProgressCount();
  s64 progressAt = WatchNowNs(), last = progressAt;
  s64 reportedAt = -1;  // the hold said, from its start; -1 while none is
  s64 signalAt = 0;     // when a power signal was first seen waiting
  s64 due = 0;          // when power switches the console off, as things stand; 0 before a press
  std::string reported;
  std::unique_lock<std::mutex> lk(w.lock);
  while (!w.stopping) {
    // Once power is pressed the watch wakes at the bound itself, not up to
    // a tick after it.
    const s64 tick = std::min<s64>(50000000, std::min(WatchPowerNs(), WatchFrameNs()) / 4);
    const s64 wait = due ? std::clamp<s64>(due - WatchNowNs(), 0, tick) : tick;
    if (HostWatchWait steered = gWatchWait.load()) {
      lk.unlock();
      steered(wait);
      lk.lock();
    } else {
      w.wake.wait_for(lk, std::chrono::nanoseconds(wait), [&] { return w.stopping; });
    }
    if (w.stopping) break;
    lk.unlock();
    const s64 now = WatchNowNs();
    if (!signalAt && WatchPowerSignalWaits()) signalAt = now;
    s64 pressed = OS_PowerPressedAt();
    if (signalAt && (!pressed || signalAt < pressed)) pressed = signalAt;
    // A stop of the process (Ctrl-Z, a debugger) is no time the game held:
    // the bound runs again from the later of the press and the last frame.
    if (now - last - wait > WatchStoppedNs()) progressAt = std::max(progressAt, pressed) + (now - last - wait);
    last = now;
    if (const u64 count = OS_GameProgressCount(); count != seen) {
      seen = count;
      if (reportedAt >= 0)
        WatchSay(2, "brashwing: the game's frame ended after " + WatchSeconds(now - reportedAt) + ", held in " +
                        reported + "\n");
      reportedAt = -1;
      progressAt = now;
    }
    due = pressed ? std::max(pressed, progressAt) + WatchPowerNs() : 0;
    if (due && now >= due) {
      WatchSwitchOff();
      return;
    }
    if (reportedAt < 0 && now - progressAt >= WatchFrameNs()) {
      reported = HostWatch_WhatHolds(WatchGameThread());
      reportedAt = progressAt;
      WatchSay(2, "brashwing: the game's frame has not ended after " + WatchSeconds(WatchFrameNs()) +
                      ": it is held in " + reported + "\n");
    }
    lk.lock();
  }
}

}  // namespace

void HostWatch_Start() {
  WatchState& w = TheWatch();
  std::lock_guard<std::mutex> g(w.lock);
  if (w.running) return;
  w.running = true;
  w.stopping = false;
  w.starter.store(OS_ThreadId());
  OSButtonSignalsHeld held;
  w.sayer = std::thread(WatchSayerMain);
  w.watcher = std::thread(WatchMain);
}

void HostWatch_SetScriptSampler(HostWatchScriptSampler sampler) { gWatchSampler.store(sampler); }

std::string HostWatch_WhatHolds(int tid) {
  std::string hold = OS_HoldOf(tid);
  if (!hold.empty()) return hold;
  // A thread held in a host call runs no script: the script machine, which
  // answers only as it runs, is not asked, and waited for in vain.
  WatchInCall call;
  if (WatchHeldInCall(tid, &call)) return WatchCallSaid(tid, call);
  // A script that runs answers at once.
  if (HostWatchScriptSampler sampler = gWatchSampler.load()) {
    hold = sampler();
    if (!hold.empty()) return hold;
  }
  if (WatchReadInCall(tid, &call)) return WatchCallSaid(tid, call);
  return OS_HoldOfAnother(tid).empty() ? "the game's own code" : WatchWaiting(tid);
}

void HostWatch_SetBounds(int powerMs, int frameMs, int stoppedMs) {
  gWatchPowerMs.store(powerMs);
  gWatchFrameMs.store(frameMs);
  gWatchStoppedMs.store(stoppedMs);
}

void HostWatch_SetSwitchOff(HostWatchSwitchOff off) { gWatchSwitchOff.store(off); }

void HostWatch_SetSay(HostWatchSay say) { gWatchSay.store(say); }

void HostWatch_SetClock(HostWatchNow now, HostWatchWait wait) {
  gWatchNow.store(now);
  gWatchWait.store(wait);
}

void HostWatch_Stop() {
  WatchState& w = TheWatch();
  {
    std::lock_guard<std::mutex> g(w.lock);
    if (!w.running) return;
    w.stopping = true;
    w.wake.notify_all();
  }
  w.watcher.join();
  w.sayer.join();
  std::lock_guard<std::mutex> g(w.lock);
  w.running = false;
  w.lines.clear();
}
