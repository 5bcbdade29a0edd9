// The mode state machine: the game's root object, "Game Unittest". It carries
// the players from the strap warning through the title world into missions and
// back, one state at a time, and lets a lost controller, lagging streaming or
// a disc error interrupt any state and hand it back afterwards. It owns what
// belongs to no single mode: the sound listener, the overlay's life, the
// physics world and triggers, the loaded world's city, the world records and
// the requests scripts make through the "world" class.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/Unittest.h"
#include "core/VecTypes.h"
#include "overlay/OverlayLeftWait.h"
#include "platform/ControllerMgr.h"
#include "script/ScriptMgr.h"
#include "script/ScriptSites.h"
#include "script/ScriptWait.h"
#include "script/VM.h"

class CityMgrPub;
class CMovie;
class RomInstanceStr;
class Skydome;
class TexRomStr;
struct Database;
struct GridDefinition;
namespace FMOD {
class Event;
}
namespace Ostvale::Sound {
class SoundListener;
}

// The files the game loads at start, before any world, in order: its
// descriptors, its archetypes and its scripts (the bakers resolve a source's
// names against them too).
inline constexpr const char* kUTGameStartFiles[] = {
    "global/scripts/player.ddf",   "global/scripts/halo.ddf",   "global/scripts/wissions.ddf",
    "global/scripts/ai_descs.ddf", "global/scripts/char.ddf",   "global/scripts/effects.ddf",
    "global/scripts/archetyp.at",  "global/scripts/globals.ds", "global/scripts/frontend.ds",
};

// The descriptor files read before those: the boot's, and the sound layer's,
// which the title loads. A record of any kind may stand in any of them (the
// bakers find the missions in every one).
inline constexpr const char* kUTGameBootDescriptors[] = {"global/scripts/universe.ddf", "global/scripts/wii.ddf"};
inline constexpr const char* kUTGameSoundDescriptors[] = {"global/scripts/sndbnk.ddf", "global/scripts/sounds.ddf"};

// The "world" descriptor record.
struct WorldDesc {
  be_u32 caption;
  be_f32 sequence;
  be_u32 mission;
  be_f32 worldsize;
  be_f32 gravity;
  be_u32 startmarker;
  be_u32 isnewgamestartworld;
  be_u32 missionthumb;
  be_u32 missionimage;
  be_u32 selectable;
  be_u32 zoomedinwidescreen;
};
static_assert(sizeof(WorldDesc) == 44);
static_assert(offsetof(WorldDesc, mission) == 8 && offsetof(WorldDesc, selectable) == 36);

// The "titlescreenworld" and "creditsscreenworld" records: one layout, each
// type filling its own words.
struct ScreenWorldDesc {
  char path[128];
  char file[128];
  be_u32 startmarker;
  be_u32 camera;
  be_u32 PlayerDesc;
  be_u32 music;
  be_u32 endmission;  // credits world only
  be_u32 skydome;
  be_f32 r, g, b;  // ambient colour, title world only
};
static_assert(sizeof(ScreenWorldDesc) == 292);
static_assert(offsetof(ScreenWorldDesc, startmarker) == 256 && offsetof(ScreenWorldDesc, skydome) == 276);

