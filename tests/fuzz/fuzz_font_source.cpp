// Feeds outside bytes to the font baker's descriptor reader: the button
// icons it takes are drawn (four at the most, with the label font the sample
// disc bakes with, where it is installed), and a descriptor it refuses is
// refused with one line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/kit/FontBake.h"
#include "tools/kit/ToolFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<u8> ttf = [] {
    std::string bytes, error;
    Tool_Read("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", &bytes, &error);
    return std::vector<u8>(bytes.begin(), bytes.end());
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  FontBakeIcons icons;
  FontBakeImage image;
  std::string error;
  if (!FontBake_ParseIcons(text, "font_button", &icons, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (!ttf.empty() && icons.icons.size() <= 4) FontBake_DrawIcons(icons, ttf, &image, &error);
  return 0;
}
