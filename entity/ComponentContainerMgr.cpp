/*
 * Owns the linked list of live containers and takes each from creation to deletion. The forms that
 * create at once find an archetype, build the object with Make and pass it to Enter, which locks
 * it, restores its state, links it and creates its children. The queued form parks a request in a
 * fixed array, and Update turns it into a container once its instance entry is ready.
 * DeleteContainer acts at once or, while a walk is open, sets a flag that EndWalk collects. State
 * goes to the stores at deletion or on a forced save. Create must come first for containers, while
 * the factory table is static and independent of it.
 */
#include "entity/ComponentContainerMgr.h"

#include "core/Matrix.h"
#include "core/NamesGiven.h"
#include "data/GridDefinition.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "data/StreamMgr.h"
#include "entity/ArchetypeMgr.h"
#include "entity/Component.h"
#include "entity/ComponentContainer.h"
#include "entity/PersistenceMgr.h"
#include "platform/HavokPhysics.h"
#include "sdk/os/OS.h"

ComponentContainerMgr* ComponentContainerMgr::mpInstance = nullptr;
ComponentContainerMgr::StreamingContainer ComponentContainerMgr::mStreamingContainers[MAX_STREAMING_CONTAINERS];
int ComponentContainerMgr::mNumStreamingContainers = 0;
ComponentContainerMgr::FactoryEntry ComponentContainerMgr::mFactories[ComponentContainerMgr::MAX_FACTORIES];
int ComponentContainerMgr::mNumFactories;
int ComponentContainerMgr::mWalks = 0;

namespace {

ContainerStores gStores;
// The entries are called without null checks, which works because they start as Services_Unset and
// not as null pointers.
ContainerCity gCity;

// The store a container's state lives in, and its key there.
PersistenceMgr* StoreOf(const ComponentContainer* c, u32* key) {
  // The id is XORed with the global save's identifier, so one container has a separate record for
  // each global save: id 0x1234 with identifier 0x00FF gives key 0x12CB. Saving and restoring both
  // take their key from here, so a record is found again only while the id, this flag and the
  // identifier are unchanged.
  if (c->flags & CONTAINER_GLOBAL_SAVE) {
    *key = c->id ^ u32(gStores.globalSaveId());
    return gStores.gameStore();
  }
  *key = c->id;
  return gStores.missionStore();
}

bool TooDeep(const ComponentContainer* parent) {
  // A null parent makes a root and passes. The creation forms ask this before they look up an
  // archetype or allocate, so a refusal leaves nothing to undo.
  if (!parent || parent->depth < CONTAINER_MAX_DEPTH) return false;
  OSReport("ComponentContainerMgr::CreateContainer - Error, a child of 0x%08x would be deeper than %d; refused\n",
           parent->id, int(CONTAINER_MAX_DEPTH));
  return true;
}

// Makes the container object: through the archetype's container factory
// when it has one (for an instance with its own chain, only when the factory
// allows changes), else a general container.
ComponentContainer* Make(const Mtx_t* mtx, Archetype* a, RomInstanceStr* inst, CityGridInstance* city, u32 id,
                         ComponentContainer* parent, int deleteWhenUnlocked, int persistent, u32 value) {
  const int globalSave = a->globalSave ? 1 : 0;
  ComponentContainerFactory* factory = a->factory;
  // A factory that forbids changes is passed over only when the instance's record carries its own
  // component chain; without an instance, or with a record that has no chain, the factory is still
  // used.
  if (factory && inst && !factory->IsModificationAllowed()) {
    RomInstance* rom = inst->RomInstance();
    if (rom && RomInstance_Components(rom)) factory = nullptr;
  }
  if (factory)
    return factory->Create(mtx, a, inst, city, int(id), parent, deleteWhenUnlocked, persistent, globalSave, value);
  return new ComponentContainerGeneral(mtx, a, inst, city, int(id), parent, deleteWhenUnlocked, persistent, globalSave,
                                       value);
}

}  // namespace

// ---- Life -------------------------------------------------------------------------

