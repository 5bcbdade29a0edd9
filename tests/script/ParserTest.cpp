/*
 * Feeds short script texts to DParser_Parse and checks what it accepts, the tree it builds, the
 * messages it prints and the symbols it records. Messages and tree dumps both go to stdout, so the
 * helpers capture that stream around each call and end one capture before starting the next. Tree
 * shape is mostly tested by comparison: two spellings that must mean the same have to print the
 * same dump. The later tests keep the parser object itself, because they read its error flag or
 * symbol table after the parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/Parser.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

// Captures and drops the parser's messages, so the rejected programs don't fill the test log. Each
// call also checks that the return value and isParseError agree, which covers both program lists
// below.
bool Parses(const std::string& text) {
  DParser parser;
  StartCapture(STDOUT_FILENO);
  bool ok = DParser_Parse(&parser, text.data(), static_cast<int>(text.size()));
  TakeCapture(STDOUT_FILENO);
  EXPECT_EQ(ok, parser.isParseError == 0);
  return ok;
}

// The tree dump of a file (empty when it does not parse).
std::string Dump(const std::string& text) {
  DParser parser;
  StartCapture(STDOUT_FILENO);
  bool ok = DParser_Parse(&parser, text.data(), static_cast<int>(text.size()));
  // Ends the parse's own capture first, so that the text returned further down holds the tree
  // alone.
  std::string parseOutput = TakeCapture(STDOUT_FILENO);
  if (!ok) return "";
  StartCapture(STDOUT_FILENO);
  parser.dparser_tree.Print();
  return TakeCapture(STDOUT_FILENO);
}

// Wraps the expression in an assignment inside a function, since a bare statement at file level is
// refused. All dumps made this way share the same surrounding tree, so two of them differ only
// where the expressions do.
std::string DumpExp(const std::string& exp) { return Dump("function f() x = " + exp + " end"); }

}  // namespace

TEST(ParserTest, AcceptedPrograms) {
  // Each entry covers a corner of the grammar: empty files, leading commas, empty branches and
  // switches, chained calls and indexes. In the subtraction entry the spaces matter, as the
  // rejected list shows.
  const char* programs[] = {
      "",
      "-- only a comment\n\n   \n-- and another",
      "function f() a = 1 end",
      "f = function(a, b) return a end",
      "function f(, a) g(, x) t = {, a = 1} end",
      "function f() t = {} u = {a = 1, b = {c = 2}} end",
      "const K = 5 const U = 0x10 const V = 'name' function f() return K end",
      "function f() if a then elseif b then else end end",
      "function f() if a then x = 1 end if b then else end end",
      "function f() while a do end repeat x = 1 until b end",
      "function f() for i = 1, 10 do end foreach v in t do g(v) end end",
      "function f() switch x case 1 g() end case 2 end end switch y end end",
      "function f() obj:m() f():g() t.a.b[c] = 1 f()() t[1].x:y(2).z = 3 end",
      "function f() local a local b, c local d = 1 end",
      "function f() return end function g() return x end",
      "function f() x = nil y = true z = false w = \"s\" v = 0xff u = 'id' end",
      "function f() x = a <= b and c >= d or not e ~= f .. g end",
      "function f() x = a - 1 y = 5 - 3 z = -1 end",
      "function f() x = a[b[c]] end",
      "function f() return f(g(h(1), 2), 3) end",
  };
  // EXPECT rather than ASSERT lets the remaining programs run after a failure, and the source text
  // is printed to tell which one failed.
  for (const char* program : programs) EXPECT_TRUE(Parses(program)) << program;
}

TEST(ParserTest, RejectedPrograms) {
  // Several entries are near twins of accepted ones. A minus sign goes with the digit that touches
  // it: -1 is a number and a - 1 a subtraction, but a-1 and - 1 are refused. A const takes 'name'
  // but not "text", table entries need a key, and a comma may lead a list but not trail it.
  const char* programs[] = {
      "a = 1",
      "f()",
      "function f() (f)() end",
      "function f() x = (t).a end",
      "function f() local a, b = 1 end",
      "function f() x = {1, 2} end",
      "const S = \"text\"",
      "const N = x",
      "function f() x = - 1 end",
      "function f() x = a-1 end",
      "function f() x = 5-3 end",
      "function f() x = 1; end",
      "function f() x = 1 y = 2",
      "function f() x = 1 end end",
      "function f() x = \"abc end",
      "function f() x = a # b end",
      "function f() x = 1 + end",
      "function f() 1 = x end",
      "function f() x = a.1 end",
      "function f() for i = 1 do end end",
      "function f() return = 1 end",
      "function f() x = {a = 1,} end",
      "function f(a,) end",
  };
  for (const char* program : programs) EXPECT_FALSE(Parses(program)) << program;
}

TEST(ParserTest, OperatorPrecedence) {
  // exp must build the same tree as same and another tree than different. Parentheses leave no
  // node in the dump, so the grouped spelling can match the plain one. Note that and does not bind
  // tighter than or: a or b and c groups as (a or b) and c. The not operator takes only the
  // operand next to it, so not a == b is (not a) == b.
  struct Case {
    const char* exp;
    const char* same;
    const char* different;
  } cases[] = {
      {"1 + 2 * 3", "1 + (2 * 3)", "(1 + 2) * 3"},          {"1 - 2 - 3", "(1 - 2) - 3", "1 - (2 - 3)"},
      {"a or b and c", "(a or b) and c", "a or (b and c)"}, {"x .. y + 1", "x .. (y + 1)", "(x .. y) + 1"},
      {"a == b and c", "(a == b) and c", "a == (b and c)"}, {"a < b == c", "(a < b) == c", "a < (b == c)"},
      {"not a == b", "(not a) == b", "not (a == b)"},       {"a .. b == c", "(a .. b) == c", "a .. (b == c)"},
      {"a * b / c", "(a * b) / c", "a * (b / c)"},          {"f(a) .. t[b]", "(f(a)) .. (t[b])", "f(a .. t[b])"},
  };
  for (const Case& c : cases) {
    std::string dump = DumpExp(c.exp);
    // Dump gives an empty text for a failed parse, so without this check two refused expressions
    // would compare as equal.
    ASSERT_FALSE(dump.empty()) << c.exp;
    EXPECT_EQ(dump, DumpExp(c.same)) << c.exp;
    EXPECT_NE(dump, DumpExp(c.different)) << c.exp;
  }
  // "<=" and ">=" are built as the negation of ">" and "<".
  EXPECT_EQ(DumpExp("a <= b"), DumpExp("not (a > b)"));
  EXPECT_EQ(DumpExp("a >= b"), DumpExp("not (a < b)"));
  // Leading commas are dropped.
  EXPECT_EQ(Dump("function f(, a) g(, x) t = {, b = 1} end"), Dump("function f(a) g(x) t = {b = 1} end"));
  // An elseif is a nested if directly in the else part (not in a statement
  // list, so it has no line marker of its own).
  EXPECT_NE(Dump("function f() if a then elseif b then else end end").find("   Else:\n            If Statement\n"),
            std::string::npos);
}

// Pins the exact dump, indentation included, so a change to the tree or to its printing shows up
// here.
TEST(ParserTest, PrintDumps) {
  // Parameters a and b are listed apart from the locals, which hold only c. The literal 1 prints
  // as 1.000000 because numbers are floats.
  EXPECT_EQ(Dump("function f(a, b)\n  local c = a + 1\n  return c\nend"),
            "Program\n"
            "   Function\n"
            "    Symbol: name='f'\n"
            "    Parameter List:\n"
            "      name='a'\n"
            "      name='b'\n"
            "    Locals:\n"
            "      name='c'\n"
            "    Body:\n"
            "      Statement List\n"
            "         Assign Statement\n"
            "          Dest Expression:\n"
            "            Identifier Variable\n"
            "             Identifier: name='c'\n"
            "          Src Expression:\n"
            "            Add expression\n"
            "             Node1:\n"
            "               Identifier Variable\n"
            "                Identifier: name='a'\n"
            "             Node2:\n"
            "               Float expression\n"
            "                float: value='1.000000'\n"
            "         Return Statement\n"
            "          Expression:\n"
            "            Identifier Variable\n"
            "             Identifier: name='c'\n");

  // The foreach adds a hidden local, _local1, as its iterator beside the named v. The method call
  // obj:m("s") becomes a call of obj indexed by m, with obj given once more as This and kept out
  // of the argument list.
  EXPECT_EQ(Dump("function g(t) foreach v in t do obj:m(\"s\") end end"),
            "Program\n"
            "   Function\n"
            "    Symbol: name='g'\n"
            "    Parameter List:\n"
            "      name='t'\n"
            "    Locals:\n"
            "      name='v'\n"
            "      name='_local1'\n"
            "    Body:\n"
            "      Statement List\n"
            "         ForEach Statement\n"
            "          Index: name='v'\n"
            "          Iterator: name='_local1'\n"
            "          Table Expression:\n"
            "            Identifier Variable\n"
            "             Identifier: name='t'\n"
            "          Block:\n"
            "            Statement List\n"
            "               Function Call\n"
            "                Variable:\n"
            "                  Table Index Variable\n"
            "                   Variable:\n"
            "                     Identifier Variable\n"
            "                      Identifier: name='obj'\n"
            "                   Index: name='m'\n"
            "                This:\n"
            "                  Identifier Variable\n"
            "                   Identifier: name='obj'\n"
            "                Expression List:\n"
            "                  Expression List\n"
            "                      String: name='s'\n");
}

// The first syntax error is named with its file and line; the statements the
// parser then skips to recover say nothing more.
TEST(ParserTest, SyntaxErrorsRecoverAndReport) {
  // One parser serves both parses of this test, so that an error state left by the first would
  // spoil the second.
  DParser parser;
  std::string text =
      "function f()\n x = 1 +\n y = 2\nend\nfunction g() h() end\n"
      "function k() ) ) end\nfunction m() x = = end\nfunction n() end end end\n";
  StartCapture(STDOUT_FILENO);
  EXPECT_FALSE(DParser_Parse(&parser, text.data(), static_cast<int>(text.size()), "global/scripts/bad.ds"));
  std::string out = TakeCapture(STDOUT_FILENO);
  EXPECT_EQ(out, "global/scripts/bad.ds:3: syntax error, unexpected ASSIGN\n");
  // Stays at 1 although several functions are malformed.
  EXPECT_EQ(parser.isParseError, 1);

  // The next file on the same parser starts clean.
  text = "function k() end";
  EXPECT_TRUE(DParser_Parse(&parser, text.data(), static_cast<int>(text.size())));
  EXPECT_EQ(parser.isParseError, 0);
}

// A name, string or quoted name past the limit is refused as the syntax
// error its token makes, and the message says the limit it broke; a
// character no token begins with says nothing more.
TEST(ParserTest, ATextPastTheLimitIsRefusedNamingTheLimit) {
  // 256 is the first length past the limit of 255.
  const std::string name256(256, 'n'), text300(300, 's');
  // The first three cases differ in the kind of text named by the message. In the last, a string
  // of exactly 255 characters passes and the ! after it is refused, so the message must end
  // without a limit.
  const struct {
    std::string text;
    const char* said;
  } kCases[] = {
      {"function f()\n  " + name256 + " = 1\nend\n",
       "t.ds:2: syntax error, unexpected ERROR_TOKEN: a name of 256 characters, where a name or a string holds at "
       "most 255\n"},
      {"function f()\n  x = \"" + text300 + "\"\nend\n",
       "t.ds:2: syntax error, unexpected ERROR_TOKEN: a string of 300 characters, where a name or a string holds at "
       "most 255\n"},
      {"function f()\n  x = '" + name256 + "'\nend\n",
       "t.ds:2: syntax error, unexpected ERROR_TOKEN: a quoted name of 256 characters, where a name or a string "
       "holds at most 255\n"},
      {"function f()\n  x = \"" + std::string(255, 's') + "\" ! 1\nend\n",
       "t.ds:2: syntax error, unexpected ERROR_TOKEN\n"},
  };
  for (const auto& c : kCases) {
    DParser parser;
    StartCapture(STDOUT_FILENO);
    EXPECT_FALSE(DParser_Parse(&parser, c.text.data(), static_cast<int>(c.text.size()), "t.ds"));
    // Compares the whole output, so a second message would fail the case too.
    EXPECT_EQ(TakeCapture(STDOUT_FILENO), c.said);
  }
}

TEST(ParserTest, SymbolsAndLocals) {
  DParser parser;
  std::string text = "const K = 3\nfunction f()\n  local a\n  x = \"s\" + 2 + K\n  for i = 1, 2 do end\nend";
  ASSERT_TRUE(DParser_Parse(&parser, text.data(), static_cast<int>(text.size())));
  SymbolTable& st = parser.dparser_st;
  ASSERT_NE(st.Get("K"), nullptr);
  // A const's symbol points to a hidden constant symbol holding its value. These are numbered in
  // the order the literals are read: 3 is _const1, "s" is _const2 and 2 is _const3.
  EXPECT_EQ(st.Get("K")->constant, st.Get("_const1"));
  EXPECT_EQ(st.Get("_const1")->kind, SYMBOL_NUMBER);
  EXPECT_EQ(st.Get("_const2")->kind, SYMBOL_STRING);
  EXPECT_STREQ(st.Get("_const2")->text, "s");
  EXPECT_EQ(st.Get("_const2")->line, 4);
  // The value is the float's bit pattern, not an integer: 2.0 is 1.0 times 2 to the power 1, so
  // the exponent field holds 127 + 1 = 128 and the fraction is zero.
  EXPECT_EQ(st.Get("_const3")->value, 0x40000000u);  // 2.0f
  EXPECT_EQ(st.Get("x")->line, 4);
  EXPECT_EQ(st.Get("k"), nullptr);  // names are case-sensitive while compiling
  // A local is the file's symbol of its name, a hidden one a symbol of its
  // own; the function records them in order, the for's index and its end
  // value when the loop ends.
  ASSERT_NE(st.Get("a"), nullptr);
  ASSERT_NE(st.Get("_local1"), nullptr);
  EXPECT_EQ(st.Get("_local1")->kind, SYMBOL_VARIABLE);
}

// An expression nests 2000 deep, a call counting two (itself and its
// arguments); past that, or past the parser's 10000 open symbols, which
// parentheses alone reach, the file is refused at its line with the limit.
TEST(ParserTest, DeepNestingIsBoundedNotFatal) {
  auto nested = [](int depth, const char* open, const char* close) {
    std::string text = "function f()\n x = ";
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text + "\nend\n";
  };
  // Turns either outcome into a text, so that accepted and refused cases share one comparison.
  auto said = [](const std::string& text) {
    DParser parser;
    StartCapture(STDOUT_FILENO);
    const bool ok = DParser_Parse(&parser, text.data(), static_cast<int>(text.size()), "deep.ds");
    const std::string out = TakeCapture(STDOUT_FILENO);
    return ok ? std::string("parses") : out;
  };
  const std::string tooDeep = "deep.ds:2: Parse error, expression nested too deeply\n";
  const std::string tooMany =
      "deep.ds:2: Parse error, nested too deeply: the parser holds at most 10000 symbols open at once (about as "
      "many parentheses, or an expression 2000 deep)\n";
  // The depths sit just either side of the limits. Calls count two each, so 990 make 1980 and
  // pass, while 1010 make 2020 and fail. Plain parentheses don't count towards the 2000: 9000 of
  // them pass, and 20000 hit the limit of 10000 open symbols instead.
  const struct {
    const char* what;
    std::string text;
    std::string said;
  } kCases[] = {
      {"1 + (1 + ...) 1990 deep", nested(1990, "1 + (", ")"), "parses"},
      {"1 + (1 + ...) 2010 deep", nested(2010, "1 + (", ")"), tooDeep},
      {"calls 990 deep (a call and its arguments count two)", nested(990, "f(", ")"), "parses"},
      {"calls 1010 deep", nested(1010, "f(", ")"), tooDeep},
      {"a chain of 1990",
       "function f()\n x = a" +
           [] {
             // A chain nests without parentheses: grouped from the left, each sum becomes the left
             // operand of the next, so its length counts against the same limit of 2000.
             std::string t;
             for (int i = 0; i < 1990; ++i) t += " + a";
             return t;
           }() +
           "\nend\n",
       "parses"},
      {"9000 parentheses", nested(9000, "(", ")"), "parses"},
      {"20000 parentheses", nested(20000, "(", ")"), tooMany},
  };
  for (const auto& c : kCases) {
    // Names the case by its label, as the source texts run to thousands of characters.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(said(c.text), c.said);
  }
}
