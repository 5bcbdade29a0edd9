// Joints to the parent's body: the hinge's three kinds, its limits and pivot,
// waiting for bodies that stream in late, the spring's strength and rest
// length, the joints holding bodies under gravity, and joints leaving the
// world with their entities.
#include <gtest/gtest.h>

#include <cmath>

#include "components/ConstraintComponents.h"
#include "components/PhysicalComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "entity/ComponentContainerMgr.h"
#include "sdk/physics/hkpWorld.h"
#include "tests/components/PhysicalRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace constraint_components_test {

namespace {

// Starts simulated, with mass 1. As the first component of "hinged" and "sprung", it makes the
// joint after it component 1, the index that Hinge and Spring pass when they write parameters.
#define DYNAMIC                                                                        \
  R"(<component name="d" type="physicaldynamic"><bool name="isactive" value="true"/>)" \
  R"(<bool name=")" PHYS_START_DYNAMIC R"(" value="true"/>)"                           \
  R"(<int name=")" PHYS_SHAPE_NAME R"(" value="45253"/><float name="mass" value="1"/></component>)"

// The bodies here name one shape id, so a single ServeShapes call can complete both root and
// child. "loose" has a hinge but no body, which is the data error tested further down.
const char* kJointXml = R"(<archetypes name="joints">
  <archetype name="root">
    <component name="p" type="physical">
      <bool name="isactive" value="true"/><int name=")" PHYS_SHAPE_NAME R"(" value="45253"/>
    </component>
  </archetype>
  <archetype name="hinged">)" DYNAMIC R"(<component name="h" type="physicalhinge"/></archetype>
  <archetype name="sprung">)" DYNAMIC R"(<component name="s" type="spring">
    <float name="springconstant" value="0.8"/></component></archetype>
  <archetype name="loose"><component name="h" type="physicalhinge"/></archetype>
</archetypes>)";

constexpr float kStep = 1.0f / 30;
constexpr float kPi = 3.14159265f;

class ConstraintTest : public PhysicalRig {
 protected:
  void SetUp() override {
    PhysicalRig::SetUp();
    OutputCapture quiet;
    ComponentRig_Archetypes(kJointXml);
  }
  // The hinge's parameters: pivot (0, 1, 0) from the entity, no rotation.
  static void Hinge(u32 mode, float angle) {
    // The values go into the archetype's parameters, not into a live component, so the tests call
    // this before they make the entity.
    Archetype_PokeWord("hinged", 1, 0, mode);
    Archetype_PokeFloat("hinged", 1, 8, angle);
    Archetype_PokeFloat("hinged", 1, 16, 1.0f);
    // The last element of the rotation quaternion; with the other three left alone this is the
    // identity, so the hinge keeps its axis along z.
    Archetype_PokeFloat("hinged", 1, 36, 1.0f);
  }
  // Like Hinge, this must run before the entity is made. The flags are kept as separate words
  // because the tests set them in combination: only rigid 0 with spring 1 gives the spring its
  // strength.
  static void Spring(u32 rigid, u32 spring) {
    Archetype_PokeWord("sprung", 1, 0, rigid);
    Archetype_PokeWord("sprung", 1, 4, spring);
    Archetype_PokeFloat("sprung", 1, 16, 1.0f);  // the anchor 1 above the entity
  }
  // The root at the origin and the archetype's entity 2 below it, bodies made.
  static ComponentContainer* Hang(const char* archetype, ComponentContainer** root) {
    *root = Made("root");
    ComponentContainer* c = Below(archetype, *root);
    // Both containers exist before the shapes arrive. The two steps that follow are enough for the
    // bodies and then the joint to be made, so callers can read GetConstraint() at once.
    ServeShapes();
    World(kStep, 2);
    return c;
  }
  // A child of the parent, placed 2 below it from the start.
  static ComponentContainer* Below(const char* archetype, ComponentContainer* parent) {
    const Mtx_t at = At(0, -2, 0);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, int(RigId(archetype)), 1, 0, 1, parent);
    // Puts the new child at the head of the parent's list. nextSibling has to take the old head
    // before firstChild is overwritten, or the children already there would be lost. If creation
    // failed, nothing is linked and null is returned.
    if (c) {
      c->nextSibling = parent->firstChild;
      parent->firstChild = c;
    }
    return c;
  }
  // Builds a pure translation: elements 12 to 14 of the matrix hold the position.
  static Mtx_t At(float x, float y, float z) {
    Mtx_t m;
    Mtx_Identity(&m);
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
  }
  // Counts the constraints of the whole world, not those of one entity, so a test that loops over
  // cases must release its containers and step before the next count.
  static size_t Constraints() { return HavokPhysics::GetWorld()->getConstraints().size(); }
  static V_t V(const hkVector4& v) { return {v(0), v(1), v(2)}; }
};

