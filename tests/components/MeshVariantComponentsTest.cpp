// The four mesh variants: the flip-book's frames, end and loop, blinking and
// its stop state, spinning with a matrix from outside, and an undamped shear.
#include <cmath>

#include "components/MeshVariantComponents.h"
#include "tests/components/MeshRig.h"
#include "tests/components/PlacedRig.h"

namespace mesh_variant_components_test {

namespace {

// Writes one active flip-book archetype of four frames at 0.1 s each, so a full pass takes 0.4 s.
// Both arguments are joined to the neighbouring string literals, so they must be literals
// themselves: recycle is "0" or "1", not a number.
#define BOOK(name, recycle)                                                                                  \
  "<archetype name=\"" name                                                                                  \
  "\"><component name=\"b\" type=\"meshanim\"><int name=\"isactive\" value=\"1\"/>"                          \
  "<list name=\"meshlist\"><item value=\"f0\"/><item value=\"f1\"/><item value=\"f2\"/><item value=\"f3\"/>" \
  "</list><float name=\"timestep\" value=\"0.1\"/><int name=\"recycle\" value=\"" recycle                    \
  "\"/>"                                                                                                     \
  "</component></archetype>"

// The blink archetype carries no values of its own; its test supplies them with Block. The shear's
// frequency is pi/2 radians a second, a period of 4 s, so steps of one second land exactly on the
// zeros and peaks of the sine.
const char* kXml = "<archetypes name=\"variants\">" BOOK("book", "0") BOOK("loop", "1")
    "<archetype name=\"blink\"><component name=\"b\" type=\"meshblinking\"/></archetype>"
    "<archetype name=\"spin\"><component name=\"s\" type=\"meshrotate\"><int name=\"isactive\" value=\"1\"/>"
    "<float name=\"rotatespeed\" value=\"90\"/></component></archetype>"
    "<archetype name=\"shake\"><component name=\"s\" type=\"meshshearing\"><int name=\"isactive\" value=\"1\"/>"
    "<float name=\"shearamount\" value=\"0.5\"/><float name=\"frequency\" value=\"1.5707964\"/>"
    "<int name=\"xaxis\" value=\"1\"/></component></archetype>"
    "</archetypes>";

constexpr f32 kPi = 3.14159265f;

class MeshVariantTest : public PlacedRig {
 protected:
  void SetUp() override {
    PlacedRig::SetUp();
    OutputCapture quiet;
    ComponentRig_Archetypes(kXml);
  }
  // Gives null when the container could not be made, so callers assert on the result before using
  // it. The cast is unchecked and relies on T::TYPE_ID naming the class T.
  template <class T>
  static T* Make(const char* archetype, int id = 0) {
    OutputCapture quiet;
    ComponentContainer* c = ComponentRig_Make(archetype, id);
    return c ? static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID))) : nullptr;
  }
};

TEST_F(MeshVariantTest, AFlipBookShowsItsFramesThenEndsOrLoops) {
  MeshAnimComponent* book = Make<MeshAnimComponent>("book");
  MeshAnimComponent* loop = Make<MeshAnimComponent>("loop");
  ASSERT_TRUE(book && loop);
  EXPECT_EQ(book->GetFrameCount(), 4u);
  std::vector<u32> frames;
  // The first update shows frame 0 instead of moving past it, so update i ends on frame i, and it
  // takes a fifth update to use up the 0.4 s.
  for (int i = 0; i < 4; ++i) {
    ComponentRig_Step(0.1f);
    EXPECT_TRUE(book->IsOn());
    frames.push_back(book->GetFrame());
  }
  EXPECT_EQ(frames, (std::vector<u32>{0, 1, 2, 3}));
  ComponentRig_Step(0.1f);  // 0.4 s accumulated
  EXPECT_FALSE(book->IsOn());
  EXPECT_TRUE(book->IsDead());
  EXPECT_TRUE(loop->IsOn());
  EXPECT_EQ(loop->GetFrame(), 0u);
  // Started again while looping, it goes on; the ended one starts over.
  loop->Start();
  // Frame 1 shows that Start left the running loop where it was; a rewind would show frame 0 here,
  // as it does for the ended book below.
  ComponentRig_Step(0.1f);
  EXPECT_EQ(loop->GetFrame(), 1u);
  book->Start();
  ComponentRig_Step(0.1f);
  EXPECT_TRUE(book->IsOn());
  EXPECT_EQ(book->GetFrame(), 0u);
}

