/*
 * Checks how a camera turns its parameters into an eye position, a camera matrix and a projection,
 * and how cameras are copied. Cam_Init gives a known orbit camera, a test changes a few fields,
 * and Cam_Mtx or Cam_Perspective derives the rest, writing some results back into the camera. The
 * mode decides which fields are input: angles and distance, eye and target, or a quaternion.
 * Screen shape and zoom are settings outside the camera, so the fixture resets them around each
 * test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/Cam.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "sdk/sc/SC.h"
#include "tests/core/MemTestUtil.h"

namespace cam_test {

namespace {

constexpr f32 kPi = std::numbers::pi_v<f32>;

void ExpectV(const V_t& v, f32 x, f32 y, f32 z, f32 tol = 1e-3f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// Every test starts on a 4:3 console without the wide-screen zoom.
class Camera : public FreshMemory {
 protected:
  void SetUp() override {
    FreshMemory::SetUp();
    SetWide(false);
    Camera_SetKVOWidescreenZoomMode(false);
  }
  void TearDown() override {
    SetWide(false);
    Camera_SetKVOWidescreenZoomMode(false);
    FreshMemory::TearDown();
  }
  static void SetWide(bool wide) {
    SCSettings s;
    s.aspectRatio = wide ? SC_ASPECT_RATIO_16x9 : SC_ASPECT_RATIO_4x3;
    SC_SetSettings(s);
  }
};

TEST_F(Camera, InitPutsTheEyeStraightAboveTheTarget) {
  Cam cam;
  // The junk fill proves that Cam_Init sets the checked fields itself, the spare words included,
  // and does not count on zeroed memory.
  std::memset(&cam, 0xAB, sizeof cam);
  Cam_Init(&cam, 0, 0, 0);
  ExpectV(cam.eye, 0, 1000, 0);
  EXPECT_EQ(cam.mode, u32(CAM_ORBIT));
  EXPECT_FLOAT_EQ(cam.aspect, 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(cam.fov, 34.516f);
  EXPECT_FLOAT_EQ(cam.near, 1.0f);
  EXPECT_FLOAT_EQ(cam.far, 4000.0f);
  for (u32 w : cam.spare) EXPECT_EQ(w, 0u);
  SetWide(true);
  Cam_Init(&cam, 1, 2, 3);
  EXPECT_FLOAT_EQ(cam.aspect, 16.0f / 9.0f);
  ExpectV(cam.eye, 1, 1002, 3);
}

TEST_F(Camera, OrbitEyeAndLookAtMatrix) {
  Cam cam;
  Cam_Init(&cam, 5, 0, 0);
  // With azimuth 0, a polar angle of a quarter turn lays the orbit arm along +z, so the eye is the
  // target (5, 0, 0) plus (0, 0, 10).
  cam.distance = 10;
  cam.polar = kPi / 2;
  Mtx_t m;
  Cam_Mtx(&cam, &m);
  ExpectV(cam.eye, 5, 0, 10);
  // It looks along -z: the matrix's z axis points back at the eye.
  ExpectV(Mtx_Row(&m, 2), 0, 0, 1);
  ExpectV(Mtx_Row(&m, 0), 1, 0, 0);
  ExpectV(Mtx_Row(&m, 1), 0, 1, 0);
  ExpectV(Mtx_Pos(&m), 5, 0, 10);
  EXPECT_FLOAT_EQ(m.m[15], 1.0f);
  EXPECT_EQ(m.m[3], 0.0f);
  ExpectV(cam.up, 0, 1, 0);
  // The close orbit swaps the order of x and z and ignores the distance.
  cam.mode = CAM_CLOSE_ORBIT;
  cam.azimuth = kPi / 2;
  Cam_CalcEye(&cam);
  ExpectV(cam.eye, 5, 0, -0.2f);
}

TEST_F(Camera, StraightDownKeepsTheStoredUpVector) {
  Cam cam;
  Cam_Init(&cam, 0, 0, 0);
  // The view runs along the y axis here, so a y up vector would be parallel to it and give no
  // sideways axis. The stored vector supplies one.
  cam.up = {0, 0, -1};
  Mtx_t m;
  Cam_Mtx(&cam, &m);
  ExpectV(Mtx_Row(&m, 1), 0, 0, -1);
  ExpectV(Mtx_Row(&m, 0), 1, 0, 0);
  // The next frame reads the same up vector back: the image does not spin.
  Cam_Mtx(&cam, &m);
  ExpectV(Mtx_Row(&m, 1), 0, 0, -1);
  // A roll of a half turn about the view axis flips the sideways axes.
  cam.roll = kPi;
  Cam_Mtx(&cam, &m);
  ExpectV(Mtx_Row(&m, 1), 0, 0, 1);
}

TEST_F(Camera, LookAtModeFollowsEyeAndTarget) {
  Cam cam;
  Cam_Init(&cam, 0, 0, 0);
  cam.mode = CAM_LOOKAT;
  cam.eye = {0, 0, 7};
  Mtx_t m;
  Cam_Mtx(&cam, &m);
  ExpectV(cam.eye, 0, 0, 7);
  // Here the orbit values are output: the eye lies 7 units from the target at the origin, and the
  // distance of 1000 from Cam_Init is replaced.
  EXPECT_NEAR(cam.distance, 7, 1e-5);
  // The sign of the zero matters: atan2(-0, -1) is -pi, while atan2(+0, -1) is +pi.
  EXPECT_NEAR(cam.azimuth, std::atan2(-0.0f, -1.0f), 1e-5);
  // A level view gives polar 0 in this mode, whereas the orbit test above needs pi / 2 for a level
  // arm.
  EXPECT_NEAR(cam.polar, 0, 1e-5);
}

TEST_F(Camera, OrientationModeTakesItsAxesFromTheQuaternion) {
  Cam cam;
  Cam_Init(&cam, 0, 0, 0);
  cam.mode = CAM_ORIENTATION;
  cam.eye = {1, 2, 3};
  cam.orientation = {0, 0, 0, 1};
  Mtx_t m;
  Cam_Mtx(&cam, &m);
  ExpectV(Mtx_Row(&m, 0), 1, 0, 0);
  ExpectV(Mtx_Pos(&m), 1, 2, 3);
}

TEST_F(Camera, PerspectiveLensByScreenAndMode) {
  struct Case {
    bool wide, zoom;
    u32 mode;
    f32 scale;   // of the half-angle
    f32 aspect;  // the camera's aspect afterwards
  } cases[] = {
      {false, true, CAM_ORBIT, 1.0f, 4.0f / 3.0f},
      {true, false, CAM_ORBIT, 1.0f, 16.0f / 9.0f},
      {true, true, CAM_ORBIT, 0.8f, 16.0f / 9.0f},
      {true, true, CAM_MODE_5, 1.0f, 4.0f / 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wide " << c.wide << " zoom " << c.zoom << " mode " << c.mode);
    Cam cam;
    // The camera is set up on a 4:3 screen and the screen changes afterwards, so a 16:9 aspect can
    // only come from Cam_Perspective itself.
    SetWide(false);
    Cam_Init(&cam, 0, 0, 0);
    cam.mode = c.mode;
    SetWide(c.wide);
    Camera_SetKVOWidescreenZoomMode(c.zoom);
    Mtx_t m;
    Cam_Perspective(&cam, &m);
    // Half the field of view in radians: 0.5 * 34.516 degrees is about 0.3012, or 0.2410 with the
    // 0.8 zoom.
    const f32 h = 0.5f * 34.516f * 0.017453292f * c.scale;
    const f32 cot = std::cos(h) / std::sin(h);
    EXPECT_FLOAT_EQ(cam.aspect, c.aspect);
    EXPECT_NEAR(m.m[5], cot, 1e-5);
    EXPECT_NEAR(m.m[0], cot / c.aspect, 1e-5);
    // With near 1 and far 4000, and w = -z from the last row, a point at z = -1 gets depth -1 and
    // one at z = -4000 gets depth 0.
    EXPECT_NEAR(m.m[10], -1.0f / 3999.0f, 1e-9);
    EXPECT_NEAR(m.m[11], -4000.0f / 3999.0f, 1e-6);
    EXPECT_EQ(m.m[14], -1.0f);
    EXPECT_EQ(m.m[15], 0.0f);
  }
}

TEST_F(Camera, CopyWithConvert) {
  Cam src, dst;
  Cam_Init(&src, 0, 0, 0);
  src.mode = CAM_MODE_4;
  src.fov = 50;
  Cam_Init(&dst, 9, 9, 9);
  Cam_CopyWithConvert(&dst, &src);
  // CAM_MODE_4 is taken over as a plain copy in which only the mode becomes CAM_LOOKAT.
  Cam expected = src;
  expected.mode = CAM_LOOKAT;
  EXPECT_EQ(std::memcmp(&dst, &expected, sizeof dst), 0);

  // Another mode: dst keeps its mode and up vector and takes src's view.
  Cam_Init(&src, 0, 0, 0);
  src.distance = 10;
  src.polar = kPi / 2;
  src.fov = 60;
  src.aspect = 0;
  Cam_Init(&dst, 3, 3, 3);
  dst.mode = CAM_LOOKAT;
  dst.up = {0, 0, 1};
  Cam_CopyWithConvert(&dst, &src);
  EXPECT_EQ(dst.mode, u32(CAM_LOOKAT));
  ExpectV(dst.up, 0, 0, 1);
  ExpectV(dst.eye, 0, 0, 10);
  // The new target is one unit ahead of the eye along the view, (0, 0, 10) + (0, 0, -1), not the
  // source's own target at the origin.
  ExpectV(dst.target, 0, 0, 9);
  EXPECT_FLOAT_EQ(dst.fov, 60);
  // An aspect of 0 is raised to a small positive value; the projection divides by the aspect.
  EXPECT_FLOAT_EQ(dst.aspect, 0.0001f);
  ExpectV(src.up, 0, 1, 0);  // the source's matrix was built on the way
}

TEST_F(Camera, GameCameraCopiesAndProjection) {
  CamGame* a = CamGame_New(1, 2, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 128, 0u);
  Mtx_t identity;
  std::memset(&identity, 0, sizeof identity);
  identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1;
  EXPECT_EQ(std::memcmp(&a->projection, &identity, sizeof identity), 0);
  // Marks this projection as different from the identity, so the copies below show where theirs
  // came from.
  a->projection.m[1] = 42;
  CamGame* b = CamGame_New(0, 0, 0);
  ASSERT_NE(b, nullptr);
  CamGame_Copy(b, a);
  EXPECT_EQ(std::memcmp(a, b, sizeof *a), 0);
  // A plain Cam carries no projection, so the 42 that b received from the copy before must give
  // way to the identity.
  CamGame_Copy(b, &a->cam);
  EXPECT_EQ(std::memcmp(&b->projection, &identity, sizeof identity), 0);
  CamGame_CopyWithConvert(b, a);
  EXPECT_EQ(b->projection.m[1], 42);
  CamGame_Delete(a);
  CamGame_Delete(b);
  CamGame_Delete(nullptr);
}

}  // namespace

}  // namespace cam_test
