// The scene module's globals: what every renderer of a frame shares (the
// current camera's matrices, points, angles and screen frustum, the ambient
// colour) and the ring heap of temporary vertices.
#pragma once
#include "core/Geometry.h"
#include "core/VecTypes.h"
#include "sdk/Types.h"

struct VtxHeap;
typedef void (*VtxHeapResetFn)(VtxHeap* heap);

// A ring of 12-byte vertices: a block lives until the cursor has gone round.
struct VtxHeap {
  u8* base;
  u32 size;
  u8* cursor;
  u8* highest;  // the furthest cursor seen before a wrap
  VtxHeapResetFn reset;
  u32 spare;
};

enum : u32 { VTXHEAP_VERTEX_BYTES = 12 };

extern Mtx_t Elmvar_PerspMtx;
extern Mtx_t Elmvar_CamToWorldMtx;
extern Mtx_t Elmvar_WorldToCamMtx;
extern V_t Elmvar_CamEye;
extern V_t Elmvar_CamLook;
extern f32 Elmvar_CamY, Elmvar_CamXZ, Elmvar_CamRoll;
extern f32 Elmvar_CamNear, Elmvar_CamFar, Elmvar_CamFovY, Elmvar_CamFovX;
extern Frustum Elmvar_ScreenFrustum;
extern Sphere Elmvar_ScreenFrustumBSphere;
extern V_t Elmvar_Ambient;
extern f32 Elmvar_PolyFactor, Elmvar_PolyUnits;
extern VtxHeap Elmvar_VtxHeap;
extern u8* Elmvar_pVtxHeapBase;
extern u32 Elmvar_vVtxHeapSize;

// The per-frame vertex ring heap of `bytes` from the current heap; a second
// call keeps the first heap.
void Elmvar_Open(u32 bytes);
void Elmvar_Update(float dt);

void VtxHeap_Init(VtxHeap* heap, void* memory, u32 bytes);
// Room for count vertices (rounded up to a multiple of 4, the extra ones
// zeroed) at a 1 << alignment boundary of Elmvar_VtxHeap, or null when the
// heap is not open or can never hold the block.
void* VtxHeap_AllocV(u32 count, u32 alignment, void** out);
void VtxHeap_Flush();
// The heap's reset: records the highest cursor and starts again at the base.
void VtxHeap_Core(VtxHeap* heap);
