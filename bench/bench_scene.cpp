// A mission-like frame at 640 by 480 through the GL layer and the software
// back end: a city cell of textured meshes (a ground of 16 by 16 quads and 24
// box buildings, bilinear RGB565, depth-tested), ten skinned characters
// walking (the animation tests' figure: 40 bones, 2,808 vertices, baked with
// the tools as the disc's are), two emitters of 150 additive particles each
// (textured billboards, depth test without writes) and overlay text in the
// console's font. Each frame updates the characters, then draws the city, the
// characters, the particles and the text, then copies the frame out with the
// clear, converting the image for display as the game's frames are.
//
// BM_SceneRounds: rounds of 60 frames on one thread and with 4 render
// threads, alternating which goes first. It reports, per side, the median
// milliseconds of a frame's update and render on the calling thread's CPU,
// all threads' CPU, and the frame's wall clock (min and median), which with
// workers also waits for their pixels; the ratio of the two sides' wall
// clocks round by round; and each stage's share of the frame's wall clock
// (one thread does every stage's work in it; with workers the pixels land
// where the calling thread waits for them, at the copy).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchRounds.h"
#include "render/ROMFont.h"
#include "sdk/gx/GXTexFormat.h"
#include "tests/fixtures/FigureRig.h"

namespace {

constexpr int kCharacters = 10, kFrames = 60;
const int kRounds = BenchRounds(5);
constexpr float kDt = 1.0f / 60;
constexpr int kTexSize = 64;

double ProcessSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Move(const char* name) {
  for (int i = 0; i < ANIMTABLE_MOVES; ++i)
    if (std::strcmp(AnimTable::mazMoves[i], name) == 0) return i;
  return -1;
}

// The stages of a frame, in order.
enum Stage { kUpdate, kCity, kCharactersDrawn, kParticles, kText, kCopy, kStages };
const char* const kStageNames[kStages] = {"update", "city", "characters", "particles", "text", "copy out"};

class Scene : public FigureRig {
 public:
  void TestBody() override {}

  bool Up() {
    SetUp();
    Start();
    for (int i = 0; i < kCharacters; ++i) {
      Character* c = MakeLoaded("figure", 0, "figuremoves");
      if (!c || !c->GetMesh(0)) return false;
      c->PlayAnim(Move("walkfwd"), 0, 0, nullptr, nullptr, nullptr, nullptr);
      chars_.push_back(c);
      // Two rows of five across the street, turned this way and that.
      bodies_.push_back(Body(f32(i * 37 % 360), V_t{f32(i % 5) * 1.6f - 3.2f, -1.0f, -5.0f - f32(i / 5) * 3.0f}));
    }
    {
      OutputCapture quiet;
      InitROMFont();
    }
    cityTexels_ = Texels(GX_TF_RGB565, [](int x, int y) {
      const u8 brick = ((x / 8 + (y / 4) % 2 * 4) % 8 == 0 || y % 4 == 0) ? 90 : 170;
      return std::array<u8, 4>{brick, u8(brick * 3 / 5), u8(brick / 2), 255};
    });
    sparkTexels_ = Texels(GX_TF_RGBA8, [](int x, int y) {
      const f32 dx = f32(x) - 31.5f, dy = f32(y) - 31.5f;
      const u8 v = u8(std::max(0.0f, 255.0f - std::sqrt(dx * dx + dy * dy) * 8.0f));
      return std::array<u8, 4>{v, u8(v * 3 / 4), u8(v / 3), v};
    });
    glGenTextures(1, &cityTex_);
    glGenTextures(1, &sparkTex_);
    Upload(cityTex_, GX_TF_RGB565, cityTexels_);
    Upload(sparkTex_, GX_TF_RGBA8, sparkTexels_);
    // The display copy converts the image, as the game's frames are.
    GX_KeepXfbImages(TRUE);
    return true;
  }

  void Down() {
    FreeROMFont();
    TearDown();
  }

  // One frame; adds each stage's thread CPU and wall seconds, and all
  // threads' CPU seconds.
  void Frame(int frame, double cpu[kStages], double wall[kStages], double* all) {
    const double a0 = ProcessSeconds();
    double c0 = ThreadSeconds(), w0 = WallSeconds();
    const auto mark = [&](Stage s) {
      const double c1 = ThreadSeconds(), w1 = WallSeconds();
      cpu[s] += c1 - c0, wall[s] += w1 - w0;
      c0 = c1, w0 = w1;
    };
    for (int i = 0; i < kCharacters; ++i) chars_[i]->Update(&bodies_[i], kDt, 0, 0);
    mark(kUpdate);
    Camera();
    DrawCity();
    mark(kCity);
    for (int i = 0; i < kCharacters; ++i) chars_[i]->Render(&bodies_[i], 0);
    mark(kCharactersDrawn);
    DrawParticles(frame);
    mark(kParticles);
    {
      OutputCapture quiet;  // the font reports each line it draws
      DrawText(frame);
    }
    mark(kText);
    GXCopyDisp(xfb_.data(), GX_TRUE);
    GXPixModeSync();
    mark(kCopy);
    *all += ProcessSeconds() - a0;
  }

