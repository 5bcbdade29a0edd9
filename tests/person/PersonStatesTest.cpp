// The body's state machine: the frame step and its forced transitions, idle,
// run and air with the air watchdog, the jumps and the landings. The body
// moves on a scripted locomotion, and its character asks a table whose every
// move names its own animation, so the last request shows the move.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "ai/AiSpatialReader.h"
#include "anim/AnimTable.h"
#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "components/MaterialPropertiesComponent.h"
#include "components/SurfaceComponents.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainer.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "script/VM.h"
#include "tests/person/PersonRig.h"

namespace person_states_test {

// The locomotion as the states see it: what they asked, and ground and air
// as the test says.
class ScriptedLoco : public LocoMotion {
 public:
  void SetPhysicalInternal(int on) override { physical = on; }
  V_t* GetVelocity() override { return &velocity; }
  void SetVelocity(const V_t* v) override { velocity = *v; }
  void IncrVelChange(const V_t* v) override { change = {change.x + v->x, change.y + v->y, change.z + v->z}; }
  void CalcIdleAcc() override { ++idleCalls; }
  void CalcMoveAcc(const V_t* wanted) override {
    moveWanted = *wanted;
    if (onMoveAcc) onMoveAcc();
  }
  void CalcAirAcc(const V_t* wanted) override {
    ++airCalls;
    airSteered = wanted != nullptr;
  }
  int IsInAir(float minTime, float minHeight) override { return inAir && minTime == 0.2f && minHeight == 0.25f; }
  int IsHitGround() override { return hitGround; }

  int physical = -1;
  V_t velocity = {};
  V_t change = {};
  V_t moveWanted = {};
  int idleCalls = 0;
  int airCalls = 0;
  bool airSteered = false;
  int inAir = 0;
  int hitGround = 0;
  std::function<void()> onMoveAcc;  // runs inside the state's steering call
};

int gHealthCalls = 0;
float gHealthArg = 0.0f;
void HealthProbe(int nargs, int) {
  ++gHealthCalls;
  gHealthArg = nargs == 1 ? VM::GetNumber(0) : -1.0f;
}

// Ground of material "grass" and its landing table: the property type names
// are ones whose identifiers are the landing sound's and particles'.
const char* kLandingXml = R"(<archetypes name="landing">
  <archetype name="ground">
    <component name="s" type="surfaceproperties"><crc32 name="materialname" value="grass"/></component>
  </archetype>
  <archetype name="landtable">
    <component name="m" type="materialproperties">
      <multilist name="materialproperties" numlists="4" numitems="2">
        <mllist type="crc32"><mlitem value="grass"/><mlitem value="grass"/></mllist>
        <mllist type="crc32"><mlitem value="landfekhinn`j"/><mlitem value="landhgaimcb``"/></mllist>
        <mllist type="float"><mlitem value="0"/><mlitem value="12"/></mllist>
        <mllist type="crc32"><mlitem value="thud"/><mlitem value="dust"/></mllist>
      </multilist>
    </component>
  </archetype>
  <archetype name="dust"><component name="p" type="messageprobe"/></archetype>
</archetypes>)";

constexpr V_t kAt = {0.0f, 5.0f, 0.0f};
constexpr float kDt = 0.01f;

class PersonStatesTest : public PersonRig {
 protected:
  void SetUp() override {
    PersonRig::SetUp();
    AnimTableDesc_Register();
    // Every move up to "landveryhard" plays the animation of its own name.
    std::string table = "<descriptors><animtable name=\"moves\">";
    for (int move = 1; move <= 30; ++move)
      table +=
          std::string("<set move=\"") + AnimTable::mazMoves[move] + "\" anim=\"" + AnimTable::mazMoves[move] + "\"/>";
    table += "</animtable></descriptors>";
    {
      OutputCapture quiet;
      DescMgr::AddXML(table.data(), int(table.size()), 0);
    }
    AnimTableMgr::Create();
    AddCharacters({"hero"});
    desc_ = Person();
    desc_.maxSpeed = 4.0f;
    desc_.runFwdThreshold = 0.5f;
    desc_.jumpSpeed = 5.0f;
    desc_.airExtraGravity = 1.0f;
    desc_.fallFarSpeed = 5.0f;
    desc_.fallVeryFarSpeed = 10.0f;
    desc_.voTagFall = RigId("vofall");
    desc_.hardSpeed = 10.0f;
    desc_.veryHardSpeed = 15.0f;
    desc_.veryHardTime = 1.0f;
    desc_.veryHardDamage = 0.1f;
    desc_.damageFactor = 2.0f;
    gHealthCalls = 0;
    gHealthArg = 0.0f;
  }
  void TearDown() override {
    if (body_.mbActive) body_.Destroy();
    AnimTableMgr::Destroy();
    PersonRig::TearDown();
  }

