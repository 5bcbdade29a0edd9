// The script side of the script-against-Lua benchmark: each benchmark is one
// DScriptMgr::Call of a bench_ function of script_bench.ds, followed by the
// frame's collection of temporaries, as the game runs scripts. The machine is
// sized for the benchmark, not for the game. bench/script_vs_lua.sh runs this
// beside lua5.4 and prints the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "bench/BenchRounds.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "script/ScriptCompiler.h"
#include "script/ScriptMgr.h"

namespace {

constexpr int kResult = 300;

void NMax(int, int retSlot) {
  const float a = VM::GetNumber(0), b = VM::GetNumber(1);
  VM::ReturnNumber(retSlot, a > b ? a : b);
}

// bench_native with a twin native that declares nothing, so that its calls
// run no check: the two side by side give what the check of a call costs.
const char kUncheckedNative[] =
    "function bench_native_unchecked()\n"
    "  local s\n"
    "  s = 0\n"
    "  for i = 1, 5000 do\n"
    "    s = s + nmax_unchecked(i, 2500)\n"
    "  end\n"
    "  return s\n"
    "end\n";

std::string ScriptPath() {
  if (const char* path = std::getenv("BRASH_SCRIPT_BENCH")) return path;
  return BRASH_SOURCE_TREE "/bench/script_bench.ds";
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
  DScriptMgr::Create(16384, 2048, 16384);  // the timer row makes 200 tables a call
  // Declared as the game's natives are, so that each call is checked.
  DScriptMgr::AddFunction("nmax", 2, NMax, nullptr, "nn");
  DScriptMgr::AddFunction("nmax_unchecked", 2, NMax, nullptr);
  if (DScriptMgr::LoadScript(text.data(), static_cast<int>(text.size()), "script_bench.ds") &&
      DScriptMgr::LoadScript(kUncheckedNative, int(sizeof kUncheckedNative - 1), "bench_unchecked.ds"))
    state = 1;
  return state == 1;
}

// With timers, the timers the call made are deleted after it, in its time,
// as Lua's side collects what it made.
void BM_Script(benchmark::State& state, const char* function, bool timers = false) {
  if (!Ready()) {
    state.SkipWithError("script_bench.ds did not load");
    return;
  }
  const unsigned id = Ostvale::Crc32(function).GetValue();
  VM::SetNil(&VM::maFullStack[kResult]);
  DScriptMgr::Call(id, 0, kResult);
  if (timers) DScriptMgr::Flush();
  if (VM::maFullStack[kResult].type == VM::TYPE_NIL) {
    state.SkipWithError("the benchmark function gave no result");
    return;
  }
  for (auto _ : state) {
    DScriptMgr::Call(id, 0, kResult);
    if (timers) DScriptMgr::Flush();
    VM::CollectGarbage();
  }
}

BENCHMARK_CAPTURE(BM_Script, fib, "bench_fib");
BENCHMARK_CAPTURE(BM_Script, loop, "bench_loop");
BENCHMARK_CAPTURE(BM_Script, fields, "bench_fields");
BENCHMARK_CAPTURE(BM_Script, index, "bench_index");
BENCHMARK_CAPTURE(BM_Script, concat, "bench_concat");
BENCHMARK_CAPTURE(BM_Script, native, "bench_native");
BENCHMARK_CAPTURE(BM_Script, for, "bench_for");
BENCHMARK_CAPTURE(BM_Script, while, "bench_while");
BENCHMARK_CAPTURE(BM_Script, globals, "bench_globals");
// The builtins, each in a loop (script_bench.ds).
BENCHMARK_CAPTURE(BM_Script, mod, "bench_mod");
BENCHMARK_CAPTURE(BM_Script, fmod, "bench_fmod");
BENCHMARK_CAPTURE(BM_Script, random, "bench_random");
BENCHMARK_CAPTURE(BM_Script, irandom, "bench_irandom");
BENCHMARK_CAPTURE(BM_Script, timestamp, "bench_timestamp");
BENCHMARK_CAPTURE(BM_Script, crc32, "bench_crc32");
BENCHMARK_CAPTURE(BM_Script, vdist, "bench_vdist");
BENCHMARK_CAPTURE(BM_Script, createtimer, "bench_createtimer", true);
BENCHMARK_CAPTURE(BM_Script, print, "bench_print");
BENCHMARK_CAPTURE(BM_Script, printstats, "bench_printstats");
BENCHMARK_CAPTURE(BM_Script, resetstats, "bench_resetstats");
BENCHMARK_CAPTURE(BM_Script, printallvars, "bench_printallvars");
BENCHMARK_CAPTURE(BM_Script, iscreated, "bench_iscreated");
BENCHMARK_CAPTURE(BM_Script, istable, "bench_istable");
BENCHMARK_CAPTURE(BM_Script, isuserdata, "bench_isuserdata");
BENCHMARK_CAPTURE(BM_Script, pausescripttimer, "bench_pausescripttimer");

// Seconds of the thread's CPU time for calls of the script function.
double TimeCalls(unsigned id, int calls) {
  const double start = ThreadSeconds();
  for (int i = 0; i < calls; ++i) {
    DScriptMgr::Call(id, 0, kResult);
    VM::CollectGarbage();
  }
  return ThreadSeconds() - start;
}

// The native row with its calls checked against the one without, side by
// side: 11 rounds, the side that goes first alternating, the ratio
// checked/unchecked taken per round, and what the check adds to a call.
void BM_NativeCheckRounds(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("script_bench.ds did not load");
    return;
  }
  constexpr int kCalls = 200, kNativesACall = 5000;
  const unsigned checked = Ostvale::Crc32("bench_native").GetValue();
  const unsigned unchecked = Ostvale::Crc32("bench_native_unchecked").GetValue();
  const int rounds = BenchRounds(11);
  std::vector<double> ratio, added;
  for (auto _ : state) {
    ratio.clear();
    added.clear();
    for (int r = 0; r < rounds; ++r) {
      double with, without;
      if (r % 2) {
        without = TimeCalls(unchecked, kCalls);
        with = TimeCalls(checked, kCalls);
      } else {
        with = TimeCalls(checked, kCalls);
        without = TimeCalls(unchecked, kCalls);
      }
      ratio.push_back(with / without);
      added.push_back((with - without) * 1e9 / (double(kCalls) * kNativesACall));
    }
  }
  state.counters["checked/unchecked min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["checked/unchecked med"] = Median(ratio);
  state.counters["ns added a call med"] = Median(added);
}
BENCHMARK(BM_NativeCheckRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same generated file as script_bench.lua's compile rows: eight lines a
// function.
std::string GeneratedFile(int lines) {
  std::string text;
  char fn[256];
  for (int i = 0; i < lines / 8; ++i) {
    std::snprintf(fn, sizeof fn,
                  "function f%d(a, b)\n  local c\n  c = a * 2 + b - %d\n  if c > %d then\n    c = c - 1\n  end\n"
                  "  return c\nend\n",
                  i, i, i);
    text += fn;
  }
  return text;
}

void CountFunction(const IntermediateFunction*, void* context) { ++*static_cast<int*>(context); }

// Compiles the file without installing it: the compiler alone, as luac -p.
void BM_Compile(benchmark::State& state, int lines) {
  if (!Ready()) {
    state.SkipWithError("script_bench.ds did not load");
    return;
  }
  const std::string text = GeneratedFile(lines);
  for (auto _ : state) {
    int functions = 0;
    if (!ScriptCompiler_Compile(text.data(), static_cast<int>(text.size()), CountFunction, &functions) ||
        functions != lines / 8) {
      state.SkipWithError("the generated file did not compile");
      return;
    }
  }
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_Compile, compile1k, 1000)->Name("BM_Script/compile1k");
BENCHMARK_CAPTURE(BM_Compile, compile10k, 10000)->Name("BM_Script/compile10k");
BENCHMARK_CAPTURE(BM_Compile, compile20k, 20000)->Name("BM_Script/compile20k");
BENCHMARK_CAPTURE(BM_Compile, compile30k, 30000)->Name("BM_Script/compile30k");

// A file of 20,800 quoted names ('qn_17'), four to a function, 6,000 of them
// distinct (more than the sites keep), as a large disc script names its
// textures and sounds; or, its anchor, the same file with each name a string
// literal ("qn_17"), which the compiler keeps no text of.
std::string QuotedNamesFile(char quote) {
  std::string text;
  char fn[256];
  for (int i = 0; i < 5200; ++i) {
    std::snprintf(fn, sizeof fn,
                  "function q%d()\n  local t\n  t = %cqn_%d%c\n  t = %cqn_%d%c\n  t = %cqn_%d%c\n  t = %cqn_%d%c\n"
                  "  return t\nend\n",
                  i, quote, (4 * i) % 6000, quote, quote, (4 * i + 1) % 6000, quote, quote, (4 * i + 2) % 6000, quote,
                  quote, (4 * i + 3) % 6000, quote);
    text += fn;
  }
  return text;
}

double TimeCompile(const std::string& text) {
  int functions = 0;
  const double start = ThreadSeconds();
  ScriptCompiler_Compile(text.data(), static_cast<int>(text.size()), CountFunction, &functions);
  return ThreadSeconds() - start;
}

// The compile of the quoted names against its anchor, side by side: 11
// rounds, the side that goes first alternating, the ratio quoted/literal
// taken per round. The quoted names' texts are kept, and looked up, while the
// script manager is up.
void BM_QuotedNamesRounds(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("script_bench.ds did not load");
    return;
  }
  const std::string quoted = QuotedNamesFile('\''), literal = QuotedNamesFile('"');
  const int rounds = BenchRounds(11);
  std::vector<double> ratio;
  for (auto _ : state) {
    ratio.clear();
    for (int r = 0; r < rounds; ++r) {
      double a, b;
      BenchRound(
          r, [&] { return TimeCompile(quoted); }, [&] { return TimeCompile(literal); }, &a, &b);
      ratio.push_back(a / b);
    }
  }
  state.counters["quoted/literal min"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["quoted/literal med"] = Median(ratio);
}
BENCHMARK(BM_QuotedNamesRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

// Compiles a file of one function after a comment of that many bytes: a
// token far longer than the scanner's buffer, whose scan grows with its
// length alone (it grew with its square while the scanner read 8 KiB at a
// time). Also bytes a second, which stay level from row to row.
void BM_LongToken(benchmark::State& state, int bytes) {
  if (!Ready()) {
    state.SkipWithError("script_bench.ds did not load");
    return;
  }
  const std::string text = "-- " + std::string(size_t(bytes), 'x') + "\nfunction after() return 1 end\n";
  for (auto _ : state) {
    int functions = 0;
    if (!ScriptCompiler_Compile(text.data(), static_cast<int>(text.size()), CountFunction, &functions) ||
        functions != 1) {
      state.SkipWithError("the file did not compile");
      return;
    }
  }
  state.counters["bytes/s"] = benchmark::Counter(double(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_LongToken, comment1m, 1 << 20)->Name("BM_LongToken/comment1m")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongToken, comment8m, 8 << 20)->Name("BM_LongToken/comment8m")->Unit(benchmark::kMillisecond);

}  // namespace
