// Marks its entity as a path: the curve of positions baked into its placed
// instance (in the entity's local space) with links to the paths before and
// after it. Movement code asks it for the nearest point on it or its linked
// paths, positions and tangents along it, and whether a position can grab
// one of its ends marked as a ledge. Messages switch it on and off.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct AnimTrack;

enum : u16 { SPLINEPATH_ACTIVE = 0x1 };

struct SplinePathParams {
  be_u32 activeAtStart;
  be_u32 onMessage;
  be_u32 offMessage;
  be_Ptr32<ComponentListHeader> previousPaths;  // container identifiers
  be_Ptr32<ComponentListHeader> nextPaths;
  be_u32 ledgeAtStart;  // the first key is a grab point
  be_u32 ledgeAtEnd;    // the last key is a grab point
};
static_assert(sizeof(SplinePathParams) == 28);
static_assert(offsetof(SplinePathParams, previousPaths) == 12 && offsetof(SplinePathParams, ledgeAtEnd) == 24);

extern ComponentStructDescEntry aSplinePathComponentStructDesc[7];

class SplinePathComponent : public ComponentOf<SplinePathComponent, SplinePathParams> {
 public:
  COMPONENT_TYPE(0xDE01EBFE, 0, aSplinePathComponentStructDesc)  // "splinepath"

  SplinePathComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Every query below answers "not found" (null, time 0, outputs untouched)
  // for a path without a curve whose closest points can be found.

  // World position at path time t; the cursor is a copy.
  void GetPosVec(float t, V_t* out, u16 cursor);
  // The path time closest to *pos (the first key's when the closest point
  // lies outside the path); *pos becomes the world position there.
  float GetSplinePosition(V_t* pos, u16& cursor);
  // The unit tangent at t, in the path's local space.
  void GetSplineTangent(V_t* out, float t, u16& cursor);
  // Squared distance from pos to the chords of the path's keys.
  float GetDistanceToSpline(const V_t& pos);
  // The start as a grab point when it is a ledge within 1 unit across, else
  // the end.
  void GetLedgePosition(const V_t& pos, V_t& outPos, V_t& outDir, float);
  // This path (unless skipOwn) or an active linked one whose ledge end lies
  // within range of pos; null when pos is level with this path or none does.
  SplinePathComponent* TestLedgeGrab(const V_t& pos, V_t& outPos, V_t& outDir, float range, int skipOwn);
  // The path, this or an active linked one, nearest below pos, or null.
  SplinePathComponent* FindNearestSpline(const V_t* pos, u16& cursor, float* t, V_t* outPos);
  // A debug aid: each listed path (a list of container identifiers) as a
  // line strip of 16 points, purple when on and red when off.
  void PrintConnections(ComponentListHeader* list);

  bool IsActive() const { return (flags_ & SPLINEPATH_ACTIVE) != 0; }
  const AnimTrack* GetTrack() const { return track_; }

 private:
  bool Usable() const;
  float First() const;
  float Last() const;
  V_t ToLocal(const V_t& pos) const;
  V_t WorldAt(float t, u16* cursor) const;
  V_t TangentAt(float t) const;
  // The closest path time to a world position over all keys: the first
  // key's when the closest point lies outside the path.
  float ClosestTime(const V_t& pos, float* distSq, u16* cursor, bool* found) const;
  bool GrabEnd(const V_t& pos, float rangeSq, V_t& outPos, V_t& outDir) const;

  const AnimTrack* track_ = nullptr;
  u16 flags_ = 0;
};
