#include "save/GameState.h"

#include <cstddef>
#include <cstring>

#include "core/Crc32.h"
#include "core/RealClock.h"
#include "data/DB.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/PersistenceMgr.h"
#include "overlay/Overlay.h"
#include "save/GameOptions.h"
#include "save/GameSettings.h"
#include "save/McMgrWii.h"
#include "save/SaveGame.h"
#include "save/SaveGameInclude.h"
#include "sdk/os/OS.h"
#include "sound/SoundGroup.h"

GameState* GameState::mpInstance = nullptr;

namespace {

// The game file: the header's checksum covers every byte after it.
struct GameSaveData {
  SaveGameHdr header;
  GameOptions options;
  u8 missionBlock0[GameState::MISSION_BLOCK];
  u8 gameBlock0[GameState::GAME_BLOCK];
  u8 optionsBlock[GameState::OPTIONS_BLOCK];
  u8 missionBlock1[GameState::MISSION_BLOCK];
  u8 gameBlock1[GameState::GAME_BLOCK];
  u8 padding[28];
};
static_assert(sizeof(GameSaveData) == 70336);
static_assert(offsetof(GameSaveData, options) == 96 && offsetof(GameSaveData, missionBlock0) == 164);
static_assert(offsetof(GameSaveData, gameBlock0) == 2212 && offsetof(GameSaveData, optionsBlock) == 34980);
static_assert(offsetof(GameSaveData, missionBlock1) == 35492 && offsetof(GameSaveData, gameBlock1) == 37540);
static_assert(offsetof(GameSaveData, padding) == 70308);

// The global file: its checksum covers all of it, taken with the word at 0.
struct GlobalSaveData {
  be_u32 checksum;
  GameSettings settings;
  u8 globalsBlock[GameState::GLOBALS_BLOCK];
  u8 padding[16];
};
static_assert(sizeof(GlobalSaveData) == 544);
static_assert(offsetof(GlobalSaveData, settings) == 4 && offsetof(GlobalSaveData, globalsBlock) == 16);

const u16 kDefaultProfile[] = {'_', 'd', 'e', 'f', 'a', 'u', 'l', 't', 0};

// Save files grow to the next multiple of 32, always by at least one byte.
u32 RoundedSize(u32 n) { return n + (32 - n % 32); }

u32 Crc(const void* data, u32 size) { return Ostvale::Crc32(data, size, false).GetValue(); }

// Copies at most units - 1 units and always ends the buffer with a terminator.
void CopyProfile(u16* dst, const u16* src, u32 units) {
  u32 i = 0;
  for (; src && i + 1 < units && src[i]; ++i) dst[i] = src[i];
  for (; i < units; ++i) dst[i] = 0;
}

GameOptions* NewOptions() {
  GameOptions* o = static_cast<GameOptions*>(_Mem_AllocAlign(sizeof(GameOptions), 7));
  GameOptions_Init(o);
  return o;
}

GameSettings* NewSettings() {
  GameSettings* s = static_cast<GameSettings*>(_Mem_AllocAlign(sizeof(GameSettings), 7));
  GameSettings_Init(s);
  return s;
}

// A store's serialised form into its block, unless it outgrew it: 0 when
// committed, else the size (the block keeps the last good form).
int CommitStore(PersistenceMgr* store, u8* block, u32 capacity) {
  u32 size = store->SavegameSizeof();
  if (size > capacity) return int(size);
  store->SavegameSave(block);
  return 0;
}

// The profile name and timing of a game or table header, filled after its
// checksum is known; the seal then covers them and the checksum.
void FillHeader(SaveGameHdr* header, const GameState* gs) {
  header->used = 1;
  header->name = gs->saveGameName;
  header->description = gs->descId;
  RealClock_Copy(&header->time, &Sys_RealTime);
  u16 profile[GameState::PROFILE_UNITS];
  CopyProfile(profile, gs->profileName, GameState::PROFILE_UNITS);
  for (u32 i = 0; i < GameState::PROFILE_UNITS; ++i) header->profile[i] = profile[i];
  SaveGameHdr_Seal(header);
}

Overlay* TableOverlay() { return Overlay::mpOverlay; }

u32 TableBytes() {
  Overlay* o = TableOverlay();
  return o && o->mpSavedTable ? o->mvSavedTableSize : 0;
}

// The game state, or null with a message naming the call: a script may call
// before the state exists or after it is gone.
GameState* GameStateFor(const char* call) {
  if (!GameState::mpInstance) OSReport("GameState::%s - Error, there is no game state\n", call);
  return GameState::mpInstance;
}

// The live options to change; null (said) when there are none.
GameOptions* LiveOptionsFor(const char* call) {
  GameState* gs = GameStateFor(call);
  return gs ? gs->liveOptions : nullptr;
}

// The live options to read; the defaults (said) when there are none.
const GameOptions* ReadOptionsFor(const char* call) {
  static const GameOptions kDefaults = [] {
    GameOptions o;
    GameOptions_Defaults(&o);
    return o;
  }();
  const GameOptions* live = LiveOptionsFor(call);
  return live ? live : &kDefaults;
}

// A request is queued only while none is being carried out.
// One request at a time, taken only while the save game is idle: a second
// asked before the first started would replace it, and one asked while the
// save game runs would be dropped when that ends, either way unsaid while
// its caller heard the other's outcome. Refused, the caller asks again.
int QueueRequest(s32 request) {
  GameState* gs = GameState::mpInstance;
  if (!gs || gs->busy || gs->request != GameState::REQ_NONE || !gs->saveGame->isIdle()) return 0;
  gs->request = request;
  return 1;
}

}  // namespace

