/*
 * Tells characters' zone lists which boxes they are in and applies the effects attached to a box.
 * A zone that is on has a phantom carrying a pointer back to it; when a body enters or leaves, the
 * shared listener takes the zone from the phantom and the list from the body, and updates the
 * list. Effects register with the zone of their own container, and each side clears the link when
 * it is destroyed. Messages, loading and reset switch a zone by creating or destroying its
 * phantom.
 */
#include "components/ZoneComponent.h"

#include <algorithm>

#include "components/PlacedBox.h"
#include "components/ZoneList.h"
#include "core/Vector.h"
#include "data/RomInstance.h"
#include "platform/HavokPhysics.h"

// clang-format off
ComponentStructDescEntry aZoneComponentStructDesc[3] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD, 8, 0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
};
// clang-format on

// The factory keeps the listener every zone shares for its own life.
class ZoneComponentFactory final : public ComponentFactoryOf<ZoneComponent> {
 public:
  static ZoneListener* RequestListener() { return &listener_; }

 private:
  // Zones keep a plain pointer to it and do not own it.
  static inline ZoneListener listener_;
};
ZoneComponentFactory gZoneComponentFactory;

namespace {

ZoneList* ListOf(const hkpCollidable* c) {
  // Only a kit entity (a character's body) carries a zone list.
  if (!c || c->getType() != HK_COLLIDABLE_ENTITY || !c->getOwner()) return nullptr;
  return static_cast<ZoneList*>(HavokPhysics::GetObjectProperty(c->getOwner(), ZONELIST_PROPERTY));
}

ZoneComponent* ZoneOf(const hkpPhantom* phantom) {
  return phantom ? static_cast<ZoneComponent*>(HavokPhysics::GetObjectProperty(phantom, ZONE_PROPERTY_COMPONENT))
                 : nullptr;
}

bool Listed(const int* types, int count, int type) { return std::find(types, types + count, type) != types + count; }

}  // namespace

// ---- Zone effects -----------------------------------------------------------------

ZonePropertiesComponent::~ZonePropertiesComponent() {
  if (zone_) zone_->RemoveZoneProperties(this);
}

// The zone_ test keeps a repeated Init from registering twice, as AddZoneProperties does not look
// for duplicates. The zone component has to be in the container by now, or the effect stays out
// until Init runs again.
void ZonePropertiesComponent::Init() {
  if (zone_ || !container_) return;
  auto* zone = static_cast<ZoneComponent*>(container_->GetComponentByType(int(ZoneComponent::TYPE_ID)));
  if (zone) zone->AddZoneProperties(this);
}

// ---- The shared listener ----------------------------------------------------------

void ZoneListener::collidableAddedCallback(const hkpCollidableAddedEvent& event) {
  ZoneList* list = ListOf(event.m_collidable);
  ZoneComponent* zone = ZoneOf(event.m_phantom);
  if (list && zone) list->AddZoneComponent(zone);
}

void ZoneListener::collidableRemovedCallback(const hkpCollidableRemovedEvent& event) {
  ZoneList* list = ListOf(event.m_collidable);
  ZoneComponent* zone = ZoneOf(event.m_phantom);
  if (list && zone) list->RemoveZoneComponent(zone);
}

// ---- The zone ---------------------------------------------------------------------

ZoneComponent::ZoneComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentOf(name, owner, defaults), listener_(ZoneComponentFactory::RequestListener()) {}

ZoneComponent::~ZoneComponent() {
  DestroyPhantom();
  // An effect may outlive the zone; with zone_ cleared, its destructor does not call back into it.
  for (int i = 0; i < count_; ++i) properties_[i]->zone_ = nullptr;
  count_ = 0;
}

bool ZoneComponent::AddZoneProperties(ZonePropertiesComponent* p) {
  if (!p || count_ >= int(ZONE_MAX_PROPERTIES)) return false;
  properties_[count_++] = p;
  p->zone_ = this;
  return true;
}

void ZoneComponent::RemoveZoneProperties(ZonePropertiesComponent* p) {
  auto* end = properties_ + count_;
  auto* it = std::find(properties_, end, p);
  if (it == end) return;
  // Closes the gap in order, since the earlier of two effects of one type is the one applied:
  // removing B from A, B, C leaves A, C.
  std::copy(it + 1, end, it);
  properties_[--count_] = nullptr;
  p->zone_ = nullptr;
}

// A list passed through several zones makes the first effect of a type win. With types holding 3
// and effects of types 3 and 5, only 5 is applied and the count goes from 1 to 2.
void ZoneComponent::UpdatePersonSim(PersonSim* person, int* types, int* count, int max) {
  for (int i = 0; i < count_; ++i) {
    ZonePropertiesComponent* p = properties_[i];
    const int type = int(p->GetType());
    if (Listed(types, *count, type)) continue;
    p->UpdatePersonSim(person);
    // Past the limit the effect still applies, only unrecorded.
    if (*count < max) types[(*count)++] = type;
  }
}

void ZoneComponent::SetPersonSimDefaults(PersonSim* person, const int* types, int count) {
  for (int i = 0; i < count_; ++i) {
    ZonePropertiesComponent* p = properties_[i];
    if (!Listed(types, count, int(p->GetType()))) p->SetPersonSimDefaults(person);
  }
}

bool ZoneComponent::GetAABBMinMax(V_t& min, V_t& max) const {
  if (!phantom_) return false;
  const hkAabb& box = phantom_->getAabb();
  V_HavokV(&min, box.m_min);
  V_HavokV(&max, box.m_max);
  return true;
}

// Works from the container and not the phantom, so the zone need not be on.
bool ZoneComponent::CalcMinMax(V_t* min, V_t* max) { return PlacedBox_Calc(container_, min, max); }

float ZoneComponent::GetSize() {
  RomInstance* rom = container_ ? container_->GetRomInstance() : nullptr;
  return rom ? rom->size.get() : 0.0f;
}

void ZoneComponent::CreatePhantom() {
  if (phantom_) return;
  // ZoneOf casts this property straight back to ZoneComponent, so the pointer stored must be of
  // that type and not of the AmbientZone base, whose address can differ.
  phantom_ = PlacedBox_NewPhantom(container_, 25 /* "layer_zone" */, ZONE_PROPERTY_COMPONENT, this, listener_,
                                  "ZoneComponent");
}

void ZoneComponent::DestroyPhantom() { PlacedBox_DropPhantom(&phantom_); }

void ZoneComponent::Message(int msg) {
  // Testing phantom_ in both branches lets one message serve as create and destroy: it then
  // toggles the zone.
  if (u32(msg) == mParams.createMessage.get() && !phantom_)
    CreatePhantom();
  else if (u32(msg) == mParams.destroyMessage.get() && phantom_)
    DestroyPhantom();
}

void* ZoneComponent::PersistenceLoad(void* p) {
  ZoneRecord r;
  p = ComponentRecord_Load(p, &r);
  // A phantom that already exists is kept as it is, since CreatePhantom returns early.
  if (r.phantom.get())
    CreatePhantom();
  else
    DestroyPhantom();
  return p;
}

void* ZoneComponent::PersistenceSave(void* p) {
  ZoneRecord r;
  r.phantom = phantom_ ? 1u : 0u;
  return ComponentRecord_Save(p, r);
}

void ZoneComponent::PersistenceReset() {
  if (mParams.isActive.get())
    CreatePhantom();
  else
    DestroyPhantom();
}
