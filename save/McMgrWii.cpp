#include "save/McMgrWii.h"

#include <cstdio>
#include <cstring>

#include "data/DB.h"
#include "entity/DescMgr.h"
#include "save/SaveServices.h"
#include "sdk/os/OS.h"
#include "sdk/tpl/TPL.h"

namespace {

// Substates every operation shares: waiting for a completion, and ending with
// the code a completion left.
enum : s32 { kWait = 1000, kFail = McMgr_Wii::kFailStep };

// The files a title is made of, in the order of their creation; deleting the
// title goes the other way.
enum : u32 { FILE_GLOBAL = 0, FILE_GAME = 1, FILE_TABLE = 2, FILE_BANNER = 3, FILE_END = 4 };

constexpr u8 FileBit(u32 file) { return u8(1u << file); }

enum : u32 { kBlockBytes = 16384, kDBGroup = 83, kBlocksPerUserBlock = 8, kFileEntries = 8 };
constexpr u8 kFilePermissions = NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE;
constexpr u8 kFill = kSaveGameFill;

u32 Blocks(u32 bytes) { return bytes / kBlockBytes + (bytes % kBlockBytes ? 1 : 0); }

u32 NeededBlocks(u32 game, u32 global, u32 table) { return Blocks(game) + Blocks(global) + 5 * Blocks(table) + 4; }

constexpr const char* kBannerFile = "global/icons/wii_banner.tpl";
constexpr const char* kIconFile = "global/icons/wii_icons.tpl";

}  // namespace

const u8* McMgr_Wii::TplImage(const char* name, const void* file, u32 size, u32 index, u32 bytes) {
  if (!file) return nullptr;
  TPLPalette palette;
  TPLDescriptor image;
  if (!TPL_BindNamed(&palette, file, size, name) || !TPLGet(&palette, index, &image)) return nullptr;
  if (image.textureHeader.dataSize < bytes) {
    OSReport("McMgr_Wii: \"%s\": banner image %u has %u bytes, not %u; left out\n", name, index,
             image.textureHeader.dataSize, bytes);
    return nullptr;
  }
  return image.textureHeader.data;
}

const McMgr_Wii::StepFn McMgr_Wii::kSteps[STATES] = {
    &McMgr_Wii::StepIdle,      &McMgr_Wii::StepCheckTitle,  &McMgr_Wii::StepCreateTitle, &McMgr_Wii::StepReadFile,
    &McMgr_Wii::StepWriteFile, &McMgr_Wii::StepReadFile,    &McMgr_Wii::StepWriteFile,   &McMgr_Wii::StepReadFile,
    &McMgr_Wii::StepWriteFile, &McMgr_Wii::StepLoadHeaders, &McMgr_Wii::StepReformat,    &McMgr_Wii::StepReformat,
    &McMgr_Wii::StepReformat,  &McMgr_Wii::StepDeleteTitle,
};

McMgr_Wii* McMgr_Wii::mpInstance = nullptr;

namespace {
bool gMcMgrMissingSaid = false;
}  // namespace

void McMgr_Wii::Create() {
  if (mpInstance) return;
  mpInstance = new McMgr_Wii;
  gMcMgrMissingSaid = false;
}

void McMgr_Wii::Destroy() {
  McMgr_Wii* m = mpInstance;
  mpInstance = nullptr;  // an image landing meanwhile goes back to the database
  delete m;
}

McMgr_Wii* McMgr_Wii::Instance(const char* use) {
  if (!mpInstance && !gMcMgrMissingSaid) {
    gMcMgrMissingSaid = true;
    OSReport("McMgr_Wii: %s - Error, there is no flash manager (the game state is not up)\n", use);
  }
  return mpInstance;
}

McMgr_Wii::McMgr_Wii() {
  McMgr_WiiDesc_Defaults(&mDesc);
  if (const void* record = DescMgr::FindName("mcmgr_wii", -1)) std::memcpy(&mDesc, record, sizeof mDesc);
  mBlock.userData = this;
  mpHeaders = static_cast<SaveGameHdr*>(_Mem_AllocAlign(sizeof(SaveGameHdr) * SLOTS, 5));
  for (u32 slot = 0; mpHeaders && slot < SLOTS; ++slot) SaveGameHdr_Init(&mpHeaders[slot]);
}

McMgr_Wii::~McMgr_Wii() {
  NAND_ForgetBlock(&mBlock);  // a step under way must not call back into a manager that went
  CloseHandle();
  Mem_Free(mpBuffer);
  Mem_Free(mpBannerTPL);
  Mem_Free(mpIconTPL);
  Mem_Free(mpHeaders);
}

// ---- Starting and ending ----------------------------------------------------

int McMgr_Wii::Start(s32 state, Callback cb, void* user) {
  if (mState != STATE_IDLE) return 0;
  mState = state;
  mSubstate = 0;
  mError = 0;
  mUnreadNow = mDamagedNow = mNoTitle = mMendRan = 0;
  mpDoing = nullptr;
  mpCallback = cb;
  mpUser = user;
  return 1;
}

int McMgr_Wii::CheckSavedTitle(Callback cb, void* user) {
  if (!Start(STATE_CHECK_TITLE, cb, user)) return 0;
  mAttempts = 0;
  mSlot = 0;
  return 1;
}

int McMgr_Wii::ReserveSpace(unsigned int gameSize, unsigned int globalSize, unsigned int tableSize, Callback cb,
                            void* user) {
  if (!Start(STATE_CREATE_TITLE, cb, user)) return 0;
  mGameSize = gameSize;
  mGlobalSize = globalSize;
  mTableSize = tableSize;
  mAttempts = 0;
  mFileIndex = 0;
  mSlot = 0;
  mProgress = 0;
  mProgressTotal = PROGRESS_TOTAL;
  return 1;
}

int McMgr_Wii::Load(unsigned int slot, void* data, unsigned int size, Callback cb, void* user) {
  if (!Start(STATE_LOAD, cb, user)) return 0;
  mSlot = u8(slot);
  mpData = data;
  mGameSize = size;
  return 1;
}

int McMgr_Wii::Save(unsigned int slot, void* data, unsigned int size, Callback cb, void* user) {
  if (!Start(STATE_SAVE, cb, user)) return 0;
  mSlot = u8(slot);
  mpData = data;
  mGameSize = size;
  return 1;
}

