// A usable object (a lever, a seat, a door): which animations a person
// plays on it (in, loop, out), where the person stands and faces, and the
// interaction mode it answers to. It tells its container when a person
// starts using it and how far the person's animations got.
#pragma once
#include "core/VecTypes.h"
#include "sdk/Types.h"

class PersonSim;

// Bits of InteractComponent::flags.
enum : u32 {
  INTERACT_LOOP_ENDLESS = 0x2,
  INTERACT_MOVE_ANIMS = 0x40,  // the animations are CRC-32 names of animation-table moves
  INTERACT_NO_WALK = 0x80,     // the person stays and turns toward the standing point
};

class InteractComponent {
 public:
  // Non-zero when the person may use the object in this mode; the use goes
  // on while the person activates it every frame.
  int Activate(int mode, PersonSim* person);
  // World position and facing direction of the person's animation.
  void GetAnimPos(V_t* position, V_t* direction);
  void SendInAnimationDoneMessage();
  void SendLoopAnimationDoneMessage();
  void SendOutAnimationDoneMessage();
  void SendNoteMessage();

  s8 on = 0;
  // Set by the first Activate of a use; the person reads it as whether an
  // endless loop animation repeats.
  s8 activated = 0;
  s8 usedThisFrame = 0;
  PersonSim* lastInteracter = nullptr;
  u32 inAnim = 0;
  u32 anim = 0;  // the loop animation; 0 for none
  u32 outAnim = 0;
  s32 animLoops = 1;  // -1 endless
  u32 interactMode = 0;
  u32 flags = 0;
  // The standing point and facing in the world, until the component places
  // them from its container.
  V_t animPos = {};
  V_t animDir = {1.0f, 0.0f, 0.0f};
};
