// The camera record of the core library and the game's camera with its stored
// projection. A camera looks along minus the z axis of its world matrix.
#pragma once
#include <cstddef>

#include "core/VecTypes.h"
#include "sdk/Types.h"

enum CamMode : u32 {
  CAM_ORBIT = 0,        // eye from target, distance, azimuth and polar angle
  CAM_CLOSE_ORBIT = 1,  // eye a fixed 0.2 from the target
  CAM_LOOKAT = 2,       // eye and target as set; the orbit parameters follow them
  CAM_ORIENTATION = 3,  // eye as set, axes from the orientation
  CAM_MODE_4 = 4,       // converts into CAM_LOOKAT when copied
  CAM_MODE_5 = 5,       // keeps its own aspect and lens whatever the screen
};

struct Cam {
  u32 mode;
  V_t target;
  V_t eye;
  V_t up;  // used when looking straight up or down; every look-at rewrites it
  Q_t orientation;
  f32 roll;      // radians about the viewing axis
  f32 distance;  // orbit distance
  f32 azimuth;   // radians about the vertical axis
  f32 polar;     // radians from +y
  f32 near;
  f32 far;
  f32 fov;     // vertical, in degrees
  f32 aspect;  // width / height
  u32 spare[7];
};
static_assert(sizeof(Cam) == 116);
static_assert(offsetof(Cam, roll) == 56 && offsetof(Cam, aspect) == 84);

struct CamGame {
  Cam cam;
  u8 pad[12];
  Mtx_t projection;
};
static_assert(sizeof(CamGame) == 192 && offsetof(CamGame, projection) == 128);

extern u8 sbDoWidescreenZoom;

void Cam_Init(Cam* cam, float x, float y, float z);
// The eye from the orbit parameters (orbit modes only).
void Cam_CalcEye(Cam* cam);
// Rows: the camera's axes, then (eye, 1). Rewrites the stored up vector and,
// in CAM_LOOKAT, the orbit parameters.
void Cam_Mtx(Cam* cam, Mtx_t* m);
// The graphics processor's perspective layout; on a wide screen (outside
// CAM_MODE_5) the camera's aspect becomes 16:9 and the zoom narrows the lens.
void Cam_Perspective(Cam* cam, Mtx_t* m);
// dst takes src's view and lens, keeping its own mode and up vector; equal
// modes copy everything, and a CAM_MODE_4 source copies into CAM_LOOKAT. The
// source's stored up vector and look-at parameters are refreshed on the way,
// as its world matrix is built.
void Cam_CopyWithConvert(Cam* dst, const Cam* src);
void Camera_SetKVOWidescreenZoomMode(bool on);

// 192 bytes aligned to 128 from the current heap; null when memory is short.
CamGame* CamGame_New(float x, float y, float z);
void CamGame_Init(CamGame* cam, float x, float y, float z);
void CamGame_Delete(CamGame* cam);
void CamGame_Copy(CamGame* dst, const CamGame* src);
// The camera part; the projection becomes the identity.
void CamGame_Copy(CamGame* dst, const Cam* src);
void CamGame_CopyWithConvert(CamGame* dst, const CamGame* src);
void CamGame_Mtx(CamGame* cam, Mtx_t* m);
void CamGame_Perspective(CamGame* cam, Mtx_t* m);
