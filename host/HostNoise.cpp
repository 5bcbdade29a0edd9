/*
 * Sends descriptor 2 to a memory file while libraries run, then gives back the text written there,
 * which the two free functions sort into the program's own lines and the rest.
 */
#include "host/HostNoise.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

HostNoise::HostNoise() {
  std::fflush(stderr);
  file_ = memfd_create("brashwing-noise", MFD_CLOEXEC);
  if (file_ < 0) return;
  // The copy is numbered 3 or above, so it never fills a standard stream's place.
  saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0 || dup2(file_, 2) < 0) {
    if (saved_ >= 0) close(saved_);
    close(file_);
    saved_ = file_ = -1;
  }
}

HostNoise::~HostNoise() { Take(); }

std::string HostNoise::Take() {
  // Also the way out for a later call, the destructor's included, and for a capture that never
  // started.
  if (file_ < 0) return text_;
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  char buffer[4096];
  ssize_t n;
  // Reads by its own offset, as the file's position stands where the last write ended.
  for (off_t at = 0; (n = pread(file_, buffer, sizeof buffer, at)) > 0; at += n) text_.append(buffer, size_t(n));
  close(file_);
  saved_ = file_ = -1;
  return text_;
}

namespace {

void SplitNoise(const std::string& noise, const std::string& ours, std::string* own, std::string* last, int* others) {
  std::istringstream lines(noise);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(ours, 0) == 0) {
      *own += line + "\n";
    } else if (!line.empty()) {
      *last = line;
      ++*others;
    }
  }
}

}  // namespace

std::string HostNoise_Ours(const std::string& noise, const std::string& ours) {
  std::string own, last;
  int others = 0;
  SplitNoise(noise, ours, &own, &last, &others);
  return own;
}

std::string HostNoise_Folded(const std::string& noise, const std::string& ours) {
  std::string own, last;
  int others = 0;
  SplitNoise(noise, ours, &own, &last, &others);
  if (others == 0) return "";
  return last + (others == 1 ? " (the one line the libraries printed)"
                             : " (the last of " + std::to_string(others) + " lines the libraries printed)");
}
