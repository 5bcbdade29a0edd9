// Function code as it arrives in a precompiled script: words in host order,
// run as the machine translates them when it installs the function.
// The machine must refuse what it cannot run safely and run the rest without
// leaving its frame, its code or its objects.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/VM.h"
#include "script/VMOpcodes.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

void Native(int nargs, int retSlot) { VM::ReturnNumber(retSlot, static_cast<float>(nargs)); }

// Endless loops are valid scripts; the harness skips code that may loop.
bool MayLoop(const std::vector<s32>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    const u32 w = static_cast<u32>(words[i]);
    const u32 op = VMWord_Op(w);
    if (op == VMOP_JUMP && VMWord_A24(w) <= static_cast<s32>(i)) return true;
    if ((op == VMOP_JUMPIF || op == VMOP_JUMPIFNOT) && VMWord_B16(w) <= static_cast<s32>(i)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  std::vector<s32> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  VM::Create(32, 8, 32);
  VM::VarType n;
  VM::SetNumber(&n, 2.5f);
  VM::SetVar(1, &n);
  VM::SetVarFunction(2, VM::NewFunction(2, -1, Native, nullptr));
  VM::SetVarTable(3, VM::NewTable(nullptr));
  VM::VMObject* fn = VM::NewFunction(0xF00D, 0, words.data(), static_cast<int>(words.size()), 0);
  // Code that passed the check runs as its translation, which the machine
  // makes when it installs the function.
  if (fn && fn->func->verified && !fn->func->program) std::abort();
  if (fn && !MayLoop(words)) {
    VM::Call(fn, 0, 0, 383);
    if (!VM::CheckStore()) std::abort();
    VM::CollectGarbage();
    VM::Call(fn, 10, 0, -1);
  }
  if (!VM::CheckStore()) std::abort();
  VM::CollectGarbage();
  if (!VM::CheckStore()) std::abort();
  VM::Destroy();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
