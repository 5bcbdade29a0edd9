// Fill rate of the graphics library's software rasteriser against Mesa's
// software renderer (OSMesa's llvmpipe) on the same triangles: flat, Gouraud,
// and the set-ups the game's materials use: one textured stage (a bilinear
// RGBA8 texture times the colour) or two (plus a nearest I8 one), with and
// without alpha blending, one with a depth test; and Gouraud, one textured
// stage and that with the depth test again under a perspective projection,
// each vertex at its own w (the "/p" rows); four sizes, 640 by 480. After
// the benchmarks a side-by-side table gives the ratio of our time to Mesa's over
// alternating rounds (below 1 we are faster), one thread a side, timed by the
// thread's CPU time. With BENCH_GX_THREADS=N it prints only the threaded table:
// N workers against llvmpipe with N threads, timed by the wall clock.
// BENCH_GX_ROWS=gouraud,tex1+z keeps the side-by-side table to those rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"

#ifdef BRASH_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

struct Tri {
  f32 x[3], y[3], z[3];
  f32 w[3];  // 1 but under a perspective projection
  u8 c[3][4];
  f32 s[3], t[3];
};

struct Shading {
  const char* name;
  bool gouraud;
  int stages;  // textured stages: 0, 1 or 2
  bool blend;  // alpha blending, the colours' alpha from 64 to 255
  bool z;      // a LEQUAL depth test with update, depths at random
  // A perspective projection, each vertex at a w from 1 to 4 (its depth
  // then follows from w).
  bool persp;
};
const Shading kShadings[] = {
    {"flat", false, 0, false, false, false},     {"gouraud", true, 0, false, false, false},
    {"tex1", true, 1, false, false, false},      {"tex1+blend", true, 1, true, false, false},
    {"tex1+z", true, 1, false, true, false},     {"tex2", true, 2, false, false, false},
    {"tex2+blend", true, 2, true, false, false}, {"gouraud/p", true, 0, false, false, true},
    {"tex1/p", true, 1, false, false, true},     {"tex1+z/p", true, 1, false, true, true},
};
constexpr int kShadingCount = static_cast<int>(std::size(kShadings));

constexpr int kLegs[] = {8, 32, 128, 400};
constexpr double kPixelsPerBatch = 4.0e6;

