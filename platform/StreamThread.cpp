#include "platform/StreamThread.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/Mem.h"
#include "platform/ContentMgr.h"
#include "platform/PlatformStream.h"
#include "sdk/os/OS.h"

namespace {

// A waiting batch is filled but found no free slot on the platform thread:
// it is handed again at the next wake-up.
enum : u32 { BATCH_IDLE = 0, BATCH_SENT = 1, BATCH_DONE = 2, BATCH_WAITING = 3 };

struct ReqBatch {
  std::atomic<u32> state{BATCH_IDLE};  // the platform thread marks it done
  _IOPRequestData* records = nullptr;
  s32 count = 0;
};

ReqBatch aReqBatch[2];
s32 maxNumRequests = 400;
s32 numSectorsInBuffer = 16;
u32 guseCDROM = 0;
std::atomic<s32> numLoadedReq{0};
StreamRequestLoader pfReqLoader = nullptr;
void* pReqLoaderUser = nullptr;
s32 gIsDVDError = 0;

OSThread thread_id;
alignas(32) u8 thread_stack[8192];
OSCond thread_cond;
OSMutex thread_cond_mutex;
OSMutex critSection;
bool gCreated = false;

// Wake-ups given and taken, and whether the thread is between them; all under
// thread_cond_mutex. They tell the collection point when the thread is idle.
u32 gWakeups = 0;
u32 gWakeupsTaken = 0;
bool gWorking = false;

void Wake() {
  OSLockMutex(&thread_cond_mutex);
  ++gWakeups;
  OSSignalCond(&thread_cond);
  OSUnlockMutex(&thread_cond_mutex);
}

void ReceiveBatches() {
  for (ReqBatch& batch : aReqBatch) {
    if (batch.state != BATCH_DONE) continue;
    OSLockMutex(&critSection);
    for (s32 i = 0; i < batch.count; ++i)
      if (batch.records[i].status) *batch.records[i].status = 0xFFFFFFFFu;
    batch.state = BATCH_IDLE;
    numLoadedReq += batch.count;
    OSUnlockMutex(&critSection);
  }
}

// Sent before it is handed: the completion may come at once. A batch the
// platform thread has no slot for waits, filled, for the next wake-up.
bool Hand(ReqBatch& batch) {
  batch.state = BATCH_SENT;
  if (PlatformStreamMgr_AddBatch(u32(batch.count), batch.records, streamQueueDoneCallback, &batch)) return true;
  batch.state = BATCH_WAITING;
  return false;
}

void SendBatches(StreamRequestLoader loader, void* user) {
  for (ReqBatch& batch : aReqBatch) {
    if (batch.state == BATCH_WAITING) {
      Hand(batch);
      continue;
    }
    if (batch.state != BATCH_IDLE || !loader || !batch.records) continue;
    s32 count = loader(batch.records, maxNumRequests, user);
    if (count > maxNumRequests) {
      OSReport("streamThreadFunc: the loader filled %d of %d records\n", count, maxNumRequests);
      count = maxNumRequests;
    }
    if (count <= 0) continue;
    batch.count = count;
    if (!Hand(batch))
      OSReport("streamThreadFunc: the platform stream thread has no free slot; a batch of %d requests waits\n", count);
  }
}

void* streamThreadFunc(void*) {
  for (;;) {
    OSLockMutex(&thread_cond_mutex);
    gWorking = false;
    OSWaitCond(&thread_cond, &thread_cond_mutex);
    if (OSTestThreadCancel()) {  // streamDestroy: leave between batches
      OSUnlockMutex(&thread_cond_mutex);
      return nullptr;
    }
    gWorking = true;
    ++gWakeupsTaken;
    // The main thread installs the loader while this thread runs.
    StreamRequestLoader loader = pfReqLoader;
    void* user = pReqLoaderUser;
    OSUnlockMutex(&thread_cond_mutex);
    ReceiveBatches();
    SendBatches(loader, user);
  }
  return nullptr;
}

struct ThreadState {
  bool idle;
  u32 taken;
};

ThreadState RequestThreadState() {
  OSLockMutex(&thread_cond_mutex);
  ThreadState s{!gWorking && gWakeups == gWakeupsTaken, gWakeupsTaken};
  OSUnlockMutex(&thread_cond_mutex);
  return s;
}

void FreeBatches() {
  for (ReqBatch& batch : aReqBatch) {
    if (batch.records) Mem_Free(batch.records);
    batch.records = nullptr;
    batch.count = 0;
    batch.state = BATCH_IDLE;
  }
}

}  // namespace

