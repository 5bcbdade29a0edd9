// Rotation quaternions stored x, y, z, w (vector part first).
#pragma once
#include "core/VecTypes.h"

// The quaternion of a matrix's rotation part (rows 0-2).
void Q_Mtx(Q_t* q, const Mtx_t* m);
// Hamilton product a * b; out may be a or b.
void Q_MulQ(Q_t* out, const Q_t* a, const Q_t* b);
// The vector part of q (v, 0) q*; out may be v.
void Q_RotateV(const Q_t* q, const V_t* v, V_t* out);
// Negates q when it lies on the far side of reference, so that a following
// Q_Slerp goes the short way round.
void Q_MakeClosest(Q_t* q, const Q_t* reference);
// Spherical interpolation without sign correction; out may be a or b.
void Q_Slerp(Q_t* out, const Q_t* a, const Q_t* b, float t);
