// The save-game state machine: it carries out the game state's save, load,
// delete and check requests over the flash memory manager, asking the player
// through the status script. The game state hands it the functions that turn
// its blocks into save data and back, so the file layer never sees the layout.
#pragma once
#include "core/Mem.h"
#include "platform/Input.h"
#include "save/SaveGameInclude.h"
#include "script/ScriptMgr.h"
#include "script/ScriptWait.h"
#include "script/VM.h"

struct Database;

// The class table of the status script's "savegame" global; null while no
// machine exists.
extern VM::VMObject* SaveGame_pClassTable;

class SaveGame {
 public:
  MEM_CLASS_ALLOC
  typedef unsigned int (*SizeofFn)();
  typedef void (*GetFn)(void* buffer);
  typedef int (*SetFn)(const void* buffer);

  enum : u32 {
    IDLE = 0,
    LOAD_FILE = 1,
    SAVE_FILE = 2,
    RECREATE_FILE = 3,
    CREATE_TITLE = 4,
    BOOT_CHECK = 5,
    CHECK_GAMES = 6,
    CREATE_TITLE_ENTRY = 7,
    QUIT = 8,
    DELETE_ENTRY = 9,
    STATES = 10,
    CHOICES = 6,
    NAME_SIZE = 16,
  };
  // Identifiers of the status script's functions: the message and the tick.
  enum : u32 { SCRIPT_MESSAGE = 0x46D63F85, SCRIPT_TICK = 0xAF02A877 };
  // Their names in the sample disc's script.
  static constexpr DScriptFunction kScriptMessage{SCRIPT_MESSAGE, "savegame_message_eamemkcmegaeaaaa"};
  static constexpr DScriptFunction kScriptTick{SCRIPT_TICK, "savegame_tick_ackigagmiaeeaaaa"};

  SaveGame(const char* title, const char* name, int maxSaves, SizeofFn gameSizeof, GetFn gameGet, SetFn gameSet,
           SizeofFn globalSizeof, GetFn globalGet, SetFn globalSet, SizeofFn tableSizeof, GetFn tableGet,
           SetFn tableSet);
  ~SaveGame();
  SaveGame(const SaveGame&) = delete;
  SaveGame& operator=(const SaveGame&) = delete;

  static SaveGame* mpInstance;
  static void StaticDataReady(Database* db, void* data, unsigned int size, void* user, int status);

  int BootCheck();
  int CheckGames(unsigned int forSave, unsigned int withMessages);
  int Load(int slot, int withMessages);
  int LoadBuffer(int withMessages, int count);
  int LoadGlobals();
  int Save(int slot, int autoSave, int name, int force);
  int SaveBuffer(int inUse);
  int Delete(int slot);
  int DeleteBuffer();
  // The player's choice 0 to 5 from the status script; others are refused (0).
  int DoAction(int choice, int flag);

  // The "savegame" class and global the status script calls; built by the
  // first machine, released with it.
  static void RegisterScriptClass();
  static void ReleaseScriptClass();
  // Stores a script callback (null: none), keeping the function alive while
  // it is held.
  static void KeepCallback(VM::VMObject** slot, VM::VMObject* function);

  void Update(Input* input, float dt);
  void Render(int);
  int isIdle() const { return mState == IDLE; }
  int isAutoSaving() const { return mState == SAVE_FILE && mAutoSave; }
  int isSaving() const { return mSaving; }
  // A save taken up whose write has not ended: asking, writing, or making
  // the title it writes in.
  int isWriteDue() const { return mWriteDue || mSaving; }

  void InitSaveGame(unsigned int slot);
  static void InitSaveGame(void* buffer);
  static unsigned int SaveGameHdr_Sizeof() { return sizeof(SaveGameHdr); }
  int IsFileUsed(unsigned int slot);
  int GetSaveGameName(unsigned int slot);
  int GetSaveDescID(unsigned int slot);
  unsigned short* GetSaveNameString(unsigned int slot);
  // A count other than the set's starts a new set. Returns 0 and keeps the
  // names when the index or the name is out of range.
  int SetLoadFileName(int count, int index, const char* name);
  void SetBufferSaveGameName(const char* name);

  // Completions of the flash memory manager (user: the instance).
  static void BootCB(int code, void* user);
  static void CheckTitleCB(int code, void* user);
  static void SaveCheckCB(int code, void* user);
  static void LoadCheckCB(int code, void* user);
  static void SaveVerifyCB(int code, void* user);
  static void LoadVerifyCB(int code, void* user);
  static void LoadCB(int code, void* user);
  static void SaveCB(int code, void* user);
  static void DeleteCB(int code, void* user);
  static void TitleDeletedCB(int code, void* user);
  static void CreationCB(int code, void* user);
  static void GameLookedCB(int code, void* user);
  // Reads the whole game file under a header that says never saved; false
  // when the read could not start.
  bool LookAtUnusedGame();
  static void UnusedGameLookedCB(int code, void* user);

  struct Choice {
    u32 state, step;
  };

