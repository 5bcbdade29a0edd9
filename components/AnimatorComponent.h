// Plays the keyframe animation of a placed object and moves its entity with
// it. Messages, the parameters at reset and scripts start, stop and re-aim
// it; it sends its done message when the animation finishes. Several
// animators of one entity share the first one's controller: the others
// forward every operation to it.
#pragma once
#include "anim/AnimCtrl2.h"
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class RomInstanceStr;

enum : u32 {
  ANIMATOR_PLAY = 0x1,    // turning on plays "time" passes
  ANIMATOR_PLAYTO = 0x2,  // turning on plays to the fraction "time"
  ANIMATOR_THIRD = 0x4,   // stored, never read
};

struct AnimatorParams {
  be_u32 isActive;
  be_u32 turnOnMessage;
  be_u32 stopMessage;
  be_u32 doneMessage;
  be_u32 flags;  // ANIMATOR_*
  be_u32 setStartPos;
  be_f32 time;
  be_f32 startPos;
  be_u32 source;  // placed-instance identifier; 0: the entity's own
};
static_assert(sizeof(AnimatorParams) == 36);
static_assert(offsetof(AnimatorParams, flags) == 16 && offsetof(AnimatorParams, time) == 24 &&
              offsetof(AnimatorParams, source) == 32);

struct AnimatorRecord {
  be_u16 doneSent;
  be_u16 playing;
  be_u32 doneMessage;
};
static_assert(sizeof(AnimatorRecord) == 8);

extern ComponentStructDescEntry aAnimatorComponentStructDesc[11];
extern VM::VMObject* AnimatorComponent_pClassTable;

class AnimatorComponent : public ScriptedComponentOf<AnimatorComponent, AnimatorParams> {
 public:
  COMPONENT_TYPE(0x60BF9208, 20, aAnimatorComponentStructDesc)  // "animator"

  AnimatorComponent(int name, ComponentContainer* owner, const void* defaults)
      : ScriptedComponentOf(name, owner, defaults) {}
  ~AnimatorComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff() { Stop(); }
  void Play(float loops);
  void PlayTo(float fraction);
  void PlayToShortest(float fraction);
  void SetTime(float fraction);
  void Stop();
  void SetSpeed(float s);
  void SetDoneMessage(int msg) { Owner()->doneMessage_ = u32(msg); }
  float GetTime();
  float GetTimeAsTicks();
  const AnimTrack* GetPositionTrack();

  AnimCtrl2* GetController() const { return ctrl_; }
  AnimatorComponent* GetMaster() const { return master_; }
  bool IsPlaying() const { return playing_ != 0; }

  static const ComponentScriptClass& ScriptClass();

 private:
  // The animator whose controller this one drives: itself or its master's.
  AnimatorComponent* Owner();
  void StartPlay();

  static void DPlayTo(int nargs, int retSlot);
  static void DPlayToShortest(int nargs, int retSlot);
  static void DStop(int nargs, int retSlot);
  static void DSetAt(int nargs, int retSlot);
  static void DSetSpeed(int nargs, int retSlot);
  static void DGetTime(int nargs, int retSlot);

  AnimCtrl2* ctrl_ = nullptr;
  RomInstanceStr* sourceEntry_ = nullptr;  // holds the source's tracks in memory
  AnimatorComponent* master_ = nullptr;
  u16 doneSent_ = 1;
  u16 playing_ = 0;
  u32 doneMessage_ = 0;
};
