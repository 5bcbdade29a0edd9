// The input record: one per input device, filled once a frame by the
// controller manager and read by the rest of the game.
#pragma once
#include "core/VecTypes.h"
#include "sdk/Types.h"

// Program button bits; every button word of an Input uses them.
enum : u32 {
  INPUT_DIR_LEFT = 0x80000000,
  INPUT_DIR_UP = 0x40000000,
  INPUT_DIR_RIGHT = 0x20000000,
  INPUT_DIR_DOWN = 0x10000000,
  INPUT_BTN_ONE = 0x08000000,
  INPUT_BTN_TWO = 0x04000000,
  INPUT_BTN_B = 0x00200000,
  INPUT_BTN_Z = 0x00100000,
  INPUT_BTN_A = 0x00080000,
  INPUT_BTN_C = 0x00040000,
  INPUT_BTN_PLUS = 0x00008000,
  INPUT_BTN_MINUS = 0x00001000,
  INPUT_HOME = 0x00000400,
};

enum InputType_t { INPUT_TYPE_0 = 0, INPUT_TYPE_1 = 1, INPUT_TYPE_2 = 2 };

struct InputAxis {
  f32 previous;
  f32 current;
  f32 change;  // current - previous
};

struct waveData {
  f32 first;
  f32 second;
  u16 firstIndex;
  u16 secondIndex;
};

struct Input {
  s32 state;  // the connected flag after a full update
  u16 flags;
  s16 index;  // channel 0-3; 4 for the extra input
  f32 repeatInterval;
  f32 repeatTimer;
  u32 rawPrev;
  u32 held;
  u32 pressed;
  u32 repeat;
  u32 pressedRecent;
  u32 released;
  u32 raw;
  f32 analog[12];
  InputAxis axes[4];
  u8 extraBytes[4];
  u32 pressedRingIndex;
  u32 pressedRing[6];
  f32 orientation[4];
  f32 orientationPrev[4];
  f32 rumbleTime;
  f32 rumbleDuty;
  f32 spare[2];
  f32 motorTimer;
  u16 sampleCount;
  u16 deviceType;
  f32 pointerX, pointerY;
  V_t* accel;          // [3]
  V_t* accelFiltered;  // [5]
  V_t accelDelta;
  f32* accelDeviation;  // [3]
  V_t* nunchukAccel;    // [3]
  V_t nunchukAccelDelta;
  f32* nunchukDeviation;  // [3]
  f32* verticalSamples;   // [16]
  f32 pointerDistance;
  V_t gesture;
  f32 meanAccelX, meanAccelY;
  V_t nunchukGesture;
  V_t* samples;              // [16]
  V_t* accelHistory;         // [128]
  V_t* nunchukAccelHistory;  // [128]
  waveData* waves[6];        // [15] each
};

enum : u16 {
  INPUT_FROZEN = 0x01,
  INPUT_RUMBLE_ALLOWED = 0x02,
  INPUT_STICK_X_TO_DIRS = 0x08,
  INPUT_STICK_Y_TO_DIRS = 0x10,
  INPUT_POINTER_VALID = 0x20,
  INPUT_MOTOR_ON = 0x40,
};

// A cleared record from the current heap (flags 0x1A); null when short.
Input* Input_New(InputType_t type, int index);
void Input_Delete(Input* input);
void Input_Clear(Input* input);
