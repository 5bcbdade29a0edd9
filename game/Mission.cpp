/*
 * Carries one mission from the loading of its data to its teardown, and gives scripts the
 * "mission" class to steer it. Update moves mnState at most one step a call, waiting for loads and
 * calling the script functions that the mission's record names. It leaves STATE_READY alone, so
 * the mission waits there until something other than Update changes the state. The script natives
 * mostly set fields and flags on the mission, while aicreatetable turns a script table into a
 * request for an NPC. Finish destroys the script objects and runs the cleanup function; the
 * destructor then unloads the scripts before it flushes the data.
 */
#include "game/Mission.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "ai/AiDesc.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "anim/SkelAnimCache.h"
#include "city/CityMgr.h"
#include "core/Crc32.h"
#include "core/DynArray.h"
#include "core/Matrix.h"
#include "core/NamesGiven.h"
#include "core/Singleton.h"
#include "data/DB.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamMgr.h"
#include "entity/ComponentContainer.h"
#include "entity/DescMgr.h"
#include "entity/PersistenceMgr.h"
#include "game/MissionDesc.h"
#include "game/MissionMgr.h"
#include "game/UTGame.h"
#include "person/PersonSimMgr.h"
#include "save/GameState.h"
#include "save/SaveGame.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"
#include "sound/SoundMgr.h"

