/*
 * Exercises the manager that hands out pooled person bodies and keeps a counted data record for a
 * character in use. Requests go through Get, which counts the new body on its character's record;
 * Update then starts loads and tells bodies that their data is in, and releasing a body gives back
 * both its slot and its count. The cases read maCharData and manUsed directly to check this, and
 * also cover script preloading, ray casts over live bodies and teardown. SetUp creates the
 * singleton manager, which the helpers dereference, so none of them may run after Destroy except
 * behind a new Create.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "person/PersonSim.h"
#include "person/PersonSimMgr.h"
#include "tests/person/PersonRig.h"

namespace {

class PersonSimMgrTest : public PersonRig {
 protected:
  void SetUp() override {
    PersonRig::SetUp();
    AddPerson("walker", Person());
    PersonSimDesc tall = Person();
    tall.proxyLength = 1.0f;
    AddPerson("tall", tall);
    std::vector<std::string> names;
    // Thirty-two characters are more than the 25 records the manager keeps, so the eviction case
    // can fill the table and still have new ids to ask for.
    for (int i = 0; i < 32; ++i) names.push_back("char" + std::to_string(i));
    AddCharacters(names);
    OutputCapture quiet;
    PersonSimMgr::Create();
    ASSERT_NE(PersonSimMgr::mpMgr, nullptr);
  }
  static PersonSimMgr& Mgr() { return *PersonSimMgr::mpMgr; }
  static PersonSim* Get(int pool, const char* character, const char* person = "walker", V_t at = {0, 0, 0}) {
    PersonSimMgr::PersonSimCreateParams p;
    p.Init(pool, int(RigId(person)), int(RigId(character)), 0, 0, 1, 0, 0, 0, nullptr, nullptr);
    OutputCapture quiet;
    return Mgr().GetPersonSimNonPhysical(&at, 0.0f, p);
  }
  // Scans the record array by id and returns a pointer into it, or null when the character has no
  // record. The pointer names a place in the array, so look the character up again after a step
  // that may delete or evict its record.
  static PersonCharData* Record(const char* character) {
    for (PersonCharData& r : Mgr().maCharData)
      if (r.id == RigId(character)) return &r;
    return nullptr;
  }
  static void Update(int frames = 1) {
    OutputCapture quiet;
    for (int i = 0; i < frames; ++i) Mgr().Update(1.0f / 60.0f);
  }
  // personsimmgr:<method>(id) as a script calls it.
  static void CallMethod(const char* method, const char* character) {
    // The lookup goes from the global table to its class table and then to the function by id. A
    // failed ASSERT returns from this helper alone, so the calling test still runs on.
    VM::VarType* global = VM::GetVar(PERSONSIMMGR_GLOBAL);
    ASSERT_NE(global, nullptr);
    ASSERT_TRUE(VM::IsTable(global));
    VM::VMObject* cls = VM::GetClassTable(VM::GetTable(global));
    ASSERT_NE(cls, nullptr);
    VM::VarType* fn = VM::GetTableVar(cls, RigId(method));
    ASSERT_NE(fn, nullptr);
    // Slot 0 carries the manager's table as self and slot 1 the character id as userdata, which
    // makes the 2 arguments of the call.
    VM::maFullStack[0] = *global;
    VM::SetUserdata(&VM::maFullStack[1], RigId(character));
    DScriptMgr::Call(VM::ValueObject(fn), 2, -1);
  }
};

TEST_F(PersonSimMgrTest, PoolsHoldThirtyThirtyOneAndOneBodies) {
  for (int i = 0; i < 30; ++i) ASSERT_NE(Get(0, "char0"), nullptr) << i;
  EXPECT_EQ(Get(0, "char0"), nullptr);
  EXPECT_NE(Get(1, "char0"), nullptr);
  EXPECT_NE(Get(2, "char0"), nullptr);
  EXPECT_EQ(Get(2, "char0"), nullptr);
  EXPECT_EQ(Mgr().manUsed[0], 30);
  // 30 bodies from pool 0 and one each from pools 1 and 2 make 32; the two refused requests left
  // no count behind.
  EXPECT_EQ(Record("char0")->useCount, 32);
  EXPECT_EQ(Get(3, "char0"), nullptr);
}

TEST_F(PersonSimMgrTest, FailedRequestsGiveNullAndKeepNoCount) {
  EXPECT_EQ(Get(0, "nosuchchar"), nullptr);
  EXPECT_EQ(Record("nosuchchar"), nullptr);
  // The record was made for the request, but its count is given back.
  EXPECT_EQ(Get(0, "char1", "nosuchperson"), nullptr);
  ASSERT_NE(Record("char1"), nullptr);
  EXPECT_EQ(Record("char1")->useCount, 0);
  // The random table starts empty.
  EXPECT_EQ(Get(0, "char1", "any"), nullptr);
  EXPECT_EQ(Mgr().manUsed[0], 0);
}

TEST_F(PersonSimMgrTest, AtMostTwentyLoadsRunAndADeletedRecordLetsTheNextStart) {
  for (int i = 0; i < 21; ++i) ASSERT_NE(Get(0, ("char" + std::to_string(i)).c_str()), nullptr);
  Update();
  // The count includes loads that have finished: char19 is already loaded, yet char20 still waits
  // through the next update. Deleting a record is what lowers it, from 20 to 19 below.
  EXPECT_EQ(Mgr().mnLoadsStarted, 20);
  EXPECT_EQ(Record("char19")->notStarted, 0);
  EXPECT_EQ(Record("char19")->loaded, 1);
  EXPECT_EQ(Record("char20")->notStarted, 1);
  Update();
  EXPECT_EQ(Record("char20")->notStarted, 1);

  // Deletion takes an array index, which is the record's pointer minus the start of the array.
  Mgr().DeleteCharacterData(int(Record("char3") - Mgr().maCharData));
  EXPECT_EQ(Mgr().mnLoadsStarted, 19);
  Update();
  EXPECT_EQ(Record("char20")->notStarted, 0);
  EXPECT_EQ(Mgr().mnLoadsStarted, 20);
}

TEST_F(PersonSimMgrTest, APreloadedRecordIsNeverEvictedUntilUnloaded) {
  CallMethod("preload", "char0");
  // Preloading twice must hold a single use, or the one unload below would leave the record pinned
  // with a count of 1.
  CallMethod("preload", "char0");
  ASSERT_NE(Record("char0"), nullptr);
  EXPECT_EQ(Record("char0")->preloaded, 1);
  EXPECT_EQ(Record("char0")->useCount, 1);
  EXPECT_EQ(Mgr().IsPreloadingDone(), 0);
  Update();
  EXPECT_EQ(Mgr().IsPreloadingDone(), 1);

  // Thirty more characters cycle through the other 24 records.
  for (int i = 1; i <= 30; ++i)
    ASSERT_NE(Mgr().AddCharacterToDataPool(int(RigId(("char" + std::to_string(i)).c_str()))), nullptr);
  // Adding a character to the data pool takes no use count, so the 30 newcomers push one another
  // out of the 24 places while char0's count of 1 holds its record.
  EXPECT_NE(Record("char0"), nullptr);

  CallMethod("unload", "char0");
  EXPECT_EQ(Record("char0")->useCount, 0);
  EXPECT_EQ(Record("char0")->preloaded, 0);
  // Every record is now unused; the last one scanned makes way.
  ASSERT_NE(Mgr().AddCharacterToDataPool(int(RigId("char31"))), nullptr);
}

TEST_F(PersonSimMgrTest, EveryBodyMadeBeforeItsDataArrivedIsToldLoadedOnce) {
  PersonSim* a = Get(0, "char0");
  PersonSim* b = Get(1, "char0");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // An armed body turns being told into a delayed call, so the number of calls run below is the
  // number of bodies told.
  Arm(a);
  Arm(b);
  Update();  // starts the load; the data is there at once
  Update();
  EXPECT_EQ(RunDelayedCalls(), 2);
  // Arming again makes a repeated telling visible; the expected 0 shows that a told body is passed
  // over.
  Arm(a);
  Update();
  EXPECT_EQ(RunDelayedCalls(), 0);
  // A body made once the data is in is told at once.
  ASSERT_NE(Get(0, "char0"), nullptr);
  // Body a has slot 0 of this pool and b is in pool 1, so the new body is in slot 1. No Update
  // runs before the check.
  EXPECT_EQ(Mgr().mapSlots[0][1].told, 1u);
}

TEST_F(PersonSimMgrTest, ChangeCharacterToALoadedCharacterTellsTheBodyAgainAtTheNextUpdate) {
  PersonSim* body = Get(0, "char0");
  ASSERT_NE(body, nullptr);
  Get(0, "char1");
  // The first frame starts the loads and the second tells the bodies, so the call counted below
  // can come only from the change of character.
  Update(2);
  ASSERT_EQ(Record("char1")->loaded, 1);
  Arm(body);
  EXPECT_EQ(Mgr().ChangeCharacter(body, int(RigId("char1"))), Char("char1"));
  EXPECT_EQ(Record("char0")->useCount, 0);
  // One use belongs to the body requested for char1, the other moved over from char0 with the
  // changed body.
  EXPECT_EQ(Record("char1")->useCount, 2);
  Update();
  EXPECT_EQ(RunDelayedCalls(), 1);
  EXPECT_EQ(Mgr().ChangeCharacter(body, int(RigId("nosuchchar"))), nullptr);
}

TEST_F(PersonSimMgrTest, ReleasingTheLastLockDeletesTheBodyAndFreesItsSlot) {
  PersonSim* body = Get(2, "char0");
  ASSERT_NE(body, nullptr);
  // A new body starts with one use, so this lock makes two and the first release must leave it
  // active.
  body->Lock();
  Mgr().ReleasePersonSim(body);
  EXPECT_EQ(body->mbActive, 1u);
  Mgr().ReleasePersonSim(body);
  EXPECT_EQ(body->mbActive, 0u);
  EXPECT_EQ(Mgr().manUsed[2], 0);
  EXPECT_EQ(Record("char0")->useCount, 0);
  Mgr().ReleasePersonSim(body);
  EXPECT_EQ(body->mnUseCount, 0) << "a body out of use has nothing to release";
  EXPECT_EQ(Get(2, "char0"), body) << "the pooled body is used again";

  // Bodies whose count fell to 0 go at the next update or restart.
  body->Unlock();
  // Unlock lowers the count to 0 but leaves the slot taken; the sweep in Restart is what frees it.
  Mgr().Restart();
  EXPECT_EQ(Mgr().manUsed[2], 0);
}

TEST_F(PersonSimMgrTest, RayCastListKeepsTheNearestHitsSortedAndSkipsPlayers) {
  // A segment along x at 1 m up, 0.2 beside the bodies' axes (radius 0.4).
  PersonSim* far = Get(0, "char0", "tall", {3, 0, 0.2f});
  PersonSim* near = Get(0, "char0", "tall", {1, 0, 0.2f});
  PersonSim* middle = Get(0, "char0", "tall", {2, 0, 0.2f});
  ASSERT_TRUE(far && near && middle);
  const V_t from = {0, 1, 0}, to = {10, 1, 0};
  PersonSimMgr::PersonRayCastHitObject hits[3];
  // All three bodies are hit, but the limit is 2, so the farthest is dropped even though it was
  // created first.
  ASSERT_EQ(Mgr().DoRayCastList(&from, &to, 0, hits, 2), 2);
  EXPECT_EQ(hits[0].mpPerson, near);
  EXPECT_EQ(hits[1].mpPerson, middle);
  // The fraction belongs to the point nearest the body's axis, not to where the ray enters the
  // radius: x = 1 on a segment of length 10 gives 0.1, while entry at 1 - sqrt(0.16 - 0.04) =
  // 0.654 would give 0.065. The normal points from the axis at z = 0.2 to the ray at z = 0, hence
  // -1 in z.
  EXPECT_NEAR(hits[0].mfFraction, 0.1f, 1e-5f);
  EXPECT_NEAR(hits[1].mfFraction, 0.2f, 1e-5f);
  EXPECT_EQ(hits[0].mnCapsule, -1);
  EXPECT_EQ(hits[0].mpObject, nullptr);
  EXPECT_NEAR(hits[0].mvNormal.z, -1.0f, 1e-5f);
  EXPECT_EQ(Mgr().DoRayCastList(&from, &to, 0, hits, 0), 0);
  EXPECT_EQ(Mgr().DoRayCastList(&from, &to, 0, hits, -1), 0);

  near->mnPlayerNumber = 1;
  ASSERT_EQ(Mgr().DoRayCastList(&from, &to, 0, hits, 3), 2);
  EXPECT_EQ(hits[0].mpPerson, middle);
  EXPECT_EQ(hits[1].mpPerson, far);

  // Hits at one fraction keep the order the bodies were cast in.
  PersonSim* twin = Get(1, "char0", "tall", {2, 0, 0.2f});
  ASSERT_EQ(Mgr().DoRayCastList(&from, &to, 0, hits, 3), 3);
  // Pool 0 is cast before pool 1, so the sort must be stable for the earlier body to stay ahead of
  // its twin.
  EXPECT_EQ(hits[0].mpPerson, middle);
  EXPECT_EQ(hits[1].mpPerson, twin);
  EXPECT_EQ(hits[2].mpPerson, far);
}

TEST_F(PersonSimMgrTest, TheScriptGlobalIsPublishedAndADestroyedManagerLeavesNothingBehind) {
  ASSERT_NE(VM::GetVar(PERSONSIMMGR_GLOBAL), nullptr);
  EXPECT_TRUE(VM::IsTable(VM::GetVar(PERSONSIMMGR_GLOBAL)));
  CallMethod("preload", "nosuchchar");
  EXPECT_EQ(Record("nosuchchar"), nullptr);
  CallMethod("unload", "char5");
  // A live body at teardown makes the empty container list below a real check that Destroy
  // releases what bodies own.
  Get(0, "char0");
  PersonSimMgr::Create();  // a second call does nothing
  PersonSimMgr::Destroy();
  EXPECT_EQ(PersonSimMgr::mpMgr, nullptr);
  EXPECT_EQ(ComponentContainerMgr::mpInstance->first, nullptr);
  PersonSimMgr::Destroy();
}

}  // namespace
