// Attack phantoms over a physics world: which shapes follow the container's
// turn, how often a body inside is hit, the push, what an attack never
// touches, and which persons it hurts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "components/PhysicalBase.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "game/types/AttackListenerComponent.h"
#include "game/types/AttackPhantomComponent.h"
#include "game/types/TargetComponent.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/game/BallRig.h"

namespace attack_phantom_test {

#define ATTACK(name, extra)                                                                                        \
  "<archetype name=\"" name                                                                                        \
  "\"><component name=\"a\" type=\"attackphantom\"><int name=\"isactive\" value=\"1\"/>"                           \
  "<float name=\"damage\" value=\"6\"/><float name=\"radius\" value=\"0.5\"/>"                                     \
  "<crc32 name=\"attacktype\" value=\"attack_melee\"/><crc32 name=\"oncollisionmessage\" value=\"struck\"/>" extra \
  "</component><component name=\"m\" type=\"messageprobe\"/></archetype>"

const char* kXml =
    "<archetypes name=\"attacks\">" ATTACK("orb", "") ATTACK("spear", "<float name=\"length\" value=\"2\"/>") ATTACK(
        "crate",
        "<int name=\"isbox\" value=\"1\"/><float name=\"boxhalfwidth\" value=\"0.5\"/>"
        "<float name=\"boxhalfheight\" value=\"0.5\"/><float name=\"boxhalfdepth\" value=\"0.5\"/>")
        ATTACK("idle", "<int name=\"isactive\" value=\"0\"/>") ATTACK(
            "dart",
            "<crc32 name=\"collisionlayer\" value=\"layer_projectile\"/>") R"(<archetype name="gong">)" BALL_COMPONENT
                                                                           R"(<component name="l" type="attacklistener">
      <int name="isactive" value="1"/><crc32 name="hitmessage" value="ouch"/>
      <list name="attacktypes"><item value="attack_melee"/><item value="attack_aoe"/></list></component>
    <component name="m" type="messageprobe"/></archetype>
  <archetype name="quake"><component name="w" type="meshshockwave"><crc32 name="startmessage" value="boom"/>
    <float name="height" value="10"/><float name="wavespeed" value="10"/><float name="endrange" value="10"/>
    <float name="faderange" value="10"/><float name="innerradius" value="2"/></component>
    <component name="a" type="attackphantom"><int name="isactive" value="1"/><float name="damage" value="10"/>
      <crc32 name="attacktype" value="attack_aoe"/></component></archetype>
  <archetype name="board">)" BALL_COMPONENT R"(<component name="t" type="target">
      <bool name="isactivestartup" value="true"/>
      <list name="objectlist"><item value="layer_projectile"/></list><float name="minspeed" value="0"/></component>
    <component name="m" type="messageprobe"/></archetype>
  <archetype name="armed">)" BALL_COMPONENT R"(<component name="l" type="attacklistener">
      <int name="isactive" value="1"/><crc32 name="hitmessage" value="ouch"/>
      <list name="attacktypes"><item value="attack_melee"/></list></component>
    <component name="a" type="attackphantom"><int name="isactive" value="1"/><float name="radius" value="2"/>
      <crc32 name="attacktype" value="attack_melee"/></component>
    <component name="m" type="messageprobe"/></archetype>
</archetypes>)";

// "post" is a keyframed ball (on a movable container) that listens for
// melee; "spark" is a person's hit effect, which lasts for its timer.
const char* kMoreXml = R"(<archetypes name="attackbodies">
  <archetype name="post">
    <component name="s" type="physicalshape"><bool name="isactive" value="true"/><float name="radius" value="0.5"/>
    </component>
    <component name="l" type="attacklistener"><int name="isactive" value="1"/><crc32 name="hitmessage" value="ouch"/>
      <list name="attacktypes"><item value="attack_melee"/></list></component>
    <component name="m" type="messageprobe"/></archetype>
  <archetype name="spark"><component name="t" type="timer"><bool name="isactive" value="true"/>
    <float name="duration" value="10"/></component></archetype>
</archetypes>)";

constexpr float kStep = 1.0f / 60;

class AttackPhantomTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BallRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kXml);
    ComponentRig_Archetypes(kMoreXml);
  }
  void TearDown() override {
    for (ComponentContainer* c : made_) c->Release();
    BallRig_Down();
  }
  ComponentContainer* Make(const char* archetype, float x, float y, float z) {
    ComponentContainer* c = ComponentRig_Make(archetype, 10 + int(made_.size()));
    if (!c) return nullptr;
    made_.push_back(c);
    BallRig_Place(c, x, y, z);
    return c;
  }
  // A ball resting on the floor at x, its body in the world.
  ComponentContainer* Gong(float x, const char* archetype = "gong") {
    ComponentContainer* g = Make(archetype, x, 0.5f, 0);
    if (!g) return nullptr;
    BallRig_World(kStep);
    g->SendMsg(int(RigId("on")), 0);
    BallRig_World(kStep, 30);
    ComponentRig_Messages().clear();
    return g;
  }
  static AttackPhantomComponent* Attack(ComponentContainer* c) {
    return static_cast<AttackPhantomComponent*>(c->GetComponentByType(int(AttackPhantomComponent::TYPE_ID)));
  }
  static int Count(const char* msg, const ComponentContainer* to) {
    int n = 0;
    for (const RigMessage& m : ComponentRig_Messages()) n += m.msg == RigId(msg) && m.container == to->id;
    return n;
  }
  static PhysicalBaseComponent* Physical(ComponentContainer* c, const char* type) {
    return static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(RigId(type))));
  }
  // Hit effects placed so far.
  static int Sparks() {
    int n = 0;
    for (const ComponentContainer* c = ComponentContainerMgr::mpInstance->first; c; c = c->next)
      n += c->archetype && c->archetype->id == RigId("spark");
    return n;
  }

  std::vector<ComponentContainer*> made_;
};

// Turned a quarter about y: a sphere keeps the kit's identity rotation, a
// capsule and a box take the turn.
TEST_F(AttackPhantomTest, OnlyCapsulesAndBoxesFollowTheContainersTurn) {
  struct Case {
    const char* archetype;
    bool turns;
  };
  for (const Case& c : {Case{"orb", false}, Case{"spear", true}, Case{"crate", true}}) {
    SCOPED_TRACE(c.archetype);
    ComponentContainer* a = Make(c.archetype, 3, 4, 5);
    ASSERT_NE(a, nullptr);
    a->local.m[0] = 0, a->local.m[2] = -1, a->local.m[8] = 1, a->local.m[10] = 0;
    BallRig_World(kStep);
    NarrowPhaseOverlapPhantom* p = Attack(a)->GetPhantom();
    ASSERT_NE(p, nullptr);
    const hkVector4 at = p->getPosition();
    EXPECT_FLOAT_EQ(at(0), 3);
    EXPECT_FLOAT_EQ(at(1), 4);
    EXPECT_FLOAT_EQ(at(2), 5);
    const hkQuaternion q = p->getRotation();
    EXPECT_EQ(std::fabs(q.v[3]) < 0.99f, c.turns);
  }
}

// An enter attack scores a body once per overlap and says so in the frame the
// overlap begins; it pushes a dynamic body away from itself.
TEST_F(AttackPhantomTest, AnEnterAttackScoresOncePerOverlapAndPushesDynamicBodies) {
  ComponentContainer* gong = Gong(0);
  ASSERT_NE(gong, nullptr);
  ComponentContainer* sword = Make("orb", -0.6f, 0.5f, 0);
  ASSERT_NE(sword, nullptr);
  BallRig_World(kStep, 3);
  EXPECT_EQ(Count("ouch", gong), 1);
  EXPECT_EQ(Count("struck", sword), 1);
  auto* physical = static_cast<PhysicalBaseComponent*>(gong->GetComponentByType(int(RigId("physicaldynamicshape"))));
  ASSERT_NE(physical, nullptr);
  EXPECT_GT(physical->GetRigidBody()->getLinearVelocity()(0), 0.5f);

  // Gone and back: a new overlap, a new hit.
  BallRig_Place(sword, -20, 5, 0);
  BallRig_World(kStep, 2);
  BallRig_Place(sword, gong->GetCompPos()->x - 0.6f, 0.5f, 0);
  BallRig_World(kStep, 2);
  EXPECT_EQ(Count("ouch", gong), 2);
  EXPECT_EQ(Count("struck", sword), 2);
}

