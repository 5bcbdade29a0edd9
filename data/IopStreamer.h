// The disc request queue shared by the main thread and the stream request
// thread. The main thread queues reads; the thread takes them in sorted
// batches (higher priority first, then nearest disc position, each batch in
// one file and within the staging span); finished reads are collected and
// their callbacks run on the main thread.
#pragma once
#include "core/MemPool.h"
#include "platform/StreamThread.h"
#include "sdk/os/OS.h"

enum : u32 {
  IOP_MAX_REQUESTS = 2000,
  IOP_REQUEST_PAGE = 32,      // pool page size of a request record on the console
  IOP_HANDED = 0xFFFFFFFEu,   // position of a request handed to the thread
  IOP_DONE = 0xFFFFFFFFu,     // position of a request the thread has read
  IOP_BATCH_SPAN = 0x100000,  // bytes a batch may span from its first request's start
};

typedef void (*IopRequestCB)(void* user);

struct IopRequest {
  // Position on the disc in 16-byte units from the start of the file, while
  // queued; then IOP_HANDED, then IOP_DONE (written by the thread under its
  // request lock). Must stay the first word: the thread is given its address.
  u32 position;
  u32 size;
  void* destination;
  u32 id;
  WiiFile* file;
  IopRequestCB callback;
  void* user;
  s32 priority;  // 0 normal; above 0 counted as priority
};

class IopStreamer {
 public:
  MEM_CLASS_ALLOC

  IopStreamer();
  ~IopStreamer();
  IopStreamer(const IopStreamer&) = delete;
  IopStreamer& operator=(const IopStreamer&) = delete;

  // 1 when queued; 0, with a message, when the queue is full.
  int AddRequest(WiiFile* file, u32 id, u32 position, u32 size, void* destination, IopRequestCB callback, void* user,
                 s32 priority);
  // 1 when a queued request with that position and id was removed; a request
  // already handed to the thread is not found.
  int RemoveRequestBySector(u32 id, u32 position);
  // The same for the queued request with that callback and user: one
  // caller's own read, where id and position may be shared by other files.
  int RemoveRequestByUser(IopRequestCB callback, const void* user);
  // For an owner that gives up a read the thread already holds (and has
  // stopped the thread, or keeps the destination until the read is done):
  // the read stays in the queue to be collected, but calls nothing back and
  // is left alone by CancelReads. 1 when the request was found.
  int ForgetRequestByUser(IopRequestCB callback, const void* user);
  // For an owner that goes while the thread holds its read (one waiting for
  // the drive): the read goes on into its destination, and ends, read or
  // cancelled, with the new callback, which frees what the read used. 1 when
  // the request was found.
  int HandOverRequestByUser(IopRequestCB callback, const void* user, IopRequestCB newCallback, void* newUser);
  // Collects finished requests and runs their callbacks (main thread).
  void ReceiveRequests();
  // Wakes the stream thread when it is idle and requests are pending; in
  // deterministic runs the wake is left to the collection point.
  void SendRequests();
  BOOL isIdle(int priorityOnly);
  // For a teardown, while the stream threads run: they read what they can (a
  // read waiting for the drive is not waited for), and the callbacks of what
  // they read run.
  void FinishReads();
  // Once nothing reads for the queue any more, every read still in it ends
  // with its callback: one the thread marked read completes; the others are
  // cancelled, their destinations read as zeros and IsCancelling() true for
  // their callbacks.
  void CancelReads();
  // True while CancelReads calls back a read that brought nothing.
  static bool IsCancelling();

  // The queue of the stream manager, while it exists; null before.
  static IopStreamer* GetInstance() { return mpInstance; }

  // Negative when a comes before b.
  static int RequestCmp(const IopRequest* a, const IopRequest* b);
  // The stream thread's loader: fills at most max records of one batch.
  static int RequestListLoaderCB(_IOPRequestData* records, int max, void* streamer);

  u32 pending;
  u32 priorityCount;
  u32 priorityBytes;
  IopRequest* requests[IOP_MAX_REQUESTS];
  MemPool requestPool;
  u32 priorityOnly;
  u32 sorted;
  u32 allHanded;
  u32 nextSector;
  u32 cellDataLoading;
  OSMutex mutex;

 private:
  void Sort();
  int FillBatch(_IOPRequestData* records, int max);
  void Free(u32 index);
  template <class Match>
  int RemoveFirst(Match match);
  template <class Change>
  int ChangeFirstByUser(IopRequestCB callback, const void* user, Change change);

  struct PendingCB {
    IopRequestCB callback;
    void* user;
    bool cancelled;
  };
  PendingCB aReqCB[IOP_MAX_REQUESTS];
  u32 nReqCB;
  static IopStreamer* mpInstance;
};
