#include "data/IopStreamer.h"

#include <algorithm>
#include <cstring>

#include "platform/File.h"
#include "platform/PlatformStream.h"

namespace {

bool IsMarker(u32 position) { return position >= IOP_HANDED; }

bool gCancelling = false;

u64 AbsolutePosition(const IopRequest* r) {
  if (IsMarker(r->position)) return r->position;
  CFile* fs = CFile::GetInstance();
  u64 start = fs && r->file ? fs->DiskOffset(r->file) : 0;
  return start + r->position;
}

}  // namespace

IopStreamer* IopStreamer::mpInstance = nullptr;

IopStreamer::IopStreamer()
    : pending(0),
      priorityCount(0),
      priorityBytes(0),
      requestPool(IOP_MAX_REQUESTS, sizeof(IopRequest)),
      priorityOnly(0),
      sorted(1),
      allHanded(0),
      nextSector(0),
      cellDataLoading(0),
      nReqCB(0) {
  std::fill(std::begin(requests), std::end(requests), nullptr);
  OSInitMutex(&mutex);
  streamSetRequestLoader(RequestListLoaderCB, this);
  mpInstance = this;
}

IopStreamer::~IopStreamer() {
  if (mpInstance == this) mpInstance = nullptr;
  // Reads already handed out finish before the records go, so the thread
  // never marks a record that has been freed; every read then ends with its
  // callback, so that no owner waits for ever.
  FinishReads();
  streamSetRequestLoader(nullptr, nullptr);
  PlatformStreamMgr_Destroy();
  CancelReads();
}

int IopStreamer::AddRequest(WiiFile* file, u32 id, u32 position, u32 size, void* destination, IopRequestCB callback,
                            void* user, s32 priority) {
  if (IsMarker(position)) {
    OSReport("IopStreamer::AddRequest: position 0x%08X is not on the disc\n", position);
    return 0;
  }
  OSLockMutex(&mutex);
  auto* r = pending < IOP_MAX_REQUESTS ? static_cast<IopRequest*>(requestPool.AllocDataPage()) : nullptr;
  if (!r) {
    OSUnlockMutex(&mutex);
    OSReport("IopStreamer::AddRequest: the queue is full (%u requests), request refused\n", IOP_MAX_REQUESTS);
    return 0;
  }
  *r = {position, size, destination, id, file, callback, user, priority};
  if (priority > 0) {
    priorityCount += 1;
    priorityBytes += size;
  }
  sorted = 0;
  allHanded = 0;
  requests[pending++] = r;
  OSUnlockMutex(&mutex);
  return 1;
}

void IopStreamer::Free(u32 index) {
  IopRequest* r = requests[index];
  requests[index] = requests[--pending];
  requests[pending] = nullptr;
  requestPool.DeletePage(r);
}

template <class Match>
int IopStreamer::RemoveFirst(Match match) {
  int removed = 0;
  OSLockMutex(&mutex);
  // The thread marks records done under its request lock.
  streamLockReqAccess();
  for (u32 i = 0; i < pending; ++i) {
    IopRequest* r = requests[i];
    if (IsMarker(r->position) || !match(r)) continue;
    if (r->priority > 0) {
      priorityCount -= 1;
      priorityBytes -= std::min(priorityBytes, r->size);
    }
    Free(i);
    sorted = 0;
    removed = 1;
    break;
  }
  streamUnLockReqAccess();
  OSUnlockMutex(&mutex);
  return removed;
}

int IopStreamer::RemoveRequestBySector(u32 id, u32 position) {
  return RemoveFirst([=](const IopRequest* r) { return r->position == position && r->id == id; });
}

int IopStreamer::RemoveRequestByUser(IopRequestCB callback, const void* user) {
  return RemoveFirst([=](const IopRequest* r) { return r->callback == callback && r->user == user; });
}

template <class Change>
int IopStreamer::ChangeFirstByUser(IopRequestCB callback, const void* user, Change change) {
  OSLockMutex(&mutex);
  for (u32 i = 0; i < pending; ++i) {
    IopRequest* r = requests[i];
    if (r->callback != callback || r->user != user) continue;
    change(r);
    OSUnlockMutex(&mutex);
    return 1;
  }
  OSUnlockMutex(&mutex);
  return 0;
}

int IopStreamer::ForgetRequestByUser(IopRequestCB callback, const void* user) {
  return ChangeFirstByUser(callback, user, [](IopRequest* r) {
    r->callback = nullptr;
    r->user = nullptr;
    r->destination = nullptr;
  });
}

int IopStreamer::HandOverRequestByUser(IopRequestCB callback, const void* user, IopRequestCB newCallback,
                                       void* newUser) {
  return ChangeFirstByUser(callback, user, [=](IopRequest* r) {
    r->callback = newCallback;
    r->user = newUser;
  });
}

int IopStreamer::RequestCmp(const IopRequest* a, const IopRequest* b) {
  u64 pa = AbsolutePosition(a), pb = AbsolutePosition(b);
  if (!IsMarker(a->position) && !IsMarker(b->position) && a->priority != b->priority)
    return a->priority > b->priority ? -1 : 1;
  return pa < pb ? -1 : pa > pb ? 1 : 0;
}

// Stable, so equal requests keep their queueing order; a merge sort also stays
// inside the array even though markers make the order non-transitive.
void IopStreamer::Sort() {
  std::stable_sort(requests, requests + pending,
                   [](const IopRequest* a, const IopRequest* b) { return RequestCmp(a, b) < 0; });
  sorted = 1;
}

int IopStreamer::RequestListLoaderCB(_IOPRequestData* records, int max, void* streamer) {
  return static_cast<IopStreamer*>(streamer)->FillBatch(records, max);
}

