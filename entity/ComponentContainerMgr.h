// Container factories: container classes of their own that archetypes name
// by identifier. Each factory is a static object that enters itself in the
// manager's table during static initialisation; archetype readers resolve
// the names they read through FindFactory.
#pragma once
#include "core/VecTypes.h"
#include "sdk/Types.h"

struct Archetype;
struct RomInstanceStr;
struct CityGridInstance;
class ComponentContainer;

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

class ComponentContainerMgr {
 public:
  enum { MAX_FACTORIES = 64 };

  struct FactoryEntry {
    u32 id;
    ComponentContainerFactory* factory;
  };

  // Static initialisation only: allocates nothing; entries past
  // MAX_FACTORIES are ignored.
  static void PreRegisterFactory(int id, ComponentContainerFactory* factory);
  // Null for an identifier that no factory registered.
  static ComponentContainerFactory* FindFactory(int id);

 private:
  // Zero-initialised before any static constructor runs, so registration
  // order among translation units does not matter.
  static FactoryEntry mFactories[MAX_FACTORIES];
  static int mNumFactories;
};
