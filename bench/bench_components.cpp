// The keyframed body type's frame pass against the pass that updates every
// component: 2,000 PhysicalComponents of one depth, 1,900 of fixed containers
// and 100 of movable ones, all with their bodies in the world. The factory's
// three-list pass updates the 100 that move; the anchor calls Update on all
// 2,000, as a factory of one list per depth does. BM_PhysicalPassRounds runs
// both in 11 rounds of 200 frames, alternating which goes first, timed by the
// thread's CPU time, and reports the minimum and median of the per-round
// ratios three-list / every component (below 1 the lists save that share).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/BenchRounds.h"
#include "components/PhysicalComponent.h"
#include "core/Crc32.h"
#include "core/Matrix.h"
#include "data/StreamEntries.h"
#include "data/StreamMgr.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "tests/data/StreamStandIn.h"
#include "tests/fixtures/CollisionBlock.h"
#include "tests/fixtures/Stage.h"
#include "tests/fixtures/TempDisc.h"
#include "tools/kit/StreamBake.h"

namespace {

constexpr u32 kBox = 0xB0C5;
constexpr int kFixed = 1900, kMoving = 100;
constexpr float kDt = 1.0f / 60.0f;

const char* kXml = R"(<archetypes name="bench">
  <archetype name="body">
    <component name="p" type="physical">
      <bool name="isactive" value="true"/><int name="shapedynvtef" value="45253"/>
    </component>
  </archetype>
</archetypes>)";

struct Stage {
  TempDisc disc;
  std::vector<ComponentContainer*> containers;
  std::vector<Component*> components;

  bool Up() {
    disc.Add("shapes.wii", StreamBake_TypeFile({{kBox, CollisionBlock_Box({0, 0, 0}, {1, 1, 1})}}));
    StreamDataTypeInfo types[STREAM_NUM_TYPES];
    for (StreamDataTypeInfo& t : types) t = {1, 16};
    types[STREAM_TYPE_ICS] = {4, u32((sizeof(IcsStr) + 15) / 16 * 16)};
    if (!Stage_Up(STAGE_OBJECTS, {.heaps = true,
                                  .disc = &disc,
                                  .streamTypes = types,
                                  .scripts = {256, 32, 256},
                                  .worldSize = 5000.0f,
                                  .title = "bench"}))
      return false;
    StreamMgr::AddStreamFile(STREAM_TYPE_ICS, "shapes", 100);
    if (!Until([] { return StreamMgr::isReady() != 0; })) return false;
    ArchetypeMgr::ParseFile(kXml, int(std::strlen(kXml)));
    Mtx_t at;
    Mtx_Identity(&at);
    for (int i = 0; i < kFixed + kMoving; ++i) {
      at.m[12] = float(i % 50) * 3.0f;
      at.m[14] = float(i / 50) * 3.0f;
      ComponentContainer* c =
          ComponentContainerMgr::CreateContainer(&at, int(Ostvale::Crc32("body").GetValue()), 1, 0, 1, nullptr);
      if (!c) return false;
      if (i < kMoving) c->flags |= CONTAINER_MOVABLE;
      containers.push_back(c);
      components.push_back(c->GetComponentByType(int(PhysicalComponent::TYPE_ID)));
    }
    // Until every body is in the world (the fixed ones then wait in the static lists).
    return Until([this] {
      ComponentFactoryMgr::Update(kDt);
      ComponentContainerMgr::Update(kDt);
      for (Component* c : components)
        if (!static_cast<PhysicalComponent*>(c)->IsLoaded()) return false;
      return true;
    });
  }
  // The ladder's streams read on this thread: frames until done, at most 5,000.
  template <class Done>
  static bool Until(Done done) {
    for (int i = 0; i < 5000; ++i) {
      StreamStandIn_Serve(StreamMgr::mpMgr->streamer, 400, 1);
      StreamMgr::Update(kDt);
      if (done()) return true;
    }
    return false;
  }
  void Down() {
    for (ComponentContainer* c : containers) c->Release();
    Stage_Down();
  }
  // A new frame: every world matrix is made again from its local one.
  void NewFrame() {
    for (ComponentContainer* c : containers) c->flags &= ~u32(CONTAINER_WORLD_VALID);
  }
  double ThreeList(int frames) {
    const double t0 = ThreadSeconds();
    for (int f = 0; f < frames; ++f) {
      NewFrame();
      ThreeListFactoryOf<PhysicalComponent>::mpFactory->Update(kDt, 0);
    }
    return ThreadSeconds() - t0;
  }
  double Every(int frames) {
    const double t0 = ThreadSeconds();
    for (int f = 0; f < frames; ++f) {
      NewFrame();
      for (Component* c : components) c->Update(kDt);
    }
    return ThreadSeconds() - t0;
  }
};

void BM_PhysicalPassRounds(benchmark::State& state) {
  constexpr int kFrames = 200;
  const int kRounds = BenchRounds(11);
  Stage stage;
  if (!stage.Up()) {
    state.SkipWithError("the stage could not be set up");
    stage.Down();
    return;
  }
  std::vector<double> ratio, lists, every;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      double a, b;
      if (r % 2) {
        b = stage.Every(kFrames);
        a = stage.ThreeList(kFrames);
      } else {
        a = stage.ThreeList(kFrames);
        b = stage.Every(kFrames);
      }
      lists.push_back(a / kFrames * 1e6);
      every.push_back(b / kFrames * 1e6);
      ratio.push_back(a / b);
    }
  }
  state.counters["lists us/frame med"] = Median(lists);
  state.counters["every us/frame med"] = Median(every);
  state.counters["lists/every min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["lists/every med"] = Median(ratio);
  stage.Down();
}
BENCHMARK(BM_PhysicalPassRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
