// Display copies: the EFB to the game's XFB memory, and the exact RGB image of
// each XFB kept for presentation.
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "sdk/gx/GXFrontEnd.h"
#include "sdk/os/OS.h"
#include "sdk/vi/VI.h"

namespace {

// The game double-buffers; a few more copies targets keep their images too.
constexpr size_t kMaxXfbs = 4;

struct XfbImage {
  const void* xfb;
  u32 width, height;
  u64 age;
  std::vector<u8> rgb;
};

// Presentation reads images from the retrace, which may be another thread.
std::mutex gXfbLock;
std::vector<XfbImage> gXfbs;
u64 gCopies = 0;
std::vector<u8> gCopyRgb;
std::atomic<bool> gKeepImages{false};

u32 StepFromScale(f32 vscale) {
  if (!(vscale >= 1.0f)) return 256;  // the copy only scales up
  f32 step = 256.0f / vscale + 0.5f;
  return step < 1.0f ? 1u : static_cast<u32>(step);
}

u32 LinesFor(u32 height, u32 step) { return height == 0 ? 0 : ((height - 1) * 256) / step + 1; }

u8 Clamp8(s32 v) { return static_cast<u8>(std::clamp(v, 0, 255)); }

// Two pixels to Y U Y V.
void PackPair(const u8* a, const u8* b, u8* out) {
  auto y = [](const u8* p) { return Clamp8(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16); };
  s32 r = (a[0] + b[0]) / 2, g = (a[1] + b[1]) / 2, bl = (a[2] + b[2]) / 2;
  out[0] = y(a);
  out[1] = Clamp8(((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128);
  out[2] = y(b);
  out[3] = Clamp8(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
}

#ifdef __SSE2__
// PackPair of pixels 0-1 and 2-3, each pixel read as a 32-bit word (its
// bytes and the next pixel's first, so a fifth pixel must follow). Every
// value fits its lane unclamped: Y is 16..235, U and V 16..240.
void PackFour(const u8* p, u8* out) {
  // Two loads of bytes 0-7 and 5-12, the words shifted out of them: words
  // gathered through memory would wait on the stores that put them there.
  const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 5));
  const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(lo, _mm_srli_si128(lo, 3)),
                                       _mm_unpacklo_epi32(_mm_srli_si128(hi, 1), _mm_srli_si128(hi, 4)));
  const auto pairs = [](s16 lo, s16 hi) { return _mm_set1_epi32(s32(u32(u16(lo)) | u32(u16(hi)) << 16)); };
  const __m128i rb = _mm_and_si128(v, _mm_set1_epi32(0x00FF00FF));              // R, B in 16-bit lanes
  const __m128i g = _mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xFF));  // G, 0
  const __m128i k128 = _mm_set1_epi32(128);
  __m128i y = _mm_add_epi32(_mm_madd_epi16(rb, pairs(66, 25)), _mm_madd_epi16(g, pairs(129, 0)));
  y = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(y, k128), 8), _mm_set1_epi32(16));
  // Each pair's halved sums in lanes 0 and 2.
  constexpr int kOdd = _MM_SHUFFLE(3, 3, 1, 1);
  const __m128i rbMean = _mm_srli_epi16(_mm_add_epi16(rb, _mm_shuffle_epi32(rb, kOdd)), 1);
  const __m128i gMean = _mm_srli_epi32(_mm_add_epi32(g, _mm_shuffle_epi32(g, kOdd)), 1);
  const auto chroma = [&](s16 r, s16 gw, s16 b) {
    const __m128i c = _mm_add_epi32(_mm_madd_epi16(rbMean, pairs(r, b)), _mm_madd_epi16(gMean, pairs(gw, 0)));
    return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(c, k128), 8), k128);
  };
  const __m128i u = chroma(-38, -74, 112), vv = chroma(112, -94, -18);
  const __m128i words =
      _mm_or_si128(_mm_or_si128(y, _mm_slli_epi32(u, 8)),
                   _mm_or_si128(_mm_slli_epi32(_mm_shuffle_epi32(y, kOdd), 16), _mm_slli_epi32(vv, 24)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(words, _MM_SHUFFLE(3, 3, 2, 0)));
}
#endif

void KeepImage(const void* xfb, u32 width, u32 lines) {
  std::lock_guard<std::mutex> g(gXfbLock);
  auto it = std::find_if(gXfbs.begin(), gXfbs.end(), [&](const XfbImage& i) { return i.xfb == xfb; });
  if (it == gXfbs.end()) {
    if (gXfbs.size() < kMaxXfbs) {
      it = gXfbs.insert(gXfbs.end(), XfbImage{});
    } else {
      it = std::min_element(gXfbs.begin(), gXfbs.end(),
                            [](const XfbImage& a, const XfbImage& b) { return a.age < b.age; });
    }
  }
  it->xfb = xfb;
  it->width = width;
  it->height = lines;
  it->age = ++gCopies;
  // The copy's buffer becomes the image; the one it replaces (whose pointer
  // this copy ends) takes the next copy.
  it->rgb.swap(gCopyRgb);
}

