// Pulls its entity towards a trigger that enters its listener sphere: from
// where the entity stood to the trigger's position (raised by a height
// offset), with an accelerating blend that follows the trigger as it moves.
// The pull message goes out once, when the first pull starts.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class TriggerComponent;
class TriggerListener;

struct AttractParams {
  be_u32 isActive;
  be_u32 turnOnMessage;
  be_u32 turnOffMessage;
  be_u32 pullMessage;
  be_u32 triggerLayers;  // kind mask, converted from a list of kind names
  be_f32 radius;         // of the listener; also the divisor of the follow factor
  be_f32 heightOffset;   // added to the trigger's y
};
static_assert(sizeof(AttractParams) == 28);
static_assert(offsetof(AttractParams, triggerLayers) == 16 && offsetof(AttractParams, heightOffset) == 24);

extern ComponentStructDescEntry aAttractComponentStructDesc[7];

// The kind mask of a list of trigger-kind identifiers.
u32 AttractComponentParseTriggerList(const ComponentListHeader* list);

class AttractComponent : public ComponentOf<AttractComponent, AttractParams> {
 public:
  COMPONENT_TYPE(0xBDD7D5B6, 19, aAttractComponentStructDesc)  // "attract"

  AttractComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}
  ~AttractComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  static void ListenerCBEnter(TriggerComponent* trigger, void* user);
  static void ListenerCBExit(TriggerComponent* trigger, void* user);

  bool IsActive() const { return active_ != 0; }
  TriggerComponent* GetTarget() const { return target_; }
  TriggerListener* GetListener() const { return listener_; }

 private:
  void SetActive(bool on);

  TriggerListener* listener_ = nullptr;
  TriggerComponent* target_ = nullptr;
  V_t start_ = {0.0f, 0.0f, 0.0f};
  V_t current_ = {0.0f, 0.0f, 0.0f};
  V_t lastTarget_ = {0.0f, 0.0f, 0.0f};
  f32 blend_ = 0.0f;
  u16 active_ = 0;
  u16 pulled_ = 0;
};
