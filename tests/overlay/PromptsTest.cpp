// The overlay descriptor in both forms, the HUD notifications, the continue
// prompt's blink, movies and the subtitle manager.
#include <cstring>
#include <string>
#include <vector>

#include "core/Singleton.h"
#include "data/BlockHeap.h"
#include "entity/DescMgr.h"
#include "overlay/EffectDesc.h"
#include "overlay/OverlayDesc.h"
#include "overlay/OverlayScreen.h"
#include "overlay/OverlayServices.h"
#include "overlay/SubtitleMgr.h"
#include "render/Movie.h"
#include "render/RenderMgr.h"
#include "render/TexRomStr.h"
#include "sound/SoundMgr.h"
#include "tests/anim/DescRig.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/overlay/OverlayRig.h"

namespace prompts_test {

using namespace overlay_rig;

class OverlayDescTest : public DescRig {
 protected:
  // Both record types are registered before a test reads any XML, since the tests use descriptors
  // of either type.
  void SetUp() override {
    DescRig::SetUp();
    OverlayDesc_Register();
    EffectDesc_Register();
  }
  // The first argument is the record's name and the second its type. The one identifier serves for
  // both because these records are named "overlay"; a record under another name has to be looked
  // up directly.
  const OverlayDesc* Find() {
    return static_cast<const OverlayDesc*>(DescMgr::FindID(int(OVERLAYDESC_TYPE_ID), int(OVERLAYDESC_TYPE_ID)));
  }
};

TEST_F(OverlayDescTest, ThePromptColourIsScaledOnceHoweverOftenFixupsRun) {
  const char xml[] =
      "<descriptors><overlay name=\"overlay\"><continueprompt color=\"255 128 0\" alpha=\"255\"/>"
      "<subtitles align=\"left\"/><cursortexture texture=\"a\"/><cursortexture texture=\"b\"/></overlay>"
      "</descriptors>";
  {
    OutputCapture quiet;
    // The size leaves out the terminating zero, which sizeof counts for an array.
    DescMgr::AddXML(xml, int(sizeof xml - 1), 1);
    DescMgr::Fixup();
    // The second run must leave the scaled values alone: alpha goes from 255 to 1, and dividing
    // again would make it about 0.0039. Green shows the scale itself, 128 / 255 = 0.5019608.
    DescMgr::Fixup();
  }
  const OverlayDesc* d = Find();
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->continueprompt.color[0], 1.0f);
  EXPECT_FLOAT_EQ(d->continueprompt.color[1], 0.5019608f);
  EXPECT_EQ(float(d->continueprompt.color[2]), 0.0f);
  EXPECT_FLOAT_EQ(d->continueprompt.alpha, 1.0f);
  EXPECT_EQ(u32(d->numCursorTextures), 2u);
  EXPECT_EQ(u32(d->cursortexture[1].texture), Id("b"));
  // A record read again in its place is a new record and is scaled again.
  {
    OutputCapture quiet;
    // Reading the XML again puts 255 back into the record. If the note that it was scaled outlived
    // the old contents, this fixup would pass it over and alpha would stay 255.
    DescMgr::AddXML(xml, int(sizeof xml - 1), 1);
    DescMgr::Fixup();
  }
  EXPECT_FLOAT_EQ(Find()->continueprompt.alpha, 1.0f);
}

