// Feeds outside bytes to the stream baker's manifest reader, its files read
// from the sample disc's range folder: a manifest it takes is packed into a
// world's stream files, and one it refuses is refused with one line. A
// manifest naming a file outside that folder is passed over.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fixtures/SourceTree.h"
#include "tools/kit/StreamBake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find("..") != std::string::npos) return 0;
  static const std::string folder = (SourceTree() / "disc/cities/range").string() + "/";
  StreamBakeWorld world;
  std::string error;
  if (!StreamBake_Parse(text, folder, "fuzz.stream", &world, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  StreamBake_WorldFiles(world);
  return 0;
}
