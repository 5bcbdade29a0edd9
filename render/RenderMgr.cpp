/*
 * Takes draw requests during the frame, sorts some of them by distance, and draws them bin after
 * bin when the frame ends. A request goes through Take, which hands out a pool entry and lists it
 * in a bin; RenderMgr_Render then runs the spot-shadow passes, sorts, draws the bins once or by
 * way of two eye images, and empties the lists and the pool together. These steps share the
 * manager singleton, so requests made before RenderMgr_New are dropped. Fog runs apart from this:
 * setters store targets, and RenderMgr_Update moves the current values toward them.
 */
#include "render/RenderMgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Matrix.h"
#include "core/Saturate.h"
#include "platform/SystemLayer.h"
#include "render/Anaglyph.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/GLLighting.h"
#include "render/GLTexture.h"
#include "render/GLUtil.h"
#include "render/LightMgr.h"
#include "render/Mesh3d.h"
#include "render/ShadowMapMgr.h"
#include "sdk/os/OS.h"
#include "sdk/sc/SC.h"

// Row number and id must agree: Take picks a bin by its position, while the fog and depth-write
// rules in ObjBin_Render look at the id. The capacities add up to 2002, so the pool of 1000 can
// run out while bins still have room.
const RenderMgrBinDesc RenderMgr_Desc[RENDERMGR_BINS] = {
    {0, 10, OBJBIN_RUN_EMPTY, ShadowMapCreate_Pre, ShadowMapCreate_Post},
    {1, 5, 0, nullptr, nullptr},
    {2, 290, OBJBIN_SORT, nullptr, nullptr},
    {3, 300, 0, nullptr, nullptr},
    {4, 100, 0, nullptr, nullptr},
    {5, 375, 0, nullptr, nullptr},
    {6, 290, OBJBIN_SORT, nullptr, nullptr},
    {7, 10, 0, nullptr, nullptr},
    {8, 200, 0, nullptr, nullptr},
    {9, 240, OBJBIN_SORT, nullptr, nullptr},
    {10, 32, OBJBIN_SORT, nullptr, nullptr},
    {11, 60, 0, ShadowVol_Pre, ShadowVol_Post},
    {12, 10, 0, nullptr, nullptr},
    {13, 20, 0, nullptr, nullptr},
    {14, 20, 0, nullptr, nullptr},
    {15, 20, 0, nullptr, nullptr},
    {16, 20, 0, nullptr, nullptr},
};

RenderMgr* RenderMgr_pSingleton = nullptr;
u32 bPrintError = 0;
RenderMgrFog RenderMgr_aFog[2];
u32 g_threeDeePass[2];

namespace {

RenderMgrStereo gStereo = {};

}  // namespace

void RenderMgr_SetStereo(const RenderMgrStereo* stereo) {
  // One null pointer clears the whole record. That lets RenderMgr_Render test effectEnabled alone
  // and the stereo code read the other four settings without checks.
  const bool whole = stereo && stereo->effectEnabled && stereo->halfToning && stereo->colorScheme &&
                     stereo->cameraDistance && stereo->frustumSkew;
  gStereo = whole ? *stereo : RenderMgrStereo{};
}

namespace {

constexpr f32 kFogFadeTime = 0.5f;
constexpr f32 kFogSpeed = 300.0f;
constexpr u32 kStereoFormat = 4;
constexpr f32 kWideFovScale = 0.8f;

bool IsWide() { return SCGetAspectRatio() == SC_ASPECT_RATIO_16x9; }

f32 SquaredDistance(f32 x, f32 y, f32 z) {
  const V_t& e = Elmvar_CamEye;
  return (x - e.x) * (x - e.x) + (y - e.y) * (y - e.y) + (z - e.z) * (z - e.z);
}

// The fog is off while these bins draw (the sky band, glows, the overlay).
bool FogOffFor(s32 id) { return id == 2 || id == 6 || id == 13 || id == 14 || id == 15; }

// The pool entry for a request to `bin`, appended to it; null when the
// request is dropped.
RenderObj* Take(unsigned int bin, unsigned int flags, u8 kind) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  // Bins under firstBin are refused without a message, before the range check and before a pool
  // entry is spent.
  if (!mgr || bin < mgr->firstBin) return nullptr;
  if (bin >= RENDERMGR_BINS) {
    OSReport("RenderMgr: no bin %u\n", bin);
    return nullptr;
  }
  if (mgr->poolCount >= mgr->poolCapacity) {
    OSReport("RenderMgr ObjectPool overflows, nMax=%d\n", int(mgr->poolCapacity));
    return nullptr;
  }
  RenderObj* obj = &mgr->pool[mgr->poolCount++];
  obj->kind = kind;
  obj->unused = 0;
  obj->flags = u16(flags);
  // A full bin does not list the entry, yet the entry stays taken until the pool is emptied, and
  // the caller fills it in without it being drawn.
  ObjBin_Add(mgr->bins[bin], obj);
  return obj;
}