  SizeofFn mGameSizeof, mGlobalSizeof, mTableSizeof;
  GetFn mGameGet, mGlobalGet, mTableGet;
  SetFn mGameSet, mGlobalSet, mTableSet;
  u8 mLoaded = 0;        // set when a load handed valid data over; the game state clears it
  u8 mHeaderLoaded = 0;  // the load read a game file's header into the cache
  u8 mAllowUpdates = 1;
  u8 mAutoSaveOn = 1;
  u32 mStatusNotOk = 0;
  u32 mScriptLoaded = 0;
  VM::VMObject* mpDeleteCB = nullptr;
  VM::VMObject* mpLoadProfilesCB = nullptr;
  VM::VMObject* mpSaveCB = nullptr;
  Choice mChoices[CHOICES] = {{0, 0}, {0, 0}, {0, 0}, {CREATE_TITLE_ENTRY, 0}, {QUIT, 0}, {DELETE_ENTRY, 0}};
  Choice* mpOffered[3] = {};
  void* mpSaveBuffer = nullptr;
  void* mpLoadBuffer = nullptr;
  u32 mState = IDLE;
  u32 mStep = 0;
  u32 mSlot = 0;
  u32 mResultId = 0x6F00DFB2;
  u32 mTitleId = 0xA3DA554D;
  u8 mAutoSave = 0;
  u8 mKind = 0;  // 1: game or table file, 0: global file
  u8 mSaving = 0;
  u8 mWriteDue = 0;  // a save or table save started and its write not yet ended
  // A save started and its callback not yet told how it ended: one that ends
  // on a failure with no notice of its own tells it then, so that a script
  // waiting for it (or asking again until it comes) hears the save declined.
  u8 mSaveCBDue = 0;
  u8 mWithMessages = 0;
  u8 mActionFlag = 0;
  u8 mCheckForSave = 0;
  u8 mTable = 0;
  u8 mWriteFailed = 0;     // the running save's write failed: it is never reported as saved
  u8 mFileRead = 0;        // the last load read its file, whole or in part
  u8 mFileWhole = 0;       // the last load read its file whole
  u8 mGameVerified = 0;    // the running check held the saved game against its file
  u8 mSaveAfterTitle = 0;  // the running save found no title: it makes one, then saves
  u8 mTitleMade = 0;       // the running creation made the title
  // The run knows what the game file holds: it read it for the game (a check
  // of the saved games for loading, or a load), wrote it or made it. Until
  // then a save reads its header first and never writes over a saved game.
  u8 mGameKnown = 0;
  // A message asks the status script for the player's choice, which only
  // DoAction gives: the machine waits for it.
  u8 mAsked = 0;
  // The wait for that choice, and the scripts' faults counted before the
  // first call of the tick since the question that faulted (a tick that
  // faulted and has not answered by the wait's end never will, where one that
  // runs clean may be waiting for the player).
  DScriptWait mAnswerWait = {};
  unsigned mTickFaultFrom = 0;
  u8 mTickFaulted = 0;
  u8 mSaidUnknown = 0;  // the refusal of a save over a saved game the run has not read was said
  // The table file the running save writes, set again once the title it
  // makes first is made: the creation names each of its table files.
  char mSavingTable[32] = {};
  u32 mNameCount = 1;
  u32 mNameIndex = 0;
  u32 mLoadNameCount = 0;  // entries of mpLoadNames
  char** mpLoadNames = nullptr;

 private:
  typedef void (SaveGame::*StepFn)();
  static const StepFn kSteps[STATES];

  // A message asks for the player's choice unless it is a notice (asks
  // false), after which the flash goes on by itself. The status script's
  // code faulting before a choice asked for comes stops the game as a disc
  // that cannot be played: the machine would wait for it for good.
  void Message(u32 title, u32 a, u32 b, u32 text, bool asks = true);
  void CallBack(VM::VMObject* fn, const VM::VarType& arg);
  void CallLoadProfiles(u32 id);
  void CallSaveCB(int saved);
  void CallDeleteCB(int deleted);
  void Offer(u32 state);
  void Target(int choice, u32 step) { mChoices[choice].step = step; }
  void Withdraw(int choice) { mpOffered[choice] = nullptr; }
  void OfferRetry(int choice, u32 step) {
    mChoices[choice].step = step;
    mpOffered[choice] = &mChoices[choice];
  }
  void End();
  void FreeBuffers();
  void DeleteNames();
  void* NewBuffer(u32 size);
  void HandOver();
  void SayRefused();
  void HeaderCheck(int code, bool forSave);
  // Starts reading the saved game whole; false when there is none to read.
  bool VerifyGame(bool forSave);
  void GameVerified(int code, bool forSave);

  void StepIdle() {}
  void StepLoad();
  void StepSave();
  void StepRecreate();
  void StepCreateTitle();
  void StepBootCheck();
  void StepCheckGames();
  void StepCreateTitleEntry();
  // A save of the game the run has not read: false once its look at the
  // game file's header has started.
  bool GameKnownToSave();
  // Refuses the save over the game file the run has not read; `say`: in the
  // one line that names it (a file the flash could not read was named so).
  void RefuseUnknownGame(bool say);
  // A save that found no title makes it first, then writes in it.
  void MakeTitleThenSave();
  void SaveInMadeTitle();
  void StepQuit();
  void StepDeleteEntry();

  unsigned short mProfile[12] = {};
};

// Walks the save machine and reports each fault: its state and each choice's
// a state of the machine, each offered choice one of its own; no buffer held
// while idle, and not one block for both; the load names as many as counted,
// each ended within its size; and, while the flash memory manager runs a
// transfer for it, the manager's state one of its own, and the buffer it
// reads into or writes from the one the machine holds for that. Also the
// manager alone when there is no machine. True when sound; reads only.
bool SaveGame_Check(const SaveGame* saveGame);
