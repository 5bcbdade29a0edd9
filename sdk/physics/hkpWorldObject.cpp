/*
 * Gives each world object its identifier, its collidable and its property list. The constructor
 * takes one reference to a non-null shape and the destructor drops it, so the object keeps its
 * shape alive. Properties sit in one vector that is searched from the front, in the order they
 * were added.
 */
#include "sdk/physics/hkpWorldObject.h"

#include "sdk/physics/hkpBullet.h"

namespace {
u32 gNextUid = 1;
}

hkpWorldObject::hkpWorldObject(const hkpShape* shape, u32 filterInfo, hkpCollidableType type) : m_uid(gNextUid++) {
  m_collidable.m_owner = this;
  m_collidable.m_shape = shape;
  m_collidable.m_filterInfo = filterInfo;
  m_collidable.m_type = type;
  if (shape) const_cast<hkpShape*>(shape)->addReference();
}

hkpWorldObject::~hkpWorldObject() {
  delete m_backing;
  if (m_collidable.m_shape) const_cast<hkpShape*>(m_collidable.m_shape)->removeReference();
}

void hkpWorldObject::setShapeReference(const hkpShape* shape) {
  // The new reference comes first: if both pointers name the same shape, releasing first could
  // drop its last reference and destroy it.
  if (shape) const_cast<hkpShape*>(shape)->addReference();
  if (m_collidable.m_shape) const_cast<hkpShape*>(m_collidable.m_shape)->removeReference();
  m_collidable.m_shape = shape;
}

void hkpWorldObject::addProperty(u32 key, hkSimplePropertyValue value) { m_properties.push_back({key, 0, value}); }

hkSimplePropertyValue hkpWorldObject::removeProperty(u32 key) {
  for (auto it = m_properties.begin(); it != m_properties.end(); ++it) {
    if (it->m_key != key) continue;
    const hkSimplePropertyValue value = it->m_value;
    m_properties.erase(it);
    return value;
  }
  return {};
}

hkSimplePropertyValue hkpWorldObject::getProperty(u32 key) const {
  for (const hkSimpleProperty& p : m_properties)
    if (p.m_key == key) return p.m_value;
  // Looks the same as a stored 0; hasProperty tells the two apart.
  return {};
}

bool hkpWorldObject::hasProperty(u32 key) const {
  for (const hkSimpleProperty& p : m_properties)
    if (p.m_key == key) return true;
  return false;
}
