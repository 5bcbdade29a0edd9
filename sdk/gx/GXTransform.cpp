// Matrices, projection, viewport, scissor, clipping, culling and depth state.
#include "sdk/gx/GXFrontEnd.h"
#include "sdk/os/OS.h"

namespace {

// Slot of a position/normal matrix id; ids step by three.
bool MtxSlot(u32 id, u32* slot) {
  // Ids are multiples of three, so 6 gives slot 2 while 7 is refused. On failure *slot stays
  // unwritten, so callers must test the result before using it.
  if (id % 3 != 0 || id / 3 >= GX_POS_MTX_SLOTS) {
    OSReport("GX: matrix id %u is not a position matrix\n", id);
    return false;
  }
  *slot = id / 3;
  return true;
}

// Floats are logged as their bit patterns, with `extra` after them. args has room for 17 entries,
// so n must not exceed 16.
void LogMtx(const char* name, const f32* m, u32 n, u32 extra) {
  if (!GX_CallLogOn()) return;
  u32 args[17];
  for (u32 i = 0; i < n; ++i) args[i] = GX_FloatBits(m[i]);
  args[n] = extra;
  GX_LogCallArgs(name, args, n + 1);
}

}  // namespace

void GXLoadPosMtxImm(const Mtx mtx, u32 id) {
  // Logging and the FIFO write come before the id check, so a bad id still reaches both and only
  // the matrix state is left alone.
  LogMtx("GXLoadPosMtxImm", &mtx[0][0], 12, id);
  GX_FifoWrite(5 + 48);
  u32 slot;
  if (!MtxSlot(id, &slot)) return;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) GX_State().posMtx[slot][r][c] = mtx[r][c];
  }
}

void GXLoadNrmMtxImm(const Mtx mtx, u32 id) {
  LogMtx("GXLoadNrmMtxImm", &mtx[0][0], 12, id);
  GX_FifoWrite(5 + 36);
  u32 slot;
  if (!MtxSlot(id, &slot)) return;
  for (int r = 0; r < 3; ++r) {
    // Only the left 3 by 3 part is kept; the fourth column is logged but not stored.
    for (int c = 0; c < 3; ++c) GX_State().nrmMtx[slot][r][c] = mtx[r][c];
  }
}

void GXSetCurrentMtx(u32 id) {
  GX_StateCall("GXSetCurrentMtx", {id});
  u32 slot;
  // Keeps the id itself, not the slot; a refused id leaves the earlier one current.
  if (MtxSlot(id, &slot)) GX_State().currentMtx = id;
}

void GXSetProjection(const Mtx44 mtx, GXProjectionType type) {
  GXState& s = GX_State();
  s.projectionType = type == GX_PERSPECTIVE ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC;
  // The processor keeps six values; the other entries are implied by the type.
  u32 xz = type == GX_PERSPECTIVE ? 2 : 3;
  // The second and fourth values come from column 2 for perspective, where they scale with z, and
  // from column 3 otherwise, where they are plain offsets.
  const f32 pm[6] = {mtx[0][0], mtx[0][xz], mtx[1][1], mtx[1][xz], mtx[2][2], mtx[2][3]};
  for (int i = 0; i < 6; ++i) s.projection[i] = pm[i];
  LogMtx("GXSetProjection", pm, 6, type);
  GX_FifoWrite(5 + 28);
}

void GXGetProjectionv(f32 pm[7]) {
  const GXState& s = GX_State();
  // The type goes first as a float, the layout GXProject expects: it takes 0 as perspective and
  // reads the six values from pm + 1.
  pm[0] = static_cast<f32>(s.projectionType);
  for (int i = 0; i < 6; ++i) pm[i + 1] = s.projection[i];
}

void GXSetViewport(f32 xOrig, f32 yOrig, f32 wd, f32 ht, f32 nearZ, f32 farZ) {
  const f32 vp[6] = {xOrig, yOrig, wd, ht, nearZ, farZ};
  LogMtx("GXSetViewport", vp, 6, 0);
  GX_FifoWrite(5 + 24);
  for (int i = 0; i < 6; ++i) GX_State().viewport[i] = vp[i];
}

void GXGetViewportv(f32 vp[6]) {
  for (int i = 0; i < 6; ++i) vp[i] = GX_State().viewport[i];
}

// Works from the caller's arrays alone, not the current state, so values saved earlier by the
// getters can be used.
void GXProject(f32 x, f32 y, f32 z, const Mtx mtx, const f32 pm[7], const f32 vp[6], f32* sx, f32* sy, f32* sz) {
  const f32 p[3] = {x, y, z};
  f32 eye[3], clip[4];
  GX_EyeFromModel(mtx, p, eye);
  GX_ClipFromEye(pm[0] == 0.0f ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC, pm + 1, eye, clip);
  GX_ClipToWindow(vp, clip, sx, sy, sz);
}

void GXSetScissor(u32 left, u32 top, u32 wd, u32 ht) {
  GX_StateCall("GXSetScissor", {left, top, wd, ht});
  u32* sc = GX_State().scissor;
  // Stored unclamped; the software backend limits the rectangle to the EFB, so left 600 with width
  // 100 ends at 640 there.
  sc[0] = left, sc[1] = top, sc[2] = wd, sc[3] = ht;
}

void GXGetScissor(u32* left, u32* top, u32* wd, u32* ht) {
  const u32* sc = GX_State().scissor;
  *left = sc[0], *top = sc[1], *wd = sc[2], *ht = sc[3];
}

void GXSetClipMode(GXClipMode mode) {
  GX_StateCall("GXSetClipMode", {mode});
  GX_State().clipMode = mode == GX_CLIP_DISABLE ? GX_CLIP_DISABLE : GX_CLIP_ENABLE;
}

void GXSetCullMode(GXCullMode mode) {
  GX_StateCall("GXSetCullMode", {mode});
  GX_State().cullMode = mode & 3;
}

void GXSetZMode(GXBool compareEnable, GXCompare func, GXBool updateEnable) {
  GX_StateCall("GXSetZMode", {compareEnable, func, updateEnable});
  GXState& s = GX_State();
  // The two flags are stored independently, but the software rasteriser updates Z in a draw only
  // when both are set.
  s.zCompare = compareEnable ? GX_TRUE : GX_FALSE;
  s.zFunc = func & 7;
  s.zUpdate = updateEnable ? GX_TRUE : GX_FALSE;
}

void GXSetZCompLoc(GXBool beforeTex) {
  GX_StateCall("GXSetZCompLoc", {beforeTex});
  // In the software backend this matters only while the alpha test is on: a false value then makes
  // the Z test late.
  GX_State().zCompBeforeTex = beforeTex ? GX_TRUE : GX_FALSE;
}

void GXSetZScaleOffset(f32 scale, f32 offset) {
  GX_StateCall("GXSetZScaleOffset", {GX_FloatBits(scale), GX_FloatBits(offset)});
  GX_State().zScale = scale;
  GX_State().zOffset = offset;
}
