/*
 * Turns physics contacts on a body into messages and script calls. Start and stop messages only
 * set request flags; Update finds the body and attaches or detaches the listener. While attached,
 * Havok's callbacks reach Hit, which filters by speed and by name or layer and records the
 * contact; Update later passes fresh records to Handle. A record outlives its contact by a few
 * updates so that one sliding body is not scored again and again. References held by the component
 * and by unprocessed records keep the bodies alive in between.
 */
#include "game/types/TargetComponent.h"

#include <cmath>
#include <iterator>

#include "components/MaterialPropertiesComponent.h"
#include "components/MeshColorComponent.h"
#include "components/PhysicalBase.h"
#include "components/PhysicalComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "components/PhysicalDynamicShapeComponent.h"
#include "components/PhysicalShapeComponent.h"
#include "core/DynArray.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/HavokPhysics.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "sdk/physics/hkpRigidBody.h"

// clang-format off
ComponentStructDescEntry aTargetComponentStructDesc[8] = {
    {0xF861EF15, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactivestartup"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x4A46D7D3, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "collisionmessage"
    {0xCEE85D67, COMPTYPE_LIST,   16, 0, nullptr, 0, false, NameKind::CollisionLayer},  // "objectlist"
    {0xCB1804F4, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "minspeed"
    {0x734073D0, COMPTYPE_WORD,   24, 0, nullptr, 0, false, NameKind::NotAName},  // "once"
    {0x33E48DAF, COMPTYPE_WORD,   28, 0, nullptr, 0, false, NameKind::NotAName},  // "hitvalue"
};
// clang-format on

COMPONENT_FACTORY(TargetComponent)

namespace {

constexpr u32 kLayerBits = 0x3F;
constexpr u8 kForgetAfter = 5;  // updates after the contact went

const ComponentMethod kTargetMethods[] = {
    {"setpoints", 2, TargetComponent::DSetPoints, nullptr, "n"},
    {"getpoints", 1, TargetComponent::DGetPoints, nullptr, ""},
};

// A container that is still in the manager's list. A body may outlive its
// container through a reference held elsewhere, and its "owner" property
// still names the container then.
bool Live(const ComponentContainer* c) {
  // Only the address is compared with the list, so c may point to a container that has been
  // deleted. Without a manager nothing counts as live.
  if (!c || !ComponentContainerMgr::mpInstance) return false;
  for (const ComponentContainer* i = ComponentContainerMgr::mpInstance->first; i; i = i->next)
    if (i == c) return true;
  return false;
}

VM::VarType TableOf(TarnikObject* object) {
  VM::VarType v;
  VM::SetTable(&v, object->GetTarnikTable());
  return v;
}

}  // namespace

// ---- Listener ----------------------------------------------------------------------

TargetCollideListener::TargetCollideListener(TargetComponent* target)
    : target_(target), hits_(DynArray_New(sizeof(TargetHit))) {}

TargetCollideListener::~TargetCollideListener() {
  Clear();
  if (hits_) DynArray_Delete(hits_);
}

// A null array, left by a failed allocation, counts as empty, which keeps the loops here away from
// GetHit.
int TargetCollideListener::NumHits() const { return hits_ ? DynArray_NumElements(hits_) : 0; }

TargetHit* TargetCollideListener::GetHit(int i) const { return static_cast<TargetHit*>(DynArray_Element(hits_, i)); }

TargetHit* TargetCollideListener::Find(const hkpCollidable* collidable) const {
  for (int i = 0; i < NumHits(); ++i)
    if (GetHit(i)->collidable == collidable) return GetHit(i);
  return nullptr;
}

// The collidable belongs to its owner, so the reference on the owner keeps the stored pointer
// usable until Release. It is taken only once the record is in the array, so a failed add leaves
// no reference behind.
void TargetCollideListener::Add(const hkpCollidable* collidable) {
  hkpWorldObject* other = collidable->getOwner();
  if (!hits_ || !other) return;
  const TargetHit hit = {collidable, 0, 0, 0, 1};
  if (!DynArray_Add(hits_, &hit)) return;
  other->addReference();
}

// A second call does nothing, which Clear and RemoveAt rely on because Update may have released
// the record already. After that the collidable pointer is just a key for Find and must not be
// followed.
void TargetCollideListener::Release(TargetHit* hit) {
  if (!hit->references) return;
  hit->collidable->getOwner()->removeReference();
  hit->references = 0;
}

void TargetCollideListener::RemoveAt(int i) {
  Release(GetHit(i));
  DynArray_Remove(hits_, i);
}

void TargetCollideListener::Clear() {
  for (int i = 0; i < NumHits(); ++i) Release(GetHit(i));
  if (hits_) DynArray_Empty(hits_);
}

void TargetCollideListener::contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) {
  const hkpRigidBody* own = target_->GetBody();
  // Either side of the event may be this target's body, so the other one is picked by comparison.
  const hkpCollidable* other = event.m_collidableA->getOwner() == own ? event.m_collidableB : event.m_collidableA;
  target_->Hit(other->getOwner(), other, std::fabs(event.m_projectedVelocity));
}

void TargetCollideListener::contactPointRemovedCallback(hkpContactPointRemovedEvent& event) {
  const hkpRigidBody* own = target_->GetBody();
  const hkpRigidBody* other = event.m_entityA == own ? event.m_entityB : event.m_entityA;
  if (!other) return;
  // The record is only flagged, so a contact that came and went between two updates is still there
  // for Update to handle.
  if (TargetHit* hit = Find(other->getCollidable())) hit->removed = 1;
}

// ---- Component ---------------------------------------------------------------------

VM::VMObject* TargetComponent_pClassTable = nullptr;

const ComponentScriptClass& TargetComponent::ScriptClass() {
  static const ComponentScriptClass c = {"TargetComponent", "target", &TargetComponent_pClassTable, kTargetMethods,
                                         int(std::size(kTargetMethods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(TargetComponent);

// One method's long name is not "target_" and its own: it joins the table
// when the table is made.
const DScriptMethod kTargetLateMethods[] = {
    {"getmeshcolorcomp", 1, TargetComponent::DGetMeshColorComp, "target_getmeshcomp", ""}};
DSCRIPT_NATIVES("target", kTargetLateMethods);

VM::VMObject* TargetComponent::GetTarnikClass() {
  // Read before ComponentScriptClass_Get, which is given the address of this pointer to fill;
  // tested afterwards, a new table would look like an old one and miss the late method.
  const bool fresh = !TargetComponent_pClassTable;
  VM::VMObject* table = ComponentScriptClass_Get(ScriptClass());
  if (fresh && table) DScriptMgr::AddClassMethods(table, "target", kTargetLateMethods, 1);
  return table;
}

// body_ is set only when a listener exists, so the outer test covers both. The listener is
// detached while the reference still keeps the body alive, and deleted after that.
TargetComponent::~TargetComponent() {
  if (listener_) {
    if (body_) {
      if (flags_ & TARGET_ATTACHED) Detach();
      body_->removeReference();
      body_ = nullptr;
    }
    delete listener_;
    listener_ = nullptr;
  }
}

// Expects that no body has been taken yet, since the pointers are cleared without releasing
// anything. The first physical component found in the order listed is used.
void TargetComponent::Init() {
  listener_ = nullptr;
  body_ = nullptr;
  physical_ = nullptr;
  materials_ = nullptr;
  if (container_) {
    // A fixed board holds its body in a shape of its own as well as a moving one.
    for (u32 type : {PhysicalComponent::TYPE_ID, PhysicalDynamicComponent::TYPE_ID,
                     PhysicalDynamicShapeComponent::TYPE_ID, PhysicalShapeComponent::TYPE_ID}) {
      physical_ = static_cast<PhysicalBaseComponent*>(container_->GetComponentByType(int(type)));
      if (physical_) break;
    }
    materials_ = static_cast<MaterialPropertiesComponent*>(
        container_->GetComponentByType(int(MaterialPropertiesComponent::TYPE_ID)));
  }
  points_ = mParams.hitValue.get();
  if (mParams.isActiveStartup.get()) flags_ |= TARGET_START_REQUESTED;
}

// Only notes the request, since the body may not exist yet. Start and stop cancel each other, so
// the last one before an Update counts.
void TargetComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get()) {
    flags_ |= TARGET_START_REQUESTED;
    flags_ &= ~u32(TARGET_STOP_REQUESTED);
  } else if (u32(msg) == mParams.stopMessage.get()) {
    flags_ &= ~u32(TARGET_START_REQUESTED);
    flags_ |= TARGET_STOP_REQUESTED;
  }
}

// A missing or empty list matches nothing, and Hit then records no contact.
bool TargetComponent::Listed(u32 id) const {
  const ComponentListHeader* list = mParams.objectList ? mParams.objectList.get() : nullptr;
  const u32 count = list ? list->numItems.get() : 0;
  for (u32 i = 0; i < count; ++i)
    if (ComponentList_Items(list)[i].get() == id) return true;
  return false;
}

void TargetComponent::Hit(hkpWorldObject* other, const hkpCollidable* otherCollidable, float speed) {
  if (!other || !otherCollidable || !listener_) return;
  const u32 name = u32(HavokPhysics::GetObjectName(other));
  const u32 layer = HavokPhysics::CollisionLayerToCrc32(other->getCollidable()->getCollisionFilterInfo() & kLayerBits);
  if (std::fabs(speed) < mParams.minSpeed.get()) return;
  // Either the body's name or its layer is enough. A speed equal to the minimum has passed the
  // test above: with minSpeed 2, 1.9 is dropped and 2.0 gets here.
  if (!Listed(name) && !Listed(layer)) return;
  // A body still touching is the same contact: one of its points went while
  // another came (a ball sliding down a face), and it must not be forgotten
  // and scored again.
  if (TargetHit* known = listener_->Find(otherCollidable)) {
    known->removed = 0;
    known->age = 0;
    return;
  }
  listener_->Add(otherCollidable);
}

// Needs body_ and listener_ set. Pending hits are dropped unhandled and their references given
// back; the listener object is kept for a later start.
void TargetComponent::Detach() {
  flags_ &= ~u32(TARGET_ATTACHED | TARGET_STOP_REQUESTED);
  listener_->Clear();
  body_->removeCollisionListener(listener_);
}

// Sends the collision message first, whatever the projectile turns out to be. Then, for each
// property type of this target's collision material, it makes a delayed script call: the target's
// attribute selects the function, and the projectile's attribute for the same type is passed as a
// value. Needs materials_, which Update checks.
void TargetComponent::Handle(const TargetHit& hit) {
  container_->SendMsg(int(mParams.collisionMessage.get()), 0);
  // Read only while the projectile's container lives: the record's reference
  // keeps the body, not the container it names.
  auto* projectile = static_cast<ComponentContainer*>(
      HavokPhysics::GetObjectProperty(hit.collidable->getOwner(), HAVOK_PROPERTY_OWNER));
  if (!Live(projectile)) return;
  auto* theirs = static_cast<MaterialPropertiesComponent*>(
      projectile->GetComponentByType(int(MaterialPropertiesComponent::TYPE_ID)));
  if (!theirs) return;
  int types[kMaxPropertyTypes];
  const int n = materials_->GetPropertyTypes(int(kCollisionMaterial), types, kMaxPropertyTypes);
  for (int i = 0; i < n; ++i) {
    const u32 function = u32(materials_->GetMaterialAttribute(int(kCollisionMaterial), types[i], 1.0f));
    const u32 value = u32(theirs->GetMaterialAttribute(int(kCollisionMaterial), types[i], 1.0f));
    const int base = VM::GetSafeStackIndex();
    // The four arguments must lie next to each other from base. If the stack lacks room, this call
    // and those for the remaining types are dropped.
    if (!VM::HasStackRoom(base, 4)) return;
    *VM::GetStack(base) = TableOf(container_);
    *VM::GetStack(base + 1) = TableOf(projectile);
    VM::SetUserdata(VM::GetStack(base + 2), value);
    VM::SetNumber(VM::GetStack(base + 3), f32(points_));
    DScriptMgr::DelayedCall({function, nullptr}, 4, base, "a target's hit");
  }
}

void TargetComponent::Update(float dt) {
  Component::Update(dt);
  // The body may appear later than the component, so this is repeated each update until one is
  // found.
  if (!body_ && physical_) {
    hkpRigidBody* body = physical_->GetRigidBody();
    if (body && !listener_) listener_ = new TargetCollideListener(this);
    // Without a listener the body is tried again next frame.
    if (body && listener_) {
      body->addReference();
      body_ = body;
    }
  }
  if (!body_) return;
  if (!(flags_ & TARGET_ATTACHED) && (flags_ & TARGET_START_REQUESTED)) {
    body_->addCollisionListener(listener_);
    flags_ |= TARGET_ATTACHED;
    flags_ &= ~u32(TARGET_START_REQUESTED);
  } else if ((flags_ & TARGET_ATTACHED) && (flags_ & TARGET_STOP_REQUESTED)) {
    Detach();
  }
  if (!(flags_ & TARGET_ATTACHED)) return;
  // Without material properties on the container nothing is sent, not even the collision message.
  if (materials_) {
    for (int i = 0; i < listener_->NumHits(); ++i) {
      // A copy: what the message sets off may add records and move the array.
      const TargetHit hit = *listener_->GetHit(i);
      if (hit.processed) continue;
      Handle(hit);
      if (mParams.once.get()) {
        // The break leaves any other fresh hits of this update unhandled. The next Update detaches
        // the listener, unless a start message withdraws the request first.
        flags_ |= TARGET_STOP_REQUESTED;
        break;
      }
    }
  }
  for (int i = 0; i < listener_->NumHits(); ++i) {
    TargetHit* hit = listener_->GetHit(i);
    if (!hit->processed) {
      // Handled or not, the record gives back its body here; it stays in the list only to
      // recognise the same contact.
      hit->processed = 1;
      TargetCollideListener::Release(hit);
    }
    // The first pass that finds the contact removed makes age 1, and age 5 drops the record. If
    // Hit accepts the body again before that, it sets both fields back to 0 and no new hit is
    // scored.
    if (hit->removed && ++hit->age >= kForgetAfter) listener_->RemoveAt(i);
  }
}

void* TargetComponent::PersistenceLoad(void* p) {
  TargetRecord r;
  p = ComponentRecord_Load(p, &r);
  points_ = r.points.get();
  return p;
}

void* TargetComponent::PersistenceSave(void* p) {
  TargetRecord r;
  r.points = points_;
  return ComponentRecord_Save(p, r);
}

// ---- Script methods ----------------------------------------------------------------

void TargetComponent::DSetPoints(int, int retSlot) {
  TargetComponent* self = This(retSlot, "setpoints");
  if (!self || !VM::IsNumber(1)) return;
  // Fractions are cut towards zero: 2.9 becomes 2 and -2.9 becomes -2.
  const f32 n = std::trunc(VM::GetNumber(1));
  // Out of range or NaN: no conversion is defined, so the points stay.
  if (!(n >= -2147483648.0f && n < 2147483648.0f)) return;
  self->points_ = s32(n);
}

// A float holds every whole number only up to 16777216, so 16777217 points come back as 16777216.
void TargetComponent::DGetPoints(int, int retSlot) {
  TargetComponent* self = This(retSlot, "getpoints");
  if (self) VM::ReturnNumber(retSlot, f32(self->points_));
}

// Looks through the direct children in order, not the container itself or deeper levels, and
// returns the first match. Without one no return value is set here.
void TargetComponent::DGetMeshColorComp(int, int retSlot) {
  TargetComponent* self = This(retSlot, "getmeshcolorcomp");
  if (!self || !self->container_) return;
  for (ComponentContainer* child = self->container_->firstChild; child; child = child->nextSibling) {
    Component* mesh = child->GetComponentByType(int(MeshColorComponent::TYPE_ID));
    if (!mesh) continue;
    VM::ReturnTable(retSlot, mesh->GetTarnikTable());
    return;
  }
}
