// Fill rate of the graphics library's software rasteriser against Mesa's
// software renderer (OSMesa, one thread) on the same triangles: flat, Gouraud
// and textured in two stages (a bilinear RGBA8 texture times the colour, plus
// a nearest I8 one), four sizes, 640 by 480, no depth test. After the benchmarks a
// side-by-side table gives the ratio of our time to Mesa's over alternating
// rounds (below 1 we are faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"

#ifdef BRASH_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

struct Tri {
  f32 x[3], y[3];
  u8 c[3][4];
  f32 s[3], t[3];
};

enum Shading { kFlat, kGouraud, kTextured };
const char* const kShadingNames[] = {"flat", "gouraud", "tex2"};

constexpr int kLegs[] = {8, 32, 128, 400};
constexpr double kPixelsPerBatch = 4.0e6;

// Right triangles of a given leg, placed inside the screen, both windings.
std::vector<Tri> MakeTris(int leg, int shading) {
  const bool gouraud = shading != kFlat;
  int count = std::max(1, static_cast<int>(kPixelsPerBatch / (leg * leg / 2.0)));
  std::vector<Tri> tris(count);
  u32 seed = 2024;
  auto next = [&](u32 range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  for (Tri& t : tris) {
    f32 x = static_cast<f32>(next(640 - leg)) + 0.25f, y = static_cast<f32>(next(480 - leg)) + 0.5f;
    bool flip = next(2);
    t.x[0] = x, t.y[0] = y;
    t.x[1] = x + leg, t.y[1] = flip ? y + leg : y;
    t.x[2] = flip ? x + leg : x, t.y[2] = flip ? y : y + leg;
    u8 base[4] = {static_cast<u8>(next(256)), static_cast<u8>(next(256)), static_cast<u8>(next(256)), 255};
    for (int v = 0; v < 3; ++v) {
      for (int k = 0; k < 4; ++k) t.c[v][k] = gouraud && k < 3 ? static_cast<u8>(next(256)) : base[k];
      // About one texel a pixel, from anywhere in the repeating texture.
      t.s[v] = (t.x[v] - x) / 64.0f + static_cast<f32>(next(64)) / 64.0f;
      t.t[v] = (t.y[v] - y) / 64.0f + static_cast<f32>(next(64)) / 64.0f;
    }
  }
  return tris;
}

double Pixels(int leg, size_t count) { return count * (leg * static_cast<double>(leg) / 2.0); }

// ---- Our rasteriser ----------------------------------------------------------

std::vector<u8> gFifo(64 * 1024);
std::vector<u8> gXfb(GX_XFB_BYTES);

// The two textures, 64 by 64: colour rings (RGBA8) and a check (I8).
constexpr int kTexSize = 64;
std::vector<u8> TexelsRgba() {
  std::vector<u8> rgba(kTexSize * kTexSize * 4);
  for (int i = 0; i < kTexSize * kTexSize; ++i) {
    int x = i % kTexSize, y = i / kTexSize;
    rgba[i * 4] = static_cast<u8>(x * 4), rgba[i * 4 + 1] = static_cast<u8>(y * 4);
    rgba[i * 4 + 2] = static_cast<u8>((x * y) & 255), rgba[i * 4 + 3] = 255;
  }
  return rgba;
}
std::vector<u8> TexelsI8() {
  std::vector<u8> i8(kTexSize * kTexSize);
  for (int i = 0; i < kTexSize * kTexSize; ++i) i8[i] = ((i % kTexSize) / 8 + (i / kTexSize) / 8) % 2 ? 60 : 0;
  return i8;
}

std::vector<u8> gTex0, gTex1;
GXTexObj gTexObj0, gTexObj1;

// Stage 0: bilinear RGBA8 times the colour; stage 1: plus the nearest I8.
void GXSetUpTextured() {
  if (gTex0.empty()) {
    std::vector<u8> rgba = TexelsRgba(), i8 = TexelsI8(), grey(kTexSize * kTexSize * 4);
    for (size_t i = 0; i < i8.size(); ++i) grey[i * 4] = grey[i * 4 + 1] = grey[i * 4 + 2] = grey[i * 4 + 3] = i8[i];
    gTex0.resize(GXGetTexBufferSize(kTexSize, kTexSize, GX_TF_RGBA8, GX_FALSE, 0));
    gTex1.resize(GXGetTexBufferSize(kTexSize, kTexSize, GX_TF_I8, GX_FALSE, 0));
    GXTex_Encode(GX_TF_RGBA8, rgba.data(), kTexSize, kTexSize, gTex0.data());
    GXTex_Encode(GX_TF_I8, grey.data(), kTexSize, kTexSize, gTex1.data());
  }
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXInitTexObj(&gTexObj0, gTex0.data(), kTexSize, kTexSize, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
  GXInitTexObjLOD(&gTexObj0, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
  GXInitTexObj(&gTexObj1, gTex1.data(), kTexSize, kTexSize, GX_TF_I8, GX_REPEAT, GX_REPEAT, GX_FALSE);
  GXInitTexObjLOD(&gTexObj1, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
  GXLoadTexObj(&gTexObj0, GX_TEXMAP0);
  GXLoadTexObj(&gTexObj1, GX_TEXMAP1);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  GXSetNumTevStages(2);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
  GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

void GXSetUp(int shading) {
  GXInit(gFifo.data(), static_cast<u32>(gFifo.size()));
  Mtx44 m = {{2.0f / 640, 0, 0, -1}, {0, 2.0f / 480, 0, -1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  GXSetProjection(m, GX_ORTHOGRAPHIC);
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  if (shading == kTextured) GXSetUpTextured();
}

void GXDrawTris(const std::vector<Tri>& tris, int shading) {
  const size_t perBegin = 65535 / 3;
  for (size_t at = 0; at < tris.size(); at += perBegin) {
    size_t n = std::min(perBegin, tris.size() - at);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, static_cast<u16>(n * 3));
    for (size_t i = at; i < at + n; ++i) {
      for (int v = 0; v < 3; ++v) {
        GXPosition3f32(tris[i].x[v], tris[i].y[v], -0.5f);
        GXColor4u8(tris[i].c[v][0], tris[i].c[v][1], tris[i].c[v][2], tris[i].c[v][3]);
        if (shading == kTextured) GXTexCoord2f32(tris[i].s[v], tris[i].t[v]);
      }
    }
    GXEnd();
  }
  GXPixModeSync();
}

// ---- Mesa ----------------------------------------------------------------------

#ifdef BRASH_HAVE_OSMESA
struct Mesa {
  OSMesaContext ctx = nullptr;
  std::vector<u8> buf = std::vector<u8>(640 * 480 * 4);
  std::vector<f32> pos, tex;
  std::vector<u8> clr;
  GLuint names[2] = {};

  bool SetUp() {
    if (ctx) return true;
    setenv("LP_NUM_THREADS", "0", 1);  // rasterise in the calling thread
    ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!ctx || !OSMesaMakeCurrent(ctx, buf.data(), GL_UNSIGNED_BYTE, 640, 480)) {
      std::printf("OSMesa: no context; Mesa's side is skipped\n");
      ctx = nullptr;
      return false;
    }
    std::printf("Mesa: %s, %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 640, 0, 480, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // The same two textures: unit 0 bilinear, modulated; unit 1 nearest, added.
    std::vector<u8> rgba = TexelsRgba(), i8 = TexelsI8();
    glGenTextures(2, names);
    for (int u = 0; u < 2; ++u) {
      glActiveTexture(GL_TEXTURE0 + u);
      glBindTexture(GL_TEXTURE_2D, names[u]);
      GLint filter = u == 0 ? GL_LINEAR : GL_NEAREST;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      if (u == 0) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexSize, kTexSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, kTexSize, kTexSize, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, i8.data());
      }
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, u == 0 ? GL_MODULATE : GL_ADD);
    }
    return true;
  }

  void Texturing(bool on) {
    for (int u = 0; u < 2; ++u) {
      glActiveTexture(GL_TEXTURE0 + u);
      glClientActiveTexture(GL_TEXTURE0 + u);
      if (on) {
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, tex.data());
      } else {
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      }
    }
  }

  void Load(const std::vector<Tri>& tris, int shading) {
    pos.clear();
    clr.clear();
    tex.clear();
    for (const Tri& t : tris) {
      for (int v = 0; v < 3; ++v) {
        pos.push_back(t.x[v]), pos.push_back(t.y[v]);
        tex.push_back(t.s[v]), tex.push_back(t.t[v]);
        clr.insert(clr.end(), t.c[v], t.c[v] + 4);
      }
    }
    Texturing(shading == kTextured);
  }

  void Draw() {
    glVertexPointer(2, GL_FLOAT, 0, pos.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, clr.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(pos.size() / 2));
    glFinish();
  }
};
Mesa gMesa;
#endif

void BM_GX(benchmark::State& state) {
  int leg = static_cast<int>(state.range(0));
  int shading = static_cast<int>(state.range(1));
  auto tris = MakeTris(leg, shading);
  GXSetUp(shading);
  for (auto _ : state) GXDrawTris(tris, shading);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Pixels(leg, tris.size())));
}

