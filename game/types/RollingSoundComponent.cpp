/*
 * Plays one sound at a time for a physics body, chosen by a small state machine. The contact
 * callbacks write just state_ and the contact timer; Update reads both and is where sounds start
 * and change. Messages and the persistence methods don't touch the listener themselves but leave a
 * request in flags_, which Update carries out once it holds the body. Contact sound and loop share
 * handle_, so one has to be stopped or over before the other starts.
 */
#include "game/types/RollingSoundComponent.h"

#include <algorithm>
#include <cmath>

#include "components/PhysicalBase.h"
#include "components/PhysicalComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "components/PhysicalDynamicShapeComponent.h"
#include "sdk/physics/hkpRigidBody.h"
#include "sound/SoundEmitter.h"

using Ostvale::Sound::SoundEmitter;

// clang-format off
ComponentStructDescEntry aRollingSoundComponentStructDesc[7] = {
    {0xF861EF15, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactivestartup"
    {0xFDF3DCAD, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::NotAName},  // "ispositional"
    {0x8541406C, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x8D543160, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::Sound},  // "contactsound"
    {0x3E74AAE7, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::Sound},  // "rollingsound"
    {0xCB1804F4, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "minspeed"
};
// clang-format on

COMPONENT_FACTORY(RollingSoundComponent)

namespace {

constexpr f32 kLostContactTime = 0.05f;  // seconds off the ground the loop survives
constexpr f32 kFullSpeed = 4.0f;         // units per second at which the loop plays as made
constexpr f32 kQuietest = 0.2f;
// The kit reads pitch in its raw unit and sets it in octaves.
constexpr f32 kOctavesPerRawPitch = 4.0f;

}  // namespace

void RollingSoundCollideListener::contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) {
  owner_->OnContactConfirmed(event.m_projectedVelocity);
}
void RollingSoundCollideListener::contactPointRemovedCallback(hkpContactPointRemovedEvent&) {
  owner_->OnContactRemoved();
}
// One removed point sets the contact-lost state even while the body still touches elsewhere. These
// callbacks keep zeroing the timer in that case, so the loop goes on.
void RollingSoundCollideListener::contactProcessCallback(hkpContactProcessEvent&) { owner_->OnContactProcessed(); }

RollingSoundComponent::~RollingSoundComponent() {
  if (body_) {
    // The listener has to leave the body before it is deleted, and the body reference is dropped
    // only after that, so the body still exists for the call.
    if (flags_ & ROLLING_ATTACHED) body_->removeCollisionListener(listener_);
    body_->removeReference();
    body_ = nullptr;
  }
  delete listener_;
  listener_ = nullptr;
  StopSound();
}

void RollingSoundComponent::Init() {
  if (!container_) return;
  for (u32 type :
       {PhysicalComponent::TYPE_ID, PhysicalDynamicComponent::TYPE_ID, PhysicalDynamicShapeComponent::TYPE_ID}) {
    // The first type found wins. If none is there, physical_ ends up null and Update never gets a
    // body.
    physical_ = container_->GetComponentByType(int(type));
    if (physical_) break;
  }
}

// The two request flags exclude each other, so the latest request wins. A start made before the
// body exists stays pending until Update can attach.
void RollingSoundComponent::RequestStart() {
  flags_ |= ROLLING_START_REQUESTED;
  flags_ &= ~u32(ROLLING_STOP_REQUESTED);
}

void RollingSoundComponent::RequestStop() {
  flags_ &= ~u32(ROLLING_START_REQUESTED);
  flags_ |= ROLLING_STOP_REQUESTED;
}

void RollingSoundComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get())
    RequestStart();
  else if (u32(msg) == mParams.stopMessage.get())
    RequestStop();
}

void RollingSoundComponent::OnContactConfirmed(float projectedVelocity) {
  // The sign of the velocity doesn't matter and the limit itself is not a hit: with minSpeed 1,
  // -1.5 is a hit and 1.0 is rolling.
  state_ = std::fabs(projectedVelocity) > mParams.minSpeed.get() ? ROLLING_HIT : ROLLING_ROLLING;
}

// Doesn't stop a sound still playing, whose handle would be lost here; callers first stop it or
// see that it has ended.
void RollingSoundComponent::StartSound(u32 sound) {
  // A sound that ended leaves its handle behind; the kit owns the event.
  handle_ = nullptr;
  const V_t* at = nullptr;
  V_t position;
  if (mParams.isPositional.get() && container_) {
    const Mtx_t* m = container_->GetCompMtx();
    position = {m->m[12], m->m[13], m->m[14]};
    at = &position;
  }
  SoundEmitter::Start(int(sound), at, nullptr, &handle_);
}