  // An idle body on the scripted locomotion, its character asking the table.
  void Make() {
    AddPerson("walker", desc_);
    OutputCapture quiet;
    body_.Create(&kAt, 0.0f, Desc("walker"), Char("hero"), int(RigId("moves")), 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_NE(body_.mpCharacter, nullptr);
    ASSERT_NE(body_.mpCharacter->mpAnimTable, nullptr);
    delete body_.mpLocoMotion;
    body_.mpLocoMotion = loco_ = new ScriptedLoco;
    body_.mfGroundHeight = 0.0f;
    body_.mfDeltaTime = kDt;
  }
  void Frame() {
    OutputCapture quiet;  // the stand-ins say so once
    body_.TakeStunRequest();
    body_.RunState();
  }
  void Enter(int state) {
    OutputCapture quiet;
    body_.ChangeState(state);
  }
  // The move of the character's last accepted request, 0 for none; the ring
  // is emptied so the next frame's request is taken too.
  int LastMove() {
    Character* c = body_.mpCharacter;
    if (c->mnReqWrite < 0) return 0;
    const int move = int(c->maRequest[c->mnReqWrite].key & 0xFFFFFF);
    c->mnReqRead = c->mnReqWrite;
    return move;
  }

  PersonSimDesc desc_;
  PersonSim body_;
  ScriptedLoco* loco_ = nullptr;
};

TEST_F(PersonStatesTest, TheTableNamesEveryStateAndFillsIdleRunAirJumpAndLand) {
  const char* names[PERSON_STATES] = {"idle",      "spawn",    "run",  "air",   "jump",  "land",    "interact",
                                      "being hit", "useranim", "dead", "alert", "throw", "stunned", "cutscene"};
  for (int s = 0; s < PERSON_STATES; ++s) EXPECT_STREQ(PersonSim::maFuncTable[s].name, names[s]) << s;
  for (int s : {0, 2, 3, 4, 5}) {
    EXPECT_NE(PersonSim::maFuncTable[s].enter, nullptr) << s;
    EXPECT_NE(PersonSim::maFuncTable[s].state, nullptr) << s;
  }
  EXPECT_EQ(PersonSim::maFuncTable[0].exit, nullptr);
}

TEST_F(PersonStatesTest, IdleRunsOnAWishOfAtLeastPointThreeAndFallsWhenInTheAir) {
  struct Case {
    V_t wish;
    int inAir;
    u64 flags;
    int state;
  } cases[] = {
      {{0.4f, 0, 0}, 0, 0, PERSON_STATE_RUN},
      {{0.2f, 0, 0}, 0, 0, PERSON_STATE_IDLE},  // 0.04 squared
      {{0, 0, 0}, 1, 0, PERSON_STATE_AIR},
      {{0.4f, 0, 0}, 1, 0, PERSON_STATE_AIR},
      // Held up by the air safety or an attachment, the body is not in the air.
      {{0, 0, 0}, 1, PSF_AIR_SAFETY, PERSON_STATE_IDLE},
      {{0, 0, 0}, 1, PSF_ATTACHED, PERSON_STATE_IDLE},
  };
  Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Enter(PERSON_STATE_IDLE);
    body_.ClrFlag(PSF_AIR_SAFETY | PSF_ATTACHED);
    body_.SetFlag(c.flags | PSF_STANDING_JUMP);
    body_.mvMoveVel = c.wish;
    loco_->inAir = c.inAir;
    Frame();
    EXPECT_EQ(body_.mnState, c.state);
    EXPECT_FALSE(body_.TstFlag(PSF_STANDING_JUMP));
    EXPECT_EQ(loco_->physical, 1);
  }
  // The frame's idle move was asked before the change.
  Enter(PERSON_STATE_IDLE);
  body_.mvMoveVel = {0.4f, 0, 0};
  loco_->inAir = 0;
  Frame();
  EXPECT_EQ(LastMove(), 1);
  EXPECT_EQ(body_.mnPrevState, PERSON_STATE_IDLE);
}

