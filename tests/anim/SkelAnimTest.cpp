/*
 * Checks how keyframe tracks report size and key times, and how a two-part skeletal animation
 * links tracks and derives its play interval. Records are built as byte images and copied into the
 * game's heap by InHeap. The setters then link the tracks into the animation by address, and each
 * test frees its own blocks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "anim/SkelAnim.h"
#include "core/Mem.h"
#include "tests/anim/TrackBuilders.h"
#include "tests/data/RecordBuilders.h"

namespace {

// Frame-numbered rotation keys: the time is byte 7 of each key times 160.
ImageBuilder FrameTrack(const std::vector<u8>& frames) {
  ImageBuilder b;
  // An 8-byte header whose second byte gives the words per key: 2, so 8 bytes a key.
  b.U8(16).U8(2).U8(0x20).U8(0).U16(u16(frames.size())).U16(0);
  for (u8 f : frames) b.Zeros(7).U8(f);
  return b;
}

TEST(AnimTrack, KeyTimesAndPreparingOnce) {
  auto* frames = InHeap<AnimTrack>(FrameTrack({2, 30}));
  EXPECT_EQ(AnimTrack_Sizeof(frames), 8u + 2 * 8);
  EXPECT_EQ(AnimTrack_KeyTime(frames, 0), 320.0f);
  EXPECT_EQ(AnimTrack_KeyTime(frames, 1), 4800.0f);
  AnimTrack_Prepare(frames, 0.0f, 0.0f);
  // Flags are compared only after both calls, so a second preparation that changed them would
  // show.
  AnimTrack_Prepare(frames, 1.0f, 2.0f);
  EXPECT_EQ(frames->flags, ANIMTRACK_PREPARED | ANIMTRACK_WRITEBACK);
  Mem_Free(frames);
}

TEST(SkelAnim, IntervalSpansEveryLinkedTrack) {
  auto* a = InHeap<AnimTrack>(TrackRecord({-40, 100}));
  auto* b = InHeap<AnimTrack>(FrameTrack({1, 3}));
  auto* note = InHeap<AnimTrack>(TrackRecord({-500, 9000}, 10, 3));
  auto* sa = InHeap<SkelAnim>(SkelAnimRecord(0xFFFFFFFF, {{0, 1, 2}, {3, 0xFFFFFFFF, 5}}));
  EXPECT_EQ(SkelAnim_NumAnims(sa), 2);
  EXPECT_EQ(SkelAnim_Sizeof(sa), 216u + 24);
  EXPECT_EQ(SkelAnim_NotetrackOffset(sa), -1);
  EXPECT_EQ(SkelAnim_RotAnimOffset(sa, 1), -1);
  EXPECT_EQ(SkelAnim_ScaleAnimOffset(sa, 1), 5);
  // References that are not yet addresses read as no track.
  EXPECT_EQ(SkelAnim_PosAnim(sa, 1), nullptr);

  // With no track linked the interval stays inverted, start above end, so the times of any track
  // can replace both.
  SkelAnim_UpdateInterval(sa);
  EXPECT_EQ(f32(sa->startTime), 10000000.0f);
  EXPECT_EQ(f32(sa->endTime), -10000000.0f);

  SkelAnim_SetNotetrack(sa, note);
  SkelAnim_SetPosAnim(sa, 0, a);
  SkelAnim_SetRotAnim(sa, 0, nullptr);
  SkelAnim_SetScaleAnim(sa, 0, nullptr);
  SkelAnim_SetPosAnim(sa, 1, nullptr);
  SkelAnim_SetRotAnim(sa, 1, b);
  SkelAnim_SetScaleAnim(sa, 1, nullptr);
  EXPECT_EQ(SkelAnim_Notetrack(sa), note);
  EXPECT_EQ(SkelAnim_RotAnim(sa, 1), b);
  EXPECT_EQ(SkelAnim_RotAnim(sa, 0), nullptr);
  // Track a spans -40 to 100 and b spans 1 x 160 to 3 x 160, so the union is -40 to 480.
  SkelAnim_UpdateInterval(sa);
  EXPECT_EQ(f32(sa->startTime), -40.0f);  // the note track does not count
  EXPECT_EQ(f32(sa->endTime), 480.0f);
  for (void* p : {static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(note), static_cast<void*>(sa)})
    Mem_Free(p);
}

}  // namespace
