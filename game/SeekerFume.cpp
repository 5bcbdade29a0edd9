/*
 * Flies a projectile that seeks heat, drops a trail of overlap volumes behind it and damages the
 * persons either one touches. Construction builds the volumes, body, steering action and visual
 * containers, then launches. Each Update ages hits and volumes, tests the limits, works out a
 * steering acceleration and looks for a target; the action applies that acceleration in the
 * physics steps. Overlap and trigger callbacks record hits and choose the target. After a shutdown
 * the fume waits for its containers to die before Update marks it dead.
 */
#include "game/SeekerFume.h"

#include <cmath>

#include "components/TriggerTagComponents.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "data/RomInstanceStr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/TriggerComponent.h"
#include "game/CutSceneInGameMgr.h"
#include "game/SeekerFumeDesc.h"
#include "game/SeekerFumeMgr.h"
#include "person/PersonSim.h"
#include "platform/HavokPhysics.h"
#include "platform/TriggerListener.h"
#include "sdk/physics/hkpPhantom.h"
#include "sdk/physics/hkpRigidBody.h"
#include "sdk/physics/hkpShape.h"
#include "sdk/physics/hkpWorld.h"

namespace {

const u32 kLayerPhantom = 0x3DC285EB;     // "layer_phantom"
const u32 kLayerProjectile = 0x22BEB2CB;  // "layer_projectile"
const u32 kTriggerHeat = 0x4;             // trigger kind "heat"
const u32 kTriggerPerson = 0x1;           // trigger kind "person"
const f32 kFumeGravity = 9.81f;
// Keeps the divisor above zero when candidates are ranked by distance over heat.
const f32 kMinHeat = 1e-10f;

hkAabb BoxAround(const V_t* at, f32 half) {
  hkAabb box;
  box.m_min.set(at->x - half, at->y - half, at->z - half);
  box.m_max.set(at->x + half, at->y + half, at->z + half);
  return box;
}

// Matrices here hold their axes from elements 0, 4 and 8 and the position from 12, the layout
// CalcMtx writes.
V_t Translation(const Mtx_t* m) { return {m->m[12], m->m[13], m->m[14]}; }

// The person behind a person's trigger, or null.
PersonSim* PersonOf(const TriggerComponent* trigger) {
  return trigger && (trigger->triggerMask & kTriggerPerson) ? trigger->person : nullptr;
}

// The value of the heat component of the trigger's container; false without one.
bool HeatOf(const TriggerComponent* trigger, f32* heat) {
  ComponentContainer* c = trigger ? trigger->GetContainer() : nullptr;
  auto* h = c ? static_cast<HeatComponent*>(c->GetComponentByType(int(HeatComponent::TYPE_ID))) : nullptr;
  // On failure *heat stays untouched, so a value the caller set beforehand stands.
  if (!h) return false;
  *heat = h->GetHeat();
  return true;
}

// Squared, so callers compare it with a squared range and need no root.
f32 Dist2(const V_t* a, const V_t* b) {
  V_t d;
  V_Sub(&d, a, b);
  return V_Dot(&d, &d);
}

void StopContainers(ComponentContainer* trail, ComponentContainer* body) {
  if (trail) trail->SendMsg(int(SEEKERFUME_MSG_STOP), 0);
  if (body) body->SendMsg(int(SEEKERFUME_MSG_STOP), 1);
}

// A container of the archetype at m, told to start; null when none was made.
ComponentContainer* Spawn(u32 archetype, const Mtx_t* m, int deleteWhenUnlocked) {
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(m, int(archetype), deleteWhenUnlocked, 0, 0, nullptr);
  if (c) c->SendMsg(int(SEEKERFUME_MSG_START), 0);
  return c;
}

}  // namespace

// ---- The steering action ------------------------------------------------------------------------------------------

void SeekerFumeAction::applyAction(const hkStepInfo& stepInfo) {
  hkpRigidBody* body = getRigidBody();
  if (!body) return;
  V_t force;
  // Multiplying by the mass makes mvSteering an acceleration, so the flight does not depend on how
  // heavy the body is.
  V_Scale(&force, &mvSteering, body->getMass());
  hkVector4 f;
  HavokV_V(f, &force);
  body->applyForce(stepInfo.m_deltaTime, f);
  V_t v;
  V_HavokV(&v, body->getLinearVelocity());
  // Only the length is cut back; the direction stays. Release passes the descriptor's speed as the
  // limit, the same speed it scales the launch by.
  if (V_Mag(&v) > mfSpeedLimit) {
    V_SetLength(&v, &v, mfSpeedLimit);
    hkVector4 limited;
    HavokV_V(limited, &v);
    body->setLinearVelocity(limited);
  }
}