void RollingSoundComponent::StopSound() {
  if (handle_) SoundEmitter::Stop(&handle_, 1);
  handle_ = nullptr;
}

void RollingSoundComponent::AdjustRolling() {
  if (!SoundEmitter::IsPlaying(&handle_)) {
    StartSound(mParams.rollingSound.get());
    // The base values are read right after the start, before any change, so later frames scale the
    // sound as made and not their own last result.
    basePitch_ = SoundEmitter::GetPitch(&handle_) * kOctavesPerRawPitch;
    baseVolume_ = SoundEmitter::GetVolume(&handle_);
    return;
  }
  const hkVector4 v = body_->getLinearVelocity();
  const f32 speed = std::sqrt(v(0) * v(0) + v(1) * v(1) + v(2) * v(2));
  const f32 share = speed / kFullSpeed;
  // At speed 2 the share is 0.5: half an octave down and half the volume. At 0.4 it is 0.1: 0.9
  // octaves down, but the volume holds at 0.2 of its base.
  SoundEmitter::SetPitch(basePitch_ + (std::clamp(share, 0.0f, 1.0f) - 1.0f), &handle_);
  SoundEmitter::SetVolume(baseVolume_ * std::clamp(share, kQuietest, 1.0f), &handle_);
}

void RollingSoundComponent::Update(float dt) {
  Component::Update(dt);
  if (!body_ && physical_) {
    hkpRigidBody* body = static_cast<PhysicalBaseComponent*>(physical_)->GetRigidBody();
    if (body && !listener_) listener_ = new RollingSoundCollideListener(this);
    // Without a listener the body is tried again next frame.
    if (body && listener_) {
      // With no delay the process callback comes on every physics step; a longer one could let the
      // lost-contact timer run out while the body still touches.
      body->setProcessContactCallbackDelay(0);
      body->addReference();
      body_ = body;
    }
  }
  if (!body_) return;
  if (!(flags_ & ROLLING_ATTACHED) && (flags_ & ROLLING_START_REQUESTED)) {
    body_->addCollisionListener(listener_);
    flags_ |= ROLLING_ATTACHED;
    flags_ &= ~u32(ROLLING_START_REQUESTED);
  } else if ((flags_ & ROLLING_ATTACHED) && (flags_ & ROLLING_STOP_REQUESTED)) {
    flags_ &= ~u32(ROLLING_ATTACHED | ROLLING_STOP_REQUESTED);
    body_->removeCollisionListener(listener_);
    StopSound();
  }
  if (!(flags_ & ROLLING_ATTACHED)) return;
  switch (state_) {
    case ROLLING_HIT:
      StopSound();
      StartSound(mParams.contactSound.get());
      state_ = ROLLING_CONTACT_SOUND;
      break;
    case ROLLING_CONTACT_SOUND:
      // The contact sound plays to its end; the loop starts in the same frame that finds it over.
      if (SoundEmitter::IsPlaying(&handle_)) break;
      AdjustRolling();
      state_ = ROLLING_ROLLING;
      break;
    case ROLLING_ROLLING:
      AdjustRolling();
      break;
    case ROLLING_CONTACT_LOST:
      // With frames of 0.02 s the loop lives through 0.02 and 0.04 and stops at 0.06.
      sinceContact_ += dt;
      if (sinceContact_ > kLostContactTime) {
        StopSound();
        sinceContact_ = 0.0f;
        state_ = ROLLING_SILENT;
      } else {
        AdjustRolling();
      }
      break;
    default:
      break;
  }
}

// Loading or resetting to the detached state asks for a stop as the stop
// message does, so that a start asked for before it does not survive it.
void* RollingSoundComponent::PersistenceLoad(void* p) {
  RollingSoundRecord r;
  p = ComponentRecord_Load(p, &r);
  if (r.attached.get())
    RequestStart();
  else
    RequestStop();
  return p;
}

void* RollingSoundComponent::PersistenceSave(void* p) {
  RollingSoundRecord r;
  // Only the attachment is stored, not a request still pending nor the sound being played.
  r.attached = (flags_ & ROLLING_ATTACHED) ? 1u : 0u;
  return ComponentRecord_Save(p, r);
}

void RollingSoundComponent::PersistenceReset() {
  if (mParams.isActiveStartup.get())
    RequestStart();
  else
    RequestStop();
}
