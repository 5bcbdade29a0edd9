// The game's waits on a script's answer: a function it has called is to call
// a native back (the mission's start lets the loading screen go, its end asks
// for the continue, the save dialogue's tick answers the question). A script
// that never does would hold the game there with nothing said; each wait is
// bounded in game time (the frames' time steps, so a fixed-step run counts it
// the same every time), past which one line names the script, the function
// and the call awaited, and the waiting code decides what the game does then.
// Main thread only.
#pragma once
#include "script/ScriptMgr.h"

// A wait's bound, in seconds of game time: as long as the frame watch gives a
// frame where nothing is to happen meanwhile, longer where a disc may hold
// the game on purpose (a loading screen kept up while the mission loads its
// own, a results screen before the continue).
constexpr f32 kScriptWaitBound = 10.0f;
constexpr f32 kScriptWaitOnPurposeBound = 30.0f;

// One wait: the game time it has lasted, and whether its bound has passed.
struct DScriptWait {
  f64 waited;  // summed finer than a frame's step, so 600 steps of 1/60 make 10 s
  bool passed;
};

// The wait starts again: the question is asked anew.
void ScriptWait_Start(DScriptWait* wait);
// Adds a frame's time to the wait. True once, in the frame in which it passes
// the bound; the caller says what it waited for.
bool ScriptWait_Over(DScriptWait* wait, f32 dt, f32 bound);
// Adds a frame's time to the wait. True once, in the frame in which it passes
// the bound, after one line names the function the game called, the script
// that defines it and the call awaited ("mission:lockloadingscreen(false)"),
// and what the game does now (then).
bool ScriptWait_Passed(DScriptWait* wait, f32 dt, f32 bound, DScriptFunction function, const char* awaited,
                       const char* then);
// As ScriptWait_Passed, for a function the game could not call: the line
// says so and names what kept the call from it (`held`, "the overlay's menu
// ..."), which holds the wait.
bool ScriptWait_PassedUncalled(DScriptWait* wait, f32 dt, f32 bound, DScriptFunction function, const char* awaited,
                               const char* held, const char* then);
// How a line names a script's function: `function "pause_step" of script
// "global/scripts/globals.ds"`, by its identifier where no name is kept.
void ScriptWait_SayFunction(VM::VMObject* function, char* out, size_t size);