// Mode 0 gives a ball and socket even with an angle of 90. In mode 1 the angle decides: 90 gives
// limits, while -1 and 400, outside the usable range, give a free hinge.
TEST_F(ConstraintTest, AHingeIsFreeLimitedOrABallAndSocketByItsModeAndAngle) {
  struct Case {
    u32 mode;
    float angle;
    hkpConstraintData::ConstraintType type;
  };
  for (const Case& k :
       {Case{1, 90, hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE},
        Case{1, -1, hkpConstraintData::CONSTRAINT_TYPE_HINGE}, Case{1, 400, hkpConstraintData::CONSTRAINT_TYPE_HINGE},
        Case{0, 90, hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET}}) {
    Hinge(k.mode, k.angle);
    ComponentContainer* root = nullptr;
    ComponentContainer* c = Hang("hinged", &root);
    auto* h = ComponentOfType<PhysicalHingeComponent>(c);
    hkpConstraintInstance* joint = h->GetConstraint();
    ASSERT_NE(joint, nullptr) << k.mode << " " << k.angle;
    EXPECT_EQ(joint->getData()->getType(), k.type) << k.angle;
    EXPECT_EQ(joint->getPriority(), hkpConstraintInstance::PRIORITY_PSI);
    // The child's body is A and the parent's is B. The order matters to the checks below, as pivot
    // and axis A are read in the child's frame.
    EXPECT_EQ(joint->getEntityA(), ComponentOfType<PhysicalDynamicComponent>(c)->GetRigidBody());
    EXPECT_EQ(joint->getEntityB(), ComponentOfType<PhysicalComponent>(root)->GetRigidBody());
    if (k.type == hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET) {
      // The pivot, 1 above the entity, seen from each body's origin.
      auto* d = static_cast<hkpBallAndSocketConstraintData*>(joint->getData());
      // The child stands at y = -2 and its pivot is 1 above it, at y = -1. Seen from the child
      // that is (0, 1, 0), and from the root at the origin (0, -1, 0).
      EXPECT_V_NEAR(V(d->m_pivotA), 0, 1, 0, 1e-4f);
      EXPECT_V_NEAR(V(d->m_pivotB), 0, -1, 0, 1e-4f);
    } else {
      auto* d = static_cast<hkpHingeConstraintData*>(joint->getData());
      EXPECT_V_NEAR(V(d->m_axisA), 0, 0, 1, 1e-5f);
      EXPECT_V_NEAR(V(d->m_pivotA), 0, 1, 0, 1e-4f);
    }
    if (k.type == hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE) {
      auto* d = static_cast<hkpLimitedHingeConstraintData*>(joint->getData());
      // An angle of 90 degrees opens a range 90 wide, centred on 90: from 45 degrees (pi/4) to 135
      // (3 pi/4).
      EXPECT_NEAR(d->getMinAngularLimit(), kPi / 4, 1e-5f);
      EXPECT_NEAR(d->getMaxAngularLimit(), 3 * kPi / 4, 1e-5f);
    }
    EXPECT_EQ(Constraints(), 1u);
    c->Release();
    root->Release();
    // Steps once after the release so that this case's joint is gone before the next one expects a
    // count of exactly 1.
    World(kStep);
  }
}

TEST_F(ConstraintTest, AHingeWaitsForBodiesThatStreamInLateAndLeavesTheWorldWithItsEntity) {
  Hinge(0, 0);
  ComponentContainer* root = ComponentRig_Make("root", 0);
  ComponentContainer* c = Below("hinged", root);
  // Two frames pass with no shape served, so neither body can exist yet. The hinge has to keep
  // trying rather than give up at its first update.
  World(kStep, 2);
  EXPECT_EQ(ComponentOfType<PhysicalHingeComponent>(c)->GetConstraint(), nullptr);
  ServeShapes();
  World(kStep, 2);
  ASSERT_NE(ComponentOfType<PhysicalHingeComponent>(c)->GetConstraint(), nullptr);
  EXPECT_EQ(Constraints(), 1u);

  // Hanging from a ball joint 1 above it, the body stays 1 from the pivot.
  World(kStep, 60);
  const hkpRigidBody* body = ComponentOfType<PhysicalDynamicComponent>(c)->GetRigidBody();
  V_t at = BodyAt(body);
  // The pivot is at (0, -1, 0), hence y + 1. At rest y is -2, so the distance is |-2 + 1| = 1. The
  // 60 steps make 2 seconds, time for a loose joint to drift visibly.
  EXPECT_NEAR(std::sqrt(at.x * at.x + (at.y + 1) * (at.y + 1) + at.z * at.z), 1.0f, 0.05f);
  EXPECT_NEAR(at.y, -2.0f, 0.05f) << "straight below the pivot, at rest";

  c->Release();
  World(kStep);
  EXPECT_EQ(Constraints(), 0u);
  root->Release();
}

