/*
 * Pairs lights with the objects they may reach by keeping a box for each in a broad phase and
 * passing overlap changes on to LightState. AddLight and NewLightState take the next pooled entry,
 * which gets a handle and a box and enters the broad phase; Update later sends moved boxes in one
 * batch. The handle, trigger and state tables share one rule: entries in use fill the front, an
 * entry's stored index matches its place, and removal swaps the last used entry into the gap.
 * Create must run first, as the entry points do nothing without a manager.
 */
#include "render/LightMgr.h"

#include <algorithm>
#include <new>

#include "core/Assert.h"
#include "render/GL.h"
#include "render/Light.h"
#include "render/LightState.h"
#include "render/ShadowMapMgr.h"
#include "sdk/os/OS.h"
#include "sdk/physics/hkpWorld.h"

namespace {

constexpr f32 kLightWorldSize = 5000.0f;
constexpr f32 kShadowOnlyStrength = 0.01f;
constexpr u32 kGXFormatRGBA8 = 6;

bool IsShadowSpot(const Light* light) {
  return (light->flags & LIGHT_SHADOW_SPOT) && !(light->flags & LIGHT_NO_SHADOW);
}

// A shadow-casting spot this weak casts its shadow and gives no light.
bool IsShadowOnly(const Light* light) { return IsShadowSpot(light) && light->strength < kShadowOnlyStrength; }

int TriggerIndex(const Light* light) { return int((light->flags & LIGHT_TRIGGER_MASK) >> LIGHT_TRIGGER_SHIFT); }

// Replaces bits 16-30 and keeps the other flags. Index 5, for example, is stored as 0x00050000.
void SetTriggerIndex(Light* light, int index) {
  light->flags = (light->flags & ~u32(LIGHT_TRIGGER_MASK)) | (u32(index) << LIGHT_TRIGGER_SHIFT);
}

// The smaller slot goes in the high half, so a pair gets the same key whichever handle comes
// first. Slots 260 and 3 give (3 << 16) | 260 = 196868. Slots stay below 768 and so fit in 16
// bits.
u32 PairKey(const hkpBroadPhaseHandlePair& p) {
  const u32 a = u32(static_cast<LightMgrHkBroadPhaseHandle*>(p.m_a)->slot);
  const u32 b = u32(static_cast<LightMgrHkBroadPhaseHandle*>(p.m_b)->slot);
  return a < b ? (a << 16) | b : (b << 16) | a;
}

void CreateSpotShadowTextures(void** buffers) {
  const u32 bytes = LIGHTMGR_SPOT_TEX_W * LIGHTMGR_SPOT_TEX_H * 4;
  for (u32 i = 0; i < LIGHTMGR_MAX_ACTIVE_SPOTS; ++i) {
    const u32 name = u32(SpotShadow_GetTexId(s32(i)));
    LightMgr::sapSpotShadowTexs[i] = name;
    buffers[i] = _Mem_AllocAlign(bytes, 5);
    // The entry stays null after a failure, and Destroy uses that to skip both the texture and the
    // buffer. The other textures are still made.
    if (!buffers[i]) {
      OSReport("LightMgr::Create - Error, no memory for spot shadow texture %u\n", i);
      continue;
    }
    glBindTexture(0, name);
    glTexImage2D(0, 0, kGXFormatRGBA8, LIGHTMGR_SPOT_TEX_W, LIGHTMGR_SPOT_TEX_H, 0, kGXFormatRGBA8, 0, buffers[i]);
  }
  glBindTexture(0, 0);
}

}  // namespace

LightMgr* LightMgr::spLightMgr = nullptr;
hkpBroadPhase* LightMgr::spBroadPhase = nullptr;
LightMgrHkBroadPhaseHandle* LightMgr::sapBroadPhaseObjects[LIGHTMGR_MAX_HANDLES];
int LightMgr::snBroadPhaseObjects = 0;
hkAabb LightMgr::saBroadPhaseAABBs[LIGHTMGR_MAX_HANDLES];
LightTrigger* LightMgr::sapTriggers[LIGHTMGR_MAX_TRIGGERS];
int LightMgr::snTriggers = 0;
LightState* LightMgr::sapListeners[LIGHTMGR_MAX_STATES];
int LightMgr::snListeners = 0;
ShadowMap* LightMgr::sapSpotShadows[1];
int LightMgr::snSpotShadows = 0;
ShadowMap* LightMgr::sapActiveSpotShadows[LIGHTMGR_MAX_ACTIVE_SPOTS];
int LightMgr::snActiveSpotShadows = 0;
u32 LightMgr::sapSpotShadowTexs[LIGHTMGR_MAX_ACTIVE_SPOTS];
Light* LightMgr::sapSpecularLights[LIGHTMGR_MAX_SPECULAR];
int LightMgr::snSpecularLights = 0;
f32 LightMgr::saGlobalAmbient[4];

