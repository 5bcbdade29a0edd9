// The kit's collision shapes. A shape is reference counted; bodies and
// phantoms take their own reference to the shape they are made with.
#pragma once
#include "sdk/physics/hkBase.h"

class btCollisionShape;

enum hkpShapeType {
  HK_SHAPE_SPHERE = 1,
  HK_SHAPE_BOX,
  HK_SHAPE_CAPSULE,
  HK_SHAPE_CONVEX_VERTICES,
  HK_SHAPE_LIST,
  HK_SHAPE_BV = 28,
  HK_SHAPE_PHANTOM_CALLBACK = 29,
};

class hkpShape : public hkReferencedObject {
 public:
  ~hkpShape() override;
  hkpShapeType getType() const { return m_type; }
  // The backing shape; for the kit's own use.
  btCollisionShape* getBackingShape() const { return m_backing; }
  // A word of the game's own; the kit never reads it.
  u64 getUserData() const { return m_userData; }
  void setUserData(u64 data) { m_userData = data; }

 protected:
  hkpShapeType m_type;
  btCollisionShape* m_backing = nullptr;
  u64 m_userData = 0;
  explicit hkpShape(hkpShapeType type) : m_type(type) {}
};

class hkpSphereShape : public hkpShape {
 public:
  explicit hkpSphereShape(hkReal radius);
  hkReal getRadius() const { return m_radius; }

 private:
  hkReal m_radius;
};

class hkpBoxShape : public hkpShape {
 public:
  // halfExtents' w is not read; radius is the convex radius around the box.
  explicit hkpBoxShape(const hkVector4& halfExtents, hkReal radius = 0.05f);
  const hkVector4& getHalfExtents() const { return m_halfExtents; }

 private:
  hkVector4 m_halfExtents;
};

// A segment from vertexA to vertexB swept by the radius.
class hkpCapsuleShape : public hkpShape {
 public:
  hkpCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal radius);
  hkReal getRadius() const { return m_radius; }

 private:
  hkReal m_radius;
};

// The hull of a point set, with its convex radius.
class hkpConvexVerticesShape : public hkpShape {
 public:
  hkpConvexVerticesShape(const hkVector4* vertices, int count, hkReal radius);
  int getNumVertices() const { return m_numVertices; }

 private:
  int m_numVertices;
};

// The radius of a round shape (a sphere's, a capsule's): a body of it can be
// swept as a sphere of that radius along its path. 0 for any other shape, or
// none.
hkReal hkpShape_RoundRadius(const hkpShape* shape);

// Children placed at the parent's origin; the list keeps a reference to each.
class hkpListShape : public hkpShape {
 public:
  hkpListShape(const hkpShape* const* children, int count);
  ~hkpListShape() override;
  int getNumChildShapes() const { return m_count; }
  const hkpShape* getChildShape(int i) const { return i >= 0 && i < m_count ? m_children[i] : nullptr; }

 private:
  const hkpShape** m_children;
  int m_count;
};