TEST_F(OverlayDescTest, TheDefaultsAreTheRecordsOfAnEmptyElement) {
  const char xml[] = "<descriptors><overlay name=\"overlay\"/></descriptors>";
  {
    OutputCapture quiet;
    DescMgr::AddXML(xml, int(sizeof xml - 1), 1);
  }
  const OverlayDesc* d = Find();
  ASSERT_NE(d, nullptr);
  OverlayDesc defaults;
  OverlayDesc_Defaults(&defaults);
  // This compares whole records byte by byte, so OverlayDesc_Defaults has to fill the entire
  // struct, which starts here uninitialised. A field given a default in only one of the two places
  // fails here.
  EXPECT_EQ(std::memcmp(d, &defaults, sizeof defaults), 0);
  // Fixed values guard against both sources being changed together, which the comparison above
  // would not notice. No fixup has run, so the prompt's colour and alpha are still on the scale of
  // 255.
  const struct {
    const char* field;
    float value, expected;
  } kCases[] = {
      {"fading.inrate", d->fading.inrate, 2},
      {"fading.outrate", d->fading.outrate, -2},
      {"fading.fulltime", d->fading.fulltime, 0.5f},
      {"camswtichfadingtime", d->camswtichfadingtime, 0.4f},
      {"interacttext.size", d->interacttext.size, 1},
      {"interacttext.width", d->interacttext.width, 0.2f},
      {"subtitles.y", d->subtitles.y, 0.24f},
      {"subtitles.spacing", d->subtitles.spacing, 0.04f},
      {"continueprompt.alpha", d->continueprompt.alpha, 255},
      {"continueprompt.color", d->continueprompt.color[2], 255},
      {"centerscalewidth", d->centerscalewidth, 1},
      {"3dcursor.ypos", d->cursor3d.ypos, -3.395f},
      {"3dcursor.height", d->cursor3d.height, 3.62f},
      {"cursor.size", d->cursor.size, 0.05f},
      {"cursor.safeframey", d->cursor.safeframey, 0.1f},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.value, c.expected) << c.field;
  EXPECT_EQ(u32(d->subtitles.align), u32(OVERLAY_ALIGN_CENTRE_ID));
  EXPECT_EQ(u32(d->enabletitlebackground), 1u);
  EXPECT_EQ(u32(d->enabletitlecenter), 1u);
}

// The flags are separate bits, 1, 2 and 4. An identifier that matches none gets 1, the same as the
// centre, so a misspelt alignment centres the text and gives no error.
TEST(OverlayAlign, IdentifiersGiveTheirFlagsAndAnyOtherCentres) {
  EXPECT_EQ(OverlayDesc_AlignFlag(OVERLAY_ALIGN_CENTRE_ID), 1);
  EXPECT_EQ(OverlayDesc_AlignFlag(0x35D3B237), 2);
  EXPECT_EQ(OverlayDesc_AlignFlag(OVERLAY_ALIGN_RIGHT_ID), 4);
  EXPECT_EQ(OverlayDesc_AlignFlag(0x12345678), 1);
}

TEST(EffectNames, NamesAndIdsRoundTripAndOthersAreRefused) {
  // EffectIDToName writes into the caller's buffer without being told its size, so each name with
  // its terminator has to fit in these 16 bytes.
  char name[16];
  for (int id = 1; id <= 7; ++id) {
    EffectIDToName(id, name);
    EXPECT_EQ(EffectNameToID(name), id) << name;
  }
  // The match is exact: "bloom" names a type, but with a blank behind it the answer is -1. That
  // value lies outside the valid ids 1 to 7.
  for (const char* other : {"Blur", "", "bloom ", "none"}) EXPECT_EQ(EffectNameToID(other), -1) << other;
}

TEST_F(OverlayDescTest, AnEffectRecordReadsItsNamedType) {
  const char xml[] =
      "<descriptors><effect name=\"gel\"><type type=\"gel\" technique=\"3\"/><strength strength=\"2\"/>"
      "<fadecolor g=\"0.5\"/></effect></descriptors>";
  {
    OutputCapture quiet;
    DescMgr::AddXML(xml, int(sizeof xml - 1), 1);
  }
  // The lookup goes by the record's name, which here happens to be the same word as its effect
  // type. The type itself is stored as a number, translated from the word in the XML.
  const auto* e = static_cast<const EffectDesc*>(DescMgr::FindID(int(Id("gel")), int(EFFECTDESC_TYPE_ID)));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(s32(e->type), EFFECT_GEL);
  EXPECT_EQ(s32(e->technique), 3);
  EXPECT_EQ(float(e->strength), 2.0f);
  EXPECT_EQ(float(e->fadecolor[1]), 0.5f);
}

