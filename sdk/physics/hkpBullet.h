// Inside the kit only: Bullet's headers, the conversions between the kit's
// types and Bullet's, and small helpers. Game code never includes this.
#pragma once
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "sdk/physics/hkBase.h"

// The kit's values are single precision end to end; a double-precision
// Bullet would change every result the game sees.
static_assert(sizeof(btScalar) == 4, "the physics kit needs single-precision Bullet");

inline btVector3 hkpBullet_V(const hkVector4& v) { return btVector3(v(0), v(1), v(2)); }
inline hkVector4 hkpBullet_Hk(const btVector3& v) {
  hkVector4 out;
  out.set(v.x(), v.y(), v.z(), 0.0f);
  return out;
}
inline btQuaternion hkpBullet_Q(const hkQuaternion& q) { return btQuaternion(q(0), q(1), q(2), q(3)); }
inline hkQuaternion hkpBullet_HkQ(const btQuaternion& q) { return hkQuaternion(q.x(), q.y(), q.z(), q.w()); }

// A compound that deletes the child shapes it was handed.
class hkpBulletOwningCompound : public btCompoundShape {
 public:
  hkpBulletOwningCompound() : btCompoundShape(false, 1) {}
  void addOwnedChild(const btTransform& at, btCollisionShape* child) {
    owned_.emplace_back(child);
    addChildShape(at, child);
  }

 private:
  std::vector<std::unique_ptr<btCollisionShape>> owned_;
};