TEST_F(PersonStatesTest, IdleTurnsByTheSignOfTheWrappedHeadingChange) {
  Make();
  body_.SetFlag(PSF_ALLOW_TURNING_ANIMS);
  struct Case {
    float prev, now;
    int move;
  } cases[] = {
      {0.0f, 0.1f, 4},    // turning right
      {0.1f, 0.0f, 3},    // left
      {6.2f, 0.05f, 4},   // right across 0
      {0.05f, 6.2f, 3},   // left across 0
      {1.0f, 1.0f, 1},    // standing
      {1.0f, 1.005f, 1},  // slower than pi / 4 per second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    Enter(PERSON_STATE_IDLE);
    body_.mfPrevAngle = c.prev;
    body_.mfAngle = c.now;
    Frame();
    EXPECT_EQ(LastMove(), c.move);
  }
}

TEST_F(PersonStatesTest, RunShowsIdleWhileMovingAgainstItsWishAndPicksTheMoveByMode) {
  Make();
  struct Case {
    V_t velocity;
    int mode;
    u64 running;
    int move;
    float turnTarget;
  } cases[] = {
      {{-1, 0, 0}, 0, 0, 1, 0.0f},           // pushed backward
      {{0.1f, 0, 1}, 0, 0, 1, 0.0f},         // across: dot 0.0995
      {{1, 0, 1}, 0, 0, 5, 0.3f},            // dot 0.707: walking forward
      {{3, 0, 0}, 0, PSF_RUNNING, 9, 0.3f},  // running forward
      {{3, 0, 0}, 1, PSF_RUNNING, 10, 0.3f},
      {{3, 0, 0}, 2, 0, 7, 0.0f},  // sideways moves stand upright
      {{3, 0, 0}, 3, PSF_RUNNING, 12, 0.0f},
      {{3, 0, 0}, 7, 0, 5, 0.3f},  // an unknown mode walks forward
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    Enter(PERSON_STATE_RUN);
    body_.ClrFlag(PSF_RUNNING);
    body_.SetFlag(c.running);
    body_.mvMoveVel = {2, 0, 0};
    body_.mvVelocity = c.velocity;
    body_.mnMoveMode = c.mode;
    body_.mfTurnTarget = 0.3f;
    body_.mfMaxFallSpeed = -3.0f;
    Frame();
    EXPECT_EQ(LastMove(), c.move);
    EXPECT_EQ(body_.mfTurnTarget, c.turnTarget);
    EXPECT_EQ(body_.mnState, PERSON_STATE_RUN);
    EXPECT_EQ(body_.mfMaxFallSpeed, 0.0f);
    EXPECT_EQ(loco_->moveWanted.x, 2.0f);
  }
  // Motion is measured against the ground the body stands on.
  body_.mvGroundVel = {-5, 0, 0};
  body_.mvVelocity = {-4, 0, 0};
  body_.mnMoveMode = 0;
  Frame();
  EXPECT_EQ(LastMove(), 5);
  // Without a wish it stops; in the air it falls.
  body_.mvMoveVel = {0.29f, 0, 0};
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_IDLE);
  Enter(PERSON_STATE_RUN);
  loco_->inAir = 1;
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_AIR);
}

TEST_F(PersonStatesTest, AHoveringBodyIsPushedDownAfterThreeHundredthsAndLetGoToIdleAfterThreeSeconds) {
  Make();
  Enter(PERSON_STATE_AIR);
  EXPECT_EQ(LastMove(), 23);
  body_.mvPos = {0, 5, 0};
  // The band's ends, as floats, lie inside it when compared in double.
  const float hover[] = {0.0f, 0.02f, -0.02f, 0.0f};
  int frame = 0;
  for (; frame < 400 && body_.mnState == PERSON_STATE_AIR; ++frame) {
    body_.mvVelocity = {0, hover[frame % 4], 0};
    Frame();
    const bool pushed = body_.mvVelocity.y < -4.0f;
    // Hang time 0.01 per frame: the fourth frame passes 0.03.
    ASSERT_EQ(pushed, frame >= 3) << frame;
    // Leaving the band does not reset the sum.
    if (frame == 10) {
      body_.mvVelocity = {0, 1.0f, 0};
      Frame();
      ASSERT_EQ(body_.mvVelocity.y, 1.0f);
    }
  }
  EXPECT_EQ(frame, 301);  // 3.0 s of hovering, passed on the 301st frame
  EXPECT_EQ(body_.mnState, PERSON_STATE_IDLE);
  EXPECT_TRUE(body_.TstFlag(PSF_AIR_SAFETY));
  EXPECT_EQ(body_.mfAirSafetyTime, 0.0f);
  // The safety holds the idle body on the ground whatever the locomotion says.
  loco_->inAir = 1;
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_IDLE);
  // Outside the band nothing is added.
  body_.ClrFlag(PSF_AIR_SAFETY);
  Enter(PERSON_STATE_AIR);
  body_.mfAirHangTime = 1.0f;
  body_.mvVelocity = {0, 0.021f, 0};
  Frame();
  EXPECT_EQ(body_.mvVelocity.y, 0.021f);
  EXPECT_EQ(body_.mfAirHangTime, 1.0f);
}

