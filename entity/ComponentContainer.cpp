/*
 * Runs entities: it builds their components, hands updates, messages and saved state on to them,
 * and keeps the parent and child links. Init makes the archetype's components first and then
 * applies the instance's chain by component name. Update marks the world matrix stale, and the
 * first UpdateCompMtx after it rebuilds the matrix from local and the parent's world. Two counts
 * govern lifetime: locks belongs to one container, while cityLocks is also added to its ancestors,
 * so a change of parent must move it from one chain to the other. Deletion goes through
 * ComponentContainerMgr.
 */
#include "entity/ComponentContainer.h"

#include <cstdio>

#include "core/Matrix.h"
#include "data/GridDefinition.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamMgr.h"
#include "entity/ArchetypeMgr.h"
#include "entity/Component.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/ComponentFactory.h"
#include "script/ScriptMgr.h"
#include "sdk/mtx/MTX.h"
#include "sdk/os/OS.h"

void ComponentContainer_MtxConcat(const Mtx_t* a, const Mtx_t* b, Mtx_t* ab) {
  PSMTX44Concat(reinterpret_cast<const f32(*)[4]>(a->m), reinterpret_cast<const f32(*)[4]>(b->m),
                reinterpret_cast<f32(*)[4]>(ab->m));
}

const ComponentHeader* ComponentContainer_InstanceChain(RomInstance* rom) {
  void* data = rom ? RomInstance_Components(rom) : nullptr;
  if (!data) return nullptr;
  // The stream entry's header lies directly before its data, so stepping back by its size finds
  // it. Its length counts 4-byte words, while the check takes bytes.
  const auto* entry = reinterpret_cast<const RomStreamEntry*>(static_cast<u8*>(data) - sizeof(RomStreamEntry));
  const auto* chain = static_cast<const ComponentHeader*>(data);
  if (ComponentHeader_CheckChain(chain, RomStreamEntry_DataWords(entry) * 4)) return chain;
  OSReport("ComponentContainer - Error, instance 0x%08x has a bad component chain; only its archetype is used\n",
           u32(rom->id));
  return nullptr;
}

// ---- Container -------------------------------------------------------------------

ComponentContainer::ComponentContainer(const Mtx_t* mtx, Archetype* a, RomInstanceStr* inst, CityGridInstance* city,
                                       int containerId, ComponentContainer* parentContainer, int deleteWhenUnlocked,
                                       int persistent, int globalSave, unsigned int value)
    : id(u32(containerId)),
      archetype(a),
      local(*mtx),
      world(*mtx),
      instance(inst),
      cityObject(city),
      creatorValue(value),
      depth(0),
      locks(0),
      cityLocks(0),
      flags(CONTAINER_RENDERING | CONTAINER_OCCLUSION | CONTAINER_CREATE_CHILDREN),
      fileLock(0),
      parent(parentContainer),
      nextSibling(nullptr),
      firstChild(nullptr),
      previous(nullptr),
      next(nullptr) {
  // The entry was found for us; the container keeps a reference of its own.
  if (instance) instance = RomInstanceStr::Create(int(instance->id), 0, 0);
  // The parent's world must be current here. Depth is 0 for a root, 1 for its child and 2 for a
  // grandchild. Only the upward pointer is set; CreateChildren puts the new container in the
  // parent's list.
  if (parent) {
    ComponentContainer_MtxConcat(&local, &parent->world, &world);
    depth = u8(parent->depth + 1);
  }
  if (deleteWhenUnlocked) flags |= CONTAINER_DELETE_WHEN_UNLOCKED;
  if (persistent) flags |= CONTAINER_PERSISTENT;
  if (globalSave) flags |= CONTAINER_GLOBAL_SAVE;
}

ComponentContainer::~ComponentContainer() {
  previous = next = nullptr;
  // Gives back the reference the constructor took for itself, not the caller's.
  if (instance) instance->Delete(0);
  instance = nullptr;
}

void ComponentContainer::InitTarnikFields(VM::VMObject* table) {
  TarnikObject::InitTarnikFields(table);
  for (u32 i = 0; i < GetNumComponents(); ++i) {
    Component* c = GetComponent(i);
    if (!c || !c->IsTarnikObject()) continue;
    VM::VMObject* own = c->GetTarnikTable();
    if (!own) continue;
    VM::VarType value;
    VM::SetTable(&value, own);
    VM::SetTableVar(table, c->GetName(), &value);
  }
}

