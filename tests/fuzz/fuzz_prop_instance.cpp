// Placed-instance records from outside bytes, read for their animation and
// path tracks. The input is the record, copied to a block of exactly its
// size; one that passes the record check gives its tracks to a controller,
// which is played forward, backward, the short way and posed, and its path
// track is searched; nothing may read outside the record.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/AnimCtrl2.h"
#include "data/RomInstance.h"

namespace {

volatile f32 gSink;

void Play(const AnimStateRom& state) {
  AnimCtrl2 ctrl(&state, nullptr, nullptr);
  ctrl.Play(0.0f);
  for (int i = 0; i < 8; ++i) ctrl.Update(0.05f);
  ctrl.SetAnimSpeed(-3.0f);
  for (int i = 0; i < 8; ++i) ctrl.Update(0.05f);
  ctrl.PlayToShortest(0.3f);
  for (int i = 0; i < 8; ++i) ctrl.Update(0.05f);
  ctrl.Set(0.5f);
  ctrl.Update(0.0f);
  gSink = gSink + ctrl.GetMtx()->m[12] + ctrl.UnitTime();
}

void Search(const AnimTrack* path) {
  if (!path || !AnimKeyType_FindClosest(path->keyType)) return;
  const V_t point = {1.0f, 2.0f, 3.0f};
  u16 cursor = 0;
  f32 t = 0.0f, d = 0.0f;
  AnimTrack_FindClosest(path, &point, &cursor, 0, &t, &d);
  gSink = gSink + t + d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::vector<u8> block(data, data + size);
  const auto* rom = reinterpret_cast<const RomInstance*>(block.data());
  if (size >= sizeof(RomInstance) && RomInstance_Check(rom, u32(size))) {
    AnimStateRom state;
    const int n = AnimStateRom_InitRomInstance(rom, &state);
    if (n < 0 || n > ANIMSTATE_MAX_TRACKS || u32(n) != state.trackCount) std::abort();
    Play(state);
    Search(RomInstance_ShortcutTrack(rom, 3));
  }
  return 0;
}
