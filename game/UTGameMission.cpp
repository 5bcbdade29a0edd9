// The mission states of the mode machine: a mission is loaded with its
// pre-movies, started, run, paused, restarted and ended with its post-movie,
// and the three system conditions hold the game until they clear. The states
// no transition enters keep their brief forms here too.
#include <cstdio>
#include <cstring>

#include "ai/AiManager.h"
#include "ai/AiSpatialMgr.h"
#include "city/CityMgr.h"
#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "data/BlockHeap.h"
#include "data/DB.h"
#include "data/RomInstanceStr.h"
#include "data/StreamMgr.h"
#include "entity/DescMgr.h"
#include "entity/PersistenceMgr.h"
#include "game/BootServices.h"
#include "game/CutSceneInGameMgr.h"
#include "game/InputMgr.h"
#include "game/Mission.h"
#include "game/MissionMgr.h"
#include "game/TimeScale.h"
#include "game/UTGame.h"
#include "game/UTGameHelpers.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayDesc.h"
#include "overlay/SubtitleMgr.h"
#include "person/PersonSimMgr.h"
#include "platform/ContentMgr.h"
#include "platform/ControllerMgr.h"
#include "platform/Input.h"
#include "render/HaloMgr.h"
#include "render/LightMgr.h"
#include "render/Movie.h"
#include "render/RenderMgr.h"
#include "render/TexRomStr.h"
#include "save/GameState.h"
#include "script/ScriptMgr.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "sound/SoundMgr.h"

