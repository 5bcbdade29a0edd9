// The boot, title and credits states: the strap warning, the language
// prompt, the boot movies, the title world behind the title menu, its
// teardown into a new game and the end credits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/Job.h"
#include "core/SysRand.h"
#include "data/BlockHeap.h"
#include "data/StreamMgr.h"
#include "data/TexRom.h"
#include "game/MissionMgr.h"
#include "game/UTGame.h"
#include "game/UTGameTitle.h"
#include "platform/Input.h"
#include "platform/SystemLayer.h"
#include "render/LightMgr.h"
#include "render/Mesh3dStr.h"
#include "render/Movie.h"
#include "render/TexRomStr.h"
#include "save/GameState.h"
#include "sdk/dvd/DVD.h"
#include "sdk/sc/SC.h"
#include "tests/data/StreamStandIn.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/StreamFiles.h"
#include "tests/game/UTGameRig.h"
#include "tools/kit/MeshBake.h"
#include "tools/kit/MovieBake.h"
#include "tools/kit/StreamBake.h"

namespace utgame_title_test {

using namespace utgame_rig;
using Calls = std::vector<std::string>;

constexpr float kFrame = 1.0f / 16;  // exact in binary, so timers land on their limits

// What the states asked of the overlay's menus and the credits screen.
Calls gFront;
std::function<void()> gOnRunUser;
int gCreditsDone = 0;
// The credits' scroll: the time it has been given, and the time it runs for
// (0: until told it is done).
float gCreditsPlayed = 0, gCreditsLength = 0;

std::string Hex(const char* what, u32 id) {
  char text[64];
  std::snprintf(text, sizeof text, "%s 0x%08X", what, id);
  return text;
}

const TitleFrontEnd kRecordingFrontEnd = {
    [](int id, int pauseGame, int pauseSound, int player, int passPlayer) {
      gFront.push_back(Hex("runuser", u32(id)) + " " + std::to_string(pauseGame) + std::to_string(pauseSound) +
                       std::to_string(player) + std::to_string(passPlayer));
      if (gOnRunUser) gOnRunUser();
      return 1;
    },
    [] { gFront.push_back("exitrunuser"); },
    [] { gFront.push_back("credits create"); },
    [](Input*, float dt) { gCreditsPlayed += dt; },
    [] {},
    [] { return gCreditsDone || (gCreditsLength > 0 && gCreditsPlayed >= gCreditsLength) ? 1 : 0; },
    [] { gFront.push_back("credits destroy"); },
};

// The game's script functions known by identifier, each noting its call.
const char kScripts[] = R"(
function t_language(a) title_rec(1, a) end
function t_credits_ended(a) title_rec(2, a) end
function t_credits_done() title_rec(3) end
function t_prompt_step(i, dt) end
function t_prompt() overlay:pushfunction(t_prompt_step) end
)";
Calls gScript;
void ScriptRecord(int nargs, int retSlot) {
  static const char* const kNames[] = {"", "language", "credits ended", "credits done"};
  std::string call = kNames[int(VM::GetNumber(0))];
  for (int i = 1; i < nargs; ++i) call += " " + Value(VM::GetStack(i));
  gScript.push_back(call);
  VM::ReturnNil(retSlot);
}

const char kTitleWorlds[] = R"(<descriptors>
  <world name="w40"><settings sequence="40" mission="m40" isnewgamestartworld="yes"/></world>
  <titlescreenworld name="t1">
    <settings path="cities/one" file="one" camera="cam1" music="" skydome=""/>
    <ambient r="0.25" g="0.5" b="0.75"/>
  </titlescreenworld>
  <titlescreenworld name="t2">
    <settings path="cities/two" file="two" camera="cam2"/>
  </titlescreenworld>
  <creditsscreenworld name="c">
    <settings path="cities/credits" file="credits" camera="camc" endmission="m10"/>
  </creditsscreenworld>
</descriptors>)";

const char kProbeArchetypes[] = R"(<archetypes name="title">
  <archetype name="probe"><component name="p" type="messageprobe"/></archetype>
</archetypes>)";

class UTGameTitle : public UTGameRig {
 protected:
  void SetUp() override {
    UTGameRig::SetUp();
    gFront.clear();
    gScript.clear();
    gOnRunUser = nullptr;
    gCreditsDone = 0;
    gCreditsPlayed = gCreditsLength = 0;
    UTGame_SetTitleFrontEnd(&kRecordingFrontEnd);
    ControllerMgr::mpInstance->mainInput = &input;
    DScriptMgr::AddFunction("title_rec", -1, ScriptRecord, nullptr);
    ASSERT_EQ(DScriptMgr::LoadScript(kScripts, int(sizeof kScripts - 1), "title_scripts"), 1);
    for (auto [id, name] : {std::pair{TITLE_LANGUAGE_FN, "t_language"},
                            {TITLE_CREDITS_ENDED_FN, "t_credits_ended"},
                            {TITLE_CREDITS_DONE_FN, "t_credits_done"}})
      VM::SetVar(id, VM::GetVar(Id(name)));
  }
  void TearDown() override {
    UTGame_SetTitleFrontEnd(nullptr);
    gOnRunUser = nullptr;
    ControllerMgr::mpInstance->mainInput = nullptr;
    UTGameRig::TearDown();
  }
  // The title worlds of kTitleWorlds, as Create would have collected them.
  void TitleWorlds() {
    OutputCapture quiet;
    DescMgr::AddXML(kTitleWorlds, int(sizeof kTitleWorlds - 1), 1);
    void* records[UTGame::MAX_TITLE_WORLDS];
    game.mnTitleWorldCount =
        u32(DescMgr::FindAllByType(int(Id("titlescreenworld")), records, UTGame::MAX_TITLE_WORLDS));
    for (u32 i = 0; i < game.mnTitleWorldCount; ++i) game.mapTitleWorlds[i] = static_cast<ScreenWorldDesc*>(records[i]);
  }
  u32 TitleIndex(const char* file) {
    for (u32 i = 0; i < game.mnTitleWorldCount; ++i)
      if (std::string(game.mapTitleWorlds[i]->file) == file) return i;
    return ~0u;
  }
  void Frame(u32 pressed = 0) {
    input.pressed = pressed;
    game.Update(kFrame);
    input.pressed = 0;
  }
  // Frames until the state or sub-step changes, at most n; how many it took.
  int FramesUntilMoved(int n) {
    const u32 state = game.mnState, step = game.mnSubStep;
    for (int i = 1; i <= n; ++i) {
      Frame();
      if (game.mnState != state || game.mnSubStep != step) return i;
    }
    return -1;
  }
  Calls HomeReady() {
    Calls ready;
    for (const std::string& c : gBootCalls)
      if (c.rfind("home ready", 0) == 0) ready.push_back(c);
    return ready;
  }
  std::string LastHomeMenu() {
    for (auto c = gBootCalls.rbegin(); c != gBootCalls.rend(); ++c)
      if (c->rfind("home menu", 0) == 0) return *c;
    return "";
  }
  Overlay& overlay() { return *Overlay::mpOverlay; }

  Input input = {};
};

// ---- Strap warning ------------------------------------------------------------------------

