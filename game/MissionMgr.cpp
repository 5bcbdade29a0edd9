/*
 * Drives one current mission from load to outcome and keeps the script-visible state that goes
 * with it. The static calls load, pre-start and start the mission; UpdateInternal then runs a
 * frame according to mnSubState, turning the mission's checkpoint, fail and finish flags into
 * saved records and outcome flags that the caller polls. Game saves and loads asked for by scripts
 * take over the sub-state, go through mnStep over several frames, and hand back the sub-state they
 * interrupted. Records live in two stores, one for the mission and one for the game, where changes
 * must be committed before a later cancel reverts to the committed copy.
 */
#include "game/MissionMgr.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "ai/map/MapCellMgr.h"
#include "city/CityMgr.h"
#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "data/DB.h"
#include "data/StreamMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/PersistenceMgr.h"
#include "game/Mission.h"
#include "overlay/Overlay.h"
#include "render/ShadowMapMgr.h"
#include "save/GameState.h"
#include "save/SaveGame.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"

MissionMgr* MissionMgr::mpMgr = nullptr;
// Static rather than a member, so it survives Destroy and Create between the finished mission and
// the next one; StartMission reads and clears it.
s32 MissionMgr::sisPreviousMissionFinished = 0;

namespace {

// Made once by RegisterTarnik and reused; the destructor unlocks it and sets it to null so that
// the next manager makes its own.
VM::VMObject* gMissionMgrClassTable = nullptr;

enum : u32 {
  // The same key serves two tables: the current mission's table, saved in the checkpoint record,
  // and the global's table, saved in the game record.
  kSave = Mission::TABLE_SAVE,  // the "missionmgr" global's saved table has the mission's key
  kIsStarted = 0xA2AA1012,      // "is_started"
};

// The game-save and game-load steps.
enum : u32 {
  // Both sequences share mnStep, so a number has a meaning only together with mnSubState: 3 is
  // kSaveWaitWrite in a save and kLoadWait in a load. The save's two waiting steps advance with
  // ++, so kSaveWrite must stay one above kSaveWaitCheck and kSaveCallback one above
  // kSaveWaitWrite. The load runs 0, 3, 4, 5, 6, 7.
  kSaveCheck = 0,
  kSaveWaitCheck = 1,
  kSaveWrite = 2,
  kSaveWaitWrite = 3,
  kSaveCallback = 4,
  kSaveReturn = 5,
  kLoadStart = 0,
  kLoadWait = 3,
  kLoadRevert = 4,
  kLoadTable = 5,
  kLoadNext = 6,
  kLoadEnd = 7,
};

bool HasGameState() { return GameState::mpInstance != nullptr; }

// An autosave asked for now would not be carried out: the game state refuses
// one while it carries a request out, and drops one queued while its save
// machine runs an activity it has not yet taken up.
bool SaveUnderWay() { return !GameState::isIdle() || (SaveGame::mpInstance && !SaveGame::mpInstance->isIdle()); }

Mission* CurrentMission() { return MissionMgr::mpMgr ? MissionMgr::mpMgr->mpMission : nullptr; }
const MissionDesc* CurrentRecord() {
  Mission* m = CurrentMission();
  return m ? m->mpRecord : nullptr;
}

// The "missionmgr" global's table, or null.
VM::VMObject* GlobalTable() {
  const VM::VarType* v = VM::maObjects ? VM::GetVar(MissionMgr::GLOBAL_ID) : nullptr;
  return v && VM::IsTable(v) ? VM::GetTable(v) : nullptr;
}

// Null in gives null out, and a value that is not a table counts as absent, so lookups can be
// chained from GlobalTable() without checks between them.
VM::VMObject* TableAt(VM::VMObject* table, u32 key) {
  const VM::VarType* v = table ? VM::GetTableVar(table, key) : nullptr;
  return v && VM::IsTable(v) ? VM::GetTable(v) : nullptr;
}

// Does nothing for a null table, which lets callers pass GlobalTable() straight in.
void SetTable(VM::VMObject* table, u32 key, VM::VMObject* value) {
  if (!table) return;
  VM::VarType v;
  VM::SetTable(&v, value);
  VM::SetTableVar(table, key, &v);
}

// A table loaded from saved bytes, or a new one when nothing could be read.
VM::VMObject* LoadedTable(const u8* bytes, int size) {
  VM::VMObject* table = bytes ? DScriptMgr::LoadTable(reinterpret_cast<const char*>(bytes), 0, size) : nullptr;
  return table ? table : VM::NewTable(nullptr);
}

// Writes the table into size bytes: every byte written, the unused ones 0.
void SaveTableInto(VM::VMObject* table, u8* bytes, int size) {
  // Clearing first keeps bytes of an earlier, longer table out of the record; with a null table
  // the result is all zeros.
  std::memset(bytes, 0, size_t(size));
  if (table) DScriptMgr::SaveTable(table, reinterpret_cast<char*>(bytes), size);
}

// Calls a script function with no argument, or with one boolean.
void CallBack(VM::VMObject* function, int nargs, bool value) {
  if (!function || !VM::maObjects) return;
  const int base = VM::GetSafeStackIndex();
  if (!VM::HasStackRoom(base, 1)) return;
  // A parameter the call does not give reads its slot: nil, not what was there.
  if (nargs)
    VM::SetBool(VM::GetStack(base), value ? 1 : 0);
  else
    VM::SetNil(VM::GetStack(base));
  VM::Call(function, base, nargs, -1);
}

MissionMgr* Manager(int retSlot) {
  // Nil is put in the return slot before anything else, so a native that leaves early has still
  // answered. Natives with a real answer overwrite it afterwards.
  VM::ReturnNil(retSlot);
  return MissionMgr::mpMgr;
}

// Null for a value that is not a function; handed to KeepCallback, that clears the callback kept
// before.
VM::VMObject* FunctionArg(int slot) {
  const VM::VarType* v = VM::GetStack(slot);
  return VM::IsFunction(v) ? VM::GetFunction(v) : nullptr;
}

}  // namespace

