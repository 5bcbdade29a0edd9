// The actor of an in-game cutscene: takes one AI-driven person over while the
// cutscene plays. The cutscene manager drives it: GetReady when the cutscene
// starts, Start once every actor is ready, Stop when it ends, IsDone to learn
// when the person has been handed back.
#pragma once
#include "entity/Component.h"

class ActorComponent : public Component {
 public:
  static constexpr u32 TYPE_ID = 0x447556F9;  // "actor"

  using Component::Component;

  void GetReady();
  void CheckRomInstanceStreaming();
  // The first animation is loaded and both markers are in place.
  int IsReady();
  void Start();
  void Stop();
  // 1 while the actor holds no person and is idle.
  int IsDone();
};
