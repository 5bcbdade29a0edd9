/*
 * Keeps boxes in a Bullet dynamic tree and reports which pairs of handles begin or stop
 * overlapping. Each leaf carries its handle's identifier, which is also the key into m_objects,
 * where an object's tree leaf and current partners are stored. A tree query yields the identifiers
 * a box overlaps now, and comparing them with the stored partners gives the pairs made and lost.
 * Partnership is recorded on both sides, so every change must update both sets.
 */
#include "sdk/physics/hkpBroadPhase.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <algorithm>

#include "sdk/physics/hkpBullet.h"

namespace {

u32 gNextHandleId = 1;

// Sorts the corners on each axis, so x bounds given as 3 and 1 become 1 to 3. The copy of lo is
// needed because setMin overwrites it before hi is compared.
btDbvtVolume Volume(const hkAabb& aabb) {
  btVector3 lo = hkpBullet_V(aabb.m_min), hi = hkpBullet_V(aabb.m_max);
  const btVector3 a = lo;
  lo.setMin(hi);
  hi.setMax(a);
  return btDbvtVolume::FromMM(lo, hi);
}

struct Collect : btDbvt::ICollide {
  std::set<u32>* out;
  u32 self;
  void Process(const btDbvtNode* leaf) override {
    // The leaf's data pointer is the identifier itself, cast to a pointer, and must not be
    // dereferenced. The queried box finds its own leaf too, hence the test against self.
    const u32 id = u32(reinterpret_cast<uintptr_t>(leaf->data));
    if (id != self) out->insert(id);
  }
};

// Pairs are sorted by their smaller identifier, then the larger.
void SortPairs(std::vector<hkpBroadPhaseHandlePair>& pairs, size_t from) {
  // Only entries from index from onward are sorted; whatever the caller's list already held keeps
  // its place.
  std::sort(pairs.begin() + long(from), pairs.end(),
            [](const hkpBroadPhaseHandlePair& x, const hkpBroadPhaseHandlePair& y) {
              return x.m_a->m_id != y.m_a->m_id ? x.m_a->m_id < y.m_a->m_id : x.m_b->m_id < y.m_b->m_id;
            });
}

}  // namespace

hkpBroadPhaseHandle::hkpBroadPhaseHandle() : m_id(gNextHandleId++) {}

hkpBroadPhase::hkpBroadPhase() : m_tree(new btDbvt) {}

hkpBroadPhase::~hkpBroadPhase() { delete m_tree; }

void hkpBroadPhase::query(const Object& o, std::set<u32>& out) const {
  Collect collect;
  collect.out = &out;
  collect.self = o.handle->m_id;
  m_tree->collideTV(m_tree->m_root, o.leaf->volume, collect);
}

void hkpBroadPhase::appendPair(u32 a, u32 b, std::vector<hkpBroadPhaseHandlePair>& out) const {
  if (a > b) std::swap(a, b);
  out.push_back({m_objects.at(a).handle, m_objects.at(b).handle});
}

void hkpBroadPhase::addObject(hkpBroadPhaseHandle* handle, const hkAabb& aabb,
                              std::vector<hkpBroadPhaseHandlePair>& newPairs) {
  if (contains(handle)) {
    std::vector<hkpBroadPhaseHandlePair> lost;
    updateAabbs(&handle, &aabb, 1, newPairs, lost);
    return;
  }
  Object& o = m_objects[handle->m_id];
  o.handle = handle;
  o.leaf = m_tree->insert(Volume(aabb), reinterpret_cast<void*>(uintptr_t(handle->m_id)));
  const size_t first = newPairs.size();
  query(o, o.partners);
  for (u32 other : o.partners) {
    m_objects.at(other).partners.insert(handle->m_id);
    appendPair(handle->m_id, other, newPairs);
  }
  SortPairs(newPairs, first);
}

void hkpBroadPhase::removeObject(hkpBroadPhaseHandle* handle, std::vector<hkpBroadPhaseHandlePair>& delPairs) {
  auto it = m_objects.find(handle->m_id);
  // The pointer is compared as well as the identifier, since a copied handle carries the same m_id
  // without being the one stored.
  if (it == m_objects.end() || it->second.handle != handle) return;
  const size_t first = delPairs.size();
  for (u32 other : it->second.partners) {
    appendPair(handle->m_id, other, delPairs);
    // Erases from the partner's set, not the one being walked, so the loop's iterator stays valid.
    m_objects.at(other).partners.erase(handle->m_id);
  }
  SortPairs(delPairs, first);
  m_tree->remove(it->second.leaf);
  m_objects.erase(it);
}

void hkpBroadPhase::updateAabbs(hkpBroadPhaseHandle* const* handles, const hkAabb* aabbs, int count,
                                std::vector<hkpBroadPhaseHandlePair>& newPairs,
                                std::vector<hkpBroadPhaseHandlePair>& delPairs) {
  const size_t firstNew = newPairs.size(), firstDel = delPairs.size();
  for (int i = 0; i < count; ++i) {
    if (!contains(handles[i])) continue;
    Object& o = m_objects.at(handles[i]->m_id);
    btDbvtVolume v = Volume(aabbs[i]);
    m_tree->update(o.leaf, v);
  }
  // Every box is in place before any pair is judged, so a pair of two moved
  // boxes is judged once, on where both ended.
  for (int i = 0; i < count; ++i) {
    if (!contains(handles[i])) continue;
    const u32 id = handles[i]->m_id;
    Object& o = m_objects.at(id);
    std::set<u32> now;
    query(o, now);
    for (u32 other : now) {
      if (o.partners.count(other)) continue;
      // Recording the pair on the partner now keeps it from being reported twice: if the partner
      // is also in this batch, its own turn finds the pair already known.
      m_objects.at(other).partners.insert(id);
      appendPair(id, other, newPairs);
    }
    for (auto p = o.partners.begin(); p != o.partners.end();) {
      if (now.count(*p)) {
        ++p;
        continue;
      }
      // A lost pair is likewise removed from both sides at once, so the partner's turn does not
      // report it again.
      m_objects.at(*p).partners.erase(id);
      appendPair(id, *p, delPairs);
      p = o.partners.erase(p);
    }
    o.partners.insert(now.begin(), now.end());
  }
  SortPairs(newPairs, firstNew);
  SortPairs(delPairs, firstDel);
}

bool hkpBroadPhase::contains(const hkpBroadPhaseHandle* handle) const {
  auto it = m_objects.find(handle->m_id);
  return it != m_objects.end() && it->second.handle == handle;
}

void hkpBroadPhase::getOverlaps(const hkpBroadPhaseHandle* handle, std::vector<hkpBroadPhaseHandle*>& out) const {
  auto it = m_objects.find(handle->m_id);
  if (it == m_objects.end()) return;
  for (u32 other : it->second.partners) out.push_back(m_objects.at(other).handle);
}