// Right triangles of a given leg, placed inside the screen, both windings.
std::vector<Tri> MakeTris(int leg, int shading) {
  const Shading& sh = kShadings[shading];
  const bool gouraud = sh.gouraud;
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
      if (sh.blend) t.c[v][3] = static_cast<u8>(64 + next(192));
      t.z[v] = sh.z ? -static_cast<f32>(1 + next(998)) / 1000.0f : -0.5f;
      t.w[v] = sh.persp ? 1.0f + static_cast<f32>(next(3001)) / 1000.0f : 1.0f;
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
void GXSetUpTextured(int stages) {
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
  GXSetNumTevStages(static_cast<u8>(stages));
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
  GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

void GXSetUp(int shading) {
  const Shading& sh = kShadings[shading];
  GXInit(gFifo.data(), static_cast<u32>(gFifo.size()));
  if (sh.persp) {
    // Clip w is the eye's -z, and the window depth 1 - 1 / w.
    Mtx44 m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, -1}, {0, 0, -1, 0}};
    GXSetProjection(m, GX_PERSPECTIVE);
  } else {
    Mtx44 m = {{2.0f / 640, 0, 0, -1}, {0, 2.0f / 480, 0, -1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    GXSetProjection(m, GX_ORTHOGRAPHIC);
  }
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(sh.z ? GX_TRUE : GX_FALSE, GX_LEQUAL, sh.z ? GX_TRUE : GX_FALSE);
  if (sh.blend) GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  if (sh.stages > 0) GXSetUpTextured(sh.stages);
}

void GXDrawTris(const std::vector<Tri>& tris, int shading) {
  const bool textured = kShadings[shading].stages > 0, persp = kShadings[shading].persp;
  const size_t perBegin = 65535 / 3;
  for (size_t at = 0; at < tris.size(); at += perBegin) {
    size_t n = std::min(perBegin, tris.size() - at);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, static_cast<u16>(n * 3));
    for (size_t i = at; i < at + n; ++i) {
      for (int v = 0; v < 3; ++v) {
        const Tri& t = tris[i];
        if (persp) {
          const f32 w = t.w[v];
          GXPosition3f32((2.0f * t.x[v] / 640 - 1) * w, (2.0f * t.y[v] / 480 - 1) * w, -w);
        } else {
          GXPosition3f32(t.x[v], t.y[v], t.z[v]);
        }
        GXColor4u8(tris[i].c[v][0], tris[i].c[v][1], tris[i].c[v][2], tris[i].c[v][3]);
        if (textured) GXTexCoord2f32(tris[i].s[v], tris[i].t[v]);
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

  bool SetUp(int threads) {
    if (ctx) return true;
    // 0: rasterise in the calling thread.
    setenv("LP_NUM_THREADS", threads > 1 ? std::to_string(threads).c_str() : "0", 1);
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

  void Texturing(int stages) {
    for (int u = 0; u < 2; ++u) {
      glActiveTexture(GL_TEXTURE0 + u);
      glClientActiveTexture(GL_TEXTURE0 + u);
      if (u < stages) {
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
    const Shading& sh = kShadings[shading];
    for (const Tri& t : tris) {
      for (int v = 0; v < 3; ++v) {
        // Mesa's depth grows the other way: -1 - 2z gives the same order. Our
        // perspective rows' window depth is 1 - 1 / w, which 2 / w - 1 orders
        // the same; every coordinate is taken times w.
        const f32 w = t.w[v], z = sh.persp ? 2.0f / w - 1.0f : -1.0f - 2.0f * t.z[v];
        pos.push_back(t.x[v] * w), pos.push_back(t.y[v] * w), pos.push_back(z * w), pos.push_back(w);
        tex.push_back(t.s[v]), tex.push_back(t.t[v]);
        clr.insert(clr.end(), t.c[v], t.c[v] + 4);
      }
    }
    Texturing(sh.stages);
    if (sh.z) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LEQUAL);
      glDepthMask(GL_TRUE);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    if (sh.blend) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
  }

  void Draw() {
    glVertexPointer(4, GL_FLOAT, 0, pos.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, clr.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(pos.size() / 4));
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
  if (!gMesa.SetUp(1)) {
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
  for (int g = 0; g < kShadingCount; ++g) {
    for (int leg : kLegs) b->Args({leg, g});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_GX)->Apply(Args);
#ifdef BRASH_HAVE_OSMESA
BENCHMARK(BM_Mesa)->Apply(Args);
#endif

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename F>
double Seconds(bool wall, F f) {
  double t0 = wall ? WallSeconds() : ThreadSeconds();
  f();
  return (wall ? WallSeconds() : ThreadSeconds()) - t0;
}

void PrintLoad() {
  double load[3] = {};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// Whether the side-by-side table takes a shading: all of them, or those
// BENCH_GX_ROWS names (a comma-separated list).
bool Chosen(const char* name) {
  const char* rows = std::getenv("BENCH_GX_ROWS");
  if (!rows || !*rows) return true;
  const std::string list = std::string(",") + rows + ",";
  return list.find(std::string(",") + name + ",") != std::string::npos;
}

// Rounds alternate which side goes first, so drift in the machine's load
// falls on both. With threads each side's wall time is taken (its workers
// are other threads); with one, the calling thread's CPU time.
void SideBySide(int threads) {
#ifdef BRASH_HAVE_OSMESA
  if (!gMesa.SetUp(threads)) return;
  const int kRounds = BenchRounds(7);
  const bool wall = threads > 1;
  GX_SetRenderThreads(static_cast<u32>(threads));
  std::printf(
      "\nSide by side, %d thread%s a side, %d alternating rounds of ~%.0f Mpixels, %s time; ratio = our time / "
      "Mesa's\n",
      threads, threads > 1 ? "s" : "", kRounds, kPixelsPerBatch / 1e6, wall ? "wall" : "thread CPU");
  PrintLoad();
  std::printf("%-10s %5s %10s %12s %12s %10s %10s\n", "shading", "leg", "triangles", "ours Mpix/s", "Mesa Mpix/s",
              "ratio min", "ratio med");
  for (int g = 0; g < kShadingCount; ++g) {
    if (!Chosen(kShadings[g].name)) continue;
    for (int leg : kLegs) {
      if (threads > 1 && (leg < 32 || g == 0)) continue;
      auto tris = MakeTris(leg, g);
      gMesa.Load(tris, g);
      GXSetUp(g);
      GXDrawTris(tris, g);  // warm both
      gMesa.Draw();
      std::vector<double> ratio, ours, theirs;
      for (int r = 0; r < kRounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
          a = Seconds(wall, [&] { GXDrawTris(tris, g); });
          b = Seconds(wall, [&] { gMesa.Draw(); });
        } else {
          b = Seconds(wall, [&] { gMesa.Draw(); });
          a = Seconds(wall, [&] { GXDrawTris(tris, g); });
        }
        ratio.push_back(a / b), ours.push_back(a), theirs.push_back(b);
      }
      double px = Pixels(leg, tris.size()) / 1e6;
      std::printf("%-10s %5d %10zu %12.1f %12.1f %10.2f %10.2f\n", kShadings[g].name, leg, tris.size(),
                  px / Median(ours), px / Median(theirs), *std::min_element(ratio.begin(), ratio.end()), Median(ratio));
    }
  }
  PrintLoad();
  GX_SetRenderThreads(1);
#else
  (void)threads;
  std::printf("\nOSMesa was not found at build time: our figures only\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // llvmpipe takes its thread count once, when its first context is made.
  if (const char* t = std::getenv("BENCH_GX_THREADS")) {
    SideBySide(std::max(1, std::atoi(t)));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SideBySide(1);
  return 0;
}
