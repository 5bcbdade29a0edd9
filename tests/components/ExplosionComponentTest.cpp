// The explosion: its damage over distance, the world query that damages and
// pushes what the sphere touches, what is not pushed, the active period and
// its trigger, going off at creation, and the scorch decal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/ExplosionComponent.h"
#include "components/HealthComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "components/PhysicalDynamicShapeComponent.h"
#include "components/SurfaceComponents.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/TriggerComponent.h"
#include "platform/TriggerListener.h"
#include "platform/TriggerMgr.h"
#include "render/DecalMgr.h"
#include "tests/components/PhysicalRig.h"
#include "tests/fixtures/FixedBox.h"
#include "tests/fixtures/OutputCapture.h"

namespace explosion_component_test {

namespace {

// Trigger radius 4; damage 10, full within the falloff radius.
#define TRIGGER(active)                                                                 \
  R"(<component name="t" type="trigger"><bool name="isactive" value=")" active R"("/>)" \
  R"(<list name="objectlist"><item value="player"/></list>)"                            \
  R"(<float name="range" value="4"/></component>)"
// The arguments are string literals, pasted into the XML. A blast starts by the "boom" message, or
// at creation if active is "true".
#define EXPLOSION(active, pushing, falloff, damage)                                                     \
  R"(<component name="x" type="explosion"><bool name="isactive" value=")" active R"("/>)"               \
  R"(<bool name="ispushing" value=")" pushing R"("/><crc32 name="startmessage" value="boom"/>)"         \
  R"(<float name="falloffradius" value=")" falloff R"("/><float name="damage" value=")" damage R"("/>)" \
  R"(<crc32 name="decaltexture" value="scorch"/></component>)"
// A factor of 1 passes damage on unchanged, and the maximum of 100 is the number that Damage()
// subtracts from.
#define HEALTH                                                                     \
  R"(<component name="h" type="health"><bool name="isactive" value="true"/>)"      \
  R"(<float name="maxhealth" value="100"/><float name="damagefactor" value="1"/>)" \
  R"(</component>)"
// A floating ball of radius 0.5 and mass 2, simulated from the start.
#define BALL                                                                                   \
  R"(<component name="b" type="physicaldynamicshape"><bool name="isactive" value="true"/>)"    \
  R"(<bool name=")" PHYS_START_DYNAMIC R"(" value="true"/><float name="radius" value="0.5"/>)" \
  R"(<float name="mass" value="2"/><float name="gravityfactor" value="0"/></component>)"
// Held by its container (keyframed) until something makes it dynamic.
#define CRATE                                                                          \
  R"(<component name="d" type="physicaldynamic"><bool name="isactive" value="true"/>)" \
  R"(<int name=")" PHYS_SHAPE_NAME R"(" value="45253"/><float name="mass" value="2"/></component>)"

// Each bomb differs from "bomb" in one respect: falloff equal to the range, no pushing, no damage,
// active from the start, or no trigger. "ball" is a target without health, and "post" is one whose
// body is keyframed.
const char* kExplosionXml = "<archetypes name=\"explosions\">"
    "<archetype name=\"bomb\">" TRIGGER("false") EXPLOSION("false", "true", "2", "10") "</archetype>"
    "<archetype name=\"even\">" TRIGGER("false") EXPLOSION("false", "true", "4", "10") "</archetype>"
    "<archetype name=\"dud\">" TRIGGER("false") EXPLOSION("false", "false", "2", "10") "</archetype>"
    "<archetype name=\"harmless\">" TRIGGER("false") EXPLOSION("false", "true", "2", "0") "</archetype>"
    "<archetype name=\"live\">" TRIGGER("false") EXPLOSION("true", "true", "2", "10") "</archetype>"
    "<archetype name=\"bare\">" EXPLOSION("false", "true", "2", "10") "</archetype>"
    "<archetype name=\"target\">" BALL HEALTH "</archetype>"
    "<archetype name=\"ball\">" BALL "</archetype>"
    "<archetype name=\"post\">" CRATE HEALTH "</archetype>"
    R"(<archetype name="mud"><component name="s" type="surfaceproperties">)"
    R"(<bool name="isbloodreceiver" value="true"/></component></archetype>)"
    R"(<archetype name="rock"><component name="s" type="surfaceproperties"/></archetype>)"
    "</archetypes>";

constexpr float kStep = 1.0f / 30;

class ExplosionTest : public PhysicalRig {
 protected:
  void SetUp() override {
    PhysicalRig::SetUp();
    // The managers have to exist before the archetypes and the containers made from them, as
    // triggers, listeners and scorch decals use them. TearDown undoes this in the opposite order.
    TriggerMgr::Create(int(0xF8000000u), 0x1FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    DecalMgr::Create();
    OutputCapture quiet;
    ComponentRig_Archetypes(kExplosionXml);
  }
  void TearDown() override {
    ComponentContainerMgr::Destroy();  // triggers and listeners give their handles back first
    DecalMgr::Destroy();
    TriggerMgr::Destroy();
    PhysicalRig::TearDown();
  }
  // Gives null when the container has no component of that type; Body() uses this to tell a ball
  // from a crate.
  template <class T>
  static T* Of(ComponentContainer* c) {
    return static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID)));
  }
  // A container of the archetype at the point, its body made.
  static ComponentContainer* At(const char* archetype, float x, float y, float z) {
    ComponentContainer* c = Made(archetype);
    MoveTo(c, x, y, z);
    // One step after the move, so the body is in the physics world at its new place before a blast
    // looks for it.
    World(kStep);
    return c;
  }
  static hkpRigidBody* Body(ComponentContainer* c) {
    // Balls and crates keep their body in different components. The container must have one or the
    // other, because the second lookup is used unchecked.
    if (auto* s = Of<PhysicalDynamicShapeComponent>(c)) return s->GetRigidBody();
    return Of<PhysicalDynamicComponent>(c)->GetRigidBody();
  }
  static float Damage(ComponentContainer* c) { return 100.0f - Of<HealthComponent>(c)->GetHP(); }
  // A listener of explosions at (2, 1, 0), inside the bomb's trigger, that
  // notes "enter" and "exit"; the caller destroys it.
  static TriggerListener* Listen(std::vector<std::string>* heard) {
    // The listener lies 2 from a bomb at (0, 1, 0) and has radius 0.5, so it is wholly inside the
    // trigger's 4. The vector is handed over as user data and must outlive the listener.
    const V_t at = {2, 1, 0};
    TriggerListener* l = TriggerListener::Create(
        &at, 0.5f, [](TriggerComponent*, void* u) { static_cast<std::vector<std::string>*>(u)->push_back("enter"); },
        [](TriggerComponent*, void* u) { static_cast<std::vector<std::string>*>(u)->push_back("exit"); }, heard,
        nullptr, nullptr, 0);
    if (!l) return nullptr;
    // The listener asks for explosions and players; the filter is committed before the listener is
    // added.
    l->filter[0].wanted =
        u32(TriggerMgr::ParseCollisionFilterStr("explosion")) | u32(TriggerMgr::ParseCollisionFilterStr("player"));
    l->CommitCollisionFilter();
    l->Add();
    return l;
  }
  // The physics world, then the trigger manager's enter and exit calls.
  static void Frame(float dt) {
    World(dt);
    TriggerMgr::Update(dt);
  }
  // A fixed slab whose top face is y = 0, of the surface's archetype.
  static hkpRigidBody* Ground(ComponentContainer* surface) {
    // Centre at -0.5 with half height 0.5 puts the top at 0. The body belongs to no container, so
    // the caller must remove it from the world itself. A null surface leaves it without a surface
    // component.
    hkpRigidBody* body = FixedBox_Add({0.0f, -0.5f, 0.0f}, {20.0f, 0.5f, 20.0f});
    if (surface) HavokPhysics::SetObjectSurfaceComponent(body, Of<SurfacePropertiesComponent>(surface));
    return body;
  }
};

}  // namespace