bool ComponentContainer::IsTarnikType(int typeId) {
  return u32(typeId) == TYPE_ID || TarnikObject::IsTarnikType(typeId);
}

// A function id of 0 means the archetype has no such script. The script gets the container's table
// first; an event script also gets the message as its second argument, an update script does not.
void ComponentContainer::CallScript(u32 function, const u32* msg) {
  if (!function || !VM::maObjects) return;
  VM::VMObject* object = DScriptMgr::CalledFunction({function, nullptr}, "ComponentContainer::CallScript");
  if (!object) return;
  VM::VMObject* table = GetTarnikTable();
  if (!table) return;
  VM::VarType args[2];
  VM::SetTable(&args[0], table);
  if (msg) VM::SetUserdata(&args[1], *msg);
  DScriptMgr::CallWith(object, args, msg ? 2 : 1);
}

void ComponentContainer::Update(float) {
  // Cleared before the script runs, so an UpdateCompMtx it causes already rebuilds the matrix.
  flags &= ~CONTAINER_WORLD_VALID;
  if (archetype) CallScript(archetype->updateScript, nullptr);
}

int ComponentContainer::Render(int mode) {
  ContainerWalk walk;
  int result = 0;
  for (u32 i = 0; i < GetNumComponents(); ++i) result |= GetComponent(i)->Render(mode);
  for (ComponentContainer* c = firstChild; c;) {
    // The sibling is read first because the call may detach the child and clear its link. The walk
    // object puts deletions off, so the saved pointer stays valid.
    ComponentContainer* sibling = c->nextSibling;
    result |= c->Render(mode);
    c = sibling;
  }
  if (result == 0)
    flags |= CONTAINER_DREW_NOTHING;
  else
    flags &= ~CONTAINER_DREW_NOTHING;
  // Bit 2 wins over bit 1: a component returning 1 and a child returning 2 combine to 3, and the
  // answer is 2.
  return result & 2 ? 2 : result & 1;
}

u32 ComponentContainer::PersistenceSize() {
  u32 size = 0;
  for (u32 i = 0; i < GetNumComponents(); ++i) size += GetComponent(i)->PersistenceSize();
  return size;
}

void* ComponentContainer::PersistenceLoad(void* p) {
  // Nothing here marks where one component's bytes end. Each call returns the start of the next
  // one's, so loading needs the same components in the same order as saving.
  for (u32 i = 0; i < GetNumComponents(); ++i) p = GetComponent(i)->PersistenceLoad(p);
  return p;
}

void* ComponentContainer::PersistenceSave(void* p) {
  for (u32 i = 0; i < GetNumComponents(); ++i) p = GetComponent(i)->PersistenceSave(p);
  return p;
}

void ComponentContainer::PersistenceReset() {
  for (u32 i = 0; i < GetNumComponents(); ++i) GetComponent(i)->PersistenceReset();
}

void ComponentContainer::PreDelete() { Detach(); }

Component* ComponentContainer::GetComponentByType(int type) {
  for (u32 i = 0; i < GetNumComponents(); ++i)
    if (GetComponent(i)->GetType() == u32(type)) return GetComponent(i);
  return nullptr;
}

// Stops once max entries are written and returns how many were; the rest of out is left as it was.
int ComponentContainer::GetAllComponentsByType(int type, Component** out, int max) {
  int n = 0;
  for (u32 i = 0; i < GetNumComponents() && n < max; ++i)
    if (GetComponent(i)->GetType() == u32(type)) out[n++] = GetComponent(i);
  return n;
}

void ComponentContainer::SendMsg(int msg, int recurse) {
  if (msg == 0) return;
  // Keeps this container from being freed by a handler, since the archetype and the child list are
  // still read after the components have run.
  ContainerWalk walk;
  for (u32 i = 0; i < GetNumComponents(); ++i) GetComponent(i)->Message(msg);
  const u32 raw = u32(msg);
  if (archetype) CallScript(archetype->eventScript, &raw);
  if (!recurse) return;
  for (ComponentContainer* c = firstChild; c;) {
    ComponentContainer* sibling = c->nextSibling;
    c->SendMsg(msg, recurse);
    c = sibling;
  }
}

