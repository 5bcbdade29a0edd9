#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/Parser.h"

namespace {

// The intermediate operations of a file's first function, as text: one entry
// per operation, its kind and its symbols' names.
std::vector<std::string> Operations(const std::string& text) {
  DParser parser;
  std::vector<std::string> ops;
  EXPECT_TRUE(DParser_Parse(&parser, text.data(), static_cast<int>(text.size()))) << text;
  IntermediateCode code;
  parser.dparser_tree.CreateIntermediate(&code);
  if (code.GetNumFunctions() == 0) return ops;
  for (IntOpcode* op = code.GetFunction(0)->head; op; op = op->next) {
    std::string s = std::to_string(op->kind);
    for (Symbol* symbol : op->symbols)
      if (symbol) s += std::string(" ") + symbol->GetName();
    if (op->kind == INTOP_CALL) s += " #" + std::to_string(op->value);
    ops.push_back(s);
  }
  return ops;
}

}  // namespace

TEST(SyntaxTreeTest, CallsAndMethodCalls) {
  // obj:m(x): obj into argument 0, x into argument 1, then obj again for the method.
  EXPECT_EQ(Operations("function f() obj:m(x) end"),
            (std::vector<std::string>{"25", "0 obj _p0", "0 x _p1", "14 obj m _t0", "23 _t0 _p0 _t1 #2", "24"}));

  // f():g() calls f twice: once for argument 0, once to fetch g.
  EXPECT_EQ(Operations("function h() f():g() end"),
            (std::vector<std::string>{"25", "23 f _p0 _t0 #0", "0 _t0 _p0", "23 f _p1 _t1 #0", "14 _t1 g _t2",
                                      "23 _t2 _p0 _t3 #1", "24"}));
}

TEST(SyntaxTreeTest, AssignmentsAndTables) {
  // The right side first, then the target's table and key.
  EXPECT_EQ(Operations("function h() t[g()] = f() end"),
            (std::vector<std::string>{"25", "23 f _p0 _t0 #0", "23 g _p0 _t1 #0", "17 t _t1 _t0", "24"}));

  EXPECT_EQ(Operations("function h() t = {a = 1, b = {}} end"),
            (std::vector<std::string>{"25", "13 _t0", "15 _t0 a _const1", "13 _t1", "15 _t0 b _t1", "0 _t0 t", "24"}));

  // Assigning to a constant's name is kept as an assignment to the bound
  // name; the encoder generates nothing for it.
  EXPECT_EQ(Operations("const K = 1 function h() K = 2 end"), (std::vector<std::string>{"25", "0 _const2 K", "24"}));
}

TEST(SyntaxTreeTest, StatementsRestartTemporaries) {
  EXPECT_EQ(Operations("function h(a)\n a = a + 1\n a = a * 2 + 1\nend"),
            (std::vector<std::string>{"25", "1 a _const1 _t0", "0 _t0 a", "25", "3 a _const2 _t0", "1 _t0 _const3 _t1",
                                      "0 _t1 a", "24"}));

  // Line operations carry each statement's line.
  DParser parser;
  std::string text = "function h()\n\n x = 1\n\n y = 2 end";
  ASSERT_TRUE(DParser_Parse(&parser, text.data(), static_cast<int>(text.size())));
  IntermediateCode code;
  parser.dparser_tree.CreateIntermediate(&code);
  std::vector<int> lines;
  for (IntOpcode* op = code.GetFunction(0)->head; op; op = op->next)
    if (op->kind == INTOP_LINE) lines.push_back(op->value);
  EXPECT_EQ(lines, (std::vector<int>{3, 5}));
}
