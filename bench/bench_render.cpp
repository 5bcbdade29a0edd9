// Skinning and mesh drawing against plain anchors, side by side in one run.
//
// BM_SkinRounds: Skin4_Xform of 3,000 vertices with normals (a third each on
// one, two and four bones of 32), through the locked cache and big-endian
// records, against a plain loop doing the same maths over host-order arrays.
// BM_MeshRounds: Mesh3d_Render of a lit, textured grid of 4,096 triangles in
// two groups, against calling the same display list with the vertex format
// and one texture stage set once. Each runs 11 rounds, alternating which side
// goes first, and reports the minimum and median of the per-round ratios
// (below 1 ours is faster).
// BM_RenderMgrRounds: 1,000 callback requests a frame queued into four bins
// (two of them sorting) and drawn by RenderMgr_Render, against a plain array
// of the same requests, stable-sorted where the bin sorts and called in order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/BenchRounds.h"
#include "core/BigEndian.h"
#include "core/Mem.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/GLLighting.h"
#include "render/GLMaterial.h"
#include "render/GLTexture.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dData.h"
#include "render/RenderMgr.h"
#include "render/Skin4.h"
#include "render/wiigl.h"
#include "sdk/gx/GX.h"
#include "tools/kit/MeshBake.h"

namespace {

// Compares three rendering paths of the engine with hand-written equivalents. A benchmark first
// calls Init, which brings up memory, GX and the GL context, then builds a fixture that prepares
// the same work for both sides. The fixture's Ours and Anchor go as lambdas to Rounds, which times
// them in pairs through TimeMs and publishes the counters. The order matters: the fixtures
// allocate and make GL or render-manager calls in their constructors, so Init has to come first.
// The two sides share the global GX state and the call counter, so neither may rely on what the
// other left behind.
const int kRounds = BenchRounds(11);
constexpr int kBones = 32;
constexpr int kPerGroup = 1000;

// Wall-clock time on a steady clock, so changes to the system time can't distort a result; time
// the thread spends descheduled is counted too.
template <typename F>
f64 TimeMs(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Ours over the anchor, alternating which goes first.
template <typename A, typename B>
void Rounds(benchmark::State& state, A&& ours, B&& anchor) {
  std::vector<f64> ratios, oursMs, anchorMs;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      f64 a, b;
      // Odd rounds run the anchor first, so warm caches or a drifting clock speed don't favour one
      // side throughout. Whichever goes first, a stays ours and b the anchor.
      if (round % 2) {
        b = TimeMs(anchor);
        a = TimeMs(ours);
      } else {
        a = TimeMs(ours);
        b = TimeMs(anchor);
      }
      // The ratio is taken within a round, where both sides ran back to back. Its median is
      // therefore not the same number as ours_median_ms over anchor_median_ms.
      oursMs.push_back(a), anchorMs.push_back(b), ratios.push_back(a / b);
    }
  }
  state.counters["ours_median_ms"] = Median(oursMs);
  state.counters["anchor_median_ms"] = Median(anchorMs);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = Median(ratios);
}

// Needs static lifetime, because Init leaves its address in __gl.
const GXRenderModeObj kMode = {
    VI_TVMODE_NTSC_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0, {}, {0, 0, 21, 22, 21, 0, 0},
};

// Three benchmarks call this in one process, so the flag makes later calls return at once and
// keeps the earlier set-up.
void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  // Static because GX goes on using the buffer as its FIFO after Init returns.
  static std::vector<u8> fifo(256 * 1024);
  Mem_Init();
  GX_SetNoPixels(FALSE);
  GXInit(fifo.data(), u32(fifo.size()));
  std::memset(static_cast<void*>(&__gl), 0, sizeof __gl);
  // Has to follow the memset, which would wipe the pointer, and precede the context's creation.
  __gl.renderMode = &kMode;
  wiigl_CreateContext();
  OpenGL_Reset();
  Brashwing_SetUpLockedCache();
}

// ---- Skinning ----------------------------------------------------------------------------

struct HostVertex {
  // The first count entries of w and bone are used; the rest stay zero.
  f32 p[3], n[3], w[4];
  u32 bone[4];
  int count;
};

// A turn about the y axis plus a move, laid out for row vectors with the translation in elements
// 12 to 14. Bone 2 at phase 0.3 turns by 0.5 radians and moves by (2, 1, 0).
Mtx_t Pose(int i, f32 phase) {
  const f32 c = std::cos(phase + 0.1f * f32(i)), s = std::sin(phase + 0.1f * f32(i));
  return Mtx_t{{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, f32(i), 1, 0, 1}};
}