TEST_F(UTGameTitle, TheStrapWarningFadesInOnlyOnceTheStatusScriptIsIn) {
  OutputCapture quiet;
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(game.mnSubStep, 2u);  // no strap texture on this disc: nothing waited for but the script
  EXPECT_EQ(overlay().mfFadeAlpha, 0.0f);
  EXPECT_EQ(overlay().mnElementsEnabled, 0);
  EXPECT_EQ(LastHomeMenu(), "home menu 0");
  game.mnStatusScriptLoaded = 1;
  Frame();
  EXPECT_EQ(game.mnSubStep, 3u);
  EXPECT_EQ(overlay().mfFadeAlpha, 1.0f);
  EXPECT_EQ(overlay().mfFadeRate, -2.0f);
  // Faded in over half a second, then the warning waits.
  EXPECT_EQ(FramesUntilMoved(20), 8);
  EXPECT_EQ(game.mnSubStep, 4u);
  EXPECT_EQ(game.mnControllerCheck, 0);
}

TEST_F(UTGameTitle, TheStrapWarningEndsOnAPressAfterOneSecondOrAtTwentySeconds) {
  const struct {
    const char* name;
    int pressFrame;  // frame of the press (16 a second), -1 for none
    u32 buttons;
    int endsAt;  // frame whose update starts the fade out, -1 for not within 20 s - 1 frame
  } cases[] = {
      {"a press at exactly 1 s", 16, 0x800, -1},     {"a press after 1 s", 17, 0x800, 17},
      {"HOME after 1 s", 17, TITLE_BUTTON_HOME, -1}, {"HOME with another button", 17, TITLE_BUTTON_HOME | 0x800, -1},
      {"a press before 1 s", 8, 0x800, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(UTGame::STATE_STRAP_WARNING, 4);
    game.mvTimer = 0;
    int ended = -1;
    for (int frame = 1; frame < 320 && ended < 0; ++frame) {
      input.pressed = frame == c.pressFrame ? c.buttons : 0;
      game.UpdateStateStrapWarning(kFrame);
      if (game.mnSubStep == 5) ended = frame;
    }
    EXPECT_EQ(ended, c.endsAt);
    if (ended < 0) {
      game.UpdateStateStrapWarning(kFrame);  // 20 s
      EXPECT_EQ(game.mnSubStep, 5u);
    }
    EXPECT_EQ(overlay().mfFadeRate, 2.0f);
    EXPECT_EQ(overlay().mfFadeAlpha, 0.0f);
  }
}

TEST_F(UTGameTitle, TheStrapTextureFollowsTheConsoleLanguage) {
  const struct {
    u8 language;
    u32 texture;
  } cases[] = {{SC_LANG_GERMAN, 0xA1B09813},
               {SC_LANG_FRENCH, 0x03CDAA91},
               {SC_LANG_ENGLISH, 0xD05ABFED},
               {SC_LANG_DUTCH, 0xEA71A4E2},
               {SC_LANG_JAPANESE, 0xD05ABFED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.language));
    SCSettings settings;
    settings.language = c.language;
    SC_SetSettings(settings);
    Enter(UTGame::STATE_STRAP_WARNING, 1);
    OutputCapture out;
    Frame();
    EXPECT_NE(out.Take().find(Hex("texture", c.texture)), std::string::npos) << out.Take();
    EXPECT_EQ(game.mnSubStep, 2u);
  }
  SC_SetSettings(SCSettings{});
}

// A strap texture whose record the streams refuse never gets ready: the
// warning goes on as its white page, as it does without one, rather than
// wait for good.
TEST_F(UTGameTitle, ARefusedStrapTextureIsNotWaitedFor) {
  TempDisc disc;
  std::vector<u8> texture(TEXROM_HEADER_SIZE + 256, 0);
  texture[1] = 0x80;  // 8 bits per texel
  texture[7] = 64;    // 64 by 8 texels, in the room of 8 by 8
  texture[9] = 8;
  disc.Add("global/gtex_s.wii", StreamBake_TypeFile({{0xD05ABFED, texture}}));
  const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {
      {4, 16}, {4, 16}, {4, 16}, {4, StreamRecordBytes(sizeof(TexRomStr))}, {4, 16}, {4, 16}, {4, 16}, {4, 16}};
  ASSERT_TRUE(Stage_Up(STAGE_STREAMS, {.disc = &disc, .streamTypes = types}));
  Enter(UTGame::STATE_STRAP_WARNING, 0);
  game.mnStatusScriptLoaded = 1;
  OutputCapture out;
  for (int i = 0; i < 30 && game.mnSubStep < 3; ++i) {
    Frame();
    StreamStandIn_Serve(StreamMgr::mpMgr->streamer, 400, 1);
    StreamMgr::Update(kFrame);
  }
  const std::string said = out.Take();
  EXPECT_NE(said.find("TexRomStr: texture 0xD05ABFED of \"global/gtex_s.wii\" refused\n"), std::string::npos) << said;
  EXPECT_EQ(game.mnSubStep, 3u) << said;
  StreamDataEntry_Release(&game.mpStrapTexture);
  JobLib_Flush();
  Stage_Down(STAGE_DISC, STAGE_STREAMS);
}

// The record type's fixup notes whether the sound manager was up when the
// descriptors were fixed up, and in which state.
std::vector<std::pair<u32, int>> gFixups;
void NoteFixup(void*) {
  gFixups.push_back({gUTGame.mnState, Sounds::m_instance ? Sounds::m_instance->mInitialised : -1});
}

TEST_F(UTGameTitle, TheStrapWarningReadiesTheHomeMenuOnceAndStartsTheSoundBeforeTheLanguage) {
  OutputCapture quiet;
  gFixups.clear();
  ASSERT_EQ(DescMgr::RegisterType(int(Id("titleprobe")), "titleprobe", nullptr, NoteFixup, 4, nullptr, 0, nullptr), 1);
  const char probe[] = "<descriptors><titleprobe name=\"p\"/></descriptors>";
  DescMgr::AddXML(probe, int(sizeof probe - 1), 1);
  Enter(UTGame::STATE_STRAP_WARNING, 5);
  overlay().SetFadeAmount(1, 0, 0, 0);
  overlay().mnElementsEnabled = 0;
  Frame();
  EXPECT_EQ(game.mnSubStep, 6u);
  EXPECT_EQ(overlay().mfFadeAlpha, 0.0f);
  EXPECT_EQ(overlay().mnElementsEnabled, 1);
  EXPECT_EQ(LastHomeMenu(), "home menu 1") << "HOME opens the menu once the warning has gone";
  EXPECT_TRUE(gFixups.empty());
  Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_LANGUAGE);
  EXPECT_EQ(gFixups, (std::vector<std::pair<u32, int>>{{UTGame::STATE_STRAP_WARNING, 1}}));
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(HomeReady(), Calls{"home ready 1 " + std::to_string(TITLE_HOME_BAN_ICON)});
}

// ---- Language -----------------------------------------------------------------------------

