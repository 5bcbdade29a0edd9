// Compiles arbitrary text as script source. Whatever the text, compiling
// never crashes; what does compile is well-formed code: every instruction and
// inline text lies inside the function, every jump lands on an instruction of
// it, the last instruction is a return, and the machine's own check of the
// code accepts it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Mem.h"
#include "script/ScriptCompiler.h"
#include "script/VM.h"
#include "script/VMOpcodes.h"
#include "tests/fixtures/StoreWalk.h"

static void Check(const IntermediateFunction* fn, void*) {
  const std::vector<u32>& code = fn->code;
  int n = static_cast<int>(code.size());
  std::vector<bool> starts(static_cast<size_t>(n), false);
  std::vector<int> targets;
  int pc = 0, last = -1;
  while (pc < n) {
    u32 w = code[static_cast<size_t>(pc)];
    u32 op = VMWord_Op(w);
    if (op >= VMOP_COUNT) __builtin_trap();
    if (op == VMOP_JUMP) targets.push_back(VMWord_A24(w));
    if (op == VMOP_JUMPIF || op == VMOP_JUMPIFNOT) targets.push_back(VMWord_B16(w));
    starts[static_cast<size_t>(pc)] = true;
    last = pc;
    int words = 1 + VMWord_InlineWords(op);
    if (op == VMOP_LOADSTRING) {
      const char* text = reinterpret_cast<const char*>(code.data() + pc + 1);
      size_t room = static_cast<size_t>(n - pc - 1) * 4;
      size_t length = strnlen(text, room);
      if (length == room) __builtin_trap();
      words = 1 + VMWord_StringWords(static_cast<int>(length));
    }
    pc += words;
  }
  if (pc != n || last < 0 || VMWord_Op(code[static_cast<size_t>(last)]) != VMOP_RETNIL) __builtin_trap();
  for (int target : targets)
    if (target < 0 || target >= n || !starts[static_cast<size_t>(target)]) __builtin_trap();
  VM::VMObject* object = VM::NewFunction(1, fn->paramCount, reinterpret_cast<const int*>(code.data()), n, 0);
  if (object && !object->func->verified) __builtin_trap();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The compiler reports on the standard output; keep the fuzzer's log readable.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Mem_Init();
  VM::Create(64, 16, 64);
  ScriptCompiler_Compile(reinterpret_cast<const char*>(data), static_cast<int>(size), Check, nullptr);
  if (!VM::CheckStore()) std::abort();
  VM::Destroy();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
