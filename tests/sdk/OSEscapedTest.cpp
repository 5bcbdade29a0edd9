#include <gtest/gtest.h>

#include <string>

#include "sdk/os/OSEscaped.h"

namespace os_escaped_test {

// A name read from a damaged file reaches the log as text: its bytes escaped,
// and in a buffer of the console's lines cut between escapes, never through one.
struct EscapeCase {
  const char* text;
  size_t size;  // of the buffer
  const char* shown;
};

const EscapeCase kCases[] = {
    {"global/snd_wii/launch.wav", 64, "global/snd_wii/launch.wav"},
    {"lau\x91"
     "ch\\\x1B[2J",
     64, "lau\\x91ch\\x5C\\x1B[2J"},
    {"ab\x91", 6, "ab"},       // the escape needs 4 bytes and the terminator one more
    {"ab\x91", 7, "ab\\x91"},  // exactly room
    {"abc", 1, ""},
    {nullptr, 8, ""},
};

TEST(OSEscaped, BytesQuotedFromAFileAreShownEscapedAndCutWhole) {
  for (const EscapeCase& c : kCases) {
    SCOPED_TRACE(c.shown);
    std::string out(c.size + 4, '#');
    EXPECT_STREQ(OS_EscapedInto(c.text, out.data(), c.size), c.shown);
    EXPECT_EQ(out[c.size], '#') << "written past the buffer";
    if (c.text && c.size == 64) {
      EXPECT_EQ(OS_Escaped(c.text), c.shown);
    }
  }
  EXPECT_EQ(OS_Escaped(std::string("a\0b", 3)), "a\\x00b");
}

// In double quotes, a double quote within is escaped too, so the quotes hold
// the whole value; a limit cuts what is past it, shown before the closing quote.
TEST(OSEscaped, AQuotedValueEscapesItsQuotesAndIsCutAtItsLimit) {
  const struct {
    std::string bytes;
    size_t limit;
    const char* shown;
  } cases[] = {
      {"global/textfont.ttf", 0, "\"global/textfont.ttf\""},
      {"say \"hi\"\\\x91", 0, "\"say \\x22hi\\x22\\x5C\\x91\""},
      {"", 0, "\"\""},
      {"abcdef", 4, "\"abcd...\""},
      {"abcd", 4, "\"abcd\""},
      {std::string("a\0\"", 3), 2, "\"a\\x00...\""},
  };
  for (const auto& c : cases) EXPECT_EQ(OS_Quoted(c.bytes, c.limit), c.shown);
}

}  // namespace os_escaped_test