namespace {

using Ostvale::Sound::Sounds;

// One table serves all missions; GetTarnikClass builds it on first use.
VM::VMObject* gClassTable = nullptr;

// The sound manager keeps the folder it is given: a copy outlives the record.
char gSoundFolder[MISSIONDESC_NAME_SIZE];

enum : u32 {
  kDestroy = 0x7C4A867B,      // "destroy"
  kRelease = 0x9E47031D,      // "release"
  kRemovedNpcs = 0x9E9C46B7,  // the mission store's record of NPCs gone for good
  kMarkerGround = 0x99147160,
  kPhysicalAlways = 0xA6A43C1B,  // "always"
  kPhysicalNever = 0x1A25A210,   // "never"
  kVisionNormal = 0x0C751B40,
  kVisionSimplified = 0x8C65590E,
  kDefaultAnimTable = 0x75EB13FF,
  kNpcMode = 4,
};

// Hashes a name the way script tables key their fields, so Id("marker") finds what a script stored
// as table.marker.
u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

// The mission of the running method; the result is nil until the method says
// otherwise.
Mission* This(int retSlot) {
  VM::ReturnNil(retSlot);
  return static_cast<Mission*>(TarnikObject::GetThis(int(MISSIONDESC_TYPE_ID)));
}

// The mission of a running method that answers nothing: the caller's result
// keeps what it held, whether or not the table holds a mission.
Mission* ThisKeepingResult() { return static_cast<Mission*>(TarnikObject::GetThis(int(MISSIONDESC_TYPE_ID))); }

// The global function the mission's record names for a step (none for 0); a
// name the scripts do not define is said once, with the step.
VM::VMObject* MissionFunction(u32 name, const char* step) {
  // Null also stands for a zero name or an absent script machine. CallScript takes null quietly,
  // so callers can pass the result straight on.
  return name && VM::maObjects ? DScriptMgr::CalledFunction({name, nullptr}, step) : nullptr;
}

// The mission's start and end, which its record names, are needed as the
// game's own functions are (its run and its teardown wait on them): once its
// scripts are in, a disc that lacks one of those or of the game's own that
// only a mission calls is refused, naming the script that should hold it.
void CheckMissionFunctions(const MissionDesc* r) {
  int gameCount = 0;
  const DScriptRequired* game = UTGame_MissionScriptFunctions(&gameCount);
  // When one of the game's own functions is lacking, the check ends here and the record's two are
  // not looked at.
  if (!DScriptMgr::CheckRequired(game, gameCount)) return;
  // The file is looked for only when it is to be said: it asks the disc.
  bool lacking = false;
  // A zero id means the record names no function, which is no lack. A global that exists but holds
  // something other than a function is one.
  for (const u32 id : {u32(r->startup), u32(r->cleanup)}) {
    const VM::VarType* global = id && VM::maObjects ? VM::GetVar(id) : nullptr;
    lacking |= id && !(global && VM::IsFunction(global));
  }
  const char* file = lacking ? MissionDesc_FunctionsFile(r) : nullptr;
  if (!file) file = "the mission's scripts";
  // One row for each non-zero id, so count ends as 0, 1 or 2. A record with a startup and no
  // cleanup fills only the first row.
  DScriptRequired required[2];
  int count = 0;
  for (const u32 id : {u32(r->startup), u32(r->cleanup)})
    if (id) required[count++] = {{id, nullptr}, file};
  // The wider check of uses runs only once both lists of required functions have passed.
  if (DScriptMgr::CheckRequired(required, count)) DScriptMgr::CheckUses();
}

// Calls a script function with copies of the values above the running
// native's arguments; its result, nil when it gives none, in *result when
// asked.
void CallScript(VM::VMObject* function, const VM::VarType* args, int nargs, VM::VarType* result = nullptr) {
  // Cleared before the early returns, so a call that cannot be made also reads as nil.
  if (result) VM::SetNil(result);
  if (!function || !VM::maObjects) return;
  // The arguments go to base and up, and the slot after them is for the result. With one argument
  // that is base for the argument and base + 1 for the result, hence the room for nargs + 1.
  // Without a wanted result the call gets -1 as its return slot. A null args goes with nargs 0,
  // where the copy loop does not run.
  const int base = VM::GetSafeStackIndex();
  if (!VM::HasStackRoom(base, nargs + 1)) {
    VM::Error("Mission - Error, no stack room for a call of %d arguments\n", nargs);
    return;
  }
  for (int i = 0; i < nargs; ++i) *VM::GetStack(base + i) = args[i];
  VM::SetNil(VM::GetStack(base + nargs));
  VM::Call(function, base, nargs, result ? base + nargs : -1);
  if (result) *result = *VM::GetStack(base + nargs);
}

VM::VarType TableValue(VM::VMObject* table) {
  VM::VarType v;
  VM::SetTable(&v, table);
  return v;
}

// The values of a table, copied out so the calls made for them may change it.
DynArray* Values(VM::VMObject* table) {
  // The caller owns the array and must delete it. Only the values are kept, not their keys; null
  // means there was no memory for the array.
  DynArray* values = DynArray_New(sizeof(VM::VarType));
  if (!values) return nullptr;
  VM::TableCall(
      table, [](int, VM::VarType* value, void* ctx) { DynArray_Add(static_cast<DynArray*>(ctx), value); }, values);
  return values;
}

// Calls the method of each entry of the table that names a live native
// object, with the entry as its argument.
void CallOnEntries(VM::VMObject* table, u32 method, bool liveOnly) {
  DynArray* values = table ? Values(table) : nullptr;
  if (!values) return;
  for (int i = 0; i < DynArray_NumElements(values); ++i) {
    const VM::VarType entry = *static_cast<VM::VarType*>(DynArray_Element(values, i));
    // With liveOnly the entry must still name a created native object, so one already destroyed is
    // passed over. Without it any table will do, and the class lookup below decides.
    if (liveOnly ? !TarnikObject::IsCreated(&entry) : !VM::IsTable(&entry)) continue;
    const VM::VMObject* object = VM::GetTable(&entry);
    const VM::VMObject* cls = object ? VM::GetClassTable(object) : nullptr;
    // The method is taken from the entry's class, not from the entry itself. An entry without a
    // class, or whose class lacks the method, is skipped in silence.
    const VM::VarType* fn = cls ? VM::GetTableVar(cls, method) : nullptr;
    if (fn && VM::IsFunction(fn)) CallScript(VM::GetFunction(fn), &entry, 1);
  }
  DynArray_Delete(values);
}

// A manager that does not exist counts as done, here and in CityIdle; otherwise the mission would
// wait in its loading states for ever.
bool PersonsPreloaded() { return !PersonSimMgr::mpMgr || PersonSimMgr::mpMgr->IsPreloadingDone(); }
bool CityIdle() { return !gpCityMgr || gpCityMgr->isIdle(); }

// The key's value of a script table, nil when absent.
const VM::VarType* Field(const VM::VMObject* table, u32 key) {
  // Static because its address is handed out. Callers can then read the type of an absent key
  // without a null check.
  static const VM::VarType kNil = {VM::TYPE_NIL, 0, 0};
  const VM::VarType* v = VM::GetTableVar(table, key);
  return v ? v : &kNil;
}
bool IsNil(const VM::VarType* v) { return v->type == VM::TYPE_NIL; }

// Whether the removed-NPC record of the mission store lists the name.
bool IsRemovedNpc(u32 name) {
  PersistenceMgr* store = GameState::GetMissionPersistence();
  u32 size = 0;
  const u8* record = store ? static_cast<const u8*>(store->Load(kRemovedNpcs, &size)) : nullptr;
  if (!record || size < 4) return false;
  const u32 count = BE_Read<u32>(record);
  // The record is a count followed by that many names of four bytes each. The loop ends at the
  // count or at the end of the bytes, whichever comes first: with 12 bytes and a count of 5,
  // entries 0 and 1 end at 8 and 12 and are read, while entry 2 would end at 16 and stops it. The
  // u64 keeps a huge count from wrapping the sum.
  for (u32 i = 0; i < count && 4 + 4 * u64(i) + 4 <= size; ++i)
    if (BE_Read<u32>(record + 4 + 4 * i) == name) return true;
  return false;
}

}  // namespace

// ---- Life --------------------------------------------------------------------------