// One live component keeps the container alive. A container without components counts as dead, and
// children are not asked.
bool ComponentContainer::IsDead() {
  for (u32 i = 0; i < GetNumComponents(); ++i)
    if (!GetComponent(i)->IsDead()) return false;
  return true;
}

// world is written before the children run, because each child multiplies by its parent's world.
// local stays as it is.
void ComponentContainer::Beam(const Mtx_t* m) {
  if (parent)
    ComponentContainer_MtxConcat(m, &parent->world, &world);
  else
    world = *m;
  for (u32 i = 0; i < GetNumComponents(); ++i) GetComponent(i)->Beam(m);
  for (ComponentContainer* c = firstChild; c; c = c->nextSibling) c->Beam(m);
}

// The parent's world is used as it stands and not refreshed here, so parents must be brought up to
// date before their children. Updating depth by depth gives that order.
void ComponentContainer::UpdateCompMtx() {
  if (flags & CONTAINER_WORLD_VALID) return;
  flags |= CONTAINER_WORLD_VALID;
  if (parent)
    ComponentContainer_MtxConcat(&local, &parent->world, &world);
  else
    world = local;
}

// A flag on an ancestor counts too, so EnableMovable need not mark the descendants.
bool ComponentContainer::IsMovable() {
  for (ComponentContainer* c = this; c; c = c->parent)
    if (c->flags & CONTAINER_MOVABLE) return true;
  return false;
}

namespace {

// The container, then its first child's walk, then the next sibling's walk.
void TellMovable(ComponentContainer* c) {
  for (; c; c = c->nextSibling) {
    for (u32 i = 0; i < c->GetNumComponents(); ++i) c->GetComponent(i)->OnMoveableChanged(true);
    TellMovable(c->firstChild);
  }
}

}  // namespace

void ComponentContainer::EnableMovable() {
  // Set before the components are told, so IsMovable already answers true inside their handlers.
  flags |= CONTAINER_MOVABLE;
  TellMovable(this);
}

// Only this container's flag changes; descendants just get the message. The flag is switched first
// so that handlers see the new state.
void ComponentContainer::EnableRendering(int on) {
  if (on) {
    flags |= CONTAINER_RENDERING;
    SendMsg(int(MSG_RENDERING_ENABLED), 1);
  } else {
    flags &= ~CONTAINER_RENDERING;
    SendMsg(int(MSG_RENDERING_DISABLED), 1);
  }
}

void ComponentContainer::EnableOcclusion(int on) {
  for (ComponentContainer* c = this; c; c = c->parent) {
    // Climbs to the nearest container with a city object. A cleared occlusion flag on the way
    // blocks turning occlusion on, but not turning it off.
    if (on && !(c->flags & CONTAINER_OCCLUSION)) return;
    if (c->cityObject) {
      ComponentContainerMgr::SetCityObjectDynamicState(c->cityObject, !on);
      return;
    }
  }
}

RomInstance* ComponentContainer::GetRomInstance() { return instance ? instance->RomInstance() : nullptr; }

void ComponentContainer::AddCityLocks(int n, bool fromSelf) {
  // Starting at the parent leaves the container's own count alone, which a move needs: a child
  // with cityLocks 2 takes 2 from each old ancestor, adds 2 to each new one and keeps its own 2.
  for (ComponentContainer* c = fromSelf ? this : parent; c; c = c->parent) {
    c->cityLocks = s8(c->cityLocks + n);
    if (c->cityObject) ComponentContainerMgr::LockCityObject(c->cityObject, n);
  }
}

void ComponentContainer::Lock() {
  ++locks;
  AddCityLocks(1, true);
}

