#include "game/UTGame.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "ai/AiManager.h"
#include "ai/AiVoManager.h"
#include "ai/map/MapCellMgr.h"
#include "anim/AnimTable.h"
#include "anim/SkelAnimCache.h"
#include "city/CityGridInstance.h"
#include "city/CityMgr.h"
#include "components/AnimatorComponent.h"
#include "components/HealthComponent.h"
#include "components/ParamParticlesComponent.h"
#include "components/UVScrollComponents.h"
#include "core/Cam.h"
#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "core/FrameStalls.h"
#include "core/Matrix.h"
#include "core/NamesGiven.h"
#include "core/Singleton.h"
#include "core/Vector.h"
#include "data/DB.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "data/StreamIndex.h"
#include "data/StreamKinds.h"
#include "data/StreamMgr.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/ComponentFactory.h"
#include "entity/DescMgr.h"
#include "entity/PersistenceMgr.h"
#include "game/BootServices.h"
#include "game/CutSceneInGameMgr.h"
#include "game/Highscore.h"
#include "game/MissionMgr.h"
#include "game/PathMgr.h"
#include "game/PlayerInputMgr.h"
#include "game/SeekerFumeMgr.h"
#include "game/Skydome.h"
#include "game/TimeScale.h"
#include "game/UTGameTitle.h"
#include "game/VoUtil.h"
#include "game/types/CameraComponent.h"
#include "game/types/InteractComponent.h"
#include "game/types/ObjectLockComponent.h"
#include "game/types/PhysicalActionSpeedLimiterComponent.h"
#include "overlay/DebugObjMenu.h"
#include "overlay/Overlay.h"
#include "overlay/SubtitleMgr.h"
#include "person/PersonSimMgr.h"
#include "platform/ContentMgr.h"
#include "platform/ControllerMgr.h"
#include "platform/File.h"
#include "platform/HavokPhysics.h"
#include "platform/TriggerMgr.h"
#include "render/DecalMgr.h"
#include "render/Elmvar.h"
#include "render/ExtLightMgr.h"
#include "render/HaloMgr.h"
#include "render/LightMgr.h"
#include "render/Movie.h"
#include "render/TexRomStr.h"
#include "render/TreeMgr.h"
#include "save/GameState.h"
#include "save/SaveGame.h"
#include "script/ScriptMgr.h"
#include "sdk/dvd/DVD.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundMgr.h"

UTGame gUTGame;

void (*UTGame::spStepCB)(const char* name) = nullptr;