int McMgr_Wii::LoadGlobalFile(void* data, unsigned int size, Callback cb, void* user) {
  if (!Start(STATE_LOAD_GLOBAL, cb, user)) return 0;
  mpData = data;
  mGlobalSize = size;
  return 1;
}

int McMgr_Wii::LoadBufferFile(void* data, unsigned int size, Callback cb, void* user) {
  if (!Start(STATE_LOAD_TABLE, cb, user)) return 0;
  mpData = data;
  mTableSize = size;
  return 1;
}

int McMgr_Wii::SaveBufferFile(void* data, unsigned int size, Callback cb, void* user) {
  if (!Start(STATE_SAVE_TABLE, cb, user)) return 0;
  mpData = data;
  mTableSize = size;
  return 1;
}

int McMgr_Wii::LoadHeaders(Callback cb, void* user) {
  if (!Start(STATE_LOAD_HEADERS, cb, user)) return 0;
  mAttempts = 0;
  mSlot = 0;
  return 1;
}

int McMgr_Wii::ReformatGameFile(unsigned int slot, unsigned int size, Callback cb, void* user) {
  if (!Start(STATE_REFORMAT_GAME, cb, user)) return 0;
  mSlot = u8(slot);
  mGameSize = size;
  return 1;
}

int McMgr_Wii::ReformatGlobalFile(unsigned int size, Callback cb, void* user) {
  if (!Start(STATE_REFORMAT_GLOBAL, cb, user)) return 0;
  mGlobalSize = size;
  mAttempts = 0;
  return 1;
}

int McMgr_Wii::ReformatBufferFile(unsigned int size, Callback cb, void* user) {
  if (!Start(STATE_REFORMAT_TABLE, cb, user)) return 0;
  mTableSize = size;
  mAttempts = 0;
  return 1;
}

int McMgr_Wii::DeleteTitle(Callback cb, void* user) {
  if (!Start(STATE_DELETE_TITLE, cb, user)) return 0;
  mMend = mSaid = 0;  // what comes next is a new title
  mAttempts = 0;
  mSlot = 0;
  mFileIndex = FILE_BANNER;
  mTableDeleteIndex = 0;
  return 1;
}

namespace {

// What keeps a title from being made, for its one line: a step that failed
// with no cause of its own names what it did to which file (the flash has
// said the host's reason).
const char* McMgrWii_WhyNotMade(int code, const char* doing, const char* path, char (&text)[96]) {
  switch (code) {
    case McMgr_Wii::MC_NO_TITLE_BLOCKS:
    case McMgr_Wii::MC_NO_SYSTEM_BLOCKS:
      return "the flash is full";
    case McMgr_Wii::MC_NO_FILE_ENTRIES:
      return "the flash has no file entries left";
    case McMgr_Wii::MC_SHORT_TRANSFER:
      return "a file of it could not be written whole";
    case McMgr_Wii::MC_BUSY:
      return "the flash stayed busy";
    case McMgr_Wii::MC_CORRUPT:
      return "the flash is damaged";
    default:
      if (!doing) return "a step of it failed";
      std::snprintf(text, sizeof text, "%s %s failed", doing, path);
      return text;
  }
}

}  // namespace

// A failed operation also lets go of its file, so no handle outlives it; a
// file being written keeps its old bytes unless its writes all went through.
// A creation that fails is said once; what it made goes before it ends, so
// no half title is left to hold the next one up.
void McMgr_Wii::End(int code) {
  if (mUnmaking) code = mUnmadeCode;  // a removal that fails leaves the creation's own failure
  if (mState == STATE_CREATE_TITLE && code != MC_DONE && code != MC_TITLE_PRESENT && !mUnmaking) {
    char why[96];
    OSReport("McMgr_Wii: the save title could not be made (%s); %s; the game is not saved\n",
             McMgrWii_WhyNotMade(code, mpDoing, mPath, why),
             mMaking ? "what was made of it is removed" : "nothing of it was made");
    if (mMaking) return Unmake(code);
  }
  mMaking = mUnmaking = 0;
  if (code != MC_DONE) CloseHandle();
  Mem_Free(mpBuffer);
  mpBuffer = nullptr;
  // An image still on its way is given back when it lands.
  Mem_Free(mpBannerTPL);
  Mem_Free(mpIconTPL);
  mpBannerTPL = mpIconTPL = nullptr;
  mBannerReady = mIconReady = mWantImages = 0;
  mState = STATE_IDLE;
  mSubstate = 0;
  mReturnState = STATE_IDLE;
  mReturnSubstate = 0;
  Notify(code);
}

void McMgr_Wii::Notify(int code) {
  if (mpCallback) mpCallback(code, mpUser);
}

void McMgr_Wii::Update() {
  NAND_DeliverCompletions();
  if (mState <= STATE_IDLE || mState >= STATES || mSubstate == kWait) return;
  if (mSubstate == kFail) {
    EndWithError();
    return;
  }
  (this->*kSteps[mState])();
}

// ---- Requests and their completions -----------------------------------------

void McMgr_Wii::Await(s32 next, s32 fail, s32 retry) {
  ++mAttempts;
  mNext = next;
  mFail = fail;
  mRetry = retry;
  mSubstate = kWait;
}

bool McMgr_Wii::Issued(s32 result) {
  if (result == NAND_RESULT_OK) return true;
  End(MC_FAILED);
  return false;
}

void McMgr_Wii::IssueTransfer(bool writing, void* buffer, u32 length, s32 next, s32 retry, s32 fail) {
  mLength = length;
  Await(next, fail, retry);
  s32 result = writing ? NANDWriteAsync(&mFile, buffer, length, TransferCB, &mBlock)
                       : NANDReadAsync(&mFile, buffer, length, TransferCB, &mBlock);
  if (result == NAND_RESULT_OK) return;
  if (result == NAND_RESULT_BUSY) {
    if (mAttempts < ATTEMPTS)
      mSubstate = retry;
    else
      End(MC_BUSY);
    return;
  }
  const int code = RefusedCode(result);
  if (!writing) NoteUnread(result);
  // A step with a fail step of its own decides what a refused read means.
  if (fail != kFail) {
    mError = s8(code);
    mSubstate = fail;
    return;
  }
  End(code);
}

