// Character animation playback: the request ring, arrivals, cross-fades,
// play speed, the mask override, the additive animation, the locked pose and
// the frame's drawing state.
#include <gtest/gtest.h>

#include "anim/SkelAnim.h"
#include "render/Mesh3dData.h"
#include "tests/anim/CharacterRig.h"

namespace character_anim_test {

namespace {

// Drives one character's playback by queuing requests with PlayAnim, SyncAnim or the override
// calls, then running Update and reading the request ring and the animation tree. A queued request
// takes effect in a later Update, so the tests call Play or Explicit first and Step second, often
// with a step of zero to apply the request without moving time. The fixture's Actor gives a common
// start, idle already playing. The Started callback records arrivals in two globals that SetUp
// clears before each test. Moves are looked up by name in the animation table, and a name it lacks
// gives -1.
int Move(const char* name) {
  for (int i = 0; i < ANIMTABLE_MOVES; ++i)
    if (std::strcmp(AnimTable::mazMoves[i], name) == 0) return i;
  return -1;
}

// Leaves are compared with this pointer, so a test proves which resident animation is in the tree,
// not just which id was asked for. The datasets that Start loads must be in place first.
const SkelAnim* Anim(const char* name) { return DB_GetSkelAnim(Id(name)); }

int gStarts = 0;
SkelAnim* gStarted = nullptr;
// Passed to the Play and Explicit helpers with a null user pointer. The override test passes its
// own counter instead, which separates that start from the others counted in gStarts.
void Started(Character*, void* user, SkelAnim* anim) {
  ++gStarts;
  gStarted = anim;
  if (user) *static_cast<int*>(user) += 1;
}

class CharacterAnim : public CharacterRig {
 protected:
  void SetUp() override {
    CharacterRig::SetUp();
    gStarts = 0;
    gStarted = nullptr;
  }
  // A character of the "moves" table, loaded, playing idle.
  Character* Actor() {
    // Start brings up the whole stage, so it belongs once in a test. A second character comes from
    // MakeLoaded directly, not from another Actor call.
    Start();
    Character* c = MakeLoaded("hero", 0, "moves");
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a pointer.
    EXPECT_EQ(Play(c, "idle"), 1);
    Step(c);
    EXPECT_EQ(c->mpMainSkelAnim->anim, Anim("stand"));
    return c;
  }
  // Takes the row of the character's own table. The result is 1 when the request is queued and 0
  // when it is refused.
  static int Play(Character* c, const char* move, float duration = 0) {
    return c->PlayAnim(Move(move), 0, duration, Started, nullptr, nullptr, nullptr);
  }
  // Bypasses the move table and names the animations by id. Without a mask animation it passes 0,
  // and the blend mask descriptor is null in either case.
  static int Explicit(Character* c, const char* anim, const char* mask = nullptr, float duration = 0, float blend = 0,
                      int loop = 0, int transition = 0) {
    return c->PlayAnim(int(Id(anim)), mask ? int(Id(mask)) : 0, nullptr, duration, Started, nullptr, blend, loop,
                       nullptr, nullptr, 0, transition);
  }
  // A dt of 0 still applies requests and sets speeds, which keeps times exact for the checks that
  // follow.
  static void Step(Character* c, float dt = 1.0f / 60, float moveSpeed = 0, int skipBones = 0) {
    c->Update(nullptr, dt, moveSpeed, skipBones);
  }
};

TEST_F(CharacterAnim, TheRingHoldsNineBehindTheReadSlotAndKindThreeDropsTheQueue) {
  Character* c = Actor();
  ASSERT_EQ(c->mnReqRead, 0);
  ASSERT_EQ(c->mnReqApplied, 0);
  // Walking and running alternate (kind 2 each way); the tenth lands on read.
  const char* moves[] = {"walkfwd", "runfwd"};
  // The ninth request is a walk, so the refused tenth is a run and cannot be mistaken for a
  // repeat. Slots 1 to 9 are then full, and the next one would be slot 0, which is still being
  // read.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Play(c, moves[i % 2]), 1) << i;
  EXPECT_EQ(c->mnReqWrite, 9);
  EXPECT_EQ(Play(c, "runfwd"), 0);
  EXPECT_EQ(c->mnReqWrite, 9);

  // Idle after walking is kind 3: it goes right after the playing request.
  Character* d = MakeLoaded("hero", 0, "moves");
  Play(d, "idle");
  Step(d);
  for (const char* m : {"walkfwd", "runfwd", "walkfwd"}) ASSERT_EQ(Play(d, m), 1) << m;
  ASSERT_EQ(d->mnReqWrite, 3);
  EXPECT_EQ(Play(d, "idle"), 1);
  // Three requests were waiting in slots 1 to 3. The write index falls back to read + 1 = 1, so
  // the later two are dropped and the first is overwritten.
  EXPECT_EQ(d->mnReqWrite, 1);
  EXPECT_EQ(d->maRequest[1].anim, Id("stand"));
  EXPECT_EQ(d->maRequest[1].transition, CHARACTER_TRANSITION_NEXT);

  // An explicit request always goes right after the playing one.
  for (const char* m : {"walkfwd", "runfwd"}) ASSERT_EQ(Play(d, m), 1) << m;
  EXPECT_EQ(Explicit(d, "land"), 1);
  EXPECT_EQ(d->mnReqWrite, 1);
  EXPECT_EQ(d->maRequest[1].anim, Id("land"));
  // An explicit request has no table row behind it, and this key marks that.
  EXPECT_EQ(d->maRequest[1].key, 0xFFFFFFFFu);
}

TEST_F(CharacterAnim, SyncCopiesARequestAndCancelDropsWhatIsLoading) {
  Character* c = Actor();
  ASSERT_EQ(Play(c, "land"), 1);
  // Copied by value before the step, while the request is still waiting in its slot.
  const AnimTable::AnimData land = c->maRequest[c->mnReqWrite];
  Character* hair = MakeLoaded("hero", 0, "moves");
  // Only the animation and the duration are replaced. The key and the transition come from the
  // other character's request, which lets two models follow the same rules with different
  // animations.
  ASSERT_EQ(hair->SyncAnim(int(Id("run")), 0.5f, &land, Started, nullptr), 1);
  const AnimTable::AnimData& copy = hair->maRequest[hair->mnReqWrite];
  EXPECT_EQ(copy.anim, Id("run"));
  EXPECT_EQ(copy.key, land.key);
  EXPECT_EQ(copy.transition, land.transition);
  EXPECT_EQ(copy.duration, 0.5f);
  Step(hair, 0.0f);
  EXPECT_EQ(hair->mpMainSkelAnim->anim, Anim("run"));
  EXPECT_FLOAT_EQ(hair->mpMainSkelAnim->speed, 2.0f);  // a one-second animation in half a second

  {
    OutputCapture quiet;
    // The mask animation is resident and the main one is not, so the request stays pending on the
    // main animation alone.
    ASSERT_EQ(Explicit(c, "far_main", "wave"), 1);
    Step(c);
  }
  ASSERT_EQ(c->mnMainAnimPending, int(Id("far_main")));
  c->CancelLoadingAnim();
  EXPECT_EQ(c->mnMainAnimPending, 0);
  EXPECT_EQ(c->mnMaskAnimPending, 0);
  // Clearing the callbacks across the ring means that no dropped request can report a start later.
  for (const AnimTable::AnimData& r : c->maRequest) EXPECT_EQ(r.callback, nullptr);
  EXPECT_EQ(c->mpMainSkelAnim->anim, Anim("stand"));  // the playing animation goes on
}

TEST_F(CharacterAnim, ARepeatIsRefusedUnlessItsEndedAnimationRekicks) {
  // A repeat is judged by the animation, not by the move name. An ended animation may restart if
  // its row allows a random re-kick, as "spawn" does.
  Character* c = Actor();
  // "block" names the same looping animation as the playing "idle".
  EXPECT_EQ(Play(c, "block"), 0);
  EXPECT_EQ(Play(c, "spawn"), 1);
  Step(c);
  EXPECT_EQ(c->mpMainSkelAnim->anim, Anim("land"));
  EXPECT_EQ(Play(c, "spawn"), 0);  // still playing
  // The animation lasts one second and does not loop, so 1.1 seconds sets the ended flag.
  Step(c, 1.1f);
  ASSERT_NE(c->mpMainSkelAnim->flags & ANIMLEAF_ENDED, 0u);
  EXPECT_EQ(Play(c, "spawn"), 1);  // random re-kick
  // The restart and the advance happen in the same update: the time goes back to 0 and then moves
  // by the full 0.25.
  Step(c, 0.25f);
  EXPECT_EQ(c->mnReqApplied, c->mnReqWrite);
  EXPECT_NEAR(c->GetAnimTime(), 0.25f, 1e-5f);  // restarted
}

TEST_F(CharacterAnim, KindOneWaitsForTheEndAndTheCallbackRunsOnceTheTreeHasTheAnimation) {
  Character* c = Actor();
  ASSERT_EQ(Play(c, "land"), 1);
  Step(c);
  ASSERT_EQ(c->mpMainSkelAnim->anim, Anim("land"));
  const int starts = gStarts;
  ASSERT_EQ(Play(c, "idle"), 1);  // after landing: kind 1
  EXPECT_EQ(c->maRequest[c->mnReqWrite].transition, CHARACTER_TRANSITION_AFTER_END);
  Step(c, 0.5f);
  // The landing has run 1/60 + 0.5 + 0.6 seconds, past its one second. Requests are looked at
  // before the tree moves, so the end is seen one step later, and until then nothing is pending
  // and no callback has run.
  Step(c, 0.6f);  // the landing ends in this step's tree update
  EXPECT_EQ(c->mnMainAnimPending, 0);
  EXPECT_EQ(c->mpMainSkelAnim->anim, Anim("land"));
  EXPECT_EQ(gStarts, starts);
  Step(c);
  EXPECT_EQ(c->mpMainSkelAnim->anim, Anim("stand"));
  EXPECT_EQ(gStarts, starts + 1);
  EXPECT_EQ(gStarted, Anim("stand"));
}

TEST_F(CharacterAnim, StreamingMainAndMaskChangeTheTreeOnlyWhenTheSecondArrives) {
  Character* c = Actor();
  {
    OutputCapture quiet;  // neither id is resident nor on the disc
    ASSERT_EQ(Explicit(c, "far_main", "far_mask"), 1);
    Step(c);
  }
  EXPECT_EQ(c->mnMainAnimPending, int(Id("far_main")));
  EXPECT_EQ(c->mnMaskAnimPending, int(Id("far_mask")));
  // The arrivals are delivered by hand, with resident animations standing for the two absent ones.
  // The mask alone must leave both leaves as they were, or the character would show a half-changed
  // pose.
  Character::MaskAnimCB(c, const_cast<SkelAnim*>(Anim("wave")));
  EXPECT_EQ(c->mpMainSkelAnim->anim, Anim("stand"));
  EXPECT_EQ(c->mpMaskSkelAnim->anim, nullptr);
  Character::AnimCB(c, const_cast<SkelAnim*>(Anim("walk")));
  EXPECT_EQ(c->mpMainSkelAnim->anim, Anim("walk"));
  EXPECT_EQ(c->mpMaskSkelAnim->anim, Anim("wave"));
  // The id recorded is the one requested, although the animation delivered was "walk".
  EXPECT_EQ(c->mnMainAnim, int(Id("far_main")));
  EXPECT_EQ(c->mnMainAnimPending, 0);
  EXPECT_EQ(c->mnReqApplied, c->mnReqRead);

  // Kind 2 keeps the main leaf's phase.
  Step(c, 0.3f);
  ASSERT_EQ(Explicit(c, "run", nullptr, 0, 0, 0, CHARACTER_TRANSITION_KEEP_PHASE), 1);
  Step(c, 0.0f);
  EXPECT_EQ(c->mpMainSkelAnim->anim, Anim("run"));
  // Both animations last one second, so keeping the phase also keeps the time of 0.3.
  EXPECT_NEAR(c->GetAnimTime(), 0.3f, 1e-5f);
}

TEST_F(CharacterAnim, CrossFadesStartOnlyWhenTheLastUpdatePosedTheLevel) {
  Character* c = Actor();
  EXPECT_EQ(c->mnBonesLod, 0);
  // The row's blend time of 7.5 becomes a rate of 4, a fade of a quarter second: 0.125 * 4 = 0.5,
  // then 1 after the second step.
  ASSERT_EQ(Play(c, "walkfwd"), 1);  // blend rate 4
  EXPECT_FLOAT_EQ(c->maRequest[c->mnReqWrite].blendRate, 4.0f);
  Step(c, 0.0f);
  EXPECT_FLOAT_EQ(c->mpTransition->rate, 4.0f);
  Step(c, 0.125f);
  EXPECT_NEAR(c->mpTransition->weight, 0.5f, 1e-5f);
  Step(c, 0.125f);
  EXPECT_NEAR(c->mpTransition->weight, 1.0f, 1e-5f);

  Step(c, 1.0f / 60, 0, 1);  // bones skipped
  // With the bones skipped there is no current pose to fade from, and -1 records that.
  EXPECT_EQ(c->mnBonesLod, -1);
  ASSERT_EQ(Explicit(c, "land", nullptr, 0, 4.0f), 1);
  // Zeroed so that the rate left by the walk's fade cannot hide the result. The next step does not
  // skip bones, yet the animation cuts in, because the choice rests on the update before it.
  c->mpTransition->rate = 0.0f;
  Step(c, 0.0f);
  EXPECT_EQ(c->mpMainSkelAnim->anim, Anim("land"));
  EXPECT_EQ(c->mpTransition->rate, 0.0f);  // cut in
}

TEST_F(CharacterAnim, PlaySpeedFollowsDurationMoveSpeedAndTheFrozenPeriod) {
  Character* c = Actor();
  ASSERT_EQ(Explicit(c, "walk", nullptr, 2.0f), 1);
  Step(c, 0.0f);
  // One second of animation stretched over a duration of 2 gives 1 / 2 = 0.5.
  EXPECT_FLOAT_EQ(c->mpMainSkelAnim->speed, 0.5f);

  ASSERT_EQ(Play(c, "walkfwd"), 1);  // locomotion, velocity 2
  Step(c, 0.0f, 3.0f);
  // The move speed of 3 over the row's velocity of 2 gives 1.5, which keeps the feet in step with
  // the ground.
  EXPECT_FLOAT_EQ(c->mpMainSkelAnim->speed, 1.5f);
  c->mbFrozen = 1;
  c->mfFrozenTime = 5.0f;
  Step(c, 0.0f, 3.0f);
  EXPECT_NE(c->mpMainSkelAnim->flags & ANIMLEAF_STOPPED, 0u);
  // 5 / 2 = 2.5 periods, and the fraction 0.5 is the phase within the one-second animation.
  EXPECT_FLOAT_EQ(c->GetAnimTime(), 0.5f);  // 5 s at a period of 2

  // A velocity of 0 sets no speed and no frozen phase.
  c->mbFrozen = 0;
  ASSERT_EQ(Play(c, "runfwd"), 1);
  Step(c, 0.0f, 3.0f);
  ASSERT_EQ(c->mpMainSkelAnim->anim, Anim("run"));
  EXPECT_FLOAT_EQ(c->mpMainSkelAnim->speed, 1.0f);
  c->mbFrozen = 1;
  c->mfFrozenTime = 2.5f;
  Step(c, 0.0f, 3.0f);
  EXPECT_EQ(c->GetAnimTime(), 0.0f);

  ASSERT_EQ(Explicit(c, "walk"), 1);
  c->mbFrozen = 1;
  Step(c, 0.0f);
  EXPECT_FLOAT_EQ(c->GetAnimTime(), 0.5f);  // 2.5 s at the explicit period of 1
}

TEST_F(CharacterAnim, AMaskOverrideOwnsTheMaskLeafUntilItEndsAndTheAdditivePlaysOnce) {
  Character* c = Actor();
  ASSERT_EQ(Play(c, "turnleft"), 1);  // stand, with "wave" under the upper-body mask
  Step(c);
  const CharacterBlendMaskDesc* upper = c->mpSavedMask;
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(c->mpMaskSkelAnim->anim, Anim("wave"));

  int calls = 0;
  c->PlayMaskOverrideAnim(int(Id("land")), nullptr, 5.0f, Started, &calls, 0, 1);
  EXPECT_EQ(c->mbOverrideActive, 1);
  // The animation is resident, so the callback runs inside the call, before any update.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(c->mpMaskSkelAnim->anim, Anim("land"));
  EXPECT_EQ(c->mpMasker->mask, nullptr);
  EXPECT_FLOAT_EQ(c->mpTransition->rate, 5.0f);
  ASSERT_EQ(Play(c, "idle"), 1);  // a new request leaves the mask leaf to the override
  Step(c, 0.0f);
  EXPECT_EQ(c->mpMaskSkelAnim->anim, Anim("land"));
  // The new request's mask animation goes to the saved fields, here none, and the leaf takes it
  // when the override stops.
  EXPECT_EQ(c->mpSavedMaskAnim, nullptr);
  // The end is noticed on the following step, as with a landing, so two steps are needed.
  Step(c, 1.1f);  // the override ends
  Step(c, 0.0f);  // and stops itself
  EXPECT_EQ(c->mbOverrideActive, 0);
  EXPECT_EQ(c->mnOverrideAnim, 0);
  EXPECT_EQ(c->mpMaskSkelAnim->anim, nullptr);   // idle's: none
  EXPECT_FLOAT_EQ(c->mpTransition->rate, 5.0f);  // 0.2 s back

  // The table form takes the row's rate: without a blend time, a cut.
  c->mpTransition->rate = 0.0f;
  c->PlayMaskOverrideAnim(Move("land"), 0, upper, nullptr, nullptr);
  EXPECT_EQ(c->mbOverrideActive, 1);
  EXPECT_EQ(c->mpMasker->mask, upper);
  EXPECT_EQ(c->mpTransition->rate, 0.0f);
  c->StopMaskOverrideAnim();
  EXPECT_EQ(c->mbOverrideActive, 0);

  c->PlayAddAnim(int(Id("walk")));
  EXPECT_EQ(c->mbAddPlaying, 1);
  EXPECT_EQ(c->mpAddSkelAnim->anim, Anim("walk"));
  Step(c, 0.6f);
  EXPECT_EQ(c->mbAddPlaying, 1);
  // 0.6 + 0.6 = 1.2 passes the one-second length, and the next step removes the animation from its
  // leaf.
  Step(c, 0.6f);
  Step(c, 0.0f);
  EXPECT_EQ(c->mbAddPlaying, 0);
  EXPECT_EQ(c->mpAddSkelAnim->anim, nullptr);
  EXPECT_EQ(c->mnAddAnim, 0);
}

TEST_F(CharacterAnim, TheLockedPoseRefusesRequestsAndIsStillSkinnedInAlternateBanks) {
  Character* c = Actor();
  Step(c);
  ASSERT_NE(c->mapPositions[0], nullptr);
  Mesh3d_Wii* mesh = c->GetMesh(0);
  ASSERT_NE(mesh, nullptr);
  EXPECT_NE(Mesh3d_Data(mesh)->format.get() & 0x40u, 0u);
  EXPECT_EQ(mesh->flags.get() & 0x18u, 0x8u);

  c->ReleaseAllAnimsAndLockPose();
  EXPECT_EQ(c->mbPoseLocked, 1);
  EXPECT_EQ(c->mnMainAnim, 0);
  EXPECT_EQ(c->mpMainSkelAnim->anim, nullptr);
  // Both forms of request are refused with 0 while the pose is locked, since the lock has let go
  // of the animations.
  EXPECT_EQ(Play(c, "walkfwd"), 0);
  EXPECT_EQ(Explicit(c, "walk"), 0);
  const u32 bank = c->mnVertexBank;
  Step(c);
  // Two banks of skinned positions take turns, and the mesh must point at the one just written.
  EXPECT_EQ(c->mnVertexBank, 1 - bank);
  EXPECT_EQ(c->mpSkinMesh->mpPositions, c->mapPositions[c->mnVertexBank]);
  // Standing still is the bind pose: the baked skin puts every vertex back.
  const MeshBakeDesc body = Body("skin_a", "skin_b");
  for (size_t i = 0; i < body.positions.size(); ++i) {
    const V_t p = c->mapPositions[c->mnVertexBank][i].get();
    EXPECT_NEAR(p.x, body.positions[i].x, 1e-4f) << i;
    EXPECT_NEAR(p.y, body.positions[i].y, 1e-4f) << i;
    EXPECT_NEAR(p.z, body.positions[i].z, 1e-4f) << i;
  }
  Step(c);
  EXPECT_EQ(c->mnVertexBank, bank);
}

TEST_F(CharacterAnim, ALevelChangeMovesTheTreeAndAScaleFadeStopsPastItsTarget) {
  Start();
  Character* c = MakeLoaded("far", 0, "moves");
  c->SetLod(1);
  Step(c);
  EXPECT_EQ(c->mnLod, 1);
  // The leaf must write to the bones of the new level, as the levels have separate bone arrays.
  EXPECT_EQ(c->mpMainSkelAnim->dest, c->mapDestBones[1]);

  c->mfTargetScale = 2.0f;
  c->mfScaleRate = 1.0f;
  for (int i = 0; i < 3; ++i) Step(c, 0.3f);
  // From a scale of 1, three steps add 0.9. The target of 2 is not reached, so the rate stays; the
  // fourth step gives 2.2, which passes it and clears the rate.
  EXPECT_NEAR(c->mfScale, 1.9f, 1e-5f);
  EXPECT_EQ(c->mfScaleRate, 1.0f);
  Step(c, 0.3f);
  EXPECT_NEAR(c->mfScale, 2.2f, 1e-5f);  // not clamped
  EXPECT_EQ(c->mfScaleRate, 0.0f);
}

}  // namespace

}  // namespace character_anim_test
