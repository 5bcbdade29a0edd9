#include "sdk/dvd/DVD.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk/os/OS.h"
#include "sdk/os/OSHold.h"
#include "sdk/os/OSSignals.h"

namespace fs = std::filesystem;

namespace {

constexpr u64 kBlock = 32 * 1024;
// The first block stands for the disc's header, so no file starts at 0.
constexpr u64 kFirstStart = kBlock;
constexpr u64 kDiscLimit = u64(UINT32_MAX) * 4;  // start addresses are 4-byte units in 32 bits

struct Entry {
  std::string name;  // relative path, lower case, '/' separated
  std::string hostPath;
  u32 length = 0;
  u64 start = 0;  // bytes
  dev_t dev = 0;
  ino_t ino = 0;
};

struct Completion {
  DVDFileInfo* info;
  DVDCallback callback;
  s32 result;
};

struct Drive {
  std::mutex tableLock;
  std::vector<Entry> entries;       // sorted by name
  std::vector<std::string> unread;  // what the scan could not read
  std::mutex queueLock;
  std::condition_variable queueCv;
  std::condition_variable idleCv;
  std::deque<Completion> queue;
  int delivering = 0;
  bool threadStarted = false;
  std::thread::id threadId;
  std::atomic<s32> forced{0};
  // The open failures said since the disc was scanned, each a file's name
  // and the reason: the same failure again (a file probed for its length,
  // then opened to be read) is not said twice.
  std::set<std::string> refusalsSaid;
};

// Never freed: the detached drive thread may still be waiting when statics are destroyed.
Drive& D() {
  static Drive* drive = new Drive;
  return *drive;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// A host call on a file of the disc folder, named while it runs.
template <typename Call>
auto Held(const char* name, const std::string& path, Call call) -> decltype(call()) {
  return OS_Held(name, path, "the disc", call);
}

bool Inside(const fs::path& p, const fs::path& root) {
  fs::path rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

std::vector<Entry> Scan(const fs::path& root, std::vector<std::string>* unread) {
  std::vector<Entry> found;
  std::error_code ec;
  auto it = Held("readdir", root.string(), [&] {
    return fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
  });
  // The next entry is read from the folder the last one stands in, or from
  // the last one itself where it is a folder the walk goes into.
  const auto readNext = [&] {
    std::error_code e;
    const bool into = it.recursion_pending() && it->is_directory(e) && !it->is_symlink(e);
    Held("readdir", (into ? it->path() : it->path().parent_path()).string(), [&] { it.increment(ec); });
  };
  for (; !ec && it != fs::recursive_directory_iterator(); readNext()) {
    const fs::path& p = it->path();
    std::string rel = p.lexically_relative(root).generic_string();
    std::error_code e2;
    if (Held("stat", p.string(), [&] { return it->is_directory(e2); })) {
      // The iterator would pass over it without a word.
      int why = 0;
      const auto readable = [&] {
        const int r = access(p.c_str(), R_OK | X_OK);
        why = errno;
        return r;
      };
      if (Held("access", p.string(), readable) != 0) {
        unread->push_back("folder '" + rel + "' cannot be read: " + std::strerror(why));
        OSReport("DVD: folder '%s' cannot be read; its files are left out\n", rel.c_str());
        it.disable_recursion_pending();
      }
      continue;
    }
    fs::path real = Held("realpath", p.string(), [&] { return fs::canonical(p, e2); });
    if (e2) {
      OSReport("DVD: '%s' is a link to nothing; left out\n", rel.c_str());
      continue;
    }
    if (!Inside(real, root)) {
      OSReport("DVD: '%s' leads outside the disc folder; left out\n", rel.c_str());
      continue;
    }
    struct stat st;
    if (Held("stat", real.string(), [&] { return stat(real.c_str(), &st); }) != 0 || !S_ISREG(st.st_mode)) {
      OSReport("DVD: '%s' is not a regular file; left out\n", rel.c_str());
      continue;
    }
    if (u64(st.st_size) > UINT32_MAX) {
      OSReport("DVD: '%s' is larger than a disc file can be; left out\n", rel.c_str());
      continue;
    }
    Entry e;
    e.name = Lower(rel);
    e.hostPath = real.string();
    e.length = u32(st.st_size);
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    found.push_back(std::move(e));
  }
  if (ec) {
    unread->push_back("the walk of the disc's folders stopped early: " + ec.message());
    OSReport("DVD: scanning the disc folder stopped early: %s\n", ec.message().c_str());
  }

  // Path order, byte by byte; names that differ only in case keep the first.
  std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    return a.name != b.name ? a.name < b.name : a.hostPath < b.hostPath;
  });
  std::vector<Entry> entries;
  u64 next = kFirstStart;
  for (Entry& e : found) {
    if (!entries.empty() && entries.back().name == e.name) {
      OSReport("DVD: '%s' differs from another file only in case; left out\n", e.hostPath.c_str());
      continue;
    }
    u64 span = std::max<u64>((u64(e.length) + kBlock - 1) / kBlock * kBlock, kBlock);
    if (next + span > kDiscLimit) {
      OSReport("DVD: the disc is full at '%s'; the rest is left out\n", e.name.c_str());
      break;
    }
    e.start = next;
    next += span;
    entries.push_back(std::move(e));
  }
  return entries;
}

// Normalises a disc path into an entry name; false when it would leave the disc.
bool DiscName(const char* path, std::string* name) {
  if (path[0] == '/' || path[0] == '\\' || std::strchr(path, ':')) return false;
  name->clear();
  const char* p = path;
  while (*p) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    std::string part(p, end);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (!name->empty()) *name += '/';
      *name += Lower(part);
    }
    p = *end ? end + 1 : end;
  }
  return true;
}

