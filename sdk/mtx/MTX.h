// The console's vector and matrix routines, in plain single precision.
#pragma once
#include "sdk/Types.h"

struct Vec {
  f32 x, y, z;
};
typedef Vec* VecPtr;
typedef f32 Mtx[3][4];
typedef f32 (*MtxPtr)[4];
typedef f32 Mtx44[4][4];
typedef f32 (*Mtx44Ptr)[4];

f32 PSVECDotProduct(const Vec* a, const Vec* b);
f32 PSVECMag(const Vec* v);
void PSVECScale(const Vec* src, Vec* dst, f32 scale);
void PSVECAdd(const Vec* a, const Vec* b, Vec* ab);
void PSVECSubtract(const Vec* a, const Vec* b, Vec* a_b);
// The output may be either input.
void PSVECCrossProduct(const Vec* a, const Vec* b, Vec* axb);
void PSMTX44Identity(Mtx44 m);
void PSMTX44Copy(const Mtx44 src, Mtx44 dst);
// ab = a x b; ab may be either input.
void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab);
// dst may be src.
void PSMTX44Transpose(const Mtx44 src, Mtx44 dst);
// dst = m (src, 1), column vectors; dst may be src.
void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst);
// dst = the upper 3 x 3 of m times src (scale and rotation alone).
void PSMTX44MultVecSR(const Mtx44 m, const Vec* src, Vec* dst);