class UTGame : public UnittestRoot {
 public:
  enum : u32 {
    STATE_STARTUP = 0,
    STATE_LANGUAGE = 1,
    STATE_MOVIES = 2,
    STATE_WORLD_SELECT = 3,
    STATE_LOAD_MISSION = 4,
    STATE_START_MISSION = 5,
    STATE_PRE_RUN = 6,
    STATE_RUN = 7,
    STATE_BAD_STREAMING = 8,
    STATE_CONTROLLER_LOST = 9,
    STATE_PAUSE = 10,
    STATE_DEBUG_PAUSE = 11,
    STATE_TRANSITION = 12,
    STATE_RESTART_MISSION = 13,
    STATE_RESTART_MISSION_NOW = 14,
    STATE_PRE_END_MISSION = 15,
    STATE_END_MISSION = 16,
    STATE_GAMEOVER_SCREEN = 17,
    STATE_DESTROY = 18,
    STATE_TITLE_LOAD_TITLE = 19,
    STATE_TITLE_LOAD_MISSION = 20,
    STATE_TITLE_START_MISSION = 21,
    STATE_TITLE_PRE_RUN_MISSION = 22,
    STATE_TITLE_RUN_MISSION = 23,
    STATE_TITLE_END_TO_WORLD_SELECT = 24,
    STATE_TITLE_END_TO_NEW_GAME = 25,
    STATE_TITLE_END_TO_LOAD_GAME = 26,
    STATE_TITLE_END_TO_MINIGAME = 27,
    STATE_TITLE_END_TO_TITLE = 28,
    STATE_TITLE_END_TO_CREDITS = 29,
    STATE_TITLE_END_TO_BOOT_MOVIES = 30,
    STATE_CREDITS_RUN_MISSION = 31,
    STATE_DVD_ERROR = 32,
    STATE_STRAP_WARNING = 33,
    NUM_STATES = 34,
  };
  // The database groups the game's files load into; a group is flushed whole.
  enum : s32 { STATIC_DATA_GROUP = 10, SCRIPT_DATA_GROUP = 5, CITY_DATA_GROUP = 20 };
  // The request word's bits, set by the "world" class.
  enum : u32 {
    REQUEST_NEW_GAME = 1,
    REQUEST_RESUME_GAME = 2,
    REQUEST_ABANDON_GAME = 4,
    REQUEST_CREDITS = 8,
    REQUEST_QUIT_TITLE = 16,
    REQUEST_TRANSITION = 32,
  };
  // System-condition identifiers, as the status script receives them.
  enum : u32 {
    STATUS_BAD_STREAMING = 0x097C9F7F,
    STATUS_CONTROLLER_LOST = 0x3F2D86E1,
    STATUS_DISC_ERROR = 0x21295E92,
    STATUS_NONE = 0xFFFFFFFF,
  };
  // The status script's two global functions, by name identifier.
  enum : u32 { STATUS_ENTER_FN = 0x04F82ECA, STATUS_LEAVE_FN = 0xA1153CFE };
  static constexpr DScriptFunction kStatusEnter{STATUS_ENTER_FN, "status_enter_ocaakkemkeaeaaaa"};
  static constexpr DScriptFunction kStatusLeave{STATUS_LEAVE_FN, "status_leave_aokmcoagioaeaaaa"};
  // The functions the mission states run, with their names in the sample
  // disc's scripts; their contents are the scripts' own.
  static constexpr DScriptFunction kLoadingScreen{0x04546BB6, "frontend_loading_kggcecggaaaeaaaa"};
  static constexpr DScriptFunction kMissionStart{0x95B12E77, "mission_start_iiockigaimaaaaaa"};
  static constexpr DScriptFunction kPauseMenu{0xDE879A82, "pause_menu_iaeomgkiaeeeaaaa"};
  static constexpr DScriptFunction kMinusMenu{0x5AABF344, "minus_menu_aekcccmmkaaeaaaa"};
  static constexpr DScriptFunction kPostMission{0xD8808029, "post_mission_meoakcgaagaeaaaa"};
  enum : u32 { MAX_WORLDS = 64, MAX_TITLE_WORLDS = 8, CITY_NAME_SIZE = 256 };
  enum : u32 { WORLD_CLASS_ID = 0x3A771143 };  // the global "world"

  typedef void (UTGame::*UpdateFn)(float dt);
  typedef void (UTGame::*RenderFn)();
  struct StateEntry {
    UpdateFn update;
    RenderFn render;
  };

  UTGame();

  // ---- The root ---------------------------------------------------------------
  UnittestRoot* Create() override;
  void Destroy() override;
  void Update(float dt) override;
  void Render() override;
  CamGame* GetCamera() override;
  int IsDone() override { return mnDone; }

  // ---- The machine -------------------------------------------------------------
  // The only way the state changes.
  void SwitchState(u32 state, u32 subStep);
  void InitializeStateTable();
  void SwitchStateOnControllerLost();
  // The status identifier of a system-condition state; STATUS_NONE for any
  // other state.
  static u32 UTState2Status(u32 state);

