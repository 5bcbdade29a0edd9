#include <gtest/gtest.h>

#include <string>

#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "core/ReverseCrc32Mgr.h"
#include "tests/core/MemTestUtil.h"

namespace {

using Ostvale::Crc32;

TEST(Crc32, FoldsAsciiLettersOnly) {
  struct Case {
    const char* text;
    u32 folded;
  } cases[] = {
      {"abc", 0x352441C2},
      {"ABC", 0x352441C2},
      {"aBc", 0x352441C2},
      {"font", 0xD09408D2},
      {"world", 0x3A771143},
      {"", 0},
      {"\xC4"
       "bc",
       0xEA97DE49},  // a byte above 127 is hashed as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Crc32(c.text).GetValue(), c.folded);
    EXPECT_EQ(Crc32(c.text, true).GetValue(), c.folded);
    EXPECT_EQ(Crc32(c.text, std::char_traits<char>::length(c.text), true).GetValue(), c.folded);
  }
  EXPECT_EQ(Crc32("ABC", false).GetValue(), 0xA3830348u);
  EXPECT_EQ(Crc32("ABC", 3ul, false).GetValue(), 0xA3830348u);
  EXPECT_EQ(Crc32("abc", false), Crc32("ABC", true));
}

// Every length and every place a text starts hashes as the checksum's own
// definition, a bit at a time, says: the bytes are taken four at a time
// and the rest one by one.
TEST(Crc32, EveryLengthAndStartHashesAsABitAtATime) {
  auto reference = [](const char* text, size_t length, bool fold) {
    u32 c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
      u8 b = u8(text[i]);
      if (fold && b >= 'A' && b <= 'Z') b = u8(b + 32);
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return length ? ~c : 0u;
  };
  EXPECT_EQ(Crc32("123456789", false).GetValue(), 0xCBF43926u);
  const std::string text = "Mission_Start \xC4\xFF\x01 ZaZ@[`{ Range_Hit_Tarnik_0123456789";
  for (size_t start = 0; start < 4; ++start)
    for (size_t length = 0; start + length <= text.size(); ++length)
      for (bool fold : {true, false}) {
        SCOPED_TRACE(std::to_string(start) + " " + std::to_string(length) + (fold ? " folded" : ""));
        EXPECT_EQ(Crc32(text.data() + start, length, fold).GetValue(), reference(text.data() + start, length, fold));
      }
}

TEST(Crc32, MissingOrEmptyGivesZeroAndValuesAreKept) {
  Crc32 id("font");
  id.Set(nullptr, 4, true);
  EXPECT_EQ(id.GetValue(), 0u);
  EXPECT_EQ(Crc32("abc", 0ul, true).GetValue(), 0u);
  EXPECT_EQ(Crc32(static_cast<const char*>(nullptr)).GetValue(), 0u);
  EXPECT_EQ(Crc32(int(0xD09408D2)), Crc32("font"));
  id.Set("WORLD", 5, true);
  EXPECT_EQ(id.GetValue(), 0x3A771143u);
  EXPECT_TRUE(Crc32("abc") < Crc32("font"));
}

using ReverseCrc32MgrTest = FreshMemory;

TEST_F(ReverseCrc32MgrTest, AnswersInHexInARingOfSixteenBuffers) {
  Ostvale::ReverseCrc32Mgr* mgr = new Ostvale::ReverseCrc32Mgr;
  ASSERT_NE(mgr, nullptr);
  mgr->Add(Crc32("font"), "font");
  mgr->Add("world");
  const char* first = mgr->Get(Crc32("font"));
  EXPECT_STREQ(first, "0xd09408d2(reverse lookup n/a)");
  const char* texts[16];
  texts[0] = first;
  for (u32 i = 1; i < 16; ++i) texts[i] = mgr->Get(Crc32(int(i)));
  EXPECT_STREQ(first, "0xd09408d2(reverse lookup n/a)");  // valid for 15 more calls
  EXPECT_STREQ(texts[15], "0x0000000f(reverse lookup n/a)");
  const char* seventeenth = mgr->Get(Crc32("world"));
  EXPECT_EQ(seventeenth, first);
  EXPECT_STREQ(first, "0x3a771143(reverse lookup n/a)");
  delete mgr;
}

// Kept names go to the one store of written names: they are found by their
// identifier there too, the first kept for an identifier stays, a file's
// place given later takes that of a name kept with none, and the store
// refuses past its room; Get still answers in hexadecimal.
TEST_F(ReverseCrc32MgrTest, KeepsNamesInTheOneStoreOfWrittenNamesAndRefusesPastItsRoom) {
  NamesGiven_Reset();
  Ostvale::ReverseCrc32Mgr* mgr = new Ostvale::ReverseCrc32Mgr;
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(mgr->Find(Crc32("range_hit")), nullptr);
  EXPECT_TRUE(mgr->Keep(Crc32("range_hit"), "range_hit"));
  EXPECT_TRUE(mgr->Keep(Crc32("range_hit"), "other"));
  EXPECT_STREQ(mgr->Find(Crc32("range_hit")), "range_hit");
  EXPECT_STREQ(NamesGiven_Text(Crc32("range_hit").GetValue()), "range_hit");
  EXPECT_STREQ(NamesGiven_Show(Crc32("range_hit").GetValue()).text, "\"range_hit\"");
  NamesGiven_Keep(Crc32("range_hit").GetValue(), "range_hit", "global/scripts/archetyp.at", 167);
  EXPECT_STREQ(NamesGiven_Show(Crc32("range_hit").GetValue()).text,
               "\"range_hit\" (\"global/scripts/archetyp.at\" line 167)");
  EXPECT_STREQ(mgr->Get(Crc32("range_hit")), "0x8d4a4f18(reverse lookup n/a)");
  EXPECT_FALSE(mgr->Keep(Crc32(), "nothing"));
  EXPECT_FALSE(mgr->Keep(Crc32("x"), ""));
  EXPECT_FALSE(mgr->Keep(Crc32("x"), nullptr));
  EXPECT_EQ(mgr->Find(Crc32()), nullptr);

  u32 kept = 0;
  for (; kept < 100000; ++kept) {
    const std::string name = "f" + std::to_string(kept);
    if (!mgr->Keep(Crc32(name.c_str()), name.c_str())) break;
  }
  EXPECT_LT(kept, 100000u) << "the store has a room";
  EXPECT_FALSE(mgr->Keep(Crc32("one_too_many"), "one_too_many"));
  EXPECT_EQ(mgr->Find(Crc32("one_too_many")), nullptr);
  EXPECT_STREQ(mgr->Find(Crc32("range_hit")), "range_hit");
  EXPECT_STREQ(mgr->Find(Crc32("f0")), "f0");
  delete mgr;
  NamesGiven_Reset();
}

}  // namespace
