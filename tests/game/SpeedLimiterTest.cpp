// The speed limiter: a body below the minimum is pushed along its
// horizontal direction, a vertical fall is never corrected, and a stopped
// limiter leaves the body's speed alone until it is started again.
#include <gtest/gtest.h>

#include <cmath>

#include "components/PhysicalDynamicShapeComponent.h"
#include "game/types/PhysicalActionSpeedLimiterComponent.h"
#include "script/VM.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/game/BallRig.h"

namespace speed_limiter_test {

// The limits 3 and 5 here are the speeds the first three tests expect, and "go" and "halt" are the
// messages they restart and stop the limiter with, so a change here has to be carried into the
// expectations below.
const char* kLimiterXml =
    "<archetypes name=\"limiter\"><archetype name=\"limited\">" BALL_COMPONENT
    R"(<component name="l" type="physicalactionspeedlimiter"><bool name="isactive" value="true"/>)"
    R"(<float name="speedmin" value="3"/><float name="speedmax" value="5"/>)"
    R"(<crc32 name="startmessage" value="go"/><crc32 name="stopmessage" value="halt"/>)"
    "</component></archetype></archetypes>";

constexpr float kStep = 1.0f / 60;

// Each test makes at most one ball, which the fixture holds in ball_ and releases. Ball() fills
// both pointers and returns the rigid body, and the tests then set that body's speed directly,
// step the world and read the speed back.
class SpeedLimiterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BallRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kLimiterXml);
  }
  void TearDown() override {
    // The container goes first, while the script class and the world its components use still
    // exist. ball_ is still null when a test failed before making one.
    if (ball_) ball_->Release();
    PhysicalActionSpeedLimiterComponent::DestroyTarnikClass();
    BallRig_Down();
  }

  // The ball at the place, its body in the world with the limiter's action.
  hkpRigidBody* Ball(float x, float y, float z) {
    // Returns null when the container or its dynamic shape is missing, so a test must check the
    // result before it uses limiter_.
    ball_ = ComponentRig_Make("limited", 0);
    if (!ball_) return nullptr;
    BallRig_Place(ball_, x, y, z);
    BallRig_World(kStep, 2);  // the body is made, then the limiter hands it its action
    limiter_ = static_cast<PhysicalActionSpeedLimiterComponent*>(
        ball_->GetComponentByType(int(PhysicalActionSpeedLimiterComponent::TYPE_ID)));
    ball_->SendMsg(int(RigId("on")), 0);
    BallRig_World(kStep);
    auto* shape = static_cast<PhysicalDynamicShapeComponent*>(
        ball_->GetComponentByType(int(PhysicalDynamicShapeComponent::TYPE_ID)));
    return shape ? shape->GetRigidBody() : nullptr;
  }
  static hkVector4 Speed(const hkpRigidBody* body) { return body->getLinearVelocity(); }

  ComponentContainer* ball_ = nullptr;
  PhysicalActionSpeedLimiterComponent* limiter_ = nullptr;
};

TEST_F(SpeedLimiterTest, ASlowBallOnTheFloorIsPushedAlongItsHorizontalDirection) {
  hkpRigidBody* body = Ball(0, 0.5f, 0);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(limiter_->GetAction(), nullptr);
  BallRig_World(kStep, 30);  // settled on the floor
  // The speed is 1 in all (0.6, 0.8), under the minimum of 3. Scaled up along its own direction it
  // becomes about (1.8, 2.4), which keeps the ratio of 4 to 3 checked below.
  BallRig_SetSpeed(body, 0.6f, 0, 0.8f);
  BallRig_World(kStep, 3);
  const hkVector4 v = Speed(body);
  EXPECT_NEAR(std::sqrt(v(0) * v(0) + v(2) * v(2)), 3.0f, 0.2f) << "brought up to the minimum";
  EXPECT_NEAR(v(2) / v(0), 0.8f / 0.6f, 0.01f) << "along its own direction";

  BallRig_SetSpeed(body, 0, 0, 9);
  BallRig_World(kStep);
  EXPECT_NEAR(Speed(body)(2), 5.0f, 0.2f) << "a fast one brought down to the maximum";
}