void ComponentContainerMgr::Create() {
  if (mpInstance) return;
  auto* mgr = new ComponentContainerMgr;
  if (!mgr) return;
  // The members have no initialisers, so each is set here before mpInstance makes the manager
  // visible to the other functions.
  mgr->first = nullptr;
  for (SingleInstance& s : mgr->singleInstances) s = SingleInstance{nullptr, 0};
  mgr->numSingleInstances = 0;
  mgr->numMissingSaid = 0;
  Mtx_Identity(&mgr->identity);
  mpInstance = mgr;
  // The queue is static and not part of the manager object, so its count is reset by hand. The
  // factory count is left alone, since the factories entered themselves before this runs.
  mNumStreamingContainers = 0;
  RegisterScriptClasses();
}

void ComponentContainerMgr::Destroy() {
  if (!mpInstance) return;
  // Gives back the one lock that GetSingleInstance left with each table entry.
  for (u32 i = 0; i < mpInstance->numSingleInstances; ++i) {
    if (ComponentContainer* c = mpInstance->singleInstances[i].container) c->Release();
    mpInstance->singleInstances[i] = SingleInstance{nullptr, 0};
  }
  // Each DeleteNow unlinks its container, so the head is read afresh until the list is empty. Lock
  // counts are not consulted: a container that is still locked goes too.
  mpInstance->numSingleInstances = 0;
  while (mpInstance->first) DeleteNow(mpInstance->first);
  // Requests still waiting give up their instance reference; their callbacks are not called.
  for (int i = 0; i < mNumStreamingContainers; ++i) mStreamingContainers[i].instance->Delete(0);
  mNumStreamingContainers = 0;
  ReleaseScriptClasses();
  delete mpInstance;
  // Cleared last, because PreDeleteContainer unlinks a container only while mpInstance is set and
  // the loop above relies on that to end.
  mpInstance = nullptr;
}

// ---- Walks and deletion -----------------------------------------------------------

void ComponentContainerMgr::BeginWalk() { ++mWalks; }

void ComponentContainerMgr::EndWalk() {
  // Walks nest: with two open, the inner end brings the count from 2 to 1 and deletes nothing, and
  // the outer end brings it to 0 and collects the doomed containers.
  if (--mWalks > 0 || !mpInstance) return;
  for (ComponentContainer* c = mpInstance->first; c;) {
    if (c->flags & CONTAINER_DOOMED) {
      DeleteNow(c);
      c = mpInstance->first;  // the deletion may have taken others with it
    } else {
      c = c->next;
    }
  }
}

void ComponentContainerMgr::DeleteContainer(ComponentContainer* c) {
  // A doomed container is already waiting for EndWalk, and one marked as deleting is already
  // inside PreDeleteContainer; accepting either again would delete it twice.
  if (!c || (c->flags & (CONTAINER_DOOMED | CONTAINER_DELETING))) return;
  if (mWalks > 0)
    c->flags |= CONTAINER_DOOMED;
  else
    DeleteNow(c);
}

void ComponentContainerMgr::DeleteNow(ComponentContainer* c) {
  PreDeleteContainer(c);
  delete c;
}

void ComponentContainerMgr::PreDeleteContainer(ComponentContainer* c) {
  // Marked before anything else runs, so that a DeleteContainer call for the same container from
  // its children or its PreDelete returns at once.
  c->flags = (c->flags & ~CONTAINER_DOOMED) | CONTAINER_DELETING;
  // Saved while the children and components are still in place, before the steps below take them
  // apart.
  SaveState(c);
  c->DeleteChildren();
  // A queued creation under it is made at the same place in the world, with
  // no parent, as its children that stay are left.
  for (int i = 0; i < mNumStreamingContainers; ++i) {
    StreamingContainer& r = mStreamingContainers[i];
    if (r.parent != c) continue;
    Mtx_t kept;
    ComponentContainer_MtxConcat(&r.placement, &c->world, &kept);
    r.placement = kept;
    r.parent = nullptr;
  }
  c->PreDelete();
  if (!mpInstance) return;
  // A container that was never linked has no previous and is not the head, so the head stays as it
  // is.
  if (c->previous)
    c->previous->next = c->next;
  else if (mpInstance->first == c)
    mpInstance->first = c->next;
  if (c->next) c->next->previous = c->previous;
  c->previous = c->next = nullptr;
  // The slot keeps its archetype and loses only the container, so the next GetSingleInstance for
  // that archetype refills the same slot instead of using up another.
  for (u32 i = 0; i < mpInstance->numSingleInstances; ++i)
    if (mpInstance->singleInstances[i].container == c) mpInstance->singleInstances[i].container = nullptr;
}