// Runs the same cycle for both joint kinds: body out of the world, joint out with it, body back
// in, joint back. The rigid body object itself outlives DestroyPhysical(), since it is asked for
// its world afterwards.
TEST_F(ConstraintTest, AJointComesBackWithItsBodyWhenTheBodyReentersTheWorld) {
  Hinge(0, 0);
  Spring(0, 1);
  for (const char* archetype : {"hinged", "sprung"}) {
    SCOPED_TRACE(archetype);
    ComponentContainer* root = nullptr;
    ComponentContainer* c = Hang(archetype, &root);
    auto* d = ComponentOfType<PhysicalDynamicComponent>(c);
    // Asks the component afresh at each call instead of keeping a pointer, because the joint after
    // the body's return need not be the same instance. An archetype here has either a hinge or a
    // spring, so the first lookup decides.
    auto joint = [&]() -> hkpConstraintInstance* {
      if (auto* h = ComponentOfType<PhysicalHingeComponent>(c)) return h->GetConstraint();
      return ComponentOfType<SpringComponent>(c)->GetConstraint();
    };
    ASSERT_NE(joint(), nullptr);
    EXPECT_EQ(Constraints(), 1u);
    d->DestroyPhysical();
    World(kStep, 2);
    EXPECT_EQ(d->GetRigidBody()->getWorld(), nullptr);
    EXPECT_EQ(Constraints(), 0u) << "out with the body";
    d->CreatePhysical();
    World(kStep, 2);
    ASSERT_NE(d->GetRigidBody()->getWorld(), nullptr);
    ASSERT_NE(joint(), nullptr);
    // A non-null joint would not be enough, as an instance can exist outside the world; its owner
    // shows that it was added again.
    EXPECT_EQ(joint()->getOwner(), HavokPhysics::GetWorld()) << "back with it";
    EXPECT_EQ(Constraints(), 1u);
    c->Release();
    root->Release();
    World(kStep);
  }
}

TEST_F(ConstraintTest, AHingeOnAnEntityWithoutBodiesSaysSoOnceAndMakesNothing) {
  Hinge(1, 90);
  ComponentContainer* root = Made("root");
  // Opened after the root is made, so the text holds just what the hinged entity causes.
  OutputCapture out;
  ComponentContainer* c = ComponentRig_Make("loose", 0, root);
  World(kStep, 3);
  const std::string text = out.Take();
  EXPECT_NE(text.find("lacks a physicaldynamic component"), std::string::npos) << text;
  // The first and the last occurrence are at the same place, so the word was printed once,
  // although three frames gave the hinge three chances to complain.
  EXPECT_EQ(text.find("physicaldynamic"), text.rfind("physicaldynamic")) << "once: " << text;
  EXPECT_EQ(Constraints(), 0u);
  c->Release();
  root->Release();
}

TEST_F(ConstraintTest, ASpringTakesItsStrengthFromItsFlagsAndItsLengthFromTheAnchor) {
  struct Case {
    u32 rigid, spring;
    float strength;
  };
  // The archetype's spring constant of 0.8 gets through just for rigid 0 with spring 1. The other
  // two cases still make a joint, but one with strength 0.
  for (const Case& k : {Case{0, 1, 0.8f}, Case{1, 1, 0.0f}, Case{0, 0, 0.0f}}) {
    Spring(k.rigid, k.spring);
    ComponentContainer* root = nullptr;
    ComponentContainer* c = Hang("sprung", &root);
    auto* s = ComponentOfType<SpringComponent>(c);
    hkpConstraintInstance* joint = s->GetConstraint();
    ASSERT_NE(joint, nullptr);
    ASSERT_EQ(joint->getData()->getType(), hkpConstraintData::CONSTRAINT_TYPE_MALLEABLE);
    // The joint has two layers: the malleable wrapper carries the strength, and the stiff spring
    // inside it carries the rest length.
    auto* m = static_cast<hkpMalleableConstraintData*>(joint->getData());
    EXPECT_FLOAT_EQ(m->getStrength(), k.strength) << k.rigid << k.spring;
    auto* spring = static_cast<hkpStiffSpringConstraintData*>(m->getWrappedConstraintData());
    EXPECT_NEAR(spring->getSpringLength(), 1.0f, 1e-5f) << "the anchor is 1 above where the entity started";
    c->Release();
    root->Release();
    World(kStep);
    EXPECT_EQ(Constraints(), 0u);
  }
}

TEST_F(ConstraintTest, ASpringHoldsItsBodyNearItsLengthAndOneOfNoStrengthLetsItFall) {
  for (u32 rigid : {0u, 1u}) {
    Spring(rigid, 1);
    ComponentContainer* root = nullptr;
    ComponentContainer* c = Hang("sprung", &root);
    // Two seconds of simulation. With strength 0 the body must drop more than 3 units, from -2 to
    // below -5; with 0.8 it may sag by 0.3 at most.
    World(kStep, 60);
    const V_t at = BodyAt(ComponentOfType<PhysicalDynamicComponent>(c)->GetRigidBody());
    if (rigid)
      EXPECT_LT(at.y, -5.0f) << "strength 0: free fall";
    else
      EXPECT_NEAR(at.y, -2.0f, 0.3f) << "1 below its anchor";
    c->Release();
    root->Release();
    World(kStep);
  }
}

}  // namespace

}  // namespace constraint_components_test
