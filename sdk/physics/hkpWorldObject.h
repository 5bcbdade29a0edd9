// What bodies and phantoms share: the collidable (shape, filter word, owner)
// and the property list the game hangs its own numbers and pointers on.
//
// Every world object has an identifier, given in creation order; the kit
// orders every event it reports by identifiers, never by addresses, so a run
// repeats.
#pragma once
#include <vector>

#include "sdk/physics/hkpShape.h"

class hkpWorld;
class hkpWorldObject;
class btCollisionObject;

enum hkpCollidableType { HK_COLLIDABLE_ENTITY = 0, HK_COLLIDABLE_PHANTOM = 1 };

class hkpCollidable {
 public:
  u32 getCollisionFilterInfo() const { return m_filterInfo; }
  void setCollisionFilterInfo(u32 info) { m_filterInfo = info; }
  const hkpShape* getShape() const { return m_shape; }
  hkpWorldObject* getOwner() const { return m_owner; }
  hkpCollidableType getType() const { return m_type; }

 private:
  friend class hkpWorldObject;
  hkpWorldObject* m_owner = nullptr;
  const hkpShape* m_shape = nullptr;
  u32 m_filterInfo = 0;
  hkpCollidableType m_type = HK_COLLIDABLE_ENTITY;
};

// A property's value: 64 bits read as an integer or a pointer.
struct hkSimplePropertyValue {
  u64 m_data = 0;
  void setInt(u64 v) { m_data = v; }
  void setPtr(void* p) { m_data = u64(reinterpret_cast<uintptr_t>(p)); }
  u64 getInt() const { return m_data; }
  void* getPtr() const { return reinterpret_cast<void*>(uintptr_t(m_data)); }
};

struct hkSimpleProperty {
  u32 m_key;
  u32 m_alignmentPadding;
  hkSimplePropertyValue m_value;
};

class hkpWorldObject : public hkReferencedObject {
 public:
  ~hkpWorldObject() override;

  const hkpCollidable* getCollidable() const { return &m_collidable; }
  hkpCollidable* getCollidableRw() { return &m_collidable; }
  hkpWorld* getWorld() const { return m_world; }
  u32 getUid() const { return m_uid; }

  // Appends; a second property of the same key is the caller's to avoid.
  void addProperty(u32 key, hkSimplePropertyValue value);
  // Removes the first property of the key; its value, or 0 when none.
  hkSimplePropertyValue removeProperty(u32 key);
  // The first property of the key; 0 when none.
  hkSimplePropertyValue getProperty(u32 key) const;
  bool hasProperty(u32 key) const;
  const std::vector<hkSimpleProperty>& getProperties() const { return m_properties; }

  // For the kit's own use.
  btCollisionObject* getBackingObject() const { return m_backing; }
  void setWorld(hkpWorld* world) { m_world = world; }

 protected:
  hkpWorldObject(const hkpShape* shape, u32 filterInfo, hkpCollidableType type);
  // Takes a reference to the new shape, then drops the old one's.
  void setShapeReference(const hkpShape* shape);
  hkpCollidable m_collidable;
  btCollisionObject* m_backing = nullptr;

 private:
  hkpWorld* m_world = nullptr;
  u32 m_uid;
  std::vector<hkSimpleProperty> m_properties;
};
