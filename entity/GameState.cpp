#include "entity/GameState.h"

#include "core/LeastForm.h"

int GameState_iLeastFormSaving = 0;

int GameState::isSaving() {
  LEAST_FORM("GameState::isSaving");
  return GameState_iLeastFormSaving;
}