Mission::Mission(int id) : mnMissionId(u32(id)) {
  // A mission without a record is still a valid object. Its pointer stays null, and Update, Finish
  // and the destructor test it before they use it.
  mpRecord = MissionDesc_Find(mnMissionId);
  if (!mpRecord) OSReport("Mission::Mission - Error, no mission record 0x%08x\n", mnMissionId);
  // The mission's own id is tried as a gamma ramp first, then the shared default.
  mpGammaRamp = DescMgr::FindID(id, int(GAMMARAMP_TYPE_ID));
  if (!mpGammaRamp) mpGammaRamp = DescMgr::FindID(int(DEFAULT_GAMMARAMP), int(GAMMARAMP_TYPE_ID));
}

Mission::~Mission() {
  if (const MissionDesc* r = mpRecord) {
    // This must run before the scripts are unloaded below, since they define the function it
    // calls.
    CallScript(MissionFunction(u32(r->unload), "the mission's unload"), nullptr, 0);
    if (gpCityMgr) {
      u32 ids[MISSIONDESC_LOCKOBJECTS];
      const int n = MissionDesc_NumLockObjects(r);
      for (int i = 0; i < n; ++i) ids[i] = r->lockobject[i];
      gpCityMgr->RemovePermanentObjects(n, ids);
    }
    // The scripts go before the flushes, which may take the record with them.
    for (int i = 0; i < MissionDesc_NumFiles(r); ++i)
      if (const char* name = MissionDesc_Text(r->file[i].name); name[0]) DScriptMgr::UnloadScript(name, 0);
    // The mission's id also serves as the group id of its descriptors and its database files, so
    // one call to each store drops what was loaded under it.
    DescMgr::Flush(int(mnMissionId));
    DB_Flush(s32(mnMissionId));
    StreamMgr::RemoveStreamFile(ANIM_STREAM_TYPE, ANIM_STREAM_WEIGHT);
  }
  if (VM::maObjects) {
    // Storing null gives up the held functions, which needs the script machine to be still there.
    SaveGame::KeepCallback(&mpAnimCB, nullptr);
    SaveGame::KeepCallback(&mpSpecialSceneCB, nullptr);
  }
}

bool Mission::IsTarnikType(int typeId) {
  return u32(typeId) == MISSIONDESC_TYPE_ID || TarnikObject::IsTarnikType(typeId);
}

// True only for a script function that one of the mission's own files defined. The function
// carries the hash of its source file, which is compared with the hash of each file name in the
// record; a function of the same name from another script therefore gives false, as does a global
// that is absent or no function.
bool Mission::DefinesFunction(u32 id) const {
  const VM::VarType* global = VM::maObjects && mpRecord ? VM::GetVar(id) : nullptr;
  const VM::VMObject* function = global && VM::IsFunction(global) ? VM::GetFunction(global) : nullptr;
  if (!function || function->kind != VM::KIND_FUNCTION || !function->func) return false;
  for (int i = 0; i < MissionDesc_NumFiles(mpRecord); ++i)
    if (const char* name = MissionDesc_Text(mpRecord->file[i].name);
        name[0] && Ostvale::Crc32(name).GetValue() == function->func->file)
      return true;
  return false;
}

// Null when the key is absent or holds something other than a table; CallOnEntries accepts that
// null and does nothing.
VM::VMObject* Mission::SubTable(u32 key) {
  VM::VMObject* table = GetTarnikTable();
  const VM::VarType* v = table ? VM::GetTableVar(table, key) : nullptr;
  return v && VM::IsTable(v) ? VM::GetTable(v) : nullptr;
}

// Null rather than a row outside the record's array. The pointer leads into the record, so it is
// good only as long as the record stays loaded.
const MissionCheckpointDesc* Mission::CurrentCheckpoint() const {
  if (!mpRecord || mnCheckpoint < 0 || mnCheckpoint >= s32(MISSIONDESC_CHECKPOINTS)) return nullptr;
  return &mpRecord->checkpoint[mnCheckpoint];
}

// Replaces the entry with nil, so scripts that read the key find nothing there. A mission without
// an AI table is left as it is.
void Mission::ClrAiTable(int key) {
  if (VM::VMObject* ai = SubTable(TABLE_AI)) {
    VM::VarType nil;
    VM::SetNil(&nil);
    VM::SetTableVar(ai, u32(key), &nil);
  }
}

void Mission::AnimLoadFileCB(Database*, void*, u32, void* user, int) {
  // The load may finish after the mission is gone: the handle then resolves
  // to nothing.
  const auto handle = NativeHandle(reinterpret_cast<uintptr_t>(user));
  // The registry only vouches for a native script object; the second test makes sure it is a
  // mission before the cast. The load is merely counted here, and Update later collects the
  // animations and calls the script.
  auto* object = static_cast<TarnikObject*>(NativeRegistry_Resolve(handle, TarnikObject::TYPE_ID));
  if (object && object->IsTarnikType(int(MISSIONDESC_TYPE_ID))) ++static_cast<Mission*>(object)->mnPendingAnimLoads;
}

// ---- Frame -------------------------------------------------------------------------

