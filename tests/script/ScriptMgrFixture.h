// A fixture that creates and destroys the script manager around each test,
// with helpers to load source, call globals and write precompiled images.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/ReverseCrc32Mgr.h"
#include "core/SysRand.h"
#include "script/NativeRegistry.h"
#include "script/ScriptCompiler.h"
#include "script/ScriptMgr.h"
#include "script/VMOpcodes.h"
#include "tests/fixtures/NameId.h"
#include "tests/fixtures/Stage.h"
#include "tests/script/VMAsm.h"

inline float NumberOf(VM::VarType v) { return VM::GetNumber(&v); }
inline VM::VMObject* ObjectOf(VM::VarType v) { return VM::ValueObject(&v); }

// One function of a precompiled image, words in host order.
struct ImageFunction {
  u32 name;
  s32 nparams;
  std::vector<s32> code;
};

// Writes an image: big-endian words, string literal text copied as bytes.
inline std::vector<u8> WriteImage(const std::vector<ImageFunction>& functions) {
  std::vector<u8> out;
  auto put = [&out](u32 w) {
    u8 b[4];
    BE_Write<u32>(b, w);
    out.insert(out.end(), b, b + 4);
  };
  put(DScriptMgr::PRECOMPILED_MAGIC);
  put(static_cast<u32>(functions.size()));
  for (const ImageFunction& f : functions) {
    put(f.name);
    put(static_cast<u32>(f.nparams));
    put(static_cast<u32>(f.code.size()));
    for (size_t pc = 0; pc < f.code.size();) {
      const u32 op = VMWord_Op(static_cast<u32>(f.code[pc]));
      put(static_cast<u32>(f.code[pc++]));
      if (op == VMOP_LOADSTRING) {
        const char* text = reinterpret_cast<const char*>(&f.code[pc]);
        const size_t words = static_cast<size_t>(VMWord_StringWords(static_cast<int>(std::strlen(text))));
        const u8* bytes = reinterpret_cast<const u8*>(&f.code[pc]);
        out.insert(out.end(), bytes, bytes + 4 * words);
        pc += words;
      } else {
        for (int i = 0; i < VMWord_InlineWords(op); ++i) put(static_cast<u32>(f.code[pc++]));
      }
    }
  }
  return out;
}

// The functions of a source file, compiled without installing them.
inline std::vector<ImageFunction> CompileFunctions(const char* source) {
  std::vector<ImageFunction> functions;
  ScriptCompiler_Compile(
      source, static_cast<int>(std::strlen(source)),
      [](const IntermediateFunction* f, void* context) {
        auto* out = static_cast<std::vector<ImageFunction>*>(context);
        out->push_back({Id(f->GetName()), f->paramCount, std::vector<s32>(f->code.begin(), f->code.end())});
      },
      &functions);
  return functions;
}

// Value makers (Num, Nil, Str, User, Tab) and the heap figures come from the
// machine's fixture; the manager replaces its set-up.
class ScriptMgrFixture : public VMFixture {
 protected:
  void SetUp() override {
    Stage_Up(STAGE_HEAPS, {.heaps = true});
    SysRand_Seed(1);
    heapUsed_ = HeapUsed();
    Stage_Up(STAGE_SCRIPTS, {.scripts = {512, 64, 1024}});
  }
  void TearDown() override {
    Stage_Down();
    EXPECT_EQ(HeapUsed(), heapUsed_) << "the script manager left memory behind";
  }

  static int Load(const char* source, const char* file = "test.ds") {
    return DScriptMgr::LoadScript(source, static_cast<int>(std::strlen(source)), file);
  }
  static int LoadImage(const std::vector<u8>& image, const char* file = "image.ds") {
    // An exact-size copy, so a read past the end is caught.
    std::vector<char> copy(image.begin(), image.end());
    return DScriptMgr::LoadScript(copy.data(), static_cast<int>(copy.size()), file);
  }

  // Calls a global at top level with args in slots 0 and up; the result slot
  // starts as a marker so that "nothing written" shows.
  static VM::VarType CallG(const char* name, std::initializer_list<VM::VarType> args = {}) {
    int i = 0;
    for (const VM::VarType& a : args) VM::maFullStack[i++] = a;
    VM::SetUserdata(&VM::maFullStack[kResult], kUnwritten);
    DScriptMgr::Call(Id(name), i, kResult);
    return VM::maFullStack[kResult];
  }
  static bool Unwritten(const VM::VarType& v) { return v.type == VM::TYPE_USERDATA && v.payload == kUnwritten; }

  static int GlobalType(const char* name) {
    const VM::VarType* v = VM::GetVar(Id(name));
    return v ? v->type : -1;
  }
  static float GlobalNumber(const char* name) {
    const VM::VarType* v = VM::GetVar(Id(name));
    return v && VM::IsNumber(v) ? VM::GetNumber(v) : -12345.0f;
  }
  static std::string LastError() { return VM::macError; }

  static constexpr u32 kUnwritten = 0xC0FFEE;
};