// New containers go in at the head, so a walk already under way, which only moves along next, does
// not reach containers created during it.
void ComponentContainerMgr::Link(ComponentContainer* c) {
  c->previous = nullptr;
  c->next = mpInstance->first;
  if (c->next) c->next->previous = c;
  mpInstance->first = c;
}

// ---- Persistence ----------------------------------------------------------------

void ComponentContainerMgr::RestoreState(ComponentContainer* c) {
  if (!(c->flags & CONTAINER_PERSISTENT)) {
    c->PersistenceReset();
    return;
  }
  u32 key = 0;
  u32 size = 0;
  PersistenceMgr* store = StoreOf(c, &key);
  // Without a store or a record the container starts from its reset state, just as one that is not
  // persistent does.
  u8* p = store ? static_cast<u8*>(store->Load(key, &size)) : nullptr;
  if (!p) {
    c->PersistenceReset();
    return;
  }
  // A record longer than needed is accepted, and the surplus is not looked at.
  if (size >= c->PersistenceSize()) {
    c->PersistenceLoad(p);
    return;
  }
  // A record cut short: the components whose bytes it holds read them, the
  // others start afresh rather than read past its end.
  OSReport("ComponentContainerMgr - Error, the saved state of 0x%08x has %u of its %u bytes\n", c->id, size,
           c->PersistenceSize());
  // Once one component fails to fit, the rest are reset as well, since their bytes would lie after
  // the missing ones. With needs of 8, 12 and 4 and a record of 16 bytes, the first loads and
  // leaves 8, the second is reset, and so is the third although 4 is below 8.
  bool fits = true;
  for (u32 i = 0; i < c->GetNumComponents(); ++i) {
    Component* comp = c->GetComponent(i);
    const u32 need = comp->PersistenceSize();
    fits = fits && need <= size;
    if (fits) {
      // The load returns the position after the bytes it read, and size drops by the same amount,
      // so the two stay in step.
      p = static_cast<u8*>(comp->PersistenceLoad(p));
      size -= need;
    } else {
      comp->PersistenceReset();
    }
  }
}

void ComponentContainerMgr::SaveState(ComponentContainer* c) {
  if (!(c->flags & CONTAINER_PERSISTENT)) return;
  const u32 size = c->PersistenceSize();
  if (size == 0) return;
  u32 key = 0;
  PersistenceMgr* store = StoreOf(c, &key);
  // The store hands back room for size bytes, which the container fills itself; with no store or
  // no room nothing is written.
  if (void* p = store ? store->Save(key, size) : nullptr) c->PersistenceSave(p);
}

void ComponentContainerMgr::ForcePersistenceLoad() {
  if (!mpInstance) return;
  // Keeps each container allocated while the loop runs, so that c->next stays valid even if
  // restoring one asks for a deletion.
  ContainerWalk walk;
  for (ComponentContainer* c = mpInstance->first; c; c = c->next) RestoreState(c);
}

void ComponentContainerMgr::ForcePersistenceSave() {
  if (!mpInstance) return;
  ContainerWalk walk;
  for (ComponentContainer* c = mpInstance->first; c; c = c->next) SaveState(c);
}

// ---- Creation -------------------------------------------------------------------

// The steps after the object is made: the creator's lock (with a city lock
// for the forms with a placement), the saved state, the list, the children.
ComponentContainer* ComponentContainerMgr::Enter(ComponentContainer* c, bool cityLock) {
  // Make's result comes here unchecked, so a failed allocation ends as a null return to the
  // caller.
  if (!c) return nullptr;
  if (cityLock)
    c->Lock();
  else
    ++c->locks;
  // State is restored before linking, so FindContainer and the walks do not meet a container that
  // is still unrestored. The children come last, when their parent is locked and in the list.
  RestoreState(c);
  Link(c);
  if (c->flags & CONTAINER_CREATE_CHILDREN) c->CreateChildren();
  return c;
}