// ---- The manager ---------------------------------------------------------------------

void LightMgr::Create() {
  if (spLightMgr) return;
  auto* mgr = new LightMgr;
  if (!mgr) return;
  mgr->mpHandles = new LightMgrHkBroadPhaseHandle[LIGHTMGR_MAX_HANDLES];
  mgr->mpTriggers = static_cast<LightTrigger*>(_Mem_AllocAlign(sizeof(LightTrigger) * LIGHTMGR_MAX_TRIGGERS, 4));
  mgr->mpStates = static_cast<LightState*>(_Mem_AllocAlign(sizeof(LightState) * LIGHTMGR_MAX_STATES, 4));
  // spLightMgr is still null here, so a failed Create leaves no manager behind and a later call
  // can try again.
  if (!mgr->mpHandles || !mgr->mpTriggers || !mgr->mpStates) {
    OSReport("LightMgr::Create - Error, no memory for the light pools\n");
    delete[] mgr->mpHandles;
    if (mgr->mpTriggers) Mem_Free(mgr->mpTriggers);
    if (mgr->mpStates) Mem_Free(mgr->mpStates);
    delete mgr;
    return;
  }
  // The light world is only ever a broad phase: no gravity, no bodies.
  hkpWorldCinfo info;
  info.m_gravity.set(0.0f, 0.0f, 0.0f);
  info.setBroadPhaseWorldSize(kLightWorldSize);
  mgr->mpWorld = new hkpWorld(info);
  spBroadPhase = mgr->mpWorld->getBroadPhase();
  // Slot and table position start out equal. LightMgrHkBroadPhaseHandle::Create asserts this, and
  // Destroy keeps it true when it swaps.
  for (u32 i = 0; i < LIGHTMGR_MAX_HANDLES; ++i) {
    LightMgrHkBroadPhaseHandle* h = &mgr->mpHandles[i];
    h->type = 0;
    h->slot = s16(i);
    h->user = nullptr;
    sapBroadPhaseObjects[i] = h;
    saBroadPhaseAABBs[i] = hkAabb();
  }
  // The pools are raw memory, so the entries are constructed in place. A state is told its own
  // index, which NewLightState later checks.
  for (u32 i = 0; i < LIGHTMGR_MAX_TRIGGERS; ++i) sapTriggers[i] = new (&mgr->mpTriggers[i]) LightTrigger;
  for (u32 i = 0; i < LIGHTMGR_MAX_STATES; ++i) sapListeners[i] = new (&mgr->mpStates[i]) LightState(short(i));
  snBroadPhaseObjects = snTriggers = snListeners = 0;
  sapSpotShadows[0] = SpotShadow_New();
  snSpotShadows = snActiveSpotShadows = snSpecularLights = 0;
  for (ShadowMap*& m : sapActiveSpotShadows) m = nullptr;
  for (Light*& l : sapSpecularLights) l = nullptr;
  for (f32& c : saGlobalAmbient) c = 0.0f;
  spLightMgr = mgr;
  CreateSpotShadowTextures(mgr->mapSpotBuffers);
}