void GameState::Create(SystemCnf*, int heapKB, const char* title, int maxSaves) {
  if (mpInstance) return;
  GameState* gs = new GameState;
  mpInstance = gs;
  gs->liveOptions = NewOptions();
  gs->committedOptions = NewOptions();
  gs->liveSettings = NewSettings();
  gs->committedSettings = NewSettings();
  AudioDefaultsRestore();
  CopyProfile(gs->profileName, kDefaultProfile, PROFILE_UNITS);
  // The flash manager lives as long as the state that drives it, and the save
  // machine inside that life.
  McMgr_Wii::Create();
  gs->saveGame = new SaveGame(title, title, maxSaves, SavedataSizeof, GetSaveData, SetSaveData, GlobalSavedataSizeof,
                              GetGlobalSaveData, SetGlobalSaveData, TableDataSizeof, GetTableData, SetTableData);
  gs->persistenceHeap = Heap_NewInMem2(u32(heapKB) * 1024, "PersistenceMgr Heap", 3);
  gs->missionStore = new PersistenceMgr(gs->persistenceHeap);
  gs->gameStore = new PersistenceMgr(gs->persistenceHeap);
  gs->optionsStore = new PersistenceMgr(gs->persistenceHeap);
  gs->globalsStore = new PersistenceMgr(gs->persistenceHeap);
  std::memset(gs->missionBlock0, 0, sizeof gs->missionBlock0);
  std::memset(gs->gameBlock0, 0, sizeof gs->gameBlock0);
  std::memset(gs->optionsBlock, 0, sizeof gs->optionsBlock);
  std::memset(gs->globalsBlock, 0, sizeof gs->globalsBlock);
  // The second blocks travel with every game file but are never committed:
  // cleared so a file's bytes never depend on what the heap held before.
  std::memset(gs->missionBlock1, 0, sizeof gs->missionBlock1);
  std::memset(gs->gameBlock1, 0, sizeof gs->gameBlock1);
  // The containers keep their saved records in the state's stores, and the
  // dialogue starts at its voice volume, while the state exists.
  const ContainerStores stores = {GetGamePersistence, GetMissionPersistence, GetGlobalSaveID};
  ComponentContainerMgr::SetStores(&stores);
  Ostvale::Sound::SoundGroup::SetVoiceVolumeSource(VolumeVo);
}

void GameState::Destroy() {
  GameState* gs = mpInstance;
  if (!gs) return;
  ComponentContainerMgr::SetStores(nullptr);
  Ostvale::Sound::SoundGroup::SetVoiceVolumeSource(nullptr);
  delete gs->saveGame;
  // The flash manager goes with the state that drives it, while the database
  // stands: the banner's images it may hold live in the database's heap,
  // which goes with the database, so freed at exit they were freed twice.
  McMgr_Wii::Destroy();
  delete gs->missionStore;
  delete gs->gameStore;
  delete gs->optionsStore;
  delete gs->globalsStore;
  if (gs->persistenceHeap) Heap_Delete(gs->persistenceHeap);
  Mem_Free(gs->liveOptions);
  Mem_Free(gs->committedOptions);
  Mem_Free(gs->liveSettings);
  Mem_Free(gs->committedSettings);
  delete gs;
  mpInstance = nullptr;
}

