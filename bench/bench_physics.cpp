// The physics world's step with a few hundred bodies: spheres and boxes of
// the dynamic layer dropped in a grid onto a static floor, so each round sees
// falling, landing and resting contacts. BM_WorldStepRounds/N makes a fresh
// scene of N bodies for each of 9 rounds, lets it fall for 30 steps, then
// times 120 steps of a 60th of a second by the thread's CPU time; it reports
// the body count and the steps a second of the fastest (minimum-time)
// and median rounds. BM_WorldStep/N times single steps of one long run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "bench/BenchBodies.h"
#include "bench/BenchRounds.h"
#include "platform/HavokPhysics.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr u32 kStatic = 1, kDynamic = 5;  // layer_static, layer_dynamic

// A world with a floor and n bodies in a square grid, four layers high.
void Scene(int n) {
  HavokPhysics::Create(5000.0f, -9.8f);
  auto* floor = new hkpBoxShape(V(100, 0.5f, 100), 0.0f);
  auto* ball = new hkpSphereShape(0.5f);
  auto* box = new hkpBoxShape(V(0.4f, 0.4f, 0.4f), 0.05f);
  Bench_AddBody(HavokPhysics::GetWorld(), floor, V(0, -0.5f, 0), hkpMotion::MOTION_FIXED, kStatic);
  int side = 1;
  while (side * side * 4 < n) ++side;
  for (int i = 0; i < n; ++i) {
    const int x = i % side, z = (i / side) % side, y = i / (side * side);
    Bench_AddBody(HavokPhysics::GetWorld(), i % 2 ? static_cast<const hkpShape*>(box) : ball,
                  V(float(x) * 1.5f - side * 0.75f, 1.0f + float(y) * 1.5f, float(z) * 1.5f - side * 0.75f),
                  i % 2 ? hkpMotion::MOTION_BOX_INERTIA : hkpMotion::MOTION_SPHERE_INERTIA, kDynamic);
  }
  floor->removeReference();
  ball->removeReference();
  box->removeReference();
}

void BM_WorldStepRounds(benchmark::State& state) {
  const int n = int(state.range(0));
  HavokPhysics::Init();
  std::vector<double> seconds;
  for (auto _ : state) {
    for (int round = 0, rounds = BenchRounds(9); round < rounds; ++round) {
      Scene(n);
      for (int i = 0; i < 30; ++i) HavokPhysics::Update(kStep);
      const double t0 = ThreadSeconds();
      for (int i = 0; i < 120; ++i) HavokPhysics::Update(kStep);
      seconds.push_back(ThreadSeconds() - t0);
      HavokPhysics::Destroy();
    }
  }
  state.counters["bodies"] = n;
  state.counters["steps_per_s_min_time"] = 120.0 / *std::min_element(seconds.begin(), seconds.end());
  state.counters["steps_per_s_median"] = 120.0 / Median(seconds);
  state.counters["ms_per_step_median"] = Median(seconds) / 120.0 * 1000.0;
  HavokPhysics::Quit();
}
BENCHMARK(BM_WorldStepRounds)->Arg(100)->Arg(300)->Arg(600)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WorldStep(benchmark::State& state) {
  HavokPhysics::Init();
  Scene(int(state.range(0)));
  for (auto _ : state) HavokPhysics::Update(kStep);
  state.counters["bodies"] = double(state.range(0));
  state.SetItemsProcessed(int64_t(state.iterations()));
  HavokPhysics::Destroy();
  HavokPhysics::Quit();
}
BENCHMARK(BM_WorldStep)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
