// Stand-in bodies until the person proxy and its listeners are built: the
// proxy's pacing fields are set up, the listeners shape nothing and report
// nothing.
#include "anim/person/PersonProxy.h"

#include "core/LeastForm.h"
#include "core/SysRand.h"

// The frame counter starts at a random remainder, so proxies made together need not share a phase:
// with a period of 3 the divisor is 4 and the remainder at most 3. A period of -1 would divide by
// zero. The smoothed position starts at the proxy's own position, the wanted velocity at zero.
PersonProxy::PersonProxy(const hkpCharacterProxyCinfo& info, int period)
    : hkpCharacterProxy(info),
      mnFrame(SysRand_Next() % (period + 1)),
      mnPeriod(period),
      mvSmoothPos{info.m_position(0), info.m_position(1), info.m_position(2)},
      mvWantVel{},
      mfAccumTime(0.0f) {}

PersonProxy::~PersonProxy() = default;

// The flag starts at 0 and no callback below changes it.
PersonProxyInteractionListener::PersonProxyInteractionListener(PersonSim* person)
    : mpPerson(person), mbNoWalkableGround(0) {}

PersonProxyInteractionListener::~PersonProxyInteractionListener() = default;

// Neither argument is touched, so the solver input keeps the constraints it came with.
void PersonProxyInteractionListener::processConstraintsCallback(const std::vector<hkpRootCdPoint>&,
                                                                hkpSimplexSolverInput&) {
  LEAST_FORM("PersonProxyInteractionListener::processConstraintsCallback");
}

void PersonProxyInteractionListener::contactPointAddedCallback(const hkpRootCdPoint&) {
  LEAST_FORM("PersonProxyInteractionListener::contactPointAddedCallback");
}

void PersonProxyInteractionListener::characterInteractionCallback(hkpCharacterProxy*, hkpCharacterProxy*,
                                                                  const hkContactPoint&) {}

// The result object is left exactly as the caller filled it.
void PersonProxyInteractionListener::objectInteractionCallback(hkpCharacterProxy*,
                                                               const hkpCharacterObjectInteractionEvent&,
                                                               hkpCharacterObjectInteractionResult&) {
  LEAST_FORM("PersonProxyInteractionListener::objectInteractionCallback");
}

// These three ignore their event, so its fields stay as the caller set them.
void PersonCollisionListener::contactPointAddedCallback(hkpContactPointAddedEvent&) {}
void PersonCollisionListener::contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) {}
void PersonCollisionListener::contactPointRemovedCallback(hkpContactPointRemovedEvent&) {}
PersonCollisionListener::~PersonCollisionListener() = default;
