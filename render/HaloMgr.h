// Halos: camera-facing hexagons drawn additively around lights, with an
// optional reflection on the ground and a trail that follows the camera's
// recent movement. Placed halos are grouped by type, one group per
// "halodesc" record in use.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "data/RomHalo.h"
#include "render/HaloDesc.h"

struct HashFixed;

enum : u32 {
  HALOGROUP_MAX = 192,
  HALO_FAN = 8,
  HALO_TRAIL = 8,
  HALO_TYPES = 21,
  HALO_BUCKETS = 64,
};

struct HaloInst {
  const RomHalo* rom;
  const Mtx_t* placement;  // null: position and direction are used as they are
  const float* ground;     // height under the halo for its reflection; null: 0
  s16 culled;
  s16 reflectCulled;
};

struct HaloFanVertex {
  V_t position;
  f32 u;
  V_t normal;
  f32 v;
};

struct HaloTrailEntry {
  V_t direction;
  f32 weight;
};

struct HaloHistory {
  V_t p;
  f32 spare;
};

// The halo's size at `dist` from the camera: its radius from fade_max on,
// growing by up to fade_size nearer in, flat nearer than fade_min.
f32 Halo_Size(const HaloDesc* desc, f32 dist);

class HaloGroup {
 public:
  MEM_CLASS_ALLOC

  HaloInst* halos[HALOGROUP_MAX];
  u32 count;
  const HaloDesc* desc;

  explicit HaloGroup(const HaloDesc* desc);
  ~HaloGroup();
  // 0 when the group is full (with a message) or memory is short.
  int AddHalo(const RomHalo* rom, const Mtx_t* placement, const float* ground);
  void RemoveHalo(const RomHalo* rom);
  void Cull();
  void Render_Halo();
  void Render_Reflect();
  void Render_Trail();
};

class HaloMgr {
 public:
  MEM_CLASS_ALLOC

  HaloFanVertex fan[HALO_FAN];
  HaloTrailEntry trail[HALO_TRAIL];
  HaloHistory nearHistory[HALO_TRAIL];
  HaloHistory nearOffset[HALO_TRAIL];
  HaloHistory farHistory[HALO_TRAIL];
  HaloHistory farOffset[HALO_TRAIL];
  HaloDesc** descs;
  s32 descCount;
  HashFixed* groups;  // type identifier -> HaloGroup
  V_t zero;           // sort position of the render requests
  s32 historyPos;
  u32 trailEnabled;
  f32 trailClock;
  f32 lastSample;
  f32 sampleInterval;

  static HaloMgr* mpMgr;

  static void Create();
  static void Destroy();
  // Both return 1; a halo whose type has no "halodesc" record is not placed.
  static int AddHalo(const RomHalo* rom, const Mtx_t* placement, const float* ground);
  static int RemoveHalo(const RomHalo* rom);
  static void Update(float dt);
  static void ResetHaloTrailHistory();
  static void Render();
  static void RenderCB_Halo(void* user);
  static void RenderCB_Reflect(void* user);
  static void RenderCB_Trail(void* user);
};