void McMgr_Wii::IssueOpen(u32 file, u8 access, s32 step, s32 fail) {
  if (!PathOfFile(file, false)) return End(MC_FAILED);
  Await(step + 1, fail, step);
  Issued(NANDOpenAsync(mPath, &mFile, access, OpenCB, &mBlock));
}

void McMgr_Wii::IssueLook(u32 file, s32 step) {
  if (!PathOfFile(file, false)) return End(MC_FAILED);
  mFileIndex = u8(file);
  Await(step + 1, kFail, step);
  Issued(NANDGetStatusAsync(mPath, &mStatus, LookCB, &mBlock));
}

void McMgr_Wii::IssueDelete(s32 next, s32 fail, s32 retry) {
  // The look answers at once, so a delete takes no frame more; a look that
  // fails leaves it to the delete, which meets the same flash.
  u8 type = NAND_TYPE_NONE;
  if (NANDGetType(mPath, &type) == NAND_RESULT_OK && type == NAND_TYPE_DIR) {
    // Once a run for each place: the removal of a failed creation meets it again.
    if (std::strcmp(mFolderSaid, mPath) != 0)
      OSReport(
          "McMgr_Wii: %s is a folder, which the game never writes; it is kept with all it holds, and nothing is "
          "written in its place\n",
          mPath);
    std::memcpy(mFolderSaid, mPath, sizeof mFolderSaid);
    mError = MC_FAILED;
    mSubstate = fail;
    return;
  }
  Await(next, fail, retry);
  Issued(NANDDeleteAsync(mPath, DeleteCB, &mBlock));
}

void McMgr_Wii::IssueClose(s32 step) {
  Await(step + 1, kFail, step);
  Issued(NANDCloseAsync(&mFile, CloseCB, &mBlock));
}

void McMgr_Wii::Busy() {
  if (mAttempts < ATTEMPTS) {
    mSubstate = mRetry;
    return;
  }
  mError = MC_BUSY;
  mSubstate = mFail;
}

void McMgr_Wii::OpenCB(s32 result, NANDCommandBlock* block) {
  McMgr_Wii* m = Of(block);
  switch (result) {
    case NAND_RESULT_OK:
      m->mAttempts = 0;
      m->mSubstate = m->mNext;
      return;
    case NAND_RESULT_BUSY:
      if (m->mAttempts >= ATTEMPTS) OSReport("OpenCB - RC=NAND_RESULT_BUSY\n");
      m->Busy();
      return;
    // The flash refuses a name that stands for no file it can use (a link):
    // for the title's own names that is a file that is not there.
    case NAND_RESULT_NOEXISTS:
    case NAND_RESULT_INVALID:
      m->mError = MC_NO_FILE;
      m->mFailingSlot = m->mSlot;
      break;
    default:
      m->mError = s8(m->RefusedCode(result));
      m->NoteUnread(result);
  }
  m->mSubstate = m->mFail;
}

void McMgr_Wii::Settle(s32 result, bool missingIsDone, int corruptCode) {
  if (result == NAND_RESULT_OK || (missingIsDone && result == NAND_RESULT_NOEXISTS)) {
    mAttempts = 0;  // after a seek too: the write after it gets its own three attempts
    mSubstate = mNext;
  } else if (result == NAND_RESULT_BUSY) {
    Busy();
  } else {
    mError = s8(result == NAND_RESULT_CORRUPT ? corruptCode : MC_FAILED);
    mSubstate = mFail;
  }
}

void McMgr_Wii::CreateCB(s32 result, NANDCommandBlock* block) { Of(block)->Settle(result, false, MC_CORRUPT); }

// A file that is not there counts as deleted.
void McMgr_Wii::DeleteCB(s32 result, NANDCommandBlock* block) { Of(block)->Settle(result, true, MC_CORRUPT); }

void McMgr_Wii::SeekCB(s32 result, NANDCommandBlock* block) { Of(block)->Settle(result, false, MC_FAILED); }

// Closing stores a written file and a move puts a new one in place: when
// either fails the file is not there, so the operation fails.
void McMgr_Wii::CloseCB(s32 result, NANDCommandBlock* block) {
  McMgr_Wii* m = Of(block);
  if (result == NAND_RESULT_OK) {
    m->mAttempts = 0;
    m->mSubstate = m->mNext;
    return;
  }
  m->mError = MC_FAILED;
  m->mSubstate = m->mFail;
}

void McMgr_Wii::TransferCB(s32 result, NANDCommandBlock* block) {
  McMgr_Wii* m = Of(block);
  m->mTransferred = result > 0 ? u32(result) : 0;
  if (result >= 0 && u32(result) == m->mLength) {
    m->mAttempts = 0;
    m->mSubstate = m->mNext;
    return;
  }
  m->mError = MC_SHORT_TRANSFER;
  m->mFailingSlot = m->mSlot;
  m->mSubstate = m->mFail;
}

void McMgr_Wii::StatusCB(s32 result, NANDCommandBlock* block) {
  McMgr_Wii* m = Of(block);
  switch (result) {
    case NAND_RESULT_OK:
      m->mError = MC_TITLE_PRESENT;
      m->mSubstate = m->mNext;
      return;
    case NAND_RESULT_BUSY:
      m->Busy();
      return;
    case NAND_RESULT_CORRUPT:
      m->mError = MC_CORRUPT;
      break;
    case NAND_RESULT_NOEXISTS:
      m->mError = MC_NO_FILE;
      // Creating the title: no banner, so whatever is left of a title goes first.
      if (m->mState == STATE_CREATE_TITLE) {
        m->mAttempts = 0;
        m->mSubstate = m->mRetry + 2;
        return;
      }
      break;
    default:
      m->mError = MC_FAILED;
  }
  m->mSubstate = m->mFail;
}

// Found, or not there as a file (missing, a folder, a link): either goes on.
void McMgr_Wii::LookCB(s32 result, NANDCommandBlock* block) {
  McMgr_Wii* m = Of(block);
  if (result == NAND_RESULT_OK) m->mLooked |= FileBit(m->mFileIndex);
  const bool absent = result == NAND_RESULT_NOEXISTS || result == NAND_RESULT_INVALID;
  m->Settle(absent ? NAND_RESULT_OK : result, false, MC_CORRUPT);
}

