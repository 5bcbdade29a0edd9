#include "host/HostCapture.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sdk/os/OSHold.h"
#include "sdk/os/OSHostCall.h"

std::string Capture_FrameName(const std::string& dir, u64 frame) {
  char name[40];
  std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(frame));
  return dir + "/" + name;
}

bool Capture_WritePng(const std::string& path, const u8* rgb, u32 width, u32 height, std::string* error) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  // Frames are written as the game runs, often every one: half the time for
  // files a third larger is the better trade.
  image.flags = PNG_IMAGE_FLAG_FAST;
  std::string part = path + ".part";
  // The working file is the capture's own regular file, made anew: whatever
  // stands at its name goes first (a FIFO would hold the open for its reader,
  // a link would lead elsewhere), and one that cannot go refuses the frame.
  // An unlink, an open or a rename interrupted by a signal is made again.
  if (OSHostCall_Retry([&] { return unlink(part.c_str()); }) != 0 && errno != ENOENT) {
    *error = "cannot write " + path + ": " + part + ": " + std::strerror(errno);
    return false;
  }
  // Close-on-exec: the library's own open would leave a file written during
  // a restart open in the program started.
  const int fd =
      OSHostCall_Retry([&] { return open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
  std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  OSHoldScope hold("write", part.c_str(), "a captured frame");
  // The library says only that a write failed: the host's reason is kept.
  errno = 0;
  bool ok = png_image_write_to_stdio(&image, file, 0, rgb, png_int_32(width * 3), nullptr) != 0;
  std::string why = ok ? "" : errno ? std::strerror(errno) : image.message;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && OSHostCall_Retry([&] { return std::rename(part.c_str(), path.c_str()); }) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok) return true;
  *error = "cannot write " + path + ": " + why;
  std::remove(part.c_str());
  return false;
}
