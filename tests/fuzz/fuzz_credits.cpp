// Credits files from any bytes: loaded as the ".cre" handler hands them over,
// then rolled until the roll is done. Every line shown ends inside its slot.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Mem.h"
#include "entity/DescMgr.h"
#include "overlay/ScrollCredits.h"
#include "overlay/ScrollCreditsDesc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  Mem_Init();
  DescMgr::Create(0x8000);
  ScrollCreditsDesc_Register();
  static const char kRecord[] =
      "<descriptors><scrollcredits name=\"scrollcredits\"><settings scrollrate=\"2\"/></scrollcredits></descriptors>";
  DescMgr::AddXML(kRecord, int(sizeof kRecord - 1), 1);
  ScrollCredits::Create();
  ScrollCredits* sc = ScrollCredits::mpSC;
  if (!sc || !sc->mpDesc) std::abort();
  // A copy of exactly the input, so that a read past it is seen.
  std::vector<u8> file(data, data + size);
  ScrollCredits::LoadCredits(reinterpret_cast<const unsigned short*>(file.data()), u32(file.size()));
  // 27 blank lines past the text at most 2 frames a line and one frame a line
  // of the text; the bound only stops a roll that never ends.
  const int frames = int(size) + 2000;
  for (int i = 0; i < frames && !ScrollCredits::IsDone(); ++i) {
    ScrollCredits::Update(nullptr, 1.0f / 60);
    for (const ScrollCredits::Line& line : sc->maLines) {
      u32 n = 0;
      while (n < SCROLLCREDITS_LINE_UNITS && line.text[n]) ++n;
      if (n == SCROLLCREDITS_LINE_UNITS) std::abort();
    }
  }
  if (!ScrollCredits::IsDone()) std::abort();
  ScrollCredits::Destroy();
  DescMgr::Destroy();
  return 0;
}