// Each type's record from XML, written into a binary file under another
// name, reads back as the same bytes.
TEST_F(OverlayDescTest, XMLAndBinaryGiveTheSameBytes) {
  const struct {
    const char* xml;
    const char* name;
    u32 type, size;
  } kCases[] = {
      {"<effect name=\"e\"><type type=\"bloom\" technique=\"1\"/><color r=\"0.25\"/></effect>", "e", EFFECTDESC_TYPE_ID,
       sizeof(EffectDesc)},
      {"<gammaramp name=\"g\"><params gamma=\"1.5\" blue=\"-0.5\"/></gammaramp>", "g", GAMMARAMPDESC_TYPE_ID,
       sizeof(GammaRampDesc)},
      {"<overlay name=\"o\"><loadicon texture=\"spin\"/><titlecentertexture name=\"c1\"/></overlay>", "o",
       OVERLAYDESC_TYPE_ID, sizeof(OverlayDesc)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string xml = std::string("<descriptors>") + c.xml + "</descriptors>";
    // The copy needs a name of its own, or the lookup below could return the XML record and
    // compare it with itself.
    const std::string copyName = std::string(c.name) + "_bin";
    {
      OutputCapture quiet;
      DescMgr::AddXML(xml.c_str(), int(xml.size()), 1);
    }
    const void* fromXml = DescMgr::FindID(int(Id(c.name)), int(c.type));
    ASSERT_NE(fromXml, nullptr);
    ImageBuilder file;
    // The words after the magic are the name identifier, the type and three zeros; then come the
    // record's size and its bytes. The image is built from the record in memory, so both must
    // share one layout.
    file.U32(DescMgr::BINARY_MAGIC).U32(Id(copyName.c_str())).U32(c.type).U32(0).U32(0).U32(0);
    file.U32(c.size).Bytes(fromXml, c.size);
    DescMgr::LoadFile(reinterpret_cast<const char*>(file.Data()), int(file.Size()));
    const void* fromBinary = DescMgr::FindID(int(Id(copyName.c_str())), int(c.type));
    ASSERT_NE(fromBinary, nullptr);
    // The XML record's pointer is used after the binary file is loaded, so loading must not move
    // the records already held.
    EXPECT_EQ(std::memcmp(fromXml, fromBinary, c.size), 0);
  }
}

class PromptsRig : public OverlayRig {
 protected:
  // The records and one frame take the overlay from its start state to the normal one, where each
  // of these tests begins. The two script functions write into gNotes, so a test can count the
  // callbacks and see their arguments.
  void SetUp() override {
    OverlayRig::SetUp();
    Loaded();
    Frames(1);
    LoadScript(
        "function note1() ovl_note(1) end\n"
        "function hud(v) ovl_note(v) end\n");
  }
  // The subtitle manager and its script class go before the rig below them is taken down; the
  // movie code's own state is reset last.
  void TearDown() override {
    SubtitleMgr::Destroy();
    SubtitleMgr::DestroyTarnikClass();
    OverlayRig::TearDown();
    Movie_ResetForTests();
  }
  void Run(const std::string& call) { RunScript(call); }
  // Null both when there is no movie and when the movie is of another class, so a test against
  // null covers both.
  MovieWII* Wii() { return dynamic_cast<MovieWII*>(overlay->mpMovie); }
  // Gives write access to the overlay's own record, so tests can set short times. The pointer is
  // null until the records are loaded, which SetUp has seen to.
  OverlayDesc& Desc() { return *static_cast<OverlayDesc*>(overlay->mpOverlayDesc); }
};

TEST_F(PromptsRig, SetHUDQueuesItsFunctionOnlyWhenTheModeChanges) {
  // The two functions are the game's, known only by their identifiers.
  const VM::VarType* hud = VM::GetVar(Id("hud"));
  ASSERT_NE(hud, nullptr);
  VM::SetVar(0xE21088A0, hud);
  VM::SetVar(0x74879A8A, hud);
  LoadScript("function other(v) ovl_note(100 + v) end\n");
  VM::SetVar(0x74879A8A, VM::GetVar(Id("other")));
  // The first call enters mode 1 and queues 5. The second finds the mode unchanged and queues
  // nothing, so 6 is lost. The third changes to mode 2, whose function adds 100, and gives 107.
  Overlay::SetHUD(1, 5);
  Overlay::SetHUD(1, 6);
  Overlay::SetHUD(2, 7);
  // SetHUD only queues its calls; without this nothing would have been noted yet.
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gNotes, std::vector<int>({5, 107}));
}

