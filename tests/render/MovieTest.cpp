/*
 * Bakes small Bink movies, puts them on a temporary disc and plays them through Movie_New,
 * checking the picture shown, the done state, the volume, pauses, skips, drive errors and language
 * tracks. The fixture holds one movie, and its Frame() plays the owner's part: collect finished
 * reads, then Update, then Render. Movies are added before the disc is mounted, and the drive's
 * state is set by hand with DVD_SetDriveStatus to make reads fail or wait. Much of the checking
 * reads the fields of MovieWII directly, so a change to how they count or when they are set shows
 * up here.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/DebugPrint.h"
#include "data/IopStreamer.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "platform/Input.h"
#include "platform/StreamThread.h"
#include "platform/SystemLayer.h"
#include "render/Movie.h"
#include "sdk/audio/AudioKit.h"
#include "sdk/audio/FMOD.h"
#include "sdk/dvd/DVD.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/render/GLTestUtil.h"
#include "tools/kit/MovieBake.h"

namespace {

// What the DVD error callback was told, in order. It is a global because the callback is a plain
// function; SetUp empties it for each test.
std::vector<int> gStatuses;
void NoteStatus(int status, void*) { gStatuses.push_back(status); }

class MovieTest : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    OS_SetFixedStep(true);
    gStatuses.clear();
    Movie_ResetForTests();
    CMovie::SetDVDErrorCB(NoteStatus, nullptr);
  }
  // The movie goes first, while the streamer, the read threads and the disc it reads from still
  // stand; these then go in the reverse of the order Mount made them. A test that deletes the
  // movie itself must set it to null, or it is deleted twice. The drive status and the fixed step
  // are global, so both are put back.
  void TearDown() override {
    delete movie;
    CMovie::SetDVDErrorCB(nullptr, nullptr);
    Movie_ResetForTests();
    delete streamer;
    if (threads) CDVD_Destroy();
    if (mounted) DiscLayer_Destroy();
    DVD_SetDriveStatus(0);
    OS_SetFixedStep(false);
    GLLayer::TearDown();
  }
  // A failed build leaves only this helper, as a gtest ASSERT does; the test body goes on without
  // the file.
  void AddMovie(const char* path, const moviebake::Options& o) {
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(moviebake::Build(o, &bytes, &error)) << error;
    disc.Add(path, std::string(bytes.begin(), bytes.end()));
  }
  // The streamer and its threads are needed only by movies that are read into a heap; the others
  // open without them.
  void Mount(bool withStreamer = false) {
    DiscLayer_Create(disc);
    mounted = true;
    if (withStreamer) {
      CDVD_Create(1, 0);
      threads = true;
      streamer = new IopStreamer;
    }
  }
  MovieWII* Wii() { return static_cast<MovieWII*>(movie); }
  // One frame of the movie's owner.
  void Frame(Input* input = nullptr, int allowCancel = 0) {
    OS_OnFramePresented();
    // Collecting before the update lets a movie whose read has just finished open in this same
    // frame.
    if (streamer) streamer->ReceiveRequests();
    movie->Update(input, 1.0f / 60, allowCancel);
    movie->Render();
  }
  // The picture the movie shows is frame `index` (from 0) of the generator.
  void ExpectShows(const moviebake::Options& o, u32 index) {
    // Only the luma plane is compared, as one run of want.y.size() bytes, so its rows must lie one
    // after another without padding.
    const BINKFRAMEBUFFERS& fb = Wii()->textures.frameBuffers;
    // This FrameNum picks one of the decoder's picture buffers; it is not the movie's frame
    // counter of the same name.
    const u8* y = static_cast<const u8*>(fb.Frames[fb.FrameNum].YPlane.Buffer);
    ASSERT_NE(y, nullptr);
    moviefile::Picture want = moviebake::Frame(o, index);
    EXPECT_EQ(std::vector<u8>(y, y + want.y.size()), want.y) << "frame " << index + 1;
  }

  TempDisc disc;
  // They tell TearDown which parts Mount has set up.
  bool mounted = false, threads = false;
  IopStreamer* streamer = nullptr;
  CMovie* movie = nullptr;
};

TEST_F(MovieTest, SixFramesShowInOrderOnePerFrameThenDone) {
  moviebake::Options o;
  AddMovie("fmv/six.bik", o);
  Mount();
  // The name carries no extension: the movie adds ".bik" to it, while AddMovie needs the full
  // path.
  movie = Movie_New("fmv/six", 64u, 48u, 0.0f, 0.0f, 11, 0);
  ASSERT_EQ(Wii()->opened, 1);
  Frame();  // the first render only marks itself
  ExpectShows(o, 0);
  // The second call shows picture 0 again, as the first did not move the movie on. From there each
  // call shows the next one, so the sixth call shows picture 4.
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(movie->isDone(), 0);
    Frame();
    ExpectShows(o, i);
  }
  // The counter starts at 1 and is already one past the picture on show: picture 4 is the fifth,
  // and the counter stands at 6.
  EXPECT_EQ(Wii()->movie->FrameNum, 6u);
  EXPECT_EQ(movie->isDone(), 1);
}

TEST_F(MovieTest, DrawsThePictureStretchedOverItsBox) {
  moviebake::Options o;
  AddMovie("fmv/card.bik", o);
  Mount();
  movie = Movie_New("fmv/card", 64u, 48u, 0.0f, 0.0f, 11, 0);
  PixelOrtho();
  // Two frames, since the first render draws nothing.
  Frame();
  Frame();
  GXFrame f = Grab();
  f.Dump("movie_card");
  // The first bar of the card is black, the white bar crosses it on frame 1.
  EXPECT_FALSE(f.IsBlack(4, 470));
}

// The voice volume runs from 0 to 1 on both tracks the movie plays: a
// script's 2 or 1e11 is full volume, never louder, and below 0 is silence.
TEST_F(MovieTest, TheVoiceVolumeIsHeldFromZeroToOne) {
  // FMOD takes its memory from this block, so the block has to outlive the movie's voices and the
  // event system, and FMOD has to let go of it before the test returns.
  std::vector<u8> block(0x100000);
  ASSERT_EQ(FMOD_Memory_Initialize(block.data(), s32(block.size()), nullptr, nullptr, nullptr, -1), FMOD_OK);
  FMOD::EventSystem* sounds = nullptr;
  ASSERT_EQ(FMOD_EventSystem_Create(&sounds), FMOD_OK);
  u32 extra[3] = {1, 1, 0};
  FMOD::System* mixer = nullptr;
  // A failed start is recorded in the else branch and not by an ASSERT, which would return past
  // the release and the memory reset at the end.
  if (sounds->init(32, 0, extra, 4) == FMOD_OK && sounds->getSystemObject(&mixer) == FMOD_OK) {
    AddMovie("fmv/voiced.bik", moviebake::Options());
    Mount();
    movie = Movie_New("fmv/voiced", 64u, 48u, 0.0f, 0.0f, 11, 0);
    EXPECT_EQ(Wii()->opened, 1);
    const struct { float given, heard; } cases[] = {{2.0f, 1.0f}, {1e11f, 1.0f}, {0.5f, 0.5f}, {-1.0f, 0.0f}};
    for (const auto& c : cases) {
      movie->SetVolume(c.given);
      std::vector<float> heard;
      // Any channel that is playing counts, so the list shows how many voices there are as well as
      // how loud each one is.
      for (s32 i = 0; i < audiokit::kVoices; ++i) {
        FMOD::Channel* voice = nullptr;
        bool playing = false;
        float volume = -1;
        if (mixer->getChannel(i, &voice) == FMOD_OK && voice->isPlaying(&playing) == FMOD_OK && playing &&
            voice->getVolume(&volume) == FMOD_OK)
          heard.push_back(volume);
      }
      // Exactly two playing voices are expected, also for -1: at volume 0 they must go on playing,
      // not stop.
      EXPECT_EQ(heard, std::vector<float>(2, c.heard)) << c.given;
    }
    // The movie's voices belong to the mixer, so the movie goes before the event system is
    // released.
    delete movie;
    movie = nullptr;
  } else {
    ADD_FAILURE() << "the audio kit does not start";
  }
  sounds->release();
  FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0);
}

// A size a script gives past what an int holds (1e11, NaN) is its nearest
// end, not the int's far edge a cast of it lands on.
TEST_F(MovieTest, ASizePastAnIntIsItsNearestEnd) {
  AddMovie("fmv/card.bik", moviebake::Options());
  Mount();
  const struct {
    float given;
    s32 kept;
  } cases[] = {{1e11f, INT_MAX}, {-1e11f, INT_MIN}, {640.5f, 640}};
  // 1e11 is past INT_MAX (2147483647) and is held there; 640.5 fits and just loses its fraction. A
  // cast of an out-of-range float is undefined in C++, so the limit has to be applied before the
  // cast.
  for (const auto& c : cases) {
    movie = Movie_New("fmv/card", c.given, c.given, 0, 0, 0, 11, nullptr);
    EXPECT_EQ(Wii()->width, c.kept) << c.given;
    EXPECT_EQ(Wii()->height, c.kept) << c.given;
    delete movie;
    movie = nullptr;
  }
}

TEST_F(MovieTest, SmallMovieWithAHeapIsReadIntoMemoryAndShowsTwoFramesLater) {
  moviebake::Options o;
  // The limit is 3.5 MiB, 3670016 bytes: a file one byte smaller is read whole into the heap, one
  // of exactly that size is streamed.
  o.padTo = 3670015;
  AddMovie("fmv/small.bik", o);
  // From here on `o` has the large file's padding, yet it still describes the small movie's
  // pictures below, because padding does not change them.
  o.padTo = 3670016;
  AddMovie("fmv/large.bik", o);
  Mount(true);
  Heap* heap = Heap_NewInMem2(8 << 20, "movie", 5);
  ASSERT_NE(heap, nullptr);
  CMovie* large = Movie_New("fmv/large", 64.0f, 48.0f, 0, 0, 0, 11, heap);
  EXPECT_EQ(static_cast<MovieWII*>(large)->fromMemory, 0);
  // The streamed movie is open as soon as it is made; the one read into memory has no Bink handle
  // until its read completes.
  EXPECT_NE(static_cast<MovieWII*>(large)->movie, nullptr);
  delete large;
  movie = Movie_New("fmv/small", 64.0f, 48.0f, 0, 0, 0, 11, heap);
  // There is no open movie to take the volume yet, so it is kept as pending until the second
  // frame.
  movie->SetVolume(0.5f);
  EXPECT_EQ(Wii()->fromMemory, 1);
  EXPECT_EQ(Wii()->movie, nullptr);
  EXPECT_EQ(Wii()->volumePending, 1);
  // The read completes at this frame's collection: the update opens the
  // movie and does nothing else, the render only marks its first call.
  Frame();
  ASSERT_EQ(Wii()->loaded, 1);
  ASSERT_NE(Wii()->movie, nullptr);
  EXPECT_EQ(Wii()->volumePending, 1);
  EXPECT_EQ(Wii()->firstRenderDone, 1);
  EXPECT_EQ(Wii()->movie->FrameNum, 1u);
  // The next frame applies the volume and draws the first picture.
  Frame();
  EXPECT_EQ(Wii()->volumePending, 0);
  EXPECT_EQ(Wii()->pendingVolume, 0.5f);
  ExpectShows(o, 0);
  EXPECT_EQ(Wii()->movie->FrameNum, 2u);
  EXPECT_EQ(Wii()->sizeFile, nullptr) << "the measuring file is closed";
  // The movie's file data lies in the heap, so the movie has to go before the heap does.
  delete movie;
  movie = nullptr;
  Heap_Delete(heap);
}

TEST_F(MovieTest, AMovieDeletedWhileTheStreamThreadHoldsItsReadNeverHearsOfIt) {
  moviebake::Options o;
  AddMovie("fmv/small.bik", o);
  Mount(true);
  Heap* heap = Heap_NewInMem2(8 << 20, "movie", 5);
  ASSERT_NE(heap, nullptr);
  // The level before the movie exists, to compare with once the abandoned read is over.
  const u32 used = heap->used;
  movie = Movie_New("fmv/small", 64.0f, 48.0f, 0, 0, 0, 11, heap);
  ASSERT_EQ(Wii()->fromMemory, 1);
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  streamWaitIdle();  // the thread takes the read and waits for the drive
  delete movie;
  movie = nullptr;
  // The capture starts after the delete, so it holds only what the late completion prints.
  OutputCapture out;
  // With the drive reading again the held read can finish, and the collections below deliver its
  // completion to a movie that is gone.
  DVD_SetDriveStatus(0);
  for (int i = 0; i < 3; ++i) streamer->ReceiveRequests();
  EXPECT_TRUE(streamer->isIdle(0));
  EXPECT_EQ(out.Take().find("BinkLoadedCB"), std::string::npos);
  EXPECT_EQ(heap->used, used) << "the read's buffer went with its completion";
  Heap_Delete(heap);
}

TEST_F(MovieTest, CancelFadesOverOneSecondThenReportsCancelled) {
  moviebake::Options o;
  // Long enough that the one-second fade, about 60 frames, ends well before the movie does.
  o.frames = 200;
  AddMovie("fmv/long.bik", o);
  Mount();
  movie = Movie_New("fmv/long", 64u, 48u, 0.0f, 0.0f, 11, 0);
  Input pad = {};
  pad.pressed = 0x00200000;  // B
  Frame(&pad, 0);
  EXPECT_EQ(Wii()->cancelled, 0) << "not while cancelling is refused";
  Frame(&pad, 1);
  EXPECT_EQ(Wii()->cancelled, 1);
  // The fade runs in the updates alone.
  Input idle = {};
  // Thirty updates of 1/60 s are half the fade, so the volume is near 0.5; the tolerance of 0.02
  // leaves room for one update more or less (1/60 is about 0.017).
  for (int i = 0; i < 30; ++i) movie->Update(&idle, 1.0f / 60, 1);
  EXPECT_NEAR(Wii()->pendingVolume, 0.5f, 0.02f);
  EXPECT_EQ(movie->isDone(), 0);
  for (int i = 0; i < 31 && !movie->isDone(); ++i) movie->Update(&idle, 1.0f / 60, 1);
  EXPECT_EQ(Wii()->pendingVolume, 0.0f);
  // 2 means cancelled, where 1 means played to the end.
  EXPECT_EQ(movie->isDone(), 2);
}

// B pressed again and again while a movie plays: the skip is said once, as
// its fade ends the movie; a movie shorter than the fade plays to its end,
// and its skip is never said.
TEST_F(MovieTest, ASkipIsSaidOnceWhenItEndsTheMovieAndNeverWhenTheMoviePlaysToItsEnd) {
  const struct {
    u32 frames;
    bool skipped;
  } cases[] = {{200, true}, {20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    moviebake::Options o;
    o.frames = c.frames;
    const std::string name = "fmv/m" + std::to_string(c.frames);
    AddMovie((name + ".bik").c_str(), o);
  }
  Mount();
  // The skip message is a debug print, and the switch is global, so its earlier state is put back
  // at the end.
  const bool was = DebugPrint_IsOn();
  DebugPrint_SetOn(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    movie = Movie_New(("fmv/m" + std::to_string(c.frames)).c_str(), 64u, 48u, 0.0f, 0.0f, 11, 0);
    OutputCapture out;
    Input pad = {}, idle = {};
    pad.pressed = 0x00200000;  // B
    int frames = 0;
    // B is down on frames 1, 9, 17 and so on, so presses keep arriving while the fade started on
    // frame 1 is running. The limit of 120 stops a movie that never ends.
    for (; frames < 120 && !movie->isDone(); ++frames) Frame(frames % 8 == 1 ? &pad : &idle, 1);
    const std::string log = out.Take();
    // Both movies report 2: once B is taken the result is "cancelled", even if the last picture
    // comes before the fade is over.
    EXPECT_EQ(movie->isDone(), 2);
    const size_t said = log.find("is skipped");
    if (c.skipped) {
      EXPECT_NE(said, std::string::npos) << log;
      EXPECT_EQ(log.find("is skipped", said + 1), std::string::npos) << "said once: " << log;
      // The long movie was cut off by the fade; the 20-frame one below reaches its last frame
      // first.
      EXPECT_LT(Wii()->movie->FrameNum, c.frames);
      EXPECT_NEAR(frames, 62, 2) << "a second after the first B";
    } else {
      EXPECT_EQ(said, std::string::npos) << log;
      EXPECT_EQ(Wii()->movie->FrameNum, c.frames);
    }
    delete movie;
    movie = nullptr;
  }
  DebugPrint_SetOn(was);
}

TEST_F(MovieTest, PausesNestAndTheVolumeReturnsOnceTheDriveReads) {
  moviebake::Options o;
  o.frames = 60;
  AddMovie("fmv/long.bik", o);
  Mount();
  movie = Movie_New("fmv/long", 64u, 48u, 0.0f, 0.0f, 11, 0);
  Frame();
  Frame();
  movie->SetVolume(0.7f);
  movie->Pause(1);
  movie->Pause(1);
  // Two pauses and one resume leave one pause standing, so the movie must not move.
  movie->Pause(0);
  const u32 at = Wii()->movie->FrameNum;
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(Wii()->movie->FrameNum, at) << "still paused";
  EXPECT_EQ(Wii()->pendingVolume, 0.0f);
  // The drive fails before the last resume, so the resume finds it in error and has to hold the
  // volume back.
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  movie->Pause(0);
  Frame();
  EXPECT_EQ(Wii()->resumeCheck, 1) << "the volume waits for the drive";
  DVD_SetDriveStatus(0);
  for (int i = 0; i < 3 && Wii()->resumeCheck; ++i) Frame();
  EXPECT_EQ(Wii()->resumeCheck, 0);
  // The volume expected back is 1, not the 0.7 given before the pauses.
  EXPECT_EQ(Wii()->pendingVolume, 1.0f);
  Frame();
  Frame();
  EXPECT_GT(Wii()->movie->FrameNum, at);
}

TEST_F(MovieTest, ReadErrorReportsTheDriveAndReopensAtTheSavedFrame) {
  moviebake::Options o;
  o.frames = 20;
  o.keyEvery = 8;
  AddMovie("fmv/long.bik", o);
  Mount();
  movie = Movie_New("fmv/long", 64u, 48u, 0.0f, 0.0f, 11, 0);
  for (int i = 0; i < 4; ++i) Frame();
  // Four calls leave the counter at 4, so after the reopening picture 3, the fourth, is the first
  // to show.
  const u32 at = Wii()->movie->FrameNum;
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  Frame();
  Frame();
  // The error is reported on every frame it lasts, not just when it begins.
  EXPECT_EQ(gStatuses, (std::vector<int>{DVD_STATE_NO_DISK, DVD_STATE_NO_DISK}));
  EXPECT_EQ(ContentMgr::mErrorCode.load(), DVD_STATE_NO_DISK);
  EXPECT_EQ(Wii()->savedFrame, at);
  DVD_SetDriveStatus(0);
  Frame();
  EXPECT_EQ(gStatuses.back(), 0);
  ASSERT_NE(Wii()->movie, nullptr);
  // The Bink handle was opened anew, so the old read error is gone.
  EXPECT_EQ(Wii()->movie->ReadError, 0);
  ExpectShows(o, at - 1);
  Frame();
  Frame();
  ExpectShows(o, at);
}

TEST_F(MovieTest, AMovieThatCannotOpenIsQuietThenDoneOnceTheDriveReads) {
  Mount();
  CMovie::SetDVDErrorCB(nullptr, nullptr);  // the mode machine has not installed its own yet
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  {
    OutputCapture quiet;
    movie = Movie_New("fmv/missing", 64u, 48u, 0.0f, 0.0f, 11, 0);
  }
  EXPECT_EQ(Wii()->openFailed, 1);
  EXPECT_EQ(movie->isDone(), 0) << "with the drive in error its owner may start it again";
  // A movie that did not open takes no pause, so its count stays 0.
  movie->Pause(1);
  EXPECT_EQ(Wii()->pauseCount, 0);
  GX_SetCallLog(TRUE);
  Frame();
  // No GXEnd means that no primitive was drawn.
  EXPECT_EQ(Calls("GXEnd"), 0u);
  // The drive reads: the file itself is missing and will never open.
  DVD_SetDriveStatus(0);
  OutputCapture said;
  EXPECT_EQ(movie->isDone(), 1);
  EXPECT_EQ(movie->isDone(), 1);
  const std::string text = said.Take();
  EXPECT_NE(text.find("'fmv/missing.bik' cannot be opened"), std::string::npos) << text;
  // First and last match at the same place means one message. Both would also be equal if there
  // were none, which the check before rules out.
  EXPECT_EQ(text.find("cannot be opened"), text.rfind("cannot be opened")) << "said once";
}

TEST_F(MovieTest, WideScreenAddsTheWideSuffix) {
  moviebake::Options o;
  o.frames = 2;
  // Only the wide file is on the disc, so an open movie proves that the suffix was used.
  AddMovie("fmv/logo_w.bik", o);
  Mount();
  const s32 wide = Brashwing_isWideScreen;
  Brashwing_isWideScreen = 1;
  movie = Movie_New("fmv/logo", 64u, 48u, 0.0f, 0.0f, 11, 1);
  // The flag is global and matters only while the movie is made, so it is put back before any
  // check can end the test.
  Brashwing_isWideScreen = wide;
  EXPECT_STREQ(Wii()->path, "fmv/logo_w.bik");
  EXPECT_NE(Wii()->movie, nullptr);
}

// The language's track the game plays that a movie made with language
// tracks lacks is said once for the file, however often it opens; a movie
// with only the track every language hears, or no sound, is made so.
TEST_F(MovieTest, ALanguagesTrackTheMovieLacksIsSaidOnceForTheFile) {
  // A language's track is its number plus one: language 11 needs track 12, language 2 needs track
  // 3. Track 0 is the shared one, and a movie with only that track, or with none, gives no
  // message.
  const struct {
    const char* what;
    std::vector<u32> tracks;
    int language;
    std::string says;
  } cases[] = {
      {"both tracks", {0, 12}, 11, ""},
      {"no sound at all", {}, 11, ""},
      {"only the shared track", {0}, 11, ""},
      {"only the language's", {12}, 11, ""},
      {"another language's",
       {0, 12},
       2,
       "Movie: 'fmv/m4.bik' has no sound track 3, the language's; it plays without it\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    moviebake::Options o;
    o.frames = 2;
    o.tracks = c.tracks;
    // Each case has its own file, because the message is given once per file and one case would
    // silence the next.
    AddMovie(("fmv/m" + std::to_string(n++) + ".bik").c_str(), o);
  }
  Mount();
  n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "fmv/m" + std::to_string(n++);
    OutputCapture out;
    // The same file is opened twice under one capture, so a repeated message would show.
    for (int i = 0; i < 2; ++i) {
      delete movie;
      movie = Movie_New(name.c_str(), 64u, 48u, 0.0f, 0.0f, c.language, 0);
      ASSERT_NE(Wii()->movie, nullptr);
    }
    EXPECT_EQ(out.Take(), c.says);
  }
}

}  // namespace