 private:
  template <typename F>
  static std::vector<u8> Texels(u32 format, F colour) {
    std::vector<u8> rgba(kTexSize * kTexSize * 4);
    for (int y = 0; y < kTexSize; ++y) {
      for (int x = 0; x < kTexSize; ++x) {
        const auto c = colour(x, y);
        std::copy(c.begin(), c.end(), rgba.begin() + (y * kTexSize + x) * 4);
      }
    }
    std::vector<u8> out(GXTex_LevelBytes(format, kTexSize, kTexSize));
    GXTex_Encode(format, rgba.data(), kTexSize, kTexSize, out.data());
    return out;
  }

  static void Upload(u32 name, u32 format, const std::vector<u8>& texels) {
    glBindTexture(0, name);
    glTexImage2D(0, 0, format, kTexSize, kTexSize, 0, format, 0, texels.data());
    glTexParameteri(0, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
    glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
    glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_REPEAT);
    glTexParameteri(0, GL_TEXTURE_WRAP_T, GX_REPEAT);
  }

  static void Quad(const V_t p[4], f32 s0, f32 t0, f32 s1, f32 t1) {
    glTexCoord2f(s0, t0), glVertex3f(p[0].x, p[0].y, p[0].z);
    glTexCoord2f(s1, t0), glVertex3f(p[1].x, p[1].y, p[1].z);
    glTexCoord2f(s1, t1), glVertex3f(p[2].x, p[2].y, p[2].z);
    glTexCoord2f(s0, t1), glVertex3f(p[3].x, p[3].y, p[3].z);
  }

  // The street and its buildings, each face a texture repeat a metre.
  void DrawCity() {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(0, cityTex_);
    glDisable(GL_BLEND);
    glDepthMask(1);
    glColor4ub(255, 255, 255, 255);
    glBegin(GL_QUADS);
    for (int z = 0; z < 16; ++z) {
      for (int x = 0; x < 16; ++x) {
        const f32 x0 = f32(x) * 2 - 16, z0 = -f32(z) * 2 - 1;
        const V_t p[4] = {{x0, -1, z0}, {x0 + 2, -1, z0}, {x0 + 2, -1, z0 - 2}, {x0, -1, z0 - 2}};
        Quad(p, 0, 0, 2, 2);
      }
    }
    for (int b = 0; b < 24; ++b) {
      const f32 side = b % 2 ? 1 : -1, x0 = side * (6.0f + f32(b % 3)), z0 = -4.0f - f32(b / 2) * 2.5f;
      const f32 w = 2, d = 2, h = 3 + f32(b * 7 % 5);
      const V_t c[8] = {{x0, -1, z0},    {x0 + w, -1, z0},    {x0 + w, -1, z0 - d},    {x0, -1, z0 - d},
                        {x0, h - 1, z0}, {x0 + w, h - 1, z0}, {x0 + w, h - 1, z0 - d}, {x0, h - 1, z0 - d}};
      const int faces[5][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}};
      for (const auto& f : faces) {
        const V_t p[4] = {c[f[0]], c[f[1]], c[f[2]], c[f[3]]};
        Quad(p, 0, 0, 2, h);
      }
    }
    glEnd();
  }