TEST_F(PersonStatesTest, GroundContactWinsOverTheWatchdogAndASecondNearTheGroundLands) {
  Make();
  Enter(PERSON_STATE_AIR);
  body_.mvPos = {0, 5, 0};
  body_.mfAirHangTime = 3.0f;
  body_.mvVelocity = {0, 0, 0};
  loco_->hitGround = 1;
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_LAND);
  EXPECT_EQ(body_.mnPrevState, PERSON_STATE_AIR);

  // Within 0.1 of the ground for more than 1.0 s, without contact.
  body_.ClrFlag(PSF_AIR_SAFETY);
  loco_->hitGround = 0;
  Enter(PERSON_STATE_AIR);
  body_.mvPos = {0, 0.1f, 0};
  int frames = 0;
  for (; frames < 200 && body_.mnState == PERSON_STATE_AIR; ++frames) {
    body_.mvVelocity = {0, -1, 0};
    Frame();
  }
  EXPECT_GE(frames, 100);
  EXPECT_LE(frames, 102);
  EXPECT_EQ(body_.mnState, PERSON_STATE_LAND);
  // Higher up the count starts again.
  Enter(PERSON_STATE_AIR);
  body_.mfAirNearGroundTime = 0.95f;
  body_.mvPos = {0, 0.2f, 0};
  Frame();
  EXPECT_EQ(body_.mfAirNearGroundTime, 0.0f);
  EXPECT_TRUE(loco_->airSteered);
  EXPECT_EQ(body_.mfTurnTarget, 0.0f);
}

TEST_F(PersonStatesTest, TheFallMoveFollowsTheSpeedAndTheFallLineIsMarkedOncePerAirPhase) {
  Make();
  for (u64 muted : {u64(0), u64(PSF_VO_MUTED)}) {
    SCOPED_TRACE(muted);
    body_.ClrFlag(PSF_VO_MUTED);
    body_.SetFlag(muted);
    Enter(PERSON_STATE_AIR);
    EXPECT_EQ(body_.mbFallVOPlayed, 0u);
    body_.mvPos = {0, 50, 0};
    struct Step {
      float vy;
      int move;
      u32 marked;
    } steps[] = {{-3, 23, 0}, {-6, 24, 0}, {-11, 25, 1}, {-12, 25, 1}, {-4, 23, 1}};
    for (const Step& s : steps) {
      body_.mvVelocity = {0, s.vy, 0};
      Frame();
      EXPECT_EQ(LastMove(), s.move) << s.vy;
      EXPECT_EQ(body_.mbFallVOPlayed, s.marked) << s.vy;
    }
    EXPECT_EQ(body_.mfMaxFallSpeed, -12.0f);
  }
  // Without a line there is nothing to mark.
  desc_.voTagFall = 0;
  AddPerson("quiet", desc_);
  body_.mpDesc = Desc("quiet");
  Enter(PERSON_STATE_AIR);
  body_.mvVelocity = {0, -20, 0};
  Frame();
  EXPECT_EQ(body_.mbFallVOPlayed, 0u);
}