void Mission::Update(float dt) {
  // One finished load is handled per call, and only when the database has nothing pending. Two
  // loads that end together take the count from 2 to 1 to 0 over two calls, so the callback runs
  // twice. This stands before the record test and the switch, so it works in whatever state the
  // mission is.
  if (mnPendingAnimLoads > 0 && DB_Pending() == 0) {
    --mnPendingAnimLoads;
    const int count = SkelAnimCache::CollectAnim();
    if (mpAnimCB) {
      VM::VarType arg;
      VM::SetNumber(&arg, f32(count));
      CallScript(mpAnimCB, &arg, 1);
    }
  }
  // Set after the animation callback, which therefore still reads the previous call's value
  // through getdelta.
  mfDelta = dt;
  if (!mpRecord) return;
  const VM::VarType self = TableValue(GetTarnikTable());
  // Each case does its work and leaves, so a new state's work begins with the next call and not in
  // this one.
  switch (mnState) {
    case STATE_LOADING: {
      // The database, the city and the streams must be idle in the same call. The mission's
      // scripts have to be in before their functions can be looked up below.
      if (DB_Pending() != 0 || !CityIdle() || !StreamMgr::isIdle()) break;
      SkelAnimCache::CollectAnim();
      // The start of the mission is the default, and a saved checkpoint overrides it. A saved
      // index with no row in the record falls back to 0, since the index later picks a row.
      mnCheckpoint = 0;
      mnCheckpointMarker = 0;
      if (const MissionCheckpointRecord* saved = MissionMgr::CheckpointRecord()) {
        const u32 index = saved->index;
        mnCheckpoint = index < MISSIONDESC_CHECKPOINTS ? s32(index) : 0;
        mnCheckpointMarker = saved->marker;
      }
      CheckMissionFunctions(mpRecord);
      CallScript(MissionFunction(u32(mpRecord->preload), "the mission's preload"), nullptr, 0);
      mnState = STATE_PRELOADING;
      break;
    }
    case STATE_PRELOADING:
      // Waits for what the preload function may have asked for: persons, files and city data.
      if (PersonsPreloaded() && DB_Pending() == 0 && CityIdle()) mnState = STATE_READY;
      break;
    case STATE_PRESTARTUP: {
      // The whole fixed-size field is copied, not just its text, so citypath must be at least as
      // long as gSoundFolder. While the check below says no, each call repeats the copy with the
      // same bytes.
      std::memcpy(gSoundFolder, MissionDesc_Text(mpRecord->citypath), sizeof gSoundFolder);
      Sounds::Instance()->mpSoundFolder = gSoundFolder;
      // A question the scripts cannot answer does not hold the mission.
      if (VM::VMObject* done = MissionFunction(u32(mpRecord->prestartupdone), "the mission's pre-startup check")) {
        VM::VarType answer;
        CallScript(done, nullptr, 0, &answer);
        // A false answer leaves the state as it is, so the script is asked again on the next call.
        if (!VM::GetAsBool(&answer)) break;
      }
      mnState = STATE_STARTUP;
      break;
    }
    case STATE_STARTUP:
      // The state moves on whether or not the call could be placed, so startup is attempted once
      // only. The mission's table is its one argument, put at base, where DelayedCall is told to
      // find it.
      if (const u32 startup = mpRecord->startup; startup && VM::maObjects) {
        const int base = VM::GetSafeStackIndex();
        if (VM::HasStackRoom(base, 1)) {
          *VM::GetStack(base) = self;
          DScriptMgr::DelayedCall({startup, nullptr}, 1, base, "the mission's startup");
        }
      }
      mnState = STATE_RUNNING;
      break;
    case STATE_RUNNING:
      // A record that names no update function gives null here, and the running mission then
      // simply has no script work of its own.
      CallScript(MissionFunction(u32(mpRecord->update), "the mission's update"), &self, 1);
      break;
    default:
      break;
  }
}

void Mission::Finish() {
  // Destroying comes before the cleanup function, so that function must not count on the timers,
  // NPCs or vehicles these tables held. Only entries still alive are called, as a script may have
  // destroyed some already.
  for (u32 key : {u32(TABLE_TIMERS), u32(TABLE_TIMERS2), u32(TABLE_AI), u32(TABLE_VEHICLES)})
    CallOnEntries(SubTable(key), kDestroy, true);
  // Components get "release" instead of "destroy", and an entry need only be a table whose class
  // has that method.
  CallOnEntries(SubTable(TABLE_COMPONENTS), kRelease, false);
  DScriptMgr::Flush();
  if (mpRecord) {
    const VM::VarType self = TableValue(GetTarnikTable());
    CallScript(MissionFunction(u32(mpRecord->cleanup), "the mission's cleanup"), &self, 1);
  }
  AiSpatialMgr::AiCreateRequestPurgeMission(this);
  // Back in STATE_READY, Update no longer calls the mission's update function.
  mnState = STATE_READY;
}

// ---- Script class ------------------------------------------------------------------

