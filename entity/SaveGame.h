// The save-game state machine: it carries out the game state's save, load,
// delete and check requests over the flash memory manager, asking the player
// through the status script. The game state hands it the functions that turn
// its blocks into save data and back, so the file layer never sees the layout.
#pragma once
#include "core/Mem.h"
#include "entity/SaveGameInclude.h"
#include "platform/Input.h"

// Least form: the machine keeps its state and its cached header; every start
// operation is accepted while idle and ends at once, and is noted in
// SaveGame_LeastFormCall so callers can be checked until the states exist.
class SaveGame {
 public:
  MEM_CLASS_ALLOC
  typedef unsigned int (*SizeofFn)();
  typedef void (*GetFn)(void* buffer);
  typedef int (*SetFn)(const void* buffer);

  SaveGame(const char* title, const char* name, int maxSaves, SizeofFn gameSizeof, GetFn gameGet, SetFn gameSet,
           SizeofFn globalSizeof, GetFn globalGet, SetFn globalSet, SizeofFn tableSizeof, GetFn tableGet,
           SetFn tableSet);
  ~SaveGame();
  SaveGame(const SaveGame&) = delete;
  SaveGame& operator=(const SaveGame&) = delete;

  static SaveGame* mpInstance;

  int BootCheck();
  int CheckGames(unsigned int forSave, unsigned int withMessages);
  int Load(int slot, int withMessages);
  int LoadBuffer(int withMessages, int count);
  int LoadGlobals();
  int Save(int slot, int autoSave, int name, int force);
  int SaveBuffer(int inUse);
  int Delete(int slot);
  int DeleteBuffer();

  void Update(Input* input, float dt);
  void Render(int);
  int isIdle() const { return mState == 0; }
  int isAutoSaving() const { return mState == 2 && mAutoSave; }
  int isSaving() const { return mSaving; }

  void InitSaveGame(unsigned int slot);
  static void InitSaveGame(void* buffer);
  static unsigned int SaveGameHdr_Sizeof() { return sizeof(SaveGameHdr); }
  int IsFileUsed(unsigned int slot);
  int GetSaveGameName(unsigned int slot);
  int GetSaveDescID(unsigned int slot);
  unsigned short* GetSaveNameString(unsigned int slot);
  void SetLoadFileName(int count, int index, const char* name);
  void SetBufferSaveGameName(const char* name);

  int mState = 0;
  int mAutoSave = 0;
  int mSaving = 0;
  int mLoaded = 0;  // set when a load completed; the game state clears it
  int mStatusNotOk = 0;

  SizeofFn mGameSizeof, mGlobalSizeof, mTableSizeof;
  GetFn mGameGet, mGlobalGet, mTableGet;
  SetFn mGameSet, mGlobalSet, mTableSet;

 private:
  int Start(const char* op, int a, int b, int c, int d);

  SaveGameHdr mHeader;
  unsigned short mProfile[12];
};

// The last operation the least form accepted, with its arguments.
struct SaveGameLeastFormCall {
  const char* op;
  int args[4];
};
extern SaveGameLeastFormCall SaveGame_LeastFormCall;