TEST_F(PersonStatesTest, TheFrameStepAppliesStunRequestHitAndDeathInThatOrder) {
  Make();
  // A request left outside the frame is not this frame's request.
  body_.mnNextState = PERSON_STATE_AIR;
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_IDLE);

  // The state's request, then the hit.
  body_.mvMoveVel = {1, 0, 0};
  body_.SetFlag(PSF_HIT_PENDING);
  Frame();
  EXPECT_EQ(body_.mnState, 7);
  EXPECT_EQ(body_.mnPrevState, PERSON_STATE_RUN);
  EXPECT_FALSE(body_.TstFlag(PSF_HIT_PENDING));

  // The stun comes first; then a death type kills unless told not to.
  body_.SetFlag(PSF_STUN_PENDING | PSF_NO_DIE);
  body_.mnDeathType = 1;
  Frame();
  EXPECT_EQ(body_.mnState, 12);
  EXPECT_FALSE(body_.TstFlag(PSF_STUN_PENDING));
  body_.ClrFlag(PSF_NO_DIE);
  Frame();
  EXPECT_EQ(body_.mnState, 9);
  EXPECT_EQ(body_.mnPrevState, 12);
  // A dead body is not killed again.
  Frame();
  EXPECT_EQ(body_.mnPrevState, 12);
}

TEST_F(PersonStatesTest, ARequestForTheCurrentStateRunsNoExitOrEnter) {
  Make();
  body_.mvMoveVel = {1, 0, 0};
  Frame();
  ASSERT_EQ(body_.mnState, PERSON_STATE_RUN);
  // No state of the table asks for itself: the run state's steering call
  // makes the request in its place, from inside the State function.
  loco_->onMoveAcc = [this] { body_.mnNextState = PERSON_STATE_RUN; };
  loco_->physical = -1;
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_RUN);
  EXPECT_EQ(body_.mnPrevState, PERSON_STATE_IDLE) << "no transition recorded";
  EXPECT_EQ(loco_->physical, -1) << "run's Enter did not run again";
  // The same request of another state is taken.
  loco_->onMoveAcc = [this] { body_.mnNextState = PERSON_STATE_AIR; };
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_AIR);
  EXPECT_EQ(body_.mnPrevState, PERSON_STATE_RUN);
  EXPECT_EQ(loco_->physical, 1);
}

TEST_F(PersonStatesTest, AJumpsEndPutsAnNpcsAiReaderOnTheSectorUnderItsFeet) {
  Make();
  struct Reader : AiSpatialReader {
    Reader() : AiSpatialReader(SPATIALREADER_NPC) {}
    const V_t* GetPosition() override { return &at; }
    const V_t* GetVelocity() override { return &at; }
    float GetRadius() override { return 0.5f; }
    V_t at{};
  } reader;
  const Plane ground = {{0, 1, 0}, 2.0f};
  auto jump = [&](int player, AiSpatialReader* r) {
    reader.mnSector = 7;
    reader.mGndPlane = ground;
    body_.mnPlayerNumber = s8(player);
    body_.mpAiReader = r;
    Enter(PERSON_STATE_JUMP);
    Enter(PERSON_STATE_IDLE);
  };
  // No map is loaded, so no sector holds the feet: the reader leaves sector
  // 7, and the plane stays, as no sector gives one.
  jump(0, &reader);
  EXPECT_EQ(reader.mnSector, u32(MAPAREA_NO_SECTOR));
  EXPECT_EQ(reader.mGndPlane.d, ground.d);
  // A player's reader, and an NPC's when another state ends, stay put.
  jump(1, &reader);
  EXPECT_EQ(reader.mnSector, 7u);
  jump(0, &reader);
  Enter(PERSON_STATE_RUN);
  reader.mnSector = 7;
  Enter(PERSON_STATE_IDLE);
  EXPECT_EQ(reader.mnSector, 7u);
  jump(0, nullptr);  // a body without a reader has nothing to keep
  EXPECT_FALSE(body_.mbJumpToDest);
}

TEST_F(PersonStatesTest, ABodyWithoutACharacterGoesThroughTheSameStates) {
  Make();
  delete body_.mpCharacter;
  body_.mpCharacter = nullptr;
  body_.mvMoveVel = {1, 0, 0};
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_RUN);
  loco_->inAir = 1;
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_AIR);
  body_.mvVelocity = {0, -20, 0};
  loco_->hitGround = 1;
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_LAND);
  EXPECT_EQ(body_.mfLandTime, 1.0f);  // very hard
  Enter(PERSON_STATE_JUMP);
  EXPECT_EQ(body_.mnState, PERSON_STATE_JUMP);
}

