/*
 * Checks the recording of remote input at three levels: the byte format, the options stored with
 * it, and whole runs of the controller manager. The format tests encode two known frames, then
 * parse them back intact or after a single edit. The run tests share a fixture that records a run
 * with simulated key presses into a temporary file, then replays it without keys and compares the
 * channel's input after each frame. Run sets up and tears down the remotes, output and manager in
 * a fixed order, since they work on state shared by the whole process.
 */
#include <SDL2/SDL_events.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/HostConsole.h"
#include "host/HostInput.h"
#include "host/HostOptions.h"
#include "host/HostOutput.h"
#include "host/HostRemotes.h"
#include "host/InputRecording.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/OutputCapture.h"

namespace input_recording_test {

namespace {

// Starts from an all-zero struct, because the round trip is compared with memcmp over the whole
// KPADStatus and the parser refuses a set reserved byte. The varied nonzero values make a dropped
// or swapped field show up; pos, for instance, gets x and -x.
KPADStatus Sample(u32 held, f32 x) {
  KPADStatus k = {};
  k.held = held;
  k.acc = {x, -1, 0.5f};
  k.pos = {x, -x};
  k.exAcc = {0.1f, 0.2f, 0.3f};
  k.devType = WPAD_DEV_NUNCHUK;
  k.err = WPAD_ERR_CORRUPT;
  k.pointerValid = 1;
  return k;
}

// Encodes one header and two contrasting frames: the first has mixed flags, a negative drive
// status and a tick near the top of 32 bits, the second mostly defaults. Through first the caller
// gets the frame as it was before encoding, to compare with the parsed one.
std::string TwoFrames(RecordedFrame* first = nullptr) {
  RecordingHeader h;
  h.settings = {{"--language", "3"}, {"--widescreen", "1"}};
  h.seed = 77;
  RecordedFrame a;
  a.tick = 0xFFFFFFF0u;
  a.seen.channel[1] = WPAD_SEEN_READ | WPAD_SEEN_MOTOR;
  a.events = RECORDING_RESET | RECORDING_HOME;
  a.driveStatus = -1;
  a.channel[0] = {1, WPAD_ERR_BUSY, {Sample(KPAD_BUTTON_A, 0.5f), Sample(0, -0.25f)}};
  RecordedFrame b;
  // Sixteen samples is the largest count that parses; the refusal test shows 17 being turned down.
  b.channel[3] = {1, WPAD_ERR_NONE, std::vector<KPADStatus>(16, Sample(KPAD_BUTTON_HOME, 1))};
  if (first) *first = a;
  return Recording_EncodeHeader(h) + Recording_EncodeFrame(a) + Recording_EncodeFrame(b);
}

// Keeps only the verdict and the error text for callers that don't need the header. When frames is
// given it is filled even if parsing fails.
bool Parse(const std::string& bytes, std::string* error, std::vector<RecordedFrame>* frames = nullptr) {
  RecordingHeader h;
  std::vector<RecordedFrame> f;
  bool ok = Recording_Parse(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), &h, &f, error);
  if (frames) *frames = f;
  return ok;
}

TEST(InputRecording, FramesAndSettingsComeBackAsWritten) {
  RecordedFrame a;
  const std::string bytes = TwoFrames(&a);
  RecordingHeader h;
  std::vector<RecordedFrame> f;
  std::string error;
  ASSERT_TRUE(Recording_Parse(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), &h, &f, &error)) << error;
  EXPECT_EQ(h.settings[1], (std::pair<std::string, std::string>{"--widescreen", "1"}));
  EXPECT_EQ(h.seed, 77u);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].tick, a.tick);
  EXPECT_EQ(f[0].seen.channel[1], a.seen.channel[1]);
  EXPECT_EQ(f[0].events, a.events);
  EXPECT_EQ(f[0].driveStatus, -1);
  EXPECT_EQ(f[0].channel[0].probe, WPAD_ERR_BUSY);
  ASSERT_EQ(f[0].channel[0].samples.size(), 2u);
  // Comparing the second sample also proves that the parser steps over the first by the right
  // size.
  EXPECT_EQ(std::memcmp(&f[0].channel[0].samples[1], &a.channel[0].samples[1], sizeof(KPADStatus)), 0);
  // The expected value is computed from the frame itself, as TwoFrames never sets a.checksum.
  EXPECT_EQ(f[0].checksum, Recording_Checksum(a));
  EXPECT_EQ(f[1].channel[3].samples.size(), 16u);
  // A channel left at its defaults must come back as not connected.
  EXPECT_EQ(f[1].channel[2].connected, 0);
}

