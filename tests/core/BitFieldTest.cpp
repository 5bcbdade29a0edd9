/*
 * Covers turning lists of names or identifiers into a bit mask, writing a mask back as names, and
 * swapping the bytes of 16-bit values in place. An entry's position in its table is its bit
 * number, so a, b and c stand for 1, 2 and 4. Words that match nothing are skipped and parsing
 * goes on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/BitField.h"
#include "core/FlipEndian.h"

namespace {

const char* kNames[] = {"a", "b", "c"};

TEST(BitField, ParsesNamesIgnoringCaseAndUnknownWords) {
  struct Case {
    const char* text;
    int mask;
  } cases[] = {
      {"a|b, c", 7}, {"A|x", 1}, {"", 0}, {"|,  ,|", 0}, {"c", 4}, {"C,,a", 5}, {"ab", 0}, {"b b", 2},
  };
  // For "C,,a" the empty word adds nothing and the result is 4 + 1 = 5; "ab" gives 0 because a
  // word must match a whole name.
  for (const Case& c : cases) EXPECT_EQ(ParseBitField(c.text, kNames, 3), c.mask) << c.text;
  EXPECT_EQ(ParseBitField(nullptr, kNames, 3), 0);
}

TEST(BitField, OverlongWordsAreRefused) {
  std::string word63(63, 'q'), word64(64, 'q');
  const char* names[] = {"a", word63.c_str(), word64.c_str()};
  EXPECT_EQ(ParseBitField((word63 + "|a").c_str(), names, 3), 3);
  // The 64-letter word is refused although the table lists it, yet the "a" after it still counts.
  EXPECT_EQ(ParseBitField((word64 + "|a").c_str(), names, 3), 1);
  EXPECT_EQ(ParseBitField((std::string(5000, 'z') + ",a").c_str(), names, 3), 1);
}

TEST(BitField, OnlyTheFirst32NamesHaveBits) {
  std::vector<std::string> store;
  for (int i = 0; i < 34; ++i) store.push_back("n" + std::to_string(i));
  store[33] = "n31dup";
  // These pointers refer into store, which must not change from here on.
  std::vector<const char*> names;
  for (const std::string& s : store) names.push_back(s.c_str());
  EXPECT_EQ((unsigned)ParseBitField("n31", names.data(), 34), 0x80000000u);
  EXPECT_EQ(ParseBitField("n32|n33|n31dup", names.data(), 34), 0);
}

TEST(BitField, ParsesIdentifiers) {
  const int table[] = {100, 200, 300, 200};
  const int ids[] = {300, 999, 200};
  // 300 sets bit 2, 999 sets none and 200 sets bit 1: 4 + 2 = 6. Matching the second 200 too would
  // add 8.
  EXPECT_EQ(ParseBitField(ids, 3, table, 4), 6);  // the first 200 wins
  EXPECT_EQ(ParseBitField(ids, 0, table, 4), 0);
}

TEST(BitField, WritesNamesBack) {
  char out[64] = "junk";
  BitField2String(5, out, kNames, 3);
  EXPECT_STREQ(out, "a|c");
  BitField2String(0, out, kNames, 3);
  EXPECT_STREQ(out, "");
  BitField2String(0xF, out, kNames, 3);  // bit 3 has no name
  EXPECT_STREQ(out, "a|b|c");
  EXPECT_EQ(ParseBitField("a|b|c", kNames, 3), 7);
}

TEST(FlipEndian, SwapsEachValue) {
  unsigned short v[] = {0x1234, 0xABCD, 0x5555};
  u16Array_FlipEndianess(v, 2);
  EXPECT_EQ(v[0], 0x3412);
  EXPECT_EQ(v[1], 0xCDAB);
  EXPECT_EQ(v[2], 0x5555);
  // A zero or negative count must leave the values alone.
  u16Array_FlipEndianess(v, 0);
  u16Array_FlipEndianess(v, -3);
  EXPECT_EQ(v[0], 0x3412);
}

}  // namespace
