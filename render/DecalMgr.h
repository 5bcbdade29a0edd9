// Marks on surfaces: flat textured squares kept in eight texture slots of 100
// each, the oldest of a slot overwritten first, and up to ten running decals,
// strips that slide down near-vertical surfaces.
#pragma once
#include "core/BigEndian.h"
#include "core/Mem.h"
#include "core/VecTypes.h"

enum : int { DECAL_SLOTS = 8, DECAL_CAPACITY = 100, DECAL_RUNNING = 10 };

struct DecalSquare {
  V_t origin;
  u32 key;
  V_t u;
  V_t v;
};

// Vertices 0, 2, 4, 6 form one column and 1, 3, 5, 7 the other, top to bottom.
struct RunningDecal {
  V_t vertices[8];
  u32 texture;
  f32 speed;
  f32 limit;
};

class DecalMgr {
 public:
  MEM_CLASS_ALLOC

  s32 capacity[DECAL_SLOTS];
  s32 count[DECAL_SLOTS];
  s32 next[DECAL_SLOTS];
  u32 key[DECAL_SLOTS];  // 0: slot free
  DecalSquare* squares[DECAL_SLOTS];
  RunningDecal running[DECAL_RUNNING];
  s32 runningCount;
  s32 runningNext;
  be_V_t* quads[DECAL_SLOTS];  // capacity x 4 corners, read by the GL layer's arrays
  u16* indices;                // 4k .. 4k + 3 for square k
  be_f32* texCoords;           // per square (0,0), (1,0), (1,1), (0,1)

  static DecalMgr* mpMgr;

  static void Create();
  static void Destroy();
  static void AddDecal(const V_t* pos, const V_t* normal, const V_t* dir, float size, int texture, int running,
                       float length, float speed, float limit);
  static void Flush();
  static void Update(float dt);
  static void Render();
  static void RenderCB(void* user);
};