void GameState::Update(Input* input, float dt) {
  GameState* gs = mpInstance;
  if (!gs) return;
  if (McMgr_Wii* mc = McMgr_Wii::Instance("GameState::Update")) mc->Update();
  SaveGame* sg = gs->saveGame;
  sg->Update(input, dt);
  if (gs->busy == 1) {
    if (!sg->isIdle()) return;
    gs->loadOk = 0;
    if (sg->mLoaded) {
      sg->mLoaded = 0;
      // Only a header this load read names the profile; a table load keeps it.
      if (sg->mHeaderLoaded) {
        sg->mHeaderLoaded = 0;
        CopyProfile(gs->profileName, sg->GetSaveNameString(u32(gs->slot)), PROFILE_UNITS);
        if (u32 desc = u32(sg->GetSaveDescID(u32(gs->slot)))) gs->descId = desc;
      }
      gs->loadOk = 1;
    }
    gs->request = REQ_NONE;
    gs->busy = 0;
    return;
  }
  if (!sg->isIdle()) {
    // Started from a script or by an autosave: whatever is queued is dropped
    // when that activity ends.
    gs->busy = 1;
    return;
  }
  int started = 0;
  switch (gs->request) {
    case REQ_AUTOSAVE:
      sg->Save(gs->slot, 1, int(gs->saveGameName), 0);
      break;
    case REQ_SAVE:
      started = sg->Save(gs->slot, 0, int(gs->saveGameName), 0);
      break;
    case REQ_SAVE_FORCED:
      started = sg->Save(gs->slot, 0, int(gs->saveGameName), 1);
      break;
    case REQ_LOAD:
      started = sg->Load(gs->slot, gs->loadFlag == 0);
      gs->loadFlag = 0;
      break;
    case REQ_LOAD_GLOBAL:
      started = sg->LoadGlobals();
      break;
    case REQ_SAVE_TABLE:
      started = sg->SaveBuffer(GameSettings_InUse(gs->liveSettings));
      break;
    case REQ_LOAD_TABLE:
      started = sg->LoadBuffer(1, 1);
      break;
    case REQ_LOAD_TABLE_NOMSG:
      started = sg->LoadBuffer(0, gs->loadNameCount);
      break;
    case REQ_DELETE:
      started = sg->Delete(gs->deleteSlot);
      break;
    case REQ_DELETE_TABLE:
      started = sg->DeleteBuffer();
      break;
    case REQ_BOOT_CHECK:
      started = sg->BootCheck();
      break;
    case REQ_STATUS_LOADING:
      started = sg->CheckGames(0, 1);
      break;
    case REQ_STATUS_SAVING:
      started = sg->CheckGames(1, 1);
      break;
    default:
      break;
  }
  if (started) gs->busy = 1;
  gs->request = REQ_NONE;
}

void GameState::Render() {
  if (mpInstance) mpInstance->saveGame->Render(0);
}

// Options: every get and set goes to the live copy.

TextLanguage_t GameState::Language() {
  return mpInstance ? GameOptions_Language(mpInstance->liveOptions) : TEXT_ENGLISH;
}

void GameState::LanguageSet(TextLanguage_t language) {
  if (mpInstance) GameOptions_LanguageSet(mpInstance->liveOptions, language);
}