TEST_F(SpeedLimiterTest, ABallFallingStraightDownIsNotCorrected) {
  hkpRigidBody* body = Ball(50, 100, 0);  // beyond the floor
  ASSERT_NE(body, nullptr);
  // At 20 the fall is also well over the maximum of 5, so a limiter that counted vertical speed
  // would slow it down.
  BallRig_SetSpeed(body, 0, -20, 0);
  BallRig_World(kStep, 5);
  const hkVector4 v = Speed(body);
  EXPECT_EQ(v(0), 0.0f);
  EXPECT_EQ(v(2), 0.0f);
  EXPECT_LT(v(1), -20.0f) << "still falling, faster";
}

TEST_F(SpeedLimiterTest, AfterStopTheBodyKeepsItsSpeedAndAStartPutsTheSameActionBack) {
  hkpRigidBody* body = Ball(0, 0.5f, 0);
  ASSERT_NE(body, nullptr);
  BallRig_World(kStep, 30);
  SpeedLimitingAction* action = limiter_->GetAction();
  ASSERT_NE(action, nullptr);
  // Counted while the action is at work, so that the same number after a stop and a start shows
  // that no reference was lost or gained on the way.
  const int references = action->getReferenceCount();
  ball_->SendMsg(int(RigId("halt")), 0);
  // Below the minimum of 3 on purpose: a limiter still at work would raise it within these steps.
  BallRig_SetSpeed(body, 1, 0, 0);
  hkVector4 rolling;  // without slip: friction leaves it alone
  // The centre is 0.5 above the floor, so a spin of -2 about z moves the lowest point by -1 along
  // x, which cancels the speed of 1 there.
  rolling.set(0, 0, -2);
  body->setAngularVelocity(rolling);
  BallRig_World(kStep, 10);
  EXPECT_NEAR(Speed(body)(0), 1.0f, 0.2f) << "left alone";

  ball_->SendMsg(int(RigId("go")), 0);
  BallRig_World(kStep, 3);
  EXPECT_EQ(limiter_->GetAction(), action) << "no second action";
  EXPECT_EQ(action->getReferenceCount(), references);
  EXPECT_NEAR(Speed(body)(0), 3.0f, 0.2f) << "limited again";
}

TEST_F(SpeedLimiterTest, ScriptsSetTheLimitsOnceTheActionExists) {
  // Ball() is not used here, because it steps the world until the action exists, and the first
  // script call has to come before that.
  ball_ = ComponentRig_Make("limited", 0);
  ASSERT_NE(ball_, nullptr);
  limiter_ = static_cast<PhysicalActionSpeedLimiterComponent*>(
      ball_->GetComponentByType(int(PhysicalActionSpeedLimiterComponent::TYPE_ID)));
  VM::VMObject* table = limiter_->GetTarnikTable();
  ASSERT_NE(table, nullptr);
  VM::VarType self;
  VM::SetTable(&self, table);
  // The table goes in as the first argument, as for a method call. The assertion inside leaves
  // only the lambda, not the test.
  const auto call = [&](const char* method, float value) {
    const VM::VarType* fn = scriptcalls::Method(table, RigId(method));
    ASSERT_NE(fn, nullptr) << method;
    scriptcalls::CallFunction(fn, {self, scriptcalls::Num(value)});
  };
  call("setspeedmin", 0.5f);  // no action yet: nothing to set
  BallRig_Place(ball_, 0, 0.5f, 0);
  BallRig_World(kStep, 2);
  ball_->SendMsg(int(RigId("on")), 0);
  BallRig_World(kStep, 30);
  ASSERT_NE(limiter_->GetAction(), nullptr);
  hkpRigidBody* body = limiter_->GetAction()->getRigidBody();
  // Both new limits lie inside the archetype's 3 to 5, so the results tell them apart: a speed of
  // 1 rises to 4 instead of 3, and 6 falls to 4.5 instead of 5.
  call("setspeedmin", 4);
  call("setspeedmax", 4.5f);
  BallRig_SetSpeed(body, 1, 0, 0);
  BallRig_World(kStep, 3);
  EXPECT_NEAR(Speed(body)(0), 4.0f, 0.2f) << "the script's minimum";
  BallRig_SetSpeed(body, 6, 0, 0);
  BallRig_World(kStep);
  EXPECT_NEAR(Speed(body)(0), 4.5f, 0.2f) << "the script's maximum";
}

}  // namespace speed_limiter_test
