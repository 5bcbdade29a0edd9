/*
 * Turns an input record into movement of a game camera. CamCtrl_Update picks the style by type;
 * both styles put the camera in orbit mode, shift its target and change its two angles. Sideways
 * and forward movement follows the camera's axes laid flat, so the target's height changes only
 * through the mouse style's move and zoom held together. The controller borrows its camera and
 * input: deleting it frees neither.
 */
#include "platform/CamCtrl.h"

#include <algorithm>
#include <numbers>

#include "core/Mem.h"
#include "core/Vector.h"

namespace {

constexpr f32 kTwoPi = 2.0f * std::numbers::pi_v<f32>;

// The camera's x and z axes of this frame, flattened to the horizontal.
void GroundAxes(Cam* cam, V_t* right, V_t* forward) {
  Mtx_t m;
  Cam_Mtx(cam, &m);
  *right = {m.m[0], 0.0f, m.m[2]};
  *forward = {m.m[8], 0.0f, m.m[10]};
  // Dropping y shortens a tilted axis; without this the pan would slow down as the camera looks
  // more steeply down.
  V_Norm(right);
  V_Norm(forward);
}

V_t Blend(const V_t& a, f32 sa, const V_t& b, f32 sb) {
  return {a.x * sa + b.x * sb, a.y * sa + b.y * sb, a.z * sa + b.z * sb};
}

void MouseUpdate(Cam* cam, const Input* in, f32 dt) {
  V_t v = {0.0f, 0.0f, 0.0f};
  f32 dAzimuth = 0.0f, dPolar = 0.0f, dDistance = 0.0f;
  const u32 held = in->held;
  const f32 dx = in->axes[0].change, dy = in->axes[1].change;
  // The pair is tested first, since either bit alone would match a later branch.
  if ((held & CAMCTRL_MOVE) && (held & CAMCTRL_ZOOM)) {
    v.y = 3.0f * 0.04f * dy * cam->distance;
  } else if (held & CAMCTRL_TURN) {
    dAzimuth = 5.0f * 0.15f * dx;
    dPolar = 5.0f * 0.15f * -dy;
  } else if (held & CAMCTRL_ZOOM) {
    dDistance = 5.0f * 2.0f * -dy;
  } else if (held & CAMCTRL_MOVE) {
    V_t right, forward;
    GroundAxes(cam, &right, &forward);
    const V_t pan = Blend(right, dx, forward, -dy);
    // Pan speed grows with distance: a camera 10 units away moves its target twice as far as one
    // at 5.
    V_Scale(&v, &pan, 3.0f * 0.04f * cam->distance);
  }
  cam->mode = CAM_ORBIT;
  // Steps under 0.02 s count as 0.02 s, so from 50 frames a second upwards the factor stays the
  // same.
  const f32 t = std::max(dt, 0.02f);
  V_t step;
  V_Scale(&step, &v, 5.0f * t);
  V_Sum(&cam->target, &cam->target, &step);
  cam->azimuth += 2.0f * dAzimuth * t;
  cam->distance += 2.0f * dDistance * t;
  cam->polar += 2.0f * dPolar * t;
  // One turn is added or taken off, which is enough while a single update turns by less than that:
  // 6.30 becomes about 0.017.
  if (cam->azimuth > kTwoPi) {
    cam->azimuth -= kTwoPi;
  } else if (cam->azimuth < 0.0f) {
    cam->azimuth += kTwoPi;
  }
}

void FirstPersonUpdate(Cam* cam, const Input* in, f32 dt) {
  V_t right, forward;
  GroundAxes(cam, &right, &forward);
  const V_t v = Blend(right, 0.1f * in->axes[0].current, forward, 0.1f * in->axes[1].current);
  cam->mode = CAM_ORBIT;
  // With the target almost at the eye, orbiting it looks like turning the head on the spot.
  cam->distance = 0.1f;
  V_t step;
  V_Scale(&step, &v, dt);
  V_Sum(&cam->target, &cam->target, &step);
  cam->azimuth += 2.0f * -in->axes[2].current * dt;
  cam->polar += 2.0f * -in->axes[3].current * dt;
}

}  // namespace

CamCtrl* CamCtrl_New(CamGame* cam, Input* input) {
  CamCtrl* ctrl = static_cast<CamCtrl*>(_Mem_Alloc(sizeof(CamCtrl)));
  if (ctrl) *ctrl = {CAMCTRL_MOUSE, cam, input};
  return ctrl;
}

void CamCtrl_Delete(CamCtrl* ctrl) {
  if (ctrl) Mem_Free(ctrl);
}

void CamCtrl_SetType(CamCtrl* ctrl, unsigned int type) { ctrl->type = type; }

void CamCtrl_Update(CamCtrl* ctrl, float dt) {
  if (!ctrl || !ctrl->cam || !ctrl->input) return;
  // Any type other than CAMCTRL_FIRST_PERSON runs the mouse style.
  if (ctrl->type == CAMCTRL_FIRST_PERSON) {
    FirstPersonUpdate(&ctrl->cam->cam, ctrl->input, dt);
  } else {
    MouseUpdate(&ctrl->cam->cam, ctrl->input, dt);
  }
}
