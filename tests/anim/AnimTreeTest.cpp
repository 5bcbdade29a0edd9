// The blend tree: leaves playing animations with their notes, the masker,
// the adder and the transition, how scratch poses are handed out, and the
// bone manipulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "anim/AnimTable.h"
#include "anim/AnimTree.h"
#include "core/Mem.h"
#include "core/Quat.h"
#include "tests/anim/SkelBuilders.h"
#include "tests/data/RecordBuilders.h"
#include "tests/fixtures/OutputCapture.h"

namespace anim_tree_test {

namespace {

// Builds the quaternion from the half angle, so TurnZ(pi / 2) is about (0, 0, 0.7071, 0.7071).
// Turns made this way share one axis, so their angles add when they are multiplied.
Q_t TurnZ(float angle) { return {0, 0, std::sin(angle / 2), std::cos(angle / 2)}; }
// The product is written over the by-value copy a, so the caller's quaternions stay as they were.
Q_t Mul(Q_t a, Q_t b) {
  Q_MulQ(&a, &a, &b);
  return a;
}

// The dot product's sign decides whether the wanted value is negated: a stored (0, 0, -1, 0)
// against a wanted (0, 0, 1, 0) gives -1 and passes.
void ExpectQ(const Bone* bone, Q_t want, const char* what) {
  const Q_t got = bone->rot.get();
  // q and -q are the same turn.
  const float sign = got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(got.x, sign * want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, sign * want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, sign * want.z, 1e-5f) << what;
  EXPECT_NEAR(got.w, sign * want.w, 1e-5f) << what;
}

// An input that writes a chosen rotation on bone i (turn by angle * (i + 1)
// about z) when it is told to, and records what it was given.
class Spy : public AnimTreeBase {
 public:
  explicit Spy(float a = 0.1f, bool needsTemp = false) : angle(a), needsTemp_(needsTemp) {}
  // Ignores the time step and returns the same notes on each update, so a test can update any node
  // of a tree, in any order, and still know what its inputs report.
  int Update(float) override { return notes; }
  int IsTemporaryNeeded() override { return needsTemp_ ? 1 : 0; }
  // Stores the pointers and nothing else. An empty pool is recorded as a null head, so pool may
  // itself be null when count is 0.
  void SetDestBones(BoneArray* d, BoneArray** pool, int count, BoneArray* s) override {
    dest = d;
    poolHead = count > 0 ? pool[0] : nullptr;
    spare = s;
  }
  // The call is counted before the early return, so calls shows whether the parent evaluated this
  // input even when nothing was written. A return of 0 leaves the destination pose untouched.
  int CalcBones(const float*, int) override {
    ++calls;
    if (!writes || !dest) return 0;
    for (int i = 0; i < BoneArray_NumBones(dest); ++i) BoneArray_Bone(dest, i)->rot.set(Want(i));
    return 1;
  }
  // Worked out from the current angle, not from what was last written. With angle 0.1, bone 2
  // gives a turn of 0.3. A test that changes angle must copy the old pose first if it still needs
  // it.
  Q_t Want(int bone) const { return TurnZ(angle * float(bone + 1)); }

  float angle;
  bool writes = true;
  int notes = 0;
  int calls = 0;
  BoneArray* dest = nullptr;
  BoneArray* poolHead = nullptr;
  BoneArray* spare = nullptr;

