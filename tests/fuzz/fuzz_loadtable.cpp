// Feeds outside bytes to the saved-table reader, then saves what it read and
// reads that back: the reader never passes its buffer's end, and whatever it
// builds saves to a form that reads back without a report.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Mem.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/StoreWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::vector<char> bytes(data, data + size);
  Mem_Init();
  DScriptMgr::Create(256, 64, 512);
  VM::VMObject* table = DScriptMgr::LoadTable(bytes.data(), 0, static_cast<int>(bytes.size()));
  if (table) {
    std::vector<char> saved(4096);
    const int n = DScriptMgr::SaveTable(table, saved.data(), static_cast<int>(saved.size()));
    saved.resize(static_cast<size_t>(n));
    VM::CollectGarbage();  // the second load finds the room the first one had
    const unsigned errors = VM::mnErrors;
    if (!DScriptMgr::LoadTable(saved.data(), 0, n) || VM::mnErrors != errors) std::abort();
  }
  if (!VM::CheckStore()) std::abort();
  VM::CollectGarbage();
  if (!VM::CheckStore()) std::abort();
  DScriptMgr::Destroy();
  NativeRegistry_Reset();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