// Stores a float in big-endian order whatever the host's, so 1.0f becomes the bytes 3F 80 00 00.
// Copying bytes also avoids any alignment demand on the target.
void PutF(u8* at, f32 v) {
  be_f32 b;
  b = v;
  std::memcpy(at, &b, 4);
}

// Builds the same 3,000 vertices twice, as a packed big-endian image for Skin4 and as HostVertex
// entries for the anchor, so both sides skin equal input with the same matrices.
struct SkinFixture {
  std::vector<Mtx_t> binds, bones;
  std::vector<HostVertex> host;
  Skin4Rom_Wii* rom = nullptr;
  Skin4* skin = nullptr;
  std::vector<be_V_t> pos = std::vector<be_V_t>(3 * kPerGroup), nrm = std::vector<be_V_t>(3 * kPerGroup);
  std::vector<f32> hostOut = std::vector<f32>(6 * 3 * kPerGroup);

  SkinFixture() {
    for (int i = 0; i < kBones; ++i) binds.push_back(Pose(i, 0.3f)), bones.push_back(Pose(i, 1.1f));
    const int weights[3] = {1, 2, 4};
    const u32 sizes[3] = {28, 36, 44};
    std::vector<u8> b(SKIN4ROM_HEADER_SIZE, 0);
    // Indices 0, 5, 10 and 15 are the diagonal, which makes this 4 by 4 matrix the identity.
    for (int i = 0; i < 16; ++i) PutF(&b[4 * size_t(i)], i % 5 == 0 ? 1.0f : 0.0f);
    b[69] = 1;  // normals
    for (int g = 0; g < 3; ++g) {
      // The slot is the bone count less one, so the four-bone group goes to slot 3 and slot 2
      // keeps its zeros.
      const int slot = g == 2 ? 3 : g;
      const u32 perChunk = SKIN4ROM_CHUNK / sizes[g];
      // Rounds the chunk count up; last is what remains for the final chunk, from 1 to perChunk,
      // so last - 1 below can't wrap.
      const u32 chunks = (kPerGroup + perChunk - 1) / perChunk, last = kPerGroup - (chunks - 1) * perChunk;
      // The final chunk is padded to whole 32-byte blocks: ten records of 28 bytes are 280 bytes,
      // hence 9 blocks. The header byte keeps this modulo 128, so 128 blocks are written as 0.
      const u32 blocks = (last * sizes[g] + 31) / 32;
      b[80 + slot] = u8(chunks), b[84 + slot] = u8(blocks % 128), b[88 + slot] = u8(perChunk - 1);
      b[92 + slot] = u8(last - 1);
      const size_t start = b.size();
      b.resize(start + (chunks - 1) * SKIN4ROM_CHUNK + blocks * 32, 0);
      for (int i = 0; i < kPerGroup; ++i) {
        HostVertex v{{f32(i % 13), f32(i % 7), f32(i % 3)}, {0, 1, 0}, {}, {}, weights[g]};
        for (int k = 0; k < v.count; ++k) v.bone[k] = u32((i + 5 * k) % kBones), v.w[k] = 1.0f / f32(v.count);
        // Records don't straddle chunks: the index picks the chunk, then the place within it, and
        // leftover bytes at a chunk's end stay zero. The pointer is taken after the resize, which
        // may move the storage.
        u8* at = &b[start + (u32(i) / perChunk) * SKIN4ROM_CHUNK + (u32(i) % perChunk) * sizes[g]];
        for (int k = 0; k < 3; ++k) PutF(at + 4 * k, v.p[k]), PutF(at + 12 + 4 * k, v.n[k]);
        if (v.count == 1) {
          // The bone index fills the last four bytes of the 28-byte record as a big-endian word,
          // so its low byte is at 27.
          at[27] = u8(v.bone[0]);
        } else {
          // Weights follow the position and normal from byte 24. Two bones then take 16-bit
          // indices with low bytes at 33 and 35; four bones take single bytes from 40 to 43.
          for (int k = 0; k < v.count; ++k) PutF(at + 24 + 4 * k, v.w[k]);
          for (int k = 0; k < v.count; ++k) {
            if (v.count == 2)
              at[24 + 8 + 2 * k + 1] = u8(v.bone[k]);
            else
              at[24 + 16 + k] = u8(v.bone[k]);
          }
        }
        host.push_back(v);
      }
    }
    rom = static_cast<Skin4Rom_Wii*>(_Mem_AllocAlign(u32(b.size()), 5));
    std::memcpy(rom, b.data(), b.size());
    // Runs on the allocated copy, since the vector's storage ends with the constructor, and before
    // Skin4_New takes the image.
    Skin4Rom_FixPtrs(rom);
    skin = Skin4_New(rom, binds.data());
  }

