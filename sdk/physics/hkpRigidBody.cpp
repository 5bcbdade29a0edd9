#include "sdk/physics/hkpRigidBody.h"

#include <algorithm>
#include <cmath>

#include "sdk/physics/hkpBullet.h"
#include "sdk/physics/hkpWorld.h"

namespace {

// The kit's damping d slows a body as e^(-d t); Bullet's b as (1 - b)^t.
btScalar BulletDamping(hkReal d) { return d <= 0.0f ? 0.0f : btScalar(1.0 - std::exp(-double(d))); }
hkReal KitDamping(btScalar b) { return b <= 0.0f ? 0.0f : hkReal(-std::log(1.0 - double(b))); }

bool IsDynamic(hkpMotion::MotionType t) {
  return t != hkpMotion::MOTION_FIXED && t != hkpMotion::MOTION_KEYFRAMED && t != hkpMotion::MOTION_INVALID;
}

// The sphere a fast body is swept as along its step. A sphere's or a
// capsule's own radius: a smaller one passes by an edge the body clips, which
// then meets it only where a step happens to end, overlapping it by then and
// judged on another normal. Other shapes keep a sphere well inside them.
btScalar SweptRadius(const hkpShape* shape, btScalar bounding) {
  const hkReal round = hkpShape_RoundRadius(shape);
  return round > 0 ? round : bounding * 0.5f;
}

}  // namespace

void hkMatrix3::setDiagonal(hkReal x, hkReal y, hkReal z) {
  m_col[0].set(x, 0, 0);
  m_col[1].set(0, y, 0);
  m_col[2].set(0, 0, z);
}

hkpRigidBodyCinfo::hkpRigidBodyCinfo()
    : m_collisionFilterInfo(0),
      m_shape(nullptr),
      m_mass(1.0f),
      m_linearDamping(0.0f),
      m_angularDamping(0.05f),
      m_friction(0.5f),
      m_restitution(0.4f),
      m_maxLinearVelocity(200.0f),
      m_maxAngularVelocity(200.0f),
      m_motionType(hkpMotion::MOTION_DYNAMIC),
      m_gravityFactor(1.0f),
      m_qualityType(HK_COLLIDABLE_QUALITY_INVALID),
      m_deactivatorType(hkpRigidBodyDeactivator::DEACTIVATOR_SPATIAL),
      m_solverDeactivation(SOLVER_DEACTIVATION_LOW) {
  m_position.set(0, 0, 0);
  m_linearVelocity.set(0, 0, 0);
  m_angularVelocity.set(0, 0, 0);
  m_centerOfMass.set(0, 0, 0);
  m_inertiaTensor.setIdentity();
}

hkpRigidBody::hkpRigidBody(const hkpRigidBodyCinfo& info)
    : hkpWorldObject(info.m_shape, info.m_collisionFilterInfo, HK_COLLIDABLE_ENTITY),
      m_motionType(info.m_motionType),
      m_mass(info.m_mass),
      m_gravityFactor(info.m_gravityFactor),
      m_qualityType(info.m_qualityType),
      m_neverDeactivate(info.m_deactivatorType == hkpRigidBodyDeactivator::DEACTIVATOR_NEVER),
      m_centerOfMass(info.m_centerOfMass) {
  m_inertia.set(info.m_inertiaTensor.m_col[0](0), info.m_inertiaTensor.m_col[1](1), info.m_inertiaTensor.m_col[2](2));
  m_centerOfMass(3) = 0.0f;
  btCollisionShape* shape = info.m_shape ? info.m_shape->getBackingShape() : nullptr;
  const btVector3 com = hkpBullet_V(m_centerOfMass);
  if (shape && !com.fuzzyZero()) {
    // Bullet's body frame sits at the centre of mass: the shape is moved back
    // by the offset inside a compound of its own.
    auto* offset = new btCompoundShape(false, 1);
    offset->addChildShape(btTransform(btQuaternion::getIdentity(), -com), shape);
    m_offsetShape = offset;
    shape = offset;
  }
  if (!shape) {
    // A body without a shape still moves; it touches nothing.
    m_offsetShape = new btEmptyShape;
    shape = m_offsetShape;
  }
  btRigidBody::btRigidBodyConstructionInfo ci(0.0f, nullptr, shape, btVector3(0, 0, 0));
  ci.m_friction = info.m_friction;
  ci.m_restitution = info.m_restitution;
  ci.m_linearDamping = BulletDamping(info.m_linearDamping);
  ci.m_angularDamping = BulletDamping(info.m_angularDamping);
  auto* body = new btRigidBody(ci);
  body->setUserPointer(this);
  m_backing = body;
  btQuaternion q = hkpBullet_Q(info.m_rotation);
  if (q.length2() < SIMD_EPSILON) q = btQuaternion::getIdentity();
  body->setWorldTransform(btTransform(q.normalized(), hkpBullet_V(info.m_position) + quatRotate(q.normalized(), com)));
  body->setInterpolationWorldTransform(body->getWorldTransform());
  applyMassAndMotion();
  body->setLinearVelocity(hkpBullet_V(info.m_linearVelocity));
  body->setAngularVelocity(hkpBullet_V(info.m_angularVelocity));
  body->setInterpolationLinearVelocity(body->getLinearVelocity());
  body->setInterpolationAngularVelocity(body->getAngularVelocity());
  if (m_qualityType == HK_COLLIDABLE_QUALITY_BULLET) {
    // Swept every step: a move of more than a fifth of the body's size is
    // checked along its path.
    btVector3 centre;
    btScalar radius = 0;
    shape->getBoundingSphere(centre, radius);
    body->setCcdMotionThreshold(radius * 0.2f);
    body->setCcdSweptSphereRadius(SweptRadius(info.m_shape, radius));
  }
}

