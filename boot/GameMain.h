// The game's side of the program's entry: the only call from host/ into game
// code, made once the options are parsed and the console layer configured.
#pragma once

// Brings the game up and runs the frame loop; returns only from a host run
// with a frame budget.
int Game_Main();