void Mission::DFinish(int, int retSlot) {
  Mission* m = This(retSlot);
  if (!m) return;
  // A wrong argument is reported and leaves both fields below alone, so the mission goes on.
  if (!VM::IsUserdata(1)) {
    VM::Error("Error, syntax is mission:end('next_mission')\n");
    return;
  }
  const u32 next = VM::GetUserdata(1);
  // A mission no record holds is said where the script names it; its end
  // then makes no mission.
  if (next != 0 && next != MissionMgr::FINISH_GAMEOVER && next != MissionMgr::FINISH_TITLE &&
      next != MissionMgr::FINISH_ELSEWHERE && !MissionDesc_Find(next) &&
      NamesGiven_FirstSaid(MissionMgr::NO_RECORD_SAID, next))
    VM::Error("mission:finish - no mission record %s; no mission is made after this one\n", NamesGiven_Show(next).text);
  // Only a request: nothing is torn down within the script's call. Zero and the three FINISH_
  // values are stored without being looked up as missions.
  m->mnNextMission = next;
  m->mnFinish = 1;
}

void Mission::DFail(int, int retSlot) {
  if (Mission* m = This(retSlot)) {
    m->mnFail = 1;
    // Written in both kinds of failure, so the latest call decides the reason even when the
    // mission had already been marked as failed.
    m->mnBlackout = 0;
  }
}

void Mission::DFailDueToBlackout(int, int retSlot) {
  if (Mission* m = This(retSlot)) {
    m->mnFail = 1;
    m->mnBlackout = 1;
  }
}

void Mission::DSetCheckpoint(int, int retSlot) {
  Mission* m = This(retSlot);
  if (!m) return;
  // Only a checkpoint the record can hold is taken: the index picks a row.
  const f32 n = VM::IsNumber(1) ? std::trunc(VM::GetNumber(1)) : -1.0f;
  // The fraction is cut off first, so 2.9 picks checkpoint 2 and -0.5 becomes zero and is
  // accepted. What is no number stands as -1 and is refused. The test is written in the negative
  // so that a NaN, which fails both comparisons, is refused too.
  if (!(n >= 0 && n < f32(MISSIONDESC_CHECKPOINTS))) {
    VM::Error("Error, syntax is mission_setcheckpoint(num)\n");
    return;
  }
  // The flags are raised even when the number equals the current checkpoint, so setting it again
  // still counts as setting it.
  m->mnCheckpoint = s32(n);
  m->mnCheckpointSet = 1;
  m->mnCheckpointSave = 1;
}

void Mission::DGetCheckpoint(int, int retSlot) {
  if (Mission* m = This(retSlot)) VM::ReturnNumber(retSlot, f32(m->mnCheckpoint));
}

void Mission::DGetDelta(int, int retSlot) {
  if (Mission* m = This(retSlot)) VM::ReturnNumber(retSlot, m->mfDelta);
}

void Mission::DRestartCheckpoint(int, int) {
  if (Mission* m = ThisKeepingResult()) m->mnRestart = 1;
}

void Mission::DGetName(int, int retSlot) {
  if (Mission* m = This(retSlot)) VM::ReturnUserdata(retSlot, m->mnMissionId);
}

void Mission::DIsHub(int, int retSlot) {
  if (Mission* m = This(retSlot)) TarnikObject_ReturnBool(retSlot, m->mpRecord && u32(m->mpRecord->ishub) != 0);
}

void Mission::DLockLoadingScreen(int, int) {
  Mission* m = ThisKeepingResult();
  if (!m) return;
  const bool lock = VM::GetAsBool(1);
  // Compared with the old value before that is overwritten. Only going from locked to unlocked
  // marks a release; unlocking a screen that was not locked does not.
  if (m->mnLoadingScreenLocked && !lock) m->mnLoadingScreenReleased = 1;
  m->mnLoadingScreenLocked = lock ? 1 : 0;
}

void Mission::DLoadAnim(int, int) {
  Mission* m = ThisKeepingResult();
  if (!m) return;
  const VM::VarType* cb = VM::GetStack(2);
  // The callback is replaced before the name is looked at, and anything but a function clears it.
  // A mission holds just one, so a second loadanim also changes who hears of a load still under
  // way.
  SaveGame::KeepCallback(&m->mpAnimCB, VM::IsFunction(cb) ? VM::GetFunction(cb) : nullptr);
  const VM::VarType* name = VM::GetStack(1);
  const char* text = name->type == VM::TYPE_STRING ? VM::StringText(VM::ValueObject(name)) : nullptr;
  if (!text) return;
  const u32 group = Id(text);
  if (group == 0) {
    VM::Error("mission:loadanim: the empty name names no file; nothing is loaded\n");
    return;
  }
  // Looked up before queueing, so a file asked for twice is listed once and a single unloadanim
  // takes it off the list.
  const bool queued = std::find(m->manAnimGroups.begin(), m->manAnimGroups.end(), group) != m->manAnimGroups.end();
  void* user = reinterpret_cast<void*>(uintptr_t(m->Handle()));
  // A file that could not be queued is not listed, and unloadanim will then refuse its name.
  if (DB_QFile(s32(group), text, AnimLoadFileCB, user) && !queued) m->manAnimGroups.push_back(group);
}