namespace {

using Ostvale::Sound::Sounds;

enum : u32 {
  STEP_MOVIES = 3,
  STEP_MOVIE_PLAYS = 4,
  STEP_LAST = 999,
  STEP_LOAD_CITY = 1111,
  STEP_LOAD_WAIT_CITY = 1112,
  STEP_LOAD_WAIT_MISSION = 1113,
  STEP_LOAD_DONE = 1114,
  STEP_NO_CITY = 1115,  // held: no world to load, the disc's error screen is up
  STEP_TEARDOWN_POST_MOVIE = 5,
  STEP_TEARDOWN_MOVIE_PLAYS = 6,
  STEP_TEARDOWN_END = 2222,
  STEP_TEARDOWN_DONE = 2223,
  STEP_END_WAIT_CONTINUE = 2224,
};

enum : u32 { MOVIE_WIDTH = 640, MOVIE_HEIGHT = 480, MOVIE_SKIP = 1 };
enum : s32 { PROBE_PRIORITY = 2 };

constexpr f32 kStartSettleTime = 0.5f;
constexpr f32 kRestartFadeSpeed = 2.0f;  // to black over half a second
constexpr f32 kRestartTime = 3.0f;
constexpr f32 kEndWaitTime = 2.0f;
constexpr f32 kEndFadeSpeed = 1.0f;
constexpr f32 kRunFadeInSpeed = -2.0f;  // in over half a second
constexpr f32 kGameoverFadeIn = -1.0f / 1.5f;
constexpr f32 kGameoverFadeOut = 1.0f / 3.0f;

const char kProbeFile[] = "system.cnf";

// What the teardown remembers of the mission's post-movie once the mission
// is gone.
struct PostMovie {
  bool mayPlay;
  char name[MISSIONDESC_NAME_SIZE];
  u32 subtitle;
};
PostMovie gPostMovie = {};

// The end-of-mission function, when one of the mission's own scripts
// defines it, is called as the teardown lets the mission go, before its
// scripts go with it; the end of the teardown then calls it no more.
bool gPostMissionCalled = false;

// The end of the mission waits for its continue, which the function asks for:
// its code faulting before it did would hold the game there for good.
void CallPostMission() {
  UTGame_Step("post mission");
  const unsigned faults = DScriptMgr::Faults();
  DScriptMgr::CallWith(UTGame::kPostMission, nullptr, 0, "UTGame's end of mission");
  if (!(Overlay::mpOverlay && Overlay::mpOverlay->mnContinueRequested))
    DScriptMgr::AwaitedCallFaulted(faults, "overlay:requestcontinue");
}

// The disc-error state's probe: a read of nothing that makes the drive
// report its status.
DVDFileInfo gProbe = {};
bool gProbeOpen = false;
alignas(32) u8 gProbeBuffer[32];

Overlay* Ov() { return Overlay::mpOverlay; }

bool Pressed(const Input* input, u32 bits) { return input && (input->pressed & bits) != 0; }

void Menu(int on) { BootServices_Get().setHomeMenuEnable(on); }

bool CityIdle(const UTGame& g) { return !g.mpCity || g.mpCity->isIdle(); }

bool StreamsIdle() { return StreamMgr::isIdle() != FALSE; }

// The game's own save of a hit or a checkpoint asks the player nothing while
// no save screen is up: play goes on under it, so that no press made while
// it writes is lost. A save the player asked for, or any save with its
// screen up, holds the game as before.
bool SavesUnderPlay() {
  const Overlay* o = Ov();
  return GameState::isAutoSaving() && !(o && (o->mnSaveState || o->miSystemConditionCount));
}

void SetVolumeFactor(f32 factor) { Sounds::Instance()->SetGlobalVolumeFactor(factor); }

void FadeAmount(f32 alpha) {
  if (Overlay* o = Ov()) o->mfFadeAlpha = alpha;
}

void FadeSpeed(f32 speed) {
  if (Overlay* o = Ov()) o->mfFadeRate = speed;
}

// A function the scripts do not define is said once, with the place.
void RunUser(DScriptFunction function, const char* place, int pauseGame, int pauseSound, int player, int passPlayer) {
  char step[64];
  std::snprintf(step, sizeof step, "Overlay::RunUser 0x%08X %d %d", function.id, player, passPlayer);
  UTGame_Step(step);
  if (VM::maObjects) DScriptMgr::CalledFunction(function, place);
  UTGame_RunUser(int(function.id), pauseGame, pauseSound, player, passPlayer);
}

void PauseOverlayMovie(int pause) {
  if (Overlay* o = Ov()) o->PauseMovie(pause);
}

// The game store's mark that a mission movie was seen: a record under the
// identifier of its name.
bool MovieSeen(const char* name) {
  PersistenceMgr* store = GameState::GetGamePersistence();
  return store && name && name[0] && store->Load(Ostvale::Crc32(name).GetValue()) != nullptr;
}

void MarkMovieSeen(const char* name) {
  PersistenceMgr* store = GameState::GetGamePersistence();
  if (!store) return;
  if (void* record = store->Save(Ostvale::Crc32(name).GetValue(), 4)) {
    BE_Write<u32>(record, 1);
  } else {
    OSReport("UTGame: no room to mark the movie \"%s\" as seen\n", name);
    return;
  }
  GameState::CommitGame(0);
}

// A mission movie, full screen in the block heap with the music at full
// volume; the language's audio track when it has a subtitle for it.
void StartMissionMovie(UTGame& g, const char* name, u32 subtitle) {
  g.mvSavedBgmVolume = GameState::VolumeBgm();
  GameState::VolumeBgmSet(1.0f);
  const int track = subtitle ? int(GameState::Language()) : 0;
  char step[MISSIONDESC_NAME_SIZE + 32];
  std::snprintf(step, sizeof step, "Movie_New %s %d", name, track);
  UTGame_Step(step);
  // Pushing no heap would pop the heap stack.
  Heap* heap = BlockHeap::GetHeapPointer();
  if (heap) Mem_SetHeap(heap);
  g.mpMovie = Movie_New(name, MOVIE_WIDTH, MOVIE_HEIGHT, 0, 0, track, 0);
  if (heap) Mem_SetHeap(nullptr);
  if (Overlay* o = Ov()) o->mpMovie2 = g.mpMovie;
  if (subtitle && g.mpMovie) {
    SubtitleMgr::SetFullWidthAvailable(1);
    SubtitleMgr::Start(int(subtitle));
  }
}

// A movie that could not open while the drive is well will never end: it
// counts as played.
bool MovieOpenFailed(CMovie* movie) {
  auto* wii = dynamic_cast<MovieWII*>(movie);
  return wii && wii->openFailed && DVDGetDriveStatus() == DVD_STATE_END;
}

// One frame of a mission movie; true once it is over, the music restored,
// the subtitles stopped and the movie gone.
bool PlayMissionMovie(UTGame& g, const char* name, float dt) {
  bool over = false;
  if (MovieOpenFailed(g.mpMovie)) {
    OSReport("UTGame: the movie \"%s\" did not open; it counts as played\n", name);
    over = true;
  } else {
    g.mpMovie->Update(ControllerMgr::MainInput(), TimeScale::WaitDelta(dt), MOVIE_SKIP);
    SubtitleMgr::Update(TimeScale::WaitDelta(dt));
    over = g.mpMovie->isDone() && StreamsIdle();
  }
  if (!over) return false;
  GameState::VolumeBgmSet(g.mvSavedBgmVolume);
  SubtitleMgr::Stop();
  if (Overlay* o = Ov(); o && o->mpMovie2 == g.mpMovie) o->mpMovie2 = nullptr;
  delete g.mpMovie;
  g.mpMovie = nullptr;
  return true;
}

// The world fades in from black as a mission starts to run, or waits to.
bool FadesIn(const UTGame& g) {
  const Overlay* o = Ov();
  return o && (o->mfFadeRate < 0 || (g.mnRunFadeInPending && o->mfFadeRate == 0));
}

// How long a held fade waits for the overlay to draw what a menu streams in.
constexpr f32 kMenuDrawWait = 1.0f;

// A menu opened as the world fades in (HoldFadeIn) ends the fade once the
// world is in place and the overlay has drawn what the menu streams in, its
// dim among them, so that the menu stands whole over the world at once: a
// fade under way ends at the overlay's next update, with its callback.
void ShowUnderMenu(UTGame& g, float dt) {
  Overlay* o = Ov();
  if (!g.mnFadeHeld || !o) return;
  if (g.mnRunFadeInPending && !(CityIdle(g) && StreamsIdle())) return;
  g.mvFadeHeldTime += TimeScale::WaitDelta(dt);
  if (o->mnPreloadCount != 0 && g.mvFadeHeldTime < kMenuDrawWait) return;
  o->mfFadeAlpha = 0;
  o->mfFadeRate = g.mfHeldFadeRate;
  g.mnFadeHeld = 0;
  g.mnRunFadeInPending = 0;
}

// A menu opened meanwhile holds the fade where it stands, over the menu as
// over the world: ended at once it showed the world undimmed until the
// menu's dim came, and a world not yet in place (plain black, no floor)
// under a menu opened before the fade began.
void HoldFadeIn(UTGame& g) {
  if (g.mnFadeHeld || !FadesIn(g)) return;
  Overlay* o = Ov();
  g.mnFadeHeld = 1;
  g.mfHeldFadeRate = o->mfFadeRate;
  g.mvFadeHeldTime = 0;
  o->mfFadeRate = 0;
  ShowUnderMenu(g, 0);
}

// The menu went before the world showed under it: back in play the fade goes
// on as it was; a quit leaves it to the mission's end.
void LetFadeGo(UTGame& g, bool backInPlay) {
  if (!g.mnFadeHeld) return;
  g.mnFadeHeld = 0;
  Overlay* o = Ov();
  if (!backInPlay)
    g.mnRunFadeInPending = 0;
  else if (o && o->mfFadeRate == 0)
    o->mfFadeRate = g.mfHeldFadeRate;
}

// The first frames of Run bring in what the mission's start-up asked for (its
// sky, its people); once the city and the streams are idle the world fades
// in from the loading screen's black, unless a fade of the mission's own
// already moves. It is pending until the world shows.
void FadeInWorld(UTGame& g) {
  Overlay* o = Ov();
  if (!o || o->mfFadeAlpha < 1.0f) {
    g.mnRunFadeInPending = 0;
    return;
  }
  if (o->mfFadeRate == 0 && CityIdle(g) && StreamsIdle()) FadeSpeed(kRunFadeInSpeed);
}

// The shared end of a mission: the world torn down, then, at the end of a
// mission (rather than the game's), the post-movie. True once it is over
// (sub-step STEP_TEARDOWN_DONE).
bool TearDownMission(UTGame& g, bool endOfMission, float dt) {
  switch (g.mnSubStep) {
    case 0: {
      if (!CityIdle(g)) return false;
      gPostMovie = {};
      gPostMovie.mayPlay = endOfMission && g.mnMissionMode && MissionMgr::IsMissionSucceeded();
      if (const char* name = MissionMgr::GetMissionPostMovie()) {
        std::strncpy(gPostMovie.name, name, sizeof gPostMovie.name - 1);
      }
      gPostMovie.subtitle = MissionMgr::GetMissionPostMovieSubtitle();
      UTGame_Step("MissionMgr::FinishMission");
      MissionMgr::FinishMission();
      g.StopWorldPlay();
      const Mission* mission = MissionMgr::GetMission();
      gPostMissionCalled = endOfMission && mission && mission->DefinesFunction(UTGame::kPostMission.id);
      if (gPostMissionCalled) CallPostMission();
      UTGame_Step("MissionMgr::DestroyMission");
      MissionMgr::DestroyMission();
      g.mnSubStep = 1;
      return false;
    }
    case 1:
      UTGame_Step("CityMgrPub::Destroy");
      if (g.mpCity) g.mpCity->Destroy();
      g.mnSubStep = 2;
      return false;
    case 2:
      if (g.mpCity && !g.mpCity->isDead()) return false;
      g.DestroyGameManagers(1);
      delete g.mpCity;
      g.mpCity = nullptr;
      UTGame_Step("FlushCityData");
      g.FlushCityData();
      g.mnSubStep = 3;
      return false;
    case 3:
      if (StreamMgr::FlushDelayedDelete() != 0) return false;
      UTGame_Step("StreamMgr::ReleaseCityMemory");
      StreamMgr::ReleaseCityMemory();
      g.mnSubStep = 4;
      return false;
    case 4:
      if (!StreamsIdle() || StreamMgr::FlushDelayedDelete() != 0) return false;
      UTGame_Step("GameState::FlushMission");
      GameState::FlushMission();
      g.mnSubStep = endOfMission ? STEP_TEARDOWN_POST_MOVIE : STEP_TEARDOWN_END;
      return false;
    case STEP_TEARDOWN_POST_MOVIE:
      if (MovieSeen(gPostMovie.name) || !gPostMovie.mayPlay || !StreamMgr::isReady() || !gPostMovie.name[0]) {
        g.mnSubStep = STEP_TEARDOWN_END;
        return false;
      }
      StartMissionMovie(g, gPostMovie.name, gPostMovie.subtitle);
      g.mnSubStep = STEP_TEARDOWN_MOVIE_PLAYS;
      return false;
    case STEP_TEARDOWN_MOVIE_PLAYS:
      Menu(1);
      if (!g.mpMovie) {
        GameState::VolumeBgmSet(g.mvSavedBgmVolume);
      } else {
        if (!PlayMissionMovie(g, gPostMovie.name, dt)) return false;
        MarkMovieSeen(gPostMovie.name);
      }
      g.mnSubStep = STEP_TEARDOWN_END;
      return false;
    case STEP_TEARDOWN_END:
      Menu(0);
      SubtitleMgr::Destroy();
      g.mnSubStep = STEP_TEARDOWN_DONE;
      return false;
    default:
      return true;
  }
}

}  // namespace