// An instance whose record names an archetype no file defines is never
// made: its place in the world stays empty, which nothing else would tell.
void ComponentContainerMgr::SayMissingArchetype(const RomInstanceStr* instance, u32 archetype) {
  if (!archetype) return;
  ComponentContainerMgr* m = mpInstance;
  for (u32 i = 0; i < m->numMissingSaid; ++i)
    if (m->missingSaid[i] == archetype) return;
  // Without this stop the array would overflow; once it is full, further missing archetypes go
  // unreported.
  if (m->numMissingSaid >= MAX_MISSING_SAID) return;
  m->missingSaid[m->numMissingSaid++] = archetype;
  // An empty file name drops the quoted part of the message, and an empty list of archetype files
  // switches its wording to say that none was read.
  const char* file = StreamMgr::FileName(instance);
  char read[ArchetypeMgr::FILE_NAMES_TEXT];
  ArchetypeMgr::FileNames(read, sizeof read);
  OSReport(
      "ComponentContainerMgr: instance 0x%08X%s%s%s names the archetype %s, which %s%s%s defines; it is not "
      "made\n",
      u32(instance->id), file[0] ? " of \"" : "", file, file[0] ? "\"" : "", NamesGiven_Show(archetype).text,
      read[0] ? "none of the archetype files read (" : "no archetype file read", read, read[0] ? ")" : "");
}

ComponentContainer* ComponentContainerMgr::CreateContainer(const Mtx_t* mtx, int archetype, int deleteWhenUnlocked,
                                                           int id, int persist, ComponentContainer* parent) {
  if (!mpInstance || TooDeep(parent)) return nullptr;
  Archetype* a = ArchetypeMgr::Find(archetype);
  if (!a) return nullptr;
  // The id is the key of the saved record, so a container with id 0 is not persistent; otherwise
  // all such containers would share one record.
  const int persistent = persist && id && a->persistent ? 1 : 0;
  return Enter(
      Make(mtx ? mtx : &mpInstance->identity, a, nullptr, nullptr, u32(id), parent, deleteWhenUnlocked, persistent, 0),
      true);
}

ComponentContainer* ComponentContainerMgr::CreateContainer(const Mtx_t* mtx, RomInstanceStr* instance,
                                                           int deleteWhenUnlocked, int persist,
                                                           ComponentContainer* parent) {
  RomInstance* rom = instance ? instance->RomInstance() : nullptr;
  if (!mpInstance || !rom || TooDeep(parent)) return nullptr;
  Archetype* a = ArchetypeMgr::Find(int(u32(rom->archetypeId)));
  if (!a) SayMissingArchetype(instance, u32(rom->archetypeId));
  if (!a) return nullptr;
  const int persistent = persist && a->persistent ? 1 : 0;
  // Placed by the caller's matrix, or by the identity when it is null; the position in the
  // instance record is not used by this form.
  return Enter(Make(mtx ? mtx : &mpInstance->identity, a, instance, nullptr, u32(rom->id), parent, deleteWhenUnlocked,
                    persistent, 0),
               true);
}

ComponentContainer* ComponentContainerMgr::CreateContainer(RomInstanceStr* instance, CityGridInstance* cityInstance,
                                                           int deleteWhenUnlocked, int persist,
                                                           ComponentContainer* parent, unsigned int value,
                                                           int archetype) {
  RomInstance* rom = instance ? instance->RomInstance() : nullptr;
  if (!mpInstance || !rom || TooDeep(parent)) return nullptr;
  Archetype* a = ArchetypeMgr::Find(archetype ? archetype : int(u32(rom->archetypeId)));
  // A missing archetype is reported only when the record named it. One passed in by the caller
  // fails without a message, as the message blames the record.
  if (!a && !archetype) SayMissingArchetype(instance, u32(rom->archetypeId));
  if (!a) return nullptr;
  const int persistent = persist && a->persistent ? 1 : 0;
  const Q_t q{rom->orientation[0], rom->orientation[1], rom->orientation[2], rom->orientation[3]};
  const V_t position = rom->position;
  Mtx_t placement;
  Mtx_QV(&placement, &q, &position);
  return Enter(Make(&placement, a, instance, cityInstance, u32(rom->id), parent, deleteWhenUnlocked, persistent, value),
               false);
}

