// The perception's script functions: the searches and their thresholds, the
// faction selectors, informing other NPCs, and entries held by scripts as
// handles.
#include <string>

#include "core/Crc32.h"
#include "tests/ai/PerceptionRig.h"
#include "tests/fixtures/ScriptCalls.h"

namespace worlddb_script_test {

using namespace perceptionrig;
using scriptcalls::Num;
using scriptcalls::Ud;

// Calls the aidb and aidbentry script functions by the CRC of their names, with the fixture's NPC
// as the running brain, and checks what they return and report. Tests put people, explosions and
// hotspots into that NPC's database and set awareness levels by hand, so that a threshold can be
// met exactly. Entries cross into script as handles, which stop resolving once the last lock on
// the entry is gone; the database holds one lock and script can take another. Reported errors land
// in error_.
u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

class AiWorldDbScriptTest : public PerceptionRig {
 protected:
  void SetUp() override {
    PerceptionRig::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so this one has to look
    // for it before using the rig.
    if (HasFatalFailure()) return;
    Listen(kEnemies | kPerson | kExplosion, kAlly | kPerson);
    // The searches act for the brain in this static pointer and answer nil without one.
    AiNpc::spAiNpc = npc_;
  }

  VM::VarType Do(const char* name, std::initializer_list<VM::VarType> args) {
    return scriptcalls::Call(Id(name), args, &error_);
  }
  // The entry a call returned, null for nil or a stale handle.
  static AiWorldDbEntry* EntryOf(const VM::VarType& v) {
    return VM::IsUserdata(&v) ? AiWorldDbEntry::FromHandle(VM::GetUserdata(&v)) : nullptr;
  }
  // A handle and not a pointer, since script may keep it longer than the entry lives.
  static VM::VarType Of(AiWorldDbEntry* e) { return Ud(e->Handle()); }
  float Number(const char* name, std::initializer_list<VM::VarType> args) {
    const VM::VarType r = Do(name, args);
    return VM::GetNumber(&r);
  }
  bool Truth(const char* name, std::initializer_list<VM::VarType> args) {
    const VM::VarType r = Do(name, args);
    return VM::GetAsBool(&r);
  }
  // Adds a person, whose body becomes bodies_.back(), and overwrites the two levels the person
  // search compares. Threat and light are left for the test to set.
  AiWorldDbEntry* Aware(V_t at, float vision, float global, u32 group = kEnemies) {
    AiWorldDbEntry* e = Person(at, group);
    e->mfVision = vision;
    e->mfGlobal = global;
    return e;
  }
  VM::VarType FindPerson(float minVision = 0, float minGlobal = 0, const char* faction = "enemy") {
    return Do("aidb_find_person", {Ud(Id(faction)), Num(minVision), Num(minGlobal)});
  }

  std::string error_;
};

TEST_F(AiWorldDbScriptTest, PersonSearchKeepsTheFirstOfEqualsAndPassesStrictMinimums) {
  // Both levels equal those of the first, so a later entry must beat the best so far outright to
  // replace it.
  AiWorldDbEntry* first = Aware({0, 0, 5}, 0.5f, 0.7f);
  AiWorldDbEntry* second = Aware({0, 0, 6}, 0.5f, 0.7f);
  EXPECT_EQ(EntryOf(FindPerson()), first);
  first->mfVision = 0.0f;  // minimum 0.0 passes over vision exactly 0
  EXPECT_EQ(EntryOf(FindPerson()), second);
  EXPECT_EQ(EntryOf(FindPerson(0.0f, 0.7f)), nullptr) << "global equal to its minimum";
  EXPECT_EQ(error_, "");
}

TEST_F(AiWorldDbScriptTest, FactionSelectorsPickTheListenerMasks) {
  Aware({0, 0, 5}, 0.5f, 0.5f, kEnemies);
  AiWorldDbEntry* ally = Aware({0, 0, 6}, 0.5f, 0.4f, kAlly);
  const struct {
    const char* faction;
    AiWorldDbEntry* found;  // null: the enemy is found
    // Keeps "nothing found" apart from a null found, which stands for the enemy.
    bool none;
  } cases[] = {{"enemy", nullptr, false}, {"friend", ally, false}, {"neutral", nullptr, true}, {"any", nullptr, false}};
  // Under "any" both people qualify; the enemy is first in the list and also ahead in global, 0.5
  // to 0.4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faction);
    AiWorldDbEntry* e = EntryOf(FindPerson(0, 0, c.faction));
    if (c.none)
      EXPECT_EQ(e, nullptr);
    else
      EXPECT_EQ(e, c.found ? c.found : Db().mpHead);
    EXPECT_EQ(error_, "");
  }
  const VM::VarType unknown = FindPerson(0, 0, "foe");
  EXPECT_EQ(unknown.type, VM::TYPE_NIL);
  EXPECT_EQ(
      error_,
      "AiWorldDbScript::SetupFactions -> ERROR: Unrecognized Faction put 'enemy', 'friend', 'neutral' or 'any'\n");
}