// ---- Loading and starting -------------------------------------------------------------

void UTGame::UpdateStateLoadMission(float dt) {
  mnControllerCheck = 1;
  Menu(0);
  KeepPauseAsked();
  switch (mnSubStep) {
    case 0:
      mnSubStep = 1;
      break;
    case 1:
      if (const OverlayLeftHolder sky = SkyHolder();
          !OverlayLeftWait_Holds(&mLeftWait, TimeScale::WaitDelta(dt), StreamMgr::GetNumEntries(-1) == 0,
                                 OVERLAY_LEFT_STREAMS, "UTGame: the mission's load", &sky))
        mnSubStep = 2;
      break;
    case 2: {
      if (OverlayLeftWait_Holds(&mLeftWait, TimeScale::WaitDelta(dt), !Ov() || Ov()->IsDynArrayCleared(),
                                OVERLAY_LEFT_STREAMED, "UTGame: the mission's load"))
        break;
      CreateGameManagers(1);
      if (mnMissionMode) {
        if (mnCreditsEndMission) {
          const ScreenWorldDesc* credits = UTGame_CreditsWorld();
          if (credits) MissionMgr::NewMissionGameState(int(u32(credits->endmission)));
          mnCreditsEndMission = 0;
        }
        MissionMgr::CreateMission(int(mnWorldStartMission));
        MissionMgr::GetMissionCityData(macCityPath, macCityFile);
        mnWorldStartMission = 0;
      }
      RunUser(UTGame::kLoadingScreen, "UTGame's mission load", 1, 1, 1, 0);
      mnLoadWaitTold = 0;
      // A mission that was not made (its line names it) or names no city
      // gives no world to load: no file is asked for in its place.
      if (mnMissionMode && !macCityFile[0]) {
        if (MissionMgr::GetMission())
          OSReport(
              "UTGame::UpdateStateLoadMission: the mission names no city (the \"cityfile\" of its <settings>); it "
              "cannot load\n");
        BootServices_Get().discUnreadable();
        mnLoadWaitTold = 1;
        mnSubStep = STEP_NO_CITY;
        break;
      }
      SetCityData(macCityPath, macCityFile);
      mnSubStep = STEP_MOVIES;
      break;
    }
    case STEP_MOVIES: {
      if (MovieSeen(MissionMgr::GetMissionPreMovie(0))) {
        mnSubStep = STEP_LOAD_CITY;
        break;
      }
      if (!mnMissionMode) {
        // Nothing would ever give the load a mission: the world's record
        // lost it (its file is said as it is read). The disc cannot be
        // played, and its screen says so rather than a loading screen for good.
        if (!mnLoadWaitTold) {
          OSReport(
              "UTGame::UpdateStateLoadMission: the world names no mission (the \"mission\" of its <settings> in "
              "\"global/scripts/universe.ddf\"); it cannot load\n");
          BootServices_Get().discUnreadable();
        }
        mnLoadWaitTold = 1;
        break;
      }
      if (!StreamMgr::isReady()) break;
      const char* name = MissionMgr::GetMissionPreMovie(mnPreMovieIndex);
      if (!name || !name[0]) {
        mnSubStep = STEP_LOAD_CITY;
        break;
      }
      StartMissionMovie(*this, name, MissionMgr::GetMissionPreMovieSubtitle(mnPreMovieIndex));
      FadeAmount(0);
      mnSubStep = STEP_MOVIE_PLAYS;
      break;
    }
    case STEP_MOVIE_PLAYS: {
      if (!mpMovie) {
        GameState::VolumeBgmSet(mvSavedBgmVolume);
        FadeAmount(1);
        mnSubStep = STEP_LOAD_CITY;
        break;
      }
      Menu(1);
      mnControllerCheck = 0;
      const char* name = MissionMgr::GetMissionPreMovie(mnPreMovieIndex);
      if (!PlayMissionMovie(*this, name ? name : "", dt)) break;
      ++mnPreMovieIndex;
      const char* next = MissionMgr::GetMissionPreMovie(mnPreMovieIndex);
      if (!next || !next[0]) {
        mnPreMovieIndex = 0;
        MarkMovieSeen(MissionMgr::GetMissionPreMovie(0));
        mnSubStep = STEP_LOAD_CITY;
      } else {
        mnSubStep = STEP_MOVIES;
      }
      FadeAmount(1);
      break;
    }
    case STEP_LOAD_CITY: {
      Menu(0);
      if (DB_Pending() != 0 || !StreamMgr::isReady() || WorldCannotLoad()) break;
      GridDefinition* grid = DB_GetCityGrid(Ostvale::Crc32(macCityFile).GetValue());
      if (grid && GridCannotLoad(grid)) break;
      if (grid) {
        mpCity = new CityMgrPub(grid);
        if (mpCity) {
          mpCity->SetBadStreamingCB(OnBadStreamingCB, this);
          mpCity->SetIsPlayerInWorldCB(OnIsPlayerInWorld, this);
        }
      } else {
        OSReport("UTGame::UpdateStateLoadMission: no city grid \"%s\"; the mission loads without a city\n",
                 macCityFile);
      }
      if (const Mission* mission = MissionMgr::GetMission(); mission && mission->mpRecord) {
        f32 rgb[3] = {mission->mpRecord->ambient[0], mission->mpRecord->ambient[1], mission->mpRecord->ambient[2]};
        LightMgr::SetAmbientColor(rgb);
      }
      UTGame_Step("MissionMgr::LoadMission");
      MissionMgr::LoadMission();
      mnSubStep = STEP_LOAD_WAIT_CITY;
      break;
    }
    case STEP_NO_CITY:
      break;
    case STEP_LOAD_WAIT_CITY:
      if (WorldCannotLoad()) break;
      MissionMgr::Update(dt);
      if (CityIdle(*this) && DB_Pending() == 0 && Sounds::Instance()->IsAllSwapGroupLoaded())
        mnSubStep = STEP_LOAD_WAIT_MISSION;
      break;
    case STEP_LOAD_WAIT_MISSION:
      if (WorldCannotLoad()) break;
      MissionMgr::Update(dt);
      if (PersonSimMgr::mpMgr) PersonSimMgr::mpMgr->Update(dt);
      if (MissionMgr::IsMissionLoaded()) mnSubStep = STEP_LOAD_DONE;
      break;
    case STEP_LOAD_DONE:
      SwitchState(STATE_START_MISSION, 0);
      break;
  }
}

