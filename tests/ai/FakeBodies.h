// Bodies the AI sees through its services record, each field set by the test.
// The AI never looks inside a body, so a plain record stands in for one.
#pragma once
#include <array>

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
  // What the "ai" script class's calls set on the body.
  bool forceRaycast = false;
  u32 group = 0;
  int zone = 0;  // the name id of the zone it stands in
  int mood = 0;
  VM::VMObject* voLookup = nullptr;
  ComponentContainer* attachedTo = nullptr;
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
    // The "ai" script class's calls on the body.
    [](PersonSim* b, int on) { Of(b)->forceRaycast = on != 0; },
    [](PersonSim* b) { return Of(b)->group; },
    [](PersonSim* b, int zone) { return int(zone != 0 && zone == Of(b)->zone); },
    [](PersonSim* b, int mood) { Of(b)->mood = mood; },
    [](PersonSim* b, VM::VMObject* lookup) { Of(b)->voLookup = lookup; },
    [](PersonSim* b, ComponentContainer* c, int, int) { Of(b)->attachedTo = c; },
    [](PersonSim*, int) {},
    [](PersonSim* b) { Of(b)->attachedTo = nullptr; },
};

}  // namespace fakebodies
