// GXInit, the FIFO counter, the breakpoint and the call log.
#include <atomic>
#include <memory>
#include <vector>

#include "sdk/gx/GXFrontEnd.h"
#include "sdk/os/OS.h"
#include "sdk/vi/VI.h"

namespace {

GXState gState;
std::unique_ptr<GXBackend> gSoft;
std::unique_ptr<GXBackend> gNull;
std::atomic<bool> gNoPixels{false};
u32 gRenderThreads = 1;

GXFifoObj gFifoObj;
u8* gFifoBase = nullptr;
u32 gFifoSize = 0;
std::atomic<u64> gFifoWritten{0};

// The breakpoint is touched by the retrace callbacks too: all under the
// interrupt lock.
struct BreakPt {
  bool armed;
  bool pending;  // armed and not yet delivered
  bool delivering;
  void* at;
  GXBreakPtCallback callback;
};
BreakPt gBreak{};

bool gLogOn = false;
std::vector<GXCallLogEntry> gLog;

void ResetState(GXState& s) {
  s = GXState{};
  for (auto& m : s.posMtx) {
    for (int r = 0; r < 3; ++r) m[r][r] = 1.0f;
  }
  for (auto& m : s.nrmMtx) {
    for (int r = 0; r < 3; ++r) m[r][r] = 1.0f;
  }
  // An orthographic box from z 0 to z -1 in front of the eye.
  const f32 pm[6] = {1, 0, 1, 0, 1, 0};
  for (int i = 0; i < 6; ++i) s.projection[i] = pm[i];
  s.projectionType = GX_ORTHOGRAPHIC;
  const f32 vp[6] = {0, 0, GX_EFB_WIDTH, GX_EFB_HEIGHT, 0, 1};
  for (int i = 0; i < 6; ++i) s.viewport[i] = vp[i];
  s.scissor[2] = GX_EFB_WIDTH;
  s.scissor[3] = GX_EFB_HEIGHT;
  s.clipMode = GX_CLIP_ENABLE;
  s.cullMode = GX_CULL_BACK;
  s.zCompare = GX_TRUE;
  s.zFunc = GX_LEQUAL;
  s.zUpdate = GX_TRUE;
  s.zCompBeforeTex = GX_TRUE;
  s.zScale = 1.0f;
  s.copyClearColor = GXColor{0, 0, 0, 0};
  s.copyClearZ = 0xFFFFFF;
  s.dispSrc[2] = GX_EFB_WIDTH;
  s.dispSrc[3] = GX_EFB_HEIGHT;
  s.dispDstWidth = GX_EFB_WIDTH;
  s.dispDstHeight = GX_EFB_HEIGHT;
  s.yScaleStep = 256;
  s.gamma = GX_GM_1_0;
  GX_ResetShadeState(s);
}

}  // namespace

GXState& GX_State() { return gState; }

GXBackend& GX_Backend() {
  if (gNoPixels.load(std::memory_order_relaxed)) {
    if (!gNull) gNull.reset(GXNull_Create());
    return *gNull;
  }
  if (!gSoft) {
    gSoft.reset(GXSoft_Create());
    gSoft->SetThreads(static_cast<int>(gRenderThreads));
  }
  return *gSoft;
}

void GX_SetNoPixels(BOOL noPixels) { gNoPixels.store(noPixels != FALSE); }

void GX_SetRenderThreads(u32 count) {
  gRenderThreads = count < 1 ? 1 : count > 64 ? 64 : count;
  if (gSoft) gSoft->SetThreads(static_cast<int>(gRenderThreads));
}

// One thread at a time calls GX (the vertex assembly is unguarded too), so the
// count has one writer and needs no locked add; other threads only read it.
void GX_FifoWrite(u32 bytes) {
  gFifoWritten.store(gFifoWritten.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

GXFifoObj* GXInit(void* base, u32 size) {
  ResetState(gState);
  gFifoBase = static_cast<u8*>(base);
  gFifoSize = size;
  gFifoWritten.store(0);
  BOOL level = OSDisableInterrupts();
  gBreak = BreakPt{};
  OSRestoreInterrupts(level);
  GX_ResetXfbImages();
  VI_SetXfbSource(GX_GetXfbImage);
  if (gLogOn) GX_LogCall("GXInit", {size});
  return &gFifoObj;
}

GXFifoObj* GXGetCPUFifo() { return &gFifoObj; }

void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr) {
  void* p = nullptr;
  if (fifo == &gFifoObj && gFifoBase && gFifoSize) {
    p = gFifoBase + gFifoWritten.load(std::memory_order_relaxed) % gFifoSize;
  }
  // The processor has always consumed everything written.
  if (readPtr) *readPtr = p;
  if (writePtr) *writePtr = p;
}

void GXEnableBreakPt(void* breakPt) {
  BOOL level = OSDisableInterrupts();
  gBreak.armed = true;
  gBreak.pending = true;
  gBreak.at = breakPt;
  OSRestoreInterrupts(level);
}

void GXDisableBreakPt() {
  BOOL level = OSDisableInterrupts();
  gBreak.armed = false;
  gBreak.pending = false;
  gBreak.at = nullptr;
  OSRestoreInterrupts(level);
}

GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback cb) {
  BOOL level = OSDisableInterrupts();
  GXBreakPtCallback old = gBreak.callback;
  gBreak.callback = cb;
  OSRestoreInterrupts(level);
  return old;
}

void GXFlush() {
  if (gLogOn) GX_LogCall("GXFlush", {});
  // The FIFO is flushed in 32-byte bursts.
  u64 w = gFifoWritten.load(std::memory_order_relaxed);
  gFifoWritten.store((w + 31) & ~u64{31}, std::memory_order_relaxed);
  // The fixed point of the breakpoint: a callback that re-arms is delivered
  // at the following flush, never inside this one.
  BOOL level = OSDisableInterrupts();
  if (gBreak.pending && !gBreak.delivering) {
    gBreak.pending = false;
    if (gBreak.callback) {
      gBreak.delivering = true;
      gBreak.callback();
      gBreak.delivering = false;
    }
  }
  OSRestoreInterrupts(level);
}

void GXInvalidateVtxCache() {
  GX_StateCall("GXInvalidateVtxCache", {});
  GX_Backend().InvalidateVtxCache();
}

void GXInvalidateTexAll() {
  GX_StateCall("GXInvalidateTexAll", {});
  GX_Backend().InvalidateTexAll();
}

// Draws are finished here at the latest (a back end with workers may queue
// them until then, or until something reads the EFB).
void GXPixModeSync() {
  GX_StateCall("GXPixModeSync", {});
  GX_Backend().Finish();
}

// ---- Call log -------------------------------------------------------------------

bool GX_CallLogOn() { return gLogOn; }

void GX_LogCallArgs(const char* name, const u32* args, u32 count) {
  GXCallLogEntry e{};
  e.name = name;
  e.argCount = count < 32 ? count : 32;
  for (u32 i = 0; i < e.argCount; ++i) e.args[i] = args[i];
  gLog.push_back(e);
}

void GX_LogCall(const char* name, std::initializer_list<u32> args) {
  GX_LogCallArgs(name, args.begin(), static_cast<u32>(args.size()));
}

void GX_SetCallLog(BOOL on) {
  gLogOn = on != FALSE;
  gLog.clear();
}

u32 GX_GetCallLogCount() { return static_cast<u32>(gLog.size()); }

const GXCallLogEntry* GX_GetCallLogEntry(u32 i) { return i < gLog.size() ? &gLog[i] : nullptr; }
