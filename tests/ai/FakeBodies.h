// Bodies the AI sees through its services record, each field set by the test.
// The AI never looks inside a body, so a plain record stands in for one.
#pragma once
#include <array>
#include <vector>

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
  // What the "ai" script class's calls set on the body.
  bool forceRaycast = false;
  u32 group = 0;
  int zone = 0;  // the name id of the zone it stands in
  VM::VMObject* voLookup = nullptr;
  ComponentContainer* attachedTo = nullptr;
  // Bringing an NPC's body up, binding it and driving it on the ground.
  AiSpatialReader* reader = nullptr;
  TarnikObject* owner = nullptr;
  float (*constraint)(PersonSim*, const V_t*) = nullptr;
  int locks = 0;
  bool turnAnims = false;
  int rayCasts = 0;
  int groundSets = 0;
  float groundHeight = 0;
  int snap = -1;  // of the last heading set
  // Movement nodes: a jump puts the body into state 4 until the test lands
  // it.
  bool refuseJump = false;
  int jumps = 0;
  V_t jumpDest{};
  float jumpHeight = 0;
  int jumpMode = 0;
  float proxyLength = 0, proxyRadius = 0;
  int interactsUsed = 0;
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
// Movement nodes: whether there is a city manager, and the one container
// with an interact object, where a person stands to use it and whether it
// is on.
inline bool gCityMgr = true;
inline int gInteractContainer = 0;
inline V_t gInteractPoint{};
inline bool gInteractOn = true;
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
  gCityMgr = true;
  gInteractContainer = 0;
  gInteractPoint = {};
  gInteractOn = true;
}

inline FakeBody* Of(PersonSim* body) { return reinterpret_cast<FakeBody*>(body); }
inline PersonSim* AsBody(FakeBody* body) { return reinterpret_cast<PersonSim*>(body); }