void McMgr_Wii::CheckCB(s32 result, NANDCommandBlock* block) {
  McMgr_Wii* m = Of(block);
  u32 a = m->mCheckAnswer;
  bool blocksShort = a & (NAND_CHECK_HOME_NO_BLOCKS | NAND_CHECK_SYS_NO_BLOCKS);
  bool filesShort = a & (NAND_CHECK_HOME_NO_FILES | NAND_CHECK_SYS_NO_FILES);
  if (result == NAND_RESULT_OK && a == 0) {
    m->mSubstate = m->mNext;
    return;
  }
  if (result == NAND_RESULT_BUSY) {
    m->Busy();
    return;
  }
  if (result == NAND_RESULT_OK) {
    m->mError = (a & NAND_CHECK_SYS_NO_BLOCKS)    ? MC_NO_SYSTEM_BLOCKS
                : (a & NAND_CHECK_HOME_NO_BLOCKS) ? MC_NO_TITLE_BLOCKS
                : filesShort                      ? MC_NO_FILE_ENTRIES
                                                  : MC_FAILED;
  } else if (result == NAND_RESULT_NO_SPACE) {
    m->mError = blocksShort ? MC_NO_SYSTEM_BLOCKS : filesShort ? MC_NO_FILE_ENTRIES : MC_FAILED;
  } else {
    m->mError = MC_FAILED;
  }
  m->mSubstate = m->mFail;
}

// ---- Paths and contents -----------------------------------------------------

bool McMgr_Wii::IsTableNameAccepted(const char* name) {
  size_t n = name ? std::strlen(name) : 0;
  if (n == 0 || n + 4 > NAND_MAX_NAME) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  if (!std::strcmp(name, "globals") || !std::strcmp(name, "banner")) return false;
  // "game" and a slot number is a game file.
  if (n > 4 && !std::strncmp(name, "game", 4) && std::strspn(name + 4, "0123456789") == n - 4) return false;
  return true;
}

bool McMgr_Wii::PathOfFile(u32 file, bool inTmp) { return PathOfFile(file, inTmp, mTableName); }

bool McMgr_Wii::PathOfFile(u32 file, bool inTmp, const char* tableName) {
  char home[PATH_SIZE] = {};
  if (!inTmp && NANDGetHomeDir(home) != NAND_RESULT_OK) return false;
  const char* dir = inTmp ? "/tmp" : home;
  int n = -1;
  switch (file) {
    case FILE_GLOBAL:
      n = std::snprintf(mPath, sizeof mPath, "%s/%s", dir, "globals.dat");
      break;
    case FILE_GAME:
      n = std::snprintf(mPath, sizeof mPath, "%s/%s%d%s", dir, "game", int(mSlot) + 1, ".dat");
      break;
    case FILE_TABLE:
      if (!IsTableNameAccepted(tableName)) {
        OSReport("McMgr_Wii: table name \"%s\" refused\n", tableName);
        return false;
      }
      n = std::snprintf(mPath, sizeof mPath, "%s/%s%s", dir, tableName, ".dat");
      break;
    case FILE_BANNER:
      n = std::snprintf(mPath, sizeof mPath, "%s/%s", dir, "banner.bin");
      break;
  }
  return n > 0 && size_t(n) < sizeof mPath;
}

u32 McMgr_Wii::SizeOfFile(u32 file) {
  switch (file) {
    case FILE_GLOBAL:
      return mGlobalSize;
    case FILE_GAME:
      return mGameSize;
    case FILE_TABLE:
      return mTableSize;
    default:
      return BANNER_SIZE;
  }
}

bool McMgr_Wii::FillInitial(u32 file) {
  u32 size = SizeOfFile(file);
  Mem_Free(mpBuffer);
  mpBuffer = _Mem_AllocAlign(size ? size : 1, 5);
  if (!mpBuffer) return false;
  std::memset(mpBuffer, kFill, size);
  if (file == FILE_GAME) {
    SaveGameHdr header;
    SaveGameHdr_Init(&header);
    std::memcpy(mpBuffer, &header, size < sizeof header ? size : sizeof header);
  } else if (file == FILE_BANNER) {
    SetupBannerData(mpBuffer);
  }
  return true;
}

void McMgr_Wii::CloseHandle() {
  if (mFile.handle) NANDClose(&mFile);
}

// ---- The operations' steps --------------------------------------------------

