/*
 * Turns a camera record into a world matrix and a projection matrix. Cam_Mtx first lets
 * Cam_CalcEye place the eye for the orbit modes, then takes the axes from the orientation or
 * builds them from eye and target in LookAt. These calls also write to the record: the eye, the up
 * vector, the aspect and, for look-at cameras, the orbit values, so it carries state from one call
 * to the next. The CamGame functions wrap the same steps around a camera with a stored projection.
 */
#include "core/Cam.h"

#include <cmath>
#include <cstring>

#include "core/Matrix.h"
#include "core/Mem.h"
#include "core/Vector.h"
#include "sdk/sc/SC.h"

u8 sbDoWidescreenZoom = 0;

namespace {

constexpr f32 kDegToRad = 0.017453292f;
constexpr f32 kWide = 16.0f / 9.0f;
constexpr f32 kStandard = 4.0f / 3.0f;

bool IsWideScreen() { return SCGetAspectRatio() == SC_ASPECT_RATIO_16x9; }

void SetRow(Mtx_t* m, int row, const V_t& v, f32 w) {
  m->m[4 * row + 0] = v.x;
  m->m[4 * row + 1] = v.y;
  m->m[4 * row + 2] = v.z;
  m->m[4 * row + 3] = w;
}

// The up vector turned by the roll about the viewing axis z (Rodrigues).
V_t RolledUp(const V_t& up, const V_t& z, f32 roll) {
  const f32 c = std::cos(roll), s = std::sin(roll);
  V_t zxu;
  V_Cross(&zxu, &z, &up);
  const f32 along = V_Dot(&z, &up) * (1.0f - c);
  V_t r = {up.x * c + z.x * along + zxu.x * s, up.y * c + z.y * along + zxu.y * s, up.z * c + z.z * along + zxu.z * s};
  V_Norm(&r);
  return r;
}

void LookAt(Cam* cam, Mtx_t* m) {
  V_t z;
  V_Sub(&z, &cam->eye, &cam->target);
  const f32 dist = V_Norm(&z);
  V_t up = {0.0f, 1.0f, 0.0f};
  // Within about 8 degrees of the vertical the cross product with world up shrinks towards zero,
  // so the stored up vector gives the sideways direction instead.
  if (std::fabs(z.y) > 0.99f) up = cam->up;
  up = RolledUp(up, z, cam->roll);
  V_t x, y;
  V_Cross(&x, &up, &z);
  V_Norm(&x);
  V_Cross(&y, &z, &x);
  V_Norm(&y);
  cam->up = y;
  SetRow(m, 0, x, 0.0f);
  SetRow(m, 1, y, 0.0f);
  SetRow(m, 2, z, 0.0f);
  SetRow(m, 3, cam->eye, 1.0f);
  if (cam->mode == CAM_LOOKAT) {
    cam->distance = dist;
    // The axis is negated to measure from eye to target: a camera looking along +z gets azimuth 0.
    cam->azimuth = std::atan2(-z.x, -z.z);
    cam->polar = std::atan2(0.5f * (y.x + y.z), y.y);
  }
}

}  // namespace

void Cam_Init(Cam* cam, float x, float y, float z) {
  std::memset(cam, 0, sizeof *cam);
  cam->mode = CAM_ORBIT;
  cam->target = {x, y, z};
  cam->distance = 1000.0f;
  cam->near = 1.0f;
  cam->far = 4000.0f;
  cam->fov = 34.516f;
  cam->aspect = IsWideScreen() ? kWide : kStandard;
  Cam_CalcEye(cam);
}

void Cam_CalcEye(Cam* cam) {
  const f32 st = std::sin(cam->polar), ct = std::cos(cam->polar);
  const f32 sp = std::sin(cam->azimuth), cp = std::cos(cam->azimuth);
  if (cam->mode == CAM_ORBIT) {
    V_Add(&cam->eye, &cam->target, cam->distance * st * sp, cam->distance * ct, cam->distance * st * cp);
  } else if (cam->mode == CAM_CLOSE_ORBIT) {
    V_Add(&cam->eye, &cam->target, -0.2f * st * cp, -0.2f * ct, -0.2f * st * sp);
  }
}

