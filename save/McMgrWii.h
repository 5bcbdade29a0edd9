// The save-game manager: one file operation at a time on the flash memory in
// the game's home folder. Each operation is a small state machine that issues
// one asynchronous flash request per step, waits for its completion, retries
// a busy flash up to three attempts, and ends by calling the caller back with
// a result code. Completions only record their outcome; everything else runs
// in Update on the main thread.
#pragma once
#include "core/Mem.h"
#include "save/McMgrWiiDesc.h"
#include "save/SaveGameInclude.h"
#include "sdk/nand/NAND.h"

struct Database;

class McMgr_Wii {
 public:
  MEM_CLASS_ALLOC
  typedef void (*Callback)(int code, void* user);

  // Image `index` of a loaded texture file of the banner's, or null (with a
  // message naming the file) when the file or the image is not there or
  // holds fewer than `bytes` bytes of texels.
  static const u8* TplImage(const char* name, const void* file, u32 size, u32 index, u32 bytes);

  enum State : s32 {
    STATE_IDLE = 0,
    STATE_CHECK_TITLE = 1,
    STATE_CREATE_TITLE = 2,
    STATE_LOAD = 3,
    STATE_SAVE = 4,
    STATE_LOAD_GLOBAL = 5,
    STATE_SAVE_GLOBAL = 6,  // no operation of the game starts it
    STATE_LOAD_TABLE = 7,
    STATE_SAVE_TABLE = 8,
    STATE_LOAD_HEADERS = 9,
    STATE_REFORMAT_GAME = 10,
    STATE_REFORMAT_GLOBAL = 11,
    STATE_REFORMAT_TABLE = 12,
    STATE_DELETE_TITLE = 13,
    STATES = 14
  };

  // Codes handed to the caller's callback.
  enum : int {
    MC_DONE = 0,
    MC_SHORT_TRANSFER = 1,  // the failing slot is set
    MC_CORRUPT = 2,
    MC_BUSY = 4,
    MC_NO_TITLE_BLOCKS = 6,
    MC_NO_SYSTEM_BLOCKS = 7,
    MC_NO_FILE_ENTRIES = 8,
    MC_TITLE_PRESENT = 9,
    MC_NO_FILE = 10,  // on open the failing slot is set
    MC_SPACE_OK = 11,
    MC_LOADING_IMAGES = 12,
    MC_IMAGES_READY = 13,
    MC_NEXT_TABLE = 14,  // set the table file's name now
    MC_FAILED = 15,
  };

  enum : u32 {
    SLOTS = 1,
    PATH_SIZE = 64,
    TABLE_NAME_SIZE = 32,
    TABLE_FILES = 5,
    BANNER_SIZE = 61600,
    PROGRESS_TOTAL = 10,  // two images and eight files
    ATTEMPTS = 3,
  };

  // The substate that ends an operation with the code a completion left.
  static constexpr s32 kFailStep = 1001;
  // The creation's steps that end it once a failed creation's files are gone.
  static constexpr s32 kUnmadeStep = 20;

  // Made and destroyed with the game state that drives it; null outside.
  static McMgr_Wii* mpInstance;
  static void Create();
  static void Destroy();
  // The manager, or null said (once until the next Create) with the use
  // that found none: nothing outside the game state's life makes one.
  static McMgr_Wii* Instance(const char* use);

  McMgr_Wii();
  ~McMgr_Wii();

  // Each start returns 0 and changes nothing unless the manager is idle.
  int CheckSavedTitle(Callback cb, void* user);
  int ReserveSpace(unsigned int gameSize, unsigned int globalSize, unsigned int tableSize, Callback cb, void* user);
  int Load(unsigned int slot, void* data, unsigned int size, Callback cb, void* user);
  int Save(unsigned int slot, void* data, unsigned int size, Callback cb, void* user);
  int LoadGlobalFile(void* data, unsigned int size, Callback cb, void* user);
  int LoadBufferFile(void* data, unsigned int size, Callback cb, void* user);
  int SaveBufferFile(void* data, unsigned int size, Callback cb, void* user);
  int LoadHeaders(Callback cb, void* user);
  int ReformatGameFile(unsigned int slot, unsigned int size, Callback cb, void* user);
  int ReformatGlobalFile(unsigned int size, Callback cb, void* user);
  int ReformatBufferFile(unsigned int size, Callback cb, void* user);
  int DeleteTitle(Callback cb, void* user);

