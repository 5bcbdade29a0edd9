// Movie files from outside, opened from memory as the movie player hands them
// over: opening reads nothing past the given length, and every frame decodes,
// in order and by jumping, into the registered planes without a fault.
#include <cstdint>
#include <utility>
#include <vector>

#include "sdk/os/OS.h"
#include "sdk/video/Bink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  static bool quiet = [] {
    OS_SetFixedStep(true);
    const u32 tracks[2] = {0, 12};
    BinkSetSoundTrack(2, tracks);
    return true;
  }();
  (void)quiet;
  // Exactly the bytes a load would hand over, words reversed as the reader leaves them.
  std::vector<u8> file(data, data + size);
  for (size_t w = 0; w + 4 <= file.size(); w += 4) {
    std::swap(file[w], file[w + 3]);
    std::swap(file[w + 1], file[w + 2]);
  }
  HBINK bink = BinkOpen(reinterpret_cast<const char*>(file.data()), BINK_FROMMEMORY, u32(file.size()));
  if (!bink) return 0;
  BINKFRAMEBUFFERS fb = {};
  BinkGetFrameBuffersInfo(bink, &fb);
  std::vector<u8> planes[2][4];
  for (int i = 0; i < 2; ++i) {
    BINKPLANE* p[4] = {&fb.Frames[i].YPlane, &fb.Frames[i].cRPlane, &fb.Frames[i].cBPlane, &fb.Frames[i].APlane};
    const u32 w[4] = {fb.YABufferWidth, fb.cRcBBufferWidth, fb.cRcBBufferWidth, fb.YABufferWidth};
    const u32 h[4] = {fb.YABufferHeight, fb.cRcBBufferHeight, fb.cRcBBufferHeight, fb.YABufferHeight};
    for (int k = 0; k < 4; ++k) {
      if (!p[k]->Allocate) continue;
      planes[i][k].assign(size_t(w[k]) * h[k], 0);
      p[k]->Buffer = planes[i][k].data();
      p[k]->BufferPitch = w[k];
    }
  }
  BinkRegisterFrameBuffers(bink, &fb);
  const u32 frames = bink->Frames < 64 ? bink->Frames : 64;
  for (u32 f = 0; f < frames; ++f) {
    BinkDoFrame(bink);
    BinkNextFrame(bink);
  }
  BinkGoto(bink, bink->Frames / 2 + 1, 0);
  BinkDoFrame(bink);
  if (fb.FrameNum > 1 || bink->FrameNum < 1 || bink->FrameNum > bink->Frames) __builtin_trap();
  BinkClose(bink);
  return 0;
}
