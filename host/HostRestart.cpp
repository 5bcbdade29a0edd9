#include "host/HostRestart.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostConsole.h"
#include "host/HostFile.h"
#include "host/HostOutput.h"
#include "host/HostWindow.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/nand/NAND.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSSignals.h"

namespace {

// What a restarting program tells the one it starts, in its environment:
// "PID:FD", the process it is for (the same, as an exec keeps it) and the
// descriptor it carries open: the flash's lock, or where it holds none, a
// memory file of the name below, made for the exec, which only the note
// names and the new program closes. A note naming another process came from
// elsewhere (a launcher's environment) and is not ours to act on; nor is one
// that names neither (a launcher's descriptor, a standard one, -1).
constexpr char kResetNote[] = "BRASH_RESET_LOCK";
constexpr char kResetProof[] = "brashwing-reset";
// "PID:NAME": the name the process had, which it keeps. Started through a
// descriptor, a kernel may name the process by the descriptor's number.
constexpr char kNameNote[] = "BRASH_NAME";
// "PID:PLACEMENT": where the window stood as reset closed it, its size and
// state (Window_Placement), which the window of the program started opens at.
constexpr char kWindowNote[] = "BRASH_WINDOW";

char** gRestartArgs = nullptr;
// The image that runs, held from the start: the program starts it again
// (at reset, or masked for fixed steps) whatever has become of the file at
// its path since (replaced, cut or removed, or another mounted over it).
int gImage = -1;
int gImageError = 0;       // why gImage could not be opened
std::string gRestartPath;  // where the image was at the start, for messages

// What the notes of the environment said, read before any static
// initializer runs, so plain words only.
bool gResetNoted = false;  // a reset of this process started it
int gCarriedLock = -1;     // the flash's lock that reset carried, or -1

// The descriptors the program was started with, beyond the standard three:
// its launcher's, which a restart hands on as the first start had them.
// Noted before any static initializer runs, so plain words only.
struct InheritedDescriptor {
  int fd;
  dev_t dev;
  ino_t ino;
};
constexpr int kMaxInherited = 64;
InheritedDescriptor gInherited[kMaxInherited];
int gInheritedCount = 0;

// Where the running image's file is, as the kernel names it, without the
// " (deleted)" it adds once the file is gone from there; empty when unknown.
std::string ImageLink() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || size_t(n) >= sizeof path) return {};
  std::string link(path, size_t(n));
  const std::string deleted = " (deleted)";
  if (link.size() >= deleted.size() && link.compare(link.size() - deleted.size(), deleted.size(), deleted) == 0)
    link.resize(link.size() - deleted.size());
  return link;
}

bool SameFile(int fd, dev_t dev, ino_t ino) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// Every descriptor closes at the exec but the launcher's and the flash's lock.
void CloseOnExecExceptCarried(int lock) {
  Host_MarkCloseOnExec(3);
  for (int i = 0; i < gInheritedCount; ++i) {
    const InheritedDescriptor& d = gInherited[i];
    if (SameFile(d.fd, d.dev, d.ino)) fcntl(d.fd, F_SETFD, 0);
  }
  if (lock >= 0) fcntl(lock, F_SETFD, 0);
}

bool IsNote(const char* entry, const char* name) {
  const size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// The environment without the note `name`.
std::vector<std::string> WithoutNote(std::vector<std::string> env, const char* name) {
  std::erase_if(env, [name](const std::string& e) { return IsNote(e.c_str(), name); });
  return env;
}

// The environment the program runs with, the reset's note in place of an
// older one; no note where the exec carries nothing that shows it is ours
// (no lock, and no memory file to be had).
std::vector<std::string> NotedEnvironment(int lock) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.push_back(*e);
  env = WithoutNote(WithoutNote(std::move(env), kResetNote), kWindowNote);
  if (const std::string placed = Window_Placement(); !placed.empty())
    env.push_back(std::string(kWindowNote) + "=" + std::to_string(getpid()) + ":" + placed);
  const int carried = lock >= 0 ? lock : memfd_create(kResetProof, 0);
  if (carried >= 0)
    env.push_back(std::string(kResetNote) + "=" + std::to_string(getpid()) + ":" + std::to_string(carried));
  return env;
}

