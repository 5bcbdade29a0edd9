/*
 * Drives the free camera controller by hand and checks where it takes the camera. Each test starts
 * from a freshly set orbit, writes buttons and axis values straight into the input, and compares
 * target, angles and distance after an update with figures worked out from the speeds. Within a
 * test the steps build on one another, because the camera keeps what the last update left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numbers>

#include "core/Mem.h"
#include "platform/CamCtrl.h"

namespace {

constexpr f32 kPi = std::numbers::pi_v<f32>;

// A camera looking along -z from (0, 0, 10) at the origin, and an input at rest.
class FreeCamera : public testing::Test {
 protected:
  void SetUp() override {
    CamGame_Init(&cam, 0, 0, 0);
    cam.cam.distance = 10;
    cam.cam.polar = kPi / 2;
    Cam_CalcEye(&cam.cam);
    std::memset(&input, 0, sizeof input);
    ctrl = CamCtrl_New(&cam, &input);
    ASSERT_NE(ctrl, nullptr);
  }
  void TearDown() override { CamCtrl_Delete(ctrl); }
  void Move(u32 held, f32 dx, f32 dy) {
    input.held = held;
    input.axes[0].change = dx;
    input.axes[1].change = dy;
  }
  CamGame cam;
  Input input;
  CamCtrl* ctrl = nullptr;
};

TEST_F(FreeCamera, MouseStyleByButtons) {
  EXPECT_EQ(ctrl->type, u32(CAMCTRL_MOUSE));
  // Pan: right along the camera's x axis, forward along -z.
  Move(CAMCTRL_MOVE, 1, -1);
  CamCtrl_Update(ctrl, 0.01f);  // the step is at least 0.02 s
  // Comes to 0.12. The 0.01 s passed in would give half of that if it were not raised to the
  // minimum step.
  const f32 pan = 5 * 0.02f * 3 * 0.04f * 10;
  EXPECT_NEAR(cam.cam.target.x, pan, 1e-4);
  EXPECT_NEAR(cam.cam.target.z, pan, 1e-4);
  EXPECT_NEAR(cam.cam.target.y, 0, 1e-6);

  // Move and zoom together: a vertical move.
  cam.cam.target = {0, 0, 0};
  Move(CAMCTRL_MOVE | CAMCTRL_ZOOM, 0, 2);
  CamCtrl_Update(ctrl, 0.1f);
  // Comes to 1.2, and the distance staying at 10 shows that the zoom button does not zoom while
  // the move button is down.
  EXPECT_NEAR(cam.cam.target.y, 5 * 0.1f * 3 * 0.04f * 2 * 10, 1e-4);
  EXPECT_FLOAT_EQ(cam.cam.distance, 10);

  Move(CAMCTRL_ZOOM, 0, -1);
  CamCtrl_Update(ctrl, 0.1f);
  EXPECT_NEAR(cam.cam.distance, 10 + 2 * 10 * 0.1f, 1e-4);

  Move(CAMCTRL_TURN, 1, 1);
  const f32 polar = cam.cam.polar;
  CamCtrl_Update(ctrl, 0.1f);
  EXPECT_NEAR(cam.cam.azimuth, 2 * 0.75f * 0.1f, 1e-5);
  EXPECT_NEAR(cam.cam.polar, polar - 2 * 0.75f * 0.1f, 1e-5);
}

TEST_F(FreeCamera, AzimuthWrapsOnceIntoOneTurn) {
  Move(CAMCTRL_TURN, -1, 0);
  CamCtrl_Update(ctrl, 0.1f);
  // The azimuth starts at 0, so a step of -0.15 has to come back as about 6.133 and not as a
  // negative angle.
  EXPECT_NEAR(cam.cam.azimuth, 2 * kPi - 0.15f, 1e-5);
  cam.cam.azimuth = 2 * kPi - 0.01f;
  Move(CAMCTRL_TURN, 1, 0);
  CamCtrl_Update(ctrl, 0.1f);
  EXPECT_NEAR(cam.cam.azimuth, 0.14f, 1e-5);
}

TEST_F(FreeCamera, FirstPersonStyleUsesStickValues) {
  CamCtrl_SetType(ctrl, CAMCTRL_FIRST_PERSON);
  cam.cam.mode = CAM_MODE_5;  // keeps the eye, so the frame's axes are the orbit's
  input.axes[0].current = 1;
  input.axes[1].current = 0;
  input.axes[2].current = 0.5f;
  input.axes[3].current = -0.5f;
  CamCtrl_Update(ctrl, 0.5f);
  EXPECT_EQ(cam.cam.mode, u32(CAM_ORBIT));
  EXPECT_FLOAT_EQ(cam.cam.distance, 0.1f);
  EXPECT_NEAR(cam.cam.target.x, 0.05f, 1e-5);
  // Both angles go against the sign of their stick: 0.5 held for 0.5 s takes 0.5 off the azimuth,
  // and -0.5 adds 0.5 to the polar angle.
  EXPECT_NEAR(cam.cam.azimuth, -0.5f, 1e-5);
  EXPECT_NEAR(cam.cam.polar, kPi / 2 + 0.5f, 1e-5);
}

TEST_F(FreeCamera, NoInputMovesNothing) {
  CamCtrl* none = CamCtrl_New(&cam, nullptr);
  // Copied after CamCtrl_New, so that only the two updates could make a difference.
  const CamGame before = cam;
  CamCtrl_Update(none, 1);
  CamCtrl_Update(nullptr, 1);
  EXPECT_EQ(std::memcmp(&before, &cam, sizeof cam), 0);
  CamCtrl_Delete(none);
}

}  // namespace