void LightMgr::Destroy() {
  LightMgr* mgr = spLightMgr;
  if (!mgr) return;
  // The ambient record is a separate allocation of the state, so it has to go before the pool
  // does. States past snListeners were either never used or had theirs deleted by
  // DeleteLightState. State pointers handed out earlier are dead after this function.
  for (int i = 0; i < snListeners; ++i) sapListeners[i]->DeleteAmbientTexture();
  spLightMgr = nullptr;
  mgr->mpWorld->removeReference();
  spBroadPhase = nullptr;
  for (u32 i = 0; i < LIGHTMGR_MAX_ACTIVE_SPOTS; ++i) {
    if (!mgr->mapSpotBuffers[i]) continue;
    glDeleteTextures(1, &sapSpotShadowTexs[i]);
    Mem_Free(mgr->mapSpotBuffers[i]);
  }
  if (sapSpotShadows[0]) ShadowMap_Delete(sapSpotShadows[0]);
  sapSpotShadows[0] = nullptr;
  // Freed only after the world has been released, because its broad phase was given pointers to
  // these handles.
  delete[] mgr->mpHandles;
  Mem_Free(mgr->mpTriggers);
  Mem_Free(mgr->mpStates);
  for (auto*& h : sapBroadPhaseObjects) h = nullptr;
  for (auto*& t : sapTriggers) t = nullptr;
  for (auto*& s : sapListeners) s = nullptr;
  snBroadPhaseObjects = snTriggers = snListeners = 0;
  snSpotShadows = snActiveSpotShadows = snSpecularLights = 0;
  delete mgr;
}

void LightMgr::Flush() {}

void LightMgr::Update(float dt) {
  if (!spLightMgr) return;
  if (dt > 0.0f) {
    spLightMgr->mpWorld->stepDeltaTime(dt);
    std::vector<hkpBroadPhaseHandlePair> newPairs, delPairs;
    // Handles and boxes are parallel arrays, and only the first snBroadPhaseObjects entries are
    // sent, which is why both must stay packed. The cast reads the array as base pointers, so
    // hkpBroadPhaseHandle has to remain at the start of the derived class.
    spBroadPhase->updateAabbs(reinterpret_cast<hkpBroadPhaseHandle* const*>(sapBroadPhaseObjects), saBroadPhaseAABBs,
                              snBroadPhaseObjects, newPairs, delPairs);
    LightMgrHkBroadPhaseHandle::DoCallbacks(newPairs, true);
    LightMgrHkBroadPhaseHandle::DoCallbacks(delPairs, false);
  }
  // The active list is rebuilt from nothing on each call, so a shadow culled in one frame can
  // return in the next.
  snActiveSpotShadows = 0;
  for (int i = 0; i < snSpotShadows && snActiveSpotShadows < int(LIGHTMGR_MAX_ACTIVE_SPOTS); ++i) {
    if (SpotShadow_CameraCull(sapSpotShadows[i]) > 0) sapActiveSpotShadows[snActiveSpotShadows++] = sapSpotShadows[i];
  }
}

f32* LightMgr::GetAmbientColorPtr() { return saGlobalAmbient; }

// Copies three components; the fourth is left as it was, 0 after Create.
void LightMgr::SetAmbientColor(float* rgb) {
  saGlobalAmbient[0] = rgb[0];
  saGlobalAmbient[1] = rgb[1];
  saGlobalAmbient[2] = rgb[2];
}

LightState* LightMgr::NewLightState(int dynamic, const V_t* position, float radius, const Mesh3dData_Wii* meshData) {
  if (!spLightMgr) return nullptr;
  if (snListeners >= int(LIGHTMGR_MAX_STATES)) {
    OSReport("LightMgr::NewLightState - Error, all %u light states are in use\n", LIGHTMGR_MAX_STATES);
    return nullptr;
  }
  LightState* state = sapListeners[snListeners++];
  BRASH_ASSERT(state->index == snListeners - 1, "a pooled light state sits at its own index");
  // The dynamic flag must be set before state->Create, which enters the broad phase and can get
  // CallEnter at once. CallEnter reads the flag to choose the list. Pooled states are reused, so
  // the flag is cleared as well as set.
  state->flags = dynamic ? s16(state->flags | LIGHTSTATE_DYNAMIC) : s16(state->flags & ~LIGHTSTATE_DYNAMIC);
  state->Create(position, radius, meshData);
  return state;
}

void LightMgr::DeleteLightState(LightState* state) {
  if (!spLightMgr || !state) return;
  const int index = state->index;
  if (index < 0 || index >= snListeners || sapListeners[index] != state) {
    OSReport("LightMgr::DeleteLightState - Error, light state %p is not in use\n", static_cast<void*>(state));
    return;
  }
  // This comes before the swap so that the exit calls reach the state while it still holds its
  // place.
  state->Remove();
  state->DeleteAmbientTexture();
  // The last state in use fills the gap and the freed one is parked just past the end. With five
  // in use, deleting index 1 moves state 4 to 1 and puts the freed state at 4. If the state is
  // itself the last, the swap changes nothing.
  const int last = --snListeners;
  LightState* moved = sapListeners[last];
  sapListeners[index] = moved;
  sapListeners[last] = state;
  moved->index = s16(index);
  state->index = s16(last);
}

