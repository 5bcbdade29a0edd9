// The small state components: the mission check's one answer, the object
// lock's container lock and its opening at a mission's end, and voice-over
// lines spoken by a component or by the scripts' narrator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai/AiVoManager.h"
#include "entity/ComponentContainerMgr.h"
#include "game/Mission.h"
#include "game/MissionMgr.h"
#include "game/VoUtil.h"
#include "game/types/MissionCheckComponent.h"
#include "game/types/ObjectLockComponent.h"
#include "game/types/VOSoundComponent.h"
#include "script/ScriptMgr.h"
#include "tests/ai/FakeVoSound.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"

namespace mission_lock_vo_test {

using Ostvale::Crc32;
using namespace fakevo;

// The tests build their containers from these. In "check" the component "mc" stands before the
// probe "p", and the save tests count on that order. "child" holds a probe alone, so it shows what
// is passed down from a parent. "lockon" sets "isactive" where "lock" leaves it out, and "mute"
// names "vo_nothere", for which the fixture sets no function.
const char kXml[] = R"(<archetypes name="statecomponents">
  <archetype name="check">
    <component name="mc" type="missioncheck"><crc32 name="missionname" value="m1"/>
      <crc32 name="runningmsg" value="running"/><crc32 name="stoppedmsg" value="stopped"/></component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="child">
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="lock">
    <component name="ol" type="objectlock"><crc32 name="lockmessage" value="lock"/>
      <crc32 name="unlockmessage" value="unlock"/><float name="culldist" value="30"/></component>
  </archetype>
  <archetype name="lockon">
    <component name="ol" type="objectlock"><int name="isactive" value="1"/></component>
  </archetype>
  <archetype name="speaker">
    <component name="vo" type="vosound"><crc32 name="startmessage" value="talk"/>
      <crc32 name="stopmessage" value="hush"/><crc32 name="votag" value="hello"/>
      <crc32 name="functionname" value="vo_lookup"/><int name="positional" value="1"/></component>
  </archetype>
  <archetype name="mute">
    <component name="vo" type="vosound"><crc32 name="startmessage" value="talk"/>
      <crc32 name="votag" value="hello"/><crc32 name="functionname" value="vo_nothere"/></component>
  </archetype>
</archetypes>)";

// Runs of Callback since SetUp; a global because the callback is a static function with no fixture
// to reach.
int gCallbacks = 0;

