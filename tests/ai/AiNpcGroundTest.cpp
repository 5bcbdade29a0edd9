// The brain keeping its body on the map: binding a body, joining the map or a
// flat ground, following sectors on their clocks, the forced ray cast, the
// move constraint and turning toward the target heading.
#include <gtest/gtest.h>

#include "ai/AiDesc.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "ai/map/MapArea.h"
#include "tests/ai/AiMapBuilder.h"
#include "tests/ai/FakeBodies.h"
#include "tests/fixtures/OutputCapture.h"

namespace ainpcground_test {

using namespace aimap;
using namespace fakebodies;

// Also the id of the cell's sector 0: a sector id is the cell id with the sector's index in the
// low bits, so kCell | 1 is sector 1.
constexpr u32 kCell = 0x10000;

// Sector 0 at floor 0 over [0, 4] x [0, 4], sector 1 at floor 1 over [4, 8] x
// [0, 4], joined by an open portal at x = 4.
class AiNpcGround : public Stage {
 protected:
  void SetUp() override {
    Stage::SetUp();
    AiMapBakeCell a = Cell(kCell, {-5, -5, -5}, {20, 10, 10});
    a.sectors = {Square(0, 0, 4, 4), Square(4, 0, 8, 4, 1)};
    a.portals = {Portal(0, 1, {4, 0, 0}, {4, 0, 4})};
    Start({a});
    MapCellMgr::SetStartCellID(kCell);
    Step(2);
    ASSERT_NE(MapCellMgr::GetCellArea(kCell), nullptr);
    AiServices_Set(&kFakeServices);
    ResetFakes();
    body_.pos = {2, 0, 2};
    npc_ = new AiNpc;
    OutputCapture quiet;
    // The fake services are in place by now, since binding acts on the body through them. The 1
    // asks for a body that starts invisible; binding again with 0 gives alpha 1.
    npc_->PersonUse(AsBody(&body_), 1);
  }
  // The pools are checked while the NPC is alive, because the check is handed it. The NPC goes
  // before the services are withdrawn, and the map stage goes last.
  void TearDown() override {
    EXPECT_TRUE(AiSpatialMgr_CheckPools(&npc_, 1)) << "the AI's pools";
    {
      OutputCapture quiet;
      delete npc_;
    }
    AiServices_Set(nullptr);
    Stage::TearDown();
  }
  // ms of the NPC's clock, then one brain update.
  void Frame(u32 ms, float dt = 0.1f) {
    // The clock and dt are separate: mnClock gates the sector test and the ray cast, dt sizes the
    // turning step. A test can therefore let seconds pass on the clock with a small step.
    OutputCapture quiet;
    npc_->mnClock += ms;
    npc_->Update(0, dt);
  }

