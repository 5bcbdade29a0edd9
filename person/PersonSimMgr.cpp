/*
 * Keeps fixed pools of reusable bodies and a table of character records, whose streamed meshes and
 * textures are shared by the bodies wearing them. Asking for a body takes a free slot, finds or
 * adds the record and counts the use. Update then starts the record's load, polls it and tells
 * each waiting body once the data is ready, so nothing loads unless Update keeps running. Use
 * counts tie the two together: a body goes when its own count reaches 0, and a record at 0 may be
 * evicted for another character. Segment casts gather physics hits and body hits into one list of
 * the nearest.
 */
#include "person/PersonSimMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "anim/character/CharacterDesc.h"
#include "core/Assert.h"
#include "core/Geometry.h"
#include "core/NamesGiven.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "data/StreamDataEntry.h"
#include "data/StreamMgr.h"
#include "entity/DescMgr.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "platform/HavokPhysics.h"
#include "platform/TriggerMgr.h"
#include "render/Mesh3dStr.h"
#include "render/TexRomStr.h"
#include "script/ScriptMgr.h"
#include "sdk/os/OS.h"
#include "sdk/physics/hkpWorld.h"

// The single manager, null before Create and after Destroy. The script functions test it because a
// script may call them at either time.
PersonSimMgr* PersonSimMgr::mpMgr = nullptr;
// Built once and reused by PublishGlobal. The destructor unlocks and clears it, so a later manager
// builds a new one.
VM::VMObject* PersonSimMgr_pClassTable = nullptr;

namespace {

// Bodies per pool, all constructed up front: 30 + 31 + 1 makes 62. Slots are reused and a pool
// doesn't grow, so a request to a full pool gets null.
constexpr s32 kCapacity[PERSONSIMMGR_POOLS] = {30, 31, 1};

// personsimmgr:preload(id): the record is kept until unloaded.
void DPreload(int nargs, int) {
  // Argument 0 is the manager object the script calls on, so one id means nargs is 2 and the id is
  // argument 1.
  if (nargs < 2 || !PersonSimMgr::mpMgr) return;
  PersonCharData* record = PersonSimMgr::mpMgr->AddCharacterToDataPool(int(VM::GetUserdata(1)));
  // One preload holds one count, however often it is asked for, so that one
  // unload gives it back.
  if (!record || record->preloaded) return;
  // The count keeps AddCharacterToDataPool from evicting the record while no body wears it. The
  // load itself is started by a later Update.
  record->preloaded = 1;
  ++record->useCount;
}

// personsimmgr:unload(id).
void DUnload(int nargs, int) {
  if (nargs < 2 || !PersonSimMgr::mpMgr) return;
  const u32 id = VM::GetUserdata(1);
  for (PersonCharData& record : PersonSimMgr::mpMgr->maCharData) {
    // Empty records have id 0, so an id of 0 would otherwise match the first of them.
    if (record.id != id || !id) continue;
    // Only a preload gives back the count it took, so bodies wearing the
    // record keep theirs.
    if (record.preloaded && record.useCount) --record.useCount;
    // Clearing the mark makes a second unload harmless. The data is not freed here: a record left
    // at count 0 stays usable until its place is needed.
    record.preloaded = 0;
    return;
  }
}

void DPrintStats(int, int) {}

// The number counts the object itself as well as the arguments, which is why preload has 2 with a
// single "u".
const DScriptMethod kMethods[] = {
    {"preload", 2, DPreload, nullptr, "u"},
    {"unload", 2, DUnload, nullptr, "u"},
    {"printstats", 1, DPrintStats, nullptr, ""},
};
DSCRIPT_NATIVES("personsimmgr", kMethods);

// Without a running script VM nothing is published, and the manager works on without its script
// global.
void PublishGlobal() {
  if (!VM::maObjects) return;
  if (!PersonSimMgr_pClassTable)
    PersonSimMgr_pClassTable = DScriptMgr::NewClassTable("personsimmgr", kMethods, int(std::size(kMethods)));
  if (!PersonSimMgr_pClassTable) return;
  if (VM::VMObject* global = VM::NewTable(PersonSimMgr_pClassTable)) VM::SetVarTable(PERSONSIMMGR_GLOBAL, global);
}

// Gives back each entry and nulls its pointer, so releasing the same list again does nothing.
template <class T>
void ReleaseEntries(T** entries, int count) {
  for (int i = 0; i < count; ++i) {
    if (entries[i]) entries[i]->Delete(0);
    entries[i] = nullptr;
  }
}

// A null entry counts as ready, since a character may leave a mesh or texture unnamed. A failed
// creation also leaves null, which is why Update checks the failed mark before it believes this
// answer.
template <class T>
bool EntriesReady(T* const* entries, int count) {
  for (int i = 0; i < count; ++i)
    if (entries[i] && !(entries[i]->flags & SDE_READY)) return false;
  return true;
}

// A texture entry for a non-zero identifier; a failed creation marks the
// record.
// A mesh or a texture the character names that no stream file holds: the
// record never loads, which nothing else would tell.
void SayUnheldOfCharacter(const PersonCharData* record, int type, u32 id) {
  // The fixed text and the terminator need 17 characters, so 64 beside the name's own length
  // leaves room. The record's desc must already be set.
  char who[64 + CHARACTERDESC_NAME];
  std::snprintf(who, sizeof who, "the character \"%s\"", record->desc->name);
  StreamMgr::SayUnheldOnce("PersonSimMgr", who, type, id, "it never loads, and no body wearing it is made");
}

// An identifier of 0 means the character names no texture: the result is null but the record is
// not marked failed.
TexRomStr* CreateTexture(PersonCharData* record, u32 id) {
  if (!id) return nullptr;
  TexRomStr* t = TexRomStr::Create(id, 0, 0);
  if (!t) {
    record->failed = 1;
    SayUnheldOfCharacter(record, STREAM_TYPE_TEXTURE, id);
  }
  return t;
}

}  // namespace