// Each test gets the component rig, a voice-over manager that plays into sound_, and a lookup
// function in the VM. Containers built through Make are released by TearDown; a test that releases
// one itself must take it off made_.
class StateComponents : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    ComponentRig_Archetypes(kXml);
    // The fake sound and its operations are in place before the manager is created, and TearDown
    // takes them away after the manager is destroyed.
    gSound = &sound_;
    AiVoManager::SetSoundOps(&kFakeOps);
    AiVoManager::Create();
    gLines = {{RigId("hello"), 7}, {RigId("second"), 8}};  // the lookup's sounds
    gCallbacks = 0;
    // "functionname" in the XML is a name, so the lookup is also set as a VM variable of that
    // name. The narrator test passes the object itself.
    lookup_ = VM::NewFunction(RigId("vo_lookup"), 2, Lookup, nullptr);
    VM::SetVarFunction(RigId("vo_lookup"), lookup_);
  }
  void TearDown() override {
    // Containers go first, while the mission and voice-over managers their components use still
    // stand.
    for (ComponentContainer* c : made_)
      if (ComponentContainerMgr::FindContainer(int(c->id)) == c) c->Release();
    // A manager exists here when a test called MakeCurrent and did not take it down itself, for
    // instance after a failed assertion.
    if (MissionMgr::mpMgr) {
      MissionMgr::DestroyMission();
      MissionMgr::Destroy();
    }
    AiVoManager::Destroy();
    AiVoManager::SetSoundOps(nullptr);
    gSound = nullptr;
    ComponentRig_Down();
  }
  static void Callback(int, int retSlot) {
    ++gCallbacks;
    VM::ReturnNil(retSlot);
  }
  ComponentContainer* Make(const char* archetype, ComponentContainer* parent = nullptr) {
    // Every container its own id: a deleted one's saved state stays in the store.
    ComponentContainer* c = ComponentRig_Make(archetype, 0x300 + nextId_++, parent);
    // A failed build is not recorded, since TearDown reads the id of each pointer in the list.
    if (c) made_.push_back(c);
    return c;
  }
  template <class T>
  static T* Of(ComponentContainer* c) {
    // The cast is unchecked and callers use the result at once, so the container's archetype must
    // hold a T.
    return static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID)));
  }
  // The messages each container heard, by name, in order.
  static std::vector<std::pair<u32, u32>> Heard() {
    // The rig's list keeps growing, so a test clears it before the steps whose messages it wants
    // to compare.
    std::vector<std::pair<u32, u32>> out;
    for (const RigMessage& m : ComponentRig_Messages()) out.push_back({m.container, m.msg});
    return out;
  }
  static std::vector<u8> CheckWord(ComponentContainer* c) {
    const std::vector<u8> saved = ComponentRig_Save(c);
    // A record shorter than four bytes gives a shorter vector, which fails the comparison instead
    // of being read past its end.
    return std::vector<u8>(saved.begin(), saved.begin() + std::min<size_t>(4, saved.size()));
  }
  static void MakeCurrent(const char* mission) {
    MissionMgr::Create();
    OutputCapture quiet;  // the test's missions have no record
    // The mission is put in place directly, under the hash of its name, which is the form the
    // check's "missionname" has too.
    MissionMgr::mpMgr->mpMission = new Mission(int(RigId(mission)));
  }
  static AiVoManager::VOInfo* SlotOf(const V_t* key) {
    // Slots are matched by the address of the position and not by its coordinates, so two speakers
    // at one spot stay apart.
    for (auto& s : AiVoManager::mpInstance->maSlots)
      if (s.key == key) return &s;
    return nullptr;
  }

  FakeSound sound_;
  VM::VMObject* lookup_ = nullptr;
  std::vector<ComponentContainer*> made_;
  int nextId_ = 0;
};

// ---- Mission check ------------------------------------------------------------

