// Turns a first-person interaction into one message to its container: once
// for ever, or again only after a delay since the last one that fired.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct FPIListenerParams {
  be_u32 isOnce;
  be_u32 unused0;  // read from data; nothing reads them
  be_u32 unused1;
  be_f32 delay;  // seconds
  be_u32 message;
};
static_assert(sizeof(FPIListenerParams) == 20);
static_assert(offsetof(FPIListenerParams, delay) == 12);

struct FPIListenerRecord {
  be_u32 hit;
};
static_assert(sizeof(FPIListenerRecord) == 4);

extern ComponentStructDescEntry aFPIListenerComponentStructDesc[5];

class FPIListenerComponent : public ComponentOf<FPIListenerComponent, FPIListenerParams> {
 public:
  COMPONENT_TYPE(0x25D1B4BB, 0, aFPIListenerComponentStructDesc)  // "fpilistener"

  FPIListenerComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Update(float dt) override;
  u32 PersistenceSize() override { return sizeof(FPIListenerRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { hit_ = 0; }

  // Sends the message when the listener may fire: once ever with "isonce",
  // else on the first hit and on any hit at least the delay after the last
  // one that fired. A hit that does not fire changes nothing.
  void Hit();

  bool WasHit() const { return hit_ != 0; }

 private:
  u32 hit_ = 0;
  f32 sinceHit_ = 0.0f;
};
