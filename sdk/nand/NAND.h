// The console's flash memory file system, played by a folder on the PC.
//
// Flash paths are absolute ("/tmp/a.dat"); each name is 1 to NAND_MAX_NAME
// characters of [A-Za-z0-9_.-] not starting with '.', and a path is shorter
// than NAND_MAX_PATH. Nothing else is accepted, so no path can leave the
// folder; a link inside the folder is refused too.
//
// A file opened for writing is written to a shadow copy; closing it flushes
// the copy to the disk and renames it over the file, so a file holds either
// its old bytes or all of its new ones, whatever happens in between. A move
// is a rename and replaces a file of the same name.
//
// Asynchronous calls do their work when issued and queue their completion;
// NAND_DeliverCompletions hands the queued completions over, oldest first.
// A call that returns non-zero has queued nothing. Main thread only.
#pragma once
#include <string>

#include "sdk/BigEndianScalar.h"
#include "sdk/Types.h"

enum : s32 {
  NAND_RESULT_OK = 0,
  NAND_RESULT_ACCESS = -1,     // the file was not opened for that, or the host refuses it (its permissions)
  NAND_RESULT_NO_SPACE = -2,   // space check: the answer word says what is short
  NAND_RESULT_BUSY = -3,       // try again
  NAND_RESULT_CORRUPT = -4,    // the file system is damaged
  NAND_RESULT_ECC_CRIT = -5,   // a read the flash cannot correct; here only a write the host failed
  NAND_RESULT_EXISTS = -6,     // create: the file is there already
  NAND_RESULT_INVALID = -8,    // a bad path or argument
  NAND_RESULT_MAXFD = -10,     // every file handle is in use
  NAND_RESULT_NOEXISTS = -12,  // no such file or folder
  // A failure of no known cause, as a host call that failed: it says nothing
  // of what the file holds.
  NAND_RESULT_FATAL_ERROR = -128,
};

enum : u8 { NAND_ACCESS_READ = 1, NAND_ACCESS_WRITE = 2, NAND_ACCESS_RW = 3 };
enum : s32 { NAND_SEEK_SET = 0, NAND_SEEK_CUR = 1, NAND_SEEK_END = 2 };
enum : u8 { NAND_PERM_OWNER_READ = 0x10, NAND_PERM_OWNER_WRITE = 0x20 };
enum : u8 { NAND_TYPE_NONE = 0, NAND_TYPE_FILE = 1, NAND_TYPE_DIR = 2 };
// Bits of the space check's answer.
enum : u32 {
  NAND_CHECK_HOME_NO_BLOCKS = 0x1,
  NAND_CHECK_HOME_NO_FILES = 0x2,
  NAND_CHECK_SYS_NO_BLOCKS = 0x4,
  NAND_CHECK_SYS_NO_FILES = 0x8,
};
enum : u32 { NAND_MAX_PATH = 64, NAND_MAX_NAME = 12 };

struct NANDFileInfo {
  s32 handle;  // the library's own: slot + 1 while open, 0 when not
  u8 access;
  u8 reserved[11];
};

struct NANDCommandBlock {
  void* userData;  // the caller's own word
  u32 reserved[4];
};

struct NANDStatus {
  u32 ownerId;
  u16 groupId;
  u8 attribute;
  u8 permission;
};

typedef void (*NANDAsyncCallback)(s32 result, NANDCommandBlock* block);

