// The spatial manager: the pool of NPC brains and the queue of requests that
// bring them to life near the camera.
#pragma once
#include "core/VecTypes.h"
#include "script/VM.h"

class AiNpc;
class Mission;
struct AiClassDesc;

class AiSpatialMgr {
 public:
  // A free NPC of the pool named nameCrc, or null when none is left.
  static AiNpc* AiAlloc(int nameCrc, int maxPriority);
  // Queues the NPC to be made at a placed marker.
  static void AiCreateRequestNormal(AiNpc* npc, const AiClassDesc* aiClass, int person, int character, int animTable,
                                    int fumesEmitter, int fumesCannon, int texIndex, VM::VMObject* createCb,
                                    VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voLookup, int priority,
                                    int mode, int flags, int visionMode, int markerInstance);
  // Queues the NPC to be made at a position, facing the heading (radians).
  static void AiCreateRequestNormal(AiNpc* npc, const AiClassDesc* aiClass, int person, int character, int animTable,
                                    int fumesEmitter, int fumesCannon, int texIndex, VM::VMObject* createCb,
                                    VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voLookup, int priority,
                                    int mode, int flags, int visionMode, const V_t* position, float heading);
  // The queued NPCs of a finishing mission leave it; their requests stay.
  static void AiCreateRequestPurgeMission(Mission* mission);
  // The camera's tracked position, direction and movement start again from
  // rest, as a mission starts.
  static void InitCamera();
};