  // Installed on the city manager: non-zero when streaming falls behind, 0
  // when it has caught up.
  static void OnBadStreamingCB(int bad, void* user);
  // Installed as the disc-error callback: a code while the drive fails, 0
  // when it is ready again.
  static void OnDVDErrorCB(int code, void* user);
  // Once the machine handles disc errors: a fault the drive reports, read or
  // no read, goes to OnDVDErrorCB.
  void CheckDrive();
  static int OnIsPlayerInWorld(void* user);
  static void StatusFnReadyCB(Database* db, void* data, unsigned int size, void* user, int status);

  // ---- Data and world managers ----------------------------------------------
  void LoadStaticData();
  void SetCityData(const char* path, const char* file);
  void FlushCityData();
  // Once the city data are in, and while the city fills: a world without
  // its grid, one of whose stream files or records could not be read, was
  // refused or names what none of the files holds (each named by its
  // reader), whose start marker names no cell, or whose start marker, or the
  // cell that marker names, none of its stream files holds, cannot load; it is said (once for the world's
  // files), and the disc-error screen comes up. True when the world cannot
  // load.
  bool CityCannotLoad();
  // Whether the world lacks a part it cannot load without since its files
  // were added: a stream file or record refused, a start marker or start
  // cell none of its stream files holds, or a start marker naming no cell.
  bool WorldLacksPart() const;
  // Before the city is made over its grid: each of its instances that none
  // of the world's stream files holds is said with the grid's file and
  // counted as a record refused, and the world then cannot load
  // (CityCannotLoad). True when it cannot.
  bool GridCannotLoad(const GridDefinition* grid);
  // While a mission's world loads and starts: true when it cannot load
  // (CityCannotLoad), for the state to wait under the disc-error screen
  // rather than for a part that never comes.
  bool WorldCannotLoad();
  void CreateGameManagers(int missionMode);
  void DestroyGameManagers(int missionMode);
  // Told the name of each world-manager step before it runs (the managers'
  // creation and destruction, the world frame), for those who watch the order.
  static void (*spStepCB)(const char* name);

  // ---- Start markers and missions ------------------------------------------
  // 1 once every wanted marker is streamed in.
  int CreateStartMarker();
  void DestroyStartMarker();
  // The marker the world starts at, or null.
  RomInstanceStr* StartMarker() const;
  // The instance entry of a start marker, or null (mnMissingStartMarker set
  // when a city is up and none of its world's stream files holds it).
  RomInstanceStr* CreateMarker(u32 id);
  // What a world leaving play lets go of, by a mission's end or the title's:
  // every object lock opened, the cutscene stopped, the AI flushed, the start
  // marker gone.
  void StopWorldPlay();
  void FindStartPos();
  void ReleaseTitleTextures();
  void StartMission();
  void StartNewGame();
  // Keeps a pause asked for on the loading screen (mnPauseAsked).
  void KeepPauseAsked();

  // ---- The world frame ------------------------------------------------------
  void UpdateWorld(float dt);
  void RenderGameRunning();
  void RenderNothing() {}
  // The loading icon alone, over whatever black the screen has faded to.
  void RenderLoadingIcon();
  // The world, under the loading icon until it fades in.
  void RenderStateRunning();
  void RegisterTarnik();
  static void DestroyTarnikClass();

