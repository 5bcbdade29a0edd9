// The owner of every container: makes containers from archetypes (directly,
// from streamed instances, or once a queued instance is ready), keeps one
// shared container per archetype on request, saves and restores container
// state through the persistence stores, and deletes containers once they are
// unlocked.
//
// Container factories: container classes of their own that archetypes name
// by identifier. Each factory is a static object that enters itself in the
// manager's table during static initialisation; archetype readers resolve
// the names they read through FindFactory.
#pragma once
#include "core/Mem.h"
#include "core/Services.h"
#include "core/VecTypes.h"
#include "sdk/Types.h"

struct Archetype;
class RomInstanceStr;
struct CityGridInstance;
class ComponentContainer;
class hkpRigidBody;
class IcsStr;
class PersistenceMgr;

// Where containers' saved records live, handed in by the game state while it
// exists: the game's store (containers saved across missions, keyed with the
// global save's identifier) and the mission's. Unset: no store.
struct ContainerStores {
  PersistenceMgr* (*gameStore)() = Services_Unset;
  PersistenceMgr* (*missionStore)() = Services_Unset;
  int (*globalSaveId)() = Services_Unset;
};

// What a container placed by the city grid asks of the grid, handed in by the
// city manager while a city is up. Unset: nothing happens.
struct ContainerCity {
  void (*lockObject)(CityGridInstance* inst) = Services_Unset;
  void (*unlockObject)(CityGridInstance* inst) = Services_Unset;
  void (*destroyInstance)(CityGridInstance* inst) = Services_Unset;
  void (*setObjectDynamicState)(CityGridInstance* inst, int on) = Services_Unset;
};

class ComponentContainerFactory {
 public:
  virtual ComponentContainer* Create(const Mtx_t* mtx, Archetype* archetype, RomInstanceStr* instance,
                                     CityGridInstance* cityInstance, int id, ComponentContainer* parent,
                                     int deleteWhenUnlocked, int persistent, int globalSave, unsigned int value) = 0;
  // Whether an instance's own component chain may be applied to containers
  // of this class.
  virtual bool IsModificationAllowed() { return true; }

 protected:
  ~ComponentContainerFactory() = default;
};

typedef void (*StreamingContainerCB)(void* user, ComponentContainer* container);

class ComponentContainerMgr {
 public:
  MEM_CLASS_ALLOC
  enum { MAX_FACTORIES = 64, MAX_SINGLE_INSTANCES = 32, MAX_STREAMING_CONTAINERS = 32, MAX_MISSING_SAID = 16 };

  struct FactoryEntry {
    u32 id;
    ComponentContainerFactory* factory;
  };
  struct SingleInstance {
    ComponentContainer* container;
    u32 archetype;
  };
  // A creation waiting for its instance entry to be ready.
  struct StreamingContainer {
    Mtx_t placement;
    RomInstanceStr* instance;  // one reference held by the request
    StreamingContainerCB callback;
    ComponentContainer* parent;
    s16 deleteWhenUnlocked;
    s16 persistent;
    void* user;
  };

  static ComponentContainerMgr* mpInstance;

  // Once; a second call does nothing.
  static void Create();
  // Releases the single instances, then deletes every container.
  static void Destroy();
  static void Update(float dt);
  // Root containers without a city object, rendering enabled, in mode 1.
  static void Render();

