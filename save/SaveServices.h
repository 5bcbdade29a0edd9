// What the saved game asks of the layers above it: the script input table of
// a remote's input, and the console menu the player leaves for from the data
// management screen. The composition root hands the record down as the game's
// root job comes up. Each entry's initialiser is its unset answer
// (core/Services.h).
#pragma once
#include "core/Services.h"
#include "script/VM.h"

struct Input;

struct SaveServices {
  // The script table of the input record; null when it has none.
  VM::VMObject* (*scriptInput)(const Input* input) = Services_Unset;
  // The player leaves for the console's data management.
  void (*returnToMenu)() = Services_Unset;
};

// Copies the record; null unsets every entry.
void SaveServices_Set(const SaveServices* services);
// The record in force.
const SaveServices& SaveServices_Get();
