// The trigger component: a sphere of the trigger manager carrying the trigger
// kinds its data names, switched on and off by messages. Listeners are told
// when they start and stop overlapping it while it is on.
#pragma once
#include "entity/Component.h"
#include "entity/ComponentFactory.h"

class PersonSim;
class TriggerMgrHkBroadPhaseHandle;

enum : u32 {
  TRIGGER_COMPONENT_TYPE = 0x1A6B0F5D,  // "trigger"
  TRIGGER_PARAMS_SIZE = 40,
  TRIGGER_PARAMS_ROWS = 8,
};

class TriggerComponent : public Component {
 public:
  TriggerComponent(int name, ComponentContainer* container, const void* block);
  // Its handle goes, so listeners overlapping it get their exit calls.
  ~TriggerComponent() override;

  u32 GetType() override;
  void LoadParams(const ComponentHeader* first, int existed) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  bool IsDead() override;
  u32 PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  // The centre from the container's world matrix and the box from it.
  void UpdateAABB();
  void GetPos(V_t* out) const;

  // Parameters, read from the big-endian block.
  u32 IsActiveParam() const;
  u32 StartMessage() const;
  u32 StopMessage() const;
  u32 ObjectList() const;
  f32 Range() const;
  u32 EnterMessage() const;
  u32 ExitMessage() const;
  V_t TriggerPos() const;

  V_t centre;
  s16 on;
  s16 beingDeleted;
  u32 triggerMask;     // the kinds this sphere carries
  u32 broadPhaseMask;  // what listeners are matched with
  PersonSim* person;   // the character body whose container holds it, or null
  u32 reserved;
  f32 radius;
  TriggerMgrHkBroadPhaseHandle* handle;
  u8 params[TRIGGER_PARAMS_SIZE];

 private:
  void ComputeCentre();
};

class TriggerComponentFactory : public ComponentFactory {
 public:
  TriggerComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* parameters) override;
  u32 TypeId() const override;
  const ComponentStructDescEntry* Fields(int* count) const override;
};

// The kind mask of a list of kind-name identifiers.
u32 ParseTriggerList(const ComponentListHeader* list);

extern ComponentStructDescEntry TriggerComponent_aParams[TRIGGER_PARAMS_ROWS];
