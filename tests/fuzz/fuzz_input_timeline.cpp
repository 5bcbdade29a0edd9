// Feeds outside text to the input timeline's reader: a refusal names the file
// and a line; what it accepts has its frames in order and its pointer on the
// screen.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/InputTimeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  InputTimeline timeline;
  std::string error;
  if (!InputTimeline_Parse(text, "t", &timeline, &error)) {
    if (error.rfind("t:", 0) != 0 || !timeline.steps.empty()) std::abort();
    return 0;
  }
  for (size_t i = 0; i < timeline.steps.size(); ++i) {
    const InputTimelineStep& s = timeline.steps[i];
    if (i > 0 && s.frame <= timeline.steps[i - 1].frame) std::abort();
    if (s.pointer && !(s.x >= -1 && s.x <= 1 && s.y >= -1 && s.y <= 1)) std::abort();
    const HostRemoteState r = InputTimeline_Remote(timeline, s.frame);
    if (!r.connected || r.held != s.held) std::abort();
  }
  return 0;
}
