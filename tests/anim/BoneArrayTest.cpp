/*
 * Exercises poses and animation records at the level of single functions: names and marker kinds,
 * record checks, sampling tracks into bones, blending, masking and adding, cloning, and building
 * matrices. Records are assembled by builders, copied into the game heap by the fixtures' Make and
 * freed in TearDown, so the heap is set up before anything else. The fixtures fill poses with
 * distinct values, so a write to a field that should be left alone shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "anim/BoneArray.h"
#include "anim/SkelBone.h"
#include "core/Matrix.h"
#include "core/Mem.h"
#include "data/Dataset.h"
#include "tests/anim/SkelBuilders.h"
#include "tests/data/RecordBuilders.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/VapsWriter.h"

namespace bone_array_test {

namespace {

// Marks a slot that has no track of a given kind.
constexpr u32 kNone = 0xFFFFFFFF;

TEST(SkelBone, NamesAndMarkerKinds) {
  const struct {
    const char* name;
    int type;
  } names[] = {{"unknown", 0}, {"root", 30},    {"pelvis", 31},     {"l hand", 40},
               {"r hand", 59}, {"l thigh", 75}, {"hood", 134},      {"l backleg04", 238},
               {"Root", -1},   {"", -1},        {"l backleg05", -1}};
  // Matching is case sensitive and whole: "Root", the empty name and one past the last of a
  // numbered series all give -1, while "unknown" is a real name with type 0.
  for (const auto& c : names) EXPECT_EQ(SkelBone_StringToType(c.name), c.type) << c.name;
  for (int i = 0; i < SKELBONE_TYPES; ++i) {
    char text[32];
    SkelBone_TypeToString2(i, text, sizeof text);
    EXPECT_EQ(SkelBone_StringToType(text), i) << text;  // names are unique
  }
  // Room for three letters and the terminator, so the name is cut short and still ends properly.
  char cut[4];
  SkelBone_TypeToString2(30, cut, sizeof cut);
  EXPECT_STREQ(cut, "roo");

  const struct {
    u32 id;
    int kind;
  } markers[] = {{0x363bd6d8, 137}, {0x13cd95fd, 33}, {0xdb5c44c2, 65}, {0x12345678, 0}, {0, 0}};
  // Identifiers not in the table give kind 0. Values above 0x7FFFFFFF turn negative in the cast,
  // so the lookup has to compare bit patterns.
  for (const auto& c : markers) EXPECT_EQ(SkelMarker_GetSkelMarker(int(c.id)), c.kind) << std::hex << c.id;
}

// Records and tracks in blocks of the game's heap, where tracks have console
// addresses.
class PoseTest : public testing::Test {
 protected:
  void SetUp() override { Mem_Init(); }
  void TearDown() override {
    for (void* p : made_) Mem_Free(p);
  }
  // The fixture owns the block until TearDown, so tests must not free it.
  template <typename T>
  T* Make(const ImageBuilder& b) {
    T* p = InHeap<T>(b);
    made_.push_back(p);
    return p;
  }
  std::vector<void*> made_;
};

void ExpectV(const be_V_t& got, V_t want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}
// Compares signs strictly. A quaternion and its negation are the same turn but fail here, which
// the blend and mask tests need in order to see whether b was flipped.
void ExpectQ(const be_Q_t& got, Q_t want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
  EXPECT_NEAR(got.w, want.w, 1e-5f) << what;
}

TEST_F(PoseTest, ChecksRefuseRecordsThatDoNotFit) {
  // A valid chain: each parent index is lower than its bone's own, and 255 marks the root. The
  // cases below break one rule at a time.
  const std::vector<BoneSpec> chain = {{255, 30}, {0, 31}, {1, 32}};
  const struct {
    const char* what;
    ImageBuilder record;
    int cut;  // bytes taken off the end
  } cases[] = {
      {"sound", BoneArrayRecord(chain, {{2, 137}}, 1, 4, 2), 0},
      {"capacity past the bytes", BoneArrayRecord(chain, {{2, 137}}), 1},
      {"more bones than capacity", BoneArrayRecord(chain, {}, 1, 2), 0},
      {"parent of its own index", BoneArrayRecord({{255, 30}, {1, 31}}), 0},
      {"parent after its bone", BoneArrayRecord({{1, 30}, {255, 31}}), 0},
      {"bone type 239", BoneArrayRecord({{255, 239}}), 0},
      {"marker on bone at the count", BoneArrayRecord(chain, {{3, 1}}, 1, 4), 0},
  };
  for (const auto& c : cases) {
    ImageBuilder b = c.record;
    // Shortens the record without touching its header, so the capacity that it states no longer
    // fits in the bytes given.
    b.Truncate(b.Size() - size_t(c.cut));
    OutputCapture out;
    // The label decides the expected result, so renaming the "sound" case would turn its
    // expectations around.
    const bool sound = std::string(c.what) == "sound";
    EXPECT_EQ(BoneArray_Check(Make<BoneArray>(b), u32(b.Size())), sound) << c.what;
    // The dataset holding it is refused whole.
    void* image = Bake_CopyToGameHeap(Bake_Vaps({{DSKIND_BONES, {{0xC001, b.Vector()}}}}));
    // Installs the check that the dataset runs on its records. The same bone record must then get
    // the same verdict through the dataset as from the direct call.
    Dataset_SetRecordCheck(Dataset_RecordFits);
    Dataset* ds = Dataset_New();
    EXPECT_EQ(Dataset_NewROM(ds, image, u32(Bake_Vaps({{DSKIND_BONES, {{0xC001, b.Vector()}}}}).Size())), int(sound))
        << c.what;
    // A refused image still belongs to the caller. An accepted one is in use by the dataset and
    // must not be freed here.
    if (!sound) Mem_Free(image);
    Dataset_Delete(ds);
    EXPECT_EQ(out.Take().find("Error") != std::string::npos, !sound) << c.what;
  }
  // A marker count within a capacity larger than the count is fine, and the
  // markers start after the capacity, not the count.
  auto* roomy = Make<BoneArray>(BoneArrayRecord(chain, {{1, 9, {5, 6, 7}}}, 1, 5, 2));
  EXPECT_TRUE(BoneArray_Check(roomy, BoneArray_Sizeof(5, 2)));
  // The header is 12 bytes and a bone is 44, so the markers start at 12 + 5 * 44 = 232. Going by
  // the three bones in use would give 144.
  EXPECT_EQ(reinterpret_cast<u8*>(BoneArray_Marker(roomy, 0)) - reinterpret_cast<u8*>(roomy), 12 + 5 * 44);
  EXPECT_EQ(f32(BoneArray_Marker(roomy, 0)->pos.y), 6.0f);

  ImageBuilder limbs = LimbsRecord({1, 2});
  EXPECT_TRUE(Limbs_Check(Make<Limbs>(limbs), u32(limbs.Size())));
  OutputCapture out;
  EXPECT_FALSE(Limbs_Check(Make<Limbs>(limbs), u32(limbs.Size() - 1)));
  // States three limbs but carries one, so the count must be tested against the size before any
  // limb is read.
  ImageBuilder claims = LimbsRecord({1}, 3);
  EXPECT_FALSE(Limbs_Check(Make<Limbs>(claims), u32(claims.Size())));
  EXPECT_FALSE(Limbs_Check(Make<Limbs>(limbs), 8));
  auto* two = Make<Limbs>(limbs);
  EXPECT_EQ(Limbs_NumLimbs(two), 2);
  EXPECT_EQ(u16(Limbs_Limb(two, 1)->bone), 2);
  EXPECT_EQ(Limbs_Limb(two, 1)->lodMask, 1);
}

// Two slots: slot 0 turns from identity to a half turn about z and moves
// from (1, 2, 3) to (3, 6, 9) over six ticks, with no scale track; slot 1
// has only a scale track.
class AnimateTest : public PoseTest {
 protected:
  // The base fixture must run first because Make needs the heap. The tracks are attached after the
  // record is built.
  void SetUp() override {
    PoseTest::SetUp();
    sa = Make<SkelAnim>(SkelAnimRecord(kNone, {{0, 1, kNone}, {kNone, kNone, 2}}));
    SkelAnim_SetPosAnim(sa, 0, Make<AnimTrack>(KeyTypeTrack(ANIMKEY_LINV)));
    SkelAnim_SetRotAnim(sa, 0, Make<AnimTrack>(KeyTypeTrack(ANIMKEY_LINQ)));
    SkelAnim_SetScaleAnim(sa, 1, Make<AnimTrack>(KeyTypeTrack(ANIMKEY_LINV)));
    // Each bone starts with its own position and scale (sevens and twos, eights and threes), so
    // both a kept value and a stray write can be recognised.
    pose = Make<BoneArray>(BoneArrayRecord({{255, 30, {7, 7, 7}, kQHalfZ, {2, 2, 2}},
                                            {0, 31, {8, 8, 8}, kQFar, {3, 3, 3}},
                                            {1, 32, {}, kQIdentity, {4, 4, 4}}}));
  }
  SkelAnim* sa = nullptr;
  BoneArray* pose = nullptr;
  // Start at zero and are passed again to later calls on the same animation, so a second sample
  // begins from the cursors that the first one left.
  u16 cursors[9] = {};
};

TEST_F(AnimateTest, SamplesSlotsIntoTheirBones) {
  // One entry per bone giving the slot it reads, with -1 for none. Bone 2 reads slot 1, so slot
  // and bone numbers differ.
  const short trans[] = {0, -1, 1};
  // Tick 3 of 6 is halfway: a quarter turn, with z and w both sqrt(0.5), and the position (2, 4,
  // 6).
  BoneArray_Animate(pose, sa, trans, 3.0f, cursors);
  const f32 h = std::sqrt(0.5f);
  ExpectQ(BoneArray_Bone(pose, 0)->rot, {0, 0, h, h}, "bone 0 rotation");
  ExpectV(BoneArray_Bone(pose, 0)->pos, {2, 4, 6}, "bone 0 position");
  // A slot without a scale track sets the scale to 1, here over the 2 the bone had. This differs
  // from missing rotation and position tracks, which leave the bone's values alone.
  ExpectV(BoneArray_Bone(pose, 0)->scale, {1, 1, 1}, "no scale track");
  // Bone 1 has no slot: it keeps everything.
  ExpectQ(BoneArray_Bone(pose, 1)->rot, kQFar, "bone 1 rotation");
  ExpectV(BoneArray_Bone(pose, 1)->pos, {8, 8, 8}, "bone 1 position");
  ExpectV(BoneArray_Bone(pose, 1)->scale, {3, 3, 3}, "bone 1 scale");
  // Missing rotation and position tracks leave those fields.
  ExpectQ(BoneArray_Bone(pose, 2)->rot, kQIdentity, "bone 2 rotation");
  ExpectV(BoneArray_Bone(pose, 2)->scale, {2, 4, 6}, "bone 2 scale");
  EXPECT_EQ(BoneArray_Bone(pose, 2)->parent, 1);
  EXPECT_EQ(u16(BoneArray_Bone(pose, 2)->type), 32);

  BoneArray_AnimateFast(pose, sa, trans, 6.0f, cursors);
  ExpectV(BoneArray_Bone(pose, 0)->pos, {3, 6, 9}, "fast at the end");
}

TEST_F(AnimateTest, WriteBackTrackWrapsTheTimeForLaterTracks) {
  // The rotation loops over six ticks and writes the wrapped time back; the
  // position track after it, clamped over twelve, then samples that time.
  SkelAnim_SetRotAnim(
      sa, 0,
      Make<AnimTrack>(TrackHeader(ANIMKEY_LINQ, 5, 2, ANIMTRACK_PRELOOP | ANIMTRACK_POSTLOOP | ANIMTRACK_WRITEBACK)
                          .F32(0)
                          .F32(0)
                          .F32(0)
                          .F32(0)
                          .F32(1)
                          .F32(6)
                          .F32(0)
                          .F32(0)
                          .F32(0)
                          .F32(1)));
  // Tick 9 wraps to 3 in the six-tick rotation loop. This track moves one unit per tick, so it
  // gives x = 3, where the unwrapped time would have given 9. It works because rotation is sampled
  // before position.
  SkelAnim_SetPosAnim(sa, 0, Make<AnimTrack>(PointTrack(ANIMKEY_LINV, {0, 12}, {{0, 0, 0}, {12, 0, 0}})));
  const short trans[] = {0, -1, -1};
  BoneArray_Animate(pose, sa, trans, 9.0f, cursors);
  ExpectV(BoneArray_Bone(pose, 0)->pos, {3, 0, 0}, "position at the wrapped time");
}

TEST_F(AnimateTest, WideKeysCannotWritePastTheirField) {
  // A rotation-and-position key as position, a position key as rotation.
  SkelAnim_SetPosAnim(sa, 0, Make<AnimTrack>(KeyTypeTrack(ANIMKEY_LINQV)));
  // The key holds three values, (1, 2, 3), and the field holds four. The last one keeps the 0 that
  // the bone's half turn had in w.
  SkelAnim_SetRotAnim(sa, 0, Make<AnimTrack>(KeyTypeTrack(ANIMKEY_LINV)));
  const short trans[] = {0, -1, -1};
  BoneArray_Animate(pose, sa, trans, 0.0f, cursors);
  ExpectV(BoneArray_Bone(pose, 0)->pos, {0, 0, 0}, "the quaternion's first three words");
  ExpectQ(BoneArray_Bone(pose, 0)->rot, {1, 2, 3, 0}, "three words, w kept");
  ExpectV(BoneArray_Bone(pose, 0)->scale, {1, 1, 1}, "scale");
  // Parent, type and the next bone are checked because a seven-value key copied whole would run
  // over the fields after the position.
  EXPECT_EQ(BoneArray_Bone(pose, 0)->parent, 255);
  EXPECT_EQ(u16(BoneArray_Bone(pose, 0)->type), 30);
  EXPECT_EQ(BoneArray_Bone(pose, 1)->parent, 0);
}

TEST_F(PoseTest, AnimationWithoutTracksLastsMinusTwentyMillion) {
  auto* sa = Make<SkelAnim>(SkelAnimRecord(kNone, {{kNone, kNone, kNone}}));
  SkelAnim_SetPosAnim(sa, 0, nullptr);
  // With no track to narrow it, the interval stays inside out: it starts at 10000000 and lasts
  // -20000000, so it ends at -10000000. Code that divides by a duration has to allow for this.
  SkelAnim_UpdateInterval(sa);
  EXPECT_EQ(SkelAnim_Duration(sa), -20000000.0f);
  EXPECT_EQ(SkelAnim_StartTime(sa), 10000000.0f);
  EXPECT_EQ(SkelAnim_BoneTypesHash(sa), 0xB0E5u);
  EXPECT_EQ(SkelAnim_BoneType(sa, 5), 5);
  // Updating again must start from fresh limits. Keys at 160 and 800 then give a start of 160 and
  // a length of 640.
  SkelAnim_SetPosAnim(sa, 0, Make<AnimTrack>(PointTrack(ANIMKEY_LINV, {160, 800}, {{}, {}})));
  SkelAnim_UpdateInterval(sa);
  EXPECT_EQ(SkelAnim_StartTime(sa), 160.0f);
  EXPECT_EQ(SkelAnim_Duration(sa), 640.0f);
}

// Pose a: identity rotations at (0, 0, 0), scale 1; pose b: far-side
// rotations at (2, 4, 6), scale 3.
class ArithmeticTest : public PoseTest {
 protected:
  void SetUp() override {
    PoseTest::SetUp();
    a = Make<BoneArray>(BoneArrayRecord({{255, 30}, {0, 31}, {1, 32}}));
    b = Make<BoneArray>(BoneArrayRecord({{255, 30, {2, 4, 6}, kQFar, {3, 3, 3}},
                                         {0, 31, {2, 4, 6}, kQFar, {3, 3, 3}},
                                         {1, 32, {2, 4, 6}, kQFar, {3, 3, 3}}}));
    // The destination is filled with fives, parent 9 and type 99, values found in neither input,
    // so fields that an operation leaves alone can be told from those it writes.
    dst = Make<BoneArray>(BoneArrayRecord({{9, 99, {5, 5, 5}, kQHalfZ, {5, 5, 5}},
                                           {9, 99, {5, 5, 5}, kQHalfZ, {5, 5, 5}},
                                           {9, 99, {5, 5, 5}, kQHalfZ, {5, 5, 5}}}));
  }
  BoneArray *a = nullptr, *b = nullptr, *dst = nullptr;
};

TEST_F(ArithmeticTest, BlendAtTheEnds) {
  // The negation of kQFar: the same turn, but on the same side as the identity, so that blending
  // takes the short way round.
  const Q_t closeFar = {0, 0, -0.6f, 0.8f};
  const struct {
    float t;
    V_t pos, scale;
    Q_t rot;
  } cases[] = {{0, {0, 0, 0}, {1, 1, 1}, kQIdentity},
               {1, {2, 4, 6}, {3, 3, 3}, closeFar},
               {0.5f, {1, 2, 3}, {2, 2, 2}, {0, 0, -0.316228f, 0.948683f}}};
  for (const auto& c : cases) {
    // At 0.5 the rotation is halfway between (0, 0, 0, 1) and (0, 0, -0.6, 0.8). That is (0, 0,
    // -0.3, 0.9), which has length 0.948683 and normalises to (0, 0, -0.316228, 0.948683). The
    // first pass already flips b, even at t = 0, so later passes start from the flipped rotation.
    BoneArray_Blend(dst, a, b, c.t);
    ExpectQ(BoneArray_Bone(dst, 1)->rot, c.rot, "blended rotation");
    ExpectV(BoneArray_Bone(dst, 1)->pos, c.pos, "blended position");
    ExpectV(BoneArray_Bone(dst, 1)->scale, c.scale, "blended scale");
    // b's rotation was turned to a's side in place.
    ExpectQ(BoneArray_Bone(b, 1)->rot, closeFar, "b turned");
    EXPECT_EQ(BoneArray_Bone(dst, 1)->parent, 9);
    EXPECT_EQ(u16(BoneArray_Bone(dst, 1)->type), 99);
  }
}

TEST_F(ArithmeticTest, MaskCopiesAtZeroAndOne) {
  // One weight for each bone, in bone order: take a, take b, and blend halfway.
  const float weights[] = {0.0f, 1.0f, 0.5f};
  BoneArray_Mask(dst, a, b, weights);
  ExpectQ(BoneArray_Bone(dst, 0)->rot, kQIdentity, "weight 0");
  ExpectV(BoneArray_Bone(dst, 0)->scale, {1, 1, 1}, "weight 0");
  // Weight 1 copies b as stored, without turning it.
  ExpectQ(BoneArray_Bone(dst, 1)->rot, kQFar, "weight 1");
  ExpectQ(BoneArray_Bone(b, 1)->rot, kQFar, "b untouched at weight 1");
  ExpectV(BoneArray_Bone(dst, 1)->pos, {2, 4, 6}, "weight 1");
  // A weight between the ends goes through the same blend as BoneArray_Blend at 0.5, including the
  // turn to the near side.
  ExpectQ(BoneArray_Bone(dst, 2)->rot, {0, 0, -0.316228f, 0.948683f}, "weight 0.5");
  ExpectV(BoneArray_Bone(dst, 2)->pos, {1, 2, 3}, "weight 0.5");
}

TEST_F(ArithmeticTest, AddComposesRotationsOnly) {
  // Makes one rotation of a differ from the identity, so bone 0 shows a real product and bone 1
  // shows b passing through.
  BoneArray_Bone(a, 0)->rot.set(kQHalfZ);
  BoneArray_Add(dst, a, b);
  // (0, 0, 1, 0) times (0, 0, 0.6, -0.8): z becomes b's w, -0.8, and w becomes minus b's z, -0.6.
  ExpectQ(BoneArray_Bone(dst, 0)->rot, {0, 0, -0.8f, -0.6f}, "half turn then far");
  ExpectQ(BoneArray_Bone(dst, 1)->rot, kQFar, "identity then far");
  // The fives are the destination's own values. Neither input's position or scale is copied, so a
  // caller that adds into a separate pose must fill those fields itself.
  ExpectV(BoneArray_Bone(dst, 1)->pos, {5, 5, 5}, "position kept");
  ExpectV(BoneArray_Bone(dst, 1)->scale, {5, 5, 5}, "scale kept");
}

TEST_F(PoseTest, CloneAndCopyBones) {
  // Built with room to spare, two bones of four and one marker of three, so that a clone sized by
  // the counts would be noticed.
  auto* src = Make<BoneArray>(BoneArrayRecord({{255, 30, {1, 2, 3}}, {0, 31}}, {{1, 137, {4, 5, 6}}}, 0xAB, 4, 3));
  BoneArray* clone = BoneArray_Clone(src);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(u16(clone->boneCapacity), 4);
  EXPECT_EQ(clone->markerCapacity, 3);
  EXPECT_EQ(BoneArray_NumBones(clone), 2);
  EXPECT_EQ(BoneArray_NumMarkers(clone), 1);
  EXPECT_EQ(BoneArray_BoneTypesHash(clone), 0xABu);
  EXPECT_EQ(BoneArray_Marker(clone, 0)->kind, 137);
  ExpectV(BoneArray_Marker(clone, 0)->pos, {4, 5, 6}, "marker");
  ExpectV(BoneArray_Bone(clone, 0)->pos, {1, 2, 3}, "bone");

  auto* other = Make<BoneArray>(BoneArrayRecord({{255, 40}, {0, 41}, {1, 42}}, {}, 0xCD));
  // Two bones are copied into a pose of three. The target keeps its own count, hash and third
  // bone, and bone 1 changes from type 41 to 31.
  BoneArray_CopyBones(other, clone);
  EXPECT_EQ(BoneArray_NumBones(other), 3);
  EXPECT_EQ(BoneArray_BoneTypesHash(other), 0xCDu);
  EXPECT_EQ(u16(BoneArray_Bone(other, 1)->type), 31);
  EXPECT_EQ(u16(BoneArray_Bone(other, 2)->type), 42);
  // The clone did not come from Make, so TearDown does not know it and it has to be deleted here.
  BoneArray_Delete(clone);
}

// Rows are four floats apart. Rows 0 to 2 are the axes and row 3 is the translation; the fourth
// column is not compared.
void ExpectRow(const Mtx_t& m, int row, V_t want, const char* what) {
  EXPECT_NEAR(m.m[4 * row], want.x, 1e-5f) << what;
  EXPECT_NEAR(m.m[4 * row + 1], want.y, 1e-5f) << what;
  EXPECT_NEAR(m.m[4 * row + 2], want.z, 1e-5f) << what;
}

TEST_F(PoseTest, WorldMatricesFollowTheParents) {
  // A root scaled by 2 at (0, 1, 0); bone 1 a quarter turn about z at
  // (1, 0, 0); bone 2 at (0, 1, 0) of bone 1; a marker 2 up from bone 2.
  const f32 h = std::sqrt(0.5f);
  auto* ba = Make<BoneArray>(BoneArrayRecord(
      {{255, 30, {0, 1, 0}, kQIdentity, {2, 2, 2}}, {0, 31, {1, 0, 0}, {0, 0, h, h}}, {1, 32, {0, 1, 0}}},
      {{2, 137, {0, 2, 0}}}));
  Mtx_t bones[3], markers[1], moved[3];
  BoneArray_MakeMtx(ba, 0.0f, bones, markers);
  ExpectRow(bones[0], 0, {2, 0, 0}, "root x axis scaled");
  ExpectRow(bones[0], 3, {0, 1, 0}, "root translation not scaled");
  // The root doubles the child's (1, 0, 0) and then adds its own (0, 1, 0), which gives (2, 1, 0).
  ExpectRow(bones[1], 3, {2, 1, 0}, "bone 1 in the scaled root");
  V_t up = {0, 1, 0}, world;
  // Turns the direction without the translation, so bone 1's position is added separately below.
  // Taking the axis from the matrix keeps the check independent of which way the quarter turn
  // goes.
  Mtx_MulV3(&bones[1], &up, &world);
  ExpectRow(bones[2], 3, {2 + world.x, 1 + world.y, world.z}, "bone 2 through bone 1");
  Mtx_MulV3(&bones[2], &up, &world);
  // The marker sits two units along bone 2's y axis, counted from bone 2's position.
  ExpectRow(markers[0], 3, {bones[2].m[12] + 2 * world.x, bones[2].m[13] + 2 * world.y, bones[2].m[14] + 2 * world.z},
            "marker");

  // The second argument slides bone 1 along its own z axis, the third row. The root's scale makes
  // that axis (0, 0, 2), so 0.5 moves it by (0, 0, 1). Markers may be null when they are not
  // wanted.
  BoneArray_MakeMtx(ba, 0.5f, moved, nullptr);
  const V_t shift = {0.5f * bones[1].m[8], 0.5f * bones[1].m[9], 0.5f * bones[1].m[10]};
  // The root must not move at all, so it is compared byte for byte.
  EXPECT_EQ(std::memcmp(&moved[0], &bones[0], sizeof(Mtx_t)), 0);
  ExpectRow(moved[1], 3, {bones[1].m[12] + shift.x, bones[1].m[13] + shift.y, bones[1].m[14] + shift.z}, "bone 1");
  // The child moves by bone 1's shift and adds none of its own, so the offset enters the chain
  // once.
  ExpectRow(moved[2], 3, {bones[2].m[12] + shift.x, bones[2].m[13] + shift.y, bones[2].m[14] + shift.z}, "child");
  for (int row = 0; row < 3; ++row)
    ExpectRow(moved[1], row, {bones[1].m[4 * row], bones[1].m[4 * row + 1], bones[1].m[4 * row + 2]}, "axes kept");

  Mtx_t inv[3];
  // Passed 7 here, while the matrices it must undo were built with 0. The inverses have to match
  // the pose without the slide, whatever this argument is.
  BoneArray_MakeInvMtx(ba, 7.0f, inv);
  for (int i = 0; i < 3; ++i) {
    for (V_t p : {V_t{1, 2, 3}, V_t{-4, 0, 9}}) {
      V_t there, back;
      // Unlike Mtx_MulV3 this includes the translation, so the round trip covers the inverse's
      // position as well as its axes. The tolerance is wider because each point goes through two
      // matrices.
      Mtx_MulV(&bones[i], &p, &there);
      Mtx_MulV(&inv[i], &there, &back);
      EXPECT_NEAR(back.x, p.x, 1e-4f) << i;
      EXPECT_NEAR(back.y, p.y, 1e-4f) << i;
      EXPECT_NEAR(back.z, p.z, 1e-4f) << i;
    }
  }
}

}  // namespace

}  // namespace bone_array_test