// ---- Records -----------------------------------------------------------------------

GameMissionRecord* MissionMgr::GameRecord() {
  // This asks with Save, not Load, so even a caller that just wants to read makes the record when
  // it is absent. Code that must tell whether a record exists has to ask GameRecordExists first.
  PersistenceMgr* store = GameState::GetGamePersistence();
  if (!store) return nullptr;
  // A short record is made again at full size, its bytes kept.
  return static_cast<GameMissionRecord*>(store->Save(MISSION_RECORD_ID, sizeof(GameMissionRecord)));
}

const MissionCheckpointRecord* MissionMgr::CheckpointRecord() {
  // Load does not create a record, so a mission without a checkpoint stays without one. A record
  // of 1031 bytes is refused, one of 1032 or more is read.
  PersistenceMgr* store = GameState::GetMissionPersistence();
  u32 size = 0;
  const void* data = store ? store->Load(MISSION_RECORD_ID, &size) : nullptr;
  if (!data) return nullptr;
  if (size < sizeof(MissionCheckpointRecord)) {
    OSReport("MissionMgr - Error, the checkpoint record holds %u of %u bytes; not read\n", size,
             u32(sizeof(MissionCheckpointRecord)));
    return nullptr;
  }
  return static_cast<const MissionCheckpointRecord*>(data);
}

namespace {

// Uses Load so that asking does not make the record, as GameRecord() would.
bool GameRecordExists() {
  PersistenceMgr* store = GameState::GetGamePersistence();
  return store && store->Load(MISSION_RECORD_ID) != nullptr;
}

}  // namespace

// ---- Life --------------------------------------------------------------------------

MissionMgr::MissionMgr() {
  GameRecord();
  RegisterTarnik();
}

MissionMgr::~MissionMgr() {
  // The mission goes first, while the callbacks and class tables are still held; the class tables
  // are released last.
  delete mpMission;
  mpMission = nullptr;
  if (VM::maObjects)
    for (VM::VMObject** cb : {&mpCountdownCB, &mpLoadCB, &mpSaveCB}) SaveGame::KeepCallback(cb, nullptr);
  Mission::DestroyTarnikClass();
  if (gMissionMgrClassTable && VM::maObjects) VM::UnlockObject(gMissionMgrClassTable);
  gMissionMgrClassTable = nullptr;
}

void MissionMgr::Create() {
  if (mpMgr) return;
  mpMgr = new MissionMgr();
}

void MissionMgr::Destroy() {
  // mpMgr still points at the manager while its destructor runs, so code reached from the
  // mission's destructor can find it; it becomes null afterwards.
  delete mpMgr;
  mpMgr = nullptr;
}

void MissionMgr::Update(float dt) {
  if (mpMgr) mpMgr->UpdateInternal(dt);
}

void MissionMgr::Render() {}

void MissionMgr::AutoSave() {
  // Both a save already under way and a refusal by McAutoSave leave the save owed. Without a
  // manager there is nowhere to note the debt, and the request is dropped.
  const bool asked = !SaveUnderWay() && GameState::McAutoSave();
  if (!asked && mpMgr) mpMgr->mnAutoSaveOwed = 1;
}

void MissionMgr::UpdateOwedSave() {
  MissionMgr* mgr = mpMgr;
  if (!mgr || !mgr->mnAutoSaveOwed || !HasGameState() || SaveUnderWay()) return;
  // The debt is cleared only once the request is accepted; otherwise the next call tries again. It
  // is a flag, not a count, so several owed saves become one.
  if (GameState::McAutoSave()) mgr->mnAutoSaveOwed = 0;
}

int MissionMgr::IsSaveOwed() { return mpMgr && mpMgr->mnAutoSaveOwed; }

// ---- The mission -------------------------------------------------------------------