int ComponentContainer::Release() {
  // Refused before the decrement, since the unsigned count would wrap from 0 to 255.
  if (locks == 0) {
    OSReport("ComponentContainer::Release - Error, container 0x%08x holds no lock\n", id);
    return 0;
  }
  // The grid draws its object until it lets go of it itself: deleted now,
  // the cells that list it would draw freed memory.
  if (locks == 1 && HeldByCity()) {
    OSReport("ComponentContainer::Release - Error, container 0x%08x is placed by the city, which holds its last lock\n",
             id);
    return 0;
  }
  --locks;
  AddCityLocks(-1, true);
  if (locks != 0 || !(flags & CONTAINER_DELETE_WHEN_UNLOCKED)) return 0;
  // The container may be gone after this call, so no member is read again.
  ComponentContainerMgr::DeleteContainer(this);
  return 1;
}

bool ComponentContainer::HeldByCity() const { return cityObject && cityObject->gameObject.get() == this; }

// Drops the lock alone: no city locks change, and reaching 0 deletes nothing.
void ComponentContainer::UnlockByCityMgrNoDelete() {
  if (locks) --locks;
}

void ComponentContainer::LockCityInst(int n) { AddCityLocks(n, true); }

void ComponentContainer::UnlockCityInst(int n) { AddCityLocks(-n, true); }

void ComponentContainer::CreateChildren() {
  if ((flags & CONTAINER_CHILDREN_CREATED) || !instance) return;
  // Set before the list is looked up, so an instance without children is not searched again.
  // DeleteChildren clears it.
  flags |= CONTAINER_CHILDREN_CREATED;
  RomInstance* rom = instance->RomInstance();
  void* data = rom ? RomInstance_Children(rom) : nullptr;
  if (!data) return;
  const auto* entry = reinterpret_cast<const RomStreamEntry*>(static_cast<u8*>(data) - sizeof(RomStreamEntry));
  const u32 words = RomStreamEntry_DataWords(entry);
  const be_u32* ids = static_cast<const be_u32*>(data);
  // The first word is the count and the ids follow it. An entry of 5 words has room for 4 ids, so
  // a count of 9 is cut to 4.
  u32 count = words ? u32(ids[0]) : 0;
  if (words && count > words - 1) {
    OSReport("ComponentContainer::CreateChildren - Error, instance 0x%08x lists %u children in room for %u\n", id,
             count, words - 1);
    count = words - 1;
  }
  for (u32 i = 0; i < count; ++i) {
    RomInstanceStr* entryOf = RomInstanceStr::Create(int(u32(ids[1 + i])), 0, 0);
    if (!entryOf) continue;
    ComponentContainer* child = ComponentContainerMgr::CreateContainer(
        entryOf, nullptr, flags & CONTAINER_DELETE_WHEN_UNLOCKED, flags & CONTAINER_PERSISTENT, this, 0, 0);
    if (child) {
      // The lock the new container starts with becomes the parent's hold, so none is added here,
      // unlike in AddChild.
      child->flags |= CONTAINER_OWNED_BY_PARENT;
      // Linking in front reverses the order: ids A, B, C give the list C, B, A.
      child->nextSibling = firstChild;
      firstChild = child;
    }
    // Ends the reference taken for this loop; the child's constructor took its own.
    entryOf->Delete(0);
  }
}

void ComponentContainer::DeleteChildren() {
  for (ComponentContainer* c = firstChild; c;) {
    ComponentContainer* sibling = c->nextSibling;
    // Takes the child's share of city locks off this container and its ancestors, while the child
    // keeps its own count.
    AddCityLocks(-c->cityLocks, true);
    c->parent = nullptr;
    c->nextSibling = nullptr;
    // A child that stays keeps its world placement.
    Mtx_t kept;
    ComponentContainer_MtxConcat(&c->local, &world, &kept);
    c->local = kept;
    // Only a child the parent owned can be deleted here, and only if the parent's lock was its
    // last. A child held by others, or never owned, lives on as a root.
    if (c->LoseParentOwnership() && c->locks == 0 && (c->flags & CONTAINER_DELETE_WHEN_UNLOCKED))
      ComponentContainerMgr::DeleteContainer(c);
    c = sibling;
  }
  firstChild = nullptr;
  flags &= ~CONTAINER_CHILDREN_CREATED;
}

