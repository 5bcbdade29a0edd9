// A usable object (a lever, a seat, a door): which animations a person
// plays on it (in, loop, out), where the person stands and faces, and the
// interaction mode it answers to. It tells its container when a person
// starts and stops using it and how far the person's animations got; scripts
// ask it who used it last.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/VecTypes.h"
#include "entity/ComponentType.h"
#include "script/NativeRegistry.h"

class PersonSim;

// Bits of InteractParams::flags.
enum : u32 {
  INTERACT_LOOP_ENDLESS = 0x2,
  INTERACT_LOOP_FIXED = 0x4,
  INTERACT_FRONT_ONLY = 0x8,  // usable only from in front of the standing point
  INTERACT_ACTIVE = 0x10,     // on after a reset
  INTERACT_AUTO = 0x20,
  INTERACT_MOVE_ANIMS = 0x40,  // the animations are CRC-32 names of animation-table moves
  INTERACT_NO_WALK = 0x80,     // the person stays and turns toward the standing point
  INTERACT_FLAG_100 = 0x100,   // read from data; nothing here uses it
};

struct InteractParams {
  be_u32 inAnim;
  be_u32 anim;  // the loop animation; 0 for none
  be_u32 outAnim;
  be_i32 animLoops;   // -1 endless
  be_f32 animPos[7];  // the standing point, then the facing quaternion, in the container's space
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 activateMessage;    // to the container as a use starts
  be_u32 deactivateMessage;  // to the container as it ends
  be_u32 noteMessage;
  be_u32 inAnimationDone;
  be_u32 loopAnimationDone;
  be_u32 outAnimationDone;
  be_u32 sound;  // played as a use starts, only with an activate message
  be_u32 activateText;
  be_u32 inLoopText;
  be_u32 interactMode;
  be_u32 flags;
  be_u32 enableScript;  // read from data; nothing here uses it
};
static_assert(sizeof(InteractParams) == 100);
static_assert(offsetof(InteractParams, animPos) == 16 && offsetof(InteractParams, startMessage) == 44);
static_assert(offsetof(InteractParams, interactMode) == 88 && offsetof(InteractParams, flags) == 92);

extern ComponentStructDescEntry aInteractComponentStructDesc[26];

class InteractComponent : public ScriptedComponentOf<InteractComponent, InteractParams> {
 public:
  COMPONENT_TYPE(0x21F5A0EA, 0, aInteractComponentStructDesc)  // "interact"

  static constexpr u32 kDefaultActivateText = 0x97B72CF8;
  static constexpr u32 kDefaultInLoopText = 0x2DAC6D1C;

  InteractComponent(int name, ComponentContainer* owner, void* defaults) : ScriptedComponentOf(name, owner, defaults) {}

  static const ComponentScriptClass& ScriptClass();
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(OnRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  // Off, and neither activated nor used this frame.
  void TurnOff();
  // 0 when the mode is not the one the object answers to. Otherwise the
  // person becomes the last interacter and the use goes on this frame; the
  // first call of a use sends the activate message (with its sound). A use
  // ends on the first update that finds no call since the previous one.
  int Activate(int mode, PersonSim* person);
  void Deactivate();
  // World position and facing direction of the person's animation.
  void GetAnimPos(V_t* position, V_t* direction);
  // 1 when a person at p may use the object: always, unless it is usable
  // only from the front and p lies behind the standing point's facing.
  int IsValid(const V_t* p);
  void SendInAnimationDoneMessage();
  void SendLoopAnimationDoneMessage();
  void SendOutAnimationDoneMessage();
  void SendNoteMessage();

  bool IsOn() const { return on_ != 0; }
  // Set by the first Activate of a use; the person reads it as whether an
  // endless loop animation repeats.
  s8 IsActivated() const { return activated_; }
  // The last person whose Activate succeeded; it may be gone since.
  PersonSim* GetLastInteracter() const { return lastInteracter_; }

  static void DGetLastInteracter(int nargs, int retSlot);

 private:
  void Send(u32 msg);

  s8 on_ = 0;
  s8 activated_ = 0;
  s8 usedThisFrame_ = 0;
  PersonSim* lastInteracter_ = nullptr;
  // Resolved before scripts are handed the person: a destroyed body's
  // handle is stale.
  NativeHandle lastInteracterHandle_ = 0;
};
