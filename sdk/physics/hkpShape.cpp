#include "sdk/physics/hkpShape.h"

#include "sdk/physics/hkpBullet.h"

hkpShape::~hkpShape() { delete m_backing; }

hkpSphereShape::hkpSphereShape(hkReal radius) : hkpShape(HK_SHAPE_SPHERE), m_radius(radius) {
  m_backing = new btSphereShape(radius);
}

hkReal hkpShape_RoundRadius(const hkpShape* shape) {
  if (!shape) return 0;
  if (shape->getType() == HK_SHAPE_SPHERE) return static_cast<const hkpSphereShape*>(shape)->getRadius();
  if (shape->getType() == HK_SHAPE_CAPSULE) return static_cast<const hkpCapsuleShape*>(shape)->getRadius();
  return 0;
}

hkpBoxShape::hkpBoxShape(const hkVector4& halfExtents, hkReal radius)
    : hkpShape(HK_SHAPE_BOX), m_halfExtents(halfExtents) {
  // The kit's box grows by its radius; Bullet's margin lies inside the
  // extents, so the extents are widened to keep the same outer surface.
  auto* box = new btBoxShape(btVector3(halfExtents(0) + radius, halfExtents(1) + radius, halfExtents(2) + radius));
  box->setMargin(radius);
  m_backing = box;
}

hkpCapsuleShape::hkpCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal radius)
    : hkpShape(HK_SHAPE_CAPSULE), m_radius(radius) {
  // Bullet's capsule lies along y at its origin: the segment is placed by a
  // compound child transform when it is anywhere else.
  const btVector3 a = hkpBullet_V(vertexA), b = hkpBullet_V(vertexB);
  const btVector3 axis = b - a;
  const btScalar length = axis.length();
  auto* capsule = new btCapsuleShape(radius, length);
  const btVector3 mid = (a + b) * btScalar(0.5);
  btQuaternion turn = btQuaternion::getIdentity();
  if (length > SIMD_EPSILON) turn = shortestArcQuat(btVector3(0, 1, 0), axis / length);
  if (mid.fuzzyZero() && turn == btQuaternion::getIdentity()) {
    m_backing = capsule;
    return;
  }
  auto* compound = new hkpBulletOwningCompound;
  compound->addOwnedChild(btTransform(turn, mid), capsule);
  m_backing = compound;
}

hkpConvexVerticesShape::hkpConvexVerticesShape(const hkVector4* vertices, int count, hkReal radius)
    : hkpShape(HK_SHAPE_CONVEX_VERTICES), m_numVertices(count) {
  auto* hull = new btConvexHullShape;
  for (int i = 0; i < count; ++i) hull->addPoint(hkpBullet_V(vertices[i]), false);
  hull->recalcLocalAabb();
  hull->setMargin(radius);
  m_backing = hull;
}

hkpListShape::hkpListShape(const hkpShape* const* children, int count)
    : hkpShape(HK_SHAPE_LIST), m_children(new const hkpShape*[count > 0 ? count : 1]), m_count(count > 0 ? count : 0) {
  auto* compound = new btCompoundShape(false, m_count);
  for (int i = 0; i < m_count; ++i) {
    m_children[i] = children[i];
    const_cast<hkpShape*>(children[i])->addReference();
    compound->addChildShape(btTransform::getIdentity(), children[i]->getBackingShape());
  }
  m_backing = compound;
}

hkpListShape::~hkpListShape() {
  // The compound goes first: it must not outlive the children it points at.
  delete m_backing;
  m_backing = nullptr;
  for (int i = 0; i < m_count; ++i) const_cast<hkpShape*>(m_children[i])->removeReference();
  delete[] m_children;
}
