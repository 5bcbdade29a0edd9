// The content manager: opens files on the disc and reads them synchronously,
// polling the drive and reporting drive errors through a callback.
#pragma once
#include <atomic>

#include "core/Mem.h"
#include "sdk/Types.h"
#include "sdk/dvd/DVD.h"

struct ContentHandle;

// Read states of a ContentFileInfo.
enum : s8 {
  CONTENT_READ_START = 1,
  CONTENT_READ_WAIT_HEAD = 2,
  CONTENT_READ_TAIL = 3,
  CONTENT_READ_WAIT_TAIL = 4,
  CONTENT_READ_DONE = 5,
  CONTENT_READ_CANCELLED = 'o',
};

struct ContentFileInfo {
  DVDFileInfo fileInfo;
  std::atomic<s8> readState{0};  // advanced by the drive's completion on another thread
  u8 open = 0;                   // 1 after a successful open, 0 after a failed one
  // 1 when the last read failed with the drive well: the host file changed
  // after the disc was scanned, so reading it again would fail again.
  u8 failed = 0;
  // The last 1 to 31 bytes of a read land here first. It lives with the file,
  // so the drive never writes into a stack frame that has returned.
  alignas(32) u8 bounce[32] = {};
};

typedef void (*ContentErrorCB)(int status, void* user);

class ContentMgr {
 public:
  MEM_CLASS_ALLOC
  virtual int AddContent(int) = 0;
  virtual void RemoveContent(int) = 0;
  virtual ContentHandle* GetContentHandle(int) = 0;
  virtual int OpenFile(const char* name, ContentFileInfo* info, ContentHandle* handle) = 0;
  virtual void CloseFile(ContentFileInfo* info) = 0;
  virtual int ReadFile(ContentFileInfo* info, void* buffer, unsigned int size, int offset, int returnOnError,
                       ContentErrorCB errorCB, void* user) = 0;
  virtual int ReadFileAsync(ContentFileInfo* info, void* buffer, unsigned int size, int offset, void (*done)(int)) = 0;
  virtual u32 GetFileLength(ContentFileInfo* info) = 0;
  virtual u64 GetStartAddr(ContentFileInfo* info) = 0;
  virtual ~ContentMgr() {}

  static void Create();
  static ContentMgr* GetInstance();
  static void Destroy();

  // The drive status last reported as an error; 0 when none. Written by
  // whichever thread reads the drive, read by the stream side.
  static std::atomic<s32> mErrorCode;
};

class DVDContentMgr : public ContentMgr {
 public:
  DVDContentMgr();
  int AddContent(int) override { return 0; }
  void RemoveContent(int) override {}
  ContentHandle* GetContentHandle(int) override { return nullptr; }
  int OpenFile(const char* name, ContentFileInfo* info, ContentHandle* handle) override;
  void CloseFile(ContentFileInfo* info) override;
  int ReadFile(ContentFileInfo* info, void* buffer, unsigned int size, int offset, int returnOnError,
               ContentErrorCB errorCB, void* user) override;
  int ReadFileAsync(ContentFileInfo* info, void* buffer, unsigned int size, int offset, void (*done)(int)) override;
  u32 GetFileLength(ContentFileInfo* info) override { return info->fileInfo.length; }
  u64 GetStartAddr(ContentFileInfo* info) override { return u64(info->fileInfo.startAddr) * 4; }

  static void DVDReadCallback(s32 result, DVDFileInfo* fileInfo);
  // No disc, wrong disc, retry or fatal.
  static bool IsDriveError(s32 status);
  // The words the log uses for a drive status in error ("no disc", ...).
  static const char* DriveStatusName(s32 status);

  // Disc reads started and not yet completed (at most one at a time);
  // -1 refuses every read from then on (set once a reset is accepted).
  static std::atomic<s32> mReadsInProgress;

  // Called on each poll of a read that waits for the drive to recover (no
  // return-on-error), on the waiting thread, so that the one waiting can still
  // act on the console's buttons. It may end the program; true gives the read
  // up (it fails as with return-on-error).
  typedef bool (*DriveWaitCB)();
  static std::atomic<DriveWaitCB> mDriveWaitCB;
};
