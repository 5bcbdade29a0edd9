#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "script/ScriptCompiler.h"
#include "script/VMOpcodes.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/OutputCapture.h"

namespace code_gen_test {

namespace {

struct Compiled {
  std::string name;
  int paramCount;
  int firstScratch;
  std::vector<u32> code;
  std::vector<std::pair<int, int>> strings;  // position, length in words
};

void Collect(const IntermediateFunction* fn, void* context) {
  Compiled c{fn->GetName(), fn->paramCount, fn->firstScratch, fn->code, {}};
  EXPECT_EQ(fn->codeLength, static_cast<int>(fn->code.size()));
  for (int i = 0; i < fn->stringCount; ++i) c.strings.emplace_back(fn->stringPos[i], fn->stringLen[i]);
  static_cast<std::vector<Compiled>*>(context)->push_back(c);
}

// Compiles a file; the output (messages) goes to *output when given.
bool Compile(const std::string& text, std::vector<Compiled>* functions, std::string* output = nullptr) {
  StartCapture(STDOUT_FILENO);
  bool ok = ScriptCompiler_Compile(text.data(), static_cast<int>(text.size()), Collect, functions);
  std::string out = TakeCapture(STDOUT_FILENO);
  if (output) *output = out;
  return ok;
}

std::vector<u32> Code(const std::string& text) {
  std::vector<Compiled> functions;
  EXPECT_TRUE(Compile(text, &functions)) << text;
  return functions.empty() ? std::vector<u32>() : functions[0].code;
}

u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

u32 Float(float f) {
  u32 bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

u32 Line(int line) { return VMWord_MakeA24(VMOP_LINE, line); }
const u32 kRetNil = VMWord_MakeA24(VMOP_RETNIL, 0);

}  // namespace

TEST(CodeGenTest, AddFunction) {
  std::vector<Compiled> functions;
  ASSERT_TRUE(Compile("function f(a, b) return a + b end", &functions));
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(functions[0].name, "f");
  EXPECT_EQ(functions[0].paramCount, 2);
  EXPECT_EQ(functions[0].code,
            (std::vector<u32>{Line(1), VMWord_ABC(VMOP_ADD, 0, 1, 2), VMWord_MakeA24(VMOP_RETURN, 2), kRetNil}));
}

TEST(CodeGenTest, ForEachCallingAGlobal) {
  std::vector<Compiled> functions;
  ASSERT_TRUE(Compile("function g(t)\n foreach v in t do\n  print(v)\n end\nend", &functions));
  EXPECT_EQ(functions[0].firstScratch, 4);
  EXPECT_EQ(functions[0].code, (std::vector<u32>{
                                   Line(2),
                                   VMWord_ABC(VMOP_FOREACH, 2, 0, 1),
                                   VMWord_AB16(VMOP_JUMPIFNOT, 2, 11),
                                   Line(3),
                                   VMWord_AB16(VMOP_MOVE, 1, 7),
                                   VMWord_MakeA24(VMOP_GETGLOBAL, 4),
                                   Id("print"),
                                   VMWord_ABC(VMOP_CALL, 4, 7, 1),
                                   3,
                                   VMWord_AB16(VMOP_NEXT, 2, 1),
                                   VMWord_MakeA24(VMOP_JUMP, 2),
                                   kRetNil,
                               }));
}

TEST(CodeGenTest, GlobalStoreAndMethodCall) {
  EXPECT_EQ(Code("function h() x = 5 end"), (std::vector<u32>{Line(1), VMWord_MakeA24(VMOP_LOADNUMBER, 0), Float(5.0f),
                                                              VMWord_MakeA24(VMOP_SETGLOBAL, 0), Id("x"), kRetNil}));

  // t is read twice: once as argument 0, once to fetch the method.
  // Slots: temporaries 0 and 1, scratch 2-4, arguments from 5.
  EXPECT_EQ(Code("function h() t:m(1) end"),
            (std::vector<u32>{Line(1), VMWord_MakeA24(VMOP_GETGLOBAL, 5), Id("t"), VMWord_MakeA24(VMOP_LOADNUMBER, 6),
                              Float(1.0f), VMWord_MakeA24(VMOP_GETGLOBAL, 2), Id("t"), VMWord_AB16(VMOP_GETFIELD, 2, 0),
                              Id("m"), VMWord_ABC(VMOP_CALL, 0, 5, 2), 1, kRetNil}));
}

TEST(CodeGenTest, ForLoop) {
  // i 0, hidden end 1, the comparison's temporary 2, scratch from 3.
  EXPECT_EQ(Code("function f() for i = 1, 3 do end end"),
            (std::vector<u32>{Line(1), VMWord_MakeA24(VMOP_LOADNUMBER, 0), Float(1.0f),
                              VMWord_MakeA24(VMOP_LOADNUMBER, 1), Float(3.0f), VMWord_ABC(VMOP_GT, 0, 1, 2),
                              VMWord_AB16(VMOP_JUMPIF, 2, 11), VMWord_MakeA24(VMOP_LOADNUMBER, 3), Float(1.0f),
                              VMWord_ABC(VMOP_ADD, 0, 3, 0), VMWord_MakeA24(VMOP_JUMP, 5), kRetNil}));
}

TEST(CodeGenTest, ControlFlowJumps) {
  // if a then b() else c() end with a local a: the jump over the else lands
  // after it, the false jump at the else part.
  std::vector<u32> code = Code("function f(a)\nif a then b() else c() end\nend");
  ASSERT_EQ(code.size(), 14u);
  EXPECT_EQ(code[1], VMWord_AB16(VMOP_JUMPIFNOT, 0, 8));
  EXPECT_EQ(code[7], VMWord_MakeA24(VMOP_JUMP, 13));
  EXPECT_EQ(code[13], kRetNil);

  // while: the condition is tested at the top; repeat: at the bottom.
  code = Code("function f(a) while a do end repeat until a end");
  EXPECT_EQ(code, (std::vector<u32>{Line(1), VMWord_AB16(VMOP_JUMPIFNOT, 0, 3), VMWord_MakeA24(VMOP_JUMP, 1), Line(1),
                                    VMWord_AB16(VMOP_JUMPIFNOT, 0, 4), kRetNil}));

  // switch: every case compares with the hidden value (slot 1); the cases'
  // temporaries (2, 3) follow on within the statement; scratch from 4.
  code = Code("function f(a) switch a case 1 end case 2 end end end");
  EXPECT_EQ(code, (std::vector<u32>{Line(1), VMWord_AB16(VMOP_MOVE, 0, 1), VMWord_MakeA24(VMOP_LOADNUMBER, 4),
                                    Float(1.0f), VMWord_ABC(VMOP_EQ, 4, 1, 2), VMWord_AB16(VMOP_JUMPIFNOT, 2, 6),
                                    VMWord_MakeA24(VMOP_LOADNUMBER, 4), Float(2.0f), VMWord_ABC(VMOP_EQ, 4, 1, 3),
                                    VMWord_AB16(VMOP_JUMPIFNOT, 3, 10), kRetNil}));
}

TEST(CodeGenTest, StringLiteralWords) {
  std::vector<Compiled> functions;
  ASSERT_TRUE(Compile("function s() x = \"abc\" y = \"abcd\" end", &functions));
  const std::vector<u32>& code = functions[0].code;
  // line, load "abc" + 1 word, store x (2); line, load "abcd" + 2 words, store y (2); return.
  ASSERT_EQ(code.size(), 12u);
  EXPECT_EQ(code[1], VMWord_MakeA24(VMOP_LOADSTRING, 0));
  EXPECT_EQ(std::memcmp(&code[2], "abc", 4), 0);
  EXPECT_EQ(code[3], VMWord_MakeA24(VMOP_SETGLOBAL, 0));
  EXPECT_EQ(code[6], VMWord_MakeA24(VMOP_LOADSTRING, 0));
  EXPECT_EQ(std::memcmp(&code[7], "abcd\0\0\0", 8), 0);
  EXPECT_EQ(code[9], VMWord_MakeA24(VMOP_SETGLOBAL, 0));
  EXPECT_EQ(functions[0].strings, (std::vector<std::pair<int, int>>{{2, 0}, {7, 1}}));
}

TEST(CodeGenTest, LocalsConstantsAndLiterals) {
  // A local anywhere in a function is local throughout it, and nil from its
  // start; the same name in another function is a global.
  std::vector<Compiled> functions;
  ASSERT_TRUE(Compile("function f() x = 1 local x end\nfunction g() return x end", &functions));
  EXPECT_EQ(functions[0].code, (std::vector<u32>{VMWord_MakeA24(VMOP_LOADNIL, 0), Line(1),
                                                 VMWord_MakeA24(VMOP_LOADNUMBER, 0), Float(1.0f), kRetNil}));
  EXPECT_EQ(functions[1].code, (std::vector<u32>{Line(2), VMWord_MakeA24(VMOP_GETGLOBAL, 0), Id("x"),
                                                 VMWord_MakeA24(VMOP_RETURN, 0), kRetNil}));

  // A constant declared after its use is substituted; assigning to it
  // generates nothing.
  EXPECT_EQ(Code("function f() K = 2 return K end const K = 0x10"),
            (std::vector<u32>{Line(1), Line(1), VMWord_MakeA24(VMOP_LOADUSER, 0), 0x10u, VMWord_MakeA24(VMOP_RETURN, 0),
                              kRetNil}));

  // nil, booleans and a quoted identifier.
  EXPECT_EQ(Code("function f(a) a = nil a = true a = false a = 'Player' end"),
            (std::vector<u32>{Line(1), VMWord_MakeA24(VMOP_LOADNIL, 0), Line(1), VMWord_AB16(VMOP_LOADBOOL, 0, 1),
                              Line(1), VMWord_AB16(VMOP_LOADBOOL, 0, 0), Line(1), VMWord_MakeA24(VMOP_LOADUSER, 0),
                              Id("player"), kRetNil}));

  // "<=" is not ">": the comparison into temporary 0, the negation into 1.
  EXPECT_EQ(Code("function f(a, b) return a <= b end"),
            (std::vector<u32>{Line(1), VMWord_ABC(VMOP_GT, 0, 1, 2), VMWord_AB16(VMOP_NOT, 2, 3),
                              VMWord_MakeA24(VMOP_RETURN, 3), kRetNil}));
}

TEST(CodeGenTest, EvaluationOrder) {
  // t[g()] = f(): f is called before g, then the table and key are read.
  std::vector<u32> code = Code("function h(t) t[g()] = f() end");
  std::vector<u32> ids;
  for (size_t i = 0; i + 1 < code.size(); ++i)
    if ((code[i] & 0xFF) == VMOP_GETGLOBAL) ids.push_back(code[i + 1]);
  EXPECT_EQ(ids, (std::vector<u32>{Id("f"), Id("g")}));

  // Nested calls use the argument slots after the enclosing call's.
  // f(a, g(b)) with a, b locals 0, 1: temporaries 2 (g's result) and 3; arguments from 7.
  code = Code("function h(a, b) f(a, g(b)) end");
  EXPECT_EQ(code, (std::vector<u32>{Line(1), VMWord_AB16(VMOP_MOVE, 0, 7), VMWord_AB16(VMOP_MOVE, 1, 8),
                                    VMWord_MakeA24(VMOP_GETGLOBAL, 4), Id("g"), VMWord_ABC(VMOP_CALL, 4, 8, 1), 2,
                                    VMWord_AB16(VMOP_MOVE, 2, 8), VMWord_MakeA24(VMOP_GETGLOBAL, 4), Id("f"),
                                    VMWord_ABC(VMOP_CALL, 4, 7, 2), 3, kRetNil}));
}

// A function records at most 64 locals: each declaration (a name declared
// twice counts twice), each for's index and end value, each foreach's value
// and iterator, each switch's value, wherever they stand in it. The 65th is
// an error at its line and the file compiles to nothing.
TEST(CodeGenTest, AFunctionRecordsSixtyFourLocals) {
  // n locals, one a line, from line 2 (after "function f()").
  auto locals = [](int n, const std::string& prefix = "v") {
    std::string text;
    for (int i = 0; i < n; ++i) text += " local " + prefix + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return text;
  };
  std::string tenBlocks;
  for (int b = 0; b < 10; ++b) tenBlocks += " if c then\n" + locals(7, "b" + std::to_string(b) + "_") + " end\n";
  std::string sameName;
  for (int i = 0; i < 65; ++i) sameName += " local v\n";
  const struct {
    const char* what;
    std::string body;
    int errorLine;  // 0: it compiles
  } kCases[] = {
      {"64 in one function", locals(64), 0},
      {"65 in one function", locals(65), 66},
      {"70 in ten blocks of seven", tenBlocks, 85},
      {"one name declared 65 times", sameName, 66},
      {"62 and a for loop", locals(62) + " for i = 1, 2 do end\n", 0},
      {"63 and a for loop", locals(63) + " for i = 1, 2 do end\n", 65},
      {"63 and a foreach loop", locals(63) + " foreach v in t do end\n", 65},
      {"63 and a switch", locals(63) + " switch c case 1 end end\n", 0},
      {"64 and a switch", locals(64) + " switch c case 1 end end\n", 66},
      {"a loop's 62 in its body, then the loop's own", " for i = 1, 2 do\n" + locals(62) + " end\n", 0},
      {"a loop's 63 in its body, then the loop's own", " for i = 1, 2 do\n" + locals(63) + " end\n", 2},
      {"local a, b past the limit", locals(63) + " local a, b\n", 65},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<Compiled> functions;
    std::string out;
    const bool ok = Compile("function f()\n" + c.body + "end\n", &functions, &out);
    if (c.errorLine) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(functions.empty());
      EXPECT_EQ(out, "line " + std::to_string(c.errorLine) +
                         ": Parse error, too many local variables: a function records at most 64, each declaration "
                         "counting and each for, foreach or switch one more of its own\n");
    } else {
      ASSERT_TRUE(ok) << out;
      ASSERT_EQ(functions.size(), 1u);
    }
  }
}

TEST(CodeGenTest, FailedFilesInstallNothing) {
  std::string many;
  auto repeat = [](const std::string& part, int n, const char* sep) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? sep : "") + part + std::to_string(i);
    return s;
  };
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"function ok() end\nfunction bad() x = 1 + end", "line 2: syntax error"},
      {"function ok() end\nfunction bad() x = a" + repeat(" + a", 513, "") + " end", "more than 512 temporaries"},
      {"function ok() end\nfunction bad() x = a" + repeat(" + a", 130, "") + " end", "above frame slot 127"},
      {"function ok() end\nfunction bad() f(" + repeat("a", 18, ", ") + ") end", "more than 17 argument slots"},
      {"function ok() end\nfunction bad() f(" + repeat("a", 16, ", ") + ", g(1, 2)) end",
       "more than 17 argument slots"},
      {"function ok() end\nfunction bad(" + repeat("p", 300, ", ") + ") end", "more than 256 frame slots"},
      {"function ok() end\nfunction bad() " + repeat("x = \"s\" --", 257, "\n") + "\nend",
       "has more than 256 string literals"},
      {"function ok() end\nfunction bad() " + repeat("x = 1 --", 2300, "\n") + "\nend", "longer than 11264 words"},
      // Each link of a method-call chain computes the chain before it twice.
      {"function ok() end\nfunction bad() a" + repeat(":b", 60, "()") + "() end", "more than 512 temporaries"},
  };
  for (const Case& c : cases) {
    std::vector<Compiled> functions;
    std::string out;
    EXPECT_FALSE(Compile(c.text, &functions, &out)) << c.message;
    EXPECT_TRUE(functions.empty()) << c.message;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }

  // At the limits the functions compile.
  std::vector<Compiled> functions;
  EXPECT_TRUE(Compile("function f() f(" + repeat("a", 17, ", ") + ") end", &functions));
  EXPECT_TRUE(Compile("function f() f(" + repeat("a", 15, ", ") + ", g(1, 2)) end", &functions));
  EXPECT_TRUE(Compile("function f() " + repeat("x = \"s\" --", 256, "\n") + "\nend", &functions));
  EXPECT_TRUE(Compile("function f() x = a" + repeat(" + a", 120, "") + " end", &functions));
}

