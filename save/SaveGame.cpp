#include "save/SaveGame.h"

#include <cstring>

#include "core/Assert.h"
#include "core/Crc32.h"
#include "data/DB.h"
#include "save/McMgrWii.h"
#include "save/SaveServices.h"
#include "script/ScriptMgr.h"
#include "sdk/os/OS.h"

namespace {

const char kScript[] = "global/scripts/sgiistat.ds";
// The call that answers a message that asks.
const char kAwaitedAction[] = "savegame:doaction";
const s32 kGroup = 83;

// Identifiers the status script maps to texts and buttons.
enum : u32 {
  ID_SUCCESS = 0x6F00DFB2,
  ID_FAILED = 0x9E8BA377,
  ID_BUSY = 0xCF9AA982,
  ID_DELETING = 0x4D1A50C0,
  ID_MESSAGE = 0xB6BD307F,
  ID_GAVE_UP = 0x34E10463,
  ID_NOT_THERE = 0xF4A5B020,
  T_BOOT = 0xA3DA554D,
  T_CHECK = 0xCB54EF52,
  T_LOAD = 0x531D689E,
  T_SAVE = 0x5CCB86E9,
  T_DELETE = 0xC99E9CCA,
  A_RESULT = 0xCBD4FDE3,
  A_LOAD = 0xA7A56467,
  A_LOADED = 0x576038B4,
  A_SAVE = 0xB9DC3D0C,
  A_CREATE = 0x1FD9000A,
  A_CREATED_AGAIN = 0x3DA1F9BA,
  B_OVERWRITE = 0xDB89562E,
  B_AUTOSAVE = 0x3A61BE6B,
  B_DELETE_ASK = 0x345C4C5B,
  B_DELETED = 0x0A3098E2,
  B_CHECK = 0x4E4B0CE9,
  B_RECREATE = 0x60767A39,
  X_DONE = 0x907F6D01,
  X_SHORT = 0x442F1581,
  X_DAMAGED = 0x205036AC,
  X_BUSY = 0x4666C1EC,
  X_MISSING = 0xCD7164B8,
  X_TITLE_FOUND = 0xE9BEAB4D,
  X_NO_TABLE = 0x9CFBB65C,
  X_LOADED = 0xD461DB58,
  X_TITLE_DELETED = 0xCCF10BE4,
  X_RECREATE = 0xF0DDEB17,
  X_CREATE = 0x2E126CD5,
  X_NO_TITLE_BLOCKS = 0xCF35DDE9,
  X_NO_SYSTEM_BLOCKS = 0x67C60E1A,
  X_NO_ENTRIES = 0x5A1AC9A2,
};

// The machine lives inside the flash manager's life (both go with the game
// state); its steps run only from Update, which finds the manager first.
McMgr_Wii* Mc() { return McMgr_Wii::Instance("SaveGame"); }
SaveGame* Self(void* user) { return static_cast<SaveGame*>(user); }

// The text of a failure code common to every file operation; 0 when the code
// is not one of them.
u32 FailureText(int code) {
  switch (code) {
    case McMgr_Wii::MC_SHORT_TRANSFER:
      return X_SHORT;
    case McMgr_Wii::MC_CORRUPT:
      return X_DAMAGED;
    case McMgr_Wii::MC_BUSY:
      return X_BUSY;
    case McMgr_Wii::MC_NO_FILE:
      return X_MISSING;
    default:
      return 0;
  }
}

}  // namespace

SaveGame* SaveGame::mpInstance = nullptr;

const SaveGame::StepFn SaveGame::kSteps[STATES] = {
    &SaveGame::StepIdle,        &SaveGame::StepLoad,        &SaveGame::StepSave,       &SaveGame::StepRecreate,
    &SaveGame::StepCreateTitle, &SaveGame::StepBootCheck,   &SaveGame::StepCheckGames, &SaveGame::StepCreateTitleEntry,
    &SaveGame::StepQuit,        &SaveGame::StepDeleteEntry,
};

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
  mpInstance = this;
  DB_QFile(kGroup, kScript, StaticDataReady, nullptr);
  RegisterScriptClass();
}

SaveGame::~SaveGame() {
  FreeBuffers();
  DeleteNames();
  // Released before the script goes, whose functions they may be.
  for (VM::VMObject** cb : {&mpDeleteCB, &mpLoadProfilesCB, &mpSaveCB}) KeepCallback(cb, nullptr);
  if (mScriptLoaded) DScriptMgr::UnloadScript(kScript, 0);
  DB_Flush(kGroup);
  if (mpInstance == this) mpInstance = nullptr;
  ReleaseScriptClass();
}

void SaveGame::StaticDataReady(Database*, void* data, unsigned int size, void*, int status) {
  // One that could not be read (the database named it) fails as a script
  // that does not compile does.
  if (status == DB_ERROR && mpInstance) DScriptMgr::LoadScript(nullptr, 0, kScript);
  if (status != 1 || !mpInstance) return;
  DScriptMgr::LoadScript(static_cast<const char*>(data), int(size), kScript);
  mpInstance->mScriptLoaded = 1;
}

// ---- messages and script callbacks

void SaveGame::Message(u32 title, u32 a, u32 b, u32 text, bool asks) {
  if (!mScriptLoaded) return;
  VM::VarType args[4];
  const u32 ids[4] = {title, a, b, text};
  for (int i = 0; i < 4; ++i) VM::SetUserdata(&args[i], ids[i]);
  mAsked = u8(asks);
  const unsigned faults = DScriptMgr::Faults();
  DScriptMgr::CallWith(kScriptMessage, args, 4, "SaveGame::Message");
  if (mAsked) DScriptMgr::AwaitedCallFaulted(faults, kAwaitedAction);
  ScriptWait_Start(&mAnswerWait);
  mTickFaulted = 0;
}

