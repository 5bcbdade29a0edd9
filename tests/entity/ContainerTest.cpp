// Containers and the container manager: messages, locks and deletion, saved
// state, the hierarchy and its matrices, instance chains, the creation queue.
#include <cmath>

#include "platform/HavokPhysics.h"
#include "tests/entity/ContainerFixture.h"

namespace {

using ContainerTest = ContainerFixture;

// 1 (box) -> 2 (box) -> 3 (box), 2 also -> 4 (box); placed 10 apart on x.
class FamilyTest : public ContainerFixture {
 protected:
  void SetUp() override {
    ContainerFixture::SetUp();
    Serve(InstanceRecord(1, "box", {10, 0, 0}, {2}));
    Serve(InstanceRecord(2, "box", {1, 0, 0}, {4, 3}));
    Serve(InstanceRecord(3, "box", {0, 2, 0}));
    Serve(InstanceRecord(4, "box", {0, 0, 3}));
    root = FromInstance(1, 0, At(10, 0, 0));
    ASSERT_NE(root, nullptr);
    child = root->firstChild;
    ASSERT_NE(child, nullptr);
    gLog.clear();
  }
  ComponentContainer* root = nullptr;
  ComponentContainer* child = nullptr;
};

TEST_F(FamilyTest, MessagesReachComponentsTheScriptAndOnRequestEveryDescendant) {
  root->SendMsg(0, 1);
  EXPECT_EQ(LogText(), "");
  root->SendMsg(int(AtId("ping")), 0);
  EXPECT_EQ(LogText(), "msg1 mark1 script1 ");
  gLog.clear();
  root->SendMsg(int(AtId("ping")), 1);
  // Children are listed newest first: 3 was made after 4.
  EXPECT_EQ(LogText(), "msg1 mark1 script1 msg2 mark2 script2 msg3 mark3 script3 msg4 mark4 script4 ");
}

TEST_F(FamilyTest, HidingTellsEveryDescendant) {
  root->EnableRendering(0);
  EXPECT_FALSE(root->flags & CONTAINER_RENDERING);
  EXPECT_EQ(LogText(), "msg1 hidden1 script1 msg2 hidden2 script2 msg3 hidden3 script3 msg4 hidden4 script4 ");
  gLog.clear();
  root->EnableRendering(1);
  EXPECT_TRUE(root->flags & CONTAINER_RENDERING);
  EXPECT_EQ(gLog.size(), 12u);
}

TEST_F(FamilyTest, ChildrenFollowTheirParentsMatrices) {
  const V_t* p = child->firstChild->GetCompPos();  // 3: (0, 2, 0) under 2 under 1
  EXPECT_EQ(child->GetCompPos()->x, 11.0f);
  EXPECT_EQ(p->x, 11.0f);
  EXPECT_EQ(p->y, 2.0f);
  EXPECT_EQ(child->firstChild->depth, 2);
  const Mtx_t to = At(0, 0, 100);
  root->Beam(&to);
  EXPECT_EQ(root->GetCompPos()->z, 100.0f);
  EXPECT_EQ(child->GetCompPos()->z, 200.0f);  // m x its parent's new world
  EXPECT_EQ(child->local.m[12], 1.0f);        // local untouched
  // A frame makes the world matrices current from the local ones again.
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(child->GetCompPos()->z, 0.0f);
  EXPECT_EQ(child->GetCompPos()->x, 11.0f);
}

TEST_F(FamilyTest, ADetachedChildKeepsItsWorldPlacement) {
  ComponentContainer* grandchild = child->firstChild;  // 3, at (11, 2, 0)
  ASSERT_EQ(grandchild->Detach(), 0);                  // owned, but it does not delete when unlocked
  EXPECT_EQ(grandchild->parent, nullptr);
  EXPECT_EQ(grandchild->local.m[12], 11.0f);
  EXPECT_EQ(grandchild->local.m[13], 2.0f);
  EXPECT_EQ(child->firstChild->id, 4u);
  EXPECT_EQ(grandchild->locks, 0);  // the parent's lock went with it
  // A parent that goes leaves its children where they were.
  ComponentContainer* other = child->firstChild;
  child->DeleteChildren();
  EXPECT_EQ(other->parent, nullptr);
  EXPECT_EQ(other->local.m[12], 11.0f);
  EXPECT_EQ(other->local.m[14], 3.0f);
  EXPECT_FALSE(other->flags & CONTAINER_OWNED_BY_PARENT);
}

TEST_F(FamilyTest, LocksCountUpTheHierarchy) {
  ComponentContainer* grandchild = child->firstChild;
  grandchild->Lock();
  EXPECT_EQ(grandchild->cityLocks, 1);
  EXPECT_EQ(child->cityLocks, 1);
  EXPECT_EQ(root->cityLocks, 2);  // its own creation lock and the grandchild's
  EXPECT_EQ(grandchild->Release(), 0);
  EXPECT_EQ(root->cityLocks, 1);
  EXPECT_EQ(child->cityLocks, 0);
  grandchild->LockCityInst(3);
  grandchild->Detach();
  EXPECT_EQ(child->cityLocks, 0);
  EXPECT_EQ(root->cityLocks, 1);
}

TEST_F(FamilyTest, MovableReachesTheSubtree) {
  child->firstChild->EnableMovable();  // 3, followed by its sibling 4
  EXPECT_EQ(LogText(), "movable3 movable4 ");
  EXPECT_TRUE(child->firstChild->IsMovable());
  EXPECT_FALSE(child->IsMovable());
  gLog.clear();
  root->EnableMovable();
  EXPECT_TRUE(child->firstChild->IsMovable());
  EXPECT_EQ(gLog.size(), 4u);
}

TEST_F(FamilyTest, RenderDrawsRootsAndTheirChildren) {
  ComponentContainerMgr::Render();
  EXPECT_EQ(LogText(), "draw1 draw2 draw3 draw4 ");
  EXPECT_FALSE(root->flags & CONTAINER_DREW_NOTHING);
  ComponentContainer* bare = Make("bare", 9);
  EXPECT_EQ(bare->Render(1), 0);
  EXPECT_TRUE(bare->flags & CONTAINER_DREW_NOTHING);
}

TEST_F(FamilyTest, AParentDeletedTakesItsOwnedChildrenThatDeleteWhenUnlocked) {
  Serve(InstanceRecord(5, "box", {0, 0, 0}, {6}));
  Serve(InstanceRecord(6, "box", {0, 0, 0}));
  ComponentContainer* p = FromInstance(5, 1);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(ComponentContainerMgr::FindContainer(6), nullptr);
  EXPECT_EQ(p->Release(), 1);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(5), nullptr);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(6), nullptr);
}