int ComponentContainer::AddChild(ComponentContainer* child, int ownedByParent, int localSpace) {
  // Itself, an ancestor or a child already listed would close a loop in the
  // hierarchy or its sibling list.
  for (const ComponentContainer* a = this; a; a = a->parent)
    if (a == child) return 0;
  for (const ComponentContainer* c = firstChild; c; c = c->nextSibling)
    if (c == child) return 0;
  if (child->parent) {
    // The old parent's hold goes with the move; only the new one's is taken.
    child->LoseParentOwnership();
    // Must run while child->parent is still the old parent, because the count is taken off by
    // climbing from there. The matching addition waits until the new parent is set.
    child->AddCityLocks(-child->cityLocks, false);
    // Walking the links themselves lets the first child be unlinked the same way as a later one.
    for (ComponentContainer** link = &child->parent->firstChild; *link; link = &(*link)->nextSibling) {
      if (*link == child) {
        *link = child->nextSibling;
        break;
      }
    }
  }
  child->nextSibling = firstChild;
  firstChild = child;
  child->parent = this;
  child->AddCityLocks(child->cityLocks, false);
  // The parent's hold is a lock of the container alone, as the one of a child
  // made with its parent: losing the ownership takes back no city lock.
  if (ownedByParent) {
    child->flags |= CONTAINER_OWNED_BY_PARENT;
    ++child->locks;
  }
  // Takes the child's local matrix as a world placement and makes it relative to this container.
  // Without rotation, a child at x = 12 under a parent at x = 10 gets x = 2, and 2 + 10 gives 12
  // again.
  if (!localSpace) {
    Mtx_t inverse, kept;
    Mtx_FastInverse(&inverse, &world);
    ComponentContainer_MtxConcat(&child->local, &inverse, &kept);
    child->local = kept;
  }
  return 1;
}

int ComponentContainer::Detach() {
  if (!parent) return 0;
  Mtx_t kept;
  // Needs the parent's world, so it comes before the link is cleared. Afterwards local alone
  // describes the placement.
  ComponentContainer_MtxConcat(&local, &parent->world, &kept);
  local = kept;
  AddCityLocks(-cityLocks, false);
  for (ComponentContainer** link = &parent->firstChild; *link; link = &(*link)->nextSibling) {
    if (*link == this) {
      *link = nextSibling;
      break;
    }
  }
  parent = nullptr;
  nextSibling = nullptr;
  if (!LoseParentOwnership()) return 0;
  // PreDelete also comes through here. The deleting flag keeps a container whose deletion is under
  // way from being deleted a second time.
  if (locks != 0 || !(flags & CONTAINER_DELETE_WHEN_UNLOCKED) || (flags & CONTAINER_DELETING)) return 0;
  ComponentContainerMgr::DeleteContainer(this);
  return 1;
}

bool ComponentContainer::LoseParentOwnership() {
  if (!(flags & CONTAINER_OWNED_BY_PARENT)) return false;
  flags &= ~CONTAINER_OWNED_BY_PARENT;
  if (locks) --locks;
  return true;
}

// ---- General container -----------------------------------------------------------

ComponentContainerGeneral::ComponentContainerGeneral(const Mtx_t* mtx, Archetype* a, RomInstanceStr* inst,
                                                     CityGridInstance* city, int containerId,
                                                     ComponentContainer* parentContainer, int deleteWhenUnlocked,
                                                     int persistent, int globalSave, unsigned int value)
    : ComponentContainer(mtx, a, inst, city, containerId, parentContainer, deleteWhenUnlocked, persistent, globalSave,
                         value),
      numComponents(0),
      components(nullptr) {
  // Called from this constructor, so virtual calls on the container reach this class's versions,
  // not those of a class derived from it.
  Init(instance ? ComponentContainer_InstanceChain(instance->RomInstance()) : nullptr);
}

ComponentContainerGeneral::~ComponentContainerGeneral() {
  for (u32 i = 0; i < numComponents; ++i) delete components[i];
  if (components) Mem_Free(components);
  components = nullptr;
  numComponents = 0;
}

u32 ComponentContainerGeneral::GetNumComponents() { return numComponents; }

Component* ComponentContainerGeneral::GetComponent(unsigned int i) {
  return i < numComponents ? components[i] : nullptr;
}

// Detaches while the components still exist. Clearing the array and the count afterwards leaves
// the destructor nothing to free twice.
void ComponentContainerGeneral::PreDelete() {
  ComponentContainer::PreDelete();
  for (u32 i = 0; i < numComponents; ++i) delete components[i];
  if (components) Mem_Free(components);
  components = nullptr;
  numComponents = 0;
}

