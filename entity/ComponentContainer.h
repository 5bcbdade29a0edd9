// The entity: an archetype, a local and a world matrix, a place in a
// hierarchy (parent, children, siblings), flags, lock counts and components.
// Messages sent to a container reach its components, then the archetype's
// event script, then (on request) its children.
//
// Every container belongs to ComponentContainerMgr, which makes it (with one
// lock held by its creator), keeps it in its list and deletes it once it is
// unlocked. A container is never freed while a walk over containers (a
// message delivery, an update or render pass) is under way: a deletion asked
// for meanwhile happens when the walk is over (see ContainerWalk).
#pragma once
#include "core/VecTypes.h"
#include "script/TarnikObject.h"

struct Archetype;
struct ComponentHeader;
struct CityGridInstance;
struct RomInstance;
class RomInstanceStr;
class Component;

enum : u32 {
  CONTAINER_DELETE_WHEN_UNLOCKED = 0x1,
  CONTAINER_PERSISTENT = 0x2,
  CONTAINER_GLOBAL_SAVE = 0x4,  // saved in the game store under id XOR the global save id
  CONTAINER_OWNED_BY_PARENT = 0x8,
  CONTAINER_CHILDREN_CREATED = 0x10,
  CONTAINER_CREATE_CHILDREN = 0x20,
  CONTAINER_WORLD_VALID = 0x40,  // world matrix current this frame
  CONTAINER_DREW_NOTHING = 0x80,
  CONTAINER_MOVABLE = 0x100,
  CONTAINER_RENDERING = 0x200,
  CONTAINER_OCCLUSION = 0x800,  // occlusion may be turned off
  // Ours, beside the game's: deletion asked for during a walk, and deletion
  // under way (a second request is ignored).
  CONTAINER_DOOMED = 0x10000,
  CONTAINER_DELETING = 0x20000,
};

enum : u32 {
  MSG_START = 0x9F79558F,              // "start"
  MSG_RENDERING_ENABLED = 0x4C96481D,  // sent down the hierarchy by EnableRendering(1)
  MSG_RENDERING_DISABLED = 0x33547FFD,
  CONTAINER_MAX_DEPTH = 15,
  CONTAINER_MAX_COMPONENTS = 32,
};

class ComponentContainer : public TarnikObject {
 public:
  static constexpr u32 TYPE_ID = 0xAB603D96;  // identifier of "componentcontainer"

  ComponentContainer(const Mtx_t* local, Archetype* archetype, RomInstanceStr* instance, CityGridInstance* cityInstance,
                     int id, ComponentContainer* parent, int deleteWhenUnlocked, int persistent, int globalSave,
                     unsigned int value);
  // Releases the instance reference.
  ~ComponentContainer() override;

  // After the base fields, every component whose IsTarnikObject() is true
  // has its script table under the component's name.
  void InitTarnikFields(VM::VMObject* table) override;
  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Clears the world-valid flag and runs the archetype's update script.
  virtual void Update(float dt);
  virtual int Render(int mode);
  virtual u32 GetNumComponents() = 0;
  virtual Component* GetComponent(unsigned int i) = 0;
  virtual u32 PersistenceSize();
  virtual void* PersistenceLoad(void* p);
  virtual void* PersistenceSave(void* p);
  virtual void PersistenceReset();
  // Detaches the container from its parent.
  virtual void PreDelete();

  u32 GetName() const { return id; }
  Component* GetComponentByType(int type);
  int GetAllComponentsByType(int type, Component** out, int max);
  // Message 0 is ignored. Components in order, the event script, then with
  // recurse each child (and so every descendant after its parent).
  void SendMsg(int msg, int recurse);
  bool IsDead();
  void Beam(const Mtx_t* m);
  const Mtx_t* GetCompMtx() const { return &world; }
  const V_t* GetCompPos() const { return reinterpret_cast<const V_t*>(&world.m[12]); }
  void SetCompMtx(const Mtx_t* m) { world = *m; }
  // world = local (x parent's world) once a frame.
  void UpdateCompMtx();
  bool IsMovable();
  void EnableMovable();
  void EnableRendering(int on);
  void EnableOcclusion(int on);
  RomInstance* GetRomInstance();