  // Hands over the flash completions, then runs one step; once a frame.
  void Update();

  SaveGameHdr* GetHeaders() { return mpHeaders; }
  void InitHeader(unsigned int slot);
  // The table file's name (without ".dat"); longer names are cut to 31.
  void SetBufferSaveGameName(const char* name);
  float GetPercentageDone();
  static unsigned int GetNeededUserBlockSize(unsigned int gameSize, unsigned int globalSize, unsigned int tableSize);
  int QuitToMenu();
  // Fills a 61600-byte banner from the texts and the loaded images.
  void SetupBannerData(void* banner);
  static void BannerTPLReady(Database* db, void* data, u32 size, void* user, int code);
  static void IconTPLReady(Database* db, void* data, u32 size, void* user, int code);

  // Whether a table name may name a file: short [a-z0-9_] and none of the
  // title's own files.
  static bool IsTableNameAccepted(const char* name);

  McMgr_WiiDesc mDesc;  // the "mcmgr_wii" record, or the defaults
  s32 mState = STATE_IDLE;
  s32 mReturnState = STATE_IDLE;
  s32 mReturnSubstate = 0;
  s32 mSubstate = 0;
  s32 mNext = 0, mFail = 0, mRetry = 0;
  char mFolderSaid[PATH_SIZE] = {};  // the last folder said where a file goes
  NANDCommandBlock mBlock = {};
  NANDStatus mStatus = {};
  NANDFileInfo mFile = {};
  char mPath[PATH_SIZE] = {};
  // What the running step does to the file at mPath ("creating"), for the
  // line of a creation that fails there; null where no file is acted on.
  const char* mpDoing = nullptr;
  u32 mCheckAnswer = 0;
  u32 mLength = 0;
  u32 mGameSize = 0, mGlobalSize = 0, mTableSize = 0;
  u8 mProgress = 0;
  u8 mProgressTotal = 1;
  u8 mSlot = 0;
  u8 mFailingSlot = 0;
  u8 mAttempts = 0;
  u8 mFileIndex = 0;
  s8 mError = 0;
  void* mpBuffer = nullptr;
  void* mpData = nullptr;
  void* mpUser = nullptr;
  Callback mpCallback = nullptr;
  SaveGameHdr* mpHeaders = nullptr;
  void* mpBannerTPL = nullptr;
  void* mpIconTPL = nullptr;
  u32 mBannerTPLSize = 0, mIconTPLSize = 0;
  u8 mBannerReady = 0, mIconReady = 0;  // the image landed, or is known not to
  u8 mWantImages = 0;                   // an operation waits for the images
  // Bits (1 << file) of the title's files: what the last look found, what the
  // next save of the game file makes again, and what was reported as gone.
  u8 mLooked = 0, mMend = 0, mSaid = 0;
  u8 mGameHeld = 0;   // the look read a game file that holds more than a new title's
  u8 mBannerBad = 0;  // the look found a banner that does not read whole
  u8 mMendRan = 0;    // the running save made a file again
  u8 mNoTitle = 0;    // the running (or last) save found neither its file nor the banner
  // Bits of the title's files this run could not open or read for a reason
  // the flash does not call damage: what they hold is unknown, so nothing
  // writes over or deletes them until the next start. The table files are
  // kept by name; past TABLE_FILES names the table bit keeps every one.
  u8 mKept = 0;
  char mKeptTables[TABLE_FILES][TABLE_NAME_SIZE] = {};
  u8 mUnreadNow = 0;   // the running (or last) operation could not read its file
  u8 mDamagedNow = 0;  // the flash called the file of the running (or last) read damaged
  // What the look read of the game file: its header and the first bytes
  // after it, which in a new title's file are filler; and how many it read.
  struct LookedGame {
    SaveGameHdr header;
    u8 body[32];
  } mLookedGame = {};
  u32 mTransferred = 0;  // bytes the last read or write moved
  char mTableName[TABLE_NAME_SIZE] = {};
  u32 mTablesCreated = 0;
  // The table names a creation used, so that deleting the title finds them.
  char mCreatedTables[TABLE_FILES][TABLE_NAME_SIZE] = {};
  u32 mTableDeleteIndex = 0;
  // The creation made files since its space check: a failure from here on
  // removes them before it ends, with the code kept in mUnmadeCode.
  u8 mMaking = 0, mUnmaking = 0;
  s8 mUnmadeCode = 0;
  char mUnmadeCopy[PATH_SIZE] = {};  // the "/tmp" copy the failure left, if any