void MissionMgr::CreateMission(int id) {
  if (!mpMgr) return;
  // The old mission goes before the new identifier is checked, so an identifier without a record
  // leaves no current mission rather than the previous one.
  DestroyMission();
  u32 mission = u32(id);
  if (!mission)
    if (const GameMissionRecord* record = GameRecord()) mission = record->mission;
  if (!MissionDesc_Find(mission)) {
    if (NamesGiven_FirstSaid(NO_RECORD_SAID, mission))
      OSReport("MissionMgr::CreateMission - Error, no mission record %s; no mission made\n",
               NamesGiven_Show(mission).text);
    return;
  }
  mpMgr->mpMission = new Mission(int(mission));
}

void MissionMgr::DestroyMission() {
  if (!mpMgr || !mpMgr->mpMission) return;
  delete mpMgr->mpMission;
  mpMgr->mpMission = nullptr;
  // Run after mpMission is cleared, so a delayed call that asks for the current mission gets none
  // instead of a deleted one.
  DScriptMgr::ExecuteDelayedCalls();
}

void MissionMgr::LoadMission() {
  Mission* m = CurrentMission();
  const MissionDesc* r = CurrentRecord();
  if (!r) return;
  // Files are queued under the mission's identifier, and rows with an empty name are skipped.
  for (int i = 0; i < MissionDesc_NumFiles(r); ++i)
    if (const char* name = MissionDesc_Text(r->file[i].name); name[0])
      DB_QFile(s32(m->mnMissionId), name, nullptr, nullptr);
  if (gpCityMgr) {
    u32 ids[MISSIONDESC_LOCKOBJECTS];
    const int n = MissionDesc_NumLockObjects(r);
    // The record holds big-endian values, so they are converted one by one into a native array.
    // The count never exceeds MISSIONDESC_LOCKOBJECTS, which is what the array holds.
    for (int i = 0; i < n; ++i) ids[i] = r->lockobject[i];
    gpCityMgr->AddPermanentObjects(n, ids);
  }
  if (const char* stream = MissionDesc_Text(r->streamanimfile); stream[0])
    StreamMgr::AddStreamFile(Mission::ANIM_STREAM_TYPE, stream, Mission::ANIM_STREAM_WEIGHT);
  ShadowMapMgr_SetShadowColor(r->shadow[0], r->shadow[1], r->shadow[2], r->shadow[3]);
  // Set last: from here IsMissionLoaded answers 0 until the state has moved past loading and
  // preloading.
  m->mnState = Mission::STATE_LOADING;
}

int MissionMgr::IsMissionLoaded() {
  const Mission* m = CurrentMission();
  // No mission counts as loaded, so a caller waiting on this does not wait forever. The script's
  // isgameloaded answers false in the same case.
  if (!m) return 1;
  return m->mnState != Mission::STATE_CREATED && m->mnState != Mission::STATE_LOADING &&
         m->mnState != Mission::STATE_PRELOADING;
}

void MissionMgr::MissionPreStartup() {
  Mission* m = CurrentMission();
  if (!m || !m->mpRecord) return;
  // The function is called with the mission's table as its one argument. A record that names none
  // skips the call but still enters the pre-startup state below.
  if (const u32 prestartup = m->mpRecord->prestartup; prestartup && VM::maObjects) {
    VM::VarType self;
    VM::SetTable(&self, m->GetTarnikTable());
    DScriptMgr::CallWith({prestartup, nullptr}, &self, 1, "the mission's pre-startup");
  }
  m->mnState = Mission::STATE_PRESTARTUP;
}

int MissionMgr::IsMissionPreStartupDone() {
  const Mission* m = CurrentMission();
  return !m || m->mnState != Mission::STATE_PRESTARTUP;
}

void MissionMgr::StartMission() {
  if (!mpMgr || !HasGameState()) return;
  // Both live stores go back to their committed copies before anything reads them. The containers,
  // the map cells and the save tables below are all rebuilt from the stores, so doing this later
  // would leave them with uncommitted values of the run that ended.
  GameState::CancelMission(0);
  GameState::CancelGame(0);
  ComponentContainerMgr::ForcePersistenceLoad();
  MapCellMgr::PersistenceUpdate();
  if (VM::maObjects) {
    const GameMissionRecord* game = GameRecord();
    // Replaces the global's save table, so script changes that were not saved into the committed
    // record are lost here, as a restart requires.
    SetTable(GlobalTable(), kSave, LoadedTable(game ? game->table : nullptr, MISSION_GAME_TABLE_SIZE));
  }
  if (Mission* m = mpMgr->mpMission) {
    if (VM::VMObject* table = VM::maObjects ? m->GetTarnikTable() : nullptr) {
      // These start empty on every start, including a restart of the same Mission object; only the
      // save table is filled from the checkpoint record.
      for (u32 key : {u32(Mission::TABLE_TIMERS), u32(Mission::TABLE_TIMERS2), u32(Mission::TABLE_AI),
                      u32(Mission::TABLE_COMPONENTS), u32(Mission::TABLE_VEHICLES)})
        SetTable(table, key, VM::NewTable(nullptr));
      const MissionCheckpointRecord* saved = CheckpointRecord();
      SetTable(table, kSave, LoadedTable(saved ? saved->table : nullptr, MISSION_CHECKPOINT_TABLE_SIZE));
    }
    // Requests left from the previous run are dropped, or the first running frame would act on
    // them.
    m->mnCheckpointSave = m->mnFinish = m->mnFail = m->mnCheckpointSet = 0;
    m->mnState = Mission::STATE_STARTUP;
    if (m->mpRecord) GameState::SetGlobalSaveID(int(u32(m->mpRecord->globalsaveid)));
    const MissionCheckpointDesc* row = m->CurrentCheckpoint();
    GameState::SetSaveGameName(row ? int(u32(row->savename)) : 0);
  }
  if (sisPreviousMissionFinished) {
    // The save after a finish waits until here, when the next mission's state is in place. The
    // flag can be cleared at once because AutoSave itself remembers a save it could not ask for.
    AutoSave();
    sisPreviousMissionFinished = 0;
  }
  // Only in this sub-state does UpdateInternal act on checkpoints, outcomes and the countdown.
  mpMgr->mnSubState = SUB_RUNNING;
}