TEST_F(PersonStatesTest, AnOrdinaryJumpExpectsItsFlightTimeAndEndsByTheAirTest) {
  Make();
  for (int stillInAir : {1, 0}) {
    SCOPED_TRACE(stillInAir);
    Enter(PERSON_STATE_IDLE);
    loco_->velocity = {0, -1, 0};
    loco_->change = {};
    loco_->inAir = 0;
    body_.mvGroundVel = {0, 0.5f, 0};
    body_.mvMoveVel = {};
    body_.mvPos = {0, 0, 0};
    body_.SetFlag(PSF_AIR_SAFETY | PSF_STUNNED);
    Enter(PERSON_STATE_JUMP);
    EXPECT_NEAR(body_.mfJumpDuration, 2 * 5 / 8.8f, 1e-5f);  // 1.136 s
    EXPECT_EQ(loco_->physical, 1);
    EXPECT_EQ(loco_->change.y, 5.0f + 1.0f + 0.5f);
    EXPECT_EQ(LastMove(), 16);
    EXPECT_TRUE(body_.TstFlag(PSF_STANDING_JUMP));
    EXPECT_FALSE(body_.TstFlag(PSF_AIR_SAFETY));
    EXPECT_EQ(body_.mfJumpLastY, -0.05f);

    // Up for 60 frames, then down; the end waits for the flight time.
    loco_->inAir = stillInAir;
    int frame = 0;
    for (; frame < 200 && body_.mnState == PERSON_STATE_JUMP; ++frame) {
      body_.mvPos.y += frame < 60 ? 0.05f : -0.01f;
      Frame();
      if (frame == 0) {
        EXPECT_FALSE(body_.TstFlag(PSF_STUNNED));
      }
      if (frame == 59 || frame == 60) {
        EXPECT_EQ(body_.mnJumpPhase, frame - 59);
      }
    }
    EXPECT_EQ(frame, 114);  // 1.14 s >= 1.136
    EXPECT_EQ(body_.mnState, stillInAir ? int(PERSON_STATE_AIR) : int(PERSON_STATE_LAND));
    EXPECT_EQ(body_.mnPrevState, PERSON_STATE_JUMP);
    EXPECT_TRUE(loco_->airSteered);
  }
  // Ground contact while falling lands before the time is up; while rising it
  // does not.
  Enter(PERSON_STATE_IDLE);
  body_.mvMoveVel = {2, 0, 0};
  body_.ClrFlag(PSF_STANDING_JUMP);  // the idle and run frames clear it
  Enter(PERSON_STATE_JUMP);
  EXPECT_EQ(LastMove(), 17);
  EXPECT_FALSE(body_.TstFlag(PSF_STANDING_JUMP));
  loco_->hitGround = 1;
  body_.mvPos.y += 0.1f;
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_JUMP);
  body_.mvPos.y -= 0.1f;
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_LAND);
}

TEST_F(PersonStatesTest, ADestinationJumpFliesBallisticallyAndNeverHandsTheKitANaN) {
  struct Case {
    const char* what;
    float extraGravity, height;
    V_t dest;
    float vy, duration, across;
  } cases[] = {
      {"height 2 over 4 m", 1.0f, 2.0f, {4, 0, 0}, 5.9363f, 1.3476f, 2.9682f},
      {"up past the apex", 1.0f, 1.0f, {1, 3, 0}, 4.1976f, 1.1503f, 0.8694f},
      {"down below the start", 1.0f, 1.0f, {3, -2, 4}, 4.1976f, 1.3017f, 3.8411f},
      {"height 0 on one level", 1.0f, 0.0f, {4, 0, 0}, 0.0f, 0.0f, 0.0f},
      {"a negative height", 1.0f, -1.0f, {4, 0, 0}, 0.0f, 0.0f, 0.0f},
      {"no gravity left", 9.81f, 2.0f, {4, 0, 0}, 0.0f, 0.0f, 0.0f},
      {"gravity upward", 12.0f, 2.0f, {4, 0, 0}, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desc_.airExtraGravity = c.extraGravity;
    AddPerson(c.what, desc_);
    if (!body_.mbActive) Make();
    body_.mpDesc = Desc(c.what);
    Enter(PERSON_STATE_IDLE);
    body_.mvPos = {0, 0, 0};
    body_.mbJumpToDest = 1;
    body_.mvJumpDest = c.dest;
    body_.mfJumpHeight = c.height;
    body_.SetFlag(PSF_STUNNED);
    Enter(PERSON_STATE_JUMP);
    const V_t v = loco_->velocity;
    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    ASSERT_TRUE(std::isfinite(body_.mfJumpDuration));
    EXPECT_NEAR(v.y, c.vy, 1e-3f);
    EXPECT_NEAR(body_.mfJumpDuration, c.duration, 1e-3f);
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), c.across, 1e-3f);
    // Straight toward the destination.
    EXPECT_NEAR(v.x * c.dest.z - v.z * c.dest.x, 0.0f, 1e-4f);
    EXPECT_GE(v.x * c.dest.x + v.z * c.dest.z, 0.0f);
    EXPECT_EQ(loco_->physical, 0);
    // No steering in flight, and a stun does not end.
    Frame();
    EXPECT_FALSE(loco_->airSteered);
    EXPECT_TRUE(body_.TstFlag(PSF_STUNNED));
    Enter(PERSON_STATE_IDLE);
    EXPECT_EQ(body_.mbJumpToDest, 0u);
  }
}