TEST_F(AiWorldDbScriptTest, PlayersDeadAndLevelSearches) {
  AiWorldDbEntry* e = Aware({0, 0, 5}, 0.5f, 0.5f);
  e->mfThreat = 0.3f;
  e->mfLight = 0.6f;
  Body& body = bodies_.back();
  // A negative level leaves out the fourth argument, for the searches that take no level.
  const auto found = [&](const char* fn, float level) {
    VM::VarType r =
        level < 0 ? Do(fn, {Ud(Id("enemy")), Num(0), Num(0)}) : Do(fn, {Ud(Id("enemy")), Num(0), Num(0), Num(level)});
    return EntryOf(r) == e;
  };
  EXPECT_FALSE(found("aidb_find_player", -1)) << "no player number";
  // Changes to the body pile up: it stays a player from here on, and is dead as well by the time
  // of the level searches.
  body.player = 1;
  EXPECT_TRUE(found("aidb_find_player", -1));
  body.base.dead = true;
  EXPECT_FALSE(found("aidb_find_player", -1));
  EXPECT_FALSE(found("aidb_find_person", -1));
  // The level minimum is strict: threat 0.3 passes 0.2 but not 0.3, and light 0.6 passes 0.5 but
  // not 0.6.
  EXPECT_TRUE(found("aidb_find_person_threat", 0.2f)) << "the level searches keep the dead";
  EXPECT_FALSE(found("aidb_find_person_threat", 0.3f));
  EXPECT_TRUE(found("aidb_find_person_light", 0.5f));
  EXPECT_FALSE(found("aidb_find_person_light", 0.6f));
}

TEST_F(AiWorldDbScriptTest, HotspotMinimumIsInclusiveExplosionsIsStrict) {
  Hotspot h;
  // AsComponent comes before the cast to void*, because a void* has to be read back as the type it
  // was made from.
  AiWorldDbEntry* told = AiWorldDbEntry::Create(AIDB_HOTSPOT, 0.0f, 7, static_cast<void*>(AsComponent(&h)));
  // The test holds its own lock while the database takes the entry in, then works on the
  // database's tail entry and not on told.
  told->Lock();
  Db().DBEntryAddExternal(told);
  told->UnLock();
  AiWorldDbEntry* hotspot = Db().mpTail;
  hotspot->mfGlobal = 0.5f;
  Db().DBEntryAdd(Trigger(kExplosion | kEnemies, {0, 0, 5}));
  AiWorldDbEntry* blast = Db().mpTail;
  blast->mfGlobal = 0.5f;

  VM::VMObject* at = DScriptMgr::PosAngle2Table(&h.stand, 0.0f);
  const VM::VarType where = scriptcalls::Object(VM::TYPE_TABLE, at);
  EXPECT_EQ(EntryOf(Do("aidb_find_hotspot", {where, Num(0.5f)})), hotspot);
  h.free = false;
  EXPECT_EQ(EntryOf(Do("aidb_find_hotspot", {where, Num(0.5f)})), nullptr) << "in use";
  // Put back so that the area alone can cause the next nil.
  h.free = true;
  h.inArea = false;
  EXPECT_EQ(EntryOf(Do("aidb_find_hotspot", {where, Num(0.5f)})), nullptr) << "outside its area";
  EXPECT_EQ(EntryOf(Do("aidb_find_explosion", {Num(0.5f)})), nullptr);
  EXPECT_EQ(EntryOf(Do("aidb_find_explosion", {Num(0.4f)})), blast);
  EXPECT_EQ(Do("aidb_find_grenade", {}).type, VM::TYPE_NIL) << "nothing makes grenade entries";
}

