/*
 * Answers geometric queries on planes, spheres, boxes, rays, segments and frustums, and
 * interpolates values from tables. The functions work only on what the caller passes in and keep
 * no state between calls. The frustum builders fill a set of outward planes from the camera; the
 * classifiers then test a sphere or box against those planes one at a time by signed distance. A
 * frustum must therefore be built before it is tested, and built again when the camera moves.
 */
#include "core/Geometry.h"

#include <cmath>

#include "core/Matrix.h"
#include "core/Vector.h"

namespace {

enum { CLASS_OUTSIDE = 0, CLASS_INSIDE = 1, CLASS_CROSSING = 2 };

inline f32 PlaneDist(const V_t* n, f32 d, const V_t* p) { return V_Dot(n, p) - d; }

// The plane through apex with normal (a - apex) x (b - apex), normalised;
// the corner order makes it point outward.
void SidePlane(FrustumPlane* out, const V_t* apex, const V_t* a, const V_t* b) {
  V_t ea, eb;
  V_Sub(&ea, a, apex);
  V_Sub(&eb, b, apex);
  V_Cross(&out->normal, &ea, &eb);
  V_Norm(&out->normal);
  // Must follow the normalising: with a unit normal, d and the distances taken from it are true
  // lengths.
  out->d = V_Dot(&out->normal, apex);
}

// Fills the five shared entries; returns the camera's z axis in *z.
void InitPlanes(FrustumPlane* planes, const Mtx_t* camera, float distance, float halfWidth, float halfHeight, V_t* z) {
  // The rows are used as they stand, so they should be unit length. The half sizes are measured at
  // the far plane: distance 100 with halfWidth 100 opens 45 degrees to each side.
  const V_t x = {camera->m[0], camera->m[1], camera->m[2]};
  const V_t y = {camera->m[4], camera->m[5], camera->m[6]};
  *z = {camera->m[8], camera->m[9], camera->m[10]};
  const V_t eye = {camera->m[12], camera->m[13], camera->m[14]};
  V_t far, w, h;
  V_Scale(&far, z, -distance);
  V_Sum(&far, &eye, &far);
  V_Scale(&w, &x, halfWidth);
  V_Scale(&h, &y, halfHeight);
  // Seen along the view, A is bottom left, B bottom right, C top right and D top left.
  V_t A, B, C, D;
  V_Sub(&A, &far, &w);
  V_Sub(&A, &A, &h);
  V_Sum(&B, &far, &w);
  V_Sub(&B, &B, &h);
  V_Sum(&C, &far, &w);
  V_Sum(&C, &C, &h);
  V_Sub(&D, &far, &w);
  V_Sum(&D, &D, &h);
  SidePlane(&planes[0], &eye, &D, &A);
  SidePlane(&planes[1], &eye, &B, &C);
  SidePlane(&planes[2], &eye, &A, &B);
  SidePlane(&planes[3], &eye, &C, &D);
  // The far plane takes corner C as its apex, since the eye is not on it.
  SidePlane(&planes[4], &C, &B, &D);
  // These points are not all on the plane of their own entry: A is a corner of planes 0, 2 and 4,
  // not of plane 1. Use d, not point, for distances.
  planes[0].point = eye;
  planes[1].point = A;
  planes[2].point = B;
  planes[3].point = C;
  planes[4].point = D;
}

// The planes before `sides` are the ones whose crossing makes the volume
// "intersecting"; crossing a later one still counts as inside.
int ClassifySphere(const FrustumPlane* planes, int count, int sides, const Sphere* s) {
  // A crossing doesn't end the loop, because a later plane may still reject the sphere. With
  // radius 2, a distance of 3 is outside, 1 is crossing and -2 is fully behind the plane.
  bool crossing = false;
  for (int i = 0; i < count; ++i) {
    const f32 dist = PlaneDist(&planes[i].normal, planes[i].d, &s->centre);
    if (dist > s->radius) return CLASS_OUTSIDE;
    if (dist > -s->radius && i < sides) crossing = true;
  }
  // A sphere near a frustum edge can miss the volume and still be reported as crossing, when no
  // single plane has it wholly in front.
  return crossing ? CLASS_CROSSING : CLASS_INSIDE;
}

// The same scheme as ClassifySphere, with the box's reach along each normal in place of the
// radius.
int ClassifyOBB(const FrustumPlane* planes, int count, int sides, const OBB* box) {
  bool crossing = false;
  for (int i = 0; i < count; ++i) {
    const Plane p = {planes[i].normal, planes[i].d};
    const int side = OBB_x_Plane(box, &p);
    if (side == 2) return CLASS_OUTSIDE;
    if (side == 0 && i < sides) crossing = true;
  }
  return crossing ? CLASS_CROSSING : CLASS_INSIDE;
}

// A candidate pair of parameters and the squared distance q there.
struct SegSeg {
  f32 s, t, q;
};

// The minimiser on [0, 1] of a u^2 + 2 b u (a >= 0).
f32 ClampedMin(f32 a, f32 b) {
  // The slope 2 a u + 2 b is zero at u = -b / a. The two early returns leave a > -b > 0, so the
  // division never meets a zero a. For a = 4, b = -1 the result is 0.25.
  if (b >= 0.0f) return 0.0f;
  if (-b >= a) return 1.0f;
  return -b / a;
}

// The squared distance of two segments as a quadratic in their parameters.
struct SegSegQuad {
  f32 a, b, c, d, e, f;

