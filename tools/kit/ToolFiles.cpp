#include "tools/kit/ToolFiles.h"

#include <fcntl.h>
#include <png.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk/os/OSHostCall.h"

namespace {

constexpr int kMostLinks = 40;
// How often an open of a FIFO looks for its reader: a blocking open could
// not say that it waits.
constexpr useconds_t kReaderPollMicros = 20000;

bool Cannot(const std::string& path, int err, std::string* error) {
  *error = "cannot write " + path + ": " + std::strerror(err);
  return false;
}

// Where an output's bytes go: its path, links followed.
struct Place {
  const ToolOutput* out = nullptr;
  std::string path;
  bool stream = false;  // a FIFO or a device
  std::string temp;     // a file's temporary, once written
};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Follows the output's links to what stands at their end, or to nothing;
// false for a folder, a socket or links that never end.
bool Locate(const ToolOutput& out, Place* place, std::string* error) {
  place->out = &out;
  std::string path = out.path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return Cannot(out.path, errno, error);
      place->path = path;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      place->path = path;
      place->stream = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
      if (S_ISREG(st.st_mode) || place->stream) return true;
      *error = "cannot write " + out.path + ": a " + (S_ISDIR(st.st_mode) ? "folder" : "socket") +
               " stands there, not a file, a FIFO or a device";
      return false;
    }
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return Cannot(out.path, errno, error);
    if (hops == kMostLinks) return Cannot(out.path, ELOOP, error);
    target[n] = 0;
    path = target[0] == '/' ? std::string(target) : FolderOf(path) + target;
  }
}

// 0 once every byte is written, else the host's reason.
int WriteBytes(int fd, const std::string& bytes) {
  return OSHostCall_WriteAll(bytes.size(),
                             [&](size_t done) { return write(fd, bytes.data() + done, bytes.size() - done); });
}

bool WriteTemp(Place* place, std::string* error) {
  std::string name = place->path + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return Cannot(place->out->path, errno, error);
  place->temp = name;
  int err = WriteBytes(fd, place->out->bytes);
  // mkstemp makes the file private; outputs are ordinary files.
  if (!err && (fchmod(fd, 0644) != 0 || fsync(fd) != 0)) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  return !err || Cannot(place->out->path, err, error);
}

// Opens a FIFO or a device for writing; a FIFO nobody reads yet is said once
// and waited for.
int OpenStream(const Place& place) {
  bool said = false;
  for (;;) {
    const int fd = open(place.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) return fd;
    const int err = errno;
    if (err == EINTR) continue;
    struct stat st;
    if (err != ENXIO || stat(place.path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
      errno = err;
      return -1;
    }
    if (!said) {
      std::fprintf(stderr, "%s: %s is a FIFO nobody reads yet; waiting for its reader\n", program_invocation_short_name,
                   place.out->path.c_str());
      std::fflush(stderr);
      said = true;
    }
    usleep(kReaderPollMicros);
  }
}

// Writes into a FIFO or a device, front to back. A reader that leaves gives
// the write EPIPE rather than ending the program with SIGPIPE.
bool WriteStream(const Place& place, std::string* error) {
  const int fd = OpenStream(place);
  if (fd < 0) return Cannot(place.out->path, errno, error);
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  int err = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? 0 : errno;
  if (!err) err = WriteBytes(fd, place.out->bytes);
  if (close(fd) != 0 && !err) err = errno;
  if (err == EPIPE && !sigismember(&old, SIGPIPE)) {
    const timespec now = {0, 0};
    sigtimedwait(&pipe, nullptr, &now);  // the signal the write raised, taken before it is let through
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return !err || Cannot(place.out->path, err, error);
}

}  // namespace

bool Tool_Read(const std::string& path, std::string* bytes, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  bytes->clear();
  char buffer[65536];
  size_t n = 0;
  while (f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  const bool ok = f && !std::ferror(f);
  const int saved = errno;
  if (f) std::fclose(f);
  if (!ok) *error = "cannot read " + path + ": " + std::strerror(saved);
  return ok;
}

bool Tool_ReadSource(const std::string& path, std::string* text, std::string* error) {
  if (!Tool_Read(path, text, error)) return false;
  if (text->find_first_not_of(" \t\r\n") != std::string::npos) return true;
  *error = path + " is empty";
  return false;
}

bool Tool_ReadPng(const std::string& path, u32 limit, std::vector<u8>* rgba, u32* width, u32* height,
                  std::string* error) {
  std::string bytes;
  if (!Tool_Read(path, &bytes, error)) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    *error = path + " is not a PNG";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > limit || image.height > limit) {
    *error = path + " is " + std::to_string(image.width) + " by " + std::to_string(image.height) + ", not at most " +
             std::to_string(limit) + " on a side";
    png_image_free(&image);
    return false;
  }
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
    *error = path + " is not a PNG that decodes: " + image.message;
    return false;
  }
  *width = image.width;
  *height = image.height;
  return true;
}

bool Tool_WriteAll(const std::vector<ToolOutput>& outputs, std::string* error) {
  std::vector<Place> places(outputs.size());
  for (size_t i = 0; i < outputs.size(); ++i)
    if (!Locate(outputs[i], &places[i], error)) return false;
  bool ok = true;
  for (Place& p : places)
    if (ok && !p.stream) ok = WriteTemp(&p, error);
  // A stream's bytes cannot be taken back: they go once every file is ready.
  for (const Place& p : places)
    if (ok && p.stream) ok = WriteStream(p, error);
  for (Place& p : places) {
    if (!ok || p.stream) continue;
    if (std::rename(p.temp.c_str(), p.path.c_str()) != 0) {
      ok = Cannot(p.out->path, errno, error);
      break;
    }
    p.temp.clear();
  }
  if (!ok)
    for (const Place& p : places)
      if (!p.temp.empty()) std::remove(p.temp.c_str());
  return ok;
}

std::string Tool_Bytes(const std::vector<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

int Tool_Fail(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
  return TOOL_FAILED;
}

bool Tool_AsksHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

int Tool_Help(const char* usage) {
  std::fputs(usage, stdout);
  return 0;
}

int Tool_Usage(const char* usage) {
  std::fputs(usage, stderr);
  return TOOL_FAILED;
}