TEST_F(AiWorldDbScriptTest, InformAllCountsAndTellsTheBrainsInReach) {
  AiNpc* brains[2] = {new AiNpc, new AiNpc};
  Aware({0, 0, 5}, 0.5f, 0.5f);
  AiWorldDbEntry* far = Aware({0, 0, 500}, 0.5f, 0.5f);
  far->mfDistance = 500.0f;
  Aware({0, 0, 7}, 0.5f, 0.5f);  // a brainless body: counted, told nothing
  AiWorldDbEntry* player = Aware({0, 0, 8}, 0.5f, 0.5f);
  for (int i = 0; i < 2; ++i) {
    Body& b = bodies_[size_t(i)];
    // Bodies stand in the order added, so 0 is the person at 5 and 1 the one at 500. The link goes
    // both ways, person to brain and brain to person; a body without a reader has no brain to
    // tell.
    brains[i]->mVars.mpPerson = b.AsPerson();
    b.reader = brains[i];
  }
  // The player at 8 is within a reach of 10 and still left out of the count.
  bodies_.back().player = 1;
  (void)player;
  // Not in the NPC's database, so a brain that knows this body afterwards heard of it through the
  // news.
  Body& target = bodies_.emplace_back();
  target.Place({0, 0, 20});
  AiWorldDbEntry* news = AiWorldDbEntry::Create(AIDB_PERSON, 10.0f, 99, static_cast<void*>(target.AsPerson()));
  news->Lock();
  news->mfGlobal = 1.0f;

  // Reach 10 counts the people at 5 and 7, so 2. Reach 0 means no limit and adds the one at 500,
  // so 3.
  const struct {
    float maxDistance;
    float count;
    bool farTold;
  } cases[] = {{10.0f, 2, false}, {0.0f, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxDistance);
    // Without this, what a brain was told in one case would still be there in the next.
    for (AiNpc* b : brains) b->mWorldDb.Clear();
    const VM::VarType r = Do("aidb_inform_all", {Ud(Id("enemy")), Num(0), Num(0), Num(c.maxDistance), Of(news)});
    EXPECT_EQ(VM::GetNumber(&r), c.count);
    ASSERT_NE(brains[0]->mWorldDb.mpHead, nullptr);
    EXPECT_EQ(brains[0]->mWorldDb.mpHead->mpObject, target.AsPerson());
    EXPECT_EQ(brains[1]->mWorldDb.mpHead != nullptr, c.farTold);
  }
  const VM::VarType r = Do("aidb_inform_all", {Ud(Id("foe")), Num(0), Num(0), Num(0), Of(news)});
  EXPECT_EQ(VM::GetNumber(&r), 0.0f);
  EXPECT_NE(error_, "");
  news->UnLock();
  for (AiNpc* b : brains) delete b;
}

TEST_F(AiWorldDbScriptTest, SearchesWithNoBrainRunningReportAndAnswerNothing) {
  // A match exists, so a nil from the person search comes from the missing brain and not from an
  // empty database.
  Aware({0, 0, 5}, 0.5f, 0.5f);
  AiNpc::spAiNpc = nullptr;
  const VM::VarType enemy = Ud(Id("enemy"));
  const struct {
    const char* fn;
    VM::VarType result;
  } cases[] = {
      {"aidb_find_person", Do("aidb_find_person", {enemy, Num(0), Num(0)})},
      {"aidb_find_explosion", Do("aidb_find_explosion", {Num(0)})},
      {"aidb_find_grenade", Do("aidb_find_grenade", {})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result.type, VM::TYPE_NIL) << c.fn;
  EXPECT_EQ(Number("aidb_inform_all", {enemy, Num(0), Num(0), Num(0), Num(0)}), 0.0f);
  EXPECT_NE(error_.find("aidb_inform_all"), std::string::npos) << error_;
  EXPECT_EQ(Do("aidb_find_hotspot", {Num(0), Num(0)}).type, VM::TYPE_NIL);
  EXPECT_NE(error_.find("aidb_find_hotspot"), std::string::npos) << error_;
}

TEST_F(AiWorldDbScriptTest, EntryReadersAndTheSharedLevelNative) {
  // The four levels all differ, so a function that reads the wrong one gives a wrong number.
  AiWorldDbEntry* e = Aware({0, 0, 5}, 0.25f, 0.5f);
  e->mfThreat = 0.125f;
  e->mfLight = 0.75f;
  // The speed is the length of this velocity, sqrt(9 + 16) = 5.
  bodies_.back().vel = {3, 0, 4};
  const struct {
    const char* fn;
    float value;
  } numbers[] = {{"aidbentry_awareness_global", 0.5f},
                 {"aidbentry_awareness_vision", 0.25f},
                 {"aidbentry_awareness_threat", 0.125f},
                 {"aidbentry_awareness_light", 0.75f},
                 {"aidbentry_range", 5.0f},
                 {"aidbentry_speed", 5.0f}};
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.fn);
    EXPECT_NEAR(Number(n.fn, {Of(e)}), n.value, 1e-5f);
    EXPECT_EQ(Number(n.fn, {Num(1)}), 0.0f) << "not an entry";
  }
  const VM::VarType pos = Do("aidbentry_position", {Of(e)});
  ASSERT_EQ(pos.type, VM::TYPE_TABLE);
  V_t at;
  DScriptMgr::Table2PosAngle(VM::GetTable(&pos), &at, nullptr);
  EXPECT_FLOAT_EQ(at.z, 5.0f);
  EXPECT_TRUE(Truth("aidbentry_tstobj", {Of(e)}));
  EXPECT_FALSE(Truth("aidbentry_isinavoid", {Of(e)})) << "no reader";
  EXPECT_EQ(Do("aidbentry_object", {Of(e)}).type, VM::TYPE_NIL) << "a body without a script table";

  Db().DBEntryAdd(Trigger(kExplosion | kEnemies, {0, 0, 9}));
  AiWorldDbEntry* point = Db().mpTail;
  EXPECT_EQ(Do("aidbentry_object", {Of(point)}).type, VM::TYPE_NIL) << "no person";
  AiWorldDbEntry* other = AiWorldDbEntry::Create(AIDB_OTHER, 0.0f, 3, static_cast<void*>(&at));
  // The entry joins no database, so the test's lock is the one that keeps it and its release frees
  // it.
  other->Lock();
  EXPECT_EQ(Do("aidbentry_position", {Of(other)}).type, VM::TYPE_NIL) << "a kind with no position";
  other->UnLock();
}

