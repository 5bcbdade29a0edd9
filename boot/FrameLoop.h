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
// One pass of the outer loop. Reset, power and the return to the console's
// menu first wait, the screen black, for a save the game asked for or owes,
// 5 s at most (a line says so if it runs out). Power then blacks the screen
// and stops the audio, and ends the run after the pass.
void Brashwing_Pass(void (*mainloop)());
// Runs passes until power ends the run or Brashwing_SetPassLimit's count is
// reached; on the console only power does.
void Brashwing_Run(void (*mainloop)());
// True once power has ended the run: the game is taken down, then
// Brashwing_ShutDown switches the console off.
bool Brashwing_PoweredOff();
// Switches the console off (the program ends with the shut-down's status).
[[noreturn]] void Brashwing_ShutDown();
// Host runs (--frames N, tests): Brashwing_Run returns after n passes; a
// negative n (the default) runs for ever.
void Brashwing_SetPassLimit(s64 n);
// Tests: no button pressed, no exit pending or waiting for a save, the game
// run.
void Brashwing_ClearButtons();
// The content manager's wait callback: while a read on the loop's thread waits
// for the drive, each call is one pass that delivers reset and power and acts
// on them, and presents a frame. True (give the read up) once the run ends:
// its pass limit reached, or power.
bool Brashwing_DriveWait();