TEST_F(PromptsRig, TheContinueTextIsFullThenBlinksOutAndBack) {
  Desc().continueprompt.alpha = 1;
  Desc().continueprompt.staytime = 2;
  Desc().continueprompt.fadetime = 1;
  // One round is the stay time plus the fade time, 2 + 1 = 3 seconds. The fade time covers both
  // ways, half a second out and half a second back: a quarter second in, alpha is 0.5, at 2.5 it
  // is 0, and at 3 it is full again. The quarters are exact in binary.
  const struct { float time, alpha; } kCases[] = {{0, 1}, {2, 1}, {2.25f, 0.5f}, {2.5f, 0}, {2.75f, 0.5f}, {3, 1}};
  for (const auto& c : kCases) {
    overlay->mfTime = c.time;
    EXPECT_FLOAT_EQ(overlay->ContinueTextAlpha(), c.alpha) << c.time;
  }
  overlay->mfTime = 3.125f;
  // The call changes state as well as answering: past the 3 second round it sets the clock to 0,
  // not to the 0.125 left over.
  overlay->ContinueTextAlpha();
  EXPECT_EQ(overlay->mfTime, 0.0f) << "the clock starts again after a blink";
}

TEST_F(PromptsRig, AFullScreenMovieNeedsTheMenuStateAndAPlacedOneKeepsItsPlacement) {
  // Eleven arguments, the last true: full screen, which state 1 cannot play.
  Run("overlay:playmovie(\"fmv/missing\", note1, 0, 0.25, 0.5, 2, 0.5, 0.25, 3, 'none', true)");
  // The movie is refused, but its placement is still taken over; the next call relies on that.
  EXPECT_EQ(overlay->mpMovie, nullptr);
  // Three: placed where the last placement said.
  Run("overlay:playmovie(\"fmv/missing\", note1, 0)");
  ASSERT_NE(Wii(), nullptr);
  // The placement is given as fractions of a 640 by 480 screen: 0.25 * 640 = 160, 0.5 * 480 = 240,
  // 0.5 * 640 = 320 and 0.25 * 480 = 120. The depth 2 and the layer 3 are taken as they are.
  EXPECT_EQ(Wii()->x, 160.0f);
  EXPECT_EQ(Wii()->y, 240.0f);
  EXPECT_EQ(Wii()->width, 320);
  EXPECT_EQ(Wii()->height, 120);
  EXPECT_EQ(Wii()->z, 2.0f);
  EXPECT_EQ(overlay->miMovieLayer, 3);
  // A placed movie does not count as playing here; only a full-screen one gives 1.
  EXPECT_EQ(overlay->IsMoviePlaying(), 0);
  EXPECT_STREQ(overlay->macMovieFile, "fmv/missing") << "the name is the overlay's own copy";
}

// A full-screen movie asked for where none plays (a mission in play) is said
// once at the call, by its name; one that starts, or a placed one, is not.
TEST_F(PromptsRig, AFullScreenMovieThatCannotStartIsSaidOnceAtTheCallByItsName) {
  checkHeap_ = false;  // a movie in the menu stops every sound, which makes the sound manager
  // The menu case starts a full-screen movie, which is refused without this heap.
  ASSERT_NE(BlockHeap::Create(1024), nullptr);
  const char* const line =
      "overlaytest.ds:2: in function 'movie_call': overlay:playmovie - the full-screen movie 'fmv/logo' plays only in "
      "the game lock (overlay:entergamelock) or a menu (overlay:runuser); nothing starts and its callback never comes.";
  // The last argument decides: true and the number 1 both ask for full screen, while false or
  // leaving it out gives a placed movie, which starts in the normal state.
  const struct {
    int state;
    const char* call;
    bool starts, said;
  } cases[] = {
      {OVERLAY_STATE_NORMAL, "overlay:playmovie(\"fmv/logo\", note1, 0, 0, 0, 0, 1, 1, 5, 'none', true)", false, true},
      {OVERLAY_STATE_NORMAL, "overlay:playmovie(\"fmv/logo\", note1, 0, 0, 0, 0, 1, 1, 5, 'none', 1)", false, true},
      {OVERLAY_STATE_NORMAL, "overlay:playmovie(\"fmv/logo\", note1, 0, 0, 0, 0, 1, 1, 5, 'none', false)", true, false},
      {OVERLAY_STATE_NORMAL, "overlay:playmovie(\"fmv/logo\", note1, 0)", true, false},
      {OVERLAY_STATE_MENU, "overlay:playmovie(\"fmv/logo\", note1, 0, 0, 0, 0, 1, 1, 5, 'none', true)", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + ": " + c.call);
    overlay->miState = c.state;
    LoadScript((std::string("function movie_call()\n  ") + c.call + "\nend\n").c_str());
    DScriptMgr::ForgetFaultsSaid();  // the cases share their script's name and line
    std::string said;
    {
      OutputCapture out;
      // The function is called twice, so that a message repeated at every call would show up in
      // the search below.
      for (int i = 0; i < 2; ++i) DScriptMgr::Call(Id("movie_call"), 0, VM::GetSafeStackIndex());
      said = out.Take();
    }
    EXPECT_EQ(overlay->mpMovie != nullptr, c.starts);
    const size_t at = said.find(line);
    EXPECT_EQ(at != std::string::npos, c.said) << said;
    if (at != std::string::npos) {
      EXPECT_EQ(said.find("full-screen movie", at + std::strlen(line)), std::string::npos) << "once";
    }
    // Takes the movie away and clears the windowed flag by hand, so that the next case starts with
    // nothing playing. No frame runs in between, so no end callback is involved.
    delete overlay->mpMovie;
    overlay->mpMovie = nullptr;
    overlay->mnMovieWindowed = 0;
  }
  overlay->miState = OVERLAY_STATE_NORMAL;
  BlockHeap::Destroy();
  // The sound manager exists only if a movie has stopped the sounds, hence the test before it is
  // destroyed.
  if (Ostvale::Sound::Sounds::m_instance) Ostvale::Sound::Sounds::DestroySingleton();
}

