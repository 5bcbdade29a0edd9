#include "host/HostCapture.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sdk/os/OSHold.h"
#include "sdk/os/OSHostCall.h"

std::string Capture_FrameName(const std::string& dir, u64 frame) {
  char name[40];
  std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(frame));
  return dir + "/" + name;
}

// A host call of the capture on the frame's working file, named while it runs.
template <typename Call>
auto CaptureHeld(const char* name, const std::string& part, Call call) -> decltype(call()) {
  return OS_Held(name, part, "a captured frame", call);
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
  // Made in memory, then written as every output is: the library's own
  // writes would end the frame at the first call a signal interrupts.
  std::vector<u8> png(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = png.size();
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb, png_int_32(width * 3), nullptr)) {
    *error = "cannot write " + path + ": " + image.message;
    return false;
  }
  const std::string part = path + ".part";
  // The working file is the capture's own regular file, made anew: whatever
  // stands at its name goes first (a FIFO would hold the open for its reader,
  // a link would lead elsewhere), one that cannot go refuses the frame, and
  // one put there between the two is never opened.
  if (OSHostCall_Retry([&] { return CaptureHeld("unlink", part, [&] { return unlink(part.c_str()); }); }) != 0 &&
      errno != ENOENT) {
    *error = "cannot write " + path + ": " + part + ": " + std::strerror(errno);
    return false;
  }
  const int fd = OSHostCall_Retry([&] {
    return CaptureHeld("open", part,
                       [&] { return open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
  });
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  int err = OSHostCall_WriteAll(size_t(size), [&](size_t done) {
    return CaptureHeld("write", part, [&] { return write(fd, png.data() + done, size_t(size) - done); });
  });
  // A close interrupted has closed the file all the same.
  if (CaptureHeld("close", part, [&] { return close(fd); }) != 0 && errno != EINTR && !err) err = errno;
  if (!err && OSHostCall_Retry(
                  [&] { return CaptureHeld("rename", part, [&] { return rename(part.c_str(), path.c_str()); }); }) != 0)
    err = errno;
  if (!err) return true;
  *error = "cannot write " + path + ": " + std::strerror(err);
  OSHostCall_Retry([&] { return CaptureHeld("unlink", part, [&] { return unlink(part.c_str()); }); });
  return false;
}
