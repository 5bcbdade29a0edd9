// The lightning component and its bolts: firing at the rate, once per start
// or for ever, growing and the hit message, holding and fading, jitter, the
// colour word's channels, the shapes, and counts the bytes cannot hold.
#include <cmath>
#include <cstring>
#include <memory>

#include "components/LightningComponent.h"
#include "core/SysRand.h"
#include "tests/components/ComponentTestRig.h"

namespace lightning_component_test {

namespace {

// Drives a LightningComponent by hand and reads its bolts back between frames. Each test fills a
// parameter block, lets the fixture build and Init the component, starts it by message or TurnOn,
// then steps Update with a fixed frame time. Bolts are looked at directly, while the hit message
// is counted on a separate probe entity that the component is given as its owner. The fixture
// keeps one component at a time, so a second Make ends the life of the bolts got from the first.
const char* kXml = R"(<archetypes name="bolts">
  <archetype name="probe"><component name="p" type="messageprobe"/></archetype>
</archetypes>)";

const u32 kHit = RigId("hit");
// Ten steps make 0.5 s, the interval between bolts at the default fireRate of 2.
constexpr float kDt = 0.05f;

LightningComponentParams Params() {
  LightningComponentParams p;
  // Fields not set below must be 0, features among them, so the tests start with no fade, jitter
  // or recycling and switch on what they need.
  std::memset(&p, 0, sizeof p);
  p.startMessage = RigId("start");
  p.stopMessage = RigId("stop");
  p.hitMessage = kHit;
  p.widthMin = 0.1f;
  p.widthMax = 0.2f;
  p.growSpeed = 100.0f;
  p.shrinkSpeed = 100.0f;
  p.holdTime = 0.2f;
  p.fadeTime = 0.1f;
  p.boltLength = 4.0f;
  p.segmentCount = 4;
  p.color = 0xFF804020u;
  p.boltCount = 3;
  p.fireRate = 2.0f;
  p.reach = 1.0f;
  p.shape = LIGHTNING_SHAPE_SPHERE;
  return p;
}

class LightningTest : public ComponentTypeTest {
 protected:
  LightningTest() : ComponentTypeTest(kXml) {}
  void SetUp() override {
    ComponentTypeTest::SetUp();
    // Reseeding per test keeps the random draws the same whichever tests ran before.
    SysRand_Seed(3);
    owner_ = ComponentRig_Make("probe", 1);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    // The component was built with a pointer to owner_, so it goes before the base class takes the
    // rig down.
    bolts_.reset();
    ComponentTypeTest::TearDown();
  }
  LightningComponent* Make(const LightningComponentParams& p) {
    // The new component is constructed before reset deletes the old one, and Init runs after the
    // old one is gone.
    bolts_.reset(new LightningComponent(int(RigId("l")), owner_, &p));
    OutputCapture quiet;
    bolts_->Init();
    return bolts_.get();
  }
  static int Fired(const LightningComponent* l) {
    int n = 0;
    // A slot may have no bolt yet, hence the null test; the && yields 0 or 1, which is what gets
    // added.
    for (int i = 0; i < l->BoltCount(); ++i) n += l->Bolt(i) && l->Bolt(i)->IsFired();
    return n;
  }
  static void Step(LightningComponent* l, int frames) {
    for (int i = 0; i < frames; ++i) l->Update(kDt);
  }