TEST_F(PromptsRig, AFullScreenMovieInTheMenuPausesByTheMenuAndHidesTheLayers) {
  checkHeap_ = false;  // see below
  overlay->miState = OVERLAY_STATE_MENU;
  overlay->mnPauseGame = 1;
  ASSERT_NE(BlockHeap::Create(1024), nullptr);
  Run("overlay:playmovie(\"fmv/missing\", note1, 0, 0, 0, 0, 1, 1, 0, 'none', true)");
  ASSERT_NE(overlay->mpMovie, nullptr);
  EXPECT_EQ(overlay->IsMoviePlaying(), 1);
  // With a full-screen movie in the menu, the answer still follows mnPauseGame: 1 here, and 0 as
  // soon as the field is cleared.
  EXPECT_EQ(overlay->IsPaused(), 1);
  overlay->mnPauseGame = 0;
  EXPECT_EQ(overlay->IsPaused(), 0);
  // Set to zero so that the count below holds only what this one Render queues.
  RenderMgr_pSingleton->poolCount = 0;
  overlay->Render();
  // Not a layer: only the movie, and that not while its read has failed.
  EXPECT_EQ(RenderMgr_pSingleton->poolCount, 0u);
  // The movie goes before the heap, which a full-screen movie cannot do without.
  delete overlay->mpMovie;
  overlay->mpMovie = nullptr;
  BlockHeap::Destroy();
  if (Ostvale::Sound::Sounds::m_instance) Ostvale::Sound::Sounds::DestroySingleton();
}