TEST(InputRecording, BytesThatAreNotARecordingAreRefusedWithWhatIsWrong) {
  const std::string good = TwoFrames();
  // This works only while --widescreen is the last setting in TwoFrames, with a one-character
  // value; another setting after it would shift every offset below.
  const size_t header = good.find("--widescreen") + 12 + 2 + 4;  // name, value, seed
  // From the start of the frame, the events byte is at header + 8. The last three bytes before the
  // samples begin with the connection flag, at samples - 3, and end with the sample count, at
  // samples - 1.
  const size_t samples = header + 4 + 4 + 1 + 4 + 3;             // the first channel's samples
  struct Case {
    const char* name;
    std::string bytes;
    // A fragment to look for in the message, not its full text. For an edited count, flag,
    // reserved byte or event it names that field, so those checks must report before a checksum
    // mismatch does.
    const char* error;
  } cases[] = {
      {"empty", "", "not an input recording"},
      {"another file", "\x89PNG\r\n", "not an input recording"},
      {"version 2", good.substr(0, 4) + std::string("\0\2", 2) + good.substr(6), "version 2 is not 1"},
      {"a header cut in a setting", good.substr(0, 12), "header is cut short"},
      {"a frame cut in its samples", good.substr(0, samples + 100), "frame 0 is cut short"},
      {"a frame without its checksum", good.substr(0, good.size() - 2), "frame 1 is cut short"},
      {"17 samples", good.substr(0, samples - 1) + "\x11" + good.substr(samples), "holds 17 samples"},
      {"a connection of 2", good.substr(0, samples - 3) + "\x02" + good.substr(samples - 2), "not 0 or 1"},
      {"a reserved byte set", good.substr(0, samples + 71) + "\x01" + good.substr(samples + 72), "reserved byte"},
      {"unknown events", good.substr(0, header + 8) + "\x80" + good.substr(header + 9), "unknown events"},
      {"a sample changed", good.substr(0, samples + 4) + "\x7F" + good.substr(samples + 5),
       "frame 0 does not match its checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Parse(c.bytes, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // The untouched bytes must parse, which shows that each refusal above comes from its edit alone.
  std::string error;
  EXPECT_TRUE(Parse(good, &error)) << error;
}

TEST(InputRecording, RecordedOptionsAreSetWithTheCommandLinesChecks) {
  HostOptions o;
  std::string error;
  EXPECT_TRUE(Host_SetRecordedOption(&o, "--widescreen", "1", &error));
  EXPECT_TRUE(o.widescreen);
  EXPECT_TRUE(Host_SetRecordedOption(&o, "--widescreen", "0", &error));
  EXPECT_FALSE(o.widescreen);
  EXPECT_TRUE(Host_SetRecordedOption(&o, "--sensor-bar-above", "1", &error));
  EXPECT_TRUE(o.sensorBarAbove);
  // 2012 is a leap year, so the 29th of February must be accepted.
  EXPECT_TRUE(Host_SetRecordedOption(&o, "--date", "2012-02-29", &error));
  EXPECT_EQ(o.dateDay, 29);
  EXPECT_FALSE(Host_SetRecordedOption(&o, "--language", "12", &error));
  EXPECT_NE(error.find("a language code"), std::string::npos);
  // A recording can't set every option: one that names an output path is refused.
  EXPECT_FALSE(Host_SetRecordedOption(&o, "--capture", "/tmp/x", &error));
  EXPECT_FALSE(Host_SetRecordedOption(&o, "--widescreen", "yes", &error));

  std::vector<const char*> argv = {"brashwing", "--record", "a", "--replay", "b"};
  EXPECT_EQ(Host_ParseOptions(5, argv.data(), &o, &error), HOST_PARSE_ERROR);
  EXPECT_EQ(error, "options --record and --replay exclude each other");
  // A count of 3 ends the same argument list before --replay, so only --record is seen and the
  // conflict is gone.
  EXPECT_EQ(Host_ParseOptions(3, argv.data(), &o, &error), HOST_PARSE_OK);
  EXPECT_TRUE(o.fixedStep) << "a recording is made in fixed steps";
  EXPECT_NE(Host_Usage("brashwing").find("HOME: H"), std::string::npos);
}

TEST(HostInput, ARemoteDeliversThreeOrFourSamplesAFrame) {
  HostRemoteState s;
  s.connected = true;
  s.shake = true;
  KPADStatus out[WPAD_MAX_SAMPLES];
  u32 total = 0;
  for (u64 frame = 0; frame < 60; ++frame) {
    const u32 n = HostInput_Samples(s, frame, out);
    ASSERT_TRUE(n == 3 || n == 4) << frame;
    total += n;
  }
  // Sixty frames with 200 samples average 3 1/3 a frame; with only threes and fours allowed, that
  // is 40 frames of 3 and 20 of 4.
  EXPECT_EQ(total, 200u);
  s.connected = false;
  EXPECT_EQ(HostInput_Samples(s, 5, out), 0u);
}

// Hands the event straight to the input handler, so no window or SDL event queue is needed.
void Key(SDL_Scancode key, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = key;
  HostInput_OnEvent(e);
}

// The channel inputs of a frame, motion blocks included.
struct InputCopy {
  Input fields;
  // Copied by value, so the history outlives the manager, which Run destroys before it returns.
  std::vector<V_t> history;
  bool operator==(const InputCopy& o) const {
    // Bytes are compared, so even 0.0 and -0.0 count as different. Of fields, only the part before
    // accel and the gesture take part. The sizes must be compared before the histories, as the
    // memcmp length comes from this side alone.
    return std::memcmp(&fields, &o.fields, offsetof(Input, accel)) == 0 && history.size() == o.history.size() &&
           std::memcmp(history.data(), o.history.data(), sizeof(V_t) * history.size()) == 0 &&
           std::memcmp(&fields.gesture, &o.fields.gesture, sizeof(V_t)) == 0;
  }
};

class RecordAndReplay : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side from sharing a file.
    path_ = std::filesystem::temp_directory_path() / ("input_" + std::to_string(getpid()) + ".bwir");
    OSInit();
    OS_SetFixedStep(true);
    Brashwing_vDelta = 1.0f / 60;
  }
  void TearDown() override {
    Remotes_Stop();
    HostOutput_Close();
    OS_SetFixedStep(false);
    Brashwing_vDelta = 0;
    std::filesystem::remove(path_);
    // The power a stopped replay pressed goes to nobody.
    OSPowerCallback previous = OSSetPowerCallback([] {});
    // The empty callback has to be in place before delivery, and the earlier one is put back only
    // afterwards.
    OS_DeliverEvents();
    OSSetPowerCallback(previous);
  }
  // Runs frames with the manager, pressing keys along the way when live.
  std::vector<InputCopy> Run(HostOptions opts, int frames, bool keys, u32 disableAt = ~0u) {
    std::string error;
    // Prepare gets the local copy of the options by address and may change it, so it has to come
    // before the steps that read opts.
    EXPECT_TRUE(Remotes_Prepare(&opts, &error)) << error;
    EXPECT_EQ(HostOutput_Open(opts, &error), HOST_OUTPUT_OPEN) << error;
    OS_SetTick(opts.startTick);
    Host_CountFrames(true);  // the run's frames are counted from here
    Remotes_Start(opts);
    ControllerMgr::CreateInstance();
    ControllerMgr* mgr = ControllerMgr::mpInstance;
    mgr->CreateInternal(nullptr);
    std::vector<InputCopy> out;
    for (int f = 0; f < frames; ++f) {
      // Keys change before Update, so a press at f == 3 can already count in that frame. In frame
      // 30 Z has just been released while S is still down.
      if (keys && f == 3) Key(SDL_SCANCODE_Z, true);
      if (keys && f == 8) Key(SDL_SCANCODE_S, true);
      if (keys && f == 30) Key(SDL_SCANCODE_Z, false);
      if (keys && f == 40) Key(SDL_SCANCODE_S, false);
      if (u32(f) == disableAt) mgr->DisableChannel(0);
      mgr->Update(1.0f / 60);
      OS_OnFramePresented();
      Input* in = mgr->channelInput[0];
      out.push_back({*in, std::vector<V_t>(in->accelHistory, in->accelHistory + INPUT_HISTORY)});
    }
    // A run shorter than the presses leaves the keys up, as it found them.
    if (keys) {
      Key(SDL_SCANCODE_Z, false);
      Key(SDL_SCANCODE_S, false);
      HostInput_Take();
    }
    mgr->DestroyInternal();
    ControllerMgr::DestroyInstance();
    Remotes_Stop();
    HostOutput_Close();
    return out;
  }
  HostOptions Recording() {
    HostOptions o;
    o.fixedStep = true;
    // Twenty frames of ticks are left before the wrap, so the 30-frame recording crosses it as
    // well as the 60-frame one.
    o.startTick = 0xFFFFFFFFu - 20 * OS_FRAME_TICKS;  // the run crosses the counter's wrap
    o.record = path_.string();
    return o;
  }
  HostOptions Replay() {
    HostOptions o;
    o.fixedStep = true;
    o.replay = path_.string();
    return o;
  }
  std::filesystem::path path_;
};

