// The game state: the player's progress, the options and the save requests.
#pragma once
#include "platform/SystemCnf.h"

class PersistenceMgr;

// The language of the string files: the index of a string manager slot.
enum TextLanguage_t : int {
  TEXT_ENGLISH = 0,
  TEXT_GERMAN = 1,
  TEXT_SPANISH = 2,
  TEXT_FRENCH = 3,
  TEXT_ITALIAN = 4,
  TEXT_DUTCH = 5,
};

class GameState {
 public:
  // The sound output the options choose.
  enum AudioOutput_t : int { AUDIO_MONO = 0, AUDIO_STEREO = 1, AUDIO_SURROUND = 2 };

  static void Create(SystemCnf* cnf, int slots, const char* title, int maxSaves);
  static void Destroy();
  // The live options' language: the console's, until the player chooses.
  static TextLanguage_t Language();
  // Stores the language and queues its string file.
  static void LanguageSet(TextLanguage_t language);
  // 0 when no instance exists, else whether a save file is being written.
  static int isSaving();

  // The stores of per-mission and whole-game object state; null when no
  // instance exists.
  static PersistenceMgr* GetMissionPersistence();
  static PersistenceMgr* GetGamePersistence();
  // Mixed into the keys of global-save containers.
  static void SetGlobalSaveID(int id);
  static int GetGlobalSaveID();
};

// Until the save game is built, what isSaving answers (tests set it).
extern int GameState_iLeastFormSaving;