namespace {

using Ostvale::Sound::Sounds;

const char kStatusScript[] = "global/scripts/utiistat.ds";
const char kFrontEndScript[] = "global/scripts/frontend.ds";
const char kGlobalsScript[] = "global/scripts/globals.ds";

// The language prompt makes the saved title; the title menu waits for its
// function to end it; the save game's machine waits for its status script's
// tick and says its messages through it.
const DScriptRequired kRequiredScriptFunctions[] = {
    {kTitleLanguage, kFrontEndScript},
    {kTitleMenu, kFrontEndScript},
    {SaveGame::kScriptMessage, "global/scripts/sgiistat.ds"},
    {SaveGame::kScriptTick, "global/scripts/sgiistat.ds"},
};

// A mission's start, its pause menu and its end each wait for their function
// to end them; only a mission calls them, so a disc may define them in a
// mission's scripts (the sample disc's are in its global functions' script).
const DScriptRequired kMissionScriptFunctions[] = {
    {UTGame::kMissionStart, kGlobalsScript},
    {UTGame::kPauseMenu, kGlobalsScript},
    {UTGame::kPostMission, kGlobalsScript},
};

// The natives that keep a script function handed to them. The game waits for
// the call of one only: the answer to a saved game's load. A menu handed no
// step ends on its next frame, and the end of a menu goes on without the
// function it was to call.
const DScriptHanded kHandedScriptFunctions[] = {
    {"overlay", "pushfunction", 1, false},       {"overlay", "exitrunuser", 1, false},
    {"missionmgr", "loadgame", 3, true},         {"overlay", "runuser", 1, false},
    {"overlay", "dobootcheck", 3, false},        {"overlay", "reloadtables", 3, false},
    {"savegame", "setloadprofilescb", 1, false}, {"inputmgr", "setinputcb", 2, false},
    {nullptr, "mov_creategoal", 2, false},       {nullptr, "gen_scriptcall", 0, false},
};

// The script globals the engine gives only once a world or a mission is up,
// after the title has checked its scripts' uses: the managers' objects and
// the AI's numbers. The title's scripts (the global functions' among them)
// may use them; a check takes them as given.
const DScriptGlobal kLateScriptGlobals[] = {
    // The managers' objects.
    {"missionmgr"},
    {"highscore"},
    {"cutscene"},
    {"subtitlemgr"},
    {"componentmgr"},
    {"personsimmgr"},
    {"aimap"},
    {"aispatialmgr"},
    // The AI's numbers, three of them known by their identifiers alone.
    {"prio_manual"},
    {"prio_critical"},
    {"prio_normal"},
    {"prio_low"},
    {"mood_default"},
    {"mood_cautious"},
    {"mood_afraid"},
    {"mood_aggressive"},
    {"mood_shocked"},
    {"mood_alert"},
    {"mood_raining"},
    {"stand"},
    {"crouch"},
    {nullptr, 0x4BE0C4D4},
    {nullptr, 0x6A64A2B4},
    {nullptr, 0x319FEBC8},
};

const char kOwnerName[] = "Game Unittest";

const char* const kUnloadedScripts[] = {"global/scripts/frontend.ds", "global/scripts/globals.ds",
                                        "global/scripts/gld_wii.ds"};

// The weight of a world's stream file of a packed kind; its duplicated data
// has none.
constexpr int kCityStreamWeight = 100;

// The title worlds' physics, used too when no world of the mission is known.
constexpr f32 kTitleWorldSize = 5000.0f;
constexpr f32 kTitleGravity = -9.8f;
// The steps the end of the game gives a city's teardown and its data's
// release, which the game spreads over frames.
constexpr int kEndTeardownSteps = 600;

bool IsSystemCondition(u32 state) {
  return state == UTGame::STATE_BAD_STREAMING || state == UTGame::STATE_CONTROLLER_LOST ||
         state == UTGame::STATE_DVD_ERROR;
}

// Script arguments for the status script: placed from the first free slot.
void SetArgs(VM::VarType* args, u32 status, const VM::VarType& second, const VM::VarType& third) {
  VM::SetUserdata(&args[0], status);
  args[1] = second;
  args[2] = third;
}

VM::VarType Nil() {
  VM::VarType v;
  VM::SetNil(&v);
  return v;
}

VM::VarType Number(f32 f) {
  VM::VarType v;
  VM::SetNumber(&v, f);
  return v;
}

VM::VarType Userdata(u32 u) {
  VM::VarType v;
  VM::SetUserdata(&v, u);
  return v;
}

// The two start cells of a placed marker, when its record carries them.
bool CellInfo(RomInstance* rom, u32* cityCell, u32* mapCell) {
  for (RomStreamEntry *e = RomInstance_FirstEntry(rom), *end = RomInstance_EndEntry(rom); e && e < end;
       e = SkipStreamEntry(e)) {
    if (e->tag != ROMTAG_CELLINFO) continue;
    if (RomStreamEntry_DataWords(e) < 2) return false;
    const be_u32* words = RomStreamEntry_Data(e);
    *cityCell = words[0];
    *mapCell = words[1];
    return true;
  }
  return false;
}

// The debug menu's callbacks: the menu has no behaviour of its own.
// The world a run ends in (its frame budget, power) goes down as leaving it
// does, all at once: its play stopped, the city taken down, the world's
// managers after it, the city's data let go. A city that will not finish
// its teardown is left to the end as it stands, its managers with it.
void TakeDownWorldAtEnd(UTGame& g) {
  if (!g.mpCity && !g.mnGameManagersUp) return;
  g.StopWorldPlay();
  if (g.mpCity) {
    g.mpCity->Destroy();
    const V_t position = g.mvListenerPos, direction = {1, 0, 0};
    for (int i = 0; i < kEndTeardownSteps && !g.mpCity->isDead(); ++i) {
      g.mpCity->Update(0, &position, &direction);
      StreamMgr::Update(0);
      if (!g.mpCity->isDead()) OSSleepTicks(OSMillisecondsToTicks(1));
    }
    if (!g.mpCity->isDead()) {
      OSReport("UTGame: the city did not finish its teardown; its world is left to the end of the program\n");
      return;
    }
  }
  if (g.mnGameManagersUp) g.DestroyGameManagers(g.mnMissionMode);
  delete g.mpCity;
  g.mpCity = nullptr;
  g.FlushCityData();
  for (int i = 0; i < kEndTeardownSteps && StreamMgr::FlushDelayedDelete() != 0; ++i) StreamMgr::Update(0);
  StreamMgr::ReleaseCityMemory();
}

void DebugMenuOpen(void*) {}
void DebugMenuClose(void*) {}
void DebugMenuEntryCB(void*, int) {}
void DebugMenuSelect(void*, int) {}
const DebugMenuEntry kDebugMenu[] = {{"containers", 0}};

}  // namespace

void UTGame_Step(const char* name) {
  FrameStalls_Step(name);
  if (UTGame::spStepCB) UTGame::spStepCB(name);
}

UTGame::UTGame() { SetName(kOwnerName); }

int IsUTGamePaused() { return gUTGame.mnState == UTGame::STATE_PAUSE; }

u32 UTGame::UTState2Status(u32 state) {
  switch (state) {
    case STATE_BAD_STREAMING:
      return STATUS_BAD_STREAMING;
    case STATE_CONTROLLER_LOST:
      return STATUS_CONTROLLER_LOST;
    case STATE_DVD_ERROR:
      return STATUS_DISC_ERROR;
    default:
      return STATUS_NONE;
  }
}

// ---- The root -------------------------------------------------------------------

