// The perception's global script functions: "aidb_" searches and informs the
// database of the NPC whose goals are running (AiNpc::spAiNpc), "aidbentry_"
// reads, locks and makes entries. Scripts hold an entry as the userdata of its
// handle, so one held past its last lock reads as gone.
#include "ai/AiWorldDbScript.h"

#include <cstdint>

#include "ai/AiNpc.h"
#include "ai/AiServices.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiWorldDb.h"
#include "core/NamesGiven.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/TriggerListener.h"
#include "script/ScriptMgr.h"
#include "script/TarnikObject.h"

namespace {

// AIDB_FACTION_BITS keeps only the top five bits of a filter mask; the rest of the mask plays no
// part in these searches. The other four values are the identifiers a script's selector is
// compared with.
enum : u32 {
  AIDB_FACTION_BITS = 0xF8000000,
  AIDB_FRIEND = 0x55EEAC61,   // "friend"
  AIDB_ENEMY = 0xFB9F5AA9,    // "enemy"
  AIDB_NEUTRAL = 0xA424E5F0,  // "neutral"
  AIDB_ANY = 0x64F3F7B4,      // "any"
};

// The level a shared native reads, from its function userdata.
enum { AIDB_LEVEL_GLOBAL, AIDB_LEVEL_VISION, AIDB_LEVEL_THREAT, AIDB_LEVEL_LIGHT };

// An argument that is no userdata and a handle whose page went back to the pool both come out as
// null, so the natives below need only one test for a bad or outdated entry.
AiWorldDbEntry* AidbEntryArg(int slot) {
  return VM::IsUserdata(slot) ? AiWorldDbEntry::FromHandle(VM::GetUserdata(slot)) : nullptr;
}

// Nil covers two cases: no entry, and an entry whose Handle() is 0 because the registry is full.
void AidbReturnEntry(int retSlot, AiWorldDbEntry* e) {
  const NativeHandle h = e ? e->Handle() : 0;
  if (h)
    VM::ReturnUserdata(retSlot, h);
  else
    VM::ReturnNil(retSlot);
}

// The registration tables store a small number in the pointer-sized userdata, so it is cast back
// and must not be followed as a pointer.
int AidbLevelOfCall() { return int(reinterpret_cast<intptr_t>(VM::GetCurrentFunctionUserdata())); }

// Global awareness is the default case, so any level other than vision, threat or light reads
// mfGlobal.
f32 AidbLevel(const AiWorldDbEntry* e, int level) {
  switch (level) {
    case AIDB_LEVEL_VISION:
      return e->mfVision;
    case AIDB_LEVEL_THREAT:
      return e->mfThreat;
    case AIDB_LEVEL_LIGHT:
      return e->mfLight;
    default:
      return e->mfGlobal;
  }
}

// The NPC whose goals run; outside them (a mission script) an error.
AiNpc* AidbNpc(const char* function) {
  AiNpc* npc = AiNpc::spAiNpc;
  if (!npc) VM::Error("%s -> ERROR: No ai is running its goals\n", function);
  return npc;
}

// The faction bits a selector names; 0, with the error, for an unknown one.
u32 AidbFactions(const AiNpc* npc, int slot) {
  // A selector that is no userdata becomes 0, which matches no case and ends in the same error as
  // an unknown name.
  const u32 id = VM::IsUserdata(slot) ? VM::GetUserdata(slot) : 0;
  const TriggerListener* l = npc->mWorldDb.mpListener;
  switch (id) {
    case AIDB_FRIEND:
      // The live mask is read, not the wanted one: a faction changed through SetWantedFilter
      // counts in searches only after the database's next Update.
      return l ? l->filter[0].live & AIDB_FACTION_BITS : 0;
    case AIDB_ENEMY:
      return l ? l->filter[1].live & AIDB_FACTION_BITS : 0;
    case AIDB_NEUTRAL:
      return l ? l->filter[2].live & AIDB_FACTION_BITS : 0;
    // The one selector that works without a listener, since it takes nothing from the filters; the
    // other three then give 0.
    case AIDB_ANY:
      return AIDB_FACTION_BITS;
    default:
      VM::Error(
          "AiWorldDbScript::SetupFactions -> ERROR: Unrecognized Faction put 'enemy', 'friend', 'neutral' or "
          "'any'\n");
      return 0;
  }
}

// The object pointer shares its storage with a position entry's point. HasBody rules position
// entries out first, since their coordinates would otherwise be read as a PersonSim pointer.
PersonSim* AidbBody(const AiWorldDbEntry* e) { return e->HasBody() ? static_cast<PersonSim*>(e->mpObject) : nullptr; }

// What a person search asks of an entry.
struct AidbPersonQuery {
  u32 factions;
  // The minimums are exclusive: with 0 here an entry at vision 0 fails and one at 0.01 passes.
  f32 minVision;
  f32 minGlobal;
  bool playersOnly;
  bool livingOnly;
  int level;  // the extra level tested, or -1
  f32 minLevel;
};

// Walks the whole list and keeps the passing entry with the highest global awareness, whichever
// level was tested. On a tie the earlier entry stays: with 0.4, 0.7 and 0.7 the second is
// returned.
AiWorldDbEntry* AidbFindPerson(AiNpc* npc, const AidbPersonQuery& q) {
  if (!q.factions) return nullptr;
  AiWorldDbEntry* best = nullptr;
  // Levels start at 0, so -1 lets an entry with no global awareness win when the query's minimum
  // is negative.
  f32 bestGlobal = -1.0f;
  for (AiWorldDbEntry* e = npc->mWorldDb.mpHead; e; e = e->mpNext) {
    PersonSim* body = AidbBody(e);
    // The body test comes first because the services below are asked about that body. One shared
    // faction bit is enough to pass.
    if (!body || !(AiServices_Get().group(body) & q.factions)) continue;
    if (q.livingOnly && AiServices_Get().isDead(body)) continue;
    if (q.playersOnly && AiServices_Get().playerNumber(body) <= 0) continue;
    if (e->mfVision <= q.minVision || e->mfGlobal <= q.minGlobal) continue;
    // A level of -1 skips this test, and minLevel is then not read.
    if (q.level >= 0 && AidbLevel(e, q.level) <= q.minLevel) continue;
    if (e->mfGlobal > bestGlobal) {
      best = e;
      bestGlobal = e->mfGlobal;
    }
  }
  return best;
}

// Reads the selector from slot 0 and the vision and global minimums from slots 1 and 2. An unknown
// selector reports its error, gives no factions, and so ends in nil.
void AidbPersonSearch(int retSlot, const char* name, bool playersOnly) {
  AiNpc* npc = AidbNpc(name);
  if (!npc) return VM::ReturnNil(retSlot);
  const AidbPersonQuery q = {AidbFactions(npc, 0), VM::GetNumber(1), VM::GetNumber(2), playersOnly, true, -1, 0.0f};
  AidbReturnEntry(retSlot, AidbFindPerson(npc, q));
}

void DFindPlayer(int, int retSlot) { AidbPersonSearch(retSlot, "aidb_find_player", true); }
void DFindPerson(int, int retSlot) { AidbPersonSearch(retSlot, "aidb_find_person", false); }

// Threat (userdata 2) or light (3): dead persons are found too.
void DFindPersonLevel(int, int retSlot) {
  // One native serves two script names, so the level picks both the name shown in the error and
  // the field compared with slot 3. The winner is still the one with most global awareness: at a
  // minimum threat of 0.3, threat 0.5 with global 0.6 beats threat 0.9 with global 0.2.
  const int level = AidbLevelOfCall();
  AiNpc* npc = AidbNpc(level == AIDB_LEVEL_LIGHT ? "aidb_find_person_light" : "aidb_find_person_threat");
  if (!npc) return VM::ReturnNil(retSlot);
  const AidbPersonQuery q = {AidbFactions(npc, 0), VM::GetNumber(1), VM::GetNumber(2), false, false, level,
                             VM::GetNumber(3)};
  AidbReturnEntry(retSlot, AidbFindPerson(npc, q));
}

// The highest global awareness among entries of a kind that pass.
template <typename Pass>
AiWorldDbEntry* AidbFindKind(AiNpc* npc, s8 kind, Pass pass) {
  AiWorldDbEntry* best = nullptr;
  f32 bestGlobal = -1.0f;
  for (AiWorldDbEntry* e = npc->mWorldDb.mpHead; e; e = e->mpNext) {
    // An equal level does not replace the best so far, so the earliest entry in the list wins a
    // tie, as in AidbFindPerson.
    if (e->mnKind != kind || !pass(e) || e->mfGlobal <= bestGlobal) continue;
    best = e;
    bestGlobal = e->mfGlobal;
  }
  return best;
}

void DFindHotspot(int, int retSlot) {
  AiNpc* npc = AidbNpc("aidb_find_hotspot");
  if (!npc) return VM::ReturnNil(retSlot);
  V_t at{};
  f32 angle = 0.0f;
  // Without a table the point stays at the origin, and the area test below is made there.
  if (VM::IsTable(0)) DScriptMgr::Table2PosAngle(VM::GetTable(0), &at, &angle);
  const f32 minGlobal = VM::GetNumber(1);
  AidbReturnEntry(retSlot, AidbFindKind(npc, AIDB_HOTSPOT, [&](AiWorldDbEntry* e) {
                    // The minimum is inclusive here, unlike in the person and explosion searches:
                    // an entry at exactly minGlobal passes. The position flag is tested before
                    // mpObject is used, since both forms share the storage.
                    if (e->mfGlobal < minGlobal || (e->mnFlags & AIDBENTRY_POSITION) || !e->mpObject) return false;
                    auto* hotspot = static_cast<Component*>(e->mpObject);
                    return AiServices_Get().hotspotFree(hotspot) && AiServices_Get().hotspotTstArea(hotspot, &at);
                  }));
}

void DFindExplosion(int, int retSlot) {
  AiNpc* npc = AidbNpc("aidb_find_explosion");
  if (!npc) return VM::ReturnNil(retSlot);
  const f32 minGlobal = VM::GetNumber(0);
  // Neither the object nor the position is looked at, so either form of explosion entry can be
  // returned.
  AidbReturnEntry(retSlot,
                  AidbFindKind(npc, AIDB_EXPLOSION, [&](AiWorldDbEntry* e) { return e->mfGlobal > minGlobal; }));
}

void DFindGrenade(int, int retSlot) {
  AiNpc* npc = AidbNpc("aidb_find_grenade");
  if (!npc) return VM::ReturnNil(retSlot);
  AidbReturnEntry(retSlot, AidbFindKind(npc, AIDB_GRENADE, [](AiWorldDbEntry*) { return true; }));
}

// Passes one entry on to the perceived persons that match, and returns how many matched. The count
// includes persons who could not be told, so it is not the number of databases changed.
void DInformAll(int, int retSlot) {
  AiNpc* npc = AidbNpc("aidb_inform_all");
  if (!npc) return VM::ReturnNumber(retSlot, 0.0f);
  const u32 factions = AidbFactions(npc, 0);
  const f32 minVision = VM::GetNumber(1), minGlobal = VM::GetNumber(2), maxDistance = VM::GetNumber(3);
  // Null when the script gives no entry or an outdated one; the call then only counts.
  AiWorldDbEntry* told = AidbEntryArg(4);
  int count = 0;
  // With no factions the loop ends before its first entry and the script gets 0.
  for (AiWorldDbEntry* e = npc->mWorldDb.mpHead; factions && e; e = e->mpNext) {
    PersonSim* body = AidbBody(e);
    if (!body) continue;
    // A maximum of 0 or less means no distance limit.
    if (maxDistance > 0.0f && e->mfDistance > maxDistance) continue;
    // Players are left out, being persons with a player number of 1 or more.
    if (!(AiServices_Get().group(body) & factions) || AiServices_Get().playerNumber(body) >= 1) continue;
    if (e->mfVision <= minVision || e->mfGlobal <= minGlobal) continue;
    ++count;
    AiSpatialReader* reader = AiServices_Get().reader(body);
    // The type is checked before the cast because a reader need not be an AiNpc. Leaving out the
    // asking NPC keeps it from telling itself and from adding to the list this loop is walking.
    if (told && reader && reader->mnType == SPATIALREADER_NPC && reader != npc)
      static_cast<AiNpc*>(reader)->mWorldDb.DBEntryAddExternal(told);
  }
  VM::ReturnNumber(retSlot, f32(count));
}

// Only DFindPersonLevel reads the userdata; the 0 on the other rows has no meaning.
const struct {
  const char* name;
  int nargs;
  VM::NativeFn fn;
  intptr_t userdata;
  const char* args;
} kAidbFunctions[] = {
    {"aidb_find_player", 3, DFindPlayer, 0, "ann"},
    {"aidb_find_person", 3, DFindPerson, 0, "ann"},
    {"aidb_find_person_threat", 4, DFindPersonLevel, AIDB_LEVEL_THREAT, "annn"},
    {"aidb_find_person_light", 4, DFindPersonLevel, AIDB_LEVEL_LIGHT, "annn"},
    {"aidb_find_hotspot", 2, DFindHotspot, 0, "tn"},
    {"aidb_find_explosion", 1, DFindExplosion, 0, "n"},
    {"aidb_find_grenade", 0, DFindGrenade, 0, ""},
    {"aidb_inform_all", 5, DInformAll, 0, "annn[ul]"},
};

// ---- Entries -------------------------------------------------------------------------

void DEntryLock(int, int retSlot) {
  // Keeps the page readable after the database removes the entry. Each lock taken here needs its
  // own aidbentry_unlock, or the page stays out of the shared pool.
  if (AiWorldDbEntry* e = AidbEntryArg(0)) e->Lock();
  VM::ReturnNil(retSlot);
}

void DEntryUnlock(int, int retSlot) {
  // All holders share one count, so a script may drop only locks it holds. When the last goes, the
  // handle turns stale and later calls with it find no entry.
  if (AiWorldDbEntry* e = AidbEntryArg(0)) e->UnLock();
  VM::ReturnNil(retSlot);
}

void DEntryAwareness(int, int retSlot) {
  const AiWorldDbEntry* e = AidbEntryArg(0);
  // A gone entry reads as 0, the same as one that is present but not noticed at all.
  VM::ReturnNumber(retSlot, e ? AidbLevel(e, AidbLevelOfCall()) : 0.0f);
}

void DEntryRange(int, int retSlot) {
  const AiWorldDbEntry* e = AidbEntryArg(0);
  VM::ReturnNumber(retSlot, e ? e->mfDistance : 0.0f);
}

void DEntryPosition(int, int retSlot) {
  AiWorldDbEntry* e = AidbEntryArg(0);
  // Nil is returned both for a gone entry and for one that has no position to give. The table's
  // angle is always 0, as entries hold no facing.
  const V_t* at = e ? e->GetPosition() : nullptr;
  VM::VMObject* table = at ? DScriptMgr::PosAngle2Table(at, 0.0f) : nullptr;
  if (table)
    VM::ReturnTable(retSlot, table);
  else
    VM::ReturnNil(retSlot);
}

void DEntrySpeed(int, int retSlot) {
  AiWorldDbEntry* e = AidbEntryArg(0);
  VM::ReturnNumber(retSlot, e ? e->GetSpeed() : 0.0f);
}

void DEntryObject(int, int retSlot) {
  AiWorldDbEntry* e = AidbEntryArg(0);
  VM::VMObject* table = e ? e->GetTarnikTable() : nullptr;
  if (table)
    VM::ReturnTable(retSlot, table);
  else
    VM::ReturnNil(retSlot);
}

// A removed entry loses its object, or its point goes to the origin.
void DEntryTstObj(int, int retSlot) {
  const AiWorldDbEntry* e = AidbEntryArg(0);
  bool has = false;
  // The flag decides which member of the union holds the value. A point counts as present when any
  // coordinate is not 0, so (0, 0, 2) gives true and (0, 0, 0) false.
  if (e && (e->mnFlags & AIDBENTRY_POSITION))
    has = e->mvPos.x != 0.0f || e->mvPos.y != 0.0f || e->mvPos.z != 0.0f;
  else if (e)
    has = e->mpObject != nullptr;
  TarnikObject_ReturnBool(retSlot, has);
}

void DEntryIsInAvoid(int, int retSlot) {
  AiWorldDbEntry* e = AidbEntryArg(0);
  AiSpatialReader* reader = e ? e->GetSpatialReader() : nullptr;
  // The reader is tested first, so a gone entry or one without a reader answers false without the
  // spatial query.
  TarnikObject_ReturnBool(retSlot, reader && AiSpatialMgr::IsReaderInsideType(reader, SPATIALREADER_AVOID));
}

// Makes an entry that is in no database's list, so only its locks keep it alive. It is returned
// with one lock, which the script has to drop with aidbentry_unlock.
void DEntryCreateHotspot(int, int retSlot) {
  const u32 id = VM::IsUserdata(0) ? VM::GetUserdata(0) : 0;
  ComponentContainer* c = id ? ComponentContainerMgr::FindContainer(int(id)) : nullptr;
  Component* hotspot = c ? AiServices_Get().hotspotOf(c) : nullptr;
  AiWorldDbEntry* e =
      hotspot ? AiWorldDbEntry::Create(AIDB_HOTSPOT, 100.0f, int(AiWorldDb::OwnerOf(c)), static_cast<void*>(hotspot))
              : nullptr;
  // Only a missing hotspot is reported. When the pool has no page left, the script gets nil
  // without an error.
  if (!hotspot) {
    VM::Error("AiWorldDbEntryScript::DCreateHotSpotEntry -> ERROR: Component [%s] not found entry not created!\n",
              NamesGiven_Show(id).text);
  }
  // Create returns the page with no lock, so the script's lock is taken before the handle is given
  // out.
  if (e) e->Lock();
  AidbReturnEntry(retSlot, e);
}

// The person counterpart of DEntryCreateHotspot, with the same single lock for the script to drop.
// The argument is passed on as a raw stack value, and bodyOfValue decides whether it stands for a
// person.
void DEntryCreatePerson(int, int retSlot) {
  PersonSim* body = AiServices_Get().bodyOfValue(VM::GetStack(0));
  if (!body) {
    VM::Error("AiWorldDbEntryScript::DCreatePersonEntry -> ERROR: No personsim found entry not created!\n");
    return VM::ReturnNil(retSlot);
  }
  const int owner = int(AiWorldDb::OwnerOf(AiServices_Get().container(body)));
  AiWorldDbEntry* e = AiWorldDbEntry::Create(AIDB_PERSON, 100.0f, owner, static_cast<void*>(body));
  if (e) e->Lock();
  AidbReturnEntry(retSlot, e);
}

// There is no argument count here because every entry function is registered with 1. The userdata
// matters only to the four awareness rows, which share DEntryAwareness.
const struct {
  const char* name;
  VM::NativeFn fn;
  intptr_t userdata;
  const char* args;
} kAidbEntryFunctions[] = {
    {"aidbentry_lock", DEntryLock, 0, "u"},
    {"aidbentry_unlock", DEntryUnlock, 0, "a"},
    {"aidbentry_awareness_global", DEntryAwareness, AIDB_LEVEL_GLOBAL, "a"},
    {"aidbentry_awareness_vision", DEntryAwareness, AIDB_LEVEL_VISION, "a"},
    {"aidbentry_awareness_threat", DEntryAwareness, AIDB_LEVEL_THREAT, "a"},
    {"aidbentry_awareness_light", DEntryAwareness, AIDB_LEVEL_LIGHT, "a"},
    {"aidbentry_range", DEntryRange, 0, "u"},
    {"aidbentry_position", DEntryPosition, 0, "u"},
    {"aidbentry_speed", DEntrySpeed, 0, "u"},
    {"aidbentry_object", DEntryObject, 0, "u"},
    {"aidbentry_tstobj", DEntryTstObj, 0, "u"},
    {"aidbentry_isinavoid", DEntryIsInAvoid, 0, "u"},
    {"aidbentry_createhotspot", DEntryCreateHotspot, 0, "u"},
    {"aidbentry_createperson", DEntryCreatePerson, 0, "a"},
};

}  // namespace

void AiWorldDbScript::SetupScriptFunctions() {
  // The level travels as a pointer value and is turned back into a number by AidbLevelOfCall.
  for (const auto& f : kAidbFunctions)
    DScriptMgr::AddFunction(f.name, f.nargs, f.fn, reinterpret_cast<void*>(f.userdata), f.args);
}

void AiWorldDbEntryScript::SetupScriptFunctions() {
  for (const auto& f : kAidbEntryFunctions)
    DScriptMgr::AddFunction(f.name, 1, f.fn, reinterpret_cast<void*>(f.userdata), f.args);
}