void LightMgr::AddLight(Light* light) {
  if (!spLightMgr || !light) return;
  // Specular lights apply to all states and shadow-only spots give no light, so neither needs a
  // box in the broad phase.
  if (!(light->flags & LIGHT_SPECULAR) && !IsShadowOnly(light)) {
    if (snTriggers >= int(LIGHTMGR_MAX_TRIGGERS)) {
      OSReport("LightMgr::AddLight - Error, all %u light triggers are in use\n", LIGHTMGR_MAX_TRIGGERS);
    } else {
      if (!(light->flags & LIGHT_POSITION_W)) {
        light->flags |= LIGHT_POSITION_W;
        light->position[3] = 1.0f;
      }
      // The index is written first, but the count rises only if the trigger got a handle. After a
      // failure the trigger stays free at the same place, and TriggerOf finds no match for the
      // light.
      SetTriggerIndex(light, snTriggers);
      if (sapTriggers[snTriggers]->AttachLight(light)) ++snTriggers;
    }
  }
  // There is a single shadow map, so a later shadow spot sets it up anew with its own position,
  // target and cone.
  if (IsShadowSpot(light) && sapSpotShadows[0]) {
    const V_t position{light->position[0], light->position[1], light->position[2]};
    const V_t target{light->target[0], light->target[1], light->target[2]};
    SpotShadow_Init(sapSpotShadows[0], &position, &target, light->coneAngle, 1);
    snSpotShadows = 1;
  }
  if (light->flags & LIGHT_SPECULAR) {
    if (snSpecularLights >= int(LIGHTMGR_MAX_SPECULAR))
      OSReport("LightMgr::AddLight - Error, there are %u specular lights already\n", LIGHTMGR_MAX_SPECULAR);
    else
      sapSpecularLights[snSpecularLights++] = light;
  }
}

// Flags and strength must still be what they were at AddLight, since they decide which table is
// searched here.
void LightMgr::RemoveLight(Light* light) {
  if (!spLightMgr || !light) return;
  if (light->flags & LIGHT_SPECULAR) {
    Light** end = sapSpecularLights + snSpecularLights;
    Light** at = std::find(sapSpecularLights, end, light);
    if (at == end) return;
    // Closes the gap by shifting, so the remaining specular lights keep their order.
    std::copy(at + 1, end, at);
    sapSpecularLights[--snSpecularLights] = nullptr;
    return;
  }
  if (IsShadowSpot(light)) {
    snSpotShadows = 0;
    snActiveSpotShadows = 0;
    if (IsShadowOnly(light)) return;
  }
  LightTrigger* trigger = TriggerOf(light);
  if (!trigger) {
    OSReport("LightMgr::RemoveLight - Error, light %p has no trigger\n", static_cast<void*>(light));
    return;
  }
  const int index = TriggerIndex(light);
  trigger->DetachLight(light);
  const int last = --snTriggers;
  LightTrigger* moved = sapTriggers[last];
  sapTriggers[index] = moved;
  sapTriggers[last] = trigger;
  // When the removed trigger was itself the last, moved is that trigger and DetachLight has
  // already cleared its light, so there is no index to write.
  if (moved->light) SetTriggerIndex(moved->light, index);
}

// A position change only rewrites the trigger's box. States gain or lose the light at the next
// LightMgr::Update with dt > 0.
void LightMgr::UpdateLight(Light* light, const V_t* position) {
  if (!light || !position) return;
  light->position[0] = position->x;
  light->position[1] = position->y;
  light->position[2] = position->z;
  light->position[3] = 1.0f;
  if (LightTrigger* trigger = TriggerOf(light)) trigger->Update();
}

LightTrigger* LightMgr::TriggerOf(const Light* light) {
  if (!spLightMgr || !light || (light->flags & LIGHT_SPECULAR) || IsShadowOnly(light)) return nullptr;
  const int index = TriggerIndex(light);
  // The stored index alone proves nothing: a light that was never attached may carry 0, which is
  // another light's trigger. The pointer comparison settles it.
  if (index >= snTriggers || sapTriggers[index]->light != light) return nullptr;
  return sapTriggers[index];
}

