// Records a packer is handed, from outside: the first byte picks the kind the
// manifest names (0 to 6), the rest is the file. One the packers take passes
// its kind's own check whole and is refused cut by a byte; one they refuse is
// refused in one line that names the kind. A lit mesh read without the
// geometry it names is the exception: its colour sets' end is not known, so
// its length is taken as it stands, cut or grown by a byte past its header's
// extent.
#include <cstdlib>
#include <string>

#include "render/Mesh3dData.h"
#include "sdk/Types.h"
#include "tools/kit/RecordCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const int kind = data[0] % RECORDCHECK_KINDS;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string why;
  if (!RecordCheck_Read(kind, bytes, &why)) {
    if (why.rfind(std::string("is no ") + RecordCheck_KindName(kind) + " record", 0) != 0) std::abort();
    if (why.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (bytes.empty()) std::abort();
  // The mesh's flags are the header's first word, big-endian.
  const bool litMesh = kind == 1 && bytes.size() >= 2 && (u8(bytes[1]) & MESH3D_EXTLIGHTS);
  if (litMesh) {
    if (!RecordCheck_Read(kind, bytes + '\0', &why)) std::abort();
    return 0;
  }
  if (RecordCheck_Read(kind, bytes.substr(0, bytes.size() - 1), &why)) std::abort();
  return 0;
}
