// The input record: one per input device, filled once a frame by the
// controller manager and read by the rest of the game.
#pragma once
#include "core/VecTypes.h"
#include "sdk/Types.h"

struct KPADStatus;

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

enum InputType_t : int { INPUT_TYPE_0 = 0, INPUT_TYPE_1 = 1, INPUT_TYPE_2 = 2 };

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
  // Written each frame by the player input from the game's option; read by
  // the aiming code.
  f32 aimDeadZone;
  // Buttons taken while down (Input_Take, and a clear): a menu, the home menu
  // or a state took their press, so they stay out of `held`, `pressed` and
  // `released` until let go.
  u32 consumed;
};

enum : u16 {
  INPUT_FROZEN = 0x01,
  INPUT_RUMBLE_ALLOWED = 0x02,
  INPUT_STICK_X_TO_DIRS = 0x08,
  INPUT_STICK_Y_TO_DIRS = 0x10,
  INPUT_POINTER_VALID = 0x20,
  INPUT_MOTOR_ON = 0x40,
  INPUT_LEFT_HANDED = 0x80,
};

enum : u32 {
  INPUT_HISTORY = 128,      // entries of each acceleration history
  INPUT_MAX_SAMPLES = 16,   // remote samples one update takes
  INPUT_WAVE_RECORDS = 15,  // half-waves one buffer holds
  INPUT_COSINES = 64,       // newest history entries the circle test reads
};

// The four buttons that, held together, leave `held` (and so every word
// made from it) while all four are down; `raw` and `released` still see them.
constexpr u32 INPUT_FOUR_BUTTONS = INPUT_BTN_A | INPUT_BTN_B | INPUT_BTN_PLUS | INPUT_BTN_MINUS;

// A cleared record from the current heap (flags 0x1A), its motion blocks from
// the second bank's heap; null when any of them cannot be had.
Input* Input_New(InputType_t type, int index);
void Input_Delete(Input* input);
// Back to rest; `released`, `raw`, the state, flags (but the motor's) and the
// device type stay. Buttons still down count as consumed until let go.
void Input_Clear(Input* input);
// The buttons given that are down are taken by what their press opened or
// began in (a menu, a state of the game): from the next update they stay out
// of `held`, `pressed`, `repeat` and `released` until let go. `now` takes
// them out of this frame's words too, for the readers still to come in it.
void Input_Take(Input* input, u32 buttons, bool now);
void Input_ClearEdge(Input* input);
// A frame without usable data: only `pressed` goes.
void Input_UpdateEdgeOnly(Input* input);
// The controller manager runs the motor from these.
void Input_Rumble(Input* input, float time, float duty);
// The button and axis update; null pointers leave their fields as they are.
void Input_Update(Input* input, int connected, float dt, float* axes4, char* bytes4, unsigned int buttons,
                  float* analog12, float o0, float o1, float o2, float o3);
// The button update, then the motion update over the remote's samples (none
// when sampleCount is 0), then the device type and the pointer.
void Input_Update(Input* input, int connected, float dt, float* axes4, char* bytes4, unsigned int buttons,
                  float* analog12, float o0, float o1, float o2, float o3, int pointerValid, float pointerX,
                  float pointerY, unsigned short deviceType, float distance, KPADStatus* samples, int sampleCount);

// ---- Gesture analysis of an acceleration history ------------------------------
// Half-waves of one axis (0 x, 1 y, 2 z) into `buffer`; returns how many.
int PopulateWaveData(Input* input, waveData* buffer, int axis, V_t* history);
// +1, -1 or 0: the turning sense of two axes' half-waves, reading at most
// `count` records of each.
int IsClockwise(waveData* a, waveData* b, char count);
// Cosines of the newest entries around their x-y mean; returns the mean radius.
float CalculateXYCosines(V_t* history, float* cosines);
// Gesture rates of `history` (the remote's or the nunchuk's) into `result`.
void Input_ProcessGestureInput(Input* input, V_t* history, V_t& result, float timeScale);

// The keyboard record; nothing fills it.
struct Keyboard {
  f32 repeatInterval;
  u8 flag;
  u8 keys[256];
};
Keyboard* Keyboard_New();
void Keyboard_Delete(Keyboard* keyboard);
