// Identifiers against zlib's CRC-32 over the same names lower-cased first, and
// the game's heaps against the host allocator on one mixed allocate/free run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/BenchRounds.h"
#include "core/Crc32.h"
#include "core/Mem.h"

namespace {

// Typical names, 8 to 32 characters.
const char* const kNames[] = {
    "universe.ddf",
    "SoundMgr",
    "componentcontainer",
    "person_sethealth",
    "extlightmgr_setlight",
    "citymgr_streaming",
    "global/scripts/gld_wii.ds",
    "PlayerCharacter01",
    "textmgr_font_large",
    "CollisionLayer_Static",
    "vo_mission03_intro",
    "halodesc_streetlamp",
    "TriggerVolume_Door",
    "savegame_banner",
    "wiiinput",
    "global/snd_wii/ambient.fev",
};

void Ostvale_Crc32(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (const char* name : kNames) {
      benchmark::DoNotOptimize(Ostvale::Crc32(name).GetValue());
      bytes += std::strlen(name);
    }
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(Ostvale_Crc32);

void Zlib_Crc32_LowerCased(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (const char* name : kNames) {
      char lower[64];
      size_t n = std::strlen(name);
      for (size_t i = 0; i < n; ++i) lower[i] = char(name[i] >= 'A' && name[i] <= 'Z' ? name[i] + 32 : name[i]);
      benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(lower), uInt(n)));
      bytes += n;
    }
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(Zlib_Crc32_LowerCased);

// One fixed sequence: a window of live blocks, each step freeing one and
// allocating another; about half the requests are small objects.
struct Step {
  u32 slot;
  u32 size;
};

std::vector<Step> MakeSequence() {
  std::vector<Step> steps;
  u32 seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int i = 0; i < 4096; ++i) {
    u32 r = next();
    u32 size = (r % 2) ? 4 + r % 29 : 33 + (r * 7) % 2000;
    steps.push_back({next() % 256, size});
  }
  return steps;
}

template <void* (*Alloc)(u32), void (*Free)(void*)>
void MixedRun(benchmark::State& state) {
  static const std::vector<Step> steps = MakeSequence();
  void* live[256] = {};
  for (auto _ : state) {
    for (const Step& s : steps) {
      Free(live[s.slot]);
      live[s.slot] = Alloc(s.size);
      benchmark::DoNotOptimize(live[s.slot]);
    }
  }
  for (void*& p : live) Free(p);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(steps.size()));
}

void* HostAlloc(u32 n) { return std::malloc(n); }
void HostFree(void* p) { std::free(p); }

void Heap_Mixed(benchmark::State& state) { MixedRun<_Mem_Alloc, Mem_Free>(state); }
void Host_Mixed(benchmark::State& state) { MixedRun<HostAlloc, HostFree>(state); }
BENCHMARK(Heap_Mixed);
BENCHMARK(Host_Mixed);

// Seconds of the thread's CPU time for passes of the trace.
template <void* (*Alloc)(u32), void (*Free)(void*)>
double TimeTrace(int passes) {
  static const std::vector<Step> steps = MakeSequence();
  void* live[256] = {};
  const double start = ThreadSeconds();
  for (int i = 0; i < passes; ++i) {
    for (const Step& s : steps) {
      Free(live[s.slot]);
      live[s.slot] = Alloc(s.size);
      benchmark::DoNotOptimize(live[s.slot]);
    }
  }
  for (void*& p : live) Free(p);
  return ThreadSeconds() - start;
}

// The game heap against malloc on the mixed trace, side by side: 11 rounds,
// the side that goes first alternating, the ratio taken per round; and the
// heap with its free-block index off (the plain walk of the free list).
void BM_HeapRounds(benchmark::State& state) {
  constexpr int kPasses = 40;
  const int kRounds = BenchRounds(11);
  std::vector<double> ratio, walkRatio;
  for (auto _ : state) {
    ratio.clear();
    walkRatio.clear();
    for (int r = 0; r < kRounds; ++r) {
      double heap, host, walk;
      if (r % 2) {
        host = TimeTrace<HostAlloc, HostFree>(kPasses);
        heap = TimeTrace<_Mem_Alloc, Mem_Free>(kPasses);
      } else {
        heap = TimeTrace<_Mem_Alloc, Mem_Free>(kPasses);
        host = TimeTrace<HostAlloc, HostFree>(kPasses);
      }
      Heap_UseFreeIndex(false);
      walk = TimeTrace<_Mem_Alloc, Mem_Free>(kPasses);
      Heap_UseFreeIndex(true);
      ratio.push_back(heap / host);
      walkRatio.push_back(walk / host);
    }
  }
  state.counters["heap/malloc min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["heap/malloc med"] = Median(ratio);
  state.counters["walk/malloc min"] = *std::min_element(walkRatio.begin(), walkRatio.end());
  state.counters["walk/malloc med"] = Median(walkRatio);
}
BENCHMARK(BM_HeapRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