  // Two fountains of sparks, billboards added to what is behind them.
  void DrawParticles(int frame) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(0, sparkTex_);
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    glDepthMask(0);
    glBegin(GL_QUADS);
    for (int e = 0; e < 2; ++e) {
      const V_t at = {e ? 2.5f : -2.5f, -1.0f, -7.0f};
      for (int i = 0; i < 150; ++i) {
        const f32 age = std::fmod(f32(frame) * kDt + f32(i) * 0.013f, 2.0f);
        const f32 a = f32(i) * 2.399f, speed = 0.6f + f32(i % 7) * 0.1f;
        const V_t c = {at.x + std::cos(a) * speed * age, at.y + age * (3.0f - 1.5f * age),
                       at.z + std::sin(a) * speed * age};
        const f32 r = 0.15f;
        glColor4ub(255, 255, 255, u8(255 - age * 100));
        const V_t p[4] = {
            {c.x - r, c.y - r, c.z}, {c.x + r, c.y - r, c.z}, {c.x + r, c.y + r, c.z}, {c.x - r, c.y + r, c.z}};
        Quad(p, 0, 0, 1, 1);
      }
    }
    glEnd();
    glDepthMask(1);
    glDisable(GL_BLEND);
  }

  void DrawText(int frame) {
    char line[64];
    std::snprintf(line, sizeof line, "MISSION 3  TIME %02d:%02d", 59 - frame / 60 % 60, 59 - frame % 60);
    ROMFontPutsEx(40, 440, 0, line, 600, int(std::strlen(line)));
    ROMFontPutsEx(40, 40, 0, "SCORE 0012400   LIVES 3", 600, 23);
    ROMFontPutsEx(360, 40, 0, "AMMO 24/120", 600, 11);
  }

  std::vector<Character*> chars_;
  std::vector<Mtx_t> bodies_;
  std::vector<u8> cityTexels_, sparkTexels_;
  u32 cityTex_ = 0, sparkTex_ = 0;
};

struct Run {
  double cpu[kStages] = {}, wall[kStages] = {}, all = 0;
};

Run Rounds(Scene& scene, u32 threads, int* frame) {
  GX_SetRenderThreads(threads);
  Run r;
  for (int f = 0; f < kFrames; ++f) scene.Frame((*frame)++, r.cpu, r.wall, &r.all);
  GX_SetRenderThreads(1);
  return r;
}

void BM_SceneRounds(benchmark::State& state) {
  for (auto _ : state) {
    Scene scene;
    if (!scene.Up()) {
      state.SkipWithError("the figure did not load");
      scene.Down();
      return;
    }
    int frame = 0;
    double warm[kStages] = {}, warmWall[kStages] = {}, warmAll = 0;
    for (int f = 0; f < 10; ++f) scene.Frame(frame++, warm, warmWall, &warmAll);
    constexpr u32 kSides[2] = {1, 4};
    std::vector<Run> runs[2];
    for (int r = 0; r < kRounds; ++r) {
      for (int i = 0; i < 2; ++i) {
        const int side = r % 2 ? 1 - i : i;
        runs[side].push_back(Rounds(scene, kSides[side], &frame));
      }
    }
    scene.Down();
    double load[3] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
      if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
      std::fclose(f);
    }
    std::printf("\nA mission-like frame, %d rounds of %d frames a side, load average %.2f %.2f %.2f\n", kRounds,
                kFrames, load[0], load[1], load[2]);
    std::printf("%-8s %9s %9s %9s %9s %9s %9s  %s\n", "threads", "update", "render", "frame", "all CPU", "wall min",
                "wall med", "share of the frame's wall clock: stage %");
    std::vector<double> walls[2];
    for (int side = 0; side < 2; ++side) {
      std::vector<double> update, render, frameCpu, all, share[kStages];
      for (const Run& run : runs[side]) {
        double total = 0, totalWall = 0;
        for (int s = 0; s < kStages; ++s) total += run.cpu[s], totalWall += run.wall[s];
        update.push_back(run.cpu[kUpdate] / kFrames * 1e3);
        render.push_back((total - run.cpu[kUpdate]) / kFrames * 1e3);
        frameCpu.push_back(total / kFrames * 1e3);
        all.push_back(run.all / kFrames * 1e3);
        walls[side].push_back(totalWall / kFrames * 1e3);
        for (int s = 0; s < kStages; ++s) share[s].push_back(run.wall[s] / totalWall * 100);
      }
      std::printf("%-8u %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f ", kSides[side], Median(update), Median(render),
                  Median(frameCpu), Median(all), *std::min_element(walls[side].begin(), walls[side].end()),
                  Median(walls[side]));
      for (int s = 0; s < kStages; ++s) std::printf(" %s %.0f", kStageNames[s], Median(share[s]));
      std::printf("\n");
      state.counters[side ? "frame_ms_4" : "frame_ms_1"] = Median(walls[side]);
    }
    std::vector<double> ratio;
    for (size_t r = 0; r < walls[0].size(); ++r) ratio.push_back(walls[1][r] / walls[0][r]);
    std::printf("(ms a frame.) Wall clock with %u threads over one thread, round by round: min %.3f, median %.3f\n",
                kSides[1], *std::min_element(ratio.begin(), ratio.end()), Median(ratio));
  }
}
BENCHMARK(BM_SceneRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
