// Feeds outside bytes to the script manager as a precompiled image: the
// input follows the image's magic word, so every input takes the image path.
// The image must be refused or installed whole, never read past its length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/BigEndian.h"
#include "core/Mem.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/StoreWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<char> image(size + 4);
  BE_Write<u32>(image.data(), DScriptMgr::PRECOMPILED_MAGIC);
  if (size) std::memcpy(image.data() + 4, data, size);
  Mem_Init();
  DScriptMgr::Create(64, 8, 64);
  DScriptMgr::LoadScript(image.data(), static_cast<int>(image.size()), "fuzz.ds");
  if (!VM::CheckStore()) std::abort();
  DScriptMgr::UnloadScript("fuzz.ds", 0);
  VM::CollectGarbage();
  if (!VM::CheckStore()) std::abort();
  DScriptMgr::Destroy();
  NativeRegistry_Reset();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