// The argument goes above whatever the running native function holds, so a
// callback may run while a script calls into this machine.
void SaveGame::CallBack(VM::VMObject* fn, const VM::VarType& arg) {
  if (!fn || fn->kind != VM::KIND_FUNCTION) return;
  const int base = VM::GetSafeStackIndex();
  if (!VM::HasStackRoom(base, 1)) return;
  *VM::GetStack(base) = arg;
  VM::Call(fn, base, 1, -1);
}

void SaveGame::CallLoadProfiles(u32 id) {
  VM::VarType v;
  VM::SetUserdata(&v, id);
  CallBack(mpLoadProfilesCB, v);
}

void SaveGame::CallSaveCB(int saved) {
  mSaveCBDue = 0;
  VM::VarType v;
  VM::SetUserdata(&v, u32(saved));
  CallBack(mpSaveCB, v);
}

void SaveGame::CallDeleteCB(int deleted) {
  VM::VarType v;
  VM::SetBool(&v, deleted);
  // Cleared before the call, so the callback may set a new one; kept alive
  // until it returns.
  VM::VMObject* fn = mpDeleteCB;
  mpDeleteCB = nullptr;
  CallBack(fn, v);
  if (fn) VM::UnlockObject(fn);
}

void SaveGame::KeepCallback(VM::VMObject** slot, VM::VMObject* function) { VM::HoldObject(slot, function); }

// ---- start operations

void SaveGame::Offer(u32 state) {
  for (int i = 0; i < 3; ++i) {
    mChoices[i].state = state;
    mpOffered[i] = &mChoices[i];
  }
}

int SaveGame::BootCheck() {
  if (!isIdle()) return 0;
  mState = BOOT_CHECK;
  mStep = 40;
  mTitleId = T_BOOT;
  mTable = 0;
  Offer(BOOT_CHECK);
  return 1;
}

int SaveGame::CheckGames(unsigned int forSave, unsigned int withMessages) {
  if (!isIdle()) {
    CallLoadProfiles(ID_FAILED);
    return 0;
  }
  mGameVerified = 0;
  mState = CHECK_GAMES;
  mStep = 101;
  mCheckForSave = u8(forSave != 0);
  mWithMessages = u8(withMessages != 0);
  mTitleId = T_CHECK;
  mTable = 0;
  Offer(CHECK_GAMES);
  mAutoSaveOn = 1;
  return 1;
}

int SaveGame::Load(int slot, int withMessages) {
  if (!isIdle()) return 0;
  mState = LOAD_FILE;
  mStep = 1;
  mSlot = u32(slot);
  mTable = 0;
  mKind = 1;
  mWithMessages = u8(withMessages != 0);
  mTitleId = T_LOAD;
  mNameCount = 1;
  Offer(LOAD_FILE);
  return 1;
}

int SaveGame::LoadBuffer(int withMessages, int count) {
  if (!isIdle()) return 0;
  mState = LOAD_FILE;
  mStep = 1;
  mTitleId = T_LOAD;
  mWithMessages = u8(withMessages != 0);
  mNameCount = count > 0 ? u32(count) : 1;
  mNameIndex = 0;
  mKind = 1;
  mTable = 1;
  Offer(LOAD_FILE);
  return 1;
}

// Keeps the previous operation's title, choices and offers on purpose.
int SaveGame::LoadGlobals() {
  if (!isIdle()) return 0;
  mState = LOAD_FILE;
  mStep = 1;
  mKind = 0;
  mTable = 0;
  return 1;
}

int SaveGame::Save(int slot, int autoSave, int, int force) {
  if (!mAutoSaveOn) {
    CallSaveCB(0);
    return 0;
  }
  int used = 0;
  if (!autoSave && !force) used = IsFileUsed(u32(slot));
  if (!isIdle()) return 0;
  mState = SAVE_FILE;
  mWriteDue = 1;
  mSaveCBDue = 1;
  mStep = used ? 22 : autoSave ? 21 : 20;
  mAutoSave = u8(autoSave != 0);
  mSlot = u32(slot);
  mKind = 1;
  mTable = 0;
  mTitleId = T_SAVE;
  mNameCount = 1;
  mWriteFailed = 0;
  Offer(SAVE_FILE);
  return 1;
}

int SaveGame::SaveBuffer(int) {
  if (!isIdle()) return 0;
  mState = SAVE_FILE;
  mWriteDue = 1;
  mSaveCBDue = 1;
  mStep = 20;
  mKind = 1;
  mTable = 1;
  mTitleId = T_SAVE;
  mWriteFailed = 0;
  Offer(SAVE_FILE);
  return 1;
}

int SaveGame::Delete(int slot) {
  if (!isIdle()) return 0;
  mState = RECREATE_FILE;
  mStep = 60;
  mSlot = u32(slot);
  mKind = 1;
  mTable = 0;
  mTitleId = T_DELETE;
  Offer(RECREATE_FILE);
  return 1;
}

int SaveGame::DeleteBuffer() {
  if (!isIdle()) return 0;
  mState = RECREATE_FILE;
  mStep = 60;
  mKind = 1;
  mTable = 1;
  mTitleId = T_DELETE;
  Offer(RECREATE_FILE);
  return 1;
}

int SaveGame::DoAction(int choice, int flag) {
  if (choice < 0 || choice >= int(CHOICES)) {
    OSReport("SaveGame::DoAction - choice %d is not 0 to 5, ignored\n", choice);
    return 0;
  }
  if (choice == 2 || choice == 5) mStatusNotOk = 1;
  mAsked = 0;
  mState = mChoices[choice].state;
  mStep = mChoices[choice].step;
  mActionFlag = u8(flag != 0);
  return 1;
}

// ---- frame

