// The kit's character proxy: a shape phantom moved through the world by a
// velocity, kept off what it touches by planes instead of by the simulation.
//
// Each integration refreshes the proxy's manifold (the closest point of every
// object, or child of a shape list, within the keep-contact tolerance), turns
// it into planes pushed out by the keep distance and moving with the body
// touched, lets the listeners shape them, solves for the velocity nearest the
// wanted one and sweeps the phantom along it, again from where a sweep stops,
// at most the maximum cast iterations times. Afterwards the listeners hear of
// each other proxy met, and each dynamic body the proxy walks into gets an
// impulse, which the listeners may keep, zero or replace before it is
// applied. Proxies meet through their phantoms, still planes to each other
// (the world's queries never pair two phantoms). Points, callbacks and
// impulses come in the order of object identifiers, never of addresses.
#pragma once
#include <vector>

#include "sdk/physics/hkpPhantom.h"
#include "sdk/physics/hkpSimplexSolver.h"

class hkpCharacterProxy;
class hkpRigidBody;

struct hkpCharacterProxyCinfo {
  hkpCharacterProxyCinfo();
  hkVector4 m_position;
  hkVector4 m_velocity;
  hkReal m_dynamicFriction;
  hkReal m_staticFriction;
  // Objects this close are in the manifold.
  hkReal m_keepContactTolerance;
  hkVector4 m_up;
  hkReal m_extraUpStaticFriction;
  hkReal m_extraDownStaticFriction;
  // The proxy takes a reference; it is moved to m_position.
  hkpShapePhantom* m_shapePhantom;
  // The gap the proxy keeps from what it touches.
  hkReal m_keepDistance;
  // Degrees a point's normal may turn and still be the same contact.
  hkReal m_contactAngleSensitivity;
  // Room the listeners have for planes of their own in each solve.
  int m_userPlanes;
  // No surface carries the proxy faster than this along any axis (listeners
  // may set their own limit in the solver input).
  hkReal m_maxCharacterSpeedForSolver;
  // The largest force the proxy pushes a body with.
  hkReal m_characterStrength;
  // Pressed onto a dynamic body below by gravity; 0: weightless.
  hkReal m_characterMass;
  // Surfaces steeper than this (radians from the up axis) count as walls.
  hkReal m_maxSlope;
  hkReal m_penetrationRecoverySpeed;
  int m_maxCastIterations;
  bool m_refreshManifoldInCheckSupport;
};

struct hkpSurfaceInfo {
  enum SupportedState { UNSUPPORTED = 0, SLIDING = 1, SUPPORTED = 2 };
  SupportedState m_supportedState = UNSUPPORTED;
  hkVector4 m_surfaceNormal{};            // of the planes that hold the proxy, averaged
  hkVector4 m_surfaceVelocity{};          // of those planes, averaged
  hkReal m_surfaceDistanceExcess = 0.0f;  // the least gap beyond the keep distance among them
  bool m_surfaceIsDynamic = false;
};

// A dynamic body the proxy walks into: the kit's impulse for it.
struct hkpCharacterObjectInteractionEvent {
  hkVector4 m_position;
  hkVector4 m_normal;  // the body's, towards the proxy
  hkReal m_objectImpulse;
  hkReal m_timestep;
  hkReal m_projectedVelocity;  // of the proxy towards the body along the normal (negative: approaching)
  hkReal m_objectMassInv;
  hkpRigidBody* m_body;
};

struct hkpCharacterObjectInteractionResult {
  hkVector4 m_objectImpulse;
  hkVector4 m_impulsePosition;
};

