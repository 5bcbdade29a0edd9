// One running mission: the "mission" descriptor's world, its script
// functions driven state by state, its checkpoint and the one-shot requests
// its scripts make of the mission manager. Scripts see it as a table of the
// "mission" class.
#pragma once
#include <vector>

#include "data/Database.h"
#include "game/MissionDesc.h"
#include "script/TarnikObject.h"

class Mission : public TarnikObject {
 public:
  enum State : s32 {
    STATE_CREATED = 0,
    STATE_LOADING = 1,
    STATE_PRELOADING = 3,
    STATE_READY = 4,
    STATE_STARTUP = 5,
    STATE_RUNNING = 6,
    STATE_PRESTARTUP = 7,
    STATE_SPECIAL_SCENE = 8,
  };
  static constexpr u32 GAMMARAMP_TYPE_ID = 0x30669A6C;  // "gammaramp"
  static constexpr u32 DEFAULT_GAMMARAMP = 0x4A3D181D;
  // Keys of the script table's subtables, made when the mission starts.
  enum : u32 {
    TABLE_TIMERS = 0xE606E6AF,  // "timers"
    TABLE_TIMERS2 = 0xD4E89D2D,
    TABLE_AI = 0x095191E5,          // "ai": the mission's NPCs under their names
    TABLE_COMPONENTS = 0xEE48F5FD,  // "components"
    TABLE_VEHICLES = 0x1FCE69FA,    // "vehicles"
    TABLE_SAVE = 0x55663ADE,        // "save": kept with the checkpoint
  };
  // The stream file of the record's "streamanimfile".
  enum : int { ANIM_STREAM_TYPE = 7, ANIM_STREAM_WEIGHT = 200 };

  // Looks up the mission's records; mpRecord stays null, with a message, when
  // the identifier names no "mission" record.
  explicit Mission(int id);
  ~Mission() override;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  static void DestroyTarnikClass();

  void Update(float dt);
  // Releases what the scripts made in the mission's subtables, then calls
  // "cleanup"; the mission is ready again.
  void Finish();
  // The NPC of the name leaves the "ai" subtable.
  void ClrAiTable(int key);
  // Counts one finished animation load of the mission named by user.
  static void AnimLoadFileCB(Database* db, void* data, u32 size, void* user, int code);

  // A subtable of the script table (null when there is none).
  VM::VMObject* SubTable(u32 key);
  // Whether the global function of that identifier is one of the mission's
  // own scripts', which go when the mission is destroyed.
  bool DefinesFunction(u32 id) const;
  // The current checkpoint's row, or null when the record lists none for it.
  const MissionCheckpointDesc* CurrentCheckpoint() const;

  static void DFinish(int nargs, int retSlot);
  static void DFail(int nargs, int retSlot);
  static void DFailDueToBlackout(int nargs, int retSlot);
  static void DSetCheckpoint(int nargs, int retSlot);
  static void DGetCheckpoint(int nargs, int retSlot);
  static void DGetDelta(int nargs, int retSlot);
  static void DAiCreateTable(int nargs, int retSlot);
  static void DRestartCheckpoint(int nargs, int retSlot);
  static void DGetName(int nargs, int retSlot);
  static void DIsHub(int nargs, int retSlot);
  static void DLockLoadingScreen(int nargs, int retSlot);
  static void DLoadAnim(int nargs, int retSlot);
  static void DUnloadAnim(int nargs, int retSlot);
  static void DGetAnimCount(int nargs, int retSlot);

  u32 mnMissionId = 0;
  const void* mpGammaRamp = nullptr;
  const MissionDesc* mpRecord = nullptr;
  s32 mnCheckpoint = 0;
  u32 mnCheckpointMarker = 0;  // start marker saved with the checkpoint, 0 for none
  u32 mnNextMission = 0;
  s32 mnBlackout = 0;
  s32 mnState = STATE_CREATED;
  u32 mnRailCamZone = 0;
  u32 mnP1RailCamZone = 0;
  s32 mnPendingAnimLoads = 0;
  // The files "loadanim" queued (their database groups): "unloadanim" flushes
  // these alone, never the world's data or the whole database (group 0).
  // A mission loads as many as its script asks for.
  std::vector<u32> manAnimGroups;
  // The loading screen stays up from the start of the mission until its
  // start-up script lets go of it: the mode machine reads locked as start-up
  // pending and released as started.
  u8 mnLoadingScreenLocked = 0;
  u8 mnLoadingScreenReleased = 0;
  // One-shot requests the mission manager reads.
  u8 mnCheckpointSave = 0;
  u8 mnFinish = 0;
  u8 mnFail = 0;
  u8 mnRestart = 0;
  u8 mnCheckpointSet = 0;  // "setcheckpoint" ran in this run
  f32 mfDelta = 0;
  // Script functions the mission keeps are locked while kept.
  VM::VMObject* mpAnimCB = nullptr;
  u32 mnSpecialSceneType = 0;
  u16 mnSpecialSceneFlag = 0;
  VM::VMObject* mpSpecialSceneCB = nullptr;
  f32 mfSpecialSceneTime = 0;
};