  // ---- States ----------------------------------------------------------------
  void UpdateStateStartup(float dt);
  void UpdateStateLanguage(float dt);
  void UpdateStateMovies(float dt);
  void UpdateStateWorldSelect(float dt);
  void UpdateStateLoadMission(float dt);
  void UpdateStateStartMission(float dt);
  void UpdateStatePreRun(float dt);
  void UpdateStateRun(float dt);
  void UpdateStateBadStreaming(float dt);
  void UpdateStateControllerLost(float dt);
  void UpdateStatePause(float dt);
  void UpdateStateDebugPause(float dt);
  void UpdateStateTransition(float dt);
  void UpdateStateRestartMission(float dt);
  void UpdateStateRestartMissionNow(float dt);
  void UpdateStatePreEndMission(float dt);
  void UpdateStateEndMission(float dt);
  void UpdateStateGameoverScreen(float dt);
  void UpdateStateDestroy(float dt);
  void UpdateStateTitleLoadTitle(float dt);
  void UpdateStateTitleLoadMission(float dt);
  void UpdateStateTitleStartMission(float dt);
  void UpdateStateTitlePreRunMission(float dt);
  void UpdateStateTitleRunMission(float dt);
  void UpdateStateTitleEndToWorldSelect(float dt);
  void UpdateStateTitleEndToNewGame(float dt);
  void UpdateStateTitleEndToLoadGame(float dt);
  void UpdateStateTitleEndToMinigame(float dt);
  void UpdateStateTitleEndToTitle(float dt);
  void UpdateStateTitleEndToCredits(float dt);
  void UpdateStateTitleEndToBootMovies(float dt);
  void UpdateStateCreditsRunMission(float dt);
  void UpdateStateDVDError(float dt);
  void UpdateStateStrapWarning(float dt);

  void RenderStateStartup();
  void RenderStateLanguage();
  void RenderStateMovie();
  void RenderStateWorldSelect();
  void RenderStateMovieOrLoading();
  void RenderStatePause();
  void RenderStateDebugPause();
  void RenderStateEndMovie();
  void RenderStateTitleMission();
  void RenderStateTitleMissionLoading();
  void RenderStateCredits();
  void RenderStateStrapWarning();

  // ---- Members, in the game's order ------------------------------------------
  u32 mnRequests;
  s32 mnControllerCheck;
  ControllerMgr::ControllerStatus mLostStatus;
  u32 mnLostSavedState, mnLostSavedSubStep;
  Input* mpLostInput;
  Ostvale::Sound::SoundListener* mpListener;
  s32 mnDiscDriveStatus;
  u32 mnDiscSavedState, mnDiscSavedSubStep;
  // Where bad streaming returns to: the state it interrupted, as the other
  // two conditions keep theirs.
  u32 mnStreamSavedState, mnStreamSavedSubStep;
  s32 mnDone;
  u32 mnWorldStartMission;
  u32 mnSkyboxId;
  Skydome* mpSkydome;
  // The script's place that set the sky ("": the world's own), for a wait on
  // what a mission left that the sky holds.
  char macSkyMadeAt[128];
  // What kept the mission's start from running ("": it ran), for the line
  // of the wait on it.
  char macStartUncalled[256];
  CMovie* mpMovie;
  // A boot movie that has ended, kept on screen on its last picture until
  // the next one draws its first.
  CMovie* mpHeldMovie;
  s32 mnPreMovieIndex;
  u32 mnSkipTitleCamera;
  u32 mnSkipTitleFunction;
  V_t mvListenerPos;
  CityMgrPub* mpCity;
  u32 mnAlternateStart;
  u32 mnState, mnSubStep, mnPrevState;
  StateEntry maStateTable[NUM_STATES];
  u8 mnQuitToTitle, mnAbandon;
  u32 mnWorldCount;
  WorldDesc* mapWorlds[MAX_WORLDS];
  u32 mnTitleWorldCount;
  ScreenWorldDesc* mapTitleWorlds[MAX_TITLE_WORLDS];
  s32 mnWorldIndex;
  u32 mnTitleWorldIndex;
  s32 mnTitleLanguage;
  VM::VMObject* mpTransitionCallback;
  u32 mnTransitionTarget;
  s8 mnMovieIndex;
  s8 mnMovieTitlePhase;
  f32 mvTimer;
  f32 mvClock;
  s8 mnMissionMode;
  s8 mnGameOver;
  s8 mnCreditsMode;
  s8 mnCreditsEndMission;
  char macCityPath[CITY_NAME_SIZE];
  char macCityFile[CITY_NAME_SIZE];
  TexRomStr* mpStrapTexture;
  s32 mnDiscErrorCode;
  s32 mnSystemCondition;
  f32 mvSavedBgmVolume;
  s32 mnStatusScriptLoaded;
  FMOD::Event* mpTitleMusic;
  // The start markers' instances: the checkpoint's marker and its second.
  RomInstanceStr* mapStartMarker[2];
  // 1 once a load outside mission mode said that it waits.
  u8 mnLoadWaitTold;
  // Stream-file failures counted before the world's files were added.
  u32 mnStreamFailures;
  // 1 once the world whose files were added last was said not to load.
  u8 mnWorldRefused;
  // A start marker none of the world's stream files holds, else 0.
  u32 mnMissingStartMarker;
  // A start marker whose record names no city cell, else 0.
  u32 mnMarkerWithoutCell;
  // 1 from CreateGameManagers until DestroyGameManagers: the end of the game
  // takes down what a world left up.
  u8 mnGameManagersUp;
  // The title-end state a title request leads to once the screen has faded
  // to black; 0 while none is asked for.
  u32 mnTitleEndState;
  // The identifier of the title's top, bottom and centre texture last said
  // to be absent, else 0: the title asks for them again each time it comes
  // up, and says so once.
  u32 manTitleTextureAbsent[3];
  // 1 from the hand-over of a loading screen to Run until the mission's
  // world, in place, starts fading in.
  u8 mnRunFadeInPending;
  // The wait for the mission's start to let the loading screen go, or for
  // its end to ask for the continue.
  DScriptWait mScriptAnswerWait;
  // A state's wait for what scripts left on the screen to go: the title's
  // and the mission load's for the last world's streams, the mission start's
  // for the textures its elements wait for.
  OverlayLeftWait mLeftWait;
  // The sky as a holder of stream entries a mission's script can leave set
  // (world:changeskybox with no change back at its cleanup), for those waits.
  OverlayLeftHolder SkyHolder();
  // A pause asked for while the mission loads, opened once the mission may
  // be paused: 0 for none, the player (1 to 4) whose up asked for it, or
  // PAUSE_ASKED_MINUS.
  enum : u8 { PAUSE_ASKED_MINUS = 0xFF };
  u8 mnPauseAsked;
  // 1 while a menu opened as the world fades in, or waits in black to, holds
  // the fade where it stood (at mfHeldFadeRate, its speed then) until the
  // world is in place and the menu drawn; mvFadeHeldTime counts the wait for
  // the menu.
  u8 mnFadeHeld;
  f32 mfHeldFadeRate;
  f32 mvFadeHeldTime;
  // 1 once the missions' scripts are queued to be read for the names they
  // give, before the title's scripts are checked.
  u8 mnMissionNamesQueued;