// Limits broken while generating are reported as the tree is walked, at the
// statement's line, those the encoder finds after the whole file, at the
// function's line, each group in the functions' order.
TEST(CodeGenTest, MessagesOfSeveralFailingFunctionsKeepTheirOrder) {
  auto repeat = [](const std::string& part, int n, const char* sep) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? sep : "") + part + std::to_string(i);
    return s;
  };
  const std::string text =
      "function ok0() end\n"
      "function gen1() x = a" +
      repeat(" + a", 513, "") +
      " end\n"
      "function enc2() " +
      repeat("x = 1 --", 2300, "\n") +
      "\nend\n"
      "function strs3() " +
      repeat("x = \"s\" --", 257, "\n") +
      "\nend\n"
      "function ok4() return 1 end\n"
      "function gen5() f(" +
      repeat("a", 18, ", ") +
      ") end\n"
      "function enc6(" +
      repeat("p", 300, ", ") + ") end\n";
  std::vector<Compiled> functions;
  std::string out;
  ASSERT_TRUE(Compile("function ok() end", &functions));  // the memory's first use prints a line of its own
  functions.clear();
  EXPECT_FALSE(Compile(text, &functions, &out));
  EXPECT_TRUE(functions.empty());
  EXPECT_EQ(out,
            "line 2: Compile error, function 'gen1' needs more than 512 temporaries in one statement\n"
            "line 2563: Compile error, function 'gen5' needs more than 17 argument slots\n"
            "line 3: Compile error, function 'enc2' is longer than 11264 words\n"
            "Warning!!! This function will not be valid becuase it has too many strings!!\n"
            "line 2304: Compile error, function 'strs3' has more than 256 string literals\n"
            "line 2564: Compile error, function 'enc6' needs more than 256 frame slots\n");
}