TEST_F(UTGameTitle, TheLanguagePromptHoldsTheStateUntilItsMenuCloses) {
  Enter(UTGame::STATE_LANGUAGE, 0);
  game.mnControllerCheck = 1;
  Frame();
  EXPECT_EQ(gScript, Calls{"language " + std::to_string(int(GameState::Language()))});
  EXPECT_EQ(game.mnControllerCheck, 0);
  // The prompt's menu pauses the overlay while it is up, and closes once its
  // function is gone.
  ASSERT_EQ(overlay().RunUser(int(Id("t_prompt")), 1, 1, 1, 0), 1);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(game.mnSubStep, 1u);
  overlay().ClearFunctions();
  Frame();
  Frame();
  EXPECT_EQ(game.mnSubStep, 3u);
  EXPECT_EQ(game.mnControllerCheck, 1);
  Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_MOVIES);
  EXPECT_EQ(gScript.size(), 1u);
  EXPECT_EQ(LastHomeMenu(), "home menu 1");
}

// ---- Boot movies ---------------------------------------------------------------------------

class UTGameMovies : public UTGameTitle {
 protected:
  void SetUp() override {
    UTGameTitle::SetUp();
    Movie_ResetForTests();
    if (!BlockHeap::GetHeapPointer()) {
      BlockHeap::Create(64);
      ownHeap = true;
    }
  }
  void TearDown() override {
    delete game.mpMovie;
    game.mpMovie = nullptr;
    delete game.mpHeldMovie;
    game.mpHeldMovie = nullptr;
    DVD_SetDriveStatus(DVD_STATE_END);
    if (Overlay::mpOverlay) Overlay::mpOverlay->mpMovie2 = nullptr;
    Movie_ResetForTests();
    if (mounted) DiscLayer_Destroy();
    if (ownHeap) BlockHeap::Destroy();
    UTGameTitle::TearDown();
  }
  // The boot movies but those skipped, each a few frames long.
  void Mount(std::initializer_list<int> skipped = {}) {
    for (int i = 0; i < int(TITLE_BOOT_MOVIES); ++i) {
      if (std::find(skipped.begin(), skipped.end(), i) != skipped.end()) continue;
      moviebake::Options o;
      o.frames = 2;
      std::vector<u8> bytes;
      std::string error;
      ASSERT_TRUE(moviebake::Build(o, &bytes, &error)) << error;
      disc.Add(std::string(kBootMovies[i].path) + ".bik", std::string(bytes.begin(), bytes.end()));
    }
    DiscLayer_Create(disc);
    mounted = true;
  }
  MovieWII* Movie() { return dynamic_cast<MovieWII*>(game.mpMovie); }

  TempDisc disc;
  bool mounted = false, ownHeap = false;
};

TEST_F(UTGameMovies, TheBootMoviesPlayInOrderInTheBlockHeapAndAMissingOneIsPassedOver) {
  Mount({2});
  GameState::VolumeBgmSet(0.25f);
  Enter(UTGame::STATE_MOVIES, 0);
  Heap* heap = BlockHeap::GetHeapPointer();
  const u32 empty = heap->used;
  OutputCapture out;
  std::vector<std::string> played;
  for (int frame = 0; frame < 200 && game.mnState == UTGame::STATE_MOVIES; ++frame) {
    const u32 before = heap->used;
    Frame();
    EXPECT_EQ(LastHomeMenu(), "home menu 1");
    if (game.mnSubStep != 3 || !Movie() || (!played.empty() && played.back() == Movie()->path)) continue;
    SCOPED_TRACE(Movie()->path);
    played.push_back(Movie()->path);
    EXPECT_EQ(Movie()->width, 640);
    EXPECT_EQ(Movie()->height, 480);
    EXPECT_EQ(Movie()->languageTrack, 11);
    EXPECT_GT(heap->used, before);
    EXPECT_EQ(overlay().mpMovie2, game.mpMovie);
    EXPECT_EQ(game.mnControllerCheck, 0);
    EXPECT_EQ(GameState::VolumeBgm(), played.size() == 1 ? 1.0f : 0.25f);
    // The movie before stays on its last picture until this one has drawn.
    EXPECT_EQ(game.mpHeldMovie != nullptr, played.size() > 1);
    Frame();
    EXPECT_EQ(game.mpHeldMovie != nullptr, played.size() > 1);
    Movie()->firstRenderDone = 1;  // as its first render does
    Frame();
    EXPECT_EQ(game.mpHeldMovie, nullptr);
    const u32 alone = heap->used;
    game.mpMovie->Abort();
    Frame();  // the movie ends: the music volume comes back
    EXPECT_EQ(GameState::VolumeBgm(), 0.25f);
    EXPECT_EQ(overlay().mpMovie2, nullptr);
    if (played.size() == 4) {
      EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_LOAD_TITLE) << "the title follows at once";
      EXPECT_EQ(game.mpHeldMovie, nullptr);
    } else {
      EXPECT_NE(game.mpHeldMovie, nullptr);
      EXPECT_EQ(heap->used, alone);
    }
  }
  EXPECT_EQ(heap->used, empty) << "the last movie and the one held go with the movies";
  EXPECT_EQ(played,
            (std::vector<std::string>{"fmv/tavmor.bik", "fmv/bink.bik", "fmv/logo.bik", "fmv/bnk_kvo_intro.bik"}));
  EXPECT_NE(out.Take().find("\"fmv/havok\" cannot be opened"), std::string::npos);
  EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_LOAD_TITLE);
  EXPECT_EQ(overlay().mfTitleCenterAlpha, 1.0f);
}

TEST_F(UTGameMovies, AMovieThatCannotOpenDuringADriveErrorIsTriedAgain) {
  Mount({0});
  Enter(UTGame::STATE_MOVIES, 2);
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  OutputCapture quiet;
  game.UpdateStateMovies(kFrame);
  game.UpdateStateMovies(kFrame);
  EXPECT_EQ(game.mnMovieIndex, 0);
  EXPECT_EQ(game.mnSubStep, 2u);
  EXPECT_EQ(game.mpMovie, nullptr);
  DVD_SetDriveStatus(DVD_STATE_END);
  game.UpdateStateMovies(kFrame);
  EXPECT_EQ(game.mnMovieIndex, 1);
}

TEST_F(UTGameMovies, TheTitleRisesHoldsAndFallsOverTheLastMovie) {
  Mount();
  Enter(UTGame::STATE_MOVIES, 2);
  game.mnMovieIndex = 4;
  game.UpdateStateMovies(kFrame);
  ASSERT_EQ(game.mnSubStep, 3u);
  EXPECT_EQ(game.mnMovieTitlePhase, 1);
  // {seconds into the movie, title alpha, phase}; the movie is not drawn, so
  // it does not advance and never ends.
  const struct {
    float t, alpha;
    int phase;
  } samples[] = {{0.125f, 0.25f, 1}, {0.375f, 0.75f, 1}, {0.5f, 1, 2}, {2.0f, 1, 2},
                 {3.5f, 1, 3},       {3.75f, 0.5f, 3},   {4.0f, 1, 0}, {5.0f, 1, 0}};
  float t = 0;
  for (const auto& s : samples) {
    SCOPED_TRACE(s.t);
    while (t < s.t) {
      game.UpdateStateMovies(kFrame);
      t += kFrame;
    }
    EXPECT_EQ(overlay().mfTitleCenterAlpha, s.alpha);
    EXPECT_EQ(game.mnMovieTitlePhase, s.phase);
  }
  EXPECT_EQ(game.mnSubStep, 3u);
}