int GameState::isSubtitlesDisplayed() {
  return GameOptions_isSubtitlesDisplayed(ReadOptionsFor("isSubtitlesDisplayed"));
}
void GameState::DisplaySubtitlesSet(int on) {
  if (GameOptions* o = LiveOptionsFor("DisplaySubtitlesSet")) GameOptions_DisplaySubtitlesSet(o, on);
}
u32 GameState::isYawInverted() { return GameOptions_isYawInverted(ReadOptionsFor("isYawInverted")); }
void GameState::YawInvertedSet(int on) {
  if (GameOptions* o = LiveOptionsFor("YawInvertedSet")) GameOptions_YawInvertedSet(o, on);
}
u32 GameState::isPitchInverted() { return GameOptions_isPitchInverted(ReadOptionsFor("isPitchInverted")); }
void GameState::PitchInvertedSet(int on) {
  if (GameOptions* o = LiveOptionsFor("PitchInvertedSet")) GameOptions_PitchInvertedSet(o, on);
}
u32 GameState::isVibrationOn() { return GameOptions_isVibrationOn(ReadOptionsFor("isVibrationOn")); }
void GameState::VibrationSet(int on, int rumbleNow) {
  if (GameOptions* o = LiveOptionsFor("VibrationSet")) GameOptions_VibrationSet(o, on, rumbleNow);
}
float GameState::AimDeadZone() { return GameOptions_AimDeadZone(ReadOptionsFor("AimDeadZone")); }
GameState::AudioOutput_t GameState::AudioOutput() { return GameOptions_AudioOutput(ReadOptionsFor("AudioOutput")); }
void GameState::AudioOutputSet(AudioOutput_t output) {
  if (GameOptions* o = LiveOptionsFor("AudioOutputSet")) GameOptions_AudioOutputSet(o, output);
}
float GameState::VolumeSfx() { return GameOptions_VolumeSfx(ReadOptionsFor("VolumeSfx")); }
void GameState::VolumeSfxSet(float volume) {
  if (GameOptions* o = LiveOptionsFor("VolumeSfxSet")) GameOptions_VolumeSfxSet(o, volume);
}
float GameState::VolumeBgm() { return GameOptions_VolumeBgm(ReadOptionsFor("VolumeBgm")); }
void GameState::VolumeBgmSet(float volume) {
  if (GameOptions* o = LiveOptionsFor("VolumeBgmSet")) GameOptions_VolumeBgmSet(o, volume);
}
float GameState::VolumeVo() { return GameOptions_VolumeVo(ReadOptionsFor("VolumeVo")); }
void GameState::VolumeVoSet(float volume) {
  if (GameOptions* o = LiveOptionsFor("VolumeVoSet")) GameOptions_VolumeVoSet(o, volume);
}

void GameState::ControllerDefaultsRestore() {
  if (!GameStateFor("ControllerDefaultsRestore")) return;
  YawInvertedSet(0);
  PitchInvertedSet(0);
}

void GameState::AudioDefaultsRestore() {
  if (!GameStateFor("AudioDefaultsRestore")) return;
  VolumeSfxSet(1.0f);
  VolumeVoSet(1.0f);
  VolumeBgmSet(0.6f);
  AudioOutputSet(AUDIO_STEREO);
}

void GameState::SetStringLoadedCB(VM::VMObject* function) { DB_SetStringLoadedCB(function); }

// Stores.

PersistenceMgr* GameState::GetMissionPersistence() { return mpInstance ? mpInstance->missionStore : nullptr; }

PersistenceMgr* GameState::GetGamePersistence() { return mpInstance ? mpInstance->gameStore : nullptr; }

int GameState::CommitMission(int second) {
  GameState* gs = GameStateFor("CommitMission");
  if (!gs) return 0;
  return CommitStore(gs->missionStore, second ? gs->missionBlock1 : gs->missionBlock0, MISSION_BLOCK);
}

int GameState::CommitGame(int second) {
  GameState* gs = GameStateFor("CommitGame");
  if (!gs) return 0;
  return CommitStore(gs->gameStore, second ? gs->gameBlock1 : gs->gameBlock0, GAME_BLOCK);
}

void GameState::CancelMission(int second) {
  GameState* gs = GameStateFor("CancelMission");
  if (!gs) return;
  gs->missionStore->SavegameLoad(second ? gs->missionBlock1 : gs->missionBlock0, MISSION_BLOCK);
}

void GameState::CancelGame(int second) {
  GameState* gs = GameStateFor("CancelGame");
  if (!gs) return;
  gs->gameStore->SavegameLoad(second ? gs->gameBlock1 : gs->gameBlock0, GAME_BLOCK);
}

void GameState::FlushMission() {
  if (GameState* gs = GameStateFor("FlushMission")) gs->missionStore->Flush();
}

void GameState::FlushGame() {
  if (GameState* gs = GameStateFor("FlushGame")) gs->gameStore->Flush();
}

void GameState::CommitOptions() {
  GameState* gs = GameStateFor("CommitOptions");
  if (!gs) return;
  CommitStore(gs->optionsStore, gs->optionsBlock, OPTIONS_BLOCK);
  GameOptions_ApplyChanges(gs->committedOptions, gs->liveOptions);
}

