// A host call interrupted by a signal (EINTR), or one that would have blocked
// (EAGAIN) where its caller takes that for no answer, says nothing of what it
// acts on: it is made again, OS_HOST_CALL_ATTEMPTS times in all at most, so
// that a host that keeps answering so fails the call, errno holding its last
// answer, rather than holding the game's thread for good.
#pragma once
#include <cerrno>

enum : int { OS_HOST_CALL_ATTEMPTS = 8 };

// call() returns a negative number on failure, with errno set.
template <typename Call>
auto OSHostCall_Retry(Call call, bool wouldBlockToo = false) {
  auto result = call();
  for (int i = 1; i < OS_HOST_CALL_ATTEMPTS && result < 0 && (errno == EINTR || (wouldBlockToo && errno == EAGAIN));
       ++i)
    result = call();
  return result;
}
