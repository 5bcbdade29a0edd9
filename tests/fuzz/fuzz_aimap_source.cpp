// Feeds outside bytes to the AI map baker's source reader: a source it takes
// is baked into cells that the game's check of a cell takes, and a source it
// refuses is refused with one line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ai/map/MapCell.h"
#include "tools/kit/AiMapBake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  AiMapBakeDesc desc;
  std::string error;
  if (!AiMapBake_Parse(text, &desc, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  for (const AiMapBakeCell& cell : desc.cells) {
    const std::vector<u8> blob = AiMapBake_Cell(cell);
    const char* why = nullptr;
    if (!MapCell_Check(blob.data(), u32(blob.size()), &why)) std::abort();
  }
  AiMapBake_StreamFile(desc);
  return 0;
}
