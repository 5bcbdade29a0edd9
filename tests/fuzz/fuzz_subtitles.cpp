// Subtitle scenes from any text: the input's bytes, two at a time, are the
// UTF-16 text of a scene. It is parsed and run line by line to its end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Mem.h"
#include "core/ReverseCrc32Mgr.h"
#include "overlay/SubtitleMgr.h"
#include "script/ScriptMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  Mem_Init();
  Ostvale::ReverseCrc32MgrSingleton::Instance();
  DScriptMgr::Create(64, 8, 64);
  SubtitleMgr::Create();
  SubtitleMgr* m = SubtitleMgr::mpMgr;
  if (!m) std::abort();
  std::vector<char16_t> text(size / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size; i += 2) text[i / 2] = char16_t(data[i] | data[i + 1] << 8);
  m->Parse(text.data());
  if (m->mnLineCount > u32(SUBTITLE_LINES)) std::abort();
  for (u32 i = 0; i < m->mnLineCount; ++i) {
    u32 n = 0;
    while (n < u32(SUBTITLE_LINE_UNITS) && m->maLines[i].text[n]) ++n;
    if (n == u32(SUBTITLE_LINE_UNITS)) std::abort();  // every line ends inside its buffer
  }
  if (m->mnLineCount) m->miCurrentLine = 0;
  for (int step = 0; step < 4 * SUBTITLE_LINES && m->miCurrentLine >= 0; ++step) {
    if (m->miCurrentLine >= int(m->mnLineCount)) std::abort();
    SubtitleMgr::Update(100.0f);
  }
  SubtitleMgr::Destroy();
  SubtitleMgr::DestroyTarnikClass();
  DScriptMgr::Destroy();
  return 0;
}
