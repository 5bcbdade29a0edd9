// The parts of a weapon container that learn who holds it: the launcher of
// fire-and-forget shots, the attack phantom and the seeker fume emitter, and
// the weapon slots of a body. Only what a body hands the first two is here
// yet; their component types come with the attacks.
#pragma once
#include "entity/Component.h"
#include "game/SeekerFumeEmitterComponent.h"
#include "sdk/Types.h"

class FireAndForgetComponent : public Component {
 public:
  static constexpr u32 TYPE_ID = 0x721AEDA8;  // "fireandforget"
  void SetOwner(void* owner, int isPerson);
};

class AttackPhantomComponent : public Component {
 public:
  static constexpr u32 TYPE_ID = 0x961699B1;  // "attackphantom"
  void SetOwner(void* owner, int isPerson);
};