// Both ends are included: RenderBins(3, 11) draws nine bins.
void RenderBins(u32 first, u32 last) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  const int drawFlagged2 = (mgr->flags & RENDERMGR_FINISH_MOVE) != 0;
  const int onlyFlagged4 = (mgr->flags & RENDERMGR_FLAGGED_ONLY) != 0;
  for (u32 b = first; b <= last; ++b) ObjBin_Render(mgr->bins[b], drawFlagged2, onlyFlagged4);
}

// The step is cut at the target, so a large one cannot overshoot: from 10 toward 12 by 5 gives 12.
f32 Toward(f32 value, f32 target, f32 step) {
  if (value < target) return std::min(value + step, target);
  return std::max(value - step, target);
}

void UpdateFog(RenderMgrFog& fog, f32 dt, f32 speed, f32 fadeTime) {
  fog.start = Toward(fog.start, fog.targetStart, speed * dt);
  fog.end = Toward(fog.end, fog.targetEnd, speed * dt);
  for (int c = 0; c < 4; ++c) {
    const f32 remaining = fog.targetColour[c] - fog.colour[c];
    // The distances move at a constant speed, but a colour step is a share of what remains, so the
    // fade slows as it nears its target. With dt 0.1 and fadeTime 0.5 a channel going from 0 to 1
    // reaches 0.2, then 0.36. A fadeTime of 0 or less jumps straight there.
    const f32 step = fadeTime > 0.0f ? dt * std::fabs(remaining) / fadeTime : std::fabs(remaining);
    fog.colour[c] = Toward(fog.colour[c], fog.targetColour[c], step);
  }
}

void SpotShadowPasses() {
  SetInsideShadowMapRenderPass(1);
  for (int i = 0; i < LightMgr::snActiveSpotShadows; ++i) {
    ShadowMap* map = LightMgr::sapActiveSpotShadows[i];
    SpotShadow_CreatePreRender(map);
    // Callbacks in bins 3 to 11 run here once for each active spot shadow, before the main drawing
    // runs them again, so they must bear several calls a frame.
    RenderBins(3, 11);
    SpotShadow_CreatePostRender(map, i);
    if (i == 0 && LightMgr::sapSpotShadowTexs[0]) SetupIDShadowMapTexture(LightMgr::sapSpotShadowTexs[0]);
  }
  SetInsideShadowMapRenderPass(0);
}

// Also takes a half-built manager: RenderMgr_New zeroes it first, so bins and a pool that were
// never allocated are null here.
void FreeManager(RenderMgr* mgr) {
  for (ObjBin* bin : mgr->bins) {
    if (!bin) continue;
    Mem_Free(bin->list);
    Mem_Free(bin);
  }
  if (mgr->pool) Mem_Free(mgr->pool);
  delete mgr;
}