TEST_F(AiWorldDbScriptTest, ScriptHeldEntriesReadAsGoneAfterRemovalAndLastUnlock) {
  AiWorldDbEntry* e = Aware({0, 0, 5}, 0.5f, 0.5f);
  const VM::VarType held = Of(e);
  Do("aidbentry_lock", {held});
  // One lock is the database's, the other the script's.
  EXPECT_EQ(e->mnLocks, 2);
  Db().DBEntryRemove(e);  // the database lets go; the script still holds it
  EXPECT_EQ(AiWorldDb::EntriesInUse(), 1);
  // After removal the entry no longer answers for its object, so the test is false and the
  // position nil, while a level stored in the entry itself still reads.
  EXPECT_FALSE(Truth("aidbentry_tstobj", {held}));
  EXPECT_EQ(Do("aidbentry_position", {held}).type, VM::TYPE_NIL);
  EXPECT_FLOAT_EQ(Number("aidbentry_awareness_global", {held}), 0.5f);

  Do("aidbentry_unlock", {held});
  EXPECT_EQ(AiWorldDb::EntriesInUse(), 0) << "the last lock gave the page back";
  EXPECT_EQ(EntryOf(held), nullptr);
  EXPECT_EQ(Number("aidbentry_awareness_global", {held}), 0.0f);
  Do("aidbentry_unlock", {held});  // a stale handle frees nothing twice
  // Locking through the stale handle must not bring an entry back either.
  Do("aidbentry_lock", {held});
  EXPECT_EQ(AiWorldDb::EntriesInUse(), 0);
}

TEST_F(AiWorldDbScriptTest, CreatedEntriesBelongToNoDatabase) {
  Body& b = bodies_.emplace_back();
  b.Place({0, 0, 3});
  gValueBody = &b;
  const VM::VarType made = Do("aidbentry_createperson", {Ud(0xB0D1)});
  AiWorldDbEntry* e = EntryOf(made);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mnKind, AIDB_PERSON);
  EXPECT_EQ(e->mpObject, b.AsPerson());
  // The body stands at z = 3, so the 100 is not a measured distance.
  EXPECT_FLOAT_EQ(e->mfDistance, 100.0f);
  // This lock belongs to the script, which has to release it, as no database will.
  EXPECT_EQ(e->mnLocks, 1);
  EXPECT_EQ(Db().mpHead, nullptr);
  Do("aidbentry_unlock", {made});
  EXPECT_EQ(AiWorldDb::EntriesInUse(), 0);

  const struct {
    const char* fn;
    VM::VarType arg;
    const char* error;
  } refused[] = {
      {"aidbentry_createperson", Ud(0x1234),
       "AiWorldDbEntryScript::DCreatePersonEntry -> ERROR: No personsim found entry not created!\n"},
      {"aidbentry_createhotspot", Ud(Id("nowhere")),
       "AiWorldDbEntryScript::DCreateHotSpotEntry -> ERROR: Component [0x"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.fn);
    EXPECT_EQ(Do(r.fn, {r.arg}).type, VM::TYPE_NIL);
    // rfind at position 0 tests for a prefix, so the second message can stop before the
    // component's number. It also shows that the first call's report is not still in front of it.
    EXPECT_EQ(error_.rfind(r.error, 0), 0u) << error_;
  }
  // A refused call must leave no entry page in use.
  EXPECT_EQ(AiWorldDb::EntriesInUse(), 0);
}

}  // namespace worlddb_script_test
