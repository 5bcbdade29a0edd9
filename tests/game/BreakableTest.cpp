// Breakable objects over placed instances whose children are the pieces:
// the pieces made on the break and pushed once each as their bodies come,
// the expiry that deletes them and kills the object, the saved broken state,
// an object of more pieces than the pushed mask holds, and the container
// kind that breaks when its collision listener is hit.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "components/CollisionListenerComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "game/types/BreakableComponent.h"
#include "tests/components/PhysicalRig.h"
#include "tests/components/PlacedRig.h"
#include "tests/fixtures/CollisionBlock.h"
#include "tests/fixtures/OutputCapture.h"

namespace breakable_test {

// Written in hex here and in decimal in the archetype text below, where PIECE splices the number
// in as a string: 0x5A01 is 23041 and 0x5A02 is 23042.
constexpr u32 kShard = 0x5A01;  // a shape the rig keeps resident
constexpr u32 kLate = 0x5A02;   // a shape read only when the test serves it

// The argument has to be a string literal, since it is joined to its neighbours by literal
// concatenation; passing kShard would not compile. That is why the shape numbers are repeated by
// hand in kXml.
#define PIECE(shape)                                                                                         \
  R"(<component name="d" type="physicaldynamic"><bool name="isactive" value="true"/>)"                       \
  R"(<bool name=")" PHYS_START_DYNAMIC R"(" value="true"/><int name=")" PHYS_SHAPE_NAME R"(" value=")" shape \
  R"("/><float name="mass" value="2"/></component>)"

const char* kXml =
    R"(<archetypes name="breakables">)"
    R"(<archetype name="vase"><component name="b" type="breakable"/></archetype>)"
    R"(<archetype name="shard">)" PIECE(
        "23041") R"(</archetype>)"
                 R"(<archetype name="lateshard">)" PIECE(
                     "23042") R"(</archetype>)"
                              R"(<archetype name="dust"/>)"
                              R"(<archetype name="jar" factory="breakable_collision"><component name="b" type="breakable"/>)"
                              R"(<component name="l" type="collisionlistener"><list name="objectlist">)"
                              R"(<item value="layer_player"/></list><crc32 name="message" value="bump"/></component>)"
                              R"(</archetype>)"
                              R"(<archetype name="lonely" factory="breakable_collision">)"
                              R"(<component name="b" type="breakable"/></archetype>)"
                              "</archetypes>";
// Ties the constants to the decimal text in kXml. Changing one without the other would leave the
// pieces asking for a shape other than the one SetUp files.
static_assert(kShard == 23041 && kLate == 23042);

constexpr u32 kBreak = 0x6B5A01;
constexpr int kLayerPlayer = 18;

// With these pushes a piece at (3, 0, 0) from an object at the origin leaves at (2, 3, 0): 2 along
// the side it lies on and 3 up, however far out it is. Tests that are not about expiry pass a
// cullTime of 100, which their few ticks never reach.
BreakableParams Params(f32 cullTime, f32 impulseFactor = 0.0f) {
  BreakableParams p = {};
  p.breakMessage = kBreak;
  p.pushUp = 3.0f;
  p.pushSide = 2.0f;
  p.impulseFactor = impulseFactor;
  p.cullTime = cullTime;
  return p;
}

// A placed instance at the position with the children listed.
std::vector<u8> Instance(u32 id, const char* archetype, V_t at, const std::vector<u32>& children = {}) {
  ImageBuilder entries;
  if (!children.empty()) {
    // The second word is the entry's length in words, counting the tag, the length itself and the
    // count. Three children give 3 + 3 = 6, then the count 3, then the three ids.
    entries.U32(ROMTAG_CHILDREN).U32(u32(3 + children.size())).U32(u32(children.size()));
    for (u32 child : children) entries.U32(child);
  }
  ImageBuilder b;
  b.U32(id).U32(0).U32(0).U32(0).Zeros(8).U32(RigId(archetype));
  b.F32(at.x).F32(at.y).F32(at.z).F32(0).F32(0).F32(0).F32(1).Zeros(20).Zeros(28);
  // The size goes out in words, so an entry must be a whole number of them. An instance without
  // children still writes the size, as 0.
  b.U32(u32(entries.Size() / 4)).Bytes(entries.Data(), entries.Size());
  return std::vector<u8>(b.Data(), b.Data() + b.Size());
}

class BreakableTest : public PlacedRig {
 protected:
  void SetUp() override {
    PlacedRig::SetUp();
    {
      // Lives only for this block, so that what loading the archetypes prints is kept out of the
      // results while the tests' own output is not.
      OutputCapture quiet;
      ComponentRig_Archetypes(kXml);
    }
    files[STREAM_TYPE_ICS][kShard] = CollisionBlock_Box({0, 0, 0}, {1, 1, 1});
    files[STREAM_TYPE_ICS][kLate] = CollisionBlock_Box({0, 0, 0}, {1, 1, 1});
  }
  void TearDown() override {
    // Placed and the tests file each container here once. They are released before the base
    // fixture takes down the rig they live in.
    for (ComponentContainer* c : held_) c->Release();
    PlacedRig::TearDown();
  }
  // Streams the instance records set so far and makes the one of id.
  ComponentContainer* Placed(u32 id) {
    // Streaming starts once, on the first call. A test therefore fills in its instance records
    // before its first Placed, and a second call only makes another container.
    if (!started_) {
      StreamDataTypeInfo types[STREAM_NUM_TYPES];
      for (auto& t : types) t = {1, 16};
      types[0] = {64, StreamRecordBytes(sizeof(RomInstanceStr))};
      types[STREAM_TYPE_ICS] = {8, StreamRecordBytes(sizeof(IcsStr))};
      Start(types);
      started_ = true;
      // A shard out of the way keeps the shard's shape resident, so that a
      // piece of that shape has its body on its first update.
      ComponentContainer* holder = ComponentRig_Make("shard", 0);
      if (!holder) return nullptr;
      // Far below the pieces, which are all placed at y = 0, so that the holder never touches one
      // and alters its speed.
      holder->local.m[13] = -50.0f;
      held_.push_back(holder);
      Frame();
    }
    ComponentContainer* c = FromInstance(id, At(0, 0, 0));
    if (c) held_.push_back(c);
    return c;
  }
  static BreakableComponent* Breakable(ComponentContainer* c) {
    return static_cast<BreakableComponent*>(c->GetComponentByType(int(BreakableComponent::TYPE_ID)));
  }
  static ComponentContainer* Child(ComponentContainer* c, u32 id) {
    for (ComponentContainer* k = c->firstChild; k; k = k->nextSibling)
      if (k->id == id) return k;
    return nullptr;
  }
  static int Children(ComponentContainer* c) {
    int n = 0;
    for (ComponentContainer* k = c->firstChild; k; k = k->nextSibling) ++n;
    return n;
  }
  // A piece without a body reads as -99 on each axis. No expected speed is near that, so
  // EXPECT_SPEED fails on it, and a search for pieces at rest does not take it for one.
  static V_t Speed(ComponentContainer* piece) {
    auto* d = static_cast<PhysicalDynamicComponent*>(piece->GetComponentByType(int(PhysicalDynamicComponent::TYPE_ID)));
    hkpRigidBody* body = d ? d->GetRigidBody() : nullptr;
    if (!body) return {-99, -99, -99};
    const hkVector4 v = body->getLinearVelocity();
    return {v(0), v(1), v(2)};
  }

  std::vector<ComponentContainer*> held_;
  bool started_ = false;
};

// Reads the speed once and names the piece expression on failure. The tight tolerance relies on a
// pushed piece keeping its speed from tick to tick.
#define EXPECT_SPEED(piece, ex, ey, ez)       \
  do {                                        \
    const V_t v_ = Speed(piece);              \
    EXPECT_NEAR(v_.x, (ex), 1e-4f) << #piece; \
    EXPECT_NEAR(v_.y, (ey), 1e-4f) << #piece; \
    EXPECT_NEAR(v_.z, (ez), 1e-4f) << #piece; \
  } while (0)

TEST_F(BreakableTest, EachPieceIsPushedOnceWhenItsBodyComesAndABodilessChildHoldsNothingBack) {
  files[0][0x201] = Instance(0x201, "shard", {3, 0, 0});
  files[0][0x202] = Instance(0x202, "lateshard", {0, 0, -3});
  files[0][0x203] = Instance(0x203, "dust", {0, 0, 0});
  // New children go to the head of the list, so it reads 0x203, 0x202, 0x201. The dust has no
  // component and takes no bit, which leaves bit 0 to the late shard and bit 1 to the shard: the
  // mask goes from 0x2 to 0x3.
  files[0][0x100] = Instance(0x100, "vase", {0, 0, 0}, {0x201, 0x202, 0x203});
  Block("vase", BreakableComponent::TYPE_ID, Params(100.0f));
  ComponentContainer* vase = Placed(0x100);
  ASSERT_NE(vase, nullptr);
  BreakableComponent* b = Breakable(vase);
  EXPECT_EQ(vase->firstChild, nullptr) << "the pieces wait for the break";
  // Set on a whole object too, cleared by the break and set again once no piece is waiting. It
  // says that pieces have flown only when read together with BREAKABLE_BROKEN.
  EXPECT_EQ(b->GetFlags(), u32(BREAKABLE_ALL_PUSHED));

  vase->SendMsg(int(kBreak), 0);
  // The pieces are made inside SendMsg, before any tick; only the pushes wait for later updates.
  ASSERT_EQ(Children(vase), 3);
  ComponentContainer* shard = Child(vase, 0x201);
  ComponentContainer* late = Child(vase, 0x202);
  ComponentContainer* dust = Child(vase, 0x203);
  EXPECT_EQ(b->GetFlags(), u32(BREAKABLE_BROKEN));
  Tick(2);  // the shard's body is made, then it is pushed
  // Pieces count in child order, newest child first: the late shard is 0.
  EXPECT_EQ(b->GetPushed(), 0x2u);
  EXPECT_SPEED(shard, 2, 3, 0);
  EXPECT_EQ(b->GetFlags() & BREAKABLE_ALL_PUSHED, 0u) << "the late shard has no body yet";

  Frame();  // its shape arrives
  Tick(2);
  EXPECT_EQ(b->GetPushed(), 0x3u);
  EXPECT_SPEED(late, 0, 3, -2);
  EXPECT_SPEED(shard, 2, 3, 0);  // never pushed twice
  EXPECT_EQ(b->GetFlags(), u32(BREAKABLE_BROKEN | BREAKABLE_ALL_PUSHED)) << "the dust holds nothing back";
  EXPECT_EQ(dust->GetNumComponents(), 0u);

  // Broken already: the message changes nothing and makes nothing.
  vase->SendMsg(int(kBreak), 0);
  Tick(1);
  EXPECT_EQ(Children(vase), 3);
  EXPECT_EQ(b->GetPushed(), 0x3u);
  EXPECT_EQ(b->GetFlags(), u32(BREAKABLE_BROKEN | BREAKABLE_ALL_PUSHED));
  EXPECT_SPEED(shard, 2, 3, 0);
}

// Only a broken object runs out of time; a whole one never dies.
TEST_F(BreakableTest, ThePiecesGoAtTheCullTimeAndOnlyABrokenObjectDies) {
  files[0][0x201] = Instance(0x201, "shard", {3, 0, 0});
  files[0][0x100] = Instance(0x100, "vase", {0, 0, 0}, {0x201});
  files[0][0x101] = Instance(0x101, "vase", {0, 0, 0}, {0x201});
  Block("vase", BreakableComponent::TYPE_ID, Params(0.5f));
  // Both vases list the same child record, but a piece is made only under the one that breaks.
  ComponentContainer* broken = Placed(0x100);
  ComponentContainer* whole = Placed(0x101);
  ASSERT_NE(broken, nullptr);
  ASSERT_NE(whole, nullptr);
  broken->SendMsg(int(kBreak), 0);
  Tick(29);  // just short of half a second
  EXPECT_EQ(Children(broken), 1);
  EXPECT_FALSE(broken->IsDead());
  // 31 ticks in all. Going from 29 to 31 steps over the limit, so the test does not hang on how
  // the summed time rounds at exactly half a second.
  Tick(2);
  EXPECT_EQ(broken->firstChild, nullptr);
  EXPECT_EQ(Breakable(broken)->GetFlags() & BREAKABLE_PIECES_DELETED, u32(BREAKABLE_PIECES_DELETED));
  EXPECT_TRUE(broken->IsDead());
  // The whole vase has now lived about three times the cull time, so its age alone does not start
  // the expiry.
  Tick(60);
  EXPECT_FALSE(whole->IsDead());
  EXPECT_EQ(Breakable(whole)->GetFlags(), u32(BREAKABLE_ALL_PUSHED));
}

TEST_F(BreakableTest, ALoadedBrokenStateDeletesThePiecesForGoodAndAWholeOneMendsTheObject) {
  files[0][0x201] = Instance(0x201, "shard", {3, 0, 0});
  files[0][0x100] = Instance(0x100, "vase", {0, 0, 0}, {0x201});
  Block("vase", BreakableComponent::TYPE_ID, Params(100.0f));
  ComponentContainer* vase = Placed(0x100);
  ASSERT_NE(vase, nullptr);
  BreakableComponent* b = Breakable(vase);
  const std::vector<u8> whole = ComponentRig_Save(vase);
  // The live flags hold BREAKABLE_ALL_PUSHED at this point, yet the record is all zero: that bit
  // is not saved, and a load has to set it again.
  EXPECT_EQ(whole, (std::vector<u8>{0, 0, 0, 0}));
  vase->SendMsg(int(kBreak), 0);
  Tick(2);
  const std::vector<u8> broken = ComponentRig_Save(vase);
  EXPECT_EQ(broken, (std::vector<u8>{0, 0, 0, 4}));

  // Loaded over an object whose piece is already out. The load itself deletes the piece and kills
  // the object, with no tick in between.
  ComponentRig_Load(vase, broken);
  EXPECT_EQ(vase->firstChild, nullptr);
  EXPECT_EQ(b->GetFlags() & (BREAKABLE_BROKEN | BREAKABLE_PIECES_DELETED),
            u32(BREAKABLE_BROKEN | BREAKABLE_PIECES_DELETED));
  EXPECT_TRUE(vase->IsDead());
  // The loaded state still counts as broken, so the message is ignored just as it is on an object
  // broken in play.
  vase->SendMsg(int(kBreak), 0);
  Tick(3);
  EXPECT_EQ(vase->firstChild, nullptr) << "the pieces are not made again";

  ComponentRig_Load(vase, whole);
  EXPECT_EQ(b->GetFlags(), u32(BREAKABLE_ALL_PUSHED));
  EXPECT_FALSE(vase->IsDead());
  vase->SendMsg(int(kBreak), 0);
  EXPECT_EQ(Children(vase), 1) << "whole again, it breaks again";
  // A reset mends as a whole record does: it removes the piece just made and restores the starting
  // flags.
  ComponentRig_Reset(vase);
  EXPECT_EQ(vase->firstChild, nullptr);
  EXPECT_EQ(b->GetFlags(), u32(BREAKABLE_ALL_PUSHED));
}

// The mask has a bit for 32 pieces: the rest are made, left where they lie
// and said once, and they do not keep the object waiting.
TEST_F(BreakableTest, PiecesPastThirtyTwoAreNotPushedAndSaidOnce) {
  std::vector<u32> ids;
  for (u32 i = 0; i < 34; ++i) {
    ids.push_back(0x300 + i);
    // The pieces lie 3 apart along +x, from 3 to 102, so they do not touch, and every push has the
    // same direction.
    files[0][0x300 + i] = Instance(0x300 + i, "shard", {3.0f * f32(i) + 3.0f, 0, 0});
  }
  files[0][0x100] = Instance(0x100, "vase", {0, 0, 0}, ids);
  Block("vase", BreakableComponent::TYPE_ID, Params(100.0f));
  ComponentContainer* vase = Placed(0x100);
  ASSERT_NE(vase, nullptr);
  std::string said;
  {
    // Opened before the break and read after the ticks, so the warning is counted whichever of the
    // two prints it.
    OutputCapture out;
    vase->SendMsg(int(kBreak), 0);
    Tick(3);
    said = out.Take();
  }
  ASSERT_EQ(Children(vase), 34);
  EXPECT_EQ(Breakable(vase)->GetPushed(), 0xFFFFFFFFu);
  EXPECT_NE(Breakable(vase)->GetFlags() & BREAKABLE_ALL_PUSHED, 0u);
  std::set<u32> still;
  for (ComponentContainer* k = vase->firstChild; k; k = k->nextSibling)
    if (Speed(k).y == 0.0f) still.insert(k->id);
  // Child 0x300 + i has index 33 - i: 0x321 takes bit 0 and 0x302 bit 31, while 0x301 and 0x300
  // fall at 32 and 33, past the mask.
  EXPECT_EQ(still, (std::set<u32>{0x300, 0x301})) << "the oldest children come last";
  size_t n = 0;
  // Counts each occurrence, since a plain find would also pass if the warning came once per extra
  // piece or on every tick.
  for (size_t at = said.find("only the first 32"); at != std::string::npos; at = said.find("only the first 32", at + 1))
    ++n;
  EXPECT_EQ(n, 1u) << said;
}

TEST_F(BreakableTest, TheCollisionKindBreaksOnAHitWithItsImpulseAndWithoutAListenerNever) {
  files[0][0x201] = Instance(0x201, "shard", {3, 0, 0});
  files[0][0x100] = Instance(0x100, "jar", {0, 0, 0}, {0x201});
  Block("jar", BreakableComponent::TYPE_ID, Params(100.0f, 0.5f));
  ComponentContainer* jar = Placed(0x100);
  ASSERT_NE(jar, nullptr);
  // Also proves that the archetype's factory attribute chose the container class; a plain
  // container would give null here.
  auto* kind = dynamic_cast<BreakableCollisionContainer*>(jar);
  ASSERT_NE(kind, nullptr);
  Tick(1);
  EXPECT_EQ(jar->firstChild, nullptr);
  const V_t hit = {0, 0, 4};
  kind->GetListener()->HitByPerson(5.0f, &hit, kLayerPlayer);
  Tick(3);
  ASSERT_EQ(Children(jar), 1);
  // The hit (0, 0, 4) times the factor 0.5 is (0, 0, 2), added to the usual push (2, 3, 0).
  EXPECT_SPEED(jar->firstChild, 2, 3, 2);  // half the hit added to the push

  std::string said;
  ComponentContainer* lonely = nullptr;
  {
    OutputCapture out;
    // Same factory as the jar but no listener: it is still made and keeps its breakable component,
    // and only prints the warning.
    lonely = ComponentRig_Make("lonely", 0);
    Tick(2);
    said = out.Take();
  }
  ASSERT_NE(lonely, nullptr);
  held_.push_back(lonely);
  EXPECT_NE(said.find("has no collisionlistener component; it never breaks"), std::string::npos) << said;
  EXPECT_EQ(Breakable(lonely)->GetFlags(), u32(BREAKABLE_ALL_PUSHED));
}

#undef EXPECT_SPEED
#undef PIECE

}  // namespace breakable_test
