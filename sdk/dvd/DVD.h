// The console's disc drive, played by a folder on the PC.
//
// The folder is scanned once (DVD_SetRoot): every regular file inside it
// becomes a disc entry, named by its path relative to the folder, matched
// without regard to case. Entries are laid out in path order, each starting on
// a 32 KB boundary, so that a file's start address is stable from run to run
// and requests can be sorted by disc position. Nothing outside the folder is
// ever reachable: absolute paths, "..", device prefixes and links that lead out
// of the folder are refused.
//
// Reads are synchronous underneath: the bytes are in the caller's buffer when
// DVDReadAsyncPrio returns. Its completion callback is delivered afterwards on
// the drive's own thread, holding the interrupt lock, as the drive interrupt
// would be; never inside the call that started the read.
#pragma once
#include "sdk/Types.h"

struct DVDCommandBlock;
struct DVDFileInfo;
typedef void (*DVDCallback)(s32 result, DVDFileInfo* fileInfo);

// Drive and command-block states.
enum : s32 {
  DVD_STATE_FATAL_ERROR = -1,
  DVD_STATE_END = 0,  // idle and well
  DVD_STATE_BUSY = 1,
  DVD_STATE_NO_DISK = 4,
  DVD_STATE_WRONG_DISK = 6,
  DVD_STATE_RETRY = 11,
};

// Results handed to completion callbacks (a non-negative result is the number
// of bytes transferred).
enum : s32 {
  DVD_RESULT_GOOD = 0,
  DVD_RESULT_FATAL_ERROR = -1,
  DVD_RESULT_CANCELED = -3,
};

struct DVDCommandBlock {
  s32 state;  // DVD_STATE_BUSY while a command runs; read it with DVDGetCommandBlockStatus
  s32 priority;
  u32 offset;
  u32 length;
  void* addr;
  u32 transferredSize;
  void* userData;  // the caller's own word
};

struct DVDFileInfo {
  DVDCommandBlock cb;
  u32 startAddr;  // start on the disc, in 4-byte units
  u32 length;     // bytes
  DVDCallback callback;
  u32 entry;  // the library's own: entry number + 1 while open, 0 when not
};

// Starts the drive; safe to call more than once.
void DVDInit();
// The entry number of a file on the disc, or -1 when there is none (or the
// path would leave the disc, which is refused with a message).
s32 DVDConvertPathToEntrynum(const char* path);
BOOL DVDFastOpen(s32 entrynum, DVDFileInfo* fileInfo);
// DVDConvertPathToEntrynum, then DVDFastOpen.
BOOL DVDOpen(const char* fileName, DVDFileInfo* fileInfo);
// Waits for a command still running on the block before closing it.
BOOL DVDClose(DVDFileInfo* fileInfo);
// Reads length bytes at offset (bytes from the file's start) into addr.
// Bytes past the file's end read as zero, as the padding of the disc layout.
// When the host file is gone, shorter than scanned or unreadable, that read
// alone fails (DVD_RESULT_FATAL_ERROR, the block ends in
// DVD_STATE_FATAL_ERROR) with a message naming the file and the reason; the
// drive's status is unchanged.
BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback, s32 prio);
// The forced status (DVD_SetDriveStatus) when there is one; otherwise
// DVD_STATE_BUSY while a read's completion waits to be handed back, except in
// fixed-step mode, where the drive's own status is always DVD_STATE_END.
s32 DVDGetDriveStatus();
// DVD_STATE_BUSY until the block's last command has ended and its callback has
// returned; then DVD_STATE_END (or DVD_STATE_FATAL_ERROR when it failed).
s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block);

// ---- Host side of the drive (not console calls) ----------------------------
// Chooses and scans the folder that stands for the disc; null or "" gives an
// empty disc. Returns FALSE (with a message when a folder was named) unless a
// readable folder was scanned.
BOOL DVD_SetRoot(const char* folder);
// Forces the drive status (0 normal, or 1, 4, 6, 11, -1) for tests, the
// program's options and recordings. 0 gives the drive back its own status.
void DVD_SetDriveStatus(s32 status);
// Number of entries on the disc, and an entry's name as matched (lower case).
s32 DVD_EntryCount();
const char* DVD_EntryName(s32 entrynum);
// The host file an entry stands for, or null: for a program that reads the
// disc as the drive finds its files (the bakers).
const char* DVD_EntryHostPath(s32 entrynum);
// What the last scan could not read, each a line naming it and why (a folder
// that cannot be opened, a walk that stopped early): the game's files there
// are left out, which a reader of the disc must not take for absent.
s32 DVD_UnreadCount();
const char* DVD_Unread(s32 i);
// Waits until every started command has delivered its callback.
void DVD_WaitIdle();