void MissionMgr::FinishMission() {
  if (Mission* m = CurrentMission()) m->Finish();
  DScriptMgr::ExecuteDelayedCalls();
}

void MissionMgr::AbandonMission() {}

void MissionMgr::NewMissionGameState(int id) {
  if (!HasGameState()) return;
  // The identifier is written before the commits so that the committed game record carries it.
  // Committing the flushed mission store keeps the next StartMission's cancel from bringing the
  // old mission's checkpoint back.
  if (GameMissionRecord* record = GameRecord()) record->mission = u32(id);
  GameState::FlushMission();
  GameState::CommitMission(0);
  GameState::CommitGame(0);
}

Mission* MissionMgr::GetMission() { return CurrentMission(); }

// ---- The checkpoint save -----------------------------------------------------------

void MissionMgr::SaveCheckpointRecord() {
  Mission* m = mpMission;
  PersistenceMgr* store = GameState::GetMissionPersistence();
  if (!m) {
    GameRecord();
    return;
  }
  auto* record =
      store ? static_cast<MissionCheckpointRecord*>(store->Save(MISSION_RECORD_ID, sizeof(MissionCheckpointRecord)))
            : nullptr;
  if (record) {
    // Index, marker and table describe one moment and are written together. This changes just the
    // live store; the caller must call CommitStores for it to last.
    record->index = u32(m->mnCheckpoint);
    record->marker = m->mnCheckpointMarker;
    SaveTableInto(VM::maObjects ? m->SubTable(kSave) : nullptr, record->table, MISSION_CHECKPOINT_TABLE_SIZE);
  }
  const MissionCheckpointDesc* row = m->CurrentCheckpoint();
  // The save's name follows the current checkpoint, 0 without one, and is set even when the store
  // gave no record.
  GameState::SetSaveGameName(row ? int(u32(row->savename)) : 0);
}

void MissionMgr::SaveGameTable() {
  // Without a save table on the global, the record's table is overwritten with zeros.
  if (GameMissionRecord* record = GameRecord())
    SaveTableInto(TableAt(GlobalTable(), kSave), record->table, MISSION_GAME_TABLE_SIZE);
}

// The mission store is committed with the game: a checkpoint written only to
// the live store would be lost to the next start's revert, and the save that
// follows writes only what is committed.
void MissionMgr::CommitStores() {
  GameState::CommitMission(0);
  GameState::CommitGame(0);
  GameState::CommitOptions();
}

// ---- The frame ---------------------------------------------------------------------