void Mission::DUnloadAnim(int, int retSlot) {
  Mission* m = This(retSlot);
  if (!m) return;
  const VM::VarType* name = VM::GetStack(1);
  const char* text = name->type == VM::TYPE_STRING ? VM::StringText(VM::ValueObject(name)) : nullptr;
  if (!text) return;
  // Only a file this mission's loadanim queued: another group is data in
  // use (the world's), and group 0 the whole database.
  const u32 group = Id(text);
  const auto at = std::find(m->manAnimGroups.begin(), m->manAnimGroups.end(), group);
  if (group == 0 || at == m->manAnimGroups.end()) {
    VM::Error("mission:unloadanim: \"%s\" is no file loadanim loaded; nothing is unloaded\n", text);
    return;
  }
  *at = m->manAnimGroups.back();
  // The last group has just been copied over the removed one, so dropping the last place leaves no
  // gap. Order is not kept: a, b, c without a becomes c, b.
  m->manAnimGroups.pop_back();
  DB_Flush(s32(group));
  // Counted after the flush, so the script does not get the number from before its unload.
  VM::ReturnNumber(retSlot, f32(SkelAnimCache::CollectAnim()));
}

void Mission::DGetAnimCount(int, int retSlot) {
  if (This(retSlot)) VM::ReturnNumber(retSlot, f32(SkelAnimCache::CollectAnim()));
}

// ---- aicreatetable -----------------------------------------------------------------

namespace {

#define AICREATE_PREFIX "Mission::DAiCreateTable - "

// A key checked against the type it must hold: absent keeps the default
// silently, a wrong type keeps it with the key's error.
struct Reader {
  // Borrowed from the native's argument, so a Reader must not outlive the call that made it.
  const VM::VMObject* table;

  // True only when *out was written. False means either absent or of the wrong type, and only the
  // second has been reported; a caller that requires the key must test for nil itself.
  bool Userdata(const char* key, u32* out, const char* error) const {
    const VM::VarType* v = Field(table, Id(key));
    if (IsNil(v)) return false;
    if (!VM::IsUserdata(v)) {
      VM::Error(AICREATE_PREFIX "%s\n", error);
      return false;
    }
    *out = VM::GetUserdata(v);
    return true;
  }
  // A number the request keeps in a narrower field: one past the field's
  // range is said at the script's place and the default kept.
  void Whole(const char* key, s32* out, s32 lo, s32 hi, const char* error) const {
    const VM::VarType* v = Field(table, Id(key));
    if (IsNil(v)) return;
    if (!VM::IsNumber(v)) {
      VM::Error(AICREATE_PREFIX "%s\n", error);
      return;
    }
    VMNativeArgs_Int(v, out, lo, hi);
  }
  // Takes a hashed key, unlike the other readers, so that kMarkerGround can be passed as it
  // stands.
  bool Bool(u32 key, const char* error) const {
    const VM::VarType* v = Field(table, key);
    if (IsNil(v)) return false;
    if (!VM::IsBool(v)) {
      VM::Error(AICREATE_PREFIX "%s\n", error);
      return false;
    }
    return VM::GetBool(v) != 0;
  }
  // The function is handed back without being locked here.
  VM::VMObject* Function(const char* key) const {
    const VM::VarType* v = Field(table, Id(key));
    if (IsNil(v)) return nullptr;
    if (!VM::IsFunction(v)) {
      VM::Error(AICREATE_PREFIX "Error, table.%s must be a function\n", key);
      return nullptr;
    }
    return VM::GetFunction(v);
  }
};

}  // namespace