// ---- Title world ----------------------------------------------------------------------------

TEST_F(UTGameTitle, TheTitleLoadsWithoutTexturesItHasNoneOfAndFadesToBlack) {
  Enter(UTGame::STATE_TITLE_LOAD_TITLE, 0);
  overlay().mnUserBits = 0xFF;
  game.mnAlternateStart = Id("m20");
  game.mnMissionMode = 1;
  Frame();
  Frame();
  EXPECT_EQ(game.mnMissionMode, 0);
  EXPECT_EQ(overlay().mnUserBits, 0u);
  EXPECT_EQ(game.mnAlternateStart, 0u);
  Frame();
  Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_LOAD_MISSION);
  EXPECT_EQ(overlay().mfFadeRate, 0.5f);
  EXPECT_EQ(overlay().mfTitleCenterAlpha, 1.0f);
  EXPECT_EQ(LastHomeMenu(), "home menu 1");
  EXPECT_EQ(game.mnControllerCheck, 1);
}

// The fade to black starts where the screen is: after the boot movies from
// clear, after a mission that faded out from black, which it keeps.
TEST_F(UTGameTitle, TheTitleFadesToBlackFromWhereTheScreenIs) {
  for (const float from : {0.0f, 1.0f}) {
    SCOPED_TRACE(from);
    Enter(UTGame::STATE_TITLE_LOAD_TITLE, 3);
    overlay().SetFadeAmount(from, 0, 0, 0);
    overlay().mfFadeRate = 0;
    Frame();
    EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_LOAD_MISSION);
    EXPECT_EQ(overlay().mfFadeRate, 0.5f);
    Frame();
    EXPECT_EQ(overlay().mfFadeAlpha, from + (from < 1 ? 0.5f * kFrame : 0.0f));
  }
}

// The boot movies ask for the title's bands with its centre, so that the
// title that follows them has its bands from its first frame. One the disc
// lacks is said as the descriptor wrote it, with the file the title reads
// them from, once however often the title asks.
TEST_F(UTGameTitle, TheTitleAsksForTheDescriptorsTexturesAndTheCentreOfItsLanguage) {
  const char desc[] = R"(<descriptors><overlay name="overlay">
    <titletextures top="tt" bottom="tb"/><titlecentertexture name="c0"/><titlecentertexture name="c1"/>
  </overlay></descriptors>)";
  {
    OutputCapture quiet;
    DescMgr::AddXML(desc, int(sizeof desc - 1), 1);
  }
  for (const u32 state : {UTGame::STATE_MOVIES, UTGame::STATE_TITLE_LOAD_TITLE}) {
    SCOPED_TRACE(state);
    Enter(state, state == UTGame::STATE_MOVIES ? 0 : 2);
    std::fill(std::begin(game.manTitleTextureAbsent), std::end(game.manTitleTextureAbsent), 0u);  // asks first
    game.mnTitleLanguage = 11;
    OutputCapture out;
    Frame();
    for (const char* name : {"tt", "tb", "c0"})
      EXPECT_NE(out.Take().find(std::string("texture \"") + name + "\" is not in \"global/gtex_s.wii\";"),
                std::string::npos)
          << name << "\n"
          << out.Take();
    EXPECT_EQ(out.Take().find("texture \"c1\""), std::string::npos);
  }
  Enter(UTGame::STATE_TITLE_LOAD_TITLE, 2);
  OutputCapture again;
  Frame();
  EXPECT_EQ(again.Take().find("texture"), std::string::npos) << again.Take();
  Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_LOAD_MISSION);
}

// Without a world to show the title brings the disc-error screen up, once.
TEST_F(UTGameTitle, WithoutATitleWorldTheTitleSaysSoOnceAndTheDiscCannotBeRead) {
  for (int credits = 0; credits < 2; ++credits) {
    Enter(UTGame::STATE_TITLE_LOAD_MISSION, 0);
    game.mnCreditsMode = s8(credits);
    gBootCalls.clear();
    OutputCapture out;
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(game.mnSubStep, 2u);
    const std::string text = out.Take();
    const std::string what = credits ? "creditsscreenworld" : "titlescreenworld";
    const size_t first = text.find(what);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(what, first + 1), std::string::npos) << text;
    EXPECT_EQ(std::count(gBootCalls.begin(), gBootCalls.end(), "disc unreadable"), 1);
  }
}