  f32 At(f32 s, f32 t) const { return s * (a * s + b * t + 2.0f * d) + t * (b * s + c * t + 2.0f * e) + f; }
  // The best point of the edge s = fixed (sFixed) or t = fixed, kept in *best
  // when it is lower.
  void Edge(SegSeg* best, bool sFixed, f32 fixed) const {
    SegSeg p;
    if (sFixed) {
      p.s = fixed;
      // With s fixed, the terms in t are c t^2 + 2 (b s + e) t, the form ClampedMin takes.
      p.t = ClampedMin(c, b * fixed + e);
    } else {
      p.t = fixed;
      p.s = ClampedMin(a, b * fixed + d);
    }
    p.q = At(p.s, p.t);
    if (p.q < best->q) *best = p;
  }
};

}  // namespace

// ---- Frustums ------------------------------------------------------------------

void Frustum_Init(Frustum* f, const Mtx_t* camera, float distance, float halfWidth, float halfHeight) {
  // z is needed only by the six-plane version.
  V_t z;
  InitPlanes(f->planes, camera, distance, halfWidth, halfHeight, &z);
}

void Frustum6_Init(Frustum6* f, const Mtx_t* camera, float near, float distance, float halfWidth, float halfHeight) {
  V_t z;
  InitPlanes(f->planes, camera, distance, halfWidth, halfHeight, &z);
  const V_t eye = {camera->m[12], camera->m[13], camera->m[14]};
  FrustumPlane* np = &f->planes[5];
  // The near plane faces back toward the eye, opposite to the far plane, so its outside is the
  // space between the eye and the near distance.
  V_Scale(&np->normal, &f->planes[4].normal, -1.0f);
  V_Scale(&np->point, &z, -near);
  V_Sum(&np->point, &eye, &np->point);
  np->d = V_Dot(&np->normal, &np->point);
}

// The third argument is how many leading planes can report a crossing: 4 leaves out the far plane,
// while 5 counts the far plane and leaves out the near one.
int Frustum_x_Sphere(const Frustum* f, const Sphere* s) { return ClassifySphere(f->planes, 5, 4, s); }
int Frustum_x_OBB(const Frustum* f, const OBB* box) { return ClassifyOBB(f->planes, 5, 4, box); }
int Frustum6_x_Sphere(const Frustum6* f, const Sphere* s) { return ClassifySphere(f->planes, 6, 5, s); }
int Frustum6_x_OBB(const Frustum6* f, const OBB* box) { return ClassifyOBB(f->planes, 6, 5, box); }

// ---- Distances and crossings --------------------------------------------------

f32 Dist_PointSegment(const V_t* a, const V_t* b, const V_t* p, float* t) {
  V_t ab, ap;
  V_Sub(&ab, b, a);
  V_Sub(&ap, p, a);
  const f32 along = V_Dot(&ab, &ap);
  // Also catches a segment of zero length, whose dot product is 0, before anything is divided by
  // its length.
  if (along <= 0.0f) {
    if (t) *t = 0.0f;
    return V_Dot(&ap, &ap);
  }
  const f32 len2 = V_Dot(&ab, &ab);
  if (along >= len2) {
    V_t bp;
    V_Sub(&bp, p, b);
    if (t) *t = 1.0f;
    return V_Dot(&bp, &bp);
  }
  // Here 0 < along < len2. For a = (0, 0, 0), b = (4, 0, 0), p = (1, 3, 0): along is 4, len2 is
  // 16, u is 0.25 and the result is 9.
  const f32 u = along / len2;
  if (t) *t = u;
  V_t off;
  V_Scale(&off, &ab, u);
  V_Sub(&off, &ap, &off);
  return V_Dot(&off, &off);
}

