// The audio kit's mixer: 32 voices for one second of sound (60 updates of a
// 60th of a second each), against an anchor measured in the same run: a plain
// loop that sums the same number of samples (32 voices x 32,000 frames, with
// a volume, to 16-bit stereo). The voices resample a 22,050 Hz sample at
// different pitches, half of them 3D.
//
// BM_MixRounds alternates the two in rounds and reports, per side, the
// minimum and median time of a round in milliseconds, and the ratios
// kit/anchor of the minima and of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "sdk/audio/FMOD.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "tools/kit/SoundBankBake.h"

namespace {

constexpr int kVoices = 32;
constexpr u32 kFrames = 32000;
constexpr u32 kSampleFrames = 22050;

std::vector<s16> Tone() {
  std::vector<s16> s(kSampleFrames);
  for (u32 i = 0; i < kSampleFrames; ++i) s[i] = s16(8000 * std::sin(i * 0.0627));
  return s;
}

void PutLe(std::string* s, u32 v, int n) {
  for (int i = 0; i < n; ++i) s->push_back(char(v >> (8 * i)));
}

// A kit with 32 looping voices playing.
class Kit {
 public:
  Kit() : mBlock(0x380000) {
    mFolder = (std::filesystem::temp_directory_path() / "brashbench-audio").string();
    std::filesystem::create_directories(mFolder + "/snd");
    std::string w = "RIFF";
    PutLe(&w, 36 + kSampleFrames * 2, 4);
    w += "WAVEfmt ";
    for (u32 v : {16u, 1u | 1u << 16, 22050u, 44100u, 2u | 16u << 16}) PutLe(&w, v, 4);
    w += "data";
    PutLe(&w, kSampleFrames * 2, 4);
    for (s16 s : Tone()) PutLe(&w, u16(s), 2);
    std::ofstream(mFolder + "/snd/tone.wav", std::ios::binary) << w;
    DVD_SetRoot(mFolder.c_str());
    OS_SetFixedStep(true);
    FMOD_Memory_Initialize(mBlock.data(), s32(mBlock.size()), nullptr, nullptr, nullptr, -1);
    FMOD_EventSystem_Create(&mEs);
    mEs->init(32, 0, nullptr, 4);
    const char* xml =
        "<bank><group name='g'>"
        "<event name='a' id='1' loop='1' maxinstances='16'><sample file='tone.wav'/></event>"
        "<event name='b' id='2' loop='1' mode='3d' maxinstances='16' maxdistance='100'><sample "
        "file='tone.wav'/></event>"
        "</group></bank>";
    std::vector<u8> bank;
    std::string error;
    soundbank::BuildBank(xml, std::strlen(xml), &bank, &error);
    mEs->setMediaPath("snd/");
    FMOD_EVENT_LOADINFO info = {};
    info.size = sizeof info;
    info.loadfrommemory_length = u32(bank.size());
    mEs->load(reinterpret_cast<const char*>(bank.data()), &info, &mProject);
    for (int v = 0; v < kVoices; ++v) {
      FMOD::Event* e = nullptr;
      mProject->getEventByProjectID(v % 2 ? 2 : 1, FMOD_EVENT_DEFAULT, &e);
      e->setPitch(f32(v - 16) / 24, FMOD_EVENT_PITCHUNITS_OCTAVES);
      e->setVolume(0.05f);
      FMOD_VECTOR at = {f32(v) - 16, 0, f32(v)};
      e->set3DAttributes(&at, nullptr);
      e->start();
    }
  }
  ~Kit() {
    mEs->release();
    FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0);
    OS_SetFixedStep(false);
    std::filesystem::remove_all(mFolder);
  }
  void OneSecond() {
    for (int f = 0; f < 60; ++f) {
      OS_OnFramePresented();
      mEs->update();
    }
  }

 private:
  std::vector<u8> mBlock;
  std::string mFolder;
  FMOD::EventSystem* mEs = nullptr;
  FMOD::EventProject* mProject = nullptr;
};

// The anchor: the same count of samples summed with a volume into a float
// mix, then clamped to 16-bit stereo.
struct Anchor {
  std::vector<s16> sample = Tone();
  std::vector<f32> mix = std::vector<f32>(kFrames);
  std::vector<s16> out = std::vector<s16>(2 * kFrames);
  void OneSecond() {
    std::fill(mix.begin(), mix.end(), 0.0f);
    for (int v = 0; v < kVoices; ++v) {
      u32 at = u32(v) * 97;
      for (u32 i = 0; i < kFrames; ++i) {
        mix[i] += sample[at] * 0.05f;
        if (++at == kSampleFrames) at = 0;
      }
    }
    for (u32 i = 0; i < kFrames; ++i) {
      f32 m = std::clamp(mix[i], -32768.0f, 32767.0f);
      out[2 * i] = out[2 * i + 1] = s16(std::lrint(m));
    }
    benchmark::DoNotOptimize(out.data());
  }
};

template <typename F>
f64 TimeMs(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_KitMix32Voices1s(benchmark::State& state) {
  Kit kit;
  for (auto _ : state) kit.OneSecond();
}
BENCHMARK(BM_KitMix32Voices1s)->Unit(benchmark::kMillisecond);

void BM_AnchorSum32Voices1s(benchmark::State& state) {
  Anchor anchor;
  for (auto _ : state) anchor.OneSecond();
}
BENCHMARK(BM_AnchorSum32Voices1s)->Unit(benchmark::kMillisecond);

void BM_MixRounds(benchmark::State& state) {
  Kit kit;
  Anchor anchor;
  std::vector<f64> kitMs, anchorMs;
  for (auto _ : state) {
    for (int round = 0, rounds = BenchRounds(21); round < rounds; ++round) {
      kitMs.push_back(TimeMs([&] { kit.OneSecond(); }));
      anchorMs.push_back(TimeMs([&] { anchor.OneSecond(); }));
    }
  }
  f64 kitMin = *std::min_element(kitMs.begin(), kitMs.end());
  f64 anchorMin = *std::min_element(anchorMs.begin(), anchorMs.end());
  state.counters["kit_min_ms"] = kitMin;
  state.counters["kit_median_ms"] = Median(kitMs);
  state.counters["anchor_min_ms"] = anchorMin;
  state.counters["anchor_median_ms"] = Median(anchorMs);
  state.counters["ratio_min"] = kitMin / anchorMin;
  state.counters["ratio_median"] = Median(kitMs) / Median(anchorMs);
}
BENCHMARK(BM_MixRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