UnittestRoot* UTGame::Create() {
  mnRequests = 0;
  mnGameManagersUp = 0;
  mnControllerCheck = 0;
  mLostStatus = {1, 0, 0};
  mnLostSavedState = mnLostSavedSubStep = 0;
  mpLostInput = nullptr;
  mpListener = nullptr;
  mnDiscDriveStatus = 0;
  mnDiscSavedState = mnDiscSavedSubStep = 0;
  mnStreamSavedState = mnStreamSavedSubStep = 0;
  mnDone = 0;
  mnWorldStartMission = 0;
  mnSkyboxId = 0;
  mpSkydome = nullptr;
  macSkyMadeAt[0] = 0;
  macStartUncalled[0] = 0;
  mpMovie = nullptr;
  mpHeldMovie = nullptr;
  mnPreMovieIndex = 0;
  mnSkipTitleCamera = mnSkipTitleFunction = 0;
  mvListenerPos = {0, 0, 0};
  mpCity = nullptr;
  mnAlternateStart = 0;
  mnState = mnSubStep = mnPrevState = 0;
  mnQuitToTitle = mnAbandon = 0;
  mnWorldCount = mnTitleWorldCount = 0;
  mnWorldIndex = -1;
  mnTitleWorldIndex = 0;
  mnTitleLanguage = 0;
  mpTransitionCallback = nullptr;
  mnTransitionTarget = 0;
  mnMovieIndex = mnMovieTitlePhase = 0;
  mvTimer = mvClock = 0;
  mnMissionMode = mnGameOver = mnCreditsMode = mnCreditsEndMission = 0;
  macCityPath[0] = macCityFile[0] = 0;
  mpStrapTexture = nullptr;
  mnSystemCondition = 0;
  mvSavedBgmVolume = 0;
  mnStatusScriptLoaded = 0;
  mpTitleMusic = nullptr;
  mapStartMarker[0] = mapStartMarker[1] = nullptr;
  mnLoadWaitTold = 0;
  // The stream index counts failures since the program began: a game counts
  // from its own creation, so a failure before it is never its world's.
  mnStreamFailures = StreamIndex_Failures();
  mnWorldRefused = 0;
  mnMissingStartMarker = 0;
  mnMarkerWithoutCell = 0;
  mnTitleEndState = 0;
  std::fill(std::begin(manTitleTextureAbsent), std::end(manTitleTextureAbsent), 0u);
  mnRunFadeInPending = 0;
  mnPauseAsked = 0;
  mnFadeHeld = 0;
  mfHeldFadeRate = 0;
  mvFadeHeldTime = 0;
  mnMissionNamesQueued = 0;
  InitializeStateTable();

  const V_t eye = Mtx_Pos(&Elmvar_CamToWorldMtx), forward = Mtx_Row(&Elmvar_CamToWorldMtx, 2),
            up = Mtx_Row(&Elmvar_CamToWorldMtx, 1);
  mpListener = new Ostvale::Sound::SoundListener(&eye, &forward, &up, nullptr);
  Sounds::Instance()->AddListener(mpListener);
  mnDiscErrorCode = 0;

  Overlay::Create(IsUTGamePaused);
  DB_QFile(STATIC_DATA_GROUP, kStatusScript, StatusFnReadyCB, this);

  VoUtil::RegisterTarnikFunctions();
  StreamMgr::RegisterTarnikFunctions();
  ParamParticlesComponent::RegisterTarnikFunctions();
  ExtLightMgr::RegisterTarnikFunctions();
  TimeScale::RegisterTarnikFunctions();
  RegisterTarnik();

  HavokPhysics::Init();
  TriggerMgr::Create(int(0xF8000000u), 0x1FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());

  void* records[MAX_WORLDS];
  mnWorldCount = u32(DescMgr::FindAllByType(int(Ostvale::Crc32("world").GetValue()), records, MAX_WORLDS));
  for (u32 i = 0; i < mnWorldCount; ++i) mapWorlds[i] = static_cast<WorldDesc*>(records[i]);
  mnTitleWorldCount =
      u32(DescMgr::FindAllByType(int(Ostvale::Crc32("titlescreenworld").GetValue()), records, MAX_TITLE_WORLDS));
  for (u32 i = 0; i < mnTitleWorldCount; ++i) mapTitleWorlds[i] = static_cast<ScreenWorldDesc*>(records[i]);
  // Adjacent pairs swapped while out of order: worlds of one sequence keep
  // the order the registry gave them.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (u32 i = 1; i < mnWorldCount; ++i) {
      if (f32(mapWorlds[i - 1]->sequence) <= f32(mapWorlds[i]->sequence)) continue;
      std::swap(mapWorlds[i - 1], mapWorlds[i]);
      swapped = true;
    }
  }

  ArchetypeMgr::Create();
  ComponentFactoryMgr::Create();

  mnControllerCheck = 0;
  SwitchState(STATE_STRAP_WARNING, 0);
  return this;
}

void UTGame::Destroy() {
  // A movie the game lock plays lives in the city memory it borrowed, which
  // the world's teardown frees.
  if (Overlay::mpOverlay) Overlay::mpOverlay->GiveBackLockHeap(false);
  TakeDownWorldAtEnd(*this);
  DestroyStartMarker();
  ReleaseTitleTextures();
  for (const char* script : kUnloadedScripts) DScriptMgr::UnloadScript(script, 0);
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
  if (mpListener) {
    if (Sounds::m_instance) Sounds::m_instance->RemoveListener(mpListener);
    delete mpListener;
    mpListener = nullptr;
  }
  if (Sounds::m_instance) Sounds::m_instance->Flush();
  if (mpCity) {
    ObjectLockComponent_ForceUnlockAll();
    delete mpCity;
    mpCity = nullptr;
  }
  // They last from the first world to the end of the game.
  LightMgr::Destroy();
  Highscore::Destroy();
  Overlay::Destroy();
  DescMgr::Flush(STATIC_DATA_GROUP);
  DB_Flush(STATIC_DATA_GROUP);
  HealthComponent::DestroyTarnikClass();
  PhysicalActionSpeedLimiterComponent::DestroyTarnikClass();
  AnimatorComponent::DestroyTarnikClass();
  UVScrollComponent::DestroyTarnikClass();
  CameraComponent::DestroyTarnikClass();
  InteractComponent::DestroyTarnikClass();
  SubtitleMgr::Destroy();
  SubtitleMgr::DestroyTarnikClass();
  DestroyTarnikClass();
  TriggerMgr::Destroy();
  PlayerInputMgr::Destroy();
  HavokPhysics::Quit();
  DScriptMgr::UnloadScript(kStatusScript, 0);
}

