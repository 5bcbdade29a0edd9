#include "platform/PlatformStream.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/Mem.h"
#include "platform/ContentMgr.h"
#include "platform/File.h"
#include "sdk/os/OS.h"

namespace {

struct PlatformStreamSlot {
  PlatformStreamDone completion = nullptr;
  void* user = nullptr;
  u32 spanLength = 0;
  void* spanBuffer = nullptr;  // null: the requests are read one by one
  u32 cleared = 0;
  // Non-zero marks the slot full; set last by the request thread, cleared by
  // the platform thread before the completion.
  std::atomic<u32> count{0};
  _IOPRequestData* records = nullptr;
};

struct PlatformStreamMgr {
  OSThread thread;
  alignas(32) u8 stack[8192];
  OSMutex mutex;
  OSCond cond;
  void* staging[2];
  // The request thread may look for a free slot while the table is made:
  // the count is published after the table, and withdrawn before it goes.
  std::atomic<s32> slotCount{0};
  PlatformStreamSlot* slots = nullptr;
};

PlatformStreamMgr mgr;
std::atomic<bool> gRunning{false};
std::atomic<bool> gStop{false};
std::atomic<bool> gExited{false};
std::atomic<bool> gStalled{false};  // the last read came back short
// From taking a full slot until its completion has returned: the slot's count
// is cleared before the completion runs, so the count alone would show the
// thread idle while the batch has not been handed back yet.
std::atomic<bool> gHandling{false};

const OSTime kRetryTicks = OS_TIMER_CLOCK / 100;

// Reads until every byte has come, retrying every 10 ms while the drive
// fails. A read that failed with the drive well (the host file changed since
// the scan) would fail again: its bytes read as zeros, and the file's failed
// mark tells its owner. False when the thread is asked to stop first.
bool ReadAll(WiiFile* file, void* dest, u32 size, u64 offset) {
  // The drive cannot reach past 2 GB: such a request would be retried for
  // ever, so it reads as zeros, like the bytes past a file's end.
  if (offset + size > 0x7FFFFFFF) {
    OSReport("PlatformStreamThread: %u bytes at %llu lie beyond the drive's reach; read as zeros\n", size,
             (unsigned long long)offset);
    std::memset(dest, 0, size);
    return true;
  }
  ContentMgr* content = ContentMgr::GetInstance();
  s32 waitedFor = 0;  // the drive status this read reported it waits for
  for (;;) {
    if (content && u32(content->ReadFile(&file->info, dest, size, int(offset), 1, nullptr, nullptr)) == size) {
      if (waitedFor) OSReport("PlatformStreamThread: the drive reports status 0 again; the read goes on\n");
      gStalled = false;
      return true;
    }
    if (file->info.failed) {
      OSReport("PlatformStreamThread: %u bytes at %llu could not be read; they read as zeros\n", size,
               (unsigned long long)offset);
      std::memset(dest, 0, size);
      gStalled = false;
      return true;
    }
    s32 status = DVDGetDriveStatus();
    if (DVDContentMgr::IsDriveError(status) && status != waitedFor) {
      OSReport("PlatformStreamThread: the drive reports status %d (%s); the read waits for it\n", status,
               DVDContentMgr::DriveStatusName(status));
      waitedFor = status;
    }
    gStalled = true;
    if (gStop) return false;
    OSSleepTicks(kRetryTicks);
    if (gStop) return false;
  }
}

bool ReadSlot(PlatformStreamSlot& slot, u32 count) {
  const _IOPRequestData* records = slot.records;
  if (slot.spanBuffer) {
    u64 lo = 0, span = 0;
    PlatformStream_Span(records, count, &lo, &span);
    WiiFile* file = nullptr;
    for (u32 i = 0; i < count && !file; ++i) file = records[i].file;
    u8* buffer = static_cast<u8*>(slot.spanBuffer);
    DCZeroRange(buffer, slot.spanLength);
    if (!ReadAll(file, buffer, slot.spanLength, lo)) return false;
    for (u32 i = 0; i < count; ++i)
      if (records[i].file) std::memcpy(records[i].dest, buffer + (u64(records[i].sector) * 16 - lo), records[i].size);
    return true;
  }
  for (u32 i = 0; i < count; ++i) {
    if (gStop) return false;  // a stop need not wait for the rest of the batch
    if (records[i].file && !ReadAll(records[i].file, records[i].dest, records[i].size, u64(records[i].sector) * 16))
      return false;
  }
  return true;
}

void* PlatformStreamThread(void*) {
  while (!gStop) {
    for (s32 i = 0; i < mgr.slotCount && !gStop;) {
      PlatformStreamSlot& slot = mgr.slots[i];
      u32 count = slot.count.load(std::memory_order_acquire);
      if (count == 0) {
        ++i;
        continue;
      }
      gHandling = true;
      if (!ReadSlot(slot, count)) break;
      PlatformStreamDone completion = slot.completion;
      void* user = slot.user;
      slot.count.store(0, std::memory_order_release);
      if (completion) completion(user, 0);
      gHandling = false;
      i = 0;
    }
    if (gStop) break;
    OSSleepTicks(kRetryTicks);
  }
  gExited = true;
  return nullptr;
}

bool StalledOnTheDrive() {
  return gStalled && (DVDContentMgr::IsDriveError(DVDGetDriveStatus()) || DVDContentMgr::mReadsInProgress == -1);
}

// The thread leaves between reads; only then may it be cancelled. The slots
// stay, so a batch handed in later is kept and never read.
void StopBetweenReads() {
  gStop = true;
  while (!gExited) OSSleepTicks(OSMillisecondsToTicks(1));
}

}  // namespace