TEST_F(RecordAndReplay, AReplayGivesTheSameInputRecordsFrameByFrame) {
  // Keys are pressed only while recording; the replay gets none, so matching input has to come
  // from the file.
  const std::vector<InputCopy> recorded = Run(Recording(), 60, true);
  EXPECT_TRUE(recorded[10].fields.held & INPUT_BTN_A);
  EXPECT_NE(recorded[30].fields.gesture.x, 0.0f) << "the shake swings the remote";
  OutputCapture out;
  const std::vector<InputCopy> replayed = Run(Replay(), 60, false);
  const std::string said = out.Take();
  EXPECT_EQ(said.find("replay:"), std::string::npos) << said;
  ASSERT_EQ(replayed.size(), recorded.size());
  for (size_t f = 0; f < recorded.size(); ++f) ASSERT_TRUE(replayed[f] == recorded[f]) << "frame " << f;
}

TEST_F(RecordAndReplay, ADifferentRunStopsTheReplayAndAChangedFrameRefusesTheRecording) {
  Run(Recording(), 30, true);
  std::string bytes;
  {
    std::ifstream in(path_, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  {
    OutputCapture out;
    // Ten frames more than were recorded, so the replay runs out of input and must say so.
    Run(Replay(), 40, false);
    const std::string said = out.Take();
    EXPECT_NE(said.find(path_.string() +
                        " ends: it holds the remotes' input of 30 frames, read in frames 1 to 30 of the recorded "
                        "run; the replay stops"),
              std::string::npos)
        << said;
  }
  {
    OutputCapture out;
    // Turning channel 0 off before the update at f == 12 makes the game use the remotes
    // differently from the recording. Frames of the file count from 0, hence "frame 12" here and
    // "frame 29" for the last of 30.
    Run(Replay(), 30, false, 12);
    const std::string said = out.Take();
    EXPECT_NE(said.find("frame 12 of " + path_.string() + " diverges: the game used the remotes"), std::string::npos)
        << said;
  }
  // A damaged frame refuses the whole recording before the run starts.
  bytes[bytes.size() - 200] ^= 0x10;  // a sample of the last frame
  {
    // The inner scope closes the stream, so the damaged bytes are written out before
    // Remotes_Prepare reads the file.
    std::ofstream o(path_, std::ios::binary);
    o << bytes;
  }
  HostOptions damaged = Replay();
  std::string error;
  EXPECT_FALSE(Remotes_Prepare(&damaged, &error));
  EXPECT_EQ(error, path_.string() + ": frame 29 does not match its checksum");
}

}  // namespace

}  // namespace input_recording_test
