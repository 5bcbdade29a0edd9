// Calls a script function when its container receives a message, or once
// when the container is created, and turns the answer into one of two
// messages to its own container.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct TarnikCallerParams {
  be_u32 isActive;
  be_u32 message;
  be_u32 function;  // Crc32 of the function's name; 0 disables the component
  be_u32 trueMessage;
  be_u32 falseMessage;
  be_u32 passContainer;
  be_u32 noDelay;
};
static_assert(sizeof(TarnikCallerParams) == 28 && offsetof(TarnikCallerParams, noDelay) == 24);

extern ComponentStructDescEntry aTarnikCallerComponentStructDesc[7];

class TarnikCallerComponent : public ComponentOf<TarnikCallerComponent, TarnikCallerParams> {
 public:
  COMPONENT_TYPE(0x51454F04, 0, aTarnikCallerComponentStructDesc)  // "tarnikcaller"
  TarnikCallerComponent(int name, ComponentContainer* owner, const void* defaults)
      : ComponentOf(name, owner, defaults) {}
  void Message(int msg) override;
  // A caller with a result message calls at once and sends by the result's
  // truth; one without calls at the end of the frame unless "no delay" says
  // now.
  void Trigger();
  // An active caller fires on every creation of its container, reset or loaded.
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;
};
