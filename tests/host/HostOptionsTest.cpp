/*
 * Feeds command lines to the option parser and checks what it stores, what it refuses and how its
 * errors read. Each line starts with the program's name, as main receives it, and the parse fills
 * in a HostOptions and an error text. Accepted lines are judged mostly by the fields they set,
 * refused ones by whether the error names the option or the value at fault. The last test holds a
 * second reader of the same arguments to the parser's answer.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "host/HostDeterminism.h"
#include "host/HostOptions.h"
#include "tests/fixtures/SourceTree.h"

namespace {

// Puts the program's name in front, since the parser does not read the first argument as an
// option.
HostParseResult Parse(std::initializer_list<const char*> args, HostOptions* o, std::string* err) {
  std::vector<const char*> argv = {"brashwing"};
  argv.insert(argv.end(), args);
  return Host_ParseOptions(int(argv.size()), argv.data(), o, err);
}

TEST(HostOptions, ParsesEveryOption) {
  HostOptions o;
  std::string err;
  // The start tick here is the largest unsigned 32-bit value, which must come through both the
  // parse and the description without turning negative.
  ASSERT_EQ(Parse({"--disc", "d", "--nand", "n", "--frames", "12", "--headless", "--fixed-step", "--widescreen",
                   "--language", "3", "--capture", "c", "--start-tick", "4294967295"},
                  &o, &err),
            HOST_PARSE_OK);
  EXPECT_EQ(o.disc, "d");
  EXPECT_EQ(o.nand, "n");
  EXPECT_EQ(o.frames, 12);
  EXPECT_TRUE(o.headless && o.fixedStep && o.widescreen);
  EXPECT_EQ(o.language, 3);
  EXPECT_EQ(o.capture, "c");
  EXPECT_EQ(o.startTick, 0xFFFFFFFFu);
  EXPECT_NE(Host_Describe(o).find("start tick: 4294967295"), std::string::npos);
}

// With no options the program plays its checkout's sample disc and saves
// into the build folder it was built in, wherever BRASH_BUILD_DIR put it.
TEST(HostOptions, ByDefaultTheSampleDiscPlaysAndSavesGoIntoTheBuildFolder) {
  HostOptions o;
  std::string err;
  ASSERT_EQ(Parse({}, &o, &err), HOST_PARSE_OK) << err;
  // Linux links /proc/self/exe to the running binary. The first parent is the binary's folder and
  // the second the build folder above it, so /b/tests/x gives /b.
  const std::filesystem::path build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
  // weakly_canonical resolves the part of a path that exists and keeps the rest, so the save
  // folder need not have been made yet.
  EXPECT_EQ(std::filesystem::weakly_canonical(o.nand), std::filesystem::weakly_canonical(build / "nand"));
  EXPECT_EQ(std::filesystem::weakly_canonical(o.disc), std::filesystem::weakly_canonical(SourceTree() / "disc"));
}

TEST(HostOptions, RejectsBadOptionsNamingThem) {
  // The mention is a piece of the error, either the option's name or the refused value. 4294967296
  // is one past the unsigned 32-bit range, and 0x10 is refused though it would be a number in
  // hexadecimal.
  struct Case {
    std::vector<const char*> args;
    const char* mention;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--frames"}, "--frames"},
      {{"--frames", "ten"}, "ten"},
      {{"--frames", "-1"}, "--frames"},
      {{"--frames", "0"}, "from 1, not '0'"},  // a budget of none would end before the first frame
      {{"--language", "12"}, "--language"},
      {{"--disc"}, "--disc"},
      {{"--start-tick", "4294967296"}, "--start-tick"},
      {{"--start-tick", "-5"}, "--start-tick"},
      {{"--start-tick", "0x10"}, "0x10"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"brashwing"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    HostOptions o;
    std::string err;
    EXPECT_EQ(Host_ParseOptions(int(argv.size()), argv.data(), &o, &err), HOST_PARSE_ERROR) << c.mention;
    EXPECT_NE(err.find(c.mention), std::string::npos) << err;
  }
}

TEST(HostOptions, HelpListsTheOptions) {
  HostOptions o;
  std::string err;
  EXPECT_EQ(Parse({"--help"}, &o, &err), HOST_PARSE_HELP);
  std::string usage = Host_Usage("brashwing");
  for (const char* opt : {"--disc", "--nand", "--frames", "--headless", "--fixed-step", "--widescreen", "--language",
                          "--capture", "--start-tick", "--help"})
    EXPECT_NE(usage.find(opt), std::string::npos) << opt;
}

}  // namespace

namespace {

TEST(HostOptions, DateOfDeterministicRuns) {
  // An accepted date is compared as one number: 2010 * 10000 + 6 * 100 + 15 is 20100615. 29
  // February passes in the leap year 2008 but not in 2010, and 1899-01-01 and 2100-01-01 are real
  // days refused for their year.
  struct Case {
    const char* text;
    int ymd;  // 0: refused
  } cases[] = {{"2010-06-15", 20100615}, {"2008-02-29", 20080229}, {"2010-13-01", 0},
               {"2010-06", 0},           {"2010-06-15x", 0},       {"1899-01-01", 0},
               {"2010-02-29", 0},        {"2010-04-31", 0},        {"2100-01-01", 0}};
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"brashwing", "--date", c.text};
    HostOptions o;
    std::string err;
    HostParseResult r = Host_ParseOptions(int(argv.size()), argv.data(), &o, &err);
    EXPECT_EQ(r, c.ymd ? HOST_PARSE_OK : HOST_PARSE_ERROR) << c.text;
    if (c.ymd)
      EXPECT_EQ(o.dateYear * 10000 + o.dateMonth * 100 + o.dateDay, c.ymd);
    else
      EXPECT_NE(err.find("--date"), std::string::npos);
  }
}

}  // namespace

// The restart that masks the maths variants reads the raw arguments before
// they are parsed: it must ask for a fixed step exactly when the parse does.
TEST(HostOptions, TheEarlyFixedStepReadAgreesWithTheParse) {
  const std::vector<std::vector<const char*>> cases = {{},
                                                       {"--headless"},
                                                       {"--fixed-step"},
                                                       {"--record", "r.rec"},
                                                       {"--replay", "r.rec"},
                                                       {"--frames", "3", "--headless"}};
  for (const auto& args : cases) {
    std::vector<const char*> argv = {"brashwing"};
    argv.insert(argv.end(), args.begin(), args.end());
    HostOptions o;
    std::string err;
    ASSERT_EQ(Host_ParseOptions(int(argv.size()), argv.data(), &o, &err), HOST_PARSE_OK) << err;
    // The early read is compared with the parsed field rather than with a written answer, so a
    // change to what implies a fixed step must reach both.
    EXPECT_EQ(Host_ArgsAskFixedStep(int(argv.size()), argv.data()), o.fixedStep) << argv.size();
  }
}