// Copies the values as given and takes no lock on the script table or the owner. A person
// descriptor of 0 later asks for a random person.
void PersonSimMgr::PersonSimCreateParams::Init(int pool, int personDesc, int characterDesc, int animTable,
                                               int charOption, int noExtras, int spare, int throwObject,
                                               int createOption, VM::VMObject* voTable, TarnikObject* owner) {
  mnPool = pool;
  mnPersonDesc = personDesc;
  mnCharacterDesc = characterDesc;
  mnAnimTable = animTable;
  mnCharOption = charOption;
  mnNoExtras = noExtras;
  mnSpare = spare;
  mnThrowObject = throwObject;
  mnCreateOption = createOption;
  mpVOTable = voTable;
  mpOwner = owner;
}

void PersonSimMgr::Create() {
  if (mpMgr) return;
  mpMgr = new PersonSimMgr();
}

// mpMgr still points at the manager while the destructor runs and is cleared afterwards.
void PersonSimMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

PersonSimMgr::PersonSimMgr()
    : mbRenderPlayers(1), mpRayHitCollector(nullptr), manUsed{}, manCapacity{}, mapSlots{}, mnLoadsStarted(0) {
  // All zero makes each record empty, since id 0 marks a free place.
  std::memset(maCharData, 0, sizeof(maCharData));
  std::memset(maRandom, 0, sizeof(maRandom));
  mnNumRandom = 0;
  for (u32 pool = 0; pool < PERSONSIMMGR_POOLS; ++pool) {
    // This is raw memory with no constructors run. The loop below fills the slots in order, and
    // manCapacity covers just those that got a body, so loops bounded by it don't read an unfilled
    // slot.
    Slot* slots = static_cast<Slot*>(_Mem_AllocAlign(u32(sizeof(Slot)) * u32(kCapacity[pool]), 4));
    if (!slots) {
      OSReport("PersonSimMgr - Error, no memory for the %d bodies of pool %u\n", kCapacity[pool], pool);
      // The pool keeps a capacity of 0, so requests to it return null while the other pools still
      // work.
      continue;
    }
    mapSlots[pool] = slots;
    for (s32 i = 0; i < kCapacity[pool]; ++i) {
      PersonSim* body = new PersonSim();
      slots[i] = {body, nullptr, 0, 0};
      // A new body has no script table yet, so scripts cannot see it: it is
      // already as deactivated as it can be, without a table for each.
      // A body that could not be built leaves the pool short, never a hole.
      if (!body) break;
      manCapacity[pool] = i + 1;
    }
  }
  mpRayHitCollector = new PersonRayHitCollector();
  PublishGlobal();
}

