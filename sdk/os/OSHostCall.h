// A host call interrupted by a signal (EINTR), or one that would have blocked
// (EAGAIN) where its caller takes that for no answer, says nothing of what it
// acts on: it is made again, OS_HOST_CALL_ATTEMPTS times in all at most, so
// that a host that keeps answering so fails the call, errno holding its last
// answer, rather than holding the game's thread for good. Each host call of
// the flash and of the outputs (the WAV, the recording, a captured frame)
// that a signal may interrupt goes through it (a look at a file or a folder,
// stat, opendir, readdir, access and their kin, is not interrupted and is
// made once), and every write of theirs through OSHostCall_WriteAll.
#pragma once
#include <cerrno>
#include <cstddef>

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

// Writes `size` bytes: write(done) writes from byte `done` on, answering as
// write(2) does. Each write is a host call of its own (OSHostCall_Retry), and
// one that writes part goes on from where it stopped. 0 once every byte is
// written, else the host's reason (EIO for a write that took no byte).
template <typename Write>
int OSHostCall_WriteAll(size_t size, Write write, bool wouldBlockToo = false) {
  for (size_t done = 0; done < size;) {
    const auto n = OSHostCall_Retry([&] { return write(done); }, wouldBlockToo);
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += size_t(n);
  }
  return 0;
}
