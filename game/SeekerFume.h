// A seeker fume in flight: a homing projectile that hurts the bodies it
// passes through. Only what the character proxies ask of a fume is here yet.
#pragma once
#include "core/Mem.h"
#include "sdk/Types.h"

class PersonSim;

// Bits of SeekerFume::mnStateFlags.
enum : u32 {
  SEEKERFUME_DEAD = 0x1,
  SEEKERFUME_SHUT_DOWN = 0x2,
  SEEKERFUME_EXPLODED = 0x4,
  SEEKERFUME_PLAYERS_PASS = 0x8,  // players' proxies go through the fume
  SEEKERFUME_FADED = 0x10,
};

class SeekerFume {
 public:
  MEM_CLASS_ALLOC
  // A body's proxy touched the fume (kind 1). Non-zero: the proxy is to
  // ignore the fume (its owner, or a player while players pass); 0 after
  // the fume exploded, else the hit is recorded on the body.
  int HitPerson(PersonSim* person, int kind);

  u32 mnStateFlags = 0;
  void* mpOwner = nullptr;
};
