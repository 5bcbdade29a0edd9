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

// The game state's save slots (from 0), profiles and options, which the
// script methods read and set; handed down as the record above is, with the
// same rule for an entry left unset.
struct OverlayGameState {
  int (*numSaveHeaders)();
  int (*isSaveUsed)(unsigned int slot);
  int (*getSaveGameName)(unsigned int slot);
  unsigned short* (*getSaveNameString)(int slot);
  int (*getSaveDescID)(int slot);
  unsigned short* (*getDefaultSaveString)();
  void (*setDefaultSaveDescription)(int id);
  void (*setCurrentSaveIndex)(int slot);
  void (*flushGame)();
  void (*flushMission)();
  void (*flushOptions)();
  void (*flushHeader)(unsigned int slot);
  void (*setProfile)(const unsigned short* name, int slot);
  int (*commitGame)(int second);
  void (*commitOptions)();
  int (*mcSave)(unsigned int slot, int flag);
  void (*deleteProfile)(int slot);
  int (*mcDeleteTable)();
  unsigned int (*isVibrationOn)();
  void (*vibrationSet)(int on, int rumbleNow);
  float (*volumeBgm)();
  void (*volumeBgmSet)(float volume);
  float (*volumeSfx)();
  void (*volumeSfxSet)(float volume);
  float (*volumeVo)();
  void (*volumeVoSet)(float volume);
  int (*audioOutput)();
  void (*audioOutputSet)(int output);
  int (*isSubtitlesDisplayed)();
  void (*displaySubtitlesSet)(int on);
  void (*controllerDefaultsRestore)();
  void (*audioDefaultsRestore)();
  unsigned int (*isPitchInverted)();
  void (*pitchInvertedSet)(int on);
  unsigned int (*isYawInverted)();
  void (*yawInvertedSet)(int on);
  int (*language)();
  void (*languageSet)(int language);
  void (*setStringLoadedCB)(VM::VMObject* function);
};

// Copies the record; null unsets every entry.
void OverlayServices_Set(const OverlayServices* services);
void OverlayServices_SetGameState(const OverlayGameState* gameState);
// The record in force (every entry null when unset).
const OverlayServices& OverlayServices_Get();
const OverlayGameState& OverlayServices_GameState();