// ---- The trail's overlap listener ---------------------------------------------------------------------------------

namespace {

// The person is read from a property on the physics object that owns the collidable; a collidable
// without an owner gives null.
PersonSim* PersonOf(const hkpCollidable* c) {
  if (!c || !c->getOwner()) return nullptr;
  return static_cast<PersonSim*>(HavokPhysics::GetObjectProperty(c->getOwner(), SEEKERFUME_PROPERTY_PERSON));
}

}  // namespace

// Entering a trail volume counts as a touch of kind 0. The owner is left out, as the trail begins
// where the owner may still stand. mnHit is picked up by the next Update, which may explode the
// fume.
void SeekerFumeListener::collidableAddedCallback(const hkpCollidableAddedEvent& event) {
  PersonSim* person = PersonOf(event.m_collidable);
  if (!person || !mpFume || (mpFume->mnStateFlags & SEEKERFUME_EXPLODED)) return;
  if (person == mpFume->mpOwner) return;
  mpFume->AddCollidablePerson(person, 0);
  mnHit = 1;
}

// One listener serves all volumes, so a person inside three of them has a count of 3 and each exit
// takes one off. Exits count even after an explosion; otherwise the count would stay above zero
// and AgeHitRecords would go on hitting the person.
void SeekerFumeListener::collidableRemovedCallback(const hkpCollidableRemovedEvent& event) {
  PersonSim* person = PersonOf(event.m_collidable);
  if (!person || !mpFume) return;
  int index;
  if (SeekerFume::HitRecord* r = mpFume->FindRecord(person, &index)) --r->overlaps;
}

// ---- The fume -----------------------------------------------------------------------------------------------------

SeekerFume::SeekerFume(const Mtx_t* start, const V_t* launch, const SeekerFumeDesc* desc, void* owner,
                       short ownerIsPerson)
    : mnNumTrailVolumes(desc->trailBallLength.get() > 0 ? desc->trailBallLength.get() : 0),
      mnOwnerIsPerson(ownerIsPerson),
      mfLockCone(desc->lockAngle.get()),
      mMtx(*start),
      mvStart(Translation(start)),
      mpOwner(owner),
      mpDesc(desc) {
  const f32 wobbleTime = desc->wobbleTime.get();
  // Starts the clock at a random point of the wobble cycle, up to half of wobbleTime either side
  // of zero. A draw of 75 with a wobbleTime of 2 gives 25 * 0.02 * 2 * 0.5 = 0.5.
  mfWobbleClock = f32(SysRand_Next() % 101 - 50) * 0.02f * wobbleTime * 0.5f;
  mpHitRecords = DynArray_New(int(sizeof(HitRecord)));
  if (mpHitRecords) DynArray_Grow(mpHitRecords, 8);
  mpContactListener = new SeekerFumeListener(this);

  if (mnNumTrailVolumes > 0) {
    mpVolumes = static_cast<TrailVolume*>(_Mem_Alloc(u32(sizeof(TrailVolume)) * u32(mnNumTrailVolumes)));
    // A count of zero makes every loop over the volumes pass by the null array.
    if (!mpVolumes) mnNumTrailVolumes = 0;
    const u32 layer = HavokPhysics::Crc32ToCollisionLayer(kLayerPhantom);
    for (int i = 0; i < mnNumTrailVolumes; ++i) {
      // The phantoms are made up front but not put in the world; DropTrailVolume adds and places
      // each one when its turn comes.
      auto* volume = new hkpAabbPhantom(BoxAround(&mvStart, desc->rayRadius.get()), layer);
      if (volume && mpContactListener) volume->addPhantomOverlapListener(mpContactListener);
      mpVolumes[i] = {volume, 0, 0.0f};
    }
  }

  if (const u32 ray = desc->rayId.get()) {
    if (RomInstanceStr* instance = RomInstanceStr::Create(int(ray), 0, 0)) {
      mpBodyContainer = ComponentContainerMgr::CreateContainer(&mMtx, instance, 1, 0, nullptr);
      instance->Delete(0);
      if (mpBodyContainer) mpBodyContainer->SendMsg(int(SEEKERFUME_MSG_START), 1);
    }
  }
  SeekerFumeMgr::Add(this);
  Release(launch);
}