// What a script left behind holds what a change of state waits for: a screen
// element its textures' stream entries, which the title (its own three
// aside) and the mission's load wait to see go, its slot in the streamed
// list, which the mission's load waits to see empty, or a texture no file
// holds, which the mission's start waits to come; the sky a mission set and
// the fading textures it loaded hold stream entries too. Each waits at most
// 10 s: then one line names each holder by the call and the script's place
// that made it, they are released, and the change goes on. An entry nothing
// a script left holds (a descriptor's) is named as kept, and the change goes
// on with it.
TEST_F(UTGameTitle, WhatAScriptLeftHoldsEachChangeTenSecondsAndIsNamedAndReleased) {
  const char kTexture[] = "overlay:addtexturestr('t_left_a', 0.3, 0.25, 0.32, 0.4, 2, 1, true)";
  const char kScore[] =
      "overlay:addrollerscore('t_left_b', 't_left_c', 0.005, 8, 't_left_d', 0.36, 0.86, 0.08, 0.32, 1, 1, true)";
  const char kSky[] = "world:changeskybox('t_sky')";
  const char kFading[] = "overlay:loadfadingtexture('t_left_a', 't_left_c')";
  const std::string kPlace = " (leftover.ds:1: in function 'leave_up')";
  const std::string kElement = "1 screen element a script left: ";
  const std::string kSkySet = "the sky a script set: world:changeskybox" + kPlace;
  const std::string kFadingLoaded = "the fading textures a script loaded: overlay:loadfadingtexture" + kPlace;
  TexRomStr* kept = nullptr;  // what a descriptor would hold for the run
  const auto keep = [&kept] { kept = TexRomStr::Create(Id("t_kept"), 0, 0); };
  const auto streams = [](int n) { return [n] { return StreamMgr::GetNumEntries(-1) == n; }; };
  const struct {
    const char* change;
    u32 state, subStep;
    int left;
    const char* call;            // the script's, or null: the test keeps an entry
    std::string held;            // what the line names, "" for nothing a script left
    bool titleUp;                // the title's own three textures are up
    std::function<bool()> gone;  // what the change waits for is there
  } cases[] = {
      {"the title", UTGame::STATE_TITLE_LOAD_MISSION, 0, OVERLAY_LEFT_STREAMS, kTexture,
       kElement + "overlay:addtexturestr" + kPlace, true, streams(3)},
      {"the title", UTGame::STATE_TITLE_LOAD_MISSION, 0, OVERLAY_LEFT_STREAMS, kScore,
       kElement + "overlay:addrollerscore" + kPlace, true, streams(3)},
      {"the title", UTGame::STATE_TITLE_LOAD_MISSION, 0, OVERLAY_LEFT_STREAMS, kSky, kSkySet, true, streams(3)},
      {"the title", UTGame::STATE_TITLE_LOAD_MISSION, 0, OVERLAY_LEFT_STREAMS, kFading, kFadingLoaded, true,
       streams(3)},
      {"the title", UTGame::STATE_TITLE_LOAD_MISSION, 0, OVERLAY_LEFT_STREAMS, nullptr, "", true, streams(3)},
      {"the mission's load", UTGame::STATE_LOAD_MISSION, 0, OVERLAY_LEFT_STREAMS, kScore,
       kElement + "overlay:addrollerscore" + kPlace, false, streams(0)},
      {"the mission's load", UTGame::STATE_LOAD_MISSION, 0, OVERLAY_LEFT_STREAMS, kSky, kSkySet, false, streams(0)},
      {"the mission's load", UTGame::STATE_LOAD_MISSION, 0, OVERLAY_LEFT_STREAMS, kFading, kFadingLoaded, false,
       streams(0)},
      {"the mission's load", UTGame::STATE_LOAD_MISSION, 0, OVERLAY_LEFT_STREAMS, nullptr, "", false, streams(0)},
      {"the mission's start", UTGame::STATE_PRE_RUN, 3, OVERLAY_LEFT_WAITING,
       "overlay:addtexturestr('t_on_no_file', 0.3, 0.25, 0.32, 0.4, 2, 1, true)",
       kElement + "overlay:addtexturestr" + kPlace, false, [this] { return overlay().mnPreloadCount == 0; }},
      // Last: the load goes on into a world the test has none of.
      {"the mission's load", UTGame::STATE_LOAD_MISSION, 2, OVERLAY_LEFT_STREAMED, kTexture,
       kElement + "overlay:addtexturestr" + kPlace, false, [this] { return overlay().mnStreamedCount == 0; }},
  };
  TempDisc disc;
  std::vector<u8> texture(TEXROM_HEADER_SIZE + 256, 0);
  texture[1] = 0x80;  // 8 bits per texel
  texture[7] = 8;     // 8 by 8 texels
  texture[9] = 8;
  std::map<u32, std::vector<u8>> records;
  for (const char* name :
       {"t_title_1", "t_title_2", "t_title_3", "t_left_a", "t_left_b", "t_left_c", "t_left_d", "t_kept"})
    records[Id(name)] = texture;
  records[Id("t_sky_texture")] = texture;
  disc.Add("global/gtex_s.wii", StreamBake_TypeFile(records));
  // The sky: a mesh, its geometry and its texture.
  MeshBakeDesc sky;
  sky.positions = {V_t{0, 0, 0}, V_t{1, 0, 0}, V_t{0, 1, 0}};
  sky.normals = {V_t{0, 0, 1}, V_t{0, 0, 1}, V_t{0, 0, 1}};
  sky.texCoords = {{0, 0}, {1, 0}, {0, 1}};
  MeshBakeGroup group;
  group.textures = {Id("t_sky_texture")};
  group.triangles.push_back({MeshBakeCorner{0, 0, 0}, MeshBakeCorner{1, 1, 1}, MeshBakeCorner{2, 2, 2}});
  sky.groups.push_back(group);
  disc.Add("global/gmesh_s.wii", StreamBake_TypeFile({{Id("t_sky"), MeshBake_Instance(Id("t_sky_geometry"), {}, {})}}));
  disc.Add("global/gmeshd_s.wii", StreamBake_TypeFile({{Id("t_sky_geometry"), MeshBake_Geometry(sky)}}));
  const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {{4, 16},
                                                      {4, StreamRecordBytes(sizeof(Mesh3dStr))},
                                                      {4, StreamRecordBytes(sizeof(Mesh3dDataStr))},
                                                      {16, StreamRecordBytes(sizeof(TexRomStr))},
                                                      {4, 16},
                                                      {4, 16},
                                                      {4, 16},
                                                      {4, 16}};
  ASSERT_TRUE(Stage_Up(STAGE_STREAMS, {.disc = &disc, .streamTypes = types}));
  StreamMgr::AddStreamFile(TITLE_STRAP_STREAM, "global/gtex_s", 200);
  StreamMgr::AddStreamFile(STREAM_TYPE_MESH, "global/gmesh_s", 200);
  StreamMgr::AddStreamFile(STREAM_TYPE_MESHDATA, "global/gmeshd_s", 200);
  const auto serve = [] {
    StreamStandIn_Serve(StreamMgr::mpMgr->streamer, 400, 1);
    StreamMgr::Update(kFrame);
  };
  for (int i = 0; i < 50 && !StreamMgr::isReady(); ++i) serve();
  ASSERT_TRUE(StreamMgr::isReady());
  // The title's own three textures, which the title's wait leaves out.
  TexRomStr* title[3] = {TexRomStr::Create(Id("t_title_1"), 0, 0), TexRomStr::Create(Id("t_title_2"), 0, 0),
                         TexRomStr::Create(Id("t_title_3"), 0, 0)};
  overlay().mpTexTop = title[0], overlay().mpTexBottom = title[1], overlay().mpTexCenter = title[2];
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.change) + ", " + (c.call ? c.call : "an entry kept"));
    if (!c.titleUp) {
      overlay().mpTexTop = overlay().mpTexBottom = overlay().mpTexCenter = nullptr;
      for (TexRomStr*& t : title) StreamDataEntry_Release(&t);
    }
    {
      OutputCapture made;
      if (c.call) {
        const std::string script = std::string("function leave_up() ") + c.call + " end\n";
        ASSERT_EQ(DScriptMgr::LoadScript(script.data(), int(script.size()), "leftover.ds"), 1);
        DScriptMgr::Call(Id("leave_up"), 0, VM::GetSafeStackIndex());
      } else {
        keep();
      }
      for (int i = 0; i < 8; ++i) serve();
      overlay().IsPreloadFinished();  // a texture come files its element in the streamed list
      ASSERT_FALSE(c.gone()) << made.Take();
    }
    Enter(c.state, c.subStep);
    OutputCapture out;
    const u32 waitStep = c.subStep == 0 ? 1 : c.subStep;
    int frames = 0;
    for (; frames < 400 && game.mnState == c.state && game.mnSubStep <= waitStep; ++frames) {
      Frame();
      serve();
    }
    const std::string said = out.Take();
    EXPECT_EQ(frames, c.subStep == 0 ? 161 : 160) << "10 s of 1/16 s frames, after the state's first, and on";
    const std::string line = std::string("UTGame: ") + c.change + " has waited 10 s for ";
    const size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    if (c.call) {
      EXPECT_NE(said.find("; held by " + c.held + "; it is released\n", at), std::string::npos) << said;
      EXPECT_EQ(said.find(" goes on with "), std::string::npos) << said;
      EXPECT_TRUE(c.gone()) << "what it held is gone";
    } else {
      char keptLine[160];
      std::snprintf(keptLine, sizeof keptLine,
                    "UTGame: %s goes on with 1 stream entry held that the game cannot let go: the texture 0x%08X of "
                    "\"global/gtex_s.wii\"; it stays\n",
                    c.change, Id("t_kept"));
      EXPECT_NE(said.find("; nothing a script left holds them\n" + std::string(keptLine), at), std::string::npos)
          << said;
      EXPECT_FALSE(c.gone()) << "the entry is kept";
      StreamDataEntry_Release(&kept);
    }
    EXPECT_EQ(overlay().Holders(c.left, nullptr, 0), 0);
    EXPECT_EQ(game.mpSkydome, nullptr);
    EXPECT_EQ(overlay().mapFadingTex[0], nullptr);
  }
  overlay().mpTexTop = overlay().mpTexBottom = overlay().mpTexCenter = nullptr;
  for (TexRomStr*& t : title) StreamDataEntry_Release(&t);
  JobLib_Flush();
  Stage_Down(STAGE_DISC, STAGE_STREAMS);
}