void UTGame::Update(float dt) {
  CheckDrive();
  dt = TimeScale::ScaledDelta(dt);
  SwitchStateOnControllerLost();
  // The save dialogue is a wait the states stand on (they wait for the game
  // state to be idle): it runs on the waits' step.
  GameState::Update(ControllerMgr::MainInput(), TimeScale::WaitDelta(dt));
  MissionMgr::UpdateOwedSave();
  if (Overlay::mpOverlay) Overlay::mpOverlay->Update(dt, TimeScale::WaitDelta(dt));
  if (mpCity) {
    V_t position = {0, 0, 0};
    V_t direction = {1, 0, 0};
    if (mnState == STATE_TRANSITION) {
      position = mvListenerPos;
    } else if (CamGame* camera = GetCamera()) {
      Mtx_t m;
      CamGame_Mtx(camera, &m);
      position = Mtx_Pos(&m);
      const V_t z = Mtx_Row(&m, 2);
      direction = {-z.x, -z.y, -z.z};
      V_Norm(&direction);
    }
    mvListenerPos = position;
    FrameStallScope stall("city update");
    mpCity->Update(dt, &position, &direction);
  }
  mvClock += dt;
  FrameStallScope stall("UTGame state", int(mnState), int(mnSubStep));
  (this->*maStateTable[mnState].update)(dt);
}

// In the disc error the console's message is the whole screen: the world is
// gone, and so are the heads-up display and whatever menu was open.
void UTGame::Render() {
  if (mnState == STATE_DVD_ERROR) return;
  (this->*maStateTable[mnState].render)();
  if (Overlay::mpOverlay) Overlay::mpOverlay->Render();
}

CamGame* UTGame::GetCamera() { return CutSceneInGameMgr::GetCamera(); }

// ---- The machine ----------------------------------------------------------------

void UTGame::SwitchState(u32 state, u32 subStep) {
  if (state >= NUM_STATES) {
    OSReport("UTGame::SwitchState: no state %u; the machine stays in %u\n", state, mnState);
    return;
  }
  // A press belongs to the state it began in: a button down as the state
  // changes (a trigger held through the loading screen) stays out of the new
  // one until let go and pressed again.
  if (state != mnState && ControllerMgr::mpInstance) ControllerMgr::mpInstance->TakeButtonsDown();
  mnPrevState = mnState;
  mnState = state;
  mnSubStep = subStep;
  // A wait on what scripts left starts afresh wherever the machine goes.
  mLeftWait = {};
  DbgPrintf("UTGame: state %u -> %u, sub-step %u\n", mnPrevState, state, subStep);
  FrameStalls_Note("UTGame state", int(mnPrevState), int(state));
  const bool leaving = IsSystemCondition(mnPrevState);
  if (leaving) LeaveSystemCondition(mnPrevState, state);
  if (mnSystemCondition == 0 && IsSystemCondition(state)) EnterSystemCondition(state);
  // A request made while a condition interrupted a state waits for that
  // state to run again.
  if (!leaving) mnRequests = 0;
}

void UTGame::LeaveSystemCondition(u32 state, u32 newState) {
  if (VM::maObjects) {
    const VM::VarType arg = Userdata(UTState2Status(state));
    DScriptMgr::CallWith(kStatusLeave, &arg, 1, "UTGame::LeaveSystemCondition");
  }
  if (Overlay::mpOverlay) Overlay::mpOverlay->SetSystemCondition(0);
  mnSystemCondition = 0;
  Sounds::Instance()->ResumeAllSounds();
  if (newState != STATE_PAUSE && Overlay::mpOverlay) Overlay::mpOverlay->PauseMovie(0);
  DScriptMgr::Pause(0);
  // A lost controller that is still lost once the game runs again is to be
  // reported again. Bad streaming returns to this state, which keeps it.
  if (state == STATE_CONTROLLER_LOST && newState != STATE_CONTROLLER_LOST && newState != STATE_BAD_STREAMING) {
    mLostStatus.player = 0;
    mLostStatus.status = 0;
  }
}

void UTGame::EnterSystemCondition(u32 state) {
  if (VM::maObjects) {
    VM::VarType args[3];
    if (state == STATE_CONTROLLER_LOST) {
      const s32 player = mLostStatus.player;
      const s32 channel = ControllerMgr::mpInstance && player >= 1 && player <= s32(ControllerMgr::CHANNELS)
                              ? ControllerMgr::mpInstance->playerChannel[player - 1]
                              : -1;
      SetArgs(args, STATUS_CONTROLLER_LOST, Userdata(mLostStatus.status), Number(f32(channel + 1)));
    } else if (state == STATE_DVD_ERROR) {
      SetArgs(args, STATUS_DISC_ERROR, Number(f32(mnDiscErrorCode)), Nil());
    } else {
      SetArgs(args, STATUS_BAD_STREAMING, Nil(), Nil());
    }
    // A running script cannot be entered again: the call waits for the
    // frame's end.
    const int base = VM::GetSafeStackIndex();
    if (VM::IsScriptContext() && VM::HasStackRoom(base, 3)) {
      for (int i = 0; i < 3; ++i) *VM::GetStack(base + i) = args[i];
      DScriptMgr::DelayedCall(kStatusEnter, 3, base, "UTGame::EnterSystemCondition");
    } else {
      DScriptMgr::CallWith(kStatusEnter, args, 3, "UTGame::EnterSystemCondition");
    }
  }
  if (Overlay::mpOverlay) Overlay::mpOverlay->SetSystemCondition(1);
  mnSystemCondition = 1;
  if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->StopRumbling();
  Sounds::Instance()->PauseAllSounds(1);
  if (Overlay::mpOverlay) Overlay::mpOverlay->PauseMovie(1);
  DScriptMgr::Pause(1);
}

