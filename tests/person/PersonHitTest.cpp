/*
 * Puts a PersonSim body through attacks, stuns, death, spawning, alerts and cutscenes, and checks
 * its health, flags, animation requests and script calls. A test fills a PersonSimDesc, builds the
 * body with Create, acts on it and steps time with Frame. Hits leave pending flags behind; the
 * tests then enter the state themselves with ChangeState. Animation callbacks are called by hand
 * with a chosen length, which starts the timed part of a state. Script calls are queued, so gCalls
 * moves when ExecuteDelayedCalls runs. States seen here: 0 idle, 1 spawn, 3 air, 4 jump, 7 hit, 9
 * dead, 10 alert, 12 stunned, 13 cutscene.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/AnimTable.h"
#include "anim/AnimTableDesc.h"
#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/TriggerComponent.h"
#include "person/AttributesTable.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "tests/person/PersonRig.h"

namespace person_hit_test {

// Three different coordinates, so a swapped or dropped axis shows in the checks of where an effect
// was placed.
constexpr V_t kAt = {1.0f, 2.0f, 3.0f};
constexpr u32 kAny = PERSONSIMDESC_ANY;
constexpr u32 kMelee = PersonSim::ATTACK_MELEE;
constexpr u32 kMagic = PersonSim::ATTACK_MAGIC;
constexpr u32 kStun = PersonSim::ATTRIBUTE_STUN;
// The id under which the masked melee reaction looks for its blend mask; a test that wants the
// reaction to play has to load a mask under it with AddBlendMask.
constexpr u32 kMeleeMask = 0xF114E180;
constexpr u32 kBlendMaskType = 0xBCF06440;

// Records what the states ask of the locomotion and answers the air test.
class LocoProbe : public LocoMotion {
 public:
  // Keeps the arguments in order, so a test can compare the whole history: {1} means exactly one
  // call, with 1.
  void SetPhysicalInternal(int on) override { physical.push_back(on); }
  void CalcIdleAcc() override { ++idle; }
  void CalcAirAcc(const V_t*) override { ++air; }
  void ClearVelocity() override { ++cleared; }
  // Ignores both arguments; a test sets inAir to put the body in the air or back on the ground.
  int IsInAir(float, float) override { return inAir; }

  std::vector<int> physical;
  int idle = 0, air = 0, cleared = 0, inAir = 0;
};

// The animation every move plays: 1000 + move.
u32 AnimOf(int move) { return 1000u + u32(move); }

// lastNumber and table keep their earlier value when a call brings no argument of that kind, so a
// test that reads them should check count as well.
struct Calls {
  int count = 0;
  float lastNumber = 0.0f;
  VM::VMObject* table = nullptr;
};
// Global because ProbeFn is a plain function without a context pointer. SetUp clears it for each
// test, and tests clear it again between their parts.
Calls gCalls;
void ProbeFn(int nargs, int) {
  ++gCalls.count;
  if (nargs > 0 && VM::IsNumber(0)) gCalls.lastNumber = VM::GetNumber(0);
  if (nargs > 0 && VM::IsTable(0)) gCalls.table = VM::GetTable(0);
}

// Fixture that holds the body, its character and the LocoProbe; the helpers below build
// descriptions, masks and script functions for it.
class PersonHitTest : public PersonMovesRig<LocoProbe> {
 protected:
  void SetUp() override {
    PersonRig::SetUp();
    // The moves that get an animation: 2 spawn, 37 to 39 alert, 42 and 43 death, 44 to 46 hit
    // reactions. A test of a new move has to add it here.
    SetUpMoves({2, 37, 38, 39, 42, 43, 44, 45, 46});
    gCalls = {};
  }

  // withTable = false builds the body without its animation table, which leaves its move requests
  // without an animation to play.
  void Create(const PersonSimDesc& d, bool withTable = true) { MakeBody(d, kAt, 0, withTable); }
  // Builds a description file in memory: seven big-endian words (magic, id, type, three zeros,
  // payload size), then the mask itself. The mask is all zero, so its own byte order makes no
  // difference.
  static void AddBlendMask(u32 id) {
    CharacterBlendMaskDesc mask;
    std::memset(&mask, 0, sizeof(mask));
    std::vector<u8> file;
    auto u32be = [&file](u32 v) {
      // Highest byte first whatever the host's order: 0x01020304 is pushed as 01 02 03 04.
      for (int i = 3; i >= 0; --i) file.push_back(u8(v >> (8 * i)));
    };
    for (u32 v : {u32(DescMgr::BINARY_MAGIC), id, kBlendMaskType, 0u, 0u, 0u, u32(sizeof(mask))}) u32be(v);
    const u8* p = reinterpret_cast<const u8*>(&mask);
    file.insert(file.end(), p, p + sizeof(mask));
    DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), int(file.size()));
  }
  // Returns the function locked. A test that unlocks it again first clears the body's callback
  // field, so that the body isn't left pointing at a function that is no longer held.
  VM::VMObject* Probe() {
    VM::VMObject* fn = VM::NewFunction(RigId("hitprobe"), -1, ProbeFn, nullptr);
    VM::LockObject(fn);
    return fn;
  }
  // The move of the character's newest request, -1 for none.
  int LastMove() const {
    const Character* c = body_->mpCharacter;
    // A negative write index means that nothing was requested yet. The move is the low 24 bits of
    // the key; the bits above are masked off, so 0x0100002D would give 45.
    return c->mnReqWrite < 0 ? -1 : int(c->maRequest[c->mnReqWrite].key & 0xFFFFFF);
  }

  // From phase 102 with 0.5 s of stun left: two frames of 0.3 s end the
  // stun, the next leaves it for idle.
  void RunOutTheStun() {
    // 0.5 - 0.3 leaves 0.2, so the phase holds; the second 0.3 goes past zero and moves it on. The
    // caller must have set the stun to 0.5 s, as 2 s x 0.25 does.
    Frame(0.3f);
    EXPECT_EQ(body_->mnStunPhase, 102);
    Frame(0.3f);
    EXPECT_EQ(body_->mnStunPhase, 103);
    Frame(0.1f);
    EXPECT_EQ(body_->mnState, 0);
    EXPECT_FALSE(body_->TstFlag(PSF_STUNNED));
  }

  // Damage as dealt, stuns of 2 s playing animation 777.
  static PersonSimDesc Stunnable() {
    PersonSimDesc d = Person();
    d.damageFactor = 1.0f;
    d.stunTime = 2.0f;
    // Below the 1000 + move range of AnimOf, so a stun request can't be mistaken for the animation
    // of a move.
    d.stunAnim = 777;
    return d;
  }
};

// An attack's attribute record laid out as the attack code hands it over.
struct Attributes {
  // The body is handed a pointer to table alone, so the entries have to lie directly behind it in
  // memory.
  AttributesTable table;
  AttributesTableEntry entries[2];
};
// Fails the build if padding slips in between the count and the entries, which would shift the ids
// and values that the body reads.
static_assert(sizeof(Attributes) == 20);

// value multiplies the description's stun time: 1.5 with 2 s gives 3 s. The second entry stays
// unset, as count announces one.
Attributes StunAttribute(float value) {
  Attributes a;
  a.table.count = 1;
  a.entries[0].id = kStun;
  a.entries[0].value = value;
  return a;
}

// ---- Hits ---------------------------------------------------------------------------------------------------------

TEST_F(PersonHitTest, MeleeHitFromBehindOrFrontPicksTheMoveAndTheFacingBit) {
  PersonSimDesc d = Stunnable();
  Create(d);
  // The third row of the render matrix is the way the body faces. A blow whose direction has a
  // positive dot product with it comes from behind and picks move 46; zero or less picks 45.
  const V_t forward = {body_->mRenderMtx.m[8], body_->mRenderMtx.m[9], body_->mRenderMtx.m[10]};
  struct Case {
    V_t direction;
    int move;
    bool along;
  } cases[] = {
      {forward, 46, true},
      {{-forward.x, -forward.y, -forward.z}, 45, false},
      {{forward.z, 0.0f, -forward.x}, 45, false},  // across: a dot product of 0
  };
  VM::VMObject* melee = Probe();
  body_->mpMeleeHitCB = melee;
  for (const Case& c : cases) {
    // The facing bit is not cleared here, so the second case also shows that a hit from the front
    // takes back the bit set by the first.
    body_->ClrFlag(PSF_HIT_PENDING);
    body_->mfHealth = 1.0f;
    body_->HitByAttack(0.25f, int(kMelee), nullptr, &c.direction);
    EXPECT_EQ(body_->mnHitMove, c.move);
    EXPECT_EQ(body_->TstFlag(PSF_HIT_ALONG_FACING), c.along);
    EXPECT_TRUE(body_->TstFlag(PSF_HIT_PENDING));
    EXPECT_FLOAT_EQ(body_->mfHealth, 0.75f);
    EXPECT_EQ(body_->mnLastDamageType, kMelee);
  }
  // Each melee hit hands the script the body's table.
  DScriptMgr::ExecuteDelayedCalls();
  // The three hits only queued their calls; they arrive together in the flush above.
  EXPECT_EQ(gCalls.count, 3);
  EXPECT_EQ(gCalls.table, body_->GetTarnikTable());
  body_->mpMeleeHitCB = nullptr;
  VM::UnlockObject(melee);
  // The being-hit state plays the move; a refused request ends it at once.
  body_->ChangeState(7);
  Frame(0.1f);
  EXPECT_EQ(LastMove(), 45);
  EXPECT_EQ(body_->mnHitPhase, 101);
  // Tells the body that the hit animation has started and lasts 0.3 s. The state therefore
  // survives the first 0.2 s frame and ends in the second, at 0.4 s.
  PersonSim::HitAnimCB(body_->mpCharacter, body_, Anim(0.3f));
  Frame(0.2f);
  EXPECT_EQ(body_->mnState, 7);
  Frame(0.2f);
  EXPECT_EQ(body_->mnState, 0);
  body_->ChangeState(7);
  // Losing the ground breaks off the reaction: the body goes to the air state instead of waiting
  // for the animation.
  loco_->inAir = 1;
  Frame(0.1f);
  EXPECT_EQ(body_->mnState, 3);
  loco_->inAir = 0;
  // Without a table the request is refused, so one frame leads back to idle. This comes last
  // because the table is not put back.
  body_->mpCharacter->mpAnimTable = nullptr;
  body_->ChangeState(7);
  Frame(0.1f);
  EXPECT_EQ(body_->mnState, 0);
  EXPECT_EQ(body_->mnPrevState, 7);
}

TEST_F(PersonHitTest, StunsOnlyOnTheGround) {
  PersonSimDesc d = Stunnable();
  d.isMeleeHitStun = 1;
  Create(d);
  const V_t dir = {0, 0, 1};
  // 2 s x 1.5 gives the 3 s expected of the attribute stun on the ground.
  const Attributes stun = StunAttribute(1.5f);
  struct Case {
    const char* what;
    int state;
    u32 type;
    const Attributes* attributes;
    bool stunned;
    float stunTime;
    float health;
  } cases[] = {
      // A melee stun does no damage.
      {"melee stun on the ground", 0, kMelee, nullptr, true, 2.0f, 1.0f},
      {"melee stun in the air", 3, kMelee, nullptr, false, 0.0f, 1.0f},
      {"melee stun while jumping", 4, kMelee, nullptr, false, 0.0f, 1.0f},
      // A stun attribute scales the stun time by its value, shows no
      // reaction and damages.
      {"stun attribute on the ground", 0, kMagic, &stun, true, 3.0f, 0.5f},
      {"stun attribute in the air", 3, kMagic, &stun, false, 0.0f, 0.5f},
  };
  VM::VMObject* magic = Probe();
  body_->mpMagicHitCB = magic;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes the state directly, so no code for entering or leaving a state runs and the case
    // tests nothing but the hit.
    body_->mnState = c.state;
    body_->mfHealth = 1.0f;
    // Zeroed so that a stun time left by the case before can't pass for one set by this hit.
    body_->mfStunTime = 0.0f;
    body_->ClrFlag(PSF_STUN_PENDING | PSF_HIT_PENDING);
    // The cast is needed because HitByAttack takes a non-const table, while the cases share one
    // const record.
    body_->HitByAttack(0.5f, int(c.type), const_cast<AttributesTable*>(c.attributes ? &c.attributes->table : nullptr),
                       &dir);
    EXPECT_EQ(body_->TstFlag(PSF_STUN_PENDING), c.stunned);
    EXPECT_FALSE(body_->TstFlag(PSF_HIT_PENDING));
    EXPECT_FLOAT_EQ(body_->mfStunTime, c.stunTime);
    EXPECT_FLOAT_EQ(body_->mfHealth, c.health);
    if (c.stunned) {
      EXPECT_EQ(body_->mnStunAnim, 777);
      EXPECT_EQ(body_->mfStunBlend, 5.0f);
    }
  }
  // A stunned magic hit calls no magic callback.
  gCalls = {};
  DScriptMgr::ExecuteDelayedCalls();
  // Covers both magic cases above: the one in the air caused no stun, yet its stun attribute still
  // kept the callback silent. The plain magic hit below does call it.
  EXPECT_EQ(gCalls.count, 0);
  body_->mnState = 0;
  body_->HitByAttack(0.5f, int(kMagic), nullptr, &dir);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gCalls.count, 1);
  body_->mpMagicHitCB = nullptr;
  VM::UnlockObject(magic);
}

TEST_F(PersonHitTest, StunnedStateRepeatsItsRequestThenCountsDown) {
  Create(Stunnable());
  const V_t dir = {0, 0, 1};
  const Attributes stun = StunAttribute(0.25f);  // 2 s x 0.25
  // No damage, so the hit does nothing but set the stun time to 0.5 s for the countdown at the
  // end.
  body_->HitByAttack(0.0f, int(kMagic), const_cast<AttributesTable*>(&stun.table), &dir);
  body_->ChangeState(12);
  EXPECT_TRUE(body_->TstFlag(PSF_STUNNED));
  // Until StunnedAnimCB reports that the animation has started, the state stays in phase 100 and
  // asks again every frame.
  for (int i = 0; i < 2; ++i) {
    Frame(0.1f);
    EXPECT_EQ(body_->mnStunPhase, 100);
    EXPECT_EQ(LastRequest().anim, 777u);
    EXPECT_EQ(LastRequest().blendRate, 5.0f);
    // Wipes the request just checked, so the next pass finds 777 only if the body has written it
    // anew.
    body_->mpCharacter->maRequest[body_->mpCharacter->mnReqWrite].anim = 0;
  }
  EXPECT_EQ(LastRequest().callback, &PersonSim::StunnedAnimCB);
  PersonSim::StunnedAnimCB(body_->mpCharacter, body_, Anim(1.0f));
  Frame(0.1f);  // 101 -> 102
  RunOutTheStun();
}

TEST_F(PersonHitTest, WithoutACharacterTheStunAndTheDeathRunOnTheirTimes) {
  Create(Stunnable());
  // With no character nobody will ever call the animation callbacks, so the states must move on by
  // themselves.
  body_->SetCharacter(nullptr, 0);
  const V_t dir = {0, 0, 1};
  const Attributes stun = StunAttribute(0.25f);  // 2 s x 0.25
  body_->HitByAttack(0.0f, int(kMagic), const_cast<AttributesTable*>(&stun.table), &dir);
  body_->ChangeState(12);
  Frame(0.1f);
  // One frame takes the stun from its start to the countdown, past the phases 100 and 101 that
  // wait for a character.
  EXPECT_EQ(body_->mnStunPhase, 102) << "no animation to wait for";
  RunOutTheStun();

  body_->mpDeathCB = Probe();
  body_->mnDeathType = kMelee;
  body_->ChangeState(9);
  Frame(0.1f);
  // The death is over in its first frame. Both script calls are still queued at this point, hence
  // the count of 2 after the flush.
  EXPECT_EQ(body_->mnDeathPhase, 2);
  EXPECT_EQ(body_->IsDead(), 1);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gCalls.count, 2) << "as it starts and as it has played";
}

TEST_F(PersonHitTest, AdjustmentBiasesEveryHealthChangeAndTheScriptHearsIt) {
  PersonSimDesc d = Stunnable();
  d.adjustment = 0.01f;
  Create(d);
  body_->mpHealthChangedCB = Probe();
  body_->Damage(0.25f, 0);
  // 1 - 0.25 - 0.01 = 0.74: the adjustment is taken off on top of the damage.
  EXPECT_FLOAT_EQ(body_->mfHealth, 0.74f);
  EXPECT_EQ(body_->mnLastDamageType, 0u);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gCalls.count, 1);
  EXPECT_FLOAT_EQ(gCalls.lastNumber, 0.74f);
  // A melee stun does no damage: the health stays as it was and the script
  // hears of no change.
  PersonSimDesc stun = d;
  stun.isMeleeHitStun = 1;
  body_->Destroy();
  Create(stun);
  body_->mpHealthChangedCB = Probe();
  gCalls = {};
  body_->HitByAttack(0.5f, int(kMelee), nullptr, nullptr);
  EXPECT_TRUE(body_->TstFlag(PSF_STUN_PENDING));
  EXPECT_FLOAT_EQ(body_->mfHealth, 1.0f);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gCalls.count, 0);
  // A negative factor heals, 0.01 more than exact.
  PersonSimDesc heal = d;
  // The factor turns 0.25 into -0.25, and the adjustment follows the sign of the change: 1 + 0.25
  // + 0.01 = 1.26. Health is not capped at 1.
  heal.attackOutcomes[0] = {kMagic, 0, -1.0f, 1.0f};
  heal.numAttackOutcomes = 1;
  body_->Destroy();
  Create(heal);
  body_->HitByAttack(0.25f, int(kMagic), nullptr, nullptr);
  EXPECT_FLOAT_EQ(body_->mfHealth, 1.26f);
  EXPECT_EQ(body_->mnLastDamageType, kMagic);
}

TEST_F(PersonHitTest, OnlyAMeleeStunLeavesTheHealthAndTheScriptAlone) {
  const Attributes stun = StunAttribute(1.0f);
  // A damage factor of 0 turns the 0.5 of its case into no damage, which is still a health change
  // and not the same as a melee stun.
  const PersonAttackOutcome none = {kMelee, 0, 0.0f, 1.0f};
  const struct {
    const char* what;
    u32 type;
    float damage;
    bool meleeStun, noFactor, stunAttribute;
    int calls;
    float health;
  } kCases[] = {
      {"melee stun", kMelee, 0.5f, true, false, false, 0, 1.0f},
      {"melee of no damage", kMelee, 0.0f, false, false, false, 1, 0.99f},
      {"melee a row makes harmless", kMelee, 0.5f, false, true, false, 1, 0.99f},
      {"magic of no damage", kMagic, 0.0f, false, false, false, 1, 0.99f},
      {"range of no damage", PersonSim::ATTACK_RANGE, 0.0f, false, false, false, 1, 0.99f},
      {"stun attribute of no damage", kMagic, 0.0f, false, false, true, 1, 0.99f},
      {"magic", kMagic, 0.25f, false, false, false, 1, 0.74f},
  };
  for (const auto& c : kCases) {
    PersonSimDesc d = Stunnable();
    d.adjustment = 0.01f;
    d.isMeleeHitStun = c.meleeStun ? 1 : 0;
    if (c.noFactor) {
      d.attackOutcomes[0] = none;
      d.numAttackOutcomes = 1;
    }
    Create(d);
    body_->mpHealthChangedCB = Probe();
    gCalls = {};
    body_->HitByAttack(c.damage, int(c.type), c.stunAttribute ? const_cast<AttributesTable*>(&stun.table) : nullptr,
                       nullptr);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(gCalls.count, c.calls) << c.what;
    EXPECT_FLOAT_EQ(body_->mfHealth, c.health) << c.what;
    // The type is recorded even for the melee stun, which leaves the health alone.
    EXPECT_EQ(body_->mnLastDamageType, c.type) << c.what;
    body_->Destroy();
  }
}

TEST_F(PersonHitTest, OutcomeRowsMatchByTypeAndAttribute) {
  PersonSimDesc d = Stunnable();
  // Columns are type, attribute, damage factor and attribute factor. kAny works as a wildcard in
  // the lookup, not in a row: the third row does not answer for melee with attribute 0 or with
  // stun.
  const PersonAttackOutcome rows[] = {
      {kAny, kStun, 2.0f, 7.0f},
      {kMelee, 0, 3.0f, 1.0f},
      {kMelee, kAny, 5.0f, 1.0f},
  };
  for (int i = 0; i < 3; ++i) d.attackOutcomes[i] = rows[i];
  d.numAttackOutcomes = 3;
  Create(d);
  struct Case {
    u32 type, attribute;
    // The trailing underscore marks the expected attribute factor, as against the attribute looked
    // up.
    float damage, attribute_;
    int matched;
  } cases[] = {
      {kMelee, 0, 3.0f, 1.0f, 1},     {kAny, kStun, 2.0f, 7.0f, 1},  // a row without a type answers only here
      {kMelee, kStun, 1.0f, 1.0f, 0},                                // ... not for a named type
      {kAny, kAny, 15.0f, 1.0f, 1},                                  // any row with a type
      {kMagic, 0, 1.0f, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type << " " << c.attribute);
    EXPECT_FLOAT_EQ(body_->GetDamageFactor(int(c.type), int(c.attribute)), c.damage);
    // Starts at a value no case expects, so a lookup that fails to write the result is caught.
    int matched = -1;
    EXPECT_FLOAT_EQ(body_->GetAttributeFactor(int(c.type), int(c.attribute), &matched), c.attribute_);
    EXPECT_EQ(matched, c.matched);
  }
  // HitByAttack: the base rows of attribute 0 (x3), then each entry's own
  // rows (melee and stun: none).
  const V_t dir = {0, 0, -1};
  Attributes a = StunAttribute(1.0f);
  // An id that no row names and that is not a stun, so the entry adds no factor: 1 - 0.1 x 3 =
  // 0.7.
  a.entries[0].id = 0x1234;
  body_->HitByAttack(0.1f, int(kMelee), &a.table, &dir);
  EXPECT_FLOAT_EQ(body_->mfHealth, 0.7f);
}

TEST_F(PersonHitTest, MaskedReactionWaitsForTheFirstToEnd) {
  PersonSimDesc d = Stunnable();
  d.meleeIsHitSubstate = 1;
  AddBlendMask(kMeleeMask);
  Create(d);
  const Character* c = body_->mpCharacter;
  const f32* z = &body_->mRenderMtx.m[8];
  const V_t behind = {z[0], z[1], z[2]}, front = {-z[0], -z[1], -z[2]};
  // A hit from the front asks for move 45, animation 1045. It plays as an override on top of the
  // current state, so no hit state is requested.
  body_->HitByAttack(0.0f, int(kMelee), nullptr, &front);
  EXPECT_EQ(body_->mbSubStateAnim, 1u);
  EXPECT_EQ(body_->mbSubStateAnimStarting, 1u);
  EXPECT_EQ(c->mnOverrideAnimPending, int(AnimOf(45)));
  EXPECT_EQ(c->mpOverrideCB, &PersonSim::SubStateAnimCB);
  EXPECT_NE(c->mpOverrideMask, nullptr);
  EXPECT_FALSE(body_->TstFlag(PSF_HIT_PENDING));
  body_->HitByAttack(0.0f, int(kMelee), nullptr, &behind);
  // The second hit would need 1046, but mbSubStateAnim is still set, so the first reaction stays
  // in place and the new one is dropped.
  EXPECT_EQ(c->mnOverrideAnimPending, int(AnimOf(45)));
  // Once the update has timed the first out, the next one plays.
  body_->mbSubStateAnim = 0;
  body_->HitByAttack(0.0f, int(kMelee), nullptr, &behind);
  EXPECT_EQ(c->mnOverrideAnimPending, int(AnimOf(46)));
}

TEST_F(PersonHitTest, WithoutItsMaskTheMeleeReactionPlaysNothingButDoHitPlaysUnmasked) {
  PersonSimDesc d = Stunnable();
  d.meleeIsHitSubstate = 1;
  Create(d);
  const V_t front = {0, 0, -1};
  body_->HitByAttack(0.0f, int(kMelee), nullptr, &front);
  EXPECT_EQ(body_->mbSubStateAnim, 1u);  // set though nothing plays
  // 0 means that no override is waiting: the melee path gives up when its mask can't be found.
  EXPECT_EQ(body_->mpCharacter->mnOverrideAnimPending, 0);
  body_->Destroy();

  // Switches DoHit to the override path too. Unlike the melee path, it plays without a mask.
  d.isHitSubstate = 1;
  Create(d);
  EXPECT_EQ(body_->DoHit(44, 0), 1);
  EXPECT_EQ(body_->mpCharacter->mnOverrideAnimPending, int(AnimOf(44)));
  EXPECT_EQ(body_->mpCharacter->mpOverrideMask, nullptr);
  // Refused because the reaction to move 44 is still running; the return value of 0 tells the
  // caller so.
  EXPECT_EQ(body_->DoHit(45, 0), 0);
  EXPECT_FALSE(body_->TstFlag(PSF_HIT_PENDING));
}

TEST_F(PersonHitTest, DoHitAsksForTheHitStateUnlessHitOrDead) {
  Create(Stunnable());
  // 7 is being hit and 9 is dead; in both DoHit returns 0 and changes nothing, so a reaction can't
  // restart itself or wake the dead.
  for (int state : {7, 9}) {
    body_->mnState = state;
    EXPECT_EQ(body_->DoHit(44, 1), 0);
    EXPECT_FALSE(body_->TstFlag(PSF_HIT_PENDING));
  }
  body_->mnState = 2;
  EXPECT_EQ(body_->DoHit(44, 1), 1);
  EXPECT_EQ(body_->mnHitMove, 44);
  EXPECT_TRUE(body_->TstFlag(PSF_HIT_PENDING));
}

TEST_F(PersonHitTest, DeadOrInvulnerableBodiesIgnoreAttacksButDamageReachesTheDead) {
  Create(Stunnable());
  const V_t dir = {0, 0, 1};
  body_->mnState = 9;
  body_->HitByAttack(0.5f, int(kMelee), nullptr, &dir);
  EXPECT_EQ(body_->mfHealth, 1.0f);
  EXPECT_FALSE(body_->TstFlag(PSF_HIT_PENDING));
  // HitByAttack turns away a dead body, but Damage does not: 1 - 0.5 = 0.5. Invulnerability,
  // tested below, stops both.
  body_->Damage(0.5f, 0);  // the contact damage of a surface passes type 0
  EXPECT_FLOAT_EQ(body_->mfHealth, 0.5f);
  body_->mnState = 0;
  body_->SetFlag(PSF_INVULNERABLE);
  body_->HitByAttack(0.5f, int(kMelee), nullptr, &dir);
  body_->Damage(0.5f, 0);
  EXPECT_FLOAT_EQ(body_->mfHealth, 0.5f);
  EXPECT_FALSE(body_->TstFlag(PSF_HIT_PENDING));
}

TEST_F(PersonHitTest, DamageZoneRestartsItsTimerOnlyForANewAmount) {
  PersonSimDesc d = Stunnable();
  Create(d);
  body_->SetDamageZone(0.1f, 1.0f);
  EXPECT_EQ(body_->mfZoneDamage, 0.0f);  // not hurt by zones
  body_->Destroy();
  d.hurtByZones = 1;
  Create(d);
  // A timer already under way, so that a restart shows as 0 and a timer left alone as 0.5.
  body_->mfZoneDamageTimer = 0.5f;
  body_->SetDamageZone(0.1f, 1.0f);
  EXPECT_EQ(body_->mfZoneDamageTimer, 0.0f);
  EXPECT_EQ(body_->mfZoneDamage, 0.1f);
  body_->mfZoneDamageTimer = 0.5f;
  // The same amount with another period takes the new period but keeps the timer, so a zone
  // reported again and again can still reach its next bite.
  body_->SetDamageZone(0.1f, 2.0f);
  EXPECT_EQ(body_->mfZoneDamageTimer, 0.5f);
  EXPECT_EQ(body_->mfZoneDamagePeriod, 2.0f);
  // Amount 0 switches the zone off and is the exception to the restart: the amount changes, yet
  // the timer stays.
  body_->SetDamageZone(0.0f, 2.0f);
  EXPECT_EQ(body_->mfZoneDamageTimer, 0.5f);
  EXPECT_EQ(body_->mfZoneDamage, 0.0f);
}

// ---- Reactions ----------------------------------------------------------------------------------------------------

TEST_F(PersonHitTest, DeathAnimationByCause) {
  PersonSimDesc d = Stunnable();
  d.deathBottomlessPit = RigId("splash");
  Create(d);
  struct Case {
    u32 type;
    int move;
  } cases[] = {
      {kMelee, 43},
      {kMagic, 43},
      {PersonSim::ATTACK_AOE, 43},
      {PersonSim::ATTACK_FUME, 43},
      {PersonSim::ATTACK_ZONE, 43},
      {PersonSim::DEATH_PIT, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    body_->Destroy();
    // A new body for each cause, as the state can be entered just once from life: the trigger must
    // start on and the velocity must be cleared exactly once.
    Create(d);
    TriggerComponent* trigger =
        static_cast<TriggerComponent*>(body_->mpBodyContainer->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)));
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->on, 1u);
    body_->mnDeathType = c.type;
    {
      OutputCapture quiet;
      body_->ChangeState(9);
    }
    EXPECT_EQ(LastMove(), c.move);
    EXPECT_EQ(LastRequest().callback, &PersonSim::DeadAnimCB);
    // Dying switches off the trigger that was on while the body lived.
    EXPECT_EQ(trigger->on, 0u);
    EXPECT_EQ(loco_->cleared, 1);
  }
}

TEST_F(PersonHitTest, DeadBodyLocksItsPoseAndTellsTheScriptTwice) {
  Create(Stunnable());
  body_->mpDeathCB = Probe();
  body_->mnDeathType = kMelee;
  body_->ChangeState(9);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gCalls.count, 1);
  PersonSim::DeadAnimCB(body_->mpCharacter, body_, Anim(1.0f));
  // 0.6 s of the 1 s animation: still phase 1. The next 0.6 s passes the end, which locks the pose
  // and queues the second script call.
  Frame(0.6f);
  EXPECT_EQ(body_->mnDeathPhase, 1);
  EXPECT_TRUE(body_->TstFlag(PSF_RENDER_TARGET_ANGLE));
  loco_->inAir = 1;
  Frame(0.6f);
  // Just the second frame ran in the air, so the air acceleration was asked for once; a dead body
  // still falls.
  EXPECT_EQ(loco_->air, 1);
  EXPECT_EQ(body_->mnDeathPhase, 2);
  EXPECT_EQ(body_->mpCharacter->mbPoseLocked, 1);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gCalls.count, 2);
  // Three more seconds must neither leave the dead state nor tell the script a third time.
  for (int i = 0; i < 3; ++i) Frame(1.0f);
  EXPECT_EQ(body_->mnState, 9);
  EXPECT_EQ(body_->mnDeathPhase, 2);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gCalls.count, 2);
}

TEST_F(PersonHitTest, SpawnFadesInAndLeavesOpaque) {
  PersonSimDesc d = Stunnable();
  d.isSpawnWithAlpha = 1;
  d.spawnEffect = RigId("fx");
  Create(d);
  // Building the body already enters the spawn state, before the probe can record it; hence the
  // second entry below.
  EXPECT_EQ(body_->mnState, 1);
  body_->ChangeState(1);  // again, over the probe and the table
  EXPECT_EQ(body_->mpCharacter->GetAlpha(), 0.0f);
  EXPECT_TRUE(body_->TstFlag(PSF_INVULNERABLE));
  EXPECT_EQ(loco_->physical, std::vector<int>{1});
  EXPECT_EQ(LastMove(), 2);
  // The effect lies at the feet with its y axis the body's back.
  const ComponentContainer* effect = ComponentContainerMgr::mpInstance->first;
  ASSERT_NE(effect, nullptr);
  const f32* m = effect->local.m;
  const f32* b = body_->mMtx.m;
  // Row by row: the body's x axis, its negated z axis, straight up, then the position.
  EXPECT_EQ(std::vector<f32>(m, m + 16),
            (std::vector<f32>{b[0], b[1], b[2], 0, -b[8], -b[9], -b[10], 0, 0, 1, 0, 0, kAt.x, kAt.y, kAt.z, 1}));

  // 2 s gives a fade rate of 0.5 per second, so each 0.5 s frame adds 0.25 and the fourth reaches
  // 1 and leaves the state.
  PersonSim::SpawnAnimCB(body_->mpCharacter, body_, Anim(2.0f));
  for (float alpha : {0.25f, 0.5f, 0.75f}) {
    Frame(0.5f);
    EXPECT_FLOAT_EQ(body_->mpCharacter->GetAlpha(), alpha);
  }
  Frame(0.5f);
  EXPECT_EQ(body_->mnState, 0);
  EXPECT_EQ(body_->mpCharacter->GetAlpha(), 1.0f);
  EXPECT_FALSE(body_->TstFlag(PSF_INVULNERABLE));

  // Left early: opaque all the same.
  body_->ChangeState(1);
  PersonSim::SpawnAnimCB(body_->mpCharacter, body_, Anim(2.0f));
  Frame(0.5f);
  // The fade stands at 0.25 here; leaving the state has to finish it, or the body would stay
  // see-through.
  body_->ChangeState(7);
  EXPECT_EQ(body_->mpCharacter->GetAlpha(), 1.0f);

  // An animation of no length shows the body at once, not 1 / 0.
  body_->ChangeState(1);
  PersonSim::SpawnAnimCB(body_->mpCharacter, body_, Anim(0.0f));
  EXPECT_EQ(body_->mfSpawnFadeRate, 0.0f);
  // Even a frame of no time ends the spawn, since there is nothing to wait for.
  Frame(0.0f);
  EXPECT_EQ(body_->mnState, 0);
  EXPECT_EQ(body_->mpCharacter->GetAlpha(), 1.0f);
}

TEST_F(PersonHitTest, SpawnWithoutItsAnimationWaits) {
  PersonSimDesc d = Stunnable();
  d.spawnEffect = RigId("fx");
  Create(d, false);
  body_->ChangeState(1);
  // The state has no time limit: with no callback from the character it stays in phase 100, here
  // through 5 s.
  for (int i = 0; i < 5; ++i) Frame(1.0f);
  EXPECT_EQ(body_->mnState, 1);
  EXPECT_EQ(body_->mnSpawnPhase, 100);
}

TEST_F(PersonHitTest, AlertStopsAndRestartsTheEffects) {
  Create(Stunnable());
  std::vector<ComponentContainer*> fx;
  for (int i = 0; i < PERSON_EFFECTS; ++i) {
    // Ids from 100 on let seen() turn a container back into its effect index.
    fx.push_back(ComponentRig_Make("fx", 100 + i));
    body_->mapEffectContainers[i] = fx.back();
  }
  // The messages each effect got since the last look: 'S' stop, 'G' start.
  auto seen = [&]() {
    std::string s;
    for (const RigMessage& m : ComponentRig_Messages())
      s += std::to_string(m.container - 100) + (m.msg == PERSON_MSG_STOP ? "S" : m.msg == PERSON_MSG_START ? "G" : "?");
    ComponentRig_Messages().clear();
    return s;
  };
  ComponentRig_Messages().clear();
  body_->ChangeState(10);
  Frame(0.1f);
  EXPECT_EQ(body_->mnAlertPhase, 1);
  EXPECT_EQ(LastMove(), 37);
  PersonSim::AlertAnimCB(body_->mpCharacter, body_, Anim(1.0f));
  Frame(0.5f);
  // Half way through the animation the first two effects are stopped.
  EXPECT_EQ(seen(), "0S1S");
  Frame(0.5f);
  // seen() empties the record at each look, so 0 and 1 were sent a second stop together with 2 and
  // 3.
  EXPECT_EQ(seen(), "0S1S2S3S");
  EXPECT_EQ(body_->mnAlertPhase, 100);
  Frame(0.1f);
  EXPECT_EQ(LastMove(), 38);
  PersonSim::AlertAnimCB(body_->mpCharacter, body_, Anim(1.0f));
  for (int i = 0; i < 3; ++i) Frame(1.0f);
  // Phase 102 holds long after the 1 s animation has passed; mbAlertEnd is what releases it.
  EXPECT_EQ(body_->mnAlertPhase, 102);
  body_->mbAlertEnd = 1;
  // Two frames are needed: the first leaves the waiting phase, the second asks for move 39.
  Frame(0.1f);
  Frame(0.1f);
  EXPECT_EQ(LastMove(), 39);
  PersonSim::AlertAnimCB(body_->mpCharacter, body_, Anim(1.0f));
  Frame(0.5f);
  EXPECT_EQ(seen(), "0G2G3G");
  Frame(0.5f);
  // The restart comes in another order than the stop: 0, 2 and 3 half way, then the same again
  // with 1 at the end.
  EXPECT_EQ(seen(), "0G2G3G1G");
  EXPECT_EQ(body_->mnState, 0);
  // Detaches the effects before the test releases them, so the body is not left with pointers to
  // them.
  for (int i = 0; i < PERSON_EFFECTS; ++i) body_->mapEffectContainers[i] = nullptr;
  for (ComponentContainer* c : fx) c->Release();

  // Refused requests skip the waits.
  body_->mpCharacter->mpAnimTable = nullptr;
  body_->ChangeState(10);
  Frame(0.1f);
  // One frame reaches phase 2, where the accepted request above was still waiting in phase 1.
  EXPECT_EQ(body_->mnAlertPhase, 2);
}

TEST_F(PersonHitTest, HitParticleSitsAboveTheFeetOrWhereAsked) {
  PersonSimDesc d = Stunnable();
  d.hitEffect = RigId("fx");
  // Added to the feet when no point is given, 2 + 0.6 = 2.6; a given point is used as it is, so y
  // stays 6.
  d.hitOffsetY = 0.6f;
  Create(d);
  const V_t at = {5, 6, 7};
  struct Case {
    const V_t* at;
    V_t expect;
  } cases[] = {{nullptr, {kAt.x, kAt.y + 0.6f, kAt.z}}, {&at, at}};
  for (const Case& c : cases) {
    body_->CreateHitParticle(c.at);
    // Both passes look at the head of the list, where the container made last is expected.
    const ComponentContainer* effect = ComponentContainerMgr::mpInstance->first;
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->local.m[12], c.expect.x);
    EXPECT_FLOAT_EQ(effect->local.m[13], c.expect.y);
    EXPECT_FLOAT_EQ(effect->local.m[14], c.expect.z);
    EXPECT_EQ(effect->local.m[0], 1.0f);
  }
}

TEST_F(PersonHitTest, CutsceneKeepsTheBodyBraked) {
  Create(Stunnable());
  body_->ChangeState(13);
  EXPECT_EQ(loco_->physical, std::vector<int>{1});
  // Entering the state brakes once, and every frame after it brakes again.
  EXPECT_EQ(loco_->idle, 1);
  Frame(0.1f);
  EXPECT_EQ(loco_->idle, 2);
  EXPECT_EQ(body_->mnState, 13);
}

TEST_F(PersonHitTest, StunnedEffectIsKeptAndReleasedWithTheBody) {
  Create(Stunnable());
  ComponentContainer* c = ComponentRig_Make("fx", 0);
  // Hands the container over to the body: the test doesn't release it, and Destroy has to clear
  // the pointer.
  PersonSim::StunnedEffectCB(body_, c);
  EXPECT_EQ(body_->mpStunnedContainer, c);
  body_->Destroy();
  EXPECT_EQ(body_->mpStunnedContainer, nullptr);
}

}  // namespace person_hit_test