hkpRigidBody::~hkpRigidBody() {
  delete m_backing;
  m_backing = nullptr;
  delete m_offsetShape;
}

btRigidBody* hkpRigidBody::getBackingBody() const { return static_cast<btRigidBody*>(m_backing); }

void hkpRigidBody::applyMassAndMotion() {
  btRigidBody* body = getBackingBody();
  int flags =
      body->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
  if (IsDynamic(m_motionType)) {
    body->setMassProps(m_mass, btVector3(m_inertia(0), m_inertia(1), m_inertia(2)));
    if (m_neverDeactivate)
      body->forceActivationState(DISABLE_DEACTIVATION);
    else if (body->getActivationState() == DISABLE_DEACTIVATION || body->getActivationState() == DISABLE_SIMULATION)
      body->forceActivationState(ACTIVE_TAG);
  } else {
    body->setMassProps(0.0f, btVector3(0, 0, 0));
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    if (m_motionType == hkpMotion::MOTION_KEYFRAMED) {
      flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
      // Keyframed bodies keep moving by their velocities; Bullet must never
      // put them to sleep.
      body->forceActivationState(DISABLE_DEACTIVATION);
    } else {
      flags |= btCollisionObject::CF_STATIC_OBJECT;
      body->forceActivationState(ISLAND_SLEEPING);
    }
  }
  body->setCollisionFlags(flags);
  body->updateInertiaTensor();
}

void hkpRigidBody::setMotionType(hkpMotion::MotionType type, hkpEntityActivation activation,
                                 hkpUpdateCollisionFilterOnEntityMode) {
  if (type == m_motionType) return;
  hkpWorld* world = getWorld();
  // Bullet sorts bodies into static, kinematic and dynamic when they are
  // added, so a body in a world changes kind outside it.
  if (world) world->detachBacking(this);
  const btVector3 v = getBackingBody()->getLinearVelocity(), w = getBackingBody()->getAngularVelocity();
  m_motionType = type;
  applyMassAndMotion();
  if (type != hkpMotion::MOTION_FIXED) {
    getBackingBody()->setLinearVelocity(v);
    getBackingBody()->setAngularVelocity(w);
  }
  if (world) world->attachBacking(this);
  if (activation == HK_ENTITY_ACTIVATION_DO_ACTIVATE) activate();
}

bool hkpRigidBody::isFixedOrKeyframed() const { return !IsDynamic(m_motionType); }

hkVector4 hkpRigidBody::getPosition() const {
  const btTransform& t = getBackingBody()->getWorldTransform();
  return hkpBullet_Hk(t.getOrigin() - quatRotate(t.getRotation(), hkpBullet_V(m_centerOfMass)));
}

hkQuaternion hkpRigidBody::getRotation() const {
  return hkpBullet_HkQ(getBackingBody()->getWorldTransform().getRotation());
}

void hkpRigidBody::setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation) {
  btQuaternion q = hkpBullet_Q(rotation);
  q = q.length2() < SIMD_EPSILON ? btQuaternion::getIdentity() : q.normalized();
  btRigidBody* body = getBackingBody();
  const btTransform t(q, hkpBullet_V(position) + quatRotate(q, hkpBullet_V(m_centerOfMass)));
  body->setWorldTransform(t);
  body->setInterpolationWorldTransform(t);
  if (getWorld()) getWorld()->updateBackingAabb(this);
}