void ComponentContainerMgr::CreateContainer(int instance, const Mtx_t* mtx, int deleteWhenUnlocked,
                                            StreamingContainerCB callback, void* user, int persist,
                                            ComponentContainer* parent) {
  if (!mpInstance || mNumStreamingContainers >= MAX_STREAMING_CONTAINERS) return;
  // The entry is obtained before a slot is taken, so a failure leaves the queue as it was. The
  // caller gets no sign of a dropped request, and its callback is not called.
  RomInstanceStr* entry = RomInstanceStr::Create(instance, 0, 0);
  if (!entry) return;
  StreamingContainer& r = mStreamingContainers[mNumStreamingContainers++];
  // The matrix is copied, so the caller's need not outlive this call. The parent is kept as a
  // plain pointer, which PreDeleteContainer clears if the parent goes first.
  r.placement = mtx ? *mtx : mpInstance->identity;
  r.instance = entry;
  r.callback = callback;
  r.parent = parent;
  // Kept in 16 bits, so the flags should be small values such as 0 and 1: 0x10000 would be stored
  // as 0.
  r.deleteWhenUnlocked = s16(deleteWhenUnlocked);
  r.persistent = s16(persist);
  r.user = user;
}

void ComponentContainerMgr::CancelStreamingContainer(void* user, StreamingContainerCB callback) {
  // Removes every request for which both user and callback match. The last request moves into the
  // freed place, so the index stays put and that one is examined next: when A goes from A, B, C, C
  // lands at 0 and is checked before B.
  for (int i = 0; i < mNumStreamingContainers;) {
    StreamingContainer& r = mStreamingContainers[i];
    if (r.user != user || r.callback != callback) {
      ++i;
      continue;
    }
    r.instance->Delete(0);
    r = mStreamingContainers[--mNumStreamingContainers];
  }
}

void ComponentContainerMgr::UpdateInternalForCreateContainer() {
  for (int i = 0; i < mNumStreamingContainers; ++i) {
    if (!mStreamingContainers[i].instance->isReady()) continue;
    // Out of the queue before anything runs: the callback may queue or cancel.
    // The last request takes this place and waits for the next frame.
    const StreamingContainer r = mStreamingContainers[i];
    // With A, B and C all ready, A is made and C moves to place 0, then B is made at place 1, and
    // C is left for the next call.
    mStreamingContainers[i] = mStreamingContainers[--mNumStreamingContainers];
    ComponentContainer* c = CreateContainer(&r.placement, r.instance, r.deleteWhenUnlocked, r.persistent, r.parent);
    r.instance->Delete(0);
    // The callback takes over the creation lock. It is called with null when creation failed, so
    // it has to check.
    if (r.callback) {
      r.callback(r.user, c);
    } else if (c) {
      // With no callback nobody is there to take the lock, so the container is started and
      // released here. If it was queued with deleteWhenUnlocked, Update deletes it as soon as its
      // lock count is 0.
      c->SendMsg(int(MSG_START), 1);
      c->Release();
    }
  }
}

// The creation lock stays with the table and the caller gets none of its own, so a caller should
// not release the result unless it locked it first.
ComponentContainer* ComponentContainerMgr::GetSingleInstance(int archetype) {
  if (!mpInstance) return nullptr;
  SingleInstance* slot = nullptr;
  for (u32 i = 0; i < mpInstance->numSingleInstances && !slot; ++i)
    if (mpInstance->singleInstances[i].archetype == u32(archetype)) slot = &mpInstance->singleInstances[i];
  if (slot && slot->container) return slot->container;
  // A full table turns away only new archetypes; one that already has a slot can still be created
  // again.
  if (!slot && mpInstance->numSingleInstances >= MAX_SINGLE_INSTANCES) {
    OSReport("ComponentContainerMgr::GetSingleInstance - Error, %d single instances already; 0x%08x refused\n",
             int(MAX_SINGLE_INSTANCES), u32(archetype));
    return nullptr;
  }
  ComponentContainer* c = CreateContainer(&mpInstance->identity, archetype, 1, 0, 0, nullptr);
  if (!c) return nullptr;
  // A new slot is claimed only after creation succeeded, so a failed attempt does not use one up.
  if (!slot) slot = &mpInstance->singleInstances[mpInstance->numSingleInstances++];
  *slot = SingleInstance{c, u32(archetype)};
  return c;
}

ComponentContainer* ComponentContainerMgr::FindContainer(int id) {
  if (!mpInstance) return nullptr;
  // Doomed containers are still in the list during a walk and are passed over. If several share an
  // id, the newest is returned, as the list runs newest first.
  for (ComponentContainer* c = mpInstance->first; c; c = c->next)
    if (c->id == u32(id) && !(c->flags & CONTAINER_DOOMED)) return c;
  return nullptr;
}

// ---- Per frame -----------------------------------------------------------------

