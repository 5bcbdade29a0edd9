// Geometric records and queries. A plane's distance of a point p is
// n . p - d: positive is outside (in front of the plane). Squared distances
// are returned so that callers compare without a square root.
#pragma once
#include "core/VecTypes.h"

struct Plane {
  V_t normal;
  f32 d;
};
struct Sphere {
  V_t centre;
  f32 radius;
};
struct AABB {
  V_t min;
  V_t max;
};
struct OBBAxis {
  V_t axis;
  f32 halfExtent;
};
struct OBB {
  OBBAxis axes[3];
  V_t centre;
};
struct Ray {
  V_t origin;
  V_t dir;  // unit
  f32 length;
};
struct FrustumPlane {
  V_t normal;  // outward
  f32 d;
  V_t point;
};
// Planes 0-3 the sides, 4 the far plane. The points are, in entry order, the
// eye and the far corners A, B, C, D.
struct Frustum {
  FrustumPlane planes[5];
};
// A frustum with a sixth entry, the near plane, whose point is the near centre.
struct Frustum6 {
  FrustumPlane planes[6];
};
static_assert(sizeof(Plane) == 16 && sizeof(Sphere) == 16 && sizeof(AABB) == 24);
static_assert(sizeof(OBB) == 60 && sizeof(Ray) == 28);
static_assert(sizeof(Frustum) == 5 * 28 && sizeof(Frustum6) == 6 * 28);

// ---- Frustums --------------------------------------------------------------
// The camera looks along minus its row 2 from its row 3.
void Frustum_Init(Frustum* f, const Mtx_t* camera, float distance, float halfWidth, float halfHeight);
void Frustum6_Init(Frustum6* f, const Mtx_t* camera, float near, float distance, float halfWidth, float halfHeight);
// 0 outside, 1 inside, 2 intersecting. Crossing only the far plane (Frustum)
// or only the near plane (Frustum6) counts as inside.
int Frustum_x_Sphere(const Frustum* f, const Sphere* s);
int Frustum_x_OBB(const Frustum* f, const OBB* box);
int Frustum6_x_Sphere(const Frustum6* f, const Sphere* s);
int Frustum6_x_OBB(const Frustum6* f, const OBB* box);

// ---- Distances and crossings -------------------------------------------------
// t (optional) receives the closest point's parameter.
f32 Dist_PointSegment(const V_t* a, const V_t* b, const V_t* p, float* t);
f32 Dist_PointLine(const V_t* origin, const V_t* unitDir, const V_t* p, float* t);
// Segments o0 + s d0 and o1 + t d1 with s, t in [0, 1].
f32 Dist_SegmentSegment(const V_t* o0, const V_t* d0, const V_t* o1, const V_t* d1, float* s, float* t);
// 1 when the segments (x1, y1)-(x2, y2) and (x3, y3)-(x4, y4) cross, with both
// parameters written; 0 (nothing written) otherwise or when nearly parallel.
int Segment2D_x_Segment2D(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float* t,
                          float* u);
// Whether direction d lies between directions a and b around the vertical axis.
int Line_between_2Lines(const V_t* d, const V_t* a, const V_t* b);

// ---- Rays --------------------------------------------------------------------
int Sphere_x_Ray(const Sphere* s, const Ray* r);
// t (written only when the ray is not parallel to the plane) is the hit
// distance as a fraction of the ray's length.
int Ray_x_Plane(const Ray* r, const Plane* p, float* t);

// ---- Boxes and hulls -----------------------------------------------------------
// 0 straddling, 1 behind, 2 in front.
int OBB_x_Plane(const OBB* box, const Plane* p);
void OBB_Transform(OBB* out, const OBB* in, const Mtx_t* m);
void OBB_MinMax(OBB* box, const V_t* min, const V_t* max);
void OBB_AABB(OBB* box, const AABB* aabb);
void AABB_Update(AABB* box, const V_t* p);
void AABB_Grow(AABB* box, float d);
int AABB_x_Point(const AABB* box, const V_t* p);
int AABB_x_Sphere(const AABB* box, const Sphere* s);
int Point_in_ConvexHull(const V_t* p, const Plane* planes, int n);
// *nearest receives the smallest |distance| within the tolerance.
int Point_in_ConvexHullEx(const V_t* p, const Plane* planes, int n, float tolerance, float* nearest);

// ---- Spheres and curves ----------------------------------------------------------
// The circumsphere of a triangle; its radius field receives the SQUARED
// radius. Degenerate triangles give centre 0 and 100,000,000.
void Sphere_Exact3(Sphere* s, const V_t* p1, const V_t* p2, const V_t* p3);
// Piecewise-linear lookup in rows of {x, y[channels]} sorted by x.
void ResponseCurve_Eval(int rows, const float* table, int channels, float x, float* out);
