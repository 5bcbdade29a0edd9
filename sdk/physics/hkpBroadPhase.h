// A broad phase used on its own: callers put boxes in under handles of their
// own and learn which pairs of handles start and stop overlapping. Boxes that
// touch overlap. Every list of pairs it returns is ordered by the handles'
// identifiers (the smaller first in each pair), so callers report events in
// the same order on every run.
#pragma once
#include <map>
#include <set>
#include <vector>

#include "sdk/physics/hkBase.h"

class btDbvt;
struct btDbvtNode;

// The identifier is given at construction, in creation order.
class hkpBroadPhaseHandle {
 public:
  hkpBroadPhaseHandle();
  u32 m_id;
};

struct hkpBroadPhaseHandlePair {
  hkpBroadPhaseHandle* m_a;
  hkpBroadPhaseHandle* m_b;
};

class hkpBroadPhase : public hkReferencedObject {
 public:
  hkpBroadPhase();
  ~hkpBroadPhase() override;

  // Appends the pairs the new box makes. A handle already in is moved instead.
  void addObject(hkpBroadPhaseHandle* handle, const hkAabb& aabb, std::vector<hkpBroadPhaseHandlePair>& newPairs);
  // Appends the pairs the handle had; a handle not in changes nothing.
  void removeObject(hkpBroadPhaseHandle* handle, std::vector<hkpBroadPhaseHandlePair>& delPairs);
  // Moves count handles (those not in are skipped) to their boxes, then
  // appends the pairs made and the pairs lost.
  void updateAabbs(hkpBroadPhaseHandle* const* handles, const hkAabb* aabbs, int count,
                   std::vector<hkpBroadPhaseHandlePair>& newPairs, std::vector<hkpBroadPhaseHandlePair>& delPairs);
  bool contains(const hkpBroadPhaseHandle* handle) const;
  int getNumObjects() const { return int(m_objects.size()); }
  // The handles overlapping the handle's box, by identifier.
  void getOverlaps(const hkpBroadPhaseHandle* handle, std::vector<hkpBroadPhaseHandle*>& out) const;

 private:
  struct Object {
    hkpBroadPhaseHandle* handle;
    btDbvtNode* leaf;
    std::set<u32> partners;
  };
  void query(const Object& o, std::set<u32>& out) const;
  void appendPair(u32 a, u32 b, std::vector<hkpBroadPhaseHandlePair>& out) const;

  btDbvt* m_tree;
  std::map<u32, Object> m_objects;
};