void SaveGame::Update(Input* input, float dt) {
  if (!input || !mScriptLoaded || !mAllowUpdates || !Mc()) return;
  VM::VarType args[2];
  VM::SetNumber(&args[0], dt);
  // The script table of the channel's input, which the composition root hands
  // down as the input manager's; without one the script gets nil.
  if (VM::VMObject* table = SaveServices_Get().scriptInput(input))
    VM::SetTable(&args[1], table);
  else
    VM::SetNil(&args[1]);
  const unsigned faults = DScriptMgr::Faults();
  DScriptMgr::CallWith(kScriptTick, args, 2, "SaveGame::Update");
  // The tick runs every frame: one that faults (out of tables for a frame)
  // may still answer in the next, so only the wait's bound settles it.
  if (mAsked && !mTickFaulted && DScriptMgr::Faults() != faults) {
    mTickFaulted = 1;
    mTickFaultFrom = faults;
  }
  if (mAsked &&
      ScriptWait_Passed(
          &mAnswerWait, dt, kScriptWaitBound, kScriptTick, "savegame:doaction",
          mTickFaulted ? "it has faulted since the question" : "it waits on, as a question may wait for the player") &&
      mTickFaulted)
    DScriptMgr::AwaitedCallFaulted(mTickFaultFrom, kAwaitedAction);
  BRASH_ASSERT(mState < STATES, "the save machine's state is one of its own");
  if (mState < STATES) (this->*kSteps[mState])();
}

// Draws nothing: the status script shows the messages.
void SaveGame::Render(int) {}

void SaveGame::FreeBuffers() {
  Mem_Free(mpSaveBuffer);
  Mem_Free(mpLoadBuffer);
  mpSaveBuffer = mpLoadBuffer = nullptr;
}

void SaveGame::End() {
  if (mSaveCBDue && (mState == SAVE_FILE || mSaveAfterTitle)) CallSaveCB(0);
  mSaveCBDue = 0;
  FreeBuffers();
  mAsked = 0;
  mWriteDue = 0;
  mSaveAfterTitle = 0;
  mState = IDLE;
}

void* SaveGame::NewBuffer(u32 size) { return _Mem2_AllocAlign(size, 5); }

// ---- load file

void SaveGame::StepLoad() {
  switch (mStep) {
    case 1:
      mStep = mKind == 1 && mWithMessages ? 2 : 3;
      break;
    case 2:
    case 3: {
      const u32 b = mStep == 2 ? u32(B_OVERWRITE) : 0u;
      Target(0, 5);
      Withdraw(1);
      Target(2, 8);
      mStep = 7;
      if (mNameCount > 1)
        Target(0, 4);
      else
        ++mNameIndex;
      Message(T_LOAD, A_LOAD, b, A_LOAD);
      break;
    }
    case 4:
      if (mpLoadNames && mNameIndex < mLoadNameCount) Mc()->SetBufferSaveGameName(mpLoadNames[mNameIndex]);
      ++mNameIndex;
      mStep = 5;
      break;
    case 5: {
      Target(0, 6);
      OfferRetry(1, 5);
      const u32 size = mKind == 0 ? mGlobalSizeof() : mTable ? mTableSizeof() : mGameSizeof();
      Mem_Free(mpLoadBuffer);
      mpLoadBuffer = NewBuffer(size);
      std::memset(mpLoadBuffer, 0xDD, size);
      if (mKind == 0)
        Mc()->LoadGlobalFile(mpLoadBuffer, size, LoadCB, this);
      else if (mTable)
        Mc()->LoadBufferFile(mpLoadBuffer, size, LoadCB, this);
      else
        Mc()->Load(mSlot, mpLoadBuffer, size, LoadCB, this);
      mStep = 7;
      break;
    }
    case 6:
      Target(0, 8);
      Target(1, 5);
      mStep = 7;
      HandOver();
      break;
    case 7:
      break;
    case 8:
      End();
      break;
    default:
      break;
  }
}

void SaveGame::HandOver() {
  if (!mpLoadBuffer) return;
  if (mNameIndex < mNameCount) {
    // Only the last file of a table load decides its outcome.
    if (!mTableSet(mpLoadBuffer)) SayRefused();
    Mem_Free(mpLoadBuffer);
    mpLoadBuffer = nullptr;
    mStep = 4;
    return;
  }
  const SetFn set = mKind == 0 ? mGlobalSet : mTable ? mTableSet : mGameSet;
  if (set(mpLoadBuffer)) {
    // The profile name is taken only from the game file's own header.
    if (mKind == 1 && !mTable && Mc()->GetHeaders() && mSlot < McMgr_Wii::SLOTS) {
      std::memcpy(&Mc()->GetHeaders()[mSlot], mpLoadBuffer, sizeof(SaveGameHdr));
      mHeaderLoaded = 1;
    }
    mStatusNotOk = 0;
    mLoaded = 1;
    Message(T_LOAD, A_LOADED, 0, X_LOADED);
  } else if (mTable && !mWithMessages) {
    SayRefused();
    mStatusNotOk = 1;  // a damaged table is not a successful load
    Message(T_LOAD, A_LOADED, 0, X_NO_TABLE);
  } else {
    SayRefused();
    mStatusNotOk = 1;
    Message(T_LOAD, A_RESULT, 0, X_SHORT);
  }
}

namespace {

// A damaged game file is kept for the player's own save: a check leaves it,
// and a save under way (one that looked at a file the run had not read)
// writes it whole.
void SayGameDamaged(bool saveUnderWay) {
  OSReport("SaveGame: %s is damaged; its saved game is not offered, and %s\n", Mc()->mPath,
           saveUnderWay ? "the save under way writes it whole" : "it is kept until the player's game is saved");
}

}  // namespace

// The file the manager read last is the one refused; one it could not read
// at all has had its own message. One read whole as a new title or a delete
// leaves it holds no save: that is said, not damage.
void SaveGame::SayRefused() {
  if (!mFileRead) return;
  const u32 size = mKind == 0 ? mGlobalSizeof() : mTable ? mTableSizeof() : mGameSizeof();
  if (mFileWhole && SaveGame_IsNewFile(mpLoadBuffer, size, mKind == 1 && !mTable))
    OSReport("SaveGame: %s holds no save; nothing was loaded\n", Mc()->mPath);
  else
    OSReport("SaveGame: %s is damaged and was not loaded\n", Mc()->mPath);
}

