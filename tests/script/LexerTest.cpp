#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "script/Grammar.h"
#include "script/MyLexer.h"

namespace {

struct Token {
  int code;
  int line;
  DSYYSTYPE value;
  std::string text;  // a name's or string's text, copied before the scanner reuses its buffer
};

// The tokens of text; reads, when given, gets the count of the scanner's
// reads of it.
std::vector<Token> Scan(const std::string& text, int* reads = nullptr) {
  MyLexer lexer;
  EXPECT_TRUE(MyLexer_Create(&lexer, text.data(), static_cast<int>(text.size())));
  std::vector<Token> tokens;
  for (;;) {
    Token t{};
    DSYYLTYPE location{};
    t.code = MyLexer_Lex(&lexer, &t.value, &location);
    t.line = location.first_line;
    if (t.code == 0) break;
    if (t.code == TK_ID || t.code == TK_STRING) t.text = t.value.text;
    tokens.push_back(t);
  }
  if (reads) *reads = lexer.reads;
  MyLexer_Destroy(&lexer);
  return tokens;
}

std::vector<int> Codes(const std::string& text) {
  std::vector<int> codes;
  for (const Token& t : Scan(text)) codes.push_back(t.code);
  return codes;
}

const int ID = TK_ID, NUM = TK_NUMBER, STR = TK_STRING, UD = TK_USERDATA, ERR = TK_ERROR_TOKEN;

}  // namespace

TEST(LexerTest, TokenTable) {
  struct Case {
    const char* text;
    std::vector<int> codes;
  } cases[] = {
      {"ifx end_ If IF", {ID, ID, ID, ID}},
      {"if then else elseif while do repeat until",
       {TK_IF, TK_THEN, TK_ELSE, TK_ELSEIF, TK_WHILE, TK_DO, TK_REPEAT, TK_UNTIL}},
      {"for foreach in return function end const local switch case nil true false and or not",
       {TK_FOR, TK_FOREACH, TK_FOR_IN, TK_RETURN, TK_FUNCTION, TK_END, TK_CONSTANT, TK_LOCAL, TK_SWITCH, TK_CASE,
        TK_NIL, TK_TRUEVAL, TK_FALSEVAL, TK_AND, TK_OR, TK_NOT}},
      {"= == ~= >= <= > < .. .", {TK_ASSIGN, TK_EQUAL, TK_NOTEQUAL, TK_GTE, TK_LTE, TK_GT, TK_LT, TK_CONCAT, '.'}},
      {"===", {TK_EQUAL, TK_ASSIGN}},
      {"+ - * / , : ( ) { } [ ]", {'+', '-', '*', '/', ',', ':', '(', ')', '{', '}', '[', ']'}},
      {"5-3", {NUM, NUM}},
      {"5 - 3", {NUM, '-', NUM}},
      {"a+1", {ID, NUM}},
      {"a - 1", {ID, '-', NUM}},
      {"x=-1", {ID, TK_ASSIGN, NUM}},
      {"1..2", {NUM, TK_CONCAT, NUM}},
      {"1.2.3", {NUM, NUM}},
      {"1.", {NUM, '.'}},
      {"x.y", {ID, '.', ID}},
      {"t.5", {ID, NUM}},
      {"1e5", {NUM, ID}},
      {"0X1F", {NUM, ID}},
      {"0x1F", {UD}},
      {"'Player'", {UD}},
      {"\"a\" \"\"", {STR, STR}},
      {"~ ! ; # \v \x80 \xff", {ERR, ERR, ERR, ERR, ERR, ERR, ERR}},
      {"\"abc", {ERR, ID}},
      {"'abc", {ERR, ID}},
      {"a -- comment", {ID}},
      {"a --5\nb", {ID, ID}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(c.text), c.codes) << "text: " << c.text;
}

TEST(LexerTest, LiteralValues) {
  struct NumberCase {
    const char* text;
    float value;
  } numbers[] = {{"12", 12.0f}, {"1.5", 1.5f}, {".5", 0.5f},  {"-1", -1.0f},
                 {"+.5", 0.5f}, {"007", 7.0f}, {"0.1", 0.1f}, {"-0", -0.0f}};
  for (const NumberCase& c : numbers) {
    std::vector<Token> t = Scan(c.text);
    ASSERT_EQ(t.size(), 1u) << c.text;
    ASSERT_EQ(t[0].code, NUM) << c.text;
    EXPECT_EQ(std::memcmp(&t[0].value.number, &c.value, 4), 0) << c.text;
  }
  EXPECT_TRUE(std::isinf(Scan(std::string(50, '9'))[0].value.number));
  EXPECT_EQ(Scan("-." + std::string(60, '0') + "1")[0].value.number, 0.0f);

  EXPECT_EQ(Scan("0x1F")[0].value.userdata, 0x1Fu);
  EXPECT_EQ(Scan("0xDEADbeef")[0].value.userdata, 0xDEADBEEFu);
  EXPECT_EQ(Scan("0x123456789")[0].value.userdata, 0x23456789u);
  EXPECT_EQ(Scan("'Player'")[0].value.userdata, Scan("'player'")[0].value.userdata);
  EXPECT_EQ(Scan("'abc'")[0].value.userdata, 0x352441C2u);

  std::vector<Token> s = Scan("\"hello world\" name_1");
  EXPECT_EQ(s[0].text, "hello world");
  EXPECT_EQ(s[1].text, "name_1");
}

TEST(LexerTest, LongNamesAndLiteralsBecomeErrors) {
  std::string name255(255, 'a'), name256(256, 'a');
  EXPECT_EQ(Codes(name255), std::vector<int>{ID});
  EXPECT_EQ(Scan(name255)[0].text, name255);
  EXPECT_EQ(Codes(name256), std::vector<int>{ERR});
  EXPECT_EQ(Codes("\"" + name255 + "\""), std::vector<int>{STR});
  EXPECT_EQ(Codes("\"" + name256 + "\""), std::vector<int>{ERR});
  EXPECT_EQ(Codes("'" + name255 + "'"), std::vector<int>{UD});
  EXPECT_EQ(Codes("'" + name256 + "'"), std::vector<int>{ERR});
}

TEST(LexerTest, LineNumbers) {
  std::vector<Token> t = Scan("a\nb -- note\nc\r\n\n  d");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].line, 1);
  EXPECT_EQ(t[1].line, 2);
  EXPECT_EQ(t[2].line, 3);
  EXPECT_EQ(t[3].line, 5);

  // A string over two lines is one token and does not count its newline, so
  // later tokens report one line less than their physical line.
  t = Scan("x = \"one\ntwo\"\ny");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[2].text, "one\ntwo");
  EXPECT_EQ(t[3].line, 2);

  // A comment on the last line without a newline ends the input cleanly.
  EXPECT_EQ(Codes("a\n-- last"), std::vector<int>{ID});
}

