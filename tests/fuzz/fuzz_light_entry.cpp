// Light entries of placed instances: an instance image, checked as the
// stream layer checks it, whose light entry the light component decodes
// into its own light; the walk and the decoding stay inside the image.
#include <cstdint>
#include <cstring>
#include <vector>

#include "components/LightComponent.h"
#include "data/RomInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(RomInstance) || size > 4096) return 0;
  std::vector<u8> image(data, data + size);
  auto* rom = reinterpret_cast<RomInstance*>(image.data());
  if (!RomInstance_Check(rom, u32(size))) return 0;
  Light light = {};
  if (LightComponent_FromInstance(rom, &light)) {
    // Every field was read from the entry: the sum touches them all.
    volatile f32 sum = light.position[0] + light.colour[3] + light.strength + light.innerRange + light.outerRange +
                       light.target[2] + light.coneAngle;
    (void)sum;
  }
  return 0;
}
