// The perception database: how awareness grows and decays for each kind of
// entry, what the listener lets in, timed entries, the vision modes, a full
// pool, and the brain's calls around it.
#include <string>

#include "tests/ai/PerceptionRig.h"

namespace worlddb_test {

using namespace perceptionrig;

// Builds small scenes around one NPC and reads the resulting entries straight from its perception
// database. Entries come in directly, as another NPC's report, or through the listener, in which
// case a trigger manager update has to run first. One database update or a timed run then changes
// their levels, and table-driven tests clear the database between cases so that each starts empty.
// The entry pool is counted across databases, so tests that take their own locks on entries must
// give them back.
class AiWorldDbTest : public PerceptionRig {};

TEST_F(AiWorldDbTest, PersonAwarenessGrowsBySightAndNearness) {
  struct Case {
    const char* what;
    V_t at;
    float range;
    float vision, global;  // after one second
  } cases[] = {
      {"seen at 15: 10 per second", {0, 0, 15}, 50, 1.0f, 1.0f},
      // 1 per second, less the decay after the first frame.
      {"seen at 100: 1 per second", {0, 0, 100}, 250, 1.0f / 30 + 29 * 0.8f / 30, 1.0f / 30 + 29 * 0.9f / 30},
      {"beyond the range", {0, 0, 60}, 50, 0.0f, 0.0f},
      {"unseen behind at 1: 0.5 per second", {0, 0, -1}, 50, 0.0f, 0.5f / 30 + 29 * 0.4f / 30},
  };
  // The expected values count thirty frames of 1/30 second. At 100 the first frame gives 1/30, and
  // each later one loses 0.2 per second of sight and 0.1 of global awareness, ending near 0.807
  // and 0.903. At 15 the growth of 10 per second reaches the ceiling of 1 well before the end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cls_.range = c.range;
    AiWorldDbEntry* e = Person(c.at);
    ASSERT_NE(e, nullptr);
    Run(1.0f);
    EXPECT_NEAR(e->mfVision, c.vision, 1e-3f);
    EXPECT_NEAR(e->mfGlobal, c.global, 1e-3f);
    Db().Clear();
  }
}

TEST_F(AiWorldDbTest, ExplosionLevelIsSetOnceByDistanceThenDecays) {
  cls_.range = 250;
  const struct { float distance, level; } cases[] = {{5, 1.0f}, {30, 0.6f}, {80, 0.3f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    Listen(kEnemies | kExplosion);  // distances are measured from it
    Db().DBEntryAdd(Trigger(kExplosion | kEnemies, {0, 0, c.distance}));
    AiWorldDbEntry* e = Db().mpTail;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mnKind, AIDB_EXPLOSION);
    EXPECT_NEAR(e->mfDistance, c.distance, 1e-4f);
    Db().Update();
    // The first update sets the whole level at once, with no decay taken off yet.
    EXPECT_FLOAT_EQ(e->mfGlobal, c.level);
    // One more second costs 0.1, so the 0.6 at distance 30 ends at 0.5. Growth with nearness, as
    // for a person, would show up here as a higher value.
    Run(1.0f);
    EXPECT_NEAR(e->mfGlobal, c.level - 0.1f, 1e-4f) << "only decays after its first update";
    Db().Clear();
  }
}

TEST_F(AiWorldDbTest, HotspotLevelFallsOverItsInfluence) {
  // The levels fit 1 - distance / 10, less 0.001, with a floor of 0: standing at 5 gives 0.5 -
  // 0.001 = 0.499. The tolerance of 1e-4 is tight enough to tell 0.999 from 1.
  const struct { float standAt, level; } cases[] = {{0, 0.999f}, {5, 0.499f}, {10, 0.0f}, {20, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standAt);
    Hotspot h;
    h.stand = {c.standAt, 0, 0};
    AiWorldDbEntry* told = AiWorldDbEntry::Create(AIDB_HOTSPOT, 0.0f, 7, static_cast<void*>(AsComponent(&h)));
    // The test's own lock keeps the told entry alive across the call and is given back right after
    // it. The checks then read the head of the database, not this entry.
    told->Lock();
    Db().DBEntryAddExternal(told);
    told->UnLock();
    ASSERT_NE(Db().mpHead, nullptr);
    Db().Update();
    EXPECT_NEAR(Db().mpHead->mfGlobal, c.level, 1e-4f);
    // Compares addresses: the entry points at the hotspot's own stand point and keeps no copy, so
    // the hotspot must outlive it.
    EXPECT_EQ(Db().mpHead->GetPosition(), &h.stand);
    Db().Clear();
  }
}