void ForgetImage(const void* xfb) {
  std::lock_guard<std::mutex> g(gXfbLock);
  std::erase_if(gXfbs, [&](const XfbImage& i) { return i.xfb == xfb; });
}

}  // namespace

void GX_PackXfbLine(const u8* rgb, u32 width, u8* out) {
  u32 x = 0;
#ifdef __SSE2__
  for (; x + 4 < width; x += 4) PackFour(rgb + x * 3, out + x * 2);
#endif
  for (; x + 1 < width; x += 2) PackPair(rgb + x * 3, rgb + x * 3 + 3, out + x * 2);
  if (width % 2) {
    // Its pair's second half would be the next line's first pixel.
    u8 pair[4];
    PackPair(rgb + (width - 1) * 3, rgb + (width - 1) * 3, pair);
    std::memcpy(out + (width - 1) * 2, pair, 2);
  }
}

void GXSetCopyClear(GXColor clearColor, u32 clearZ) {
  GX_StateCall("GXSetCopyClear", {clearColor.r, clearColor.g, clearColor.b, clearColor.a, clearZ});
  GX_State().copyClearColor = clearColor;
  GX_State().copyClearZ = clearZ & 0xFFFFFF;
}

void GXSetDispCopySrc(u16 left, u16 top, u16 wd, u16 ht) {
  GX_StateCall("GXSetDispCopySrc", {left, top, wd, ht});
  u16* s = GX_State().dispSrc;
  s[0] = left, s[1] = top, s[2] = wd, s[3] = ht;
}

void GXSetDispCopyDst(u16 wd, u16 ht) {
  GX_StateCall("GXSetDispCopyDst", {wd, ht});
  GX_State().dispDstWidth = wd;
  GX_State().dispDstHeight = ht;
}

// The scale is kept as a step of 256ths of a source line per XFB line.
u32 GXSetDispCopyYScale(f32 vscale) {
  GX_StateCall("GXSetDispCopyYScale", {GX_FloatBits(vscale)});
  GXState& s = GX_State();
  s.yScaleStep = StepFromScale(vscale);
  return LinesFor(s.dispSrc[3], s.yScaleStep);
}

f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight) {
  if (efbHeight == 0 || xfbHeight <= efbHeight) return 1.0f;
  u32 step = (256u * efbHeight) / xfbHeight;
  while (step < 256 && LinesFor(efbHeight, step) > xfbHeight) ++step;
  while (step > 1 && LinesFor(efbHeight, step) < xfbHeight) --step;
  return 256.0f / static_cast<f32>(step);
}

void GXSetDispCopyGamma(GXGamma gamma) {
  GX_StateCall("GXSetDispCopyGamma", {gamma});
  GX_State().gamma = gamma <= GX_GM_2_2 ? gamma : GX_GM_1_0;
}

void GXCopyDisp(void* dest, GXBool clear) {
  GX_StateCall("GXCopyDisp", {clear});
  const GXState& s = GX_State();
  u32 width = s.dispSrc[2];
  u32 lines = LinesFor(s.dispSrc[3], s.yScaleStep);
  u32 stride = std::max<u32>(s.dispDstWidth, width) * 2;
  // Never write past the XFB the game allocated.
  if (static_cast<u64>(stride) * lines > GX_XFB_BYTES) {
    OSReport("GX: display copy of %u by %u does not fit an XFB\n", width, lines);
    lines = GX_XFB_BYTES / (stride ? stride : 1);
  }
  // A hook that reads only some frames is handed the kept image; the XFB's
  // bytes are written only where every frame is read.
  const bool whole = gKeepImages.load(std::memory_order_relaxed) || VI_ReadsEveryFrame();
  if (!whole && !VI_IsPresenting()) {
    // Nobody reads the image: converting it would be the frame's largest cost.
    GX_Backend().CopyDisp(s, nullptr, nullptr, 0, width, lines, clear != 0);
    ForgetImage(dest);
    return;
  }
  gCopyRgb.resize(static_cast<size_t>(width) * lines * 3);
  if (!GX_Backend().CopyDisp(s, gCopyRgb.data(), whole ? static_cast<u8*>(dest) : nullptr, stride, width, lines,
                             clear != 0)) {
    ForgetImage(dest);  // nothing was drawn into it
    return;
  }
  KeepImage(dest, width, lines);
}

void GX_KeepXfbImages(BOOL keep) { gKeepImages.store(keep != FALSE, std::memory_order_relaxed); }

void GX_ResetXfbImages() {
  std::lock_guard<std::mutex> g(gXfbLock);
  gXfbs.clear();
}

const u8* GX_GetXfbImage(const void* xfb, u32* width, u32* height) {
  std::lock_guard<std::mutex> g(gXfbLock);
  for (const XfbImage& i : gXfbs) {
    if (i.xfb == xfb && xfb) {
      if (width) *width = i.width;
      if (height) *height = i.height;
      return i.rgb.data();
    }
  }
  if (width) *width = 0;
  if (height) *height = 0;
  return nullptr;
}