void SaveGame::LoadCB(int code, void* user) {
  SaveGame* sg = Self(user);
  sg->mSaving = 0;
  // A read the flash refused read nothing: the manager named the file. One
  // it called damaged is damaged, and named as such.
  sg->mFileRead = code == McMgr_Wii::MC_DONE ||
                  ((code == McMgr_Wii::MC_SHORT_TRANSFER || code == McMgr_Wii::MC_CORRUPT) && !Mc()->mUnreadNow);
  sg->mFileWhole = code == McMgr_Wii::MC_DONE;
  if (sg->mKind == 1 && !sg->mTable && (sg->mFileRead || code == McMgr_Wii::MC_NO_FILE)) sg->mGameKnown = 1;
  u32 text = 0;
  if (code == McMgr_Wii::MC_DONE) {
    sg->mStatusNotOk = 0;
    text = X_DONE;
  } else if (code == McMgr_Wii::MC_NO_FILE && sg->mTable && !sg->mWithMessages) {
    sg->mStatusNotOk = 1;
    text = X_NO_TABLE;
  } else if ((text = FailureText(code))) {
    sg->mStatusNotOk = 1;
  } else {
    sg->mStatusNotOk = 1;
    sg->End();
    return;
  }
  sg->Message(T_LOAD, A_RESULT, 0, text);
}

// ---- save file

void SaveGame::StepSave() {
  switch (mStep) {
    case 20:
    case 21:
    case 22: {
      static const u32 kB[3] = {A_SAVE, B_AUTOSAVE, B_OVERWRITE};
      const u32 b = kB[mStep - 20];
      Target(0, 23);
      Withdraw(1);
      Target(2, 25);
      mStep = 24;
      Message(T_SAVE, A_SAVE, b, A_SAVE);
      break;
    }
    case 23: {
      Target(0, 26);
      OfferRetry(1, 23);
      if (!GameKnownToSave()) break;
      const u32 size = mTable ? mTableSizeof() : mGameSizeof();
      Mem_Free(mpSaveBuffer);
      mpSaveBuffer = NewBuffer(size);
      (mTable ? mTableGet : mGameGet)(mpSaveBuffer);
      mSaving = 1;
      mWriteFailed = 0;
      if (mTable)
        Mc()->SaveBufferFile(mpSaveBuffer, size, SaveCB, this);
      else
        Mc()->Save(mSlot, mpSaveBuffer, size, SaveCB, this);
      mStep = 24;
      break;
    }
    case 24:
      break;
    case 25:
      CallSaveCB(0);
      End();
      break;
    case 26:
      // A write that failed is never reported as saved, whatever was chosen after.
      CallSaveCB(mWriteFailed ? 0 : 1);
      End();
      break;
    default:
      End();
      break;
  }
}

void SaveGame::SaveCB(int code, void* user) {
  SaveGame* sg = Self(user);
  sg->mSaving = 0;
  u32 b = 0, text = 0;
  // The write has ended, whatever the notice after it waits for.
  sg->mWriteDue = 0;
  if (code == McMgr_Wii::MC_DONE) {
    sg->mStatusNotOk = 0;
    sg->mWriteFailed = 0;
    if (!sg->mTable) sg->mGameKnown = 1;
    if (sg->mAutoSave) b = B_AUTOSAVE;
    text = X_DONE;
  } else {
    sg->mStatusNotOk = 1;
    sg->mWriteFailed = 1;
    // No title (a creation failed, or its files went): each save, a game's
    // or a table's, tries to make it again, so once there is room it saves.
    if (code == McMgr_Wii::MC_NO_FILE && (!sg->mTable || Mc()->mNoTitle)) {
      sg->MakeTitleThenSave();
      return;
    }
    if (!(text = FailureText(code))) {
      sg->End();
      return;
    }
  }
  sg->Message(T_SAVE, A_RESULT, b, text);
}

// A game file the run has not read may hold a saved game the game was never
// offered (its scripts did not read the saved games): its header is read
// first, and a saved game there is kept, as is a file whose header could not
// be read for a reason of no known cause. No game file, or one that holds no
// save (a header that says never saved over the new title's body), is the
// run's to write; so is one with no header to read (too short, or called
// damaged by the flash), or one that says never saved over any other body,
// once it is said to be damaged.
bool SaveGame::GameKnownToSave() {
  if (mTable || mGameKnown) return true;
  mSaving = 1;
  Mc()->LoadHeaders(GameLookedCB, this);
  mStep = 24;
  return false;
}

void SaveGame::GameLookedCB(int code, void* user) {
  SaveGame* sg = Self(user);
  sg->mSaving = 0;
  // A header not read whole holds no save to offer.
  if (code != McMgr_Wii::MC_DONE) Mc()->InitHeader(sg->mSlot);
  // The flash could not read it: the manager named the file and keeps it.
  if (code != McMgr_Wii::MC_DONE && Mc()->mUnreadNow) return sg->RefuseUnknownGame(false);
  switch (code) {
    case McMgr_Wii::MC_DONE:
      // A header that does not read as written holds no save to keep.
      if (const SaveGameHdr* headers = Mc()->GetHeaders();
          headers && sg->mSlot < McMgr_Wii::SLOTS && !SaveGameHdr_IsWhole(&headers[sg->mSlot])) {
        SayGameDamaged(true);
        Mc()->InitHeader(sg->mSlot);
        break;
      }
      if (sg->IsFileUsed(sg->mSlot)) return sg->RefuseUnknownGame(true);
      // A header that says never saved is taken at its word only over the
      // new title's body: the rest of the file is read first.
      if (sg->LookAtUnusedGame()) return;
      break;
    case McMgr_Wii::MC_NO_FILE:
      break;
    case McMgr_Wii::MC_SHORT_TRANSFER:
    case McMgr_Wii::MC_CORRUPT:
      SayGameDamaged(true);
      break;
    default:
      // The file could not be looked at: the save fails as its write would.
      return SaveCB(code, user);
  }
  sg->mGameKnown = 1;
  sg->mStep = 23;
}

