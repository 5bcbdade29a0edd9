// The attack phantom as far as a weapon container's owner and launcher reach
// it: who holds the weapon and how hard its projectile hits. Its component
// type comes with the attacks.
#pragma once
#include "entity/Component.h"
#include "game/SeekerFumeEmitterComponent.h"
#include "sdk/Types.h"

class AttackPhantomComponent : public Component {
 public:
  static constexpr u32 TYPE_ID = 0x961699B1;  // "attackphantom"
  void SetOwner(void* owner, int isPerson);
  void SetDmgMultiplier(float multiplier);
};
