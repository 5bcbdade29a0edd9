// Closest points between a query object and what it touches. A query hands
// its collector one point per touched object, within the query's tolerance,
// in the order of the objects' identifiers, before the query returns.
#pragma once
#include <cfloat>
#include <vector>

#include "sdk/physics/hkpCollisionFilter.h"

// A point on B's surface, B's normal pointing towards A, and their distance
// (negative while they overlap).
struct hkContactPoint {
  hkVector4 m_position;
  hkVector4 m_separatingNormal;  // w: the distance
  const hkVector4& getPosition() const { return m_position; }
  const hkVector4& getNormal() const { return m_separatingNormal; }
  hkReal getDistance() const { return m_separatingNormal(3); }
};

// A is the query's own object, B the object touched.
struct hkpCdPoint {
  hkContactPoint m_contact;
  const hkpCdBody& m_cdBodyA;
  const hkpCdBody& m_cdBodyB;
};

class hkpCdPointCollector {
 public:
  virtual ~hkpCdPointCollector() = default;
  virtual void addCdPoint(const hkpCdPoint& point) = 0;
  // Points farther than m_earlyOutDistance are not delivered; a collector
  // may lower it as points arrive.
  virtual void reset() { m_earlyOutDistance = FLT_MAX; }
  hkReal m_earlyOutDistance = FLT_MAX;
};

// A point kept after its query returned: the two objects by their root
// collidables and shape keys instead of the query's transient bodies.
struct hkpRootCdPoint {
  hkContactPoint m_contact;
  const hkpCollidable* m_rootCollidableA;
  u32 m_shapeKeyA;
  const hkpCollidable* m_rootCollidableB;
  u32 m_shapeKeyB;
};

inline hkpRootCdPoint hkpRootCdPoint_From(const hkpCdPoint& p) {
  return {p.m_contact, p.m_cdBodyA.getRootCollidable(), p.m_cdBodyA.m_shapeKey, p.m_cdBodyB.getRootCollidable(),
          p.m_cdBodyB.m_shapeKey};
}

// Keeps the nearest point it is handed (the first of equals) and lowers the
// early-out distance to it.
class hkpClosestCdPointCollector : public hkpCdPointCollector {
 public:
  void addCdPoint(const hkpCdPoint& point) override {
    if (m_hasHit && point.m_contact.getDistance() >= m_hit.m_contact.getDistance()) return;
    m_hit = hkpRootCdPoint_From(point);
    m_hasHit = true;
    m_earlyOutDistance = point.m_contact.getDistance();
  }
  void reset() override {
    hkpCdPointCollector::reset();
    m_hasHit = false;
  }
  bool hasHit() const { return m_hasHit; }
  const hkpRootCdPoint& getHit() const { return m_hit; }
  const hkContactPoint& getHitContact() const { return m_hit.m_contact; }

 private:
  bool m_hasHit = false;
  hkpRootCdPoint m_hit{};
};

// Keeps every point in the order handed over.
class hkpAllCdPointCollector : public hkpCdPointCollector {
 public:
  void addCdPoint(const hkpCdPoint& point) override { m_hits.push_back(hkpRootCdPoint_From(point)); }
  void reset() override {
    hkpCdPointCollector::reset();
    m_hits.clear();
  }
  const std::vector<hkpRootCdPoint>& getHits() const { return m_hits; }
  int getNumHits() const { return int(m_hits.size()); }
  bool hasHit() const { return !m_hits.empty(); }

 private:
  std::vector<hkpRootCdPoint> m_hits;
};

// A shape phantom's sweep from where it is set to m_to. A point is a hit once
// the distance falls to -m_maxExtraPenetration; the start collector hears of
// everything within m_startPointTolerance of the starting pose, penetrations
// as negative distances.
struct hkpLinearCastInput {
  hkVector4 m_to{};
  hkReal m_maxExtraPenetration = 0.01f;
  hkReal m_startPointTolerance = 0.01f;
};