void CreateStereoTextures() {
  const u32 bytes = u32(ORTHO_SD_W) * u32(ORTHO_SD_H) * 3u;
  glGenTextures(2, g_threeDeePass);
  for (u32 name : g_threeDeePass) {
    void* buffer = _Mem_AllocAlign(bytes, 7);
    if (!buffer) {
      OSReport("RenderMgr_New: no memory for a stereo texture\n");
      continue;
    }
    glBindTexture(0, name);
    glTexImage2D(0, 0, kStereoFormat, s32(ORTHO_SD_W), s32(ORTHO_SD_H), 0, kStereoFormat, 0, buffer);
    glTexParameteri(0, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(0, GL_TEXTURE_WRAP_T, 0);
    glTexParameteri(0, GL_TEXTURE_MIN_FILTER, 0);
    glTexParameteri(0, GL_TEXTURE_MAG_FILTER, 0);
    // Without a texture manager to take it (no GL layer up), nobody would
    // ever free the buffer: it goes back now.
    const TextureObject_t* t = name ? _glTextureManager_Find(name) : nullptr;
    if (!t || t->texels != buffer) Mem_Free(buffer);
  }
  glBindTexture(0, 0);
}

// One eye: the scene camera moved sideways by `offset` (negative for the
// left eye), its frustum skewed, bins 1 to 11, and the frame kept.
void RenderEye(int eye, const V_t& offset, f32 skew) {
  Mtx_t camera = Elmvar_CamToWorldMtx, view;
  const f32 side = eye == 0 ? -1.0f : 1.0f;
  // Elements 12 to 14 hold the camera's position. Only these change, so both eyes look in the same
  // direction; the inverse then gives the view matrix.
  camera.m[12] = Elmvar_CamEye.x + side * offset.x;
  camera.m[13] = Elmvar_CamEye.y + side * offset.y;
  camera.m[14] = Elmvar_CamEye.z + side * offset.z;
  Mtx_Inverse(&view, &camera);
  const bool wide = IsWide();
  const f32 fov = Elmvar_CamFovY * (wide ? kWideFovScale : 1.0f);
  const f32 nearZ = Elmvar_CamNear, farZ = Elmvar_CamFar;
  // Half the frustum's height at the near plane. With near 1 and a field of 90 degrees, 4:3 gives
  // top 1 and right 1.33; wide narrows the field to 72 degrees, giving top 0.73 and right 1.29, so
  // the width seen stays nearly the same.
  const f32 top = nearZ * std::tan(0.5f * fov * 3.14159265f / 180.0f);
  const f32 right = (wide ? 16.0f / 9.0f : 4.0f / 3.0f) * top;
  // Shifting both sides by the same amount slants the frustum without changing its width; the eyes
  // slant opposite ways.
  const f32 s = eye == 0 ? skew : -skew;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glFrustum(-right + s, right + s, -top, top, nearZ, farZ);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixf(view.m);
  RenderBins(1, 11);
  if (*gStereo.halfToning) {
    if (eye == 0) wiiglAnaglyphCopy();
  } else {
    glBindTexture(0, g_threeDeePass[eye]);
    glCopyTexImage2D(0, 0, kStereoFormat, 0, 0, s32(ORTHO_SD_W), s32(ORTHO_SD_H), 0);
    // Depth left by the first eye would hide parts of the second. After the second eye the mask is
    // 0 and nothing is cleared.
    glClear(eye == 0 ? u32(GL_DEPTH_BUFFER_BIT) : 0u);
  }
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

void ComposeEyes(bool schemeHigh) {
  if (*gStereo.halfToning) {
    // The anaglyph steps draw in pixels from the top of the frame, which
    // turns their quads' winding round.
    GL_PushOrtho(0, ORTHO_H, ORTHO_W, 0, -1000, 1000);
    // The caller's culling state is kept so that it comes back on only if it was on before.
    const bool cull = glIsEnabled(GL_CULL_FACE) != 0;
    glDisable(GL_CULL_FACE);
    const f32 filter[2][4] = {{0, 1, 1, 1}, {1, 1, 0, 1}};
    const f32 finish[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    glEnable(GL_BLEND);
    wiiglApplyFullScreenFilter(filter[schemeHigh ? 0 : 1]);
    wiiglFinishAnaglyphImage(finish[schemeHigh ? 0 : 1]);
    glDisable(GL_BLEND);
    wiiglResetStates();
    if (cull) glEnable(GL_CULL_FACE);
  } else {
    GL_PushOrtho();
    // Each colour channel belongs to one eye's tint, and the additive blend joins them: the high
    // scheme takes red from eye 0 and green and blue from eye 1, the other takes blue from eye 0
    // and red and green from eye 1.
    const f32 tints[2][2][3] = {{{1, 0, 0}, {0, 1, 1}}, {{0, 0, 1}, {1, 1, 0}}};
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(1, 1);
    for (int eye = 0; eye < 2; ++eye) {
      const f32* tint = tints[schemeHigh ? 0 : 1][eye];
      glBindTexture(0, g_threeDeePass[eye]);
      glColor3f(tint[0], tint[1], tint[2]);
      glBegin(GL_TRIANGLE_STRIP);
      glTexCoord2f(0, 1);
      glVertex2f(0, 0);
      glTexCoord2f(1, 1);
      glVertex2f(ORTHO_W, 0);
      glTexCoord2f(0, 0);
      glVertex2f(0, ORTHO_H);
      glTexCoord2f(1, 0);
      glVertex2f(ORTHO_W, ORTHO_H);
      glEnd();
    }
    // Back to white, or later drawing would keep the second eye's tint.
    glColor4f(1, 1, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBlendFunc(4, 5);
  }
  GL_PopOrtho();
}

void RenderStereo() {
  // Bin 0 is drawn once, bins 1 to 11 once per eye, and bins 12 to 16 once on top of the composed
  // image, so those last bins get no eye offset or tint.
  RenderBins(0, 0);
  const bool schemeHigh = *gStereo.colorScheme >= 0.5f;
  // The sign decides which side eye 0 stands on. With a high scheme and distance 2, k is 2 and
  // RenderEye moves eye 0 by -2 and eye 1 by +2 along the camera's sideways axis; a low scheme
  // swaps them.
  const f32 k = *gStereo.cameraDistance * (schemeHigh ? 1.0f : -1.0f);
  const V_t offset{Elmvar_CamToWorldMtx.m[0] * k, Elmvar_CamToWorldMtx.m[1] * k, Elmvar_CamToWorldMtx.m[2] * k};
  const f32 skew = *gStereo.frustumSkew * (schemeHigh ? 1.0f : -1.0f);
  for (int eye = 0; eye < 2; ++eye) RenderEye(eye, offset, skew);
  ComposeEyes(*gStereo.colorScheme > 0.5f);
  RenderBins(12, 16);
}

}  // namespace

// ---- Bins --------------------------------------------------------------------------------

ObjBin* ObjBin_New(int id, int capacity, int flags, ObjBinCB pre, ObjBinCB post) {
  auto* bin = static_cast<ObjBin*>(_Mem_AllocAlign(sizeof(ObjBin), 4));
  if (!bin) return nullptr;
  bin->list = static_cast<RenderObj**>(_Mem_AllocAlign(u32(sizeof(RenderObj*)) * u32(capacity), 4));
  if (!bin->list) {
    Mem_Free(bin);
    return nullptr;
  }
  bin->id = id;
  bin->flags = u32(flags) | OBJBIN_ENABLED;
  bin->capacity = capacity;
  bin->count = 0;
  bin->highWater = 0;
  bin->pre = pre;
  bin->post = post;
  return bin;
}

void ObjBin_Add(ObjBin* bin, RenderObj* obj) {
  if (!bin || bin->count >= bin->capacity) {
    bPrintError = 1;
    return;
  }
  bin->list[bin->count++] = obj;
  // Flushing resets the count but not this mark, so it keeps the fullest the bin has been since it
  // was made.
  bin->highWater = std::max(bin->highWater, bin->count);
}

// The arguments point at list elements, which are themselves pointers. Distances are squared: 25
// against 4 gives -2100, so the farther goes first, while 25.004 against 25 truncates to 0 and
// counts as equal.
int RenderHdr_Cmp1(const void* a, const void* b) {
  const RenderObj* x = *static_cast<const RenderObj* const*>(a);
  const RenderObj* y = *static_cast<const RenderObj* const*>(b);
  // Distances as far apart as a script may place objects (or NaN) order as
  // the farthest an int holds.
  return Sat_TruncS32(100.0f * (y->distance - x->distance));
}

void ObjBin_Sort(ObjBin* bin) {
  if (!bin || !(bin->flags & OBJBIN_SORT)) return;
  // Near-equal distances compare equal, so the order is not transitive; a
  // merge sort stays inside the list and keeps equal requests in queueing
  // order, so every run draws the same frame.
  std::stable_sort(bin->list, bin->list + bin->count,
                   [](const RenderObj* a, const RenderObj* b) { return RenderHdr_Cmp1(&a, &b) < 0; });
}

void ObjBin_Render(ObjBin* bin, int drawFlagged2, int onlyFlagged4) {
  bPrintError = 0;
  if (!bin || !(bin->flags & OBJBIN_ENABLED)) return;
  // Bin 0 carries the run-empty flag because its pre callback must reset the shadow maps' rendered
  // marks even when nothing was queued there.
  if (bin->count == 0 && !(bin->flags & OBJBIN_RUN_EMPTY)) return;
  // True only if fog was on at entry, so the end of the bin never turns on fog that was off.
  const bool fogOff = FogOffFor(bin->id) && glIsEnabled(GL_FOG);
  if (fogOff) glDisable(GL_FOG);
  if (bin->id == 3) glForceDepthWriteEXT(1);
  if (bin->pre) bin->pre(bin);
  // The count is read again on each turn, so a request that a callback adds to this same bin is
  // drawn in this pass, after the sorted ones.
  for (s32 i = 0; i < bin->count; ++i) {
    RenderObj* obj = bin->list[i];
    if ((obj->flags & RENDEROBJ_FINISH_MOVE) && !drawFlagged2) continue;
    // Both tests apply: a request with only the finish-move flag is skipped in a flagged-only pass
    // even while finish moves are drawn.
    if (onlyFlagged4 && !(obj->flags & RENDEROBJ_FLAGGED)) continue;
    switch (obj->kind) {
      case RENDEROBJ_MESH:
        if (bin->flags & OBJBIN_SKIP_MESHES) break;
        glPushMultMatrixf(obj->matrix.m);
        wiiglSetCurrentObjectMatrix(&obj->matrix);
        Mesh3d_Render(obj->mesh);
        // Cleared at once, since the matrix lives in a pool entry that a later frame reuses.
        wiiglSetCurrentObjectMatrix(nullptr);
        glPopMatrix();
        break;
      case RENDEROBJ_CB:
        obj->fn(obj->cb.arg);
        break;
      case RENDEROBJ_CB2:
        obj->fn2(obj->cb.arg, obj->cb.extra);
        break;
      default:
        break;
    }
  }
  if (bin->post) bin->post(bin);
  if (bin->id == 3) glForceDepthWriteEXT(0);
  if (fogOff) glEnable(GL_FOG);
}

void ObjBin_Flush(ObjBin* bin) {
  if (bin) bin->count = 0;
}

void ShadowMapCreate_Pre(ObjBin*) {
  for (u32 i = 0; i < ShadowMapMgr_GetNumMaps(); ++i) ShadowMapMgr_GetMap(i)->rendered = 0;
}
void ShadowMapCreate_Post(ObjBin*) {}
void ShadowVol_Pre(ObjBin*) {}
void ShadowVol_Post(ObjBin*) {}

// ---- The manager --------------------------------------------------------------------------

void RenderMgr_New() {
  if (RenderMgr_pSingleton) return;
  auto* mgr = new RenderMgr;
  if (!mgr) return;
  std::memset(static_cast<void*>(mgr), 0, sizeof *mgr);
  mgr->pool = static_cast<RenderObj*>(_Mem_AllocAlign(u32(sizeof(RenderObj)) * RENDERMGR_POOL, 4));
  bool ok = mgr->pool != nullptr;
  for (u32 b = 0; b < RENDERMGR_BINS && ok; ++b) {
    const RenderMgrBinDesc& d = RenderMgr_Desc[b];
    mgr->bins[b] = ObjBin_New(d.id, d.capacity, int(d.flags), d.pre, d.post);
    ok = mgr->bins[b] != nullptr;
  }
  if (!ok) {
    OSReport("RenderMgr_New: no memory for the render bins\n");
    FreeManager(mgr);
    return;
  }
  mgr->poolCapacity = RENDERMGR_POOL;
  // Without this flag RenderMgr_Render would keep the requests and draw them again next frame,
  // while new ones filled up the pool.
  mgr->flags = RENDERMGR_FLUSH;
  mgr->fogFadeTime = kFogFadeTime;
  mgr->fogSpeed = kFogSpeed;
  mgr->firstBin = 0;
  // Set only once the pool and bins exist, so other functions need to test nothing but this
  // pointer.
  RenderMgr_pSingleton = mgr;
  CreateStereoTextures();
}

void RenderMgr_Delete() {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return;
  RenderMgr_pSingleton = nullptr;
  for (u32& name : g_threeDeePass) {
    if (!name) continue;
    if (TextureObject_t* t = _glTextureManager_Find(name)) {
      // The buffer is reached through the texture's name, so it must be freed before the name is
      // deleted.
      if (t->texels) Mem_Free(t->texels);
    }
    glDeleteTextures(1, &name);
    name = 0;
  }
  FreeManager(mgr);
}

void RenderMgr_Update(float dt) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return;
  for (RenderMgrFog& fog : RenderMgr_aFog) UpdateFog(fog, dt, mgr->fogSpeed, mgr->fogFadeTime);
}

void RenderMgr_Render() {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return;
  SpotShadowPasses();
  // Sorted once a frame, after the shadow passes, which therefore draw in queueing order. Both
  // eyes share this order.
  for (ObjBin* bin : mgr->bins) ObjBin_Sort(bin);
  if (!gStereo.effectEnabled || !*gStereo.effectEnabled)
    RenderBins(0, RENDERMGR_BINS - 1);
  else
    RenderStereo();
  glDisable(GL_FOG);
  if (mgr->flags & RENDERMGR_FLUSH) {
    for (ObjBin* bin : mgr->bins) ObjBin_Flush(bin);
    // Goes together with the flush: resetting the pool alone would let new requests overwrite
    // entries the bins still list.
    mgr->poolCount = 0;
  }
  ResetRenderIDs();
}

void RenderObj_AddMtx(unsigned int bin, unsigned int flags, Mesh3d_Wii* mesh, const Mtx_t* matrix) {
  if (!mesh || !matrix) return;
  RenderObj* obj = Take(bin, flags, RENDEROBJ_MESH);
  if (!obj) return;
  // Measured from the camera's eye at the time of queueing; moving the camera afterwards does not
  // change the order.
  obj->distance = SquaredDistance(matrix->m[12], matrix->m[13], matrix->m[14]);
  obj->mesh = mesh;
  obj->matrix = *matrix;
}

void RenderObj_AddCB(unsigned int bin, unsigned int flags, RenderCB fn, void* arg, const V_t* position) {
  if (!fn) return;
  RenderObj* obj = Take(bin, flags, RENDEROBJ_CB);
  if (!obj) return;
  // In a sorting bin a distance of 0 counts as nearest, so callbacks without a position are drawn
  // last.
  obj->distance = position ? SquaredDistance(position->x, position->y, position->z) : 0.0f;
  obj->fn = fn;
  obj->cb.arg = arg;
  obj->cb.extra = nullptr;
}

void RenderMgr_SkipFirstBins(int bin) {
  // Affects only requests made from now on, and holds until the next call; a negative bin counts
  // as 0.
  if (RenderMgr_pSingleton) RenderMgr_pSingleton->firstBin = bin > 0 ? u32(bin) : 0u;
}

void RenderMgr_SetFog(unsigned int slot, float start, float end, const V_t* colour) {
  if (slot >= 2 || !colour) return;
  RenderMgrFog& fog = RenderMgr_aFog[slot];
  fog.targetStart = start;
  fog.targetEnd = end;
  // Only three channels are set; the fourth target keeps its value.
  fog.targetColour[0] = colour->x;
  fog.targetColour[1] = colour->y;
  fog.targetColour[2] = colour->z;
}

void RenderMgr_SetFogFadeSpeed(float seconds) {
  if (RenderMgr_pSingleton) RenderMgr_pSingleton->fogFadeTime = seconds;
}

int RenderMgr_IsFinishMove() {
  return RenderMgr_pSingleton && (RenderMgr_pSingleton->flags & RENDERMGR_FINISH_MOVE) ? 1 : 0;
}