void UTGame::SwitchStateOnControllerLost() {
  if (mnControllerCheck != 1 || !ControllerMgr::mpInstance) return;
  ControllerMgr::ControllerStatus status = {1, 0, 0};
  if (ControllerMgr::mpInstance->CheckAllPlayerControllers(status)) {
    mLostStatus.player = 0;
    mLostStatus.status = 0;
    return;
  }
  if (status.player == mLostStatus.player && status.status == mLostStatus.status) return;
  // Bad streaming that interrupted the lost-controller state returns to it,
  // and that state looks at the controllers again itself.
  if (mnState == STATE_BAD_STREAMING && mnStreamSavedState == STATE_CONTROLLER_LOST) return;
  mLostStatus = status;
  mpLostInput = status.player >= 1 && status.player <= s32(ControllerMgr::CHANNELS)
                    ? ControllerMgr::mpInstance->playerInput[status.player - 1]
                    : nullptr;
  if (mnState != STATE_CONTROLLER_LOST) {
    mnLostSavedState = mnState;
    mnLostSavedSubStep = mnSubStep;
  }
  SwitchState(STATE_CONTROLLER_LOST, 0);
}

void UTGame::OnBadStreamingCB(int bad, void* user) {
  UTGame* game = static_cast<UTGame*>(user);
  if (bad) {
    if (Overlay::mpOverlay) Overlay::mpOverlay->StartBadStreaming();
    if (game->mnState == STATE_BAD_STREAMING) return;
    game->mnStreamSavedState = game->mnState;
    game->mnStreamSavedSubStep = game->mnSubStep;
    game->SwitchState(STATE_BAD_STREAMING, 0);
    return;
  }
  if (game->mnState == STATE_BAD_STREAMING) {
    game->SwitchState(game->mnStreamSavedState, game->mnStreamSavedSubStep);
  } else {
    // Streaming caught up while another condition stood over it: that
    // condition returns to what bad streaming had interrupted.
    if (game->mnDiscSavedState == STATE_BAD_STREAMING) {
      game->mnDiscSavedState = game->mnStreamSavedState;
      game->mnDiscSavedSubStep = game->mnStreamSavedSubStep;
    }
    if (game->mnLostSavedState == STATE_BAD_STREAMING) {
      game->mnLostSavedState = game->mnStreamSavedState;
      game->mnLostSavedSubStep = game->mnStreamSavedSubStep;
    }
  }
  if (Overlay::mpOverlay) Overlay::mpOverlay->EndBadStreaming();
}

void UTGame::OnDVDErrorCB(int code, void* user) {
  UTGame* game = static_cast<UTGame*>(user);
  if (code != 0 && game->mnState != STATE_DVD_ERROR) {
    // Bad streaming interrupted this very disc error: it returns to it, with
    // the latest code.
    if (game->mnState == STATE_BAD_STREAMING && game->mnStreamSavedState == STATE_DVD_ERROR) {
      game->mnDiscErrorCode = code;
      return;
    }
    if (game->mnState == STATE_CONTROLLER_LOST) {
      game->mnDiscSavedState = game->mnLostSavedState;
      game->mnDiscSavedSubStep = game->mnLostSavedSubStep;
    } else {
      game->mnDiscSavedState = game->mnState;
      game->mnDiscSavedSubStep = game->mnSubStep;
    }
    game->mnDiscErrorCode = code;
    game->mnControllerCheck = 0;
    game->SwitchState(STATE_DVD_ERROR, 0);
  } else if (code == 0 && game->mnState == STATE_DVD_ERROR) {
    game->mnControllerCheck = 1;
    game->SwitchState(game->mnDiscSavedState, game->mnDiscSavedSubStep);
  }
}

// The readers report a fault only while they read, and a world that is up
// may read nothing for minutes (the range streams nothing once it stands):
// the drive is asked every frame, so a disc taken out is noticed at once.
void UTGame::CheckDrive() {
  if (!mnStatusScriptLoaded || mnState == STATE_DVD_ERROR) return;
  const s32 status = DVDGetDriveStatus();
  if (DVDContentMgr::IsDriveError(status)) OnDVDErrorCB(status, this);
}

// The city asks whether the player has arrived; the game never says so.
int UTGame::OnIsPlayerInWorld(void*) { return 0; }

void UTGame::StatusFnReadyCB(Database*, void* data, unsigned int size, void* user, int status) {
  // One that could not be read (the database named it) fails as a script
  // that does not compile does.
  if (status == DB_ERROR) DScriptMgr::LoadScript(nullptr, 0, kStatusScript);
  if (status != 1) return;
  UTGame* game = static_cast<UTGame*>(user);
  DScriptMgr::LoadScript(static_cast<const char*>(data), int(size), kStatusScript);
  game->mnStatusScriptLoaded = 1;
  BootServices_Get().setStartUpDVDErrorHandling(0);
  CMovie::SetDVDErrorCB(OnDVDErrorCB, game);
  StreamMgr::SetDVDErrorCB(OnDVDErrorCB, game);
  if (CFile* files = CFile::GetInstance()) files->SetErrorCB(OnDVDErrorCB, game);
  Sounds::Instance()->SetDVDErrorCB(OnDVDErrorCB, game);
}

// ---- Data and world managers ----------------------------------------------------

const DScriptRequired* UTGame_RequiredScriptFunctions(int* count) {
  *count = int(std::size(kRequiredScriptFunctions));
  return kRequiredScriptFunctions;
}

const DScriptHanded* UTGame_HandedScriptFunctions(int* count) {
  *count = int(std::size(kHandedScriptFunctions));
  return kHandedScriptFunctions;
}

const DScriptGlobal* UTGame_LateScriptGlobals(int* count) {
  *count = int(std::size(kLateScriptGlobals));
  return kLateScriptGlobals;
}

const DScriptRequired* UTGame_MissionScriptFunctions(int* count) {
  *count = int(std::size(kMissionScriptFunctions));
  return kMissionScriptFunctions;
}