#ifdef BRASH_HAVE_OSMESA
void BM_Mesa(benchmark::State& state) {
  if (!gMesa.SetUp()) {
    state.SkipWithError("no OSMesa context");
    return;
  }
  int leg = static_cast<int>(state.range(0));
  int shading = static_cast<int>(state.range(1));
  auto tris = MakeTris(leg, shading);
  gMesa.Load(tris, shading);
  for (auto _ : state) gMesa.Draw();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Pixels(leg, tris.size())));
}
#endif

void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"leg", "shading"});
  for (int g = kFlat; g <= kTextured; ++g) {
    for (int leg : kLegs) b->Args({leg, g});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_GX)->Apply(Args);
#ifdef BRASH_HAVE_OSMESA
BENCHMARK(BM_Mesa)->Apply(Args);
#endif

// CPU time of this thread: both sides draw in it, and the machine is shared.
double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

template <typename F>
double Seconds(F f) {
  double t0 = ThreadSeconds();
  f();
  return ThreadSeconds() - t0;
}

// Rounds alternate which side goes first, so drift in the machine's load
// falls on both.
void SideBySide() {
#ifdef BRASH_HAVE_OSMESA
  if (!gMesa.SetUp()) return;
  constexpr int kRounds = 7;
  std::printf("\nSide by side, %d alternating rounds of ~%.0f Mpixels; ratio = our time / Mesa's\n", kRounds,
              kPixelsPerBatch / 1e6);
  std::printf("%-8s %5s %10s %12s %12s %10s %10s\n", "shading", "leg", "triangles", "ours Mpix/s", "Mesa Mpix/s",
              "ratio min", "ratio med");
  for (int g = kFlat; g <= kTextured; ++g) {
    for (int leg : kLegs) {
      auto tris = MakeTris(leg, g);
      gMesa.Load(tris, g);
      GXSetUp(g);
      GXDrawTris(tris, g);  // warm both
      gMesa.Draw();
      std::vector<double> ratio, ours, theirs;
      for (int r = 0; r < kRounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
          a = Seconds([&] { GXDrawTris(tris, g); });
          b = Seconds([&] { gMesa.Draw(); });
        } else {
          b = Seconds([&] { gMesa.Draw(); });
          a = Seconds([&] { GXDrawTris(tris, g); });
        }
        ratio.push_back(a / b), ours.push_back(a), theirs.push_back(b);
      }
      auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
      };
      double px = Pixels(leg, tris.size()) / 1e6;
      std::printf("%-8s %5d %10zu %12.1f %12.1f %10.2f %10.2f\n", kShadingNames[g], leg, tris.size(), px / median(ours),
                  px / median(theirs), *std::min_element(ratio.begin(), ratio.end()), median(ratio));
    }
  }
#else
  std::printf("\nOSMesa was not found at build time: our figures only\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SideBySide();
  return 0;
}