// A title world whose city data are not on the disc: the world is said once
// not to load, and the disc-error screen comes up once; the state stands.
TEST_F(UTGameTitle, ATitleWorldWhoseCityCannotLoadBringsUpTheDiscErrorScreenOnce) {
  TitleWorlds();
  Enter(UTGame::STATE_TITLE_LOAD_MISSION, 0);
  gBootCalls.clear();
  OutputCapture out;
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_LOAD_MISSION);
  EXPECT_EQ(game.mnSubStep, 3u);
  const std::string text = out.Take();
  const std::string world = std::string("\"") + game.macCityPath + "/" + game.macCityFile + "\"";
  const std::string line =
      world + " has no city grid in \"" + game.macCityPath + "/" + game.macCityFile + ".wii\"; it cannot load";
  const size_t said = text.find(line);
  EXPECT_NE(said, std::string::npos) << text;
  EXPECT_EQ(text.find("cannot load", said + line.size()), std::string::npos) << text;
  EXPECT_EQ(std::count(gBootCalls.begin(), gBootCalls.end(), "disc unreadable"), 1);
  EXPECT_EQ(game.mpCity, nullptr);
  game.DestroyGameManagers(0);
  game.FlushCityData();
}

TEST_F(UTGameTitle, TheTitleWorldIsDrawnByTheGamesRandomNumbers) {
  TitleWorlds();
  ASSERT_EQ(game.mnTitleWorldCount, 2u);
  for (u32 seed : {1u, 2u, 7u}) {
    SCOPED_TRACE(seed);
    SysRand_Seed(seed);
    const u32 expected = u32(SysRand_Next()) % 2;
    SysRand_Seed(seed);
    Enter(UTGame::STATE_TITLE_LOAD_MISSION, 2);
    OutputCapture quiet;
    game.UpdateStateTitleLoadMission(kFrame);
    EXPECT_EQ(game.mnSubStep, 3u);
    EXPECT_EQ(game.mnTitleWorldIndex, expected);
    EXPECT_STREQ(game.macCityPath, game.mapTitleWorlds[expected]->path);
    EXPECT_STREQ(game.macCityFile, game.mapTitleWorlds[expected]->file);
    EXPECT_STREQ(Sounds::m_instance->mpSoundFolder, game.macCityPath);
    if (expected == TitleIndex("one")) {
      EXPECT_EQ(LightMgr::GetAmbientColorPtr()[2], 0.75f);
    }
    game.DestroyGameManagers(0);
    game.FlushCityData();
  }
}

TEST_F(UTGameTitle, TheWorldsCameraIsToldToStartAndTheWorldFadesIn) {
  TitleWorlds();
  ComponentRig_Archetypes(kProbeArchetypes);
  const struct {
    const char* name;
    u32 skipCamera;
    s8 credits;
    u32 told;
  } cases[] = {
      {"the title world's camera", 0, 0, Id("cam1")},
      {"the skip-title camera", Id("camskip"), 0, Id("camskip")},
      {"the credits world's camera", 0, 1, Id("camc")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentContainer* cameras[] = {ComponentRig_Make("probe", int(Id("cam1"))),
                                     ComponentRig_Make("probe", int(Id("camskip"))),
                                     ComponentRig_Make("probe", int(Id("camc")))};
    ComponentRig_Messages().clear();
    gFront.clear();
    Enter(UTGame::STATE_TITLE_START_MISSION, 999);
    game.mnTitleWorldIndex = TitleIndex("one");
    game.mnSkipTitleCamera = c.skipCamera;
    game.mnCreditsMode = c.credits;
    game.UpdateStateTitleStartMission(kFrame);
    EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_PRE_RUN_MISSION);
    ASSERT_EQ(ComponentRig_Messages().size(), 1u);
    EXPECT_EQ(ComponentRig_Messages()[0].container, c.told);
    EXPECT_EQ(ComponentRig_Messages()[0].msg, u32(TITLE_CAMERA_START));
    EXPECT_EQ(gFront, c.credits ? Calls{"credits create"} : Calls{});
    EXPECT_EQ(overlay().mfFadeAlpha, 1.0f);
    EXPECT_EQ(overlay().mfFadeRate, -0.5f);
    for (ComponentContainer* camera : cameras) camera->Release();
    ComponentRig_Step(kFrame);
  }
}

TEST_F(UTGameTitle, ThePreRunGoesToTheTitleMenuOrTheCreditsOnceFadedIn) {
  const struct {
    s8 credits;
    u32 skipFunction;
    u32 state;
    float alpha;
  } cases[] = {
      {0, 0, UTGame::STATE_TITLE_RUN_MISSION, 1.0f},
      {0, Id("skipfn"), UTGame::STATE_TITLE_RUN_MISSION, 0.99f},
      {1, 0, UTGame::STATE_CREDITS_RUN_MISSION, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Enter(UTGame::STATE_TITLE_PRE_RUN_MISSION, 0);
    game.mnCreditsMode = c.credits;
    game.mnSkipTitleFunction = c.skipFunction;
    overlay().mfTitleCenterAlpha = 1;
    overlay().SetFadeAmount(0.5f, 0, 0, 0);
    overlay().mfFadeRate = 0;
    Frame();
    Frame();
    EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_PRE_RUN_MISSION);
    overlay().mfFadeAlpha = 0;
    Frame();
    EXPECT_EQ(game.mnState, c.state);
    EXPECT_EQ(overlay().mfTitleCenterAlpha, c.alpha);
  }
}

// ---- Title menu ----------------------------------------------------------------------------

