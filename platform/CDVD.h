// The disc file table: 20 slots of open files used by the database's loaders
// and the stream manager. The reading stack, top to bottom:
//
//   database loaders, stream manager (data/)
//     -> disc file table     CDVD_Open/CDVD_Close, a slot per open file (here)
//     -> file interface      CFile/FileWII, WiiFile; paths through FileDev_Remap (File.h)
//     -> content manager     synchronous reads, drive polling, error callback (ContentMgr.h)
//     -> disc layer          DVDFastOpen/DVDReadAsyncPrio over the disc folder (sdk/dvd)
//
// Streamed reads take a side road: the stream manager hands batches to the
// request thread (StreamThread.h), which passes them to the platform stream
// thread (PlatformStream.h); that one reads through the content manager too.
// CDVD_Create starts both threads.
#pragma once
#include "platform/File.h"
#include "sdk/Types.h"

// CDVD_CLOSING: closed while a stream read of its file waits for the drive,
// the record kept in the slot until the read is done (no open takes it).
enum : u32 { CDVD_FREE = 0, CDVD_OPEN = 1, CDVD_FINISHED = 3, CDVD_CLOSING = 4 };
enum { CDVD_MAX_FILES = 20 };

struct CDVDFile {
  u32 state;  // CDVD_FREE, CDVD_OPEN, CDVD_CLOSING, or CDVD_FINISHED (set by the table's users)
  WiiFile* file;
  u32 length;
  u32 position;
  u32 user[3];  // cleared at open and close, for the table's users
};

extern CDVDFile CDVD_aFiles[CDVD_MAX_FILES];
extern s32 CDVD_nOpen;  // -1 until CDVD_Create, then the number of open slots
extern s32 CDVD_useCDROM;

// Creates the table and, through it, the stream threads; later calls do nothing.
void CDVD_Create(int useCdRom, int arg);
// Null when the file does not open or every slot is taken.
CDVDFile* CDVD_Open(const char* name, unsigned int mode);
// Frees the slot. The file's record is closed at once, or, while a stream
// read of the file still waits for the drive, once that read is done.
void CDVD_Close(CDVDFile* handle);
BOOL CDVD_isDone(const CDVDFile* handle);
u32 CDVD_Pos(const CDVDFile* handle);
u32 CDVD_Length(const CDVDFile* handle);
WiiFile* CDVD_GetFileP(const CDVDFile* handle);
// Stops the stream threads, then closes every slot (shutdown and tests).
void CDVD_Destroy();