void MissionMgr::UpdateInternal(float dt) {
  // The clock also runs during saves and loads, while the mission's update and the countdown stand
  // still.
  mfMissionClock += dt;
  switch (mnSubState) {
    case SUB_GAME_SAVE:
      UpdateGameSave();
      return;
    case SUB_GAME_LOAD:
      UpdateGameLoad();
      return;
    case SUB_RUNNING:
      break;
    // Covers SUB_NONE and SUB_SPECIAL_SCENE: the mission still updates, but its checkpoint, fail
    // and finish flags and the countdown wait.
    default:
      if (mpMission) mpMission->Update(dt);
      return;
  }
  Mission* m = mpMission;
  // Handled before the outcome, so a checkpoint reached in the same frame as a failure is
  // committed before the restart reverts the stores. The records are filled first, then committed,
  // and the autosave comes last because it writes what is committed.
  if (m && m->mnCheckpointSave && HasGameState()) {
    m->mnCheckpointSave = 0;
    SaveCheckpointRecord();
    ComponentContainerMgr::ForcePersistenceSave();
    SaveGameTable();
    CommitStores();
    AutoSave();
  }
  // Failure wins over a finish in the same frame; the finish flag left behind is cleared by
  // StartMission. Going to SUB_NONE keeps the outcome from being taken up twice.
  if (m && m->mnFail) {
    m->mnFail = 0;
    mnRestarting = 1;
    mnCountdownActive = 0;
    mnSubState = SUB_NONE;
  } else if (m && m->mnFinish && HasGameState()) {
    m->mnFinish = 0;
    // Set for every kind of finish, game over included; the flags set below tell them apart.
    mnSucceeded = 1;
    // The field holds either one of the FINISH_ values or, in the default case, the identifier of
    // the next mission.
    switch (const u32 next = m->mnNextMission) {
      case FINISH_GAMEOVER:
        GameState::CommitGame(0);
        mnGameOver = 1;
        break;
      case FINISH_TITLE:
        mnFinishedToTitle = 1;
        break;
      case FINISH_ELSEWHERE:
        mnFinishedElsewhere = 1;
        break;
      default:
        SaveCheckpointRecord();
        ComponentContainerMgr::ForcePersistenceSave();
        SaveGameTable();
        CommitStores();
        // Changed after the first commit, which stores the finished mission's results. The mission
        // store is then flushed, so the next mission does not resume at this one's checkpoint, and
        // both stores are committed again.
        if (GameMissionRecord* record = GameRecord()) record->mission = next;
        GameState::FlushMission();
        GameState::CommitMission(0);
        GameState::CommitGame(0);
        sisPreviousMissionFinished = 1;
        mnNextMission = 1;
        break;
    }
    mnSubState = SUB_NONE;
  } else if (m) {
    m->Update(dt);
  }
  if (mnCountdownActive) {
    mfCountdown -= dt;
    // Fires below zero, not at it: with 0.02 left and a step of 0.03 the callback runs now, while
    // exactly 0 waits one more frame. The countdown is made inactive before the call so that the
    // callback can start a new one, and the callback is kept for that next run.
    if (mfCountdown < 0) {
      mnCountdownActive = 0;
      CallBack(mpCountdownCB, 0, false);
    }
  }
}

void MissionMgr::UpdateGameSave() {
  switch (mnStep) {
    case kSaveCheck:
      // A refused request leaves the step as it is, so it is asked for again next frame.
      if (GameState::McStatusSaving()) mnStep = kSaveWaitCheck;
      break;
    case kSaveWaitCheck:
    case kSaveWaitWrite:
      // Moves from 1 to 2 or from 3 to 4, once the game state has finished the request.
      if (GameState::isIdle()) ++mnStep;
      break;
    case kSaveWrite:
      // The game state takes one request at a time: refused, the records
      // are made again and the save asked for again next frame.
      SaveCheckpointRecord();
      SaveGameTable();
      CommitStores();
      if (GameState::McSave(u32(mnSaveSlot), 1)) mnStep = kSaveWaitWrite;
      break;
    case kSaveCallback: {
      VM::VMObject* cb = mpSaveCB;
      mpSaveCB = nullptr;  // dropped before the call, so the call may set a new one
      CallBack(cb, 0, false);
      // The pointer was already cleared, so the lock is released here by hand, after the call, to
      // keep the function alive while it runs.
      if (cb && VM::maObjects) VM::UnlockObject(cb);
      mnStep = kSaveReturn;
      break;
    }
    default:
      mnSubState = mnReturnSubState;
      break;
  }
}

void MissionMgr::EndGameLoad(bool loaded) {
  // The sub-state is restored before the callback runs, so a save or load the callback starts is
  // not overwritten and returns to the right place.
  mnSubState = mnReturnSubState;
  VM::VMObject* cb = mpLoadCB;
  mpLoadCB = nullptr;
  CallBack(cb, 1, loaded);
  if (cb && VM::maObjects) VM::UnlockObject(cb);
}

void MissionMgr::UpdateGameLoad() {
  switch (mnStep) {
    case kLoadStart: {
      const u32 slot = u32(mnSaveSlot);
      // The slot counts from 0 here. The cast makes a negative slot a huge number, which fails the
      // range test.
      if (slot < u32(GameState::NumSaveHeaders()) && GameState::isSaveUsed(slot)) {
        // The game state takes one request at a time: refused, the load is
        // asked for again next frame.
        if (GameState::McLoad(slot, 1)) mnStep = kLoadWait;
        break;
      }
      EndGameLoad(false);
      if (VM::VMObject* save = TableAt(GlobalTable(), kSave)) {
        VM::VarType v;
        // After a load of an unused slot, is_started is true if a game record exists and is
        // otherwise removed by writing nil.
        if (GameRecordExists())
          VM::SetBool(&v, 1);
        else
          VM::SetNil(&v);
        VM::SetTableVar(save, kIsStarted, &v);
      }
      break;
    }
    case kLoadWait:
      if (GameState::isIdle()) mnStep = kLoadRevert;
      break;
    case kLoadRevert:
      // A failed load ends before the cancels, so the live stores and the script's save table stay
      // as they were.
      if (!GameState::IsSaveStatusOK()) {
        EndGameLoad(false);
        break;
      }
      GameState::CancelMission(0);
      GameState::CancelGame(0);
      GameState::CancelOptions();
      mnStep = kLoadTable;
      break;
    case kLoadTable:
      // Checked first because GameRecord() would make an empty record, which would then replace
      // the script's table.
      if (GameRecordExists() && VM::maObjects)
        SetTable(GlobalTable(), kSave, LoadedTable(GameRecord()->table, MISSION_GAME_TABLE_SIZE));
      mnStep = kLoadNext;
      break;
    case kLoadNext:
      mnStep = kLoadEnd;
      break;
    default:
      EndGameLoad(true);
      break;
  }
}