// The save banner the console's data management shows: a header, the title
// and subtitle, one 192 x 64 image and up to eight 48 x 48 icon frames
// (texels in the graphics processor's RGB5A3 layout). Stored as it is.
enum : u32 {
  NAND_BANNER_TEXT_CHARS = 32,
  NAND_BANNER_ICONS = 8,
  NAND_BANNER_IMAGE_BYTES = 24576,
  NAND_BANNER_ICON_BYTES = 4608,
  NAND_BANNER_SIGNATURE = 0x42574E42,
};
struct NANDBanner {
  be_u32 signature;
  be_u32 flags;
  be_u16 iconSpeed;  // 2 bits per icon frame, frame 0 lowest
  u8 reserved[22];
  be_u16 comment[2][NAND_BANNER_TEXT_CHARS];  // title, subtitle: UTF-16, terminated when shorter
  u8 bannerTexture[NAND_BANNER_IMAGE_BYTES];
  u8 iconTexture[NAND_BANNER_ICONS][NAND_BANNER_ICON_BYTES];
};
static_assert(sizeof(NANDBanner) == 61600);
static_assert(offsetof(NANDBanner, bannerTexture) == 160);
static_assert(offsetof(NANDBanner, iconTexture) == 24736);

// Idempotent; the flash folder itself is chosen by NAND_SetRoot.
s32 NANDInit();
// Copies the game's own folder ("/save") into path (NAND_MAX_PATH bytes); a
// failure leaves it empty.
s32 NANDGetHomeDir(char* path);
s32 NANDOpenAsync(const char* path, NANDFileInfo* info, u8 access, NANDAsyncCallback cb, NANDCommandBlock* block);
// Completion: the bytes transferred. A file's size grows by writes past its end.
// A host call interrupted, or one that would block, is made again; a read the
// host fails answers NAND_RESULT_FATAL_ERROR, a write NAND_RESULT_ECC_CRIT
// (the file stays as it was), each named with the host's reason.
s32 NANDReadAsync(NANDFileInfo* info, void* buffer, u32 length, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDWriteAsync(NANDFileInfo* info, const void* buffer, u32 length, NANDAsyncCallback cb, NANDCommandBlock* block);
// Completion: the new position.
s32 NANDSeekAsync(NANDFileInfo* info, s32 offset, s32 whence, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDCloseAsync(NANDFileInfo* info, NANDAsyncCallback cb, NANDCommandBlock* block);
// Closing a handle that is not open does nothing and answers NAND_RESULT_INVALID.
s32 NANDClose(NANDFileInfo* info);
// An empty file; its folder must exist.
s32 NANDCreateAsync(const char* path, u8 permissions, u8 attributes, NANDAsyncCallback cb, NANDCommandBlock* block);
// Removes whatever stands under the name: a file, a folder with all it holds,
// or an entry the flash never makes (a link, a pipe), never followed.
s32 NANDDeleteAsync(const char* path, NANDAsyncCallback cb, NANDCommandBlock* block);
// Moves the file into the folder dir under its own name.
s32 NANDMoveAsync(const char* path, const char* dir, NANDAsyncCallback cb, NANDCommandBlock* block);
s32 NANDGetStatusAsync(const char* path, NANDStatus* status, NANDAsyncCallback cb, NANDCommandBlock* block);
// What stands under the name, never followed: a folder (NAND_TYPE_DIR), or a
// file (NAND_TYPE_FILE, as is an entry the flash never makes: a link, a
// pipe); NAND_RESULT_NOEXISTS when nothing does. It answers at once, as the
// home folder does.
s32 NANDGetType(const char* path, u8* type);
// Whether blocks (16 KB each) and files more fit on the disk that holds the
// flash folder; the answer gets the bits of what does not (the system's).
s32 NANDCheckAsync(u32 blocks, u32 files, u32* answer, NANDAsyncCallback cb, NANDCommandBlock* block);
// Clears the banner and fills its header and texts (null texts stay empty).
void NANDInitBanner(NANDBanner* banner, u32 flags, const char16_t* title, const char16_t* comment);

// ---- Host side of the flash (not console calls) ----------------------------
// Chooses the folder that stands for the flash, making it, its "tmp" and
// home folders and its lock file when missing; FALSE with a message, and no
// flash, when it cannot make one of them in a folder it may write to (a disk
// without room) or a name in it is not a folder, its line saying that the
// run reads and saves nothing. A folder
// the program cannot write to, or one another program holds (each holds the
// folder's lock file while it uses it), is a flash read only for the run,
// said in one line: its files read, and every change (opening for writing,
// creating, deleting, moving) is refused with NAND_RESULT_ACCESS. Stands for switching the console on: open files,
// queued completions, faults and shadow copies an earlier session left are dropped.
// "" leaves no flash (every call then fails) and lets go of the lock.
BOOL NAND_SetRoot(const char* folder);
// Whether NAND_SetRoot can use the folder, without taking it: makes what it
// would make, and says why (FALSE) when it would leave no flash.
BOOL NAND_CheckRoot(const char* folder, std::string* why);
// Hands the queued completions to their callbacks, oldest first; a completion
// a callback queues waits for the next call.
void NAND_DeliverCompletions();
// Drops the completions queued for the block, undelivered: its owner is going,
// and a callback handed it later would reach freed memory.
void NAND_ForgetBlock(const NANDCommandBlock* block);

// Faults for tests; NAND_SetRoot clears them.
enum NANDCall : s32 {
  NAND_CALL_HOMEDIR,
  NAND_CALL_OPEN,
  NAND_CALL_READ,
  NAND_CALL_WRITE,
  NAND_CALL_SEEK,
  NAND_CALL_CLOSE,
  NAND_CALL_CREATE,
  NAND_CALL_DELETE,
  NAND_CALL_MOVE,
  NAND_CALL_STATUS,
  NAND_CALL_CHECK,
  NAND_CALL_TYPE,
  NAND_CALLS
};
// The next `times` calls of the kind answer `result` and do nothing: reads,
// writes and the home folder return it; the others complete with it.
void NAND_InjectResult(NANDCall call, s32 result, int times);
// Bits the space check answers beside what the disk lacks (0 at first).
void NAND_SetCheckAnswer(u32 answer);
// The power goes off once `bytes` more bytes have been written, inside the
// write call that reaches the count (0: at once): nothing further completes
// or is written until NAND_SetRoot. Negative: never.
void NAND_PowerCutAfter(s64 bytes);
BOOL NAND_PowerIsOn();
// The descriptor that holds the flash folder's lock, or -1 (no flash, or one
// only read). A program that starts itself again carries it open across the
// exec, so the folder is never free in between.
int NAND_LockDescriptor();
// A descriptor the program that started this one carried open on its flash
// folder's lock, the flash's from now on: the next NAND_SetRoot of a folder
// holds the lock through it when it is the lock file of the folder chosen,
// and closes it otherwise (the folder moved, or its lock file removed, since).
// A standard descriptor (0 to 2) is never taken.
void NAND_KeepLock(int fd);
// Host path of a flash path, for tests; "" when it is refused.
std::string NAND_HostPath(const char* path);

// A test seam: the host calls the flash makes on the files of its folder, by
// kind. The fault hook, when one is set, is asked before each of them with
// the host path of the file it acts on (a write to a file's shadow copy names
// the file); an answer other than 0 fails that call with it as errno, as the
// host would have. Each call is named while it runs, the hook's question
// included (OSHoldScope: a hook that waits holds the game as a host call
// that stalls does). Null (as at start) puts the host's own answers back;
// NAND_SetRoot keeps the hook.
enum NANDHostCall : s32 {
  NAND_HOST_LOOK,    // stat: whether a file stands under a name
  NAND_HOST_OPEN,    // open: of a file to read or write, a new one, the lock file
  NAND_HOST_READ,    // pread, and read of a file copied for writing
  NAND_HOST_WRITE,   // pwrite, and write of the copy
  NAND_HOST_LOCK,    // flock of the lock file
  NAND_HOST_MAKE,    // mkdir: of the flash folder and the folders it holds
  NAND_HOST_SYNC,    // fsync: of a new file, a written copy (naming the file) and a folder
  NAND_HOST_RENAME,  // rename: of a written copy or a moved file into place (naming where it goes)
};
typedef int (*NANDHostFault)(NANDHostCall call, const char* hostPath);
void NAND_SetHostFault(NANDHostFault fault);