bool PlatformStream_Span(const _IOPRequestData* records, unsigned int count, u64* lo, u64* span) {
  const WiiFile* file = nullptr;
  u64 low = 0, high = 0;
  for (unsigned int i = 0; i < count; ++i) {
    const _IOPRequestData& r = records[i];
    if (!r.file) continue;
    if (file && r.file != file) return false;
    u64 start = u64(r.sector) * 16, end = start + r.size;
    if (!file || start < low) low = start;
    if (!file || end > high) high = end;
    file = r.file;
  }
  if (!file) return false;
  *lo = low;
  *span = (high - low + 31) & ~u64(31);
  return true;
}

void PlatformStreamMgr_Create(int slots) {
  if (gRunning) return;
  static bool syncReady = false;  // initialised for the record, never used
  if (!syncReady) {
    OSInitMutex(&mgr.mutex);
    OSInitCond(&mgr.cond);
    syncReady = true;
  }
  s32 count = slots > 0 ? slots : 0;
  auto* table = static_cast<PlatformStreamSlot*>(_Mem_Alloc(u32(count) * sizeof(PlatformStreamSlot)));
  if (!table) count = 0;
  for (s32 i = 0; i < count; ++i) new (&table[i]) PlatformStreamSlot;
  mgr.slots = table;
  mgr.slotCount.store(count, std::memory_order_release);
  for (void*& staging : mgr.staging)
    if (!staging) staging = _Mem2_AllocAlign(PLATFORM_STREAM_STAGING, 5);
  gStop = false;
  gExited = false;
  gStalled = false;
  gHandling = false;
  OSCreateThread(&mgr.thread, PlatformStreamThread, nullptr, mgr.stack + sizeof mgr.stack, sizeof mgr.stack, 8,
                 OS_THREAD_ATTR_DETACH);
  OSResumeThread(&mgr.thread);
  gRunning = true;
}

bool PlatformStreamMgr_AddBatch(unsigned int count, _IOPRequestData* records, PlatformStreamDone completion,
                                void* user) {
  PlatformStreamSlot* slot = nullptr;
  s32 index = 0;
  for (; index < mgr.slotCount; ++index)
    if (mgr.slots[index].count.load(std::memory_order_acquire) == 0) {
      slot = &mgr.slots[index];
      break;
    }
  if (!slot) return false;
  slot->records = records;
  slot->cleared = 0;
  slot->spanBuffer = nullptr;
  slot->spanLength = 0;
  u64 lo = 0, span = 0;
  if (count >= 2 && PlatformStream_Span(records, count, &lo, &span)) {
    if (index < 2 && mgr.staging[index] && span <= PLATFORM_STREAM_STAGING) {
      slot->spanBuffer = mgr.staging[index];
      slot->spanLength = u32(span);
    } else {
      OSReport("PlatformStreamMgr_AddBatch: a span of %llu bytes does not fit; reading one by one\n",
               (unsigned long long)span);
    }
  }
  slot->completion = completion;
  slot->user = user;
  slot->count.store(count, std::memory_order_release);
  return true;
}

void PlatformStreamMgr_FreeStaging() {
  if (gRunning) return;
  for (void*& staging : mgr.staging) {
    if (staging) Mem_Free(staging);
    staging = nullptr;
  }
}

bool PlatformStreamMgr_IsIdle() {
  if (!gRunning || gExited) return true;
  // Stalled counts as idle only while the stall lasts; once the drive is well
  // the retry is waited for, so the completion's frame never depends on timing.
  if (StalledOnTheDrive()) return true;
  for (s32 i = 0; i < mgr.slotCount; ++i)
    if (mgr.slots[i].count.load(std::memory_order_acquire) != 0) return false;
  // Read after the counts: a count seen cleared was cleared after the flag was raised.
  return !gHandling;
}

bool PlatformStreamMgr_StopIfStalled() {
  if (!gRunning || gExited) return true;
  if (!StalledOnTheDrive()) return false;
  StopBetweenReads();
  return true;
}

void PlatformStreamMgr_Destroy() {
  if (!gRunning) return;
  StopBetweenReads();
  OSCancelThread(&mgr.thread);
  const s32 count = mgr.slotCount.exchange(0, std::memory_order_acq_rel);
  for (s32 i = 0; i < count; ++i) mgr.slots[i].~PlatformStreamSlot();
  if (mgr.slots) Mem_Free(mgr.slots);
  mgr.slots = nullptr;
  gRunning = false;
}