bool SaveGame::LookAtUnusedGame() {
  const u32 size = mGameSizeof();
  if (size < sizeof(SaveGameHdr)) return false;
  Mem_Free(mpLoadBuffer);
  mpLoadBuffer = NewBuffer(size);
  if (!mpLoadBuffer || !Mc()->Load(mSlot, mpLoadBuffer, size, UnusedGameLookedCB, this)) {
    Mem_Free(mpLoadBuffer);
    mpLoadBuffer = nullptr;
    return false;
  }
  mSaving = 1;
  return true;
}

void SaveGame::UnusedGameLookedCB(int code, void* user) {
  SaveGame* sg = Self(user);
  sg->mSaving = 0;
  const bool whole = code == McMgr_Wii::MC_DONE && SaveGameHdr_HoldsWhatItSays(sg->mpLoadBuffer, sg->mGameSizeof());
  Mem_Free(sg->mpLoadBuffer);
  sg->mpLoadBuffer = nullptr;
  if (code != McMgr_Wii::MC_DONE && Mc()->mUnreadNow) return sg->RefuseUnknownGame(false);
  switch (code) {
    case McMgr_Wii::MC_DONE:
    case McMgr_Wii::MC_SHORT_TRANSFER:
    case McMgr_Wii::MC_CORRUPT:
      if (!whole) {
        SayGameDamaged(true);
        Mc()->InitHeader(sg->mSlot);
      }
      break;
    case McMgr_Wii::MC_NO_FILE:
      break;
    default:
      return SaveCB(code, user);
  }
  sg->mGameKnown = 1;
  sg->mStep = 23;
}

void SaveGame::RefuseUnknownGame(bool say) {
  if (say && !mSaidUnknown) {
    mSaidUnknown = 1;
    OSReport(
        "SaveGame: %s holds a saved game this run has not read; it is kept, and no save writes over it until "
        "it is read\n",
        Mc()->mPath);
  }
  mStatusNotOk = 1;
  mWriteFailed = 1;
  CallSaveCB(0);
  End();
}

// ---- re-create one file

void SaveGame::StepRecreate() {
  switch (mStep) {
    case 60:
    case 61: {
      const u32 b = mStep == 60 ? u32(B_DELETE_ASK) : 0u;
      Target(0, 62);
      Withdraw(1);
      Target(2, 64);
      mStep = 63;
      Message(T_DELETE, ID_DELETING, b, ID_DELETING);
      break;
    }
    case 62:
      Target(0, 64);
      OfferRetry(1, 62);
      mSaving = 1;
      if (mKind == 0)
        Mc()->ReformatGlobalFile(mGlobalSizeof(), DeleteCB, this);
      else if (mTable)
        Mc()->ReformatBufferFile(mTableSizeof(), DeleteCB, this);
      else
        Mc()->ReformatGameFile(mSlot, mGameSizeof(), DeleteCB, this);
      mStep = 63;
      break;
    case 63:
      break;
    case 64:
      CallDeleteCB(0);
      End();
      break;
    default:
      End();
      break;
  }
}

void SaveGame::DeleteCB(int code, void* user) {
  SaveGame* sg = Self(user);
  sg->mSaving = 0;
  sg->mStatusNotOk = 1;
  if (code == McMgr_Wii::MC_DONE && sg->mKind == 1 && !sg->mTable) sg->mGameKnown = 1;
  const u32 text = code == McMgr_Wii::MC_DONE ? X_DONE : FailureText(code);
  if (text)
    sg->Message(T_DELETE, A_RESULT, B_DELETED, text);
  else
    sg->End();
  sg->CallDeleteCB(code == McMgr_Wii::MC_DONE);
}

// ---- create the title

void SaveGame::StepCreateTitleEntry() {
  Offer(CREATE_TITLE);
  mNameIndex = 0;
  mState = CREATE_TITLE;
  mStep = 80;
}

void SaveGame::MakeTitleThenSave() {
  static_assert(sizeof mSavingTable == McMgr_Wii::TABLE_NAME_SIZE);
  std::memcpy(mSavingTable, Mc()->mTableName, sizeof mSavingTable);
  mActionFlag = 0;
  mTitleMade = 0;
  StepCreateTitleEntry();
  mSaveAfterTitle = 1;
  mWriteDue = 1;
}

void SaveGame::SaveInMadeTitle() {
  mSaveAfterTitle = 0;
  if (!mTitleMade) {
    CallSaveCB(0);
    End();
    return;
  }
  if (mTable) Mc()->SetBufferSaveGameName(mSavingTable);
  mState = SAVE_FILE;
  mStep = 23;
  Offer(SAVE_FILE);
  Target(2, 25);
}

void SaveGame::StepCreateTitle() {
  switch (mStep) {
    case 80:
      mSaving = 1;
      Target(0, 81);
      Withdraw(1);
      Target(2, 84);
      mStep = 83;
      if (mActionFlag) {
        Message(mTitleId, A_CREATE, B_RECREATE, X_RECREATE);
      } else {
        Target(0, 82);
        Message(mTitleId, A_CREATE, ID_MESSAGE, X_CREATE);
      }
      break;
    case 81:
      // Taken again from a failure's notice: the save's write is due again.
      if (mSaveAfterTitle) mWriteDue = 1;
      Target(0, 82);
      OfferRetry(1, 81);
      Mc()->DeleteTitle(TitleDeletedCB, this);
      mStep = 83;
      break;
    case 82:
      if (mSaveAfterTitle) mWriteDue = 1;
      Target(0, 84);
      Target(1, 81);
      Mc()->ReserveSpace(mGameSizeof(), mGlobalSizeof(), mTableSizeof(), CreationCB, this);
      mStep = 83;
      break;
    case 83:
      break;
    default:
      // The creation has ended, or was given up at its question (step 80
      // marked it writing): nothing of it is written now, and a reset or
      // power waits on no write.
      mSaving = 0;
      if (mSaveAfterTitle) return SaveInMadeTitle();
      End();
      break;
  }
}