// Moved from a parent that owned it, a child keeps only the lock of its new
// parent, and only when the new one owns it too.
TEST_F(ContainerTest, AChildMovedToAnotherParentLeavesTheOldParentsHoldBehind) {
  for (int owned : {1, 0}) {
    SCOPED_TRACE(owned ? "owned by the new parent" : "not owned by the new parent");
    const int id = 70 + 10 * owned;
    ComponentContainer* a = Make("solo", id);
    ComponentContainer* b = Make("solo", id + 1);
    ComponentContainer* c = Make("solo", id + 2);
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(a->AddChild(c, 1, 1), 1);
    ASSERT_EQ(c->Release(), 0) << "its parent holds it";
    ASSERT_EQ(b->AddChild(c, owned, 1), 1);
    EXPECT_EQ(c->locks, owned);
    EXPECT_EQ((c->flags & CONTAINER_OWNED_BY_PARENT) != 0, owned != 0);
    EXPECT_EQ(a->Release(), 1);
    ComponentContainerMgr::Update(0.1f);
    EXPECT_EQ(ComponentContainerMgr::FindContainer(id + 2) != nullptr, owned != 0) << "unheld, it goes";
    EXPECT_EQ(b->Release(), 1);
    EXPECT_EQ(ComponentContainerMgr::FindContainer(id + 2), nullptr) << "it goes with the parent that owned it";
  }
}