// The banner names a title, but a game file holding a save keeps it too, so a
// lost banner never costs the saved game; a title whose game file is gone
// counts as damaged. Either way the next save makes the lost file again. A
// banner that stands but does not read whole (cut, or not a banner at all)
// is as good as lost: said once, and made again by the next save.
void McMgr_Wii::StepCheckTitle() {
  enum : s32 {
    kBanner = 0,
    kGame = 1,
    kOpen = 2,
    kRead = 3,
    kClose = 4,
    kHeld = 5,
    kUnread = 6,
    kDecide = 7,
    kBannerOpen = 8,
    kBannerRead = 9,
    kBannerClose = 10,
    kBannerJudge = 11,
    kBannerUnread = 12,
  };
  switch (mSubstate) {
    case kBanner:
      mLooked = 0;
      mGameHeld = 0;
      mBannerBad = 0;
      return IssueLook(FILE_BANNER, kBanner);
    case kGame:
      return IssueLook(FILE_GAME, kGame);
    case kOpen:
      if (mLooked & FileBit(FILE_BANNER)) {
        mSubstate = kBannerOpen;
        return;
      }
      if (!(mLooked & FileBit(FILE_GAME))) {
        mSubstate = kDecide;
        return;
      }
      mFileIndex = FILE_GAME;
      return IssueOpen(FILE_GAME, NAND_ACCESS_READ, kOpen, kUnread);
    case kRead:
      std::memset(&mLookedGame, 0, sizeof mLookedGame);
      mTransferred = 0;
      return IssueTransfer(false, &mLookedGame, sizeof mLookedGame, kClose, kRead, kUnread);
    case kClose:
      return IssueClose(kClose);
    case kHeld:
      // Anything but a new title's file held a save once, whole or damaged:
      // the title stands for it, and the boot never makes one over it.
      mGameHeld = !SaveGame_IsNewFile(&mLookedGame, sizeof mLookedGame, true);
      mSubstate = kDecide;
      return;
    case kUnread:
      // A game file the flash refused to read may hold a save: the title
      // stands for it, and nothing is made over it. So does one the flash
      // calls damaged, which the check of the saved games reads again (and
      // names while it stays damaged); the next save makes the banner again.
      // A file too short for the look holds a save's remains unless what it
      // holds begins a new title's file; a busy flash tells nothing.
      if (mUnreadNow) return End(MC_TITLE_PRESENT);
      if (mDamagedNow) {
        mMend |= FileBit(FILE_BANNER);
        SayGone(FILE_BANNER, "the saved game is kept; the next save makes the banner again");
        return End(MC_TITLE_PRESENT);
      }
      if (mError == MC_BUSY || mError == MC_CORRUPT) return EndWithError();
      if (mError == MC_SHORT_TRANSFER) mGameHeld = !SaveGame_IsNewFile(&mLookedGame, mTransferred, true);
      CloseHandle();
      mSubstate = kDecide;
      return;
    case kBannerOpen:
      mFileIndex = FILE_BANNER;  // what a refused read names
      Mem_Free(mpBuffer);
      mpBuffer = _Mem_AllocAlign(BANNER_SIZE, 5);
      if (!mpBuffer) return End(MC_FAILED);
      return IssueOpen(FILE_BANNER, NAND_ACCESS_READ, kBannerOpen, kBannerUnread);
    case kBannerRead:
      return IssueTransfer(false, mpBuffer, BANNER_SIZE, kBannerClose, kBannerRead, kBannerUnread);
    case kBannerClose:
      return IssueClose(kBannerClose);
    case kBannerJudge:
      mBannerBad = u32(static_cast<const NANDBanner*>(mpBuffer)->signature) != NAND_BANNER_SIGNATURE;
      Mem_Free(mpBuffer);
      mpBuffer = nullptr;
      mSubstate = kDecide;
      return;
    case kBannerUnread:
      CloseHandle();
      Mem_Free(mpBuffer);
      mpBuffer = nullptr;
      // Gone since the look (or a name that stands for no file): lost. One
      // the flash could not read for a reason it does not call damage is
      // kept, named as such, and stands for the title; one shorter than a
      // banner, or called damaged, does not read whole.
      if (mError == MC_NO_FILE) {
        mLooked = u8(mLooked & ~FileBit(FILE_BANNER));
        mSubstate = kOpen;
        return;
      }
      if (mError == MC_BUSY) return EndWithError();
      mBannerBad = !mUnreadNow;
      mSubstate = kDecide;
      return;
    default:
      break;
  }
  const bool game = mLooked & FileBit(FILE_GAME);
  if (mBannerBad) {
    mMend |= FileBit(FILE_BANNER);
    SayGone(FILE_BANNER, "the next save makes it again", true);
    if (game) return End(MC_TITLE_PRESENT);
    mMend |= FileBit(FILE_GAME);
    SayGone(FILE_GAME, "the title counts as damaged; the next save makes it again");
    return End(MC_CORRUPT);
  }
  const bool banner = mLooked & FileBit(FILE_BANNER);
  if (banner && game) return End(MC_TITLE_PRESENT);
  if (!banner && !mGameHeld) return End(MC_NO_FILE);
  mMend |= FileBit(banner ? FILE_GAME : FILE_BANNER);
  if (banner) {
    SayGone(FILE_GAME, "the title counts as damaged; the next save makes it again");
    return End(MC_CORRUPT);
  }
  SayGone(FILE_BANNER, "the saved game is kept; the next save makes the banner again");
  End(MC_TITLE_PRESENT);
}

void McMgr_Wii::StepReadFile() {
  u32 file = mState == STATE_LOAD ? FILE_GAME : mState == STATE_LOAD_GLOBAL ? FILE_GLOBAL : FILE_TABLE;
  switch (mSubstate) {
    case 0:
      return IssueOpen(file, NAND_ACCESS_READ, 0);
    case 1:
      return IssueTransfer(false, mpData, SizeOfFile(file), 2, 1);
    case 2:
      return IssueClose(2);
    default:
      End(MC_DONE);
  }
}

// The game file's save first makes again what a look found gone, and a game
// file its own open does not find. A save that finds neither its file nor
// the banner finds no title, and says so (mNoTitle) for its caller to make
// one; a table file a standing title lacks stays missing.
void McMgr_Wii::StepWriteFile() {
  enum : s32 { kOpenFailed = 7, kLooked = 8, kMend = 10 };
  u32 file = mState == STATE_SAVE ? FILE_GAME : mState == STATE_SAVE_GLOBAL ? FILE_GLOBAL : FILE_TABLE;
  if (mSubstate >= kMend && mSubstate < kWait) {
    if (StepMend(kMend)) mSubstate = 0;
    return;
  }
  switch (mSubstate) {
    case 0:
      if (TouchesKept(file)) return;
      if (file == FILE_GLOBAL) return IssueOpen(file, NAND_ACCESS_WRITE, 0);
      if (file == FILE_GAME && mMend) {
        mSubstate = kMend;
        return;
      }
      return IssueOpen(file, NAND_ACCESS_WRITE, 0, kOpenFailed);
    case kOpenFailed:
      if (mError != MC_NO_FILE || mMendRan) return EndWithError();
      mLooked = u8(mLooked & ~FileBit(FILE_BANNER));
      return IssueLook(FILE_BANNER, kOpenFailed);
    case kLooked:
      if (!(mLooked & FileBit(FILE_BANNER))) {
        mNoTitle = 1;
        return End(MC_NO_FILE);
      }
      if (file != FILE_GAME) return End(MC_NO_FILE);
      mMend |= FileBit(FILE_GAME);
      mSubstate = kMend;
      return;
    case 1:
      Await(2, kFail, 1);
      Issued(NANDSeekAsync(&mFile, 0, NAND_SEEK_SET, SeekCB, &mBlock));
      return;
    case 2:
      return IssueTransfer(true, mpData, SizeOfFile(file), 3, 2);
    case 3:
      return IssueClose(3);
    default:
      // The slot's header now reads as the file just written, so that the
      // game saved in this run is known without reading the headers again.
      if (file == FILE_GAME && mpHeaders && mSlot < SLOTS && SizeOfFile(file) >= sizeof(SaveGameHdr))
        std::memcpy(&mpHeaders[mSlot], mpData, sizeof(SaveGameHdr));
      End(MC_DONE);
  }
}

