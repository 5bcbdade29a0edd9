// The remotes' sample library: reads each remote's samples with the pointer,
// the horizon and the distance worked out, and sets how they are smoothed.
#pragma once
#include "sdk/Types.h"
#include "sdk/wpad/WPAD.h"

struct KPADVec2 {
  f32 x, y;
};
struct KPADVec3 {
  f32 x, y, z;
};

// Remote buttons of the held word.
enum : u32 {
  KPAD_BUTTON_LEFT = 0x0001,
  KPAD_BUTTON_RIGHT = 0x0002,
  KPAD_BUTTON_DOWN = 0x0004,
  KPAD_BUTTON_UP = 0x0008,
  KPAD_BUTTON_PLUS = 0x0010,
  KPAD_BUTTON_2 = 0x0100,
  KPAD_BUTTON_1 = 0x0200,
  KPAD_BUTTON_B = 0x0400,
  KPAD_BUTTON_A = 0x0800,
  KPAD_BUTTON_MINUS = 0x1000,
  KPAD_BUTTON_HOME = 0x8000,
};
// Nunchuk buttons of the extension's held word.
enum : u32 { KPAD_NUNCHUK_Z = 0x2000, KPAD_NUNCHUK_C = 0x4000 };

// One sample of one remote. Accelerations are in g; the pointer is in
// -1..1 across and down the screen; the horizon is the unit vector of the
// remote's roll; the distance is in metres from the sensor bar.
struct KPADStatus {
  u32 held;
  KPADVec3 acc;
  KPADVec2 pos;
  KPADVec2 horizon;
  f32 dist;
  KPADVec2 accVertical;
  KPADVec3 exAcc;    // the nunchuk's acceleration
  KPADVec2 exStick;  // the nunchuk's stick, -1..1
  u32 exHeld;        // the nunchuk's buttons
  u8 devType;        // WPAD_DEV_*
  s8 err;            // WPAD_ERR_* of this sample
  s8 pointerValid;   // positive while the pointer sees the sensor bar
  u8 unused;
};
static_assert(sizeof(KPADStatus) == 72);

void KPADInit();
// Forgets the smoothing history of every channel.
void KPADReset();
// Smoothing of the pointer, horizon, distance and acceleration: a change
// within the play radius is ignored; a larger one moves the value by the
// sensitivity (1: all the way) toward the new one.
void KPADSetPosParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetHoriParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetDistParam(s32 channel, f32 playRadius, f32 sensitivity);
void KPADSetAccParam(s32 channel, f32 playRadius, f32 sensitivity);
// Metres between the sensor bar's two emitters.
void KPADSetObjInterval(f32 interval);
void KPADSetConnectCallback(s32 channel, WPADConnectCallback callback);
// Copies up to `max` samples of this frame, newest first; returns how many.
s32 KPADRead(s32 channel, KPADStatus* buffer, u32 max);
void KPADEnableDPD(s32 channel);
void KPADDisableDPD(s32 channel);