// The order matters. Bodies in use are destroyed first, which gives back their record counts, then
// the body objects and slots are freed, and the character records go last, when no body wears them
// any more.
PersonSimMgr::~PersonSimMgr() {
  delete mpRayHitCollector;
  mpRayHitCollector = nullptr;
  for (u32 pool = 0; pool < PERSONSIMMGR_POOLS; ++pool)
    for (s32 i = 0; i < manCapacity[pool]; ++i)
      if (mapSlots[pool][i].inUse) DeletePersonSim(mapSlots[pool][i].body);
  for (u32 pool = 0; pool < PERSONSIMMGR_POOLS; ++pool) {
    for (s32 i = 0; i < manCapacity[pool]; ++i) delete mapSlots[pool][i].body;
    Mem_Free(mapSlots[pool]);
    mapSlots[pool] = nullptr;
    manCapacity[pool] = 0;
  }
  for (u32 i = 0; i < PERSONSIMMGR_CHARDATA; ++i)
    if (maCharData[i].id) DeleteCharacterData(int(i));
  PersonSim::DestroyTarnikClass();
  // The class table belongs to the script VM, so it is unlocked only while the VM's objects still
  // exist.
  if (PersonSimMgr_pClassTable && VM::maObjects) VM::UnlockObject(PersonSimMgr_pClassTable);
  PersonSimMgr_pClassTable = nullptr;
}

PersonSim* PersonSimMgr::GetPersonSim(const V_t* pos, float angle, const PersonSimCreateParams& p) {
  return GetPersonSimInternal(pos, angle, p, 1);
}

PersonSim* PersonSimMgr::GetPersonSimNonPhysical(const V_t* pos, float angle, const PersonSimCreateParams& p) {
  return GetPersonSimInternal(pos, angle, p, 0);
}

// Returns null for a bad pool, a full pool, no usable record or an unknown person descriptor. The
// slot is marked in use only after all of these have passed, so a failure leaves the pool as it
// was.
PersonSim* PersonSimMgr::GetPersonSimInternal(const V_t* pos, float angle, const PersonSimCreateParams& p,
                                              int physical) {
  if (p.mnPool < 0 || p.mnPool >= s32(PERSONSIMMGR_POOLS)) {
    OSReport("PersonSimMgr::GetPersonSim - Error, no pool %d\n", p.mnPool);
    return nullptr;
  }
  const int pool = p.mnPool;
  if (manUsed[pool] >= manCapacity[pool]) return nullptr;
  Slot* slot = nullptr;
  for (s32 i = 0; i < manCapacity[pool] && !slot; ++i)
    if (!mapSlots[pool][i].inUse) slot = &mapSlots[pool][i];
  BRASH_ASSERT(slot, "a pool below its capacity has a free slot");
  if (!slot) return nullptr;

  u32 personDesc = u32(p.mnPersonDesc);
  s32 animTable = p.mnAnimTable;
  VM::VMObject* voTable = p.mpVOTable;
  PersonCharData* record = nullptr;
  // A random person brings its own descriptor, animation table, record and voice table, and the
  // caller's values for these are ignored. Its record is already loaded, so the body is told so
  // before this call returns.
  if (personDesc == 0 || personDesc == PERSON_ANY || personDesc == PERSON_ANY_SECOND) {
    PersonRandomEntry* entry = GetRandomPersonData(0, personDesc == PERSON_ANY_SECOND);
    if (!entry) return nullptr;
    personDesc = entry->personDesc;
    animTable = s32(entry->animTable);
    record = entry->charData;
    voTable = nullptr;
    if (entry->voTableGlobal) {
      // The entry names a script global. If the VM is not running or the global is not set, the
      // body gets no voice table.
      const VM::VarType* v = VM::maObjects ? VM::GetVar(entry->voTableGlobal) : nullptr;
      voTable = v ? VM::ValueObject(v) : nullptr;
    }
  } else {
    record = AddCharacterToDataPool(p.mnCharacterDesc);
  }
  if (!record) return nullptr;
  ++record->useCount;

  const auto* desc = static_cast<const PersonSimDesc*>(DescMgr::FindID(int(personDesc), int(PERSONSIMDESC_TYPE_ID)));
  if (!desc) {
    // The count taken above would otherwise pin the record for good.
    --record->useCount;
    // Called for its report alone; the lookup above has already failed.
    HasPersonDesc(personDesc);
    return nullptr;
  }
  PersonSim* body = slot->body;
  body->Create(pos, angle, desc, record->desc, animTable, p.mnCharOption, p.mnNoExtras, p.mnThrowObject, physical,
               p.mnCreateOption, 0, voTable, p.mpOwner, p.mnSpare);
  // This is the lock that ReleasePersonSim gives back. A body whose count is 0 is deleted by the
  // next Update.
  body->Lock();
  slot->charData = record;
  slot->inUse = 1;
  slot->told = 0;
  ++manUsed[pool];
  // A record still loading is left to Update, which finds told at 0 and tells the body later.
  if (record->loaded) TellLoaded(slot);
  return body;
}