  // The "world" class table, locked while it exists.
  static VM::VMObject* World_pClassTable;

 private:
  // The selected world's record, or null when the index names none.
  WorldDesc* SelectedWorld() const;
  void EnterSystemCondition(u32 state);
  void LeaveSystemCondition(u32 state, u32 newState);
};

// The script functions the game cannot go on without (it would wait for
// them for ever, or lose what it saves), each with the script of the disc
// that holds it; *count is set to their number. Once the title's scripts are
// loaded a disc that lacks one is refused (DScriptMgr::CheckRequired).
const DScriptRequired* UTGame_RequiredScriptFunctions(int* count);
// The same for the functions only a mission calls: checked once the
// mission's scripts are in.
const DScriptRequired* UTGame_MissionScriptFunctions(int* count);
// The natives that keep a script function handed to them, those whose call
// the game waits for marked (DScriptMgr::SetHandedFunctions): a run whose
// scripts hand one of those a function they name and do not define stops as
// one whose disc lacks a required function does (DScriptMgr::HandedFunction).
const DScriptHanded* UTGame_HandedScriptFunctions(int* count);
// The script globals the engine gives only once a world or a mission is up
// (DScriptMgr::SetEngineGlobals): a title's script that uses one is not told
// it is missing.
const DScriptGlobal* UTGame_LateScriptGlobals(int* count);

// Tells the step watcher, when there is one, the step about to run.
void UTGame_Step(const char* name);

// Whether the game's root is in its pause state; the overlay's pause query.
int IsUTGamePaused();

// The one root of the game, filed in the roots registry at start-up.
extern UTGame gUTGame;
