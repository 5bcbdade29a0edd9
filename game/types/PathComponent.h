// A placed spline curve that can be asked about: positions, derivatives and
// normals at a time, the time closest to a point, a sphere against the curve
// and whether a time lies past either end. The curve is the track of the
// container's placed instance, in the container's local space: points go in
// through the inverse world matrix, positions come out through the world
// matrix and directions through its rotation.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "game/PathMgr.h"

struct PathParams {
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 type;
  be_f32 collisionRadius;
};
static_assert(sizeof(PathParams) == 20);
static_assert(offsetof(PathParams, collisionRadius) == 16);

struct PathRecord {
  be_u32 flags;  // only the active bit
};
static_assert(sizeof(PathRecord) == 4);

extern ComponentStructDescEntry aPathComponentStructDesc[5];

class PathComponent : public ComponentOf<PathComponent, PathParams, PathISectInterface> {
 public:
  COMPONENT_TYPE(0x0B548B0F, 0, aPathComponentStructDesc)  // "path"

  PathComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override;
  void Message(int msg) override;
  int Render(int) override { return 0; }
  u32 PersistenceSize() override { return sizeof(PathRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  int GetPathType() override { return int(mParams.type.get()); }
  // 0 when the path is off or the sphere of "collision_radius" around p
  // misses the box (outputs untouched); else whether the curve's chords pass
  // through it, with the time, the squared distance and the times of the
  // keys either side.
  int TestPoint(const V_t* p, float* a, float* b, float* c, float* d) override;

  // Every query below leaves its output alone on a path without a track.
  void GetPosVec(float t, V_t* out, u16 cursor);
  // Normalised unless zero; a null cursor searches from the start.
  void GetPathTangent(V_t* out, float t, u16* cursor);
  void Calc(float* t, u16* cursor, V_t* out);
  void CalcD(float t, u16* cursor, V_t* out);
  void CalcD2(float t, u16* cursor, V_t* out);
  void CalcN(float t, u16* cursor, V_t* out);
  // The closest time and squared distance over the whole curve; 0 when the
  // closest point lies at either end.
  int FindClosestPoint(const V_t* p, float* a, float* b);
  float GetPosTime(const V_t* p);
  // 1 at or after the last key's time, -1 at or before the first's, else 0.
  int RangeCheck(float t);
  PathISectInterface* GetNextPath() { return (flags_ & PATHISECT_NEXT_VALID) ? next_ : nullptr; }
  PathISectInterface* GetPrevPath() { return (flags_ & PATHISECT_PREV_VALID) ? prev_ : nullptr; }

  bool IsActive() const { return (flags_ & PATHISECT_ACTIVE) != 0; }
  const AABB& GetBox() const { return box_; }

 private:
  V_t ToLocal(const V_t* p) const;
  // The track's three floats at t through fn, turned by the world rotation.
  void WorldDir(float (*fn)(const AnimTrack*, u16*, float, float*), float t, u16* cursor, V_t* out);
};
