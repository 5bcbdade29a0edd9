// Loading a generated source file of many functions: a large file compiles and
// every function runs; a file the machine cannot hold installs nothing.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/fixtures/OutputCapture.h"
#include "tests/script/ScriptMgrFixture.h"

namespace {

// functions of eight lines each; f<i>(1, 2) returns 4 - i (once i > 1).
std::string GeneratedFile(int functions) {
  std::string text;
  char fn[256];
  for (int i = 0; i < functions; ++i) {
    snprintf(fn, sizeof fn,
             "function f%d(a, b)\n  local c\n  c = a * 2 + b - %d\n  if c > %d then\n    c = c - 1\n  end\n"
             "  return c\nend\n",
             i, i, i);
    text += fn;
  }
  return text;
}

class ScriptLoadScaleTest : public ScriptMgrFixture {};

TEST_F(ScriptLoadScaleTest, TwentyThousandLinesCompileAndEveryFunctionRuns) {
  DScriptMgr::Destroy();
  DScriptMgr::Create(4096, 64, 1024);
  const std::string text = GeneratedFile(2500);
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 20000);
  ASSERT_EQ(Load(text.c_str(), "big.ds"), 1) << LastError();
  char name[32];
  for (int i = 2; i < 2500; ++i) {
    snprintf(name, sizeof name, "f%d", i);
    ASSERT_EQ(NumberOf(CallG(name, {Num(1), Num(2)})), float(4 - i)) << name;
  }
  EXPECT_EQ(NumberOf(CallG("f0", {Num(1), Num(2)})), 3.0f);
}

TEST_F(ScriptLoadScaleTest, AFileTheMachineCannotHoldInstallsNothingAndSaysSo) {
  // 600 functions against a store of 512 objects.
  const std::string text = GeneratedFile(600);
  OutputCapture out;
  EXPECT_EQ(Load(text.c_str(), "toobig.ds"), 0);
  EXPECT_NE(LastError().find("nothing of 'toobig.ds' was installed"), std::string::npos) << LastError();
  EXPECT_EQ(GlobalType("f0"), -1);
  EXPECT_EQ(GlobalType("f599"), -1);
  VM::CollectGarbage();
  EXPECT_TRUE(VM::CheckStore());
  // The store is whole again: a small file still loads.
  EXPECT_EQ(Load("function small() return 7 end\n", "small.ds"), 1);
  EXPECT_EQ(NumberOf(CallG("small")), 7.0f);
}

// A compile that fills its heap (here one the test pushes, as a caller may)
// says the heap's refusal once, then its own, where each allocation after the
// first refused said it again: hundreds of lines for a mission's script.
TEST_F(ScriptLoadScaleTest, ACompileThatFillsItsHeapSaysSoInAFewLines) {
  std::string text = "function big()\n";
  while (text.size() < 40000) text += "a=1\n";
  text += "end\n";
  Heap* tight = Heap_NewInMem2(96 * 1024, "tight compile", 3);
  ASSERT_NE(tight, nullptr);
  OutputCapture out;
  Mem_SetHeap(tight);
  const int loaded = Load(text.c_str(), "global/scripts/big.ds");
  Mem_SetHeap(nullptr);
  Heap_Delete(tight);
  EXPECT_EQ(loaded, 0);
  const std::string said = out.Take();
  EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 4) << said;
  EXPECT_NE(said.find("Error NO MEMORY: Heap tight compile"), std::string::npos) << said;
  EXPECT_NE(said.find("Compile error, out of memory compiling 'global/scripts/big.ds'"), std::string::npos) << said;
}

}  // namespace
