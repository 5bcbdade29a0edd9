// Components that turn messages and time into further messages on their own
// container: a cyclic list stepped by a message, a cyclic list of timed
// entries, a one-shot timer, and a message to some children chosen at random.
//
// A saved index outside its list (a damaged save) resets the component as a
// container without a save does, instead of reading outside the list.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct StateCtrlParams {
  be_u32 switchMessage;
  be_Ptr32<const ComponentListHeader> states;
};
static_assert(sizeof(StateCtrlParams) == 8 && offsetof(StateCtrlParams, states) == 4);

// One entry of a timed cycle, as the "states" multilist lays it out.
struct TimedState {
  be_f32 duration;  // seconds
  be_u32 message;
};
static_assert(sizeof(TimedState) == 8 && offsetof(TimedState, message) == 4);

struct TimedStateControlParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 randomStart;
  be_u32 sendRecursively;
  be_Ptr32<const u8> states;  // entry count, then TimedState records
};
static_assert(sizeof(TimedStateControlParams) == 24 && offsetof(TimedStateControlParams, states) == 20);

struct TimerParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_f32 duration;
  be_u32 sendMessage;
};
static_assert(sizeof(TimerParams) == 16 && offsetof(TimerParams, sendMessage) == 12);

struct RandomCreationParams {
  be_i32 createCount;
  be_u32 createMessage;
};
static_assert(sizeof(RandomCreationParams) == 8 && offsetof(RandomCreationParams, createMessage) == 4);

extern ComponentStructDescEntry aStateCtrlComponentStructDesc[2];
extern ComponentStructDescEntry aTimedStateControlComponentStructDesc[6];
extern ComponentStructDescEntry aTimerComponentStructDesc[4];
extern ComponentStructDescEntry aRandomCreationComponentStructDesc[2];

class StateCtrlComponent : public ComponentOf<StateCtrlComponent, StateCtrlParams> {
 public:
  COMPONENT_TYPE(0x1D2C1467, 0, aStateCtrlComponentStructDesc)  // "statecontrol"
  StateCtrlComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}
  void Message(int msg) override;
  u32 PersistenceSize() override;
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override { index_ = -1; }

  s32 Index() const { return index_; }

 private:
  s32 index_ = -1;  // the entry last sent
};

// The saved state of a type that runs for a while once on.
struct TimerRecord {
  be_u32 on;
  be_f32 timeLeft;
};
static_assert(sizeof(TimerRecord) == 8);

// A type that runs for a while once on: whether it is on and the time left
// are its saved state, and its block's isActive word the state a container
// without a save starts in. T has TurnOn; it is dead while off.
template <class T, class Params>
class TimerComponentOf : public ComponentOf<T, Params> {
 public:
  void TurnOff() { on_ = 0; }
  bool IsDead() override { return !on_; }
  u32 PersistenceSize() override { return sizeof(TimerRecord); }
  void* PersistenceSave(void* p) override {
    TimerRecord r;
    r.on = u32(on_);
    r.timeLeft = timeLeft_;
    return ComponentRecord_Save(p, r);
  }
  void* PersistenceLoad(void* p) override {
    TimerRecord r;
    p = ComponentRecord_Load(p, &r);
    on_ = s32(r.on.get());
    timeLeft_ = r.timeLeft.get();
    return p;
  }
  void PersistenceReset() override {
    timeLeft_ = 0.0f;
    if (this->mParams.isActive.get())
      static_cast<T*>(this)->TurnOn();
    else
      on_ = 0;
  }

  bool IsOn() const { return on_ != 0; }

 protected:
  using ComponentOf<T, Params>::ComponentOf;

  s32 on_ = 0;
  f32 timeLeft_ = 0.0f;
};

class TimedStateControlComponent : public TimerComponentOf<TimedStateControlComponent, TimedStateControlParams> {
 public:
  COMPONENT_TYPE(0x24942F33, 0, aTimedStateControlComponentStructDesc)  // "timedstatecontrol"
  TimedStateControlComponent(int name, ComponentContainer* owner, const void* defaults)
      : TimerComponentOf(name, owner, defaults) {}
  void Message(int msg) override;
  void Update(float dt) override;
  // Starts the cycle at entry 0 (or a random one); an empty list stays off.
  void TurnOn();
  // The timer's record, then the entry the cycle is at.
  u32 PersistenceSize() override;
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;

  s32 Index() const { return index_; }

 private:
  u32 Count() const;
  const TimedState* Entry(u32 i) const;

  s32 index_ = 0;
};

class TimerComponent : public TimerComponentOf<TimerComponent, TimerParams> {
 public:
  COMPONENT_TYPE(0x6AD0DE1A, 0, aTimerComponentStructDesc)  // "timer"
  TimerComponent(int name, ComponentContainer* owner, const void* defaults) : TimerComponentOf(name, owner, defaults) {}
  void Message(int msg) override;
  void Update(float dt) override;
  void TurnOn();
};

class RandomCreationComponent : public ComponentOf<RandomCreationComponent, RandomCreationParams> {
 public:
  COMPONENT_TYPE(0x97BD344B, 0, aRandomCreationComponentStructDesc)  // "randomcreation"
  RandomCreationComponent(int name, ComponentContainer* owner, const void* defaults)
      : ComponentOf(name, owner, defaults) {}
  void Update(float dt) override;
  u32 PersistenceSize() override;
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override { pending_ = 1; }

 private:
  s32 pending_ = 1;  // the one-time choice is still to be made
};