  ComponentContainer* owner_ = nullptr;
  std::unique_ptr<LightningComponent> bolts_;
};

TEST_F(LightningTest, FiresAtItsRateOncePerStartAndSendsHitOnce) {
  LightningComponentParams p = Params();
  p.holdTime = 100.0f;  // bolts stay, so each firing shows
  LightningComponent* l = Make(p);
  l->Message(int(RigId("start")));
  // The looks come after 9, 19, 29 and 39 steps, that is 0.45, 0.95, 1.45 and 1.95 s. Bolts are
  // due at 0.5, 1.0 and 1.5 s, so each look falls about a frame before a due time and float
  // rounding cannot tip the count.
  const int expected[] = {0, 1, 2, 3};
  for (int k = 0; k < 4; ++k) {
    // Half a second per bolt; each fires within a frame of its time.
    Step(l, k == 0 ? 9 : 10);
    EXPECT_EQ(Fired(l), expected[k]) << k;
  }
  // Two more seconds would be time for four more bolts, but boltCount is 3 and a start fires no
  // more than that.
  Step(l, 40);
  EXPECT_EQ(Fired(l), 3);
  EXPECT_TRUE(l->TstFlags(LFLAG_ALL_FIRED));
  EXPECT_EQ(Count(owner_, kHit), 1);

  l->TurnOff();
  l->TurnOn();
  EXPECT_FALSE(l->TstFlags(LFLAG_ALL_FIRED));
  Step(l, 40);
  EXPECT_TRUE(l->TstFlags(LFLAG_ALL_FIRED));
  // The probe's count runs on from the first start, so 2 means one more hit.
  EXPECT_EQ(Count(owner_, kHit), 2);
}

TEST_F(LightningTest, BoltsGrowColouredInsideTransparentEndsThenFadeAndDie) {
  LightningComponent* l = Make(Params());
  l->TurnOn();
  // The first bolt is due at step 10; the eleventh allows for rounding.
  Step(l, 11);
  Lightning* b = l->Bolt(0);
  ASSERT_TRUE(b->IsFired());
  // Four segments need five points, numbered 0 to 4.
  ASSERT_EQ(b->GetSegmentLastNum(), 5);
  const u8 want[4] = {0xFF, 0x80, 0x40, 0x20};  // red from bits 24-31
  EXPECT_EQ(std::memcmp(b->PointColour(2), want, 4), 0);
  EXPECT_EQ(b->PointColour(0)[0], 0);
  EXPECT_EQ(b->PointColour(4)[0], 0);
  Step(l, 10);
  EXPECT_FALSE(b->IsFired());

  // A bolt whose red is 0 dies at its first fade step (one step per frame
  // here), where a red one lives on.
  int frames[2] = {0, 0};
  for (u32 colour : {0x00FFFFFFu, 0xFFFFFFFFu}) {
    LightningComponentParams p = Params();
    p.color = colour;
    p.shrinkSpeed = 30.0f;
    p.features = LIGHTNING_FADE;
    l = Make(p);
    l->TurnOn();
    Step(l, 11);
    // Make has destroyed the component that b pointed into, so the bolt is fetched again.
    b = l->Bolt(0);
    int& n = frames[colour == 0xFFFFFFFFu];
    // The limit of 40 steps ends the loop even if the bolt never dies.
    for (n = 0; n < 40 && b->IsFired(); ++n) l->Update(kDt);
  }
  EXPECT_EQ(frames[0], 4);  // the 0.2 s hold ends after three frames
  EXPECT_GT(frames[1], frames[0]);
}

TEST_F(LightningTest, WithoutHoldBoltsStayUntilStopHidesThem) {
  LightningComponentParams p = Params();
  p.holdTime = 0.0f;
  LightningComponent* l = Make(p);
  l->TurnOn();
  EXPECT_TRUE(l->TstFlags(LFLAG_ALIVE));
  // Ten seconds, far past the last firing at 1.5 s: a holdTime of 0 means no end to the hold, not
  // an instant one.
  Step(l, 200);
  EXPECT_EQ(Fired(l), 3);
  l->Message(int(RigId("stop")));
  EXPECT_FALSE(l->TstFlags(LFLAG_ALIVE));
  EXPECT_EQ(l->Render(1), 0);
}

TEST_F(LightningTest, JitterWithoutItsEndKeepsTheFirstAndNewestPoints) {
  LightningComponentParams p = Params();
  p.features = LIGHTNING_JITTER;
  p.holdTime = 100.0f;
  p.jitterX = p.jitterY = 50.0f;
  p.limitX = p.limitY = 10.0f;
  LightningComponent* l = Make(p);
  l->TurnOn();
  Step(l, 11);
  const Lightning* b = l->Bolt(0);
  ASSERT_EQ(b->GetSegmentLastNum(), 5);
  LightningPoint before[5];
  // Jitter moves the points in place, so a copy is needed to compare with. The assertion on five
  // points above keeps the copy within both arrays.
  std::memcpy(before, b->Points(), sizeof before);
  Step(l, 5);
  EXPECT_EQ(std::memcmp(&before[0], &b->Points()[0], sizeof(LightningPoint)), 0);
  EXPECT_EQ(std::memcmp(&before[4], &b->Points()[4], sizeof(LightningPoint)), 0);
  // The three inner points are compared as one block, so this passes if at least one of them
  // moved.
  EXPECT_NE(std::memcmp(&before[1], &b->Points()[1], sizeof(LightningPoint) * 3), 0);
}

TEST_F(LightningTest, ShapesPlaceTheBoltAtTheReach) {
  struct Case {
    u32 shape;
    bool inPlane;  // the start lies in the xy plane
  };
  for (const Case& c : {Case{LIGHTNING_SHAPE_SPHERE, false}, Case{LIGHTNING_SHAPE_CYLINDER, true},
                        Case{LIGHTNING_SHAPE_DISC, true}, Case{0, true}}) {
    LightningComponentParams p = Params();
    p.shape = c.shape;
    p.reach = 3.0f;
    LightningComponent* l = Make(p);
    l->TurnOn();
    Step(l, 11);
    const Mtx_t& m = l->Bolt(0)->Matrix();
    // Elements 12 to 14 are the matrix's translation, so r is how far the bolt starts from the
    // origin.
    const float r = std::sqrt(m.m[12] * m.m[12] + m.m[13] * m.m[13] + m.m[14] * m.m[14]);
    if (c.shape == 0) {
      EXPECT_EQ(r, 0.0f) << "no shape: identity";
      continue;
    }
    EXPECT_NEAR(r, 3.0f, 1e-4f) << c.shape;
    // A point on the sphere may have any z, so the plane is checked for the cylinder and the disc
    // alone.
    if (c.inPlane) {
      EXPECT_NEAR(m.m[14], 0.0f, 1e-5f) << c.shape;
    }
  }
}

TEST_F(LightningTest, CountsBeyondWhatBytesHoldLeaveTheComponentIdle) {
  struct Case {
    int segments, bolts;
  };
  // 255 segments would need 256 points, one more than a byte can count; 256 bolts overflow in the
  // same way.
  for (const Case& c : {Case{0, 3}, Case{255, 3}, Case{4, 256}, Case{4, -1}}) {
    LightningComponentParams p = Params();
    p.segmentCount = c.segments;
    p.boltCount = c.bolts;
    LightningComponent* l = Make(p);
    l->TurnOn();
    Step(l, 40);
    EXPECT_EQ(l->BoltCount(), 0) << c.segments << " " << c.bolts;
    EXPECT_EQ(Count(owner_, kHit), 0);
  }
  LightningComponentParams p = Params();
  // The largest count that fits: 254 segments have 255 points. At 1e30 a second, one step of 0.05
  // s is owed 5e28 in firings and in growth, so Update has to bound both to return and to stop at
  // 255.
  p.segmentCount = 254;
  p.growSpeed = 1e30f;
  p.features = LIGHTNING_RECYCLE;
  p.fireRate = 1e30f;
  LightningComponent* l = Make(p);
  l->TurnOn();
  Step(l, 3);
  EXPECT_EQ(l->Bolt(0)->GetSegmentLastNum(), 255);
}

}  // namespace

}  // namespace lightning_component_test
