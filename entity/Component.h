// The base of every component type. An entity is a ComponentContainer holding
// components; all behaviour lives in the components. Each type has one static
// ComponentFactory that makes its components and links each into the list of
// its container's depth, so the per-frame update goes depth by depth.
//
// Persistence protocol: PersistenceSize() bytes; PersistenceSave(p) writes
// them at p and PersistenceLoad(p) reads them, each returning the address
// just past them; PersistenceReset() is the state with nothing saved. The
// bytes are big-endian (be_ fields), every one written.
#pragma once
#include "core/VecTypes.h"
#include "entity/ComponentStruct.h"
#include "script/TarnikObject.h"

class ComponentContainer;
class ComponentFactory;

class Component : public TarnikObject {
 public:
  static constexpr u32 TYPE_ID = 0x49FEA157;  // identifier of "component"

  Component(int name, ComponentContainer* container);
  // Unlinks the component from its factory's list.
  ~Component() override;

  bool IsTarnikType(int typeId) override;
  virtual u32 GetName();
  // Every component type answers its type identifier; the base 0.
  virtual u32 GetType();
  // first: the first parameter record for this component in its instance's
  // chain; existed: 1 when the archetype made the component, 0 when the
  // chain added it.
  virtual void LoadParams(const ComponentHeader* first, int existed);
  // Once, after every component of the container exists.
  virtual void Init();
  // The base makes the container's world matrix current.
  virtual void Update(float dt);
  // Non-zero bits when something was drawn.
  virtual int Render(int mode);
  virtual void Message(int msg);
  virtual bool IsDead();
  virtual bool IsChildrenCreatedAtStartup();
  // The container was placed anew.
  virtual void Beam(const Mtx_t* m);
  virtual u32 PersistenceSize();
  virtual void* PersistenceLoad(void* p);
  virtual void* PersistenceSave(void* p);
  virtual void PersistenceReset();
  virtual void OnMoveableChanged(bool movable);
  // True: the component's script table is a field of its container's, under
  // the component's name.
  virtual bool IsTarnikObject();

  ComponentContainer* GetContainer() const { return container_; }

 protected:
  u32 name_;
  ComponentContainer* container_;

 private:
  friend class ComponentFactory;
  friend class ComponentFactoryMgr;
  Component* previous_;
  Component* next_;
};

// A component's parameter block: the archetype's block, shared by every
// entity of the archetype, until parameter records arrive for this component;
// then a private copy (of the archetype's bytes, or zeros without them) that
// the records are applied to and that the component frees.
struct ComponentParams {
  const u8* block;  // what the component reads: shared or own; null without either
  u8* own;
  u32 size;
};

void ComponentParams_Init(ComponentParams* params, const void* archetypeBlock, u32 size);
// Makes the private copy on the first call; null records change nothing.
// Returns 0 (block unchanged) when no copy can be made.
int ComponentParams_Load(ComponentParams* params, const ComponentHeader* first, const ComponentStructDescEntry* table,
                         int count);
void ComponentParams_Free(ComponentParams* params);
