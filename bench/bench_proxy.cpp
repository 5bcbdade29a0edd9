// The physics kit's character proxies beside the world's step they follow:
// 30 AI proxies (integrated every fourth frame, phases spread) and a player
// (every frame), standing capsules walking circles over a floor among a few
// hundred boxes, each with a listener that adds walls beside steep surfaces,
// and each checking its support every frame. BM_ProxyRounds runs 11 rounds
// of 120 frames after 30 to settle, timing the world's step and the proxies'
// work of each frame by the thread's CPU time, the side that goes first
// alternating by round, and reports the minimum and median of the rounds'
// ratios proxies / step (below 1 the proxies cost less than the step).
//
// BM_LocoRounds does the same with the character bodies' own locomotion in
// place of the bare proxies: 30 AI bodies and a player, each frame reading
// the kit back (UpdateMotion), checking support, walking (or falling while
// in the air) and handing the velocity over (CalcNewPosition), as the
// body's frame does; it reports the ratio locomotion / step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchBodies.h"
#include "bench/BenchRounds.h"
#include "person/LocoMotion.h"
#include "person/PersonProxy.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpCharacterProxy.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr u32 kStatic = 1, kDynamic = 5, kPlayer = 18, kAi = 19;  // the wrapper's layers
constexpr int kAiProxies = 30;
constexpr int kBoxes = 300;

// Walls beside surfaces too steep to walk, as a walking body's listener adds them.
class WallListener : public hkpCharacterProxyListener {
 public:
  void processConstraintsCallback(const std::vector<hkpRootCdPoint>&, hkpSimplexSolverInput& input) override {
    int walls = 0;
    for (int i = 0; i < input.m_numConstraints && walls < 4; ++i) {
      const hkpSurfaceConstraintInfo& c = input.m_constraints[i];
      const float y = c.m_plane(1);
      if (y <= 0.01f || y >= 0.86f || input.m_numConstraints >= input.m_maxNumConstraints) continue;
      input.m_constraints[input.m_numConstraints++] = PersonProxyInteractionListener::Wall(c);
      ++walls;
    }
  }
};

// The floor and the boxes every scene stands on.
void Ground(hkpWorld* world);

struct Walker {
  hkpCharacterProxy* proxy;
  int period;
  int frame;
  float accumulated;
  float heading;
};

struct Scene {
  WallListener listener;
  std::vector<Walker> walkers;

  Scene() {
    HavokPhysics::Create(5000.0f, -9.8f);
    hkpWorld* world = HavokPhysics::GetWorld();
    Ground(world);
    auto* capsule = new hkpCapsuleShape(V(0, 0, 0), V(0, 1.0f, 0), 0.4f);
    for (int i = 0; i <= kAiProxies; ++i) {
      const bool player = i == kAiProxies;
      const hkVector4 at = V(float(i % 6) * 8.0f - 20.0f + 1.5f, 0.42f, float(i / 6) * 8.0f - 20.0f + 1.5f);
      auto* phantom = new hkpCachingShapePhantom(capsule, at, hkQuaternion(), player ? kPlayer : kAi);
      world->addPhantom(phantom);
      hkpCharacterProxyCinfo info;
      info.m_position = at;
      info.m_shapePhantom = phantom;
      info.m_keepDistance = 0.01f;
      phantom->removeReference();
      auto* proxy = new hkpCharacterProxy(info);
      proxy->addCharacterProxyListener(&listener);
      walkers.push_back({proxy, player ? 0 : 3, player ? 0 : i % 4, 0.0f, float(i)});
    }
    capsule->removeReference();
  }
  ~Scene() {
    for (Walker& w : walkers) {
      hkpShapePhantom* phantom = w.proxy->getShapePhantom();
      phantom->addReference();
      w.proxy->removeReference();
      HavokPhysics::GetWorld()->removePhantom(phantom);
      phantom->removeReference();
    }
    HavokPhysics::Destroy();
  }
  // One frame of every walker: support, the wanted velocity (a circle and
  // gravity while unsupported), and the integration when its turn comes.
  void Walk() {
    const hkVector4 gravity = HavokPhysics::GetWorld()->getGravity();
    for (Walker& w : walkers) {
      hkpSurfaceInfo support;
      w.proxy->checkSupport(V(0, -1, 0), support);
      w.heading += 0.02f;
      const float fall = support.m_supportedState == hkpSurfaceInfo::UNSUPPORTED ? -2.0f : 0.0f;
      w.proxy->setLinearVelocity(V(3.0f * std::cos(w.heading), fall, 3.0f * std::sin(w.heading)));
      w.accumulated += kStep;
      if (++w.frame <= w.period) continue;
      const hkStepInfo step = {0.0f, w.accumulated, w.accumulated, 1.0f / w.accumulated};
      w.proxy->integrate(step, gravity);
      w.frame = 0;
      w.accumulated = 0.0f;
    }
  }
};

