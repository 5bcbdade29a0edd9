// The render manager: the frame's drawing requests (a mesh with its matrix,
// or a callback with its argument) queued into 17 numbered bins and drawn in
// bin order at the end of the frame; also the two fog slots and the two-eye
// path of the overlay's 3D mode.
//
// Requests come from one pool of 1,000, taken in order and all returned when
// the frame's render ends; bins hold pointers only. Sorting bins draw far
// requests first, and near-equal ones in the order they were queued.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"

struct Mesh3d_Wii;
struct ObjBin;

typedef void (*RenderCB)(void* user);
typedef void (*RenderCB2)(void* user, void* extra);
typedef void (*ObjBinCB)(ObjBin* bin);

enum : u32 {
  RENDERMGR_BINS = 17,
  RENDERMGR_POOL = 1000,

  RENDEROBJ_MESH = 0,
  RENDEROBJ_CB = 1,
  RENDEROBJ_CB2 = 2,
  RENDEROBJ_FINISH_MOVE = 2,  // RenderObj::flags: drawn only while the finish-move flag is set
  RENDEROBJ_FLAGGED = 4,      // drawn in the flagged-only passes

  OBJBIN_SORT = 1,
  OBJBIN_RUN_EMPTY = 2,
  OBJBIN_ENABLED = 4,
  OBJBIN_SKIP_MESHES = 8,

  RENDERMGR_FLUSH = 1,  // RenderMgr::flags
  RENDERMGR_FINISH_MOVE = 2,
  RENDERMGR_FLAGGED_ONLY = 4,
};

struct RenderObj {
  u8 kind;  // RENDEROBJ_MESH, _CB, _CB2
  u8 unused;
  u16 flags;
  f32 distance;  // squared, from the scene camera's eye; 0 for a callback without a position
  union {
    Mesh3d_Wii* mesh;
    RenderCB fn;
    RenderCB2 fn2;  // kind RENDEROBJ_CB2
  };
  union {
    Mtx_t matrix;
    struct {
      void* arg;
      void* extra;
    } cb;
  };
};

struct ObjBin {
  s32 id;
  u32 flags;
  s32 capacity;
  s32 count;
  s32 highWater;
  RenderObj** list;
  ObjBinCB pre;
  ObjBinCB post;
};

struct RenderMgrBinDesc {
  s32 id;
  s32 capacity;
  u32 flags;
  ObjBinCB pre;
  ObjBinCB post;
};

struct RenderMgr {
  MEM_CLASS_ALLOC

  ObjBin* bins[RENDERMGR_BINS];
  u32 poolCapacity;
  u32 unused0;
  u32 poolCount;
  RenderObj* pool;
  u32 flags;
  u32 unused1;
  f32 fogFadeTime;  // seconds the fog colour takes to fade
  f32 fogSpeed;     // units a second the fog distances move
  u32 firstBin;     // requests for lower bins are dropped
};

// One fog slot: where the fog is and where it is going.
struct RenderMgrFog {
  f32 start, end;
  f32 colour[4];
  f32 targetStart, targetEnd;
  f32 targetColour[4];
};

extern const RenderMgrBinDesc RenderMgr_Desc[RENDERMGR_BINS];
extern RenderMgr* RenderMgr_pSingleton;
// Set when a full bin dropped a request; cleared by the next bin render.
extern u32 bPrintError;
extern RenderMgrFog RenderMgr_aFog[2];
// The two eyes' frame copies of the stereo path.
extern u32 g_threeDeePass[2];

// Where the stereo path's settings live: the scripts set them on the screen
// layer above, and the path reads them every frame. The settings' owner hands
// them down; until then (or with any of them null) the path is off.
struct RenderMgrStereo {
  const u8* effectEnabled;
  const u8* halfToning;
  const float* colorScheme;
  const float* cameraDistance;
  const float* frustumSkew;
};
// Copies the record; null unsets it.
void RenderMgr_SetStereo(const RenderMgrStereo* stereo);

// Once; later calls keep the manager.
void RenderMgr_New();
// Frees the manager, its bins, pool and stereo textures (the game keeps it
// for its whole run; tests start each case afresh).
void RenderMgr_Delete();
// Moves both fog slots toward their targets.
void RenderMgr_Update(float dt);
// Draws every bin (the spot-shadow identifier passes first), then empties
// them and the pool. Nothing before RenderMgr_New.
void RenderMgr_Render();
// Queues a mesh with its matrix, copied, in a bin.
void RenderObj_AddMtx(unsigned int bin, unsigned int flags, Mesh3d_Wii* mesh, const Mtx_t* matrix);
// Queues a callback in a bin; position (may be null) gives its distance.
void RenderObj_AddCB(unsigned int bin, unsigned int flags, RenderCB fn, void* arg, const V_t* position);
void RenderMgr_SkipFirstBins(int bin);
void RenderMgr_SetFog(unsigned int slot, float start, float end, const V_t* colour);
void RenderMgr_SetFogFadeSpeed(float seconds);
int RenderMgr_IsFinishMove();

// Null when memory is short.
ObjBin* ObjBin_New(int id, int capacity, int flags, ObjBinCB pre, ObjBinCB post);
void ObjBin_Add(ObjBin* bin, RenderObj* obj);
// Far first; requests within 0.01 of each other keep their queueing order.
void ObjBin_Sort(ObjBin* bin);
void ObjBin_Render(ObjBin* bin, int drawFlagged2, int onlyFlagged4);
void ObjBin_Flush(ObjBin* bin);
// 100 x (b's distance - a's), truncated: below 0 when a is farther.
int RenderHdr_Cmp1(const void* a, const void* b);

void ShadowMapCreate_Pre(ObjBin* bin);
void ShadowMapCreate_Post(ObjBin* bin);
void ShadowVol_Pre(ObjBin* bin);
void ShadowVol_Post(ObjBin* bin);