// The parent's hold on a child it owns is a lock of the container alone: the
// city locks of the child and its new chain are the child's own, and stay
// right once the ownership ends.
TEST_F(ContainerTest, OwningAChildTakesNoCityLockAndLosingItLeavesTheCountsRight) {
  ComponentContainer* a = Make("solo", 60);
  ComponentContainer* c = Make("solo", 61);
  ASSERT_TRUE(a && c);
  ASSERT_EQ(c->cityLocks, 1) << "its creator's lock";
  ASSERT_EQ(a->AddChild(c, 1, 1), 1);
  EXPECT_EQ(c->locks, 2);
  EXPECT_EQ(c->cityLocks, 1);
  EXPECT_EQ(a->cityLocks, 2) << "its own and its child's";
  EXPECT_EQ(c->Detach(), 0);
  EXPECT_EQ(c->locks, 1);
  EXPECT_EQ(c->cityLocks, 1);
  EXPECT_EQ(a->cityLocks, 1);
  EXPECT_EQ(c->Release(), 1);
  EXPECT_EQ(a->Release(), 1);
}

TEST_F(ContainerTest, DeletionOnReleaseOrWhenUnlockedAndDead) {
  ComponentContainer* at_once = Make("solo", 1, 1);
  EXPECT_EQ(at_once->Release(), 1);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(1), nullptr);

  ComponentContainer* kept = Make("solo", 2, 0);
  EXPECT_EQ(kept->Release(), 0);
  ComponentContainerMgr::Update(0.1f);
  ASSERT_EQ(ComponentContainerMgr::FindContainer(2), kept);  // its counter lives
  kept->SendMsg(int(AtId("die")), 0);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(2), kept);
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(2), nullptr);

  ComponentContainer* locked = Make("solo", 3, 0);  // dead but locked
  locked->SendMsg(int(AtId("die")), 0);
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(3), locked);
  // A container without components is dead.
  ComponentContainer* bare = Make("bare", 4, 0);
  EXPECT_TRUE(bare->IsDead());
  bare->Release();
  ComponentContainerMgr::Flush();
  EXPECT_EQ(ComponentContainerMgr::FindContainer(4), nullptr);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(3), locked);
}

TEST_F(ContainerTest, PersistentStateIsSavedAtDeletionAndFoundAgain) {
  ComponentContainer* c = Make("box", 77);
  EXPECT_TRUE(c->flags & CONTAINER_PERSISTENT);
  EXPECT_EQ(CounterOf(c)->state, 5u);  // no record: reset to the parameter
  c->SendMsg(int(AtId("bump")), 0);
  c->SendMsg(int(AtId("bump")), 0);
  c->Release();
  PersistenceMgr* mission = GameState::GetMissionPersistence();
  u32 size = 0;
  const void* saved = mission->Load(77, &size);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(BE_Read<u32>(saved), 7u);
  c = Make("box", 77);
  EXPECT_EQ(CounterOf(c)->state, 7u);
  c->Release();
  // Not persistent: id 0, persist 0, or an archetype that is not.
  for (ComponentContainer* other : {Make("box", 0), Make("box", 78, 1, 0), Make("solo", 79)}) {
    EXPECT_FALSE(other->flags & CONTAINER_PERSISTENT);
    other->Release();
  }
  EXPECT_EQ(HashTab_NumEntries(mission->records), 1u);
  // Forced saves and loads.
  c = Make("box", 77);
  c->SendMsg(int(AtId("bump")), 0);
  ComponentContainerMgr::ForcePersistenceSave();
  EXPECT_EQ(BE_Read<u32>(mission->Load(77)), 8u);
  c->SendMsg(int(AtId("bump")), 0);
  ComponentContainerMgr::ForcePersistenceLoad();
  EXPECT_EQ(CounterOf(c)->state, 8u);
}

