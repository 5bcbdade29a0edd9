// The mission manager: the mission being played and what outlives one run of
// it: its outcome, its checkpoints and their saving, the countdown scripts
// start, the game saves and loads scripts ask for, and the script global
// "missionmgr". The mode machine creates it with the world managers.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/Mem.h"
#include "script/VM.h"

class Mission;

// Both records are filed under the identifier of "mission".
enum : u32 {
  MISSION_RECORD_ID = 0x9067F23C,
  MISSION_CHECKPOINT_TABLE_SIZE = 1024,
  MISSION_GAME_TABLE_SIZE = 2048,
};

// The mission store's checkpoint record.
struct MissionCheckpointRecord {
  be_u32 index;
  be_u32 marker;                            // the start marker to resume at, 0 for none
  u8 table[MISSION_CHECKPOINT_TABLE_SIZE];  // the mission table's "save", as saved tables are
};
static_assert(sizeof(MissionCheckpointRecord) == 1032 && offsetof(MissionCheckpointRecord, table) == 8);

// The game store's mission record.
struct GameMissionRecord {
  be_u32 mission;                     // the mission to play next, 0 until one is chosen
  u8 table[MISSION_GAME_TABLE_SIZE];  // the "missionmgr" global's "save"
};
static_assert(sizeof(GameMissionRecord) == 2052 && offsetof(GameMissionRecord, table) == 4);

class MissionMgr {
 public:
  MEM_CLASS_ALLOC
  enum SubState : u32 {
    SUB_NONE = 0,
    SUB_RUNNING = 1,
    SUB_GAME_LOAD = 2,
    SUB_GAME_SAVE = 3,
    SUB_SPECIAL_SCENE = 4,
  };
  static constexpr u32 GLOBAL_ID = 0xF3D407B1;        // "missionmgr"
  static constexpr u32 FINISH_GAMEOVER = 0xE2CDA966;  // "gameover"
  static constexpr u32 FINISH_TITLE = 0x2B36786B;     // "title"
  static constexpr u32 FINISH_ELSEWHERE = 0x26803664;
  static constexpr u32 HUB_OBJECTS = 0x56D2ACC0;  // objects active while no mission runs
  static constexpr u32 GO_NEXT_LEVEL_FN = 0x6E4EE342;
  // The site of the line that says a mission record is not found: said once,
  // where a script names it (mission:finish) or where the game makes it.
  static constexpr const char* NO_RECORD_SAID = "MissionMgr: no mission record";

  static MissionMgr* mpMgr;
  // 1 from a finish towards a next mission until that mission starts, which
  // then auto-saves.
  static s32 sisPreviousMissionFinished;

  // Once; a second call does nothing.
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
  // The game's own save, asked for now. The game state drops one asked for
  // while another save runs: that one is owed, and UpdateOwedSave, which
  // the mode machine calls every frame, asks for it once no save runs.
  static void AutoSave();
  static void UpdateOwedSave();
  // Whether an autosave is owed and not yet asked for.
  static int IsSaveOwed();

  // A mission for the identifier, or for the game record's mission when it
  // is 0, made current; none (with a message) for an identifier without a
  // "mission" record.
  static void CreateMission(int id);
  static void DestroyMission();
  static void LoadMission();
  static int IsMissionLoaded();
  static void MissionPreStartup();
  static int IsMissionPreStartupDone();
  static void StartMission();
  static void FinishMission();
  static void AbandonMission();
  // Makes the game record's mission the one with the identifier and starts
  // the game's stores over from it. Touches only the game state, so it works
  // after the manager is gone.
  static void NewMissionGameState(int id);

  // The outcome: each one-shot answer is cleared by reading it.
  static int IsNextMission();
  static int IsRestarting();
  static int IsGameOver();
  static int IsRestart();
  static int IsMissionSucceeded();
  static int IsMissionFadeAtEnd();

  // The current mission's record; empty texts and 0 without one.
  static void GetMissionCityData(char* path, char* file);
  static const char* GetMissionPreMovie(int i);
  static u32 GetMissionPreMovieSubtitle(int i);
  static const char* GetMissionPostMovie();
  static u32 GetMissionPostMovieSubtitle();
  // The current checkpoint's markers (0 for none); spline may be null.
  static void GetMissionCheckpointMarker(unsigned int* marker, unsigned int* carmarker, unsigned int* airplanemarker,
                                         unsigned int* spline);
  // Whether the object of this identifier belongs to the running mission (or,
  // with none, to the hub); identifier 0 is always active.
  static int IsObjectActive(unsigned int identifier);
  static Mission* GetMission();

  // The game record, made (mission 0, a zeroed table) when absent; null only
  // without a game state or memory.
  static GameMissionRecord* GameRecord();
  // The checkpoint record, or null when the mission store holds none (or one
  // too short to read, with a message).
  static const MissionCheckpointRecord* CheckpointRecord();

  static void DStartCountdown(int nargs, int retSlot);
  static void DStopCountdown(int nargs, int retSlot);
  static void DCountdown(int nargs, int retSlot);
  static void DAddCountdownTime(int nargs, int retSlot);
  static void DSetCountdownCallback(int nargs, int retSlot);
  static void DGetCurrentMission(int nargs, int retSlot);
  static void DSaveGame(int nargs, int retSlot);
  static void DAccessProfileData(int nargs, int retSlot);
  static void DLoadGame(int nargs, int retSlot);
  static void DDoGoNextLevel(int nargs, int retSlot);
  static void DIsGameLoaded(int nargs, int retSlot);
  static void DStartSpecialScene(int nargs, int retSlot);

  u32 mnSubState = SUB_NONE;
  u32 mnStep = 0;
  u32 mnReturnSubState = SUB_NONE;
  f32 mfMissionClock = 0;
  s32 mnCountdownActive = 0;
  f32 mfCountdown = 0;
  // Script functions kept here are locked while kept.
  VM::VMObject* mpCountdownCB = nullptr;
  VM::VMObject* mpLoadCB = nullptr;
  VM::VMObject* mpSaveCB = nullptr;
  s32 mnRestarting = 0;
  s32 mnGameOver = 0;
  s32 mnFinishedElsewhere = 0;
  s32 mnNextMission = 0;
  s32 mnSucceeded = 0;
  s32 mnFinishedToTitle = 0;
  u32 mnLoadArgument = 0;
  s32 mnSaveSlot = 0;
  s32 mnAutoSaveOwed = 0;
  Mission* mpMission = nullptr;

 private:
  MissionMgr();
  ~MissionMgr();
  void UpdateInternal(float dt);
  void UpdateGameSave();
  void UpdateGameLoad();
  // Ends a game load: back to the sub-state it interrupted, the callback
  // told whether it loaded.
  void EndGameLoad(bool loaded);
  void RegisterTarnik();
  // The parts of the checkpoint save: the mission's record and the save
  // game's name (or, without a mission, the game record made sure of); the
  // containers' state; the "missionmgr" save table into the game record; the
  // mission, game and options committed.
  void SaveCheckpointRecord();
  static void SaveGameTable();
  static void CommitStores();
};
