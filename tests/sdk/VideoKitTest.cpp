/*
 * Bakes short movies with a generator, plays them through the Bink calls and compares the result
 * with what the generator says it should be. Pictures are compared plane by plane in buffers the
 * test registers. Sound goes through the FMOD mixer into a WAV file, where the strength of each
 * track's tone is measured. The fixture runs on a fixed-step clock, so time moves only when a test
 * presents a frame. Further tests feed in damaged files and a failing drive, and the last one
 * opens the boot movies of the sample disc.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/audio/AudioFormats.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/audio/FMOD.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "sdk/video/Bink.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tools/kit/MovieBake.h"

namespace {

// A failed build is reported but does not stop the test, since a fatal assertion cannot be used in
// a function that returns a value.
std::string Bytes(const moviebake::Options& o) {
  std::vector<u8> out;
  std::string error;
  EXPECT_TRUE(moviebake::Build(o, &out, &error)) << error;
  return std::string(out.begin(), out.end());
}

// Decode buffers of the test's own, as the game registers them.
struct Buffers {
  BINKFRAMEBUFFERS fb = {};
  // Indexed by buffer, then by plane in the order Y, cR, cB, alpha. The registered structure
  // points into these vectors, so this object must stay in place while the movie decodes.
  std::vector<u8> planes[2][4];
  void Register(HBINK bink) {
    // The sizes and Allocate flags come from the movie, so they have to be fetched before any
    // plane can be sized.
    BinkGetFrameBuffersInfo(bink, &fb);
    for (int i = 0; i < 2; ++i) {
      BINKPLANE* p[4] = {&fb.Frames[i].YPlane, &fb.Frames[i].cRPlane, &fb.Frames[i].cBPlane, &fb.Frames[i].APlane};
      const u32 w[4] = {fb.YABufferWidth, fb.cRcBBufferWidth, fb.cRcBBufferWidth, fb.YABufferWidth};
      const u32 h[4] = {fb.YABufferHeight, fb.cRcBBufferHeight, fb.cRcBBufferHeight, fb.YABufferHeight};
      for (int k = 0; k < 4; ++k) {
        // A movie without alpha leaves that plane's flag at 0, and its vector then stays empty.
        if (!p[k]->Allocate) continue;
        planes[i][k].assign(w[k] * h[k], 0);
        p[k]->Buffer = planes[i][k].data();
        p[k]->BufferPitch = w[k];
      }
    }
    BinkRegisterFrameBuffers(bink, &fb);
  }
  // The shown buffer holds exactly frame `index` (from 0) of the generator.
  void ExpectFrame(const moviebake::Options& o, u32 index) {
    moviefile::Picture want = moviebake::Frame(o, index);
    // FrameNum tells which of the two buffers to look at, so call this after BinkDoFrame and
    // before the next decode.
    const std::vector<u8>* shown = planes[fb.FrameNum];
    EXPECT_EQ(shown[0], want.y) << "frame " << index + 1;
    EXPECT_EQ(shown[1], want.cr) << "frame " << index + 1;
    EXPECT_EQ(shown[2], want.cb) << "frame " << index + 1;
    if (o.alpha) {
      EXPECT_EQ(shown[3], want.a) << "frame " << index + 1;
    }
  }
};

// The strength of one frequency in a run of samples (Goertzel).
f64 Tone(const std::vector<s16>& s, u32 stride, f64 hz, f64 rate) {
  // The rate is that of the samples actually visited: with a stride of 2 over stereo data it is
  // the rate of one channel.
  const f64 k = 2 * std::cos(2 * 3.14159265358979 * hz / rate);
  f64 a = 0, b = 0;
  u32 n = 0;
  for (size_t i = 0; i < s.size(); i += stride, ++n) {
    f64 c = s[i] + k * a - b;
    b = a;
    a = c;
  }
  // Dividing by the count makes the result independent of the length: a steady tone of amplitude
  // 2000 gives about 1000. An empty run divides by 1 and gives 0.
  return std::sqrt(a * a + b * b - k * a * b) / (n ? n : 1);
}

class VideoKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OS_SetFixedStep(true);
    BinkSetMemory(nullptr, nullptr);
    // These are track IDs, not positions: ID 0 carries the generator's first tone and ID 12 its
    // second.
    const u32 tracks[2] = {0, 12};
    BinkSetSoundTrack(2, tracks);
  }
  // The order matters: the output closes before the event system it draws from is released, and
  // FMOD gives up its memory block only after that, while mBlock still exists. Resetting the drive
  // keeps a simulated fault from reaching the next test.
  void TearDown() override {
    DVD_SetDriveStatus(0);
    if (mEs) {
      AudioOut_Close();
      mEs->release();
      FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0);
    }
    OS_SetFixedStep(false);
    // The path runs through the disc's directory, which still exists here because members are
    // destroyed after TearDown.
    if (!mWav.empty()) std::remove(mWav.c_str());
  }
  // Returns null when the movie is refused, so callers check the handle before using it.
  HBINK Open(const moviebake::Options& o, const char* name = "fmv/test.bik") {
    mDisc.Add(name, Bytes(o));
    mDisc.Mount();
    return BinkOpen(name, 0x304400);
  }
  // Call this before Open, so that the sound system is set when the movie opens. A failed
  // assertion leaves only this function, not the test that called it.
  void StartAudio() {
    // FMOD allocates from this block, so it must not be resized until TearDown has taken it back.
    mBlock.assign(0x100000, 0);
    ASSERT_EQ(FMOD_Memory_Initialize(mBlock.data(), s32(mBlock.size()), nullptr, nullptr, nullptr, -1), FMOD_OK);
    ASSERT_EQ(FMOD_EventSystem_Create(&mEs), FMOD_OK);
    u32 extra[3] = {1, 1, 0};
    ASSERT_EQ(mEs->init(32, 0, extra, 4), FMOD_OK);
    mWav = mDisc.Path() + "/../movie_mix.wav";
    ASSERT_TRUE(AudioOut_OpenFile(mWav.c_str()));
    BinkSetSoundSystem(BinkOpenAX, nullptr);
  }
  // One frame of the game: time moves, the movie shows what is due, the
  // mixer runs.
  void Play(HBINK bink, int frames) {
    for (int i = 0; i < frames; ++i) {
      // The clock moves first, so BinkWait judges the new time. A nonzero answer means the frame
      // is not due, and the movie then stays where it is.
      OS_OnFramePresented();
      if (!BinkWait(bink)) {
        BinkDoFrame(bink);
        BinkNextFrame(bink);
      }
      if (mEs) {
        ASSERT_EQ(mEs->update(), FMOD_OK);
      }
    }
  }
  // Ends the recording before reading it, so nothing played afterwards reaches the file. The
  // result is interleaved stereo, two values per frame.
  std::vector<s16> Mix() {
    AudioOut_Close();
    std::ifstream in(mWav, std::ios::binary);
    std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    audiokit::WavInfo info = {};
    EXPECT_TRUE(audiokit::Wav_Parse(b.data(), u32(b.size()), u32(b.size()), &info, mWav.c_str()));
    std::vector<s16> out(info.frames * 2);
    // WAV samples are little-endian: bytes 0x34 and 0x12 make 0x1234.
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = s16(b[info.dataOffset + 2 * i] | b[info.dataOffset + 2 * i + 1] << 8);
    return out;
  }

  TempDisc mDisc;
  std::vector<u8> mBlock;
  FMOD::EventSystem* mEs = nullptr;
  std::string mWav;
};

TEST_F(VideoKitTest, SixFramesDecodeInOrderAndGotoReachesAnyFrameExactly) {
  moviebake::Options o;
  o.keyEvery = 4;  // frames 1 and 5 are key frames
  HBINK bink = Open(o);
  ASSERT_NE(bink, nullptr);
  EXPECT_EQ(bink->Frames, 6u);
  EXPECT_EQ(bink->FrameNum, 1u);
  EXPECT_EQ(bink->Width, 64u);
  Buffers b;
  b.Register(bink);
  EXPECT_EQ(b.fb.Frames[0].APlane.Allocate, 0);
  for (u32 i = 0; i < 6; ++i) {
    EXPECT_EQ(BinkDoFrame(bink), 1);
    b.ExpectFrame(o, i);
    BinkNextFrame(bink);
  }
  EXPECT_EQ(bink->FrameNum, 6u) << "the last frame holds";
  // The targets jump both ways and land on and between key frames: 3 and 2 need key frame 1
  // decoded first, 6 needs key frame 5, and 1 is itself a key frame.
  for (u32 target : {3u, 1u, 6u, 2u}) {
    BinkGoto(bink, target, 0);
    BinkDoFrame(bink);
    b.ExpectFrame(o, target - 1);
  }
  EXPECT_EQ(bink->ReadError, 0);
  BinkClose(bink);
}

TEST_F(VideoKitTest, AlphaPlaneIsReportedAndDecoded) {
  moviebake::Options o;
  o.alpha = true;
  HBINK bink = Open(o);
  ASSERT_NE(bink, nullptr);
  Buffers b;
  b.Register(bink);
  EXPECT_EQ(b.fb.Frames[1].APlane.Allocate, 1);
  // Frame 1 is passed over without being decoded, yet frame 2 must still come out exact.
  BinkNextFrame(bink);
  BinkDoFrame(bink);
  b.ExpectFrame(o, 1);
  BinkClose(bink);
}

TEST_F(VideoKitTest, MovieInMemoryIsReadWithItsWordsReversed) {
  moviebake::Options o;
  o.frames = 3;
  std::string file = Bytes(o) + "xyz";  // a length that is no whole number of words
  std::vector<u8> mem(file.begin(), file.end());
  // Reverses each whole 4-byte word and leaves the odd bytes at the end as they are.
  for (size_t w = 0; w + 4 <= mem.size(); w += 4) std::swap(mem[w], mem[w + 3]), std::swap(mem[w + 1], mem[w + 2]);
  // The name argument carries the address of the data here, so mem has to outlive the movie.
  HBINK bink = BinkOpen(reinterpret_cast<const char*>(mem.data()), 0x4104400, u32(mem.size()));
  ASSERT_NE(bink, nullptr);
  Buffers b;
  b.Register(bink);
  BinkGoto(bink, 3, 0);
  BinkDoFrame(bink);
  b.ExpectFrame(o, 2);
  BinkClose(bink);
}

TEST_F(VideoKitTest, DamagedFilesAreRefused) {
  moviebake::Options o;
  o.frames = 2;
  const std::string good = Bytes(o);
  // Takes the string by value, so each case edits its own copy and the good file stays whole. The
  // value is written lowest byte first.
  auto set32 = [](std::string s, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
    return s;
  };
  // Bytes 32 onwards hold the offset of the frame index. Three bytes are enough for a file below
  // 16 MiB.
  const u32 index = u32(u8(good[32]) | u8(good[33]) << 8 | u8(good[34]) << 16);
  // Each case breaks one thing. In the width case, 60 sits in the low half of the word and the
  // height 48 in the high half, and 60 is not a multiple of 16. An index entry has the chunk's
  // offset at 0 and its size at 4, and a size of 0xFFFFFFF0 would wrap when added to that offset.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut inside the header", good.substr(0, 20)},
      {"wrong magic", set32(good, 0, 0x12345678)},
      {"width not a multiple of 16", set32(good, 8, 60 | 48 << 16)},
      {"data longer than the file", set32(good, 28, u32(good.size()) + 4)},
      {"index past the data", set32(good, 32, u32(good.size()) - 4)},
      {"frame chunk past the data", set32(good, index, u32(good.size()))},
      {"chunk size wrapping around", set32(good, index + 4, 0xFFFFFFF0u)},
      {"no sound tracks but a huge count", set32(good, 24, 200)},
      {"cut before its index", good.substr(0, index)},
  };
  for (const Case& c : cases) {
    mDisc.Add("bad.bik", c.bytes);
    mDisc.Mount();
    OutputCapture out;
    EXPECT_EQ(BinkOpen("bad.bik", 0x304400), nullptr) << c.what;
    // The same bytes are tried again from memory, so both ways of opening must refuse them.
    std::vector<u8> mem(c.bytes.begin(), c.bytes.end());
    for (size_t w = 0; w + 4 <= mem.size(); w += 4) std::swap(mem[w], mem[w + 3]), std::swap(mem[w + 1], mem[w + 2]);
    EXPECT_EQ(BinkOpen(reinterpret_cast<const char*>(mem.data()), 0x4104400, u32(mem.size())), nullptr) << c.what;
  }
}

TEST_F(VideoKitTest, DamagedFrameKeepsThePictureAndPlaysOn) {
  moviebake::Options o;
  o.frames = 3;
  std::string bytes = Bytes(o);
  const u32 index = u32(u8(bytes[32]) | u8(bytes[33]) << 8 | u8(bytes[34]) << 16);
  // Index entries are 12 bytes long, so frame 2's chunk offset is 12 bytes into the index.
  const u32 second = u32(u8(bytes[index + 12]) | u8(bytes[index + 13]) << 8 | u8(bytes[index + 14]) << 16);
  for (u32 i = 4; i < 40; ++i) bytes[second + i] = char(0x5A);  // inside frame 2's packed Y plane
  mDisc.Add("fmv/test.bik", bytes);
  mDisc.Mount();
  HBINK bink = BinkOpen("fmv/test.bik", 0);
  ASSERT_NE(bink, nullptr);
  Buffers b;
  b.Register(bink);
  OutputCapture out;
  for (int i = 0; i < 3; ++i) {
    BinkDoFrame(bink);
    BinkNextFrame(bink);
  }
  std::string text = out.Take();
  EXPECT_NE(text.find("Bink: frame 2 of \"fmv/test.bik\" is damaged"), std::string::npos) << text;
  EXPECT_EQ(bink->FrameNum, 3u);
  // Damaged data is reported in the output only. The read error is kept for a failing drive, as
  // the next test shows.
  EXPECT_EQ(bink->ReadError, 0);
  BinkClose(bink);
}

TEST_F(VideoKitTest, DriveFaultSetsTheReadErrorAndHoldsTheFrame) {
  moviebake::Options o;
  HBINK bink = Open(o);
  ASSERT_NE(bink, nullptr);
  BinkDoFrame(bink);
  BinkNextFrame(bink);
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  EXPECT_EQ(BinkDoFrame(bink), 0);
  EXPECT_EQ(bink->ReadError, 1);
  // After a failed read this must not advance: frame 2 stays current and is not lost.
  BinkNextFrame(bink);
  EXPECT_EQ(bink->FrameNum, 2u);
  BinkClose(bink);
  OutputCapture out;
  EXPECT_EQ(BinkOpen("fmv/test.bik", 0x304400), nullptr) << "nor does it open while the drive fails";
  EXPECT_NE(out.Take().find("could not be read"), std::string::npos);
}

TEST_F(VideoKitTest, FramesComeDueByTheTimeBase) {
  moviebake::Options o;
  // At 30 frames a second against steps of 1/60 s, each movie frame lasts two steps. Twelve frames
  // keep the end of the movie out of reach.
  o.fpsNum = 30;
  o.frames = 12;
  HBINK bink = Open(o);
  ASSERT_NE(bink, nullptr);
  std::vector<u32> shown;
  for (int i = 0; i < 8; ++i) {
    Play(bink, 1);
    // Recorded after BinkNextFrame, so the number is one past the frame just shown: 2 means that
    // frame 1 was decoded.
    shown.push_back(bink->FrameNum);
  }
  // The clock starts at the first wait: frame 1 is due then, and one more
  // every second tick of 1/60 s.
  EXPECT_EQ(shown, (std::vector<u32>{2, 2, 3, 3, 4, 4, 5, 5}));
  BinkPause(bink, 1);
  Play(bink, 4);
  EXPECT_EQ(bink->FrameNum, 5u);
  BinkPause(bink, 0);
  Play(bink, 2);
  EXPECT_EQ(bink->FrameNum, 6u) << "paused time is not made up";
  // Far behind, the frames in between are due already.
  BinkGoto(bink, 1, 0);
  OS_OnFramePresented();
  OS_OnFramePresented();
  OS_OnFramePresented();
  OS_OnFramePresented();
  // Four steps are two movie frames' time, so the current frame is due and already late enough to
  // be skipped.
  EXPECT_EQ(BinkWait(bink), 0);
  EXPECT_EQ(BinkShouldSkip(bink), 1);
  BinkClose(bink);
}

TEST_F(VideoKitTest, TracksPlayThroughTheMixerWithTheirOwnVolume) {
  StartAudio();
  moviebake::Options o;
  o.frames = 30;
  HBINK bink = Open(o);
  ASSERT_NE(bink, nullptr);
  BinkSetVolume(bink, 12, 0);
  Play(bink, 30);
  BinkClose(bink);
  std::vector<s16> mix = Mix();
  ASSERT_GT(mix.size(), 32000u / 4);
  // 1000 is even, so the cut starts on a left sample. The 8000 values are 4000 per channel, an
  // eighth of a second at 32000 Hz.
  std::vector<s16> body(mix.begin() + 1000, mix.begin() + 1000 + 8000);  // left channel, after the start
  const f64 track0 = Tone(body, 2, moviebake::ToneHz(0), 32000), track12 = Tone(body, 2, moviebake::ToneHz(1), 32000);
  EXPECT_GT(track0, 1000.0);
  // The limit is relative, because a finite run always picks up a little of other frequencies: if
  // track 0 measures 5000, track 12 must stay under 100.
  EXPECT_LT(track12, track0 / 50) << "track 12 is muted";
}

TEST_F(VideoKitTest, BothTracksSoundAtFullVolume) {
  StartAudio();
  moviebake::Options o;
  o.frames = 30;
  HBINK bink = Open(o);
  ASSERT_NE(bink, nullptr);
  Play(bink, 30);
  BinkClose(bink);
  std::vector<s16> mix = Mix();
  // The cut below ends at value 9000, so a shorter recording must stop the test here.
  ASSERT_GT(mix.size(), 9000u);
  std::vector<s16> body(mix.begin() + 1000, mix.begin() + 9000);
  EXPECT_GT(Tone(body, 2, moviebake::ToneHz(0), 32000), 1000.0);
  EXPECT_GT(Tone(body, 2, moviebake::ToneHz(1), 32000), 1000.0);
}

}  // namespace

namespace {

// The sample disc's boot movies open in both forms, run half a second and
// decode to their last frame.
TEST(SampleDiscMovies, EveryBootMovieOpens) {
  ASSERT_TRUE(DVD_SetRoot((SourceTree() / "disc").c_str())) << SourceTree() / "disc";
  BinkSetMemory(nullptr, nullptr);
  for (const char* name : {"tavmor", "bink", "havok", "logo", "bnk_kvo_intro"}) {
    for (const char* suffix : {".bik", "_w.bik"}) {
      const std::string path = std::string("fmv/") + name + suffix;
      HBINK bink = BinkOpen(path.c_str(), 0x304400);
      ASSERT_NE(bink, nullptr) << path;
      // Says that the movie lasts half a second without fixing its rate: 15 frames at 30/1 give 2
      // * 15 * 1 = 30.
      EXPECT_EQ(2 * bink->Frames * bink->FrameRateDiv, bink->FrameRate) << path;
      EXPECT_EQ(bink->Height, 96u) << path;
      // Frames count from 1, so Frames itself is the last one. Decoding it also exercises the
      // frames it builds on.
      BinkGoto(bink, bink->Frames, 0);
      EXPECT_EQ(BinkDoFrame(bink), 1) << path;
      BinkClose(bink);
    }
  }
  // Takes the sample disc away again, as the root is shared by the whole process.
  DVD_SetRoot(nullptr);
}

}  // namespace
