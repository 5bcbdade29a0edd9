// The simulation world over Bullet: rigid bodies, phantoms and actions, a
// pluggable pair filter, world ray casts, a broad phase for handles of the
// caller's own, and a step of exactly the time asked for. Single-threaded.
//
// Where Bullet differs the world closes the gap: the pair filter decides in
// the world's own overlap and ray callbacks (Bullet's 16-bit group and mask
// cannot hold a 64-layer filter); actions run before the step integrates, so
// their forces act in that step; keyframed bodies move by their velocities.
#pragma once
#include <memory>
#include <vector>

#include "sdk/physics/hkpAction.h"
#include "sdk/physics/hkpBroadPhase.h"
#include "sdk/physics/hkpCdBodyPairCollector.h"
#include "sdk/physics/hkpCdPointCollector.h"
#include "sdk/physics/hkpCollisionFilter.h"
#include "sdk/physics/hkpConstraint.h"
#include "sdk/physics/hkpPhantom.h"
#include "sdk/physics/hkpRigidBody.h"

class btVector3;

enum hkpBroadPhaseBorderBehaviour {
  BROADPHASE_BORDER_ASSERT = 0,
  BROADPHASE_BORDER_FIX_ENTITY = 1,
  BROADPHASE_BORDER_REMOVE_ENTITY = 2,
  BROADPHASE_BORDER_DO_NOTHING = 3,
};

struct hkpWorldCinfo {
  enum SolverType {
    SOLVER_TYPE_INVALID = 0,
    SOLVER_TYPE_2ITERS_SOFT,
    SOLVER_TYPE_2ITERS_MEDIUM,
    SOLVER_TYPE_2ITERS_HARD,
    SOLVER_TYPE_4ITERS_SOFT,
    SOLVER_TYPE_4ITERS_MEDIUM,
    SOLVER_TYPE_4ITERS_HARD,
    SOLVER_TYPE_8ITERS_SOFT,
    SOLVER_TYPE_8ITERS_MEDIUM,
    SOLVER_TYPE_8ITERS_HARD,
  };

  hkpWorldCinfo();
  // A cube of the given edge centred on the origin.
  void setBroadPhaseWorldSize(hkReal size);
  void setupSolverInfo(SolverType type);

  hkVector4 m_gravity;
  hkAabb m_broadPhaseWorldAabb;
  hkReal m_contactRestingVelocity;
  hkpBroadPhaseBorderBehaviour m_broadPhaseBorderBehaviour;
  hkReal m_collisionTolerance;
  int m_solverIterations;
  hkReal m_solverTau;
  hkReal m_solverDamp;
};

class hkpWorld : public hkReferencedObject {
 public:
  enum { HK_SDK_VERSION = 60500 };
  explicit hkpWorld(const hkpWorldCinfo& info, unsigned int sdkVersion = HK_SDK_VERSION);
  // Removes every object, action and the filter (dropping the world's references).
  ~hkpWorld() override;

  // The world takes a reference; adding an object of another world, or one
  // already here, is refused (null). A dynamic body added without activation
  // sleeps until something wakes it; a keyframed one moves by its velocities
  // either way.
  hkpRigidBody* addEntity(hkpRigidBody* body, hkpEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE);
  // Drops the world's reference only: the caller's keeps the body, which can
  // be added again.
  hkResult removeEntity(hkpRigidBody* body);
  hkpPhantom* addPhantom(hkpPhantom* phantom);
  void removePhantom(hkpPhantom* phantom);
  hkpAction* addAction(hkpAction* action);
  void removeAction(hkpAction* action);
  // The world takes a reference; refused (null) when one of its bodies is not
  // in this world, or the constraint is in a world already. Removing a body
  // removes the constraints that join it.
  hkpConstraintInstance* addConstraint(hkpConstraintInstance* constraint);
  hkResult removeConstraint(hkpConstraintInstance* constraint);

