// Collision-shape blocks as a stream hands them over, with their read size:
// any bytes give a hull, a list of hulls or null, never a read past the block,
// and whatever was built is released again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/HavokPhysics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the block is caught.
  std::vector<uint8_t> block(data, data + size);
  hkVector4 offset;
  hkMatrix3 rotation;
  hkpShape* shape = HavokPhysics::CreateShapeFromStream(block.data(), size, &offset, &rotation);
  if (!shape) return 0;
  if (shape->getType() != HK_SHAPE_CONVEX_VERTICES && shape->getType() != HK_SHAPE_LIST) {
    std::fprintf(stderr, "a block gave shape type %d\n", int(shape->getType()));
    std::abort();
  }
  if (shape->getReferenceCount() != 1) {
    std::fprintf(stderr, "a new shape holds %d references\n", shape->getReferenceCount());
    std::abort();
  }
  shape->removeReference();
  return 0;
}
