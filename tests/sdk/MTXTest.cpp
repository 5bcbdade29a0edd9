#include <gtest/gtest.h>

#include <cstring>

#include "sdk/mtx/MTX.h"

namespace {

void ExpectVec(const Vec& v, f32 x, f32 y, f32 z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST(MTX, VectorRoutines) {
  Vec a{1, 2, 3}, b{4, -5, 6}, out;
  EXPECT_FLOAT_EQ(PSVECDotProduct(&a, &b), 12.0f);
  Vec pyth{3, 4, 0}, zero{0, 0, 0};
  EXPECT_FLOAT_EQ(PSVECMag(&pyth), 5.0f);
  EXPECT_EQ(PSVECMag(&zero), 0.0f);
  PSVECScale(&a, &out, -2);
  ExpectVec(out, -2, -4, -6);
  PSVECAdd(&a, &b, &out);
  ExpectVec(out, 5, -3, 9);
  PSVECSubtract(&a, &b, &out);
  ExpectVec(out, -3, 7, -3);
  PSVECCrossProduct(&a, &b, &out);
  ExpectVec(out, 27, 6, -13);
  EXPECT_FLOAT_EQ(PSVECDotProduct(&out, &a), 0.0f);
}

TEST(MTX, OutputsMayAliasInputs) {
  Vec x{1, 0, 0}, y{0, 1, 0};
  PSVECCrossProduct(&x, &y, &x);
  ExpectVec(x, 0, 0, 1);
  Vec v{1, 2, 3};
  PSVECAdd(&v, &v, &v);
  ExpectVec(v, 2, 4, 6);
}

TEST(MTX, IdentityAndCopy) {
  Mtx44 m, copy;
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = f32(i);
  PSMTX44Copy(m, copy);
  EXPECT_EQ(0, std::memcmp(m, copy, sizeof m));
  PSMTX44Identity(m);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], r == c ? 1.0f : 0.0f);
}

// Row vectors: a point through a then b is the point through a x b, so the
// translation of a is turned by b's rotation before b's translation adds.
TEST(MTX, ConcatPutsTheFirstMatrixFirstAndMayWriteOverAnInput) {
  Mtx44 a, b, ab;
  PSMTX44Identity(a);
  PSMTX44Identity(b);
  a[3][0] = 1;                                          // move x by 1
  b[0][0] = 0, b[0][1] = 1, b[1][0] = -1, b[1][1] = 0;  // x axis onto y
  b[3][2] = 5;
  PSMTX44Concat(a, b, ab);
  EXPECT_EQ(ab[3][0], 0.0f);
  EXPECT_EQ(ab[3][1], 1.0f);
  EXPECT_EQ(ab[3][2], 5.0f);
  EXPECT_EQ(ab[0][1], 1.0f);
  PSMTX44Concat(a, b, a);
  EXPECT_EQ(0, std::memcmp(a, ab, sizeof ab));
  PSMTX44Concat(ab, b, b);
  EXPECT_EQ(b[3][0], -1.0f);
  EXPECT_EQ(b[3][2], 10.0f);
}

}  // namespace
