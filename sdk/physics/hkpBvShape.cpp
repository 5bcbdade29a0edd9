/*
 * Pairs a bounding volume with a child shape and lends out the volume's backing shape as its own.
 * Both shapes are referenced for the lifetime of this one, which keeps the borrowed backing valid.
 */
#include "sdk/physics/hkpBvShape.h"

#include "sdk/physics/hkpBullet.h"

hkpBvShape::hkpBvShape(const hkpShape* boundingVolume, const hkpShape* child)
    : hkpShape(HK_SHAPE_BV), m_boundingVolume(boundingVolume), m_child(child) {
  if (m_boundingVolume) const_cast<hkpShape*>(m_boundingVolume)->addReference();
  if (m_child) const_cast<hkpShape*>(m_child)->addReference();
  // Borrowed: the bounding volume owns its backing shape.
  m_backing = m_boundingVolume ? m_boundingVolume->getBackingShape() : nullptr;
}

hkpBvShape::~hkpBvShape() {
  // Cleared before the reference to its owner is released.
  m_backing = nullptr;
  if (m_child) const_cast<hkpShape*>(m_child)->removeReference();
  if (m_boundingVolume) const_cast<hkpShape*>(m_boundingVolume)->removeReference();
}

hkpPhantomCallbackShape* hkpBvShape::getPhantomCallbackShape() const {
  // The type tag is what justifies the downcast below.
  if (!m_child || m_child->getType() != HK_SHAPE_PHANTOM_CALLBACK) return nullptr;
  return static_cast<hkpPhantomCallbackShape*>(const_cast<hkpShape*>(m_child));
}

bool hkpBvShape_IsVolume(const hkpWorldObject* object) {
  const hkpShape* shape = object ? object->getCollidable()->getShape() : nullptr;
  return shape && shape->getType() == HK_SHAPE_BV;
}