void UTGame::UpdateStateStartMission(float dt) {
  KeepPauseAsked();
  // Each step waits for the world: one that cannot load stops the start.
  if (!GameState::isIdle() || WorldCannotLoad()) return;
  mnControllerCheck = 1;
  Menu(0);
  switch (mnSubStep) {
    case 0:
      UTGame_Step("StartMission");
      StartMission();
      mnSubStep = 1;
      break;
    case 1:
      if (CreateStartMarker() == 1) mnSubStep = 2;
      break;
    case 2:
      FindStartPos();
      mnSubStep = 3;
      break;
    case 3:
      if (!CityIdle(*this)) break;
      AiSpatialMgr::InitCamera();
      mvTimer = 0;
      mnSubStep = 4;
      break;
    case 4:
      if (!CityIdle(*this)) {
        mvTimer = 0;
        break;
      }
      mvTimer += TimeScale::WaitDelta(dt);
      if (mvTimer <= kStartSettleTime) break;
      UTGame_Step("MissionMgr::MissionPreStartup");
      MissionMgr::MissionPreStartup();
      mnSubStep = 5;
      break;
    case 5:
      AiManager::Update(dt);
      MissionMgr::Update(dt);
      if (MissionMgr::IsMissionPreStartupDone()) mnSubStep = STEP_LAST;
      break;
    case STEP_LAST:
      SwitchState(STATE_PRE_RUN, 0);
      break;
  }
}