TEST_F(StateComponents, MissionCheckAnswersOnceAfterCreationOrResetToTheChildrenToo) {
  // The check waits for "m1": no manager and another current mission both give "stopped", and "m1"
  // itself gives "running".
  const struct {
    const char* current;  // null: no mission manager
    const char* answer;
  } cases[] = {{nullptr, "stopped"}, {"m2", "stopped"}, {"m1", "running"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.current ? k.current : "no manager");
    if (k.current) MakeCurrent(k.current);
    ComponentContainer* parent = Make("check");
    ComponentContainer* child = Make("child", parent);
    ASSERT_TRUE(parent && child);
    // Messages from the building are dropped. Three updates then show that the answer comes once
    // and not on each update.
    ComponentRig_Messages().clear();
    ComponentRig_Step(1.0f / 60, 3);
    const std::vector<std::pair<u32, u32>> once = {{parent->id, RigId(k.answer)}, {child->id, RigId(k.answer)}};
    EXPECT_EQ(Heard(), once) << "one answer, on the first update, to the child too";

    ComponentRig_Reset(parent);
    ComponentRig_Messages().clear();
    ComponentRig_Step(1.0f / 60, 2);
    EXPECT_EQ(Heard(), once) << "a reset asks again";

    // The record is the check's word, then the probe's.
    ComponentRig_Load(parent, {0, 0, 0, 0, 0, 0, 0, 0});
    ComponentRig_Messages().clear();
    ComponentRig_Step(1.0f / 60, 2);
    EXPECT_TRUE(Heard().empty()) << "a saved answer already sent stays sent";
    EXPECT_EQ(CheckWord(parent), std::vector<u8>({0, 0, 0, 0}));

    // The last byte is the pending flag: 0 0 0 1 loads as an answer still to be sent and saves
    // back as the same four bytes.
    ComponentRig_Load(parent, {0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_TRUE(Of<MissionCheckComponent>(parent)->IsPending());
    EXPECT_EQ(CheckWord(parent), std::vector<u8>({0, 0, 0, 1}));
    ComponentRig_Step(1.0f / 60);
    // Gone before the next case, whose loads would reset them.
    child->Release();
    parent->Release();
    // Both containers are released already, so TearDown must not find them in the list.
    made_.clear();
    if (MissionMgr::mpMgr) {
      MissionMgr::DestroyMission();
      MissionMgr::Destroy();
    }
  }
}

// ---- Object lock --------------------------------------------------------------

TEST_F(StateComponents, ObjectLockHoldsOneContainerLockAndSavesIt) {
  ComponentContainer* c = Make("lock");
  ASSERT_NE(c, nullptr);
  ObjectLockComponent* lock = Of<ObjectLockComponent>(c);
  // Counts are compared with the container's own starting value, so locks it holds for other
  // reasons do not matter.
  const u8 base = c->locks;
  EXPECT_TRUE(lock->IsDead());

  c->SendMsg(int(RigId("unlock")), 0);
  EXPECT_EQ(c->locks, base) << "no lock to open";
  // The second message adds nothing, so a single unlock brings the count back to base, and the
  // unlock after that must not take it lower.
  c->SendMsg(int(RigId("lock")), 0);
  c->SendMsg(int(RigId("lock")), 0);
  EXPECT_EQ(c->locks, base + 1) << "locked once";
  EXPECT_FALSE(lock->IsDead());
  EXPECT_EQ(ComponentRig_Save(c), std::vector<u8>({0, 0, 0, 1}));
  c->SendMsg(int(RigId("unlock")), 0);
  c->SendMsg(int(RigId("unlock")), 0);
  EXPECT_EQ(c->locks, base);
  EXPECT_TRUE(lock->IsDead());

  // A load takes or opens the message lock to match the record.
  ComponentRig_Load(c, {0, 0, 0, 1});
  EXPECT_EQ(c->locks, base + 1);
  // Loading a locked record into a lock already held must not count twice: the container stays at
  // base + 1, and one unlocked record returns it to base.
  ComponentRig_Load(c, {0, 0, 0, 1});
  EXPECT_EQ(c->locks, base + 1);
  ComponentRig_Load(c, {0, 0, 0, 0});
  EXPECT_EQ(c->locks, base);

  // A reset locks exactly when "isactive" says so.
  ComponentContainer* on = Make("lockon");
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(Of<ObjectLockComponent>(on)->LockFlags(), u32(ObjectLockComponent::LOCK_MESSAGE));
  // Locked first, so that the reset has a lock to open.
  c->SendMsg(int(RigId("lock")), 0);
  ComponentRig_Reset(c);
  EXPECT_EQ(c->locks, base) << "reset without isactive opens the lock";
}

TEST_F(StateComponents, ForceUnlockAllLeavesEveryObjectLockDead) {
  ComponentContainer* top = Make("lockon");
  ComponentContainer* below = Make("lock", top);
  ComponentContainer* other = Make("lock");
  ASSERT_TRUE(top && below && other);
  below->SendMsg(int(RigId("lock")), 0);
  // The distance lock is a second kind beside the message lock and is taken by a direct call here,
  // without moving anything past "culldist".
  Of<ObjectLockComponent>(below)->DistanceLock();
  Of<ObjectLockComponent>(other)->DistanceLock();
  // Each kind held counts one on the container: "top" has its message lock, "below" both kinds and
  // "other" the distance lock. Subtracting 1, 2 and 1 gives the counts expected once all are open.
  const u8 topBase = top->locks - 1, belowBase = below->locks - 2, otherBase = other->locks - 1;

  // Held by its lock alone, this one goes once the lock opens.
  ComponentContainer* loose = ComponentRig_Make("lockon", 0x3FF);
  ASSERT_NE(loose, nullptr);
  loose->Release();
  ASSERT_EQ(ComponentContainerMgr::FindContainer(0x3FF), loose) << "kept by its object lock";

  // Opening the last lock on "loose" deletes that container before this call returns, so the pass
  // has to cope with a container vanishing under it.
  ObjectLockComponent_ForceUnlockAll();
  for (ComponentContainer* c : {top, below, other}) {
    EXPECT_TRUE(Of<ObjectLockComponent>(c)->IsDead());
    EXPECT_EQ(Of<ObjectLockComponent>(c)->LockFlags(), 0u);
  }
  EXPECT_EQ(top->locks, topBase);
  EXPECT_EQ(below->locks, belowBase);
  EXPECT_EQ(other->locks, otherBase);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(0x3FF), nullptr);
  // A second pass must not lower the counts again.
  ObjectLockComponent_ForceUnlockAll();  // nothing left to open
  EXPECT_EQ(top->locks, topBase);
}

// ---- Voice-over ---------------------------------------------------------------

TEST_F(StateComponents, VoSoundStartAndStopMeetTheSameLine) {
  ComponentContainer* c = Make("speaker");
  ASSERT_NE(c, nullptr);
  // The message runs the lookup with the tag "hello", which gLines maps to sound 7.
  c->SendMsg(int(RigId("talk")), 0);
  EXPECT_EQ(sound_.started, std::vector<int>{7});
  ASSERT_NE(SlotOf(c->GetCompPos()), nullptr) << "keyed by the container's world position";
  EXPECT_TRUE(AiVoManager::IsVoPlaying(c->GetCompPos()));
  c->SendMsg(int(RigId("hush")), 0);
  EXPECT_EQ(sound_.stopped, std::vector<int>{7});
  EXPECT_FALSE(AiVoManager::IsVoPlaying(c->GetCompPos()));

  // Gone with its container, the speaker leaves no slot keyed by its place.
  c->SendMsg(int(RigId("talk")), 0);
  // Taken before the release and used afterwards purely as a key to compare, not read through.
  const V_t* at = c->GetCompPos();
  made_.clear();
  c->Release();
  EXPECT_EQ(SlotOf(at), nullptr);
  EXPECT_EQ(sound_.stopped, (std::vector<int>{7, 7}));

  // A function name naming no function: no lookup, so no line.
  ComponentContainer* mute = Make("mute");
  ASSERT_NE(mute, nullptr);
  mute->SendMsg(int(RigId("talk")), 0);
  // Still the two starts of the speaker: "mute" added none.
  EXPECT_EQ(sound_.started, (std::vector<int>{7, 7}));
  EXPECT_EQ(SlotOf(mute->GetCompPos()), nullptr);
}

TEST_F(StateComponents, NarratorPlaysThroughTheScriptsAndFlushDropsTheQueueFirst) {
  // Makes "voutil_playvo" and "voutil_flushvo" callable, so it comes before the first script call.
  VoUtil::RegisterTarnikFunctions();
  // The narrator has no container; this one address is the key of its slot.
  const V_t* narrator = VoUtil::NarratorPosition();
  VM::VMObject* done = VM::NewFunction(RigId("done"), 0, Callback, nullptr);
  std::string error;
  const VM::VarType r =
      scriptcalls::Call(RigId("voutil_playvo"),
                        {scriptcalls::Object(VM::TYPE_FUNCTION, lookup_), scriptcalls::Ud(RigId("hello")),
                         scriptcalls::Object(VM::TYPE_FUNCTION, done)},
                        &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(r.type, VM::TYPE_NIL);
  EXPECT_EQ(sound_.started, std::vector<int>{7});
  ASSERT_NE(SlotOf(narrator), nullptr);
  EXPECT_EQ(SlotOf(narrator)->callback, done);

  // Two lines wait behind it; the flush drops them, then stops the line.
  AiVoManager::QueuePlay(narrator, nullptr, lookup_, Crc32("second"), 0);
  AiVoManager::QueuePlay(narrator, nullptr, lookup_, Crc32("second"), 0);
  // The playing line is not counted in the queue.
  ASSERT_EQ(SlotOf(narrator)->queueCount, 2u);
  // The order matters: if the line were stopped while "second" still waited, sound 8 could start
  // in its place and the started list would read 7, 8.
  scriptcalls::Call(RigId("voutil_flushvo"), {}, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(sound_.stopped, std::vector<int>{7});
  // Gives the manager a turn in which a leftover queued line or callback would show itself.
  AiVoManager::Update(1.0f / 60);
  EXPECT_EQ(sound_.started, std::vector<int>{7}) << "no queued line follows";
  EXPECT_EQ(gCallbacks, 0) << "a stopped line's callback is dropped";

  // Without a lookup function nothing plays.
  scriptcalls::Call(RigId("voutil_playvo"), {scriptcalls::Num(1), scriptcalls::Ud(RigId("hello"))}, &error);
  EXPECT_EQ(sound_.started, std::vector<int>{7});
}

}  // namespace mission_lock_vo_test