void SeekerFume::Release(const V_t* launch) {
  hkpWorld* world = HavokPhysics::GetWorld();
  auto* shape = new hkpSphereShape(mpDesc->rayRadius.get());
  if (shape) {
    const V_t at = Translation(&mMtx);
    mpBody =
        HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::Crc32ToCollisionLayer(kLayerProjectile),
                                      hkpMotion::MOTION_DYNAMIC, 0.01f, 1.0f, 0.0f, 0.002f, 0.05f, nullptr, nullptr);
    // The body holds its own reference to the shape, so the one from new is given up here.
    shape->removeReference();
  }
  if (mpBody) {
    HavokPhysics::SetObjectProperty(mpBody, SEEKERFUME_PROPERTY, this);
    if (world) world->addEntity(mpBody);
    mpBody->activate();
    HavokPhysics::SetObjectName(mpBody, int(SEEKERFUME_PROPERTY));
    mpAction = new SeekerFumeAction(mpBody, mpDesc->speed.get());
    if (mpAction && world) world->addAction(mpAction);
  }
  if (const u32 trail = mpDesc->trailParticles.get()) mpTrailContainer = Spawn(trail, &mMtx, 1);

  // A unit launch vector gives the full speed. The impulse is mass times that velocity, so a
  // resting body takes on just this velocity whatever its mass, and pushing at the sphere's centre
  // adds no spin.
  V_Scale(&mvVelocity, launch, mpDesc->speed.get());
  if (mpBody) {
    V_t impulse;
    V_Scale(&impulse, &mvVelocity, mpBody->getMass());
    hkVector4 i;
    HavokV_V(i, &impulse);
    mpBody->applyPointImpulse(i, mpBody->getPosition());
  }
}

SeekerFume::~SeekerFume() {
  if (mpTrailContainer) mpTrailContainer->Release();
  if (mpBodyContainer) mpBodyContainer->Release();
  mpTrailContainer = mpBodyContainer = nullptr;
  // The target goes first, so the listener's last exit calls find none.
  DropTarget();
  if (TriggerListener* l = mpHeatListener) {
    mpHeatListener = nullptr;
    l->Destroy();
  }
  // The action works on the body, so it goes first. Each physics object leaves its world before
  // the fume's reference to it is dropped.
  if (mpAction) {
    if (mpAction->getWorld()) mpAction->getWorld()->removeAction(mpAction);
    mpAction->removeReference();
  }
  if (mpBody) {
    if (mpBody->getWorld()) mpBody->getWorld()->removeEntity(mpBody);
    mpBody->removeReference();
  }
  for (int i = 0; i < mnNumTrailVolumes; ++i) {
    hkpAabbPhantom* volume = mpVolumes[i].volume;
    if (!volume) continue;
    if (volume->getWorld()) volume->getWorld()->removePhantom(volume);
    volume->removeReference();
  }
  // Deleted only after the volumes that report to it are gone. The hit records go later still,
  // because the exit callback searches them.
  delete mpContactListener;
  if (mpVolumes) Mem_Free(mpVolumes);
  if (mpHitRecords) DynArray_Delete(mpHitRecords);
}

// Builds the flight frame from the body, with z along the velocity. It also refreshes mvVelocity,
// which Steer needs up to date for its corrections.
void SeekerFume::CalcMtx() {
  if (!mpBody) return;
  V_t pos;
  V_HavokV(&pos, mpBody->getPosition());
  V_HavokV(&mvVelocity, mpBody->getLinearVelocity());
  V_t z = mvVelocity;
  V_Norm(&z);
  // Both choices are square to z. The first is level but would vanish in vertical flight, so the
  // second takes over when z.x is near zero; flying along +z it gives x = (0, 1, 0).
  V_t x = std::fabs(z.x) > 0.01f ? V_t{z.z, 0.0f, -z.x} : V_t{0.0f, z.z, -z.y};
  V_Norm(&x);
  V_t y;
  V_Cross(&y, &z, &x);
  V_Norm(&y);
  mMtx = {{x.x, x.y, x.z, 0.0f, y.x, y.y, y.z, 0.0f, z.x, z.y, z.z, 0.0f, pos.x, pos.y, pos.z, 1.0f}};
}