void UTGame::UpdateStatePreRun(float dt) {
  Menu(0);
  KeepPauseAsked();
  if (!GameState::isIdle() || WorldCannotLoad()) return;
  switch (mnSubStep) {
    case 0:
      mnControllerCheck = 0;
      Overlay::SetHUD(1, 1);
      SetVolumeFactor(1);
      // The world is made ready behind the loading screen's black; Run fades
      // it in once it is in place. A fade of the mission's own is left to it.
      if (Ov() && Ov()->mfFadeRate == 0) FadeAmount(1);
      mnRunFadeInPending = 0;
      mnSubStep = 1;
      break;
    case 1:
      if (PersonSimMgr::mpMgr) PersonSimMgr::mpMgr->Update(dt);
      mnSubStep = 2;
      break;
    case 2:
      if (CityIdle(*this) && StreamsIdle()) mnSubStep = 3;
      break;
    case 3:
      if (!OverlayLeftWait_Holds(&mLeftWait, TimeScale::WaitDelta(dt), !Ov() || Ov()->IsPreloadFinished(),
                                 OVERLAY_LEFT_WAITING, "UTGame: the mission's start"))
        mnSubStep = 4;
      break;
    case 4:
      if (!CityIdle(*this) || !StreamsIdle()) break;
      Sounds::Instance()->LoadCurrentVO();
      mvTimer = 0;
      mnSubStep = 5;
      break;
    case 5:
      if (!Sounds::Instance()->IsVOLoaded()) break;
      // The loading screen stays up until the mission's start-up lets go.
      if (Mission* mission = MissionMgr::GetMission()) {
        mission->mnLoadingScreenLocked = 1;
        mission->mnLoadingScreenReleased = 0;
      }
      mnSubStep = 6;
      break;
    case 6: {
      // The loading screen waits for the start function to let it go: its
      // code faulting before it did would hold the game there for good.
      const unsigned faults = DScriptMgr::Faults();
      // A menu a script left up (its step still pushed) keeps the start from
      // running at all: the wait's line names that, not the start.
      macStartUncalled[0] = 0;
      if (Ov()) Ov()->SayMenuHeld(macStartUncalled, sizeof macStartUncalled);
      RunUser(UTGame::kMissionStart, "UTGame's mission start", 1, 1, 1, 0);
      const Mission* mission = MissionMgr::GetMission();
      if (mission && !mission->mnLoadingScreenReleased)
        DScriptMgr::AwaitedCallFaulted(faults, "mission:lockloadingscreen");
      ScriptWait_Start(&mScriptAnswerWait);
      mnControllerCheck = 1;
      mnSubStep = 7;
      break;
    }
    case 7: {
      mnControllerCheck = 1;
      Mission* mission = MissionMgr::GetMission();
      // A start that never lets go (or holds on) would keep the loading
      // screen up for good: past the bound the mission runs without it.
      if (mission && !mission->mnLoadingScreenReleased &&
          ScriptWait_PassedUncalled(&mScriptAnswerWait, TimeScale::WaitDelta(dt), kScriptWaitOnPurposeBound,
                                    UTGame::kMissionStart, "mission:lockloadingscreen(false)",
                                    macStartUncalled[0] ? macStartUncalled : nullptr,
                                    "the loading screen lets go without it")) {
        mission->mnLoadingScreenLocked = 0;
        mission->mnLoadingScreenReleased = 1;
      }
      if (!mission || mission->mnLoadingScreenReleased) {
        mnRunFadeInPending = 1;
        SwitchState(STATE_RUN, 0);
      }
      break;
    }
  }
}

// ---- Running and pausing ----------------------------------------------------------------

namespace {

// Whether Run may open the pause now: pausing allowed, no iris moving, the
// world still or fading in, the mission's start-up done.
bool MayPause(const UTGame& g) {
  const Overlay* o = Ov();
  const Mission* mission = MissionMgr::GetMission();
  const bool still = o && o->mfFadeAlpha < 1.0f && o->mfFadeRate == 0;
  return o && o->mnPauseEnabled && o->mIris.state == 0 && (still || FadesIn(g)) &&
         !(mission && mission->mnLoadingScreenLocked);
}

// The player whose up pauses this frame, or 0.
int PausingPlayer() {
  ControllerMgr* c = ControllerMgr::mpInstance;
  for (int player = 1; c && player <= int(ControllerMgr::CHANNELS); ++player) {
    const Input* input = c->playerInput[player - 1];
    if (input && input->state && Pressed(input, INPUT_DIR_UP)) return player;
  }
  return 0;
}

// Minus held on the main remote opens the minus menu while no cutscene plays.
bool MinusPauses() {
  const Input* main = ControllerMgr::MainInput();
  return !CutSceneInGameMgr::IsPlaying() && main && (main->held & INPUT_BTN_MINUS);
}

}  // namespace