void UTGame::LoadStaticData() {
  for (const char* file : kUTGameStartFiles) DB_QFile(STATIC_DATA_GROUP, file, nullptr, nullptr);
  DB_QFile(SCRIPT_DATA_GROUP, "global/scripts/gld_wii.ds", nullptr, nullptr);
}

void UTGame::SetCityData(const char* path, const char* file) {
  mnStreamFailures = StreamIndex_Failures();
  mnWorldRefused = 0;
  mnMissingStartMarker = 0;
  mnMarkerWithoutCell = 0;
  char name[2 * CITY_NAME_SIZE + 8];
  std::snprintf(name, sizeof name, "%s/%s", path, file);
  DB_QFile(CITY_DATA_GROUP, name, nullptr, nullptr);
  for (int type = 0; type < STREAM_PACKED_KINDS; ++type) {
    std::snprintf(name, sizeof name, "%s/%s_%c", path, file, kStreamKinds[type].letter);
    StreamMgr::AddStreamFile(type, name, kCityStreamWeight);
  }
  std::snprintf(name, sizeof name, "%s/%s_%c", path, file, STREAM_DUPL_LETTER);
  StreamMgr::AddStreamFile(STREAM_DUPL_TYPE, name, 0);
}

void UTGame::FlushCityData() { DB_Flush(CITY_DATA_GROUP); }

bool UTGame::CityCannotLoad() {
  const bool grid = DB_GetCityGrid(Ostvale::Crc32(macCityFile).GetValue()) != nullptr;
  const u32 failed = StreamIndex_Failures() - mnStreamFailures;
  const u32 cell = mpCity ? mpCity->MissingStartCell() : 0;
  if (grid && failed == 0 && cell == 0 && mnMissingStartMarker == 0 && mnMarkerWithoutCell == 0) return false;
  if (mnWorldRefused) return true;
  mnWorldRefused = 1;
  if (!grid) {
    OSReport("UTGame: the world \"%s/%s\" has no city grid in \"%s/%s.wii\"; it cannot load\n", macCityPath,
             macCityFile, macCityPath, macCityFile);
  } else if (failed) {
    OSReport(
        "UTGame: %u of the stream files or records of the world \"%s/%s\" could not be read or %s refused; it "
        "cannot load\n",
        failed, macCityPath, macCityFile, failed == 1 ? "was" : "were");
  } else if (mnMarkerWithoutCell) {
    const RomInstanceStr* marker = StartMarker();
    OSReport("UTGame: the start marker 0x%08X of \"%s\" names no cell of the world \"%s/%s\"; it cannot load\n",
             mnMarkerWithoutCell, marker ? StreamMgr::FileName(marker) : "", macCityPath, macCityFile);
  } else if (mnMissingStartMarker) {
    OSReport(
        "UTGame: none of the stream files of the world \"%s/%s\" holds its start marker %s (its instances' file: "
        "\"%s\"); it cannot load\n",
        macCityPath, macCityFile, NamesGiven_Show(mnMissingStartMarker).text,
        StreamMgr::TypeFileName(STREAM_TYPE_INSTANCE));
  } else {
    // The marker's own record names the cell: its file is the one to look at.
    const RomInstanceStr* marker = StartMarker();
    const char* from = marker ? StreamMgr::FileName(marker) : "";
    OSReport(
        "UTGame: the start marker 0x%08X%s%s%s names the cell 0x%08X, which none of the stream files of the world "
        "\"%s/%s\" holds (its cells' file: \"%s\"); it cannot load\n",
        marker ? u32(marker->id) : 0u, from[0] ? " of \"" : "", from, from[0] ? "\"" : "", cell, macCityPath,
        macCityFile, StreamMgr::TypeFileName(STREAM_TYPE_CELL));
  }
  BootServices_Get().discUnreadable();
  return true;
}

bool UTGame::WorldLacksPart() const {
  return StreamIndex_Failures() != mnStreamFailures || mnMissingStartMarker || mnMarkerWithoutCell ||
         (mpCity && mpCity->MissingStartCell());
}

bool UTGame::GridCannotLoad(const GridDefinition* grid) {
  char file[2 * CITY_NAME_SIZE + 8];
  std::snprintf(file, sizeof file, "%s/%s.wii", macCityPath, macCityFile);
  CityGridInstance_CheckHeld(grid, file);
  return CityCannotLoad();
}

bool UTGame::WorldCannotLoad() {
  if (!mnWorldRefused && !WorldLacksPart()) return false;
  CityCannotLoad();
  return true;
}

WorldDesc* UTGame::SelectedWorld() const {
  return mnWorldIndex >= 0 && u32(mnWorldIndex) < mnWorldCount ? mapWorlds[mnWorldIndex] : nullptr;
}