// Ends the flight but not the object: the volumes leave the world at once, while the containers
// get time to finish. With quiet set no stop messages go out, which lets EndAtLimit send the fade
// message instead. Repeating the call is harmless to the volumes, since each is tested for a world
// first.
void SeekerFume::ShutDown(int quiet) {
  if (!quiet) StopContainers(mpTrailContainer, mpBodyContainer);
  mnStateFlags |= SEEKERFUME_SHUT_DOWN;
  for (int i = 0; i < mnNumTrailVolumes; ++i) {
    TrailVolume& v = mpVolumes[i];
    if (v.volume && v.volume->getWorld()) v.volume->getWorld()->removePhantom(v.volume);
    v.inWorld = 0;
  }
}

void SeekerFume::Explode() {
  // From here on neither a new overlap nor a body contact adds a hit.
  mnStateFlags |= SEEKERFUME_EXPLODED;
  ShutDown(0);
  // The fume lets go of the explosion's container at once and keeps no pointer to it.
  if (const u32 exp = mpDesc->expParticle.get())
    if (ComponentContainer* c = Spawn(exp, &mMtx, 0)) c->Release();
}

// The frame the lock cone is measured from: the owner's if there is one, otherwise the fume's own.
// mpOwner is untyped and mnOwnerIsPerson decides the cast, so the two must agree.
const Mtx_t* SeekerFume::ReferenceMtx() const {
  if (!mpOwner) return &mMtx;
  if (mnOwnerIsPerson) return &static_cast<const PersonSim*>(mpOwner)->mMtx;
  return &static_cast<const ComponentContainer*>(mpOwner)->local;
}

// A person counts the fumes that chase them, so a target has to be given up through here or that
// count would stay too high. mbTargetLost makes LockOn ask again for the triggers in range.
void SeekerFume::DropTarget() {
  if (!mpTarget) return;
  if (PersonSim* p = PersonOf(mpTarget)) --p->mnNumSeekerFumes;
  mpTarget = nullptr;
  mbTargetLost = 1;
}

// Takes the trigger as target if it lies in the lock cone and its squared distance divided by heat
// is no greater than the current target's. A trigger 10 away with heat 4 scores 25 and beats one 6
// away with heat 1, which scores 36. A tie goes to the newcomer.
void SeekerFume::HeatListenerCBEnter(TriggerComponent* trigger, void* user) {
  auto* self = static_cast<SeekerFume*>(user);
  const Mtx_t* ref = self->ReferenceMtx();
  const V_t from = Translation(ref);
  V_t d;
  V_Sub(&d, &trigger->centre, &from);
  // Taken before the height is dropped, so the ranking uses the full distance while the cone test
  // is level.
  const f32 dist2 = V_Dot(&d, &d);
  d.y = 0.0f;
  // With both vectors level, the test below compares the cosine of the angle between them with
  // mfLockCone: 0.5 admits 60 degrees to either side.
  V_t f = {ref->m[8], 0.0f, ref->m[10]};
  const f32 lengths = V_Mag(&f) * V_Mag(&d);
  // A candidate straight above or below, or a frame with no level forward
  // axis, has no direction to weigh against the cone.
  if (!(lengths > 0.0f) || V_Dot(&f, &d) / lengths < self->mfLockCone) return;
  f32 heat;
  if (!HeatOf(trigger, &heat)) return;
  heat = std::fmax(heat, kMinHeat);
  if (self->mpTarget) {
    f32 current = kMinHeat;
    if (HeatOf(self->mpTarget, &current)) current = std::fmax(current, kMinHeat);
    if (!(self->mfTargetDist2 / current >= dist2 / heat)) return;
  }
  self->mfTargetDist2 = dist2;
  self->DropTarget();
  self->mpTarget = trigger;
  if (PersonSim* p = PersonOf(trigger)) ++p->mnNumSeekerFumes;
}

void SeekerFume::HeatListenerCBExit(TriggerComponent* trigger, void* user) {
  auto* self = static_cast<SeekerFume*>(user);
  if (trigger == self->mpTarget) self->DropTarget();
}