void UTGame::UpdateStateRun(float dt) {
  Menu(1);
  mnControllerCheck = 1;
  if (!GameState::isIdle() && !SavesUnderPlay()) return;
  if (mnSubStep == 0) mnSubStep = 1;
  // A press that pauses is the pause's alone: the world, which runs before
  // the pause opens, takes none of its other buttons (up with A pauses and
  // fires nothing), as a menu an input callback opens takes its whole press.
  if (MayPause(*this) && (PausingPlayer() || MinusPauses()))
    InputMgr::TakePresses(INPUT_DIR_UP | INPUT_BTN_MINUS | INPUT_HOME);
  UpdateWorld(dt);
  if (mnRunFadeInPending) FadeInWorld(*this);
  if (mnRequests & REQUEST_QUIT_TITLE) {
    mnQuitToTitle = 1;
    SwitchState(STATE_PRE_END_MISSION, 0);
  } else if (MissionMgr::IsRestarting()) {
    FadeSpeed(kRestartFadeSpeed);
    mvTimer = 0;
    SwitchState(STATE_RESTART_MISSION, 0);
  } else if (MissionMgr::IsRestart()) {
    SwitchState(STATE_RESTART_MISSION_NOW, 0);
  } else if (MissionMgr::IsNextMission()) {
    // The index names the world the next load starts from: past the last
    // world there is none to go to.
    if (mnWorldIndex + 1 < s32(mnWorldCount))
      ++mnWorldIndex;
    else
      OSReport("UTGame::UpdateStateRun: world %d is the last of %u; the next mission keeps it\n", mnWorldIndex,
               mnWorldCount);
    SwitchState(STATE_PRE_END_MISSION, 0);
  } else if (MissionMgr::IsGameOver()) {
    mnGameOver = 1;
    SwitchState(STATE_PRE_END_MISSION, 0);
  } else if (mnRequests & REQUEST_TRANSITION) {
    SwitchState(STATE_TRANSITION, 0);
  } else if (Ov() && Ov()->IsPaused()) {
    if (Ov()->mnPauseSound) Sounds::Instance()->PauseAllSounds(0);
    // A menu up answers a pause asked for on the loading screen; a save's
    // hold leaves it asked.
    if (Ov()->miState == OVERLAY_STATE_MENU) {
      HoldFadeIn(*this);
      mnPauseAsked = 0;
    }
    SwitchState(STATE_PAUSE, 0);
    PauseOverlayMovie(1);
  } else {
    if (!MayPause(*this)) {
      // One asked for on the loading screen lapses once the world has shown.
      if (!FadesIn(*this)) mnPauseAsked = 0;
      return;
    }
    // The game's own save goes on under the menu, and a quit from it waits
    // for the save before the mission ends.
    auto openPause = [this](int player) {
      RunUser(UTGame::kPauseMenu, "UTGame's pause", 1, 1, player, 1);
      HoldFadeIn(*this);
      Sounds::Instance()->PauseAllSounds(0);
      PauseOverlayMovie(1);
      SwitchState(STATE_PAUSE, 0);
      DScriptMgr::Pause(1);
    };
    auto openMinusMenu = [this] {
      RunUser(UTGame::kMinusMenu, "UTGame's minus menu", 1, 1, 0, 0);
      HoldFadeIn(*this);
      Sounds::Instance()->PauseAllSounds(0);
      PauseOverlayMovie(1);
      SwitchState(STATE_PAUSE, 0);
    };
    // A minus pressed on the loading screen opens the minus menu whatever
    // plays now: no cutscene was there to take it.
    if (const u8 asked = mnPauseAsked) {
      mnPauseAsked = 0;
      if (asked == PAUSE_ASKED_MINUS)
        openMinusMenu();
      else
        openPause(asked);
      return;
    }
    if (const int player = PausingPlayer())
      openPause(player);
    else if (MinusPauses())
      openMinusMenu();
  }
}

// Up on a player's remote, or minus on the main one, pressed while a mission
// loads behind its loading screen asks for a pause that opens once the
// mission may be paused, as HOME there opens its menu on the mission's first
// frame; the first press asks. A movie the load plays takes its own presses.
void UTGame::KeepPauseAsked() {
  if (mnPauseAsked || mpMovie) return;
  if (const int player = PausingPlayer())
    mnPauseAsked = u8(player);
  else if (Pressed(ControllerMgr::MainInput(), INPUT_BTN_MINUS))
    mnPauseAsked = PAUSE_ASKED_MINUS;
}

void UTGame::UpdateStatePause(float dt) {
  mnControllerCheck = 1;
  Menu(1);
  UpdateWorld(dt);
  Overlay* o = Ov();
  if (o && o->miState == OVERLAY_STATE_GAME_LOCK) return;
  if (mnRequests & (REQUEST_RESUME_GAME | REQUEST_ABANDON_GAME | REQUEST_QUIT_TITLE)) LetFadeGo(*this, false);
  if (mnRequests & REQUEST_RESUME_GAME) {
    GameState::CancelMission(0);
    GameState::CancelGame(0);
    GameState::CancelOptions();
    SwitchState(STATE_PRE_END_MISSION, 0);
    return;
  }
  if (mnRequests & REQUEST_ABANDON_GAME) {
    mnAbandon = 1;
    SwitchState(STATE_PRE_END_MISSION, 0);
    return;
  }
  if (mnRequests & REQUEST_QUIT_TITLE) {
    mnQuitToTitle = 1;
    SwitchState(STATE_PRE_END_MISSION, 0);
    return;
  }
  if (o && o->IsPaused()) {
    ShowUnderMenu(*this, dt);
    if (!CutSceneInGameMgr::IsPlaying() || !ControllerMgr::mpInstance) return;
    for (const Input* input : ControllerMgr::mpInstance->channelInput) {
      if (!Pressed(input, INPUT_BTN_MINUS)) continue;
      LetFadeGo(*this, true);
      Sounds::Instance()->ResumeAllSounds();
      PauseOverlayMovie(0);
      SwitchState(STATE_RUN, 0);
      DScriptMgr::Pause(0);
      return;
    }
    return;
  }
  LetFadeGo(*this, true);
  DScriptMgr::Pause(0);
  Sounds::Instance()->ResumeAllSounds();
  PauseOverlayMovie(0);
  SwitchState(STATE_RUN, 0);
}

void UTGame::UpdateStateTransition(float) {
  if (WorldCannotLoad()) return;
  switch (mnSubStep) {
    case 0: {
      if (mapStartMarker[0]) mapStartMarker[0]->Delete(0);
      char step[48];
      std::snprintf(step, sizeof step, "RomInstanceStr::Create 0x%08X", mnTransitionTarget);
      UTGame_Step(step);
      mapStartMarker[0] = mnTransitionTarget ? CreateMarker(mnTransitionTarget) : nullptr;
      AiManager::Flush();
      if (mpCity) mpCity->SetIsPlayerInWorldCB(nullptr, nullptr);
      mnSubStep = 1;
      break;
    }
    case 1:
      if (!mapStartMarker[0] || mapStartMarker[0]->isReady()) mnSubStep = 2;
      break;
    case 2:
      FindStartPos();
      mnSubStep = 3;
      break;
    case 3: {
      if (!CityIdle(*this)) break;
      if (mpCity) mpCity->SetIsPlayerInWorldCB(OnIsPlayerInWorld, this);
      VM::VMObject* callback = mpTransitionCallback;
      mpTransitionCallback = nullptr;
      if (callback) {
        DScriptMgr::Call(callback, 0, -1);
        VM::UnlockObject(callback);
      }
      SwitchState(STATE_RUN, 0);
      break;
    }
  }
}

