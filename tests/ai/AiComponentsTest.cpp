// The AI-side component types on the NPC rig: "aicreate" spawning by its
// cell distance, its NPC's death and adoption, "aiavoid" in the spatial grid
// and "aimapcontroller" opening its portals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ai/AiAvoidComponent.h"
#include "ai/AiCreateComponent.h"
#include "ai/map/MapCellMgr.h"
#include "entity/PersistenceMgr.h"
#include "tests/ai/AiRig.h"
#include "tests/fixtures/SourceTree.h"

namespace aicomponents_test {

// Drives the AI-side components by hand through Init, PersistenceReset, Message, Update and the
// persistence calls, and reads the outcome in the spatial manager behind Ai(): its requests,
// pending removals and readers. Post gives a container at a place, Create fills a parameter block,
// MakeCreate turns the two into a component in its reset state, and Kill takes an NPC out as a
// death. The aicreate and aiavoid components built by hand go before their container is released.
// The map controller is judged by what it writes to a mission store instead.
class AiComponents : public AiRig {
 protected:
  void SetUp() override {
    AiRig::SetUp();
    // A fatal failure inside AiRig::SetUp returns from that function only, so without this check
    // the archetypes would be loaded onto a rig that never came up.
    if (HasFatalFailure()) return;
    OutputCapture quiet;
    ComponentRig_Archetypes(R"(<archetypes name="aicomponents"><archetype name="post">
      <component name="p" type="messageprobe"/></archetype></archetypes>)");
  }

