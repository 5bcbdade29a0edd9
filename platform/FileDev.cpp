#include "platform/FileDev.h"

#include <cstring>

#include "sdk/os/OS.h"

// The device table is never filled on the disc build, and its base device,
// drive and path stay empty, so remapping comes down to the case and the
// separators. A device prefix ("host0:") is kept; the disc refuses it.
void FileDev_Remap(const char* in, char* out) {
  size_t n = in ? std::strlen(in) : 0;
  if (n >= FILEDEV_PATH_MAX) {
    OSReport("FileDev_Remap: path of %zu characters is too long: %.64s...\n", n, in);
    out[0] = '\0';
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    char c = in[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    out[i] = c == '\\' ? '/' : c;
  }
  out[n] = '\0';
}