// With the continuous key set the attack scores every frame, its damage the
// time step's share of its damage per second; its collision message goes out
// only in a frame where an overlap begins.
TEST_F(AttackPhantomTest, AContinuousAttackScoresEveryFrameWithDamageScaledByTheStep) {
  ComponentContainer* gong = Gong(0);
  ASSERT_NE(gong, nullptr);
  ComponentContainer* other = Gong(5);
  ASSERT_NE(other, nullptr);
  ComponentContainer* burner = Make("idle", 0, 0.5f, 0);
  ASSERT_NE(burner, nullptr);
  AttackPhantomComponent* a = Attack(burner);
  const_cast<AttackPhantomParams&>(a->GetParams()).isContinuous = 1;
  a->SetDmgMultiplier(2);
  burner->SendMsg(int(MSG_STARTCOLLISION), 0);
  BallRig_World(kStep);
  EXPECT_EQ(Count("ouch", gong), 1);
  EXPECT_EQ(Count("struck", burner), 1);
  BallRig_World(kStep, 3);
  EXPECT_EQ(Count("ouch", gong), 4);
  EXPECT_EQ(Count("struck", burner), 1) << "said only in the frame an overlap begins";
  EXPECT_NEAR(a->GetDamage(), kStep * 6 * 2, 1e-6f);

  // Moved onto another body: a new overlap, said once more.
  BallRig_Place(burner, other->GetCompPos()->x, 0.5f, 0);
  BallRig_World(kStep);
  EXPECT_EQ(Count("struck", burner), 2);
  BallRig_World(kStep, 2);
  EXPECT_EQ(Count("struck", burner), 2);
  EXPECT_EQ(Count("ouch", other), 3);
  EXPECT_EQ(Count("ouch", gong), 4);

  burner->SendMsg(int(MSG_STOPCOLLISION), 0);
  EXPECT_EQ(a->GetPhantom(), nullptr);
  BallRig_World(kStep, 2);
  EXPECT_EQ(Count("ouch", other), 3);
}

// A keyframed body is hit but never pushed; a dynamic one beside it is. (The
// kit ignores an impulse on a keyframed body, so this shows the outcome.)
TEST_F(AttackPhantomTest, AnAttackPushesADynamicBodyButNotAKeyframedOne) {
  ComponentContainer* gong = Gong(-0.6f);
  ASSERT_NE(gong, nullptr);
  ComponentContainer* post = Make("post", 0.6f, 0.5f, 0);
  ASSERT_NE(post, nullptr);
  post->flags |= CONTAINER_MOVABLE;
  BallRig_World(kStep);
  hkpRigidBody* kept = Physical(post, "physicalshape")->GetRigidBody();
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  const hkVector4 at = kept->getPosition();
  ComponentContainer* sword = Make("orb", 0, 0.5f, 0);
  ASSERT_NE(sword, nullptr);
  BallRig_World(kStep, 3);
  EXPECT_EQ(Count("ouch", post), 1);
  EXPECT_EQ(Count("ouch", gong), 1);
  EXPECT_LT(Physical(gong, "physicaldynamicshape")->GetRigidBody()->getLinearVelocity()(0), -0.5f);
  const hkVector4 v = kept->getLinearVelocity();
  EXPECT_EQ(v(0), 0.0f);
  EXPECT_EQ(v(1), 0.0f);
  EXPECT_EQ(v(2), 0.0f);
  EXPECT_EQ(kept->getPosition()(0), at(0));
  EXPECT_EQ(kept->getPosition()(1), at(1));
}

// Neither the attack's own container nor its owner is ever touched.
// A target records a phantom on its listed layer as it records a projectile,
// with no speed, once while it stays; a phantom on another layer it ignores.
TEST_F(AttackPhantomTest, ATargetRecordsAPhantomOnItsListedLayer) {
  ComponentContainer* board = Gong(0, "board");
  ASSERT_NE(board, nullptr);
  auto* target = static_cast<TargetComponent*>(board->GetComponentByType(int(TargetComponent::TYPE_ID)));
  ASSERT_NE(target, nullptr);
  ASSERT_NE(target->GetListener(), nullptr);
  ComponentContainer* sword = Make("orb", -0.6f, 0.5f, 0);
  ASSERT_NE(sword, nullptr);
  BallRig_World(kStep, 3);
  EXPECT_EQ(Count("struck", sword), 1);
  EXPECT_EQ(target->GetListener()->NumHits(), 0) << "not on the listed layer";
  BallRig_Place(sword, -20, 5, 0);
  ComponentContainer* dart = Make("dart", board->GetCompPos()->x - 0.6f, 0.5f, 0);
  ASSERT_NE(dart, nullptr);
  BallRig_World(kStep, 3);
  ASSERT_EQ(target->GetListener()->NumHits(), 1);
  EXPECT_EQ(target->GetListener()->GetHit(0)->collidable, Attack(dart)->GetPhantom()->getCollidable());
}

