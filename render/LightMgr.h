// The light manager: which of the world's lights touch which lit objects.
// Every light that gives light has a box (its LightTrigger) and every lit
// object a sphere's box (its LightState) in a broad phase of the manager's
// own; overlaps that start and end become the states' light lists, reported
// in the order of the handles' slots. It also keeps the global ambient
// colour, up to four specular lights and the one spot shadow, and once a
// frame picks the spot shadows that survive the camera cull.
//
// The pools are fixed (512 states, 256 lights with triggers, 768 handles, 4
// specular lights); an entry past one is refused with a message.
#pragma once
#include <vector>

#include "core/Mem.h"
#include "core/VecTypes.h"
#include "sdk/physics/hkpBroadPhase.h"

struct Light;
struct Mesh3dData_Wii;
struct ShadowMap;
class hkpWorld;
class LightState;
class LightTrigger;

enum : u32 {
  LIGHTMGR_MAX_HANDLES = 768,
  LIGHTMGR_MAX_TRIGGERS = 256,
  LIGHTMGR_MAX_STATES = 512,
  LIGHTMGR_MAX_SPECULAR = 4,
  LIGHTMGR_MAX_ACTIVE_SPOTS = 4,
  LIGHTMGR_HANDLE_STATE = 1,
  LIGHTMGR_HANDLE_TRIGGER = 2,
  LIGHTMGR_SPOT_TEX_W = 640,
  LIGHTMGR_SPOT_TEX_H = 480,
};

class LightMgrHkBroadPhaseHandle : public hkpBroadPhaseHandle {
 public:
  MEM_CLASS_ALLOC

  // The handle at the count of those in use; null, with a message, when all
  // are taken or there is no manager. Not in the broad phase yet.
  static LightMgrHkBroadPhaseHandle* Create(int type, void* user);
  // Out of the broad phase (exit calls), then the last handle in use and its
  // box move into the freed slot.
  void Destroy();
  // Into the broad phase with its box; the enter calls come at once.
  void AddToBroadPhase();
  hkAabb* GetAABB();
  void SetBox(const V_t& centre, f32 halfSize);

  // Enter or exit calls for the pairs of a state and a trigger, by slot.
  static void DoCallbacks(std::vector<hkpBroadPhaseHandlePair>& pairs, bool enter);

  s16 type;  // LIGHTMGR_HANDLE_*
  s16 slot;  // in sapBroadPhaseObjects and saBroadPhaseAABBs
  void* user;
};

class LightMgr {
 public:
  MEM_CLASS_ALLOC

  static LightMgr* spLightMgr;
  static hkpBroadPhase* spBroadPhase;
  static LightMgrHkBroadPhaseHandle* sapBroadPhaseObjects[LIGHTMGR_MAX_HANDLES];
  static int snBroadPhaseObjects;
  static hkAabb saBroadPhaseAABBs[LIGHTMGR_MAX_HANDLES];
  static LightTrigger* sapTriggers[LIGHTMGR_MAX_TRIGGERS];
  static int snTriggers;
  static LightState* sapListeners[LIGHTMGR_MAX_STATES];
  static int snListeners;
  static ShadowMap* sapSpotShadows[1];
  static int snSpotShadows;
  static ShadowMap* sapActiveSpotShadows[LIGHTMGR_MAX_ACTIVE_SPOTS];
  static int snActiveSpotShadows;
  static u32 sapSpotShadowTexs[LIGHTMGR_MAX_ACTIVE_SPOTS];
  static Light* sapSpecularLights[LIGHTMGR_MAX_SPECULAR];
  static int snSpecularLights;
  static f32 saGlobalAmbient[4];

  // Once; later calls do nothing. Needs the GL layer (the spot-shadow
  // textures).
  static void Create();
  static void Destroy();
  static void Flush();
  // With dt > 0: steps the light world, sends every box again, then the
  // enter calls for new pairs and the exit calls for lost ones. Whatever dt,
  // picks the active spot shadows. Nothing before Create.
  static void Update(float dt);

  static f32* GetAmbientColorPtr();
  static void SetAmbientColor(float* rgb);

  // Null, with a message, when the pool is full or there is no manager.
  static LightState* NewLightState(int dynamic, const V_t* position, float radius, const Mesh3dData_Wii* meshData);
  static void DeleteLightState(LightState* state);
  static void AddLight(Light* light);
  static void RemoveLight(Light* light);
  static void UpdateLight(Light* light, const V_t* position);

  // The trigger a light holds, or null.
  static LightTrigger* TriggerOf(const Light* light);

 private:
  hkpWorld* mpWorld = nullptr;
  LightMgrHkBroadPhaseHandle* mpHandles = nullptr;
  LightTrigger* mpTriggers = nullptr;
  LightState* mpStates = nullptr;
  void* mapSpotBuffers[LIGHTMGR_MAX_ACTIVE_SPOTS] = {};
};
