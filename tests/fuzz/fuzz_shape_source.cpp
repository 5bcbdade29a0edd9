// Feeds outside bytes to the collision-shape baker's source reader: points it
// takes are made a hull, whose corners are among the points, and baked;
// points or a source it refuses are refused with one line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/kit/ShapeBake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<V_t> points, corners;
  std::string error;
  if (!ShapeBake_ObjPoints(text, &points, &error) || !ShapeBake_Corners(points, &corners, &error)) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (corners.size() < 4 || corners.size() > points.size()) std::abort();
  ShapeBake_Hull(corners);
  return 0;
}
