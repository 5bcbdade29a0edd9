// The body's character proxy and its listener: the planes it shapes (walls
// beside steep ground, still planes on thrown objects, walkable ground
// noted), what it pushes and how hard, and the contacts it reports to the
// body and to collision listeners, for a body that stands on a proxy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "components/CollisionListenerComponent.h"
#include "components/PhysicalDynamicShapeComponent.h"
#include "components/SurfaceComponents.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "game/SeekerFume.h"
#include "game/SeekerFumeDesc.h"
#include "person/LocoMotion.h"
#include "person/PersonProxy.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "tests/components/PhysicalRig.h"
#include "tests/fixtures/KitVector.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace person_proxy_test {

namespace {

// A ball of radius 0.5 and mass 1, simulated, that gravity leaves alone.
#define BALL                                                                                                     \
  R"(<component name="b" type="physicaldynamicshape"><bool name="isactive" value="true"/>)"                      \
  R"(<bool name=")" PHYS_START_DYNAMIC R"(" value="true"/><crc32 name="collisionlayer" value="layer_dynamic"/>)" \
  R"(<float name="radius" value="0.5"/><float name="mass" value="1"/><float name="gravityfactor" value="0"/>)"   \
  R"(</component>)"
// A default surface component; nothing in it is set here, so SetUp pokes whichever values a test
// needs into the archetype afterwards.
#define SURFACE R"(<component name="s" type="surfaceproperties"/>)"
// The layer must be passed as a string literal, since it is joined to the raw strings on either
// side of it at compile time.
#define LISTENER(layer)                                                                             \
  R"(<component name="l" type="collisionlistener"><list name="objectlist"><item value=")" layer     \
  R"("/></list><float name="minspeed" value="1"/><crc32 name="message" value="bump"/></component>)" \
  R"(<component name="p" type="messageprobe"/>)"

// "surfaced", "pushable" and "spiky" are built alike here; only the values SetUp pokes set the
// last two apart. "crate" has no surface at all.
const char* kXml = "<archetypes name=\"proxies\">"
    "<archetype name=\"crate\">" BALL "</archetype>"
    "<archetype name=\"surfaced\">" BALL SURFACE "</archetype>"
    "<archetype name=\"pushable\">" BALL SURFACE "</archetype>"
    "<archetype name=\"spiky\">" BALL SURFACE "</archetype>"
    "<archetype name=\"forplayers\">" BALL LISTENER("layer_player") "</archetype>"
    "<archetype name=\"forai\">" BALL LISTENER("layer_ai") "</archetype>"
    "</archetypes>";

constexpr float kStep = 1.0f / 60;
constexpr float kRadius = 0.4f;  // the proxy's ball
constexpr float kKeep = 0.01f;
constexpr float kPi = 3.14159265f;
constexpr u32 kLayerStatic = 1;

// The turn that takes +y onto the unit normal n.
hkQuaternion UpTo(hkVector4 n) {
  // The turn's axis is +y cross n, which is (n.z, 0, -n.x); its length s is the sine of the angle
  // between them.
  const float ax = n(2), az = -n(0);
  const float s = std::sqrt(ax * ax + az * az);
  // An upright normal leaves no axis to turn about, and the division by s below would blow up.
  if (s < 1e-6f) return hkQuaternion();
  // Dividing by s makes the axis unit length, and the sine of half the angle scales it for the
  // quaternion. For Slope(40), s is 0.643 and the result is about (0, 0, 0.342, 0.940).
  const float k = std::sin(std::acos(n(1)) / 2) / s;
  return hkQuaternion(ax * k, 0.0f, az * k, std::cos(std::acos(n(1)) / 2));
}

// A slope's normal: tilted by degrees from +y towards -x.
hkVector4 Slope(float degrees) {
  const float a = degrees * kPi / 180.0f;
  // The ground under this normal rises towards +x: Slope(40) is about (-0.643, 0.766, 0), so a
  // proxy moving along +x heads uphill.
  return V(-std::sin(a), std::cos(a), 0.0f);
}

// Stands in for the locomotion: all the listener asks of it is the proxy's
// phantom (a body on a proxy has no rigid body).
class ProxyLoco : public LocoMotion {
 public:
  explicit ProxyLoco(hkpShapePhantom* phantom) : phantom_(phantom) {}
  hkpShapePhantom* GetPhantomShape() override { return phantom_; }

 private:
  // Borrowed: no reference is taken, so DropProxy deletes this object before it lets go of the
  // phantom.
  hkpShapePhantom* phantom_;
};

// Sets a parameter of the archetype's surface by its identifier.
void PokeSurface(const char* archetype, u32 key, u32 bits) {
  const ComponentStructDescEntry* row = Component_FindEntry(SurfacePropertiesComponent::STRUCT_DESC,
                                                            u32(SurfacePropertiesComponent::STRUCT_DESC_COUNT), key);
  // A fatal assertion returns only from this helper, so a failed lookup is reported but SetUp runs
  // on.
  ASSERT_NE(row, nullptr);
  Archetype* a = ArchetypeMgr::Find(int(RigId(archetype)));
  ASSERT_NE(a, nullptr);
  // Pokes the first surface component found and returns; the loop runs out only when the archetype
  // has none.
  for (u32 i = 0; i < a->numComponents; ++i)
    if (a->components[i]->type == SurfacePropertiesComponent::TYPE_ID)
      return Archetype_PokeWord(archetype, int(i), row->offset, bits);
  FAIL() << archetype << " has no surface";
}

// The poke writes whole words, so a float goes in as its bit pattern: 5.0f becomes 0x40A00000.
// Copying the bytes avoids reading a float through an integer pointer.
u32 Bits(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}

class PersonProxyTest : public PhysicalRig {
 protected:
  void SetUp() override {
    PhysicalRig::SetUp();
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kXml);
    }
    // The archetypes must be loaded by now, as the lookup goes by name, and no container has been
    // made from them yet.
    PokeSurface("pushable", PERSONPROXY_SURFACE_PUSHABLE, 1);
    PokeSurface("spiky", PERSONPROXY_SURFACE_CONTACT_DAMAGE, 1);
    PokeSurface("spiky", PERSONPROXY_SURFACE_CONTACT_DAMAGE_AMOUNT, Bits(5.0f));
    std::memset(&desc_, 0, sizeof(desc_));
    desc_.damageFactor = 1.0f;  // contact damage as the surface gives it
    body_.mpDesc = &desc_;
    body_.mpMaterialProps = nullptr;  // set by Create, which a bare body never ran
    // With the spiky surface's 5 damage and a factor of 1, one harmful contact leaves 15.
    body_.mfHealth = 20.0f;
    // The feet lie one ball radius below the origin, where most tests centre the proxy.
    body_.mvPos = {0.0f, -kRadius, 0.0f};
    body_.mvVelocity = {0.0f, 0.0f, 0.0f};
    listener_ = new PersonProxyInteractionListener(&body_);
  }
  void TearDown() override {
    // The proxy goes first because it still points to the listener deleted next, and its phantom
    // sits in a world that the base class tears down last.
    DropProxy();
    delete listener_;
    for (ComponentContainer* c : made_) c->Release();
    made_.clear();
    PhysicalRig::TearDown();
  }

  static hkpWorld* World() { return HavokPhysics::GetWorld(); }

  // The body's proxy at the centre, with the locomotion's settings; the
  // world holds the phantom.
  void MakeProxy(hkVector4 centre, int player = 0) {
    body_.mnPlayerNumber = s8(player);
    auto* ball = new hkpSphereShape(kRadius);
    // A positive player number picks filter 18 and period 0; zero or a negative one picks 19 and
    // period 3. The contact test walks through both sides of this split.
    phantom_ = new hkpCachingShapePhantom(ball, centre, hkQuaternion(), player > 0 ? 18 : 19);
    // Drops the creator's reference; the phantom holds its own on the shape.
    ball->removeReference();
    World()->addPhantom(phantom_);
    hkpCharacterProxyCinfo info;
    info.m_position = centre;
    info.m_keepDistance = kKeep;
    info.m_keepContactTolerance = 0.1f;
    // Leaves the solver room for four planes of the listener's own, the same room that Input gives
    // by default.
    info.m_userPlanes = 4;
    info.m_shapePhantom = phantom_;
    proxy_ = new PersonProxy(info, player > 0 ? 0 : 3);
    // Registered before any Integrate, since the listener's flag and contact reports come from the
    // callbacks made during that call.
    proxy_->addCharacterProxyListener(listener_);
    loco_ = new ProxyLoco(phantom_);
    // Through this the listener finds the body's own phantom, and so can tell which side of a
    // contact is the other object.
    body_.mpLocoMotion = loco_;
  }
  void DropProxy() {
    // Cleared before the delete so that the body never holds a dangling pointer. The null checks
    // further down let TearDown call this again after a test has already done so.
    body_.mpLocoMotion = nullptr;
    delete loco_;
    loco_ = nullptr;
    if (proxy_) proxy_->removeReference();
    proxy_ = nullptr;
    if (phantom_) {
      World()->removePhantom(phantom_);
      phantom_->removeReference();
    }
    phantom_ = nullptr;
  }
  void Integrate(hkVector4 velocity, float dt = kStep) {
    // The body's velocity is set along with the proxy's because the contact speed is worked out
    // from the body's.
    V_HavokV(&body_.mvVelocity, velocity);
    proxy_->setLinearVelocity(velocity);
    // Start time, end time, length and inverse length of one step that begins at zero.
    const hkStepInfo step = {0.0f, dt, dt, 1.0f / dt};
    proxy_->integrate(step, World()->getGravity());
  }
  hkpSurfaceInfo Support() {
    hkpSurfaceInfo info;
    proxy_->checkSupport(V(0, -1, 0), info);
    return info;
  }
  // A fixed slab whose top face (normal n) lies the keep distance below a
  // proxy at the origin.
  static void Slab(hkVector4 n, float size = 5.0f) {
    // The box is 0.45 half thick plus Havok's default convex radius of 0.05, so its face is 0.5
    // from its centre. The centre goes 0.91 back along the normal, which leaves the face 0.41 from
    // the origin: radius plus keep distance.
    const float back = 0.5f + kRadius + kKeep;
    auto* shape = new hkpBoxShape(V(size, 0.45f, size));
    hkpRigidBodyCinfo ci;
    ci.m_shape = shape;
    ci.m_position = V(-n(0) * back, -n(1) * back, -n(2) * back);
    ci.m_rotation = UpTo(n);
    ci.m_motionType = hkpMotion::MOTION_FIXED;
    ci.m_collisionFilterInfo = kLayerStatic;
    auto* body = new hkpRigidBody(ci);
    shape->removeReference();
    World()->addEntity(body);
    // The world keeps the slab alive from here on, and nothing else points to it; a test that
    // needs it gone has to rebuild the whole rig.
    body->removeReference();
  }
  // A container of the archetype whose ball stands at the point.
  hkpRigidBody* Ball(const char* archetype, hkVector4 at) {
    ComponentContainer* c = Made(archetype);
    // Kept in call order, so a test can find its first ball's container at made_[0] and its second
    // at made_[1]; TearDown releases them.
    made_.push_back(c);
    // Qualified because this fixture's own World() hides the base class's. The step runs before
    // the rigid body is asked for, and the ball is moved into place only after it.
    PhysicalRig::World(kStep);
    hkpRigidBody* body = ComponentOfType<PhysicalDynamicShapeComponent>(c)->GetRigidBody();
    // Not an ASSERT, which cannot be used in a function that returns a value; callers check the
    // pointer for null themselves.
    EXPECT_NE(body, nullptr) << archetype;
    if (body) body->setPosition(at);
    return body;
  }
  // The constraints a solve hands the listener, with room for `room` walls.
  static hkpSimplexSolverInput Input(std::vector<hkpSurfaceConstraintInfo>& planes, std::vector<hkVector4> normals,
                                     int room = 4) {
    // The spare entries behind the given planes are where walls get appended. The input keeps a
    // raw pointer into this vector, so the caller must own it and must not resize it while the
    // input is in use.
    planes.assign(normals.size() + size_t(room), hkpSurfaceConstraintInfo());
    for (size_t i = 0; i < normals.size(); ++i) {
      planes[i].m_plane = normals[i];
      planes[i].m_plane(3) = 0.1f;
      // An upward velocity on each given plane lets a test tell a stilled plane from one left
      // alone.
      planes[i].m_velocity = V(0, 1, 0);
    }
    hkpSimplexSolverInput input;
    input.m_constraints = planes.data();
    input.m_numConstraints = int(normals.size());
    input.m_maxNumConstraints = int(planes.size());
    return input;
  }

  PersonSimDesc desc_;
  PersonSim body_;
  PersonProxyInteractionListener* listener_ = nullptr;
  ProxyLoco* loco_ = nullptr;
  hkpCachingShapePhantom* phantom_ = nullptr;
  PersonProxy* proxy_ = nullptr;
  std::vector<ComponentContainer*> made_;
};

}  // namespace

