/*
 * Drives the XML reader row by row: Open copies a text and starts a reader on it, XML_GetRow moves
 * to the next tag, and the tests then look at the row's fields or ask the XML_Tag functions for
 * values. The row lives in the XML struct and the next XML_GetRow replaces it, so values must be
 * read before moving on. An element with separate start and end tags gives two rows, a
 * self-contained one a single row. The last test calls the text copier directly, without a reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/XML.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

// Owns a reader over an exact-size copy of the text (no terminator), so any
// read past the length shows under the sanitizers.
class XMLTest : public ::testing::Test {
 protected:
  // Replaces both the bytes and the reader when called again. The reader is given a pointer into
  // bytes_, so leave the vector alone while rows are being read.
  void Open(const std::string& text) {
    bytes_.assign(text.begin(), text.end());
    xml_ = std::make_unique<XML>();
    ASSERT_EQ(XML_Init(xml_.get(), 1.0f, bytes_.data(), int(bytes_.size())), 1);
  }
  XML* xml() { return xml_.get(); }

  std::vector<char> bytes_;
  std::unique_ptr<XML> xml_;
};

// End tags are looked up with their slash, so they need entries of their own. The XML_KEYWORD_END
// entry closes the table.
const XMLKeyword kWorldTable[] = {{5, "world"}, {6, "/world"}, {7, "gravity"}, {XML_KEYWORD_END, nullptr}};

TEST_F(XMLTest, ElementWithContentGivesAnOpeningAndAClosingRow) {
  Open("<world caption=\"intro\" sequence=\"10\">text</world>");
  EXPECT_EQ(xml()->keyword, XML_KEYWORD_NONE);

  XML_GetRow(xml(), kWorldTable);
  EXPECT_STREQ(xml()->tag, "world");
  EXPECT_STREQ(xml()->attributes, "caption=\"intro\" sequence=\"10\"");
  EXPECT_STREQ(xml()->content, "text");
  EXPECT_EQ(xml()->opens, 1);
  EXPECT_EQ(xml()->closes, 0);
  // Depth is counted after the row has been applied: 1 inside the element, 0 once its end tag is
  // read.
  EXPECT_EQ(xml()->depth, 1);
  EXPECT_EQ(xml()->keyword, 5u);
  EXPECT_EQ(xml()->atEnd, 0);

  XML_GetRow(xml(), kWorldTable);
  EXPECT_STREQ(xml()->tag, "world");
  EXPECT_EQ(xml()->opens, 0);
  EXPECT_EQ(xml()->closes, 1);
  EXPECT_EQ(xml()->depth, 0);
  EXPECT_EQ(xml()->keyword, 6u);  // looked up as "/world"
  // The end is flagged together with the last row, not by the call after it, so a loop has to
  // handle the row before it tests atEnd.
  EXPECT_EQ(xml()->atEnd, 1);

  // Past the end the last row is not handed out again.
  XML_GetRow(xml(), kWorldTable);
  EXPECT_EQ(xml()->atEnd, 1);
  EXPECT_EQ(xml()->keyword, XML_KEYWORD_NONE);
  EXPECT_EQ(xml()->closes, 0);
  EXPECT_EQ(xml()->depth, 0);
}

TEST_F(XMLTest, ClosingRowDoesNotMatchTheBareName) {
  const XMLKeyword table[] = {{5, "world"}, {XML_KEYWORD_END, nullptr}};
  Open("<world></world>");
  XML_GetRow(xml(), table);
  EXPECT_EQ(xml()->keyword, 5u);
  XML_GetRow(xml(), table);
  // The tag field holds the name without its slash; closes is what tells the two rows apart.
  EXPECT_STREQ(xml()->tag, "world");
  EXPECT_EQ(xml()->keyword, XML_KEYWORD_NONE);
}

TEST_F(XMLTest, SelfContainedElementOpensAndClosesInOneRow) {
  Open("<item name=\"a\"/>\n<item  name='b' />");
  XML_GetRow(xml(), nullptr);
  EXPECT_STREQ(xml()->tag, "item");
  EXPECT_STREQ(xml()->attributes, "name=\"a\"");
  EXPECT_STREQ(xml()->content, "");
  EXPECT_EQ(xml()->opens, 1);
  EXPECT_EQ(xml()->closes, 1);
  // Opening and closing in the same row cancel out, so the depth does not move.
  EXPECT_EQ(xml()->depth, 0);
  XML_GetRow(xml(), nullptr);
  // Blanks before the first attribute are dropped, while the one before "/>" stays.
  EXPECT_STREQ(xml()->attributes, "name='b' ");
  char name[8];
  // Attribute names are matched without regard to case.
  EXPECT_EQ(XML_Tag1z(xml(), "NAME", name, false), 1);
  EXPECT_STREQ(name, "b");
  // This counter holds the newlines passed so far, so it is 1 on the second line. The rowLine
  // field counts from 1 instead.
  EXPECT_EQ(xml()->line, 1u);
  EXPECT_EQ(xml()->atEnd, 1);
}

TEST_F(XMLTest, KeywordTablesMatchIgnoringCaseAndRouteUnknownTagsToTheCatchAll) {
  const XMLKeyword plain[] = {{5, "world"}, {XML_KEYWORD_END, nullptr}};
  // The search runs from the top and stops at the catch-all, so specific names have to stand
  // before it. End tags fall into it too.
  const XMLKeyword catchAll[] = {{5, "world"}, {XML_KEYWORD_ANY, nullptr}, {9, "other"}, {XML_KEYWORD_END, nullptr}};
  struct Case {
    const char* text;
    const XMLKeyword* table;
    u32 keyword;
  } cases[] = {
      {"<WORLD/>", plain, 5},
      {"<other/>", plain, XML_KEYWORD_NONE},
      {"<other/>", nullptr, XML_KEYWORD_NONE},
      {"<other/>", catchAll, XML_KEYWORD_ANY},  // entries after the catch-all are never reached
      {"<World/>", catchAll, 5},
      {"</other>", catchAll, XML_KEYWORD_ANY},
  };
  for (const Case& c : cases) {
    Open(c.text);
    XML_GetRow(xml(), c.table);
    EXPECT_EQ(xml()->keyword, c.keyword) << c.text;
  }
}

TEST_F(XMLTest, ValuesAreFoundThroughAttributesChildContentAndContentPairs) {
  // The same name is answered from three places in turn: an attribute of the row, the content of a
  // row whose tag has that name, and a name=value pair written inside the content.
  Open(
      "<world gravity=\"-1.5\">\n"
      "  <gravity>\n    -9.8\n  </gravity>\n"
      "  <settings>speed=2 gravity='-4.25' name=\"Big Town\"</settings>\n"
      "</world>");
  float g = 1.0f;
  XML_GetRow(xml(), kWorldTable);
  EXPECT_EQ(XML_Tag1f(xml(), "gravity", &g), 1);
  EXPECT_FLOAT_EQ(g, -1.5f);

  XML_GetRow(xml(), kWorldTable);
  EXPECT_EQ(xml()->keyword, 7u);
  // Line breaks and blanks around the content are trimmed.
  EXPECT_STREQ(xml()->content, "-9.8");
  EXPECT_EQ(XML_Tag1f(xml(), "Gravity", &g), 1);
  EXPECT_FLOAT_EQ(g, -9.8f);

  XML_GetRow(xml(), kWorldTable);  // </gravity>
  XML_GetRow(xml(), kWorldTable);  // <settings>
  EXPECT_EQ(XML_Tag1f(xml(), "gravity", &g), 1);
  EXPECT_FLOAT_EQ(g, -4.25f);
  int speed = 0;
  EXPECT_EQ(XML_Tag1i(xml(), "speed", &speed), 1);
  EXPECT_EQ(speed, 2);
  char name[32];
  // The last argument asks for lower case, which turns "Big Town" into "big town".
  EXPECT_EQ(XML_Tag1z(xml(), "name", name, true), 1);
  EXPECT_STREQ(name, "big town");
  EXPECT_EQ(XML_Tag1z(xml(), "missing", name, false), 0);
  EXPECT_STREQ(name, "");
  // A missing value overwrites the output with zero, so a caller's default has to be set after the
  // call, not before it.
  EXPECT_EQ(XML_Tag1f(xml(), "missing", &g), 0);
  EXPECT_EQ(g, 0.0f);
  EXPECT_EQ(xml()->line, 4u);
}

TEST_F(XMLTest, BooleansReadTheGamesTrueWords) {
  Open("<flags a=\"On\" b=\"no\" c=\"YES\" d=\"true\" e=\"1\" f=\"2\" g=\"\"/>");
  XML_GetRow(xml(), nullptr);
  // The result says whether the attribute is there, the value what it reads as. "2" and an empty
  // text are present but false; "h" is absent and gives 0 for both.
  struct Case {
    const char* name;
    int result;
    int value;
  } cases[] = {{"a", 1, 1}, {"b", 1, 0}, {"c", 1, 1}, {"d", 1, 1}, {"e", 1, 1}, {"f", 1, 0}, {"g", 1, 0}, {"h", 0, 0}};
  for (const Case& c : cases) {
    // Starts at neither 0 nor 1, so an output left unwritten would show.
    int v = 7;
    EXPECT_EQ(XML_Tag1b(xml(), c.name, &v), c.result) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
}

TEST_F(XMLTest, NumbersFollowScanfRulesAndSetWhatTheyCan) {
  Open("<v four=\"1 2 x 4\" f3=\"1.5 -2 3e2\" f4=\"0.25 bad\" s=\"7 -40000 12\" big=\"99999999999\"/>");
  XML_GetRow(xml(), nullptr);
  int a = 9, b = 9, c = 9, d = 9;
  // Reading stops at "x", so the third and fourth outputs become 0 although a 4 follows. The
  // result is still 1 because the attribute exists.
  EXPECT_EQ(XML_Tag4i(xml(), "four", &a, &b, &c, &d), 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, 0);
  a = b = c = d = 9;
  EXPECT_EQ(XML_Tag4i(xml(), "none", &a, &b, &c, &d), 0);
  EXPECT_EQ(a, 0);  // only the first output is reset when absent
  EXPECT_EQ(b, 9);

  float x = 9, y = 9, z = 9, w = 9;
  EXPECT_EQ(XML_Tag3f(xml(), "f3", &x, &y, &z), 1);
  EXPECT_FLOAT_EQ(x, 1.5f);
  EXPECT_FLOAT_EQ(y, -2.0f);
  EXPECT_FLOAT_EQ(z, 300.0f);
  EXPECT_EQ(XML_Tag4f(xml(), "f4", &x, &y, &z, &w), 1);
  EXPECT_FLOAT_EQ(x, 0.25f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(XML_Tag4f(xml(), "none", &x, &y, &z, &w), 0);
  EXPECT_EQ(w, 0.0f);

  short s1 = 9, s2 = 9, s3 = 9;
  EXPECT_EQ(XML_Tag3s(xml(), "s", &s1, &s2, &s3), 1);
  EXPECT_EQ(s1, 7);
  EXPECT_EQ(s2, -32768);  // saturates
  EXPECT_EQ(s3, 12);
  int big = 0;
  EXPECT_EQ(XML_Tag1i(xml(), "big", &big), 1);
  // 99999999999 does not fit an int and is held at the largest one.
  EXPECT_EQ(big, 2147483647);
  EXPECT_EQ(XML_Tag1i(xml(), "none", &big), 0);
  EXPECT_EQ(big, 0);
}

TEST_F(XMLTest, CommentsAndDeclarationsAreSkippedAndLinesCounted) {
  Open(
      "<?xml version=\"1.0\"?>\n"
      "<!-- header\n spanning\n lines -->\n"
      "<world>\n"
      "  <!-- <item name=\"hidden\"/> -->\n"
      "  <item name=\"seen\"/>\n"
      "</world>");
  XML_GetRow(xml(), nullptr);
  // The declaration is a row of its own that neither opens nor closes, so it leaves the depth
  // alone. Comments give no row.
  EXPECT_EQ(xml()->declaration, 1);
  EXPECT_EQ(xml()->opens, 0);
  EXPECT_EQ(xml()->closes, 0);
  XML_GetRow(xml(), nullptr);
  EXPECT_STREQ(xml()->tag, "world");
  EXPECT_EQ(xml()->declaration, 0);
  XML_GetRow(xml(), nullptr);
  char name[16];
  XML_Tag1z(xml(), "name", name, false);
  EXPECT_STREQ(name, "seen");
  // Six newlines come before the item, and the one behind it has already been passed.
  EXPECT_EQ(xml()->line, 7u);
  XML_GetRow(xml(), nullptr);
  EXPECT_EQ(xml()->depth, 0);
  EXPECT_EQ(xml()->atEnd, 1);
}

// A start tag whose attributes are not name="value" pairs is read as it can
// be, and the row says what is wrong with it; a well-formed one says nothing.
TEST_F(XMLTest, AMalformedStartTagSaysWhatIsWrongWithIt) {
  // A missing quote shows up later than where it was left out: in name="push type="impulse" the
  // value runs on to the next quote, becoming "push type=", and "impulse" is then taken for an
  // attribute name without a value.
  const struct {
    const char* row;
    const char* fault;  // a part of the fault, or "" for none
  } kCases[] = {
      {"<c name=\"push\" type=\"impulse\">", ""},
      {"<c name = 'push'  type=impulse/>", ""},
      {"<c/>", ""},
      {"<?xml version=\"1.0\"?>", ""},
      {"<c name=\"push\" type<\"impulse\">", "attribute \"type\" has no '='"},
      {"<c name=\"push\" type?\"impulse\">", "attribute \"type?\" has no '='"},
      {"<c name=\"push\" type\x1d\"impulse\">", "has no '='"},
      {"<c name=\"push\" type>\"impulse\">", "attribute \"type\" has no '='"},
      {"<c name=\"push\" =\"impulse\">", "a value has no attribute name"},
      {"<c name=\"push type=\"impulse\">", "attribute \"impulse\" has no '='"},
      {"<c name=push\" type=\"impulse\">", "the value of attribute \"name\" is malformed"},
      {"<c name=\"push\" type=\"impulse>", "is never closed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.row);
    Open(std::string("\n") + c.row);
    XML_GetRow(xml(), nullptr);
    if (*c.fault)
      EXPECT_NE(std::string(xml()->fault).find(c.fault), std::string::npos) << xml()->fault;
    else
      EXPECT_STREQ(xml()->fault, "");
    EXPECT_EQ(xml()->rowLine, 2u);
  }
  Open("<c type\"impulse\"/>\n\n<d a=\"1\"/>");
  XML_GetRow(xml(), nullptr);
  EXPECT_STRNE(xml()->fault, "");
  XML_GetRow(xml(), nullptr);
  EXPECT_STREQ(xml()->fault, "") << "each row is judged on its own";
  EXPECT_EQ(xml()->rowLine, 3u);
}

// A row's line is where its own text starts, past the comments before it.
TEST_F(XMLTest, ARowsLineIsWhereItsTextStartsPastTheCommentsBeforeIt) {
  const struct {
    const char* text;
    u32 line;
  } kCases[] = {
      {"<a/>\n<b/>", 2},
      {"<a/>\n<!-- one -->\n<b/>", 3},
      {"<a/>\n  <!-- two\n     lines -->\n  <b x=\"1\"\n     y=\"2\"/>", 4},
      {"<a/>\n<!-- a --> <!-- b\n -->\n\n<b/>", 5},
      {"<a/><!-- c --><b/>", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Open(c.text);
    XML_GetRow(xml(), nullptr);
    XML_GetRow(xml(), nullptr);
    EXPECT_STREQ(xml()->tag, "b");
    EXPECT_EQ(xml()->rowLine, c.line);
  }
}

TEST_F(XMLTest, SkipSectionSkipsTheWholeElement) {
  Open("<a><skip><x><y/></x>text</skip><b/></a>");
  // Needs no XML_KEYWORD_END entry, because the catch-all already ends the search.
  const XMLKeyword table[] = {{1, "a"}, {2, "b"}, {3, "/a"}, {XML_KEYWORD_ANY, nullptr}};
  std::vector<u32> seen;
  while (!xml()->atEnd) {
    XML_GetRow(xml(), table);
    seen.push_back(xml()->keyword);
    // Called on the opening row of <skip>, it reads through </skip>, so neither x, y nor the end
    // tag appears as a row and the next one is <b>.
    if (xml()->keyword == XML_KEYWORD_ANY) XML_SkipSection(xml());
  }
  EXPECT_EQ(seen, (std::vector<u32>{1, XML_KEYWORD_ANY, 2, 3}));
  EXPECT_EQ(xml()->depth, 0);
}

TEST_F(XMLTest, LowerCaseFlagFoldsTheRow) {
  Open("<World Name=\"BIG\">Text</World>");
  // Set after Open, which makes a new reader, and before XML_GetRow, which does the folding.
  // Values and content are folded as well as names.
  xml()->flags = XML_FLAG_LOWERCASE;
  XML_GetRow(xml(), nullptr);
  EXPECT_STREQ(xml()->tag, "world");
  EXPECT_STREQ(xml()->attributes, "name=\"big\"");
  EXPECT_STREQ(xml()->content, "text");
}

// A value or row longer than the reader holds is cut and marked; the game's
// reader says so with the row's line, a quiet one leaves the saying to its
// caller. A number hidden past the cut must never be taken without a word.
TEST_F(XMLTest, ACutValueOrRowIsMarkedAndSaidWithItsLineUnlessQuiet) {
  // The value is 3 + 1100 + 12 = 1115 characters. A cut at 1023 falls among the blanks, so what
  // remains reads as a plain 4.5 and the words behind it are lost.
  const std::string longValue = "4.5" + std::string(1100, ' ') + "not a number";
  const std::string text = "<a>\n\n<g x=\"" + longValue + "\" y=\"2\"/>\n<r v=\"" + std::string(5000, 'w') + "\"/>\n";
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "the game's");
    Open(text);
    if (quiet) xml()->flags |= XML_FLAG_QUIET;
    OutputCapture said;
    XML_GetRow(xml(), nullptr);
    XML_GetRow(xml(), nullptr);
    EXPECT_EQ(xml()->rowCut, 0);
    float x = 0, y = 0;
    // A cut value still counts as found, so callers that care have to look at valueCut.
    EXPECT_EQ(XML_Tag1f(xml(), "x", &x), 1);
    EXPECT_EQ(xml()->valueCut, 1);
    EXPECT_EQ(x, 4.5f);
    EXPECT_EQ(XML_Tag1f(xml(), "y", &y), 1);
    EXPECT_EQ(xml()->valueCut, 0) << "each read says whether its own value was cut";
    char small[4];
    XML_Tag1z(xml(), "y", small, false);
    EXPECT_EQ(xml()->valueCut, 0);
    // Two limits apply here: the value is cut at 1023 characters and then again to the 4-byte
    // field. That is why this call accounts for two of the expected messages.
    XML_Tag1z(xml(), "x", small, false);
    EXPECT_EQ(xml()->valueCut, 1);
    XML_GetRow(xml(), nullptr);
    EXPECT_EQ(xml()->rowCut, 1);
    EXPECT_EQ(said.Take(), quiet ? ""
                                 : "XML: value of \"x\" at line 3 is longer than 1023 characters; cut\n"
                                   "XML: value of \"x\" at line 3 is longer than 1023 characters; cut\n"
                                   "XML: value of \"x\" at line 3 does not fit its 4-byte field; cut\n"
                                   "XML: row at line 4 is longer than 4095 characters; cut\n");
  }
}

// Text outside any tag used to stall the row loop; it is now skipped.
TEST_F(XMLTest, StrayTextNeverStallsTheReader) {
  // The text with zero bytes is given its length, 4 + 2 + 4 = 10, as it would otherwise end at the
  // first of them.
  const std::string texts[] = {
      "\xEF\xBB\xBF<a/>",
      "junk <a/> more junk </a> tail",
      "x",
      "<a/>\nstray\n",
      std::string("<a/>\0\0<b/>", 10),
      "/ > ?",
      "<a>\n</a> = </b>",
      "<!-- open comment",
  };
  for (const std::string& t : texts) {
    Open(t);
    int rows = 0;
    // The bound of 64 turns a stalled reader into a failed test instead of an endless one.
    while (!xml()->atEnd && rows <= 64) {
      XML_GetRow(xml(), nullptr);
      ++rows;
    }
    EXPECT_EQ(xml()->atEnd, 1) << t;
    // Allows one row per character and one more to find the end.
    EXPECT_LE(rows, int(t.size()) + 1) << t;
  }
  Open("junk <a/> more junk </a> tail");
  XML_GetRow(xml(), nullptr);
  EXPECT_STREQ(xml()->tag, "a");
}

// Where there is nothing to say, the caller's buffer still reads as a text:
// empty and terminated, whatever it held before.
TEST_F(XMLTest, NothingStrayLeavesTheSayingEmpty) {
  Open("<a>\n<b/>\n</a>");
  XML_GetRow(xml(), nullptr);
  char what[16];
  u32 line = 7;
  // Filled with letters and no terminator, so an untouched buffer is noticed. It is refilled
  // before the later calls because the earlier ones have emptied it.
  std::memset(what, 'x', sizeof what);
  EXPECT_FALSE(XML_StrayBeforeRow(xml(), what, sizeof what, &line));
  EXPECT_EQ(what[0], 0);
  std::memset(what, 'x', sizeof what);
  EXPECT_FALSE(XML_StrayInRow(xml(), what, sizeof what, &line));
  EXPECT_EQ(what[0], 0);
  std::memset(what, 'x', sizeof what);
  EXPECT_FALSE(XML_NamelessRow(xml(), what, sizeof what, &line));
  EXPECT_EQ(what[0], 0);
}

TEST_F(XMLTest, ReadingStopsAtTheGivenLength) {
  Open("<a>xyz</a>");
  // Starts the same reader again on the first four bytes. The rest of the text is still in memory
  // behind them, so reading too far would give "xyz".
  XML_Init(xml(), 1.0f, bytes_.data(), 4);  // "<a>x"
  XML_GetRow(xml(), nullptr);
  EXPECT_STREQ(xml()->content, "x");
  EXPECT_EQ(xml()->atEnd, 1);

  // With its quote left open, the value runs to the end of the text, and what was read is kept.
  Open("<a b=\"unclosed");
  XML_GetRow(xml(), nullptr);
  EXPECT_STREQ(xml()->attributes, "b=\"unclosed");
  EXPECT_EQ(xml()->atEnd, 1);
}

TEST_F(XMLTest, OverlongRowsAndValuesAreCutToTheirBuffers) {
  std::string longValue(5000, 'v');
  Open("<a name=\"" + longValue + "\" after=\"1\">" + std::string(3000, 'c') + "</a><b/>");
  XML_GetRow(xml(), nullptr);
  EXPECT_EQ(std::strlen(xml()->row), size_t(XML_ROW_SIZE - 1));
  EXPECT_STREQ(xml()->tag, "a");
  // Twice the reader's own value size, so the length found below is the reader's limit and not the
  // buffer's.
  char value[2 * XML_VALUE_SIZE];
  EXPECT_EQ(XML_Tag1z(xml(), "name", value, sizeof(value), false), 1);
  EXPECT_EQ(std::strlen(value), size_t(XML_VALUE_SIZE - 1));
  char small[4];
  EXPECT_EQ(XML_Tag1z(xml(), "name", small, false), 1);
  EXPECT_STREQ(small, "vvv");
  // The rest of the cut row is passed over; the next rows read normally.
  XML_GetRow(xml(), nullptr);
  EXPECT_EQ(xml()->closes, 1);
  XML_GetRow(xml(), nullptr);
  EXPECT_STREQ(xml()->tag, "b");
  EXPECT_EQ(xml()->depth, 0);
}

TEST(XMLCopyToIdentifier, StopsAtTheModesStoppersAndKeepsQuotedRuns) {
  // The rest column is where the input pointer must stop: on the stopper itself, which is not
  // consumed. A '>' inside quotes does not end a tag, and in tag mode newlines are dropped from
  // the output.
  struct Case {
    const char* in;
    XMLIdent mode;
    bool keepQuotes;
    const char* out;
    const char* rest;
  } cases[] = {
      {"  ab cd", Ident_WS, true, "ab", " cd"},        {"ab\tcd", Ident_WS, true, "ab", "\tcd"},
      {"a b\r\nc", Ident_EOL, true, "a b", "\r\nc"},   {"x=\"a > b\" />", Ident_TAGEND, true, "x=\"a > b\" ", "/>"},
      {"x='a\nb'>", Ident_TAGEND, false, "x=ab", ">"}, {"a\nb</c>", Ident_TAGEND, true, "ab", "</c>"},
  };
  for (const Case& c : cases) {
    const char* in = c.in;
    char buf[32];
    // Both pointers are advanced by the call, so buf keeps the start of the text for the
    // comparison.
    char* out = buf;
    u32 lines = 0;
    EXPECT_TRUE(
        XML_CopyToIdentifier(&in, c.in + std::strlen(c.in), &out, buf + sizeof(buf), c.mode, c.keepQuotes, &lines));
    EXPECT_STREQ(buf, c.out) << c.in;
    EXPECT_STREQ(in, c.rest) << c.in;
  }
  const char* text = "abcdef>";
  const char* in = text;
  char buf[4];
  char* out = buf;
  // Four bytes hold "abc" and the terminator. The result is false for the cut, yet the input is
  // read on to the '>', so the caller can continue from there. The line counter may be null.
  EXPECT_FALSE(XML_CopyToIdentifier(&in, text + 7, &out, buf + sizeof(buf), Ident_TAGEND, true, nullptr));
  EXPECT_STREQ(buf, "abc");
  EXPECT_STREQ(in, ">");
}

}  // namespace
