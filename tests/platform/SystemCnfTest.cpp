/*
 * Checks how boot configuration text becomes a record of country, number, product code and video
 * mode. Every case starts from a record filled with the defaults, so a field the text does not set
 * still shows what it held before. The parser takes a raw buffer with an explicit length and
 * rewrites it, so most cases go through a helper that copies the text, while the last test reads
 * its own buffers back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/SystemCnf.h"

namespace {

// Parses an exact-size copy of the text: the parser has no spare byte.
SystemCnf Parse(const std::string& text) {
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  std::vector<char> bytes(text.begin(), text.end());
  SystemCnf_Parse(&cnf, bytes.data(), unsigned(bytes.size()));
  return cnf;
}

TEST(SystemCnf, InitGivesTheDefaults) {
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  EXPECT_EQ(cnf.number, 99999);
  EXPECT_STREQ(cnf.numberText, "99999");
  EXPECT_STREQ(cnf.country, "slps");
  EXPECT_STREQ(cnf.productCode, "BISLPS-99999");
  EXPECT_STREQ(cnf.videoMode, "ntsc");
}

TEST(SystemCnf, BootPathGivesCountryNumberAndProductCode) {
  struct Case {
    const char* text;
    const char* country;
    const char* numberText;
    int number;
    const char* productCode;
  } cases[] = {
      {"BOOT2 = cdrom0:\\SLUS_456.78;1\nVER = 1.00\n", "slus", "45678", 45678, "BASLUS-45678"},
      {"boot2 = cdrom0:\\slps_000.12;1", "slps", "00012", 12, "BISLPS-00012"},
      {"BOOT2 = cdrom0:\\SLES_501.23;1", "sles", "50123", 50123, "BESLES-50123"},
      {"BOOT2 = cdrom0:\\SLPM_650.01;1", "slpm", "65001", 65001, "BISLPM-65001"},
      // Unknown country: the product code keeps its value, the number changes.
      {"BOOT2 = cdrom0:\\SCES_123.45;1", "sces", "12345", 12345, "BISLPS-99999"},
      // No boot path: everything keeps the defaults.
      {"BOOT2 = host0:game.elf\nVMODE = NTSC", "slps", "99999", 99999, "BISLPS-99999"},
      // A boot path cut short by the end of the file reads nothing past it.
      {"cdrom0:\\SLUS_4", "slus", "4", 4, "BASLUS-00004"},
      {"cdrom0:\\", "", "", 0, "BISLPS-99999"},
  };
  for (const Case& c : cases) {
    SystemCnf cnf = Parse(c.text);
    EXPECT_STREQ(cnf.country, c.country) << c.text;
    EXPECT_STREQ(cnf.numberText, c.numberText) << c.text;
    EXPECT_EQ(cnf.number, c.number) << c.text;
    EXPECT_STREQ(cnf.productCode, c.productCode) << c.text;
  }
}

// The value only has to begin with the three letters, so PALETTE counts as pal, while "pa" is too
// short and falls to ntsc.
TEST(SystemCnf, VideoModeIsPalOnlyForAPalValue) {
  struct Case {
    const char* text;
    const char* mode;
  } cases[] = {
      {"VMODE = PAL", "pal"},    {"vmode=pal", "pal"}, {"vmode \t==\tPALETTE", "pal"}, {"vmode = ntsc", "ntsc"},
      {"VMODE = SECAM", "ntsc"}, {"vmode", "ntsc"},    {"vmode = pa", "ntsc"},         {"no key here", "ntsc"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Parse(c.text).videoMode, c.mode) << c.text;
  }
  // A missing key keeps whatever the record held.
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  std::strcpy(cnf.videoMode, "pal");
  char text[] = "BOOT2 = cdrom0:\\SLUS_456.78;1";
  SystemCnf_Parse(&cnf, text, sizeof(text) - 1);
  EXPECT_STREQ(cnf.videoMode, "pal");
}

TEST(SystemCnf, TextIsLowerCasedInPlaceAndEndsAtItsLengthOrFirstNul) {
  char text[] = "VMODE = PAL\0cdrom0:\\SLUS_456.78";
  SystemCnf cnf;
  SystemCnf_Init(&cnf);
  SystemCnf_Parse(&cnf, text, sizeof(text) - 1);
  EXPECT_STREQ(text, "vmode = pal");
  EXPECT_STREQ(cnf.videoMode, "pal");
  EXPECT_STREQ(cnf.country, "slps");

  char cut[] = "VMODE = PAL";
  SystemCnf_Init(&cnf);
  SystemCnf_Parse(&cnf, cut, 9);  // "VMODE = P"
  EXPECT_STREQ(cnf.videoMode, "ntsc");
  EXPECT_STREQ(cut, "vmode = pAL");
}

}  // namespace