  // Each gives the new container with one lock held by the caller, or null:
  // no manager, no such archetype, a parent at the deepest level, no memory.
  // An instance record's archetype that no archetype file defines is said,
  // once for each (the first MAX_MISSING_SAID), with the instance and its
  // file.
  static ComponentContainer* CreateContainer(const Mtx_t* mtx, int archetype, int deleteWhenUnlocked, int id,
                                             int persist, ComponentContainer* parent);
  static ComponentContainer* CreateContainer(const Mtx_t* mtx, RomInstanceStr* instance, int deleteWhenUnlocked,
                                             int persist, ComponentContainer* parent);
  // For the city grid and for children: placed by the instance record; the
  // archetype when non-zero, else the record's. One lock, no city lock.
  static ComponentContainer* CreateContainer(RomInstanceStr* instance, CityGridInstance* cityInstance,
                                             int deleteWhenUnlocked, int persist, ComponentContainer* parent,
                                             unsigned int value, int archetype);
  // Queues a creation that waits until the instance entry is ready; a full
  // queue or an unknown instance ignores the request.
  static void CreateContainer(int instance, const Mtx_t* mtx, int deleteWhenUnlocked, StreamingContainerCB callback,
                              void* user, int persist, ComponentContainer* parent);
  static void CancelStreamingContainer(void* user, StreamingContainerCB callback);
  static void UpdateInternalForCreateContainer();

  // Saves the state of a persistent container, deletes its children as
  // DeleteChildren does (queued creations under it lose their parent and
  // keep their world placement), runs its PreDelete and unlinks it.
  static void PreDeleteContainer(ComponentContainer* container);
  // PreDeleteContainer and delete, now or (during a walk) once it is over.
  static void DeleteContainer(ComponentContainer* container);
  static ComponentContainer* GetSingleInstance(int archetype);
  static ComponentContainer* FindContainer(int id);
  static void Flush();
  static void ForcePersistenceLoad();
  static void ForcePersistenceSave();
  static void DeletePhysical(hkpRigidBody* body, IcsStr* ics, int inWorld);
  static void CheckCityContainersAreDead();

  // Copy the record; null unsets every entry.
  static void SetStores(const ContainerStores* stores);
  static void SetCity(const ContainerCity* city);
  // The grid's lock on a placed container's object: n above 0 locks it n
  // times, below 0 unlocks it -n times.
  static void LockCityObject(CityGridInstance* inst, int n);
  static void SetCityObjectDynamicState(CityGridInstance* inst, int on);

  // Static initialisation only: allocates nothing; entries past
  // MAX_FACTORIES are ignored.
  static void PreRegisterFactory(int id, ComponentContainerFactory* factory);
  // Null for an identifier that no factory registered.
  static ComponentContainerFactory* FindFactory(int id);

  // Walks over containers (see ContainerWalk).
  static void BeginWalk();
  static void EndWalk();

  ComponentContainer* first;  // newest first
  SingleInstance singleInstances[MAX_SINGLE_INSTANCES];
  u32 numSingleInstances;
  Mtx_t identity;
  // The records' archetypes no archetype file defines, said so far.
  u32 missingSaid[MAX_MISSING_SAID];
  u32 numMissingSaid;

  static StreamingContainer mStreamingContainers[MAX_STREAMING_CONTAINERS];
  static int mNumStreamingContainers;

 private:
  static void Link(ComponentContainer* container);
  static void SayMissingArchetype(const RomInstanceStr* instance, u32 archetype);
  static ComponentContainer* Enter(ComponentContainer* container, bool cityLock);
  static void DeleteNow(ComponentContainer* container);
  // Restores a container's saved state, or resets it.
  static void RestoreState(ComponentContainer* container);
  static void SaveState(ComponentContainer* container);
  // The script classes of containers and of the manager.
  static void RegisterScriptClasses();
  static void ReleaseScriptClasses();

  // Zero-initialised before any static constructor runs, so registration
  // order among translation units does not matter.
  static FactoryEntry mFactories[MAX_FACTORIES];
  static int mNumFactories;
  static int mWalks;
};

// Marks a walk over containers for its scope: a container whose deletion is
// asked for meanwhile stays allocated (and in the manager's list) until the
// outermost walk ends, and is deleted then.
class ContainerWalk {
 public:
  ContainerWalk() { ComponentContainerMgr::BeginWalk(); }
  ~ContainerWalk() { ComponentContainerMgr::EndWalk(); }
  ContainerWalk(const ContainerWalk&) = delete;
  ContainerWalk& operator=(const ContainerWalk&) = delete;
};