// The slot's mark is per body and keeps Update from telling it twice. The record's mark says that
// at least one wearer has been told.
void PersonSimMgr::TellLoaded(Slot* slot) {
  slot->body->Loaded();
  slot->told = 1;
  slot->charData->told = 1;
}

// Looks among slots in use only, so a body that was deleted but still sits in its slot is not
// found.
PersonSimMgr::Slot* PersonSimMgr::FindSlot(const PersonSim* body) {
  for (u32 pool = 0; pool < PERSONSIMMGR_POOLS; ++pool)
    for (s32 i = 0; i < manCapacity[pool]; ++i)
      if (mapSlots[pool][i].inUse && mapSlots[pool][i].body == body) return &mapSlots[pool][i];
  return nullptr;
}

// Gives back one lock and deletes the body at once if that was the last; if others hold it, it
// lives on.
void PersonSimMgr::ReleasePersonSim(PersonSim* body) {
  // A body that is not in use holds no lock to give back.
  if (!body || !FindSlot(body)) return;
  body->Unlock();
  if (body->mnUseCount == 0) DeletePersonSim(body);
}

// Frees the slot whatever the body's use count is, so callers check that first. The body object
// stays in the slot for the next request.
void PersonSimMgr::DeletePersonSim(PersonSim* body) {
  for (u32 pool = 0; pool < PERSONSIMMGR_POOLS; ++pool) {
    for (s32 i = 0; i < manCapacity[pool]; ++i) {
      Slot& slot = mapSlots[pool][i];
      if (!slot.inUse || slot.body != body) continue;
      body->Destroy();
      slot.inUse = 0;
      slot.told = 0;
      --manUsed[pool];
      // The slot keeps its record pointer; only the count goes.
      if (slot.charData && slot.charData->useCount) --slot.charData->useCount;
      return;
    }
  }
}

// Clears out bodies nobody holds. Those still locked survive a restart.
void PersonSimMgr::Restart() {
  for (u32 pool = 0; pool < PERSONSIMMGR_POOLS; ++pool)
    for (s32 i = 0; i < manCapacity[pool]; ++i)
      if (mapSlots[pool][i].inUse && mapSlots[pool][i].body->mnUseCount == 0) DeletePersonSim(mapSlots[pool][i].body);
}

// Bodies go first and records second, so a record found loaded in this pass is told to its waiting
// bodies on the next one. Deleting a body inside the loop is fine because slots don't move.
void PersonSimMgr::Update(float dt) {
  for (u32 pool = 0; pool < PERSONSIMMGR_POOLS; ++pool) {
    for (s32 i = 0; i < manCapacity[pool]; ++i) {
      Slot& slot = mapSlots[pool][i];
      if (!slot.inUse) continue;
      slot.body->Update(dt);
      if (slot.charData && slot.charData->loaded && !slot.told) TellLoaded(&slot);
      if (slot.body->mnUseCount == 0) DeletePersonSim(slot.body);
    }
  }
  for (u32 i = 0; i < PERSONSIMMGR_CHARDATA; ++i) {
    PersonCharData& record = maCharData[i];
    if (!record.id) continue;
    // mnLoadsStarted drops when a record is deleted, not when its load finishes, so the limit is
    // on started records held at once. Records over it wait here until one is evicted.
    if (record.notStarted && mnLoadsStarted < s32(PERSONSIMMGR_MAX_LOADS)) StartCharacterDataLoad(int(i));
    // A record started on the line above can be found loaded in the same pass if its entries are
    // already ready.
    if (!record.notStarted && !record.loaded && !record.failed) record.loaded = u8(IsCharacterDataLoaded(int(i)));
  }
}

