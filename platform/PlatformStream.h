// The platform stream thread: reads the batches the request thread hands it,
// a batch of two or more as one span through a staging buffer.
#pragma once
#include "platform/StreamThread.h"

enum : u32 { PLATFORM_STREAM_STAGING = 1048576 };

typedef void (*PlatformStreamDone)(void* user, int);

void PlatformStreamMgr_Create(int slots);
// False when every slot is full (or the table is gone): the batch is not
// taken, and the caller keeps it to hand it again.
bool PlatformStreamMgr_AddBatch(unsigned int count, _IOPRequestData* records, PlatformStreamDone completion,
                                void* user);
// Stops the thread between reads and frees the slot table; the staging buffers are kept.
void PlatformStreamMgr_Destroy();
// Gives the staging buffers back (shutdown and tests; Destroy keeps them).
void PlatformStreamMgr_FreeStaging();
// True while every slot is free, or the thread can only wait for the drive
// (an error) or for nothing (reads refused after a reset).
bool PlatformStreamMgr_IsIdle();

// For teardown: when the thread's read can only wait (for the drive in error,
// or for nothing once reads are refused), stops the thread between its tries,
// so the read never lands in memory about to be freed, and returns true; also
// true when the thread is not running. False while a read may still land.
bool PlatformStreamMgr_StopIfStalled();

// The span a batch is read as: from the lowest start to the largest end of
// its records that have a file. False when there is no such record or the
// records are in more than one file.
bool PlatformStream_Span(const _IOPRequestData* records, unsigned int count, u64* lo, u64* span);