TEST_F(ExplosionTest, DamageIsFullInsideTheFalloffAndFallsToNothingAtTheTriggerRadius) {
  ComponentContainer* bomb = At("bomb", 0, 1, 0);
  ExplosionComponent* x = Of<ExplosionComponent>(bomb);
  EXPECT_EQ(x->GetTriggerRadius(), 4.0f);
  EXPECT_EQ(x->GetDamage(), 10.0f);
  // The squared distance 4 is inside the full-damage zone, so the 0 comes from the bomb not being
  // active.
  EXPECT_EQ(x->CalcExplosionDamage(4.0f), 0.0f) << "idle";
  x->TurnOn();
  // The falloff is linear in the squared distance, from 2 x 2 = 4 to 4 x 4 = 16. At 10 that is 1 -
  // (10 - 4) / (16 - 4) = 0.5, so 5 of the 10 damage. Up to 4 it is full, and from 16 on it is 0.
  const struct { float d2, damage; } cases[] = {{0, 10}, {4, 10}, {10, 5}, {16, 0}, {25, 0}};
  for (const auto& k : cases) EXPECT_EQ(x->CalcExplosionDamage(k.d2), k.damage) << k.d2;
  bomb->Release();

  ComponentContainer* even = At("even", 0, 1, 0);
  Of<ExplosionComponent>(even)->TurnOn();
  // With the falloff radius equal to the trigger radius the span 16 - 16 is zero and must not be
  // divided by. The result is then full damage at any distance, even at 100, beyond the sphere.
  for (float d2 : {0.0f, 15.0f, 100.0f}) EXPECT_EQ(Of<ExplosionComponent>(even)->CalcExplosionDamage(d2), 10.0f);
  even->Release();
}

