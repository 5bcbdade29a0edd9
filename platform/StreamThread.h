// The stream request thread: takes batches of disc requests from the stream
// manager's loader, hands them to the platform stream thread, and hands the
// finished ones back. The main thread acknowledges and runs their callbacks.
#pragma once
#include "sdk/Types.h"

struct WiiFile;

// One request of a batch, filled by the loader.
struct _IOPRequestData {
  u32 sector;  // position in 16-byte units from the start of its file
  u32 tag;     // belongs to the request queue
  u32 size;    // bytes
  void* dest;
  u32* status;    // receives 0xFFFFFFFF when the request has been read
  WiiFile* file;  // null: the request is skipped
};

// Fills at most max records (ascending positions, one file, all within 1 MB of
// the first) and returns how many.
typedef int (*StreamRequestLoader)(_IOPRequestData* records, int max, void* user);

int streamCreateEx(int maxRequests, int sectors, unsigned int useCdRom, int arg);
void streamSetRequestLoader(StreamRequestLoader loader, void* user);
void streamActivateThread();
int streamIsIdle();
int streamNumOfLoadedReq();
// The caller holds the request lock.
void streamRequestReceived(int n);
void streamLockReqAccess();
void streamUnLockReqAccess();
int streamIsDVDError();
void streamBatchUpdate();
void streamQueueDoneCallback(void* batch, int);

// True while a batch handed to the platform thread (or waiting for a slot
// there) and not yet read holds a request of file: the file's record must stay until the read lets go of it
// (a read waits for the drive for as long as it is in error). The file's
// owner has taken its queued requests back and waited for the threads
// (streamWaitIdle) first, so no later batch names it.
int streamIsReadingFile(const WiiFile* file);

// Deterministic runs: wakes the request thread and waits until both stream
// threads have nothing left to do (or wait only for the drive to recover),
// so batches and completions fall on the same frames in every run.
void streamWaitIdle();
// Stops both threads with no read in flight and frees the batches and the
// staging buffers.
void streamDestroy();
