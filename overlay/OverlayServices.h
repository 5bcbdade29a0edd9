// What the overlay's states ask of the game above them: a player's script
// input table, whether the city is loaded, and the game state's memory-card
// requests. The game hands its answers down as one record before the overlay
// runs (boot/ does, from game/GameOverlayServices.h). An entry left unset
// does nothing and answers 0 (null for the input table), so a request is
// never queued and the game state is never idle.
#pragma once
#include "platform/Input.h"
#include "script/VM.h"

struct OverlayServices {
  // The script table of the input record; null when it has none.
  VM::VMObject* (*scriptInput)(const Input* input);
  int (*cityLoaded)();

  // The game state: each request answers 1 when it was queued.
  int (*mcStatusLoading)();
  int (*mcStatusNewGame)();
  int (*mcLoadGlobal)(int flag);
  int (*mcSaveTable)();
  int (*mcLoadTable)(int flag);
  int (*mcLoadTableNoMsg)(int count);
  int (*mcBootCheck)();
  void (*cancelGlobal)();
  int (*isIdle)();
  int (*isSaveStatusOK)();
  void (*setDefaultSaveString)(const unsigned short* name);
  void (*setTableSaveGameName)(const char* name);
  void (*setLoadFileName)(int count, int index, const char* name);
  // Whether a table file may carry the name; a name it refuses never
  // reaches the game state.
  int (*tableNameAccepted)(const char* name);
};

// Copies the record; null unsets every entry.
void OverlayServices_Set(const OverlayServices* services);
// The record in force (every entry null when unset).
const OverlayServices& OverlayServices_Get();