void SaveGame::TitleDeletedCB(int code, void* user) {
  SaveGame* sg = Self(user);
  sg->mSaving = 0;
  u32 text = 0;
  if (code == McMgr_Wii::MC_DONE) {
    text = X_TITLE_DELETED;
  } else if (code == McMgr_Wii::MC_BUSY || code == McMgr_Wii::MC_CORRUPT) {
    sg->mStatusNotOk = 1;
    text = FailureText(code);
  } else {
    sg->mStatusNotOk = 1;
    sg->End();
    return;
  }
  sg->Message(sg->mTitleId, A_CREATE, B_RECREATE, text);
}

void SaveGame::CreationCB(int code, void* user) {
  SaveGame* sg = Self(user);
  sg->mSaving = 0;
  u32 text = 0;
  switch (code) {
    case McMgr_Wii::MC_DONE:
      sg->mTitleMade = 1;
      sg->mGameKnown = 1;
      sg->Message(sg->mTitleId, sg->mActionFlag ? A_CREATED_AGAIN : A_CREATE, A_RESULT, X_DONE);
      return;
    case McMgr_Wii::MC_NO_TITLE_BLOCKS:
      text = X_NO_TITLE_BLOCKS;
      break;
    case McMgr_Wii::MC_NO_SYSTEM_BLOCKS:
      text = X_NO_SYSTEM_BLOCKS;
      break;
    case McMgr_Wii::MC_NO_FILE_ENTRIES:
      text = X_NO_ENTRIES;
      break;
    case McMgr_Wii::MC_SPACE_OK:
      sg->mSaving = 1;
      if (!sg->mActionFlag) sg->Message(sg->mTitleId, A_CREATE, ID_MESSAGE, A_SAVE, false);
      return;
    case McMgr_Wii::MC_LOADING_IMAGES:
      return;
    case McMgr_Wii::MC_IMAGES_READY:
      sg->mSaving = 1;
      return;
    case McMgr_Wii::MC_NEXT_TABLE:
      // The title's table files take the names set before; asking past them
      // fails the creation instead of naming a file from a missing entry.
      // The empty name is refused by the manager, which ends the creation
      // and reports the failure here once.
      if (!sg->mpLoadNames || sg->mNameIndex >= sg->mLoadNameCount || !sg->mpLoadNames[sg->mNameIndex]) {
        Mc()->SetBufferSaveGameName("");
        return;
      }
      Mc()->SetBufferSaveGameName(sg->mpLoadNames[sg->mNameIndex]);
      ++sg->mNameIndex;
      sg->mSaving = 1;
      return;
    default:
      text = FailureText(code);
      break;
  }
  sg->mStatusNotOk = 1;
  // The title is not made, so neither is the save that needed it: nothing
  // is written unless the player asks again, whatever the notice waits for.
  sg->mWriteDue = 0;
  if (!text) {
    sg->End();
    return;
  }
  sg->Message(sg->mTitleId, A_CREATE, A_RESULT, text);
}

// ---- boot check, check saved games

void SaveGame::StepBootCheck() {
  switch (mStep) {
    case 40:
      if (!mScriptLoaded) return;
      Target(0, 41);
      Withdraw(1);
      Target(2, 43);
      mStep = 42;
      Message(T_BOOT, A_RESULT, 0, X_TITLE_FOUND);
      break;
    case 41:
      Target(0, 43);
      OfferRetry(1, 41);
      Mc()->CheckSavedTitle(BootCB, this);
      mStep = 42;
      break;
    case 42:
      break;
    case 43:
      End();
      break;
    default:
      mStatusNotOk = 1;
      End();
      break;
  }
}

void SaveGame::BootCB(int code, void* user) {
  SaveGame* sg = Self(user);
  sg->mSaving = 0;
  u32 text = 0;
  if (code == McMgr_Wii::MC_TITLE_PRESENT) {
    sg->mStatusNotOk = 0;
    text = X_DONE;
  } else if (code == McMgr_Wii::MC_BUSY || code == McMgr_Wii::MC_CORRUPT || code == McMgr_Wii::MC_NO_FILE) {
    text = FailureText(code);
  } else {
    sg->mStatusNotOk = 1;
    sg->End();
    return;
  }
  sg->Message(T_BOOT, A_RESULT, 0, text);
}

void SaveGame::StepCheckGames() {
  switch (mStep) {
    case 101:
      Target(0, 102);
      OfferRetry(1, 101);
      Mc()->CheckSavedTitle(CheckTitleCB, this);
      mStep = 103;
      break;
    case 102:
      Target(0, 104);
      Target(1, 102);
      mStatusNotOk = 0;
      Mc()->LoadHeaders(mCheckForSave ? SaveCheckCB : LoadCheckCB, this);
      mStep = 103;
      break;
    case 103:
      break;
    case 104:
      CallLoadProfiles(mResultId);
      End();
      break;
    default:
      CallLoadProfiles(ID_GAVE_UP);
      mStatusNotOk = 1;
      End();
      break;
  }
}

void SaveGame::CheckTitleCB(int code, void* user) {
  SaveGame* sg = Self(user);
  sg->mSaving = 0;
  u32 text = 0;
  switch (code) {
    case McMgr_Wii::MC_BUSY:
      sg->mResultId = ID_BUSY;
      break;
    case McMgr_Wii::MC_CORRUPT:
    case McMgr_Wii::MC_NO_FILE:
      sg->mResultId = ID_NOT_THERE;
      break;
    case McMgr_Wii::MC_TITLE_PRESENT:
      sg->mStatusNotOk = 0;
      text = X_DONE;
      break;
    default:
      sg->mStatusNotOk = 1;
      sg->End();
      return;
  }
  if (!text) text = FailureText(code);
  sg->Message(T_CHECK, A_RESULT, B_CHECK, text);
}