// A person has at most one record, because AddCollidablePerson searches here before it adds one.
// index is written only on a match.
SeekerFume::HitRecord* SeekerFume::FindRecord(const PersonSim* person, int* index) {
  const int n = mpHitRecords ? DynArray_NumElements(mpHitRecords) : 0;
  for (int i = 0; i < n; ++i) {
    auto* r = static_cast<HitRecord*>(DynArray_Element(mpHitRecords, i));
    if (r->person == person) {
      *index = i;
      return r;
    }
  }
  return nullptr;
}

void SeekerFume::AddCollidablePerson(PersonSim* person, int kind) {
  // A fume its emitter let go of has no record to read the damage from.
  if (!mpDesc || !person) return;
  // A new record hits at once. On a known one a further overlap is only counted, while the first
  // body contact hits once more and then blocks other contact hits until the timer runs out.
  // Entering three volumes and then touching the body gives two hits within one interval, not
  // four.
  const f32 damage = mpDesc->damage.get();
  int index;
  if (HitRecord* r = FindRecord(person, &index)) {
    if (kind == 0) {
      ++r->overlaps;
    } else if (!r->contact) {
      r->contact = 1;
      person->HitByFumes(damage);
    }
    return;
  }
  const HitRecord r = {person, s16(kind == 0 ? 1 : 0), s16(kind == 1 ? 1 : 0), mpDesc->damageTime.get()};
  if (mpHitRecords) DynArray_Add(mpHitRecords, &r);
  person->HitByFumes(damage);
}

// Returns 1 for those the fume leaves alone: its owner and, with SEEKERFUME_PLAYERS_PASS, persons
// with a player number above 0. A 0 comes back both for a recorded contact and after an explosion.
int SeekerFume::HitPerson(PersonSim* person, int) {
  if (mnStateFlags & SEEKERFUME_EXPLODED) return 0;
  if (person == mpOwner) return 1;
  if ((mnStateFlags & SEEKERFUME_PLAYERS_PASS) && person && person->mnPlayerNumber > 0) return 1;
  AddCollidablePerson(person, 1);
  if (mpContactListener) mpContactListener->mnHit = 1;
  return 0;
}

void SeekerFume::Update(float dt) {
  // Let go of by an emitter that is gone: nothing left to fly by.
  if (!mpDesc) {
    Kill();
    return;
  }
  const SeekerFumeDesc& d = *mpDesc;
  mfAge += dt;

  // The overlap callback only sets mnHit; the explosion happens here, so volumes are not taken out
  // of the world from inside that callback.
  if (mpContactListener && mpContactListener->mnHit && d.isExplodeOnContact.get() &&
      !(mnStateFlags & SEEKERFUME_EXPLODED))
    Explode();
  AgeHitRecords(d, dt);
  // A volume is dropped each time the fume has flown a little more than its
  // own width, and lives as long as it takes to drop them all.
  const f32 volumeSpacing = (2.0f * d.rayRadius.get() + 0.5f) / d.speed.get();
  // With a radius of 0.5 and a speed of 10 the spacing is 1.5 / 10 = 0.15 seconds, so six volumes
  // live 0.9 seconds each.
  AgeTrailVolumes(dt, f32(mnNumTrailVolumes) * volumeSpacing);
  // Comes before the shutdown test, so a fume that ends here is no longer steered and drops no
  // volume this frame.
  EndAtLimit(d);

  if (mnStateFlags & SEEKERFUME_SHUT_DOWN) {
    if ((!mpTrailContainer || mpTrailContainer->IsDead()) && (!mpBodyContainer || mpBodyContainer->IsDead()))
      mnStateFlags |= SEEKERFUME_DEAD;
  } else {
    if (mpBody) Steer(d, dt);
    if (CutSceneInGameMgr::IsWeaponsDisabled()) {
      StopContainers(mpTrailContainer, mpBodyContainer);
      Kill();
    }
    // Read after Steer, which has brought mMtx up to date from the body.
    const V_t pos = Translation(&mMtx);
    LockOn(d, pos);
    DropTrailVolume(pos, d.rayRadius.get(), volumeSpacing);
  }
  CarryContainers(d);
}

