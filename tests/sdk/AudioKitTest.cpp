// The audio kit driven as the sound layer drives it: banks from memory, event
// groups, events, streams, the offline sink and the remote speakers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "sdk/audio/AudioFeed.h"
#include "sdk/audio/AudioFormats.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/audio/FMOD.h"
#include "sdk/ax/AX.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/TempDisc.h"
#include "tools/kit/SoundBankBake.h"

namespace {

// Appends the low `bytes` bytes of v, lowest first, whatever the host's own byte order. 32000
// (0x7D00) in four bytes goes out as 00 7D 00 00. The count must stay within 4, the width of v.
void PutLe(std::string* s, u32 v, int bytes) {
  for (int i = 0; i < bytes; ++i) s->push_back(char(v >> (8 * i)));
}

// Builds a 16-bit PCM WAV in memory: a 44-byte header, then the samples as given. For two channels
// the caller interleaves them, since the samples are written straight through.
std::string MakeWav(const std::vector<s16>& samples, u32 rate = 32000, u16 channels = 1) {
  std::string w = "RIFF";
  // The RIFF size leaves out the tag and the size field itself, so it is the 44-byte header less
  // 8, plus two bytes a sample. For 1,000 samples that is 2,036.
  PutLe(&w, u32(36 + samples.size() * 2), 4);
  w += "WAVEfmt ";
  PutLe(&w, 16, 4);
  PutLe(&w, 1, 2);
  PutLe(&w, channels, 2);
  PutLe(&w, rate, 4);
  PutLe(&w, rate * channels * 2, 4);
  PutLe(&w, channels * 2u, 2);
  PutLe(&w, 16, 2);
  w += "data";
  PutLe(&w, u32(samples.size() * 2), 4);
  for (s16 s : samples) PutLe(&w, u16(s), 2);
  return w;
}

// Gives a sawtooth from -1000 to 999 in steps of 37, so neighbouring samples differ and a shift by
// one frame shows. With seed 0 it runs -1000, -963 and so on up to 998 at frame 54, then wraps to
// -965. The seed moves the starting point, which tells one test sound from another.
std::vector<s16> Ramp(u32 frames, int seed = 0) {
  std::vector<s16> v(frames);
  for (u32 i = 0; i < frames; ++i) v[i] = s16(int((i * 37 + u32(seed)) % 2000) - 1000);
  return v;
}

// Reads the stereo frames of a WAV the offline sink wrote.
std::vector<s16> ReadMix(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  audiokit::WavInfo info = {};
  // The checks here are EXPECTs because an ASSERT can't be used in a function that returns a
  // value.
  EXPECT_TRUE(audiokit::Wav_Parse(b.data(), u32(b.size()), u32(b.size()), &info, path.c_str()));
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.rate, 32000u);
  // Two values a frame: frame i has its left sample at 2 * i and its right one at 2 * i + 1, which
  // is how the tests index the result.
  std::vector<s16> out(info.frames * 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = s16(b[info.dataOffset + 2 * i] | b[info.dataOffset + 2 * i + 1] << 8);
  return out;
}

// The tests reach groups by their position here (static 0, swap 1, music 2, huge 3) and events by
// id, so moving a group changes what Group returns. The file names are bare, with LoadBank setting
// the folder they are found in.
const char kBankXml[] = R"(
<bank>
  <category index="0" name="music" volume="1"/>
  <category index="1" name="sfx" volume="1"/>
  <group name="static">
    <event name="beep" id="1" category="1">
      <sample file="beep.wav"/>
    </event>
    <event name="hum" id="4" category="1" mode="3d" loop="1" fadeout="0.5" mindistance="2" maxdistance="50"
           maxinstances="2">
      <sample file="hum.wav"/>
    </event>
  </group>
  <group name="swap">
    <event name="roar" id="2" category="1"><sample file="roar.wav"/></event>
  </group>
  <group name="music">
    <event name="theme" id="3" category="0" loop="1" stream="theme.wav"/>
  </group>
  <group name="huge">
    <event name="boom" id="5" category="1"><sample file="boom.wav"/></event>
  </group>
</bank>
)";

// 1,000 frames at 32 kHz last 31.25 ms, so a beep at its own pitch is over within two updates.
constexpr u32 kBeepFrames = 1000;

