/*
 * Keeps the zones around one character ordered by size and drives that character's effects from
 * them. Adding or removing a zone edits the array first and then runs the whole list through one
 * shared record of applied effect types. The list also registers itself on the rigid body, and
 * holds a reference so the body outlasts that entry.
 */
#include "components/ZoneList.h"

#include "components/ZoneComponent.h"
#include "core/DebugPrint.h"
#include "core/ReverseCrc32Mgr.h"
#include "platform/HavokPhysics.h"

namespace {

struct AppliedTypes {
  int types[ZONELIST_MAX_TYPES];
  int count = 0;
};

}  // namespace

ZoneList::ZoneList(hkpRigidBody* body, PersonSim* person) : person_(person), body_(body) {
  if (!body_) return;
  body_->addReference();
  HavokPhysics::SetObjectProperty(body_, ZONELIST_PROPERTY, this);
}

ZoneList::~ZoneList() {
  if (!body_) return;
  if (HavokPhysics::GetObjectProperty(body_, ZONELIST_PROPERTY) == this) body_->removeProperty(ZONELIST_PROPERTY);
  body_->removeReference();
}

void ZoneList::AddZoneComponent(ZoneComponent* zone) {
  if (!zone || count_ >= int(ZONELIST_MAX_ZONES)) return;
  const float size = zone->GetSize();
  // Before the first smaller zone: equal sizes keep the order they came in.
  int at = 0;
  while (at < count_ && !(zones_[at]->GetSize() < size)) ++at;
  // Moves from the end down so no pointer is overwritten before it is copied. With sizes 9, 5, 2 a
  // new 5 goes to index 2 and the 2 moves to index 3.
  for (int i = count_; i > at; --i) zones_[i] = zones_[i - 1];
  zones_[at] = zone;
  ++count_;
  UpdatePersonSim(nullptr);
}

void ZoneList::RemoveZoneComponent(ZoneComponent* zone) {
  int at = 0;
  while (at < count_ && zones_[at] != zone) ++at;
  if (at == count_) return;
  for (int i = at; i + 1 < count_; ++i) zones_[i] = zones_[i + 1];
  zones_[--count_] = nullptr;
  // The removed zone is still called here, so it must be alive until this returns.
  UpdatePersonSim(zone);
}

void ZoneList::UpdatePersonSim(ZoneComponent* removed) {
  AppliedTypes applied;
  for (int i = count_ - 1; i >= 0; --i)
    zones_[i]->UpdatePersonSim(person_, applied.types, &applied.count, int(ZONELIST_MAX_TYPES));
  // Runs after the loop because applied is complete only then.
  if (removed) removed->SetPersonSimDefaults(person_, applied.types, applied.count);
}

bool ZoneList::IsInZone(int id) const {
  for (int i = 0; i < count_; ++i) {
    ComponentContainer* c = zones_[i]->GetContainer();
    if (c && c->GetName() == u32(id)) return true;
  }
  return false;
}

ZoneComponent* ZoneList::GetSmallestZone() const { return count_ > 0 ? zones_[count_ - 1] : nullptr; }

void ZoneList::RenderList() const {
  Ostvale::ReverseCrc32Mgr* names = Ostvale::ReverseCrc32MgrSingleton::Instance();
  for (int i = count_ - 1; i >= 0; --i) {
    ComponentContainer* c = zones_[i]->GetContainer();
    DbgPrintf("%s\n", names->Get(Ostvale::Crc32(int(c ? c->GetName() : 0u))));
  }
}
