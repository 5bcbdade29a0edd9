// Bodies the AI sees through its services record, each field set by the test.
// The AI never looks inside a body, so a plain record stands in for one.
#pragma once
#include <array>

#include "ai/AiServices.h"
#include "script/TarnikObject.h"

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
  // Bringing an NPC's body up, binding it and driving it on the ground.
  AiSpatialReader* reader = nullptr;
  TarnikObject* owner = nullptr;
  float (*constraint)(PersonSim*, const V_t*) = nullptr;
  int locks = 0;
  bool turnAnims = false;
  int rayCasts = 0;
  int groundSets = 0;
  V_t groundNormal{};
  float groundHeight = 0;
  int snap = -1;  // of the last heading set
};

inline bool gCutscene = false;
// The name of the last NPC that left a mission, and the mission.
inline int gLeftName = 0;
inline Mission* gLeftMission = nullptr;

// Bringing an NPC's body up: the bodies getBody hands out in turn (none once
// gBodiesLeft is 0) and what it was last asked.
struct BodyAsk {
  int physical, pool, person, character, animTable, texIndex, fumesEmitter, fumesCannon;
  V_t pos;
  float heading;
  VM::VMObject* voLookup;
  TarnikObject* owner;
};
inline std::array<FakeBody, 30> gBodies;
inline int gBodiesGiven = 0;
inline int gBodiesLeft = 30;
inline BodyAsk gAsked{};
inline VM::VMObject* gOwnVoTable = nullptr;
// Every stand-in and record back to its start.
inline void ResetFakes() {
  gCutscene = false;
  gLeftName = 0;
  gLeftMission = nullptr;
  gBodies = {};
  gBodiesGiven = 0;
  gBodiesLeft = 30;
  gAsked = {};
  gOwnVoTable = nullptr;
}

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
    // Bringing an NPC's body up, binding it and driving it on the ground.
    [](int physical, const V_t* pos, float heading, int pool, int person, int character, int animTable, int texIndex,
       int fumesEmitter, int fumesCannon, VM::VMObject* vo, TarnikObject* owner) -> PersonSim* {
      gAsked = {physical,     pool,        person, character, animTable, texIndex,
                fumesEmitter, fumesCannon, *pos,   heading,   vo,        owner};
      if (gBodiesLeft <= 0 || gBodiesGiven >= int(gBodies.size())) return nullptr;
      --gBodiesLeft;
      FakeBody* b = &gBodies[size_t(gBodiesGiven++)];
      *b = {};
      b->pos = *pos;
      b->angle = heading;
      b->physical = physical != 0;
      b->locks = 1;
      return AsBody(b);
    },
    [](PersonSim* b, AiSpatialReader* npc, float (*constraint)(PersonSim*, const V_t*)) {
      ++Of(b)->locks;
      Of(b)->reader = npc;
      Of(b)->owner = npc;
      Of(b)->constraint = constraint;
    },
    [](PersonSim* b, AiSpatialReader* npc) {
      if (Of(b)->reader != npc) return;
      --Of(b)->locks;
      Of(b)->reader = nullptr;
      Of(b)->owner = nullptr;
      Of(b)->constraint = nullptr;
    },
    [](PersonSim* b) { return Of(b)->reader; },
    [](PersonSim*) { return gOwnVoTable; },
    [](PersonSim* b, int on) { Of(b)->turnAnims = on != 0; },
    [](PersonSim*) -> const V_t* { return nullptr; },
    [](PersonSim*) { return 0.5f; },
    [](PersonSim* b) { ++Of(b)->rayCasts; },
    [](PersonSim* b, const V_t* n, float h) {
      ++Of(b)->groundSets;
      Of(b)->groundNormal = *n;
      Of(b)->groundHeight = h;
    },
    [](PersonSim* b, float heading, int snap) {
      Of(b)->angle = heading;
      Of(b)->snap = snap;
    },
};

}  // namespace fakebodies
