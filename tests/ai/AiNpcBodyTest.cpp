// NPCs on real bodies: what the spatial manager reads of them, and the bodies
// going back to their manager as the NPCs leave.
#include <gtest/gtest.h>

#include "tests/ai/AiRig.h"

namespace ainpcbody_test {

// Adds nothing to the shared rig, whose NPCs stand on real person bodies from a body manager; the
// separate name only groups these tests.
class AiNpcBodies : public AiRig {};

TEST_F(AiNpcBodies, MarkedNpcsLeaveUnseenOneEverySecondFrameAndTheFallenWithThem) {
  AiNpc* a = Spawn(1, 2, {4, 0, 4});
  AiNpc* b = Spawn(2, 2, {5, 0, 6});
  AiNpc* c = Spawn(3, 2, {6, 0, 2});
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetPosition(), &a->mpPerson->mvPos);
  EXPECT_EQ(Bodies().manUsed[1], 3);
  a->mpPerson->SetFlag(PSF_CULLED);
  b->mpPerson->SetFlag(PSF_CULLED);
  AiSpatialMgr::AiRemoveRequest(a);
  AiSpatialMgr::AiRemoveRequest(b);

  // The fourth frame brings 2 s, which is not over the limit. The sixth drops one marked NPC, the
  // seventh none although the other is overdue too, and the eighth drops that one.
  for (int frame = 0; frame < 5; ++frame) Frame(0.5f);
  EXPECT_EQ(Ai().mnActive, 3) << "2 s off screen is not yet more than 2 s";
  Frame(0.5f);
  EXPECT_EQ(Ai().mnActive, 2);
  EXPECT_EQ(Bodies().manUsed[1], 2);
  Frame(0.5f);
  EXPECT_EQ(Ai().mnActive, 2);
  Frame(0.5f);
  EXPECT_EQ(Ai().mnActive, 1);
  EXPECT_TRUE(Listed(Ai().mpActive, Ai().mnActive, c));

  // Falling below the world needs no removal request and no time off screen: a single frame takes
  // c out.
  c->mpPerson->mvPos.y = -1001;
  Frame();
  EXPECT_EQ(Ai().mnActive, 0);
  EXPECT_EQ(Bodies().manUsed[1], 0);
  EXPECT_EQ(Ai().mnFree, AiSpatialMgr::NPCS);
}

TEST_F(AiNpcBodies, AFullPoolGivesUpItsFrozenLowPriorityNpcFirst) {
  AiNpc* npcs[AiSpatialMgr::NPCS];
  for (int i = 0; i < AiSpatialMgr::NPCS; ++i) {
    npcs[i] = Spawn(i + 1, 3, {4, 0, 4});
    ASSERT_NE(npcs[i], nullptr) << i;
  }
  Frame();
  // With no NPC frozen there is nothing to give up, so a full pool answers null.
  EXPECT_EQ(AiSpatialMgr::AiAlloc(100, 2), nullptr);
  EXPECT_EQ(Ai().mnActive, AiSpatialMgr::NPCS);

  // Priority 1 freezes beyond 6 cells: this one stands 8 cells out.
  npcs[7]->mnPrio = 1;
  npcs[7]->mpPerson->mvPos.x = 68;
  Frame();
  ASSERT_TRUE(Listed(Ai().mpFrozen, Ai().mnFrozen, npcs[7]));
  EXPECT_EQ(AiSpatialMgr::AiAlloc(100, 2), npcs[7]);
  EXPECT_EQ(npcs[7]->mpPerson, nullptr);
  EXPECT_EQ(Bodies().manUsed[1], AiSpatialMgr::NPCS - 1);
  // Ids are the index plus one, so npcs[7] was 8 and its untouched neighbour is 9.
  EXPECT_EQ(AiSpatialMgr::FindAi(8), nullptr);
  EXPECT_EQ(AiSpatialMgr::FindAi(9), npcs[8]);
}

}  // namespace ainpcbody_test