// Gives each test a kit of its own on a temporary disc, with all the kit's memory in mBlock. A
// test opens an output file, loads a bank, starts sounds and calls Frames, which both moves the
// clock and mixes. It then closes the output and compares the file's samples with numbers worked
// out by hand. What goes to the remotes is gathered in mRemote instead.
class AudioKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDisc.Add("global/snd_wii/beep.wav", MakeWav(Ramp(kBeepFrames)));
    mDisc.Add("global/snd_wii/hum.wav", MakeWav(std::vector<s16>(3200, 8000)));
    mDisc.Add("global/snd_wii/roar.wav", MakeWav(Ramp(100000, 5)));  // 200 KB: several frames of the drive
    // 600,000 frames of two bytes are 1,200,000 bytes, against the block's 0x100000, or 1,048,576.
    mDisc.Add("global/snd_wii/boom.wav", MakeWav(Ramp(600000, 9)));  // more than the block holds
    mDisc.Add("global/snd_wii/theme.wav", MakeWav(std::vector<s16>(30001, 1200)));  // loops mid-update
    mDisc.Add("vo/line0.wav", MakeWav(Ramp(800, 3)));
    // At half the output rate, the 400 frames last 25 ms and fill 800 frames of the mix.
    mDisc.Add("vo/line1.wav", MakeWav(Ramp(400, 7), 16000));
    std::string voXml = R"(<voiceover><line file="vo/line0.wav"/><line file="vo/line1.wav"/></voiceover>)";
    std::vector<u8> vo;
    std::string error;
    // The voice-over is built from the line files under the disc's own path, so both lines have to
    // be added before this call.
    ASSERT_TRUE(soundbank::BuildVoiceOver(voXml.data(), voXml.size(), mDisc.Path(), &vo, &error)) << error;
    mDisc.Add("vo/vo_rus.wii", std::string(vo.begin(), vo.end()));
    // Mounting comes after the last Add. A test that adds more files mounts the disc again before
    // it loads them.
    mDisc.Mount();
    // With a fixed step the clock moves by OS_OnFramePresented and not by real time, so the number
    // of samples mixed doesn't depend on the machine's speed.
    OS_SetFixedStep(true);
    mBlock.assign(0x100000, 0);
    // The kit gets its memory before the event system is created, since the system is itself made
    // out of this block.
    ASSERT_EQ(FMOD_Memory_Initialize(mBlock.data(), s32(mBlock.size()), nullptr, nullptr, nullptr, -1), FMOD_OK);
    ASSERT_EQ(FMOD_EventSystem_Create(&mEs), FMOD_OK);
    u32 extra[3] = {1, 1, 0};
    ASSERT_EQ(mEs->init(32, 0, extra, 4), FMOD_OK);
    ASSERT_EQ(mEs->getSystemObject(&mSys), FMOD_OK);
    ASSERT_EQ(mSys->setStreamBufferSize(0x10000, FMOD_TIMEUNIT_RAWBYTES), FMOD_OK);
    // The fixture goes in as the user pointer, which Remote casts back. TearDown has to clear it
    // before the fixture is gone.
    AudioOut_SetRemoteWriter(&AudioKitTest::Remote, this);
  }

  // Undoes SetUp and whatever a test left behind, in an order that matters: the remote callback
  // and the output go first, then the system is released, and the block is checked and given up
  // last. The release must succeed, so a test that releases mEs has to create a new one in its
  // place.
  void TearDown() override {
    AudioOut_SetRemoteWriter(nullptr, nullptr);
    AudioOut_Close();
    // Command 1 turns a remote's speaker off again, so that one test's remotes don't carry over
    // into the next.
    for (s32 r = 0; r < 4; ++r) FMOD_Wii_Controller_Command(r, 1);
    DVD_SetDriveStatus(0);
    EXPECT_EQ(mEs->release(), FMOD_OK);
    // Starts at a value that can't pass, so the zero below has to come from the kit.
    s32 current = -1;
    FMOD_Memory_GetStats(&current, nullptr);
    EXPECT_EQ(current, 0) << "everything the kit took goes back to the block";
    // mBlock is destroyed with the fixture, so the kit must let go of it here, once the count
    // above has been read.
    FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0);
    OS_SetFixedStep(false);
    for (const std::string& f : mFiles) std::remove(f.c_str());
  }

  // Appends to what the remote already got. A test that looks at the first sample of a new sound
  // clears mRemote before starting it.
  static void Remote(void* user, s32 remote, const s16* samples, u32 count) {
    auto* self = static_cast<AudioKitTest*>(user);
    self->mRemote[remote].insert(self->mRemote[remote].end(), samples, samples + count);
  }

  // One frame of the game: the time base moves a 60th of a second.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      // The clock moves before the update, which then mixes the time passed: 32000 / 60 = 533.33
      // output frames. The fraction carries over, so one call gives 533 frames, two give 1,066,
      // three 1,600 and four 2,133. The tests' offsets rest on these totals.
      OS_OnFramePresented();
      // A failed ASSERT leaves Frames but not the test that called it, which runs on with less
      // time mixed than it asked for.
      ASSERT_EQ(mEs->update(), FMOD_OK);
    }
  }

  // Bakes the XML into bank bytes and loads them from memory, as the game does. A failure is
  // recorded and the caller may get null, so a test that must not go on checks the result itself.
  FMOD::EventProject* LoadBank(const char* xml = kBankXml) {
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(soundbank::BuildBank(xml, std::strlen(xml), &bytes, &error)) << error;
    // Joins with the bank's bare names: "beep.wav" is read from "global/snd_wii/beep.wav".
    EXPECT_EQ(mEs->setMediaPath("global/snd_wii/"), FMOD_OK);
    FMOD_EVENT_LOADINFO info = {};
    info.size = sizeof info;
    info.loadfrommemory_length = u32(bytes.size());
    FMOD::EventProject* project = nullptr;
    // With loadfrommemory_length set, the first argument is the bank's bytes and not a file name,
    // hence the cast.
    EXPECT_EQ(mEs->load(reinterpret_cast<const char*>(bytes.data()), &info, &project), FMOD_OK);
    // The caller frees its copy as soon as the load returns.
    std::fill(bytes.begin(), bytes.end(), u8(0xEE));
    return project;
  }

  FMOD::EventGroup* Group(FMOD::EventProject* p, int index) {
    FMOD::EventGroup* g = nullptr;
    EXPECT_EQ(p->getGroupByIndex(index, false, &g), FMOD_OK);
    return g;
  }

  // Asks for an instance of the event by its id, whether or not its group is loaded. Repeated
  // calls can give different instances and count towards maxinstances. A refusal fails the test,
  // so a test that expects one calls getEventByProjectID directly.
  FMOD::Event* Fetch(FMOD::EventProject* p, u32 id, FMOD_EVENT_MODE mode = FMOD_EVENT_NONBLOCKING) {
    FMOD::Event* e = nullptr;
    EXPECT_EQ(p->getEventByProjectID(id, mode, &e), FMOD_OK);
    return e;
  }

  // Makes a path beside the disc's files and notes it for TearDown to delete, without creating the
  // file. Asking for a name twice is harmless: the second removal finds nothing and its result is
  // ignored.
  std::string TempFile(const char* name) {
    std::string f = (std::filesystem::path(mDisc.Path()) / name).string();
    mFiles.push_back(f);
    return f;
  }

  // Returns the state as flags, so callers test a bit with & or compare the whole value when no
  // other flag may be set. The flags start at 0, and r is for callers that need to see the call
  // fail.
  FMOD_EVENT_STATE State(FMOD::Event* e, FMOD_RESULT* r = nullptr) {
    FMOD_EVENT_STATE s = 0;
    FMOD_RESULT result = e->getState(&s);
    if (r) *r = result;
    return s;
  }

  TempDisc mDisc;
  // Has to stay in place, unresized, while a system lives in it. A test that wants another size
  // releases mEs first.
  std::vector<u8> mBlock;
  FMOD::EventSystem* mEs = nullptr;
  // Belongs to the system SetUp made. Tests that release and recreate mEs don't fetch this again,
  // so it must not be used after that point.
  FMOD::System* mSys = nullptr;
  // Samples by remote number, 0 to 3. Indexing a remote that got nothing adds an empty entry, so
  // reading one needs no check beforehand.
  std::map<s32, std::vector<s16>> mRemote;
  std::vector<std::string> mFiles;
};

// ---- The offline sink ------------------------------------------------------------