TEST_F(AttackPhantomTest, AnAttackNeverTouchesItsOwnContainerOrItsOwner) {
  ComponentContainer* gong = Gong(1.5f);
  ASSERT_NE(gong, nullptr);
  ComponentContainer* held = Make("idle", 1.5f, 0.5f, 0);
  ASSERT_NE(held, nullptr);
  Attack(held)->SetOwner(gong, 0);
  held->SendMsg(int(MSG_STARTCOLLISION), 0);
  BallRig_World(kStep, 2);
  EXPECT_EQ(Count("ouch", gong), 0);

  // A ball carrying its own attack: it hits the gong beside it, not itself.
  ComponentContainer* armed = Make("armed", 0, 0.5f, 0);
  ASSERT_NE(armed, nullptr);
  BallRig_World(kStep);
  armed->SendMsg(int(RigId("on")), 0);
  BallRig_World(kStep, 3);
  EXPECT_EQ(Count("ouch", armed), 0);
  EXPECT_EQ(Count("ouch", gong), 1);
}

// The wave's front at 10 units a second, its height band growing with it
// (height 10 at the end range 10): only what is inside both is reached, and
// the damage falls off to nothing towards the end range.
TEST_F(AttackPhantomTest, AnAreaAttackReachesOnlyInsideTheWavesRadiusAndHeight) {
  ComponentContainer* near = Gong(2);
  ComponentContainer* far = Gong(6);
  ASSERT_TRUE(near && far);
  ComponentContainer* high = Make("gong", 1, 6, 0);
  ComponentContainer* quake = Make("quake", 0, 0.5f, 0);
  ASSERT_TRUE(high && quake);
  BallRig_World(kStep);
  high->SendMsg(int(RigId("on")), 0);
  quake->SendMsg(int(RigId("boom")), 0);
  BallRig_World(kStep, 15);  // radius 2.5, band 2.5 high
  EXPECT_EQ(Count("ouch", near), 1);
  EXPECT_EQ(Count("ouch", far), 0);
  EXPECT_EQ(Count("ouch", high), 0);
  const float early = Attack(quake)->GetDamage();
  EXPECT_NEAR(early, 10.0f * (1.0f - 0.5f / 8.0f), 0.2f);
  float last = early;
  for (int i = 0; i < 60; ++i) {
    BallRig_World(kStep);
    const float d = Attack(quake)->GetDamage();
    if (d == 10.0f) break;  // the wave ended
    EXPECT_LE(d, last);
    last = d;
  }
  EXPECT_LT(last, 0.25f);  // a frame short of the end range
  EXPECT_GE(last, 0.0f);
}

// Persons on either side of a melee attack held by a person (or by no one):
// who is hurt, who is hurt back, and whether a hit effect appears.
class AttackSidesTest : public AttackPhantomTest {
 protected:
  static constexpr u32 kHeroes = 0x10000000, kVillains = 0x20000000;
  static constexpr u32 kMeleeBit = 0x1, kRangeBit = 0x2;

  void SetUp() override {
    AttackPhantomTest::SetUp();
    for (PersonSimDesc* d : {&victimDesc_, &attackerDesc_}) {
      std::memset(d, 0, sizeof *d);
      d->damageFactor = 1.0f;
    }
    victimDesc_.group = kHeroes;
    victimDesc_.hitEffect = RigId("spark");
    attackerDesc_.group = kVillains;
    // These bodies are never created, so what Create would set and a hit
    // reads is set here: the state and the facing a melee hit is told by.
    for (PersonSim* p : {&victim_, &attacker_}) {
      p->mnState = PERSON_STATE_IDLE;
      p->mvPos = {0.0f, 0.0f, 0.0f};
      p->mfAngle = p->mfRenderAngle = p->mfTurn = 0.0f;
      p->CalcPlayerMtx();
    }
    victim_.mpDesc = &victimDesc_;
    attacker_.mpDesc = &attackerDesc_;
  }

