#include "platform/ContentMgr.h"

#include <cstring>

#include "platform/FileDev.h"
#include "sdk/os/OS.h"

std::atomic<s32> ContentMgr::mErrorCode{0};
std::atomic<s32> DVDContentMgr::mReadsInProgress{0};
std::atomic<DVDContentMgr::DriveWaitCB> DVDContentMgr::mDriveWaitCB{nullptr};

namespace {

ContentMgr* gContentMgr = nullptr;

const OSTime kPollTicks = OSMillisecondsToTicks(1);

// Reads the drive status and reports a change through errorCB: each new error
// once, and 0 once when the drive is well again. True when it is an error.
bool PollDrive(ContentErrorCB errorCB, void* user) {
  s32 status = DVDGetDriveStatus();
  if (DVDContentMgr::IsDriveError(status)) {
    if (ContentMgr::mErrorCode.exchange(status) != status && errorCB) errorCB(status, user);
    return true;
  }
  if (ContentMgr::mErrorCode.exchange(0) != 0 && errorCB) errorCB(0, user);
  return false;
}

enum TakeResult { TAKE_REFUSED, TAKE_BUSY, TAKE_OK };

// One disc read at a time across every thread.
TakeResult TakeDrive() {
  s32 expected = 0;
  if (DVDContentMgr::mReadsInProgress.compare_exchange_strong(expected, 1)) return TAKE_OK;
  return expected < 0 ? TAKE_REFUSED : TAKE_BUSY;
}

// Never moves a refusal (-1) set while the read ran.
void ReleaseDrive() {
  s32 n = DVDContentMgr::mReadsInProgress.load();
  while (n > 0 && !DVDContentMgr::mReadsInProgress.compare_exchange_weak(n, n - 1)) {
  }
}

// A read that waits for the drive says so once when the wait begins and once
// when it ends, however long it polls in between.
struct DriveWait {
  bool waiting = false;
};

// One poll of a wait; false when the wait callback gives the read up.
bool KeepWaiting(DriveWait* wait) {
  s32 status = ContentMgr::mErrorCode.load();
  if (!wait->waiting) {
    wait->waiting = true;
    OSReport("DVDContentMgr::ReadFile: the drive reports status %d (%s); the read waits for it\n", status,
             DVDContentMgr::DriveStatusName(status));
  }
  DVDContentMgr::DriveWaitCB callback = DVDContentMgr::mDriveWaitCB.load();
  if (callback && callback()) {
    OSReport("DVDContentMgr::ReadFile: the read is given up while the drive reports status %d\n", status);
    return false;
  }
  return true;
}

void EndWait(DriveWait* wait) {
  if (!wait->waiting) return;
  wait->waiting = false;
  OSReport("DVDContentMgr::ReadFile: the drive reports status 0 again; the read goes on\n");
}

void AsyncCallback(s32 result, DVDFileInfo* fileInfo) {
  auto done = reinterpret_cast<void (*)(int)>(fileInfo->cb.userData);
  if (done) done(result);
}

}  // namespace

void ContentMgr::Create() {
  if (!gContentMgr) gContentMgr = new DVDContentMgr;
}

ContentMgr* ContentMgr::GetInstance() { return gContentMgr; }

void ContentMgr::Destroy() {
  delete gContentMgr;
  gContentMgr = nullptr;
}

DVDContentMgr::DVDContentMgr() { DVDInit(); }

const char* DVDContentMgr::DriveStatusName(s32 status) {
  switch (status) {
    case DVD_STATE_NO_DISK:
      return "no disc";
    case DVD_STATE_WRONG_DISK:
      return "wrong disc";
    case DVD_STATE_RETRY:
      return "retry";
    case DVD_STATE_FATAL_ERROR:
      return "fatal error";
    default:
      return "error";
  }
}

bool DVDContentMgr::IsDriveError(s32 status) {
  return status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY ||
         status == DVD_STATE_FATAL_ERROR;
}

int DVDContentMgr::OpenFile(const char* name, ContentFileInfo* info, ContentHandle*) {
  char path[FILEDEV_PATH_MAX];
  FileDev_Remap(name, path);
  s32 entry = DVDConvertPathToEntrynum(path);
  if (entry != -1 && DVDFastOpen(entry, &info->fileInfo)) {
    info->readState = CONTENT_READ_START;
    info->open = 1;
    return 1;
  }
  info->open = 0;
  return 0;
}