// The title's bands go under the fade (bin 13, drawn before it) while the
// title runs, and over it (bin 15, ahead of the centre) while its world loads
// and fades in behind it.
TEST_F(PromptsRig, TheTitlesBandsGoOverTheFadeOnlyWhenAsked) {
  // Ready textures of nobody's stream: static, so that they free nothing.
  TexRomStr textures[3] = {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
  for (TexRomStr& texture : textures) texture.flags = SDE_READY | SDE_STATIC;
  // The textures are only lent to the overlay; they live in this function's frame.
  overlay->mpTexTop = &textures[0], overlay->mpTexBottom = &textures[1], overlay->mpTexCenter = &textures[2];
  ObjBin* under = RenderMgr_pSingleton->bins[13];
  ObjBin* over = RenderMgr_pSingleton->bins[15];
  struct Case {
    int overFade;
    std::vector<RenderCB> under, over;
  };
  const Case cases[] = {
      {0, {Overlay::RenderTitleBackgroundCB}, {Overlay::RenderTitleCenterCB}},
      {1, {}, {Overlay::RenderTitleBackgroundCB, Overlay::RenderTitleCenterCB}},
  };
  for (const Case& c : cases) {
    // The bins may already hold entries, so only those added from these counts on are compared.
    const s32 underFrom = under->count, overFrom = over->count;
    overlay->RenderTitle(1, c.overFade);
    std::vector<RenderCB> queuedUnder, queuedOver;
    for (s32 i = underFrom; i < under->count; ++i) queuedUnder.push_back(under->list[i]->fn);
    for (s32 i = overFrom; i < over->count; ++i) queuedOver.push_back(over->list[i]->fn);
    // Comparing whole vectors checks the order too: with the bands over the fade, the background
    // must be queued ahead of the centre, or it would cover it.
    EXPECT_EQ(queuedUnder, c.under) << "over the fade: " << c.overFade;
    EXPECT_EQ(queuedOver, c.over) << "over the fade: " << c.overFade;
  }
  // The pointers are taken back before the local array ends, so that the overlay's teardown does
  // not reach dead textures.
  overlay->mpTexTop = overlay->mpTexBottom = overlay->mpTexCenter = nullptr;
}

TEST_F(PromptsRig, TheGameLockRefusesAFullScreenMovieWithoutItsHeap) {
  // A full-screen movie stops every sound, which makes the sound manager:
  // its first making in a process leaves the sound kit's lasting state.
  checkHeap_ = false;
  overlay->miState = OVERLAY_STATE_GAME_LOCK;
  // The state allows a full-screen movie and no block heap has been made, so the heap is what is
  // lacking. The count of pushed heaps must be the same afterwards: a refusal may not leave one
  // pushed.
  const int pushed = Mem_iPushed;
  Run("overlay:playmovie(\"fmv/missing\", note1, 0, 0, 0, 0, 1, 1, 0, 'none', true)");
  EXPECT_EQ(overlay->mpMovie, nullptr);
  EXPECT_EQ(Mem_iPushed, pushed);
  if (Ostvale::Sound::Sounds::m_instance) Ostvale::Sound::Sounds::DestroySingleton();
}

TEST_F(PromptsRig, TheEndCallbackRunsOnceAndAFailedReadRestartsDuringACondition) {
  Run("overlay:playmovie(\"fmv/missing\", note1, 0)");
  ASSERT_NE(Wii(), nullptr);
  // Both steps below rest on the failed read, so the test stops here if a file was found after
  // all.
  ASSERT_EQ(Wii()->openFailed, 1) << "no such file: the read failed";
  // During a condition the movie starts again from its beginning.
  overlay->SetSystemCondition(1);
  Wii()->cancelled = 7;  // a mark the new movie does not carry
  // The movie is replaced by a new object, not rewound, which is why the mark is gone. The end
  // callback has not run for the old one, as the single note at the end shows.
  Frames(1);
  ASSERT_NE(Wii(), nullptr);
  EXPECT_EQ(Wii()->cancelled, 0);
  // The condition is lifted first, because while it holds a movie whose read failed is started
  // again instead of ending.
  overlay->SetSystemCondition(0);
  overlay->mpMovie->Abort();
  // The abort takes effect in the next frame, which deletes the movie, clears the callback and
  // queues it to run once.
  Frames(1);
  EXPECT_EQ(overlay->mpMovie, nullptr);
  EXPECT_EQ(overlay->mpMovieEndCB, nullptr);
  Frames(2);
  EXPECT_EQ(gNotes, std::vector<int>({1}));
}

TEST_F(PromptsRig, AFullScreenMovieThatCannotOpenEndsAtOnceAndGivesThePictureBack) {
  checkHeap_ = false;  // the movie stops every sound, which makes the sound manager
  overlay->miState = OVERLAY_STATE_MENU;
  // The heap is made so that the movie gets past that requirement and fails only when its file is
  // opened.
  ASSERT_NE(BlockHeap::Create(1024), nullptr);
  Run("overlay:playmovie(\"fmv/missing\", note1, 0, 0, 0, 0, 1, 1, 0, 'none', true)");
  ASSERT_NE(Wii(), nullptr);
  ASSERT_EQ(Wii()->openFailed, 1);
  EXPECT_EQ(overlay->IsMoviePlaying(), 1);
  std::string said;
  {
    OutputCapture out;
    // The update is called directly inside the capture because the test needs the text it prints.
    // This one update is enough to end the movie.
    overlay->Update(1.0f / 60);
    said = out.Take();
  }
  EXPECT_EQ(overlay->mpMovie, nullptr);
  EXPECT_EQ(overlay->IsMoviePlaying(), 0) << "the world draws again";
  // The message gives the file name with the extension that the script's call left out.
  EXPECT_NE(said.find("'fmv/missing.bik' cannot be opened"), std::string::npos) << said;
  // Many more frames give a repeated callback the chance to show itself.
  Frames(600);
  EXPECT_EQ(gNotes, std::vector<int>({1})) << "the end callback ran once";
  RenderMgr_pSingleton->poolCount = 0;
  overlay->Render();
  EXPECT_GT(RenderMgr_pSingleton->poolCount, 0u) << "the overlay queues its own drawing again";
  BlockHeap::Destroy();
  if (Ostvale::Sound::Sounds::m_instance) Ostvale::Sound::Sounds::DestroySingleton();
}

TEST_F(PromptsRig, ABanIconThatCannotStreamIsNotWaitedFor) {
  OutputCapture quiet;
  // The answer 1 with the icon still null means there is nothing to wait for. An answer of 0 here
  // would keep a caller that waits for the icon waiting for good.
  EXPECT_EQ(overlay->LoadHBMBanIcon(int(Id("hbm_ban"))), 1);
  EXPECT_EQ(overlay->mpHBMBanIcon, nullptr);
}

// ---- Subtitles ----------------------------------------------------------------------------------

class SubtitleTest : public OverlayRig {
 protected:
  // The manager is made anew for each test, and `mgr` is a bare copy of its pointer, valid until
  // TearDown destroys it.
  void SetUp() override {
    OverlayRig::SetUp();
    SubtitleMgr::Create();
    mgr = SubtitleMgr::mpMgr;
  }
  void TearDown() override {
    SubtitleMgr::Destroy();
    SubtitleMgr::DestroyTarnikClass();
    OverlayRig::TearDown();
  }
  // Feeds text to the parser directly, with no text id or script. A text without lines starts
  // nothing, so the current line stays as Parse left it.
  void Start(const char16_t* text) {
    mgr->Parse(text);
    if (mgr->mnLineCount) mgr->miCurrentLine = 0, mgr->mfElapsed = 0;
  }
  // Which line shows after each step of dt (-1 stopped).
  std::vector<int> Run(int steps, float dt = 0.5f) {
    // The line is noted after each step, so the first entry already has one dt behind it.
    std::vector<int> shown;
    for (int i = 0; i < steps; ++i) {
      SubtitleMgr::Update(dt);
      shown.push_back(mgr->miCurrentLine);
    }
    return shown;
  }
  // Makes a string from the zero-terminated buffer, so that tests compare the text and not the
  // addresses.
  static std::u16string Text(const SubtitleMgr::Line& line) { return line.text; }
  SubtitleMgr* mgr = nullptr;
};

TEST_F(SubtitleTest, MarksGiveEachLineItsTime) {
  // A mark ends its line and gives its seconds. Without a mark, or with one that holds no number
  // as in {x}, the line gets 10. Blanks and exponents are read, so { 1.5e0} is 1.5. A mark opened
  // with "[" gives 3, not the 5 written in it.
  const struct {
    const char16_t* text;
    int lines;
    float first, second;
  } kCases[] = {
      {u"a{2}b{3}", 2, 2, 3},          {u"a{2}b", 2, 2, 10},       {u"a{2}b[5}", 2, 2, 3},
      {u"a{x}b{ 1.5e0}", 2, 10, 1.5f}, {u"a{2}b[5] c}d", 2, 2, 3}, {u"", 0, 10, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    Start(c.text);
    ASSERT_EQ(int(mgr->mnLineCount), c.lines);
    if (c.lines == 0) {
      EXPECT_EQ(mgr->miCurrentLine, -1);
      continue;
    }
    EXPECT_EQ(Text(mgr->maLines[0]), u"a");
    EXPECT_EQ(mgr->maLines[0].duration, c.first);
    EXPECT_EQ(mgr->maLines[1].duration, c.second);
  }
  // "[" reads up to "}": the words between "]" and "}" went into the mark.
  EXPECT_EQ(Text(mgr->maLines[1]), u"bd") << "kept as the game's strings expect";
}

TEST_F(SubtitleTest, LinesShowInTurnThenStop) {
  Start(u"a{2}b{3}");
  // 2 s of "a" (the line moves on once its time is exceeded), then 3 s of "b".
  EXPECT_EQ(Run(10), std::vector<int>({0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Run(2), std::vector<int>({1, -1}));
  Start(u"a{0}b{1}");
  // Forty steps are 20 seconds, so a time of 0 means no end at all, and the line behind it is not
  // reached.
  EXPECT_EQ(Run(40), std::vector<int>(40, 0)) << "a line of 0 s stays";
  SubtitleMgr::Stop();
  EXPECT_EQ(mgr->miCurrentLine, -1);
  EXPECT_EQ(mgr->mnLineCount, 2u) << "the lines stay";
}

TEST_F(SubtitleTest, RenderQueuesOnlyWhenShownAndALineRuns) {
  Start(u"a{2}");
  // The argument says whether subtitles may show; with 0 nothing is queued although a line is
  // running.
  SubtitleMgr::Render(0);
  EXPECT_EQ(RenderMgr_pSingleton->poolCount, 0u);
  SubtitleMgr::Render(1);
  EXPECT_EQ(RenderMgr_pSingleton->poolCount, 1u);
  SubtitleMgr::Stop();
  SubtitleMgr::Render(1);
  // The count is not reset in between, so staying at 1 means that the stopped manager added
  // nothing.
  EXPECT_EQ(RenderMgr_pSingleton->poolCount, 1u);
}

// The screen shows subtitles as the game's options say, through the record
// the game hands down; unset, they show.
TEST_F(SubtitleTest, TheScreenShowsSubtitlesAsTheGameStateRecordSays) {
  Start(u"a{2}");
  // Render queues other things besides the subtitles, so the test compares how many entries each
  // call adds; hiding them must take away exactly one.
  const auto queued = [&] {
    const u32 before = RenderMgr_pSingleton->poolCount;
    overlay->Render();
    return RenderMgr_pSingleton->poolCount - before;
  };
  const u32 shown = queued();
  OverlayGameState hidden;
  hidden.isSubtitlesDisplayed = [] { return 0; };
  OverlayServices_SetGameState(&hidden);
  EXPECT_EQ(queued(), shown - 1);
  // The services were given the address of a local record, so it is withdrawn before the record
  // goes out of scope. With none set, the subtitles show again.
  OverlayServices_SetGameState(nullptr);
  EXPECT_EQ(queued(), shown);
}

TEST_F(SubtitleTest, LinesAndUnitsPastTheLimitsAreDropped) {
  std::u16string text;
  // These are more lines than the table holds, followed by a long one without a mark. Parsing must
  // stop at the limit and not write past the table.
  for (int i = 0; i < 70; ++i) text += u"x{1}";
  text += std::u16string(200, u'y');
  Start(text.c_str());
  EXPECT_EQ(mgr->mnLineCount, u32(SUBTITLE_LINES));
  Start((std::u16string(200, u'y') + u"{1}z").c_str());
  // One unit of the buffer is kept for the terminator. The surplus of the long line is skipped and
  // its mark still read, so "z" becomes a line of its own.
  EXPECT_EQ(Text(mgr->maLines[0]).size(), size_t(SUBTITLE_LINE_UNITS - 1));
  EXPECT_EQ(Text(mgr->maLines[1]), u"z");
}

TEST_F(SubtitleTest, StartFromAScriptNeedsAUserdataId) {
  LoadScript(
      "function good() subtitlemgr:start('nothing') end\n"
      "function bad() subtitlemgr:start(3) end\n");
  std::string error;
  // A number is refused with the usage message before any text is looked up. The call below passes
  // a single-quoted id, which is the form the method accepts.
  scriptcalls::Call(Id("bad"), {}, &error);
  EXPECT_EQ(error, "Error: Syntax is subtitlemgr:start('text_id')");
  scriptcalls::Call(Id("good"), {}, &error);
  EXPECT_EQ(mgr->miCurrentLine, -1) << "an unknown id gives no line";
}

}  // namespace prompts_test
