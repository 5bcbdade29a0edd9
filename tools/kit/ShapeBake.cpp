#include "tools/kit/ShapeBake.h"

#include <algorithm>
#include <sstream>

#include "tools/kit/ImageBuilder.h"
#include "tools/kit/MeshBake.h"
#include "tools/kit/ToolFiles.h"

bool ShapeBake_ObjPoints(const std::string& obj, std::vector<V_t>* points, std::string* error) {
  points->clear();
  std::istringstream lines(obj);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::vector<std::string> words = MeshBake_Words(line);
    if (words.empty() || words[0] != "v") continue;
    V_t p = {};
    std::string why;
    if (!MeshBake_ObjPoint(words, &p, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    points->push_back(p);
  }
  if (points->size() < 4) {
    *error = "a hull wants at least four points, the source has " + std::to_string(points->size());
    return false;
  }
  return true;
}

bool ShapeBake_Load(const std::string& path, std::vector<V_t>* points, std::string* error) {
  std::string obj;
  if (!Tool_ReadSource(path, &obj, error)) return false;
  if (ShapeBake_ObjPoints(obj, points, error)) return true;
  *error = path + ": " + *error;
  return false;
}

std::vector<u8> ShapeBake_Hull(const std::vector<V_t>& points) {
  ImageBuilder b;
  b.U32(0).F32(0).F32(0).F32(0);
  for (int i = 0; i < 9; ++i) b.F32(i % 4 == 0 ? 1.0f : 0.0f);
  b.U32(1).U32(0).U32(0);
  const u32 groups = u32((points.size() + 3) / 4);
  b.U32(0).U32(groups).U32(u32(points.size())).U32(0);  // kind, groups of four, points, planes
  V_t lo = points[0], hi = points[0];
  for (const V_t& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  b.F32(lo.x).F32(lo.y).F32(lo.z).F32(0).F32(hi.x).F32(hi.y).F32(hi.z).F32(0);
  auto at = [&](u32 i) { return points[i < points.size() ? i : 0]; };
  for (u32 g = 0; g < groups; ++g) {
    for (u32 k = 0; k < 4; ++k) b.F32(at(g * 4 + k).x);
    for (u32 k = 0; k < 4; ++k) b.F32(at(g * 4 + k).y);
    for (u32 k = 0; k < 4; ++k) b.F32(at(g * 4 + k).z);
  }
  return b.Vector();
}