TEST_F(PersonStatesTest, TheLandingIsPickedByTheFastestFallOfTheAirPhase) {
  Make();
  VM::VMObject* probe = VM::NewFunction(RigId("healthprobe"), 1, HealthProbe, nullptr);
  ASSERT_NE(probe, nullptr);
  VM::LockObject(probe);
  body_.mpHealthChangedCB = probe;
  body_.mpDesc = nullptr;
  desc_.adjustment = 0.01f;
  AddPerson("lander", desc_);
  body_.mpDesc = Desc("lander");
  struct Case {
    float fall;
    V_t wish;
    u64 flags;
    int move;
    float landTime, health;
  } cases[] = {
      {-15.0f, {}, 0, 30, 1.0f, 0.79f},  // 1 - 0.1 x 2, lowered 0.01 more
      {-15.0f, {3, 0, 0}, 0, 30, 1.0f, 0.79f},
      {-20.0f, {}, PSF_INVULNERABLE, 30, 1.0f, 1.0f},
      {-20.0f, {}, PSF_IGNORE_DAMAGE, 30, 1.0f, 1.0f},
      {-14.9f, {}, 0, 29, 0.0f, 1.0f},
      {-14.9f, {3, 0, 0}, 0, 28, 0.0f, 1.0f},  // 3 / 4 > 0.5
      {-14.9f, {1, 0, 0}, 0, 27, 0.0f, 1.0f},
      {-9.9f, {}, 0, 26, 0.0f, 1.0f},
      {-9.9f, {3, 0, 0}, 0, 28, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fall << " move " << c.move);
    Enter(PERSON_STATE_AIR);
    body_.ClrFlag(PSF_INVULNERABLE | PSF_IGNORE_DAMAGE);
    body_.SetFlag(c.flags);
    body_.mfHealth = 1.0f;
    body_.mnLastDamageType = 7;
    body_.mvMoveVel = c.wish;
    body_.mvPos = {0, 0.5f, 0};
    body_.mvVelocity = {0, c.fall, 0};
    loco_->hitGround = 1;
    gHealthCalls = 0;
    Frame();
    ASSERT_EQ(body_.mnState, PERSON_STATE_LAND);
    EXPECT_EQ(LastMove(), c.move);
    EXPECT_EQ(body_.mfLandTime, c.landTime);
    // Only the landings that wait for their animation are told it started.
    const AnimStartCB started = body_.mpCharacter->maRequest[body_.mpCharacter->mnReqWrite].callback;
    EXPECT_EQ(started, c.move == 30 ? nullptr : &PersonSim::LandAnimCB);
    EXPECT_NEAR(body_.mfHealth, c.health, 1e-6f);
    EXPECT_EQ(body_.mfMaxFallSpeed, 0.0f);
    DScriptMgr::ExecuteDelayedCalls();
    const bool hurt = c.health < 1.0f;
    EXPECT_EQ(gHealthCalls, hurt ? 1 : 0);
    if (hurt) {
      EXPECT_NEAR(gHealthArg, c.health, 1e-6f);
    }
    EXPECT_EQ(body_.mnLastDamageType, hurt ? 0u : 7u);
    // The very hard landing waits out its time; the others wait for their
    // animation, whose time is 0 until it starts.
    body_.mvMoveVel = {};
    Frame();
    EXPECT_EQ(body_.mnState, c.landTime > 0 ? int(PERSON_STATE_LAND) : int(PERSON_STATE_IDLE));
  }
  body_.mpHealthChangedCB = nullptr;
  VM::UnlockObject(probe);

  // Once the landing animation starts, the landing lasts as long as it does.
  Enter(PERSON_STATE_AIR);
  Enter(PERSON_STATE_LAND);
  SkelAnim half = {};
  half.endTime = 2400.0f;
  PersonSim::LandAnimCB(body_.mpCharacter, &body_, &half);
  int frames = 0;
  for (; frames < 100 && body_.mnState == PERSON_STATE_LAND; ++frames) Frame();
  EXPECT_NEAR(frames, 50, 1);  // 0.5 s of 0.01 s frames
}