void Cam_Mtx(Cam* cam, Mtx_t* m) {
  Cam_CalcEye(cam);
  if (cam->mode == CAM_ORIENTATION) {
    Mtx_QV(m, &cam->orientation, &cam->eye);
    // Returns before LookAt, so in this mode the stored up vector stays as it was.
    return;
  }
  LookAt(cam, m);
}

void Cam_Perspective(Cam* cam, Mtx_t* m) {
  f32 h = 0.5f * cam->fov * kDegToRad;
  if (IsWideScreen() && cam->mode != CAM_MODE_5) {
    cam->aspect = kWide;
    // Applies to the half angle: the default 34.516 degrees becomes about 27.6 in full.
    if (sbDoWidescreenZoom) h *= 0.8f;
  }
  const f32 cot = std::cos(h) / std::sin(h);
  const f32 depth = cam->far - cam->near;
  std::memset(m, 0, sizeof *m);
  m->m[0] = cot / cam->aspect;
  m->m[5] = cot;
  // With w = -z, this term and the next map the near plane to -1 and the far plane to 0; near and
  // far must differ.
  m->m[10] = -cam->near / depth;
  m->m[11] = -(cam->far * cam->near) / depth;
  m->m[14] = -1.0f;
}

void Cam_CopyWithConvert(Cam* dst, const Cam* src) {
  if (dst->mode == src->mode) {
    std::memcpy(dst, src, sizeof *dst);
    return;
  }
  if (src->mode == CAM_MODE_4) {
    std::memcpy(dst, src, sizeof *dst);
    dst->mode = CAM_LOOKAT;
    return;
  }
  // Building the source's matrix refreshes its up vector and look-at
  // parameters, as every use of a camera's matrix does.
  Cam* view = const_cast<Cam*>(src);
  Mtx_t m;
  Cam_Mtx(view, &m);
  dst->eye = {m.m[12], m.m[13], m.m[14]};
  // One unit ahead of the eye, since the matrix's third row points backwards; the orbit distance
  // is copied separately below.
  dst->target = {m.m[12] - m.m[8], m.m[13] - m.m[9], m.m[14] - m.m[10]};
  dst->orientation = {0.0f, 0.0f, 0.0f, 0.0f};
  dst->roll = src->roll;
  dst->distance = src->distance;
  dst->azimuth = src->azimuth;
  dst->polar = src->polar;
  dst->near = src->near;
  dst->far = src->far;
  dst->fov = src->fov;
  // Cam_Perspective divides by the aspect, so it must not be 0.
  dst->aspect = src->aspect > 0.0f ? src->aspect : 0.0001f;
}

void Camera_SetKVOWidescreenZoomMode(bool on) { sbDoWidescreenZoom = on ? 1 : 0; }

CamGame* CamGame_New(float x, float y, float z) {
  // The alignment is passed as an exponent of two: 7 gives 128.
  CamGame* cam = static_cast<CamGame*>(_Mem_AllocAlign(sizeof(CamGame), 7));
  if (cam) CamGame_Init(cam, x, y, z);
  return cam;
}

void CamGame_Init(CamGame* cam, float x, float y, float z) {
  std::memset(cam->pad, 0, sizeof cam->pad);
  Cam_Init(&cam->cam, x, y, z);
  Mtx_Identity(&cam->projection);
}

void CamGame_Delete(CamGame* cam) {
  if (cam) Mem_Free(cam);
}

void CamGame_Copy(CamGame* dst, const CamGame* src) { std::memcpy(dst, src, sizeof *dst); }

void CamGame_Copy(CamGame* dst, const Cam* src) {
  std::memcpy(&dst->cam, src, sizeof dst->cam);
  Mtx_Identity(&dst->projection);
}

void CamGame_CopyWithConvert(CamGame* dst, const CamGame* src) {
  Cam_CopyWithConvert(&dst->cam, &src->cam);
  dst->projection = src->projection;
}

void CamGame_Mtx(CamGame* cam, Mtx_t* m) { Cam_Mtx(&cam->cam, m); }
void CamGame_Perspective(CamGame* cam, Mtx_t* m) { Cam_Perspective(&cam->cam, m); }
