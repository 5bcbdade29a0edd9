/*
 * Forwards what the character bodies ask for to the game's components: interact points, attack
 * listeners, weapon containers and seeker fumes. Most of the functions are thin adapters that take
 * a component or container by pointer and call into it. Their addresses stand in one constant
 * table, beside two functions the attack listener component supplies directly. Game_BodyServices
 * returns that table, and no state is kept here between calls.
 */
#include "game/GameBodyServices.h"

#include "entity/ComponentContainer.h"
#include "game/AttackDefinition.h"
#include "game/SeekerFume.h"
#include "game/types/AttackListenerComponent.h"
#include "game/types/AttackPhantomComponent.h"
#include "game/types/FireAndForgetComponent.h"
#include "game/types/InteractComponent.h"
#include "game/types/SeekerFumeEmitterComponent.h"
#include "person/PersonSim.h"

namespace {

// The bodies number their weapon slots as the attack definitions do.
static_assert(PERSON_WEAPON_LEFT_HAND == int(AttackDefinition::LEFT_HAND) &&
              PERSON_WEAPON_RIGHT_HAND == int(AttackDefinition::RIGHT_HAND) &&
              PERSON_WEAPONS == int(AttackDefinition::HEAD) + 1);

int InteractActivate(InteractComponent* point, int mode, PersonSim* body) { return point->Activate(mode, body); }

// Everything is read at the moment of the call, so repeat says whether the point is activated now;
// a caller that keeps the record must ask again to see a change.
BodyInteract InteractRead(const InteractComponent* point) {
  const InteractParams& p = point->GetParams();
  BodyInteract out = {};
  out.inAnim = p.inAnim.get();
  out.loopAnim = p.anim.get();
  out.outAnim = p.outAnim.get();
  out.loops = p.animLoops.get();
  out.repeat = point->IsActivated();
  out.moveAnims = (p.flags.get() & INTERACT_MOVE_ANIMS) != 0;
  out.noWalk = (p.flags.get() & INTERACT_NO_WALK) != 0;
  return out;
}

void InteractAnimPos(InteractComponent* point, V_t* position, V_t* direction) {
  point->GetAnimPos(position, direction);
}

// A number outside the four cases is dropped without a report.
void InteractSend(InteractComponent* point, int message) {
  switch (message) {
    case BODY_INTERACT_IN_DONE:
      point->SendInAnimationDoneMessage();
      break;
    case BODY_INTERACT_LOOP_DONE:
      point->SendLoopAnimationDoneMessage();
      break;
    case BODY_INTERACT_OUT_DONE:
      point->SendOutAnimationDoneMessage();
      break;
    case BODY_INTERACT_NOTE:
      point->SendNoteMessage();
      break;
    default:
      break;
  }
}

// Each component type is looked up separately, so a weapon may carry one, several or none of them;
// a lookup that finds nothing is skipped. The casts are unchecked and rely on the type id matching
// the class. The container itself must not be null.
void GiveWeapon(ComponentContainer* weapon, PersonSim* body) {
  if (auto* c = static_cast<FireAndForgetComponent*>(weapon->GetComponentByType(int(FireAndForgetComponent::TYPE_ID))))
    c->SetOwner(body, 1);
  if (auto* c = static_cast<AttackPhantomComponent*>(weapon->GetComponentByType(int(AttackPhantomComponent::TYPE_ID))))
    c->SetOwner(body, 1);
  if (auto* c = static_cast<SeekerFumeEmitterComponent*>(
          weapon->GetComponentByType(int(SeekerFumeEmitterComponent::TYPE_ID))))
    c->SetOwner(body, 1);
}

int SeekerFumeHit(SeekerFume* fume, PersonSim* body, int kind) { return fume->HitPerson(body, kind); }

// The entries are matched by position, so their order must follow the fields of BodyServices.
const BodyServices kBodyServices = {InteractActivate,
                                    InteractRead,
                                    InteractAnimPos,
                                    InteractSend,
                                    AttackListenerComponent::ParseAttackTypesFromString,
                                    AttackListenerComponent::CreateStringFromAttackTypes,
                                    GiveWeapon,
                                    SeekerFumeHit};

}  // namespace

const BodyServices* Game_BodyServices() { return &kBodyServices; }