// Only a bad table or marker, an NPC on the removed list or a failed AiAlloc ends the request
// early. A fault in another field is reported, and the creation goes on with that field's default.
void Mission::DAiCreateTable(int, int) {
  Mission* m = ThisKeepingResult();
  if (!m) return;
  if (!VM::IsTable(1) || !VM::GetTable(1)) {
    VM::Error(AICREATE_PREFIX "Error, syntax is mission:aicreatetable(table)\n");
    return;
  }
  const Reader in{VM::GetTable(1)};
  const VM::VarType* markerValue = Field(in.table, Id("marker"));
  u32 name = 0;
  const bool named = in.Userdata("name", &name, "Error, table.name must be a userdata");
  if (!named && IsNil(markerValue)) {
    VM::Error(AICREATE_PREFIX "Error, table.marker must exist\n");
    return;
  }
  // Without a marker there is no spawn point: nothing is asked for.
  if (IsNil(markerValue)) {
    VM::Error(AICREATE_PREFIX "Error, table.marker must be specified!\n");
    return;
  }
  if (!VM::IsUserdata(markerValue)) {
    VM::Error(AICREATE_PREFIX "Error, table.marker must be a userdata\n");
    return;
  }
  const u32 marker = VM::GetUserdata(markerValue);
  if (!marker) {
    VM::Error(AICREATE_PREFIX "Error, table.marker must exist and be a userdata\n");
    return;
  }
  // An unnamed NPC goes by its marker. The removed list therefore works for it too, and two
  // unnamed NPCs on one marker share a name.
  if (!named) name = marker;
  // No error here: an NPC that is gone for good is an ordinary case when a script sets up its
  // mission again.
  if (IsRemovedNpc(name)) return;

  u32 aiClassId = 0, person = 0, character = 0, animTable = kDefaultAnimTable, fumesEmitter = 0, fumesCannon = 0;
  // Userdata has already reported a wrong type, so the nil test adds the message only for an
  // absent key and the script gets one error, not two. The person and character keys below follow
  // the same pattern.
  if (!in.Userdata("aiclass", &aiClassId, "Error table.aiclass must exist and be a userdata") &&
      IsNil(Field(in.table, Id("aiclass"))))
    VM::Error(AICREATE_PREFIX "Error table.aiclass must exist and be a userdata\n");
  const auto* aiClass = static_cast<const AiClassDesc*>(DescMgr::FindID(int(aiClassId), -1));
  // The defaults stand in only for a non-zero id that finds nothing. A missing aiclass has been
  // reported above and goes on as id 0.
  if (!aiClass && aiClassId) {
    VM::Error(
        "Mission::DAiCreateTable -> ERROR: Problems with AiClassDesc [%s] when trying to create [%s]: no descriptor "
        "file holds it; the class defaults stand in\n",
        NamesGiven_Show(aiClassId).text, NamesGiven_Show(name).text);
    aiClass = AiClassDesc_Defaults();
  }
  if (!in.Userdata("person", &person, "Error, table.person must exist and be a userdata") &&
      IsNil(Field(in.table, Id("person"))))
    VM::Error(AICREATE_PREFIX "Error, table.person must exist and be a userdata\n");
  if (!in.Userdata("character", &character, "Error, table.character must exist and be a userdata") &&
      IsNil(Field(in.table, Id("character"))))
    VM::Error(AICREATE_PREFIX "Error, table.character must exist and be a userdata\n");
  // A body's descriptors are looked up when its cell is near: one no file
  // holds is said here, at the script's line.
  if (person != PERSON_ANY && person != PERSON_ANY_SECOND) PersonSimMgr::HasPersonDesc(person);
  PersonSimMgr::HasCharacterDesc(character);
  in.Userdata("animtable", &animTable, "Error, table.animtable must be a userdata");
  in.Userdata("fumesemitter", &fumesEmitter, "Error, table.fumesemitter must be a userdata");
  in.Userdata("fumescannon", &fumesCannon, "Error, table.fumescannon must be a userdata");
  // The create request keeps both in a signed byte.
  s32 texture = -1, prio = 2;
  in.Whole("texindex", &texture, SCHAR_MIN, SCHAR_MAX, "Error, table.texindex must be a number");
  VM::VMObject* createCb = in.Function("createcb");
  VM::VMObject* deathCb = in.Function("deathcb");
  VM::VMObject* deleteCb = in.Function("deletecb");
  VM::VMObject* voLookup = in.Function("volookup");
  u32 physical = 0;
  if (in.Userdata("physical", &physical, "Error, table.physical must be a crc32 ('always' or 'never')") &&
      physical != kPhysicalAlways && physical != kPhysicalNever) {
    if (physical != 0)
      VM::Error(AICREATE_PREFIX "Error, table.physical %s is none of 'always' and 'never'; neither is set\n",
                NamesGiven_Show(physical).text);
    // An unknown value counts as none, so neither physical flag is set below. A value of 0 ends
    // the same way but without the error.
    physical = 0;
  }
  const bool grounded = in.Bool(kMarkerGround, "Error, table.markergnd must be a crc32 ('always' or 'never')");
  const bool excluded = in.Bool(Id("cutsceneexclude"), "Error, table.cutsceneexclude must be a boolean");
  int visionMode = 0;
  u32 vision = 0;
  if (in.Userdata("visionmode", &vision, "Error, table.visionmode must be a userdata / crc32")) {
    if (vision == kVisionSimplified)
      visionMode = 1;
    else if (vision != kVisionNormal)
      VM::Error(AICREATE_PREFIX
                "Error, table.visionmode unrecognized mode! (%s is none of 'mode_normal' and 'mode_simplified'; the "
                "vision is normal)\n",
                NamesGiven_Show(vision).text);
  }
  in.Whole("priority", &prio, SCHAR_MIN, SCHAR_MAX, "Error, table.priority must be a number");
  ComponentContainer* container = nullptr;
  // A container that cannot be resolved is reported, and the NPC is then placed by its marker
  // alone.
  if (const VM::VarType* v = Field(in.table, Id("markercontainer")); !IsNil(v)) {
    container = static_cast<ComponentContainer*>(TarnikObject::GetThis(v, int(ComponentContainer::TYPE_ID)));
    if (!container) VM::Error(AICREATE_PREFIX "Error, table.markercontainer must exist and be a world:obj()\n");
  }

  // Exactly one of 0x200 and 0x80 is set, and the other bits are added to it. A grounded NPC that
  // is always physical and excluded from cutscenes gets 0x200 + 0x2 + 0x400 = 0x602; a table with
  // none of these keys gives 0x80.
  int flags = grounded ? 0x200 : 0x80;
  if (physical == kPhysicalAlways) flags |= 0x2;
  if (physical == kPhysicalNever) flags |= 0x4;
  if (excluded) flags |= 0x400;

  // The marker's instance is created only after this, so a failed allocation has nothing to give
  // back.
  AiNpc* npc = AiSpatialMgr::AiAlloc(int(name), prio);
  if (!npc) return;
  // A marker under a container is placed in the container's space; one that
  // has not streamed in yet is asked for at the marker itself.
  RomInstanceStr* entry = container ? RomInstanceStr::Create(int(marker), 0, 0) : nullptr;
  // Null without a container, without an entry, or while the entry is not ready; the request then
  // carries the marker's id instead of a position.
  RomInstance* rom = entry && entry->isReady() ? entry->RomInstance() : nullptr;
  if (rom) {
    const Q_t q = {rom->orientation[0], rom->orientation[1], rom->orientation[2], rom->orientation[3]};
    const V_t at = rom->position;
    Mtx_t local, world;
    Mtx_QV(&local, &q, &at);
    // Puts the marker's own placement into the container's, so the marker follows wherever the
    // container now stands.
    ComponentContainer_MtxConcat(&local, container->GetCompMtx(), &world);
    const V_t position = {world.m[12], world.m[13], world.m[14]};
    // The angle of the matrix's third axis on the ground plane, from +x towards +z. An unrotated
    // marker has m[8] = 0 and m[10] = 1, which gives a quarter turn, about 1.57; one whose third
    // axis points along +x gives 0.
    const f32 heading = std::atan2(world.m[10], world.m[8]);
    AiSpatialMgr::AiCreateRequestNormal(npc, aiClass, int(person), int(character), int(animTable), int(fumesEmitter),
                                        int(fumesCannon), texture, createCb, deathCb, deleteCb, voLookup, prio,
                                        kNpcMode, flags, visionMode, &position, heading);
  } else {
    AiSpatialMgr::AiCreateRequestNormal(npc, aiClass, int(person), int(character), int(animTable), int(fumesEmitter),
                                        int(fumesCannon), texture, createCb, deathCb, deleteCb, voLookup, prio,
                                        kNpcMode, flags, visionMode, int(marker));
  }
  // Released on both paths, and only after the position and orientation were copied out of its
  // instance. Do not use rom below this line.
  if (entry) entry->Delete(0);
  npc->AddMission(m);
  npc->TarnikDeactivate();
}