// Called during integrate and checkSupport, on the game's thread. The proxy
// does not own its listeners.
class hkpCharacterProxyListener {
 public:
  virtual ~hkpCharacterProxyListener() = default;
  // The planes of one solve, one per manifold point in the manifold's order.
  // A listener may change them and append up to the cinfo's user planes,
  // raising m_numConstraints, never past m_maxNumConstraints.
  virtual void processConstraintsCallback(const std::vector<hkpRootCdPoint>& manifold, hkpSimplexSolverInput& input);
  virtual void contactPointAddedCallback(const hkpRootCdPoint& point);
  virtual void contactPointRemovedCallback(const hkpRootCdPoint& point);
  virtual void characterInteractionCallback(hkpCharacterProxy* proxy, hkpCharacterProxy* otherProxy,
                                            const hkContactPoint& contact);
  virtual void objectInteractionCallback(hkpCharacterProxy* proxy, const hkpCharacterObjectInteractionEvent& input,
                                         hkpCharacterObjectInteractionResult& output);
};

class hkpCharacterProxy : public hkReferencedObject, public hkpPhantomOverlapListener {
 public:
  // The kit's memory (hkMemoryAllocate), as the game's heap holds it; when
  // that is out, new gives null and constructs nothing.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);

  explicit hkpCharacterProxy(const hkpCharacterProxyCinfo& info);
  ~hkpCharacterProxy() override;

  // Moves the proxy by its velocity over the step. Gravity only weighs on
  // the bodies below (the character mass); the caller adds it to the
  // velocity it wants. Out of a world, or for a step of no time, nothing.
  void integrate(const hkStepInfo& stepInfo, const hkVector4& gravity);
  // Whether the manifold's planes stop a motion along direction (supported),
  // turn it (sliding) or let it pass (unsupported).
  void checkSupport(const hkVector4& direction, hkpSurfaceInfo& surfaceInfo);

  hkVector4 getPosition() const;
  void setPosition(const hkVector4& position);
  const hkVector4& getLinearVelocity() const { return m_velocity; }
  void setLinearVelocity(const hkVector4& velocity) { m_velocity = velocity; }
  hkpShapePhantom* getShapePhantom() const { return m_shapePhantom; }
  const std::vector<hkpRootCdPoint>& getManifold() const { return m_manifold; }

  // A listener is added once; the proxy does not own it.
  void addCharacterProxyListener(hkpCharacterProxyListener* listener);
  void removeCharacterProxyListener(hkpCharacterProxyListener* listener);

  // The phantom's overlap list: an object leaving it leaves the manifold at once.
  void collidableAddedCallback(const hkpCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkpCollidableRemovedEvent& event) override;

  hkReal m_dynamicFriction;
  hkReal m_staticFriction;
  hkReal m_keepContactTolerance;
  hkVector4 m_up;
  hkReal m_extraUpStaticFriction;
  hkReal m_extraDownStaticFriction;
  hkReal m_keepDistance;
  hkReal m_contactAngleSensitivity;
  int m_userPlanes;
  hkReal m_maxCharacterSpeedForSolver;
  hkReal m_characterStrength;
  hkReal m_characterMass;
  hkReal m_maxSlope;
  hkReal m_penetrationRecoverySpeed;
  int m_maxCastIterations;
  bool m_refreshManifoldInCheckSupport;

 private:
  void updateManifold();
  // Drops the points on the collidable, telling the listeners.
  void dropPointsOf(const hkpCollidable* collidable);
  // The manifold's planes for a solve over dt, with room for the user planes.
  std::vector<hkpSurfaceConstraintInfo> planes(hkReal dt) const;
  // Lets the listeners shape the planes; the count they leave, within the room there is.
  void shapePlanes(std::vector<hkpSurfaceConstraintInfo>& constraints, hkpSimplexSolverInput& input);
  void interactWithObjects(const hkStepInfo& stepInfo, const hkVector4& gravity, const hkVector4& wanted);
  std::vector<hkpCharacterProxyListener*> listenersCopy() const { return m_listeners; }

  hkpShapePhantom* m_shapePhantom;
  hkVector4 m_velocity;
  std::vector<hkpRootCdPoint> m_manifold;  // by identifier, then shape key
  std::vector<hkpCharacterProxyListener*> m_listeners;
};