int IopStreamer::FillBatch(_IOPRequestData* records, int max) {
  OSLockMutex(&mutex);
  if (pending == 0 || allHanded || max <= 0) {
    OSUnlockMutex(&mutex);
    return 0;
  }
  if (!sorted) Sort();
  // The first record's position is overwritten once it is taken.
  const u32 firstPosition = requests[0]->position;
  const u32 firstSize = requests[0]->size;
  const s32 batchPriority = requests[0]->priority;
  const IopRequest* previous = nullptr;
  int n = 0;
  for (u32 i = 0; i < pending && n < max; ++i) {
    IopRequest* r = requests[i];
    if (IsMarker(r->position)) break;
    if (previous) {
      // Two or more are read as one span through the staging buffer.
      u64 end = (u64(r->position) - firstPosition) * 16 + r->size;
      if (r->position < firstPosition || end > IOP_BATCH_SPAN || firstSize > IOP_BATCH_SPAN) break;
      if (r->file != previous->file) break;
    }
    if (priorityOnly && r->priority == 0) break;
    if (r->priority != batchPriority) break;
    records[n] = {r->position, 0, r->size, r->destination, &r->position, r->file};
    nextSector = r->position + (r->size + 15) / 16;
    if (r->priority > 0) priorityBytes -= std::min(priorityBytes, r->size);
    r->position = IOP_HANDED;
    previous = r;
    ++n;
  }
  if (u32(n) == pending && n < max)
    allHanded = 1;
  else if (n > 0)
    sorted = 0;
  OSUnlockMutex(&mutex);
  return n;
}

void IopStreamer::ReceiveRequests() {
  // Deterministic runs collect at a fixed point: every batch the thread can
  // finish by now has finished. With nothing queued and both threads idle a
  // wake-up would find no work, and an idle frame pays for none.
  if (OS_IsFixedStep()) {
    OSLockMutex(&mutex);
    const bool queued = pending > 0;
    OSUnlockMutex(&mutex);
    if (queued || !streamIsIdle() || !PlatformStreamMgr_IsIdle()) streamWaitIdle();
  }
  if (streamNumOfLoadedReq() == 0) return;
  OSLockMutex(&mutex);
  streamLockReqAccess();
  Sort();
  u32 taken = 0;
  while (pending > 0 && requests[pending - 1]->position == IOP_DONE) {
    IopRequest* r = requests[pending - 1];
    if (r->callback && nReqCB < IOP_MAX_REQUESTS) aReqCB[nReqCB++] = {r->callback, r->user, false};
    if (r->priority > 0) priorityCount -= 1;
    Free(pending - 1);
    ++taken;
  }
  streamRequestReceived(int(taken));
  streamUnLockReqAccess();
  OSUnlockMutex(&mutex);
  for (u32 i = 0; i < nReqCB; ++i) aReqCB[i].callback(aReqCB[i].user);
  nReqCB = 0;
}

void IopStreamer::FinishReads() {
  for (;;) {
    OSLockMutex(&mutex);
    const u32 before = pending;
    OSUnlockMutex(&mutex);
    if (before == 0) return;
    // Each round hands the threads the next batches and takes what they read.
    streamWaitIdle();
    if (streamNumOfLoadedReq() > 0) ReceiveRequests();
    OSLockMutex(&mutex);
    const u32 after = pending;
    OSUnlockMutex(&mutex);
    if (after == before) return;  // the rest waits for the drive, or no thread reads
  }
}

void IopStreamer::CancelReads() {
  OSLockMutex(&mutex);
  streamLockReqAccess();
  u32 read = 0;
  for (u32 i = 0; i < pending; ++i) {
    IopRequest* r = requests[i];
    const bool cancelled = r->position != IOP_DONE;
    if (cancelled && r->destination) std::memset(r->destination, 0, r->size);
    if (r->callback && nReqCB < IOP_MAX_REQUESTS) aReqCB[nReqCB++] = {r->callback, r->user, cancelled};
    read += cancelled ? 0 : 1;
    requestPool.DeletePage(r);
    requests[i] = nullptr;
  }
  pending = 0;
  priorityCount = priorityBytes = 0;
  allHanded = 0;
  sorted = 1;
  // What the thread read was counted for the collection, unless the stream
  // side has gone and taken its count with it.
  streamRequestReceived(int(std::min<u32>(read, u32(std::max(streamNumOfLoadedReq(), 0)))));
  streamUnLockReqAccess();
  OSUnlockMutex(&mutex);
  for (u32 i = 0; i < nReqCB; ++i) {
    gCancelling = aReqCB[i].cancelled;
    aReqCB[i].callback(aReqCB[i].user);
  }
  gCancelling = false;
  nReqCB = 0;
}

bool IopStreamer::IsCancelling() { return gCancelling; }

void IopStreamer::SendRequests() {
  // A wake here would let reads land on whichever frame the thread finishes
  // them; ReceiveRequests wakes the thread and waits for it instead.
  if (OS_IsFixedStep()) return;
  OSLockMutex(&mutex);
  u32 waiting = pending;
  OSUnlockMutex(&mutex);
  if (waiting && streamIsIdle()) streamActivateThread();
}

BOOL IopStreamer::isIdle(int priorityOnlyAsked) {
  OSLockMutex(&mutex);
  BOOL idle;
  if (priorityOnlyAsked && priorityOnly)
    idle = streamIsIdle() && priorityCount == 0;
  else
    idle = streamIsIdle() && pending == 0;
  OSUnlockMutex(&mutex);
  return idle;
}
