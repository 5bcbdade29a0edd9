#include "host/HostRemotes.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "host/HostConsole.h"
#include "host/HostFile.h"
#include "host/HostInput.h"
#include "host/HostOutput.h"
#include "host/InputRecording.h"
#include "host/InputTimeline.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"

namespace {

// The faults F8 steps through, the drive's own status first.
constexpr s32 kDriveFaults[] = {0, 4, 6, 11, 1, -1};

// A recording takes some 250 bytes a frame: this is hours of play, and
// little enough to hold in memory with the frames parsed from it.
constexpr size_t kRecordingLimit = size_t(256) << 20;

struct Remotes {
  std::string path;
  bool replay = false;
  bool paced = false;  // a window a player plays or watches in: no faster than 60 frames a second
  RecordingHeader header;
  std::vector<RecordedFrame> frames;
  size_t next = 0;
  bool stopped = false;
  u64 frame = 0;
  s32 driveStatus = 0;  // the status the drive was last given
  s32 ownStatus = 0;    // the one --drive-status and F8 choose
  u32 driveFault = 0;
  RecordedFrame current;
  std::chrono::steady_clock::time_point last;
  bool timed = false;  // remote 1 follows the timeline
  InputTimeline timeline;
};

Remotes gRemotes;

// The replay ends here: no remotes from now on, and the console is switched off.
void StopReplay(Remotes& r, const std::string& why) {
  std::fprintf(stderr, "replay: %s; the replay stops\n", why.c_str());
  std::fflush(stderr);
  r.stopped = true;
  OS_RaisePower();
}

std::string SeenText(const WPADHostSeen& seen) {
  std::string s;
  for (u8 c : seen.channel) s += (s.empty() ? "" : " ") + std::to_string(c);
  return s;
}

void Deliver(const RecordedFrame& f, WPADHostFrame* out) {
  for (u32 c = 0; c < WPAD_MAX_CHANNELS; ++c) {
    const RecordedChannel& ch = f.channel[c];
    out->channel[c] = {ch.connected, ch.probe, u8(ch.samples.size()), 0, ch.samples.data()};
  }
}

void ApplyEvents(Remotes& r, const RecordedFrame& f) {
  if (f.events & RECORDING_RESET) OS_RaiseReset();
  if (f.events & RECORDING_POWER) OS_RaisePower();
  if (f.driveStatus != r.driveStatus) {
    r.driveStatus = f.driveStatus;
    DVD_SetDriveStatus(f.driveStatus);
  }
}

void Pace(Remotes& r) {
  if (!r.paced) return;
  const auto frame = std::chrono::microseconds(1000000 / 60);
  const auto now = std::chrono::steady_clock::now();
  if (now - r.last < frame) std::this_thread::sleep_for(frame - (now - r.last));
  r.last = std::chrono::steady_clock::now();
}

// What a recording holds: the frames in which its run read the remotes, which
// the game starts doing some frames into a run. A replay that reaches the end
// ran as the recorded run did, so its own count of frames numbers them.
std::string HeldText(const Remotes& r) {
  if (r.frames.empty()) return "it holds no frame of the remotes' input";
  auto runFrame = [](const RecordedFrame& f) { return std::to_string(Host_FrameAtTick(f.tick)); };
  return "it holds the remotes' input of " + std::to_string(r.frames.size()) + " frames, read in frames " +
         runFrame(r.frames.front()) + " to " + runFrame(r.frames.back()) + " of the recorded run";
}

bool Replay(Remotes& r, const WPADHostSeen& seen, WPADHostFrame* out) {
  if (r.stopped) return false;
  Pace(r);
  const std::string where = "frame " + std::to_string(r.next) + " of " + r.path;
  if (r.next >= r.frames.size()) {
    StopReplay(r, r.path + " ends: " + HeldText(r));
    return false;
  }
  const RecordedFrame& f = r.frames[r.next];
  if (f.tick != OSGetTick()) {
    StopReplay(r, where + " diverges: the time base reads " + std::to_string(OSGetTick()) + ", the recording " +
                      std::to_string(f.tick));
    return false;
  }
  if (std::memcmp(&f.seen, &seen, sizeof seen) != 0) {
    StopReplay(r, where + " diverges: the game used the remotes as " + SeenText(seen) + ", the recording as " +
                      SeenText(f.seen));
    return false;
  }
  ApplyEvents(r, f);
  Deliver(f, out);
  ++r.next;
  return true;
}

bool Live(Remotes& r, const WPADHostSeen& seen, WPADHostFrame* out) {
  Pace(r);
  HostInputState in = HostInput_Take();
  if (r.timed) in.remote[0] = InputTimeline_Remote(r.timeline, r.frame);
  RecordedFrame& f = r.current;
  f = RecordedFrame{};
  f.tick = OSGetTick();
  f.seen = seen;
  f.events = u8((in.reset ? RECORDING_RESET : 0) | (in.power ? RECORDING_POWER : 0));
  r.driveFault = u32((r.driveFault + in.driveFaultPresses) % std::size(kDriveFaults));
  if (in.driveFaultPresses) r.ownStatus = kDriveFaults[r.driveFault];
  f.driveStatus = r.ownStatus;
  if (r.timed) InputTimeline_Drive(r.timeline, r.frame, &f.driveStatus);
  for (u32 c = 0; c < WPAD_MAX_CHANNELS; ++c) {
    HostInput_SetRumble(c, seen.channel[c] & WPAD_SEEN_MOTOR);
    RecordedChannel& ch = f.channel[c];
    KPADStatus samples[WPAD_MAX_SAMPLES];
    const u32 n = HostInput_Samples(in.remote[c], r.frame, samples);
    ch.connected = in.remote[c].connected ? 1 : 0;
    ch.probe = ch.connected ? s8(WPAD_ERR_NONE) : s8(WPAD_ERR_NO_REMOTE);
    ch.samples.assign(samples, samples + n);
    if (n && (samples[0].held & KPAD_BUTTON_HOME)) f.events |= RECORDING_HOME;
  }
  ++r.frame;
  ApplyEvents(r, f);
  // Written as it comes: the program may end without returning.
  if (HostOutput_Recording()) HostOutput_Record(Recording_EncodeFrame(f));
  Deliver(f, out);
  return true;
}

bool Source(const WPADHostSeen& seen, WPADHostFrame* out, void* user) {
  Remotes& r = *static_cast<Remotes*>(user);
  return r.replay ? Replay(r, seen, out) : Live(r, seen, out);
}

// The rows a recording keeps, with their values.
RecordingHeader HeaderOf(const HostOptions& opts) {
  RecordingHeader h;
  size_t n = 0;
  const HostOptionRow* rows = Host_OptionTable(&n);
  for (size_t i = 0; i < n; ++i)
    if (rows[i].recorded) h.settings.emplace_back(rows[i].name, rows[i].field.get(opts));
  // The game seeds its random generator from the time base as it starts.
  h.seed = opts.startTick;
  return h;
}

}  // namespace

