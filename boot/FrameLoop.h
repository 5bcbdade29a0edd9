// The frame loop and its reset, power-off and return-to-menu paths: the
// console's buttons set the flags, and each pass acts on them at fixed points.
#pragma once
#include "sdk/Types.h"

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
// The content manager's wait callback: while a read on the loop's thread waits
// for the drive, each call is one pass that delivers reset and power and acts
// on them, and presents a frame. True (give the read up) once the pass limit
// is reached.
bool Brashwing_DriveWait();
