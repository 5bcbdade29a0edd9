/*
 * Keeps the language, the global save id and two persistence stores in file-scope variables that
 * the static methods read and write. Create builds the stores on a heap of their own, and Destroy
 * tears both down so that Create can run again. Outside that span the store getters return null.
 */
#include "entity/GameState.h"

#include "core/LeastForm.h"
#include "data/DB.h"
#include "entity/GameOptions.h"
#include "entity/PersistenceMgr.h"

int GameState_iLeastFormSaving = 0;

namespace {

bool gCreated = false;
TextLanguage_t gLanguage = TEXT_ENGLISH;
Heap* gPersistenceHeap = nullptr;
PersistenceMgr* gMissionStore = nullptr;
PersistenceMgr* gGameStore = nullptr;
int gGlobalSaveId = 0;

}  // namespace

// Options and saves are not kept yet: the state holds the language and the
// mission and game stores on their heap.
void GameState::Create(SystemCnf*, int heapKB, const char*, int) {
  LEAST_FORM("GameState::Create");
  // A repeated call before Destroy changes nothing, the language and save id included.
  if (gCreated) return;
  gCreated = true;
  GameOptions options;
  GameOptions_Init(&options);
  gLanguage = GameOptions_Language(&options);
  gGlobalSaveId = 0;
  // The size comes in kilobytes: 64 asks for 65536 bytes. With zero, a negative size or no heap,
  // both stores stay null though the state counts as created.
  gPersistenceHeap = heapKB > 0 ? Heap_NewInMem2(u32(heapKB) * 1024, "PersistenceMgr Heap", 3) : nullptr;
  if (gPersistenceHeap) {
    gMissionStore = new PersistenceMgr(gPersistenceHeap);
    gGameStore = new PersistenceMgr(gPersistenceHeap);
  }
}

void GameState::Destroy() {
  LEAST_FORM("GameState::Destroy");
  // The stores go before the heap they were built on.
  delete gMissionStore;
  delete gGameStore;
  gMissionStore = gGameStore = nullptr;
  if (gPersistenceHeap) Heap_Delete(gPersistenceHeap);
  gPersistenceHeap = nullptr;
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

PersistenceMgr* GameState::GetMissionPersistence() {
  LEAST_FORM("GameState::GetMissionPersistence");
  return gMissionStore;
}

PersistenceMgr* GameState::GetGamePersistence() {
  LEAST_FORM("GameState::GetGamePersistence");
  return gGameStore;
}

void GameState::SetGlobalSaveID(int id) {
  LEAST_FORM("GameState::SetGlobalSaveID");
  gGlobalSaveId = id;
}

int GameState::GetGlobalSaveID() {
  LEAST_FORM("GameState::GetGlobalSaveID");
  return gGlobalSaveId;
}