  // The world takes a reference to the filter and drops the previous one's;
  // pairs already found are judged again.
  void setCollisionFilter(
      hkpCollisionFilter* filter, bool checkBroadPhase = true,
      hkpUpdateCollisionFilterOnWorldMode mode = HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
      hkpUpdateCollectionFilterMode collectionMode = HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
  const hkpCollisionFilter* getCollisionFilter() const { return m_filter; }
  // After a body's filter word changed.
  void updateCollisionFilterOnEntity(hkpRigidBody* body, hkpUpdateCollisionFilterOnEntityMode mode,
                                     hkpUpdateCollectionFilterMode collectionMode);
  void updateCollisionFilterOnPhantom(hkpPhantom* phantom, hkpUpdateCollectionFilterMode collectionMode);

  // One step of exactly dt; dt <= 0 does nothing.
  hkResult stepDeltaTime(hkReal dt);
  hkReal getCurrentTime() const { return m_time; }

  // The closest hit the filter allows; ties go to the lower identifier.
  void castRay(const hkpWorldRayCastInput& input, hkpWorldRayCastOutput& output) const;
  // Every hit the filter allows, nearest first (ties by identifier).
  void castRay(const hkpWorldRayCastInput& input, hkpRayHitCollector& collector) const;
  // A sphere of the radius swept from the ray's start to its end: the first
  // object it touches that the filter lets the ray meet, reported as the
  // closest hit of a ray (the fraction of the way at which it touches, the
  // normal there from the object towards the sphere). What it starts in it
  // does not meet, as a ray does not meet a body it starts in; what it
  // starts against (within a millimetre) it meets there, at 0, as it moves
  // in, so a path swept in steps meets what it touches at a step's end.
  // Radius 0 is the ray.
  void castSphere(const hkpWorldRayCastInput& input, hkReal radius, hkpWorldRayCastOutput& output) const;

  // The closest point of each object the filter lets object touch (phantoms
  // never touch phantoms), within input's tolerance, one per object in the
  // order of identifiers; object is each point's A. perChild: one per child
  // of a touched shape list instead, by identifier and then child.
  void getClosestPoints(const hkpWorldObject* object, const hkpCollisionInput& input, hkpCdPointCollector& collector,
                        bool perChild = false) const;
  // The closest point of other to object within input's tolerance, whatever
  // their kinds (two phantoms too) when the filter lets them touch: how the
  // kit's character proxies see each other.
  void getClosestPointsBetween(const hkpWorldObject* object, const hkpWorldObject* other,
                               const hkpCollisionInput& input, hkpCdPointCollector& collector) const;
  // Each object the filter lets object touch and whose shape penetrates
  // object's shape (or lies within input's tolerance of it), once, in the
  // order of identifiers. Unlike the closest-point query, a bounding-volume
  // object asks with its bounding volume and bounding-volume objects are
  // never found; phantoms never meet phantoms.
  void getPenetrations(const hkpWorldObject* object, const hkpCollisionInput& input,
                       hkpCdBodyPairCollector& collector) const;
  // The input of the world's own queries: its collision tolerance.
  const hkpCollisionInput* getCollisionInput() const { return &m_collisionInput; }

  const hkVector4& getGravity() const { return m_info.m_gravity; }
  void setGravity(const hkVector4& gravity);
  const hkpWorldCinfo& getCinfo() const { return m_info; }
  hkpBroadPhase* getBroadPhase() const { return m_broadPhase; }
  const std::vector<hkpRigidBody*>& getEntities() const { return m_entities; }
  const std::vector<hkpPhantom*>& getPhantoms() const { return m_phantoms; }
  const std::vector<hkpAction*>& getActions() const { return m_actions; }
  const std::vector<hkpConstraintInstance*>& getConstraints() const { return m_constraints; }

  // For the kit's objects.
  void detachBacking(hkpRigidBody* body);
  void attachBacking(hkpRigidBody* body);
  void updateBackingAabb(hkpWorldObject* object);
  void updatePhantom(hkpPhantom* phantom);
  bool pairEnabled(const hkpWorldObject* a, const hkpWorldObject* b) const;

 private:
  struct Backing;
  struct Contact {
    u32 id;
    hkpRigidBody* a;  // the lower identifier
    hkpRigidBody* b;
  };
  void refreshPairs();
  void dispatchContactEvents();
  void forgetContacts(const hkpRigidBody* body);
  static btVector3 PointVelocity(const hkpRigidBody* body, const btVector3& at);
  void updatePhantomOverlaps(hkpPhantom* phantom);
  void updateAllPhantoms();
  void applyBorderBehaviour();
  // Bullet's constraints for one step, made before it and dropped after.
  void addBackingConstraints();
  void removeBackingConstraints();
  void applySprings(hkReal dt);
  // Bodies of bounding-volume shapes and the entities last found inside each.
  struct Volume {
    hkpRigidBody* body;
    std::vector<hkpRigidBody*> inside;  // by identifier
  };
  std::vector<hkpRigidBody*> volumeContents(const hkpRigidBody* volume) const;
  Volume* findVolume(const hkpRigidBody* body);
  void reportVolume(hkpRigidBody* volume, hkpRigidBody* other, bool entered);
  void updateVolume(hkpRigidBody* body);
  void updateVolumes();
  void forgetVolume(hkpRigidBody* body);

  hkpWorldCinfo m_info;
  hkpCollisionInput m_collisionInput;
  std::unique_ptr<Backing> m_bt;
  hkpCollisionFilter* m_filter = nullptr;
  hkpBroadPhase* m_broadPhase;
  std::vector<hkpRigidBody*> m_entities;
  std::vector<hkpPhantom*> m_phantoms;
  std::vector<hkpAction*> m_actions;
  std::vector<hkpConstraintInstance*> m_constraints;
  hkReal m_time = 0.0f;
  std::vector<Volume> m_volumes;
  std::vector<Contact> m_contacts;  // the points reported as added, by identifier
  u32 m_nextContactId = 1;
};