// Runs the damage interval of each person touched. When it ends, a person still inside the trail
// is hit again and the timer restarts; anyone else is forgotten, so a later touch hits at once.
// With a damageTime of 0.5, standing in the trail for 1.2 seconds gives a hit on entry and others
// near 0.5 and 1.0.
void SeekerFume::AgeHitRecords(const SeekerFumeDesc& d, float dt) {
  for (int i = 0; mpHitRecords && i < DynArray_NumElements(mpHitRecords);) {
    auto* r = static_cast<HitRecord*>(DynArray_Element(mpHitRecords, i));
    r->timer -= dt;
    if (r->timer <= 0.0f) {
      // Cleared so that the next body contact can hit this person again.
      r->contact = 0;
      if (r->overlaps > 0) {
        r->person->HitByFumes(d.damage.get());
        r->timer = d.damageTime.get();
      } else {
        DynArray_Remove(mpHitRecords, i);
        continue;  // the last record moved here
      }
    }
    ++i;
  }
}

void SeekerFume::AgeTrailVolumes(float dt, f32 volumeLife) {
  for (int i = 0; i < mnNumTrailVolumes; ++i) {
    TrailVolume& v = mpVolumes[i];
    if (!v.inWorld) continue;
    v.age += dt;
    if (v.age > volumeLife) {
      if (v.volume && v.volume->getWorld()) v.volume->getWorld()->removePhantom(v.volume);
      v.inWorld = 0;
      // If the slot next in line is still in use, the one just freed takes its place, so the next
      // drop does not pull a live volume away.
      if (mpVolumes[mnNextVolume].inWorld) mnNextVolume = i;
    }
  }
}

// Past its range from the start point, or past its lifetime, the fume ends in the first way the
// descriptor allows: returning, fading, stopping or exploding. Returning only drops the target;
// the fume flies on and Steer turns it back to the start.
void SeekerFume::EndAtLimit(const SeekerFumeDesc& d) {
  const V_t here = Translation(&mMtx);
  const f32 range = d.lockOnRange.get();
  if (!(Dist2(&here, &mvStart) > range * range || mfAge > d.lifetime.get())) return;
  if (d.isReturning.get()) {
    DropTarget();
  } else if (d.isFadeOnLimit.get()) {
    // The limit stays exceeded on later frames, so the flag keeps the fade message from being sent
    // again.
    if (!(mnStateFlags & SEEKERFUME_FADED)) {
      mnStateFlags |= SEEKERFUME_FADED;
      ShutDown(1);
      if (mpBodyContainer) mpBodyContainer->SendMsg(int(SEEKERFUME_MSG_FADE), 1);
    }
  } else if (d.lifetime.get() != 0.0f) {
    ShutDown(0);
  } else if (d.isExplodeOnContact.get() && !(mnStateFlags & SEEKERFUME_EXPLODED)) {
    Explode();
  }
}

void SeekerFume::Steer(const SeekerFumeDesc& d, float dt) {
  const f32 speed = d.speed.get();
  const f32 wobbleTime = d.wobbleTime.get();
  mpBody->activate();
  mfWobbleClock += dt;
  // The clock climbs from minus to plus half of wobbleTime and then jumps back, which makes the
  // wobble a sawtooth.
  if (mfWobbleClock > wobbleTime * 0.5f) mfWobbleClock = -wobbleTime * 0.5f;
  CalcMtx();
  const V_t pos = Translation(&mMtx);
  V_t steering = {0.0f, 0.0f, 0.0f};
  if (mpTarget) {
    V_t to;
    V_Sub(&to, &mpTarget->centre, &pos);
    f32 heat;
    // Within 0.4 of a target whose heat is above 1 the fume stops without exploding; 0.16 is that
    // distance squared.
    if (V_Dot(&to, &to) < 0.16f && HeatOf(mpTarget, &heat) && heat > 1.0f) ShutDown(0);
    // Steering is the wanted velocity less the present one, times traceAccuracy. At speed 10 along
    // x with the target along z it is (-10, 0, 10) before scaling, which brakes the old course and
    // builds the new one.
    V_SetLength(&to, &to, speed);
    V_Sub(&steering, &to, &mvVelocity);
    V_Scale(&steering, &steering, d.traceAccuracy.get());
  } else if (d.isReturning.get()) {
    V_t back;
    V_Sub(&back, &mvStart, &pos);
    V_SetLength(&back, &back, speed);
    V_Sub(&steering, &back, &mvVelocity);
  }
  // The upward 9.81 balances ordinary gravity, so a descriptor value of 0 adds no climb or fall
  // and -2 pulls the fume down at 2.
  steering.y += kFumeGravity + d.gravity.get();
  const f32 stop = d.wobbleStopDistance.get();
  // Wobble ends near the target, so the last stretch is flown straight at it; without a target it
  // goes on. A wobbleTime of 0 turns it off and also keeps the division below from meeting zero.
  if (wobbleTime != 0.0f && (!mpTarget || mfTargetDist2 > stop * stop)) {
    V_t dir = mvVelocity;
    V_Norm(&dir);
    // Runs from -1 to 1 over a cycle: with a wobbleTime of 2, a clock of 0.5 gives 0.5.
    const f32 k = 2.0f * mfWobbleClock / wobbleTime;
    const V_t w = d.wobble.get();
    steering = {steering.x + dir.x + k * w.x, steering.y + dir.y + k * w.y, steering.z + dir.z + k * w.z};
  }
  if (mpAction) mpAction->mvSteering = steering;
}