  PersonSimDesc victimDesc_, attackerDesc_;
  PersonSim victim_, attacker_;
};

TEST_F(AttackSidesTest, AHitLandsOnlyAcrossSidesOnWhatTheVictimCanTakeAndReflectsBack) {
  const struct {
    const char* name;
    u32 affected;  // the attacker's "affectedgroup"
    u32 attackable;
    u32 reflect;
    bool byPerson;
    float victimHealth, attackerHealth;
    int sparks;
  } cases[] = {
      {"across sides", kHeroes, kMeleeBit, 0, true, 94, 100, 1},
      {"same side", kVillains, kMeleeBit, 0, true, 100, 100, 0},
      {"no bit in common", 0, kMeleeBit, 0, true, 100, 100, 0},
      {"not attackable by melee", kHeroes, kRangeBit, 0, true, 100, 100, 0},
      {"reflected", kHeroes, kMeleeBit, 1, true, 94, 94, 1},
      // The reflection does not ask whether the hit landed.
      {"reflected from the same side", kVillains, kMeleeBit, 1, true, 100, 94, 0},
      {"held by no person", 0, kMeleeBit, 1, false, 94, 100, 1},
  };
  float x = -15;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    x += 4;
    attackerDesc_.affectedGroup = c.affected;
    victimDesc_.attackableFlags = c.attackable;
    victimDesc_.isMeleeReflectDamage = c.reflect;
    victim_.mfHealth = attacker_.mfHealth = 100;
    victim_.mvPos = {x, 0.5f, 0};
    ComponentContainer* body = Gong(x);
    ASSERT_NE(body, nullptr);
    HavokPhysics::SetObjectProperty(Physical(body, "physicaldynamicshape")->GetRigidBody(),
                                    ATTACKPHANTOM_PROPERTY_PERSON, &victim_);
    ComponentContainer* weapon = Make("idle", x - 0.6f, 0.5f, 0);
    ASSERT_NE(weapon, nullptr);
    if (c.byPerson) Attack(weapon)->SetOwner(&attacker_, 1);
    const int sparks = Sparks();
    weapon->SendMsg(int(MSG_STARTCOLLISION), 0);
    BallRig_World(kStep, 3);
    EXPECT_EQ(Count("struck", weapon), 1);
    EXPECT_FLOAT_EQ(victim_.mfHealth, c.victimHealth);
    EXPECT_FLOAT_EQ(attacker_.mfHealth, c.attackerHealth);
    EXPECT_EQ(Sparks() - sparks, c.sparks);
    weapon->SendMsg(int(MSG_STOPCOLLISION), 0);
  }
}

TEST_F(AttackSidesTest, APersonsWeaponNeverStrikesItsOwnBody) {
  attackerDesc_.affectedGroup = kHeroes | kVillains;
  attackerDesc_.attackableFlags = kMeleeBit;
  attackerDesc_.isMeleeReflectDamage = 1;
  attacker_.mfHealth = 100;
  ComponentContainer* body = Gong(0);
  ASSERT_NE(body, nullptr);
  HavokPhysics::SetObjectProperty(Physical(body, "physicaldynamicshape")->GetRigidBody(), ATTACKPHANTOM_PROPERTY_PERSON,
                                  &attacker_);
  ComponentContainer* weapon = Make("idle", -0.6f, 0.5f, 0);
  ASSERT_NE(weapon, nullptr);
  Attack(weapon)->SetOwner(&attacker_, 1);
  const int sparks = Sparks();
  weapon->SendMsg(int(MSG_STARTCOLLISION), 0);
  BallRig_World(kStep, 3);
  // Unguarded, the weapon would take its holder's damage and the reflection
  // on top (88).
  EXPECT_FLOAT_EQ(attacker_.mfHealth, 100);
  EXPECT_EQ(Sparks(), sparks);
  weapon->SendMsg(int(MSG_STOPCOLLISION), 0);
}

}  // namespace attack_phantom_test