TEST_F(PersonProxyTest, GroundSteeperThanAWalkGetsAWallAndIsNotWalkable) {
  struct Case {
    const char* what;
    std::vector<hkVector4> normals;
    int walls;
    int noWalkable;
    int room = 4;
  };
  // Splits the sideways part evenly between x and z so that the normal stays unit length; 0.7
  // radians is about 40 degrees.
  const float d = std::sqrt(0.5f);
  // The walkable limit is pinned only to somewhere between 20 and 40 degrees. Upright walls and
  // ceilings get no extra wall, and one flat plane is enough to make the ground walkable.
  const std::vector<Case> cases = {
      {"20-degree slope", {Slope(20)}, 0, 0},
      {"40-degree slope", {Slope(40)}, 1, 1},
      {"nothing", {}, 0, 1},
      {"only a wall and a ceiling", {V(1, 0, 0), V(0, -1, 0)}, 0, 1},
      {"a steep slope beside flat ground", {Slope(40), V(0, 1, 0)}, 1, 0},
      {"five steep slopes", {Slope(40), Slope(40), Slope(40), Slope(40), Slope(40)}, 4, 1},
      {"five steep slopes, room for one wall", {Slope(40), Slope(40), Slope(40), Slope(40), Slope(40)}, 1, 1, 1},
      {"a steep slope, no room", {Slope(40)}, 0, 1, 0},
      {"steep on a diagonal", {V(d * std::sin(0.7f), std::cos(0.7f), d * std::sin(0.7f))}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<hkpSurfaceConstraintInfo> planes;
    hkpSimplexSolverInput input = Input(planes, c.normals, c.room);
    // Starts at the opposite of the expected value, so a callback that never wrote the flag would
    // fail.
    listener_->mbNoWalkableGround = 1 - c.noWalkable;
    listener_->processConstraintsCallback({}, input);
    ASSERT_EQ(input.m_numConstraints, int(c.normals.size()) + c.walls);
    EXPECT_EQ(listener_->mbNoWalkableGround, c.noWalkable);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(input.m_maxSurfaceVelocity(i), 10.0f);
    for (int w = 0; w < c.walls; ++w) {
      // Walls follow the given planes, and wall w belongs to plane w. That pairing holds because
      // the cases that expect walls list their steep normals first.
      const hkpSurfaceConstraintInfo& wall = planes[c.normals.size() + size_t(w)];
      const hkVector4& n = planes[size_t(w)].m_plane;
      // The wall is the slope's normal flattened and rescaled. For Slope(40), h is 0.643, so the
      // wall's normal is (-1, 0, 0) and its distance grows from 0.1 to about 0.156, the gap
      // measured level instead of along the slope.
      const float h = std::sqrt(n(0) * n(0) + n(2) * n(2));
      EXPECT_FLOAT_EQ(wall.m_plane(1), 0.0f);
      EXPECT_NEAR(wall.m_plane(0), n(0) / h, 1e-6f);
      EXPECT_NEAR(wall.m_plane(2), n(2) / h, 1e-6f);
      EXPECT_NEAR(wall.m_plane(3), 0.1f / h, 1e-6f);
      EXPECT_FLOAT_EQ(wall.m_velocity(1), 0.0f);
      EXPECT_FLOAT_EQ(planes[size_t(w)].m_velocity(1), 1.0f) << "the slope itself keeps moving";
    }
  }
}

TEST_F(PersonProxyTest, TouchingAThrownObjectStillsEveryPlane) {
  auto* shape = new hkpSphereShape(0.5f);
  const V_t at = {0.0f, 0.0f, 0.0f};
  hkpRigidBody* rock = HavokPhysics::CreateRigidBody(shape, &at, nullptr, 5, hkpMotion::MOTION_SPHERE_INERTIA, 1.0f,
                                                     0.0f, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
  shape->removeReference();
  for (bool thrown : {false, true}) {
    SCOPED_TRACE(thrown);
    // The same rock is tried without and then with the mark; a null value counts as not thrown.
    HavokPhysics::SetObjectProperty(rock, PERSONPROXY_PROPERTY_THROWN, thrown ? rock : nullptr);
    const hkpRootCdPoint touch = {{}, nullptr, 0, rock->getCollidable(), 0};
    std::vector<hkpSurfaceConstraintInfo> planes;
    hkpSimplexSolverInput input = Input(planes, {V(0, 1, 0), Slope(40)});
    listener_->processConstraintsCallback({touch}, input);
    // Two given planes plus the one wall for the 40-degree slope, whether or not the rock is
    // marked.
    ASSERT_EQ(input.m_numConstraints, 3);
    EXPECT_FLOAT_EQ(planes[0].m_velocity(1), thrown ? 0.0f : 1.0f);
    EXPECT_FLOAT_EQ(planes[1].m_velocity(1), thrown ? 0.0f : 1.0f);
    EXPECT_FLOAT_EQ(planes[2].m_velocity(1), 0.0f);
  }
  rock->removeReference();
}

TEST_F(PersonProxyTest, OnASteepSlopeTheSupportHoldsButNoGroundIsWalkable) {
  struct Case {
    float degrees;  // < 0: nothing below
    int noWalkable;
  };
  for (const Case& c : {Case{20, 0}, Case{40, 1}, Case{-1, 1}}) {
    SCOPED_TRACE(c.degrees);
    if (c.degrees >= 0) Slab(Slope(c.degrees));
    MakeProxy(V(0, 0, 0));
    // Even at zero velocity the step runs the solver, and the flag checked below is set in its
    // callback.
    Integrate(V(0, 0, 0));
    const hkpSurfaceInfo info = Support();
    EXPECT_EQ(listener_->mbNoWalkableGround, c.noWalkable);
    // The locomotion counts air time unless the kit finds support and the
    // listener walkable ground.
    const bool grounded = info.m_supportedState != hkpSurfaceInfo::UNSUPPORTED && !listener_->mbNoWalkableGround;
    EXPECT_EQ(grounded, c.degrees == 20);
    DropProxy();
    // A fresh world for the next case, since this slab would otherwise stay under it. The closing
    // SetUp leaves the fixture whole for its final TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(PersonProxyTest, WalkingIntoASteepSlopeKeepsTheVelocityAlongIt) {
  Slab(Slope(40));
  MakeProxy(V(0, 0, 0));
  // Into the slope and along it: the slope's wall takes the part into it,
  // so the proxy neither climbs nor stops.
  Integrate(V(3, 0, 4), 0.25f);
  const hkVector4 p = proxy_->getPosition();
  const hkVector4 v = proxy_->getLinearVelocity();
  // The wall's normal is (-1, 0, 0), so the 3 along x is lost and not turned into a climb, while
  // the 4 along z carries on for 0.25 s and covers 1.
  EXPECT_NEAR(p(1), 0.0f, 0.02f);
  EXPECT_NEAR(p(2), 1.0f, 0.02f);
  EXPECT_NEAR(v(0), 0.0f, 0.01f);
  EXPECT_NEAR(v(1), 0.0f, 0.01f);
  EXPECT_NEAR(v(2), 4.0f, 0.01f);
}

TEST_F(PersonProxyTest, OnlyASurfaceThatAsksForItIsPushed) {
  struct Case {
    const char* archetype;
    float speed;  // the crate's along the push after one step
  };
  for (const Case& c : {Case{"crate", 0.0f}, Case{"surfaced", 0.0f}, Case{"pushable", 2.0f}}) {
    SCOPED_TRACE(c.archetype);
    // Just ahead of the proxy, which walks into it.
    hkpRigidBody* crate = Ball(c.archetype, V(kRadius + kKeep + 0.5f, 0, 0));
    ASSERT_NE(crate, nullptr);
    MakeProxy(V(0, 0, 0));
    Integrate(V(2, 0, 0));
    // A pushable ball takes on the proxy's full speed of 2 in a single step. Having a surface is
    // not enough: "surfaced" stays at rest just like the bare crate.
    EXPECT_NEAR(crate->getLinearVelocity()(0), c.speed, 0.02f);
    DropProxy();
    TearDown();
    SetUp();
  }
}

TEST_F(PersonProxyTest, AFumeIsBlownAwayFromTheFeetUnlessItIsTheBodysOwn) {
  hkpRigidBody* ball = Ball("crate", V(3, 1, 4));
  ASSERT_NE(ball, nullptr);
  // Fumes of their own, far above, listed nowhere.
  SeekerFumeDesc desc;
  SeekerFumeDesc_SetDefaults(&desc);
  Mtx_t above = {};
  above.m[0] = above.m[5] = above.m[10] = above.m[15] = 1.0f;
  above.m[13] = 50.0f;
  const V_t up = {0.0f, 1.0f, 0.0f};
  SeekerFume own(&above, &up, &desc, &body_, 1), stray(&above, &up, &desc, nullptr);
  // Level with the ball, so the push has no upward part. The offset (3, 0, 4) is 5 long, its
  // direction is (0.6, 0, 0.8), and an impulse of 3 along it gives (1.8, 0, 2.4).
  body_.mvPos = {0.0f, 1.0f, 0.0f};
  struct Case {
    const char* what;
    SeekerFume* fume;
    hkVector4 impulse;
  };
  for (const Case& c : {Case{"the body's own", &own, V(0, 0, 0)}, Case{"another's", &stray, V(1.8f, 0, 2.4f)}}) {
    SCOPED_TRACE(c.what);
    HavokPhysics::SetObjectProperty(ball, PERSONPROXY_PROPERTY_SEEKERFUME, c.fume);
    hkpCharacterObjectInteractionEvent event{};
    event.m_body = ball;
    // The impulse starts as nines, so the body's own fume passes only if the callback writes zeros
    // over them.
    hkpCharacterObjectInteractionResult result{V(9, 9, 9), V(3, 1, 4)};
    OutputCapture quiet;
    listener_->objectInteractionCallback(nullptr, event, result);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(result.m_objectImpulse(i), c.impulse(i), 1e-5f);
  }
}

TEST_F(PersonProxyTest, ContactsReachCollisionListenersByTheBodysLayer) {
  struct Case {
    int player;
    int bumpsForPlayers, bumpsForAi;
  };
  // A player number of -1 behaves like 0: both reach the listener for layer_ai.
  for (const Case& c : {Case{1, 1, 0}, Case{0, 0, 1}, Case{-1, 0, 1}}) {
    SCOPED_TRACE(c.player);
    // One listener ahead, one behind, each just within reach; the proxy
    // walks forward at 2 while the ball ahead comes towards it at 1.
    hkpRigidBody* ahead = Ball("forplayers", V(kRadius + 0.05f + 0.5f, 0, 0));
    hkpRigidBody* behind = Ball("forai", V(-kRadius - 0.05f - 0.5f, 0, 0));
    ASSERT_NE(ahead, nullptr);
    ASSERT_NE(behind, nullptr);
    // Makes the closing speed 3 for the ball ahead against 2 for the one behind, so the two
    // impulses cannot be mistaken for each other.
    ahead->setLinearVelocity(V(-1, 0, 0));
    // Making the balls ran steps of the world; only messages from the proxy's own step should
    // count.
    ComponentRig_Messages().clear();
    MakeProxy(V(0, 0, 0), c.player);
    Integrate(V(2, 0, 0));
    EXPECT_EQ(MessageProbe_Seen(made_[0]) ? 1 : 0, c.bumpsForPlayers);
    EXPECT_EQ(MessageProbe_Seen(made_[1]) ? 1 : 0, c.bumpsForAi);
    // s = (body - object velocity) . n, n from the object towards the body.
    const CollisionListenerComponent* l = ComponentOfType<CollisionListenerComponent>(made_[c.player > 0 ? 0 : 1]);
    if (c.player > 0)
      EXPECT_V_NEAR(l->GetImpulse(), 3.0f, 0.0f, 0.0f, 1e-3f);  // s = -3 along (-1, 0, 0)
    else
      EXPECT_V_NEAR(l->GetImpulse(), 2.0f, 0.0f, 0.0f, 1e-3f);  // s = 2 along (1, 0, 0)
    DropProxy();
    TearDown();
    SetUp();
  }
}

TEST_F(PersonProxyTest, TheOtherObjectIsWhicheverIsNotTheBodysOwn) {
  hkpRigidBody* spikes = Ball("spiky", V(5, 0, 0));
  ASSERT_NE(spikes, nullptr);
  MakeProxy(V(0, 0, 0));
  auto* ball = new hkpSphereShape(kRadius);
  // Never added to the world: the contact points below are built by hand, so only its collidable
  // is needed.
  auto* stranger = new hkpCachingShapePhantom(ball, V(-5, 0, 0), hkQuaternion(), 19);
  ball->removeReference();
  struct Case {
    const char* what;
    const hkpCollidable* a;
    const hkpCollidable* b;
    float health;
  };
  const Case cases[] = {
      {"own phantom as A", phantom_->getCollidable(), spikes->getCollidable(), 15.0f},
      {"own phantom as B", spikes->getCollidable(), phantom_->getCollidable(), 15.0f},
      {"another proxy", phantom_->getCollidable(), stranger->getCollidable(), 20.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    body_.mfHealth = 20.0f;
    // A marker value: damage replaces it with 0, while a contact that does no harm must leave the
    // 7 in place.
    body_.mnLastDamageType = 7;
    hkpRootCdPoint point = {{}, c.a, 0, c.b, 0};
    point.m_contact.m_separatingNormal = V(-1, 0, 0);
    OutputCapture quiet;
    listener_->contactPointAddedCallback(point);
    EXPECT_FLOAT_EQ(body_.mfHealth, c.health);
    EXPECT_EQ(body_.mnLastDamageType, c.health < 20.0f ? 0u : 7u);
  }
  stranger->removeReference();
}

TEST_F(PersonProxyTest, TheProxyStartsAtARandomPhaseWithinItsPeriod) {
  MakeProxy(V(1, 2, 3));
  EXPECT_EQ(proxy_->mnPeriod, 3);
  EXPECT_V_NEAR(proxy_->mvSmoothPos, 1.0f, 2.0f, 3.0f, 0.0f);
  EXPECT_V_NEAR(proxy_->mvWantVel, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(proxy_->mfAccumTime, 0.0f);
  hkpCharacterProxyCinfo info;
  info.m_shapePhantom = phantom_;
  // One count for each phase from 0 to 3; the period itself is a possible start, so there are four
  // and not three.
  std::vector<int> seen(4, 0);
  // A fixed seed makes the 64 draws the same on each run, so the check that every phase turns up
  // cannot fail by chance.
  SysRand_Seed(1);
  for (int i = 0; i < 64; ++i) {
    auto* p = new PersonProxy(info, 3);
    // Fatal, because the value is used as an index into the counts right after.
    ASSERT_GE(p->mnFrame, 0);
    ASSERT_LE(p->mnFrame, 3);
    ++seen[size_t(p->mnFrame)];
    p->removeReference();
  }
  for (int n : seen) EXPECT_GT(n, 0);
  auto* player = new PersonProxy(info, 0);
  // With a period of 0 the only phase left is 0.
  EXPECT_EQ(player->mnFrame, 0);
  player->removeReference();
}

}  // namespace person_proxy_test

#undef BALL
#undef SURFACE
#undef LISTENER