TEST_F(AiWorldDbTest, InformedEntryIsAScaledCopyThatExpiresAfterTenSeconds) {
  Body& b = bodies_.emplace_back();
  b.Place({0, 0, 20});
  AiWorldDbEntry* told = AiWorldDbEntry::Create(AIDB_PERSON, 10.0f, 42, static_cast<void*>(b.AsPerson()));
  told->Lock();
  told->mfGlobal = 0.8f;
  told->mfVision = 0.6f;
  told->mfThreat = 0.4f;
  told->mfLight = 1.0f;
  Db().DBEntryAddExternal(told);  // the teller was at 10, this NPC is at 20: half
  AiWorldDbEntry* e = Db().mpHead;
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e, told);
  EXPECT_EQ(e->mnFlags & AIDBENTRY_TIMED, AIDBENTRY_TIMED);
  // Each level is scaled by the teller's distance over this NPC's: 0.8 * 10 / 20 = 0.4. The three
  // below are halved in the same way.
  EXPECT_NEAR(e->mfGlobal, 0.4f, 1e-4f);
  EXPECT_NEAR(e->mfVision, 0.3f, 1e-4f);
  EXPECT_NEAR(e->mfThreat, 0.2f, 1e-4f);
  EXPECT_NEAR(e->mfLight, 0.5f, 1e-4f);
  // The one lock is the database's own; the teller's lock stays on the original.
  EXPECT_EQ(e->mnLocks, 1);
  Db().DBEntryAddExternal(told);  // known: more awareness, no second entry
  EXPECT_EQ(Count(Db()), 1);
  // The second telling adds another scaled 0.4 to the 0.4 already there.
  EXPECT_NEAR(e->mfGlobal, 0.8f, 1e-4f);
  told->UnLock();

  Run(9.9f);  // seen all the while at 20: fully aware
  ASSERT_EQ(Db().mpHead, e);
  EXPECT_FLOAT_EQ(e->mfGlobal, 1.0f);
  // This takes the total to 10.1 seconds. The body is still in plain sight, yet the entry goes:
  // seeing it does not extend a timed entry.
  Run(0.2f);
  EXPECT_EQ(Db().mpHead, nullptr);
  // Zero needs both the copy and the told original back in the pool, which is why the test's lock
  // was released earlier.
  EXPECT_EQ(AiWorldDb::EntriesInUse(), 0);
}

TEST_F(AiWorldDbTest, VisionModesDecideWhetherAWallHides) {
  // Halfway between the NPC at the origin and the body placed at z = 10.
  Wall({0, 1, 5});
  const struct {
    int mode;
    bool seen;
  } cases[] = {{AINPC_VISION_NORMAL, false}, {AINPC_VISION_SIMPLIFIED, true}, {AINPC_VISION_SPHERE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Db().SetVisionMode(c.mode);
    AiWorldDbEntry* e = Person({0, 0, 10});
    Db().Update();
    // Only the simplified mode gives sight through the wall, so it cannot be used where cover has
    // to matter.
    EXPECT_EQ(e->mfVision > 0.0f, c.seen);
    Db().Clear();
  }
  // Out of the wall's shadow the normal mode sees the same body.
  Db().SetVisionMode(AINPC_VISION_NORMAL);
  // The line to this body crosses the wall's depth, z = 5, at x = 3, which is past the wall's
  // edge.
  AiWorldDbEntry* e = Person({6, 0, 10});
  Db().Update();
  EXPECT_GT(e->mfVision, 0.0f);
}

TEST_F(AiWorldDbTest, VisionSetUpPlacesTheEye) {
  own_.Place({5, 0, 0}, 0.0f);  // facing +x
  Db().InitVisionMtx();
  // Before the first update the matrix holds only a starting height of 1; the body's place is not
  // in it yet.
  EXPECT_FLOAT_EQ(Db().mVisionMtx.m[13], 1.0f);
  Db().Update();
  EXPECT_FLOAT_EQ(Db().mVisionMtx.m[12], 5.0f);
  // Without a marker the eye sits 1.8 above the body's position.
  EXPECT_FLOAT_EQ(Db().mVisionMtx.m[13], 1.8f);
  // With the head marker: the marker's place carried into the body's frame.
  static Mtx_t marker;
  marker = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1.6f, 0.25f, 1}};
  // The lambda has no captures, so the marker has to be static for it to be reachable.
  services_.eyeMarker = [](PersonSim*) -> const Mtx_t* { return &marker; };
  AiServices_Set(&services_);
  Db().Update();
  // The body faces +x, so the marker's 0.25 forward along z becomes 0.25 along x: 5 + 0.25 = 5.25.
  // Its height of 1.6 is unchanged by the turn and replaces the 1.8.
  EXPECT_FLOAT_EQ(Db().mVisionMtx.m[12], 5.25f);
  EXPECT_FLOAT_EQ(Db().mVisionMtx.m[13], 1.6f);
  EXPECT_NEAR(Db().mVisionMtx.m[14], 0.0f, 1e-6f);
  EXPECT_NEAR(Db().mVisionMtx.m[8], 1.0f, 1e-6f) << "looks where the body faces";
}

