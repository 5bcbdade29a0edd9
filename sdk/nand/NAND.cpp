#include "sdk/nand/NAND.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "sdk/os/OSHold.h"
#include "sdk/os/OSHostCall.h"

namespace {

constexpr const char* kHomeDir = "/save";
constexpr const char* kShadowDir = ".shadow";  // a name no flash path can reach
constexpr const char* kLockFile = ".lock";     // held while a program uses the flash
constexpr const char* kRole = "the flash";     // what its files are to the run, as a hold names them
enum : u32 { kHandles = 16, kBlockBytes = 16384 };

struct OpenFile {
  bool used = false;
  u8 access = 0;
  int fd = -1;
  u64 position = 0;
  std::string path;     // the flash path, which messages name
  std::string target;   // host path the file goes to at close
  std::string shadow;   // writes land here; empty for a read-only file
  bool failed = false;  // a write went wrong: closing throws the copy away
};

struct Completion {
  NANDAsyncCallback cb;
  NANDCommandBlock* block;
  s32 result;
  u64 serial;  // the order it was queued in: a delivery hands over only those queued before it began
};

struct Injected {
  s32 result = 0;
  int times = 0;
};

std::string gRoot;
bool gReadOnly = false;  // every change is refused, without a word: the one line at start said so
int gLockFd = -1;
int gKeptLockFd = -1;  // handed over by the program that started this one
bool gPowerOn = true;
s64 gPowerBudget = -1;  // bytes still written before the power goes; negative: no cut
u32 gCheckAnswer = 0;
u32 gShadowSerial = 0;
OpenFile gFiles[kHandles];
std::deque<Completion> gQueue;
u64 gQueued;
Injected gInjected[NAND_CALLS];
NANDHostFault gHostFault = nullptr;

// Whether the test seam fails this host call on `host`; errno then holds its answer.
bool Faulted(NANDHostCall call, const std::string& host) {
  const int err = gHostFault ? gHostFault(call, host.c_str()) : 0;
  if (err) errno = err;
  return err != 0;
}

// A host call of the flash on the file `host`, named while it runs (a disk
// that stalls holds the game in it), or failed by the test seam.
template <typename Call>
auto HostCall(NANDHostCall kind, const char* name, const std::string& host, Call call) -> decltype(call()) {
  return OS_Held(name, host, kRole, [&] { return Faulted(kind, host) ? decltype(call())(-1) : call(); });
}

// Every host call of the flash is made again when interrupted or when it
// would have blocked (a few times: see OSHostCall.h).
template <typename Call>
auto Retried(Call call, bool wouldBlockToo = true) {
  return OSHostCall_Retry(call, wouldBlockToo);
}

// A host call of the flash the test seam does not fail, named while it runs.
template <typename Call>
auto Held(const char* name, const std::string& host, Call call) -> decltype(call()) {
  return OS_Held(name, host, kRole, call);
}

// Closes a descriptor open on `host`. Never made again: the descriptor is
// closed whatever close answers.
int HostClose(int fd, const std::string& host) {
  return Held("close", host, [&] { return close(fd); });
}

int HostUnlink(const std::string& host) {
  return Retried([&] { return Held("unlink", host, [&] { return unlink(host.c_str()); }); });
}

int HostOpen(const std::string& host, int flags, mode_t mode = 0) {
  return Retried(
      [&] { return HostCall(NAND_HOST_OPEN, "open", host, [&] { return open(host.c_str(), flags, mode); }); });
}

// fsync of a descriptor open on `host`.
int HostSync(int fd, const std::string& host) {
  return Retried([&] { return HostCall(NAND_HOST_SYNC, "fsync", host, [&] { return fsync(fd); }); });
}

// Puts `from` in place at `to`, which names it to the fault hook.
int HostRename(const std::string& from, const std::string& to) {
  return Retried(
      [&] { return HostCall(NAND_HOST_RENAME, "rename", to, [&] { return rename(from.c_str(), to.c_str()); }); });
}

int HostMakeFolder(const std::string& host) {
  return Retried([&] { return HostCall(NAND_HOST_MAKE, "mkdir", host, [&] { return mkdir(host.c_str(), 0700); }); });
}

// 0 when the host says what stands under `host` (into *st), else errno.
int HostLook(const std::string& host, struct stat* st) {
  return Retried([&] { return HostCall(NAND_HOST_LOOK, "stat", host, [&] { return stat(host.c_str(), st); }); }) == 0
             ? 0
             : errno;
}

// NAND_RESULT_OK when a file stands under `host`, NAND_RESULT_NOEXISTS when
// nothing or something else (a folder) does, and NAND_RESULT_FATAL_ERROR,
// with errno, when the host cannot say: that says nothing of the file.
s32 LookAt(const std::string& host) {
  struct stat st;
  if (HostLook(host, &st) == 0) return S_ISREG(st.st_mode) ? NAND_RESULT_OK : NAND_RESULT_NOEXISTS;
  return errno == ENOENT || errno == ENOTDIR ? NAND_RESULT_NOEXISTS : NAND_RESULT_FATAL_ERROR;
}

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// The host path of a flash path, or "" with a message when the path is not a
// well-formed flash path or passes through a link. With linkAtEnd the last
// name may be a link itself, for calls that act on the entry and never reach
// through it.
std::string Resolve(const char* path, bool linkAtEnd = false) {
  if (gRoot.empty() || !path || path[0] != '/' || std::strlen(path) >= NAND_MAX_PATH) return {};
  std::string out = gRoot;
  const char* p = path;
  while (*p == '/') {
    const char* start = ++p;
    while (*p && *p != '/') {
      if (!NameChar(*p)) return {};
      ++p;
    }
    size_t n = size_t(p - start);
    if (n == 0 || n > NAND_MAX_NAME || start[0] == '.') return {};
    out += '/';
    out.append(start, n);
    struct stat st;
    if (!(linkAtEnd && !*p) && Held("lstat", out, [&] { return lstat(out.c_str(), &st); }) == 0 &&
        S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "NAND: %s leads through a link; refused\n", path);
      return {};
    }
  }
  return *p ? std::string() : out;
}