TEST(LexerTest, ReadsInputLongerThanOneBufferFill) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "name" + std::to_string(i) + " ";
  std::vector<Token> t = Scan(text);
  ASSERT_EQ(t.size(), 5000u);
  EXPECT_EQ(t[4999].text, "name4999");
}

// A token many times the scanner's buffer (a comment, a string, a name, as a
// disc's file may hold by mistake) is one token, and the scan goes on after
// it on the right line. Each read of the text scans the token it ends in
// again from its start: reads of a fixed size made such a token cost the
// square of its length. Each read fills the buffer, which doubles, so a
// token sixteen times longer takes a few reads more, never sixteen times as
// many.
TEST(LexerTest, ATokenManyBuffersLongIsOneTokenAndTheScanGoesOn) {
  const struct {
    std::string open, close;
    std::vector<int> codes;  // between "a" and "b"
  } kCases[] = {
      {"-- ", "", {}},
      {"\"", "\"", {ERR}},
      {"", "", {ERR}},
      {"'", "'", {ERR}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.open + "..." + c.close);
    int reads[2] = {};
    for (int longer = 0; longer < 2; ++longer) {
      const std::string token = c.open + std::string(size_t(1) << (longer ? 20 : 16), 'x') + c.close;
      const std::vector<Token> t = Scan("a\n" + token + "\nb", &reads[longer]);
      std::vector<int> codes{ID};
      codes.insert(codes.end(), c.codes.begin(), c.codes.end());
      codes.push_back(ID);
      std::vector<int> scanned;
      for (const Token& each : t) scanned.push_back(each.code);
      ASSERT_EQ(scanned, codes);
      EXPECT_EQ(t.back().text, "b");
      EXPECT_EQ(t.back().line, 3);
    }
    EXPECT_LT(reads[1], 2 * reads[0]) << reads[0] << " reads for 64 KiB, " << reads[1] << " for 1 MiB";
  }
}
