// The pair filter the world asks before two objects may touch and before a
// ray may hit an object, with the ray-cast records and collectors.
#pragma once
#include "sdk/physics/hkpWorldObject.h"

struct hkpWorldRayCastInput {
  hkVector4 m_from;
  hkVector4 m_to;
  bool m_enableShapeCollectionFilter = false;
  u32 m_filterInfo = 0;
};

struct hkpShapeRayCastInput {
  hkVector4 m_from;
  hkVector4 m_to;
  u32 m_filterInfo = 0;
};

// The closest hit of a world ray cast; m_rootCollidable null for none.
struct hkpWorldRayCastOutput {
  hkReal m_hitFraction = 1.0f;
  hkVector4 m_normal{};
  const hkpCollidable* m_rootCollidable = nullptr;
  bool hasHit() const { return m_rootCollidable != nullptr; }
  void reset() { *this = hkpWorldRayCastOutput(); }
};

// What a query of the world is asked with: points farther apart than the
// tolerance are not reported.
struct hkpCollisionInput {
  hkReal m_tolerance = 0.0f;
};

// The object a hit belongs to, and which child of its shape list was hit
// (0 for a shape that is not a list).
struct hkpCdBody {
  const hkpCollidable* m_root;
  u32 m_shapeKey = 0;
  const hkpCollidable* getRootCollidable() const { return m_root; }
};

struct hkpShapeRayCastCollectorOutput {
  hkReal m_hitFraction;
  hkVector4 m_normal;
  u32 m_shapeKey;
};

// Receives the hits of a ray cast nearest first; hits beyond
// m_earlyOutHitFraction are not delivered, and the collector may lower it.
class hkpRayHitCollector {
 public:
  virtual ~hkpRayHitCollector() = default;
  virtual void addRayHit(const hkpCdBody& body, const hkpShapeRayCastCollectorOutput& hit) = 0;
  void reset() { m_earlyOutHitFraction = 1.0f; }
  hkReal m_earlyOutHitFraction = 1.0f;
};

enum hkpUpdateCollisionFilterOnWorldMode {
  HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK = 0,
  HK_UPDATE_FILTER_ON_WORLD_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY = 1,
};
enum hkpUpdateCollectionFilterMode {
  HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS = 0,
  HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS = 1,
};

class hkpCollisionFilter : public hkReferencedObject {
 public:
  // Two objects.
  virtual bool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const = 0;
  // An object against one child (by index) of another's shape collection.
  virtual bool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b, const hkpShape& collection,
                                  u32 childKey) const = 0;
  // A ray against one child of a shape collection.
  virtual bool isCollisionEnabled(const hkpShapeRayCastInput& ray, const hkpShape& collection, u32 childKey) const = 0;
  // A world ray against an object.
  virtual bool isCollisionEnabled(const hkpWorldRayCastInput& ray, const hkpCollidable& b) const = 0;
};