void UTGame::CreateGameManagers(int) {
  if (mnMissionMode) {
    u32 mission = mnWorldStartMission;
    if (!mission) {
      u32 size = 0;
      PersistenceMgr* store = GameState::GetGamePersistence();
      const void* record = store ? store->Load(Ostvale::Crc32("mission").GetValue(), &size) : nullptr;
      if (record && size >= 4) mission = BE_Read<u32>(record);
    }
    for (u32 i = 0; i < mnWorldCount; ++i) {
      if (u32(mapWorlds[i]->mission) != mission) continue;
      mnWorldIndex = s32(i);
      break;
    }
  }
  UTGame_Step("HavokPhysics::Create");
  const WorldDesc* world = mnMissionMode ? SelectedWorld() : nullptr;
  if (world) {
    Camera_SetKVOWidescreenZoomMode(u32(world->zoomedinwidescreen) != 0);
    HavokPhysics::Create(world->worldsize, world->gravity);
  } else {
    if (mnMissionMode)
      OSReport(
          "UTGame::CreateGameManagers: world %d is none of the %u worlds; the physics world takes the title "
          "world's size and gravity\n",
          mnWorldIndex, mnWorldCount);
    Camera_SetKVOWidescreenZoomMode(true);
    HavokPhysics::Create(kTitleWorldSize, kTitleGravity);
  }
  UTGame_Step("SkelAnimCache::Create");
  SkelAnimCache::Create();
  UTGame_Step("AnimTableMgr::Create");
  AnimTableMgr::Create();
  UTGame_Step("DecalMgr::Create");
  DecalMgr::Create();
  UTGame_Step("HaloMgr::Create");
  HaloMgr::Create();
  UTGame_Step("ComponentContainerMgr::Create");
  ComponentContainerMgr::Create();
  UTGame_Step("TreeMgr::Create");
  TreeMgr::Create();
  UTGame_Step("MapCellMgr::Create");
  MapCellMgr::SetMissionStore(&GameState::GetMissionPersistence);
  MapCellMgr::Create();
  UTGame_Step("LightMgr::Create");
  LightMgr::Create();
  UTGame_Step("SubtitleMgr::Create");
  SubtitleMgr::Create();
  UTGame_Step("SeekerFumeMgr::Create");
  SeekerFumeMgr::Create();
  UTGame_Step("MissionMgr::Create");
  MissionMgr::Create();
  UTGame_Step("PathMgr::Create");
  PathMgr::Create();
  UTGame_Step("AiManager::Create");
  AiVoManager::SetSubtitleCalls(SubtitleMgr::Start, SubtitleMgr::Stop);
  AiManager::Create();
  UTGame_Step("PersonSimMgr::Create");
  PersonSimMgr::Create();
  UTGame_Step("CutSceneInGameMgr::Create");
  CutSceneInGameMgr::Create();
  UTGame_Step("Highscore::Create");
  Highscore::Create();
  UTGame_Step("DebugObjMenu::Create");
  DebugObjMenu::Create();
  DebugObjMenu::RegisterDefaultMenu(kDebugMenu, DebugMenuSelect);
  DebugObjMenu::Register(DebugMenuOpen, DebugMenuClose, DebugMenuEntryCB, DebugMenuSelect, this);
  UTGame_Step("AiDbgVisual_Register");
  AiDbgVisual_Register();
  mnGameManagersUp = 1;
}

void UTGame::DestroyGameManagers(int) {
  mnGameManagersUp = 0;
  UTGame_Step("DebugObjMenu::Destroy");
  DebugObjMenu::Destroy();
  UTGame_Step("AiManager::Flush");
  AiManager::Flush();
  UTGame_Step("CutSceneInGameMgr::Destroy");
  CutSceneInGameMgr::Destroy();
  UTGame_Step("PersonSimMgr::Destroy");
  PersonSimMgr::Destroy();
  UTGame_Step("AiManager::Destroy");
  AiManager::Destroy();
  UTGame_Step("PathMgr::Destroy");
  PathMgr::Destroy();
  UTGame_Step("MissionMgr::Destroy");
  MissionMgr::Destroy();
  UTGame_Step("SeekerFumeMgr::Destroy");
  SeekerFumeMgr::Destroy();
  UTGame_Step("SubtitleMgr::Stop");
  SubtitleMgr::Stop();
  UTGame_Step("LightMgr::Flush");
  LightMgr::Flush();
  UTGame_Step("MapCellMgr::Destroy");
  MapCellMgr::Destroy();
  UTGame_Step("TreeMgr::Destroy");
  TreeMgr::Destroy();
  UTGame_Step("ComponentContainerMgr::Destroy");
  ComponentContainerMgr::Destroy();
  UTGame_Step("HaloMgr::Destroy");
  HaloMgr::Destroy();
  UTGame_Step("DecalMgr::Destroy");
  DecalMgr::Destroy();
  UTGame_Step("AnimTableMgr::Destroy");
  AnimTableMgr::Destroy();
  UTGame_Step("SkelAnimCache::Destroy");
  SkelAnimCache::Destroy();
  UTGame_Step("HavokPhysics::Destroy");
  HavokPhysics::Destroy();
  UTGame_Step("DScriptMgr::Flush");
  DScriptMgr::Flush();
  UTGame_Step("DScriptMgr::PrintStats");
  DScriptMgr::PrintStats();
}

// ---- Start markers and missions ---------------------------------------------------

int UTGame::CreateStartMarker() {
  u32 wanted[2] = {0, 0};
  if (mnMissionMode) {
    u32 airplane = 0;
    MissionMgr::GetMissionCheckpointMarker(&wanted[0], &wanted[1], &airplane, nullptr);
  } else if (const WorldDesc* world = SelectedWorld()) {
    wanted[0] = world->startmarker;
  }
  for (int i = 0; i < 2; ++i) {
    if (!mapStartMarker[i] || mapStartMarker[i]->id == wanted[i]) continue;
    DestroyStartMarker();
    break;
  }
  for (int i = 0; i < 2; ++i)
    if (!mapStartMarker[i] && wanted[i]) mapStartMarker[i] = CreateMarker(wanted[i]);
  for (RomInstanceStr* marker : mapStartMarker)
    if (marker && !marker->isReady()) return 0;
  return 1;
}

void UTGame::DestroyStartMarker() {
  for (RomInstanceStr*& marker : mapStartMarker) {
    if (marker) marker->Delete(0);
    marker = nullptr;
  }
}

void UTGame::StopWorldPlay() {
  UTGame_Step("ObjectLockComponent_ForceUnlockAll");
  ObjectLockComponent_ForceUnlockAll();
  UTGame_Step("CutSceneInGameMgr::Stop");
  CutSceneInGameMgr::Stop(1, nullptr);
  UTGame_Step("AiManager::Flush");
  AiManager::Flush();
  UTGame_Step("DestroyStartMarker");
  DestroyStartMarker();
}

