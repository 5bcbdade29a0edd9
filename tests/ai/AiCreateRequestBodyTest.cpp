// Create requests over real bodies and streamed markers: a request waits for
// its marker, reads it once and gives the entry back; the body it makes is
// bound to the NPC until the NPC goes.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/AiDesc.h"
#include "tests/ai/AiRig.h"
#include "tests/fixtures/PropInstances.h"

namespace aicreaterequestbody_test {

// Runs create requests that name a streamed marker instead of a position, down to a real body
// taken from its manager. The fixture serves one marker and holds its own reference to the stream
// entry, so the entry's count tells what a request takes and gives back: 2 while it waits, 1
// afterwards. QueueAtMarker files the request, Frame advances the AI, and nothing is read until a
// test calls PropInstanceStream::Pump.
constexpr u32 kMarker = 500;

class AiMarkerRequests : public AiRig {
 protected:
  void SetUp() override {
    AiRig::SetUp();
    if (HasFatalFailure()) return;
    stream_.Serve(PropInstance(kMarker, 0, {4, 0, 12}, {0, 0, 0, 1}, {}));
    stream_.Start();
    // A copy is changed, as the defaults are shared. Turn animations are switched on so that the
    // body's PSF_ALLOW_TURNING_ANIMS can be checked.
    cls_ = *AiClassDesc_Defaults();
    cls_.useTurnAnimations = 1;
    // The test's own reference, taken before anything streams: the marker
    // stays unread until the test pumps the streams.
    held_ = RomInstanceStr::Create(int(kMarker), 0, 0);
    ASSERT_NE(held_, nullptr);
    ASSERT_EQ(held_->RomInstance(), nullptr);
  }
  // Requests are flushed first so they give back their references while the entry is still held.
  // The fixture's own reference follows, then the rig, and last the stream that served them.
  void TearDown() override {
    {
      OutputCapture quiet;
      AiManager::Flush();
    }
    if (held_) held_->Delete(0);
    AiRig::TearDown();
    stream_.Stop();
  }
  AiNpc* QueueAtMarker(int name) {
    AiNpc* npc = AiSpatialMgr::AiAlloc(name, 4);
    EXPECT_NE(npc, nullptr);
    if (npc)
      AiSpatialMgr::AiCreateRequestNormal(npc, &cls_, int(RigId("npc")), int(RigId("npcchar")), 0, 0, 0, 0, nullptr,
                                          nullptr, nullptr, nullptr, 2, 4, AICREATE_CONNECT_POSITION, 0, int(kMarker));
    return npc;
  }

  PropInstanceStream stream_;
  RomInstanceStr* held_ = nullptr;
  AiClassDesc cls_{};
};

TEST_F(AiMarkerRequests, AnUnreadMarkerKeepsItsRequestQueuedWithOneEntryUntilRead) {
  AiNpc* npc = QueueAtMarker(1);
  Frame();
  ASSERT_EQ(Ai().mnRequests, 1);
  RomInstanceStr* entry = Ai().maRequests[0].mpMarker;
  EXPECT_EQ(entry, held_);
  // Asking for the same marker found the existing entry and added a reference to it: one is the
  // fixture's, one the request's.
  EXPECT_EQ(held_->references, 2);
  Frame();
  Frame();
  EXPECT_EQ(Ai().maRequests[0].mpMarker, entry) << "tried again, not made again";
  EXPECT_EQ(held_->references, 2);

  PropInstanceStream::Pump();
  ASSERT_NE(held_->RomInstance(), nullptr);
  Frame();
  EXPECT_EQ(Ai().mnRequests, 1) << "an odd frame tries nothing";
  Frame();
  ASSERT_EQ(Ai().mnRequests, 0);
  ASSERT_TRUE(Listed(Ai().mpActive, Ai().mnActive, npc));
  EXPECT_EQ(held_->references, 1) << "read and given back";

  PersonSim* body = npc->mpPerson;
  ASSERT_NE(body, nullptr);
  EXPECT_NEAR(body->mvPos.x, 4, 1e-4);
  EXPECT_NEAR(body->mvPos.z, 12, 1e-4);
  // The marker's rotation is the identity, so its z axis is (0, 0, 1) and the heading is atan2(1,
  // 0), about 1.5708.
  EXPECT_NEAR(npc->mVars.mfHomeHeading, std::atan2(1.0f, 0.0f), 1e-6) << "the marker's z axis";
  EXPECT_EQ(body->mpAiReader, npc);
  EXPECT_EQ(body->mpOwner, npc);
  EXPECT_EQ(body->mpMoveConstraintCB, &AiNpc::PersonSimConstraintCB);
  EXPECT_TRUE(body->TstFlag(PSF_GROUND_OVERRIDE));
  EXPECT_FALSE(body->TstFlag(PSF_RAYCAST_ENABLED));
  EXPECT_TRUE(body->TstFlag(PSF_ALLOW_TURNING_ANIMS));
  EXPECT_EQ(body->mnUseCount, 2) << "the manager's and the NPC's";
  EXPECT_EQ(Bodies().manUsed[1], 1);

  // The body belongs to its manager, so it can still be read after the NPC is gone. Its reader,
  // owner and constraint must be cleared, or it would go on pointing at a freed NPC.
  AiSpatialMgr::AiRemove(npc);
  EXPECT_EQ(body->mpAiReader, nullptr);
  EXPECT_EQ(body->mpOwner, nullptr);
  EXPECT_EQ(body->mpMoveConstraintCB, nullptr);
  EXPECT_EQ(Bodies().manUsed[1], 0) << "back to its manager";
}

TEST_F(AiMarkerRequests, ARequestDroppedBeforeItsMarkerWasReadGivesTheEntryBack) {
  AiNpc* npc = QueueAtMarker(1);
  Frame();
  ASSERT_EQ(held_->references, 2);
  // The streams are never pumped here, so the reference has to come back through the removal and
  // not through a successful read.
  AiSpatialMgr::AiRemove(npc);
  EXPECT_EQ(Ai().mnRequests, 0);
  EXPECT_EQ(held_->references, 1);
  EXPECT_EQ(Ai().mnFree, AiSpatialMgr::NPCS);
}

}  // namespace aicreaterequestbody_test
