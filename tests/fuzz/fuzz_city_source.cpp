// Feeds outside bytes to the city baker's source reader: a source it takes
// is baked into its records and the world's dataset, and a source it refuses
// is refused with one line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/kit/CityBake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CityBakeDesc desc;
  std::string error;
  if (!CityBake_Parse(text, &desc, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  CityBake_Dataset(CityBake_Records(desc), "fuzz");
  return 0;
}
