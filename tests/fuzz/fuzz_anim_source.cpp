// Feeds outside bytes to the animation baker's source reader: a source it
// takes is baked into a dataset image, and a source it refuses is refused
// with one line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/kit/AnimBake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);  // exact size: no reads past the end
  std::vector<unsigned char> image;
  std::string error;
  if (!AnimBake_FromXML(text.data(), int(text.size()), &image, &error) &&
      (error.empty() || error.find('\n') != std::string::npos))
    std::abort();
  return 0;
}
