// Feeds outside bytes to the input recording's reader over an exact-size
// buffer: it must read nothing past the end, and what it accepts must hold
// no channel of more than 16 samples and write back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/InputRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<u8> bytes(data, data + size);
  RecordingHeader header;
  std::vector<RecordedFrame> frames;
  std::string error;
  if (!Recording_Parse(bytes.data(), bytes.size(), &header, &frames, &error)) {
    if (error.empty() || !frames.empty()) std::abort();
    return 0;
  }
  std::string again = Recording_EncodeHeader(header);
  for (const RecordedFrame& f : frames) {
    for (const RecordedChannel& c : f.channel)
      if (c.samples.size() > WPAD_MAX_SAMPLES) std::abort();
    // A frame whose checksum does not match is read; the replay refuses it.
    std::string frame = Recording_EncodeFrame(f);
    frame.resize(frame.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) frame += char(u8(f.checksum >> shift));
    again += frame;
  }
  if (again != std::string(bytes.begin(), bytes.end())) std::abort();
  return 0;
}
