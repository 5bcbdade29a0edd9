// Feeds outside bytes to the mesh baker's source reader: the bytes up to the
// first NUL are an OBJ source, the rest its material file. A source it takes
// is baked into a geometry block and a skin, and a source it refuses is
// refused with one line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/kit/MeshBake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t cut = bytes.find('\0');
  const std::string obj = bytes.substr(0, cut), materials = cut == std::string::npos ? "" : bytes.substr(cut + 1);
  MeshBakeDesc desc;
  std::string error;
  if (!MeshBake_ParseObj(obj, materials, &desc, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  MeshBake_Geometry(desc);
  MeshBake_Skin(desc);
  return 0;
}
