#include "components/PhysicalShapeComponent.h"

#include "components/PhysicalDynamicShapeComponent.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/HavokPhysics.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aPhysicalShapeComponentStructDesc[7] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0},  // "isactive"
    {0x750F694A, COMPTYPE_WORD,   4,  0, nullptr, 0},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,   8,  0, nullptr, 0},  // "destroymessage"
    {0x3B7C6E5A, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "radius"
    {0x017D9EB2, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "length"
    {0xC1EC9CF2, COMPTYPE_WORD,   20, 0, nullptr, 0},  // phantom
    {0x39931633, COMPTYPE_WORD,   24, 0, nullptr, 0},  // "collisionlayer"
};
// clang-format on

THREE_LIST_FACTORY(PhysicalShapeComponent)

namespace {

using Lists = ThreeListFactoryOf<PhysicalShapeComponent>;

const PhysicalShapeParams kNoParams = {};

}  // namespace

PhysicalShapeComponent::PhysicalShapeComponent(int name, ComponentContainer* owner, void* defaults)
    : PhysicalBaseComponent(name, owner), body_(nullptr), phantom_(nullptr), flags_(0), settle_(0.0f) {
  ComponentParams_Init(&params_, defaults, sizeof(PhysicalShapeParams));
}

PhysicalShapeComponent::~PhysicalShapeComponent() {
  DropPhantom();
  ComponentContainerMgr::DeletePhysical(body_, nullptr, (flags_ & PHYSICAL_IN_WORLD) ? 1 : 0);
  body_ = nullptr;
  ComponentParams_Free(&params_);
}

const PhysicalShapeParams& PhysicalShapeComponent::GetParams() const {
  return params_.block ? *reinterpret_cast<const PhysicalShapeParams*>(params_.block) : kNoParams;
}

void PhysicalShapeComponent::LoadParams(const ComponentHeader* records, int) {
  // Without a block of its own the records must not reach the archetype's.
  if (!ComponentParams_Load(&params_, records, aPhysicalShapeComponentStructDesc, STRUCT_DESC_COUNT)) {
    OSReport("PhysicalShapeComponent::LoadParams - Error, no memory for the parameters of 0x%08X\n", GetName());
    return;
  }
  flags_ |= PHYSICAL_OWN_PARAMS;
}

hkpShape* PhysicalShapeComponent::CreateShape() const {
  return PhysicalShape_Create(GetParams().radius.get(), GetParams().length.get());
}

bool PhysicalShapeComponent::HasMessages() const {
  return GetParams().createMessage.get() != 0 || GetParams().destroyMessage.get() != 0;
}

bool PhysicalShapeComponent::IsNeedUpdate() const {
  return (flags_ & PHYSICAL_REPOSITION) || (container_ && container_->IsMovable());
}

void PhysicalShapeComponent::DropPhantom() {
  if (!phantom_) return;
  if (hkpWorld* world = phantom_->getWorld()) world->removePhantom(phantom_);
  phantom_->removeReference();
  phantom_ = nullptr;
}

void PhysicalShapeComponent::SetActive(bool on) {
  flags_ = on ? flags_ | PHYSICAL_ACTIVE : flags_ & ~u32(PHYSICAL_ACTIVE);
  Lists::MoveToPending(this);
  if (!on) DropPhantom();
}

void PhysicalShapeComponent::CreatePhysical() { SetActive(true); }
void PhysicalShapeComponent::DestroyPhysical() { SetActive(false); }

void PhysicalShapeComponent::Message(int msg) {
  if (u32(msg) == GetParams().createMessage.get())
    CreatePhysical();
  else if (u32(msg) == GetParams().destroyMessage.get())
    DestroyPhysical();
}

void PhysicalShapeComponent::Beam() {
  if (!container_ || !container_->IsMovable()) return;
  if (body_) {
    PhysicalBase_PlaceAtContainer(body_, container_);
  } else if (phantom_) {
    const PhysicalPose pose = PhysicalBase_ContainerPose(container_);
    phantom_->setTransform(pose.position, pose.rotation);
  }
}

void PhysicalShapeComponent::MakePhantom() {
  hkpShape* shape = CreateShape();
  PhysicalPose pose;
  pose.position.set(0.0f, 0.0f, 0.0f);
  if (container_) pose = PhysicalBase_ContainerPose(container_);
  phantom_ = new hkpSimpleShapePhantom(shape, pose.position, pose.rotation,
                                       PhysicalBase_Layer(GetParams().collisionLayer.get()));
  shape->removeReference();
  // A phantom carries its name and component only.
  HavokPhysics::SetObjectName(phantom_, container_ ? int(container_->GetName()) : 0);
  HavokPhysics::SetObjectComponent(phantom_, this);
  if (hkpWorld* world = HavokPhysics::GetWorld()) world->addPhantom(phantom_);
}

void PhysicalShapeComponent::MakeBody() {
  const bool movable = container_ && container_->IsMovable();
  hkpShape* shape = CreateShape();
  body_ = PhysicalBase_CreateBody(container_, shape, PhysicalBase_Layer(GetParams().collisionLayer.get()),
                                  movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED, 1.0f, 0.5f, 0.4f,
                                  0.0f, 0.05f, nullptr, nullptr);
  shape->removeReference();
  if (!body_) return;
  PhysicalBase_Tag(body_, this, container_);
  if ((flags_ & PHYSICAL_ACTIVE) && PhysicalBase_Add(body_, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE)) {
    body_->activate();
    flags_ |= PHYSICAL_IN_WORLD;
  }
}

void PhysicalShapeComponent::Update(float dt) {
  Component::Update(dt);
  const bool phantomMode = GetParams().phantom.get() != 0;
  // The phantom exists whatever the active state: one removed by a
  // deactivation comes back here.
  if (phantomMode && !phantom_) MakePhantom();
  if (!phantomMode && !body_) MakeBody();
  if (body_) {
    if ((flags_ & PHYSICAL_IN_WORLD) && !(flags_ & PHYSICAL_ACTIVE)) {
      PhysicalBase_Remove(body_);
      flags_ &= ~u32(PHYSICAL_IN_WORLD);
    } else if (!(flags_ & PHYSICAL_IN_WORLD) && (flags_ & PHYSICAL_ACTIVE)) {
      Beam();
      if (PhysicalBase_Add(body_, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE)) flags_ |= PHYSICAL_IN_WORLD;
    }
  }
  if (phantom_ && (flags_ & PHYSICAL_ACTIVE)) {
    flags_ &= ~u32(PHYSICAL_ACTIVE);
    flags_ |= PHYSICAL_IN_WORLD;
  }
  if (!(flags_ & PHYSICAL_IN_WORLD)) return;
  if (flags_ & PHYSICAL_REPOSITION) {
    Beam();
    flags_ &= ~u32(PHYSICAL_REPOSITION);
    return;
  }
  if (!container_ || !container_->IsMovable()) return;
  if (body_) {
    PhysicalBase_Follow(body_, container_, dt, &flags_, &settle_);
  } else if (phantom_) {
    const PhysicalPose pose = PhysicalBase_ContainerPose(container_);
    phantom_->setTransform(pose.position, pose.rotation);
  }
}

u32 PhysicalShapeComponent::PersistenceSize() { return HasMessages() ? sizeof(PhysicalRecord) : 0; }

void* PhysicalShapeComponent::PersistenceSave(void* p) {
  if (!HasMessages()) return p;
  PhysicalRecord r;
  r.active = flags_ & PHYSICAL_ACTIVE;
  return ComponentRecord_Save(p, r);
}

void* PhysicalShapeComponent::PersistenceLoad(void* p) {
  if (!HasMessages()) {
    PersistenceReset();
    return p;
  }
  PhysicalRecord r;
  p = ComponentRecord_Load(p, &r);
  SetActive(r.active.get() != 0);
  flags_ |= PHYSICAL_REPOSITION;
  return p;
}

void PhysicalShapeComponent::PersistenceReset() {
  SetActive(GetParams().isActive.get() != 0);
  flags_ |= PHYSICAL_REPOSITION;
}