RomInstanceStr* UTGame::StartMarker() const { return mapStartMarker[0] ? mapStartMarker[0] : mapStartMarker[1]; }

RomInstanceStr* UTGame::CreateMarker(u32 id) {
  RomInstanceStr* marker = RomInstanceStr::Create(int(id), 0, 0);
  // Without it the city would start nowhere, with none of its cells.
  if (!marker && mpCity && !StreamMgr::Holds(id, STREAM_TYPE_INSTANCE)) mnMissingStartMarker = id;
  return marker;
}

void UTGame::FindStartPos() {
  RomInstanceStr* marker = StartMarker();
  RomInstance* rom = marker ? marker->RomInstance() : nullptr;
  u32 cityCell = 0, mapCell = 0;
  // Without a cell the city would never start, and the world would stand
  // empty.
  const bool info = rom && CellInfo(rom, &cityCell, &mapCell);
  if (rom && mpCity && !cityCell) mnMarkerWithoutCell = marker->id;
  if (!info) return;
  if (cityCell) {
    if (mpCity) mpCity->SetStartCellID(cityCell);
    mvListenerPos = rom->position;
  }
  if (mapCell) MapCellMgr::SetStartCellID(mapCell);
}

void UTGame::ReleaseTitleTextures() {
  if (Overlay* overlay = Overlay::mpOverlay) {
    overlay->DeleteTexTop();
    overlay->DeleteTexBottom();
    overlay->DeleteTexCenter();
  }
  if (mpStrapTexture) mpStrapTexture->Delete(0);
  mpStrapTexture = nullptr;
}

void UTGame::StartMission() {
  if (mnMissionMode) MissionMgr::StartMission();
}

void UTGame::StartNewGame() {
  SwitchState(mnMissionMode ? STATE_PRE_END_MISSION : STATE_LOAD_MISSION, 0);
  GameState::FlushMission();
  const WorldDesc* world = SelectedWorld();
  const u32 mission = world ? u32(world->mission) : 0;
  MissionMgr::NewMissionGameState(int(mission));
  if (mission) mnMissionMode = 1;
}

// ---- The state table --------------------------------------------------------------

void UTGame::InitializeStateTable() {
  const StateEntry table[NUM_STATES] = {
      {&UTGame::UpdateStateStartup, &UTGame::RenderStateStartup},
      {&UTGame::UpdateStateLanguage, &UTGame::RenderStateLanguage},
      {&UTGame::UpdateStateMovies, &UTGame::RenderStateMovie},
      {&UTGame::UpdateStateWorldSelect, &UTGame::RenderStateWorldSelect},
      {&UTGame::UpdateStateLoadMission, &UTGame::RenderStateMovieOrLoading},
      {&UTGame::UpdateStateStartMission, &UTGame::RenderStateMovieOrLoading},
      {&UTGame::UpdateStatePreRun, &UTGame::RenderStateRunning},
      {&UTGame::UpdateStateRun, &UTGame::RenderStateRunning},
      {&UTGame::UpdateStateBadStreaming, &UTGame::RenderGameRunning},
      {&UTGame::UpdateStateControllerLost, &UTGame::RenderNothing},
      {&UTGame::UpdateStatePause, &UTGame::RenderStatePause},
      {&UTGame::UpdateStateDebugPause, &UTGame::RenderStateDebugPause},
      {&UTGame::UpdateStateTransition, &UTGame::RenderGameRunning},
      {&UTGame::UpdateStateRestartMission, &UTGame::RenderGameRunning},
      {&UTGame::UpdateStateRestartMissionNow, &UTGame::RenderNothing},
      {&UTGame::UpdateStatePreEndMission, &UTGame::RenderGameRunning},
      {&UTGame::UpdateStateEndMission, &UTGame::RenderStateEndMovie},
      {&UTGame::UpdateStateGameoverScreen, &UTGame::RenderStateTitleMission},
      {&UTGame::UpdateStateDestroy, &UTGame::RenderNothing},
      {&UTGame::UpdateStateTitleLoadTitle, &UTGame::RenderStateTitleMissionLoading},
      {&UTGame::UpdateStateTitleLoadMission, &UTGame::RenderStateTitleMissionLoading},
      {&UTGame::UpdateStateTitleStartMission, &UTGame::RenderStateTitleMissionLoading},
      {&UTGame::UpdateStateTitlePreRunMission, &UTGame::RenderStateTitleMission},
      {&UTGame::UpdateStateTitleRunMission, &UTGame::RenderStateTitleMission},
      {&UTGame::UpdateStateTitleEndToWorldSelect, &UTGame::RenderLoadingIcon},
      {&UTGame::UpdateStateTitleEndToNewGame, &UTGame::RenderLoadingIcon},
      {&UTGame::UpdateStateTitleEndToLoadGame, &UTGame::RenderLoadingIcon},
      {&UTGame::UpdateStateTitleEndToMinigame, &UTGame::RenderLoadingIcon},
      {&UTGame::UpdateStateTitleEndToTitle, &UTGame::RenderLoadingIcon},
      {&UTGame::UpdateStateTitleEndToCredits, &UTGame::RenderLoadingIcon},
      {&UTGame::UpdateStateTitleEndToBootMovies, &UTGame::RenderLoadingIcon},
      {&UTGame::UpdateStateCreditsRunMission, &UTGame::RenderStateCredits},
      {&UTGame::UpdateStateDVDError, &UTGame::RenderNothing},
      {&UTGame::UpdateStateStrapWarning, &UTGame::RenderStateStrapWarning},
  };
  for (u32 i = 0; i < NUM_STATES; ++i) maStateTable[i] = table[i];
}