void PersonSimMgr::Render() {
  for (u32 pool = 0; pool < PERSONSIMMGR_POOLS; ++pool)
    for (s32 i = 0; i < manCapacity[pool]; ++i) {
      const Slot& slot = mapSlots[pool][i];
      // mbRenderPlayers hides just bodies with a player number of 1 or more; the others are drawn
      // either way.
      if (slot.inUse && (slot.body->mnPlayerNumber < 1 || mbRenderPlayers)) slot.body->Render();
    }
}

// The record must be an element of maCharData, as the index is a pointer difference.
int PersonSimMgr::IndexOf(const PersonCharData* record) const { return int(record - maCharData); }

// True for an id of 0 means there is nothing to report, not that a descriptor exists.
// HasCharacterDesc answers the same way.
bool PersonSimMgr::HasPersonDesc(u32 id) {
  if (!id || DescMgr::FindID(int(id), int(PERSONSIMDESC_TYPE_ID))) return true;
  if (NamesGiven_FirstSaid("PersonSimMgr::GetPersonSim", id))
    OSReport("PersonSimMgr::GetPersonSim - Error, no person descriptor %s: no body is made\n",
             NamesGiven_Show(id).text);
  return false;
}

bool PersonSimMgr::HasCharacterDesc(u32 id) {
  if (!id || DescMgr::FindID(int(id), int(CHARACTERDESC_TYPE_ID))) return true;
  if (NamesGiven_FirstSaid("PersonSimMgr::AddCharacterToDataPool", id))
    OSReport("PersonSimMgr::AddCharacterToDataPool - Error, no character descriptor %s: no body is made\n",
             NamesGiven_Show(id).text);
  return false;
}

// Returns the record already holding the id, else sets one up in the first empty place, else
// evicts one with a use count of 0. Null means that all records are in use or the descriptor is
// unknown. The new record has a count of 0, so the caller must count it if it is to stay.
PersonCharData* PersonSimMgr::AddCharacterToDataPool(int id) {
  PersonCharData* empty = nullptr;
  PersonCharData* unused = nullptr;
  for (PersonCharData& record : maCharData) {
    if (record.id && record.id == u32(id)) return &record;
    if (!record.id && !empty) empty = &record;
    // With several unused records the last one in the table is evicted, as later matches overwrite
    // earlier ones.
    if (record.id && record.useCount == 0) unused = &record;
  }
  if (!empty) {
    if (!unused) return nullptr;
    DeleteCharacterData(IndexOf(unused));
    empty = unused;
  }
  if (!HasCharacterDesc(u32(id))) return nullptr;
  const auto* desc = static_cast<const CharacterDesc*>(DescMgr::FindID(id, int(CHARACTERDESC_TYPE_ID)));
  // Needed besides the check above, which lets an id of 0 through.
  if (!desc) return nullptr;
  std::memset(empty, 0, sizeof(*empty));
  empty->id = u32(id);
  empty->desc = desc;
  empty->setUp60 = 60;
  empty->notStarted = 1;
  return empty;
}

// Gathers the loaded entries that pass the filters asked for and picks one by remainder: with 3
// candidates a draw of 7 takes index 1. Null when none qualifies.
PersonRandomEntry* PersonSimMgr::GetRandomPersonData(int needFirst, int needSecond) {
  PersonRandomEntry* candidates[PERSONSIMMGR_RANDOM];
  int count = 0;
  for (s32 i = 0; i < mnNumRandom && i < s32(PERSONSIMMGR_RANDOM); ++i) {
    PersonRandomEntry& e = maRandom[i];
    if (!e.charData || !e.charData->loaded) continue;
    if (needFirst && !e.firstFilter) continue;
    if (needSecond && !e.secondFilter) continue;
    candidates[count++] = &e;
  }
  if (!count) return nullptr;
  return candidates[SysRand_Next() % count];
}

// Asks for all the entries the descriptor names. One that can't be created marks the record failed
// but doesn't stop the rest, and the record counts as started either way, so DeleteCharacterData
// can undo both cases alike.
void PersonSimMgr::StartCharacterDataLoad(int index) {
  PersonCharData& record = maCharData[index];
  const CharacterDesc* desc = record.desc;
  for (u32 lod = 0; lod < PERSONSIMMGR_MESHES; ++lod) {
    const u32 id = desc->meshId[lod].get();
    if (!id) continue;
    record.meshes[lod] = Mesh3dStr::Create(id, 0, 0);
    if (!record.meshes[lod]) {
      record.failed = 1;
      SayUnheldOfCharacter(&record, STREAM_TYPE_MESH, id);
    }
  }
  // The second list is the skins' billboard textures.
  const int skins = CharacterDesc_NumSkins(desc);
  for (int i = 0; i < skins; ++i) {
    record.textures[i] = CreateTexture(&record, desc->skinTexture[i].get());
    record.secondTextures[i] = CreateTexture(&record, desc->skinBillboard[i].get());
  }
  record.notStarted = 0;
  ++mnLoadsStarted;
}

