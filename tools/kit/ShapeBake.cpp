/*
 * Turns the vertex lines of an OBJ text into a binary block holding one convex hull. Points are
 * read into a list, the list is thinned to the hull's corners, and those corners are written out,
 * each step taking the list the one before it filled. The thinning and the writing both start from
 * the first point without a test, so their list must not be empty; the reader's minimum of four
 * gives them that.
 */
#include "tools/kit/ShapeBake.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <set>
#include <sstream>

#include "tools/kit/ImageBuilder.h"
#include "tools/kit/MeshBake.h"
#include "tools/kit/ToolFiles.h"

namespace {

// A hull thinner than this share of its box's largest side, cubed, has no
// volume: its points lie on a plane, but for the rounding of their numbers.
constexpr f64 kFlat = 1e-6;

// Six times the volume of the hull the computer made, from its faces over
// the source's points (its own corners are rounded).
f64 HullVolume6(const btConvexHullComputer& hull, const std::vector<V_t>& points) {
  // Each face is cut into triangles, and each triangle makes a tetrahedron with corner 0 as its
  // apex. The triple product of its three sides is six times its signed volume.
  f64 sum = 0;
  auto at = [&](int v) {
    const V_t& p = points[size_t(hull.original_vertex_index[v])];
    return std::array<f64, 3>{p.x, p.y, p.z};
  };
  const std::array<f64, 3> o = at(0);
  for (int f = 0; f < hull.faces.size(); ++f) {
    const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
    const std::array<f64, 3> a = at(first->getSourceVertex());
    // Fans the face out from its first corner: corners p0 to p3 give p0 p1 p2, then p0 p2 p3. The
    // edge that returns to p0 ends the walk.
    for (const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
         e->getTargetVertex() != first->getSourceVertex(); e = e->getNextEdgeOfFace()) {
      const std::array<f64, 3> b = at(e->getSourceVertex()), c = at(e->getTargetVertex());
      const f64 u[3] = {a[0] - o[0], a[1] - o[1], a[2] - o[2]}, v[3] = {b[0] - o[0], b[1] - o[1], b[2] - o[2]},
                w[3] = {c[0] - o[0], c[1] - o[1], c[2] - o[2]};
      sum +=
          u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
    }
  }
  return std::fabs(sum);
}

}  // namespace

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
  // Repeated points count here, so four equal ones pass and are refused later for their volume.
  if (points->size() < 4) {
    *error = "a hull wants at least four points, the source has " + std::to_string(points->size());
    return false;
  }
  return true;
}

bool ShapeBake_Load(const std::string& path, std::vector<V_t>* points, std::string* error) {
  return Tool_LoadSource(path, error, [&](const std::string& obj) { return ShapeBake_ObjPoints(obj, points, error); });
}

bool ShapeBake_Corners(const std::vector<V_t>& points, std::vector<V_t>* corners, std::string* error) {
  static_assert(sizeof(V_t) == 3 * sizeof(f32));
  corners->clear();
  btConvexHullComputer hull;
  // The two zeroes ask for no shrinking of the hull.
  hull.compute(&points[0].x, int(sizeof(V_t)), int(points.size()), 0, 0);
  V_t lo = points[0], hi = points[0];
  for (const V_t& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const f64 side = std::max({f64(hi.x) - lo.x, f64(hi.y) - lo.y, f64(hi.z) - lo.z});
  // With a largest side of 2 the sum must exceed 6 * 1e-6 * 8 = 0.000048. The corner count is
  // tested first, as the volume needs a corner 0; the negated comparison also refuses a sum that
  // is not a number.
  if (hull.vertices.size() < 4 || hull.faces.size() < 4 ||
      !(HullVolume6(hull, points) > 6 * kFlat * side * side * side)) {
    *error = "the points lie on one plane, one line or one spot: their hull has no volume";
    return false;
  }
  // The computer's corners are its own rounding of the points: the source's
  // points they were made of are kept, each as written.
  auto key = [](const V_t& p) {
    return std::array<u32, 3>{std::bit_cast<u32>(p.x), std::bit_cast<u32>(p.y), std::bit_cast<u32>(p.z)};
  };
  std::set<std::array<u32, 3>> kept;
  for (int i = 0; i < hull.original_vertex_index.size(); ++i)
    kept.insert(key(points[size_t(hull.original_vertex_index[i])]));
  // Walking the source again, not the set, restores its order and its repeats.
  for (const V_t& p : points)
    if (kept.count(key(p))) corners->push_back(p);
  return true;
}

std::vector<u8> ShapeBake_Hull(const std::vector<V_t>& points) {
  ImageBuilder b;
  b.U32(0).F32(0).F32(0).F32(0);
  for (int i = 0; i < 9; ++i) b.F32(i % 4 == 0 ? 1.0f : 0.0f);
  b.U32(1).U32(0).U32(0);
  // Rounds up: 5 points make 2 groups, or 8 places.
  const u32 groups = u32((points.size() + 3) / 4);
  b.U32(0).U32(groups).U32(u32(points.size())).U32(0);  // kind, groups of four, points, planes
  V_t lo = points[0], hi = points[0];
  for (const V_t& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  b.F32(lo.x).F32(lo.y).F32(lo.z).F32(0).F32(hi.x).F32(hi.y).F32(hi.z).F32(0);
  // Places past the end take the first corner of the whole list, which adds nothing to the hull.
  auto at = [&](u32 i) { return points[i < points.size() ? i : 0]; };
  // A group is stored by axis, four x, four y, then four z: 48 bytes.
  for (u32 g = 0; g < groups; ++g) {
    for (u32 k = 0; k < 4; ++k) b.F32(at(g * 4 + k).x);
    for (u32 k = 0; k < 4; ++k) b.F32(at(g * 4 + k).y);
    for (u32 k = 0; k < 4; ++k) b.F32(at(g * 4 + k).z);
  }
  return b.Vector();
}
