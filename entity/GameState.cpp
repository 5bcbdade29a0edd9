#include "entity/GameState.h"

#include "core/LeastForm.h"
#include "data/DB.h"
#include "sdk/sc/SC.h"

int GameState_iLeastFormSaving = 0;

namespace {

bool gCreated = false;
TextLanguage_t gLanguage = TEXT_ENGLISH;

TextLanguage_t ConsoleLanguage() {
  switch (SCGetLanguage()) {
    case SC_LANG_GERMAN:
      return TEXT_GERMAN;
    case SC_LANG_FRENCH:
      return TEXT_FRENCH;
    case SC_LANG_SPANISH:
      return TEXT_SPANISH;
    case SC_LANG_ITALIAN:
      return TEXT_ITALIAN;
    case SC_LANG_DUTCH:
      return TEXT_DUTCH;
    default:
      return TEXT_ENGLISH;
  }
}

}  // namespace

// Options and saves are not kept yet: the state holds only the language.
void GameState::Create(SystemCnf*, int, const char*, int) {
  LEAST_FORM("GameState::Create");
  if (gCreated) return;
  gCreated = true;
  gLanguage = ConsoleLanguage();
}

void GameState::Destroy() {
  LEAST_FORM("GameState::Destroy");
  gCreated = false;
}

TextLanguage_t GameState::Language() { return gLanguage; }

void GameState::LanguageSet(TextLanguage_t language) {
  gLanguage = language;
  DB_SetLanguage(language);
}

int GameState::isSaving() {
  LEAST_FORM("GameState::isSaving");
  return GameState_iLeastFormSaving;
}