  // A container at (x, 0, z) facing along its own z axis.
  static ComponentContainer* Post(float x, float z, int id = 0) {
    ComponentContainer* c = ComponentRig_Make("post", id);
    // A function that returns a value cannot use ASSERT_NE, so the failure is recorded here and
    // the null is handed to the caller.
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    // Elements 12 and 14 hold x and z of the translation. Both matrices are written so that they
    // agree without an update of the container; the rotation is left alone.
    c->local.m[12] = c->world.m[12] = x;
    c->local.m[14] = c->world.m[14] = z;
    return c;
  }
  // The block is zeroed first, so a field not named here is 0 until a test sets it. Words and
  // names go in as their ids.
  static AiCreateParams Create(u32 prio, u32 respawn = 0) {
    AiCreateParams p;
    std::memset(&p, 0, sizeof p);
    p.isActive = 1;
    p.createMessage = RigId("create");
    p.removeMessage = RigId("remove");
    p.destroyMessage = RigId("destroy");
    p.aiName = RigId("guard");
    p.person = RigId("npc");
    p.character = RigId("npcchar");
    p.prio = prio;
    p.respawn = respawn;
    return p;
  }
  // The caller owns the component and deletes it. PersistenceReset comes after Init, so what is
  // returned is ready for Update or Message.
  static AiCreateComponent* MakeCreate(ComponentContainer* c, const AiCreateParams& p) {
    auto* a = new AiCreateComponent(int(RigId("a")), c, &p);
    a->Init();
    a->PersistenceReset();
    return a;
  }
  // The flag must be set before AiRemove: it is what makes the component take the removal for a
  // death. The respawn test clears the same flag to get a plain removal.
  static void Kill(AiNpc* npc) {
    npc->mnAiFlags |= AINPC_DEATH_HANDLED;
    OutputCapture quiet;
    AiSpatialMgr::AiRemove(npc);
  }
};

// ---- aicreate ---------------------------------------------------------------------------

TEST_F(AiComponents, WordsBecomePrioritySeatAndVisionModeAndUnknownWordsGiveZero) {
  struct Case {
    const char *prio, *seat, *vision;
    int priority, seatNo, visionMode;
  };
  // An unknown priority gives 0, below the 1 of "low". An unknown seat or vision word also gives
  // 0, which is the value of "driver" and "mode_normal", so those two cannot be told from a known
  // word afterwards.
  const Case cases[] = {
      {"low", "driver", "mode_normal", 1, 0, 0},
      {"normal", "passenger_front", "mode_simplified", 2, 1, 1},
      {"critical", "passenger_back_right", "mode_sphere", 3, 2, 2},
      {"manual", "passenger_back_left", "mode_other", 4, 3, 0},
      {"urgent", "roof", "", 0, 0, 0},
  };
  ComponentContainer* c = Post(0, 0);
  for (const Case& k : cases) {
    AiCreateParams p = Create(RigId(k.prio));
    p.vehicleSeat = RigId(k.seat);
    p.visionMode = RigId(k.vision);
    // All sixteen low bits go in and 0x606 is expected back, so of these only bits 1, 2, 9 and 10
    // get through.
    p.flags = 0xFFFF;
    // Init alone translates the words, so this component is neither reset nor updated.
    AiCreateComponent a(1, c, &p);
    a.Init();
    EXPECT_EQ(a.Priority(), k.priority) << k.prio;
    EXPECT_EQ(a.Seat(), k.seatNo) << k.seat;
    EXPECT_EQ(a.VisionMode(), k.visionMode) << k.vision;
    EXPECT_EQ(a.GetCreateFlag(), 0x606u);
  }
  c->Release();
}

// Cells are 8 units wide. The far post at x = 11 * 8 + 4 = 92 stands in the middle of cell 11, the
// near one at z = 10 * 8 + 4 = 84 in the middle of cell 10, so the distance is tried on both axes.
TEST_F(AiComponents, ANormalOneSpawnsTenCellsFromTheCentreButNotEleven) {
  // The grading centre is the still camera at the origin: cell 0.
  ComponentContainer* far = Post(11 * 8 + 4, 4, int(RigId("far")));
  ComponentContainer* near = Post(4, 10 * 8 + 4, int(RigId("near")));
  AiCreateParams p = Create(RigId("normal"));
  p.aiName = 0;  // the container's name
  // The bit 0x1 must not reach the request. The areamap flag is found there although these
  // parameters do not ask for it.
  p.flags = AICREATE_CONNECT_POSITION | 0x1;
  p.visionMode = RigId("mode_sphere");
  AiCreateComponent* a = MakeCreate(far, p);
  AiCreateComponent* b = MakeCreate(near, p);
  // The far post is updated first and leaves the queue empty, so the single request found later
  // can only be the near one's.
  a->Update(1.0f / 30);
  EXPECT_EQ(a->Npc(), nullptr);
  EXPECT_EQ(Ai().mnRequests, 0);
  b->Update(1.0f / 30);
  ASSERT_NE(b->Npc(), nullptr);
  EXPECT_EQ(b->Npc()->mnNameCrc, RigId("near"));
  EXPECT_EQ(b->Npc()->mpCreateComponent, b);
  ASSERT_EQ(Ai().mnRequests, 1);
  const AiCreateRequest& r = Ai().maRequests[0];
  EXPECT_EQ(r.mpNpc, b->Npc());
  EXPECT_EQ(r.mnKind, AICREATE_AT_POSITION);
  EXPECT_EQ(r.mnPriority, 2);
  EXPECT_EQ(r.mnMode, 4);
  EXPECT_EQ(r.mnFlags, AICREATE_CONNECT_POSITION | AICREATE_CONNECT_AREAMAP);
  EXPECT_EQ(r.mnVisionMode, AINPC_VISION_SPHERE);
  EXPECT_EQ(r.mnPerson, RigId("npc"));
  EXPECT_EQ(r.mAt.mvPos.z, 84.0f);
  // Post does not turn the container, so its z axis is (0, 0, 1) and the heading is atan2(1, 0), a
  // quarter turn from the x axis.
  EXPECT_FLOAT_EQ(r.mAt.mfHeading, std::atan2(1.0f, 0.0f)) << "the container's z axis";
  // Holding its NPC it asks for no other.
  b->Update(1.0f / 30);
  EXPECT_EQ(Ai().mnRequests, 1);
  delete a;
  delete b;
  far->Release();
  near->Release();
}

// A spawn needs the component to be active and not gone. Death sets gone in both runs, while
// active stays set only with respawn, so in the second run it is gone alone that holds the next
// spawn back until the create message.
TEST_F(AiComponents, AfterItsNpcDiedItWaitsForItsCreateMessageEvenWithRespawn) {
  for (u32 respawn : {0u, 1u}) {
    SCOPED_TRACE(respawn);
    ComponentContainer* c = Post(4, 4);
    AiCreateComponent* a = MakeCreate(c, Create(RigId("normal"), respawn));
    a->Update(1.0f / 30);
    ASSERT_NE(a->Npc(), nullptr);
    Kill(a->Npc());
    EXPECT_EQ(a->Npc(), nullptr);
    EXPECT_TRUE(a->IsGone());
    EXPECT_EQ(a->IsActive(), respawn != 0);
    a->Update(1.0f / 30);
    EXPECT_EQ(a->Npc(), nullptr);
    // The first NPC was still queued when it was killed, so 0 says two things: its request left
    // the queue with it, and the update after its death added none.
    EXPECT_EQ(Ai().mnRequests, 0);
    a->Message(int(RigId("create")));
    a->Update(1.0f / 30);
    EXPECT_NE(a->Npc(), nullptr);
    EXPECT_EQ(Ai().mnRequests, 1);
    // Removed without dying, only respawn spawns it again.
    Kill(a->Npc());
    a->Message(int(RigId("create")));
    a->Update(1.0f / 30);
    AiNpc* second = a->Npc();
    ASSERT_NE(second, nullptr);
    // Kill may have marked this same pooled NPC before, so the flag is cleared explicitly to keep
    // the removal below from counting as a death.
    second->mnAiFlags &= ~AINPC_DEATH_HANDLED;
    {
      OutputCapture quiet;
      AiSpatialMgr::AiRemove(second);
    }
    EXPECT_FALSE(a->IsGone());
    a->Update(1.0f / 30);
    // Gone is clear in both runs here, so respawn decides alone: with 1 the update gives a new
    // NPC, with 0 the pointer stays null.
    EXPECT_EQ(a->Npc() != nullptr, respawn != 0);
    delete a;
    c->Release();
    OutputCapture quiet;
    // The run with respawn ends with an NPC still in the manager. It is flushed after its
    // component was deleted.
    AiManager::Flush();
  }
}

TEST_F(AiComponents, ACreateMessageAdoptsTheLivingNpcOfItsName) {
  AiNpc* living = Spawn(int(RigId("guard")), 2, {4, 0, 4});
  ASSERT_NE(living, nullptr);
  ComponentContainer* c = Post(4, 4);
  AiCreateParams p = Create(RigId("normal"));
  // Starting inactive keeps the component from spawning a guard of its own, so the NPC it holds
  // later can only come from the message.
  p.isActive = 0;
  AiCreateComponent* a = MakeCreate(c, p);
  EXPECT_EQ(a->Npc(), nullptr);
  a->Message(int(RigId("create")));
  EXPECT_EQ(a->Npc(), living);
  EXPECT_EQ(living->mpCreateComponent, a);
  // An adopted NPC counts as its own: the update finds one held and files no request.
  a->Update(1.0f / 30);
  EXPECT_EQ(Ai().mnRequests, 0);
  // The remove message lets it leave once off screen; destroy takes it now.
  a->Message(int(RigId("remove")));
  EXPECT_FALSE(a->IsActive());
  EXPECT_EQ(a->Npc(), nullptr);
  ASSERT_EQ(Ai().mnPending, 1);
  EXPECT_EQ(Ai().mpPending[0], living);
  // Pending removal is not final. The guard can still be found by its name, so a second create
  // message takes the same NPC back.
  a->Message(int(RigId("create")));
  EXPECT_EQ(a->Npc(), living);
  a->Message(int(RigId("destroy")));
  EXPECT_EQ(a->Npc(), nullptr);
  EXPECT_EQ(AiSpatialMgr::FindAi(int(RigId("guard"))), nullptr);
  delete a;
  c->Release();
}

// The sample disc's post: the guard, the sample person in the class "guard",
// at normal priority, announced by guard_created.
TEST_F(AiComponents, TheDiscsGuardPostSpawnsTheGuard) {
  const std::string text = ReadSourceFile("disc/global/scripts/guard.at");
  // An unreadable file would give empty text, and the checks below would then fail for a reason
  // that is hard to see.
  ASSERT_FALSE(text.empty());
  {
    OutputCapture quiet;
    ComponentRig_Archetypes(text.c_str());
  }
  ComponentContainer* c = ComponentRig_Make("guard_post", int(RigId("guard_post")));
  ASSERT_NE(c, nullptr);
  // The lookup goes by the type id of the class it is cast to, which is what makes the static_cast
  // valid. The component came with the container, so the test releases the container and deletes
  // nothing.
  auto* a = static_cast<AiCreateComponent*>(c->GetComponentByType(int(AiCreateComponent::TYPE_ID)));
  ASSERT_NE(a, nullptr);
  const AiCreateParams& p = a->GetParams();
  EXPECT_NE(p.isActive.get(), 0u);
  EXPECT_EQ(p.aiName.get(), RigId("guard"));
  EXPECT_EQ(p.aiClass.get(), RigId("guard"));
  EXPECT_EQ(p.person.get(), RigId("hero_person"));
  EXPECT_EQ(p.character.get(), RigId("hero"));
  EXPECT_EQ(p.animTable.get(), RigId("hero_moves"));
  EXPECT_EQ(p.creationCb.get(), RigId("guard_created"));
  EXPECT_EQ(p.respawn.get(), 0u);
  EXPECT_EQ(a->Priority(), 2) << "normal";
  c->Release();
}

TEST_F(AiComponents, ItsRecordKeepsGoneAndRestoresSpawningOnlyWithRespawn) {
  ComponentContainer* c = Post(4, 4);
  AiCreateComponent* a = MakeCreate(c, Create(RigId("normal"), 1));
  a->Update(1.0f / 30);
  Kill(a->Npc());
  // In the record byte 0 carries active, byte 1 is spare and byte 2 carries gone. PersistenceSave
  // returns the address just past what it wrote, so comparing with saved + 4 checks the length
  // too.
  u8 saved[4];
  EXPECT_EQ(a->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(saved[0], 1);
  EXPECT_EQ(saved[2], 1);
  // The reset clears gone first; otherwise the check after the load could pass on what was left
  // over from the death.
  a->PersistenceReset();
  EXPECT_TRUE(a->IsActive());
  EXPECT_FALSE(a->IsGone());
  a->PersistenceLoad(saved);
  EXPECT_TRUE(a->IsGone());
  a->Update(1.0f / 30);
  EXPECT_EQ(a->Npc(), nullptr) << "gone survives a load";
  const u8 off[4] = {0, 7, 0, 0};
  // PersistenceLoad takes a pointer to non-const, hence the cast. The array is const, so this
  // holds only while loading does no more than read it.
  a->PersistenceLoad(const_cast<u8*>(off));
  EXPECT_FALSE(a->IsActive());
  a->PersistenceSave(saved);
  EXPECT_EQ(saved[1], 7) << "the spare byte";
  const u8 on[4] = {1, 0, 0, 0};
  a->PersistenceLoad(const_cast<u8*>(on));
  EXPECT_TRUE(a->IsActive());
  delete a;
  c->Release();
}

// The NPC outlives its component here. The destructor has to clear the NPC's back pointer, or the
// removal that follows would report to a deleted object.
TEST_F(AiComponents, ADeletedComponentIsNotToldOfItsNpcLeaving) {
  ComponentContainer* c = Post(4, 4);
  AiCreateComponent* a = MakeCreate(c, Create(RigId("normal")));
  a->Update(1.0f / 30);
  AiNpc* npc = a->Npc();
  ASSERT_NE(npc, nullptr);
  delete a;
  EXPECT_EQ(npc->mpCreateComponent, nullptr);
  Kill(npc);
  c->Release();
}

// ---- aiavoid ----------------------------------------------------------------------------

TEST_F(AiComponents, AStaticObstacleIsRegisteredOnceAndAMovableOneFollowsItsCell) {
  for (bool movable : {false, true}) {
    SCOPED_TRACE(movable);
    ComponentContainer* c = Post(4, 4);
    // The container is made movable before the component is built and started; the reader's MOVES
    // flag is expected to reflect that.
    if (movable) c->EnableMovable();
    AiAvoidParams p;
    p.isActive = 1;
    p.startMessage = RigId("start");
    p.stopMessage = RigId("stop");
    p.radius = 1.5f;
    auto* a = new AiAvoidComponent(1, c, &p);
    a->Init();
    a->PersistenceReset();
    // With isActive 1 the component is already active after its reset, so this start message is a
    // repeat and must not put a second reader in the grid.
    a->Message(int(RigId("start")));
    ASSERT_EQ(Ai().mnReaders, 1);
    AiAvoidReader* r = a->Reader();
    EXPECT_EQ(Ai().mpReaders[0], r);
    EXPECT_EQ(r->mnType, SPATIALREADER_AVOID);
    EXPECT_EQ(r->GetRadius(), 1.5f);
    EXPECT_EQ(r->GetVelocity()->x, 0.0f);
    EXPECT_EQ((r->mnFlags & SPATIALREADER_MOVES) != 0, movable);
    EXPECT_EQ(r->mnCellX, 0);
    // With cells 8 wide, x = 20 lies in cell 2 and x = 28 in cell 3. The movable obstacle's reader
    // follows after one frame each time, the static one keeps the cell 0 it was registered in.
    c->world.m[12] = 20;
    Frame();
    EXPECT_EQ(r->mnCellX, movable ? 2 : 0);
    c->world.m[12] = 28;
    Frame();
    EXPECT_EQ(r->mnCellX, movable ? 3 : 0);
    a->Message(int(RigId("stop")));
    EXPECT_EQ(Ai().mnReaders, 0);
    EXPECT_FALSE(a->IsActive());
    // Started again so that the deletion has a registered reader to take out of the grid.
    a->Message(int(RigId("start")));
    delete a;
    EXPECT_EQ(Ai().mnReaders, 0) << "deleted, it leaves the grid";
    c->Release();
  }
}

// ---- aimapcontroller --------------------------------------------------------------------

TEST_F(AiComponents, TheActivateMessageTwiceOpensThePortalsOnce) {
  // Static, because the lambda given to SetMissionStore captures nothing and can still reach a
  // variable of static storage.
  static PersistenceMgr* store = nullptr;
  store = new PersistenceMgr(nullptr);
  MapCellMgr::SetMissionStore([] { return store; });
  // Gives -1 where nothing usable is stored, so a portal never recorded is told from one recorded
  // as closed (0) or open (1). The word is stored big-endian and copied out, which asks nothing of
  // its alignment.
  auto recorded = [](const char* portal) {
    u32 size = 0;
    const void* data = store->Load(RigId(portal), &size);
    if (!data || size < 4) return -1;
    be_u32 w;
    std::memcpy(&w, data, 4);
    return int(w.get());
  };
  auto set = [](const char* portal, u32 open) {
    be_u32 w;
    w = open;
    std::memcpy(store->Save(RigId(portal), 4), &w, 4);
  };
  // The list lives on the game's heaps, where the block's pointers reach.
  auto* list = static_cast<be_u32*>(_Mem_Alloc(3 * sizeof(be_u32)));
  ASSERT_NE(list, nullptr);
  // The list is a count followed by that many portal ids: 2, then door_a and door_b, three words
  // in all.
  list[0] = 2;
  list[1] = RigId("door_a");
  list[2] = RigId("door_b");
  AiMapCtrlParams p;
  p.isActive = 0;
  p.activateMessage = RigId("open");
  p.deactivateMessage = RigId("close");
  p.linkList = reinterpret_cast<const ComponentListHeader*>(list);
  ComponentContainer* c = Post(0, 0);
  AiMapCtrlComponent m(1, c, &p);
  m.Init();
  EXPECT_TRUE(m.IsActive()) << "taken as open until closed";
  // The reset takes isActive 0 from the block and writes it through: both doors then read 0, not
  // the -1 of an absent record.
  m.PersistenceReset();
  EXPECT_FALSE(m.IsActive());
  EXPECT_EQ(recorded("door_a"), 0);
  EXPECT_EQ(recorded("door_b"), 0);
  m.Message(int(RigId("open")));
  EXPECT_EQ(recorded("door_a"), 1);
  EXPECT_EQ(recorded("door_b"), 1);
  // Closed behind its back, the second message sees it open and does nothing.
  set("door_a", 0);
  m.Message(int(RigId("open")));
  EXPECT_EQ(recorded("door_a"), 0);
  // The record is taken while the controller counts itself open, in byte 3, even though door_a was
  // just set to 0 behind it.
  u8 saved[4];
  m.PersistenceSave(saved);
  EXPECT_EQ(saved[3], 1);
  m.Message(int(RigId("close")));
  EXPECT_EQ(recorded("door_b"), 0);
  // Loading acts on the portals as well as on the state: door_b, closed a moment ago, is recorded
  // as open again.
  m.PersistenceLoad(saved);
  EXPECT_EQ(recorded("door_b"), 1);
  // The getter is taken away before the store is deleted, so the map cells are not left with a way
  // to a dead object.
  MapCellMgr::SetMissionStore(nullptr);
  delete store;
  store = nullptr;
  Mem_Free(list);
  c->Release();
}

}  // namespace aicomponents_test
