// Bodies the AI sees through its services record, each field set by the test.
// The AI never looks inside a body, so a plain record stands in for one.
#pragma once
#include <array>
#include <vector>

#include "ai/AiServices.h"

namespace fakebodies {

struct FakeBody {
  V_t pos{};
  bool dead = false;
  bool offScreen = false;
  bool physical = false;
  float alpha = 1;
  int name = 0;
  bool released = false;
  float angle = 0;  // radians
  int state = 0;
  bool cutscene = false;
  bool frozen = false;
  // Action nodes.
  V_t moveDir{};  // the last move direction given
  V_t velocity{};
  float targetAngle = 0;
  V_t groundNormal{0, 1, 0};
  bool turnToTarget = false;
  int mood = 0;
  int userAnim = 0;
  std::vector<int> played;  // user animations started, in order
  int cancels = 0;
  bool refusePlay = false;
  bool refuseThrow = false;
  std::vector<V_t> throws;  // the throws' targets
};

inline bool gCutscene = false;
// The name of the last NPC that left a mission, and the mission.
inline int gLeftName = 0;
inline Mission* gLeftMission = nullptr;

inline FakeBody* Of(PersonSim* body) { return reinterpret_cast<FakeBody*>(body); }
inline PersonSim* AsBody(FakeBody* body) { return reinterpret_cast<PersonSim*>(body); }

inline const AiServices kFakeServices = {
    [](PersonSim* b) { return int(Of(b)->dead); },
    [](PersonSim* b) { return int(Of(b)->offScreen); },
    [](PersonSim* b) { return int(Of(b)->physical); },
    [](PersonSim* b, int on) { Of(b)->physical = on != 0; },
    [](PersonSim* b) { return Of(b)->alpha; },
    [](PersonSim* b, float a) { Of(b)->alpha = a; },
    [](PersonSim* b, int name) { Of(b)->name = name; },
    [](PersonSim* b) -> const V_t* { return &Of(b)->pos; },
    [](PersonSim* b) { Of(b)->released = true; },
    [] { return int(gCutscene); },
    [](PersonSim* b) { return Of(b)->angle; },
    [](PersonSim* b) { return Of(b)->state; },
    [](PersonSim*) -> VM::VMObject* { return nullptr; },
    [](Mission* m, int name) {
      gLeftMission = m;
      gLeftName = name;
    },
    [](Mission*, int, VM::VMObject*) {},
    [](PersonSim* b, const V_t* pos, float heading, int) {
      Of(b)->pos = *pos;
      Of(b)->angle = heading;
    },
    [](PersonSim* b, int on) { Of(b)->cutscene = on != 0; },
    [](PersonSim* b, int on) { Of(b)->frozen = on != 0; },
    // Action nodes: a user animation puts the body into state 8 until the
    // test ends it; a throw into state 11.
    [](PersonSim* b, const V_t* dir) {
      Of(b)->moveDir = *dir;
      return 1;
    },
    [](PersonSim* b) -> const V_t* { return &Of(b)->velocity; },
    [](PersonSim* b) { return Of(b)->targetAngle; },
    [](PersonSim* b) -> const V_t* { return &Of(b)->groundNormal; },
    [](PersonSim* b, int on) { Of(b)->turnToTarget = on != 0; },
    [](PersonSim* b) { return Of(b)->mood; },
    [](PersonSim* b, int mood) { Of(b)->mood = mood; },
    [](PersonSim* b, int anim, int, int, int, int, float) {
      FakeBody* f = Of(b);
      if (f->refusePlay) return 0;
      f->userAnim = anim;
      f->played.push_back(anim);
      f->state = 8;
      return 1;
    },
    [](PersonSim* b) {
      if (Of(b)->state != 8) return 0;
      ++Of(b)->cancels;
      return 1;
    },
    [](PersonSim* b) { return Of(b)->userAnim; },
    [](PersonSim* b, const V_t* target, float) {
      FakeBody* f = Of(b);
      if (f->refuseThrow) return 0;
      f->throws.push_back(*target);
      f->state = 11;
      return 1;
    },
    [](PersonSim*) -> TarnikObject* { return nullptr; },
    // Perception: unset here; tests/ai/PerceptionRig.h serves its own.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace fakebodies