void GameState::CancelOptions() {
  GameState* gs = GameStateFor("CancelOptions");
  if (!gs) return;
  gs->optionsStore->SavegameLoad(gs->optionsBlock, OPTIONS_BLOCK);
  GameOptions_LanguageSet(gs->committedOptions, GameOptions_Language(gs->liveOptions));
  GameOptions_ApplyChanges(gs->liveOptions, gs->committedOptions);
}

void GameState::FlushOptions() {
  GameState* gs = GameStateFor("FlushOptions");
  if (!gs) return;
  TextLanguage_t language = GameOptions_Language(gs->liveOptions);
  gs->optionsStore->Flush();
  GameOptions_Init(gs->liveOptions);
  GameOptions_LanguageSet(gs->liveOptions, language);
}

void GameState::CancelGlobal() {
  GameState* gs = GameStateFor("CancelGlobal");
  if (!gs) return;
  gs->globalsStore->SavegameLoad(gs->globalsBlock, GLOBALS_BLOCK);
  GameSettings_ApplyChanges(gs->liveSettings, gs->committedSettings);
}

// Header and profile.

void GameState::SetSaveGameName(int id) {
  if (GameState* gs = GameStateFor("SetSaveGameName")) gs->saveGameName = u32(id);
}
void GameState::SetDefaultSaveDescription(int id) {
  if (GameState* gs = GameStateFor("SetDefaultSaveDescription")) gs->descId = u32(id);
}
void GameState::SetCurrentDescID(int id) {
  if (GameState* gs = GameStateFor("SetCurrentDescID")) gs->descId = u32(id);
}
unsigned short* GameState::GetDefaultSaveString() {
  GameState* gs = GameStateFor("GetDefaultSaveString");
  return gs ? gs->profileName : nullptr;
}

// Bounded like SetProfile: a longer name would run past the buffer.
void GameState::SetDefaultSaveString(const unsigned short* name) {
  if (GameState* gs = GameStateFor("SetDefaultSaveString")) CopyProfile(gs->profileName, name, PROFILE_UNITS);
}

void GameState::SetProfile(const unsigned short* name, int slot) {
  GameState* gs = GameStateFor("SetProfile");
  if (!gs) return;
  CopyProfile(gs->profileName, name, PROFILE_UNITS);
  gs->slot = s8(slot);
}

void GameState::FlushHeader(unsigned int slot) {
  GameState* gs = GameStateFor("FlushHeader");
  if (!gs) return;
  gs->saveGameName = 0;
  gs->globalSaveId = 0;
  gs->loadOk = 0;
  gs->slot = 0;
  gs->deleteSlot = 0;
  gs->saveGame->InitSaveGame(slot);
  CopyProfile(gs->profileName, kDefaultProfile, PROFILE_UNITS);
}

void GameState::SetGlobalSaveID(int id) {
  if (mpInstance) mpInstance->globalSaveId = id;
}

int GameState::GetGlobalSaveID() { return mpInstance ? mpInstance->globalSaveId : 0; }

void GameState::SetCurrentSaveIndex(int slot) {
  if (GameState* gs = GameStateFor("SetCurrentSaveIndex")) gs->slot = s8(slot);
}
int GameState::GetCurrentSaveIndex() {
  GameState* gs = GameStateFor("GetCurrentSaveIndex");
  return gs ? gs->slot : 0;
}
int GameState::isSaveUsed(unsigned int slot) {
  GameState* gs = GameStateFor("isSaveUsed");
  return gs ? gs->saveGame->IsFileUsed(slot) : 0;
}
int GameState::GetSaveGameName(unsigned int slot) {
  GameState* gs = GameStateFor("GetSaveGameName");
  return gs ? gs->saveGame->GetSaveGameName(slot) : 0;
}
int GameState::GetSaveDescID(int slot) {
  GameState* gs = GameStateFor("GetSaveDescID");
  return gs ? gs->saveGame->GetSaveDescID(u32(slot)) : 0;
}
unsigned short* GameState::GetSaveNameString(int slot) {
  GameState* gs = GameStateFor("GetSaveNameString");
  return gs ? gs->saveGame->GetSaveNameString(u32(slot)) : nullptr;
}
void GameState::SetTableSaveGameName(const char* name) {
  if (GameState* gs = GameStateFor("SetTableSaveGameName")) gs->saveGame->SetBufferSaveGameName(name);
}
void GameState::SetLoadFileName(int count, int index, const char* name) {
  if (GameState* gs = GameStateFor("SetLoadFileName")) gs->saveGame->SetLoadFileName(count, index, name);
}

