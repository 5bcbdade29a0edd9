// The mode machine: its creation, the system conditions that interrupt any
// state and hand it back, the requests scripts make, the lost-controller
// check and bad streaming.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "data/StreamIndex.h"
#include "game/UTGame.h"
#include "render/Movie.h"
#include "sdk/wpad/WPAD.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/game/UTGameRig.h"

namespace utgame_test {

using namespace utgame_rig;

TEST_F(UTGameRig, CreateWaitsInTheStrapWarningWithTheWorldsInSequence) {
  EXPECT_EQ(game.mnState, UTGame::STATE_STRAP_WARNING);
  EXPECT_EQ(game.mnSubStep, 0u);
  EXPECT_EQ(game.mnControllerCheck, 0);
  EXPECT_EQ(game.mnWorldIndex, -1);
  EXPECT_EQ(game.IsDone(), 0);
  ASSERT_EQ(game.mnWorldCount, 3u);
  EXPECT_EQ(f32(game.mapWorlds[0]->sequence), 10.0f);
  EXPECT_EQ(f32(game.mapWorlds[1]->sequence), 20.0f);
  EXPECT_EQ(f32(game.mapWorlds[2]->sequence), 30.0f);
  for (const char* name : {"timescale_set", "particles_start", "citymgr_streaming", "extlightmgr_setlight"}) {
    const VM::VarType* fn = VM::GetVar(Id(name));
    EXPECT_TRUE(fn && VM::IsFunction(fn)) << name;
  }
  const VM::VarType* world = VM::GetVar(UTGame::WORLD_CLASS_ID);
  EXPECT_TRUE(world && VM::IsTable(world));
  EXPECT_NE(Overlay::mpOverlay, nullptr);
  game.Update(1.0f / 60);
  EXPECT_EQ(game.IsDone(), 0);
}

TEST_F(UTGameRig, TheStatusScriptTakesOverDiscErrorsOnceLoaded) {
  UTGame::StatusFnReadyCB(nullptr, nullptr, 0, &game, 2);  // not loaded: nothing changes
  EXPECT_EQ(game.mnStatusScriptLoaded, 0);
  EXPECT_TRUE(gBootCalls.empty());
  const char text[] = "x = 1";
  UTGame::StatusFnReadyCB(nullptr, const_cast<char*>(text), sizeof text - 1, &game, 1);
  EXPECT_EQ(game.mnStatusScriptLoaded, 1);
  EXPECT_EQ(gBootCalls, std::vector<std::string>{"disc error screen 0"});
  EXPECT_EQ(CMovie::mpfDVDError, &UTGame::OnDVDErrorCB);
  EXPECT_EQ(CMovie::mpDVDErrorUserdata, &game);
  ASSERT_NE(Sounds::m_instance, nullptr);
  EXPECT_EQ(Sounds::m_instance->mpDVDErrorCB, &UTGame::OnDVDErrorCB);
  CMovie::SetDVDErrorCB(nullptr, nullptr);
}

// Each case starts in Run at sub-step 5 and ends where the machine should be,
// with what the status script heard.
TEST_F(UTGameRig, SystemConditionsInterruptAndHandBack) {
  struct Case {
    const char* name;
    std::function<void(UTGame&)> act;
    u32 state, subStep;
    std::vector<std::string> heard;
  } cases[] = {
      {"a disc error, then the drive ready",
       [](UTGame& g) {
         UTGame::OnDVDErrorCB(4, &g);
         UTGame::OnDVDErrorCB(0, &g);
       },
       UTGame::STATE_RUN,
       5,
       {"enter 0x21295E92 4 nil", "leave 0x21295E92"}},
      {"a second report of the same error",
       [](UTGame& g) {
         UTGame::OnDVDErrorCB(4, &g);
         UTGame::OnDVDErrorCB(6, &g);
       },
       UTGame::STATE_DVD_ERROR,
       0,
       {"enter 0x21295E92 4 nil"}},
      {"a disc error during a lost controller returns where the controller would have",
       [](UTGame& g) {
         g.mnLostSavedState = UTGame::STATE_RUN;
         g.mnLostSavedSubStep = 5;
         g.SwitchState(UTGame::STATE_CONTROLLER_LOST, 0);
         UTGame::OnDVDErrorCB(6, &g);
         UTGame::OnDVDErrorCB(0, &g);
       },
       UTGame::STATE_RUN,
       5,
       {"enter 0x3F2D86E1 0x00000000 0", "leave 0x3F2D86E1", "enter 0x21295E92 6 nil", "leave 0x21295E92"}},
      {"bad streaming straight into a lost controller",
       [](UTGame& g) {
         UTGame::OnBadStreamingCB(1, &g);
         g.SwitchState(UTGame::STATE_CONTROLLER_LOST, 0);
       },
       UTGame::STATE_CONTROLLER_LOST,
       0,
       {"enter 0x097C9F7F nil nil", "leave 0x097C9F7F", "enter 0x3F2D86E1 0x00000000 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(UTGame::STATE_RUN, 5);
    c.act(game);
    EXPECT_EQ(game.mnState, c.state);
    EXPECT_EQ(game.mnSubStep, c.subStep);
    EXPECT_EQ(StatusCalls(), c.heard);
    const bool inCondition = c.state != UTGame::STATE_RUN;
    EXPECT_EQ(game.mnSystemCondition, inCondition ? 1 : 0);
    EXPECT_EQ(Conditions(), inCondition ? 1 : 0);
    EXPECT_EQ(SoundPauses(), inCondition ? 1 : 0);
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, inCondition ? 1 : 0);
    Enter(UTGame::STATE_RUN);  // out of any condition for the next case
  }
}

TEST_F(UTGameRig, AnEnterWhileAScriptRunsWaitsForTheFramesEnd) {
  Enter(UTGame::STATE_RUN);
  std::string error;
  scriptcalls::Call(Id("utgame_discerror"), {}, &error);
  EXPECT_EQ(game.mnState, UTGame::STATE_DVD_ERROR);
  EXPECT_TRUE(StatusCalls().empty());
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(StatusCalls(), std::vector<std::string>{"enter 0x21295E92 4 nil"});
}

TEST_F(UTGameRig, ARequestSurvivesAConditionAndNoOtherSwitch) {
  Enter(UTGame::STATE_TITLE_RUN_MISSION);
  UTGame::OnDVDErrorCB(4, &game);
  game.mnRequests = UTGame::REQUEST_CREDITS;  // a script's request while the error is up
  UTGame::OnDVDErrorCB(0, &game);
  EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_RUN_MISSION);
  EXPECT_EQ(game.mnRequests, u32(UTGame::REQUEST_CREDITS));
  game.SwitchState(UTGame::STATE_TITLE_END_TO_CREDITS, 0);
  EXPECT_EQ(game.mnRequests, 0u);
}

TEST_F(UTGameRig, OnlyThePauseStateIsPaused) {
  for (u32 state = 0; state < UTGame::NUM_STATES; ++state) {
    game.mnState = state;
    EXPECT_EQ(IsUTGamePaused(), state == UTGame::STATE_PAUSE ? 1 : 0) << state;
  }
}

TEST_F(UTGameRig, ALostControllerIsReportedOnceAndAgainAfterTheStateWasLeft) {
  Input lost = {};  // no remote: state 0
  ControllerMgr::mpInstance->playerInput[0] = &lost;
  ControllerMgr::mpInstance->playerChannel[0] = 2;
  Enter(UTGame::STATE_RUN, 3);
  game.mnControllerCheck = 1;
  game.Update(1.0f / 60);
  EXPECT_EQ(game.mnState, UTGame::STATE_CONTROLLER_LOST);
  EXPECT_EQ(game.mpLostInput, &lost);
  EXPECT_EQ(game.mnLostSavedState, UTGame::STATE_RUN);
  EXPECT_EQ(game.mnLostSavedSubStep, 3u);
  game.Update(1.0f / 60);  // the same loss again: stored once
  EXPECT_EQ(StatusCalls(), std::vector<std::string>{"enter 0x3F2D86E1 0x7217C468 3"});
  // Left without a frame where every controller was fine (as a disc error
  // takes it away): the next check finds the loss again.
  game.SwitchState(game.mnLostSavedState, game.mnLostSavedSubStep);
  game.mnControllerCheck = 1;
  game.Update(1.0f / 60);
  EXPECT_EQ(game.mnState, UTGame::STATE_CONTROLLER_LOST);
  EXPECT_EQ(StatusCalls(), (std::vector<std::string>{"leave 0x3F2D86E1", "enter 0x3F2D86E1 0x7217C468 3"}));
  ControllerMgr::mpInstance->playerInput[0] = nullptr;
}

// Bad streaming returns to the state and sub-step it interrupted.
TEST_F(UTGameRig, BadStreamingReturnsToWhatItInterrupted) {
  const struct {
    u32 state, subStep;
    bool menu;
  } cases[] = {
      {UTGame::STATE_RUN, 1, false},
      {UTGame::STATE_TITLE_RUN_MISSION, 0, true},
      {UTGame::STATE_START_MISSION, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Enter(c.state, c.subStep);
    Overlay::mpOverlay->miState = c.menu ? 2 : 1;
    Overlay::mpOverlay->mnPauseGame = c.menu ? 1 : 0;
    UTGame::OnBadStreamingCB(1, &game);
    EXPECT_EQ(game.mnState, UTGame::STATE_BAD_STREAMING);
    UTGame::OnBadStreamingCB(0, &game);
    EXPECT_EQ(game.mnState, c.state);
    EXPECT_EQ(game.mnSubStep, c.subStep);
    EXPECT_EQ(Overlay::mpOverlay->IsPaused(), c.menu ? 1 : 0);
    EXPECT_EQ(StatusCalls(), (std::vector<std::string>{"enter 0x097C9F7F nil nil", "leave 0x097C9F7F"}));
  }
}

TEST_F(UTGameRig, BadStreamingKeepsTheConditionItInterrupted) {
  // Over a disc error: back to the disc error, which then returns to Run.
  Enter(UTGame::STATE_RUN, 2);
  UTGame::OnDVDErrorCB(4, &game);
  UTGame::OnBadStreamingCB(1, &game);
  UTGame::OnDVDErrorCB(11, &game);  // still failing underneath
  UTGame::OnBadStreamingCB(0, &game);
  EXPECT_EQ(game.mnState, UTGame::STATE_DVD_ERROR);
  UTGame::OnDVDErrorCB(0, &game);
  EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
  EXPECT_EQ(game.mnSubStep, 2u);
  EXPECT_EQ(StatusCalls(),
            (std::vector<std::string>{"enter 0x21295E92 4 nil", "leave 0x21295E92", "enter 0x097C9F7F nil nil",
                                      "leave 0x097C9F7F", "enter 0x21295E92 11 nil", "leave 0x21295E92"}));
  // Over a lost controller: back to the lost controller with its player.
  Input lost = {};
  ControllerMgr::mpInstance->playerInput[0] = &lost;
  game.mnControllerCheck = 1;
  game.Update(1.0f / 60);
  ASSERT_EQ(game.mnState, UTGame::STATE_CONTROLLER_LOST);
  UTGame::OnBadStreamingCB(1, &game);
  game.Update(1.0f / 60);  // the check finds the same loss under bad streaming
  UTGame::OnBadStreamingCB(0, &game);
  EXPECT_EQ(game.mnState, UTGame::STATE_CONTROLLER_LOST);
  EXPECT_EQ(game.mpLostInput, &lost);
  EXPECT_EQ(game.mnLostSavedState, UTGame::STATE_RUN);
  // Streaming that catches up under a disc error: the error returns past it.
  Enter(UTGame::STATE_RUN, 4);
  game.mnControllerCheck = 0;
  UTGame::OnBadStreamingCB(1, &game);
  UTGame::OnDVDErrorCB(4, &game);
  UTGame::OnBadStreamingCB(0, &game);
  EXPECT_EQ(game.mnState, UTGame::STATE_DVD_ERROR);
  UTGame::OnDVDErrorCB(0, &game);
  EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
  EXPECT_EQ(game.mnSubStep, 4u);
  ControllerMgr::mpInstance->playerInput[0] = nullptr;
}

TEST_F(UTGameRig, AFrozenTimeScaleStopsTheStateButKeepsTheUnscaledStep) {
  Enter(UTGame::STATE_RUN);
  const f32 clock = game.mvClock;
  TimeScale::SetDeltaMultiplier(-1);
  game.Update(0.5f);
  EXPECT_EQ(game.mvClock, clock);
  EXPECT_EQ(TimeScale::GetUnscaledDelta(), 0.5f);
  TimeScale::SetDeltaMultiplier(2);
  game.Update(0.5f);
  EXPECT_EQ(game.mvClock, clock + 1.0f);
}

// Any scale above 0 is the multiplier; only a frame it makes longer than the
// world steps whole (the physics' 60 sixtieths) is held to that, said at the
// script's place once while it stays held: by the frame that sets it, or by
// the first later frame that holds it.
TEST_F(UTGameRig, EveryScaleTheWorldStepsWholeIsTheMultiplierAndOnlyAFrameItCannotStepIsHeld) {
  {
    OutputCapture quiet;
    const char kScale[] = "function utgame_scale(v) timescale_set(v) end\n";
    ASSERT_EQ(DScriptMgr::LoadScript(kScale, int(sizeof kScale - 1), "utscale.ds"), 1);
  }
  const float kFrame = 1.0f / 60, kLong = 0.1f;
  const float kInf = std::numeric_limits<float>::infinity();
  const std::string kAt = "timescale_set - ";  // said after the script's place
  const struct {
    float frame, given, multiplier, scaled;
    std::string said;
  } cases[] = {
      {kFrame, 2.0f, 2.0f, 2 * kFrame, ""},
      {kFrame, 0.5f, 0.5f, 0.5f * kFrame, ""},
      {kFrame, 11.0f, 11.0f, 11 * kFrame, ""},
      {kFrame, 60.0f, 60.0f, 60 * kFrame, ""},
      {kFrame, 61.0f, 61.0f, 1.0f,
       kAt + "61 is faster than the world can step in a frame of 0.0166667 s; time runs 60 times as fast\n"},
      {kFrame, 1e9f, 1e9f, 1.0f, ""},  // held still
      {kFrame, 3.0f, 3.0f, 3 * kFrame, ""},
      {kFrame, 1e38f, 1e38f, 1.0f,
       kAt + "1e+38 is faster than the world can step in a frame of 0.0166667 s; time runs 60 times as fast\n"},
      {kFrame, 1.0f, 1.0f, kFrame, ""},
      {kFrame, kInf, kInf, 1.0f,
       kAt + "inf is faster than the world can step in a frame of 0.0166667 s; time runs 60 times as fast\n"},
      {kFrame, -1.0f, 0.0f, 0.0f, ""},
      {kFrame, 0.0f, 1.0f, kFrame, ""},
      {kFrame, -2.0f, 1.0f, kFrame, ""},
      {kLong, 10.0f, 10.0f, 1.0f, ""},
      {kLong, 11.0f, 11.0f, 1.0f,
       kAt + "11 is faster than the world can step in a frame of 0.1 s; time runs 10 times as fast\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.given << " in a frame of " << c.frame);
    TimeScale::ScaledDelta(c.frame);
    std::string said;
    scriptcalls::Call(Id("utgame_scale"), {scriptcalls::Num(c.given)}, &said);
    EXPECT_EQ(TimeScale::mvMultiplier, c.multiplier);
    EXPECT_EQ(said, c.said);
    OutputCapture out;
    EXPECT_FLOAT_EQ(TimeScale::ScaledDelta(c.frame), c.scaled);
    EXPECT_EQ(TimeScale::mvUnscaledDelta, c.frame);
    EXPECT_EQ(out.Take(), "") << "said at the call alone";
  }
  // Set in a short frame, held by a longer one: said there, once, with the
  // script's place.
  TimeScale::ScaledDelta(kFrame);
  std::string said;
  scriptcalls::Call(Id("utgame_scale"), {scriptcalls::Num(20.0f)}, &said);
  EXPECT_EQ(said, "");
  OutputCapture out;
  EXPECT_FLOAT_EQ(TimeScale::ScaledDelta(kFrame), 20 * kFrame);
  EXPECT_FLOAT_EQ(TimeScale::ScaledDelta(kLong), 1.0f);
  EXPECT_FLOAT_EQ(TimeScale::ScaledDelta(kLong), 1.0f);
  EXPECT_EQ(out.Take(),
            "timescale_set (utscale.ds:1: in function 'utgame_scale') - 20 is faster than the world can step in a "
            "frame of 0.1 s; time runs 10 times as fast\n");
  EXPECT_EQ(TimeScale::ScaledDelta(0.0f), 0.0f) << "a frame of no time, at any scale";
  TimeScale::SetDeltaMultiplier(1.0f);
}

TEST_F(UTGameRig, AStateOutsideTheTableIsRefused) {
  Enter(UTGame::STATE_RUN, 2);
  OutputCapture out;
  game.SwitchState(UTGame::NUM_STATES, 0);
  EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
  EXPECT_EQ(game.mnSubStep, 2u);
  EXPECT_NE(out.Take().find("no state 34"), std::string::npos);
}

// The stream index counts the program's failures: one before the game was
// made (a texture refused in an earlier test, an earlier game's world) is
// never taken as a part its world lacks; one after it is.
class UTGameAfterARefusal : public UTGameRig {
 protected:
  void SetUp() override {
    StreamIndex_RecordRefused();
    UTGameRig::SetUp();
  }
};

TEST_F(UTGameAfterARefusal, AFailureBeforeTheGameIsNotItsWorlds) {
  EXPECT_FALSE(game.WorldLacksPart());
  StreamIndex_RecordRefused();
  EXPECT_TRUE(game.WorldLacksPart());
}

}  // namespace utgame_test
