// Reports, panics and the calls that leave the game. On the console these
// never return; here each ends the process with its own exit code.
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sdk/os/OS.h"

namespace {

std::atomic<OSExitHook> gExitHook{nullptr};
std::atomic<OSReportHook> gReportHook{nullptr};

// Other threads may still be running: skip static destructors, but let
// everything already reported reach its file.
[[noreturn]] void EndProcess(int code) {
  if (OSExitHook hook = gExitHook.load()) hook(code);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace

void OS_SetExitHook(OSExitHook hook) { gExitHook.store(hook); }

void OS_SetReportHook(OSReportHook hook) { gReportHook.store(hook); }

void OSReport(const char* fmt, ...) {
  va_list args;
  if (OSReportHook hook = gReportHook.load()) {
    va_start(args, fmt);
    const bool taken = hook(fmt, args);
    va_end(args);
    if (taken) return;
  }
  va_start(args, fmt);
  std::vfprintf(stdout, fmt, args);
  va_end(args);
  std::fflush(stdout);
}

void OSReportPlain(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stdout, fmt, args);
  va_end(args);
  std::fflush(stdout);
}

void OSPanic(const char* file, int line, const char* fmt, ...) {
  char message[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  size_t n = std::strlen(message);
  std::fprintf(stderr, "OSPanic in %s on line %d: %s%s", file ? file : "?", line, message,
               n && message[n - 1] == '\n' ? "" : "\n");
  EndProcess(OS_EXIT_PANIC);
}

void OSRestart(u32) { EndProcess(OS_EXIT_RESTART); }
void OSShutdownSystem() { EndProcess(OS_EXIT_SHUTDOWN); }
void OSReturnToMenu() { EndProcess(OS_EXIT_RETURN_TO_MENU); }
void OSReturnToDataManager() { EndProcess(OS_EXIT_RETURN_TO_DATA_MANAGER); }
void OS_ExitBadDisc() { EndProcess(OS_EXIT_BAD_DISC); }