// Whether fd is the memory file a restart of this program made for its exec.
bool IsResetProof(int fd) { return HostFile_OfDescriptor(fd) == std::string("/memfd:") + kResetProof + " (deleted)"; }

// What follows "PID:" in a note for this process (its own PID), or null.
const char* OwnNote(const char* note) {
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(note, &end, 10);
  return end != note && *end == ':' && errno == 0 && pid == long(getpid()) ? end + 1 : nullptr;
}

// Whether fd holds the lock of a file named ".lock", as the flash holds its
// folder's: a descriptor a restart carried, which a standard one, or one a
// launcher handed over, is not. A second open of the file cannot take the
// lock while someone holds it, and fd can only while it is fd's own.
bool HoldsFlashLock(int fd) {
  struct stat st;
  if (fd <= 2 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[32], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  static const char kDeleted[] = " (deleted)", kLock[] = "/.lock";
  size_t length = size_t(n);
  if (length >= sizeof kDeleted - 1 && std::strcmp(target + length - (sizeof kDeleted - 1), kDeleted) == 0)
    length -= sizeof kDeleted - 1;
  if (length < sizeof kLock - 1 || std::strncmp(target + length - (sizeof kLock - 1), kLock, sizeof kLock - 1) != 0)
    return false;
  const int probe = open(link, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (probe < 0) return false;
  const bool held = flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(probe);  // lets go of a lock the probe took
  return held && flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// The reset's note, when it is one this process's own restart left: "PID:FD"
// with its own PID, and FD the flash's lock (*fd) or the restart's memory
// file, which is closed (*fd -1).
bool ResetNoteIsOurs(const char* note, int* fd) {
  const char* rest = OwnNote(note);
  if (!rest) return false;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || errno != 0 || n <= 2 || n > INT_MAX) return false;
  if (HoldsFlashLock(int(n))) {
    *fd = int(n);
    return true;
  }
  if (!IsResetProof(int(n))) return false;
  close(int(n));
  *fd = -1;
  return true;
}

// Power pressed and not yet acted on: raised in this image, or sent since
// the signals were held back (the press re-sent among them).
bool PowerPending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return OS_PowerRaised() || sigismember(&pending, SIGHUP) == 1 || sigismember(&pending, SIGTERM) == 1 ||
         sigismember(&pending, SIGINT) == 1;
}

void Say(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

[[noreturn]] void EndWith(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// The main thread holds the button signals back from here on, and every
// other thread always does: one sent from now on waits, pending, for the new
// program's handlers, and a power press the game has not seen yet is sent
// again to wait with them, to this thread alone, which the exec keeps as the
// process's. The old image's threads and its window end with it; the window
// is closed first so that it does not linger until the new image opens its
// own. Power pending when the exec fails switches the console off: it wins
// over reset, as in the game.
[[noreturn]] void Restart() {
  sigset_t signals;
  OS_ButtonSignals(&signals);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  if (OS_PowerRaised()) pthread_kill(pthread_self(), SIGTERM);
  Host_EndConsole();
  AudioOut_Close();
  if (const int status = HostOutput_Status(OS_EXIT_RESTART); status != OS_EXIT_RESTART) EndWith(status);
  // Whatever a library or a read in progress left open stays behind; the
  // flash's lock goes over held, so no program takes the folder meanwhile.
  const int lock = NAND_LockDescriptor();
  CloseOnExecExceptCarried(lock);
  std::fflush(stdout);
  std::fflush(stderr);
  const int err = Host_StartAgain(gRestartArgs, NotedEnvironment(lock));
  std::fprintf(stderr, "brashwing: reset: the program cannot start again: %s: %s\n", gRestartPath.c_str(),
               std::strerror(err));
  const bool power = PowerPending();
  if (power) Say(kHostPowerLine);
  EndWith(power ? int(OS_EXIT_SHUTDOWN) : int(HOST_EXIT_RESTART_FAILED));
}

// Power and reset are said in one line each; the restart says so itself, in
// the program it starts. A run whose output failed said so and ends with a
// status of its own, never started again.
void OnExit(int code) {
  if (const int status = HostOutput_Status(code); status != code) EndWith(status);
  if (code == OS_EXIT_SHUTDOWN) Say(kHostPowerLine);
  if (code != OS_EXIT_RESTART) return;
  if (gRestartArgs) Restart();
  Say("brashwing: reset: the run ends here (a run with --frames, --record or --replay holds one start)\n");
}

}  // namespace

extern const char kHostPowerLine[] = "brashwing: power: the console switches off\n";

bool Host_ResetRestarts(const HostOptions& opts) {
  return opts.frames < 0 && opts.record.empty() && opts.replay.empty();
}

void Host_HandleExits(char** restartArgs) {
  gRestartArgs = restartArgs;
  if (restartArgs && gRestartPath.empty()) {
    gRestartPath = ImageLink();
    Host_HoldImage();  // the program holds it as it starts; a test may not have
  }
  OS_SetExitHook(OnExit);
}

// A closed one would be taken by the next file opened (the flash's lock, a
// save), which the log or a line to stderr would then be written into.
void Host_OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open.
    if (open("/dev/null", O_RDWR | O_NOCTTY) == fd) continue;
    static const char kLine[] = "brashwing: cannot open /dev/null in place of a closed standard descriptor\n";
    if (write(2, kLine, sizeof kLine - 1) < 0) {
      // Nowhere to say it.
    }
    _exit(2);
  }
}

