// The kit objects a body's locomotion hands to the physics kit: the
// character proxy with its integration pacing, the proxy's listener (which
// shapes the contact planes, reports contacts to the body and to collision
// listeners, and decides how hard the proxy pushes what it walks into), and
// the collision listener of the rigid-body variant, which does nothing.
//
// The kit calls the listeners on the main thread from inside the proxy's
// integrate and checkSupport, during the body's locomotion update.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "sdk/physics/hkpCharacterProxy.h"
#include "sdk/physics/hkpCollisionListener.h"

class PersonSim;

// Keys and parameters the listener reads off kit objects and surfaces.
enum : u32 {
  PERSONPROXY_PROPERTY_THROWN = 0x007269B7,      // on a body a character threw
  PERSONPROXY_PROPERTY_SEEKERFUME = 0x836D8BD9,  // "seekerfume": the SeekerFume
  // Parameters of the touched object's surface properties.
  PERSONPROXY_SURFACE_CONTACT_DAMAGE = 0x39946666,         // switch
  PERSONPROXY_SURFACE_CONTACT_DAMAGE_AMOUNT = 0xCD810045,  // float
  PERSONPROXY_SURFACE_PUSHABLE = 0x6FFEAFF4,               // switch
  PERSONPROXY_SURFACE_MATERIAL = 0xA5727B0A,               // material name identifier
  // The material attribute naming the sound of walking into an object.
  PERSONPROXY_ATTRIBUTE_BUMP_SOUND = 0x69D5F703,
};

// The kit's proxy, paced by the locomotion: an AI body integrates only every
// few frames with the time summed since, and shows a position gliding towards
// the proxy's in between. Its memory is the kit's, as the base's.
class PersonProxy : public hkpCharacterProxy {
 public:
  // The frame counter starts at a random phase within the period, so that
  // bodies created together integrate on different frames; the smoothed
  // position starts at the proxy's.
  PersonProxy(const hkpCharacterProxyCinfo& info, int period);
  ~PersonProxy() override;

  s32 mnFrame;      // frames since the last integration
  s32 mnPeriod;     // frames waited between integrations
  V_t mvSmoothPos;  // the position shown to the body
  V_t mvWantVel;    // applied at the next integration
  f32 mfAccumTime;  // seconds since the last integration
};

class PersonProxyInteractionListener : public hkpCharacterProxyListener {
 public:
  MEM_CLASS_ALLOC
  explicit PersonProxyInteractionListener(PersonSim* person);
  ~PersonProxyInteractionListener() override;

  // Caps surface velocities, stills every plane while the proxy touches a
  // thrown object, and stands a vertical wall beside each surface too steep
  // to walk (at most four), noting whether anything walkable was touched.
  void processConstraintsCallback(const std::vector<hkpRootCdPoint>& manifold, hkpSimplexSolverInput& input) override;
  // Contact damage from the touched body's surface, and the touch reported
  // to the collision listener of its entity.
  void contactPointAddedCallback(const hkpRootCdPoint& point) override;
  void characterInteractionCallback(hkpCharacterProxy* proxy, hkpCharacterProxy* otherProxy,
                                    const hkContactPoint& contact) override;
  // Plays the bump sound and keeps, zeroes or replaces the kit's impulse.
  void objectInteractionCallback(hkpCharacterProxy* proxy, const hkpCharacterObjectInteractionEvent& input,
                                 hkpCharacterObjectInteractionResult& output) override;
  // The vertical wall stood beside the constraint: its normal's horizontal
  // part at unit length, the plane's distance scaled with it, standing still.
  static hkpSurfaceConstraintInfo Wall(const hkpSurfaceConstraintInfo& c);

  PersonSim* mpPerson;
  // 1 when no plane of the last solve was walkable ground.
  s32 mbNoWalkableGround;
};

// On the rigid-body variant's body; contacts of a rigid body have no effect.
class PersonCollisionListener : public hkpCollisionListener {
 public:
  MEM_CLASS_ALLOC
  explicit PersonCollisionListener(PersonSim* person) : mpPerson(person) {}
  void contactPointAddedCallback(hkpContactPointAddedEvent& event) override;
  void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) override;
  void contactPointRemovedCallback(hkpContactPointRemovedEvent& event) override;
  ~PersonCollisionListener() override;

  PersonSim* mpPerson;
};
