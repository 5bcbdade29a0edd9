// The collision shape's hull: the corners of the source's points, in their
// order, and no hull at all where the points make no volume.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/kit/ShapeBake.h"

namespace shape_bake_test {

namespace {

// Exact equality, with no tolerance: a corner must come back with the very coordinates it was
// given, not ones worked out anew.
bool Same(const V_t& a, const V_t& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST(ShapeBake, TheHullKeepsTheCornersOfThePointsInTheirOrder) {
  // A box's corners among points inside it, on its faces and on its edges,
  // one corner given twice.
  std::vector<V_t> points = {{0.5f, 0.5f, 0.25f}, {0, 0, 0},       {1, 0, 0},          {0.5f, 0, 0},    {0, 1, 0},
                             {1, 1, 0},           {0.5f, 1, 0.1f}, {0, 0, 0.5f},       {1, 0, 0.5f},    {0, 1, 0.5f},
                             {1, 1, 0.5f},        {1, 0, 0},       {0.2f, 0.7f, 0.5f}, {1, 0.5f, 0.25f}};
  // The fixed seed gives the same points on each run, so a failure can be repeated.
  std::mt19937 draw(7);
  // Doubled for x and y, the range spans 0.02 to 0.98, and z stays within 0.01 to 0.49: strictly
  // inside the 1 by 1 by 0.5 box, so no drawn point can be a corner.
  std::uniform_real_distribution<f32> inside(0.01f, 0.49f);
  for (int i = 0; i < 20000; ++i) points.push_back({2 * inside(draw), 2 * inside(draw), inside(draw)});
  std::vector<V_t> corners;
  std::string error;
  ASSERT_TRUE(ShapeBake_Corners(points, &corners, &error)) << error;
  // The last entry is the second {1, 0, 0}: a repeated corner is kept at both its places, not
  // merged.
  const std::vector<V_t> expected = {{0, 0, 0},    {1, 0, 0},    {0, 1, 0},    {1, 1, 0}, {0, 0, 0.5f},
                                     {1, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 0.5f}, {1, 0, 0}};
  // Stops here on a wrong count, as the loop below indexes corners by the expected size.
  ASSERT_EQ(corners.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(Same(corners[i], expected[i])) << i;
}

TEST(ShapeBake, PointsThatMakeNoVolumeAreRefused) {
  // The tilted square's fourth point is the sum of its two edges from the first, (1, 0.5, 0) and
  // (0, 1.1, 0.6), but these decimals round as floats, so flatness needs a tolerance; the board's
  // 0.01 height must still exceed it.
  const struct {
    const char* what;
    std::vector<V_t> points;
    bool volume;
  } cases[] = {
      {"one spot", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, false},
      {"one line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, false},
      {"a square", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.3f, 0.2f, 0}}, false},
      {"a tilted square", {{0.1f, 0.2f, 0.3f}, {1.1f, 0.7f, 0.3f}, {0.1f, 1.3f, 0.9f}, {1.1f, 1.8f, 0.9f}}, false},
      {"a thin board", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0.01f}}, true},
      {"a tetrahedron", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, true},
  };
  for (const auto& c : cases) {
    std::vector<V_t> corners;
    std::string error;
    EXPECT_EQ(ShapeBake_Corners(c.points, &corners, &error), c.volume) << c.what << ": " << error;
    if (!c.volume) {
      EXPECT_EQ(error, "the points lie on one plane, one line or one spot: their hull has no volume");
    }
  }
}

}  // namespace

}  // namespace shape_bake_test