bool Remotes_Prepare(HostOptions* opts, std::string* error) {
  gRemotes = Remotes{};
  if (opts->replay.empty()) return true;
  Remotes& r = gRemotes;
  r.path = opts->replay;
  std::string bytes;
  if (!HostFile_ReadRegular(r.path, "the recording", kRecordingLimit, &bytes, error)) return false;
  std::string why;
  if (!Recording_Parse(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), &r.header, &r.frames, &why)) {
    *error = r.path + ": " + why;
    return false;
  }
  for (const auto& [name, value] : r.header.settings) {
    if (!Host_SetRecordedOption(opts, name, value, &why)) {
      *error = r.path + ": " + why;
      return false;
    }
  }
  if (r.header.seed != opts->startTick) {
    *error = r.path + ": its seed " + std::to_string(r.header.seed) + " is not its start tick";
    return false;
  }
  r.replay = true;
  return true;
}

bool Remotes_UseTimeline(const std::string& path, std::string* error) {
  gRemotes.timed = InputTimeline_Load(path, &gRemotes.timeline, error);
  return gRemotes.timed;
}

std::string Remotes_RecordingHeader(const HostOptions& opts) { return Recording_EncodeHeader(HeaderOf(opts)); }

void Remotes_Start(const HostOptions& opts) {
  Remotes& r = gRemotes;
  r.driveStatus = r.ownStatus = opts.driveStatus;
  r.paced = opts.fixedStep && opts.window && !opts.headless;
  r.last = std::chrono::steady_clock::now();
  // A run starts from remotes that have not been used yet, as a replay expects.
  WPAD_Reset();
  WPAD_SetHostSource(Source, &r);
}

void Remotes_Stop() {
  WPAD_SetHostSource(nullptr, nullptr);
  gRemotes.timed = false;
  HostInput_Close();
}
