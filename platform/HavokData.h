// The baked collision-shape block: a header, then hull records one after
// another. Everything is read in place through the be_ field types.
#pragma once
#include "core/BigEndian.h"

struct HavokDataHeader {
  be_u32 unused0;
  be_f32 offset[3];
  be_f32 rotation[9];  // three rows of three
  be_u32 numHulls;
  be_u32 unused1[2];
};
static_assert(sizeof(HavokDataHeader) == 64);

// Follows the record's kind word; the groups and planes follow it.
struct HavokDataHullHeader {
  be_u32 numFourVerts;  // groups of four vertices: four x, four y, four z
  be_u32 numVerts;
  be_u32 numPlanes;
  be_f32 aabbMin[4];
  be_f32 aabbMax[4];
};
static_assert(sizeof(HavokDataHullHeader) == 44);

struct HavokDataFourVert {
  be_f32 x[4], y[4], z[4];
};
static_assert(sizeof(HavokDataFourVert) == 48);

struct HavokDataPlane {
  be_f32 normal[3];
  be_f32 distance;
};
static_assert(sizeof(HavokDataPlane) == 16);

enum { HAVOK_DATA_KIND_STOP = 1, HAVOK_DATA_KIND_SIZE = 4 };

inline const HavokDataHeader* HavokData_GetHeader(const void* block) {
  return static_cast<const HavokDataHeader*>(block);
}
// The first record, at its kind word.
inline const u8* HavokData_GetFirstMesh(const void* block) {
  return static_cast<const u8*>(block) + sizeof(HavokDataHeader);
}
// The bytes of a hull's groups and planes after its header.
inline u64 HavokDataHull_BodySize(const HavokDataHullHeader* hull) {
  return u64(hull->numFourVerts.get()) * sizeof(HavokDataFourVert) +
         u64(hull->numPlanes.get()) * sizeof(HavokDataPlane);
}
// The record after this hull's, at its kind word.
inline const u8* HavokData_GetNextMesh(const HavokDataHullHeader* hull) {
  return reinterpret_cast<const u8*>(hull) + sizeof(HavokDataHullHeader) + HavokDataHull_BodySize(hull);
}
inline const HavokDataFourVert* HavokDataHull_GetFourVert(const HavokDataHullHeader* hull, int i) {
  return reinterpret_cast<const HavokDataFourVert*>(reinterpret_cast<const u8*>(hull) + sizeof(HavokDataHullHeader)) +
         i;
}
inline const HavokDataPlane* HavokDataHull_GetPlane(const HavokDataHullHeader* hull, int i) {
  return reinterpret_cast<const HavokDataPlane*>(reinterpret_cast<const u8*>(HavokDataHull_GetFourVert(hull, 0)) +
                                                 u64(hull->numFourVerts.get()) * sizeof(HavokDataFourVert)) +
         i;
}