  void Lock();
  // 1 when this released the last lock of a container that deletes when
  // unlocked (it is deleted, or will be once the current walk is over). The
  // last lock of an object the city grid placed is the grid's, which only
  // the grid lets go: releasing it is refused with a message (0).
  int Release();
  // Whether the city grid placed the container and still holds its lock.
  bool HeldByCity() const;
  void UnlockByCityMgrNoDelete();
  void LockCityInst(int n);
  void UnlockCityInst(int n);

  void CreateChildren();
  void DeleteChildren();
  // Links child first among the children, its city locks moved from its old
  // parent's chain to this one's and the old parent's ownership (with its
  // lock) dropped; owned by the parent, it gains a lock; outside local space
  // its local matrix keeps its world placement. 0, and nothing changed, for
  // this container itself, an ancestor or a child already listed.
  int AddChild(ComponentContainer* child, int ownedByParent, int localSpace);
  // The detaching steps of PreDelete: local becomes local x the parent's
  // world, city locks leave the ancestors, the links go; a container owned by
  // its parent loses that lock and, unlocked and deleting when unlocked, is
  // deleted (nothing may touch it afterwards: 1 is returned).
  int Detach();

  u32 id;
  Archetype* archetype;
  Mtx_t local;
  Mtx_t world;
  RomInstanceStr* instance;
  CityGridInstance* cityObject;
  u32 creatorValue;
  u8 depth;
  u8 locks;
  s8 cityLocks;
  u32 flags;
  u32 fileLock;
  ComponentContainer* parent;
  ComponentContainer* nextSibling;
  ComponentContainer* firstChild;
  ComponentContainer* previous;  // the manager's list
  ComponentContainer* next;

 private:
  void CallScript(u32 function, const u32* msg);
  // Clears the owned-by-parent flag and drops the lock it stood for; false
  // when the container was not owned.
  bool LoseParentOwnership();
  // cityLocks + n on this container and every ancestor, locking (n > 0) or
  // unlocking each one's city object |n| times.
  void AddCityLocks(int n, bool fromSelf);
};

// The container class of every archetype that names no container factory:
// the archetype's components and those its instance's chain adds.
class ComponentContainerGeneral : public ComponentContainer {
 public:
  // Runs Init with the instance's component chain, or with none.
  ComponentContainerGeneral(const Mtx_t* local, Archetype* archetype, RomInstanceStr* instance,
                            CityGridInstance* cityInstance, int id, ComponentContainer* parent, int deleteWhenUnlocked,
                            int persistent, int globalSave, unsigned int value);
  ~ComponentContainerGeneral() override;

  u32 GetNumComponents() override;
  Component* GetComponent(unsigned int i) override;
  // The base PreDelete, then every component and the array deleted.
  void PreDelete() override;
  void Init(const ComponentHeader* chain);

  u32 numComponents;
  Component** components;
};

// The instance's component chain once checked against its entry's size, or
// null (with a message when it fails the check).
const ComponentHeader* ComponentContainer_InstanceChain(RomInstance* rom);
// How a message names the container: "instance 0x… of \"file\"" for one
// placed from a streamed instance, else "container 0x…".
void ComponentContainer_Who(const ComponentContainer* c, char* out, u32 size);
// Says each asset a placed object's component names (the component's own
// parameter, else its instance's) that neither a stream file nor a loaded
// dataset holds, counted against the world: the object would quietly go
// without it. `owner` prefixes the message ("MeshComponent").
void ComponentContainer_SayUnheld(const ComponentContainer* c, const char* owner, int type, u32 id);
// ab = a x b through the SDK's 4 x 4 concatenation.
void ComponentContainer_MtxConcat(const Mtx_t* a, const Mtx_t* b, Mtx_t* ab);