void SeekerFume::LockOn(const SeekerFumeDesc& d, const V_t& pos) {
  if (!d.isNoLockOn.get() && !mpHeatListener && mfAge >= d.lockWaitTime.get()) {
    mpHeatListener =
        TriggerListener::Create(&pos, 0.0f, HeatListenerCBEnter, HeatListenerCBExit, this, nullptr, nullptr, 0);
    if (mpHeatListener) {
      mpHeatListener->filter[0].wanted = u32(d.targetFaction.get()) | kTriggerHeat;
      mpHeatListener->CommitCollisionFilter();
      mpHeatListener->radius = d.lockRadious.get();
      mpHeatListener->UpdPos(&pos);
      mpHeatListener->UpdateAABB();
      if (mpTarget) mfTargetDist2 = Dist2(&mpTarget->centre, &pos);
      // Added last, so the filter, radius, box and target distance are in place before triggers
      // are reported.
      mpHeatListener->Add();
    }
  }
  if (mbTargetLost && mpHeatListener) {
    // Out and in again: the triggers already inside are reported afresh.
    mpHeatListener->Remove();
    mpHeatListener->Add();
    mbTargetLost = 0;
  }
}

void SeekerFume::DropTrailVolume(const V_t& pos, f32 rayRadius, f32 volumeSpacing) {
  if (mnNumTrailVolumes <= 0 || mfAge <= mfNextVolumeTime) return;
  TrailVolume& v = mpVolumes[mnNextVolume];
  if (v.volume) {
    hkpWorld* world = HavokPhysics::GetWorld();
    // A volume still in the world is not added twice, only moved.
    if (!v.volume->getWorld() && world) world->addPhantom(v.volume);
    v.volume->setAabb(BoxAround(&pos, rayRadius));
  }
  v.inWorld = 1;
  v.age = 0.0f;
  if (++mnNextVolume >= mnNumTrailVolumes) mnNextVolume = 0;
  // Stepped from the planned time and not from mfAge, so a late frame does not shift the later
  // drops. Each update drops one volume at most.
  mfNextVolumeTime += volumeSpacing;
}

void SeekerFume::CarryContainers(const SeekerFumeDesc& d) {
  // The trail container is placed even after a shutdown; the listener and the body container are
  // left where they were.
  if (mpTrailContainer) {
    mpTrailContainer->local = mMtx;
    mpTrailContainer->flags |= CONTAINER_MOVABLE;
  }
  if (mnStateFlags & SEEKERFUME_SHUT_DOWN) return;
  const V_t pos = Translation(&mMtx);
  if (mpHeatListener) {
    mpHeatListener->radius = d.lockRadious.get();
    mpHeatListener->UpdPos(&pos);
  }
  // Measured again each frame as both sides move; the next candidate's ranking and the wobble
  // cut-off compare against it.
  if (mpTarget) mfTargetDist2 = Dist2(&mpTarget->centre, &pos);
  if (mpBodyContainer) {
    mpBodyContainer->world = mMtx;
    mpBodyContainer->local = mMtx;
    mpBodyContainer->flags |= CONTAINER_MOVABLE;
  }
}
