// Zones: a placed entity whose box changes how characters behave or how the
// world looks while a character is inside. The zone component puts a box
// phantom over the entity's placed box and collects the zone effects of its
// own entity; a character's ZoneList (ZoneList.h) learns from the shared
// listener when its body enters or leaves, and re-applies its effects.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"
#include "render/LightState.h"
#include "sdk/physics/hkpPhantom.h"

class PersonSim;
class ZoneComponent;

enum : u32 {
  ZONE_PROPERTY_COMPONENT = 0x4F8268AA,  // on a zone's phantom: the ZoneComponent
  ZONE_MAX_PROPERTIES = 8,
};

// A zone effect: a component on the zone's entity that applies itself to a
// character and gives the character back its default. Each effect type
// answers its own type identifier and calls this Init from its own.
class ZonePropertiesComponent : public Component {
 public:
  ZonePropertiesComponent(int name, ComponentContainer* owner) : Component(name, owner) {}
  // An effect going before its zone leaves it, so that the zone never calls
  // a destroyed effect (a character inside keeps what it applied).
  ~ZonePropertiesComponent() override;
  // Registers with the own container's zone component; without one, or with
  // a zone that has all its effects, the effect stays unregistered.
  void Init() override;
  virtual void UpdatePersonSim(PersonSim* person) = 0;
  virtual void SetPersonSimDefaults(PersonSim* person) = 0;
  ZoneComponent* GetZone() const { return zone_; }

 private:
  friend class ZoneComponent;
  ZoneComponent* zone_ = nullptr;
};

// The one overlap listener of every zone phantom: a character body's zone
// list hears of the zones it enters and leaves, at once.
class ZoneListener : public hkpPhantomOverlapListener {
 public:
  void collidableAddedCallback(const hkpCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkpCollidableRemovedEvent& event) override;
};

struct ZoneParams {
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 destroyMessage;
};
static_assert(sizeof(ZoneParams) == 12);

struct ZoneRecord {
  be_u32 phantom;  // 1 when the zone is on
};
static_assert(sizeof(ZoneRecord) == 4);

extern ComponentStructDescEntry aZoneComponentStructDesc[3];

class ZoneComponent : public ComponentOf<ZoneComponent, ZoneParams>, public AmbientZone {
 public:
  COMPONENT_TYPE(0xA0EBC007, 0, aZoneComponentStructDesc)  // "zone"
  ZoneComponent(int name, ComponentContainer* owner, const void* defaults);
  // The phantom goes first (every character inside leaves), then the
  // effects are told that their zone is gone.
  ~ZoneComponent() override;

  void Init() override {}
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(ZoneRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // A ninth and later effect is ignored (false).
  bool AddZoneProperties(ZonePropertiesComponent* p);
  void RemoveZoneProperties(ZonePropertiesComponent* p);
  // Applies each registered effect whose type is not yet among
  // types[0..*count), recording its type while *count < max.
  void UpdatePersonSim(PersonSim* person, int* types, int* count, int max);
  // Restores the defaults of the effects whose type is not among types.
  void SetPersonSimDefaults(PersonSim* person, const int* types, int count);
  // The phantom's box; false, and nothing written, while the zone is off.
  bool GetAABBMinMax(V_t& min, V_t& max) const override;
  // The phantom over the placed box; its box is fixed once made.
  void CreatePhantom();
  void DestroyPhantom();
  // The placed instance's box in the world; false without an instance.
  bool CalcMinMax(V_t* min, V_t* max);
  // The zone entity's size value: a larger one is a bigger zone.
  float GetSize();

  hkpAabbPhantom* GetPhantom() const { return phantom_; }
  int GetNumProperties() const { return count_; }

 private:
  hkpAabbPhantom* phantom_ = nullptr;
  ZoneListener* listener_;
  int count_ = 0;
  ZonePropertiesComponent* properties_[ZONE_MAX_PROPERTIES] = {};
};
