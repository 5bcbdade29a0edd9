// Word lists from any bytes: the input is the list file as the database
// hands it to the keyboard (UTF-16 little-endian). The table is built, then
// texts are checked against it; every word read lies inside the table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Mem.h"
#include "core/ReverseCrc32Mgr.h"
#include "overlay/VirtualKeyboardElement.h"
#include "script/ScriptMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  Mem_Init();
  Ostvale::ReverseCrc32MgrSingleton::Instance();
  DScriptMgr::Create(64, 8, 64);
  auto* e = new VirtualKeyboardElement(0, 0, 0, 1, 1, 1, 1, 1, 1);
  if (!e) std::abort();
  // The buffer goes to the keyboard, which frees it.
  void* buffer = size ? _Mem_Alloc(u32(size)) : nullptr;
  if (buffer) std::memcpy(buffer, data, size);
  VirtualKeyboardElement::GetInputCB(nullptr, buffer, u32(size), reinterpret_cast<void*>(uintptr_t(e->Handle())),
                                     buffer ? 1 : 4);
  if (!e->mnReady) std::abort();
  if (e->mpWordTable && e->mpWordTable[e->mnWordTableSize - 1] != 0) std::abort();
  static const char16_t* const kTexts[] = {u"a", u"Bad Guy", u"   ", u"zz top", u"\u3042\u3044"};
  for (const char16_t* t : kTexts) {
    std::memset(e->maText, 0, sizeof e->maText);
    for (int i = 0; t[i]; ++i) e->maText[i] = u16(t[i]);
    const int refused = e->SequenceFilter();
    if (refused != 0 && refused != 1) std::abort();
  }
  delete e;
  VirtualKeyboardElement::DestroyTarnikClass();
  DScriptMgr::Destroy();
  return 0;
}