// Requests. The slot, flag or count given with one is kept even when it is
// refused: the next request of its kind uses it.

int GameState::McAutoSave() { return QueueRequest(REQ_AUTOSAVE); }

int GameState::McSave(unsigned int slot, int flag) {
  if (mpInstance) mpInstance->slot = s8(slot);
  return QueueRequest(flag ? REQ_SAVE : REQ_SAVE_FORCED);
}

int GameState::McLoad(unsigned int slot, int flag) {
  if (mpInstance) {
    mpInstance->slot = s8(slot);
    mpInstance->loadFlag = flag;
  }
  return QueueRequest(REQ_LOAD);
}

int GameState::McLoadGlobal(int flag) {
  if (mpInstance) mpInstance->loadFlag = flag;
  return QueueRequest(REQ_LOAD_GLOBAL);
}

int GameState::McSaveTable() { return QueueRequest(REQ_SAVE_TABLE); }

int GameState::McLoadTable(int flag) {
  if (mpInstance) mpInstance->loadFlag = flag;
  return QueueRequest(REQ_LOAD_TABLE);
}

int GameState::McLoadTableNoMsg(int count) {
  if (mpInstance) mpInstance->loadNameCount = count;
  return QueueRequest(REQ_LOAD_TABLE_NOMSG);
}

int GameState::DeleteProfile(int slot) {
  if (!mpInstance) return 0;
  mpInstance->deleteSlot = slot == -1 ? mpInstance->slot : s8(slot);
  return QueueRequest(REQ_DELETE);
}

int GameState::McDeleteTable() { return QueueRequest(REQ_DELETE_TABLE); }
int GameState::McBootCheck() { return QueueRequest(REQ_BOOT_CHECK); }
int GameState::McStatusLoading() { return QueueRequest(REQ_STATUS_LOADING); }
int GameState::McStatusSaving() { return QueueRequest(REQ_STATUS_SAVING); }
int GameState::McStatusNewGame() { return QueueRequest(REQ_STATUS_SAVING); }

// Status.

int GameState::isIdle() {
  GameState* gs = mpInstance;
  if (Overlay::mpOverlay && Overlay::mpOverlay->miSystemConditionCount) return 0;
  if (!gs || !gs->busy) return 1;
  return gs->request == REQ_AUTOSAVE && gs->saveGame->isIdle();
}

int GameState::isSaving() { return mpInstance ? mpInstance->saveGame->isSaving() : 0; }

int GameState::isSaveDue() {
  const GameState* gs = mpInstance;
  if (!gs) return 0;
  switch (gs->request) {
    case REQ_AUTOSAVE:
    case REQ_SAVE:
    case REQ_SAVE_FORCED:
    case REQ_SAVE_TABLE:
      return 1;
    default:
      return gs->saveGame->isWriteDue();
  }
}

int GameState::isAutoSaving() { return mpInstance ? mpInstance->saveGame->isAutoSaving() : 0; }

int GameState::IsSaveStatusOK() { return mpInstance && mpInstance->saveGame->mStatusNotOk == 0; }

// Save data.

unsigned int GameState::SavedataSizeof() {
  return RoundedSize(sizeof(SaveGameHdr) + sizeof(GameOptions) + 2 * MISSION_BLOCK + 2 * GAME_BLOCK + OPTIONS_BLOCK);
}

void GameState::GetSaveData(void* buffer) {
  GameState* gs = mpInstance;
  GameSaveData* d = static_cast<GameSaveData*>(buffer);
  SaveGame::InitSaveGame(&d->header);
  std::memcpy(&d->options, gs->committedOptions, sizeof d->options);
  std::memcpy(d->missionBlock0, gs->missionBlock0, MISSION_BLOCK);
  std::memcpy(d->gameBlock0, gs->gameBlock0, GAME_BLOCK);
  std::memcpy(d->optionsBlock, gs->optionsBlock, OPTIONS_BLOCK);
  std::memcpy(d->missionBlock1, gs->missionBlock1, MISSION_BLOCK);
  std::memcpy(d->gameBlock1, gs->gameBlock1, GAME_BLOCK);
  std::memset(d->padding, 0, sizeof d->padding);
  d->header.checksum = SaveGameHdr_Checksum(d, sizeof *d);
  FillHeader(&d->header, gs);
}

