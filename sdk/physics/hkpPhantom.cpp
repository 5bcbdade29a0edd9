#include "sdk/physics/hkpPhantom.h"

#include "sdk/physics/hkpBullet.h"
#include "sdk/physics/hkpWorld.h"

namespace {

btCollisionObject* PhantomObject(hkpWorldObject* owner, btCollisionShape* shape) {
  auto* o = new btCollisionObject;
  o->setCollisionShape(shape);
  o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  o->setUserPointer(owner);
  return o;
}

}  // namespace

hkpPhantom::hkpPhantom(const hkpShape* shape, u32 filterInfo)
    : hkpWorldObject(shape, filterInfo, HK_COLLIDABLE_PHANTOM) {
  if (!shape) m_ownShape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
  m_backing = PhantomObject(this, shape ? shape->getBackingShape() : m_ownShape);
}

hkpPhantom::~hkpPhantom() {
  delete m_backing;
  m_backing = nullptr;
  delete m_ownShape;
}

hkpAabbPhantom::hkpAabbPhantom(const hkAabb& aabb, u32 filterInfo) : hkpPhantom(nullptr, filterInfo) { setAabb(aabb); }

void hkpAabbPhantom::setAabb(const hkAabb& aabb) {
  m_aabb = aabb;
  const btVector3 lo = hkpBullet_V(aabb.m_min), hi = hkpBullet_V(aabb.m_max);
  // A unit box scaled to the extents: the box shape itself stays shared.
  const btVector3 size = (hi - lo).absolute();
  m_ownShape->setLocalScaling(
      btVector3(size.x() > 0 ? size.x() : 1e-4f, size.y() > 0 ? size.y() : 1e-4f, size.z() > 0 ? size.z() : 1e-4f));
  m_backing->setWorldTransform(btTransform(btQuaternion::getIdentity(), (lo + hi) * btScalar(0.5)));
  if (getWorld()) getWorld()->updatePhantom(this);
}

hkpSimpleShapePhantom::hkpSimpleShapePhantom(const hkpShape* shape, const hkVector4& position,
                                             const hkQuaternion& rotation, u32 filterInfo)
    : hkpPhantom(shape, filterInfo) {
  setTransform(position, rotation);
}

void hkpSimpleShapePhantom::setTransform(const hkVector4& position, const hkQuaternion& rotation) {
  btQuaternion q = hkpBullet_Q(rotation);
  q = q.length2() < SIMD_EPSILON ? btQuaternion::getIdentity() : q.normalized();
  m_backing->setWorldTransform(btTransform(q, hkpBullet_V(position)));
  if (getWorld()) getWorld()->updatePhantom(this);
}

hkVector4 hkpSimpleShapePhantom::getPosition() const {
  return hkpBullet_Hk(m_backing->getWorldTransform().getOrigin());
}