TEST_F(ContainerTest, GlobalSaveStateLivesInTheGameStoreUnderTheMixedKey) {
  GameState::SetGlobalSaveID(0x100);
  ComponentContainer* c = Make("shared", 7);
  EXPECT_TRUE(c->flags & CONTAINER_GLOBAL_SAVE);
  c->SendMsg(int(AtId("bump")), 0);
  c->Release();
  EXPECT_EQ(GameState::GetMissionPersistence()->Load(7), nullptr);
  ASSERT_NE(GameState::GetGamePersistence()->Load(0x107), nullptr);
  EXPECT_EQ(BE_Read<u32>(GameState::GetGamePersistence()->Load(0x107)), 1u);
}

TEST_F(ContainerTest, ASavedRecordTooShortResetsInsteadOfReadingPastIt) {
  // Saved by an older box that had no counter: 0 bytes where 4 are wanted.
  ASSERT_NE(GameState::GetMissionPersistence()->Save(50, 0), nullptr);
  OutputCapture out;
  ComponentContainer* c = Make("box", 50);
  EXPECT_NE(out.Take().find("the saved state of 0x00000032 has 0 of its 4 bytes"), std::string::npos);
  EXPECT_EQ(CounterOf(c)->state, 5u);
}

TEST_F(ContainerTest, InstanceChainsChangeAndAddComponents) {
  ImageBuilder chain = Chain({
      {AtId("c"), 0, 0, Words({AtId("counter")})},  // the archetype's counter
      {AtId("value"), 1, 0, Words({9})},
      {AtId("extra"), 0, 0, Words({AtId("counter")})},  // a counter of its own
      {AtId("value"), 1, COMPONENTHEADER_LAST, Words({3})},
  });
  Serve(InstanceRecord(20, "box", {0, 0, 0}, {}, &chain));
  ComponentContainer* c = FromInstance(20);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->GetNumComponents(), 3u);
  auto* own = static_cast<CounterComponent*>(c->GetComponent(0));
  auto* added = static_cast<CounterComponent*>(c->GetComponent(2));
  EXPECT_EQ(own->existed, 1);
  EXPECT_EQ(own->Value(), 9u);
  EXPECT_EQ(added->existed, 0);
  EXPECT_EQ(added->Value(), 3u);
  Component* both[4];
  EXPECT_EQ(c->GetAllComponentsByType(int(AtId("counter")), both, 4), 2);
  EXPECT_EQ(both[1], added);
  // The archetype's block is shared and untouched.
  ComponentContainer* plain = Make("box", 21);
  EXPECT_EQ(CounterOf(plain)->Value(), 5u);
  EXPECT_EQ(c->GetRomInstance()->id, 20u);
}

TEST_F(ContainerTest, ABadChainLeavesTheArchetypesComponents) {
  ImageBuilder chain = Chain({{AtId("extra"), 0, 0, Words({AtId("counter")}), 200}});
  Serve(InstanceRecord(22, "box", {0, 0, 0}, {}, &chain));
  OutputCapture out;
  ComponentContainer* c = FromInstance(22);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetNumComponents(), 2u);
  EXPECT_NE(out.Take().find("bad component chain"), std::string::npos);
}

