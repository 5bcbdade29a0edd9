/*
 * Keeps the lights near one lit object and turns them, with a fading ambient colour, into GL light
 * state for drawing. Broad-phase callbacks fill the static and dynamic lists, Update merges them
 * into the applied list, and EnableLightsForRendering loads that list, so a change in overlap
 * shows only after the next Update. The ambient colour goes the other way round: drawing picks the
 * target colour and Update moves the current one toward it. LightTrigger is the light's side of an
 * overlap, holding its handle and box.
 */
#include "render/LightState.h"

#include <algorithm>
#include <cmath>

#include "data/TexRom.h"
#include "render/GL.h"
#include "render/GLLighting.h"
#include "render/Light.h"
#include "render/LightMgr.h"
#include "render/Mesh3dData.h"
#include "sdk/os/OS.h"

namespace {

constexpr u32 kAmbientPalette = 52;  // 3-byte r, g, b entries
constexpr u32 kAmbientTexels = 128;  // one palette index a texel, row by row
constexpr f32 kDefaultFadeTime = 0.5f;
constexpr u32 kAmbientPname = 13;

f32 Distance(const f32* a, const V_t& b) {
  const f32 dx = a[0] - b.x, dy = a[1] - b.y, dz = a[2] - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Not-a-number fails the first comparison and comes out as 0.
f32 Clamp01(f32 v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

void Copy3(f32* dst, const f32* src) { dst[0] = src[0], dst[1] = src[1], dst[2] = src[2]; }

// The sorted insert of the light lists: the light goes before the first
// entry it sits deeper inside than that entry's light; a full list loses its
// last entry, and a light worse than all of a full list is dropped.
void SortedInsert(Light** list, u16* keys, s8* count, int capacity, Light* light, const V_t& at) {
  f32 d;
  const u16 key = LightState_SortKey(light, at, &d);
  // Negative inside the light's range. A light 10 away with range 30 gives -20 and goes ahead of
  // one 5 away with range 8, which gives -3.
  const f32 depth = d - light->outerRange;
  int place = *count;
  for (int i = 0; i < *count; ++i) {
    // The stored key turns back into a distance here, as it was when that entry was inserted;
    // movement since then does not reorder the list. Equal depths leave the older entry in front.
    if (depth < f32(keys[i]) / 256.0f - list[i]->outerRange) {
      place = i;
      break;
    }
  }
  if (place >= capacity) return;
  // In a full list the shift starts at the last place and overwrites its entry, which is how the
  // worst light drops out.
  const int last = *count < capacity ? *count : capacity - 1;
  for (int i = last; i > place; --i) list[i] = list[i - 1], keys[i] = keys[i - 1];
  list[place] = light;
  keys[place] = key;
  if (*count < capacity) ++*count;
}

// Packs the list in place and keeps its order. A light that is not in it changes nothing.
void RemoveFromList(Light** list, u16* keys, s8* count, Light* light) {
  int out = 0;
  for (int i = 0; i < *count; ++i) {
    if (list[i] == light) continue;
    list[out] = list[i], keys[out] = keys[i];
    ++out;
  }
  *count = s8(out);
}

bool Contains(Light* const* list, int count, const Light* light) {
  return std::find(list, list + count, light) != list + count;
}

}  // namespace

// Distance as 8.8 fixed point, also returned unrounded through d. A distance of 10.5 gives 2688.
// From 255 on both results are capped, so a light 300 away counts as 255 and the key cannot
// overflow.
u16 LightState_SortKey(const Light* light, const V_t& p, f32* d) {
  f32 distance = Distance(light->position, p);
  if (!(distance > 0.0f)) distance = 0.0f;
  if (distance >= 255.0f) {
    *d = 255.0f;
    return 0xFF00;
  }
  *d = distance;
  return u16(256.0f * distance);
}

// ---- Light states ------------------------------------------------------------------------

LightState::LightState(short i)
    : position{0, 0, 0},
      radius(0),
      staticKeys{},
      dynamicKeys{},
      appliedKeys{},
      statics{},
      dynamics{},
      applied{},
      meshData(nullptr),
      handle(nullptr),
      staticCount(0),
      dynamicCount(0),
      appliedCount(0),
      flags(0),
      index(i),
      ambient(nullptr) {}

// Leaves flags alone because NewLightState has just set them.
void LightState::Init(const V_t* p, float r, const Mesh3dData_Wii* data) {
  position = *p;
  radius = r;
  meshData = data;
  staticCount = dynamicCount = appliedCount = 0;
}

void LightState::Create(const V_t* p, float r, const Mesh3dData_Wii* data) {
  // Clearing the lists has to come before AddToBroadPhase, whose enter calls already add lights to
  // them.
  Init(p, r, data);
  handle = LightMgrHkBroadPhaseHandle::Create(LIGHTMGR_HANDLE_STATE, this);
  // Without a handle the state still works, but no callbacks arrive and its lists stay empty.
  if (!handle) return;
  handle->SetBox(position, radius);
  handle->AddToBroadPhase();
}

void LightState::Remove() {
  if (!handle) return;
  handle->Destroy();
  handle = nullptr;
}

void LightState::CallEnter(LightTrigger* trigger) {
  Light* light = trigger->light;
  if (!light) return;
  if ((flags & LIGHTSTATE_DYNAMIC) || (light->flags & LIGHT_ALWAYS_DYNAMIC))
    AddDynamicLight(light);
  else
    AddStaticsLight(light);
}

// Takes the light out of both lists, so it does not matter which one CallEnter chose or whether
// the flags have changed since.
void LightState::CallExit(LightTrigger* trigger) {
  Light* light = trigger->light;
  if (!light) return;
  SubStaticsLight(light);
  SubDynamicLight(light);
}

void LightState::AddStaticsLight(Light* light) {
  if (Contains(statics, staticCount, light)) return;
  SortedInsert(statics, staticKeys, &staticCount, LIGHTSTATE_LIST_MAX, light, position);
}

void LightState::AddDynamicLight(Light* light) {
  // Unlike a static light, one already listed is taken out and inserted again, which gives it a
  // fresh key and place.
  RemoveFromList(dynamics, dynamicKeys, &dynamicCount, light);
  SortedInsert(dynamics, dynamicKeys, &dynamicCount, LIGHTSTATE_LIST_MAX, light, position);
}

void LightState::AddAppliedLight(Light* light) {
  if (Contains(applied, appliedCount, light)) return;
  SortedInsert(applied, appliedKeys, &appliedCount, LIGHTSTATE_APPLIED_MAX, light, position);
}

void LightState::SubStaticsLight(Light* light) { RemoveFromList(statics, staticKeys, &staticCount, light); }

void LightState::SubDynamicLight(Light* light) { RemoveFromList(dynamics, dynamicKeys, &dynamicCount, light); }

void LightState::Update(const V_t* p, float dt) {
  if (!(dt > 0.0f)) return;
  UpdateAmbient(dt);
  position = *p;
  // Only the stored box changes here; LightMgr::Update sends it to the broad phase.
  if (handle) handle->SetBox(position, radius);
  const int fromStatics = std::min<int>(staticCount, LIGHTSTATE_STATIC_APPLIED_MAX);
  for (int i = 0; i < fromStatics; ++i) applied[i] = statics[i], appliedKeys[i] = staticKeys[i];
  appliedCount = s8(fromStatics);
  // With static lights, the dynamic ones fill what is left of eight; the
  // applied list itself stops at seven.
  const int fromDynamics = staticCount == 0 ? dynamicCount : std::min<int>(dynamicCount, 8 - appliedCount);
  // Dynamic lights are sorted in among the static ones by depth, and a light in both lists is
  // taken once. With 2 statics applied and 9 dynamics, 6 dynamics are offered for the remaining
  // places.
  for (int i = 0; i < fromDynamics; ++i) AddAppliedLight(dynamics[i]);
}

// Uses the mesh's sphere centre, carried into the world by the matrix, in place of the bare
// translation. The radius is not scaled.
void LightState::Update(const Mtx_t* m, float dt) {
  V_t p{m->m[12], m->m[13], m->m[14]};
  if (meshData) {
    const V_t c{meshData->sphere[0].get(), meshData->sphere[1].get(), meshData->sphere[2].get()};
    p.x += c.x * m->m[0] + c.y * m->m[4] + c.z * m->m[8];
    p.y += c.x * m->m[1] + c.y * m->m[5] + c.z * m->m[9];
    p.z += c.x * m->m[2] + c.y * m->m[6] + c.z * m->m[10];
  }
  Update(&p, dt);
}

void LightState::UpdateAmbient(float dt) {
  AmbientTexture* a = ambient;
  if (!a || !(a->fadeTimer > 0.0f)) return;
  a->fadeTimer = std::max(0.0f, a->fadeTimer - dt);
  // A fade of no length has already arrived.
  const f32 t = a->fadeTime > 0.0f ? a->fadeTimer / a->fadeTime : 0.0f;
  // t runs from 1 down to 0. With 0.1 left of a 0.5 fade it is 0.2, giving 20% of the old colour
  // and 80% of the new.
  for (int c = 0; c < 3; ++c) a->current[c] = a->from[c] * t + a->to[c] * (1.0f - t);
  if (a->markedForDeletion && a->fadeTimer <= 0.0f) DeleteAmbientTexture();
}

void LightState::LookUpAmbient(AmbientTexture* a) {
  if (!a->texture) {
    // Without a texture the zone has a single colour, and a fade starts only when that differs
    // from the present target. Otherwise each draw would start it again.
    if (a->zoneColour[0] == a->to[0] && a->zoneColour[1] == a->to[1] && a->zoneColour[2] == a->to[2]) return;
    Copy3(a->from, a->current);
    Copy3(a->to, a->zoneColour);
    a->fadeTimer = a->fadeTime;
    a->lastIndex = -1;
    return;
  }
  V_t lo{0, 0, 0}, hi{0, 0, 0};
  if (a->zone) a->zone->GetAABBMinMax(lo, hi);
  // A zone of no extent maps every point to its first texel.
  const f32 u = hi.x > lo.x ? Clamp01((position.x - lo.x) / (hi.x - lo.x)) : 0.0f;
  // Runs against z, so the texture's first row lies at the zone's greatest z.
  const f32 v = hi.z > lo.z ? Clamp01((hi.z - position.z) / (hi.z - lo.z)) : 0.0f;
  const TexRom* tex = a->texture;
  const u32 width = tex->width, height = tex->height;
  if (!width || !height) return;
  // Fractions are cut off: with width 16, u = 0.5 gives 7.5 and so column 7. The last column is
  // reached only at u = 1.
  const u32 x = u32(u * f32(width - 1)), y = u32(v * f32(height - 1));
  const u8* bytes = reinterpret_cast<const u8*>(tex);
  const u8 entry = bytes[kAmbientTexels + y * width + x];
  // The same palette entry as last time means the fade is already under way or done, so its timer
  // is left alone.
  if (s16(entry) == a->lastIndex) return;
  a->lastIndex = s16(entry);
  // Starting from the colour shown now avoids a jump when the target changes in mid-fade.
  Copy3(a->from, a->current);
  const u8* rgb = bytes + kAmbientPalette + 3u * entry;
  for (int c = 0; c < 3; ++c) a->to[c] = f32(rgb[c]) / 256.0f;
  a->fadeTimer = a->fadeTime;
}

void LightState::EnableLightsForRendering() {
  f32 ambientColour[4] = {0, 0, 0, 1};
  // A record marked for deletion is fading back to the global ambient; a lookup could give it a
  // new target.
  if (ambient && !ambient->markedForDeletion) LookUpAmbient(ambient);
  if (ambient) {
    Copy3(ambientColour, ambient->current);
  } else {
    const f32* global = LightMgr::GetAmbientColorPtr();
    for (int c = 0; c < 4; ++c) ambientColour[c] = global[c];
  }
  glLightModelfv(kAmbientPname, ambientColour);

  if (appliedCount > 0) {
    for (int i = 0; i < appliedCount; ++i) {
      const Light* light = applied[i];
      if (!light) {
        wiiglDisableLight(u32(i));
        continue;
      }
      // Measured from the surface of the object's sphere, so it is negative when the light is
      // inside.
      const f32 d = Distance(light->position, position) - radius;
      const f32 a = std::max(d, light->innerRange);
      // The factor k falls from 1 at innerRange to 0 at outerRange. With ranges 5 and 15 and d =
      // 10, k is 0.5 and the numerator 10 * 0.5 = 5.
      const f32 span = light->outerRange - light->innerRange;
      // Equal ranges make a hard edge rather than a division by zero.
      const f32 k = span != 0.0f ? Clamp01((light->outerRange - a) / span) : (d < light->outerRange ? 1.0f : 0.0f);
      wiiglSetAttenuationNumerator(a * k);
      const f32 k0 = 0.0f, k1 = 1.0f, k2 = 0.0f;
      glLightfv(u32(i), 6, &k0);
      glLightfv(u32(i), 7, &k1);
      glLightfv(u32(i), 8, &k2);
      glLightfv(u32(i), 3, light->position);
      glLightfv(u32(i), 1, light->colour);
      wiiglEnableLight(u32(i));
    }
    // Turns off lights that an earlier object may have left on.
    for (u32 i = u32(appliedCount); i < GL_LIGHT_COUNT; ++i) wiiglDisableLight(i);
    glEnable(GL_LIGHTING);
  } else {
    glDisable(GL_LIGHTING);
    for (u32 i = 0; i < GL_LIGHT_COUNT - 1; ++i) wiiglDisableLight(i);
  }

  wiiglClearSpecularMask();
  for (int j = 0; j < LightMgr::snSpecularLights; ++j) {
    // The applied lights come first; a specular light past the last GL light
    // is left out.
    const u32 slot = u32(appliedCount + j);
    if (slot >= GL_LIGHT_COUNT) break;
    const Light* light = LightMgr::sapSpecularLights[j];
    f32 dir[3] = {light->target[0] - light->position[0], light->target[1] - light->position[1],
                  light->target[2] - light->position[2]};
    const f32 length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // A light whose target equals its position keeps a zero direction instead of dividing by zero.
    if (length > 0.0f) {
      for (f32& c : dir) c /= length;
    }
    wiiglSetupSpecularLight(slot, light->strength, dir);
  }
}

// Clears any texture, so SetupAmbientTexture has to be called after this; it also needs the record
// made here. A new record starts at the global ambient and fades from there.
void LightState::SetupAmbientTextureParams(V_t& colour, float fadeTime, const AmbientZone* zone) {
  if (!ambient) {
    ambient = new AmbientTexture;
    if (!ambient) {
      OSReport("LightState::SetupAmbientTextureParams - Error, no memory for the ambient record\n");
      return;
    }
    *ambient = AmbientTexture{};
    ambient->fadeTime = kDefaultFadeTime;
    ambient->lastIndex = -1;
    Copy3(ambient->current, LightMgr::GetAmbientColorPtr());
  }
  ambient->texture = nullptr;
  ambient->zone = zone;
  ambient->zoneColour[0] = colour.x;
  ambient->zoneColour[1] = colour.y;
  ambient->zoneColour[2] = colour.z;
  ambient->fadeTime = fadeTime;
  // Stops a running fade. The next EnableLightsForRendering compares colours and starts a new one
  // if needed.
  ambient->fadeTimer = 0.0f;
  ambient->markedForDeletion = 0;
}

void LightState::SetupAmbientTexture(TexRom* texture) {
  if (!ambient) return;
  ambient->texture = texture;
  ambient->fadeTimer = 0.0f;
  ambient->markedForDeletion = 0;
}

// The record is not deleted yet: it fades to the global ambient as it is now, and UpdateAmbient
// deletes it at the end. Setting up a zone in the meantime cancels the deletion.
void LightState::MarkAmbientTextureForDeletion() {
  if (!ambient) return;
  ambient->markedForDeletion = 1;
  ambient->fadeTimer = ambient->fadeTime;
  Copy3(ambient->from, ambient->current);
  Copy3(ambient->to, LightMgr::GetAmbientColorPtr());
}

void LightState::DeleteAmbientTexture() {
  delete ambient;
  ambient = nullptr;
}

// ---- Light triggers ----------------------------------------------------------------------

LightTrigger::LightTrigger() : light(nullptr), handle(nullptr) {}

bool LightTrigger::AttachLight(Light* l) {
  handle = LightMgrHkBroadPhaseHandle::Create(LIGHTMGR_HANDLE_TRIGGER, this);
  if (!handle) return false;
  light = l;
  // Update needs both handle and light, and the box it writes has to be there before the handle
  // enters the broad phase.
  Update();
  handle->AddToBroadPhase();
  return true;
}

void LightTrigger::DetachLight(Light*) {
  // The handle goes first, while light is still set. CallExit ignores a trigger without a light,
  // so in the other order states would keep a pointer to the removed light.
  if (handle) handle->Destroy();
  handle = nullptr;
  light = nullptr;
}

void LightTrigger::Update() {
  if (!handle || !light) return;
  handle->SetBox(V_t{light->position[0], light->position[1], light->position[2]}, light->outerRange);
}
