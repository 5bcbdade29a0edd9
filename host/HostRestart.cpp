#include "host/HostRestart.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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
#include "sdk/audio/AudioOut.h"
#include "sdk/nand/NAND.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSSignals.h"

namespace {

// What a restarting program tells the one it starts, in its environment: the
// descriptor it carries open on the flash's lock (-1: none).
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
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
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
  env.push_back(prefix + std::to_string(lock));
  return env;
}

// The main thread holds the button signals back from here on, and every
// other thread always does: one sent from now on waits, pending, for the new
// program's handlers, and a power press the game has not seen yet is sent
// again to wait with them. The old image's threads and its window end with it;
// the window is closed first so that it does not linger until the new image
// opens its own.
void RestartOnExit(int code) {
  if (code != OS_EXIT_RESTART || !gRestartArgs) return;
  sigset_t signals;
  OS_ButtonSignals(&signals);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  if (OS_PowerRaised()) kill(getpid(), SIGTERM);
  Host_EndConsole();
  AudioOut_Close();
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
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(HOST_EXIT_RESTART_FAILED);
}

}  // namespace

bool Host_ResetRestarts(const HostOptions& opts) {
  return opts.frames < 0 && opts.record.empty() && opts.replay.empty();
}

void Host_RestartOnReset(char** argv) {
  gRestartArgs = argv;
  gRestartPath = ImageLink();
  // O_PATH: a program its user may run but not read is held too.
  gImage = open("/proc/self/exe", O_PATH | O_CLOEXEC);
  gImageError = gImage < 0 ? errno : 0;
  OS_SetExitHook(RestartOnExit);
}

void Host_NoteInheritedDescriptors() {
  gInheritedCount = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    struct stat st;
    if (fd <= 2 || fd == own || gInheritedCount == kMaxInherited || fstat(fd, &st) != 0) continue;
    gInherited[gInheritedCount++] = {fd, st.st_dev, st.st_ino};
  }
  closedir(dir);
}

void Host_TakeOverFromReset() {
  const char* note = std::getenv(kResetNote);
  if (!note) return;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(note, &end, 10);
  const bool descriptor = *note && *end == '\0' && errno == 0 && fd >= 0 && fd <= INT_MAX;
  unsetenv(kResetNote);
  std::fputs("brashwing: reset: the program starts again\n", stdout);
  // Started through a descriptor, a kernel may name the process by its
  // number; it keeps the name of its file.
  const std::string link = ImageLink();
  if (!link.empty()) prctl(PR_SET_NAME, link.substr(link.rfind('/') + 1).c_str());
  if (descriptor) NAND_KeepLock(int(fd));
}

// A program file replaced since the start shows as "... (deleted)": only the
// link still reaches the image that runs.
std::string Host_ProgramPath() {
  bool gone = false;
  const std::string link = ImageLink(&gone);
  return gone || link.empty() ? "/proc/self/exe" : link;
}