void McMgr_Wii::StepLoadHeaders() {
  switch (mSubstate) {
    case 0:
      if (mSlot >= SLOTS) return End(MC_DONE);
      return IssueOpen(FILE_GAME, NAND_ACCESS_READ, 0);
    case 1:
      return IssueTransfer(false, &mpHeaders[mSlot], sizeof(SaveGameHdr), 2, 1);
    case 2:
      return IssueClose(2);
    default:
      ++mSlot;
      mSubstate = 0;
  }
}

bool McMgr_Wii::StepNewFile(u32 file, s32 first) {
  switch (mSubstate - first) {
    case 0:  // a copy an interrupted creation left under "/tmp" goes first
      mpDoing = nullptr;
      if (!PathOfFile(file, true)) {
        End(MC_FAILED);
        return false;
      }
      mpDoing = "removing";
      IssueDelete(first + 1, kFail, first);
      return false;
    case 1:
      mpDoing = "creating";
      Await(first + 2, kFail, first + 1);
      Issued(NANDCreateAsync(mPath, kFilePermissions, 0, CreateCB, &mBlock));
      return false;
    case 2:
      if (mState == STATE_CREATE_TITLE) mMaking = 1;  // a file of the title stands
      mpDoing = "opening";
      Await(first + 3, kFail, first + 2);
      Issued(NANDOpenAsync(mPath, &mFile, NAND_ACCESS_WRITE, OpenCB, &mBlock));
      return false;
    case 3:
      mpDoing = nullptr;
      if (!FillInitial(file)) {
        End(MC_FAILED);
        return false;
      }
      mpDoing = "writing";
      IssueTransfer(true, mpBuffer, SizeOfFile(file), first + 4, first + 3);
      return false;
    case 4:
      mpDoing = "storing";
      IssueClose(first + 4);
      return false;
    case 5: {
      mpDoing = nullptr;
      Mem_Free(mpBuffer);
      mpBuffer = nullptr;
      if (mState == STATE_CREATE_TITLE) ++mProgress;
      char home[PATH_SIZE] = {};
      if (NANDGetHomeDir(home) != NAND_RESULT_OK) {
        End(MC_FAILED);
        return false;
      }
      mpDoing = "moving";
      Await(first + 6, kFail, first + 5);
      Issued(NANDMoveAsync(mPath, home, CloseCB, &mBlock));
      return false;
    }
    default:
      // The slot's cached header follows the game file made, as it follows
      // one saved: a delete leaves no save there to offer.
      if (file == FILE_GAME) InitHeader(mSlot);
      return true;
  }
}

bool McMgr_Wii::StepMend(s32 first) {
  enum : s32 { kPick = 0, kImages = 1, kDelete = 2, kNew = 3 };
  const u32 file = (mMend & FileBit(FILE_GAME)) ? FILE_GAME : FILE_BANNER;
  switch (mSubstate - first) {
    case kPick:
      if (!mMend) return true;
      mMendRan = 1;
      mSubstate = first + (file == FILE_BANNER ? kImages : kDelete);
      if (file == FILE_BANNER) QueueImages();
      return false;
    case kImages:
      if (ImagesLanded()) mSubstate = first + kDelete;
      return false;
    case kDelete:
      // Whatever stands under the name goes first: a folder or a link would
      // keep the new file from moving in.
      SayGone(file, "it is made again");
      if (!PathOfFile(file, false)) {
        End(MC_FAILED);
        return false;
      }
      IssueDelete(first + kNew, kFail, first + kDelete);
      return false;
    default:
      if (!StepNewFile(file, first + kNew)) return false;
      mMend = u8(mMend & ~FileBit(file));
      mSaid = u8(mSaid & ~FileBit(file));
      mSubstate = first + kPick;
      return false;
  }
}

void McMgr_Wii::StepReformat() {
  u32 file = mState == STATE_REFORMAT_GAME ? FILE_GAME : mState == STATE_REFORMAT_GLOBAL ? FILE_GLOBAL : FILE_TABLE;
  if (mSubstate == 0) {
    if (TouchesKept(file)) return;
    if (!PathOfFile(file, false)) return End(MC_FAILED);
    CloseHandle();
    IssueDelete(1, kFail, 0);
    return;
  }
  if (StepNewFile(file, 1)) End(MC_DONE);
}

void McMgr_Wii::StepDeleteTitle() {
  // Before its first file: a title with a kept file is left whole.
  if (mSubstate == 0 && mFileIndex == FILE_BANNER && mTableDeleteIndex == 0 && KeepsAny()) return End(MC_FAILED);
  if (mSubstate == 0) {
    if (mFileIndex == FILE_TABLE) {
      // The current name first, then every other name the creation used.
      const char* name = nullptr;
      while (!name && mTableDeleteIndex <= TABLE_FILES) {
        const char* candidate = mTableDeleteIndex == 0 ? mTableName : mCreatedTables[mTableDeleteIndex - 1];
        bool seen = mTableDeleteIndex > 0 && !std::strcmp(candidate, mTableName);
        for (u32 i = 1; !seen && i < mTableDeleteIndex; ++i) seen = !std::strcmp(candidate, mCreatedTables[i - 1]);
        if (!seen && IsTableNameAccepted(candidate)) name = candidate;
        ++mTableDeleteIndex;
      }
      if (!name) {
        std::memset(mCreatedTables, 0, sizeof mCreatedTables);
        mSubstate = 1;
        return;
      }
      if (!PathOfFile(FILE_TABLE, false, name)) return End(MC_FAILED);
    } else if (!PathOfFile(mFileIndex, false)) {
      return End(MC_FAILED);
    }
    CloseHandle();
    IssueDelete(1, kFail, 0);
    return;
  }
  if (mFileIndex == FILE_TABLE && mTableDeleteIndex <= TABLE_FILES) {
    mSubstate = 0;
    return;
  }
  if (mFileIndex == FILE_GAME) InitHeader(0);  // the game file gone: no save to offer
  if (mFileIndex > FILE_GLOBAL) {
    --mFileIndex;
    mSubstate = 0;
    return;
  }
  if (mReturnState != STATE_IDLE) {
    mAttempts = 0;
    mFileIndex = 0;
    mSlot = 0;
    mState = mReturnState;
    mSubstate = mReturnSubstate;
    mReturnState = STATE_IDLE;
    mReturnSubstate = 0;
    return;
  }
  End(MC_DONE);
}

