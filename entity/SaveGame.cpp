/*
 * Takes the game's save, load, delete and check requests and notes each one through Start, which
 * leaves the operation's name and arguments in one global that the next accepted request
 * overwrites. The slot queries answer from the single cached header, whichever slot is passed. The
 * object constructed last is the one published through mpInstance.
 */
#include "entity/SaveGame.h"

#include <cstring>

#include "core/LeastForm.h"

SaveGame* SaveGame::mpInstance = nullptr;
SaveGameLeastFormCall SaveGame_LeastFormCall = {};

SaveGame::SaveGame(const char*, const char*, int, SizeofFn gameSizeof, GetFn gameGet, SetFn gameSet,
                   SizeofFn globalSizeof, GetFn globalGet, SetFn globalSet, SizeofFn tableSizeof, GetFn tableGet,
                   SetFn tableSet)
    : mGameSizeof(gameSizeof),
      mGlobalSizeof(globalSizeof),
      mTableSizeof(tableSizeof),
      mGameGet(gameGet),
      mGlobalGet(globalGet),
      mTableGet(tableGet),
      mGameSet(gameSet),
      mGlobalSet(globalSet),
      mTableSet(tableSet) {
  LEAST_FORM("SaveGame::SaveGame");
  SaveGameHdr_Init(&mHeader);
  std::memset(mProfile, 0, sizeof mProfile);
  mpInstance = this;
}

// Clears the pointer only if it is still this object's, so destroying an older instance does not
// unpublish a newer one.
SaveGame::~SaveGame() {
  if (mpInstance == this) mpInstance = nullptr;
}

// Returns 0 while mState is not idle and leaves the last noted call as it was. The `op` pointer is
// stored, not copied, so it must outlive the call; the callers here pass string literals.
int SaveGame::Start(const char* op, int a, int b, int c, int d) {
  if (!isIdle()) return 0;
  // Arguments an operation lacks are passed as 0: Load(2, 1) leaves "Load" with {2, 1, 0, 0}.
  SaveGame_LeastFormCall = {op, {a, b, c, d}};
  return 1;
}

int SaveGame::BootCheck() {
  LEAST_FORM("SaveGame::BootCheck");
  return Start("BootCheck", 0, 0, 0, 0);
}

int SaveGame::CheckGames(unsigned int forSave, unsigned int withMessages) {
  LEAST_FORM("SaveGame::CheckGames");
  return Start("CheckGames", int(forSave), int(withMessages), 0, 0);
}

int SaveGame::Load(int slot, int withMessages) {
  LEAST_FORM("SaveGame::Load");
  return Start("Load", slot, withMessages, 0, 0);
}

int SaveGame::LoadBuffer(int withMessages, int count) {
  LEAST_FORM("SaveGame::LoadBuffer");
  return Start("LoadBuffer", withMessages, count, 0, 0);
}

int SaveGame::LoadGlobals() {
  LEAST_FORM("SaveGame::LoadGlobals");
  return Start("LoadGlobals", 0, 0, 0, 0);
}

int SaveGame::Save(int slot, int autoSave, int name, int force) {
  LEAST_FORM("SaveGame::Save");
  return Start("Save", slot, autoSave, name, force);
}

int SaveGame::SaveBuffer(int inUse) {
  LEAST_FORM("SaveGame::SaveBuffer");
  return Start("SaveBuffer", inUse, 0, 0, 0);
}

int SaveGame::Delete(int slot) {
  LEAST_FORM("SaveGame::Delete");
  return Start("Delete", slot, 0, 0, 0);
}

int SaveGame::DeleteBuffer() {
  LEAST_FORM("SaveGame::DeleteBuffer");
  return Start("DeleteBuffer", 0, 0, 0, 0);
}

void SaveGame::Update(Input*, float) { LEAST_FORM("SaveGame::Update"); }

// Draws nothing: the status script shows the messages.
void SaveGame::Render(int) {}

void SaveGame::InitSaveGame(unsigned int) { SaveGameHdr_Init(&mHeader); }

// Works on the caller's buffer, which must hold at least SaveGameHdr_Sizeof() bytes, and leaves
// the cached header alone.
void SaveGame::InitSaveGame(void* buffer) { SaveGameHdr_Init(static_cast<SaveGameHdr*>(buffer)); }

int SaveGame::IsFileUsed(unsigned int) { return int(u32(mHeader.used)); }

int SaveGame::GetSaveGameName(unsigned int) { return int(u32(mHeader.name)); }

int SaveGame::GetSaveDescID(unsigned int) { return int(u32(mHeader.description)); }

// Returns the object's own buffer: the next call rewrites it, and it lives only as long as the
// object.
unsigned short* SaveGame::GetSaveNameString(unsigned int) {
  for (int i = 0; i < 12; ++i) mProfile[i] = u16(mHeader.profile[i]);
  return mProfile;
}

void SaveGame::SetLoadFileName(int, int, const char*) { LEAST_FORM("SaveGame::SetLoadFileName"); }

void SaveGame::SetBufferSaveGameName(const char*) { LEAST_FORM("SaveGame::SetBufferSaveGameName"); }
