// The lighting of one lit object (LightState): a sphere in the light
// manager's broad phase that collects the lights whose boxes it overlaps,
// keeps them best first, and loads at most seven of them, with an ambient
// colour, into the GL layer's lights just before the object draws. The
// ambient colour may come from a zone's ambient texture (an indexed image laid
// over the zone's ground plan) and fades from one colour to the next.
//
// A LightTrigger is the box of one light in the same broad phase.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"

struct Light;
struct Mesh3dData_Wii;
struct TexRom;
class LightMgrHkBroadPhaseHandle;
class LightTrigger;

enum : u32 {
  LIGHTSTATE_DYNAMIC = 2,  // LightState::flags: every light counts as dynamic
  LIGHTSTATE_LIST_MAX = 15,
  LIGHTSTATE_APPLIED_MAX = 7,
  LIGHTSTATE_STATIC_APPLIED_MAX = 6,
};

// What the lighting asks of an ambient zone: its box in the world, read
// whenever the ambient texture is looked up. The zone that owns the ambient
// texture implements it.
class AmbientZone {
 public:
  // False, and nothing written, while the zone has no box.
  virtual bool GetAABBMinMax(V_t& min, V_t& max) const = 0;

 protected:
  ~AmbientZone() = default;
};

// The ambient colour of a state inside an ambient zone, fading from `from`
// to `to` while the timer runs down.
struct AmbientTexture {
  MEM_CLASS_ALLOC

  TexRom* texture;  // null: the zone's plain colour
  const AmbientZone* zone;
  f32 fadeTime;
  f32 fadeTimer;
  s16 lastIndex;  // the palette index last looked up, -1 for none
  u16 markedForDeletion;
  f32 current[3];
  f32 from[3];
  f32 to[3];
  f32 zoneColour[3];
};

class LightState {
 public:
  explicit LightState(short index);

  void Init(const V_t* position, float radius, const Mesh3dData_Wii* meshData);
  // Init, then a box around the sphere in the broad phase: the enter calls
  // come at once.
  void Create(const V_t* position, float radius, const Mesh3dData_Wii* meshData);
  // Out of the broad phase, with the exit calls.
  void Remove();

  void CallEnter(LightTrigger* trigger);
  void CallExit(LightTrigger* trigger);
  void AddStaticsLight(Light* light);
  void AddDynamicLight(Light* light);
  void AddAppliedLight(Light* light);
  void SubStaticsLight(Light* light);
  void SubDynamicLight(Light* light);

  // Once a frame: the ambient fade, the sphere's place, and the applied
  // lights (at most six static ones, then the dynamic ones). Nothing when dt
  // is not above 0.
  void Update(const V_t* position, float dt);
  // The mesh data's centre through the matrix; without mesh data, the
  // matrix's origin.
  void Update(const Mtx_t* matrix, float dt);
  void EnableLightsForRendering();

  void SetupAmbientTextureParams(V_t& colour, float fadeTime, const AmbientZone* zone);
  void SetupAmbientTexture(TexRom* texture);
  void MarkAmbientTextureForDeletion();
  // Frees the ambient record at once (the state is going back to the pool).
  void DeleteAmbientTexture();

  V_t position;
  f32 radius;
  u16 staticKeys[16];
  u16 dynamicKeys[16];
  u16 appliedKeys[8];
  Light* statics[16];  // the 16th is where an insert into a full list overflows
  Light* dynamics[16];
  Light* applied[8];
  const Mesh3dData_Wii* meshData;
  LightMgrHkBroadPhaseHandle* handle;
  s8 staticCount;
  s8 dynamicCount;
  s8 appliedCount;
  s16 flags;
  s16 index;  // in the light manager's pool
  AmbientTexture* ambient;

 private:
  void UpdateAmbient(float dt);
  void LookUpAmbient(AmbientTexture* a);
};

class LightTrigger {
 public:
  LightTrigger();
  // Takes the light and puts its box in the broad phase (enter calls at
  // once); false, with a message, when no handle is free.
  bool AttachLight(Light* light);
  // Out of the broad phase (exit calls); the trigger is free again.
  void DetachLight(Light* light);
  // The box follows the light's position and outer range.
  void Update();

  Light* light;  // null when free
  LightMgrHkBroadPhaseHandle* handle;
};

// A light's sort key for an object at p: 256 x its distance, 0xFF00 from
// 255 units on; d gets the distance clamped to 0..255.
u16 LightState_SortKey(const Light* light, const V_t& p, f32* d);