 private:
  bool needsTemp_;
};

class AnimTreeTest : public testing::Test {
 protected:
  // The heap has to exist before the table manager and before any call to Make, so a derived
  // fixture must run this first.
  void SetUp() override {
    Mem_Init();
    AnimTableMgr::Create();
  }
  // Goes down in the reverse order: the table manager first, then the blocks the test built.
  void TearDown() override {
    AnimTableMgr::Destroy();
    for (void* p : made_) Mem_Free(p);
  }
  // Copies the record into the game heap and remembers the block for TearDown. Tests must not free
  // the result themselves.
  template <typename T>
  T* Make(const ImageBuilder& b) {
    T* p = InHeap<T>(b);
    made_.push_back(p);
    return p;
  }
  // Bones of the given types, each the child of the one before.
  BoneArray* Pose(const std::vector<u16>& types, u32 hash = 0xB0E5) {
    std::vector<BoneSpec> bones;
    // The first bone gets parent 255, meaning no parent. Each bone's x position is its index,
    // which lets a test tell which bone a copied position came from.
    for (size_t i = 0; i < types.size(); ++i) bones.push_back({u8(i ? i - 1 : 255), types[i], {float(i), 0, 0}});
    return Make<BoneArray>(BoneArrayRecord(bones, {}, hash));
  }
  // Slot 0 turns about z from 0 to a quarter turn over [start, end] ticks,
  // with the given notes.
  SkelAnim* Anim(float start, float end, const std::vector<NoteSpec>& notes = {}) {
    // Each key is five floats, the time followed by the four parts of the quaternion.
    ImageBuilder keys = TrackHeader(ANIMKEY_LINQ, 5, 2);
    PutQ(keys.F32(start), TurnZ(0));
    PutQ(keys.F32(end), TurnZ(float(M_PI / 2)));
    SkelAnim* sa = Make<SkelAnim>(SkelAnimRecord(0, {{0, 0, 0}}));
    SkelAnim_SetRotAnim(sa, 0, Make<AnimTrack>(keys));
    if (!notes.empty()) SkelAnim_SetNotetrack(sa, Make<AnimTrack>(NoteTrack(notes)));
    // The interval is set by hand to match the two keys. Times are in ticks, 4800 to the second,
    // so Anim(0, 4800) lasts 1 s.
    sa->startTime = start;
    sa->endTime = end;
    return sa;
  }
  std::vector<void*> made_;
};

struct Fired {
  std::vector<u32> flags;
};
// The user pointer must be the Fired given to the leaf's constructor. Tests declare it before the
// leaf so that it outlives it.
void Record(const KeyNote* note, void* user) { static_cast<Fired*>(user)->flags.push_back(note->flags); }

TEST_F(AnimTreeTest, LeafAtDoubleSpeedEndsOnceAndStops) {
  Fired fired;
  AnimTreeSkelAnim leaf(Record, &fired);
  BoneArray* pose = Pose({0});
  leaf.SetDestBones(pose, nullptr, 0, nullptr);
  leaf.SetAnim(Anim(0, 4800, {{1200, 0x80}, {3600, 0x100}}));
  EXPECT_FLOAT_EQ(leaf.GetDuration(), 1.0f);
  EXPECT_EQ(leaf.Update(0.25f), 0) << "a leaf is stopped at creation";
  leaf.flags &= ~ANIMLEAF_STOPPED;
  leaf.speed = 2.0f;

  // At double speed 0.25 s covers half of the one second animation, ticks 0 to 2400, which passes
  // the note at 1200 but not the one at 3600.
  EXPECT_EQ(leaf.Update(0.25f), 0x80);
  EXPECT_FLOAT_EQ(leaf.phase, 0.5f);
  EXPECT_EQ(leaf.Update(0.25f), 0x100);
  // Compared exactly: the phase has to land on 1, not close to it. The update after this one must
  // fire nothing, so the list still holds two notes.
  EXPECT_EQ(leaf.phase, 1.0f);
  EXPECT_EQ(leaf.flags & (ANIMLEAF_STOPPED | ANIMLEAF_ENDED), ANIMLEAF_STOPPED | ANIMLEAF_ENDED);
  EXPECT_EQ(leaf.Update(0.25f), 0);
  EXPECT_EQ(fired.flags, (std::vector<u32>{0x80, 0x100}));

  // A stopped leaf still writes its pose, here the last key's quarter turn.
  ASSERT_EQ(leaf.CalcBones(nullptr, 0), 1);
  ExpectQ(BoneArray_Bone(pose, 0), TurnZ(float(M_PI / 2)), "posed at the end");
}

TEST_F(AnimTreeTest, LoopingLeafFiresAcrossTheSeamInOneUpdate) {
  Fired fired;
  AnimTreeSkelAnim leaf(Record, &fired);
  leaf.SetAnim(Anim(0, 4800, {{240, 0x80}, {2400, 0x200}, {4560, 0x100}}));
  // Assigning the whole word also clears the stopped flag that a new leaf starts with.
  leaf.flags = ANIMLEAF_LOOP;
  leaf.phase = 0.9f;
  // Phase 0.9 plus 0.2 wraps to 0.1, covering ticks 4320 to 4800 and then 0 to 480. That passes
  // the notes at 4560 and 240 but not 2400, and 0x100 | 0x80 is 0x180.
  EXPECT_EQ(leaf.Update(0.2f), 0x180);
  EXPECT_NEAR(leaf.phase, 0.1f, 1e-5f);
  // The end flag is raised on the wrap although the leaf keeps playing.
  EXPECT_EQ(leaf.flags, ANIMLEAF_LOOP | ANIMLEAF_ENDED);
  // Sorted because the order of the notes on either side of the seam is not part of what is
  // checked.
  std::sort(fired.flags.begin(), fired.flags.end());
  EXPECT_EQ(fired.flags, (std::vector<u32>{0x80, 0x100}));

  // Setting the animation again starts over with the end flag cleared.
  leaf.SetAnim(leaf.anim);
  EXPECT_EQ(leaf.phase, 0.0f);
  EXPECT_EQ(leaf.flags, u32(ANIMLEAF_LOOP));
}

TEST_F(AnimTreeTest, AnimationWithoutLengthEndsAtOnce) {
  // Dividing a time step by these lengths would give an infinite or a negative phase. The second
  // value is the duration that an animation without tracks reports.
  for (float end : {0.0f, -20000000.0f}) {
    AnimTreeSkelAnim leaf(nullptr, nullptr);
    leaf.SetAnim(Anim(0, 1));
    const_cast<SkelAnim*>(leaf.anim)->endTime = end;
    leaf.flags = 0;
    EXPECT_EQ(leaf.Update(0.01f), 0);
    EXPECT_EQ(leaf.phase, 1.0f) << end;
    EXPECT_EQ(leaf.flags, ANIMLEAF_STOPPED | ANIMLEAF_ENDED) << end;
  }
}

TEST_F(AnimTreeTest, LeafWithoutPoseOrAnimationWritesNothing) {
  AnimTreeSkelAnim leaf(nullptr, nullptr);
  // Three steps: neither pose nor animation, then a pose alone, then both but with one bone too
  // many. Each must return 0.
  EXPECT_EQ(leaf.CalcBones(nullptr, 0), 0);
  leaf.SetDestBones(Pose({0}), nullptr, 0, nullptr);
  EXPECT_EQ(leaf.CalcBones(nullptr, 0), 0);
  EXPECT_EQ(leaf.GetDuration(), 0.0f);
  // More bones than the leaf keeps cursors for are refused, not overrun.
  leaf.SetDestBones(Pose(std::vector<u16>(ANIMLEAF_MAX_BONES + 1, 0)), nullptr, 0, nullptr);
  leaf.SetAnim(Anim(0, 4800));
  OutputCapture out;
  EXPECT_EQ(leaf.CalcBones(nullptr, 0), 0);
}

TEST_F(AnimTreeTest, AdderCombinesWhateverItsInputsWrote) {
  const struct {
    bool a, b;
    int wrote;
  } cases[] = {{true, true, 1}, {true, false, 1}, {false, true, 1}, {false, false, 0}};
  for (const auto& c : cases) {
    Spy a(0.1f), b(0.3f);
    a.writes = c.a;
    b.writes = c.b;
    AnimTreeAdder adder(&a, &b);
    BoneArray* dest = Pose({0, 1});
    BoneArray* scratch = Pose({0, 1});
    BoneArray* pool[] = {scratch};
    adder.SetDestBones(dest, pool, 1, nullptr);
    // B is pointed at the scratch pose so that A's result in dest survives until the two are
    // combined.
    EXPECT_EQ(b.dest, scratch);
    EXPECT_EQ(adder.CalcBones(nullptr, 0), c.wrote);
    for (int i = 0; i < 2; ++i) {
      // With neither input writing, dest keeps the identity rotations it was built with.
      Q_t want = {0, 0, 0, 1};
      // With both writing, bone 1 turns by 0.2 + 0.6 = 0.8. When one input writes nothing, the
      // other's pose must reach dest unchanged, even when it was written to the scratch pose.
      if (c.a && c.b) want = Mul(a.Want(i), b.Want(i));
      if (c.a && !c.b) want = a.Want(i);
      if (!c.a && c.b) want = b.Want(i);
      ExpectQ(BoneArray_Bone(dest, i), want, c.a ? (c.b ? "both" : "A only") : (c.b ? "B only" : "none"));
    }
  }
}

TEST_F(AnimTreeTest, MaskerTakesMaskedBonesFromBAndWithoutMaskOnlyA) {
  Spy a(0.1f), b(0.3f);
  AnimTreeMasker masker(&a, &b);
  BoneArray* dest = Pose({30, 31, 32});
  BoneArray* pool[] = {Pose({30, 31, 32})};
  masker.SetDestBones(dest, pool, 1, nullptr);
  ASSERT_EQ(masker.CalcBones(nullptr, 0), 1);
  EXPECT_EQ(b.calls, 0) << "B is not evaluated without a mask";
  for (int i = 0; i < 3; ++i) ExpectQ(BoneArray_Bone(dest, i), a.Want(i), "A");

  CharacterBlendMaskDesc mask = {};
  // One entry naming type 31 at full weight. In a pose of types 30, 31 and 32 that selects the
  // bone at index 1, since masks go by bone type and not by index.
  mask.count = 1;
  mask.boneType[0] = 31;
  mask.weight[0] = 1.0f;
  masker.SetMask(&mask);
  ASSERT_NE(masker.weights, nullptr);
  ASSERT_EQ(masker.CalcBones(nullptr, 0), 1);
  ExpectQ(BoneArray_Bone(dest, 0), a.Want(0), "unmasked");
  ExpectQ(BoneArray_Bone(dest, 1), b.Want(1), "masked");
  ExpectQ(BoneArray_Bone(dest, 2), a.Want(2), "unmasked");

  // Another pose size than the scratch pose is not combined.
  masker.SetDestBones(Pose({30, 31}), pool, 1, nullptr);
  // The earlier masked evaluation left the count at 1. The mask is still set here, so a count of 0
  // shows that the mismatch of two bones against three is what keeps B from running.
  b.calls = 0;
  OutputCapture out;
  EXPECT_EQ(masker.CalcBones(nullptr, 0), 1);
  EXPECT_EQ(b.calls, 0);
}

TEST_F(AnimTreeTest, ScratchPosesGoWhereEachInputCanUseThem) {
  BoneArray* dest = Pose({0});
  BoneArray* p0 = Pose({0});
  BoneArray* p1 = Pose({0});
  BoneArray* pool[] = {p0, p1};
  {  // A needs one: A may use B's pose as scratch before B fills it.
    Spy a(0.1f, true), b;
    AnimTreeAdder adder(&a, &b);
    adder.SetDestBones(dest, pool, 2, nullptr);
    // The adder keeps the first pool pose for B and passes on the rest, so A's pool starts at p1.
    // Lending p0 to A as well works because A is finished before B writes there.
    EXPECT_EQ(adder.temp, p0);
    EXPECT_EQ(a.spare, p0);
    EXPECT_EQ(a.poolHead, p1);
    EXPECT_EQ(b.dest, p0);
    EXPECT_EQ(adder.flags & ANIMCOMBINE_B_FIRST, 0u);
  }
  {  // Only B needs one: B computes first, over dest.
    Spy a, b(0.1f, true);
    AnimTreeAdder adder(&a, &b);
    adder.SetDestBones(dest, pool, 2, p1);
    EXPECT_EQ(adder.temp, p1) << "a spare is used before the pool";
    // With B first, dest holds nothing needed yet, so B may use it as scratch. A overwrites it
    // afterwards and therefore gets no spare.
    EXPECT_EQ(b.spare, dest);
    EXPECT_EQ(a.spare, nullptr);
    EXPECT_EQ(adder.flags & ANIMCOMBINE_B_FIRST, u32(ANIMCOMBINE_B_FIRST));
    adder.CalcBones(nullptr, 0);
    EXPECT_EQ(b.calls, 1);
    // A null destination has to reach both inputs. Otherwise they would keep writing into a pose
    // that the tree has let go.
    adder.SetDestBones(nullptr, pool, 2, nullptr);
    EXPECT_EQ(a.dest, nullptr);
    EXPECT_EQ(b.dest, nullptr);
    EXPECT_EQ(adder.CalcBones(nullptr, 0), 0);
  }
}

// The character's tree: masker(main, mask) under a bone manipulator, added
// to an additive leaf, under a transition, posed with two scratch poses.
TEST_F(AnimTreeTest, CharacterTreeEvaluatesWithTwoScratchPoses) {
  Spy main(0.1f), masked(0.2f), additive(0.05f);
  main.notes = 0x80;
  masked.notes = 0x100;
  additive.notes = 0x200;
  AnimTreeMasker masker(&main, &masked);
  masker.EnableNotes1();
  masker.EnableNotes2();
  AnimTreeBoneManipulator manip(&masker);
  AnimTreeAdder adder(&manip, &additive);
  AnimTreeTransition root(&adder);
  BoneArray* dest = Pose({30, 31});
  BoneArray* pool[] = {Pose({30, 31}), Pose({30, 31})};
  // The transition keeps pool[0] as its snapshot, which must survive between frames, and passes on
  // pool[1]. The masker and the adder both use that one: the masker has merged it into dest before
  // the additive leaf overwrites it.
  root.SetDestBones(dest, pool, 2, nullptr);
  CharacterBlendMaskDesc mask = {};
  mask.count = 1;
  mask.boneType[0] = 31;
  mask.weight[0] = 1.0f;
  masker.SetMask(&mask);
  EXPECT_EQ(root.snapshot, pool[0]);
  EXPECT_EQ(main.dest, dest);
  EXPECT_EQ(masked.dest, pool[1]);
  EXPECT_EQ(additive.dest, pool[1]);

  EXPECT_EQ(root.Update(0.1f), 0) << "the adder passes up no notes unless told to";
  // The masker joins both inputs' notes, 0x80 | 0x100, because both were enabled. The adder above
  // was not told to pass any, so the root returned 0.
  EXPECT_EQ(masker.Update(0.1f), 0x180);
  ASSERT_EQ(root.CalcBones(nullptr, 0), 1);
  // The manipulator has no bone set and passes the masker's pose through. Bone 0 turns by 0.1 +
  // 0.05 = 0.15, and bone 1, which is masked, by 0.4 + 0.1 = 0.5.
  ExpectQ(BoneArray_Bone(dest, 0), Mul(main.Want(0), additive.Want(0)), "main plus additive");
  ExpectQ(BoneArray_Bone(dest, 1), Mul(masked.Want(1), additive.Want(1)), "masked plus additive");
  // Copied now because the next evaluation overwrites dest, and Want follows the angles that are
  // about to change.
  const Q_t before[2] = {BoneArray_Bone(dest, 0)->rot.get(), BoneArray_Bone(dest, 1)->rot.get()};

  // A fade over 0.25 s shows the snapshot first and the new pose alone after.
  root.StartTransition(0.25f);
  main.angle = masked.angle = 0.7f;
  ASSERT_EQ(root.CalcBones(nullptr, 0), 1);
  ExpectQ(BoneArray_Bone(dest, 0), before[0], "snapshot");
  ExpectQ(BoneArray_Bone(dest, 1), before[1], "snapshot");
  root.Update(0.125f);
  root.CalcBones(nullptr, 0);
  // Half of the fade has passed. This asks for movement away from the snapshot and leaves the
  // shape of the curve open.
  EXPECT_GT(std::fabs(BoneArray_Bone(dest, 0)->rot.get().z - before[0].z), 1e-3f) << "under way";
  root.Update(0.125f);
  root.CalcBones(nullptr, 0);
  ExpectQ(BoneArray_Bone(dest, 0), Mul(main.Want(0), additive.Want(0)), "new pose");
  ExpectQ(BoneArray_Bone(dest, 1), Mul(masked.Want(1), additive.Want(1)), "new pose");
}

TEST_F(AnimTreeTest, TransitionOfNoTimeIsACut) {
  for (float seconds : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    Spy in(0.1f);
    AnimTreeTransition t(&in);
    BoneArray* dest = Pose({0});
    BoneArray* pool[] = {Pose({0})};
    t.SetDestBones(dest, pool, 1, nullptr);
    t.CalcBones(nullptr, 0);
    in.angle = 0.5f;
    t.StartTransition(seconds);
    // A zero step must be enough to finish. Dividing it by a fade time of 0 or NaN would give NaN,
    // and over an infinite time the weight would stay at 0.
    t.Update(0.0f);
    ASSERT_EQ(t.CalcBones(nullptr, 0), 1);
    EXPECT_EQ(t.weight, 1.0f) << seconds;
    ExpectQ(BoneArray_Bone(dest, 0), in.Want(0), "cut");
  }
  // Here the input does write, yet the transition returns 0 because it has nowhere to keep its
  // snapshot.
  Spy in;
  AnimTreeTransition t(&in);
  t.SetDestBones(Pose({0}), nullptr, 0, nullptr);
  EXPECT_EQ(t.CalcBones(nullptr, 0), 0) << "no snapshot without a pool entry";
}

TEST_F(AnimTreeTest, SnapshotFollowsTheBonesByTypeWhenTheSkeletonChanges) {
  Spy in(0.1f);
  AnimTreeTransition t(&in);
  BoneArray* dest1 = Pose({30, 31, 32}, 0x1111);
  BoneArray* pool1[] = {Pose({30, 31, 32}, 0x1111)};
  t.SetDestBones(dest1, pool1, 1, nullptr);
  t.CalcBones(nullptr, 0);
  t.StartTransition(0.25f);

  // The same types in another order, one missing, and another hash. New bone 0 has type 32, which
  // was old bone 2 with a turn of 0.3, and new bone 1 has type 30, old bone 0 with 0.1.
  BoneArray* dest2 = Pose({32, 30}, 0x2222);
  BoneArray* pool2[] = {Pose({32, 30}, 0x2222)};
  t.SetDestBones(dest2, pool2, 1, nullptr);
  ASSERT_EQ(t.snapshot, pool2[0]);
  ExpectQ(BoneArray_Bone(pool2[0], 0), in.Want(2), "new bone 0 is the old bone of its type");
  ExpectQ(BoneArray_Bone(pool2[0], 1), in.Want(0), "new bone 1 likewise");
  // The new record was built with x = 0 here, so 2 must come from the old bone at index 2.
  EXPECT_EQ(BoneArray_Bone(pool2[0], 0)->pos.get().x, 2.0f) << "the root takes the old bone's position";
  // No time has passed, so dest shows the snapshot's 0.3 on bone 0 and not the 0.1 that the input
  // has just written there.
  ASSERT_EQ(t.CalcBones(nullptr, 0), 1);
  ExpectQ(BoneArray_Bone(dest2, 0), in.Want(2), "the fade starts from the moved snapshot");
}

// ---- Bone manipulator -----------------------------------------------------------------------------------------

class BoneManipTest : public AnimTreeTest {
 protected:
  // 0 a root; 1 under 0 with its only child 2; 3 another root with its only
  // child 4, which has two children. Bone 0 stands for none. The input writes
  // identity rotations.
  void SetUp() override {
    // The base must run first, since building dest needs the heap.
    AnimTreeTest::SetUp();
    in.angle = 0.0f;
    dest = Make<BoneArray>(BoneArrayRecord({{255, 30}, {0, 31}, {1, 32}, {255, 33}, {3, 34}, {4, 35}, {4, 36}}));
    manip.SetDestBones(dest, nullptr, 0, nullptr);
  }
  Spy in;
  AnimTreeBoneManipulator manip{&in};
  BoneArray* dest = nullptr;
  // Deliberately not a unit vector, so that normalising it is visible. SetBoneRotation changes the
  // caller's axis.
  V_t z = {0, 0, 2};
  const float a = 0.6f;
};

TEST_F(BoneManipTest, SetUpStoresClampedValues) {
  // Weight 1.5 is held at 1. Bone 1 has parent 0 and bone 2 as its one child, and both are looked
  // up in the pose given to SetDestBones, which therefore comes first.
  manip.SetBoneRotation(1, 2, &z, a, 1.5f);
  EXPECT_EQ(manip.weight, 1.0f);
  EXPECT_EQ(manip.mode, BONEMANIP_ROTATE);
  EXPECT_EQ(z.z, 1.0f) << "the axis is normalised in place";
  EXPECT_EQ(manip.parentBone, 0);
  EXPECT_EQ(manip.childBone, 2);
  EXPECT_EQ(manip.singleChild, 1);
  manip.SetBoneRotation(1, 1, &z, a, -0.5f);
  EXPECT_EQ(manip.weight, 0.0f);
  EXPECT_EQ(manip.singleChild, 1) << "naming the same bone again keeps its one child";
  // Bone 4 has two children, so there is no single child to share with. A null axis is accepted
  // here.
  manip.SetBoneRotation(4, 0, nullptr, a, 0.0f);
  EXPECT_EQ(manip.singleChild, 0);

  ASSERT_EQ(manip.CalcBones(nullptr, 0), 1);
  // The matrix can be read for the bone being manipulated once CalcBones has run. Other bones, and
  // bone 0, give null.
  EXPECT_NE(manip.GetUnModifiedBoneMtx(4), nullptr);
  EXPECT_EQ(manip.GetUnModifiedBoneMtx(1), nullptr);
  EXPECT_EQ(manip.GetUnModifiedBoneMtx(0), nullptr);
}

TEST_F(BoneManipTest, TurnsTheBoneAndSharesWithParentAndOnlyChild) {
  const struct {
    unsigned bone;
    float weight;
    float want[7];  // turn of each bone, in multiples of the angle
  } cases[] = {
      {1, 0.0f, {0, 1, 0, 0, 0, 0, 0}},    {1, 0.5f, {0.5f, 1, 0.5f, 0, 0, 0, 0}},
      {2, 1.0f, {0, 1, 1, 0, 0, 0, 0}},     // no child to share with
      {3, 0.5f, {0, 0, 0, 1, 0.5f, 0, 0}},  // a root: no parent share
      {4, 1.0f, {0, 0, 0, 1, 1, 0, 0}},     // two children: neither turns
      {0, 1.0f, {0, 0, 0, 0, 0, 0, 0}},     // none
  };
  for (const auto& c : cases) {
    // A new manipulator for each case keeps the stored bone and child from carrying over. The pose
    // is shared, but the input writes identity to all seven bones before each turn.
    AnimTreeBoneManipulator m(&in);
    m.SetDestBones(dest, nullptr, 0, nullptr);
    // A copy, because the axis is normalised in place.
    V_t axis = z;
    m.SetBoneRotation(c.bone, BONEMANIP_ROTATE, &axis, a, c.weight);
    ASSERT_EQ(m.CalcBones(nullptr, 0), 1);
    // The named bone takes the full angle and its neighbours the weighted share: at weight 0.5 the
    // bone turns by 0.6 and its parent and only child by 0.3.
    for (int i = 0; i < 7; ++i) ExpectQ(BoneArray_Bone(dest, i), TurnZ(a * c.want[i]), "turn");
  }
}

TEST_F(BoneManipTest, ReplaceIgnoresTheAnimation) {
  in.angle = 0.4f;
  V_t x = {1, 0, 0};
  manip.SetBoneRotation(2, BONEMANIP_REPLACE, &x, a, 0.0f);
  ASSERT_EQ(manip.CalcBones(nullptr, 0), 1);
  // The animated turn of bone 2 was 0.4 * 3 = 1.2 about z. None of it is left, just 0.6 about x.
  ExpectQ(BoneArray_Bone(dest, 2), {std::sin(a / 2), 0, 0, std::cos(a / 2)}, "replaced");
  ExpectQ(BoneArray_Bone(dest, 1), in.Want(1), "others as animated");
  // The rotation from before the override stays readable.
  const M_t* saved = manip.GetUnModifiedBoneMtx(2);
  ASSERT_NE(saved, nullptr);
  // The first element of a turn about z is the cosine of its angle, here cos(1.2), about 0.362.
  EXPECT_NEAR(saved->m[0], std::cos(in.angle * 3), 1e-5f);
}

TEST_F(BoneManipTest, BoneOutsideThePoseChangesNothing) {
  OutputCapture out;
  // The pose has seven bones, so 7 is the first index outside it. Both setters must fall back to
  // bone 0, which stands for none.
  manip.SetBoneRotation(7, BONEMANIP_ROTATE, &z, a, 1.0f);
  manip.SetBoneManipulatorCB(
      200, [](int, void*, const Q_t*, const Q_t*, Bone*) {}, nullptr);
  EXPECT_EQ(manip.bone, 0);
  ASSERT_EQ(manip.CalcBones(nullptr, 0), 1);
  for (int i = 0; i < 7; ++i) ExpectQ(BoneArray_Bone(dest, i), in.Want(i), "untouched");
  EXPECT_EQ(manip.GetUnModifiedBoneMtx(7), nullptr);
}

TEST_F(BoneManipTest, CallbackGetsTheBoneUntilCleared) {
  struct Seen {
    int calls = 0, bone = -1;
    Q_t previous = {};
  } seen;
  // The callback receives seen by address, and manip outlives this function. The registration is
  // cleared at the end of the test, before seen goes away.
  manip.SetBoneManipulatorCB(
      2,
      [](int bone, void* user, const Q_t*, const Q_t* previous, Bone* target) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        s->bone = bone;
        s->previous = *previous;
        target->rot.set(TurnZ(1.0f));
      },
      &seen);
  EXPECT_EQ(manip.mode, BONEMANIP_CALLBACK);
  manip.CalcBones(nullptr, 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.bone, 2);
  EXPECT_FLOAT_EQ(seen.previous.w, 1.0f) << "the first frame's previous rotation is the current one";
  ExpectQ(BoneArray_Bone(dest, 2), TurnZ(1.0f), "set by the callback");
  manip.CalcBones(nullptr, 0);
  // What the callback wrote last frame comes back as previous: a turn of 1 has z = sin(0.5). The
  // input has reset the bone to identity in between, so the value must have been stored apart from
  // the pose.
  EXPECT_NEAR(seen.previous.z, std::sin(0.5f), 1e-5f) << "then last frame's";

  // A null callback releases the bone, so the next evaluation leaves the count at 2.
  manip.SetBoneManipulatorCB(2, nullptr, nullptr);
  EXPECT_EQ(manip.bone, 0);
  manip.CalcBones(nullptr, 0);
  EXPECT_EQ(seen.calls, 2);
}

}  // namespace

}  // namespace anim_tree_test