void DVDContentMgr::CloseFile(ContentFileInfo* info) { DVDClose(&info->fileInfo); }

void DVDContentMgr::DVDReadCallback(s32 result, DVDFileInfo* fileInfo) {
  ReleaseDrive();
  auto* info = static_cast<ContentFileInfo*>(fileInfo->cb.userData);
  if (result >= 0) {
    s8 state = info->readState;
    if (state == CONTENT_READ_WAIT_HEAD || state == CONTENT_READ_WAIT_TAIL) info->readState = s8(state + 1);
  } else if (result == DVD_RESULT_CANCELED) {
    info->readState = CONTENT_READ_CANCELLED;
  }
  // Any other failure leaves the state: the reader sees the block end without
  // progress and starts the part again once the drive is well.
}

// Reads the 32-byte multiple straight into buffer and the last 1 to 31 bytes
// through the file's bounce buffer. Never returns while a read it started is
// still running: the drive is checked before each part starts, and a part
// once started is waited for. A part that fails while the drive is well fails
// the read.
int DVDContentMgr::ReadFile(ContentFileInfo* info, void* buffer, unsigned int size, int offset, int returnOnError,
                            ContentErrorCB errorCB, void* user) {
  const u32 tail = size % 32;
  const u32 head = size - tail;
  if (info->readState == CONTENT_READ_CANCELLED || mReadsInProgress == -1) return 0;
  if (offset < 0 || s64(offset) + size > 0x7FFFFFFF) {
    OSReport("DVDContentMgr::ReadFile: %u bytes at %d lie beyond the drive's reach\n", size, offset);
    return 0;
  }
  info->fileInfo.cb.userData = info;
  info->readState = CONTENT_READ_START;
  info->failed = 0;
  DriveWait wait;
  for (;;) {
    s8 state = info->readState;
    if (state == CONTENT_READ_DONE || state == CONTENT_READ_CANCELLED) break;
    if (state == CONTENT_READ_START || state == CONTENT_READ_TAIL) {
      const bool isHead = state == CONTENT_READ_START;
      if ((isHead ? head : tail) == 0) {
        info->readState = isHead ? CONTENT_READ_TAIL : CONTENT_READ_DONE;
        continue;
      }
      if (PollDrive(errorCB, user)) {
        if (returnOnError || !KeepWaiting(&wait)) return 0;
        OSSleepTicks(kPollTicks);
        continue;
      }
      EndWait(&wait);
      TakeResult take = TakeDrive();
      if (take == TAKE_REFUSED) return 0;
      if (take == TAKE_BUSY) {
        OSSleepTicks(kPollTicks);
        continue;
      }
      // Waiting before the start: the completion may arrive at once.
      info->readState = s8(state + 1);
      BOOL started = isHead
                         ? DVDReadAsyncPrio(&info->fileInfo, buffer, s32(head), offset, DVDReadCallback, 2)
                         : DVDReadAsyncPrio(&info->fileInfo, info->bounce, 32, offset + s32(head), DVDReadCallback, 2);
      if (!started) {
        ReleaseDrive();
        info->readState = state;
        info->failed = 1;
        OSReport("DVDContentMgr::ReadFile: the drive refused the read\n");
        return 0;
      }
      continue;
    }
    // Waiting for the part's completion.
    OSSleepTicks(kPollTicks);
    bool error = PollDrive(errorCB, user);
    // The block's end is read before the state: once the block has ended, its
    // callback has returned, so an unchanged state means the part failed.
    if (DVDGetCommandBlockStatus(&info->fileInfo.cb) != DVD_STATE_BUSY && info->readState == state) {
      if (error && returnOnError) return 0;
      // With the drive well the file itself failed (the disc layer named it):
      // reading it again would fail again.
      if (!error) {
        info->failed = 1;
        return 0;
      }
      info->readState = s8(state - 1);
    }
  }
  if (info->readState == CONTENT_READ_CANCELLED) return 0;
  if (tail > 0) std::memcpy(static_cast<u8*>(buffer) + head, info->bounce, tail);
  return int(size);
}

int DVDContentMgr::ReadFileAsync(ContentFileInfo* info, void* buffer, unsigned int size, int offset,
                                 void (*done)(int)) {
  if (size == 0 || mReadsInProgress == -1) return 0;
  info->fileInfo.cb.userData = reinterpret_cast<void*>(done);
  return DVDReadAsyncPrio(&info->fileInfo, buffer, s32(size), offset, AsyncCallback, 2) ? 1 : 0;
}
