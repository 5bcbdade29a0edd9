#include "host/HostConsole.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <thread>

#include "host/HostCapture.h"
#include "host/HostNoise.h"
#include "host/HostOutput.h"
#include "host/HostRemotes.h"
#include "host/HostWindow.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/dvd/DVD.h"
#include "sdk/gx/GX.h"
#include "sdk/nand/NAND.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSSignals.h"
#include "sdk/sc/SC.h"
#include "sdk/vi/VI.h"

namespace {

void OnResetSignal(int) { OS_RaiseReset(); }
void OnPowerSignal(int) { OS_RaisePower(); }

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(sig, &sa, nullptr) != 0) std::perror("sigaction");
}

// Where presented frames go. Only the thread that presents touches it, and
// the hook is taken off before it changes.
struct Presenter {
  std::string capture;  // empty: frames are not written
  u64 every = 1;
  bool window = false;
  // The game's frame last presented, counted as the frame budget counts
  // them: by the retrace waits of its buffer swaps since counting started.
  u64 frame = 0;
  // Off while the display starts (its frames are black and not the run's).
  std::atomic<bool> counting{true};
  std::atomic<u32> countedFrom{0};  // the time base as counting started
  std::atomic<u64> waitsBefore{0};  // the retrace waits begun by then
  bool failed = false;
  // What Reads found for the frame the hook is given next: whether it counts
  // and whether it is written.
  bool nextCounted = false, nextWritten = false;
  bool filtered = false;  // the hook was set with Reads
};

// Never destroyed: a present held in the window system may outlive the
// console's end (Host_EndConsole).
Presenter& gPresenter = *new Presenter;

// Without a window only the frames written are read, so the display copies
// of the others are not converted.
bool Reads(void* user) {
  Presenter& p = *static_cast<Presenter*>(user);
  p.nextCounted = p.counting.load(std::memory_order_acquire);
  p.nextWritten = p.nextCounted && !p.capture.empty() && !p.failed && (p.frame + 1) % p.every == 0;
  return p.nextWritten || p.window;
}

// A real-time retrace that comes while the game is slow shows its last frame
// again: that is no frame of the game's, and is neither counted nor written
// again, so the files are numbered as --frames counts.
void Present(const u8* rgb, u32 width, u32 height, void* user) {
  Presenter& p = *static_cast<Presenter*>(user);
  if (!p.filtered) Reads(user);  // every frame is read
  const u64 shown = VI_ShownWaits(), before = p.waitsBefore.load(std::memory_order_acquire);
  const bool counted = p.nextCounted && shown > before && shown - before > p.frame;
  if (counted) p.frame = shown - before;
  if (counted && p.nextWritten && rgb && p.frame % p.every == 0) {
    std::string error;
    if (!Capture_WritePng(Capture_FrameName(p.capture, p.frame), rgb, width, height, &error)) {
      p.failed = true;
      HostOutput_Failed("capture: " + error);
    }
  }
  if (p.window && rgb) Window_Present(rgb, width, height);
}

void StartPresenting(const HostOptions& opts) {
  VI_SetPresentHook(nullptr, nullptr);
  Presenter& p = gPresenter;
  p.capture = opts.capture;
  p.every = u64(opts.captureEvery > 0 ? opts.captureEvery : 1);
  p.window = opts.window && !opts.headless;
  p.frame = 0;
  p.failed = false;
  p.counting.store(true, std::memory_order_release);
  p.countedFrom.store(opts.startTick, std::memory_order_release);
  p.waitsBefore.store(VI_RetraceWaits(), std::memory_order_release);
  if (!p.capture.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(p.capture, ec);
    if (ec) {
      std::fprintf(stderr, "capture: cannot make %s: %s; frames are not written\n", p.capture.c_str(),
                   ec.message().c_str());
      p.capture.clear();
    }
  }
  p.filtered = !p.window && p.every > 1;
  if (!p.capture.empty() || p.window) VI_SetPresentHook(Present, &p, p.filtered ? Reads : nullptr);
}

}  // namespace