void McMgr_Wii::StepCreateTitle() {
  enum : s32 {
    kStatus = 0,
    kPresent = 1,
    kMissing = 2,
    kSpace = 3,
    kSpaceOk = 4,
    kImages = 5,
    kWaitImages = 6,
    kNextFile = 7,
    kNewFile = 8,
    kUnmadeCopy = kUnmadeStep,
    kUnmade = kUnmadeStep + 1,
  };
  switch (mSubstate) {
    case kUnmadeCopy:
      // The title's files are gone; the copy a failed file left under "/tmp" goes last.
      if (!mUnmadeCopy[0]) {
        mSubstate = kUnmade;
        return;
      }
      std::memcpy(mPath, mUnmadeCopy, PATH_SIZE);
      IssueDelete(kUnmade, kFail, kUnmadeCopy);
      return;
    case kUnmade:
      return End(mUnmadeCode);
    case kStatus:
      if (!PathOfFile(FILE_BANNER, false)) return End(MC_FAILED);
      mpDoing = "looking at";
      Await(kPresent, kFail, kStatus);  // a missing banner sends the step to kStatus + 2
      Issued(NANDGetStatusAsync(mPath, &mStatus, StatusCB, &mBlock));
      return;
    case kPresent:
      return EndWithError();
    case kMissing:
      mReturnState = STATE_CREATE_TITLE;
      mReturnSubstate = kSpace;
      mState = STATE_DELETE_TITLE;
      mSubstate = 0;
      mFileIndex = FILE_BANNER;
      mTableDeleteIndex = 0;
      return;
    case kSpace:
      mpDoing = nullptr;
      Await(kSpaceOk, kFail, kSpace);
      Issued(NANDCheckAsync(NeededBlocks(mGameSize, mGlobalSize, mTableSize), kFileEntries, &mCheckAnswer, CheckCB,
                            &mBlock));
      return;
    case kSpaceOk:
      mAttempts = 0;
      mTablesCreated = 0;
      mSubstate = kImages;
      Notify(MC_SPACE_OK);
      return;
    case kImages:
      mSubstate = kWaitImages;
      Notify(MC_LOADING_IMAGES);
      QueueImages();
      return;
    case kWaitImages:
      // An image that cannot be read leaves its part of the banner empty, as
      // the console takes it: the title, and so every save, never hangs on it.
      if (!ImagesLanded()) return;
      mFileIndex = FILE_GLOBAL;
      mSubstate = kNextFile;
      Notify(MC_IMAGES_READY);
      return;
    case kNextFile:
      mpDoing = nullptr;
      if (mFileIndex == FILE_END) {
        mMend = mSaid = 0;
        return End(MC_DONE);
      }
      if (mFileIndex == FILE_TABLE) {
        if (mTableSize == 0 || mTablesCreated >= TABLE_FILES) {
          mFileIndex = FILE_BANNER;
          return;
        }
        ++mTablesCreated;
        Notify(MC_NEXT_TABLE);
        // With no usable name the title cannot be made whole: the creation
        // fails before its banner, so the title stays missing and the next
        // creation starts over. A script's name never reaches the title's
        // own files.
        if (!IsTableNameAccepted(mTableName)) {
          OSReport("McMgr_Wii: table name \"%s\" refused\n", mTableName);
          return End(MC_FAILED);
        }
        std::memcpy(mCreatedTables[mTablesCreated - 1], mTableName, TABLE_NAME_SIZE);
      }
      mSubstate = kNewFile;
      return;
    default:
      if (!StepNewFile(mFileIndex, kNewFile)) return;
      if (mFileIndex != FILE_TABLE) ++mFileIndex;
      mSubstate = kNextFile;
  }
}

// ---- Queries, texts and the banner --------------------------------------------

void McMgr_Wii::InitHeader(unsigned int slot) {
  if (slot < SLOTS && mpHeaders) SaveGameHdr_Init(&mpHeaders[slot]);
}

void McMgr_Wii::SetBufferSaveGameName(const char* name) {
  std::snprintf(mTableName, sizeof mTableName, "%s", name ? name : "");
}

float McMgr_Wii::GetPercentageDone() { return mProgressTotal ? float(mProgress) / float(mProgressTotal) : 0.0f; }

unsigned int McMgr_Wii::GetNeededUserBlockSize(unsigned int gameSize, unsigned int globalSize, unsigned int tableSize) {
  u32 n = NeededBlocks(gameSize, globalSize, tableSize);
  return n / kBlocksPerUserBlock + (n % kBlocksPerUserBlock ? 1 : 0);
}

int McMgr_Wii::QuitToMenu() {
  SaveServices_Get().returnToMenu();
  return 0;
}

void McMgr_Wii::SetupBannerData(void* data) {
  NANDBanner* banner = static_cast<NANDBanner*>(data);
  char16_t title[NAND_BANNER_TEXT_CHARS + 1] = {};
  char16_t comments[NAND_BANNER_TEXT_CHARS + 1] = {};
  DB_GetStringUnicode(mDesc.title, title, NAND_BANNER_TEXT_CHARS + 1);
  DB_GetStringUnicode(mDesc.comments, comments, NAND_BANNER_TEXT_CHARS + 1);
  NANDInitBanner(banner, 0, title, comments);

  if (const u8* image = TplImage(kBannerFile, mpBannerTPL, mBannerTPLSize, 0, NAND_BANNER_IMAGE_BYTES))
    std::memcpy(banner->bannerTexture, image, NAND_BANNER_IMAGE_BYTES);
  s32 count = mDesc.iconCount;
  count = count < 1 ? 1 : count > s32(NAND_BANNER_ICONS) ? s32(NAND_BANNER_ICONS) : count;
  // Only the speed's own two bits go in, so one frame's speed never spills
  // into another's.
  u32 speed = u32(mDesc.iconSpeed) & 3;
  u16 speeds = banner->iconSpeed;
  for (s32 i = 0; i < count; ++i) {
    if (const u8* image = TplImage(kIconFile, mpIconTPL, mIconTPLSize, u32(i), NAND_BANNER_ICON_BYTES))
      std::memcpy(banner->iconTexture[i], image, NAND_BANNER_ICON_BYTES);
    speeds = u16((speeds & ~(3u << (2 * i))) | (speed << (2 * i)));
  }
  if (count < s32(NAND_BANNER_ICONS)) speeds = u16(speeds & ~(3u << (2 * count)));
  banner->iconSpeed = speeds;

  Mem_Free(mpBannerTPL);
  Mem_Free(mpIconTPL);
  mpBannerTPL = mpIconTPL = nullptr;
}

