// What the overlay's states ask of the game above them: a player's script
// input table, whether the city is loaded, and the game state's memory-card
// requests. The game hands its answers down as one record before the overlay
// runs (boot/ does, from game/GameOverlayServices.h). Each entry's initialiser
// is its unset answer (core/Services.h): most do nothing and answer 0 (null
// for the input table), so a request is never queued and the game state is
// never idle.
#pragma once
#include "core/Services.h"
#include "platform/Input.h"
#include "script/VM.h"

struct OverlayServices {
  // The script table of the input record; null when it has none.
  VM::VMObject* (*scriptInput)(const Input* input) = Services_Unset;
  int (*cityLoaded)() = Services_Unset;
  // A menu opens with the frame's press: the game takes it, but HOME's, out
  // of the remotes and their script tables, so the menu's first step does
  // not take it for a choice and nothing else in the frame acts on it.
  void (*takePress)() = Services_Unset;

  // The game state: each request answers 1 when it was queued.
  int (*mcStatusLoading)() = Services_Unset;
  int (*mcStatusNewGame)() = Services_Unset;
  int (*mcLoadGlobal)(int flag) = Services_Unset;
  int (*mcSaveTable)() = Services_Unset;
  int (*mcLoadTable)(int flag) = Services_Unset;
  int (*mcLoadTableNoMsg)(int count) = Services_Unset;
  int (*mcBootCheck)() = Services_Unset;
  void (*cancelGlobal)() = Services_Unset;
  int (*isIdle)() = Services_Unset;
  int (*isSaveStatusOK)() = Services_Unset;
  void (*setDefaultSaveString)(const unsigned short* name) = Services_Unset;
  void (*setTableSaveGameName)(const char* name) = Services_Unset;
  void (*setLoadFileName)(int count, int index, const char* name) = Services_Unset;
  // Whether a table file may carry the name; a name it refuses never
  // reaches the game state.
  int (*tableNameAccepted)(const char* name) = Services_Unset;
};

// The game state's save slots (from 0), profiles and options, which the
// script methods read and set; handed down as the record above is. The
// overlay's screen reads its subtitle switch and voice volume here too: unset,
// subtitles show and the voice plays at full volume.
struct OverlayGameState {
  int (*numSaveHeaders)() = Services_Unset;
  int (*isSaveUsed)(unsigned int slot) = Services_Unset;
  int (*getSaveGameName)(unsigned int slot) = Services_Unset;
  unsigned short* (*getSaveNameString)(int slot) = Services_Unset;
  int (*getSaveDescID)(int slot) = Services_Unset;
  unsigned short* (*getDefaultSaveString)() = Services_Unset;
  void (*setDefaultSaveDescription)(int id) = Services_Unset;
  void (*setCurrentSaveIndex)(int slot) = Services_Unset;
  void (*flushGame)() = Services_Unset;
  void (*flushMission)() = Services_Unset;
  void (*flushOptions)() = Services_Unset;
  void (*flushHeader)(unsigned int slot) = Services_Unset;
  void (*setProfile)(const unsigned short* name, int slot) = Services_Unset;
  int (*commitGame)(int second) = Services_Unset;
  void (*commitOptions)() = Services_Unset;
  int (*mcSave)(unsigned int slot, int flag) = Services_Unset;
  int (*deleteProfile)(int slot) = Services_Unset;
  int (*mcDeleteTable)() = Services_Unset;
  unsigned int (*isVibrationOn)() = Services_Unset;
  void (*vibrationSet)(int on, int rumbleNow) = Services_Unset;
  float (*volumeBgm)() = Services_Unset;
  void (*volumeBgmSet)(float volume) = Services_Unset;
  float (*volumeSfx)() = Services_Unset;
  void (*volumeSfxSet)(float volume) = Services_Unset;
  float (*volumeVo)() = Services_Answer<1>;
  void (*volumeVoSet)(float volume) = Services_Unset;
  int (*audioOutput)() = Services_Unset;
  void (*audioOutputSet)(int output) = Services_Unset;
  int (*isSubtitlesDisplayed)() = Services_Answer<1>;
  void (*displaySubtitlesSet)(int on) = Services_Unset;
  void (*controllerDefaultsRestore)() = Services_Unset;
  void (*audioDefaultsRestore)() = Services_Unset;
  unsigned int (*isPitchInverted)() = Services_Unset;
  void (*pitchInvertedSet)(int on) = Services_Unset;
  unsigned int (*isYawInverted)() = Services_Unset;
  void (*yawInvertedSet)(int on) = Services_Unset;
  int (*language)() = Services_Unset;
  void (*languageSet)(int language) = Services_Unset;
  void (*setStringLoadedCB)(VM::VMObject* function) = Services_Unset;
};

// Copies the record; null unsets every entry.
void OverlayServices_Set(const OverlayServices* services);
void OverlayServices_SetGameState(const OverlayGameState* gameState);
// The record in force.
const OverlayServices& OverlayServices_Get();
const OverlayGameState& OverlayServices_GameState();