bool EntryOf(const DVDFileInfo* info, Entry* out) {
  Drive& d = D();
  std::lock_guard<std::mutex> lock(d.tableLock);
  if (!info || info->entry == 0 || info->entry > d.entries.size()) return false;
  *out = d.entries[info->entry - 1];
  return true;
}

// Why the host file of an entry gave no bytes; null when it did.
const char* const kGone = "is gone or replaced since the disc was scanned";
const char* const kShorter = "is shorter than when the disc was scanned";

void CloseEntry(const Entry& e, int fd) {
  Held("close", e.hostPath, [&] { return close(fd); });
}

// Opens the entry's host file, checking it is still the file that was
// scanned; -1 with the reason when it cannot be used.
int OpenEntry(const Entry& e, std::string* why) {
  int fd = Held("open", e.hostPath, [&] { return open(e.hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
  if (fd < 0) {
    *why = errno == ENOENT || errno == ELOOP ? kGone : std::string("cannot be read: ") + std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (Held("fstat", e.hostPath, [&] { return fstat(fd, &st); }) != 0 || st.st_dev != e.dev || st.st_ino != e.ino ||
      !S_ISREG(st.st_mode)) {
    CloseEntry(e, fd);
    *why = kGone;
    return -1;
  }
  return fd;
}

// A disc whose host stalls holds whoever reads it here: each call named
// while it runs.
s32 HostRead(const Entry& e, void* addr, u32 length, u32 offset, std::string* why) {
  int fd = OpenEntry(e, why);
  if (fd < 0) return DVD_RESULT_FATAL_ERROR;
  u32 avail = offset < e.length ? e.length - offset : 0;
  u32 want = std::min(length, avail);
  u32 got = 0;
  while (got < want) {
    ssize_t n = Held("pread", e.hostPath,
                     [&] { return pread(fd, static_cast<u8*>(addr) + got, want - got, off_t(offset) + got); });
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *why = std::string("cannot be read: ") + std::strerror(errno);
    if (n == 0) *why = kShorter;
    if (n <= 0) break;
    got += u32(n);
  }
  CloseEntry(e, fd);
  if (got < want) return DVD_RESULT_FATAL_ERROR;
  if (length > want) std::memset(static_cast<u8*>(addr) + want, 0, length - want);
  return s32(length);
}

void DriveThread() {
  Drive& d = D();
  std::unique_lock<std::mutex> lock(d.queueLock);
  for (;;) {
    d.queueCv.wait(lock, [&] { return !d.queue.empty(); });
    Completion c = d.queue.front();
    d.queue.pop_front();
    ++d.delivering;
    lock.unlock();
    // The block ends before its callback runs, so the callback may start the
    // next command on it; both happen under the interrupt lock, so a reader of
    // the block state never sees it ended before the callback has returned.
    BOOL level = OSDisableInterrupts();
    c.info->cb.state = c.result < 0 ? DVD_STATE_FATAL_ERROR : DVD_STATE_END;
    c.info->cb.transferredSize = c.result < 0 ? 0 : u32(c.result);
    if (c.callback) c.callback(c.result, c.info);
    OSRestoreInterrupts(level);
    lock.lock();
    --d.delivering;
    if (d.queue.empty() && d.delivering == 0) d.idleCv.notify_all();
  }
}

void StartDrive() {
  Drive& d = D();
  std::lock_guard<std::mutex> lock(d.queueLock);
  if (d.threadStarted) return;
  d.threadStarted = true;
  OSButtonSignalsHeld held;
  std::thread t(DriveThread);
  d.threadId = t.get_id();
  t.detach();
}

}  // namespace

void DVDInit() { StartDrive(); }

BOOL DVD_SetRoot(const char* folder) {
  std::error_code ec;
  std::vector<Entry> entries;
  std::vector<std::string> unread;
  BOOL ok = FALSE;
  if (folder && folder[0]) {
    fs::path root = Held("realpath", folder, [&] { return fs::canonical(folder, ec); });
    ok = !ec && Held("stat", root.string(), [&] { return fs::is_directory(root, ec); });
    if (ok) entries = Scan(root, &unread);
  }
  if (!ok && folder && folder[0]) OSReport("DVD: '%s' is not a readable folder; the disc is empty\n", folder);
  Drive& d = D();
  std::lock_guard<std::mutex> lock(d.tableLock);
  d.entries.swap(entries);
  d.unread.swap(unread);
  d.refusalsSaid.clear();
  return ok;
}

const char* DVD_EntryHostPath(s32 entrynum) {
  std::lock_guard<std::mutex> lock(D().tableLock);
  if (entrynum < 0 || size_t(entrynum) >= D().entries.size()) return nullptr;
  return D().entries[size_t(entrynum)].hostPath.c_str();
}

s32 DVD_UnreadCount() {
  std::lock_guard<std::mutex> lock(D().tableLock);
  return s32(D().unread.size());
}

const char* DVD_Unread(s32 i) {
  std::lock_guard<std::mutex> lock(D().tableLock);
  if (i < 0 || size_t(i) >= D().unread.size()) return nullptr;
  return D().unread[size_t(i)].c_str();
}

void DVD_SetDriveStatus(s32 status) { D().forced = status; }

s32 DVD_EntryCount() {
  std::lock_guard<std::mutex> lock(D().tableLock);
  return s32(D().entries.size());
}

const char* DVD_EntryName(s32 entrynum) {
  std::lock_guard<std::mutex> lock(D().tableLock);
  if (entrynum < 0 || size_t(entrynum) >= D().entries.size()) return nullptr;
  return D().entries[size_t(entrynum)].name.c_str();
}

s32 DVDConvertPathToEntrynum(const char* path) {
  if (!path) return -1;
  std::string name;
  if (!DiscName(path, &name)) {
    OSReport("DVDConvertPathToEntrynum: '%s' lies outside the disc; file not found\n", path);
    return -1;
  }
  Drive& d = D();
  std::lock_guard<std::mutex> lock(d.tableLock);
  auto it = std::lower_bound(d.entries.begin(), d.entries.end(), name,
                             [](const Entry& e, const std::string& n) { return e.name < n; });
  if (it == d.entries.end() || it->name != name) return -1;
  return s32(it - d.entries.begin());
}

BOOL DVDFastOpen(s32 entrynum, DVDFileInfo* fileInfo) {
  if (!fileInfo) return FALSE;
  Entry e;
  {
    std::lock_guard<std::mutex> lock(D().tableLock);
    if (entrynum < 0 || size_t(entrynum) >= D().entries.size()) return FALSE;
    e = D().entries[size_t(entrynum)];
  }
  std::string why;
  int fd = OpenEntry(e, &why);
  if (fd < 0) {
    std::lock_guard<std::mutex> lock(D().tableLock);
    if (D().refusalsSaid.insert(e.name + ' ' + why).second)
      OSReport("DVDFastOpen: '%s' %s\n", e.name.c_str(), why.c_str());
    return FALSE;
  }
  CloseEntry(e, fd);
  *fileInfo = DVDFileInfo{};
  fileInfo->startAddr = u32(e.start / 4);
  fileInfo->length = e.length;
  fileInfo->entry = u32(entrynum) + 1;
  return TRUE;
}

BOOL DVDOpen(const char* fileName, DVDFileInfo* fileInfo) {
  s32 entry = DVDConvertPathToEntrynum(fileName);
  return entry >= 0 && DVDFastOpen(entry, fileInfo);
}

BOOL DVDClose(DVDFileInfo* fileInfo) {
  if (!fileInfo || fileInfo->entry == 0) return FALSE;
  // A command still running would write into the record after it is gone.
  bool onDrive;
  {
    std::lock_guard<std::mutex> lock(D().queueLock);
    onDrive = std::this_thread::get_id() == D().threadId;
  }
  while (!onDrive && DVDGetCommandBlockStatus(&fileInfo->cb) == DVD_STATE_BUSY)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  fileInfo->entry = 0;
  return TRUE;
}

BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback, s32 prio) {
  Entry e;
  if (!EntryOf(fileInfo, &e)) {
    OSReport("DVDReadAsyncPrio: the file is not open\n");
    return FALSE;
  }
  if (length < 0 || offset < 0 || (!addr && length > 0)) {
    OSReport("DVDReadAsyncPrio: bad read of %d bytes at %d into %p\n", length, offset, addr);
    return FALSE;
  }
  StartDrive();
  // A host file that changed fails its own read; the drive stays well for
  // every other file.
  std::string why;
  s32 result = HostRead(e, addr, u32(length), u32(offset), &why);
  if (result < 0) OSReport("DVD: reading '%s' failed: the file %s\n", e.name.c_str(), why.c_str());
  BOOL level = OSDisableInterrupts();
  DVDCommandBlock& cb = fileInfo->cb;
  cb.state = DVD_STATE_BUSY;
  cb.priority = prio;
  cb.offset = u32(offset);
  cb.length = u32(length);
  cb.addr = addr;
  cb.transferredSize = 0;
  fileInfo->callback = callback;
  OSRestoreInterrupts(level);
  Drive& d = D();
  std::lock_guard<std::mutex> lock(d.queueLock);
  d.queue.push_back({fileInfo, callback, result});
  d.queueCv.notify_one();
  return TRUE;
}

s32 DVDGetDriveStatus() {
  Drive& d = D();
  if (s32 forced = d.forced.load()) return forced;
  // The bytes are read before a read is queued; only the handing back of its
  // completion keeps the drive busy, for as long as the drive thread takes to
  // get to it. A fixed-step run must not see that timing, so there the drive
  // is busy only when a status is forced.
  if (OS_IsFixedStep()) return DVD_STATE_END;
  std::lock_guard<std::mutex> lock(d.queueLock);
  return d.queue.empty() && d.delivering == 0 ? DVD_STATE_END : DVD_STATE_BUSY;
}

s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block) {
  if (!block) return DVD_STATE_FATAL_ERROR;
  BOOL level = OSDisableInterrupts();
  s32 state = block->state;
  OSRestoreInterrupts(level);
  return state;
}

void DVD_WaitIdle() {
  Drive& d = D();
  std::unique_lock<std::mutex> lock(d.queueLock);
  d.idleCv.wait(lock, [&] { return d.queue.empty() && d.delivering == 0; });
}
