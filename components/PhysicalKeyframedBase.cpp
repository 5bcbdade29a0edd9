/*
 * Turns messages, saved records and resets into flag bits that the derived type's Update acts on
 * later. SetActive changes the active bit and queues the component on its factory's pending list;
 * it does not add or remove the body itself. PHYSICAL_ACTIVE is therefore the wanted state and
 * PHYSICAL_IN_WORLD the reached one, and the two may differ until the next update.
 */
#include "components/PhysicalKeyframedBase.h"

#include "entity/ComponentContainerMgr.h"
#include "sdk/os/OS.h"

namespace {

const PhysicalHeadParams kNoHead = {};

}  // namespace

PhysicalKeyframedBase::PhysicalKeyframedBase(int name, ComponentContainer* owner, void* defaults, u32 blockSize,
                                             const ComponentStructDescEntry* table, int rows, const char* className)
    : PhysicalBaseComponent(name, owner),
      body_(nullptr),
      ics_(nullptr),
      flags_(0),
      settle_(0.0f),
      table_(table),
      rows_(rows),
      className_(className) {
  ComponentParams_Init(&params_, defaults, blockSize);
}

PhysicalKeyframedBase::~PhysicalKeyframedBase() {
  // The in-world bit is passed, not the active one: a component switched off since its last update
  // still has its body in the world.
  ComponentContainerMgr::DeletePhysical(body_, ics_, (flags_ & PHYSICAL_IN_WORLD) ? 1 : 0);
  body_ = nullptr;
  ics_ = nullptr;
  ComponentParams_Free(&params_);
}

const PhysicalHeadParams& PhysicalKeyframedBase::Head() const {
  return params_.block ? *reinterpret_cast<const PhysicalHeadParams*>(params_.block) : kNoHead;
}

void PhysicalKeyframedBase::LoadParams(const ComponentHeader* records, int) {
  // Without a block of its own the component must not write into the
  // archetype's, which every entity of the archetype reads.
  if (!ComponentParams_Load(&params_, records, table_, rows_)) {
    OSReport("%s::LoadParams - Error, no memory for the parameters of 0x%08X\n", className_, GetName());
    return;
  }
  flags_ |= PHYSICAL_OWN_PARAMS;
}

bool PhysicalKeyframedBase::HasMessages() const {
  return Head().createMessage.get() != 0 || Head().destroyMessage.get() != 0;
}

bool PhysicalKeyframedBase::IsNeedUpdate() const {
  // A container that does not move needs updates only until a pending reposition is served.
  return (flags_ & PHYSICAL_REPOSITION) || (container_ && container_->IsMovable());
}

void PhysicalKeyframedBase::SetActive(bool on) {
  flags_ = on ? flags_ | PHYSICAL_ACTIVE : flags_ & ~u32(PHYSICAL_ACTIVE);
  MoveToPending();
  // Runs inside the call, so a phantom goes at once, while a body waits for the next update.
  if (!on) OnInactive();
}

void PhysicalKeyframedBase::Message(int msg) {
  if (u32(msg) == Head().createMessage.get())
    CreatePhysical();
  else if (u32(msg) == Head().destroyMessage.get())
    DestroyPhysical();
}

u32 PhysicalKeyframedBase::PersistenceSize() { return HasMessages() ? sizeof(PhysicalRecord) : 0; }

void* PhysicalKeyframedBase::PersistenceSave(void* p) {
  // Size, save and load test the same condition; if they differed, the records after this one
  // would be read from the wrong place.
  if (!HasMessages()) return p;
  PhysicalRecord r;
  r.active = flags_ & PHYSICAL_ACTIVE;
  return ComponentRecord_Save(p, r);
}

void* PhysicalKeyframedBase::PersistenceLoad(void* p) {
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

void PhysicalKeyframedBase::PersistenceReset() {
  SetActive(Head().isActive.get() != 0);
  flags_ |= PHYSICAL_REPOSITION;
}