// The parameter is a length along the line and may be negative; this holds only for a unit
// direction.
f32 Dist_PointLine(const V_t* origin, const V_t* unitDir, const V_t* p, float* t) {
  V_t op;
  V_Sub(&op, p, origin);
  const f32 along = V_Dot(unitDir, &op);
  if (t) *t = along;
  V_t foot;
  V_Scale(&foot, unitDir, along);
  V_Sub(&op, &op, &foot);
  return V_Dot(&op, &op);
}

f32 Dist_SegmentSegment(const V_t* o0, const V_t* d0, const V_t* o1, const V_t* d1, float* sOut, float* tOut) {
  // Q(s, t) = a s^2 + 2 b s t + c t^2 + 2 d s + 2 e t + f over the unit square.
  V_t diff;
  V_Sub(&diff, o0, o1);
  const SegSegQuad k = {V_Dot(d0, d0),    -V_Dot(d0, d1),    V_Dot(d1, d1),
                        V_Dot(d0, &diff), -V_Dot(d1, &diff), V_Dot(&diff, &diff)};
  // Zero for parallel segments and also when either has no length; both cases go to the edge
  // search below.
  const f32 det = std::fabs(k.a * k.c - k.b * k.b);
  // The infinite q lets the first edge tried replace this placeholder.
  SegSeg best = {0.0f, 0.0f, INFINITY};
  if (det >= 0.000001f) {
    // Numerators of the free minimum, compared with det before dividing. For o0 = (0, 0, 0), d0 =
    // (2, 0, 0), o1 = (1, 1, 1), d1 = (0, -2, 0): det is 16, s and t are both 8, giving parameters
    // 0.5 and 0.5 and squared distance 1.
    const f32 s = k.b * k.e - k.c * k.d;
    const f32 t = k.b * k.d - k.a * k.e;
    if (s >= 0.0f && s <= det && t >= 0.0f && t <= det) {
      best = {s / det, t / det, 0.0f};
      best.q = k.At(best.s, best.t);
    } else {
      // Outside the square the minimum lies on an edge whose bound the free
      // minimum breaks (the quadratic is strictly convex): try those edges.
      if (s < 0.0f) k.Edge(&best, true, 0.0f);
      if (s > det) k.Edge(&best, true, 1.0f);
      if (t < 0.0f) k.Edge(&best, false, 0.0f);
      if (t > det) k.Edge(&best, false, 1.0f);
    }
  } else {
    // Parallel: the minimum set is a line, so it reaches the boundary.
    k.Edge(&best, false, 0.0f);
    k.Edge(&best, false, 1.0f);
    k.Edge(&best, true, 0.0f);
    k.Edge(&best, true, 1.0f);
  }
  if (sOut) *sOut = best.s;
  if (tOut) *tOut = best.t;
  // Rounding can leave a tiny negative value where segments touch.
  return std::fabs(best.q);
}

int Segment2D_x_Segment2D(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float* t,
                          float* u) {
  const f32 det = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
  // Collinear segments end here too, even when they overlap.
  if (std::fabs(det) < 0.00001f) return 0;
  const f32 tt = ((x3 - x4) * (y3 - y1) - (y3 - y4) * (x3 - x1)) / det;
  const f32 uu = ((x1 - x2) * (y3 - y1) - (y1 - y2) * (x3 - x1)) / det;
  // Endpoints count as crossing. (0, 0)-(4, 0) against (1, -1)-(1, 3) has det 16 and gives t =
  // 0.25, u = 0.25.
  if (tt < 0.0f || tt > 1.0f || uu < 0.0f || uu > 1.0f) return 0;
  *t = tt;
  *u = uu;
  return 1;
}

int Line_between_2Lines(const V_t* d, const V_t* a, const V_t* b) {
  const V_t up = {0.0f, 1.0f, 0.0f};
  V_t na, nb, ab;
  V_Cross(&na, &up, a);
  V_Cross(&nb, &up, b);
  V_Cross(&ab, a, b);
  // The sign of ab.y tells which side of a holds b. One normal is flipped so that na points toward
  // b and nb toward a; heights drop out because both normals are horizontal.
  if (ab.y > 0.0f)
    V_Scale(&nb, &nb, -1.0f);
  else
    V_Scale(&na, &na, -1.0f);
  // Both tests are strict, so a direction along a or b is not between them.
  return V_Dot(d, &na) > 0.0f && V_Dot(d, &nb) > 0.0f;
}