namespace {

// n is the index the next component would take, so 31 is the last one accepted.
bool Room(u32 n, u32 id, u32 name) {
  if (n < CONTAINER_MAX_COMPONENTS) return true;
  OSReport("ComponentContainerGeneral::Init - Error, container 0x%08x has %d components already; 0x%08x refused\n", id,
           int(CONTAINER_MAX_COMPONENTS), name);
  return false;
}

}  // namespace

void ComponentContainerGeneral::Init(const ComponentHeader* chain) {
  Component* made[CONTAINER_MAX_COMPONENTS];
  u32 n = 0;
  // Components gather in a local array while numComponents is still 0, so one being constructed
  // cannot find the others through the container. A failed creation leaves no gap.
  for (u32 i = 0; archetype && i < archetype->numComponents; ++i) {
    ArchetypeComponent* ac = archetype->components[i];
    if (!Room(n, id, ac->name)) break;
    Component* c = ComponentFactoryMgr::CreateComponent(int(ac->name), int(ac->type), this, ac->params);
    if (c) made[n++] = c;
  }
  for (const ComponentHeader* h = chain; h; h = ComponentHeader_Next(h)) {
    // A record of kind 0 names a component: its key is the name and its first data word the type.
    // Other kinds are passed over here; LoadParams gets the chain from the record after the name.
    if (h->kind != 0) continue;
    const u32 key = h->key;
    const u32 type = BE_Read<u32>(ComponentHeader_Data(h));
    Component* c = nullptr;
    int existed = 1;
    // Matching is by name alone, so a key already present reuses that component. Its parameters
    // are applied only if the type agrees as well.
    for (u32 i = 0; i < n && !c; ++i)
      if (made[i]->GetName() == key) c = made[i];
    if (!c && Room(n, id, key)) {
      existed = 0;
      c = ComponentFactoryMgr::CreateComponent(int(key), int(type), this, nullptr);
      if (c) made[n++] = c;
    }
    if (c && c->GetType() == type) c->LoadParams(ComponentHeader_Next(h), existed);
  }
  if (n) {
    components = static_cast<Component**>(_Mem_Alloc(u32(n * sizeof(Component*))));
    if (!components) {
      OSReport("ComponentContainerGeneral::Init - Error, no memory for the components of 0x%08x\n", id);
      // Without the array nothing would own these components, so they are deleted and the
      // container is left validly empty.
      for (u32 i = 0; i < n; ++i) delete made[i];
      n = 0;
    }
    for (u32 i = 0; i < n; ++i) components[i] = made[i];
  }
  // The count is set before the first Init call, so a component's Init can look up all the others.
  numComponents = n;
  for (u32 i = 0; i < numComponents; ++i) {
    components[i]->Init();
    // A single component answering false is enough to clear the flag.
    if (!components[i]->IsChildrenCreatedAtStartup()) flags &= ~CONTAINER_CREATE_CHILDREN;
  }
}

void ComponentContainer_Who(const ComponentContainer* c, char* out, u32 size) {
  // A null container yields an empty file name, which leads to the second form with id 0.
  const char* file = c && c->instance ? StreamMgr::FileName(c->instance) : "";
  if (file[0])
    std::snprintf(out, size, "instance 0x%08X of \"%s\"", c->id, file);
  else
    std::snprintf(out, size, "container 0x%08X", c ? c->id : 0u);
}

void ComponentContainer_SayUnheld(const ComponentContainer* c, const char* owner, int type, u32 id) {
  // An id of 0 means no asset is named, so there is nothing to report.
  if (!id || !StreamMgr::Exists() || StreamMgr::Holds(id, type)) return;
  char who[64 + 2 * 128];
  const int n = std::snprintf(who, sizeof who, "%s: ", owner);
  // Writes over the prefix's terminator to join both texts. "MeshComponent: " is 15 characters,
  // which leaves 305 of the 320 bytes. The owner name must be short enough to fit.
  ComponentContainer_Who(c, who + n, u32(sizeof who) - u32(n));
  StreamMgr::SayUnheld(who, type, id);
}
