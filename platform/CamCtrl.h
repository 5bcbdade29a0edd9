// The free camera: moves a game camera from an input record, in the style of
// a mouse (buttons choose move, turn or zoom) or of a first-person pad.
#pragma once
#include "core/Cam.h"
#include "platform/Input.h"

enum : u32 { CAMCTRL_MOUSE = 0, CAMCTRL_FIRST_PERSON = 1 };

// Held-word bits the mouse style reads.
enum : u32 {
  CAMCTRL_MOVE = 0x01000000,  // pan; with CAMCTRL_ZOOM a vertical move
  CAMCTRL_TURN = 0x00800000,
  CAMCTRL_ZOOM = 0x00400000,
};

struct CamCtrl {
  u32 type;
  CamGame* cam;
  Input* input;
};

// From the current heap, mouse style; null when memory is short.
CamCtrl* CamCtrl_New(CamGame* cam, Input* input);
void CamCtrl_Delete(CamCtrl* ctrl);
void CamCtrl_SetType(CamCtrl* ctrl, unsigned int type);
// Nothing moves without a camera or an input.
void CamCtrl_Update(CamCtrl* ctrl, float dt);