void hkpRigidBody::setPosition(const hkVector4& position) { setPositionAndRotation(position, getRotation()); }
void hkpRigidBody::setRotation(const hkQuaternion& rotation) { setPositionAndRotation(getPosition(), rotation); }

hkVector4 hkpRigidBody::getCenterOfMassInWorld() const {
  return hkpBullet_Hk(getBackingBody()->getWorldTransform().getOrigin());
}

hkVector4 hkpRigidBody::getLinearVelocity() const { return hkpBullet_Hk(getBackingBody()->getLinearVelocity()); }
hkVector4 hkpRigidBody::getAngularVelocity() const { return hkpBullet_Hk(getBackingBody()->getAngularVelocity()); }

void hkpRigidBody::setLinearVelocity(const hkVector4& v) {
  if (m_motionType == hkpMotion::MOTION_FIXED) return;
  getBackingBody()->setLinearVelocity(hkpBullet_V(v));
}

void hkpRigidBody::setAngularVelocity(const hkVector4& w) {
  if (m_motionType == hkpMotion::MOTION_FIXED) return;
  getBackingBody()->setAngularVelocity(hkpBullet_V(w));
}

void hkpRigidBody::setMass(hkReal mass) {
  // The inertia scales with the mass, as a body of the same shape would.
  if (m_mass > 0.0f) {
    const hkReal k = mass / m_mass;
    m_inertia.set(m_inertia(0) * k, m_inertia(1) * k, m_inertia(2) * k);
  }
  m_mass = mass;
  if (IsDynamic(m_motionType)) applyMassAndMotion();
}

hkReal hkpRigidBody::getFriction() const { return getBackingBody()->getFriction(); }
hkReal hkpRigidBody::getRestitution() const { return getBackingBody()->getRestitution(); }
hkReal hkpRigidBody::getLinearDamping() const { return KitDamping(getBackingBody()->getLinearDamping()); }
hkReal hkpRigidBody::getAngularDamping() const { return KitDamping(getBackingBody()->getAngularDamping()); }
void hkpRigidBody::setLinearDamping(hkReal d) {
  getBackingBody()->setDamping(BulletDamping(d), getBackingBody()->getAngularDamping());
}
void hkpRigidBody::setAngularDamping(hkReal d) {
  getBackingBody()->setDamping(getBackingBody()->getLinearDamping(), BulletDamping(d));
}
hkVector4 hkpRigidBody::getInertiaDiagonalLocal() const { return m_inertia; }

void hkpRigidBody::applyForce(hkReal deltaTime, const hkVector4& force) {
  if (isFixedOrKeyframed()) return;
  // The force's whole effect over the step lands now, as an impulse: Bullet
  // clears accumulated forces at the end of a step, which would lose a force
  // applied by an action while the step runs.
  getBackingBody()->applyCentralImpulse(hkpBullet_V(force) * deltaTime);
}

void hkpRigidBody::applyLinearImpulse(const hkVector4& impulse) {
  if (isFixedOrKeyframed()) return;
  getBackingBody()->applyCentralImpulse(hkpBullet_V(impulse));
}

void hkpRigidBody::applyPointImpulse(const hkVector4& impulse, const hkVector4& point) {
  if (isFixedOrKeyframed()) return;
  btRigidBody* body = getBackingBody();
  body->applyImpulse(hkpBullet_V(impulse), hkpBullet_V(point) - body->getWorldTransform().getOrigin());
}

void hkpRigidBody::applyAngularImpulse(const hkVector4& impulse) {
  if (isFixedOrKeyframed()) return;
  btRigidBody* body = getBackingBody();
  body->updateInertiaTensor();
  body->applyTorqueImpulse(hkpBullet_V(impulse));
}

void hkpRigidBody::activate() {
  if (IsDynamic(m_motionType)) getBackingBody()->activate(true);
}

bool hkpRigidBody::isActive() const { return getBackingBody()->isActive(); }

void hkpRigidBody::addCollisionListener(hkpCollisionListener* listener) {
  if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
    m_listeners.push_back(listener);
}

void hkpRigidBody::removeCollisionListener(hkpCollisionListener* listener) {
  auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
  if (it != m_listeners.end()) m_listeners.erase(it);
}