  void Ours() {
    Skin4_Xform(skin, kBones, bones.data(), pos.data(), nrm.data());
    benchmark::DoNotOptimize(pos.data());
  }

  // The same maths over host-order arrays: concatenate, then blend.
  void Anchor() {
    f32 m[kBones][16];
    for (int i = 0; i < kBones; ++i) {
      f32 t[16];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
          f32 a = 0;
          // With row vectors, bind times bone applies the bind matrix first.
          for (int k = 0; k < 4; ++k) a += binds[size_t(i)].m[4 * r + k] * bones[size_t(i)].m[4 * k + c];
          t[4 * r + c] = a;
        }
      std::memcpy(m[i], t, sizeof t);
    }
    f32* out = hostOut.data();
    for (const HostVertex& v : host) {
      f32 p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
      for (int k = 0; k < v.count; ++k) {
        const f32* a = m[v.bone[k]];
        for (int c = 0; c < 3; ++c) {
          p[c] += v.w[k] * (v.p[0] * a[c] + v.p[1] * a[4 + c] + v.p[2] * a[8 + c] + a[12 + c]);
          n[c] += v.w[k] * (v.n[0] * a[c] + v.n[1] * a[4 + c] + v.n[2] * a[8 + c]);
        }
      }
      const f32 len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // Output interleaves position and normal by component: x, nx, y, ny, z, nz. A blended normal
      // of zero length is stored as it is, avoiding a division by zero.
      for (int c = 0; c < 3; ++c) *out++ = p[c], *out++ = len > 0 ? n[c] / len : n[c];
    }
    benchmark::DoNotOptimize(hostOut.data());
  }
};