TEST_F(ExplosionTest, TouchedEntitiesTakeDamageAndSimulatedBodiesArePushedAwayAndUp) {
  ComponentContainer* bomb = At("bomb", 0, 1, 0);
  // Exactly at the blast's centre there is no direction away from it, the edge case for
  // normalising. The push then goes along x.
  ComponentContainer* centre = At("target", 0, 1, 0);
  ComponentContainer* mid = At("target", 3, 1, 1);      // squared distance 10
  // Its centre is 4.3 away, but with radius 0.5 the ball begins at 3.8, inside the sphere. It is
  // touched, yet its squared distance of 18.49 is past 16, so the damage is 0.
  ComponentContainer* edge = At("target", 0, 1, 4.3f);  // its ball reaches into the sphere
  ComponentContainer* away = At("target", 10, 1, 0);
  // Damage and impulses are applied during the message itself: no step comes between this call and
  // the checks.
  bomb->SendMsg(int(RigId("boom")), 0);
  EXPECT_NEAR(Damage(centre), 10.0f, 1e-5f);
  EXPECT_NEAR(Damage(mid), 5.0f, 1e-5f);
  EXPECT_NEAR(Damage(edge), 0.0f, 1e-5f);
  EXPECT_EQ(Damage(away), 0.0f);
  // The impulse (5, 2, 0) at the centre moves the ball of mass 2 without spin.
  EXPECT_V_NEAR(Speed(Body(centre)), 2.5f, 1.0f, 0.0f, 1e-5f);
  // An impulse through the ball's own centre has no lever arm, so the squared length of the spin
  // must be 0.
  const hkVector4 w = Body(centre)->getAngularVelocity();
  EXPECT_NEAR(w(0) * w(0) + w(1) * w(1) + w(2) * w(2), 0.0f, 1e-10f);
  // Half strength along the horizontal direction away, lifted by 1: applied
  // at the centre, off its own, so it spins too.
  const float s = 2.5f / std::sqrt(10.0f) / 2.0f;
  // Full strength is 5 sideways and 2 up; at falloff 0.5 that is 2.5 and 1. The direction (3, 1) /
  // sqrt(10) and the mass of 2 give speeds of about 1.19 in x, 0.5 in y and 0.40 in z.
  EXPECT_V_NEAR(Speed(Body(mid)), 3 * s, 0.5f, 1 * s, 1e-5f);
  // The lever arm from this ball to the blast is (-3, 0, -1), so the upward part of the impulse
  // turns it about z.
  EXPECT_GT(std::fabs(Body(mid)->getAngularVelocity()(2)), 0.0f);
  EXPECT_V_NEAR(Speed(Body(away)), 0, 0, 0, 0.0f);
  for (ComponentContainer* c : {bomb, centre, mid, edge, away}) c->Release();
}