TEST_F(ContainerTest, LimitsAreRefusedWithAReport) {
  // More than 32 components: 2 from the archetype, 40 from the chain.
  std::vector<ChainRecord> records;
  for (u32 i = 0; i < 40; ++i)
    records.push_back({1000 + i, 0, u8(i == 39 ? COMPONENTHEADER_LAST : 0), Words({AtId("counter")})});
  ImageBuilder chain = Chain(records);
  Serve(InstanceRecord(30, "box", {0, 0, 0}, {}, &chain));
  {
    OutputCapture out;
    ComponentContainer* c = FromInstance(30);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetNumComponents(), u32(CONTAINER_MAX_COMPONENTS));
    EXPECT_NE(out.Take().find("has 32 components already"), std::string::npos);
  }
  // Deeper than 15.
  ComponentContainer* parent = nullptr;
  for (int depth = 0; depth <= int(CONTAINER_MAX_DEPTH); ++depth) {
    const Mtx_t at = At(0, 0, 0);
    parent = ComponentContainerMgr::CreateContainer(&at, int(AtId("solo")), 1, 100 + depth, 0, parent);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->depth, depth);
  }
  {
    OutputCapture out;
    const Mtx_t at = At(0, 0, 0);
    EXPECT_EQ(ComponentContainerMgr::CreateContainer(&at, int(AtId("solo")), 1, 200, 0, parent), nullptr);
    EXPECT_NE(out.Take().find("deeper than 15"), std::string::npos);
  }
  // More than 32 single instances: 33 archetypes.
  std::string xml = "<archetypes name=\"many\">";
  for (int i = 0; i < 33; ++i) xml += "<archetype name=\"single" + std::to_string(i) + "\"/>";
  xml += "</archetypes>";
  {
    OutputCapture quiet;
    ArchetypeMgr::ParseFile(xml.data(), int(xml.size()));
  }
  EXPECT_EQ(ComponentContainerMgr::GetSingleInstance(int(AtId("nosuch"))), nullptr);
  for (int i = 0; i < 32; ++i) {
    const int id = int(AtId(("single" + std::to_string(i)).c_str()));
    ComponentContainer* s = ComponentContainerMgr::GetSingleInstance(id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ComponentContainerMgr::GetSingleInstance(id), s);
  }
  OutputCapture out;
  EXPECT_EQ(ComponentContainerMgr::GetSingleInstance(int(AtId("single32"))), nullptr);
  EXPECT_NE(out.Take().find("32 single instances already"), std::string::npos);
}

TEST_F(ContainerTest, AContainerReleasedDuringItsOwnMessageGoesOnceDeliveryIsOver) {
  ComponentContainer* c = Make("box", 40);
  gOnCounterMessage = [](ComponentContainer* target, int msg) {
    if (u32(msg) == AtId("quit")) target->Release();
  };
  c->SendMsg(int(AtId("quit")), 1);
  // The marker after the counter and the event script still got it.
  EXPECT_EQ(LogText(), "msg40 mark40 script40 ");
  EXPECT_EQ(ComponentContainerMgr::FindContainer(40), nullptr);
}

TEST_F(ContainerTest, AQueuedChildWhoseParentGoesFirstIsMadeWithoutItWhereItWasInTheWorld) {
  Serve(InstanceRecord(62, "box", {0, 0, 0}), false);
  ComponentContainer* parent = Make("box", 63, 1, 1, At(10, 0, 0));
  ASSERT_NE(parent, nullptr);
  const Mtx_t at = At(1, 0, 0);
  ComponentContainer* made = nullptr;
  auto cb = [](void* user, ComponentContainer* c) { *static_cast<ComponentContainer**>(user) = c; };
  ComponentContainerMgr::CreateContainer(62, &at, 1, cb, &made, 0, parent);
  ASSERT_EQ(parent->Release(), 1);
  Serve(InstanceRecord(62, "box", {0, 0, 0}), true);
  ComponentContainerMgr::UpdateInternalForCreateContainer();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent, nullptr);
  EXPECT_EQ(made->depth, 0);
  EXPECT_EQ(made->GetCompPos()->x, 11.0f);
  made->Release();
}

// An instance whose record names an archetype no file defines is not made,
// which is said once, with the instance, its file and the archetype files
// read.
TEST_F(ContainerTest, AnInstanceNamingAnArchetypeNoFileDefinesIsSaidOnce) {
  const char kEmpty[] = "<archetypes name=\"none\"></archetypes>";
  ArchetypeMgr::ParseFile(kEmpty, int(sizeof kEmpty - 1), "global/scripts/none.at");
  Serve(InstanceRecord(70, "nosuch", {0, 0, 0}));
  OutputCapture out;
  EXPECT_EQ(FromInstance(70), nullptr);
  EXPECT_EQ(FromInstance(70), nullptr);
  const std::string said = out.Take();
  char line[200];
  std::snprintf(line, sizeof line,
                "_r.wii\" names the archetype 0x%08X, which none of the archetype files read "
                "(global/scripts/none.at) defines; it is not made\n",
                AtId("nosuch"));
  const size_t at = said.find("ComponentContainerMgr: instance 0x00000046 of \"inst");
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << "once: " << said;
  EXPECT_GT(said.find(line), at) << said;
}