void BM_SkinRounds(benchmark::State& state) {
  Init();
  SkinFixture f;
  Rounds(
      state, [&] { f.Ours(); }, [&] { f.Anchor(); });
}
BENCHMARK(BM_SkinRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Mesh drawing ------------------------------------------------------------------------

constexpr int kGridW = 64, kGridH = 32;  // quads: 4,096 triangles

struct MeshFixture {
  alignas(32) u8 texels[32];
  Mesh3dData_Wii* data = nullptr;
  Mesh3d_Wii* mesh = nullptr;

  MeshFixture() {
    // Sixteen IA8 texels of two bytes, alpha then intensity; the brightest is 100 + 150 = 250, so
    // the byte doesn't overflow.
    for (int i = 0; i < 16; ++i) texels[2 * i] = 255, texels[2 * i + 1] = u8(100 + 10 * i);
    glBindTexture(0, 0x200);
    glTexImage2D(0, 0, 0, 4, 4, 0, GX_TF_IA8, 0, texels);
    MeshBakeDesc d;
    for (int y = 0; y <= kGridH; ++y)
      for (int x = 0; x <= kGridW; ++x) {
        // The 65 by 33 points span x from 40 to 616 and y from 40 to 424, inside the 640 by 480
        // projection set below.
        d.positions.push_back(V_t{40 + 9.0f * f32(x), 40 + 12.0f * f32(y), 0});
        d.normals.push_back(V_t{0, 0, 1});
        d.texCoords.push_back({f32(x) / 4, f32(y) / 4});
      }
    d.groups.resize(2);
    for (MeshBakeGroup& g : d.groups) g.flags = 0x22, g.textures = {0x200};
    for (int y = 0; y < kGridH; ++y)
      for (int x = 0; x < kGridW; ++x) {
        // Corners of a quad by row-major index: the first has a = 0, b = 1, c = 65, e = 66, and
        // both its triangles share the diagonal a to e. The largest index is 2,144, well within
        // u16.
        const u16 a = u16(y * (kGridW + 1) + x), b = u16(a + 1), c = u16(a + kGridW + 1), e = u16(c + 1);
        auto corner = [](u16 i) { return MeshBakeCorner{i, i, i}; };
        MeshBakeGroup& g = d.groups[y < kGridH / 2 ? 0 : 1];
        g.triangles.push_back({corner(a), corner(b), corner(e)});
        g.triangles.push_back({corner(a), corner(e), corner(c)});
      }
    const std::vector<u8> g = MeshBake_Geometry(d);
    data = static_cast<Mesh3dData_Wii*>(_Mem_AllocAlign(u32(g.size()), 5));
    std::memcpy(data, g.data(), g.size());
    Mesh3dData_Resolve(data);
    // The name must match the texture bound above, which Anchor also looks up.
    Mesh3dData_SetTexID(data, 0x200, -1);
    const std::vector<u8> m = MeshBake_Instance(0, {}, {});
    mesh = static_cast<Mesh3d_Wii*>(_Mem_AllocAlign(u32(m.size()), 5));
    std::memcpy(mesh, m.data(), m.size());
    Mesh3d_SetPtrs(mesh);
    mesh->geometry.setPtr(data);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 640, 0, 480, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const f32 pos[4] = {320, 240, 300, 1}, white[4] = {1, 1, 1, 1};
    glLightfv(0, 3, pos);
    glLightfv(0, 1, white);
    wiiglEnableLight(0);
  }

  void Ours() {
    for (int i = 0; i < 4; ++i) Mesh3d_Render(mesh);
  }

  // The display list alone, over the same arrays, one texture stage.
  void Anchor() {
    // Arrays, format and TEV stage are set again on every call, because Ours runs in between and
    // draws through the same GX state. The strides are three floats for positions and normals, two
    // for texture coordinates.
    GXSetArray(GX_VA_POS, data->positions.get(), 12);
    GXSetArray(GX_VA_NRM, data->normals.get(), 12);
    GXSetArray(GX_VA_TEX0, data->texCoords.get(), 8);
    SetupGeometryFormat(6);
    _glTextureManager_Find(0x200)->Flush();
    GXSetNumTevStages(1);
    GXSetNumChans(1);
    GXSetNumTexGens(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    for (int i = 0; i < 4; ++i) GXCallDisplayList(data->displayList.get(), data->displayListSize.get());
  }
};

void BM_MeshRounds(benchmark::State& state) {
  Init();
  MeshFixture f;
  Rounds(
      state, [&] { f.Ours(); }, [&] { f.Anchor(); });
}
BENCHMARK(BM_MeshRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The render manager --------------------------------------------------------------------

u32 gCalls;
// The visible side effect keeps the calls from being optimised away on either side.
void Count(void*) { ++gCalls; }

struct Request {
  RenderCB fn;
  void* arg;
  f32 distance;
};

struct BinsFixture {
  // Bins and how many requests each takes: all 1,000 fit.
  const int bins[4] = {2, 3, 5, 9};
  const int counts[4] = {290, 300, 375, 35};
  // Ours passes the addresses of these elements to the queue, so the vector mustn't grow between
  // queueing and rendering.
  std::vector<V_t> positions;

  BinsFixture() {
    RenderMgr_New();
    for (int i = 0; i < 1000; ++i) positions.push_back(V_t{f32((i * 37) % 101), f32(i % 7), f32((i * 13) % 53)});
  }

  void Ours() {
    int at = 0;
    for (int b = 0; b < 4; ++b)
      for (int i = 0; i < counts[b]; ++i, ++at)
        RenderObj_AddCB(u32(bins[b]), 0, Count, nullptr, &positions[size_t(at)]);
    RenderMgr_Render();
    benchmark::DoNotOptimize(gCalls);
  }

  void Anchor() {
    static Request requests[1000];
    int at = 0;
    for (int b = 0; b < 4; ++b) {
      const int first = at;
      for (int i = 0; i < counts[b]; ++i, ++at) {
        const V_t& p = positions[size_t(at)];
        requests[at] = Request{Count, nullptr, p.x * p.x + p.y * p.y + p.z * p.z};
      }
      // Bins 2 and 9 are drawn farthest first. Squared distance from the origin gives the same
      // order as distance without a root, and the stable sort leaves ties in queueing order.
      if (bins[b] == 2 || bins[b] == 9)
        std::stable_sort(requests + first, requests + at,
                         [](const Request& x, const Request& y) { return x.distance > y.distance; });
    }
    for (int i = 0; i < at; ++i) requests[i].fn(requests[i].arg);
    benchmark::DoNotOptimize(gCalls);
  }
};

void BM_RenderMgrRounds(benchmark::State& state) {
  Init();
  BinsFixture f;
  Rounds(
      state,
      [&] {
        // Twenty frames make 20,000 callbacks a timing, long enough to measure steadily.
        for (int frame = 0; frame < 20; ++frame) f.Ours();
      },
      [&] {
        for (int frame = 0; frame < 20; ++frame) f.Anchor();
      });
}
BENCHMARK(BM_RenderMgrRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