bool IsFile(const std::string& host) {
  struct stat st;
  return Held("stat", host, [&] { return stat(host.c_str(), &st); }) == 0 && S_ISREG(st.st_mode);
}

bool IsDir(const std::string& host) {
  struct stat st;
  return Held("stat", host, [&] { return stat(host.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode);
}

std::string Parent(const std::string& host) { return host.substr(0, host.rfind('/')); }

// Makes the directory entries of a rename or unlink durable.
void SyncDir(const std::string& dir) {
  const int fd =
      Retried([&] { return Held("open", dir, [&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }); });
  if (fd < 0) return;
  HostSync(fd, dir);
  HostClose(fd, dir);
}

// The kept descriptor when it holds the lock file `lock`, made close-on-exec
// again; else -1, and the kept one is closed: it holds a folder moved away
// since, or a lock file removed, which nobody else may take while it is open.
// Without `take` the flash takes no lock, and the kept one is closed.
int TakeKeptLock(const std::string& lock, bool take = true) {
  const int fd = gKeptLockFd;
  gKeptLockFd = -1;
  if (fd < 0) return -1;
  struct stat held, named;
  if (!take || Held("fstat", lock, [&] { return fstat(fd, &held); }) != 0 ||
      Held("stat", lock, [&] { return stat(lock.c_str(), &named); }) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    HostClose(fd, lock);
    return -1;
  }
  Held("fcntl", lock, [&] { return fcntl(fd, F_SETFD, FD_CLOEXEC); });
  return fd;
}

// Consumes one injected answer of the call, when one is waiting.
bool TakeInjected(NANDCall call, s32* result) {
  Injected& in = gInjected[call];
  if (in.times <= 0) return false;
  --in.times;
  *result = in.result;
  return true;
}

s32 Queue(NANDAsyncCallback cb, NANDCommandBlock* block, s32 result) {
  gQueue.push_back({cb, block, result, gQueued++});
  return NAND_RESULT_OK;
}

// The power-cut point: the power goes off for good once the budget runs out.
void PowerOff() {
  gPowerOn = false;
  gQueue.clear();
}

OpenFile* FileOf(const NANDFileInfo* info) {
  if (!info || info->handle <= 0 || u32(info->handle) > kHandles) return nullptr;
  OpenFile* f = &gFiles[info->handle - 1];
  return f->used ? f : nullptr;
}

// Copies the file `from` into its shadow copy `to`; `host` is the file's host path.
// 0 once copied, else the host's reason.
int CopyFile(int from, int to, const std::string& host) {
  char buf[65536];
  for (;;) {
    ssize_t n =
        Retried([&] { return HostCall(NAND_HOST_READ, "read", host, [&] { return read(from, buf, sizeof buf); }); });
    if (n < 0) return errno;
    if (n == 0) return 0;
    const int err = OSHostCall_WriteAll(
        size_t(n),
        [&](size_t done) {
          return HostCall(NAND_HOST_WRITE, "write", host, [&] { return write(to, buf + done, size_t(n) - done); });
        },
        true);
    if (err) return err;
  }
}

// What a host open that failed with `err` answers, named with the host's
// reason: a refusal is the flash refusing the file, not the flash failing.
s32 OpenFailed(const char* path, const char* what, int err) {
  std::fprintf(stderr, "NAND: cannot open %s for %s: %s\n", path, what, std::strerror(err));
  return err == EACCES || err == EPERM || err == EROFS ? NAND_RESULT_ACCESS : NAND_RESULT_FATAL_ERROR;
}

s32 Open(const char* path, NANDFileInfo* info, u8 access) {
  std::string host = Resolve(path);
  if (host.empty() || !info || !(access & NAND_ACCESS_RW)) return NAND_RESULT_INVALID;
  const char* what = access & NAND_ACCESS_WRITE ? "writing" : "reading";
  const s32 found = LookAt(host);
  if (found == NAND_RESULT_FATAL_ERROR) return OpenFailed(path, what, errno);
  if (found != NAND_RESULT_OK) return found;
  if ((access & NAND_ACCESS_WRITE) && gReadOnly) return NAND_RESULT_ACCESS;
  u32 slot = 0;
  while (slot < kHandles && gFiles[slot].used) ++slot;
  if (slot == kHandles) return NAND_RESULT_MAXFD;
  OpenFile f;
  f.access = access;
  f.path = path;
  f.target = host;
  if (access & NAND_ACCESS_WRITE) {
    f.shadow = gRoot + "/" + kShadowDir + "/" + std::to_string(++gShadowSerial);
    int err = 0;
    const int src = HostOpen(host, O_RDONLY | O_CLOEXEC);
    if (src < 0) err = errno;
    if (!err && (f.fd = HostOpen(f.shadow, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) < 0) err = errno;
    if (!err) err = CopyFile(src, f.fd, host);
    if (src >= 0) HostClose(src, host);
    if (err) {
      if (f.fd >= 0) HostClose(f.fd, host);
      HostUnlink(f.shadow);
      return OpenFailed(path, what, err);
    }
  } else {
    f.fd = HostOpen(host, O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return OpenFailed(path, what, errno);
  }
  f.used = true;
  gFiles[slot] = f;
  info->handle = s32(slot + 1);
  info->access = access;
  return NAND_RESULT_OK;
}

// Ends a handle: a written file is flushed and renamed into place.
s32 Close(NANDFileInfo* info) {
  OpenFile* f = FileOf(info);
  if (!f) return NAND_RESULT_INVALID;
  s32 result = NAND_RESULT_OK;
  if (!f->shadow.empty() && f->failed) {
    HostClose(f->fd, f->target);
    HostUnlink(f->shadow);
    result = NAND_RESULT_ECC_CRIT;
  } else if (!f->shadow.empty()) {
    bool ok = HostSync(f->fd, f->target) == 0;
    ok = HostClose(f->fd, f->target) == 0 && ok;
    ok = ok && HostRename(f->shadow, f->target) == 0;
    if (ok) {
      SyncDir(Parent(f->target));
    } else {
      std::fprintf(stderr, "NAND: cannot store %s: %s\n", f->path.c_str(), std::strerror(errno));
      HostUnlink(f->shadow);
      result = NAND_RESULT_FATAL_ERROR;
    }
  } else {
    HostClose(f->fd, f->target);
  }
  *f = OpenFile();
  info->handle = 0;
  return result;
}

void DropAllFiles() {
  for (OpenFile& f : gFiles) {
    if (f.used && f.fd >= 0) HostClose(f.fd, f.target);
    f = OpenFile();
  }
}

s32 Transfer(NANDFileInfo* info, void* buffer, u32 length, bool writing) {
  OpenFile* f = FileOf(info);
  if (!f || (!buffer && length)) return NAND_RESULT_INVALID;
  if (!(f->access & (writing ? NAND_ACCESS_WRITE : NAND_ACCESS_READ))) return NAND_RESULT_ACCESS;
  u8* const bytes = static_cast<u8*>(buffer);
  u64 done = 0;
  u64 want = length;
  if (writing && gPowerBudget >= 0 && want > u64(gPowerBudget)) want = u64(gPowerBudget);
  if (writing) {
    // A write that fails leaves the file as it was, and its copy is thrown
    // away.
    const int err = OSHostCall_WriteAll(
        size_t(want),
        [&](size_t at) {
          return HostCall(NAND_HOST_WRITE, "pwrite", f->target,
                          [&] { return pwrite(f->fd, bytes + at, size_t(want) - at, off_t(f->position + at)); });
        },
        true);
    if (err) {
      if (!f->failed) std::fprintf(stderr, "NAND: cannot write %s: %s\n", f->path.c_str(), std::strerror(err));
      f->failed = true;
      return NAND_RESULT_ECC_CRIT;
    }
    done = want;
  }
  while (!writing && done < want) {
    const ssize_t moved = Retried([&] {
      return HostCall(NAND_HOST_READ, "pread", f->target,
                      [&] { return pread(f->fd, bytes + done, size_t(want - done), off_t(f->position + done)); });
    });
    // A read the host fails says nothing of what the file holds: a failure
    // of no known cause, never the flash's verdict of damage.
    if (moved < 0) {
      std::fprintf(stderr, "NAND: cannot read %s: %s\n", f->path.c_str(), std::strerror(errno));
      return NAND_RESULT_FATAL_ERROR;
    }
    if (moved == 0) break;
    done += u64(moved);
  }
  f->position += done;
  if (writing && gPowerBudget >= 0) {
    gPowerBudget -= s64(done);
    if (gPowerBudget == 0) {
      PowerOff();
      return NAND_RESULT_OK;  // the machine stops inside this call: no completion ever comes
    }
  }
  return s32(done);
}

// What the disk under the flash folder lacks for `blocks` and `files` more,
// as the space check's bits: the whole flash is short, not the game's part.
u32 HostShortfall(u32 blocks, u32 files) {
  struct statvfs st;
  OSHoldScope hold("statvfs", gRoot.c_str(), "the flash");
  if (gRoot.empty() || statvfs(gRoot.c_str(), &st) != 0) return 0;
  u32 answer = 0;
  if (u64(st.f_bavail) * st.f_frsize < u64(blocks) * kBlockBytes) answer |= NAND_CHECK_SYS_NO_BLOCKS;
  // A file system that counts no inodes (f_files 0) has no limit on them.
  if (st.f_files != 0 && u64(st.f_favail) < files) answer |= NAND_CHECK_SYS_NO_FILES;
  return answer;
}

// The shared frame of the asynchronous calls that complete with a result.
template <typename Work>
s32 Async(NANDCall call, NANDAsyncCallback cb, NANDCommandBlock* block, Work work) {
  if (!gPowerOn || gRoot.empty()) return NAND_RESULT_FATAL_ERROR;
  s32 result;
  if (!TakeInjected(call, &result)) result = work();
  return Queue(cb, block, result);
}

std::string RootOf(const char* folder) {
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Makes the flash folder, the folders it holds and its lock file; false,
// with why, when one cannot be made (the disk has no room for it) or a
// folder is not one. One the program may not make in a folder it can read
// holds nothing yet: the flash is read as it is, and readOnly says why.
bool MakeFolders(const std::string& root, std::string* readOnly, std::string* why) {
  for (const std::string& d : {root, root + "/tmp", root + kHomeDir, root + "/" + kShadowDir}) {
    if (HostMakeFolder(d) != 0 && errno != EEXIST) {
      if (d != root && (errno == EROFS || errno == EACCES)) {
        if (readOnly->empty()) *readOnly = "cannot write to " + root + ": " + std::strerror(errno);
        continue;
      }
      *why = "cannot make " + d + ": " + std::strerror(errno);
      return false;
    }
    struct stat st;
    if (const int err = HostLook(d, &st)) {
      *why = "cannot look at " + d + ": " + std::strerror(err);
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      *why = d + " is not a folder";
      return false;
    }
  }
  if (!readOnly->empty()) return true;
  // Closing this descriptor lets go of no lock: a lock is held by the open
  // that took it.
  const std::string lock = root + "/" + kLockFile;
  const int fd = HostOpen(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    HostClose(fd, lock);
  } else if (errno != EACCES && errno != EROFS) {
    *why = "cannot make " + lock + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

s32 NANDInit() { return NAND_RESULT_OK; }

s32 NANDGetHomeDir(char* path) {
  if (path) path[0] = 0;
  s32 injected;
  if (TakeInjected(NAND_CALL_HOMEDIR, &injected)) return injected;
  if (!path || gRoot.empty()) return NAND_RESULT_FATAL_ERROR;
  std::snprintf(path, NAND_MAX_PATH, "%s", kHomeDir);
  return NAND_RESULT_OK;
}

s32 NANDOpenAsync(const char* path, NANDFileInfo* info, u8 access, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return Async(NAND_CALL_OPEN, cb, block, [&] { return Open(path, info, access); });
}

s32 NANDReadAsync(NANDFileInfo* info, void* buffer, u32 length, NANDAsyncCallback cb, NANDCommandBlock* block) {
  if (!gPowerOn || gRoot.empty()) return NAND_RESULT_FATAL_ERROR;
  s32 result;
  if (TakeInjected(NAND_CALL_READ, &result)) return result;
  result = Transfer(info, buffer, length, false);
  return result < 0 ? result : Queue(cb, block, result);
}

s32 NANDWriteAsync(NANDFileInfo* info, const void* buffer, u32 length, NANDAsyncCallback cb, NANDCommandBlock* block) {
  if (!gPowerOn || gRoot.empty()) return NAND_RESULT_FATAL_ERROR;
  s32 result;
  if (TakeInjected(NAND_CALL_WRITE, &result)) return result;
  result = Transfer(info, const_cast<void*>(buffer), length, true);
  if (!gPowerOn) return NAND_RESULT_OK;
  return result < 0 ? result : Queue(cb, block, result);
}

s32 NANDSeekAsync(NANDFileInfo* info, s32 offset, s32 whence, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return Async(NAND_CALL_SEEK, cb, block, [&]() -> s32 {
    OpenFile* f = FileOf(info);
    if (!f) return NAND_RESULT_INVALID;
    struct stat st;
    if (Held("fstat", f->target, [&] { return fstat(f->fd, &st); }) != 0) return NAND_RESULT_FATAL_ERROR;
    s64 base = whence == NAND_SEEK_SET ? 0 : whence == NAND_SEEK_CUR ? s64(f->position) : s64(st.st_size);
    if (whence < NAND_SEEK_SET || whence > NAND_SEEK_END || base + offset < 0) return NAND_RESULT_INVALID;
    f->position = u64(base + offset);
    return s32(f->position);
  });
}

s32 NANDCloseAsync(NANDFileInfo* info, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return Async(NAND_CALL_CLOSE, cb, block, [&] { return Close(info); });
}

s32 NANDClose(NANDFileInfo* info) {
  if (!gPowerOn) return NAND_RESULT_FATAL_ERROR;
  return Close(info);
}

s32 NANDCreateAsync(const char* path, u8, u8, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return Async(NAND_CALL_CREATE, cb, block, [&]() -> s32 {
    std::string host = Resolve(path);
    if (host.empty()) return NAND_RESULT_INVALID;
    if (!IsDir(Parent(host))) return NAND_RESULT_NOEXISTS;
    if (gReadOnly) return NAND_RESULT_ACCESS;
    int fd = HostOpen(host, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) return NAND_RESULT_EXISTS;
    if (fd < 0) {
      std::fprintf(stderr, "NAND: cannot create %s: %s\n", path, std::strerror(errno));
      return NAND_RESULT_FATAL_ERROR;
    }
    HostSync(fd, host);
    HostClose(fd, host);
    SyncDir(Parent(host));
    return NAND_RESULT_OK;
  });
}

s32 NANDDeleteAsync(const char* path, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return Async(NAND_CALL_DELETE, cb, block, [&]() -> s32 {
    std::string host = Resolve(path, true);
    if (host.empty()) return NAND_RESULT_INVALID;
    struct stat st;
    if (Held("lstat", host, [&] { return lstat(host.c_str(), &st); }) != 0) return NAND_RESULT_NOEXISTS;
    if (gReadOnly) return NAND_RESULT_ACCESS;
    const auto removeEntry = [](const char* entry, const struct stat*, int, FTW*) {
      return Retried([&] { return Held("remove", entry, [&] { return remove(entry); }); });
    };
    const bool removed =
        S_ISDIR(st.st_mode)
            ? Held("nftw", host, [&] { return nftw(host.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }) == 0
            : HostUnlink(host) == 0;
    if (!removed) {
      std::fprintf(stderr, "NAND: cannot delete %s: %s\n", path, std::strerror(errno));
      return NAND_RESULT_FATAL_ERROR;
    }
    SyncDir(Parent(host));
    return NAND_RESULT_OK;
  });
}

s32 NANDMoveAsync(const char* path, const char* dir, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return Async(NAND_CALL_MOVE, cb, block, [&]() -> s32 {
    std::string from = Resolve(path);
    std::string to = Resolve(dir);
    if (from.empty() || to.empty()) return NAND_RESULT_INVALID;
    if (!IsFile(from) || !IsDir(to)) return NAND_RESULT_NOEXISTS;
    if (gReadOnly) return NAND_RESULT_ACCESS;
    to += from.substr(from.rfind('/'));
    if (HostRename(from, to) != 0) {
      std::fprintf(stderr, "NAND: cannot move %s into %s: %s\n", path, dir, std::strerror(errno));
      return NAND_RESULT_FATAL_ERROR;
    }
    SyncDir(Parent(from));
    SyncDir(Parent(to));
    return NAND_RESULT_OK;
  });
}

s32 NANDGetStatusAsync(const char* path, NANDStatus* status, NANDAsyncCallback cb, NANDCommandBlock* block) {
  return Async(NAND_CALL_STATUS, cb, block, [&]() -> s32 {
    std::string host = Resolve(path);
    if (host.empty()) return NAND_RESULT_INVALID;
    const s32 found = LookAt(host);
    if (found == NAND_RESULT_FATAL_ERROR)
      std::fprintf(stderr, "NAND: cannot look at %s: %s\n", path, std::strerror(errno));
    if (found != NAND_RESULT_OK) return found;
    if (status) *status = {0, 0, 0, u8(NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE)};
    return NAND_RESULT_OK;
  });
}

s32 NANDGetType(const char* path, u8* type) {
  s32 injected;
  if (TakeInjected(NAND_CALL_TYPE, &injected)) return injected;
  if (!gPowerOn) return NAND_RESULT_FATAL_ERROR;
  std::string host = Resolve(path, true);
  if (host.empty()) return NAND_RESULT_INVALID;
  struct stat st;
  if (Held("lstat", host, [&] { return lstat(host.c_str(), &st); }) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return NAND_RESULT_NOEXISTS;
    std::fprintf(stderr, "NAND: cannot look at %s: %s\n", path, std::strerror(errno));
    return NAND_RESULT_FATAL_ERROR;
  }
  if (type) *type = S_ISDIR(st.st_mode) ? NAND_TYPE_DIR : NAND_TYPE_FILE;
  return NAND_RESULT_OK;
}

s32 NANDCheckAsync(u32 blocks, u32 files, u32* answer, NANDAsyncCallback cb, NANDCommandBlock* block) {
  // The answer goes with an injected result too: a result of -2 is read with it.
  if (gPowerOn && answer) *answer = gCheckAnswer | HostShortfall(blocks, files);
  return Async(NAND_CALL_CHECK, cb, block, [&]() -> s32 { return NAND_RESULT_OK; });
}

void NANDInitBanner(NANDBanner* banner, u32 flags, const char16_t* title, const char16_t* comment) {
  if (!banner) return;
  std::memset(banner, 0, sizeof *banner);
  banner->signature = NAND_BANNER_SIGNATURE;
  banner->flags = flags;
  const char16_t* texts[2] = {title, comment};
  for (u32 t = 0; t < 2; ++t) {
    for (u32 i = 0; texts[t] && i < NAND_BANNER_TEXT_CHARS && texts[t][i]; ++i) banner->comment[t][i] = texts[t][i];
  }
}

BOOL NAND_SetRoot(const char* folder) {
  DropAllFiles();
  gQueue.clear();
  for (Injected& in : gInjected) in = Injected();
  gPowerOn = true;
  gPowerBudget = -1;
  gCheckAnswer = 0;
  if (gLockFd >= 0) HostClose(gLockFd, gRoot + "/" + kLockFile);
  gLockFd = -1;
  gRoot.clear();
  gReadOnly = false;
  if (!folder || !*folder) return TRUE;
  const std::string root = RootOf(folder);
  // Why the flash is only read in this run; empty while it may be written.
  std::string readOnly, why;
  if (!MakeFolders(root, &readOnly, &why)) {
    TakeKeptLock(root + "/" + kLockFile, false);
    std::fprintf(stderr,
                 "NAND: %s; the game runs without its flash: no saved game is read, nothing is saved in this run\n",
                 why.c_str());
    return FALSE;
  }
  // Files are made in these three: one the program cannot write to would
  // fail each save only when the game tries it, so it is named now and the
  // flash only read.
  for (const std::string& d : {root + "/tmp", root + kHomeDir, root + "/" + kShadowDir}) {
    if (readOnly.empty() && IsDir(d) && Held("access", d, [&] { return access(d.c_str(), W_OK | X_OK); }) != 0)
      readOnly = "cannot write to " + d + ": " + std::strerror(errno);
  }
  // One program at a time changes the folder: each numbers its shadow copies
  // from 1 and clears them at start, so a second one only reads. The lock
  // goes with the program, and to a program it starts only when handed over
  // (NAND_KeepLock). A folder that takes no new file of its own, its three
  // folders writable, is used without one.
  if (readOnly.empty()) {
    const std::string lock = root + "/" + kLockFile;
    gLockFd = TakeKeptLock(lock);
    if (gLockFd < 0) gLockFd = HostOpen(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (gLockFd < 0 && (errno == EACCES || errno == EROFS)) gLockFd = HostOpen(lock, O_RDONLY | O_CLOEXEC);
    // Held elsewhere is an answer (EWOULDBLOCK), not a call to make again.
    const auto takeLock = [&] {
      return Retried(
          [&] { return HostCall(NAND_HOST_LOCK, "flock", lock, [&] { return flock(gLockFd, LOCK_EX | LOCK_NB); }); },
          false);
    };
    if (gLockFd < 0 && errno != EACCES && errno != EROFS && errno != ENOENT) {
      readOnly = "cannot make " + lock + ": " + std::strerror(errno);
    } else if (gLockFd >= 0 && takeLock() != 0) {
      readOnly = errno == EWOULDBLOCK ? root + " is in use by another program"
                                      : "cannot lock " + lock + ": " + std::strerror(errno);
      HostClose(gLockFd, lock);
      gLockFd = -1;
    }
  }
  if (!readOnly.empty()) {
    TakeKeptLock(root + "/" + kLockFile, false);
    std::fprintf(stderr, "NAND: %s; saved games are read, nothing is saved in this run\n", readOnly.c_str());
    gReadOnly = true;
    gRoot = root;
    return TRUE;
  }
  // Shadow copies of files a session never closed: their writes never happened.
  const std::string shadows = root + "/" + kShadowDir;
  if (DIR* dir = Held("opendir", shadows, [&] { return opendir(shadows.c_str()); })) {
    while (dirent* entry = Held("readdir", shadows, [&] { return readdir(dir); })) {
      if (entry->d_name[0] != '.') HostUnlink(shadows + "/" + entry->d_name);
    }
    Held("closedir", shadows, [&] { return closedir(dir); });
  }
  gRoot = root;
  return TRUE;
}

BOOL NAND_CheckRoot(const char* folder, std::string* why) {
  std::string readOnly, reason;
  const bool usable = folder && *folder && MakeFolders(RootOf(folder), &readOnly, &reason);
  if (why) *why = usable ? std::string() : folder && *folder ? reason : "no folder given";
  return usable;
}

// Taken one at a time from the queue itself, so that a callback that lets
// another block go (its owner destroyed) takes that block's completions out
// before they are handed over.
void NAND_DeliverCompletions() {
  const u64 end = gQueued;
  while (!gQueue.empty() && gQueue.front().serial < end && gPowerOn) {
    Completion c = gQueue.front();
    gQueue.pop_front();
    if (c.cb) c.cb(c.result, c.block);
  }
}

void NAND_ForgetBlock(const NANDCommandBlock* block) {
  std::erase_if(gQueue, [block](const Completion& c) { return c.block == block; });
}

void NAND_InjectResult(NANDCall call, s32 result, int times) {
  if (call < 0 || call >= NAND_CALLS) return;
  gInjected[call] = {result, times};
}

void NAND_SetCheckAnswer(u32 answer) { gCheckAnswer = answer; }

void NAND_PowerCutAfter(s64 bytes) {
  gPowerBudget = bytes < 0 ? -1 : bytes;
  if (bytes == 0) PowerOff();
}

BOOL NAND_PowerIsOn() { return gPowerOn; }

int NAND_LockDescriptor() { return gLockFd; }

// A standard descriptor is never the flash's: closing it would hand its
// number to the next file opened.
void NAND_KeepLock(int fd) { gKeptLockFd = fd > 2 ? fd : -1; }

std::string NAND_HostPath(const char* path) { return Resolve(path); }

void NAND_SetHostFault(NANDHostFault fault) { gHostFault = fault; }