TEST_F(AudioKitTest, OneShotReachesTheOfflineSinkAsItsWavScaledByEventAndCategoryVolumes) {
  struct Case {
    f32 eventVolume, categoryVolume, expectedGain;
  };
  // The two volumes multiply, and halving either one gives the same 0.5. Both are set again in
  // each case, so the category's volume doesn't leak from one case to another.
  const Case cases[] = {{1.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 0.5f}, {1.0f, 0.5f, 0.5f}};
  std::vector<s16> beep = Ramp(kBeepFrames);
  FMOD::EventProject* p = LoadBank();
  // The default mode blocks until the samples are in, so a start right after it is heard from the
  // first mixed frame.
  ASSERT_EQ(Group(p, 0)->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
  FMOD::EventCategory* sfx = nullptr;
  ASSERT_EQ(mEs->getCategoryByIndex(1, &sfx), FMOD_OK);
  for (const Case& c : cases) {
    std::string path = TempFile("mix.wav");
    ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
    ASSERT_EQ(sfx->setVolume(c.categoryVolume), FMOD_OK);
    FMOD::Event* e = Fetch(p, 1);
    ASSERT_EQ(e->setVolume(c.eventVolume), FMOD_OK);
    ASSERT_EQ(e->start(), FMOD_OK);
    Frames(4);  // 2,133 frames, the beep is 1,000
    EXPECT_FALSE(State(e) & FMOD_EVENT_STATE_PLAYING);
    AIReset();  // closes the output, finishing the file
    std::vector<s16> mix = ReadMix(path);
    // Four updates mix 4 * 533.33 frames, and a stereo frame is two values.
    ASSERT_GE(mix.size(), 2u * 2133);
    for (u32 i = 0; i < mix.size() / 2; ++i) {
      // Past the beep's end the rest of the file must be silent. At gain 0.5 frame 1 is -963 * 0.5
      // = -481.5, which no 16-bit sample holds, so the check allows half a step for rounding.
      f32 want = i < kBeepFrames ? beep[i] * c.expectedGain : 0.0f;
      ASSERT_NEAR(mix[2 * i], want, 0.5f) << "frame " << i << " gain " << c.expectedGain;
      ASSERT_EQ(mix[2 * i], mix[2 * i + 1]) << "a 2D mono sound sits in the middle";
    }
  }
}

TEST_F(AudioKitTest, TwoRunsWriteByteIdenticalFiles) {
  FMOD::EventProject* p = LoadBank();
  ASSERT_EQ(Group(p, 0)->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
  std::vector<std::string> runs;
  for (int run = 0; run < 2; ++run) {
    std::string path = TempFile(run ? "b.wav" : "a.wav");
    ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
    FMOD::Event* beep = Fetch(p, 1);
    FMOD::Event* hum = Fetch(p, 4);
    // About 5.8 units from the listener, between hum's distances of 2 and 50, so both roll-off and
    // panning take part in the comparison.
    FMOD_VECTOR at = {5, 0, 3};
    hum->set3DAttributes(&at, nullptr);
    // Half an octave up is a ratio of about 1.414, so the beep is read between its samples and
    // ends after some 707 output frames. Resampling has to repeat exactly as well.
    beep->setPitch(0.5f, FMOD_EVENT_PITCHUNITS_OCTAVES);
    beep->start();
    hum->start();
    Frames(9);
    hum->stop(true);
    // Its ease to silence, so that the next run starts from silence; ten
    // frames a run mix the same number of samples in each.
    Frames(1);
    AudioOut_Close();
    std::ifstream in(path, std::ios::binary);
    runs.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // A WAV with no samples is 44 bytes, and two such files would be equal without proving anything.
  ASSERT_GT(runs[0].size(), 44u);
  EXPECT_EQ(runs[0], runs[1]);
}

// ---- Banks and groups ------------------------------------------------------------------

TEST_F(AudioKitTest, GroupsLoadStaticBlockingSwapOverUpdatesAndOneTooBigFailsWithoutHarm) {
  FMOD::EventProject* p = LoadBank();
  ASSERT_NE(p, nullptr);
  FMOD_EVENT_STATE s = 0;
  ASSERT_EQ(Group(p, 0)->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
  EXPECT_EQ(Group(p, 0)->getState(&s), FMOD_OK);
  EXPECT_EQ(s, FMOD_EVENT_STATE_READY);

  FMOD::EventGroup* swap = Group(p, 1);
  // Returns at once, and the data comes in during the updates that follow. The group's state is
  // then what tells when it is ready.
  ASSERT_EQ(swap->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_NONBLOCKING), FMOD_OK);
  int loadingFrames = 0;
  // The limit of 60 updates, one second, turns a load that doesn't finish into a failed check
  // instead of an endless loop.
  for (; loadingFrames < 60; ++loadingFrames) {
    swap->getState(&s);
    if (s != FMOD_EVENT_STATE_LOADING) break;
    Frames(1);
  }
  EXPECT_EQ(s, FMOD_EVENT_STATE_READY);
  EXPECT_GE(loadingFrames, 2) << "the data comes off the drive at its pace";

  // The music group is never loaded: its event streams.
  FMOD::Event* theme = Fetch(p, 3);
  ASSERT_EQ(theme->start(), FMOD_OK);

  FMOD::EventGroup* huge = Group(p, 3);
  // The request itself succeeds even though boom can't fit. The failure shows later, through
  // getState, as the load goes on.
  ASSERT_EQ(huge->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_NONBLOCKING), FMOD_OK);
  FMOD_RESULT r = FMOD_OK;
  for (int i = 0; i < 120 && r == FMOD_OK; ++i) {
    Frames(1);
    // The error comes both as the call's result and as the state, so the loop watches the result
    // and the checks below read both.
    r = huge->getState(&s);
  }
  EXPECT_EQ(r, FMOD_ERR_MEMORY);
  EXPECT_EQ(s, FMOD_EVENT_STATE_ERROR);
  // Freeing the failed group clears its error, which the next getState confirms by answering OK.
  EXPECT_EQ(huge->freeEventData(nullptr, true), FMOD_OK);
  EXPECT_EQ(huge->getState(&s), FMOD_OK);

  // The kit goes on: the swap group's event plays, and so does the music.
  FMOD::Event* roar = Fetch(p, 2);
  ASSERT_EQ(roar->start(), FMOD_OK);
  Frames(2);
  // Roar's 100,000 frames last over three seconds, so it can't have ended after two updates.
  EXPECT_TRUE(State(roar) & FMOD_EVENT_STATE_PLAYING);
  EXPECT_TRUE(State(theme) & FMOD_EVENT_STATE_PLAYING);
  swap->getState(&s);
  // A group reports its events' playing next to its own readiness, so the whole value is the two
  // flags together.
  EXPECT_EQ(s, FMOD_EVENT_STATE_READY | FMOD_EVENT_STATE_PLAYING);
}

TEST_F(AudioKitTest, BankLoadRefusesBrokenBytesAndAnswersOutOfMemory) {
  std::vector<u8> bytes;
  std::string error;
  // kBankXml is an array, so sizeof counts the terminating zero, and the - 1 keeps it out of the
  // XML.
  ASSERT_TRUE(soundbank::BuildBank(kBankXml, sizeof kBankXml - 1, &bytes, &error));
  FMOD_EVENT_LOADINFO info = {};
  info.size = sizeof info;
  FMOD::EventProject* p = nullptr;
  // The lengths go from nothing at all to one byte short of the whole bank. The bytes stay as they
  // are and just the stated length lies, and p must be null after each refusal.
  for (u32 cut : {0u, 20u, 48u, u32(bytes.size()) - 1}) {
    info.loadfrommemory_length = cut;
    EXPECT_NE(mEs->load(reinterpret_cast<const char*>(bytes.data()), &info, &p), FMOD_OK) << cut;
    EXPECT_EQ(p, nullptr);
  }
  // A block too small for the bank's copy.
  EXPECT_EQ(mEs->release(), FMOD_OK);
  // The block is swapped after the release because the old system lived in it. 256 bytes are
  // enough to create and start a system, as the checks below require, but not to copy the bank.
  mBlock.assign(256, 0);
  ASSERT_EQ(FMOD_Memory_Initialize(mBlock.data(), s32(mBlock.size()), nullptr, nullptr, nullptr, -1), FMOD_OK);
  // Goes into mEs so that TearDown finds a live system to release.
  ASSERT_EQ(FMOD_EventSystem_Create(&mEs), FMOD_OK);
  ASSERT_EQ(mEs->init(32, 0, nullptr, 4), FMOD_OK);
  // Puts back the full length, since the loop left it one byte short. The refusal below is then
  // about memory and not about broken bytes.
  info.loadfrommemory_length = u32(bytes.size());
  EXPECT_EQ(mEs->load(reinterpret_cast<const char*>(bytes.data()), &info, &p), FMOD_ERR_MEMORY);
}

// ---- Events -------------------------------------------------------------------------------

TEST_F(AudioKitTest, InfoOnlyPresetsCarryToTheNextInstanceAndPropertiesDescribeTheEvent) {
  FMOD::EventProject* p = LoadBank();
  // No group is loaded in this test: describing an event and presetting its position need no
  // samples.
  FMOD::Event* info = Fetch(p, 4, FMOD_EVENT_INFOONLY);
  FMOD_VECTOR at = {10, 2, -3}, vel = {1, 0, 0};
  ASSERT_EQ(info->set3DAttributes(&at, &vel), FMOD_OK);
  EXPECT_EQ(info->start(), FMOD_ERR_INVALID_PARAM) << "an information handle never plays";
  // These start at values other than the ones expected, so each check shows that the kit wrote an
  // answer.
  int mode = 0, oneShot = -1, remote = 0;
  EXPECT_EQ(info->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode), FMOD_OK);
  EXPECT_EQ(info->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &oneShot), FMOD_OK);
  EXPECT_EQ(mode, FMOD_3D);
  // Hum loops, so it isn't a one-shot, while beep below has no loop and is one.
  EXPECT_EQ(oneShot, 0);
  FMOD::Event* e = Fetch(p, 4);
  FMOD_VECTOR got = {}, gotVel = {};
  // Nothing was set on this instance itself. What it answers was set through the information
  // handle before the fetch.
  ASSERT_EQ(e->get3DAttributes(&got, &gotVel), FMOD_OK);
  EXPECT_EQ(got.x, 10);
  EXPECT_EQ(got.y, 2);
  EXPECT_EQ(got.z, -3);
  EXPECT_EQ(gotVel.x, 1);
  EXPECT_EQ(e->getPropertyByIndex(FMOD_EVENTPROPERTY_REMOTE_SPEAKER, &remote), FMOD_OK);
  // -1 stands for no remote: the event plays on the television.
  EXPECT_EQ(remote, -1);
  FMOD::Event* beepInfo = Fetch(p, 1, FMOD_EVENT_INFOONLY | FMOD_EVENT_NODISK);
  EXPECT_EQ(beepInfo->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &oneShot), FMOD_OK);
  EXPECT_EQ(oneShot, 1);
  // Pitch goes in as octaves and comes back in the kit's raw unit.
  ASSERT_EQ(e->setPitch(1.0f, FMOD_EVENT_PITCHUNITS_OCTAVES), FMOD_OK);
  f32 raw = 0;
  ASSERT_EQ(e->getPitch(&raw, FMOD_EVENT_PITCHUNITS_RAW), FMOD_OK);
  // One octave is a quarter of the raw unit. 0.25 is exact in binary.
  EXPECT_FLOAT_EQ(raw, 0.25f);
}