// ---- Outcome and record ------------------------------------------------------------

namespace {

// Reads and clears in one step: the first caller gets the value, a second one gets 0 until the
// flag is set again.
int TakeFlag(s32* flag) {
  const int value = *flag;
  *flag = 0;
  return value;
}

}  // namespace

int MissionMgr::IsNextMission() { return mpMgr ? TakeFlag(&mpMgr->mnNextMission) : 0; }
int MissionMgr::IsRestarting() { return mpMgr ? TakeFlag(&mpMgr->mnRestarting) : 0; }
int MissionMgr::IsGameOver() { return mpMgr ? TakeFlag(&mpMgr->mnGameOver) : 0; }

int MissionMgr::IsRestart() {
  Mission* m = CurrentMission();
  if (!m) return 0;
  // This is the mission's own flag, distinct from the manager's mnRestarting that IsRestarting
  // takes; it too is cleared by reading.
  const int value = m->mnRestart;
  m->mnRestart = 0;
  return value;
}

// Unlike the flags above, this is not cleared by reading.
int MissionMgr::IsMissionSucceeded() { return mpMgr ? mpMgr->mnSucceeded : 0; }

int MissionMgr::IsMissionFadeAtEnd() {
  const MissionDesc* r = CurrentRecord();
  return r && u32(r->fadeatend) != 0;
}

void MissionMgr::GetMissionCityData(char* path, char* file) {
  const MissionDesc* r = CurrentRecord();
  // Copied without a length, so each buffer must have room for MISSIONDESC_NAME_SIZE bytes: at
  // most 63 characters and the terminator.
  if (path) std::strcpy(path, r ? MissionDesc_Text(r->citypath) : "");
  if (file) std::strcpy(file, r ? MissionDesc_Text(r->cityfile) : "");
}

const char* MissionMgr::GetMissionPreMovie(int i) {
  const MissionDesc* r = CurrentRecord();
  if (!r || i < 0 || i > 1) return nullptr;
  return MissionDesc_Text(i == 0 ? r->premovie : r->premovieb);
}

u32 MissionMgr::GetMissionPreMovieSubtitle(int i) {
  const MissionDesc* r = CurrentRecord();
  if (!r || i < 0 || i > 1) return 0;
  return i == 0 ? r->premoviesubtitle : r->premoviebsubtitle;
}

const char* MissionMgr::GetMissionPostMovie() {
  const MissionDesc* r = CurrentRecord();
  return r ? MissionDesc_Text(r->postmovie) : nullptr;
}

u32 MissionMgr::GetMissionPostMovieSubtitle() {
  const MissionDesc* r = CurrentRecord();
  return r ? u32(r->postmoviesubtitle) : 0;
}

void MissionMgr::GetMissionCheckpointMarker(unsigned int* marker, unsigned int* carmarker, unsigned int* airplanemarker,
                                            unsigned int* spline) {
  const Mission* m = CurrentMission();
  const MissionCheckpointDesc* row = m ? m->CurrentCheckpoint() : nullptr;
  if (carmarker) *carmarker = row ? u32(row->carmarker) : 0;
  if (airplanemarker) *airplanemarker = row ? u32(row->airplanemarker) : 0;
  if (spline) *spline = row ? u32(row->spline) : 0;
  if (marker) {
    // The saved marker is used when one is kept and no checkpoint has been newly set; otherwise
    // the row's marker. The car, airplane and spline markers come from the row in both cases.
    const bool resume = m && !m->mnCheckpointSet && m->mnCheckpointMarker;
    *marker = resume ? m->mnCheckpointMarker : row ? u32(row->marker) : 0;
  }
}

int MissionMgr::IsObjectActive(unsigned int identifier) {
  if (identifier == 0) return 1;
  const Mission* m = CurrentMission();
  return m ? identifier == m->mnMissionId : identifier == HUB_OBJECTS;
}

// ---- Script class ------------------------------------------------------------------

void MissionMgr::DStartCountdown(int, int retSlot) {
  // Stack slot 1 is the first argument after the object itself. A value that is not a number
  // leaves a running countdown untouched.
  if (MissionMgr* mgr = Manager(retSlot); mgr && VM::IsNumber(1)) {
    mgr->mfCountdown = VM::GetNumber(1);
    mgr->mnCountdownActive = 1;
  }
}

void MissionMgr::DStopCountdown(int, int retSlot) {
  // The remaining time is kept, so countdown still reports it and addcountdowntime can resume from
  // it.
  if (MissionMgr* mgr = Manager(retSlot)) mgr->mnCountdownActive = 0;
}

void MissionMgr::DCountdown(int, int retSlot) {
  if (MissionMgr* mgr = Manager(retSlot)) VM::ReturnNumber(retSlot, mgr->mfCountdown);
}