int streamCreateEx(int maxRequests, int sectors, unsigned int useCdRom, int) {
  if (gCreated) return 0;
  guseCDROM = useCdRom;
  maxNumRequests = maxRequests;
  numSectorsInBuffer = sectors;
  if (maxRequests > 0) {
    for (ReqBatch& batch : aReqBatch) {
      batch.state = BATCH_IDLE;
      batch.count = 0;
      batch.records = static_cast<_IOPRequestData*>(_Mem_AllocAlign(u32(maxRequests) * sizeof(_IOPRequestData), 6));
      if (!batch.records) {
        OSReport("streamCreateEx: Out of EE Memory\n");
        FreeBatches();
        return -1;
      }
      std::memset(batch.records, 0, u32(maxRequests) * sizeof(_IOPRequestData));
    }
  }
  static bool syncReady = false;  // the OS records are set up once for the program
  if (!syncReady) {
    OSInitMutex(&thread_cond_mutex);
    OSInitMutex(&critSection);
    syncReady = true;
  }
  // A wake-up kept from before a streamDestroy would throw the wake-up counts
  // below out of step; no thread uses the condition now.
  OSInitCond(&thread_cond);
  gWakeups = gWakeupsTaken = 0;
  gWorking = false;
  numLoadedReq = 0;
  gIsDVDError = 0;
  OSCreateThread(&thread_id, streamThreadFunc, nullptr, thread_stack + sizeof thread_stack, sizeof thread_stack, 12,
                 OS_THREAD_ATTR_DETACH);
  OSResumeThread(&thread_id);
  PlatformStreamMgr_Create(2);
  gCreated = true;
  return 0;
}

void streamSetRequestLoader(StreamRequestLoader loader, void* user) {
  OSLockMutex(&thread_cond_mutex);
  pfReqLoader = loader;
  pReqLoaderUser = user;
  OSUnlockMutex(&thread_cond_mutex);
}

void streamActivateThread() { Wake(); }

int streamIsIdle() { return aReqBatch[0].state == BATCH_IDLE && aReqBatch[1].state == BATCH_IDLE ? 1 : 0; }

int streamNumOfLoadedReq() { return numLoadedReq; }

void streamRequestReceived(int n) { numLoadedReq -= n; }

void streamLockReqAccess() { OSLockMutex(&critSection); }
void streamUnLockReqAccess() { OSUnlockMutex(&critSection); }

// A fatal error stays; the sound layer's code 2 leaves the last code as it was.
int streamIsDVDError() {
  if (gIsDVDError == -1) return -1;
  s32 code = ContentMgr::mErrorCode;
  if (code == 2) return gIsDVDError;
  gIsDVDError = code;
  return code;
}

int streamIsReadingFile(const WiiFile* file) {
  if (!gCreated || !file) return 0;
  // A sent batch becomes idle, and so can be filled again, only under the
  // request lock: its records hold still while it is held.
  OSLockMutex(&critSection);
  bool reading = false;
  for (const ReqBatch& batch : aReqBatch) {
    if (batch.state != BATCH_SENT && batch.state != BATCH_WAITING) continue;
    for (s32 i = 0; i < batch.count && !reading; ++i) reading = batch.records[i].file == file;
  }
  OSUnlockMutex(&critSection);
  return reading ? 1 : 0;
}

void streamBatchUpdate() {}

void streamQueueDoneCallback(void* batch, int) {
  static_cast<ReqBatch*>(batch)->state = BATCH_DONE;
  Wake();
}

void streamWaitIdle() {
  if (!gCreated) return;
  // The thread is woken even while the drive is in error: what is queued must
  // reach the platform thread, whose read then meets the error and waits for
  // the drive there (which counts as idle), while the frames go on.
  Wake();
  for (;;) {
    // The request thread must be idle on both sides of the platform check
    // without having woken in between, or a hand-over could slip past.
    ThreadState before = RequestThreadState();
    bool platformIdle = PlatformStreamMgr_IsIdle();
    ThreadState after = RequestThreadState();
    if (before.idle && platformIdle && after.idle && before.taken == after.taken) return;
    OSSleepTicks(OSMicrosecondsToTicks(200));
  }
}

void streamDestroy() {
  if (!gCreated) return;
  OSCancelThread(&thread_id);
  PlatformStreamMgr_Destroy();
  PlatformStreamMgr_FreeStaging();
  FreeBatches();
  pfReqLoader = nullptr;
  pReqLoaderUser = nullptr;
  numLoadedReq = 0;
  gIsDVDError = 0;
  gCreated = false;
}