int GameState::SetSaveData(const void* buffer) {
  GameState* gs = mpInstance;
  const GameSaveData* d = static_cast<const GameSaveData*>(buffer);
  // Every save says it is one: a header that says never saved over a save's
  // body was zeroed (by the host, after a crash), not written so.
  if (!u32(d->header.used) || SaveGameHdr_Checksum(d, sizeof *d) != u32(d->header.checksum) ||
      !SaveGameHdr_IsWhole(&d->header))
    return 0;
  std::memcpy(gs->committedOptions, &d->options, sizeof d->options);
  std::memcpy(gs->missionBlock0, d->missionBlock0, MISSION_BLOCK);
  std::memcpy(gs->gameBlock0, d->gameBlock0, GAME_BLOCK);
  std::memcpy(gs->optionsBlock, d->optionsBlock, OPTIONS_BLOCK);
  std::memcpy(gs->missionBlock1, d->missionBlock1, MISSION_BLOCK);
  std::memcpy(gs->gameBlock1, d->gameBlock1, GAME_BLOCK);
  return 1;
}

unsigned int GameState::GlobalSavedataSizeof() { return RoundedSize(sizeof(GameSettings) + 4 + GLOBALS_BLOCK); }

void GameState::GetGlobalSaveData(void* buffer) {
  GameState* gs = mpInstance;
  GlobalSaveData* d = static_cast<GlobalSaveData*>(buffer);
  GameSettings_InUseSet(gs->liveSettings, 1);
  GameSettings_InUseSet(gs->committedSettings, 1);
  d->checksum = 0;
  std::memcpy(&d->settings, gs->committedSettings, sizeof d->settings);
  std::memcpy(d->globalsBlock, gs->globalsBlock, GLOBALS_BLOCK);
  std::memset(d->padding, 0, sizeof d->padding);
  d->checksum = Crc(d, sizeof *d);
}

int GameState::SetGlobalSaveData(const void* buffer) {
  GameState* gs = mpInstance;
  // The checksum is taken over a copy with its own word cleared, so the
  // caller's buffer is read only.
  GlobalSaveData d;
  std::memcpy(&d, buffer, sizeof d);
  u32 stored = d.checksum;
  d.checksum = 0;
  if (Crc(&d, sizeof d) != stored) return 0;
  std::memcpy(gs->committedSettings, &d.settings, sizeof d.settings);
  std::memcpy(gs->globalsBlock, d.globalsBlock, GLOBALS_BLOCK);
  return 1;
}

unsigned int GameState::TableDataSizeof() { return RoundedSize(sizeof(SaveGameHdr) + TableBytes()); }

void GameState::GetTableData(void* buffer) {
  u8* bytes = static_cast<u8*>(buffer);
  SaveGameHdr* header = static_cast<SaveGameHdr*>(buffer);
  u32 size = TableDataSizeof();
  SaveGame::InitSaveGame(header);
  std::memset(bytes + sizeof *header, 0, size - sizeof *header);
  if (u32 n = TableBytes()) std::memcpy(bytes + sizeof *header, TableOverlay()->mpSavedTable, n);
  header->checksum = SaveGameHdr_Checksum(bytes, size);
  FillHeader(header, mpInstance);
}

int GameState::SetTableData(const void* buffer) {
  const u8* bytes = static_cast<const u8*>(buffer);
  const SaveGameHdr* header = static_cast<const SaveGameHdr*>(buffer);
  u32 size = TableDataSizeof();
  Overlay* overlay = TableOverlay();
  u16 profile[PROFILE_UNITS] = {};
  if (SaveGameHdr_Checksum(bytes, size) != u32(header->checksum) || !SaveGameHdr_IsWhole(header)) {
    if (overlay) overlay->SetTableProfileName(profile);
    return 0;
  }
  for (u32 i = 0; i + 1 < PROFILE_UNITS; ++i) profile[i] = header->profile[i];
  if (overlay) overlay->SetTableProfileName(profile);
  if (u32 n = TableBytes()) std::memcpy(overlay->mpSavedTable, bytes + sizeof *header, n);
  return 1;
}