void MissionMgr::DAddCountdownTime(int, int retSlot) {
  if (MissionMgr* mgr = Manager(retSlot); mgr && VM::IsNumber(1)) {
    // Adds to what is left, even after a stop: stopped at 12, adding 5 gives 17 and sets it
    // running.
    mgr->mfCountdown += VM::GetNumber(1);
    mgr->mnCountdownActive = 1;
  }
}

void MissionMgr::DSetCountdownCallback(int, int retSlot) {
  if (MissionMgr* mgr = Manager(retSlot)) SaveGame::KeepCallback(&mgr->mpCountdownCB, FunctionArg(1));
}

void MissionMgr::DGetCurrentMission(int, int retSlot) {
  Manager(retSlot);
  if (Mission* m = CurrentMission())
    if (VM::VMObject* table = m->GetTarnikTable()) VM::ReturnTable(retSlot, table);
}

void MissionMgr::DSaveGame(int nargs, int retSlot) {
  MissionMgr* mgr = Manager(retSlot);
  if (!mgr || !HasGameState()) return;
  const VM::VarType* first = nargs >= 2 ? VM::GetStack(1) : nullptr;
  // A leading true saves at once: the records are written and committed and an autosave is asked
  // for, without leaving the current sub-state. Otherwise the save goes through the steps of
  // UpdateGameSave.
  if (first && VM::IsBool(first) && VM::GetBool(first)) {
    if (nargs >= 3) SaveGame::KeepCallback(&mgr->mpSaveCB, FunctionArg(2));
    mgr->SaveCheckpointRecord();
    SaveGameTable();
    CommitStores();
    AutoSave();
    return;
  }
  // A save asked for while one runs keeps the sub-state that one returns to.
  if (mgr->mnSubState != SUB_GAME_SAVE && mgr->mnSubState != SUB_GAME_LOAD) mgr->mnReturnSubState = mgr->mnSubState;
  mgr->mnStep = kSaveCheck;
  mgr->mnSubState = SUB_GAME_SAVE;
  SaveGame::KeepCallback(&mgr->mpSaveCB, nullptr);
  mgr->mnSaveSlot = GameState::GetCurrentSaveIndex();
  if (Mission* m = mgr->mpMission) {
    // The row's marker is taken when a checkpoint was newly set or none is kept; an existing
    // resume marker is left alone. Clearing mnCheckpointSet then makes GetMissionCheckpointMarker
    // answer with the kept marker.
    if (m->mnCheckpointSet || !m->mnCheckpointMarker)
      if (const MissionCheckpointDesc* row = m->CurrentCheckpoint()) m->mnCheckpointMarker = row->marker;
    m->mnCheckpointSet = 0;
  }
  GameState::SetCurrentDescID(0);
  if (nargs == 2) SaveGame::KeepCallback(&mgr->mpSaveCB, FunctionArg(1));
}

void MissionMgr::DAccessProfileData(int, int retSlot) {
  MissionMgr* mgr = Manager(retSlot);
  if (!mgr || !HasGameState()) return;
  // True writes the script's table into the game record and commits; false goes back to the
  // committed game record and options.
  if (VMNativeArgs_Flag(1)) {
    // Without this test SaveGameTable would create the record, and a game not yet begun would
    // appear to have one.
    if (GameRecordExists()) {
      SaveGameTable();
      GameState::CommitGame(0);
    }
    GameState::CommitOptions();
    return;
  }
  if (GameRecordExists()) {
    GameState::CancelGame(0);
    // The committed store may hold no record: nothing to load then.
    if (GameRecordExists() && VM::maObjects)
      SetTable(GlobalTable(), kSave, LoadedTable(GameRecord()->table, MISSION_GAME_TABLE_SIZE));
  } else {
    if (VM::VMObject* save = TableAt(GlobalTable(), kSave)) {
      VM::VarType nil;
      VM::SetNil(&nil);
      VM::SetTableVar(save, kIsStarted, &nil);
    }
    GameState::CancelGame(0);
  }
  GameState::CancelOptions();
}

void MissionMgr::DLoadGame(int nargs, int retSlot) {
  MissionMgr* mgr = Manager(retSlot);
  if (!mgr || !HasGameState()) return;
  // The answer is the script's to ask for: a call that leaves it out loads
  // all the same, and nothing is called back.
  VM::VMObject* cb = nargs > 3 ? DScriptMgr::HandedFunction(nargs, 3, "missionmgr:loadgame") : nullptr;
  // Slots are numbered from 1; one the game does not have is refused before
  // it can reach another slot's file.
  const f32 slot = nargs >= 2 && VM::IsNumber(1) ? std::trunc(VM::GetNumber(1)) : 0;
  // Written as a negated range so that a NaN is refused too. The fraction was cut off above: 2.7
  // becomes slot 2, kept as 1 below, while 0.9 becomes 0 and is refused.
  if (!(slot >= 1 && slot <= f32(GameState::NumSaveHeaders()))) {
    CallBack(cb, 1, false);
    return;
  }
  // The argument is only kept: one no integer holds is said, and kept as 0.
  s32 number = 0;
  if (nargs >= 3 && VM::IsNumber(2) && !VMNativeArgs_Int(2, &number)) number = 0;
  if (mgr->mnSubState != SUB_GAME_SAVE && mgr->mnSubState != SUB_GAME_LOAD) mgr->mnReturnSubState = mgr->mnSubState;
  mgr->mnStep = kLoadStart;
  mgr->mnSubState = SUB_GAME_LOAD;
  mgr->mnSaveSlot = s32(slot) - 1;
  if (nargs >= 3) mgr->mnLoadArgument = VM::IsNumber(2) ? u32(number) : VM::GetUserdata(2);
  SaveGame::KeepCallback(&mgr->mpLoadCB, cb);
}