TEST_F(ContainerTest, QueuedCreationsWaitForTheirInstance) {
  Serve(InstanceRecord(60, "box", {0, 0, 0}, {61}), false);
  Serve(InstanceRecord(61, "box", {0, 0, 0}), false);
  const Mtx_t at = At(5, 0, 0);
  ComponentContainerMgr::CreateContainer(60, &at, 0, nullptr, nullptr, 1, nullptr);
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(60), nullptr);
  Serve(InstanceRecord(60, "box", {0, 0, 0}, {61}), true);
  Serve(InstanceRecord(61, "box", {0, 0, 0}), true);
  gLog.clear();
  ComponentContainerMgr::UpdateInternalForCreateContainer();
  ComponentContainer* c = ComponentContainerMgr::FindContainer(60);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetCompPos()->x, 5.0f);
  EXPECT_EQ(LogText(), "msg60 mark60 script60 msg61 mark61 script61 ");  // "start", recursively
  EXPECT_EQ(c->locks, 0);                                                // the creation lock was dropped
  // With a callback, the callback takes the lock; a cancelled request makes nothing.
  struct Seen {
    ComponentContainer* c = nullptr;
  } seen, cancelled;
  auto cb = [](void* user, ComponentContainer* made) { static_cast<Seen*>(user)->c = made; };
  ComponentContainerMgr::CreateContainer(61, &at, 1, cb, &seen, 1, nullptr);
  ComponentContainerMgr::CreateContainer(60, &at, 1, cb, &cancelled, 1, nullptr);
  ComponentContainerMgr::CreateContainer(61, &at, 1, cb, &cancelled, 1, nullptr);
  ComponentContainerMgr::CancelStreamingContainer(&cancelled, cb);
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 1);
  ComponentContainerMgr::UpdateInternalForCreateContainer();
  ASSERT_NE(seen.c, nullptr);
  EXPECT_EQ(seen.c->locks, 1);
  EXPECT_EQ(cancelled.c, nullptr);
  // Unknown instances are not queued; a full queue ignores the rest.
  ComponentContainerMgr::CreateContainer(999, &at, 1, cb, &cancelled, 1, nullptr);
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 0);
  for (int i = 0; i < 40; ++i) ComponentContainerMgr::CreateContainer(61, &at, 1, cb, &cancelled, 1, nullptr);
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 32);
  ComponentContainerMgr::Flush();
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 0);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(60), nullptr);  // unlocked: flushed
  EXPECT_EQ(ComponentContainerMgr::FindContainer(61), seen.c);   // locked by the callback's holder
}

// A physical component's going takes its body out of the world when it is in
// it and drops the component's own reference, leaving other holders theirs.
TEST(ContainerMgrPhysical, DeletePhysicalTakesTheBodyOutAndDropsOneReference) {
  HavokPhysics::Init();
  HavokPhysics::Create(5000.0f, -9.8f);
  auto* shape = new hkpSphereShape(1.0f);
  hkpRigidBodyCinfo ci;
  ci.m_shape = shape;
  ci.m_motionType = hkpMotion::MOTION_FIXED;
  for (int inWorld : {1, 0}) {
    auto* body = new hkpRigidBody(ci);
    if (inWorld) {
      ASSERT_NE(HavokPhysics::GetWorld()->addEntity(body), nullptr);
    }
    body->addReference();  // the test's own hold
    ComponentContainerMgr::DeletePhysical(body, nullptr, inWorld);
    EXPECT_EQ(body->getWorld(), nullptr) << inWorld;
    EXPECT_EQ(body->getReferenceCount(), 1) << inWorld;
    body->removeReference();
  }
  ComponentContainerMgr::DeletePhysical(nullptr, nullptr, 1);  // nothing held: nothing to do
  shape->removeReference();
  HavokPhysics::Destroy();
  HavokPhysics::Quit();
}

}  // namespace
