// What may hold the game: the host calls a thread makes that can wait for
// good (a write to a disk that has stalled or to a FIFO nobody reads, a
// disc read), named while they run, and the game's frames as they end.
// Another thread reads them: the host's watch, which says what holds a
// frame that does not end and switches the console off when power cannot
// otherwise (host/HostWatch.h). Host side, not console calls.
#pragma once
#include <string>

#include "sdk/Types.h"

// While one lives, the calling thread is held in the host call `call` on
// `file`, which is `role` to the run ("the flash", "the audio output"; null
// for none). The texts are copied (a file's name its first 239 bytes).
// Scopes nest on a thread; the innermost names its hold. A thread that
// finds 32 others held is named by nothing.
class OSHoldScope {
 public:
  OSHoldScope(const char* call, const char* file, const char* role);
  ~OSHoldScope();
  OSHoldScope(const OSHoldScope&) = delete;
  OSHoldScope& operator=(const OSHoldScope&) = delete;

 private:
  int slot_;
};

// Makes call() as the host call `name` on `file`, `role` to the run, named
// while it runs (one scope a call: a scope around several names each of
// them after the first wrongly).
template <typename Call>
auto OS_Held(const char* name, const std::string& file, const char* role, Call call) -> decltype(call()) {
  OSHoldScope hold(name, file.c_str(), role);
  return call();
}

// The innermost hold of the thread `tid` (a host thread id), said as "the
// host call CALL on FILE (ROLE)"; empty when it is in none.
std::string OS_HoldOf(int tid);
// The innermost hold of a thread other than `tid`, for a thread that waits
// for another; empty when none is held.
std::string OS_HoldOfAnother(int tid);

// The game's loop marks each frame's end, and its own: the thread that
// marks is the game's from then on.
void OS_GameProgress();
// Marks so far (0 before the first), and the thread that made the last one
// (0 before the first).
u64 OS_GameProgressCount();
int OS_GameThread();
// The calling thread's host id.
int OS_ThreadId();