void Host_ConfigureConsole(const HostOptions& opts) {
  OSInit();
  OS_SetFixedStep(opts.fixedStep);
  OS_SetTick(opts.startTick);
  SCSettings sc;
  sc.language = u8(opts.language);
  sc.aspectRatio = opts.widescreen ? SC_ASPECT_RATIO_16x9 : SC_ASPECT_RATIO_4x3;
  sc.sensorBar = opts.sensorBarAbove ? 1 : 0;
  SC_SetSettings(sc);
  DVD_SetRoot(opts.disc.c_str());
  DVD_SetDriveStatus(opts.driveStatus);
  NAND_SetRoot(opts.nand.c_str());
  VI_SetHostVideo(VI_NTSC, VI_INTERLACE, 0);
  u32 threads = opts.fixedStep ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  if (opts.renderThreads > 0) threads = u32(opts.renderThreads);
  GX_SetRenderThreads(threads);
  HostOutput_Clear();
  StartPresenting(opts);
  Remotes_Start(opts);
}

void Host_CountFrames(bool count) {
  if (count) gPresenter.countedFrom.store(OSGetTick(), std::memory_order_release);
  if (count) gPresenter.waitsBefore.store(VI_RetraceWaits(), std::memory_order_release);
  gPresenter.counting.store(count, std::memory_order_release);
}

uint64_t Host_FrameAtTick(uint32_t tick) {
  return u32(tick - gPresenter.countedFrom.load(std::memory_order_acquire)) / OS_FRAME_TICKS + 1;
}

// The sound libraries start threads of their own, which must not take the
// button signals.
void Host_OpenAudioDevice(const HostOptions& opts) {
  if (opts.headless || !opts.audioOut.empty()) return;
  OSButtonSignalsHeld held;
  HostNoise noise;
  AudioOut_OpenDevice();
  const std::string said = noise.Take();
  std::fputs(HostNoise_Ours(said, "audio: ").c_str(), stderr);
  const std::string folded = HostNoise_Folded(said, "audio: ");
  if (!folded.empty()) std::fprintf(stderr, "audio: %s\n", folded.c_str());
}

void Host_InstallSignalHandlers() {
  Install(SIGUSR1, OnResetSignal);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) Install(sig, OnPowerSignal);
  // A write to a pipe whose reader has gone fails (EPIPE) instead of ending
  // the program: the log read by `| head` goes on unread, and an output's
  // reader that leaves ends the run as any output that fails does.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // Blocked by whoever started us (our own restart blocks them): one that
  // came meanwhile is delivered now, to the handler.
  sigset_t set;
  OS_ButtonSignals(&set);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool Host_ChooseDisplay(HostOptions* opts, std::string* error) {
  if (opts->headless) return true;
  std::string why;
  bool display = Window_Probe(&why);
  if (opts->window && !display) {
    *error = "cannot open a window: " + why;
    return false;
  }
  opts->window = display;
  opts->headless = !display;
  return true;
}

std::string Host_FramesLine(const HostOptions& opts) {
  // Without a window nobody presses anything: a newcomer would wait on the
  // first screen for good.
  const std::string input = opts.headless && opts.inputTimeline.empty() && opts.replay.empty()
                                ? "; nothing drives the remotes: --input-timeline FILE or --replay FILE does, as "
                                  "the keyboard and mouse do in a window"
                                : "";
  std::string mode = opts.headless ? "headless: " : "window: ";
  if (opts.capture.empty())
    return opts.headless ? mode + "frames are not kept (--capture DIR writes them)" + input : "";
  std::string which = opts.captureEvery > 1 ? "frames " + std::to_string(opts.captureEvery) + ", " +
                                                  std::to_string(2 * opts.captureEvery) + ", ... go to "
                                            : "frames go to ";
  return mode + which + opts.capture + "/frame_NNNNNN.png" + input;
}

std::string Host_SavesLine(const HostOptions& opts) { return "saves go to " + opts.nand + " (--nand DIR moves them)"; }

// A present held in the window system (a display that stopped answering)
// holds neither a reset nor power: the retrace timer is left behind after a
// second, and the hook it is in after a moment more; the console ends
// without them and leaves the window, which that present is still in, to the
// program's end. The presenter it uses is never freed.
void Host_EndConsole() {
  const auto start = std::chrono::steady_clock::now();
  VI_StopHostRetrace();
  const bool presentEnded = VI_EndPresenting(HOST_PRESENT_END_MS) != FALSE;
  if (!presentEnded)
    std::fprintf(stderr,
                 "brashwing: the window's present has not returned after %.1f s; the console ends without waiting "
                 "for it\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  Remotes_Stop();
  HostOutput_Close();
  if (presentEnded) Window_Close();
}