void SaveGame::SaveCheckCB(int code, void* user) { Self(user)->HeaderCheck(code, true); }

void SaveGame::LoadCheckCB(int code, void* user) { Self(user)->HeaderCheck(code, false); }

void SaveGame::SaveVerifyCB(int code, void* user) { Self(user)->GameVerified(code, true); }

void SaveGame::LoadVerifyCB(int code, void* user) { Self(user)->GameVerified(code, false); }

// A header is held against its whole file before the game is offered, so a
// damaged game is never a choice that loads nothing; so is one that does not
// read as written, whatever it names. One that says never saved holds the new
// title's body, or the file is damaged (zeroed by the host after a crash, a
// save's body under a zeroed header) and said so, not taken as never saved.
bool SaveGame::VerifyGame(bool forSave) {
  const u32 size = mGameSizeof();
  const SaveGameHdr* header = Mc()->GetHeaders();
  if (!header || size < sizeof(SaveGameHdr)) return false;
  Mem_Free(mpLoadBuffer);
  mpLoadBuffer = NewBuffer(size);
  return mpLoadBuffer && Mc()->Load(0, mpLoadBuffer, size, forSave ? SaveVerifyCB : LoadVerifyCB, this);
}

void SaveGame::GameVerified(int code, bool forSave) {
  if (code != McMgr_Wii::MC_DONE && Mc()->mUnreadNow) {
    // Not read is not damaged: the manager named it and keeps it for the run.
    Mc()->InitHeader(0);
    Mem_Free(mpLoadBuffer);
    mpLoadBuffer = nullptr;
    HeaderCheck(McMgr_Wii::MC_FAILED, forSave);
    return;
  }
  const SaveGameHdr* header = static_cast<const SaveGameHdr*>(mpLoadBuffer);
  const bool damaged = code == McMgr_Wii::MC_SHORT_TRANSFER || code == McMgr_Wii::MC_CORRUPT ||
                       (code == McMgr_Wii::MC_DONE &&
                        (!SaveGameHdr_IsWhole(header) || !SaveGameHdr_HoldsWhatItSays(mpLoadBuffer, mGameSizeof())));
  Mem_Free(mpLoadBuffer);
  mpLoadBuffer = nullptr;
  // The scripts hear a damaged game as the flash's damage, not as a read
  // that found the slot empty: on that the boot's new save would be made,
  // and written over the file the player never saved over.
  HeaderCheck(damaged ? int(McMgr_Wii::MC_CORRUPT) : int(McMgr_Wii::MC_DONE), forSave);
}

void SaveGame::HeaderCheck(int code, bool forSave) {
  mSaving = 0;
  if (code == McMgr_Wii::MC_DONE && !mGameVerified) {
    mGameVerified = 1;
    if (VerifyGame(forSave)) return;
  }
  // A header the flash refused to read is not offered, and the read counts
  // as failed, so that no new save is started over the file.
  if (code != McMgr_Wii::MC_DONE && Mc()->mUnreadNow) {
    Mc()->InitHeader(Mc()->mSlot);
    code = McMgr_Wii::MC_FAILED;
  }
  const u32 failing = Mc()->mFailingSlot;
  u32 text = FailureText(code);
  // The saved games read for the game to offer: what the game file holds is
  // known, whole, damaged or missing.
  if (!forSave && (code == McMgr_Wii::MC_DONE || code == McMgr_Wii::MC_SHORT_TRANSFER ||
                   code == McMgr_Wii::MC_CORRUPT || code == McMgr_Wii::MC_NO_FILE))
    mGameKnown = 1;
  switch (code) {
    case McMgr_Wii::MC_DONE:
      mStatusNotOk = 0;
      mResultId = ID_SUCCESS;
      text = X_DONE;
      break;
    case McMgr_Wii::MC_SHORT_TRANSFER:
    case McMgr_Wii::MC_CORRUPT:
      // Too short to hold its header (empty, say), or called damaged by the
      // flash: as damaged as a file whose bytes fail their checksum, and
      // said the same way.
      SayGameDamaged(false);
      Mc()->InitHeader(code == McMgr_Wii::MC_CORRUPT ? Mc()->mSlot : failing);
      mStatusNotOk = 1;
      mResultId = ID_NOT_THERE;
      if (forSave && code == McMgr_Wii::MC_SHORT_TRANSFER) mSlot = failing;
      break;
    case McMgr_Wii::MC_BUSY:
      mStatusNotOk = 1;
      mResultId = ID_BUSY;
      break;
    case McMgr_Wii::MC_NO_FILE:
      // No game file yet is a new game, not a failure; a save notes the slot.
      if (forSave) {
        mResultId = ID_NOT_THERE;
        mSlot = failing;
      } else {
        mStatusNotOk = 0;
        mResultId = ID_SUCCESS;
      }
      break;
    default:
      mStatusNotOk = 1;
      End();
      mResultId = ID_GAVE_UP;
      CallLoadProfiles(mResultId);
      return;
  }
  Message(T_CHECK, A_RESULT, forSave ? A_SAVE : A_LOADED, text);
}

// ---- quit, delete file

void SaveGame::StepQuit() {
  Mc()->QuitToMenu();
  End();
}

void SaveGame::StepDeleteEntry() {
  Offer(RECREATE_FILE);
  mState = RECREATE_FILE;
  mStep = 61;
}

// ---- cached header and names

void SaveGame::InitSaveGame(unsigned int slot) {
  if (McMgr_Wii* mc = Mc()) mc->InitHeader(slot);
}

void SaveGame::InitSaveGame(void* buffer) { SaveGameHdr_Init(static_cast<SaveGameHdr*>(buffer)); }

