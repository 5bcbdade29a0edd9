// The keyframed body type's frame pass against the pass that updates every
// component: 2,000 PhysicalComponents of one depth, 1,900 of fixed containers
// and 100 of movable ones, all with their bodies in the world. The factory's
// three-list pass updates the 100 that move; the anchor calls Update on all
// 2,000, as a factory of one list per depth does. BM_PhysicalPassRounds runs
// both in 11 rounds of 200 frames, alternating which goes first, timed by the
// thread's CPU time, and reports the minimum and median of the per-round
// ratios three-list / every component (below 1 the lists save that share).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "components/PhysicalComponent.h"
#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/Matrix.h"
#include "core/Mem.h"
#include "data/StreamEntries.h"
#include "data/StreamMgr.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "platform/File.h"
#include "platform/HavokPhysics.h"
#include "render/StreamOwners.h"
#include "save/GameState.h"
#include "script/ScriptMgr.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"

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

// Big-endian words of a baked file.
struct Bytes {
  std::vector<u8> b;
  Bytes& U32(u32 v) {
    u8 w[4];
    BE_Write<u32>(w, v);
    b.insert(b.end(), w, w + 4);
    return *this;
  }
  Bytes& F32(f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
};

// A collision-shape block of one box hull, 2 units on a side.
std::vector<u8> BoxBlock() {
  Bytes b;
  b.U32(0).F32(0).F32(0).F32(0);
  for (int i = 0; i < 9; ++i) b.F32(i % 4 == 0 ? 1.0f : 0.0f);
  b.U32(1).U32(0).U32(0).U32(0).U32(2).U32(8).U32(6);
  b.F32(-1).F32(-1).F32(-1).F32(0).F32(1).F32(1).F32(1).F32(0);
  for (int i = 0; i < 24; ++i) b.F32((((i / 12) * 4 + i % 4) >> ((i / 4) % 3)) & 1 ? 1.0f : -1.0f);
  for (int axis = 0; axis < 6; ++axis)
    b.F32(axis / 2 == 0 ? (axis % 2 ? -1.0f : 1.0f) : 0.0f)
        .F32(axis / 2 == 1 ? (axis % 2 ? -1.0f : 1.0f) : 0.0f)
        .F32(axis / 2 == 2 ? (axis % 2 ? -1.0f : 1.0f) : 0.0f)
        .F32(-1.0f);
  return b.b;
}

// A stream file of one element: the image header, a one-bucket index and
// the element's bytes, 16-byte aligned.
std::vector<u8> StreamFile(u32 key, const std::vector<u8>& element) {
  Bytes b;
  b.U32(0x76617073).U32(0).U32(1).U32(4u << 16).U32(u32(element.size())).U32(0).U32(0).U32(80);
  b.U32(1).U32(1).U32(32).U32(36).U32(12).U32(0).U32(0).U32(0).U32(0);
  b.U32(key).U32(u32(element.size())).U32(0);
  b.b.insert(b.b.end(), element.begin(), element.end());
  return b.b;
}

struct Stage {
  std::string dir;
  std::vector<ComponentContainer*> containers;
  std::vector<Component*> components;

  bool Up() {
    char folder[] = "/tmp/bench_components_XXXXXX";
    if (!mkdtemp(folder)) return false;
    dir = folder;
    const std::vector<u8> file = StreamFile(kBox, BoxBlock());
    std::FILE* f = std::fopen((dir + "/shapes.wii").c_str(), "wb");
    if (!f) return false;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    Mem_Init();
    OSInit();
    DVD_SetRoot(dir.c_str());
    ContentMgr::Create();
    CFile::Create();
    CDVD_Create(1, 0);
    StreamDataTypeInfo types[STREAM_NUM_TYPES];
    for (StreamDataTypeInfo& t : types) t = {1, 16};
    types[STREAM_TYPE_ICS] = {4, u32((sizeof(IcsStr) + 15) / 16 * 16)};
    StreamMgr::Create(2048, 512, types, RenderStreamHooks());
    StreamMgr::AddStreamFile(STREAM_TYPE_ICS, "shapes", 100);
    DScriptMgr::Create(256, 32, 256);
    GameState::Create(nullptr, 64, "bench", 1);
    ArchetypeMgr::Create();
    ComponentFactoryMgr::Create();
    ComponentContainerMgr::Create();
    HavokPhysics::Init();
    HavokPhysics::Create(5000.0f, -9.8f);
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
  // The stream threads read on their own: frames until done, at most 5 s.
  template <class Done>
  static bool Until(Done done) {
    for (int i = 0; i < 5000; ++i) {
      StreamMgr::Update(kDt);
      if (done()) return true;
      usleep(1000);
    }
    return false;
  }
  void Down() {
    for (ComponentContainer* c : containers) c->Release();
    ComponentContainerMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    GameState::Destroy();
    DScriptMgr::Destroy();
    HavokPhysics::Destroy();
    HavokPhysics::Quit();
    StreamMgr::Destroy();
    CDVD_Destroy();
    CFile::Destroy();
    ContentMgr::Destroy();
    std::remove((dir + "/shapes.wii").c_str());
    rmdir(dir.c_str());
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
