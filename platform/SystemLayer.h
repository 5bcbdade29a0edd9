// The system layer under the game: frame timing, the logical screen, the
// locked cache and the console services brought up at start-up.
#pragma once
#include "sdk/Types.h"

// ---- Frame timing -------------------------------------------------------------
extern f32 Brashwing_vFPS;        // fixed frame rate; 0 uses the measured step
extern f32 Brashwing_vDelta;      // time step of the current frame in seconds
extern u32 Brashwing_uStartTick;  // time base at the previous time step

// The longest time step a frame takes.
constexpr f32 kBrashwingLongestStep = 0.1f;
// The frame's time step: 1 / Brashwing_vFPS, or the measured time since the
// previous step clamped to kBrashwingLongestStep. Stores it in
// Brashwing_vDelta and returns it.
f32 Brashwing_TimeStep();

// ---- Screen -----------------------------------------------------------------------
extern s32 Brashwing_isWideScreen;
extern s32 Brashwing_isFullScreen;
extern f32 Brashwing_vScreenW, Brashwing_vScreenH;
extern f32 ORTHO_W, ORTHO_H;        // extent of the GL layer's 2D projection
extern f32 ORTHO_SD_W, ORTHO_SD_H;  // standard-definition viewport

void Elmvar_SetScreenWidth(float w);
void Elmvar_SetScreenHeight(float h);
// Start-up's screen: 640 by 480, or 854 by 480 when the console is set to 16:9.
void Brashwing_SetUpScreen();

// ---- Locked cache -------------------------------------------------------------------
// A ring of two locked-cache blocks, each pointing at the other.
struct LCBuffer {
  u32 address;
  LCBuffer* other;
};
enum : u32 { LC_BLOCK_SIZE = 0x1000, LC_BLOCKS = 4 };
extern u32 pLCBuffers[LC_BLOCKS];
extern LCBuffer* gpBuffer1;
extern LCBuffer* gpBuffer2;
extern u8 bIsLCEnabled;
void Brashwing_SetUpLockedCache();

// ---- System layer ----------------------------------------------------------------------
void System_Init(int useCdRom, int, int, const char** argv, int arg4, int arg5);
void System_Update(float dt);
void System_ShutDown();
