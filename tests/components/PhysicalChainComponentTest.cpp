// Chain links: bodies from their placed shapes, each hanging by its endpoint
// from its parent's body, the entity following its body, and a link's body
// and chain leaving the world with it.
#include <gtest/gtest.h>

#include "components/ConstraintComponents.h"
#include "core/Vector.h"
#include "sdk/physics/hkpWorld.h"
#include "tests/components/PhysicalRig.h"  // EXPECT_V_NEAR
#include "tests/components/PlacedRig.h"
#include "tests/fixtures/PropInstances.h"

namespace {

const char* kChainXml = R"(<archetypes name="chains">
  <archetype name="anchor"><component name="p" type="physical"><bool name="isactive" value="true"/></component></archetype>
  <archetype name="link"><component name="c" type="physicalchain"/></archetype>
</archetypes>)";

constexpr u32 kCube = 0x51;

class ChainTest : public PlacedRig {
 protected:
  void SetUp() override {
    PlacedRig::SetUp();
    OutputCapture quiet;
    ComponentRig_Archetypes(kChainXml);
    PhysicalChainParams p = {};
    p.mass = 1.0f;
    p.tau = 0.6f;
    p.linearDamping = 2.0f;
    p.angularDamping = 2.0f;
    p.endpoint[1] = 0.5f;
    Block("link", PhysicalChainComponent::TYPE_ID, p);
    hkVector4 g;
    g.set(0.0f, -9.8f, 0.0f, 0.0f);
    HavokPhysics::GetWorld()->setGravity(g);
    Place({1, "anchor", {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, 0.0f, kCube});
    for (u32 id = 2; id <= 4; ++id) Place({id, "link", {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, 0.0f, kCube});
    Shape(kCube, 0.1f);
    StartStreams();
  }
  // The placed instance as a child of the parent, at the matrix.
  static ComponentContainer* Child(u32 id, const Mtx_t& at, ComponentContainer* parent) {
    RomInstanceStr* entry = RomInstanceStr::Create(int(id), 0, 0);
    if (!entry) return nullptr;
    for (int i = 0; i < 4; ++i) Frame();
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, entry, 1, 1, parent);
    entry->Delete(0);
    if (c && parent) {
      c->nextSibling = parent->firstChild;
      parent->firstChild = c;
    }
    return c;
  }
  static hkpRigidBody* Body(ComponentContainer* c) {
    return ComponentOfType<PhysicalChainComponent>(c)->GetRigidBody();
  }
  // The link's "endpoint", (0, 0.5, 0) in its body's space, in the world.
  static V_t Endpoint(const hkpRigidBody* b) {
    Q_t q;
    Q_HavokQ(&q, b->getRotation());
    Mtx_t m;
    Mtx_Q(&m, &q);
    const V_t up = {0.0f, 0.5f, 0.0f};
    V_t turned;
    Mtx_MulV(&m, &up, &turned);
    const V_t at = Pos(b);
    return {at.x + turned.x, at.y + turned.y, at.z + turned.z};
  }
  static V_t Pos(const hkpRigidBody* b) {
    const hkVector4 p = b->getPosition();
    return {p(0), p(1), p(2)};
  }
};

TEST_F(ChainTest, ThreeLinksHangEachByItsEndpointBelowItsParentAndTheirEntitiesFollowThem) {
  ComponentContainer* root = FromInstance(1, At(0, 0, 0));
  ASSERT_NE(root, nullptr);
  ComponentContainer* links[3];
  ComponentContainer* parent = root;
  for (int i = 0; i < 3; ++i) {
    // Started off to the side: they swing down and settle.
    links[i] = Child(u32(2 + i), At(0.3f, -0.5f * float(i + 1), 0), parent);
    ASSERT_NE(links[i], nullptr);
    parent = links[i];
  }
  const size_t bodiesBefore = HavokPhysics::GetWorld()->getEntities().size();
  Tick(600);
  V_t above = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    hkpRigidBody* b = Body(links[i]);
    ASSERT_NE(b, nullptr) << i;
    ASSERT_NE(ComponentOfType<PhysicalChainComponent>(links[i])->GetChain(), nullptr) << i;
    const V_t end = Endpoint(b);
    EXPECT_V_NEAR(end, above.x, above.y, above.z, 0.02f);
    const V_t at = Pos(b);
    // Settled below, near enough: a body asleep keeps its last small lean.
    EXPECT_LT(at.y, above.y - 0.45f) << "link " << i;
    EXPECT_NEAR(at.x, above.x, 0.1f) << "link " << i;
    above = at;
  }

  // The entity is where its body is, whatever its local matrix says.
  links[2]->local.m[12] = 40.0f;
  Tick(1);
  const V_t body = Pos(Body(links[2]));
  EXPECT_NEAR(links[2]->GetCompPos()->x, body.x, 1e-5f);
  EXPECT_NEAR(links[2]->GetCompPos()->y, body.y, 1e-5f);

  hkpWorld* world = HavokPhysics::GetWorld();
  const size_t bodies = world->getEntities().size(), chains = world->getConstraints().size();
  EXPECT_EQ(chains, 3u);
  EXPECT_GE(bodies, bodiesBefore);
  links[2]->Release();
  Tick(1);
  EXPECT_EQ(world->getEntities().size(), bodies - 1) << "the link's body goes with it";
  EXPECT_EQ(world->getConstraints().size(), chains - 1);
  links[1]->Release();
  links[0]->Release();
  root->Release();
  Tick(1);
}

}  // namespace