void Ground(hkpWorld* world) {
  auto* floor = new hkpBoxShape(V(60, 0.5f, 60), 0.0f);
  auto* box = new hkpBoxShape(V(0.5f, 0.5f, 0.5f), 0.05f);
  Bench_AddBody(world, floor, V(0, -0.5f, 0), hkpMotion::MOTION_FIXED, kStatic);
  // A box every 3 metres on a square, every third one free to be pushed.
  for (int i = 0; i < kBoxes; ++i) {
    const float x = float(i % 18) * 3.0f - 25.5f, z = float(i / 18) * 3.0f - 25.5f;
    Bench_AddBody(world, box, V(x, 0.55f, z), i % 3 ? hkpMotion::MOTION_FIXED : hkpMotion::MOTION_BOX_INERTIA,
                  i % 3 ? kStatic : kDynamic);
  }
  floor->removeReference();
  box->removeReference();
}

// The same ground walked by character bodies through their locomotion.
struct LocoScene {
  PersonSimDesc desc;
  std::vector<PersonSim*> bodies;
  std::vector<float> headings;

  LocoScene() {
    HavokPhysics::Create(5000.0f, -9.8f);
    Ground(HavokPhysics::GetWorld());
    std::memset(&desc, 0, sizeof(desc));
    desc.proxyRadius = 0.4f;
    desc.proxyLength = 1.0f;
    desc.maxGroundDist = 0.5f;
    desc.moveSideAccel = 4.0f;
    desc.moveFwdAccel = 4.0f;
    for (int i = 0; i <= kAiProxies; ++i) {
      const bool player = i == kAiProxies;
      auto* b = new PersonSim();
      b->mpDesc = &desc;
      b->mFlags = PSF_CREATE_FLAGS | PSF_PHYSICAL;
      b->mnPlayerNumber = s8(player ? 1 : 0);
      b->mvPos = {float(i % 6) * 8.0f - 20.0f + 1.5f, 0.02f, float(i / 6) * 8.0f - 20.0f + 1.5f};
      b->mvGroundNormal = {0.0f, 1.0f, 0.0f};
      b->mvGroundVel = b->mvVelocity = {};
      b->mfGroundHeight = 0.0f;
      b->mfAngle = 0.0f;
      b->mfTurn = 0.0f;
      b->CalcPlayerMtx();
      b->mpLocoMotion = CreateHavokLocoMotion(b);
      b->mpLocoMotion->InitPhysical(1);
      bodies.push_back(b);
      headings.push_back(float(i));
    }
  }
  ~LocoScene() {
    for (PersonSim* b : bodies) {
      delete b->mpLocoMotion;
      delete b;
    }
    HavokPhysics::Destroy();
  }
  // One frame of every body, in the order the body's frame calls them.
  void Walk() {
    for (size_t i = 0; i < bodies.size(); ++i) {
      PersonSim* b = bodies[i];
      LocoMotion* loco = b->mpLocoMotion;
      b->mfDeltaTime = kStep;
      loco->UpdateMotion(kStep);
      loco->CheckSupport(kStep);
      headings[i] += 0.02f;
      const V_t wanted = {3.0f * std::cos(headings[i]), 0.0f, 3.0f * std::sin(headings[i])};
      if (loco->IsInAir(0.2f, 0.25f))
        loco->CalcAirAcc(&wanted);
      else
        loco->CalcMoveAcc(&wanted);
      loco->CalcNewPosition(kStep);
    }
  }
};

// The minimum and median of 11 rounds of the scene's walk against the
// world's step.
template <class S>
void WalkRounds(benchmark::State& state, const char* name) {
  HavokPhysics::Init();
  std::vector<double> ratios;
  for (auto _ : state) {
    for (int round = 0, rounds = BenchRounds(11); round < rounds; ++round) {
      S scene;
      for (int i = 0; i < 30; ++i) {
        HavokPhysics::Update(kStep);
        scene.Walk();
      }
      double stepping = 0.0, walking = 0.0;
      for (int i = 0; i < 120; ++i) {
        for (int side = 0; side < 2; ++side) {
          const bool step = (side == 0) == (round % 2 == 0);
          const double t0 = ThreadSeconds();
          if (step)
            HavokPhysics::Update(kStep);
          else
            scene.Walk();
          (step ? stepping : walking) += ThreadSeconds() - t0;
        }
      }
      ratios.push_back(walking / stepping);
    }
  }
  state.counters["proxies"] = kAiProxies + 1;
  state.counters["boxes"] = kBoxes;
  state.counters[std::string(name) + "_per_step_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters[std::string(name) + "_per_step_median"] = Median(ratios);
  HavokPhysics::Quit();
}

void BM_LocoRounds(benchmark::State& state) { WalkRounds<LocoScene>(state, "loco"); }
BENCHMARK(BM_LocoRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ProxyRounds(benchmark::State& state) { WalkRounds<Scene>(state, "proxies"); }
BENCHMARK(BM_ProxyRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
