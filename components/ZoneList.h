// The zones one character is in, at most 8, sorted by size, largest first.
// It hangs on the character's rigid body as a kit property, where the zone
// listener finds it. Whenever a zone is added or removed the character's
// effects are re-applied from the smallest zone to the largest, one effect
// per effect type: the innermost zone wins.
#pragma once
#include "core/Mem.h"
#include "sdk/Types.h"

class hkpRigidBody;
class PersonSim;
class ZoneComponent;

enum : u32 {
  ZONELIST_PROPERTY = 0x23ECDF2E,  // on a character's rigid body: its ZoneList
  ZONELIST_MAX_ZONES = 8,
  ZONELIST_MAX_TYPES = 32,
};

class ZoneList {
 public:
  MEM_CLASS_ALLOC
  // Stores itself on body, which it holds a reference to until deleted.
  ZoneList(hkpRigidBody* body, PersonSim* person);
  // Takes itself off the body (when it is still the body's list).
  ~ZoneList();
  ZoneList(const ZoneList&) = delete;
  ZoneList& operator=(const ZoneList&) = delete;

  // Past 8 zones the call is ignored.
  void AddZoneComponent(ZoneComponent* zone);
  // An unlisted zone changes nothing.
  void RemoveZoneComponent(ZoneComponent* zone);
  // Re-applies the list; then the removed zone (when given) restores the
  // defaults of the effects no listed zone applied.
  void UpdatePersonSim(ZoneComponent* removed);
  // True when a listed zone's container has the name identifier id.
  bool IsInZone(int id) const;
  // The last listed zone (the smallest), null for none.
  ZoneComponent* GetSmallestZone() const;
  // A debug listing of the zones' names, last to first.
  void RenderList() const;

  int GetCount() const { return count_; }
  ZoneComponent* GetZone(int i) const { return i >= 0 && i < count_ ? zones_[i] : nullptr; }
  PersonSim* GetPerson() const { return person_; }

 private:
  int count_ = 0;
  ZoneComponent* zones_[ZONELIST_MAX_ZONES] = {};
  PersonSim* person_;
  hkpRigidBody* body_;
};