void McMgr_Wii::QueueImages() {
  Mem_Free(mpBannerTPL);
  Mem_Free(mpIconTPL);
  mpBannerTPL = mpIconTPL = nullptr;
  mBannerReady = mIconReady = 0;
  mWantImages = 1;
  // A file the database does not take has had its answer, or never gets one.
  if (!DB_QFile(kDBGroup, kBannerFile, BannerTPLReady, nullptr)) ImageReady(nullptr, 0, DB_ERROR, true);
  if (!DB_QFile(kDBGroup, kIconFile, IconTPLReady, nullptr)) ImageReady(nullptr, 0, DB_ERROR, false);
}

bool McMgr_Wii::ImagesLanded() {
  if (!mBannerReady || !mIconReady) return false;
  mWantImages = 0;
  return true;
}

// The manager holds an image only while an operation waits for it; one that
// lands after (its operation ended) goes back to the database's heap at once.
void McMgr_Wii::ImageReady(void* data, u32 size, int code, bool isBanner) {
  McMgr_Wii* m = mpInstance;
  u8* ready = m ? (isBanner ? &m->mBannerReady : &m->mIconReady) : nullptr;
  if (!ready || !m->mWantImages || *ready) {
    if (code == DB_LOADED) Mem_Free(data);
    return;
  }
  *ready = 1;
  ++m->mProgress;
  if (code != DB_LOADED || !data) {
    OSReport("McMgr_Wii: \"%s\" cannot be read; the save banner goes without its image\n",
             isBanner ? kBannerFile : kIconFile);
    return;
  }
  (isBanner ? m->mpBannerTPL : m->mpIconTPL) = data;
  (isBanner ? m->mBannerTPLSize : m->mIconTPLSize) = size;
}

void McMgr_Wii::Unmake(int code) {
  mMaking = 0;
  mUnmaking = 1;
  mUnmadeCode = s8(code);
  CloseHandle();
  Mem_Free(mpBuffer);
  mpBuffer = nullptr;
  mUnmadeCopy[0] = 0;
  if (!std::strncmp(mPath, "/tmp/", 5)) std::memcpy(mUnmadeCopy, mPath, PATH_SIZE);
  mError = 0;
  mAttempts = 0;
  mReturnState = STATE_CREATE_TITLE;
  mReturnSubstate = kUnmadeStep;
  mState = STATE_DELETE_TITLE;
  mSubstate = 0;
  mFileIndex = FILE_BANNER;
  mTableDeleteIndex = 0;
}

int McMgr_Wii::RefusedCode(s32 result) {
  switch (result) {
    case NAND_RESULT_CORRUPT:
      return MC_CORRUPT;
    case NAND_RESULT_ECC_CRIT:
      mFailingSlot = mSlot;
      return MC_SHORT_TRANSFER;
    default:
      return MC_FAILED;
  }
}

// Only a failure the flash calls damage says what the file holds: the
// damaged path then names it, does not offer it and lets the next save
// write it whole. Any other failure (a permission refused, a failure with
// no known cause) leaves it unknown, so the run keeps it as it is.
void McMgr_Wii::NoteUnread(s32 result) {
  const u32 file = mState == STATE_LOAD_GLOBAL                            ? FILE_GLOBAL
                   : mState == STATE_LOAD_TABLE                           ? FILE_TABLE
                   : mState == STATE_LOAD || mState == STATE_LOAD_HEADERS ? FILE_GAME
                   : mState == STATE_CHECK_TITLE ? (mFileIndex == FILE_BANNER ? FILE_BANNER : FILE_GAME)
                                                 : FILE_END;
  if (file == FILE_END) return;
  if (result == NAND_RESULT_CORRUPT || result == NAND_RESULT_ECC_CRIT) {
    mDamagedNow = 1;
    return;
  }
  mUnreadNow = 1;
  if (Keeps(file)) return;
  if (file != FILE_TABLE) {
    mKept |= FileBit(file);
  } else {
    u32 at = 0;
    while (at < TABLE_FILES && mKeptTables[at][0]) ++at;
    if (at < TABLE_FILES)
      std::memcpy(mKeptTables[at], mTableName, TABLE_NAME_SIZE);
    else
      mKept |= FileBit(FILE_TABLE);
  }
  OSReport("McMgr_Wii: %s could not be read (%s); it is kept as it is, and nothing is saved over it in this run\n",
           mPath, result == NAND_RESULT_ACCESS ? "permission refused" : "the flash failed");
}

bool McMgr_Wii::Keeps(u32 file) const {
  if (mKept & FileBit(file)) return true;
  if (file != FILE_TABLE) return false;
  for (const char* name : mKeptTables)
    if (name[0] && !std::strcmp(name, mTableName)) return true;
  return false;
}

bool McMgr_Wii::TouchesKept(u32 file) {
  if (!Keeps(file)) return false;
  End(MC_FAILED);
  return true;
}

void McMgr_Wii::SayGone(u32 file, const char* outcome, bool damaged) {
  if (mSaid & FileBit(file)) return;
  mSaid |= FileBit(file);
  OSReport("McMgr_Wii: %s %s; %s\n", PathOfFile(file, false) ? mPath : "a file of the title",
           damaged ? "is damaged" : "is missing or not a file", outcome);
}

void McMgr_Wii::BannerTPLReady(Database*, void* data, u32 size, void*, int code) { ImageReady(data, size, code, true); }

void McMgr_Wii::IconTPLReady(Database*, void* data, u32 size, void*, int code) { ImageReady(data, size, code, false); }