// Ready when no entry in any of the lists is still waiting. It doesn't look at the failed mark, so
// the caller must.
int PersonSimMgr::IsCharacterDataLoaded(int index) {
  const PersonCharData& r = maCharData[index];
  bool ready = EntriesReady(r.meshes, PERSONSIMMGR_MESHES) && EntriesReady(r.textures, PERSONSIMMGR_TEXTURES) &&
               EntriesReady(r.secondTextures, PERSONSIMMGR_TEXTURES) &&
               EntriesReady(r.extraMeshes, PERSONSIMMGR_EXTRA_MESHES);
  for (u32 i = 0; i < PERSONSIMMGR_EXTRA_MESHES && ready; ++i)
    ready = EntriesReady(r.extraTextures[i], PERSONSIMMGR_TEXTURES);
  return ready ? 1 : 0;
}

// Empties the record without looking at its use count. Callers pass one with a count of 0, or tear
// down the whole manager.
void PersonSimMgr::DeleteCharacterData(int index) {
  PersonCharData& r = maCharData[index];
  ReleaseEntries(r.meshes, PERSONSIMMGR_MESHES);
  ReleaseEntries(r.textures, PERSONSIMMGR_TEXTURES);
  ReleaseEntries(r.secondTextures, PERSONSIMMGR_TEXTURES);
  ReleaseEntries(r.extraMeshes, PERSONSIMMGR_EXTRA_MESHES);
  for (auto& list : r.extraTextures) ReleaseEntries(list, PERSONSIMMGR_TEXTURES);
  r.id = 0;
  if (!r.notStarted) {
    BRASH_ASSERT(mnLoadsStarted > 0, "a started record was counted");
    --mnLoadsStarted;
  }
  // An empty record counts as not started, so a second delete counts nothing.
  r.notStarted = 1;
}

// Looks only at records that a script preloaded, so loads begun for bodies don't hold it up. With
// nothing preloaded the answer is 1.
int PersonSimMgr::IsPreloadingDone() {
  for (const PersonCharData& r : maCharData)
    if (r.id && r.preloaded && !r.loaded) return 0;
  return 1;
}

const CharacterDesc* PersonSimMgr::ChangeCharacter(PersonSim* body, int id) {
  Slot* slot = FindSlot(body);
  if (!slot) return nullptr;
  // The new record is found before the old count is dropped, so the worn record can't be the one
  // evicted. If there is no room the body keeps what it wears. Changing to the same id takes the
  // count down and up again, for example 1, 0, 1.
  PersonCharData* record = AddCharacterToDataPool(id);
  if (!record) return nullptr;
  if (slot->charData && slot->charData->useCount) --slot->charData->useCount;
  slot->charData = record;
  ++record->useCount;
  // The body is told again at the next update; the record's data stays
  // loaded for the other bodies wearing it.
  record->told = 0;
  slot->told = 0;
  return record->desc;
}

// ---- Segment casts ------------------------------------------------------------

void PersonRayHitCollector::Reset(int max, PersonSimMgr::PersonRayCastHitObject* hits) {
  m_earlyOutHitFraction = 1.0f;
  mnCount = 0;
  mnMax = max;
  mpHits = hits;
}

void PersonRayHitCollector::addRayHit(const hkpCdBody& body, const hkpShapeRayCastCollectorOutput& hit) {
  const hkpCollidable* root = body.getRootCollidable();
  // Keeps rigid bodies and other entities, and drops phantoms. These hits carry the owner and no
  // PersonSim, with -1 for the capsule.
  if (!root || root->getType() != HK_COLLIDABLE_ENTITY) return;
  PersonSimMgr::PersonRayCastHitObject h = {root->getOwner(), nullptr, hit.m_hitFraction, {}, -1};
  V_HavokV(&h.mvNormal, hit.m_normal);
  Store(h);
}