TEST_F(AiWorldDbTest, ListenerLetsInWhatTheFactionsShareButNeverTheOwnBody) {
  // A guard whose class counts "player" among its enemies and hears
  // explosions: the player's shots reach it, an ally's do not.
  Listen(kPlayer | kExplosion | kPerson);
  Trigger(kPerson | kPlayer, {0, 0, 0}, &own_, true);
  Trigger(kExplosion | kPlayer, {0, 0, 5}, nullptr, true);
  // Shares the explosion bit with the listener but no faction, so one matching bit is not enough
  // to get in.
  Trigger(kExplosion | kAlly, {0, 0, 6}, nullptr, true);
  Body& other = bodies_.emplace_back();
  other.Place({3, 0, 0});
  TriggerComponent* person = Trigger(kPerson | kPlayer, {3, 0, 0}, &other, true);
  // Triggers become entries here, not when they are made.
  TriggerMgr::Update(1.0f / 30);
  // Four triggers, two entries: the NPC's own body and the ally's explosion are left out.
  ASSERT_EQ(Count(Db()), 2);
  EXPECT_EQ(Db().mpHead->mnKind, AIDB_EXPLOSION);
  EXPECT_NEAR(Db().mpHead->mfDistance, 5.0f, 1e-4f);
  EXPECT_EQ(Db().mpTail->mnKind, AIDB_PERSON);
  EXPECT_EQ(Db().mpTail->mpObject, other.AsPerson());
  EXPECT_EQ(Db().mpTail->mnLocks, 1);

  // The entry goes within this call; no trigger update follows before the count.
  person->TurnOff();  // leaves: its entry goes
  EXPECT_EQ(Count(Db()), 1);
  EXPECT_EQ(Db().mpHead->mnKind, AIDB_EXPLOSION);
}

TEST_F(AiWorldDbTest, AClassChangeSwapsTheListenersFactionsAndRangeAtOnce) {
  Listen(kPlayer | kPerson);
  Body& player = bodies_.emplace_back();
  Body& ally = bodies_.emplace_back();
  Body& farAlly = bodies_.emplace_back();
  player.Place({3, 0, 0});
  ally.Place({0, 0, 6});
  farAlly.Place({0, 0, 30});
  Trigger(kPerson | kPlayer, player.base.pos, &player, true);
  Trigger(kPerson | kAlly, ally.base.pos, &ally, true);
  Trigger(kPerson | kAlly, farAlly.base.pos, &farAlly, true);
  TriggerMgr::Update(1.0f / 30);
  // Both allies carry the person bit but not the player's, so neither gets in yet.
  ASSERT_EQ(Count(Db()), 1);
  ASSERT_EQ(Db().mpHead->mpObject, player.AsPerson());

  // No trigger update follows, so the call itself must drop the player and enter the near ally.
  // With the new range of 10, the ally at 6 is inside and the one at 30 is not.
  Db().ChangeListener(10, 0, kAlly | kPerson, 0);
  ASSERT_EQ(Count(Db()), 1) << "the player left and only the near ally entered";
  EXPECT_EQ(Db().mpHead->mpObject, ally.AsPerson());
  EXPECT_EQ(Db().mpListener->filter[AiWorldDb::FILTER_ENEMIES].live, kAlly | kPerson);
  // A flag still set here would mean that the new filters were waiting for a later commit.
  EXPECT_EQ(Db().mnFlags & AiWorldDb::FLAG_COMMIT_FILTERS, 0);
}