// ---- Restarting and ending --------------------------------------------------------------

void UTGame::UpdateStateRestartMission(float dt) {
  mnControllerCheck = 0;
  Menu(0);
  if (!GameState::isIdle()) return;
  mvTimer += TimeScale::WaitDelta(dt);
  UpdateWorld(dt);
  if (mnSubStep == 0) {
    SetVolumeFactor(0);
    mnSubStep = 1;
  } else if (mvTimer >= kRestartTime) {
    SetVolumeFactor(1);
    SwitchState(STATE_RESTART_MISSION_NOW, 0);
  }
}

void UTGame::UpdateStateRestartMissionNow(float) {
  mnControllerCheck = 0;
  Menu(0);
  if (!GameState::isIdle()) return;
  UTGame_Step("HaloMgr::ResetHaloTrailHistory");
  HaloMgr::ResetHaloTrailHistory();
  UTGame_Step("MissionMgr::FinishMission");
  MissionMgr::FinishMission();
  UTGame_Step("AiManager::Flush");
  AiManager::Flush();
  UTGame_Step("DestroyStartMarker");
  DestroyStartMarker();
  UTGame_Step("CutSceneInGameMgr::Stop");
  CutSceneInGameMgr::Stop(1, nullptr);
  UTGame_Step("SubtitleMgr::Stop");
  SubtitleMgr::Stop();
  RunUser(UTGame::kLoadingScreen, "UTGame's mission restart", 1, 1, 1, 0);
  SwitchState(STATE_START_MISSION, 0);
}

void UTGame::UpdateStatePreEndMission(float dt) {
  mnControllerCheck = 0;
  Menu(1);
  if (!GameState::isIdle()) return;
  switch (mnSubStep) {
    case 0:
      mnPauseAsked = 0;
      Overlay::SetHUD(0, 0);
      Sounds::Instance()->ResumeAllSounds();
      SetVolumeFactor(0);
      mvTimer = 0;
      mnSubStep = 1;
      break;
    case 1:
      mvTimer += TimeScale::WaitDelta(dt);
      if (mvTimer <= kEndWaitTime) break;
      FadeSpeed(kEndFadeSpeed);
      mnSubStep = 2;
      break;
    case 2:
      if (MissionMgr::IsMissionFadeAtEnd() && UTGame_FadeAlpha() < 1.0f) break;
      if (mnAbandon) {
        MissionMgr::AbandonMission();
        mnAbandon = 0;
      }
      if (Overlay* o = Ov()) o->SetCutsceneRenderBar(0);
      SwitchState(STATE_END_MISSION, 0);
      SetVolumeFactor(1);
      Sounds::Instance()->UnloadAllSwapGroups();
      break;
  }
}

void UTGame::UpdateStateEndMission(float dt) {
  mnControllerCheck = 1;
  Menu(1);
  if (mnSubStep < STEP_TEARDOWN_DONE) {
    TearDownMission(*this, true, dt);
    return;
  }
  if (mnSubStep == STEP_TEARDOWN_DONE) DScriptMgr::Pause(0);
  Overlay* o = Ov();
  if (mnSubStep == STEP_TEARDOWN_DONE) ScriptWait_Start(&mScriptAnswerWait);
  // An end that never asks for the continue would hold the black screen for
  // good: past the bound the game goes on as if it had.
  if (o && !o->mnContinueRequested && mnSubStep == STEP_END_WAIT_CONTINUE &&
      ScriptWait_Passed(&mScriptAnswerWait, TimeScale::WaitDelta(dt), kScriptWaitOnPurposeBound, UTGame::kPostMission,
                        "overlay:requestcontinue(true)", "the end of the mission goes on without it"))
    o->mnContinueRequested = 1;
  if (!o || !o->mnContinueRequested) {
    // Once per end of mission: the script asks for the continue itself.
    if (mnSubStep == STEP_TEARDOWN_DONE && !gPostMissionCalled) CallPostMission();
    mnSubStep = STEP_END_WAIT_CONTINUE;
    return;
  }
  if (mnQuitToTitle) {
    mnQuitToTitle = 0;
    SwitchState(STATE_TITLE_LOAD_TITLE, 0);
  } else if (mnGameOver) {
    const ScreenWorldDesc* credits = UTGame_CreditsWorld();
    mnCreditsEndMission = credits && u32(credits->endmission) != 0 ? 1 : 0;
    mnCreditsMode = 1;
    SwitchState(STATE_TITLE_LOAD_TITLE, 0);
  } else {
    SwitchState(STATE_LOAD_MISSION, 0);
  }
}

void UTGame::UpdateStateDestroy(float dt) {
  if (TearDownMission(*this, false, dt)) mnDone = 1;
}

// ---- System conditions --------------------------------------------------------------------

void UTGame::UpdateStateBadStreaming(float dt) {
  mnControllerCheck = 0;
  Menu(0);
  UpdateWorld(dt);
}

void UTGame::UpdateStateControllerLost(float) {
  Menu(1);
  mnControllerCheck = 0;
  ControllerMgr* c = ControllerMgr::mpInstance;
  if (!c) return;
  ControllerMgr::ControllerStatus status = {1, 0, 0};
  const bool fine = c->CheckAllPlayerControllers(status) != 0;
  if (!Pressed(mpLostInput, INPUT_BTN_A)) return;
  if (fine) {
    mpLostInput = nullptr;
    SwitchState(mnLostSavedState, mnLostSavedSubStep);
    return;
  }
  if (status.player == mLostStatus.player && status.status == mLostStatus.status) return;
  mLostStatus = status;
  mpLostInput =
      status.player >= 1 && status.player <= s32(ControllerMgr::CHANNELS) ? c->playerInput[status.player - 1] : nullptr;
  SwitchState(STATE_CONTROLLER_LOST, 0);
}

