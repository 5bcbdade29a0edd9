#include "host/HostRestart.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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
#include "host/HostOutput.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/nand/NAND.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSSignals.h"

namespace {

// What a restarting program tells the one it starts, in its environment:
// "PID:FD", the process it is for (the same, as an exec keeps it) and the
// descriptor it carries open on the flash's lock (-1: none). A note naming
// another process came from elsewhere (a launcher's environment) and is not
// ours to act on.
constexpr char kResetNote[] = "BRASH_RESET_LOCK";

char** gRestartArgs = nullptr;
// The image that runs, held from the start: reset starts it again whatever
// has become of the file at its path since (replaced, cut or removed).
int gImage = -1;
int gImageError = 0;       // why gImage could not be opened
std::string gRestartPath;  // where the image was at the start, for messages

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
std::string ImageLink(bool* gone = nullptr) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || size_t(n) >= sizeof path) return {};
  std::string link(path, size_t(n));
  const std::string deleted = " (deleted)";
  const bool cut =
      link.size() >= deleted.size() && link.compare(link.size() - deleted.size(), deleted.size(), deleted) == 0;
  if (cut) link.resize(link.size() - deleted.size());
  if (gone) *gone = cut;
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

// The environment the program runs with, the note in place of an older one.
std::vector<std::string> NotedEnvironment(int lock) {
  std::vector<std::string> env;
  const std::string prefix = std::string(kResetNote) + "=";
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.push_back(*e);
  env.push_back(prefix + std::to_string(getpid()) + ":" + std::to_string(lock));
  return env;
}

// The note's descriptor, when the note is one this process's own restart
// left: "PID:FD" with its own PID.
bool NoteIsOurs(const char* note, int* fd) {
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(note, &end, 10);
  if (end == note || *end != ':' || errno != 0 || pid != long(getpid())) return false;
  const char* rest = end + 1;
  const long n = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || errno != 0 || n < -1 || n > INT_MAX) return false;
  *fd = int(n);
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

constexpr char kPowerLine[] = "brashwing: power: the console switches off\n";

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
  std::vector<std::string> env = NotedEnvironment(lock);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  if (gImage >= 0) {
    fexecve(gImage, gRestartArgs, envp.data());
  } else {
    errno = gImageError;
  }
  std::fprintf(stderr, "brashwing: reset: the program cannot start again: %s: %s\n", gRestartPath.c_str(),
               std::strerror(errno));
  const bool power = PowerPending();
  if (power) Say(kPowerLine);
  EndWith(power ? int(OS_EXIT_SHUTDOWN) : int(HOST_EXIT_RESTART_FAILED));
}

// Power and reset are said in one line each; the restart says so itself, in
// the program it starts. A run whose output failed said so and ends with a
// status of its own, never started again.
void OnExit(int code) {
  if (const int status = HostOutput_Status(code); status != code) EndWith(status);
  if (code == OS_EXIT_SHUTDOWN) Say(kPowerLine);
  if (code != OS_EXIT_RESTART) return;
  if (gRestartArgs) Restart();
  Say("brashwing: reset: the run ends here (a run with --frames, --record or --replay holds one start)\n");
}

}  // namespace

bool Host_ResetRestarts(const HostOptions& opts) {
  return opts.frames < 0 && opts.record.empty() && opts.replay.empty();
}

void Host_HandleExits(char** restartArgs) {
  gRestartArgs = restartArgs;
  if (restartArgs && gImage < 0) {
    gRestartPath = ImageLink();
    // O_PATH: a program its user may run but not read is held too.
    gImage = open("/proc/self/exe", O_PATH | O_CLOEXEC);
    gImageError = gImage < 0 ? errno : 0;
  }
  OS_SetExitHook(OnExit);
}

// The flash's lock a reset carried is not the launcher's: the flash takes it,
// or closes it, and it goes over a later reset only as the lock it holds.
void Host_NoteInheritedDescriptors(char** envp) {
  gInheritedCount = 0;
  const size_t name = std::strlen(kResetNote);
  int carried = -1;
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, kResetNote, name) == 0 && (*e)[name] == '=') NoteIsOurs(*e + name + 1, &carried);
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    struct stat st;
    if (fd <= 2 || fd == own || fd == carried || gInheritedCount == kMaxInherited || fstat(fd, &st) != 0) continue;
    gInherited[gInheritedCount++] = {fd, st.st_dev, st.st_ino};
  }
  closedir(dir);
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
  const char* found = std::getenv(kResetNote);
  if (!found) return;
  int fd = -1;
  const bool ours = NoteIsOurs(found, &fd);
  unsetenv(kResetNote);
  if (!ours) return;
  std::fputs("brashwing: reset: the program starts again\n", stdout);
  // Started through a descriptor, a kernel may name the process by its
  // number; it keeps the name of its file.
  const std::string link = ImageLink();
  if (!link.empty()) prctl(PR_SET_NAME, link.substr(link.rfind('/') + 1).c_str());
  if (fd >= 0) NAND_KeepLock(fd);
}

// A program file replaced since the start shows as "... (deleted)": only the
// link still reaches the image that runs.
std::string Host_ProgramPath() {
  bool gone = false;
  const std::string link = ImageLink(&gone);
  return gone || link.empty() ? "/proc/self/exe" : link;
}