  FakeBody body_;
  AiNpc* npc_ = nullptr;
};

TEST_F(AiNpcGround, BindingABodyHandsItToTheNpc) {
  EXPECT_EQ(body_.reader, npc_);
  EXPECT_EQ(body_.owner, npc_);
  EXPECT_EQ(body_.constraint, &AiNpc::PersonSimConstraintCB);
  EXPECT_EQ(body_.alpha, 0) << "asked to start invisible";
  EXPECT_EQ(npc_->mVars.mpPerson, AsBody(&body_));
  EXPECT_TRUE(npc_->mnAiFlags & AINPC_FORCE_UPDATE) << "goals at the first update";

  struct Case {
    u32 headingOverride;
    f32 turnRate, target;
  } cases[] = {{0, 3.14159274f, 0.75f}, {1, 2.0f, -1.0f}};
  // Without the override, binding resets the turn rate to pi and takes the target heading from the
  // body's angle, 0.75. With it, the 2.0 and -1.0 set beforehand survive.
  for (const Case& c : cases) {
    npc_->mVars.mnHeadingOverride = c.headingOverride;
    npc_->mVars.mfTurnRate = 2.0f;
    npc_->mVars.mfTargetHeading = -1.0f;
    body_.angle = 0.75f;
    OutputCapture quiet;
    npc_->PersonUse(AsBody(&body_), 0);
    EXPECT_EQ(npc_->mVars.mfTurnRate, c.turnRate) << c.headingOverride;
    EXPECT_EQ(npc_->mVars.mfTargetHeading, c.target) << c.headingOverride;
    EXPECT_EQ(body_.alpha, 1);
  }
}

TEST_F(AiNpcGround, AClassGivesTurnAnimationsGoalsAndEnemyFactions) {
  AiClassDesc cls = *AiClassDesc_Defaults();
  cls.useTurnAnimations = 1;
  cls.enemiesFaction = 0x08000000;
  cls.enemiesObjects = 0x1;
  cls.goalFunction = 0x1234;
  cls.goalInit = 0x5678;
  {
    OutputCapture quiet;  // no trigger manager, so no listener
    npc_->CreateClass(&cls);
  }
  EXPECT_EQ(npc_->mVars.mpAiClass, &cls);
  EXPECT_TRUE(body_.turnAnims);
  EXPECT_EQ(npc_->mnEnemyMask, 0x08000000u) << "factions only: a person's group is no object";
  EXPECT_EQ(npc_->mGoals.mnGoalFunction, 0x1234u);
  EXPECT_EQ(npc_->mGoals.mnInitFunction, 0x5678u);
}

TEST_F(AiNpcGround, TheNpcJoinsTheMapOrAFlatGroundThroughItsHome) {
  npc_->mVars.mvHomePos = {30, 2.5f, 30};
  const struct {
    V_t at;
    bool connect;
    unsigned sector;
    f32 d;
  } cases[] = {
      {{2, 0, 2}, true, kCell, 0},
      {{6, 1, 2}, true, kCell | 1, 1},
      {{30, 0, 30}, true, MAPAREA_NO_SECTOR, 2.5f},
      {{2, 0, 2}, false, MAPAREA_NO_SECTOR, 2.5f},
  };
  // Off the map the plane goes through the home's height, 2.5, and not through the position's own
  // 0. The last case stands on sector 0 and still gets no sector, as connecting to a position does
  // not consult the map.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << (c.connect ? " on the map" : " on a position"));
    if (c.connect)
      npc_->ConnectToAreaMap(&c.at);
    else
      npc_->ConnectToPosition(&c.at);
    EXPECT_EQ(npc_->mnSector, c.sector);
    EXPECT_EQ(npc_->mGndPlane.normal.y, 1);
    EXPECT_EQ(npc_->mGndPlane.d, c.d);
    EXPECT_EQ(npc_->mVars.mnSector, c.sector) << "the blackboard shares it";
    EXPECT_EQ(npc_->mVars.mfGroundD, c.d);
  }
}

TEST_F(AiNpcGround, SectorsAreFollowedOnTheirClockUnlessTheRayCastIsForced) {
  npc_->ConnectToAreaMap(&body_.pos);
  npc_->mnClock = 0;
  Frame(100);
  EXPECT_EQ(body_.groundSets, 1);
  // The body is stood 0.03 above the floor of its sector: 0.03 here on floor 0, 1.03 later on
  // floor 1.
  EXPECT_FLOAT_EQ(body_.groundHeight, 0.03f);
  EXPECT_EQ(body_.rayCasts, 0) << "4000 ms not yet passed";

  // The clock reads 150 and then 170. The sector test comes due at 170, so its 167 ms are counted
  // from 0 and not from the frame at 100.
  body_.pos = {6, 1, 2};
  Frame(50);
  EXPECT_EQ(npc_->mnSector, kCell) << "under 167 ms since the last test";
  Frame(20);
  EXPECT_EQ(npc_->mnSector, kCell | 1);
  EXPECT_FLOAT_EQ(body_.groundHeight, 1.03f);

  body_.state = 4;  // jumping: neither sector nor probe
  body_.pos = {2, 0, 2};
  // The clock is now at 4170 and both tests are overdue. The jump postpones them without
  // restarting their clocks, so a single millisecond after landing runs both.
  Frame(4000);
  EXPECT_EQ(npc_->mnSector, kCell | 1);
  EXPECT_EQ(body_.rayCasts, 0);
  body_.state = 0;
  Frame(1);
  EXPECT_EQ(npc_->mnSector, kCell);
  EXPECT_EQ(body_.rayCasts, 1);

  npc_->mnAiFlags |= AINPC_FORCE_RAYCAST;
  const int sets = body_.groundSets;
  body_.pos = {6, 1, 2};
  // Both clocks are overdue and the body stands in sector 1, yet the forced ray cast holds back
  // the sector test, the ground height and the brain's own probe alike.
  Frame(5000);
  EXPECT_EQ(npc_->mnSector, kCell);
  EXPECT_EQ(body_.groundSets, sets);
  EXPECT_EQ(body_.rayCasts, 1);

  // A never-physical NPC keeps its sector but still probes and stands on it.
  npc_->mnAiFlags = AINPC_NEVER_PHYSICAL;
  // The flags were assigned, not added to, so the forced ray cast is gone as well. The body is
  // still at x = 6 while the sector stays 0.
  Frame(5000);
  EXPECT_EQ(npc_->mnSector, kCell);
  EXPECT_EQ(body_.rayCasts, 2);
  EXPECT_EQ(body_.groundSets, sets + 1);
}

