/*
 * Runs a rigid body in one of two modes: dynamic, where each update writes the body's pose to the
 * container, or keyframed, where the body is driven to the container. Messages, loading and game
 * code mostly set bits in flags_; Update then makes the body through the type's NewBody, moves it
 * into or out of the world and passes the pose in the direction the mode asks for. The slot's
 * action goes in and out beside the body. Saving and loading carry the two modes and a dynamic
 * body's pose, which waits in the container's matrix when there is no body yet.
 */
#include "components/PhysicalDynamicBase.h"

#include <cmath>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpUtilities.h"

namespace {

bool Finite(const f32* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

}  // namespace

PhysicalDynamicBase::PhysicalDynamicBase(int name, ComponentContainer* owner)
    : PhysicalBaseComponent(name, owner),
      body_(nullptr),
      action_(nullptr),
      ics_(nullptr),
      flags_(0),
      actionAfterBody_(false),
      loadedPose_{} {}

PhysicalDynamicBase::~PhysicalDynamicBase() {
  // Undoes the occlusion change SetDynamic makes for a dynamic body, since the container may
  // outlive this component.
  if (container_) container_->EnableOcclusion(1);
  RemoveAction();
  // An action left in the slot out of the world is still the component's.
  if (action_) action_->removeReference();
  action_ = nullptr;
  ComponentContainerMgr::DeletePhysical(body_, ics_, (flags_ & DYNAMIC_IN_WORLD) ? 1 : 0);
  body_ = nullptr;
  ics_ = nullptr;
}

void PhysicalDynamicBase::SetDynamic(int dynamic) {
  const bool on = dynamic != 0;
  // Asking for the current mode again must change nothing, or a keyframed body would be taken out
  // of the world for no reason.
  if (((flags_ & DYNAMIC_DYNAMIC) != 0) == on) return;
  flags_ = on ? flags_ | DYNAMIC_DYNAMIC : flags_ & ~u32(DYNAMIC_DYNAMIC);
  if (container_) container_->EnableOcclusion(on ? 0 : 1);
  // Without a body the flag is enough, because MakeBody sets the motion type from it.
  if (!body_) return;
  body_->setMotionType(on ? hkpMotion::MOTION_DYNAMIC : hkpMotion::MOTION_KEYFRAMED, HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                       HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
  // A body turned keyframed comes back at the container's pose.
  if ((flags_ & DYNAMIC_IN_WORLD) && !on) TakeOutOfWorld();
  flags_ |= DYNAMIC_PLACE_ON_ADD;
}

void PhysicalDynamicBase::ActivateDynamic() {
  SetDynamic(1);
  if (body_) body_->activate();
}

void PhysicalDynamicBase::AddSlotAction() {
  // With no world, or when the world refuses, the flag stays clear and the action stays in the
  // slot, so the next PutInWorld tries again.
  if (!action_ || (flags_ & DYNAMIC_ACTION_IN_WORLD)) return;
  hkpWorld* world = HavokPhysics::GetWorld();
  if (world && world->addAction(action_)) flags_ |= DYNAMIC_ACTION_IN_WORLD;
}

void PhysicalDynamicBase::RemoveAction() {
  if (!(flags_ & DYNAMIC_ACTION_IN_WORLD)) return;
  if (hkpWorld* world = action_->getWorld()) world->removeAction(action_);
  flags_ &= ~u32(DYNAMIC_ACTION_IN_WORLD);
  action_->removeReference();
  action_ = nullptr;
}

void PhysicalDynamicBase::Message(int msg) {
  const PhysicalDynamicSettings s = Settings();
  const u32 m = u32(msg);
  if (m == s.createMessage)
    CreatePhysical();
  else if (m == s.destroyMessage)
    DestroyPhysical();
  // Tested apart from the pair above, so one message may do both jobs: if createMessage and
  // dynamicMessage are both 7, message 7 activates the body and makes it dynamic.
  if (m == s.dynamicMessage)
    ActivateDynamic();
  else if (m == s.nonDynamicMessage)
    SetDynamic(0);
}

// Unlike RemoveAction, this keeps the action and its reference in the slot, so that PutInWorld can
// add it again. It needs a body.
void PhysicalDynamicBase::TakeOutOfWorld() {
  if (flags_ & DYNAMIC_ACTION_IN_WORLD) {
    if (hkpWorld* world = action_->getWorld()) world->removeAction(action_);
    flags_ &= ~u32(DYNAMIC_ACTION_IN_WORLD);
  }
  PhysicalBase_Remove(body_);
  flags_ &= ~u32(DYNAMIC_IN_WORLD);
}

void PhysicalDynamicBase::PutInWorld(bool asleep) {
  if (!actionAfterBody_) AddSlotAction();
  if (PhysicalBase_Add(body_, asleep ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE : HK_ENTITY_ACTIVATION_DO_ACTIVATE))
    flags_ |= DYNAMIC_IN_WORLD;
  if (actionAfterBody_) AddSlotAction();
}

void PhysicalDynamicBase::MakeBody() {
  body_ = NewBody();
  if (!body_) return;
  PhysicalBase_Tag(body_, this, container_);
  // NewBody has now read the restored pose from the container, so the pin has served and
  // Component::Update may run again.
  flags_ &= ~u32(DYNAMIC_POSE_PINNED);
  if (flags_ & DYNAMIC_ACTIVE) {
    // A new body already stands at the container's pose, so its first entry needs no placing.
    flags_ &= ~u32(DYNAMIC_PLACE_ON_ADD);
    // The first entry takes start asleep whatever the mode: the switch to
    // keyframed comes after it.
    PutInWorld(Settings().startAsleep);
  }
  if (container_) container_->EnableMovable();
  if (!(flags_ & DYNAMIC_DYNAMIC))
    body_->setMotionType(hkpMotion::MOTION_KEYFRAMED, HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                         HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
}

void PhysicalDynamicBase::Update(float dt) {
  // This update may move the body, so a later save has to read the live pose and not the loaded
  // copy.
  flags_ &= ~u32(DYNAMIC_POSE_AS_LOADED);
  // Skipped while pinned, to leave the restored matrix untouched for NewBody.
  if (!(flags_ & DYNAMIC_POSE_PINNED)) Component::Update(dt);
  if (!body_) MakeBody();
  if (!body_) return;
  if ((flags_ & DYNAMIC_IN_WORLD) && !(flags_ & DYNAMIC_ACTIVE)) {
    TakeOutOfWorld();
  } else if (!(flags_ & DYNAMIC_IN_WORLD) && (flags_ & DYNAMIC_ACTIVE)) {
    if (flags_ & DYNAMIC_PLACE_ON_ADD) {
      if (container_) PhysicalBase_PlaceAtContainer(body_, container_);
      flags_ &= ~u32(DYNAMIC_PLACE_ON_ADD);
    }
    // On a later entry only a keyframed body may start asleep; a dynamic one is woken whatever
    // startAsleep says.
    PutInWorld(Settings().startAsleep && !(flags_ & DYNAMIC_DYNAMIC));
  }
  if (!container_) return;
  if ((flags_ & DYNAMIC_IN_WORLD) && !(flags_ & DYNAMIC_DYNAMIC)) FollowContainer(dt);
  if (flags_ & DYNAMIC_DYNAMIC) {
    // The container is drawn where the body is; its scale is not kept.
    Mtx_t m;
    PhysicalBase_BodyMtx(body_, &m);
    container_->SetCompMtx(&m);
  }
}

// Without a settle time or a jump: stopped at the first update after the
// container stops, every move driven.
void PhysicalDynamicBase::FollowContainer(float dt) {
  if (PhysicalBase_HasMoved(body_, container_)) {
    const PhysicalPose target = PhysicalBase_ContainerPose(container_);
    // The velocity is set to cover the gap in dt, but in no less than 0.02 s: a dt of 0.01 gives a
    // factor of 50, not 100, so that step covers about half the gap. The floor also keeps a dt of
    // 0 from dividing by zero.
    hkpKeyFrameUtility::applyHardKeyFrame(target.position, target.rotation, 1.0f / std::fmax(dt, MIN_KEYFRAME_DT),
                                          body_);
    flags_ |= DYNAMIC_KEYFRAME_MOVING;
  } else if (flags_ & DYNAMIC_KEYFRAME_MOVING) {
    // The velocity of the last drive outlasts it, so without this stop the body would drift past
    // the container.
    PhysicalBase_Stop(body_);
    flags_ &= ~u32(DYNAMIC_KEYFRAME_MOVING);
  }
}

void PhysicalDynamicBase::Beam() {
  flags_ &= ~u32(DYNAMIC_POSE_AS_LOADED);
  if (body_ && container_) PhysicalBase_PlaceAtContainer(body_, container_);
}

void* PhysicalDynamicBase::PersistenceSave(void* p) {
  PhysicalDynamicRecord r = {};
  r.active = (flags_ & DYNAMIC_ACTIVE) ? 1 : 0;
  r.dynamic = (flags_ & DYNAMIC_DYNAMIC) ? 1 : 0;
  r.poseValid = body_ && (flags_ & DYNAMIC_DYNAMIC) && !(flags_ & DYNAMIC_PLACE_ON_ADD) ? 1 : 0;
  // Taken from the copy made at loading, so that saving straight after a load repeats the same
  // values.
  if (r.poseValid && (flags_ & DYNAMIC_POSE_AS_LOADED)) {
    for (int i = 0; i < 4; ++i) r.rotation[i] = loadedPose_[i];
    for (int i = 0; i < 3; ++i) r.position[i] = loadedPose_[4 + i];
  } else if (r.poseValid) {
    Q_t q;
    V_t at;
    Q_HavokQ(&q, body_->getRotation());
    V_HavokV(&at, body_->getPosition());
    const f32 rotation[4] = {q.x, q.y, q.z, q.w}, position[3] = {at.x, at.y, at.z};
    for (int i = 0; i < 4; ++i) r.rotation[i] = rotation[i];
    for (int i = 0; i < 3; ++i) r.position[i] = position[i];
  }
  return ComponentRecord_Save(p, r);
}

void* PhysicalDynamicBase::PersistenceLoad(void* p) {
  PhysicalDynamicRecord r;
  p = ComponentRecord_Load(p, &r);
  if (r.active)
    CreatePhysical();
  else
    DestroyPhysical();
  // Must come before usePose is worked out, which tests the mode set here: a record with dynamic 0
  // has its pose ignored.
  SetDynamic(r.dynamic);
  f32 q[4], at[3];
  for (int i = 0; i < 4; ++i) q[i] = r.rotation[i].get();
  for (int i = 0; i < 3; ++i) at[i] = r.position[i].get();
  // A pose that is not a place (not finite, or a rotation of no length)
  // counts as no pose: the body goes to the container's.
  const f32 length = Finite(q, 4) ? std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) : 0.0f;
  // Finite components can still overflow when squared, as 1e20 does in an f32, so the length is
  // tested as well.
  const bool sound = Finite(at, 3) && std::isfinite(length) && length > 0.0f;
  const int usePose = r.poseValid && (flags_ & DYNAMIC_DYNAMIC) && sound ? 1 : 0;
  Mtx_t pose;
  Mtx_Identity(&pose);
  if (usePose) {
    const Q_t rotation = {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
    const V_t position = {at[0], at[1], at[2]};
    Mtx_QV(&pose, &rotation, &position);
  }
  HandlePersistanceFlags(usePose, &pose);
  if (usePose && body_) {
    // Kept as read, before the division by the length: a rotation of (0, 0, 0, 2) is applied as
    // (0, 0, 0, 1) but kept with its 2.
    for (int i = 0; i < 4; ++i) loadedPose_[i] = q[i];
    for (int i = 0; i < 3; ++i) loadedPose_[4 + i] = at[i];
    flags_ |= DYNAMIC_POSE_AS_LOADED;
  }
  return p;
}

// With a body, the pose is set on it directly, after it is stopped and out of the world. Without
// one, the pose goes into the container's matrix and is pinned there for NewBody. With no pose to
// use, the body is only marked to be placed at the container on its next entry.
void PhysicalDynamicBase::HandlePersistanceFlags(int usePose, const Mtx_t* pose) {
  if (body_) {
    PhysicalBase_Stop(body_);
    if (flags_ & DYNAMIC_IN_WORLD) TakeOutOfWorld();
    if (usePose) {
      Q_t q;
      PhysicalBase_MtxRotation(&q, pose);
      hkQuaternion rotation;
      HavokQ_Q(rotation, &q);
      hkVector4 position;
      position.set(pose->m[12], pose->m[13], pose->m[14], 0.0f);
      body_->setPositionAndRotation(position, rotation);
      return;
    }
  }
  flags_ |= DYNAMIC_PLACE_ON_ADD;
  if (usePose && container_) {
    flags_ |= DYNAMIC_POSE_PINNED;
    container_->SetCompMtx(pose);
  }
}

void PhysicalDynamicBase::PersistenceReset() {
  flags_ &= ~u32(DYNAMIC_POSE_AS_LOADED);
  const PhysicalDynamicSettings s = Settings();
  if (s.isActive)
    CreatePhysical();
  else
    DestroyPhysical();
  SetDynamic(int(s.startDynamic));
  if (body_) {
    PhysicalBase_Stop(body_);
    // SetDynamic may already have taken the body out when it turned keyframed, hence the test.
    if (flags_ & DYNAMIC_IN_WORLD) TakeOutOfWorld();
  }
  flags_ |= DYNAMIC_PLACE_ON_ADD;
}