// ---- Handles ---------------------------------------------------------------------------

LightMgrHkBroadPhaseHandle* LightMgrHkBroadPhaseHandle::Create(int type, void* user) {
  if (!LightMgr::spLightMgr) return nullptr;
  if (LightMgr::snBroadPhaseObjects >= int(LIGHTMGR_MAX_HANDLES)) {
    OSReport("LightMgrHkBroadPhaseHandle::Create - Error, all %u light handles are in use\n", LIGHTMGR_MAX_HANDLES);
    return nullptr;
  }
  const int slot = LightMgr::snBroadPhaseObjects++;
  LightMgrHkBroadPhaseHandle* h = LightMgr::sapBroadPhaseObjects[slot];
  BRASH_ASSERT(h->slot == slot, "a pooled handle sits at its own slot");
  h->type = s16(type);
  h->user = user;
  return h;
}

void LightMgrHkBroadPhaseHandle::Destroy() {
  std::vector<hkpBroadPhaseHandlePair> pairs;
  LightMgr::spBroadPhase->removeObject(this, pairs);
  // The exit calls need type, user and slot intact, to tell state from trigger, to find both
  // objects and to sort the pairs. They therefore run before the swap and before the fields are
  // cleared.
  DoCallbacks(pairs, false);
  const int last = --LightMgr::snBroadPhaseObjects;
  LightMgrHkBroadPhaseHandle* moved = LightMgr::sapBroadPhaseObjects[last];
  if (moved != this) {
    LightMgr::sapBroadPhaseObjects[slot] = moved;
    // The box moves with its handle, or the next Update would send the moved handle with the
    // removed one's box.
    LightMgr::saBroadPhaseAABBs[slot] = LightMgr::saBroadPhaseAABBs[last];
    moved->slot = slot;
    LightMgr::sapBroadPhaseObjects[last] = this;
    slot = s16(last);
  }
  type = 0;
  user = nullptr;
}

// The box must be filled in beforehand, because overlaps are worked out from it straight away.
void LightMgrHkBroadPhaseHandle::AddToBroadPhase() {
  std::vector<hkpBroadPhaseHandlePair> pairs;
  LightMgr::spBroadPhase->addObject(this, LightMgr::saBroadPhaseAABBs[slot], pairs);
  DoCallbacks(pairs, true);
}

hkAabb* LightMgrHkBroadPhaseHandle::GetAABB() { return &LightMgr::saBroadPhaseAABBs[slot]; }

// The cube encloses a sphere of radius h: centre x = 5 with h = 10 spans -5 to 15. Its corners lie
// outside the sphere, so an overlap does not yet mean that the light reaches the object.
void LightMgrHkBroadPhaseHandle::SetBox(const V_t& c, f32 h) {
  hkAabb* box = GetAABB();
  box->m_min.set(c.x - h, c.y - h, c.z - h, 0.0f);
  box->m_max.set(c.x + h, c.y + h, c.z + h, 0.0f);
}

void LightMgrHkBroadPhaseHandle::DoCallbacks(std::vector<hkpBroadPhaseHandlePair>& pairs, bool enter) {
  // The broad phase orders pairs by the handles' creation; slots are what
  // the game's tables follow.
  std::stable_sort(pairs.begin(), pairs.end(), [](const hkpBroadPhaseHandlePair& a, const hkpBroadPhaseHandlePair& b) {
    return PairKey(a) < PairKey(b);
  });
  for (const hkpBroadPhaseHandlePair& p : pairs) {
    auto* a = static_cast<LightMgrHkBroadPhaseHandle*>(p.m_a);
    auto* b = static_cast<LightMgrHkBroadPhaseHandle*>(p.m_b);
    // Two lights or two objects that overlap mean nothing here. Past this test one handle is the
    // state and the other the trigger.
    if (a->type == b->type) continue;
    LightMgrHkBroadPhaseHandle* sh = a->type == LIGHTMGR_HANDLE_STATE ? a : b;
    LightMgrHkBroadPhaseHandle* th = sh == a ? b : a;
    auto* state = static_cast<LightState*>(sh->user);
    auto* trigger = static_cast<LightTrigger*>(th->user);
    if (enter)
      state->CallEnter(trigger);
    else
      state->CallExit(trigger);
  }
}