#undef AICREATE_PREFIX

// ---- Class table -------------------------------------------------------------------

namespace {

// The number counts the mission itself, which sits in slot 0. So "finish" has 2 and reads its
// argument from slot 1, and "loadanim" has 3 for the mission, the name and the callback.
const DScriptMethod kMissionMethods[] = {
    {"finish", 2, Mission::DFinish, nullptr, "|a"},
    {"fail", 1, Mission::DFail, nullptr, ""},
    {"failduetoblackout", 1, Mission::DFailDueToBlackout, nullptr, ""},
    {"setcheckpoint", 2, Mission::DSetCheckpoint, nullptr, "|a"},
    {"getcheckpoint", 1, Mission::DGetCheckpoint, nullptr, ""},
    {"getdelta", 1, Mission::DGetDelta, nullptr, ""},
    {"aicreatetable", 2, Mission::DAiCreateTable, nullptr, "|a"},
    {"restartcheckpoint", 1, Mission::DRestartCheckpoint, nullptr, ""},
    {"getname", 1, Mission::DGetName, nullptr, ""},
    {"ishub", 1, Mission::DIsHub, nullptr, ""},
    {"lockloadingscreen", 2, Mission::DLockLoadingScreen, nullptr, "|a"},
    {"loadanim", 3, Mission::DLoadAnim, nullptr, "s|f"},
    {"unloadanim", 2, Mission::DUnloadAnim, nullptr, "s"},
    {"getanimcount", 1, Mission::DGetAnimCount, nullptr, ""},
};
// A method added to or taken from the table needs this count changed with it.
static_assert(std::size(kMissionMethods) == 14);
DSCRIPT_NATIVES("mission", kMissionMethods);

}  // namespace

VM::VMObject* Mission::GetTarnikClass() {
  if (!gClassTable)
    gClassTable = DScriptMgr::NewClassTable("mission", kMissionMethods, int(std::size(kMissionMethods)));
  return gClassTable;
}

void Mission::DestroyTarnikClass() {
  // The table can be unlocked only while the script machine exists, but the pointer is cleared
  // either way. The next GetTarnikClass then builds a new table instead of handing out one from a
  // machine that is gone.
  if (gClassTable && VM::maObjects) VM::UnlockObject(gClassTable);
  gClassTable = nullptr;
}