// ---- Rays ----------------------------------------------------------------------

int Sphere_x_Ray(const Sphere* s, const Ray* r) {
  V_t oc;
  V_Sub(&oc, &s->centre, &r->origin);
  const f32 dist2 = V_Dot(&oc, &oc);
  const f32 r2 = s->radius * s->radius;
  if (dist2 < r2) return 1;
  const f32 p = V_Dot(&oc, &r->dir);
  if (p < 0.0f) return 0;
  // Squared distance from the centre to the ray's line, by Pythagoras; needs a unit dir.
  const f32 m2 = dist2 - p * p;
  if (m2 > r2) return 0;
  // The entry point must come before the ray's end. Radius 2 with the centre 10 straight ahead is
  // entered at 8: length 9 hits, length 8 does not.
  return p - std::sqrt(r2 - m2) < r->length;
}

int Ray_x_Plane(const Ray* r, const Plane* p, float* t) {
  const f32 dn = V_Dot(&r->dir, &p->normal);
  if (std::fabs(dn) < 0.001f) return 0;
  const f32 s = (p->d - V_Dot(&r->origin, &p->normal)) / dn;
  *t = s / r->length;
  // A hit may lie slightly past the end, and either face counts. t is already written when this
  // returns 0, so check the result before using it.
  return s > 0.0f && *t < 1.001f;
}

// ---- Boxes and hulls -------------------------------------------------------------

int OBB_x_Plane(const OBB* box, const Plane* p) {
  const f32 dist = PlaneDist(&p->normal, p->d, &box->centre);
  // r is the box's reach along the normal: for a cube of half extent 1 it is 1 against a face
  // direction and about 1.41 against an edge diagonal.
  f32 r = 0.0f;
  for (const OBBAxis& a : box->axes) r += std::fabs(a.halfExtent * V_Dot(&p->normal, &a.axis));
  if (std::fabs(dist) <= r) return 0;
  return dist < 0.0f ? 1 : 2;
}

void OBB_Transform(OBB* out, const OBB* in, const Mtx_t* m) {
  // Built in a local and copied last, so out and in may be the same box. Half extents are carried
  // over unchanged.
  OBB r;
  for (int i = 0; i < 3; ++i) {
    Mtx_MulV3(m, &in->axes[i].axis, &r.axes[i].axis);
    r.axes[i].halfExtent = in->axes[i].halfExtent;
  }
  Mtx_MulV(m, &in->centre, &r.centre);
  *out = r;
}

void OBB_MinMax(OBB* box, const V_t* min, const V_t* max) {
  V_t size;
  V_Sub(&size, max, min);
  V_Scale(&box->centre, &size, 0.5f);
  V_Sum(&box->centre, min, &box->centre);
  const f32 extent[3] = {size.x, size.y, size.z};
  for (int i = 0; i < 3; ++i) {
    // Normalising the size along one axis gives that axis, or (1, 0, 0) for
    // a flat box.
    V_t axis = {i == 0 ? extent[0] : 0.0f, i == 1 ? extent[1] : 0.0f, i == 2 ? extent[2] : 0.0f};
    V_Norm(&axis);
    // A flat side has half extent 0, so its substitute axis adds nothing in OBB_x_Plane.
    box->axes[i] = {axis, 0.5f * extent[i]};
  }
}

void OBB_AABB(OBB* box, const AABB* aabb) { OBB_MinMax(box, &aabb->min, &aabb->max); }

// Min and max are tested independently, so a box started inside out takes both corners from its
// first point.
void AABB_Update(AABB* box, const V_t* p) {
  if (p->x < box->min.x) box->min.x = p->x;
  if (p->y < box->min.y) box->min.y = p->y;
  if (p->z < box->min.z) box->min.z = p->z;
  if (p->x > box->max.x) box->max.x = p->x;
  if (p->y > box->max.y) box->max.y = p->y;
  if (p->z > box->max.z) box->max.z = p->z;
}

// A negative d shrinks the box and can turn it inside out: 0 to 4 with d = -3 becomes 3 to 1.
void AABB_Grow(AABB* box, float d) {
  box->min = {box->min.x - d, box->min.y - d, box->min.z - d};
  box->max = {box->max.x + d, box->max.y + d, box->max.z + d};
}

int AABB_x_Point(const AABB* box, const V_t* p) {
  return box->min.x <= p->x && p->x <= box->max.x && box->min.y <= p->y && p->y <= box->max.y && box->min.z <= p->z &&
         p->z <= box->max.z;
}

