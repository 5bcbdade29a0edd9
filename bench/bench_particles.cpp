// The parametric emitter against an emitter that steps its particles: 100
// ParamParticlesComponents of 256 recycling particles each (spread, gravity,
// growth, four colours, billboards), at birthrates 10 and 100, in their
// steady state. The parametric emitter writes only the records born in a
// step and works out every visible particle from its age when it draws; the
// anchor keeps each particle's position, velocity and age, steps every live
// one each frame and draws from the stored positions. Both hand the same
// quads (corners, colour, t) to the same sink.
//
// BM_ParticleRounds/rate runs 11 rounds of 120 frames of a 60th of a second,
// alternating which side goes first, timed by the thread's CPU time, and
// reports each side's median microseconds a frame and the minimum and median
// of the per-round ratios parametric / stepped (below 1 the parametric
// emitter is faster), for the update alone and for update and quads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "components/ParamParticlesComponent.h"
#include "core/Crc32.h"
#include "core/Matrix.h"
#include "core/SysRand.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "render/Elmvar.h"
#include "tests/fixtures/Stage.h"

namespace {

constexpr int kEmitters = 100, kMax = 256;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kSpread[3] = {1.2f, 0.6f, 0.4f}, kAccel[3] = {0.0f, -3.0f, 0.0f};
constexpr float kSize = 0.25f, kGrowth = 0.35f, kSpeed = 2.0f;
// Red in bits 0-7 ... alpha in 24-31, as the parameter block holds them.
constexpr u32 kColours[4] = {0xFFA0FFFFu, 0xDC28C8FFu, 0x8C143CE6u, 0x00500050u};

// Where both sides' quads go: enough of each is read that none is skipped.
struct Sink {
  double sum = 0.0;
  u32 quads = 0;
};
void Take(const f32* corners, const Colour4& colour, f32 t, void* user) {
  Sink* s = static_cast<Sink*>(user);
  s->sum += double(corners[0] + corners[7] + corners[11] + colour.r + colour.a + t);
  ++s->quads;
}

Colour4 Unpack(u32 word) {
  return {f32(word & 0xFF) / 255.0f, f32((word >> 8) & 0xFF) / 255.0f, f32((word >> 16) & 0xFF) / 255.0f,
          f32((word >> 24) & 0xFF) / 255.0f};
}

// ---- The stepped emitter, the anchor ----------------------------------------------

struct SteppedParticle {
  V_t pos, vel;
  f32 age;
  u32 alive;
};

struct SteppedEmitter {
  SteppedParticle particles[kMax];
  f32 rate = 0.0f, life = 0.0f, time = 0.0f;
  Colour4 colours[4];

  void Init(f32 birthrate) {
    rate = birthrate;
    life = f32(kMax) / birthrate;
    std::memset(particles, 0, sizeof particles);
    for (int k = 0; k < 4; ++k) colours[k] = Unpack(kColours[k]);
  }
  void Update(f32 dt) {
    const long first = long(std::trunc(time * rate)) + 1, last = long(std::trunc((time + dt) * rate));
    for (long k = first; k <= last; ++k) {
      SteppedParticle& p = particles[k % kMax];
      const f32 rz = SysRand_SignedUnit(), ry = SysRand_SignedUnit(), rx = SysRand_SignedUnit();
      p.pos = {0, 0, 0};
      p.vel = {rx * kSpread[0], ry * kSpread[1], kSpeed + rz * kSpread[2]};
      p.age = time - f32(k) / rate;
      p.alive = 1;
    }
    for (SteppedParticle& p : particles) {
      if (!p.alive) continue;
      p.vel = {p.vel.x + kAccel[0] * dt, p.vel.y + kAccel[1] * dt, p.vel.z + kAccel[2] * dt};
      p.pos = {p.pos.x + p.vel.x * dt, p.pos.y + p.vel.y * dt, p.pos.z + p.vel.z * dt};
      p.age += dt;
      if (p.age > life) p.alive = 0;
    }
    time += dt;
    if (time >= life) time -= life;
  }
  Colour4 ColourAt(f32 t) const {
    const f32 s = std::fmin(std::fmax(t, 0.0f), 1.0f) * 3.0f;
    const int k = int(std::floor(s));
    const f32 f = s - f32(k);
    const Colour4& a = colours[std::min(k, 3)];
    const Colour4& b = colours[std::min(k + 1, 3)];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
  }
  void Quads(const Mtx_t& basis, Sink* sink) const {
    for (const SteppedParticle& p : particles) {
      if (!p.alive) continue;
      const f32 t = p.age / life, w = kSize + t * kGrowth;
      const V_t r = {basis.m[0] * w, basis.m[1] * w, basis.m[2] * w};
      const V_t u = {basis.m[4] * w, basis.m[5] * w, basis.m[6] * w};
      const V_t& c = p.pos;
      const f32 corners[12] = {c.x - r.x - u.x, c.y - r.y - u.y, c.z - r.z - u.z, c.x + r.x - u.x,
                               c.y + r.y - u.y, c.z + r.z - u.z, c.x + r.x + u.x, c.y + r.y + u.y,
                               c.z + r.z + u.z, c.x - r.x + u.x, c.y - r.y + u.y, c.z - r.z + u.z};
      Take(corners, ColourAt(t), t, sink);
    }
  }
};

// ---- The stage ------------------------------------------------------------------------

struct Stage {
  std::vector<ComponentContainer*> containers;
  std::vector<ParamParticlesComponent*> emitters;
  std::vector<SteppedEmitter> stepped = std::vector<SteppedEmitter>(kEmitters);