TEST_F(MeshVariantTest, BlinkingTogglesAtItsRateAndStopsInTheStopState) {
  MeshBlinkingParams p = {};
  p.rotation[3] = 1.0f;
  p.isActive = 1;
  p.startBlinkMessage = RigId("blink");
  p.stopBlinkMessage = RigId("still");
  p.blinkDuration = 0.5f;
  p.stopState = 1;
  // The parameters have to be in place before Make creates the component that reads them.
  Block("blink", MeshBlinkingComponent::TYPE_ID, p);
  MeshBlinkingComponent* b = Make<MeshBlinkingComponent>("blink");
  ASSERT_NE(b, nullptr);
  b->GetContainer()->SendMsg(int(RigId("blink")), 0);
  int toggles = 0;
  bool was = b->IsVisible();
  for (int i = 0; i < 4; ++i) {  // one second
    ComponentRig_Step(0.25f);
    // Counts changes between samples, not hidden samples: at 0.5 s per blink, four samples 0.25 s
    // apart see two changes, which brings the mesh back to its first state.
    toggles += b->IsVisible() != was;
    was = b->IsVisible();
  }
  EXPECT_EQ(toggles, 2);
  ComponentRig_Step(0.25f, 2);
  // A third change has hidden the mesh. This must hold before the stop message, or the visible
  // state afterwards would not prove that stopState was applied.
  ASSERT_FALSE(b->IsVisible());
  b->GetContainer()->SendMsg(int(RigId("still")), 0);
  EXPECT_TRUE(b->IsVisible());
  EXPECT_FALSE(b->IsBlinking());
}

TEST_F(MeshVariantTest, ARotatingMeshFollowsAMatrixGivenAndSpinsOnFromItsAngleWithout) {
  MeshRotateComponent* s = Make<MeshRotateComponent>("spin");
  ASSERT_NE(s, nullptr);
  ComponentRig_Step(1.0f);
  EXPECT_NEAR(s->GetAngle(), kPi / 2, 1e-5f);  // 90 degrees a second
  Mtx_t held;
  Mtx_Identity(&held);
  held.m[12] = 7;
  // The component keeps this pointer and hands the same one back, so the matrix must outlive its
  // use, until null is set below.
  s->SetVisualMtx(&held);
  ComponentRig_Step(1.0f);
  EXPECT_EQ(s->GetVisualMtx(), &held);
  // The angle stands still while an outside matrix is set. That second is not made up later: the
  // next step goes from pi/2 to pi, not to 3 pi/2.
  EXPECT_NEAR(s->GetAngle(), kPi / 2, 1e-5f);
  s->SetVisualMtx(nullptr);
  ComponentRig_Step(1.0f);
  EXPECT_NEAR(s->GetAngle(), kPi, 1e-5f);
  EXPECT_NEAR(s->GetVisualMtx()->m[0], std::cos(kPi), 1e-5f);
}

TEST_F(MeshVariantTest, WithoutDampingTheShearKeepsItsAmplitude) {
  MeshRig_Bake(&files, {RigId("shakesq"), 0, 0, 1});
  Place({30, "shake", {0, 0, 0}, {1, 1, 1}, 0, 0, RigId("shakesq")});
  StreamDataTypeInfo types[STREAM_NUM_TYPES];
  MeshRig_PlacedTypes(types);
  Start(types);
  ComponentContainer* c = FromInstance(30, At(0, 0, 0));
  ASSERT_NE(c, nullptr);
  auto* s = static_cast<MeshShearingComponent*>(c->GetComponentByType(int(MeshShearingComponent::TYPE_ID)));
  ASSERT_NE(s, nullptr);
  ComponentRig_Step(1.0f);  // started: on from this update, a second of shaking
  ComponentRig_Step(1.0f);
  // The expected value is 0.5 sin(pi/2 t). In this layout, with the translation in m[12] to m[14],
  // m[8] is the share of z added to x.
  EXPECT_NEAR(s->GetShearMtx().m[8], 0.0f, 1e-5f);  // sin(pi) after 2 s
  ComponentRig_Step(1.0f);
  // At 3 s the sine is at its negative peak, which gives the full -0.5.
  EXPECT_NEAR(s->GetShearMtx().m[8], -0.5f, 1e-5f);
  ComponentRig_Step(1.0f, 2);
  EXPECT_NEAR(s->GetShearMtx().m[8], 0.5f, 1e-5f);  // 5 s on, undamped
  // The diagonal stays 1: the shear slides the mesh sideways without scaling it along z.
  EXPECT_EQ(s->GetShearMtx().m[10], 1.0f);
  c->Release();
}

}  // namespace

}  // namespace mesh_variant_components_test
