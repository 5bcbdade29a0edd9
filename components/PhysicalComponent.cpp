#include "components/PhysicalComponent.h"

#include <cmath>

#include "core/Matrix.h"
#include "data/StreamEntries.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/HavokPhysics.h"
#include "sdk/os/OS.h"
#include "sdk/physics/hkpUtilities.h"

// clang-format off
ComponentStructDescEntry aPhysicalComponentStructDesc[5] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0,  0, nullptr, 0},  // "isactive"
    {0x750F694A, COMPTYPE_WORD, 4,  0, nullptr, 0},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD, 8,  0, nullptr, 0},  // "destroymessage"
    {0x40BA79C2, COMPTYPE_WORD, 12, 0, nullptr, 0},  // collision shape name
    {0x39931633, COMPTYPE_WORD, 16, 0, nullptr, 0},  // "collisionlayer"
};
// clang-format on

THREE_LIST_FACTORY(PhysicalComponent)

namespace {

using Lists = ThreeListFactoryOf<PhysicalComponent>;

const PhysicalParams kNoParams = {};

}  // namespace

PhysicalComponent::PhysicalComponent(int name, ComponentContainer* owner, void* defaults)
    : PhysicalBaseComponent(name, owner), body_(nullptr), ics_(nullptr), flags_(0), settle_(0.0f) {
  ComponentParams_Init(&params_, defaults, sizeof(PhysicalParams));
}

PhysicalComponent::~PhysicalComponent() {
  ComponentContainerMgr::DeletePhysical(body_, ics_, (flags_ & PHYSICAL_IN_WORLD) ? 1 : 0);
  body_ = nullptr;
  ics_ = nullptr;
  ComponentParams_Free(&params_);
}

const PhysicalParams& PhysicalComponent::GetParams() const {
  return params_.block ? *reinterpret_cast<const PhysicalParams*>(params_.block) : kNoParams;
}

void PhysicalComponent::LoadParams(const ComponentHeader* records, int) {
  // Without a block of its own the component must not write into the
  // archetype's, which every entity of the archetype reads.
  if (!ComponentParams_Load(&params_, records, aPhysicalComponentStructDesc, STRUCT_DESC_COUNT)) {
    OSReport("PhysicalComponent::LoadParams - Error, no memory for the parameters of 0x%08X\n", GetName());
    return;
  }
  flags_ |= PHYSICAL_OWN_PARAMS;
}

void PhysicalComponent::Init() { ics_ = PhysicalBase_RequestShape(GetParams().shapeName, container_); }

bool PhysicalComponent::HasMessages() const {
  return GetParams().createMessage.get() != 0 || GetParams().destroyMessage.get() != 0;
}

bool PhysicalComponent::IsNeedUpdate() const {
  return (flags_ & PHYSICAL_REPOSITION) || (container_ && container_->IsMovable());
}

void PhysicalComponent::SetActive(bool on) {
  flags_ = on ? flags_ | PHYSICAL_ACTIVE : flags_ & ~u32(PHYSICAL_ACTIVE);
  Lists::MoveToPending(this);
}

void PhysicalComponent::CreatePhysical() { SetActive(true); }
void PhysicalComponent::DestroyPhysical() { SetActive(false); }

void PhysicalComponent::Message(int msg) {
  if (u32(msg) == GetParams().createMessage.get())
    CreatePhysical();
  else if (u32(msg) == GetParams().destroyMessage.get())
    DestroyPhysical();
}

void PhysicalComponent::MakeBody() {
  const bool movable = container_ && container_->IsMovable();
  body_ = PhysicalBase_CreateBody(container_, ics_->shape, PhysicalBase_Layer(GetParams().collisionLayer.get()),
                                  movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED, 1.0f, 0.5f, 0.4f,
                                  0.0f, 0.05f, nullptr, nullptr);
  if (!body_) return;
  PhysicalBase_Tag(body_, this, container_);
  if ((flags_ & PHYSICAL_ACTIVE) && PhysicalBase_Add(body_, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE))
    flags_ |= PHYSICAL_IN_WORLD;
}

void PhysicalComponent::Update(float dt) {
  Component::Update(dt);
  if (!body_ && ics_ && ics_->shape) MakeBody();
  if (!body_) return;
  const bool movable = container_ && container_->IsMovable();
  if ((flags_ & PHYSICAL_IN_WORLD) && !(flags_ & PHYSICAL_ACTIVE)) {
    PhysicalBase_Remove(body_);
    flags_ &= ~u32(PHYSICAL_IN_WORLD);
  } else if (!(flags_ & PHYSICAL_IN_WORLD) && (flags_ & PHYSICAL_ACTIVE)) {
    if (movable) PhysicalBase_PlaceAtContainer(body_, container_);
    if (PhysicalBase_Add(body_, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE)) flags_ |= PHYSICAL_IN_WORLD;
  }
  if (!(flags_ & PHYSICAL_IN_WORLD)) return;
  if (flags_ & PHYSICAL_REPOSITION) {
    if (movable) PhysicalBase_PlaceAtContainer(body_, container_);
    flags_ &= ~u32(PHYSICAL_REPOSITION);
    return;
  }
  if (movable) PhysicalBase_Follow(body_, container_, dt, &flags_, &settle_);
}

void PhysicalComponent::Beam() {
  if (body_ && container_ && container_->IsMovable()) PhysicalBase_PlaceAtContainer(body_, container_);
}

u32 PhysicalComponent::PersistenceSize() { return HasMessages() ? sizeof(PhysicalRecord) : 0; }

void* PhysicalComponent::PersistenceSave(void* p) {
  if (!HasMessages()) return p;
  PhysicalRecord r;
  r.active = flags_ & PHYSICAL_ACTIVE;
  return ComponentRecord_Save(p, r);
}

void* PhysicalComponent::PersistenceLoad(void* p) {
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

void PhysicalComponent::PersistenceReset() {
  SetActive(GetParams().isActive.get() != 0);
  flags_ |= PHYSICAL_REPOSITION;
}
