// The game state: the player's progress, the options and the save requests.
// Gameplay commits its stores into fixed blocks at checkpoints and queues one
// save request at a time; Update hands it to the save-game state machine when
// that is idle. Every operation is static and works on the single instance.
#pragma once
#include "core/Heap.h"
#include "core/Mem.h"
#include "platform/Input.h"
#include "platform/SystemCnf.h"
#include "script/VM.h"

class PersistenceMgr;
class SaveGame;
struct GameOptions;
struct GameSettings;

// The language of the string files: the index of a string manager slot.
enum TextLanguage_t : int {
  TEXT_ENGLISH = 0,
  TEXT_GERMAN = 1,
  TEXT_SPANISH = 2,
  TEXT_FRENCH = 3,
  TEXT_ITALIAN = 4,
  TEXT_DUTCH = 5,
};

class GameState {
 public:
  MEM_CLASS_ALLOC
  // The sound output the options choose.
  enum AudioOutput_t : int { AUDIO_MONO = 0, AUDIO_STEREO = 1, AUDIO_SURROUND = 2 };
  enum : u32 {
    MISSION_BLOCK = 2048,
    GAME_BLOCK = 32768,
    OPTIONS_BLOCK = 512,
    GLOBALS_BLOCK = 512,
    PROFILE_UNITS = 12,  // 11 characters and a terminator
  };
  // The queued request codes; 5 and 14 are never queued.
  enum Request : s32 {
    REQ_NONE = 0,
    REQ_AUTOSAVE = 1,
    REQ_SAVE = 2,
    REQ_SAVE_FORCED = 3,
    REQ_LOAD = 4,
    REQ_LOAD_GLOBAL = 6,
    REQ_SAVE_TABLE = 7,
    REQ_LOAD_TABLE = 8,
    REQ_LOAD_TABLE_NOMSG = 9,
    REQ_DELETE = 10,
    REQ_DELETE_TABLE = 11,
    REQ_BOOT_CHECK = 12,
    REQ_STATUS_LOADING = 13,
    REQ_STATUS_SAVING = 15,
  };

  static GameState* mpInstance;

  static void Create(SystemCnf* cnf, int heapKB, const char* title, int maxSaves);
  // Takes the flash manager down too: a file operation under way ends unsaid.
  static void Destroy();
  static void Update(Input* input, float dt);
  static void Render();

  // The live options.
  static TextLanguage_t Language();
  // Stores the language and queues its string file.
  static void LanguageSet(TextLanguage_t language);
  static int isSubtitlesDisplayed();
  static void DisplaySubtitlesSet(int on);
  static u32 isYawInverted();
  static void YawInvertedSet(int on);
  static u32 isPitchInverted();
  static void PitchInvertedSet(int on);
  static u32 isVibrationOn();
  static void VibrationSet(int on, int rumbleNow);
  static float AimDeadZone();
  static AudioOutput_t AudioOutput();
  static void AudioOutputSet(AudioOutput_t output);
  static float VolumeSfx();
  static void VolumeSfxSet(float volume);
  static float VolumeBgm();
  static void VolumeBgmSet(float volume);
  static float VolumeVo();
  static void VolumeVoSet(float volume);
  static void ControllerDefaultsRestore();
  static void AudioDefaultsRestore();
  static void SetStringLoadedCB(VM::VMObject* function);

  // The stores of per-mission and whole-game object state; null when no
  // instance exists.
  static PersistenceMgr* GetMissionPersistence();
  static PersistenceMgr* GetGamePersistence();
  // 0 when committed, else the store's size, which does not fit its block.
  static int CommitMission(int second);
  static int CommitGame(int second);
  static void CancelMission(int second);
  static void CancelGame(int second);
  static void FlushMission();
  static void FlushGame();
  static void CommitOptions();
  static void CancelOptions();
  static void FlushOptions();
  static void CancelGlobal();

  // What the next game or table header holds.
  static void SetSaveGameName(int id);
  static void SetDefaultSaveDescription(int id);
  static void SetCurrentDescID(int id);
  static unsigned short* GetDefaultSaveString();
  static void SetDefaultSaveString(const unsigned short* name);
  static void SetProfile(const unsigned short* name, int slot);
  static void FlushHeader(unsigned int slot);
  // Mixed into the keys of global-save containers.
  static void SetGlobalSaveID(int id);
  static int GetGlobalSaveID();
  static void SetCurrentSaveIndex(int slot);
  static int GetCurrentSaveIndex();
  static int isSaveUsed(unsigned int slot);
  static int GetSaveGameName(unsigned int slot);
  static int GetSaveDescID(int slot);
  static unsigned short* GetSaveNameString(int slot);
  static int NumSaveHeaders() { return 1; }
  static void SetTableSaveGameName(const char* name);
  static void SetLoadFileName(int count, int index, const char* name);

  // Requests: 1 when queued, 0 while one is being carried out.
  static int McAutoSave();
  static int McSave(unsigned int slot, int flag);
  static int McLoad(unsigned int slot, int flag);
  static int McLoadGlobal(int flag);
  static int McSaveTable();
  static int McLoadTable(int flag);
  static int McLoadTableNoMsg(int count);
  static int DeleteProfile(int slot);
  static int McDeleteTable();
  static int McBootCheck();
  static int McStatusLoading();
  static int McStatusSaving();
  static int McStatusNewGame();

  static int isIdle();
  // 0 when no instance exists, else whether a save file is being written.
  static int isSaving();
  static int isAutoSaving();
  // 0 when no instance exists, else whether a save asked for has not yet
  // ended its write: queued, taken up by the save machine, or being written.
  static int isSaveDue();
  static int IsSaveStatusOK();

  // The save data the save-game state machine reads and writes.
  static unsigned int SavedataSizeof();
  static void GetSaveData(void* buffer);
  static int SetSaveData(const void* buffer);
  static unsigned int GlobalSavedataSizeof();
  static void GetGlobalSaveData(void* buffer);
  static int SetGlobalSaveData(const void* buffer);
  static unsigned int TableDataSizeof();
  static void GetTableData(void* buffer);
  static int SetTableData(const void* buffer);

  SaveGame* saveGame = nullptr;
  s32 busy = 0;
  u32 saveGameName = 0;
  u32 descId = 0;
  u8 loadOk = 0;
  s8 slot = 0;
  s8 deleteSlot = 0;
  u16 profileName[PROFILE_UNITS] = {};
  s32 loadNameCount = 0;
  s32 request = REQ_NONE;
  Heap* persistenceHeap = nullptr;
  PersistenceMgr* missionStore = nullptr;
  u8 missionBlock0[MISSION_BLOCK];
  PersistenceMgr* gameStore = nullptr;
  u8 gameBlock0[GAME_BLOCK];
  u8 missionBlock1[MISSION_BLOCK];
  u8 gameBlock1[GAME_BLOCK];
  PersistenceMgr* optionsStore = nullptr;
  u8 optionsBlock[OPTIONS_BLOCK];
  PersistenceMgr* globalsStore = nullptr;
  u8 globalsBlock[GLOBALS_BLOCK];
  GameSettings* liveSettings = nullptr;
  GameSettings* committedSettings = nullptr;
  GameOptions* liveOptions = nullptr;
  GameOptions* committedOptions = nullptr;
  s32 loadFlag = 0;
  s32 globalSaveId = 0;
};