// The flash's lock a reset carried is not the launcher's: the flash takes it,
// or closes it, and it goes over a later reset only as the lock it holds.
void Host_NoteStart(char** envp) {
  gInheritedCount = 0;
  gResetNoted = false;
  gCarriedLock = -1;
  for (char** e = envp; e && *e; ++e) {
    if (IsNote(*e, kResetNote)) gResetNoted = ResetNoteIsOurs(*e + sizeof kResetNote, &gCarriedLock);
    if (IsNote(*e, kNameNote))
      if (const char* name = OwnNote(*e + sizeof kNameNote)) prctl(PR_SET_NAME, name);
  }
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    struct stat st;
    if (fd <= 2 || fd == own || fd == gCarriedLock || gInheritedCount == kMaxInherited || fstat(fd, &st) != 0) continue;
    gInherited[gInheritedCount++] = {fd, st.st_dev, st.st_ino};
  }
  closedir(dir);
}

// O_PATH: a program its user may run but not read is held too.
void Host_HoldImage() {
  if (gImage >= 0) return;
  gImage = open("/proc/self/exe", O_PATH | O_CLOEXEC);
  gImageError = gImage < 0 ? errno : 0;
}

int Host_StartAgain(char** argv, std::vector<std::string> env) {
  if (gImage < 0) return gImageError;
  char name[16] = {};
  prctl(PR_GET_NAME, name);
  env = WithoutNote(std::move(env), kNameNote);
  env.push_back(std::string(kNameNote) + "=" + std::to_string(getpid()) + ":" + name);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  fexecve(gImage, argv, envp.data());
  return errno;
}

// Where close_range cannot mark them (a kernel before 5.11 has no such
// flag), each descriptor open is marked on its own.
void Host_MarkCloseOnExec(int first) {
  if (close_range(unsigned(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      const int fd = std::atoi(entry->d_name);
      if (fd >= first && fd != own) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    closedir(dir);
    return;
  }
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  for (rlim_t fd = rlim_t(first); fd < limit.rlim_cur; ++fd) fcntl(int(fd), F_SETFD, FD_CLOEXEC);
}

void Host_TakeOverFromReset() {
  const char* window = std::getenv(kWindowNote);
  const char* placed = gResetNoted && window ? OwnNote(window) : nullptr;
  if (placed) Window_PlaceAt(placed);
  unsetenv(kResetNote);
  unsetenv(kNameNote);
  unsetenv(kWindowNote);
  if (!gResetNoted) return;
  gResetNoted = false;
  std::fputs("brashwing: reset: the program starts again\n", stdout);
  if (gCarriedLock >= 0) NAND_KeepLock(gCarriedLock);
  gCarriedLock = -1;
}