namespace {

void DropDeadCityObject(ComponentContainer* c) {
  if (c->cityObject && c->cityObject->refCount == 0) gCity.destroyInstance(c->cityObject);
}

}  // namespace

void ComponentContainerMgr::Update(float dt) {
  if (!mpInstance) return;
  // Runs before the walk, so containers made from the queue are in the list and get their first
  // update in this same frame.
  UpdateInternalForCreateContainer();
  ContainerWalk walk;
  for (ComponentContainer* c = mpInstance->first; c; c = c->next) {
    if (c->flags & CONTAINER_DOOMED) continue;
    c->Update(dt);
    DropDeadCityObject(c);
    // Being unlocked is not enough: the container must also be dead or marked for deletion when
    // unlocked. With the walk open, DeleteContainer only marks it, so c->next remains valid for
    // the loop.
    if (c->locks == 0 && ((c->flags & CONTAINER_DELETE_WHEN_UNLOCKED) || c->IsDead())) DeleteContainer(c);
  }
}

void ComponentContainerMgr::Render() {
  if (!mpInstance) return;
  ContainerWalk walk;
  for (ComponentContainer* c = mpInstance->first; c; c = c->next) {
    if (!c->cityObject && !c->parent && (c->flags & CONTAINER_RENDERING) && !(c->flags & CONTAINER_DOOMED))
      c->Render(1);
  }
}

void ComponentContainerMgr::Flush() {
  if (!mpInstance) return;
  // The walk object lives inside the loop body, so the marked containers are really deleted at the
  // end of each pass. That can unlock others: if A holds a lock on B, the first pass removes A and
  // the second B. It stops when a pass finds nothing unlocked, and containers still locked
  // survive.
  for (int deleted = 1; deleted;) {
    deleted = 0;
    ContainerWalk walk;
    for (ComponentContainer* c = mpInstance->first; c; c = c->next) {
      if (c->flags & CONTAINER_DOOMED) continue;
      DropDeadCityObject(c);
      if (c->locks == 0) {
        DeleteContainer(c);
        ++deleted;
      }
    }
  }
  for (int i = 0; i < mNumStreamingContainers; ++i) mStreamingContainers[i].instance->Delete(0);
  mNumStreamingContainers = 0;
}

// What a physical component holds when it goes: its body (in the world or
// not) and its collision-shape entry.
void ComponentContainerMgr::DeletePhysical(hkpRigidBody* body, IcsStr* entry, int inWorld) {
  if (body) {
    hkpWorld* world = HavokPhysics::GetWorld();
    // The body leaves the world before its holder's reference is dropped; if the world is already
    // gone, only the reference is given up.
    if (inWorld && world) world->removeEntity(body);
    body->removeReference();
  }
  if (entry) entry->Delete(0);
}

// The game's check is empty: containers of a city that went are not looked for.
void ComponentContainerMgr::CheckCityContainersAreDead() {}

// ---- Container factories ------------------------------------------------------------

void ComponentContainerMgr::PreRegisterFactory(int id, ComponentContainerFactory* factory) {
  if (mNumFactories >= MAX_FACTORIES) return;
  mFactories[mNumFactories++] = {u32(id), factory};
}

ComponentContainerFactory* ComponentContainerMgr::FindFactory(int id) {
  // The first match wins, so when an id is registered twice the earlier factory is used.
  for (int i = 0; i < mNumFactories; ++i) {
    if (mFactories[i].id == u32(id)) return mFactories[i].factory;
  }
  return nullptr;
}

// ---- What the floors above hand in ---------------------------------------------

void ComponentContainerMgr::SetStores(const ContainerStores* stores) { Services_Copy(&gStores, stores); }

void ComponentContainerMgr::SetCity(const ContainerCity* city) { Services_Copy(&gCity, city); }

void ComponentContainerMgr::LockCityObject(CityGridInstance* inst, int n) {
  // One loop at most runs: n = 3 locks three times and the second bound is -3, n = -2 skips the
  // first and unlocks twice, and 0 does nothing.
  for (int i = 0; i < n; ++i) gCity.lockObject(inst);
  for (int i = 0; i < -n; ++i) gCity.unlockObject(inst);
}

void ComponentContainerMgr::SetCityObjectDynamicState(CityGridInstance* inst, int on) {
  gCity.setObjectDynamicState(inst, on);
}
