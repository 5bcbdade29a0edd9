/*
 * Checks the frustum, distance, intersection, box, hull, sphere and curve routines against answers
 * worked out by hand, and segment pairs against a brute-force search. The frustum tests share one
 * camera through Frustums and run every shape through the five-plane and six-plane versions side
 * by side. The remaining tests build their own inputs. Result codes differ between routines: for
 * frustums 0 is outside, 1 inside and 2 crossing, while for a box against a plane 0 means the
 * plane cuts it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Geometry.h"
#include "core/Matrix.h"
#include "core/Vector.h"

namespace geometry_test {

namespace {

// Near 90, where the far plane lies, neighbouring floats are about 7.6e-6 apart, so this absolute
// tolerance allows a single rounding step there.
const f32 kTol = 1e-5f;

// A camera at (0, 0, 10) looking down -z, far plane 100 away, half sizes
// 50 by 30 there.
Mtx_t Camera() {
  Mtx_t m;
  Mtx_Identity(&m);
  m.m[14] = 10.0f;
  return m;
}

// Both frustums of that camera, the Frustum6 with its near plane 5 away.
struct Frustums {
  Frustum f;
  Frustum6 f6;
  Frustums() {
    const Mtx_t cam = Camera();
    // Distances run from the eye at z = 10 down -z, so the far plane lies at 10 - 100 = -90 and
    // the near plane at 10 - 5 = 5.
    Frustum_Init(&f, &cam, 100.0f, 50.0f, 30.0f);
    Frustum6_Init(&f6, &cam, 5.0f, 100.0f, 50.0f, 30.0f);
  }
};

TEST(Frustum, InitPlacesPlanesAndPoints) {
  const Frustums fr;
  const Frustum& f = fr.f;
  // These are the frustum's corners, the eye first and then the four far ones. A corner need not
  // lie on the plane it is stored with: plane 1 faces right, yet its point is a left corner.
  const V_t points[5] = {{0, 0, 10}, {-50, -30, -90}, {50, -30, -90}, {50, 30, -90}, {-50, 30, -90}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(f.planes[i].point.x, points[i].x, kTol);
    EXPECT_NEAR(f.planes[i].point.y, points[i].y, kTol);
    EXPECT_NEAR(f.planes[i].point.z, points[i].z, kTol);
    EXPECT_NEAR(V_Mag(&f.planes[i].normal), 1.0f, kTol);
  }
  // Outward normals: left, right, bottom, top, far.
  EXPECT_LT(f.planes[0].normal.x, 0.0f);
  EXPECT_GT(f.planes[1].normal.x, 0.0f);
  EXPECT_LT(f.planes[2].normal.y, 0.0f);
  EXPECT_GT(f.planes[3].normal.y, 0.0f);
  EXPECT_NEAR(f.planes[4].normal.z, -1.0f, kTol);
  // A plane holds the points whose dot product with the normal is d, here -1 * -90 = 90.
  EXPECT_NEAR(f.planes[4].d, 90.0f, kTol);

  const Frustum6& f6 = fr.f6;
  EXPECT_NEAR(f6.planes[5].normal.z, 1.0f, kTol);
  EXPECT_NEAR(f6.planes[5].point.z, 5.0f, kTol);
  EXPECT_NEAR(f6.planes[5].d, 5.0f, kTol);
}

TEST(Frustum, ClassifiesSpheres) {
  const Frustums fr;
  // The half width is 0.5 of the depth from the eye, the half height 0.3 of it. At z = 7 the depth
  // is 3 and the half height 0.9, so a sphere of radius 1 crosses top and bottom. At z = -40 the
  // half width is 25, which puts the last centre on the right plane. The sphere at x = -200 needs
  // the side planes tested even though it crosses the far plane, or it would not come out as 0.
  struct Case {
    Sphere s;
    int five, six;
  } cases[] = {
      {{{0, 0, -40}, 1}, 1, 1},     // well inside
      {{{0, 0, -90}, 5}, 1, 2},     // on the far plane: only Frustum6 counts it as crossing
      {{{0, 0, 4.5f}, 1}, 1, 1},    // on the near plane: no side crossing
      {{{0, 0, 7}, 1}, 2, 0},       // between eye and near plane, crossing the sides
      {{{0, 0, -200}, 5}, 0, 0},    // beyond the far plane
      {{{200, 0, -40}, 5}, 0, 0},   // beyond the right side
      {{{-200, 0, -89}, 3}, 0, 0},  // straddles the far plane, beyond the left side
      {{{25, 0, -40}, 5}, 2, 2},    // crosses the right side
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Frustum_x_Sphere(&fr.f, &c.s), c.five) << c.s.centre.x << "," << c.s.centre.z;
    EXPECT_EQ(Frustum6_x_Sphere(&fr.f6, &c.s), c.six) << c.s.centre.x << "," << c.s.centre.z;
  }
}

TEST(Frustum, ClassifiesBoxes) {
  const Frustums fr;
  AABB inside = {{-1, -1, -41}, {1, 1, -39}};
  AABB onFar = {{-1, -1, -92}, {1, 1, -88}};
  AABB beyondSide = {{200, -1, -92}, {210, 1, -88}};
  // The right side passes x = 25 at z = -40, within this box's 20 to 40.
  AABB acrossSide = {{20, -1, -41}, {40, 1, -39}};
  struct Case {
    const AABB* box;
    int five, six;
  } cases[] = {{&inside, 1, 1}, {&onFar, 1, 2}, {&beyondSide, 0, 0}, {&acrossSide, 2, 2}};
  for (const Case& c : cases) {
    OBB box;
    OBB_AABB(&box, c.box);
    EXPECT_EQ(Frustum_x_OBB(&fr.f, &box), c.five);
    EXPECT_EQ(Frustum6_x_OBB(&fr.f6, &box), c.six);
  }
}

TEST(Geometry, PointDistances) {
  const V_t a = {0, 0, 0}, b = {2, 0, 0};
  // Distances are squared, and t is clamped to the segment: (3, 1, 0) projects past b, so t stops
  // at 1 and the result is 1 + 1 = 2.
  struct Case {
    V_t p;
    f32 dist2, t;
  } cases[] = {{{3, 1, 0}, 2.0f, 1.0f}, {{-1, 0, 2}, 5.0f, 0.0f}, {{0.5f, 3, 0}, 9.0f, 0.25f}};
  for (const Case& c : cases) {
    f32 t = -1.0f;
    EXPECT_NEAR(Dist_PointSegment(&a, &b, &c.p, &t), c.dist2, kTol);
    EXPECT_NEAR(t, c.t, kTol);
    EXPECT_NEAR(Dist_PointSegment(&a, &b, &c.p, nullptr), c.dist2, kTol);
  }
  // The line takes a direction instead of a second point and leaves t unclamped: the foot lies 3
  // behind a, and 4 * 4 = 16.
  const V_t dir = {1, 0, 0}, p = {-3, 0, 4};
  f32 t;
  EXPECT_NEAR(Dist_PointLine(&a, &dir, &p, &t), 16.0f, kTol);
  EXPECT_NEAR(t, -3.0f, kTol);
}

// The minimum over a fine grid of the unit square, then refined around the
// best cell: an independent answer for the segment distance.
f32 BruteSegSeg(const V_t& o0, const V_t& d0, const V_t& o1, const V_t& d1) {
  auto q = [&](f32 s, f32 t) {
    const V_t p = {o0.x + s * d0.x - o1.x - t * d1.x, o0.y + s * d0.y - o1.y - t * d1.y,
                   o0.z + s * d0.z - o1.z - t * d1.z};
    return (double)V_Dot(&p, &p);
  };
  double best = 1e30;
  // The grid includes 0 and 1, so minima at segment ends are sampled directly. An interior minimum
  // is missed by at most 1/800 in s and t, and as the squared distance is flat there, the error
  // stays under the test's 1e-4 for these lengths.
  const int n = 400;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) best = std::fmin(best, q((f32)i / n, (f32)j / n));
  return (f32)best;
}

TEST(Geometry, SegmentSegmentMatchesBruteForce) {
  // d0 and d1 are full extents, so segment 0 runs from o0 to o0 + d0. The first pair meets at s =
  // t = 0.5, one unit apart.
  struct Case {
    V_t o0, d0, o1, d1;
  } cases[] = {
      {{0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {0, 2, 0}},      // crossing above: interior
      {{0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {0, 2, 0}},      // beyond the end of segment 0
      {{0, 0, 0}, {1, 0, 0}, {-2, -3, 1}, {0, 1, 0}},     // both beyond their starts
      {{0, 0, 0}, {1, 1, 0}, {2, 3, 1}, {1, -1, 0.5f}},   // beyond both ends
      {{0, 0, 0}, {1, 2, 3}, {-1, 0.5f, 2}, {2, -1, 1}},  // skew
      {{0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {1, 0, 0}},       // parallel, overlapping
      {{0, 0, 0}, {1, 0, 0}, {3, 2, 0}, {-1, 0, 0}},      // parallel, opposite, apart
      {{0, 0, 0}, {1, 0, 0}, {-3, 1, 0}, {1, 0, 0}},      // parallel, apart
      {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}},       // a point and a segment
  };
  for (const Case& c : cases) {
    f32 s = -1, t = -1;
    const f32 d = Dist_SegmentSegment(&c.o0, &c.d0, &c.o1, &c.d1, &s, &t);
    EXPECT_NEAR(d, BruteSegSeg(c.o0, c.d0, c.o1, c.d1), 1e-4f);
    ASSERT_GE(s, 0.0f);
    ASSERT_LE(s, 1.0f);
    ASSERT_GE(t, 0.0f);
    ASSERT_LE(t, 1.0f);
    // The parameters name the closest points.
    const V_t p = {c.o0.x + s * c.d0.x - c.o1.x - t * c.d1.x, c.o0.y + s * c.d0.y - c.o1.y - t * c.d1.y,
                   c.o0.z + s * c.d0.z - c.o1.z - t * c.d1.z};
    // Parallel segments that overlap have many closest pairs, so s and t are checked by the
    // distance they give, not against fixed values.
    EXPECT_NEAR(V_Dot(&p, &p), d, 1e-4f);
  }
}

TEST(Geometry, Segment2DCrossing) {
  f32 t = -1, u = -1;
  EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 2, 2, 0, 2, 2, 0, &t, &u), 1);
  EXPECT_EQ(t, 0.5f);
  EXPECT_EQ(u, 0.5f);
  // Both misses below must leave t and u untouched, even the second, whose lines do meet at (1.5,
  // 1.5).
  t = u = -1;
  EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 2, 2, 0, 1, 2, 3, &t, &u), 0);  // parallel
  EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 1, 1, 3, 0, 2, 1, &t, &u), 0);  // lines cross beyond the ends
  EXPECT_EQ(t, -1.0f);
  EXPECT_EQ(u, -1.0f);
}

TEST(Geometry, DirectionBetweenTwoLines) {
  const V_t a = {1, 0, 0}, b = {0, 0, 1};
  // The order of the two bounding directions does not matter, but the sign of the tested one does:
  // behind is the exact opposite of between.
  const V_t between = {1, 0, 1}, outside = {-1, 0, 1}, behind = {-1, 0, -1};
  EXPECT_TRUE(Line_between_2Lines(&between, &a, &b));
  EXPECT_TRUE(Line_between_2Lines(&between, &b, &a));
  EXPECT_FALSE(Line_between_2Lines(&outside, &a, &b));
  EXPECT_FALSE(Line_between_2Lines(&behind, &a, &b));
}

TEST(Geometry, RaysAgainstSpheresAndPlanes) {
  const Sphere s = {{0, 0, -10}, 2};
  // A ray is an origin, a direction and a length. The first one is too short to reach the surface
  // and still counts, because it starts within the sphere.
  struct Case {
    Ray r;
    int hit;
  } cases[] = {
      {{{0, 0, -9}, {1, 0, 0}, 0.1f}, 1},                                   // starts inside
      {{{0, 0, 0}, {0, 0, -1}, 20}, 1},   {{{0, 0, 0}, {0, 0, -1}, 7}, 0},  // stops short of the surface at 8
      {{{0, 0, 0}, {0, 0, 1}, 100}, 0},                                     // points away
      {{{0, 3, 0}, {0, 0, -1}, 20}, 0},                                     // passes above
  };
  for (const Case& c : cases) EXPECT_EQ(Sphere_x_Ray(&s, &c.r), c.hit);

  const Plane ground = {{0, 1, 0}, 0};
  const Ray down = {{0, 5, 0}, {0, -1, 0}, 10};
  f32 t = -1;
  EXPECT_EQ(Ray_x_Plane(&down, &ground, &t), 1);
  EXPECT_NEAR(t, 0.5f, kTol);
  const Ray shortDown = {{0, 5, 0}, {0, -1, 0}, 4};
  EXPECT_EQ(Ray_x_Plane(&shortDown, &ground, &t), 0);
  // t is a fraction of the ray's length and is written even when the plane lies past the end: 5 /
  // 4 = 1.25.
  EXPECT_NEAR(t, 1.25f, kTol);
  const Ray up = {{0, 5, 0}, {0, 1, 0}, 10};
  EXPECT_EQ(Ray_x_Plane(&up, &ground, &t), 0);
  t = -7;
  // A ray parallel to the plane is a miss that leaves t alone, even though this one lies in the
  // plane.
  const Ray flat = {{0, 0, 0}, {1, 0, 0}, 10};
  EXPECT_EQ(Ray_x_Plane(&flat, &ground, &t), 0);
  EXPECT_EQ(t, -7.0f);
}

TEST(Geometry, BoxesAndHulls) {
  OBB box;
  const V_t lo = {0, 0, 0}, hi = {2, 4, 0};  // flat in z
  OBB_MinMax(&box, &lo, &hi);
  EXPECT_EQ(box.centre.x, 1.0f);
  EXPECT_EQ(box.centre.y, 2.0f);
  EXPECT_EQ(box.axes[1].axis.y, 1.0f);
  EXPECT_EQ(box.axes[1].halfExtent, 2.0f);
  EXPECT_EQ(box.axes[2].axis.x, 1.0f);  // a zero size normalises to (1, 0, 0)
  EXPECT_EQ(box.axes[2].halfExtent, 0.0f);

  // The box spans x from 0 to 2. The plane at 1.5 cuts it, the one at 5 has it behind its normal
  // (1), and the one at -3 has it in front (2).
  const Plane side[] = {{{1, 0, 0}, 1.5f}, {{1, 0, 0}, 5.0f}, {{1, 0, 0}, -3.0f}};
  EXPECT_EQ(OBB_x_Plane(&box, &side[0]), 0);
  EXPECT_EQ(OBB_x_Plane(&box, &side[1]), 1);
  EXPECT_EQ(OBB_x_Plane(&box, &side[2]), 2);

  Mtx_t m;
  Mtx_EulerZ(&m, 1.5707964f);
  m.m[12] = 10.0f;
  OBB moved;
  // The quarter turn takes (x, y) to (-y, x), so the centre (1, 2) becomes (-2, 1) before the
  // shift by 10 in x.
  OBB_Transform(&moved, &box, &m);
  EXPECT_NEAR(moved.centre.x, 10.0f - 2.0f, kTol);
  EXPECT_NEAR(moved.centre.y, 1.0f, kTol);
  EXPECT_NEAR(moved.axes[0].axis.y, 1.0f, kTol);
  EXPECT_EQ(moved.axes[1].halfExtent, 2.0f);

  // Starting as a point at the origin, the box keeps the origin inside: max.z is 3 from p1 and
  // min.z stays 0 before growing.
  AABB b = {{0, 0, 0}, {0, 0, 0}};
  const V_t p1 = {1, -2, 3}, p2 = {-1, 4, 0};
  AABB_Update(&b, &p1);
  AABB_Update(&b, &p2);
  AABB_Grow(&b, 0.5f);
  EXPECT_EQ(b.min.x, -1.5f);
  EXPECT_EQ(b.min.y, -2.5f);
  EXPECT_EQ(b.max.y, 4.5f);
  EXPECT_EQ(b.max.z, 3.5f);
  const V_t onFace = {1.5f, 0, 0}, past = {1.5001f, 0, 0};
  EXPECT_EQ(AABB_x_Point(&b, &onFace), 1);
  EXPECT_EQ(AABB_x_Point(&b, &past), 0);
  // The second sphere overlaps the box's range on each axis, but the corner (1.5, 4.5) is about
  // 1.41 from its centre, beyond the radius.
  const Sphere touching = {{2.5f, 4.5f, 0}, 1.0f}, apart = {{2.5f, 5.5f, 0}, 1.0f};
  EXPECT_EQ(AABB_x_Sphere(&b, &touching), 1);
  EXPECT_EQ(AABB_x_Sphere(&b, &apart), 0);

  // The unit cube as a hull of six outward planes.
  const Plane cube[6] = {{{1, 0, 0}, 1},  {{-1, 0, 0}, 0}, {{0, 1, 0}, 1},
                         {{0, -1, 0}, 0}, {{0, 0, 1}, 1},  {{0, 0, -1}, 0}};
  const V_t in = {0.5f, 0.9f, 0.5f}, nearFace = {1.005f, 0.5f, 0.5f}, out = {1.02f, 0.5f, 0.5f};
  // A hull without planes contains nothing. With six, a point 0.005 outside a face still counts as
  // in, while 0.02 is too far.
  EXPECT_EQ(Point_in_ConvexHull(&in, cube, 0), 0);
  EXPECT_EQ(Point_in_ConvexHull(&in, cube, 6), 1);
  EXPECT_EQ(Point_in_ConvexHull(&nearFace, cube, 6), 1);
  EXPECT_EQ(Point_in_ConvexHull(&out, cube, 6), 0);
  f32 nearest = -1;
  // nearest is the smaller of the tolerance and the distance to the closest face, here 1 - 0.9 =
  // 0.1 to the top.
  EXPECT_EQ(Point_in_ConvexHullEx(&in, cube, 6, 0.2f, &nearest), 1);
  EXPECT_NEAR(nearest, 0.1f, kTol);
  EXPECT_EQ(Point_in_ConvexHullEx(&in, cube, 6, 0.05f, &nearest), 1);
  EXPECT_EQ(nearest, 0.05f);  // no face within the tolerance
  EXPECT_EQ(Point_in_ConvexHullEx(&out, cube, 6, 0.01f, &nearest), 0);
}

TEST(Geometry, SphereThroughThreePoints) {
  Sphere s;
  const V_t a = {1, 0, 5}, b = {-1, 0, 5}, c = {0, 1, 5};
  Sphere_Exact3(&s, &a, &b, &c);
  EXPECT_NEAR(s.centre.x, 0.0f, kTol);
  EXPECT_NEAR(s.centre.y, 0.0f, kTol);
  EXPECT_NEAR(s.centre.z, 5.0f, kTol);
  EXPECT_NEAR(s.radius, 1.0f, kTol);  // squared radius

  const V_t p = {1, 1, 1}, q = {2, 2, 2}, r = {4, 4, 4};
  // No circle passes through three points on one line, so a huge sphere around the origin comes
  // back, with 10000 squared as its radius.
  Sphere_Exact3(&s, &p, &q, &r);
  EXPECT_EQ(s.centre.x, 0.0f);
  EXPECT_EQ(s.centre.y, 0.0f);
  EXPECT_EQ(s.centre.z, 0.0f);
  EXPECT_EQ(s.radius, 100000000.0f);
}

TEST(Geometry, ResponseCurve) {
  // Each row is x followed by one value per channel, with x ascending. At x = 2, halfway from 1 to
  // 3, the channels give (10 + 30) / 2 = 20 and (50 + 0) / 2 = 25. Outside the table the end rows
  // hold.
  const float table[] = {0, 0, 100, 1, 10, 50, 3, 30, 0};  // two channels
  struct Case {
    f32 x, y0, y1;
  } cases[] = {{2, 20, 25}, {-1, 0, 100}, {5, 30, 0}, {0, 0, 100}, {3, 30, 0}, {0.5f, 5, 75}, {1, 10, 50}};
  for (const Case& c : cases) {
    f32 out[2];
    ResponseCurve_Eval(3, table, 2, c.x, out);
    EXPECT_NEAR(out[0], c.y0, kTol) << c.x;
    EXPECT_NEAR(out[1], c.y1, kTol) << c.x;
  }
  // A single row leaves nothing to interpolate, so its values come back for whatever x is given.
  f32 one[2] = {-1, -1};
  ResponseCurve_Eval(1, table, 2, 7, one);
  EXPECT_EQ(one[0], 0.0f);
  EXPECT_EQ(one[1], 100.0f);
}

}  // namespace

}  // namespace geometry_test