TEST_F(AudioKitTest, StopFadesOverTheFadeOutOrCutsAndTheInstanceLimitAnswers83) {
  FMOD::EventProject* p = LoadBank();
  ASSERT_EQ(Group(p, 0)->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
  FMOD::Event* a = Fetch(p, 4);
  // The second of the two instances that maxinstances="2" allows, which makes the next request one
  // too many.
  FMOD::Event* b = Fetch(p, 4);
  ASSERT_NE(a, b);
  ASSERT_EQ(a->start(), FMOD_OK);
  ASSERT_EQ(b->start(), FMOD_OK);
  FMOD::Event* third = nullptr;
  // Calls the kit directly because Fetch would count the refusal as a failure.
  EXPECT_EQ(p->getEventByProjectID(4, FMOD_EVENT_NONBLOCKING, &third), FMOD_ERR_EVENT_INSTANCES);
  EXPECT_EQ(third, nullptr);
  Frames(2);

  ASSERT_EQ(a->stop(false), FMOD_OK);
  Frames(15);  // a quarter second into a half-second fade
  EXPECT_TRUE(State(a) & FMOD_EVENT_STATE_PLAYING);
  ASSERT_EQ(b->stop(true), FMOD_OK);
  // Checked with no update in between: a cut takes effect in the call itself, whereas the fade
  // needs time to pass.
  EXPECT_FALSE(State(b) & FMOD_EVENT_STATE_PLAYING);
  // Together with the 15 before, 31 updates are about 517 ms, just past the half second that ends
  // at update 30.
  Frames(16);
  EXPECT_FALSE(State(a) & FMOD_EVENT_STATE_PLAYING);

  // Both ended: the next fetch reuses one, and the handle it had goes stale.
  FMOD::Event* c = Fetch(p, 4);
  FMOD_RESULT ra = FMOD_OK, rb = FMOD_OK;
  State(a, &ra);
  State(b, &rb);
  // The != between the two comparisons means exactly one handle went stale. Which of the two ended
  // instances is reused is left open.
  EXPECT_TRUE((ra == FMOD_ERR_INVALID_HANDLE) != (rb == FMOD_ERR_INVALID_HANDLE));
  // The whole value is compared, so the reused instance may not carry over a playing flag.
  EXPECT_EQ(State(c), FMOD_EVENT_STATE_READY);
}

TEST_F(AudioKitTest, FadeLowersTheMixSteadily) {
  std::string path = TempFile("fade.wav");
  ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
  FMOD::EventProject* p = LoadBank();
  ASSERT_EQ(Group(p, 0)->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
  FMOD::Event* hum = Fetch(p, 4);  // at the listener: full volume, 8000
  hum->start();
  // One update at full level, which puts the start of the fade at output frame 533.
  Frames(1);
  hum->stop(false);
  Frames(40);
  AudioOut_Close();
  std::vector<s16> mix = ReadMix(path);
  // The fade of 0.5 s at 32,000 frames a second is 16,000 frames. Its middle is frame 8,533, where
  // 8000 has come down to 4000, and it ends at 16,533, well inside the 41 updates mixed.
  u32 fadeStart = 533, fadeFrames = 16000;
  EXPECT_EQ(mix[2 * 100], 8000);
  EXPECT_NEAR(mix[2 * (fadeStart + fadeFrames / 2)], 4000, 2);
  EXPECT_EQ(mix[2 * (fadeStart + fadeFrames + 10)], 0);
}

// Two loud sounds that start together sum past full scale: the mix is held
// below it, keeps each sample's sign (never clipped flat or wrapped), and is
// back at the sounds' own level a second later.
TEST_F(AudioKitTest, SoundsSummingPastFullScaleAreLimitedBelowItAndRecover) {
  constexpr u32 kFrames = 640;
  std::vector<s16> square(kFrames), steady(kFrames, 16000);
  // The square flips every 11 frames, so the sum with steady is 40,000 or -8,000 in turn. The
  // first is past 32,767, and wrapped to 16 bits it would turn into -25,536, which the sign check
  // below would catch.
  for (u32 i = 0; i < kFrames; ++i) square[i] = (i / 11) % 2 ? -24000 : 24000;
  mDisc.Add("global/snd_wii/square.wav", MakeWav(square));
  mDisc.Add("global/snd_wii/steady.wav", MakeWav(steady));
  // Makes the two files just added visible to the load.
  mDisc.Mount();
  const char xml[] = R"(<bank><category index="0" name="music" volume="1"/><category index="1" name="sfx" volume="1"/>
    <group name="loud"><event name="square" id="1" category="1"><sample file="square.wav"/></event>
    <event name="steady" id="2" category="1"><sample file="steady.wav"/></event></group></bank>)";
  std::string path = TempFile("loud.wav");
  ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
  FMOD::EventProject* p = LoadBank(xml);
  ASSERT_EQ(Group(p, 0)->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
  // Both start before the same update, so both begin at frame 0 of the mix and add up sample by
  // sample.
  ASSERT_EQ(Fetch(p, 1)->start(), FMOD_OK);
  ASSERT_EQ(Fetch(p, 2)->start(), FMOD_OK);
  // The pair is over after 640 frames, so nearly the whole second is silence in which the level
  // can recover.
  Frames(60);
  ASSERT_EQ(Fetch(p, 1)->start(), FMOD_OK);
  Frames(3);
  AudioOut_Close();
  const std::vector<s16> mix = ReadMix(path);
  ASSERT_GE(mix.size(), 2u * 61 * 533);
  s16 peak = 0;
  for (u32 i = 0; i < kFrames; ++i) {
    // Added as int, because 40,000 doesn't fit the samples' own type.
    const int sum = square[i] + steady[i];
    // A sum cut off at full scale would sit at 32,767 exactly, so the comparison is strict.
    ASSERT_LT(std::abs(mix[2 * i]), 32767) << "frame " << i;
    ASSERT_EQ(mix[2 * i] > 0, sum > 0) << "frame " << i << ": " << mix[2 * i] << " of " << sum;
    peak = std::max(peak, mix[2 * i]);
  }
  EXPECT_GT(peak, 0.9 * 32767) << "held down, not muted";
  // The lone square, a second on, comes out as it is.
  const u32 again =
      u32(std::find_if(mix.begin() + 2 * kFrames, mix.end(), [](s16 v) { return v != 0; }) - mix.begin()) / 2;
  // Keeps the loop below inside the mix, and fails if no second square was found.
  ASSERT_LT(again + kFrames, mix.size() / 2);
  for (u32 i = 0; i < kFrames; ++i) ASSERT_NEAR(mix[2 * (again + i)], square[i], 24) << "frame " << i;
}

TEST_F(AudioKitTest, ThreeDimensionalEventsRollOffAndPan) {
  std::string path = TempFile("pan.wav");
  ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
  FMOD::EventProject* p = LoadBank();
  ASSERT_EQ(Group(p, 0)->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
  // The listener faces +z with +y up, which puts +x on the right.
  FMOD_VECTOR origin = {0, 0, 0}, forward = {0, 0, 1}, up = {0, 1, 0};
  ASSERT_EQ(mSys->set3DListenerAttributes(0, &origin, nullptr, &forward, &up), FMOD_OK);
  FMOD::Event* hum = Fetch(p, 4);
  // Halfway between the minimum (2) and maximum (50) distance, on the listener's right.
  FMOD_VECTOR at = {26, 0, 0};
  hum->set3DAttributes(&at, nullptr);
  hum->start();
  Frames(2);
  hum->stop(true);
  AudioOut_Close();
  std::vector<s16> mix = ReadMix(path);
  // Straight to the right, the sound is wholly in the right channel. The level is (50 - 26) / (50
  // - 2) = 0.5 of 8000, so 4000. Frame 200 is well before the stop and its ease.
  EXPECT_EQ(mix[2 * 200], 0);
  EXPECT_NEAR(mix[2 * 200 + 1], 4000, 2);
}

// Which of two samples each start picked: "in order" alternates; "random"
// repeats its picks in a new kit, the kit's generator having its fixed seed.
TEST_F(AudioKitTest, SamplesPlayInOrderOrFromTheKitsSeededGenerator) {
  // Each file holds one constant value, so the first sample heard tells which file was picked.
  mDisc.Add("global/snd_wii/one.wav", MakeWav(std::vector<s16>(100, 100)));
  mDisc.Add("global/snd_wii/two.wav", MakeWav(std::vector<s16>(100, 200)));
  mDisc.Mount();
  const char* xml = R"(<bank><group name="g">
      <event name="seq" id="1"><sample file="one.wav"/><sample file="two.wav"/></event>
      <event name="rnd" id="2" order="random"><sample file="one.wav"/><sample file="two.wav"/></event>
    </group></bank>)";
  // Loads the bank afresh, starts the event 12 times on remote 0 and returns the first sample of
  // each start. Releasing the project at the end makes the next call begin from a newly loaded
  // event.
  auto picks = [&](u32 id) {
    FMOD::EventProject* p = LoadBank(xml);
    EXPECT_EQ(Group(p, 0)->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
    FMOD_Wii_Controller_Command(0, 0);
    std::vector<s16> first;
    for (int i = 0; i < 12; ++i) {
      // Without this, index 0 below would still be the first start's sample.
      mRemote.clear();
      FMOD::Event* e = Fetch(p, id);
      int remote = 0;
      e->setPropertyByIndex(FMOD_EVENTPROPERTY_REMOTE_SPEAKER, &remote);
      e->start();
      // One update mixes 533 frames against the sample's 100, so a pick has finished before the
      // next is started.
      Frames(1);
      // Silence is recorded as 0, which is neither sample's value.
      first.push_back(mRemote[0].empty() ? s16(0) : mRemote[0][0]);
    }
    p->release();
    return first;
  };
  std::vector<s16> inOrder = picks(1);
  for (size_t i = 0; i < inOrder.size(); ++i) EXPECT_EQ(inOrder[i], i % 2 ? 200 : 100);
  std::vector<s16> random = picks(2);
  // The generator's seed is fixed, so requiring both samples among 12 picks gives the same result
  // on each run.
  EXPECT_NE(std::count(random.begin(), random.end(), 100), 0);
  EXPECT_NE(std::count(random.begin(), random.end(), 200), 0);
  // A second kit starts its generator again from the seed, so the same calls must give the same
  // picks.
  ASSERT_EQ(mEs->release(), FMOD_OK);
  ASSERT_EQ(FMOD_EventSystem_Create(&mEs), FMOD_OK);
  ASSERT_EQ(mEs->init(32, 0, nullptr, 4), FMOD_OK);
  EXPECT_EQ(picks(2), random);
}

// ---- Handles -------------------------------------------------------------------------------

// The game passes a script's raw payload straight to the kit, null or not.
template <typename T>
T* Payload(T* handle) {
  // Reading the value back through a volatile keeps the compiler from knowing that the handle is
  // null, or from assuming that it isn't.
  volatile uintptr_t bits = reinterpret_cast<uintptr_t>(handle);
  return reinterpret_cast<T*>(bits);
}
// The attribute switches off the sanitizer's null check for this function, whose member call is
// meant to reach the kit with a null handle.
__attribute__((no_sanitize("null"))) FMOD_RESULT IsPlayingOf(FMOD::Channel* c, bool* playing) {
  return Payload(c)->isPlaying(playing);
}
__attribute__((no_sanitize("null"))) FMOD_RESULT StateOf(FMOD::Event* e, FMOD_EVENT_STATE* s) {
  return Payload(e)->getState(s);
}

TEST_F(AudioKitTest, NullStaleAndForeignHandlesAnswerInvalidHandle) {
  FMOD::EventProject* p = LoadBank();
  FMOD::Event* e = Fetch(p, 1);
  FMOD_EVENT_STATE s = 0;
  // Starts as true so that the check for false shows the kit clears the answer even when it
  // refuses the handle.
  bool playing = true;
  EXPECT_EQ(StateOf(nullptr, &s), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(IsPlayingOf(nullptr, &playing), FMOD_ERR_INVALID_HANDLE);
  EXPECT_FALSE(playing);
  // An event handle is no channel, and a made-up number is nothing.
  EXPECT_EQ(IsPlayingOf(reinterpret_cast<FMOD::Channel*>(e), &playing), FMOD_ERR_INVALID_HANDLE);
  // The number is just compared or looked up as a handle, so a made-up one gets an error and not a
  // crash.
  EXPECT_EQ(StateOf(reinterpret_cast<FMOD::Event*>(uintptr_t(0x12345)), &s), FMOD_ERR_INVALID_HANDLE);
  ASSERT_EQ(p->release(), FMOD_OK);
  // Releasing the project ends the handles of its events too, and a second release of the project
  // is itself answered as a stale handle.
  EXPECT_EQ(StateOf(e, &s), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(p->release(), FMOD_ERR_INVALID_HANDLE);
  // Handles are numbers and not addresses, so they stay within 32 bits on a 64-bit host as well.
  EXPECT_LE(uintptr_t(e), 0xFFFFFFFFu) << "a handle fits a script's 32-bit payload";
}

// ---- Streams -------------------------------------------------------------------------------

TEST_F(AudioKitTest, VoiceOverStreamOpensOverUpdatesAndWaitsOutAnEjectedDisc) {
  FMOD_CREATESOUNDEXINFO ex = {};
  ex.cbsize = sizeof ex;
  ex.initialsubsound = 1;
  FMOD::Sound* vo = nullptr;
  ASSERT_EQ(mSys->createStream("vo/vo_rus.wii", 0x02010029, &ex, &vo), FMOD_OK);
  // Starts as READY, so the LOADING below has to be the kit's answer. The stream call returned
  // before the file was open.
  FMOD_OPENSTATE st = FMOD_OPENSTATE_READY;
  EXPECT_EQ(vo->getOpenState(&st, nullptr, nullptr), FMOD_OK);
  EXPECT_EQ(st, FMOD_OPENSTATE_LOADING);
  FMOD::Sound* line = nullptr;
  // The lines inside the file can't be asked for until the open has finished.
  EXPECT_EQ(vo->getSubSound(0, &line), FMOD_ERR_NOTREADY);

  // The disc goes out before the first update, so the open meets the missing disc. It reports an
  // error, keeps its place, and finishes once the drive is back, with no second createStream.
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  Frames(1);
  EXPECT_EQ(vo->getOpenState(&st, nullptr, nullptr), FMOD_ERR_DISK_EJECTED);
  EXPECT_EQ(st, FMOD_OPENSTATE_ERROR);
  EXPECT_EQ(FMOD_Wii_GetDriveStatus(), DVD_STATE_NO_DISK);
  DVD_SetDriveStatus(0);
  Frames(1);
  EXPECT_EQ(vo->getOpenState(&st, nullptr, nullptr), FMOD_OK);
  EXPECT_EQ(st, FMOD_OPENSTATE_READY);

  ASSERT_EQ(vo->getSubSound(1, &line), FMOD_OK);
  // Without looping the line ends by itself, which the checks on ch need.
  ASSERT_EQ(line->setMode(FMOD_LOOP_OFF), FMOD_OK);
  FMOD::Channel* ch = nullptr;
  ASSERT_EQ(mSys->playSound(FMOD_CHANNEL_FREE, line, false, &ch), FMOD_OK);
  bool playing = false;
  EXPECT_EQ(ch->isPlaying(&playing), FMOD_OK);
  EXPECT_TRUE(playing);
  Frames(3);  // 400 frames at 16 kHz: 1,600 output frames
  EXPECT_EQ(ch->isPlaying(&playing), FMOD_OK);
  EXPECT_FALSE(playing) << "an ended line keeps its handle until the channel is reused";
  FMOD::Channel* next = nullptr;
  // Takes the channel the ended line was on, and that reuse is what makes ch stale.
  ASSERT_EQ(mSys->playSound(FMOD_CHANNEL_FREE, line, false, &next), FMOD_OK);
  EXPECT_EQ(ch->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(next->isPlaying(&playing), FMOD_OK);
  // Releasing the file stops the line playing from it. The channel's handle stays valid and
  // answers "not playing", while the handle of the line itself goes stale.
  EXPECT_EQ(vo->release(), FMOD_OK);
  EXPECT_EQ(next->isPlaying(&playing), FMOD_OK);
  EXPECT_FALSE(playing);
  EXPECT_EQ(line->getOpenState(&st, nullptr, nullptr), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(AudioKitTest, StreamedLineHoldsItsPlaceWhileTheDriveIsOut) {
  std::string path = TempFile("line.wav");
  ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
  FMOD::Sound* vo = nullptr;
  ASSERT_EQ(mSys->createStream("vo/vo_rus.wii", FMOD_LOOP_OFF | FMOD_2D, nullptr, &vo), FMOD_OK);
  FMOD::Sound* line = nullptr;
  // Works with no update in between: without the mode used in the test above, createStream has the
  // file open when it returns.
  ASSERT_EQ(vo->getSubSound(0, &line), FMOD_OK);
  FMOD::Channel* ch = nullptr;
  ASSERT_EQ(mSys->playSound(FMOD_CHANNEL_FREE, line, false, &ch), FMOD_OK);
  // Taken out before the first mix, so not one sample of the line has been heard yet.
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  Frames(2);
  FMOD_OPENSTATE st = FMOD_OPENSTATE_READY;
  bool starving = false;
  EXPECT_EQ(line->getOpenState(&st, nullptr, &starving), FMOD_ERR_DISK_EJECTED);
  EXPECT_EQ(st, FMOD_OPENSTATE_ERROR);
  EXPECT_TRUE(starving);
  DVD_SetDriveStatus(0);
  Frames(2);
  AudioOut_Close();
  std::vector<s16> mix = ReadMix(path);
  std::vector<s16> want = Ramp(800, 3);
  // Two updates without the disc are 1,066 frames of silence. The line then starts at its first
  // sample, -997, and its 800 frames end at 1,866, inside the 2,133 that four updates mix.
  for (u32 i = 0; i < 1066; ++i) ASSERT_EQ(mix[2 * i], 0) << "silent while the disc is out";
  for (u32 i = 0; i < 800; ++i) ASSERT_EQ(mix[2 * (1066 + i)], want[i]) << "the line resumes where it stopped, " << i;
}

TEST_F(AudioKitTest, StreamedMusicLoopsWithoutAGap) {
  std::string path = TempFile("music.wav");
  ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
  FMOD::EventProject* p = LoadBank();
  FMOD::Event* theme = Fetch(p, 3);
  ASSERT_EQ(theme->start(), FMOD_OK);
  EXPECT_EQ(State(theme), FMOD_EVENT_STATE_LOADING) << "the stream opens in the next update";
  // 130 updates are 69,333 frames, past the loop points at 30,001 and 60,002, neither of which
  // falls on the edge of an update.
  Frames(130);  // the file twice over
  EXPECT_TRUE(State(theme) & FMOD_EVENT_STATE_PLAYING);
  AudioOut_Close();
  std::vector<s16> mix = ReadMix(path);
  ASSERT_GE(mix.size(), 2u * 64000);
  // The file is one constant value, so a gap, a repeat of stale data or a late start would show as
  // something other than 1200.
  for (size_t i = 0; i < mix.size(); ++i) ASSERT_EQ(mix[i], 1200) << "frame " << i / 2;
}

// A pause of the music's category in mid-note eases the steady theme (1,200)
// out over 4 ms and holds it silent, and its resume eases it back in: no
// step between two frames is larger than the ease's, where a cut would be
// the whole 1,200.
TEST_F(AudioKitTest, APauseEasesAPlayingSoundOutAndItsResumeEasesItIn) {
  std::string path = TempFile("paused.wav");
  ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
  FMOD::EventProject* p = LoadBank();
  ASSERT_EQ(Fetch(p, 3)->start(), FMOD_OK);
  FMOD::EventCategory* music = nullptr;
  ASSERT_EQ(mEs->getCategoryByIndex(0, &music), FMOD_OK);
  // Ten updates bring the theme to a steady level, so the pause comes in mid-note.
  Frames(10);
  ASSERT_EQ(music->setPaused(true), FMOD_OK);
  Frames(3);
  ASSERT_EQ(music->setPaused(false), FMOD_OK);
  Frames(3);
  AudioOut_Close();
  const std::vector<s16> mix = ReadMix(path);
  const u32 frames = u32(mix.size() / 2);
  // Finds the first frame at or after `from` whose left sample passes the test, or `frames` if
  // none does. Since each search starts where the last ended, a miss carries through and the one
  // check on `full` covers them.
  auto next = [&](u32 from, auto holds) {
    while (from < frames && !holds(mix[2 * from])) ++from;
    return from;
  };
  // 4 ms at 32,000 frames a second.
  constexpr int kEase = 128;  // output frames
  const u32 start = next(0, [](s16 s) { return s != 0; });
  const u32 down = next(start, [](s16 s) { return s != 1200; });
  const u32 silent = next(down, [](s16 s) { return s == 0; });
  const u32 back = next(silent, [](s16 s) { return s != 0; });
  const u32 full = next(back, [](s16 s) { return s == 1200; });
  ASSERT_LT(full, frames) << "the theme did not play, pause and play on";
  // Starts one frame after the first sound, so the theme's own onset isn't taken for a step. The
  // limit is 1200 / 128 + 1 = 10 between two neighbouring frames.
  for (u32 i = start + 1; i < frames; ++i)
    ASSERT_LE(std::abs(mix[2 * i] - mix[2 * (i - 1)]), 1200 / kEase + 1) << "a step at frame " << i;
  // Allows two frames less than the full ease, for the first and last steps may round to the level
  // or to silence.
  EXPECT_GE(silent - down, u32(kEase - 2));
  EXPECT_GE(back - silent, 32000u / 60) << "the pause did not hold the theme silent";
  EXPECT_GE(full - back, u32(kEase - 2));
  EXPECT_EQ(next(full, [](s16 s) { return s != 1200; }), frames) << "the theme did not play on at its level";
}

// A sound stopped outright eases to silence over the pause's 4 ms, whatever
// goes with it: a mission's end stops every channel and frees the music, an
// event stopped at once may have its samples freed before the next mix.
TEST_F(AudioKitTest, AStoppedSoundEasesOutAsAPausedOneDoes) {
  struct Case {
    const char* name;
    u32 event;
    s16 level;  // the event's steady sample, heard at full volume
    // A plain function pointer, so the cases' lambdas can't capture and get what they need as
    // arguments.
    void (*stop)(FMOD::System* sys, FMOD::EventGroup* statics, FMOD::Event* e);
  };
  const Case cases[] = {
      {"a mission's end stops every channel, streamed music included", 3, 1200,
       [](FMOD::System* sys, FMOD::EventGroup*, FMOD::Event*) {
         // 32 is the number of channels SetUp gave to init. Idle channels have to accept the stop
         // as well.
         for (s32 i = 0; i < 32; ++i) {
           FMOD::Channel* channel = nullptr;
           ASSERT_EQ(sys->getChannel(i, &channel), FMOD_OK);
           ASSERT_EQ(channel->stop(), FMOD_OK);
         }
       }},
      {"an event stopped at once, its samples freed before the next mix", 4, 8000,
       [](FMOD::System*, FMOD::EventGroup* statics, FMOD::Event* e) {
         ASSERT_EQ(e->stop(true), FMOD_OK);
         // No update runs between the stop and this, so the ease must come out of the next mix
         // without the freed samples.
         ASSERT_EQ(statics->freeEventData(nullptr, false), FMOD_OK);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = TempFile("stopped.wav");
    ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
    FMOD::EventProject* p = LoadBank();
    FMOD::EventGroup* statics = Group(p, 0);
    ASSERT_EQ(statics->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
    FMOD::Event* e = Fetch(p, c.event);
    ASSERT_EQ(e->start(), FMOD_OK);
    Frames(10);
    c.stop(mSys, statics, e);
    // The game sees the event as ended straight away, while the mix still has its 128 frames of
    // ease to play.
    EXPECT_FALSE(State(e) & FMOD_EVENT_STATE_PLAYING) << "stopped at once for the game";
    Frames(3);
    AudioOut_Close();
    ASSERT_EQ(p->release(), FMOD_OK);
    const std::vector<s16> mix = ReadMix(path);
    const u32 frames = u32(mix.size() / 2);
    // Three scans, each going on from the last: the first frame at full level, the first that
    // leaves it, and the first silent one. If one finds nothing the rest stop at `frames` too, so
    // a single check is enough.
    u32 start = 0;
    while (start < frames && mix[2 * start] != c.level) ++start;
    u32 down = start;
    while (down < frames && mix[2 * down] == c.level) ++down;
    u32 silent = down;
    while (silent < frames && mix[2 * silent] != 0) ++silent;
    ASSERT_LT(silent, frames) << "the sound did not play and stop";
    constexpr int kEase = 128;  // output frames
    // For hum the limit is 8000 / 128 + 1 = 63 between neighbouring frames, for the theme 10.
    for (u32 i = start + 1; i < frames; ++i)
      ASSERT_LE(std::abs(mix[2 * i] - mix[2 * (i - 1)]), c.level / kEase + 1) << "a step at frame " << i;
    EXPECT_GE(silent - down, u32(kEase - 2));
    for (u32 i = silent; i < frames; ++i) ASSERT_EQ(mix[2 * i], 0) << "it sounded again at frame " << i;
  }
}

TEST_F(AudioKitTest, ChannelGroupsCarryVolumeAndPauseAndCountTheirChannels) {
  std::string path = TempFile("group.wav");
  ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
  FMOD::ChannelGroup* dialog = nullptr;
  ASSERT_EQ(mSys->createChannelGroup("dialog", &dialog), FMOD_OK);
  FMOD::Sound* vo = nullptr;
  ASSERT_EQ(mSys->createStream("vo/vo_rus.wii", FMOD_LOOP_OFF, nullptr, &vo), FMOD_OK);
  FMOD::Sound* line = nullptr;
  ASSERT_EQ(vo->getSubSound(0, &line), FMOD_OK);
  FMOD::Channel* ch = nullptr;
  ASSERT_EQ(mSys->playSound(FMOD_CHANNEL_FREE, line, false, &ch), FMOD_OK);
  // The channel joins the group before the first mix, so no frame of the line goes out at the
  // wrong volume.
  ASSERT_EQ(ch->setChannelGroup(dialog), FMOD_OK);
  s32 n = 0;
  EXPECT_EQ(dialog->getNumChannels(&n), FMOD_OK);
  EXPECT_EQ(n, 1);
  dialog->setVolume(0.5f);
  // Paused before anything was heard: the first 533 frames are silent and the line keeps its place
  // at the start.
  dialog->setPaused(true);
  Frames(1);
  dialog->setPaused(false);
  Frames(1);
  AudioOut_Close();
  std::vector<s16> mix = ReadMix(path);
  std::vector<s16> want = Ramp(800, 3);
  for (u32 i = 0; i < 533; ++i) ASSERT_EQ(mix[2 * i], 0);
  // The resumed line begins at its first sample at half volume, with no ease-in. Half of an odd
  // sample falls between two steps, hence the tolerance.
  for (u32 i = 0; i < 533; ++i) ASSERT_NEAR(mix[2 * (533 + i)], want[i] * 0.5f, 0.5f);
  // The first sound in a new kit lands on channel 0, and asking for that channel gives back the
  // same handle.
  FMOD::Channel* channel0 = nullptr;
  ASSERT_EQ(mSys->getChannel(0, &channel0), FMOD_OK);
  EXPECT_EQ(channel0, ch);
  EXPECT_EQ(channel0->stop(), FMOD_OK);
  // The stopped channel leaves the group's count at once, without an update.
  EXPECT_EQ(dialog->getNumChannels(&n), FMOD_OK);
  EXPECT_EQ(n, 0);
}

TEST_F(AudioKitTest, FeedVoicePlaysWhatIsWritten) {
  std::string path = TempFile("feed.wav");
  ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
  FMOD::Channel* ch = nullptr;
  ASSERT_EQ(AudioFeed_Open(32000, 1, 4096, &ch), FMOD_OK);
  std::vector<s16> pcm = Ramp(600, 11);
  u32 taken = 0;
  ASSERT_EQ(AudioFeed_Write(ch, pcm.data(), u32(pcm.size()), &taken), FMOD_OK);
  EXPECT_EQ(taken, 600u);
  Frames(1);
  u32 queued = 1;
  ASSERT_EQ(AudioFeed_Queued(ch, &queued), FMOD_OK);
  // One update plays 533 of the 600 frames written.
  EXPECT_EQ(queued, 67u);
  ASSERT_EQ(AudioFeed_Close(ch), FMOD_OK);
  AudioOut_Close();
  std::vector<s16> mix = ReadMix(path);
  for (u32 i = 0; i < 533; ++i) ASSERT_EQ(mix[2 * i], pcm[i]);
}

// ---- Remote speakers -------------------------------------------------------------------------

TEST_F(AudioKitTest, PropertyFortyTwoSendsAOneShotToOneRemoteOnlyAndCommandOneSilencesIt) {
  std::string path = TempFile("tv.wav");
  ASSERT_TRUE(AudioOut_OpenFile(path.c_str()));
  FMOD::EventProject* p = LoadBank();
  ASSERT_EQ(Group(p, 0)->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
  // Command 0 turns a remote's speaker on. The other three are on as well, so their silence below
  // is down to the event's choice of remote.
  for (s32 r = 0; r < 4; ++r) ASSERT_EQ(FMOD_Wii_Controller_Command(r, 0), FMOD_OK);
  FMOD::Event* e = Fetch(p, 1);
  int remote = 2;
  ASSERT_EQ(e->setPropertyByIndex(FMOD_EVENTPROPERTY_REMOTE_SPEAKER, &remote, true), FMOD_OK);
  ASSERT_EQ(e->start(), FMOD_OK);
  // Two updates are 1,066 frames, enough for the whole beep.
  Frames(2);
  AudioOut_Close();
  std::vector<s16> beep = Ramp(kBeepFrames);
  ASSERT_GE(mRemote[2].size(), size_t(kBeepFrames));
  for (u32 i = 0; i < kBeepFrames; ++i) ASSERT_EQ(mRemote[2][i], beep[i]);
  // These remotes may be sent samples, but they must be zeros.
  for (s32 r : {0, 1, 3})
    for (s16 s : mRemote[r]) ASSERT_EQ(s, 0) << "remote " << r;
  for (s16 s : ReadMix(path)) ASSERT_EQ(s, 0) << "nothing reaches the television";

  ASSERT_EQ(FMOD_Wii_Controller_Command(2, 1), FMOD_OK);
  mRemote.clear();
  FMOD::Event* again = Fetch(p, 1);
  again->setPropertyByIndex(FMOD_EVENTPROPERTY_REMOTE_SPEAKER, &remote, true);
  again->start();
  Frames(2);
  // A remote that is off is sent nothing at all, not even silence.
  EXPECT_TRUE(mRemote[2].empty());
  // Remotes are numbered 0 to 3, so 4 is refused, as is a command the kit doesn't know.
  EXPECT_EQ(FMOD_Wii_Controller_Command(4, 0), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(FMOD_Wii_Controller_Command(0, 7), FMOD_ERR_INVALID_PARAM);
}

// A sample the kit refuses is named by its disc path in double quotes, its
// bytes escaped (a bank's path may hold any byte); one given no path is a
// WAV file.
TEST(WavParse, ARefusedSampleIsNamedByItsPathQuotedAndEscaped) {
  // 44 bytes, as long as a full WAV header, so the refusal comes from the wrong tag and not from
  // the length. The third case is the reverse: a right tag cut off after 8 bytes.
  const std::string notWav = "RIFX" + std::string(40, '\0');
  const std::string wav = MakeWav(Ramp(8));
  // A quote, a backslash and a byte above 0x7F come out as \x and two hex digits, while slashes,
  // dots and letters stay as they are. In the third path the digit after the backslash is plain
  // text, so it reads \x5C1.
  const struct {
    const char* name;
    std::string bytes;
    const char* said;
  } cases[] = {
      {"sound/shot.wav", notWav, "audio kit: \"sound/shot.wav\" refused: not a WAV file\n"},
      {"sound/\"shot\".wav", notWav, "audio kit: \"sound/\\x22shot\\x22.wav\" refused: not a WAV file\n"},
      {"sound/la\x91nch\\1.wav", wav.substr(0, 8),
       "audio kit: \"sound/la\\x91nch\\x5C1.wav\" refused: shorter than a RIFF header\n"},
      {nullptr, notWav, "audio kit: WAV file refused: not a WAV file\n"},
  };
  for (const auto& c : cases) {
    audiokit::WavInfo info = {};
    // The capture is set up just before the parse, so what is compared is what the parse wrote to
    // stderr.
    StartCapture(STDERR_FILENO);
    const bool parsed = audiokit::Wav_Parse(reinterpret_cast<const u8*>(c.bytes.data()), u32(c.bytes.size()),
                                            u32(c.bytes.size()), &info, c.name);
    const std::string said = TakeCapture(STDERR_FILENO);
    EXPECT_FALSE(parsed) << c.said;
    EXPECT_EQ(said, c.said);
  }
}

// ---- The tool's XML --------------------------------------------------------------------------

TEST(SoundBankBake, RefusesMisplacedAndOutOfRangeElements) {
  // An event outside a group, a sample outside an event, an id of 70,000, a category that isn't
  // declared, an event with nothing to play, and a category at index 5.
  const char* bad[] = {
      R"(<bank><event name="x" id="1"><sample file="a.wav"/></event></bank>)",
      R"(<bank><group name="g"><sample file="a.wav"/></group></bank>)",
      R"(<bank><group name="g"><event name="x" id="70000"><sample file="a.wav"/></event></group></bank>)",
      R"(<bank><group name="g"><event name="x" id="1" category="3"><sample file="a.wav"/></event></group></bank>)",
      R"(<bank><group name="g"><event name="x" id="1"/></group></bank>)",
      R"(<bank><category index="5" volume="1"/></bank>)",
  };
  for (const char* xml : bad) {
    std::vector<u8> out;
    std::string error;
    EXPECT_FALSE(soundbank::BuildBank(xml, std::strlen(xml), &out, &error)) << xml;
    // A refusal has to come with a message, since the caller has nothing else to go by.
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
