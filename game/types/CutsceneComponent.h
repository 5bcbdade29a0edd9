// One in-game cutscene, as the cutscene manager plays it: which cameras and
// actors take part, how it starts and ends (fades, bars, blends), whether the
// player may skip it, and the messages it sends on the way.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentStruct.h"
#include "entity/ComponentType.h"

class CameraComponent;

struct CutsceneParams {
  be_u32 isActive;  // start on persistence reset
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 finishedMessage;
  be_u32 fadeOutMessage;  // sent once the fade before the start is black
  be_u32 cameraStartMessage;
  be_Ptr32<const ComponentListHeader> kept6;
  be_u32 withDescendants;  // cameras of every descendant container too
  be_u32 priority;
  be_u32 kept9;
  be_u32 isSkippable;
  be_u32 skippableOnceFinished;
  be_u32 endWhenCamerasDone;
  be_u32 blendIn;
  be_f32 blendInTime;
  be_u32 blendOut;
  be_f32 blendOutTime;
  be_u32 cameraCollision;
  be_u32 isWidescreen;
  be_u32 barsAnimate;
  be_u32 elementsEnabled;
  be_u32 hud;
  be_u32 kept22;
  be_u32 isWeaponsDisabled;
  be_u32 kept24[3];
  be_u32 fadeInAtStart;
  be_u32 fadeOutBeforeStart;
  be_f32 fadeTime;
  be_u32 fadeColour;  // 0xAABBGGRR
  be_u32 fadeInAtEnd;
  be_u32 fadeOutAtEnd;
  be_f32 endFadeTime;
  be_u32 endFadeColour;
};
static_assert(sizeof(CutsceneParams) == 140);
static_assert(offsetof(CutsceneParams, priority) == 32 && offsetof(CutsceneParams, blendInTime) == 56 &&
              offsetof(CutsceneParams, isWeaponsDisabled) == 92 && offsetof(CutsceneParams, fadeInAtStart) == 108 &&
              offsetof(CutsceneParams, endFadeColour) == 136);

struct CutsceneRecord {
  be_u32 finished;
};
static_assert(sizeof(CutsceneRecord) == 4);

extern ComponentStructDescEntry aCutsceneComponentStructDesc[35];

class CutsceneComponent : public ComponentOf<CutsceneComponent, CutsceneParams> {
 public:
  COMPONENT_TYPE(0x0AFED0AD, 0, aCutsceneComponentStructDesc)  // "cutscene"

  CutsceneComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override { paused_ = 0; }
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(CutsceneRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void SendFinishedMessage();
  void SendFadeOutMessage();
  bool IsSkippable() const;
  // The own container's camera, then, with the descendants parameter, those
  // of every descendant depth first (a container before its children, a first
  // child before its siblings); at most max. Returns how many.
  int GetCameras(CameraComponent** out, int max);

  // Actors waiting for their next animation hold the cutscene: each raises
  // the count while it waits and lowers it once loaded.
  void RaisePaused() { ++paused_; }
  void LowerPaused() {
    if (paused_ > 0) --paused_;
  }
  bool IsPaused() const { return paused_ != 0; }
  bool IsFinished() const { return finished_ != 0; }

 private:
  int paused_ = 0;
  int finished_ = 0;
};