TEST_F(ExplosionTest, WhatIsNotPushed) {
  struct Case {
    const char* what;
    const char* bomb;
    const char* target;
    bool grenade;
    float damage;
  };
  const Case cases[] = {
      {"\"ispushing\" off: damaged, not moved", "dud", "target", false, 10.0f},
      {"a keyframed body: damaged, not moved", "bomb", "post", false, 10.0f},
      {"a grenade", "bomb", "target", true, 10.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* bomb = At(k.bomb, 0, 1, 0);
    ComponentContainer* t = At(k.target, 1, 1, 0);
    // Marks an ordinary target's body with the property that exempts it from pushing. Nothing else
    // differs from a ball that would be moved, and the damage still applies in full.
    if (k.grenade) HavokPhysics::SetObjectProperty(Body(t), 0x6AE0E3B1, reinterpret_cast<void*>(uintptr_t(1)));
    ASSERT_NE(Body(t), nullptr);
    bomb->SendMsg(int(RigId("boom")), 0);
    EXPECT_NEAR(Damage(t), k.damage, 1e-5f);
    // The tolerance is 0: no impulse at all may reach the body, not merely a small one.
    EXPECT_V_NEAR(Speed(Body(t)), 0, 0, 0, 0.0f);
    // Building a std::string makes this compare the text; comparing two char pointers would
    // compare addresses.
    if (k.target == std::string("post")) {
      // The blast must not switch a body that its container holds to dynamic.
      EXPECT_EQ(Body(t)->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
    }
    bomb->Release();
    t->Release();
    World(kStep);
  }
}

TEST_F(ExplosionTest, WithNoDamageBodiesArePushedByTheFalloffAlone) {
  ComponentContainer* bomb = At("harmless", 0, 1, 0);
  ComponentContainer* ball = At("ball", 0, 1, 3);  // squared distance 9: falloff 7/12
  bomb->SendMsg(int(RigId("boom")), 0);
  // (9 - 4) / (16 - 4) = 5/12 is lost, leaving 7/12. The impulse 5f and lift 2f over mass 2 give
  // 2.5f and f, as for a bomb of damage 10, so the push does not scale with the damage.
  const float f = 1.0f - 5.0f / 12.0f;
  EXPECT_V_NEAR(Speed(Body(ball)), 0.0f, f, 2.5f * f, 1e-5f);
  bomb->Release();
  ball->Release();
}

TEST_F(ExplosionTest, TheTriggerIsOnForAFifthOfASecondAndListenersHearIt) {
  ComponentContainer* bomb = At("bomb", 0, 1, 0);
  ExplosionComponent* x = Of<ExplosionComponent>(bomb);
  TriggerComponent* t = x->GetTrigger();
  const u32 kind = u32(TriggerMgr::ParseCollisionFilterStr("explosion"));
  // The explosion puts its own kind on the trigger, which lets a listener that wants "explosion"
  // notice it.
  EXPECT_EQ(t->broadPhaseMask & kind, kind) << "tagged";
  std::vector<std::string> heard;
  TriggerListener* l = Listen(&heard);
  ASSERT_NE(l, nullptr);
  // A frame before the blast: the listener is already inside the sphere, but a trigger that is off
  // must not be reported.
  Frame(0.1f);
  EXPECT_TRUE(heard.empty());
  bomb->SendMsg(int(RigId("boom")), 0);
  Frame(0.1f);
  EXPECT_EQ(heard, std::vector<std::string>({"enter"}));
  EXPECT_EQ(x->CalcExplosionDamage(4.0f), 10.0f);
  // The second frame brings the time to 0.2 s, where the trigger goes off and the listener hears
  // the exit. Whether the explosion is still active is not asked until the next frame.
  Frame(0.1f);
  EXPECT_EQ(heard, std::vector<std::string>({"enter", "exit"})) << "0.2 s after the start";
  Frame(0.1f);
  EXPECT_FALSE(x->IsActive());
  EXPECT_EQ(x->CalcExplosionDamage(4.0f), 0.0f) << "0.3 s after the start";
  l->Destroy();
  bomb->Release();
}

TEST_F(ExplosionTest, ASecondBlastWithinTheActivePeriodIsHeardAgainByListenersInside) {
  ComponentContainer* bomb = At("bomb", 0, 1, 0);
  std::vector<std::string> heard;
  TriggerListener* l = Listen(&heard);
  ASSERT_NE(l, nullptr);
  bomb->SendMsg(int(RigId("boom")), 0);
  Frame(0.1f);
  EXPECT_EQ(heard, std::vector<std::string>({"enter"}));
  // Sent 0.1 s into the first blast, while the listener is still inside. The frame after it must
  // report an exit and then a new enter, since a trigger that merely stayed on would give no
  // second call.
  bomb->SendMsg(int(RigId("boom")), 0);
  Frame(0.1f);
  EXPECT_EQ(heard, std::vector<std::string>({"enter", "exit", "enter"})) << "the second start is announced";
  EXPECT_TRUE(Of<ExplosionComponent>(bomb)->IsActive()) << "the period restarted";
  // This is 0.3 s after the first start but 0.2 s after the second, so the exit is timed from the
  // restart.
  Frame(0.1f);
  EXPECT_EQ(heard, std::vector<std::string>({"enter", "exit", "enter", "exit"}));
  l->Destroy();
  bomb->Release();
}

TEST_F(ExplosionTest, AnActiveExplosionGoesOffWhenMadeNotWhenLoaded) {
  // The target must be there before the bomb, because "live" explodes while it is being made. Seen
  // from the origin its squared distance is 2, inside the full-damage 4.
  ComponentContainer* ball = At("target", 1, 1, 0);
  ComponentContainer* live = ComponentRig_Make("live", 0x51);
  ExplosionComponent* x = Of<ExplosionComponent>(live);
  EXPECT_TRUE(x->IsActive());
  EXPECT_NEAR(Damage(ball), 10.0f, 1e-5f);
  // Three steps of 0.1 s run the active period out, so that an active state after the load could
  // only come from a new blast.
  World(0.1f, 3);
  EXPECT_FALSE(x->IsActive());
  // The load resets the ball, which has no record: its health is full again.
  ComponentRig_Load(live, ComponentRig_Save(live));
  EXPECT_FALSE(x->IsActive()) << "a loaded entity does not explode";
  // Health refilled by the load and still full: had the load set off a blast, the ball would have
  // lost 10 again.
  EXPECT_EQ(Damage(ball), 0.0f);
  ComponentRig_Reset(live);
  EXPECT_TRUE(x->IsActive()) << "a reset does";
  live->Release();
  ball->Release();
}

TEST_F(ExplosionTest, WithoutATriggerNothingHappensAndTheDataErrorIsSaidOnce) {
  ComponentContainer* ball = At("target", 1, 1, 0);
  OutputCapture out;
  ComponentContainer* bare = At("bare", 0, 1, 0);
  bare->SendMsg(int(RigId("boom")), 0);
  // The second message meets the same missing trigger; the error must not be printed again.
  bare->SendMsg(int(RigId("boom")), 0);
  const std::string said = out.Take();
  const std::string line = "has no trigger component";
  ASSERT_NE(said.find(line), std::string::npos) << said;
  // Searches on from one character past the first match, so a second copy of the line anywhere
  // later would be found.
  EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
  EXPECT_FALSE(Of<ExplosionComponent>(bare)->IsActive());
  EXPECT_EQ(Damage(ball), 0.0f);
  EXPECT_V_NEAR(Speed(Body(ball)), 0, 0, 0, 0.0f);
  bare->Release();
  ball->Release();
}

TEST_F(ExplosionTest, AScorchDecalGoesOnlyOnABloodReceivingSurface) {
  const u32 scorch = RigId("scorch");
  struct Case {
    const char* what;
    const char* surface;
    float height;
    int decals;
  };
  const Case cases[] = {
      {"a blood-receiving surface 1 below", "mud", 1.0f, 1},
      {"a surface that receives none", "rock", 1.0f, 0},
      {"no surface component", nullptr, 1.0f, 0},
      {"the ground beyond the ray's 2 units", "mud", 2.5f, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* surface = k.surface ? ComponentRig_Make(k.surface, 0) : nullptr;
    hkpRigidBody* ground = Ground(surface);
    ComponentContainer* bomb = At("bomb", 3, k.height, -2);
    // The ray for the scorch goes 2 units down from the bomb: at height 1 it meets the ground, at
    // 2.5 it ends 0.5 short.
    bomb->SendMsg(int(RigId("boom")), 0);
    DecalMgr& m = *DecalMgr::mpMgr;
    // Slot 0 is counted only if it holds the scorch texture. Each case starts with a flushed
    // manager, so a decal made here is the first one in it.
    const int count = m.key[0] == scorch ? m.count[0] : 0;
    EXPECT_EQ(count, k.decals);
    if (count) {
      const DecalSquare& q = m.squares[0][0];
      // The square is stored as a corner and two edge vectors, so its centre is the corner plus
      // half of both edges. It has to lie straight below the bomb at (3, -2).
      EXPECT_NEAR(q.origin.x + 0.5f * (q.u.x + q.v.x), 3.0f, 1e-4f);
      EXPECT_NEAR(q.origin.y + 0.5f * (q.u.y + q.v.y), 0.0f, 0.02f) << "on the ground, lifted a little";
      EXPECT_NEAR(q.origin.z + 0.5f * (q.u.z + q.v.z), -2.0f, 1e-4f);
      EXPECT_NEAR(std::sqrt(q.u.x * q.u.x + q.u.y * q.u.y + q.u.z * q.u.z), 1.5f, 1e-5f);
    }
    bomb->Release();
    if (surface) surface->Release();
    // The slab has to go by hand, and the flush empties the decals; otherwise the next case would
    // find the old ground and the old scorch.
    HavokPhysics::GetWorld()->removeEntity(ground);
    DecalMgr::Flush();
    World(kStep);
  }
}

}  // namespace explosion_component_test

#undef TRIGGER
#undef EXPLOSION
#undef HEALTH
#undef BALL
#undef CRATE