void UTGame::UpdateStateDVDError(float) {
  Menu(1);
  mnControllerCheck = 0;
  if (!gProbeOpen && DVDOpen(kProbeFile, &gProbe)) {
    gProbeOpen = true;
    DVDReadAsyncPrio(
        &gProbe, gProbeBuffer, 0, 0, [](s32, DVDFileInfo*) {}, PROBE_PRIORITY);
  }
  const s32 status = DVDGetDriveStatus();
  if (status == DVD_STATE_END) {
    mnDiscDriveStatus = status;
    ContentMgr::mErrorCode = 0;
    if (gProbeOpen) DVDClose(&gProbe);
    gProbeOpen = false;
    OnDVDErrorCB(0, this);
    return;
  }
  // The console's message for the fault: the boot layer's screen takes the
  // frame until the drive reads again, and this state then leaves.
  if (DVDContentMgr::IsDriveError(status)) BootServices_Get().showDiscError(status);
  const bool errorStatus = status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY;
  if (mnDiscDriveStatus > 0 && status != mnDiscDriveStatus && errorStatus && VM::maObjects) {
    VM::VarType leave;
    VM::SetUserdata(&leave, STATUS_DISC_ERROR);
    DScriptMgr::CallWith(UTGame::kStatusLeave, &leave, 1, "UTGame's disc drive check");
    VM::VarType enter[3];
    VM::SetUserdata(&enter[0], STATUS_DISC_ERROR);
    VM::SetNumber(&enter[1], f32(status));
    VM::SetNil(&enter[2]);
    DScriptMgr::CallWith(UTGame::kStatusEnter, enter, 3, "UTGame's disc drive check");
  }
  mnDiscDriveStatus = status;
}

// ---- States no transition enters ---------------------------------------------------------

void UTGame::UpdateStateStartup(float) {
  switch (mnSubStep) {
    case 0:
      if (mnStatusScriptLoaded) mnSubStep = 1;
      break;
    case 1:
      for (const char* file : kUTGameSoundDescriptors) DB_QFile(STATIC_DATA_GROUP, file, nullptr, nullptr);
      LoadStaticData();
      mnSubStep = 2;
      break;
    case 2:
      if (DB_Pending() != 0 || !StreamsIdle()) break;
      Sounds::Instance()->Init();
      DescMgr::Fixup();
      SwitchState(STATE_LANGUAGE, 0);
      break;
  }
}

void UTGame::UpdateStateWorldSelect(float) {
  mnControllerCheck = 1;
  Menu(1);
  if (!StreamMgr::isReady()) return;
  Input* main = ControllerMgr::MainInput();
  if (!main) return;
  main->flags |= INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS;
  if (Pressed(main, INPUT_DIR_UP) && mnWorldIndex > 0) --mnWorldIndex;
  if (Pressed(main, INPUT_DIR_DOWN) && mnWorldIndex + 1 < s32(mnWorldCount)) ++mnWorldIndex;
  if (Pressed(main, INPUT_BTN_A)) StartNewGame();
}

void UTGame::UpdateStateDebugPause(float) {}

void UTGame::UpdateStateGameoverScreen(float) {
  Overlay* o = Ov();
  if (!o) return;
  switch (mnSubStep) {
    case 0: {
      const OverlayDesc* d = o->SafeDesc();
      if (!d) break;
      o->DeleteTexTop();
      o->DeleteTexBottom();
      o->mpTexTop = TexRomStr::Create(d->gameovertextures.top, 0, 0);
      o->mpTexBottom = TexRomStr::Create(d->gameovertextures.bottom, 0, 0);
      o->SetFadeAmount(1, 0, 0, 0);
      o->mfFadeRate = kGameoverFadeIn;
      mnSubStep = 1;
      break;
    }
    case 1:
      if (Pressed(ControllerMgr::MainInput(), INPUT_BTN_ONE | INPUT_BTN_A)) {
        o->mfFadeRate = kGameoverFadeOut;
        mnSubStep = 2;
      }
      break;
    case 2:
      if (o->mfFadeAlpha < 1.0f) break;
      ReleaseTitleTextures();
      mnMissionMode = 0;
      SwitchState(STATE_TITLE_LOAD_TITLE, 0);
      break;
  }
}

// ---- Rendering ------------------------------------------------------------------------------

void UTGame::RenderStateMovieOrLoading() {
  if (mnSubStep == STEP_MOVIE_PLAYS && mpMovie) {
    mpMovie->Render();
    return;
  }
  RenderLoadingIcon();
}

// The loading screen's icon stays over the black until the world fades in.
void UTGame::RenderStateRunning() {
  RenderGameRunning();
  if (mnState == STATE_PRE_RUN || mnRunFadeInPending) RenderLoadingIcon();
}

void UTGame::RenderLoadingIcon() { RenderObj_AddCB(15, 4, UTGame_LoadingIconCB, this, nullptr); }

void UTGame::RenderStatePause() {
  if (Overlay::CurrentState() == OVERLAY_STATE_GAME_LOCK) return;
  RenderStateRunning();
}

// Without a movie the teardown runs on the black of the mission's end, under
// the loading icon.
void UTGame::RenderStateEndMovie() {
  if (!mpMovie) {
    RenderLoadingIcon();
    return;
  }
  if (GameState::isIdle()) mpMovie->Render();
}

void UTGame::RenderStateStartup() {
  if (mnSubStep >= 2) GameState::Render();
}

void UTGame::RenderStateWorldSelect() {}
void UTGame::RenderStateDebugPause() {}