 private:
  typedef void (McMgr_Wii::*StepFn)();
  static const StepFn kSteps[STATES];

  int Start(s32 state, Callback cb, void* user);
  void End(int code);
  void EndWithError() { End(mError); }
  void Notify(int code);
  // The attempt counter goes up and the completion is told where to go.
  void Await(s32 next, s32 fail, s32 retry);
  bool Issued(s32 result);
  void IssueTransfer(bool writing, void* buffer, u32 length, s32 next, s32 retry, s32 fail = kFailStep);
  // Steps that go on at step + 1 and retry themselves.
  void IssueOpen(u32 file, u8 access, s32 step, s32 fail = kFailStep);
  void IssueClose(s32 step);
  // A status look at one of the title's files, noted in mLooked.
  void IssueLook(u32 file, s32 step);
  // Deletes what stands at mPath, once a look has found no folder there: the
  // game writes none in a file's place, and never deletes what it did not
  // write (a folder there is said and kept, and the operation fails).
  void IssueDelete(s32 next, s32 fail, s32 retry);
  // The file's path into mPath; false when there is none (no home folder, or
  // a table name that is refused).
  bool PathOfFile(u32 file, bool inTmp);
  bool PathOfFile(u32 file, bool inTmp, const char* tableName);
  u32 SizeOfFile(u32 file);
  bool FillInitial(u32 file);
  void CloseHandle();
  // Asks the database for the banner's two image files; both count as landed
  // once each has come or failed.
  void QueueImages();
  bool ImagesLanded();
  // Reports once that a file of the title is gone (or stands but does not
  // read whole), and what comes of it.
  void SayGone(u32 file, const char* outcome, bool damaged = false);
  // A read or an open for reading that the flash refused with `result`: a
  // file it calls damaged is noted as such, any other file of the running
  // read is kept for the run, named once.
  void NoteUnread(s32 result);
  // The code that a transfer or an open the flash refused with `result`
  // ends with.
  int RefusedCode(s32 result);
  // Whether the run keeps the file (a table file: the current table name).
  bool Keeps(u32 file) const;
  bool KeepsAny() const { return mKept || mKeptTables[0][0]; }
  // Ends the operation, and true, when it would change `file` and the run
  // keeps it.
  bool TouchesKept(u32 file);
  // Starts removing what a failed creation made; the creation then ends with
  // `code`.
  void Unmake(int code);

  void StepIdle() {}
  void StepCheckTitle();
  void StepCreateTitle();
  void StepReadFile();
  void StepWriteFile();
  void StepLoadHeaders();
  void StepReformat();
  void StepDeleteTitle();
  // The shared create, write and move of one new file; true once it moved.
  bool StepNewFile(u32 file, s32 first);
  // Makes the files of mMend again; true once none is left.
  bool StepMend(s32 first);

  static McMgr_Wii* Of(NANDCommandBlock* block) { return static_cast<McMgr_Wii*>(block->userData); }
  void Busy();
  // The common completion: success goes on, busy retries, anything else
  // fails with corruptCode for a damaged flash and 15 otherwise.
  void Settle(s32 result, bool missingIsDone, int corruptCode);
  static void OpenCB(s32 result, NANDCommandBlock* block);
  static void CreateCB(s32 result, NANDCommandBlock* block);
  static void DeleteCB(s32 result, NANDCommandBlock* block);
  static void SeekCB(s32 result, NANDCommandBlock* block);
  static void CloseCB(s32 result, NANDCommandBlock* block);
  static void TransferCB(s32 result, NANDCommandBlock* block);
  static void StatusCB(s32 result, NANDCommandBlock* block);
  static void CheckCB(s32 result, NANDCommandBlock* block);
  static void LookCB(s32 result, NANDCommandBlock* block);
  static void ImageReady(void* data, u32 size, int code, bool banner);
};