TEST_F(UTGameTitle, TheTitleMenuOpensOnButtonOneAndItsRequestsEndTheTitleWhileItIsUp) {
  const struct {
    const char* name;
    u32 request;
    bool menuUp;
    u32 state;
  } cases[] = {
      {"new game", UTGame::REQUEST_NEW_GAME, true, UTGame::STATE_TITLE_END_TO_NEW_GAME},
      {"load game", UTGame::REQUEST_RESUME_GAME, true, UTGame::STATE_TITLE_END_TO_LOAD_GAME},
      {"credits", UTGame::REQUEST_CREDITS, true, UTGame::STATE_TITLE_END_TO_CREDITS},
      {"load game with no menu up", UTGame::REQUEST_RESUME_GAME, false, UTGame::STATE_TITLE_RUN_MISSION},
      {"credits with no menu up", UTGame::REQUEST_CREDITS, false, UTGame::STATE_TITLE_RUN_MISSION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(UTGame::STATE_TITLE_RUN_MISSION, 0);
    overlay().miState = OVERLAY_STATE_NORMAL;
    gFront.clear();
    // The menu the title function opens asks at once and pushes nothing.
    gOnRunUser = [&c] {
      gUTGame.mnRequests = c.request;
      Overlay::mpOverlay->miState = c.menuUp ? OVERLAY_STATE_MENU : OVERLAY_STATE_NORMAL;
      Overlay::mpOverlay->mnPauseGame = 1;
    };
    Frame();
    EXPECT_TRUE(gFront.empty());
    EXPECT_EQ(LastHomeMenu(), "home menu 1");
    Frame(TITLE_BUTTON_ONE);
    EXPECT_EQ(gFront, Calls{Hex("runuser", TITLE_MENU_FN) + " 1110"});
    // A request fades the title, its centre with it, to black over half a
    // second before the title ends; the menu does not open again meanwhile.
    int frames = 0;
    for (; game.mnState == UTGame::STATE_TITLE_RUN_MISSION && frames < 20; ++frames)
      Frame(c.menuUp ? u32(TITLE_BUTTON_ONE) : 0u);
    EXPECT_EQ(game.mnState, c.state);
    EXPECT_EQ(gFront.size(), 1u);
    if (c.state == UTGame::STATE_TITLE_RUN_MISSION) continue;
    EXPECT_EQ(frames, 8);  // 0.5 s at 16 frames a second
    EXPECT_EQ(overlay().mfFadeAlpha, 1.0f);
    EXPECT_EQ(overlay().mfTitleCenterAlpha, 0.0f);
    EXPECT_EQ(game.mnTitleEndState, 0u);
    overlay().SetFadeAmount(0, 0, 0, 0);
    overlay().mfFadeRate = 0;
    overlay().mfTitleCenterAlpha = 1;
  }
}

TEST_F(UTGameTitle, ASkipTitleFunctionRunsOnceTheTitleHasCountedDown) {
  Enter(UTGame::STATE_TITLE_RUN_MISSION, 0);
  game.mnSkipTitleFunction = Id("skipfn");
  game.mnSkipTitleCamera = Id("camskip");
  overlay().mfTitleCenterAlpha = 0.99f;
  int frames = 0;
  while (gFront.empty() && frames < 40) {
    Frame(TITLE_BUTTON_ONE);  // the title menu waits while a skip is pending
    ++frames;
  }
  EXPECT_EQ(frames, 16);  // 0.99 s at 16 frames a second
  EXPECT_EQ(gFront, Calls{Hex("runuser", Id("skipfn")) + " 1110"});
  EXPECT_EQ(game.mnSkipTitleFunction, 0u);
  EXPECT_EQ(game.mnSkipTitleCamera, 0u);
  EXPECT_EQ(overlay().mfTitleCenterAlpha, 1.0f);
}

// ---- Title teardown ----------------------------------------------------------------------

class UTGameTeardown : public UTGameTitle {
 protected:
  void SetUp() override {
    UTGameTitle::SetUp();
    UTGame::spStepCB = [](const char* name) { gSteps.push_back(name); };
    gSteps.clear();
  }
  // The title world's managers up, then the state run until it leaves.
  void TearDownFrom(u32 state) {
    OutputCapture quiet;
    game.CreateGameManagers(0);
    Enter(state, 0);
    gSteps.clear();
    for (int i = 0; i < 20 && game.mnState == state; ++i) game.Update(kFrame);
  }
  static inline Calls gSteps;
};

TEST_F(UTGameTeardown, TheTitleWorldGoesDownInOrderIntoANewGame) {
  {
    OutputCapture quiet;
    DescMgr::AddXML(kTitleWorlds, int(sizeof kTitleWorlds - 1), 1);
  }
  void* records[UTGame::MAX_WORLDS];
  game.mnWorldCount = u32(DescMgr::FindAllByType(int(Id("world")), records, UTGame::MAX_WORLDS));
  for (u32 i = 0; i < game.mnWorldCount; ++i) game.mapWorlds[i] = static_cast<WorldDesc*>(records[i]);
  TearDownFrom(UTGame::STATE_TITLE_END_TO_NEW_GAME);
  const Calls before = {"ObjectLockComponent_ForceUnlockAll",
                        "CutSceneInGameMgr::Stop",
                        "AiManager::Flush",
                        "DestroyStartMarker",
                        "Skydome::~Skydome",
                        "SoundEmitter::Stop",
                        "SoundMgr::StopAll",
                        "AiManager::Flush",
                        "MapCellMgr::Reset",
                        "PersonSimMgr::Restart",
                        "TriggerMgr::Flush",
                        "ComponentContainerMgr::Flush",
                        "DecalMgr::Flush",
                        "SeekerFumeMgr::Flush",
                        "CityMgrPub::Destroy",
                        "DebugObjMenu::Destroy"};
  ASSERT_GE(gSteps.size(), before.size());
  EXPECT_EQ(Calls(gSteps.begin(), gSteps.begin() + before.size()), before);
  const Calls after = {"DScriptMgr::PrintStats", "SubtitleMgr::Destroy",         "CityMgrPub::~CityMgrPub",
                       "FlushCityData",          "StreamMgr::ReleaseCityMemory", "ReleaseTitleTextures",
                       "GameState::FlushMission"};
  const auto stats = std::find(gSteps.begin(), gSteps.end(), "DScriptMgr::PrintStats");
  ASSERT_NE(stats, gSteps.end());
  EXPECT_EQ(Calls(stats, gSteps.end()), after);
  // The new game starts in the world that starts one, with no mission manager.
  EXPECT_EQ(game.mnState, UTGame::STATE_LOAD_MISSION);
  ASSERT_GE(game.mnWorldIndex, 0);
  EXPECT_EQ(u32(game.mapWorlds[game.mnWorldIndex]->mission), Id("m40"));
  EXPECT_EQ(MissionMgr::mpMgr, nullptr);
  ASSERT_NE(MissionMgr::GameRecord(), nullptr);
  EXPECT_EQ(u32(MissionMgr::GameRecord()->mission), Id("m40"));
  EXPECT_EQ(game.mnMissionMode, 1);
  EXPECT_EQ(LastHomeMenu(), "home menu 1");
  EXPECT_EQ(game.mnControllerCheck, 0);
}

TEST_F(UTGameTeardown, ANewGameGoesToTheAlternateStartOrBackToTheTitleWithoutAWorld) {
  const struct {
    const char* name;
    u32 alternate;
    u32 state;
    u32 mission;
  } cases[] = {
      {"the alternate start", Id("m20"), UTGame::STATE_LOAD_MISSION, Id("m20")},
      {"an alternate start no world has", Id("m99"), UTGame::STATE_TITLE_LOAD_TITLE, 0},
      {"no world starts a new game", 0, UTGame::STATE_TITLE_LOAD_TITLE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game.mnAlternateStart = c.alternate;
    game.mnMissionMode = 0;
    TearDownFrom(UTGame::STATE_TITLE_END_TO_NEW_GAME);
    EXPECT_EQ(game.mnState, c.state);
    EXPECT_EQ(game.mnAlternateStart, 0u);
    if (c.mission) {
      EXPECT_EQ(u32(game.mapWorlds[game.mnWorldIndex]->mission), c.mission);
    }
  }
}

TEST_F(UTGameTeardown, TheOtherTitleEndsGoWhereTheyLead) {
  const struct {
    u32 from, to;
    s8 credits, missionMode;
  } cases[] = {
      {UTGame::STATE_TITLE_END_TO_LOAD_GAME, UTGame::STATE_LOAD_MISSION, 0, 1},
      {UTGame::STATE_TITLE_END_TO_TITLE, UTGame::STATE_TITLE_LOAD_TITLE, 0, 0},
      {UTGame::STATE_TITLE_END_TO_CREDITS, UTGame::STATE_TITLE_LOAD_TITLE, 1, 0},
      {UTGame::STATE_TITLE_END_TO_BOOT_MOVIES, UTGame::STATE_MOVIES, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    game.mnCreditsMode = 0;
    game.mnMissionMode = 0;
    TearDownFrom(c.from);
    EXPECT_EQ(game.mnState, c.to);
    EXPECT_EQ(game.mnCreditsMode, c.credits);
    EXPECT_EQ(game.mnMissionMode, c.missionMode);
  }
}

// ---- Credits -------------------------------------------------------------------------------

TEST_F(UTGameTitle, TheEndCreditsTellTheScriptHowTheyEndedOrFadeOutFromTheMenu) {
  const struct {
    const char* name;
    s8 gameOver, endMission;
    int done;
    u32 pressed;
    Calls front, script;
    u32 state;
  } cases[] = {
      {"after game over, run to their end", 1, 0, 1, 0,
       Calls{Hex("runuser", TITLE_GAMEOVER_CREDITS_FN) + " 0010", "credits destroy"},
       Calls{"credits ended 1", "credits done"}, UTGame::STATE_TITLE_END_TO_TITLE},
      {"after game over, skipped with B", 1, 1, 0, 0x200000,
       Calls{Hex("runuser", TITLE_GAMEOVER_CREDITS_FN) + " 0010", "credits destroy"},
       Calls{"credits ended 0", "credits done"}, UTGame::STATE_TITLE_END_TO_LOAD_GAME},
      {"from the menu, skipped with button one", 0, 0, 0, TITLE_BUTTON_ONE, Calls{"credits destroy"}, Calls{},
       UTGame::STATE_TITLE_END_TO_TITLE},
      {"from the menu, with an end mission", 0, 1, 1, 0, Calls{"credits destroy"}, Calls{},
       UTGame::STATE_TITLE_END_TO_LOAD_GAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(UTGame::STATE_CREDITS_RUN_MISSION, 0);
    game.mnCreditsMode = 1;
    game.mnGameOver = c.gameOver;
    game.mnCreditsEndMission = c.endMission;
    gCreditsDone = 0;
    gFront.clear();
    gScript.clear();
    Frame();
    EXPECT_EQ(game.mnSubStep, 0u);  // neither done nor skipped
    gCreditsDone = c.done;
    Frame(c.pressed);
    EXPECT_EQ(game.mnCreditsMode, 0);
    EXPECT_EQ(game.mnGameOver, 0);
    if (c.gameOver) {
      EXPECT_EQ(gFront, c.front);
      for (int i = 0; i < 3; ++i) Frame();
      EXPECT_EQ(game.mnSubStep, 1u);  // the script's "endcredits" moves on
      ++game.mnSubStep;
      Frame();
    } else {
      // From the menu the credits stay on as the screen fades to black over
      // half a second, and go with the teardown.
      int frames = 0;
      for (; game.mnState == UTGame::STATE_CREDITS_RUN_MISSION && frames < 20; ++frames) {
        EXPECT_TRUE(gFront.empty()) << "frame " << frames;
        Frame();
      }
      EXPECT_EQ(frames, 9);  // the fade asked for, then 0.5 s at 16 frames a second
      EXPECT_EQ(overlay().mfFadeAlpha, 1.0f);
      EXPECT_EQ(gFront, c.front);
      overlay().SetFadeAmount(0, 0, 0, 0);
      overlay().mfFadeRate = 0;
    }
    EXPECT_EQ(gScript, c.script);
    EXPECT_EQ(game.mnState, c.state);
  }
}

// End credits after game over wait for the script's "endcredits" however
// long it takes: after 30 s one line names the function told the credits
// ended and the call awaited, once; the call, when it comes, ends them.
TEST_F(UTGameTitle, EndCreditsWaitForTheScriptsEndAndSayTheWaitOnceAfterThirtySeconds) {
  Enter(UTGame::STATE_CREDITS_RUN_MISSION, 0);
  game.mnCreditsMode = 1;
  game.mnGameOver = 1;
  gCreditsDone = 1;
  gScript.clear();
  Frame();
  ASSERT_EQ(game.mnSubStep, 1u);
  OutputCapture out;
  for (int frames = 0; frames < 16 * 600; ++frames) Frame();  // 10 minutes
  const std::string said = out.Take();
  EXPECT_EQ(game.mnState, UTGame::STATE_CREDITS_RUN_MISSION);
  EXPECT_EQ(game.mnSubStep, 1u);
  EXPECT_EQ(gScript, (Calls{"credits ended 1"}));
  const std::string line =
      "Game: the game has waited 30 s for function \"0x4BBA68FA\" of script \"title_scripts\" to call "
      "world:endcredits(); the credits wait on for it\n";
  const size_t at = said.find(line);
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find("has waited", at + line.size()), std::string::npos) << "said once";
  game.mnSubStep += 1;  // the script's world:endcredits()
  Frame();
  EXPECT_EQ(gScript, (Calls{"credits ended 1", "credits done"}));
  EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_END_TO_TITLE);
}

// The end credits' scroll and their wait for the script's "endcredits" with
// time frozen by a script and slowed: frozen, they go on the frames' unscaled
// time as at normal speed; slowed, they count the scaled time, twice as long
// at half speed.
TEST_F(UTGameTitle, TheCreditsScrollAndTheirWaitGoOnWithTimeFrozenAndCountScaledTimeWhenSlowed) {
  const struct {
    const char* name;
    std::function<bool()> done;
    int frames;  // at normal speed: the scroll runs 1 s
  } cases[] = {
      {"the scroll, run to its end", [&] { return game.mnSubStep == 1; }, 16 + 1},
      {"the wait for world:endcredits(), said at 30 s",
       [&] { return game.mnSubStep == 1 && game.mScriptAnswerWait.passed; }, 16 + 30 * 16},
  };
  for (const auto& c : cases) {
    for (const f32 scale : {1.0f, -1.0f, 0.5f}) {
      SCOPED_TRACE(std::string(c.name) + ", time scale " + std::to_string(scale));
      Enter(UTGame::STATE_CREDITS_RUN_MISSION, 0);
      game.mnCreditsMode = 1;
      game.mnGameOver = 1;
      gCreditsDone = 0;
      gCreditsPlayed = 0;
      gCreditsLength = 1;
      TimeScale::SetDeltaMultiplier(scale);
      int frames = 0;
      {
        OutputCapture quiet;
        for (; frames < 4 * c.frames && !c.done(); ++frames) Frame();
      }
      TimeScale::SetDeltaMultiplier(1);
      EXPECT_TRUE(c.done()) << "after " << frames << " frames";
      EXPECT_NEAR(frames, scale == 0.5f ? 2 * c.frames : c.frames, 2);
    }
  }
}

}  // namespace utgame_title_test