void MissionMgr::DDoGoNextLevel(int, int retSlot) {
  Manager(retSlot);
  DScriptMgr::CallWith({GO_NEXT_LEVEL_FN, nullptr}, nullptr, 0, "missionmgr_dogonextlevel");
}

void MissionMgr::DIsGameLoaded(int, int retSlot) {
  Manager(retSlot);
  // False without a mission, where IsMissionLoaded answers 1.
  const Mission* m = CurrentMission();
  TarnikObject_ReturnBool(retSlot, m && m->mnState != Mission::STATE_CREATED && m->mnState != Mission::STATE_LOADING &&
                                       m->mnState != Mission::STATE_PRELOADING);
}

void MissionMgr::DStartSpecialScene(int nargs, int retSlot) {
  MissionMgr* mgr = Manager(retSlot);
  if (!mgr) return;
  // The count includes the object itself, so 3 to 5 means a type and a time, then optionally a
  // callback and a flag.
  if (nargs < 3 || nargs > 5) {
    VM::Error("missionmgr:startspecialscene('type',time,'optional_cb'): Number of the arguments is not correct\n");
    return;
  }
  const f32 time = VM::IsNumber(2) ? VM::GetNumber(2) : 0;
  // Set even without a mission. While it lasts, UpdateInternal keeps updating the mission but
  // leaves its outcome flags and the countdown alone.
  mgr->mnSubState = SUB_SPECIAL_SCENE;
  if (Mission* m = mgr->mpMission) {
    m->mnState = Mission::STATE_SPECIAL_SCENE;
    m->mnSpecialSceneType = VM::IsUserdata(1) ? VM::GetUserdata(1) : 0;
    m->mfSpecialSceneTime = time;
    if (nargs >= 4) SaveGame::KeepCallback(&m->mpSpecialSceneCB, FunctionArg(3));
    if (nargs >= 5) m->mnSpecialSceneFlag = u16(VMNativeArgs_Flag(4) ? 1 : 0);
  }
  if (Overlay::mpOverlay) Overlay::mpOverlay->mfFadeRate = Overlay::FadeRate(1.0f, time);
}

namespace {

// The number counts the object itself, so 2 means one script argument; -1 marks methods that take
// a varying number and look at nargs themselves.
const DScriptMethod kMissionMgrMethods[] = {
    {"startcountdown", 2, MissionMgr::DStartCountdown, nullptr, "n"},
    {"stopcountdown", 1, MissionMgr::DStopCountdown, nullptr, ""},
    {"countdown", 1, MissionMgr::DCountdown, nullptr, ""},
    {"addcountdowntime", 2, MissionMgr::DAddCountdownTime, nullptr, "n"},
    {"setcountdowncallback", 2, MissionMgr::DSetCountdownCallback, nullptr, "[fl]"},
    {"getcurrentmission", 1, MissionMgr::DGetCurrentMission, nullptr, ""},
    {"savegame", -1, MissionMgr::DSaveGame, nullptr, "|aa"},
    {"accessprofiledata", 2, MissionMgr::DAccessProfileData, nullptr, "a"},
    {"loadgame", -1, MissionMgr::DLoadGame, nullptr, "n|af"},
    {"dogonextlevel", 1, MissionMgr::DDoGoNextLevel, nullptr, ""},
    {"isgameloaded", 1, MissionMgr::DIsGameLoaded, nullptr, ""},
    {"startspecialscene", -1, MissionMgr::DStartSpecialScene, nullptr, "|an[fl]a"},
};
static_assert(std::size(kMissionMgrMethods) == 12);
DSCRIPT_NATIVES("missionmgr", kMissionMgrMethods);

}  // namespace

void MissionMgr::RegisterTarnik() {
  if (!VM::maObjects) return;
  if (!gMissionMgrClassTable)
    gMissionMgrClassTable =
        DScriptMgr::NewClassTable("missionmgr", kMissionMgrMethods, int(std::size(kMissionMgrMethods)));
  if (!gMissionMgrClassTable) return;
  VM::VMObject* global = VM::NewTable(gMissionMgrClassTable);
  if (!global) return;
  VM::SetVarTable(GLOBAL_ID, global);
  // Gives scripts an empty save table until StartMission or a load replaces it with the saved one.
  SetTable(global, kSave, VM::NewTable(nullptr));
}