TEST_F(AiWorldDbTest, PersonTriggerWithoutABodyIsAPointNeverReadAsABody) {
  Listen(kEnemies | kPerson);
  TriggerComponent* t = Trigger(kPerson | kEnemies, {0, 0, 2}, nullptr, true);
  TriggerMgr::Update(1.0f / 30);
  AiWorldDbEntry* e = Db().mpHead;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mnKind, AIDB_PERSON);
  EXPECT_FALSE(e->HasBody());
  EXPECT_EQ(e->mnFlags & (AIDBENTRY_POSITION | AIDBENTRY_KEEP), AIDBENTRY_POSITION | AIDBENTRY_KEEP);
  EXPECT_FLOAT_EQ(e->GetPosition()->z, 2.0f);
  // With no body behind the entry, the getters that would ask one answer with zero or null.
  EXPECT_EQ(e->GetSpeed(), 0.0f);
  EXPECT_EQ(e->GetTarnikTable(), nullptr);
  EXPECT_EQ(e->GetSpatialReader(), nullptr);
  // Low enough to be forgotten within the run below: at a decay of 0.1 per second, 0.05 is gone
  // after about half a second.
  e->mfGlobal = 0.05f;
  Db().Update();
  EXPECT_EQ(e->mfVision, 0.0f) << "no sight test on a point";
  t->TurnOff();  // kept until forgotten: the exit leaves it
  ASSERT_EQ(Db().mpHead, e);
  Run(1.0f);
  EXPECT_EQ(Db().mpHead, nullptr) << "forgotten once its awareness has decayed";
}

TEST_F(AiWorldDbTest, FullPoolMakesNoEntryAndSaysSoOnce) {
  std::vector<AiWorldDbEntry*> held;
  std::string said;
  {
    OutputCapture out;
    // Takes entries until the pool gives null. That last failed call is already inside the
    // capture, so with the two persons below there are three failures for one report.
    while (AiWorldDbEntry* e = AiWorldDbEntry::Create(AIDB_OTHER, 0.0f, 0, static_cast<void*>(nullptr))) {
      e->Lock();
      held.push_back(e);
    }
    Person({0, 0, 5});
    Person({0, 0, 6});
    said = out.Take();
  }
  EXPECT_EQ(int(held.size()), AiWorldDb::POOL_ENTRIES);
  EXPECT_EQ(Db().mpHead, nullptr);
  size_t reports = 0;
  for (size_t at = said.find("entries are in use"); at != std::string::npos;
       at = said.find("entries are in use", at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u) << said;
  // One released entry is enough for the next person to get in. It is also taken off the list, so
  // that the last loop does not unlock it twice.
  held.back()->UnLock();
  held.pop_back();
  EXPECT_NE(Person({0, 0, 7}), nullptr);
  for (AiWorldDbEntry* e : held) e->UnLock();
}

TEST_F(AiWorldDbTest, BrainFreezesDeathAndRemovalReachThePerception) {
  Listen(kEnemies | kPerson);
  ASSERT_NE(Db().mpListener, nullptr);
  npc_->Freeze();
  // Freezing clears the listener's handle but keeps the listener itself, so thawing can register
  // it again.
  EXPECT_EQ(Db().mpListener->handle, nullptr);
  npc_->UnFreeze();
  EXPECT_NE(Db().mpListener->handle, nullptr);
  own_.base.dead = true;
  // The brain notices the death in its own update; setting the flag alone changes nothing.
  npc_->Update(0, 1.0f / 30);
  EXPECT_EQ(Db().mpListener->handle, nullptr) << "a dead body perceives nothing";
  npc_->Freeze();
  npc_->UnFreeze();
  EXPECT_EQ(Db().mpListener->handle, nullptr) << "not even once thawed";
  own_.base.dead = false;

  // Scripts hold one entry still in the database and one long gone.
  AiWorldDbEntry* kept = Person({0, 0, 5});
  // The kept entry now has two locks, the database's and this one, which stands for the script's.
  kept->Lock();
  AiWorldDbEntry* gone = AiWorldDbEntry::Create(AIDB_OTHER, 0.0f, 0, static_cast<void*>(nullptr));
  gone->Lock();
  // The handle is taken while the entry is alive and goes stale with the unlock below, the entry's
  // last.
  const NativeHandle stale = gone->Handle();
  gone->UnLock();
  VM::VMObject* held = VM::GetTable(VM::GetTableVar(npc_->GetTarnikTable(), AiNpc::ENTRY_TABLE_KEY));
  ASSERT_NE(held, nullptr);
  VM::SetTableUserdata(held, 1, kept->Handle());
  VM::SetTableUserdata(held, 2, stale);
  ASSERT_EQ(AiWorldDb::EntriesInUse(), 1);
  {
    OutputCapture quiet;
    // Removal has to release the lock behind the live handle and pass over the stale one in the
    // same table.
    npc_->Remove();
  }
  EXPECT_EQ(AiWorldDb::EntriesInUse(), 0) << "the script's lock and the database's both went";
  EXPECT_EQ(Db().mpHead, nullptr);
  EXPECT_EQ(Db().mpListener, nullptr);
}

}  // namespace worlddb_test
