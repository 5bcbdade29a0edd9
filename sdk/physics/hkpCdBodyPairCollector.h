// Pairs of bodies found by a penetration query: the query's own body first,
// the body it penetrates second, handed over before the query returns in
// the order of the other object's identifier.
#pragma once
#include "sdk/physics/hkpCollisionFilter.h"

class hkpCdBodyPairCollector {
 public:
  virtual ~hkpCdBodyPairCollector() = default;
  virtual void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) = 0;
  // A collector that has seen enough sets m_earlyOut; no pair follows.
  virtual void reset() { m_earlyOut = false; }
  bool getEarlyOut() const { return m_earlyOut; }
  bool m_earlyOut = false;
};