// Keeps the nearest mnMax hits, unsorted. With room for 2 and fractions 0.3 and 0.8 stored, a hit
// at 0.5 replaces 0.8.
void PersonRayHitCollector::Store(const PersonSimMgr::PersonRayCastHitObject& hit) {
  if (mnCount < mnMax) {
    mpHits[mnCount++] = hit;
    return;
  }
  int farthest = -1;
  f32 largest = -1.0f;
  for (int i = 0; i < mnCount; ++i)
    if (mpHits[i].mfFraction > largest) {
      largest = mpHits[i].mfFraction;
      farthest = i;
    }
  // A farther hit than every stored one is dropped: the nearest are kept.
  if (farthest < 0 || hit.mfFraction >= largest) return;
  mpHits[farthest] = hit;
  f32 newLargest = -1.0f;
  for (int i = 0; i < mnCount; ++i) newLargest = std::max(newLargest, mpHits[i].mfFraction);
  // Havok skips hits beyond this fraction. It shrinks only after a replacement: in the case of 0.3
  // and 0.5 kept, it becomes 0.5, so a later hit at 0.6 can't matter.
  m_earlyOutHitFraction = newLargest;
}

void PersonSimMgr::CastBodies(const V_t* from, const V_t* to) {
  V_t dir;
  V_Sub(&dir, to, from);
  for (u32 pool = 0; pool < PERSONSIMMGR_POOLS; ++pool) {
    for (s32 i = 0; i < manCapacity[pool]; ++i) {
      const Slot& slot = mapSlots[pool][i];
      PersonSim* body = slot.body;
      // Player bodies are left out of the cast, as are bodies without a descriptor.
      if (!slot.inUse || body->mnPlayerNumber > 0 || !body->mpDesc) continue;
      const PersonSimDesc* desc = body->mpDesc;
      if (desc->rayTestBigCapsule.get()) {
        const f32 radius = desc->proxyRadius.get();
        // The axis rises from the body's position. A length of 1.2 and a radius of 0.3 give an
        // axis of 1.5, so the capsule reaches from 0.3 below the position to 1.8 above it.
        const V_t axis = {0.0f, desc->proxyLength.get() + radius, 0.0f};
        float s = 0.0f, t = 0.0f;
        const f32 d2 = Dist_SegmentSegment(from, &dir, &body->mvPos, &axis, &s, &t);
        // Both sides are squared, which avoids a root.
        if (d2 > radius * radius) continue;
        V_t onSegment, onAxis, normal;
        V_Scale(&onSegment, &dir, s);
        V_Sum(&onSegment, &onSegment, from);
        V_Scale(&onAxis, &axis, t);
        V_Sum(&onAxis, &onAxis, &body->mvPos);
        V_Sub(&normal, &onSegment, &onAxis);
        V_Norm(&normal);
        // The fraction s marks where the segment comes nearest to the axis, not where it enters
        // the capsule. The normal points from the axis toward the segment.
        mpRayHitCollector->Store({nullptr, body, s, normal, -1});
      } else {
        float fraction = 0.0f;
        int capsule = -1;
        V_t normal = {};
        if (body->IntersectSegmentCapsules(from, to, &fraction, &capsule, &normal))
          mpRayHitCollector->Store({nullptr, body, fraction, normal, capsule});
      }
    }
  }
}

// Both casts measure fractions along the same segment, so their hits can compete for places and be
// sorted together. filterInfo applies to the physics cast alone. The one collector is shared, so a
// cast must finish before another begins.
int PersonSimMgr::DoRayCastList(const V_t* from, const V_t* to, u32 filterInfo, PersonRayCastHitObject* out, int max) {
  if (max <= 0 || !out || !mpRayHitCollector) return 0;
  mpRayHitCollector->Reset(max, out);
  // Without a physics world the bodies are still tested.
  if (hkpWorld* world = HavokPhysics::GetWorld()) {
    hkpWorldRayCastInput input;
    HavokV_V(input.m_from, from);
    HavokV_V(input.m_to, to);
    input.m_enableShapeCollectionFilter = false;
    input.m_filterInfo = filterInfo;
    world->castRay(input, *mpRayHitCollector);
  }
  CastBodies(from, to);
  const int count = mpRayHitCollector->mnCount;
  // Stable, so hits at one fraction keep the order they were found in.
  std::stable_sort(out, out + count, [](const PersonRayCastHitObject& a, const PersonRayCastHitObject& b) {
    return a.mfFraction < b.mfFraction;
  });
  return count;
}
