/*
 * Reads a regular file of bounded size into a string, and asks the kernel which file a descriptor
 * is open on. The read opens first and checks the descriptor, not the path, so the file checked is
 * the file read.
 */
#include "host/HostFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "sdk/Types.h"

namespace {

// Takes the error as a value, since a close made before the call may change errno.
bool CannotRead(const std::string& path, const char* what, int err, std::string* error) {
  *error = std::string("cannot read ") + what + " " + path + ": " + std::strerror(err);
  return false;
}

// In MiB only when that is exact: 2097152 gives "2 MiB", 1500000 gives "1500000 bytes".
std::string Size(size_t bytes) {
  return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

bool HostFile_ReadRegular(const std::string& path, const char* what, size_t limit, std::string* bytes,
                          std::string* error) {
  // Not blocking: opening a pipe with no writer would wait for one.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return CannotRead(path, what, errno, error);
  struct stat st = {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return CannotRead(path, what, err, error);
  }
  if (!S_ISREG(st.st_mode)) {
    *error = std::string(what) + " " + path + (S_ISDIR(st.st_mode) ? " is a folder" : " is not a regular file");
    close(fd);
    return false;
  }
  if (u64(st.st_size) > limit) {
    *error = std::string(what) + " " + path + " is larger than " + Size(limit);
    close(fd);
    return false;
  }
  // As many bytes as the file held when it was opened, however it grows.
  bytes->resize(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      return CannotRead(path, what, err, error);
    }
    // The file ended before its stated size: what was read is kept, and the resize below drops the
    // unfilled tail.
    if (n == 0) break;
    got += size_t(n);
  }
  close(fd);
  bytes->resize(got);
  return true;
}

std::string HostFile_OfDescriptor(int fd) {
  char link[32], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target);
  // readlink adds no terminator and cuts a long name silently, so a result that fills the buffer
  // counts as cut and gives empty.
  return n > 0 && size_t(n) < sizeof target ? std::string(target, size_t(n)) : std::string();
}