TEST_F(AiNpcGround, LeavingACutsceneFindsTheSectorItWasLeftIn) {
  npc_->ConnectToAreaMap(&body_.pos);
  const V_t mark{6, 1, 2};
  // Entering puts the body on the mark in sector 1 while the NPC was last joined to sector 0, so
  // leaving has to look the sector up again.
  npc_->EnterCutsceneMode(&mark, 0, 1);
  npc_->ExitCutsceneMode(&mark, 0, 0);
  EXPECT_EQ(npc_->mnSector, kCell | 1);
  EXPECT_EQ(npc_->mGndPlane.d, 1);
}

TEST_F(AiNpcGround, TheMoveConstraintKeepsTheBodyOnReachableSectors) {
  npc_->ConnectToAreaMap(&body_.pos);
  const V_t inside{3, 0, 3}, next{6, 1, 2}, beyond{2, 0, 8};
  // The callback gets the body and the wanted position, and returns the share of the move that is
  // allowed, 1 being all of it. The path to beyond runs from z = 2 to z = 8 and meets the room's
  // side at z = 4, so it is cut short.
  EXPECT_EQ(AiNpc::PersonSimConstraintCB(AsBody(&body_), &inside), 1.0f);
  EXPECT_EQ(AiNpc::PersonSimConstraintCB(AsBody(&body_), &next), 1.0f) << "through the portal";
  const float part = AiNpc::PersonSimConstraintCB(AsBody(&body_), &beyond);
  EXPECT_GT(part, 0.0f);
  EXPECT_LT(part, 1.0f);
  EXPECT_FLOAT_EQ(part, MapArea_PositionOnSectorSide(kCell, &body_.pos, &beyond));
}

TEST_F(AiNpcGround, TheBodyTurnsTowardTheTargetHeading) {
  // A gradual turn covers rate * dt of the remaining difference, at most all of it. From 3.0 to
  // -3.0 the short way is 0.2831853; times 0.3141593 that is 0.0889653, giving 3.0889653. From
  // 3.13 the sum is 3.1781246, and taking off a full turn gives -3.1050607.
  const struct {
    bool gradual;
    f32 from, target, dt, want;
    int snap;
  } cases[] = {
      {false, 0.5f, -2.0f, 0.1f, -2.0f, 1},
      {true, 0, 1.0f, 0.1f, 0.314159274f, 0},
      {true, 0, 1.0f, 1.0f, 1.0f, 0},              // never past the target
      {true, 3.0f, -3.0f, 0.1f, 3.0889653f, 0},    // the short way, over the half turn
      {true, 3.13f, -3.0f, 0.1f, -3.1050607f, 0},  // a step past the half turn comes back into it
  };
  for (const auto& c : cases) {
    // Without the gradual flag the body is put on the target heading in one update and told to
    // snap, whatever dt is.
    npc_->mVars.mnSteerFlags = c.gradual ? AISTEER_TURN_GRADUALLY : 0;
    npc_->mVars.mfTurnRate = 3.14159274f;
    npc_->mVars.mfTargetHeading = c.target;
    body_.angle = c.from;
    Frame(10, c.dt);
    EXPECT_NEAR(body_.angle, c.want, 1e-5) << c.from << " to " << c.target;
    EXPECT_EQ(body_.snap, c.snap);
  }
}

}  // namespace ainpcground_test