namespace {
const SaveGameHdr* Cached(unsigned int slot) {
  McMgr_Wii* mc = Mc();
  return mc && mc->GetHeaders() && slot < McMgr_Wii::SLOTS ? &mc->GetHeaders()[slot] : nullptr;
}
}  // namespace

int SaveGame::IsFileUsed(unsigned int slot) {
  const SaveGameHdr* h = Cached(slot);
  return h ? int(u32(h->used)) : 0;
}

int SaveGame::GetSaveGameName(unsigned int slot) {
  const SaveGameHdr* h = Cached(slot);
  return h ? int(u32(h->name)) : 0;
}

int SaveGame::GetSaveDescID(unsigned int slot) {
  const SaveGameHdr* h = Cached(slot);
  return h ? int(u32(h->description)) : 0;
}

unsigned short* SaveGame::GetSaveNameString(unsigned int slot) {
  const SaveGameHdr* h = Cached(slot);
  for (int i = 0; i < 12; ++i) mProfile[i] = h ? u16(h->profile[i]) : 0;
  mProfile[11] = 0;  // a header read from a file may lack its terminator
  return mProfile;
}

// The names outlive the loads that use them: the boot's are the title's
// table files, which a later creation names its files by.
int SaveGame::SetLoadFileName(int count, int index, const char* name) {
  const bool newSet = !mpLoadNames || (count > 0 && u32(count) != mLoadNameCount);
  if (newSet && count <= 0) return 0;
  const u32 capacity = newSet ? u32(count) : mLoadNameCount;
  if (index < 0 || u32(index) >= capacity || !name || std::strlen(name) >= NAME_SIZE) {
    OSReport("SaveGame::SetLoadFileName - name %d refused\n", index);
    return 0;
  }
  if (newSet) {
    DeleteNames();
    mpLoadNames = static_cast<char**>(_Mem_Alloc(capacity * sizeof(char*)));
    for (u32 i = 0; i < capacity; ++i) {
      mpLoadNames[i] = static_cast<char*>(_Mem_Alloc(NAME_SIZE));
      std::memset(mpLoadNames[i], 0, NAME_SIZE);
    }
    mLoadNameCount = capacity;
  }
  std::memcpy(mpLoadNames[index], name, std::strlen(name) + 1);
  return 1;
}

void SaveGame::DeleteNames() {
  for (u32 i = 0; i < mLoadNameCount; ++i) Mem_Free(mpLoadNames[i]);
  Mem_Free(mpLoadNames);
  mpLoadNames = nullptr;
  mLoadNameCount = 0;
}

void SaveGame::SetBufferSaveGameName(const char* name) {
  if (McMgr_Wii* mc = Mc()) mc->SetBufferSaveGameName(name);
}

namespace {

// The flash memory manager's own states: each holds a buffer only while it
// runs, and a transfer the machine started reads into or writes from the
// machine's buffer.
void CheckFlashManager(const McMgr_Wii* mc, const SaveGame* sg, CheckFaults& fault) {
  if (mc->mState < McMgr_Wii::STATE_IDLE || mc->mState >= McMgr_Wii::STATES) {
    fault("flash manager is in state %d", int(mc->mState));
    return;
  }
  if (mc->mState == McMgr_Wii::STATE_IDLE) {
    if (mc->mpBuffer || mc->mpBannerTPL || mc->mpIconTPL) fault("flash manager holds a buffer while idle");
    return;
  }
  if (!sg || mc->mpUser != sg) return;
  const void* held = nullptr;
  switch (mc->mState) {
    case McMgr_Wii::STATE_LOAD:
    case McMgr_Wii::STATE_LOAD_GLOBAL:
    case McMgr_Wii::STATE_LOAD_TABLE:
      held = sg->mpLoadBuffer;
      break;
    case McMgr_Wii::STATE_SAVE:
    case McMgr_Wii::STATE_SAVE_TABLE:
      held = sg->mpSaveBuffer;
      break;
    default:
      return;
  }
  if (!held || mc->mpData != held)
    fault("flash manager's transfer in state %d uses %p, not the buffer %p the machine holds for it", int(mc->mState),
          mc->mpData, held);
}

}  // namespace

BRASH_CHECK_WALK bool SaveGame_Check(const SaveGame* sg) {
  CheckFaults fault("SaveGame_Check - Error: save game");
  const McMgr_Wii* mc = McMgr_Wii::mpInstance;
  if (mc) CheckFlashManager(mc, sg, fault);
  if (!sg) return fault.Count() == 0;
  if (sg->mState >= SaveGame::STATES) fault("is in state %u", sg->mState);
  for (int i = 0; i < int(SaveGame::CHOICES); ++i)
    if (sg->mChoices[i].state >= SaveGame::STATES) fault("choice %d leads to state %u", i, sg->mChoices[i].state);
  for (int i = 0; i < 3; ++i) {
    const SaveGame::Choice* offered = sg->mpOffered[i];
    if (offered && (offered < sg->mChoices || offered >= sg->mChoices + SaveGame::CHOICES))
      fault("offer %d is no choice of the machine's", i);
  }
  if (sg->mState == SaveGame::IDLE && (sg->mpSaveBuffer || sg->mpLoadBuffer)) fault("holds a buffer while idle");
  if (sg->mpSaveBuffer && sg->mpSaveBuffer == sg->mpLoadBuffer) fault("holds one block as both its buffers");
  if ((sg->mpLoadNames == nullptr) != (sg->mLoadNameCount == 0))
    fault("has %u load names in %p", sg->mLoadNameCount, static_cast<const void*>(sg->mpLoadNames));
  else
    for (u32 i = 0; i < sg->mLoadNameCount; ++i)
      if (!sg->mpLoadNames[i] || !std::memchr(sg->mpLoadNames[i], 0, SaveGame::NAME_SIZE))
        fault("load name %u is missing or not ended", i);
  return fault.Count() == 0;
}
