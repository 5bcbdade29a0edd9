/*
 * Runs a cycle of preparing, waiting and firing, driven by two flag bits. Update calls
 * CreateObjectInstance until a projectile exists, Message only notes that a shot is wanted, and
 * Update fires once both bits are set and the body is ready. Firing clears both bits, so the
 * following update begins on a new projectile. The owner and damage multiplier are handed over
 * while the projectile is being made.
 */
#include "game/types/FireAndForgetComponent.h"

#include <cstdio>

#include "components/ImpulseComponent.h"
#include "components/PhysicalBase.h"
#include "components/PhysicalDynamicComponent.h"
#include "data/RomInstanceStr.h"
#include "data/StreamMgr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "game/types/AttackPhantomComponent.h"
#include "game/types/SeekerFumeEmitterComponent.h"

// clang-format off
ComponentStructDescEntry aFireAndForgetComponentStructDesc[3] = {
    {0x939B68A0, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::Message},  // "firemessage"
    {0x557C4B4D, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::Instance},  // FIREANDFORGET_OBJECT_INSTANCE
    {0x8541406C, COMPTYPE_WORD, 8, 0, nullptr, 0, false, NameKind::Message},  // "startmessage"
};
// clang-format on

COMPONENT_FACTORY(FireAndForgetComponent)

FireAndForgetComponent::~FireAndForgetComponent() {
  if (projectile_) projectile_->Release();
  projectile_ = nullptr;
  // This points into the projectile, so it must not outlive the hold on it.
  physical_ = nullptr;
  flags_ &= ~u32(FIREANDFORGET_SHOT_REQUESTED | FIREANDFORGET_PREPARED);
  // An entry is still held here only if no projectile was made from it yet.
  if (entry_) entry_->Delete(0);
  entry_ = nullptr;
}

void FireAndForgetComponent::Init() {
  owner_ = nullptr;
  projectile_ = nullptr;
  physical_ = nullptr;
  damageMultiplier_ = 1.0f;
}

void FireAndForgetComponent::Message(int msg) {
  // A request made too early waits until the projectile is ready. It is a single bit, so several
  // requests before the shot still give one shot.
  if (u32(msg) == mParams.fireMessage.get()) flags_ |= FIREANDFORGET_SHOT_REQUESTED;
}

void FireAndForgetComponent::SetOwner(void* owner, int isPerson) {
  owner_ = owner;
  if (isPerson)
    flags_ |= FIREANDFORGET_OWNER_IS_PERSON;
  else
    flags_ &= ~u32(FIREANDFORGET_OWNER_IS_PERSON);
}

bool FireAndForgetComponent::IsReadyToFire() const { return !physical_ || physical_->GetRigidBody() != nullptr; }

void FireAndForgetComponent::Update(float dt) {
  Component::Update(dt);
  if (!(flags_ & FIREANDFORGET_PREPARED)) CreateObjectInstance();
  // The prepared bit is read again after the call above, so one update can both make the
  // projectile and fire it.
  if ((flags_ & FIREANDFORGET_SHOT_REQUESTED) && (flags_ & FIREANDFORGET_PREPARED) && IsReadyToFire()) FireAndForget();
}

void FireAndForgetComponent::CreateObjectInstance() {
  // Without a projectile named there is nothing to ask the streams for.
  if (!container_ || !mParams.objectInstance.get()) return;
  // The entry is asked for once and its reference kept while it streams in:
  // letting go of a loading entry withdraws its read, and asking again every
  // update would pile up references.
  if (!entry_) entry_ = RomInstanceStr::Create(int(mParams.objectInstance.get()), 0, 0);
  // The prepared bit stays clear on each early return, so the next update tries again.
  if (!entry_) {
    SayNoShot();
    return;
  }
  projectile_ = ComponentContainerMgr::CreateContainer(container_->GetCompMtx(), entry_, 0, 0, nullptr);
  if (!projectile_) return;
  physical_ =
      static_cast<PhysicalBaseComponent*>(projectile_->GetComponentByType(int(PhysicalDynamicComponent::TYPE_ID)));
  // Without an owner the damage multiplier is not passed on either.
  if (owner_) {
    const int isPerson = (flags_ & FIREANDFORGET_OWNER_IS_PERSON) ? 1 : 0;
    if (auto* attack = static_cast<AttackPhantomComponent*>(
            projectile_->GetComponentByType(int(AttackPhantomComponent::TYPE_ID)))) {
      attack->SetOwner(owner_, isPerson);
      attack->SetDmgMultiplier(damageMultiplier_);
    }
    if (isPerson) {
      if (auto* emitter = static_cast<SeekerFumeEmitterComponent*>(
              projectile_->GetComponentByType(int(SeekerFumeEmitterComponent::TYPE_ID))))
        emitter->SetOwner(owner_, 1);
    }
  }
  // The container keeps a reference of its own.
  entry_->Delete(0);
  entry_ = nullptr;
  flags_ |= FIREANDFORGET_PREPARED;
  projectile_->EnableMovable();
}

void FireAndForgetComponent::SayNoShot() const {
  char owner[256], who[288];
  ComponentContainer_Who(container_, owner, sizeof owner);
  // The longest owner text is 255 characters and the suffix adds 11, so 267 bytes with the
  // terminator fit in 288.
  std::snprintf(who, sizeof who, "%s, its shot,", owner);
  StreamMgr::SayUnheldOnce("FireAndForgetComponent", who, STREAM_TYPE_INSTANCE, mParams.objectInstance.get(),
                           "nothing is fired");
}

void FireAndForgetComponent::FireAndForget() {
  if (!projectile_ || !container_) return;
  const Mtx_t& at = *container_->GetCompMtx();
  // The launcher may have moved since the projectile was made, so the projectile is placed afresh
  // before the start message reaches it.
  projectile_->local = at;
  projectile_->flags |= CONTAINER_MOVABLE;
  projectile_->SetCompMtx(&at);
  projectile_->SendMsg(int(mParams.startMessage.get()), 1);
  projectile_->Release();
  projectile_ = nullptr;
  // Once released, the projectile is no longer ours to touch, so both pointers go together.
  physical_ = nullptr;
  flags_ &= ~u32(FIREANDFORGET_SHOT_REQUESTED | FIREANDFORGET_PREPARED);
}

ImpulseComponent* FireAndForgetComponent::GetProjectileImpulse() const {
  // Looked up on each call because the projectile changes with every shot; the force must be set
  // before the shot leaves.
  return projectile_ ? static_cast<ImpulseComponent*>(projectile_->GetComponentByType(int(ImpulseComponent::TYPE_ID)))
                     : nullptr;
}