TEST_F(PersonStatesTest, TheGroundsMaterialGivesTheLandingItsParticlesAtTheBodyTurnedOnItsSide) {
  {
    OutputCapture quiet;
    ComponentRig_Archetypes(kLandingXml);
  }
  Make();
  ComponentContainer* ground = ComponentRig_Make("ground", 0);
  ComponentContainer* table = ComponentRig_Make("landtable", 0);
  ASSERT_TRUE(ground && table);
  body_.mfAngle = 0.3f;
  body_.mvPos = {1, 2, 3};
  body_.CalcPlayerMtx();
  ComponentContainer* probe = ComponentRig_Make("dust", 0);
  ASSERT_TRUE(probe);
  const Archetype* dust = probe->archetype;
  probe->Release();
  // The newest container of the dust archetype, or null.
  auto newestDust = [dust]() -> ComponentContainer* {
    for (ComponentContainer* c = ComponentContainerMgr::mpInstance->first; c; c = c->next)
      if (c->archetype == dust) return c;
    return nullptr;
  };
  for (int surface : {0, 1}) {
    body_.mpGroundSurface = surface ? static_cast<SurfacePropertiesComponent*>(
                                          ground->GetComponentByType(int(SurfacePropertiesComponent::TYPE_ID)))
                                    : nullptr;
    body_.mpMaterialProps =
        static_cast<MaterialPropertiesComponent*>(table->GetComponentByType(int(MaterialPropertiesComponent::TYPE_ID)));
    ASSERT_TRUE(body_.mpMaterialProps);
    // A fall slower than the table's 12 makes no dust.
    for (float fall : {-11.0f, -13.0f}) {
      ComponentContainer* before = newestDust();
      Enter(PERSON_STATE_AIR);
      body_.mfMaxFallSpeed = fall;
      Enter(PERSON_STATE_LAND);
      ComponentContainer* made = newestDust();
      ASSERT_EQ(made != before, surface && fall < -12.0f) << fall;
      if (made == before) continue;
      const Mtx_t& m = *made->GetCompMtx();
      const Mtx_t& b = body_.mMtx;
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(m.m[i], b.m[8 + i], 1e-5f);  // x along the body's z
        EXPECT_NEAR(m.m[4 + i], b.m[i], 1e-5f);
        EXPECT_NEAR(m.m[8 + i], b.m[4 + i], 1e-5f);
        EXPECT_NEAR(m.m[12 + i], b.m[12 + i], 1e-5f);
      }
    }
  }
  ground->Release();
  table->Release();
}

TEST_F(PersonStatesTest, LandingRemovesTheVelocityAlongTheGroundNormalAndAWishRunsOn) {
  Make();
  const float s = std::sqrt(0.5f);
  struct Case {
    V_t normal, velocity, kept;
  } cases[] = {
      {{0, 1, 0}, {3, -12, 1}, {3, 0, 1}},
      {{s, s, 0}, {2, -4, 1}, {3, -3, 1}},
  };
  for (const Case& c : cases) {
    Enter(PERSON_STATE_AIR);
    body_.mvGroundNormal = c.normal;
    body_.mvVelocity = c.velocity;
    Enter(PERSON_STATE_LAND);
    EXPECT_NEAR(loco_->velocity.x, c.kept.x, 1e-5f);
    EXPECT_NEAR(loco_->velocity.y, c.kept.y, 1e-5f);
    EXPECT_NEAR(loco_->velocity.z, c.kept.z, 1e-5f);
  }
  // The landing brakes while its time lasts and gives way to a wish at once.
  body_.mfLandTime = 0.5f;
  loco_->moveWanted = {9, 9, 9};
  Frame();
  EXPECT_EQ(loco_->moveWanted.x, 0.0f);
  EXPECT_EQ(body_.mnState, PERSON_STATE_LAND);
  body_.mvMoveVel = {0.4f, 0, 0};
  Frame();
  EXPECT_EQ(body_.mnState, PERSON_STATE_RUN);
}

}  // namespace person_states_test