int AABB_x_Sphere(const AABB* box, const Sphere* s) {
  const f32 c[3] = {s->centre.x, s->centre.y, s->centre.z};
  const f32 lo[3] = {box->min.x, box->min.y, box->min.z};
  const f32 hi[3] = {box->max.x, box->max.y, box->max.z};
  f32 dist2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // How far the centre lies outside the box on this axis, 0 when within it. Gaps of 3, 4 and 0
    // sum to 25, so a sphere of radius 5 just touches and counts.
    const f32 out = c[i] < lo[i] ? lo[i] - c[i] : (c[i] > hi[i] ? c[i] - hi[i] : 0.0f);
    dist2 += out * out;
  }
  return dist2 <= s->radius * s->radius;
}

int Point_in_ConvexHull(const V_t* p, const Plane* planes, int n) {
  // Without planes nothing would reject the point, so an empty hull is made to contain nothing.
  if (n <= 0) return 0;
  for (int i = 0; i < n; ++i)
    if (PlaneDist(&planes[i].normal, planes[i].d, p) > 0.01f) return 0;
  return 1;
}

int Point_in_ConvexHullEx(const V_t* p, const Plane* planes, int n, float tolerance, float* nearest) {
  if (n <= 0) return 0;
  *nearest = tolerance;
  for (int i = 0; i < n; ++i) {
    const f32 dist = PlaneDist(&planes[i].normal, planes[i].d, p);
    if (dist > tolerance) return 0;
    // Distances -2, 0.3 and -0.1 with tolerance 0.5 leave 0.1. A point deeper than the tolerance
    // leaves the tolerance itself, and a rejected point may leave a partial result.
    if (std::fabs(dist) <= *nearest) *nearest = std::fabs(dist);
  }
  return 1;
}

// ---- Spheres and curves ------------------------------------------------------------

void Sphere_Exact3(Sphere* s, const V_t* p1, const V_t* p2, const V_t* p3) {
  V_t a, b;
  V_Sub(&a, p1, p3);
  V_Sub(&b, p2, p3);
  const f32 aa = V_Dot(&a, &a), bb = V_Dot(&b, &b), ab = V_Dot(&a, &b);
  // Four times the squared area of the triangle, so it nears 0 as the corners line up.
  const f32 det = aa * bb - ab * ab;
  // Written as a negation so that a NaN determinant is caught as well.
  if (!(std::fabs(det) > 0.001f)) {
    *s = {{0.0f, 0.0f, 0.0f}, 100000000.0f};
    return;
  }
  // u, v and w weight the corners and sum to 1. For (2, 0, 0), (0, 2, 0) and the origin they are
  // 0.5, 0.5 and 0: centre (1, 1, 0), squared radius 2.
  const f32 k = 0.5f / det;
  const f32 u = k * bb * (aa - ab);
  const f32 v = k * aa * (bb - ab);
  const f32 w = 1.0f - u - v;
  s->centre = {u * p1->x + v * p2->x + w * p3->x, u * p1->y + v * p2->y + w * p3->y, u * p1->z + v * p2->z + w * p3->z};
  const V_t r = {u * a.x + v * b.x, u * a.y + v * b.y, u * a.z + v * b.z};
  s->radius = V_Dot(&r, &r);
}

void ResponseCurve_Eval(int rows, const float* table, int channels, float x, float* out) {
  if (rows <= 0 || channels <= 0) return;
  const int stride = channels + 1;
  const float* first = table;
  const float* last = table + (rows - 1) * stride;
  const float* row = nullptr;
  if (rows == 1 || x <= first[0])
    row = first;
  else if (x >= last[0])
    row = last;
  if (row) {
    for (int c = 0; c < channels; ++c) out[c] = row[1 + c];
    return;
  }
  // The search leaves x above the lower row and at most at the upper one, so the division below
  // has a nonzero span in a sorted table. With rows {0, 10}, {2, 20}, {4, 60}, x = 3 stops at i =
  // 2, t is 0.5 and the output is 40.
  int i = 1;
  while (i < rows - 1 && !(x <= table[i * stride])) ++i;
  const float* lo = table + (i - 1) * stride;
  const float* hi = table + i * stride;
  const f32 t = (x - lo[0]) / (hi[0] - lo[0]);
  for (int c = 0; c < channels; ++c) out[c] = (1.0f - t) * lo[1 + c] + t * hi[1 + c];
}
