// The program's boot: start-up, the system layer, the frame loop with its
// reset, power-off and return-to-menu paths, and the boot-layer globals.
#pragma once
#include "sdk/Types.h"

// ---- Frame timing -------------------------------------------------------------
extern f32 Brashwing_vFPS;        // fixed frame rate; 0 uses the measured step
extern f32 Brashwing_vDelta;      // time step of the current frame in seconds
extern u32 Brashwing_uStartTick;  // time base at the previous time step

// The frame's time step: 1 / Brashwing_vFPS, or the measured time since the
// previous step clamped to 0.1 s. Stores it in Brashwing_vDelta and returns it.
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

// ---- Reset, power-off and return to the menu ------------------------------------------
extern s32 gbWiiResetButtonPressed;
extern s32 gbWiiPowerButtonPressed;
extern s32 gbWiiReturnToMenuRequest;
extern s32 gbWiiShutdown;
extern s32 gbWiiDiscResetChecked;
extern s32 gbIsNotInResetPreProcess;
extern s32 gbWiiStartUpDVDErrorHandling;

void Brashwing_SetStartUpDVDErrorHandling(int on);
void ResetCallback();
void PowerCallback();
void ReturnToMenuCallback();

// ---- System layer ----------------------------------------------------------------------
void System_Init(int useCdRom, int, int, const char** argv, int arg4, int arg5);
void System_Update(float dt);
void System_ShutDown();

// ---- Frame loop -------------------------------------------------------------------------
// One frame of game work: time step, debug client, player input, scene, jobs.
void Brashwing_Mainloop();
// One pass of the outer loop.
void Brashwing_Pass(void (*mainloop)());
// Runs passes for ever, or until Brashwing_SetPassLimit's count is reached.
void Brashwing_Run(void (*mainloop)());
// Host runs (--frames N, tests): Brashwing_Run returns after n passes; a
// negative n (the default) runs for ever.
void Brashwing_SetPassLimit(s64 n);
