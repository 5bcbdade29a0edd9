// The script side of the script-against-Lua benchmark: each benchmark is one
// DScriptMgr::Call of a bench_ function of script_bench.ds, followed by the
// frame's collection of temporaries, as the game runs scripts. The machine is
// sized for the benchmark, not for the game. bench/script_vs_lua.sh runs this
// beside lua5.4 and prints the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "script/ScriptMgr.h"

namespace {

constexpr int kResult = 300;

void NMax(int, int retSlot) {
  const float a = VM::GetNumber(0), b = VM::GetNumber(1);
  VM::ReturnNumber(retSlot, a > b ? a : b);
}

std::string ScriptPath() {
  if (const char* path = std::getenv("BRASH_SCRIPT_BENCH")) return path;
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/') + 1) + "script_bench.ds";
}

// Creates the manager and loads the script once; false when that failed.
bool Ready() {
  static int state = 0;  // 0 not tried, 1 ready, 2 failed
  if (state) return state == 1;
  state = 2;
  std::FILE* f = std::fopen(ScriptPath().c_str(), "rb");
  if (!f) return false;
  std::vector<char> text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.insert(text.end(), chunk, chunk + n);
  std::fclose(f);
  Mem_Init();
  DScriptMgr::Create(16384, 256, 16384);
  DScriptMgr::AddFunction("nmax", 2, NMax, nullptr);
  if (DScriptMgr::LoadScript(text.data(), static_cast<int>(text.size()), "script_bench.ds")) state = 1;
  return state == 1;
}

void BM_Script(benchmark::State& state, const char* function) {
  if (!Ready()) {
    state.SkipWithError("script_bench.ds did not load");
    return;
  }
  const unsigned id = Ostvale::Crc32(function).GetValue();
  VM::SetNil(&VM::maFullStack[kResult]);
  DScriptMgr::Call(id, 0, kResult);
  if (VM::maFullStack[kResult].type == VM::TYPE_NIL) {
    state.SkipWithError("the benchmark function gave no result");
    return;
  }
  for (auto _ : state) {
    DScriptMgr::Call(id, 0, kResult);
    VM::CollectGarbage();
  }
}

BENCHMARK_CAPTURE(BM_Script, fib, "bench_fib");
BENCHMARK_CAPTURE(BM_Script, loop, "bench_loop");
BENCHMARK_CAPTURE(BM_Script, fields, "bench_fields");
BENCHMARK_CAPTURE(BM_Script, index, "bench_index");
BENCHMARK_CAPTURE(BM_Script, concat, "bench_concat");
BENCHMARK_CAPTURE(BM_Script, native, "bench_native");

}  // namespace