inline const AiServices kFakeServices = {
    .isDead = [](PersonSim* b) { return int(Of(b)->dead); },
    .isOffScreen = [](PersonSim* b) { return int(Of(b)->offScreen); },
    .isPhysical = [](PersonSim* b) { return int(Of(b)->physical); },
    .setPhysical = [](PersonSim* b, int on) { Of(b)->physical = on != 0; },
    .alpha = [](PersonSim* b) { return Of(b)->alpha; },
    .setAlpha = [](PersonSim* b, float a) { Of(b)->alpha = a; },
    .setName = [](PersonSim* b, int name) { Of(b)->name = name; },
    .position = [](PersonSim* b) -> const V_t* { return &Of(b)->pos; },
    .release = [](PersonSim* b) { Of(b)->released = true; },
    .cutscenePlaying = [] { return int(gCutscene); },
    .angle = [](PersonSim* b) { return Of(b)->angle; },
    .state = [](PersonSim* b) { return Of(b)->state; },
    .table = [](PersonSim*) -> VM::VMObject* { return nullptr; },
    .missionLeave =
        [](Mission* m, int name) {
          gLeftMission = m;
          gLeftName = name;
        },
    .missionJoin = [](Mission*, int, VM::VMObject*) {},
    .beam =
        [](PersonSim* b, const V_t* pos, float heading, int) {
          Of(b)->pos = *pos;
          Of(b)->angle = heading;
        },
    .setCutsceneMode = [](PersonSim* b, int on) { Of(b)->cutscene = on != 0; },
    .freeze = [](PersonSim* b, int on) { Of(b)->frozen = on != 0; },
    // Action nodes: a user animation puts the body into state 8 until the
    // test ends it; a throw into state 11.
    .setMoveDirection =
        [](PersonSim* b, const V_t* dir) {
          Of(b)->moveDir = *dir;
          return 1;
        },
    .velocity = [](PersonSim* b) -> const V_t* { return &Of(b)->velocity; },
    .targetAngle = [](PersonSim* b) { return Of(b)->targetAngle; },
    .groundNormal = [](PersonSim* b) -> const V_t* { return &Of(b)->groundNormal; },
    .setTurnToTarget = [](PersonSim* b, int on) { Of(b)->turnToTarget = on != 0; },
    .mood = [](PersonSim* b) { return Of(b)->mood; },
    .setMood = [](PersonSim* b, int mood) { Of(b)->mood = mood; },
    .playUserAnim =
        [](PersonSim* b, int anim, int, int, int, int, float) {
          FakeBody* f = Of(b);
          if (f->refusePlay) return 0;
          f->userAnim = anim;
          f->played.push_back(anim);
          f->state = 8;
          return 1;
        },
    .cancelUserAnim =
        [](PersonSim* b) {
          if (Of(b)->state != 8) return 0;
          ++Of(b)->cancels;
          return 1;
        },
    .userAnim = [](PersonSim* b) { return Of(b)->userAnim; },
    .doThrow =
        [](PersonSim* b, const V_t* target, float) {
          FakeBody* f = Of(b);
          if (f->refuseThrow) return 0;
          f->throws.push_back(*target);
          f->state = 11;
          return 1;
        },
    .speaker = [](PersonSim*) -> TarnikObject* { return nullptr; },
    // Perception: only the group here; tests/ai/PerceptionRig.h serves the
    // rest.
    .group = [](PersonSim* b) { return Of(b)->group; },
    .reader = [](PersonSim* b) { return Of(b)->reader; },
    // The "ai" script class's calls on the body.
    .setForceRaycast = [](PersonSim* b, int on) { Of(b)->forceRaycast = on != 0; },
    .isInZone = [](PersonSim* b, int zone) { return int(zone != 0 && zone == Of(b)->zone); },
    .changeVoLookup = [](PersonSim* b, VM::VMObject* lookup) { Of(b)->voLookup = lookup; },
    .attach = [](PersonSim* b, ComponentContainer* c, int, int) { Of(b)->attachedTo = c; },
    .setExternalMatrix = [](PersonSim*, int) {},
    .detach = [](PersonSim* b) { Of(b)->attachedTo = nullptr; },
    // Bringing an NPC's body up, binding it and driving it on the ground.
    .getBody = [](int physical, const V_t* pos, float heading, int pool, int person, int character, int animTable,
                  int texIndex, int fumesEmitter, int fumesCannon, VM::VMObject* vo,
                  TarnikObject* owner) -> PersonSim* {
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
    .bindAi =
        [](PersonSim* b, AiSpatialReader* npc, float (*constraint)(PersonSim*, const V_t*)) {
          ++Of(b)->locks;
          Of(b)->reader = npc;
          Of(b)->owner = npc;
          Of(b)->constraint = constraint;
        },
    .unbindAi =
        [](PersonSim* b, AiSpatialReader* npc) {
          if (Of(b)->reader != npc) return;
          --Of(b)->locks;
          Of(b)->reader = nullptr;
          Of(b)->owner = nullptr;
          Of(b)->constraint = nullptr;
        },
    .voTable = [](PersonSim*) { return gOwnVoTable; },
    .setTurnAnims = [](PersonSim* b, int on) { Of(b)->turnAnims = on != 0; },
    .ballRadius = [](PersonSim*) { return 0.5f; },
    .doRayCast = [](PersonSim* b) { ++Of(b)->rayCasts; },
    .setGroundNormal =
        [](PersonSim* b, const V_t* n, float h) {
          ++Of(b)->groundSets;
          Of(b)->groundNormal = *n;
          Of(b)->groundHeight = h;
        },
    .setAngle =
        [](PersonSim* b, float heading, int snap) {
          Of(b)->angle = heading;
          Of(b)->snap = snap;
        },
    // Movement nodes.
    .doJumpToDest =
        [](PersonSim* b, const V_t* dest, float height, int mode) {
          FakeBody* f = Of(b);
          if (f->refuseJump) return 0;
          ++f->jumps;
          f->jumpDest = *dest;
          f->jumpHeight = height;
          f->jumpMode = mode;
          f->state = 4;
          return 1;
        },
    .proxyLength = [](PersonSim* b) { return Of(b)->proxyLength; },
    .proxyRadius = [](PersonSim* b) { return Of(b)->proxyRadius; },
    .interactStandPoint =
        [](int container, V_t* out) {
          if (!gCityMgr || !container || container != gInteractContainer) return -1;
          *out = gInteractPoint;
          return 1;
        },
    .useInteract =
        [](PersonSim* b, int container) {
          if (!gCityMgr) return -1;
          if (!container || container != gInteractContainer || !gInteractOn) return 0;
          ++Of(b)->interactsUsed;
          Of(b)->state = 6;
          return 1;
        },
};

}  // namespace fakebodies
