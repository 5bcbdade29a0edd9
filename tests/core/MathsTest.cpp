/*
 * Checks the matrix, quaternion and vector helpers against hand-worked values and against each
 * other. Matrices hold 16 floats with row vectors: elements 0-2, 4-6 and 8-10 are the rotation
 * rows and 12-14 the translation. Tests build rotations with AxisAngle or SampleRigid, run them
 * through two routes or there and back, and compare the results within kTol. Exact comparison is
 * kept for results that must come out bit for bit, such as identities, copies and in-place calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "sdk/physics/hkBase.h"
#include "sdk/physics/hkVector4.h"

namespace maths_test {

namespace {

const f32 kPi = std::numbers::pi_v<f32>;
const f32 kTol = 1e-5f;

void ExpectIdentity(const Mtx_t& m) {
  // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, hence the step of 5; the 3x3 check
  // further down steps by 4 for the same reason.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << "element " << i;
}

void ExpectNear(const V_t& a, const V_t& b, f32 tol = kTol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectNearQ(const Q_t& a, const Q_t& b, f32 tol = kTol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
  EXPECT_NEAR(a.w, b.w, tol);
}

Q_t AxisAngle(V_t axis, f32 angle) {
  // Normalising the local copy lets callers pass any non-zero axis, such as (1, 2, 3), and still
  // get a unit quaternion.
  V_Norm(&axis);
  const f32 s = std::sin(angle * 0.5f);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

// A rigid transform with an awkward rotation and a translation.
Mtx_t SampleRigid() {
  Mtx_t m;
  Mtx_Euler(&m, 0.3f, -1.1f, 2.0f);
  m.m[12] = 4.0f;
  m.m[13] = -2.5f;
  m.m[14] = 7.0f;
  return m;
}

TEST(Matrix, QuaternionNearIdentityGivesTheExactIdentity) {
  // q and -q are the same rotation, so w = -1 must also give the identity. The tiny x, y and z
  // values must be dropped entirely, not merely come out small.
  const Q_t cases[] = {{0, 0, 0, 1}, {0.000005f, 0, 0, 0.999999f}, {0, -0.000009f, 0.000009f, -1.0f}};
  for (const Q_t& q : cases) {
    Mtx_t m;
    // Filling with 9 beforehand shows that all 16 elements get written.
    for (f32& e : m.m) e = 9.0f;
    Mtx_Q(&m, &q);
    ExpectIdentity(m);
    M_t r;
    M_Q(&r, &q);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.m[i], (i % 4 == 0) ? 1.0f : 0.0f);
  }
}

TEST(Matrix, QuaternionMatrixFollowsTheTable) {
  // (0, 0, s, c) of a quarter turn about z: row 0 = (1 - 2 z^2, -2 w z, 0),
  // the same as the Euler matrix of the opposite angle.
  const Q_t q = AxisAngle({0, 0, 1}, kPi / 2);
  Mtx_t m;
  const V_t pos = {1, 2, 3};
  Mtx_QV(&m, &q, &pos);
  ExpectNear({m.m[0], m.m[1], m.m[2]}, {0, -1, 0});
  ExpectNear({m.m[4], m.m[5], m.m[6]}, {1, 0, 0});
  ExpectNear({m.m[8], m.m[9], m.m[10]}, {0, 0, 1});
  EXPECT_EQ(m.m[3], 0.0f);
  EXPECT_EQ(m.m[7], 0.0f);
  EXPECT_EQ(m.m[11], 0.0f);
  ExpectNear({m.m[12], m.m[13], m.m[14]}, pos, 0.0f);
  EXPECT_EQ(m.m[15], 1.0f);
  Mtx_t e;
  Mtx_EulerZ(&e, -kPi / 2);
  // The Euler matrix has no translation, so elements 12 to 14 are compared with 0 instead of pos.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(e.m[i], (i >= 12 && i < 15) ? 0.0f : m.m[i], kTol);

  const Q_t general = AxisAngle({1, -2, 0.5f}, 2.2f);
  Mtx_t g;
  Mtx_Q(&g, &general);
  M_t r;
  M_Q(&r, &general);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r.m[3 * i + j], g.m[4 * i + j]);
}

TEST(Matrix, QuaternionOfMatrixRoundTripsEveryBranch) {
  // Small angles use the trace; near-180-degree turns about each axis take
  // the largest-diagonal branch with i = 0, 1, 2.
  const Q_t cases[] = {AxisAngle({1, 2, 3}, 0.4f), AxisAngle({1, 0.1f, 0.2f}, 3.0f), AxisAngle({0.1f, 1, 0.2f}, 3.0f),
                       AxisAngle({0.1f, 0.2f, 1}, 3.0f), AxisAngle({0, 1, 0}, kPi)};
  for (const Q_t& q : cases) {
    Mtx_t m;
    Mtx_Q(&m, &q);
    Q_t back;
    Q_Mtx(&back, &m);
    // The matrix of q equals that of -q, so the sign is lost on the way. Bringing the result to
    // q's side makes a comparison by component meaningful.
    Q_MakeClosest(&back, &q);
    ExpectNearQ(back, q);
  }
}

TEST(Matrix, QuaternionOfHalfTurnAboutY) {
  Mtx_t m;
  Mtx_Identity(&m);
  // The diagonal (-1, 1, -1) has its largest entry at index 1, so y is found first: 4 y^2 = 1 + 1
  // + 1 + 1, giving y = 1 exactly.
  m.m[0] = -1.0f;
  m.m[10] = -1.0f;
  Q_t q;
  Q_Mtx(&q, &m);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 1.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 0.0f);
}

TEST(Matrix, EulerRows) {
  const f32 a = 0.7f, c = std::cos(a), s = std::sin(a);
  Mtx_t m;
  Mtx_EulerX(&m, a);
  ExpectNear({m.m[4], m.m[5], m.m[6]}, {0, c, s});
  ExpectNear({m.m[8], m.m[9], m.m[10]}, {0, -s, c});
  Mtx_EulerY(&m, a);
  ExpectNear({m.m[0], m.m[1], m.m[2]}, {c, 0, -s});
  ExpectNear({m.m[8], m.m[9], m.m[10]}, {s, 0, c});

  Mtx_t e, z;
  Mtx_Euler(&e, 0, 0, a);
  Mtx_EulerZ(&z, a);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(e.m[i], z.m[i]) << "element " << i;

  // With row vectors the x rotation applies first.
  const V_t v = {0.2f, 1.0f, -0.5f};
  Mtx_t rx, ry, rz;
  Mtx_EulerX(&rx, 0.3f);
  Mtx_EulerY(&ry, -1.2f);
  Mtx_EulerZ(&rz, 2.1f);
  Mtx_Euler(&e, 0.3f, -1.2f, 2.1f);
  V_t step, direct;
  Mtx_MulV3(&rx, &v, &step);
  // Input and output are the same vector here, so the product must read all its inputs before it
  // writes.
  Mtx_MulV3(&ry, &step, &step);
  Mtx_MulV3(&rz, &step, &step);
  Mtx_MulV3(&e, &v, &direct);
  ExpectNear(direct, step);
}

TEST(Matrix, ProductsAndTranslate) {
  const Mtx_t m = SampleRigid();
  const V_t v = {1.5f, -0.5f, 2.0f};
  V_t point, dir, back;
  Mtx_MulV(&m, &v, &point);
  Mtx_MulV3(&m, &v, &dir);
  // MulV adds the translation (4, -2.5, 7) and MulV3 leaves it out, so the two results differ by
  // just that.
  ExpectNear(point, {dir.x + 4.0f, dir.y - 2.5f, dir.z + 7.0f});
  Mtx_VMul3(&m, &dir, &back);  // the transpose undoes an orthonormal rotation
  ExpectNear(back, v);

  const f32 p[4] = {v.x, v.y, v.z, 1.0f};
  f32 out[4];
  Mtx_MulV4(&m, p, out);
  ExpectNear({out[0], out[1], out[2]}, point);
  EXPECT_NEAR(out[3], 1.0f, kTol);

  // Translating along the matrix's own axes moves the origin to where the
  // local point (1, 2, 3) was.
  Mtx_t t = m;
  const V_t local = {1, 2, 3};
  V_t expected;
  Mtx_MulV(&m, &local, &expected);
  Mtx_Translate(&t, 1, 2, 3);
  ExpectNear({t.m[12], t.m[13], t.m[14]}, expected);
  EXPECT_EQ(t.m[15], 1.0f);
}

TEST(Matrix, RowsSkipTheFourthColumn) {
  Mtx_t m;
  for (int i = 0; i < 16; ++i) m.m[i] = f32(i);
  // With m[i] = i, row 2 must read (8, 9, 10); a packed stride of 3 would give (6, 7, 8).
  for (int r = 0; r < 4; ++r) ExpectNear(Mtx_Row(&m, r), {f32(4 * r), f32(4 * r + 1), f32(4 * r + 2)}, 0.0f);
  ExpectNear(Mtx_Pos(&m), {12, 13, 14}, 0.0f);
}

TEST(Matrix, InversesUndoTheTransform) {
  const Mtx_t m = SampleRigid();
  Mtx_t fast, full;
  Mtx_FastInverse(&fast, &m);
  Mtx_Inverse(&full, &m);
  const V_t t = {m.m[12], m.m[13], m.m[14]};
  V_t origin;
  Mtx_MulV(&fast, &t, &origin);
  ExpectNear(origin, {0, 0, 0});
  // For a rigid matrix both inverses must agree, translation included.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(fast.m[i], full.m[i], kTol) << "element " << i;

  // A scaled and sheared affine matrix: only the full inverse undoes it.
  Mtx_t a = m;
  // Doubling row 0 and shearing row 1 leaves the rows neither unit length nor perpendicular, so a
  // transpose is no longer the inverse.
  a.m[0] *= 2.0f;
  a.m[1] *= 2.0f;
  a.m[2] *= 2.0f;
  a.m[4] += 0.5f;
  Mtx_Inverse(&full, &a);
  const V_t v = {0.7f, -3.0f, 1.25f};
  V_t there, back;
  Mtx_MulV(&a, &v, &there);
  Mtx_MulV(&full, &there, &back);
  ExpectNear(back, v, 1e-4f);
  EXPECT_EQ(full.m[3], 0.0f);
  EXPECT_EQ(full.m[15], 1.0f);

  // In place works too.
  Mtx_Inverse(&a, &a);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], full.m[i]);
}

TEST(Matrix, SingularInverseScalesTheAdjugate) {
  Mtx_t m;
  Mtx_Identity(&m);
  m.m[10] = 0.0f;  // flattened z: determinant exactly 0
  Mtx_t inv;
  Mtx_Inverse(&inv, &m);
  // The adjugate of diag(1, 1, 0) is diag(0, 0, 1). With no determinant to divide by, it is
  // multiplied by 10000000, so element 0 stays 0, element 10 becomes that factor and no infinity
  // appears.
  EXPECT_EQ(inv.m[0], 0.0f);
  EXPECT_EQ(inv.m[10], 10000000.0f);
  EXPECT_TRUE(std::isfinite(inv.m[12]));
}

TEST(Quat, ProductComposesRotations) {
  const Q_t a = AxisAngle({0, 0, 1}, kPi / 2);
  const Q_t b = AxisAngle({1, 0, 0}, kPi / 2);
  Q_t ab;
  Q_MulQ(&ab, &a, &b);
  // a turns x into y about z.
  const V_t x = {1, 0, 0};
  V_t r;
  Q_RotateV(&a, &x, &r);
  ExpectNear(r, {0, 1, 0});
  // q = a b rotates by b first, then a: y -> z -> z (the other order gives -x).
  const V_t y = {0, 1, 0};
  Q_RotateV(&ab, &y, &r);
  ExpectNear(r, {0, 0, 1});
  // Both in-place calls must match the separate-output results exactly, which fails if a component
  // is overwritten before its last use.
  V_t inPlaceV = y;
  Q_RotateV(&ab, &inPlaceV, &inPlaceV);
  ExpectNear(inPlaceV, r, 0.0f);
  Q_t inPlace = a;
  Q_MulQ(&inPlace, &inPlace, &b);
  ExpectNearQ(inPlace, ab, 0.0f);
}

TEST(Quat, MakeClosestFlipsOnlyTheFarSide) {
  const Q_t ref = {0, 0, 0, 1};
  // The dot product with ref is -0.9, so all four components are negated; this is the same
  // rotation on the near side. The second case has a dot product of 0.9 and stays untouched.
  Q_t far = {0.1f, 0.2f, 0.3f, -0.9f};
  Q_MakeClosest(&far, &ref);
  ExpectNearQ(far, {-0.1f, -0.2f, -0.3f, 0.9f}, 0.0f);
  Q_t near = {0.1f, 0.2f, 0.3f, 0.9f};
  Q_MakeClosest(&near, &ref);
  ExpectNearQ(near, {0.1f, 0.2f, 0.3f, 0.9f}, 0.0f);
}

TEST(Quat, Slerp) {
  const Q_t a = AxisAngle({0, 1, 0}, 0.2f);
  Q_t out;
  // Equal inputs have no angle between them, where the usual weights would divide by sin 0.
  Q_Slerp(&out, &a, &a, 0.5f);
  ExpectNearQ(out, a, 1e-6f);

  // Halfway between two turns about one axis is the middle turn.
  const Q_t b = AxisAngle({0, 1, 0}, 1.4f);
  Q_Slerp(&out, &a, &b, 0.5f);
  // The angle runs linearly: 0.2 + 0.5 * (1.4 - 0.2) = 0.8.
  ExpectNearQ(out, AxisAngle({0, 1, 0}, 0.8f));
  Q_Slerp(&out, &a, &b, 0.0f);
  ExpectNearQ(out, a);
  Q_Slerp(&out, &a, &b, 1.0f);
  ExpectNearQ(out, b);

  // Opposite quaternions turn through the perpendicular (-y, x, -w, z),
  // keeping w = a.z.
  const Q_t p = {0.5f, 0.5f, 0.5f, 0.5f};
  const Q_t n = {-0.5f, -0.5f, -0.5f, -0.5f};
  // At t = 1 the result is the perpendicular of p itself, (-0.5, 0.5, -0.5, 0.5), and not n.
  Q_Slerp(&out, &p, &n, 1.0f);
  ExpectNearQ(out, {-0.5f, 0.5f, -0.5f, 0.5f});
  Q_Slerp(&out, &p, &n, 0.0f);
  ExpectNearQ(out, p);
}

TEST(Vector, NormAndSetLength) {
  V_t zero = {0, 0, 0};
  // A zero vector has no direction, so it becomes the x axis while the returned length stays 0.
  // Callers can detect the case by that return value.
  EXPECT_EQ(V_Norm(&zero), 0.0f);
  EXPECT_EQ(zero.x, 1.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);

  V_t v = {3, 0, 4};
  EXPECT_EQ(V_Norm(&v), 5.0f);
  ExpectNear(v, {0.6f, 0.0f, 0.8f}, 1e-7f);

  V_t out;
  const V_t in = {0, -2, 0};
  // The return value is the length before the change, 2, not the requested 5.
  EXPECT_EQ(V_SetLength(&out, &in, 5.0f), 2.0f);
  ExpectNear(out, {0, -5, 0}, 0.0f);
  const V_t none = {0, 0, 0};
  // The zero vector takes the x axis here too, scaled to the requested length: (3, 0, 0).
  EXPECT_EQ(V_SetLength(&out, &none, 3.0f), 0.0f);
  ExpectNear(out, {3, 0, 0}, 0.0f);
}

TEST(Vector, Slerp) {
  const V_t a = {1, 0, 0}, b = {0, 1, 0};
  V_t out;
  V_Slerp(&out, &a, &a, 0.3f);
  ExpectNear(out, a, 0.0f);
  const V_t opposite = {-1, 0, 0};
  // Opposite vectors define no single plane to turn in, so the first input comes back unchanged,
  // just as for equal ones.
  V_Slerp(&out, &a, &opposite, 0.5f);
  ExpectNear(out, a, 0.0f);
  V_Slerp(&out, &a, &b, 0.5f);
  ExpectNear(out, {std::sqrt(0.5f), std::sqrt(0.5f), 0});
}

TEST(Vector, SmallHelpersAndKitVector) {
  V_t v;
  V_Set(&v, 1, 2, 3);
  V_Add(&v, &v, 0.5f, -1, 2);
  EXPECT_EQ(V_X(&v), 1.5f);
  EXPECT_EQ(V_Y(&v), 1.0f);
  EXPECT_EQ(V_Z(&v), 5.0f);
  hkVector4 k;
  // The 9s show that the conversion writes all four lanes, setting the fourth to 0.
  k.set(9, 9, 9, 9);
  HavokV_V(k, &v);
  EXPECT_EQ(k(0), 1.5f);
  EXPECT_EQ(k(1), 1.0f);
  EXPECT_EQ(k(2), 5.0f);
  EXPECT_EQ(k(3), 0.0f);
  // A stray fourth lane must not affect the way back.
  k(3) = 7.0f;
  V_t back;
  V_HavokV(&back, k);
  ExpectNear(back, v, 0.0f);
}

TEST(Vector, DistancesAreSymmetric) {
  const V_t a = {1, 2, 3}, b = {4, -2, 3};
  // The difference is (3, -4, 0), so the square is 9 + 16 = 25 and the distance 5.
  EXPECT_EQ(V_DistSq(&a, &b), 25.0f);
  EXPECT_EQ(V_DistSq(&b, &a), 25.0f);
  EXPECT_EQ(V_Dist(&a, &b), 5.0f);
  EXPECT_EQ(V_Dist(&b, &a), 5.0f);
  EXPECT_EQ(V_Dist(&a, &a), 0.0f);
}

TEST(Vector, KitRotationsAreTheConjugatesNormalised) {
  struct Case {
    Q_t q;
    Q_t kit;  // expected
  };
  const Case cases[] = {
      {{0, 0, 2, 2}, {0, 0, -0.70710678f, 0.70710678f}},
      {{1, 2, 3, 4}, {-0.18257419f, -0.36514837f, -0.54772256f, 0.73029674f}},
      {{0, 0, 0, -1}, {0, 0, 0, -1}},
      {{0, 0, 0, 0}, {0, 0, 0, 1}},  // no direction: the identity
      {{NAN, 0, 0, 1}, {0, 0, 0, 1}},
  };
  // For (1, 2, 3, 4) the length is the square root of 30, about 5.477, so x becomes -1 / 5.477 =
  // -0.18257 and w becomes 4 / 5.477 = 0.7303. The zero and NaN inputs must both end as the
  // identity, so neither reaches the physics kit as NaN.
  for (const Case& c : cases) {
    hkQuaternion k;
    HavokQ_Q(k, &c.q);
    EXPECT_NEAR(k(0), c.kit.x, kTol);
    EXPECT_NEAR(k(1), c.kit.y, kTol);
    EXPECT_NEAR(k(2), c.kit.z, kTol);
    EXPECT_NEAR(k(3), c.kit.w, kTol);
    Q_t back;
    Q_HavokQ(&back, k);  // copies without normalising: q normalised again
    EXPECT_NEAR(back.x, -c.kit.x, kTol);
    EXPECT_NEAR(back.w, c.kit.w, kTol);
  }
  const hkQuaternion unnormalised(1, 2, 3, 4);
  Q_t q;
  Q_HavokQ(&q, unnormalised);
  // Only the vector part changes sign; the magnitudes come through as they were.
  EXPECT_EQ(q.x, -1.0f);
  EXPECT_EQ(q.z, -3.0f);
  EXPECT_EQ(q.w, 4.0f);
}

TEST(Vector, CmpTIsStrictlyWithinOnEveryAxis) {
  const V_t a = {1, 2, 3};
  // near is off by 0.005 on two axes, inside the 0.01 tolerance. The other two are off by 0.02 on
  // a single axis, which is enough to fail.
  const V_t near = {1.005f, 1.995f, 3}, offX = {1.02f, 2, 3}, offZ = {1, 2, 2.98f};
  EXPECT_TRUE(V_CmpT(&a, &near, 0.01f));
  EXPECT_FALSE(V_CmpT(&a, &offX, 0.01f));
  EXPECT_FALSE(V_CmpT(&a, &offZ, 0.01f));
  EXPECT_FALSE(V_CmpT(&a, &a, 0.0f)) << "strictly below the tolerance";
}

}  // namespace

}  // namespace maths_test