  bool Up(int birthrate) {
    if (!Stage_Up(STAGE_OBJECTS, {.heaps = true, .scripts = {256, 32, 256}, .title = "bench"})) return false;
    std::string colours;
    for (int k = 0; k < 4; ++k) {
      const u32 w = kColours[k];
      char one[96];
      std::snprintf(one, sizeof one, "<color name=\"color%d\" value=\"%u %u %u %u\"/>", k + 1, w & 0xFF,
                    (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
      colours += one;
    }
    char xml[2048];
    std::snprintf(xml, sizeof xml,
                  "<archetypes name=\"bench\"><archetype name=\"emitter\"><component name=\"e\" "
                  "type=\"paramparticles\"><int name=\"max\" value=\"%d\"/><float name=\"birthrate\" value=\"%d\"/>"
                  "<float name=\"speed\" value=\"%g\"/><bool name=\"recycle\" value=\"true\"/>"
                  "<bool name=\"billboard\" value=\"true\"/><vector name=\"spread\" value=\"%g %g %g\"/>"
                  "<vector name=\"acceleration\" value=\"%g %g %g\"/><float name=\"size_w\" value=\"%g\"/>"
                  "<float name=\"size_h\" value=\"%g\"/><float name=\"growth_w\" value=\"%g\"/>"
                  "<float name=\"growth_h\" value=\"%g\"/>%s</component></archetype></archetypes>",
                  kMax, birthrate, double(kSpeed), double(kSpread[0]), double(kSpread[1]), double(kSpread[2]),
                  double(kAccel[0]), double(kAccel[1]), double(kAccel[2]), double(kSize), double(kSize),
                  double(kGrowth), double(kGrowth), colours.c_str());
    ArchetypeMgr::ParseFile(xml, int(std::strlen(xml)));
    Mtx_t at;
    Mtx_Identity(&at);
    Mtx_Identity(&Elmvar_CamToWorldMtx);
    SysRand_Seed(1);
    for (int i = 0; i < kEmitters; ++i) {
      at.m[12] = f32(i % 10) * 4.0f;
      at.m[14] = f32(i / 10) * 4.0f;
      ComponentContainer* c =
          ComponentContainerMgr::CreateContainer(&at, int(Ostvale::Crc32("emitter").GetValue()), 1, 0, 1, nullptr);
      if (!c) return false;
      auto* e = static_cast<ParamParticlesComponent*>(c->GetComponentByType(int(ParamParticlesComponent::TYPE_ID)));
      if (!e) return false;
      containers.push_back(c);
      emitters.push_back(e);
      e->Start();
      stepped[size_t(i)].Init(f32(birthrate));
    }
    // One whole cycle and a little: every particle of both sides is alive.
    const int warm = int(f32(kMax) / f32(birthrate) / kDt) + 30;
    for (int f = 0; f < warm; ++f) {
      for (ParamParticlesComponent* e : emitters) e->Update(kDt);
      for (SteppedEmitter& s : stepped) s.Update(kDt);
    }
    return true;
  }
  void Down() {
    for (ComponentContainer* c : containers) c->Release();
    Stage_Down();
  }
  u32 VisibleParametric() {
    Sink s;
    for (ParamParticlesComponent* e : emitters) e->Quads(Take, &s);
    return s.quads;
  }
  u32 VisibleStepped() {
    Sink s;
    for (const SteppedEmitter& e : stepped) e.Quads(Elmvar_CamToWorldMtx, &s);
    return s.quads;
  }

  double Parametric(int frames, bool draw, Sink* sink) {
    const double t0 = ThreadSeconds();
    for (int f = 0; f < frames; ++f) {
      for (ParamParticlesComponent* e : emitters) e->Update(kDt);
      if (draw)
        for (ParamParticlesComponent* e : emitters) e->Quads(Take, sink);
    }
    return ThreadSeconds() - t0;
  }
  double Stepped(int frames, bool draw, Sink* sink) {
    const double t0 = ThreadSeconds();
    for (int f = 0; f < frames; ++f) {
      for (SteppedEmitter& e : stepped) e.Update(kDt);
      if (draw)
        for (const SteppedEmitter& e : stepped) e.Quads(Elmvar_CamToWorldMtx, sink);
    }
    return ThreadSeconds() - t0;
  }
};

void BM_ParticleRounds(benchmark::State& state) {
  constexpr int kFrames = 120;
  const int kRounds = BenchRounds(11);
  Stage stage;
  if (!stage.Up(int(state.range(0)))) {
    state.SkipWithError("the emitters could not be made");
    stage.Down();
    return;
  }
  Sink sink;
  for (auto _ : state) {
    for (const bool draw : {false, true}) {
      std::vector<double> ratio, ours, anchor;
      for (int r = 0; r < kRounds; ++r) {
        double a, b;
        if (r % 2) {
          b = stage.Stepped(kFrames, draw, &sink);
          a = stage.Parametric(kFrames, draw, &sink);
        } else {
          a = stage.Parametric(kFrames, draw, &sink);
          b = stage.Stepped(kFrames, draw, &sink);
        }
        ours.push_back(a / kFrames * 1e6);
        anchor.push_back(b / kFrames * 1e6);
        ratio.push_back(a / b);
      }
      const char* row = draw ? "frame" : "update";
      state.counters[std::string(row) + " param us"] = Median(ours);
      state.counters[std::string(row) + " stepped us"] = Median(anchor);
      state.counters[std::string(row) + " ratio min"] = *std::min_element(ratio.begin(), ratio.end());
      state.counters[std::string(row) + " ratio med"] = Median(ratio);
    }
  }
  state.counters["quads param"] = stage.VisibleParametric();
  state.counters["quads stepped"] = stage.VisibleStepped();
  benchmark::DoNotOptimize(sink.sum);
  stage.Down();
}
BENCHMARK(BM_ParticleRounds)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
