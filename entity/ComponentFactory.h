// Component factories: one static object per component type. Each makes its
// type's components, registers the type (identifier and parameter table), and
// updates its live components once per frame, one container depth at a time.
//
// A concrete type's factory pre-registers itself from its constructor (static
// initialisation); its Create() calls the base Create(), then
// ComponentFactoryMgr::Register(type, this) and ArchetypeMgr::RegisterComponent.
// ComponentFactoryMgr::Update runs depth 0 to 15, within a depth the factories
// by descending priority, within a factory the newest component first.
#pragma once
#include "core/Mem.h"
#include "entity/Component.h"
#include "entity/ComponentStruct.h"

struct HashTab;
struct DynArray;

enum { COMPONENT_DEPTHS = 16 };

class ComponentFactory {
 public:
  ComponentFactory();
  virtual ~ComponentFactory();
  // Makes the sentinels that head the 16 depth lists.
  virtual void Create();
  virtual Component* CreateComponent(int name, ComponentContainer* container, void* parameters) = 0;
  virtual int GetPriority();
  // The type this factory makes and its parameter table, for the walks of
  // every table (NameFields); none for a factory that registers no type.
  virtual u32 TypeId() const { return 0; }
  virtual const ComponentStructDescEntry* Fields(int* count) const {
    *count = 0;
    return nullptr;
  }
  // Updates the components of the depth; the next one is read after each
  // call, so a component made meanwhile (linked first) waits a frame.
  virtual void Update(float dt, int depth);

  // Frees the sentinels; components still linked are cut loose first.
  virtual void DeleteLists();
  // The sentinel of the depth's list, or null before Create.
  Component* List(int depth) const;

 protected:
  // For factories that keep lists of their own beside the depth lists: a
  // component is in one list at a time, and moving it is an unlink and a
  // link after the list's sentinel.
  static Component* NextOf(const Component* c) { return c->next_; }
  static void Unlink(Component* c);
  static void LinkFirst(Component* sentinel, Component* c);
  // A circular list's sentinel of its own: previous and next are itself.
  static void MakeSentinel(Component* c) { c->previous_ = c->next_ = c; }
  // Cuts the list's components loose and frees its sentinel.
  static void FreeList(Component*& sentinel);

  Component* mpLists[COMPONENT_DEPTHS];
};

class ComponentFactoryMgr {
 public:
  MEM_CLASS_ALLOC
  enum : u32 { MAX_FACTORIES = 128, BUCKETS = 251 };

  static ComponentFactoryMgr* mpInstance;

  // Static initialisation: allocates nothing; past MAX_FACTORIES ignored.
  static void PreRegister(ComponentFactory* factory);
  // The factories pre-registered so far, whether or not Create has run.
  static u32 PreRegisteredCount() { return mNumPreRegistered; }
  static ComponentFactory* PreRegisteredAt(u32 i) { return i < mNumPreRegistered ? mPreRegistered[i] : nullptr; }
  // Once: every pre-registered factory's Create(), in pre-registration order,
  // then the factories sorted by priority (equal ones keep that order).
  static void Create();
  // Also frees the factories' sentinels.
  static void Destroy();
  static void Register(int type, ComponentFactory* factory);
  // Null when no factory has the type; else the factory's component, linked
  // first in the list of the container's depth.
  static Component* CreateComponent(int name, int type, ComponentContainer* container, void* parameters);
  static void Update(float dt);
  // -1 when the first factory's priority is at least the second's, else 1.
  static int FactorySortCB(const void* a, const void* b);

  HashTab* factories;  // ComponentFactory* by type identifier
  DynArray* sorted;    // ComponentFactory*, by descending priority

 private:
  static ComponentFactory* mPreRegistered[MAX_FACTORIES];
  static u32 mNumPreRegistered;
};
