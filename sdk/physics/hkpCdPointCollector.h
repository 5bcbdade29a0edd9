// Closest points between a query object and what it touches. A query hands
// its collector one point per touched object, within the query's tolerance,
// in the order of the objects' identifiers, before the query returns.
#pragma once
#include <cfloat>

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