// The compiler allocates on the current heap. On a heap too small for a file,
// wherever memory runs out (tree, symbols, operations, code words), the file
// fails with one message naming it, nothing is installed and the heap is whole
// again; once the heap is large enough the words are those of a normal build.
TEST(CodeGenTest, OutOfMemoryFailsTheFileCleanly) {
  const std::string text =
      "const K = 2\n"
      "function f(a, b)\n"
      " local t = { x = 1, y = \"s\" }\n"
      " if a < b then t.x = a elseif a > K then t[b] = 'id' else return end\n"
      " while a do a = a - 1 end\n"
      " repeat b = b .. \"q\" until not b\n"
      " for i = 1, 3 do g(i, t:m(a)) end\n"
      " foreach v in t do print(v) end\n"
      " switch a case 1 h() end case 2 h(0x10) end end\n"
      " return a + b * K\n"
      "end\n"
      "function g2() return nil end\n";
  std::vector<Compiled> reference;
  ASSERT_TRUE(Compile(text, &reference));

  const HeapFigures before;
  bool compiled = false;
  for (u32 size = 2048; !compiled; size += 64) {
    ASSERT_LT(size, 1u << 20) << "never compiled";
    Heap* heap = Heap_NewInMem1(size, "compile", 4);
    ASSERT_NE(heap, nullptr);
    const u32 empty = heap->used;
    Mem_SetHeap(heap);
    std::vector<Compiled> functions;
    StartCapture(STDOUT_FILENO);
    compiled = ScriptCompiler_Compile(text.data(), static_cast<int>(text.size()), Collect, &functions, "f.ds");
    std::string out = TakeCapture(STDOUT_FILENO);
    Mem_SetHeap(nullptr);
    EXPECT_EQ(heap->used, empty) << size;
    Heap_Delete(heap);
    if (compiled) {
      ASSERT_EQ(functions.size(), reference.size());
      for (size_t i = 0; i < functions.size(); ++i) {
        EXPECT_EQ(functions[i].name, reference[i].name);
        EXPECT_EQ(functions[i].code, reference[i].code);
      }
    } else {
      EXPECT_TRUE(functions.empty()) << size;
      EXPECT_NE(out.find("Compile error, out of memory compiling 'f.ds'"), std::string::npos) << size << out;
    }
  }
  EXPECT_EQ(HeapFigures().Used(), before.Used());
}

}  // namespace code_gen_test
