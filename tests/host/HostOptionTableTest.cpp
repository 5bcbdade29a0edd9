/*
 * Checks the table of the program's options against what reads it: the command line's parser, the
 * help text and the description of a run's settings. The first two tests take what they expect
 * from the table itself, so a row added to it comes under them at once, while the later ones use
 * fixed command lines and exact texts. Each command line is parsed into a HostOptions of its own,
 * so no setting carries over from one case to the next.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostOptions.h"

namespace {

std::vector<HostOptionRow> Rows() {
  size_t n = 0;
  const HostOptionRow* rows = Host_OptionTable(&n);
  return std::vector<HostOptionRow>(rows, rows + n);
}

// Parsing, --help and the description each read every row.
TEST(HostOptionTable, EveryRowIsParsedListedAndDescribed) {
  std::string usage = Host_Usage("brashwing");
  std::string described = Host_Describe(Host_Options());
  for (const HostOptionRow& row : Rows()) {
    // The two leading spaces tie the match to an option's own entry rather than a mention in
    // another's text, and a row with a value must have the value's name right after its own.
    EXPECT_NE(usage.find(std::string("  ") + row.name + (row.value ? std::string(" ") + row.value : "")),
              std::string::npos)
        << row.name;
    // Only the first line of the row's help is looked for: the usage indents the lines after it,
    // so the whole text would not be found in one piece.
    EXPECT_NE(usage.find(std::string(row.help).substr(0, std::string(row.help).find('\n'))), std::string::npos)
        << row.name;
    if (row.show == HOST_SHOW_ALWAYS) {
      EXPECT_NE(described.find(std::string(row.label) + ": "), std::string::npos) << row.name;
    }

    HostOptions o;
    std::string err;
    // The name alone, with no value after it, tells the kinds apart: help ends in its own result,
    // a switch reads back as "1", and the others fail asking for a value.
    std::vector<const char*> argv = {"brashwing", row.name};
    HostParseResult r = Host_ParseOptions(2, argv.data(), &o, &err);
    if (row.kind == HOST_VALUE_HELP) {
      EXPECT_EQ(r, HOST_PARSE_HELP);
    } else if (row.kind == HOST_VALUE_SWITCH) {
      EXPECT_EQ(r, HOST_PARSE_OK) << row.name;
      EXPECT_EQ(row.field.get(o), "1") << row.name;
    } else {
      EXPECT_EQ(r, HOST_PARSE_ERROR) << row.name;
      EXPECT_EQ(err, std::string("option ") + row.name + " needs a value");
    }
  }
}

// Every option's text starts in one column, its continued lines too, however
// long the option's name; an option with a value gives its default, unless
// it names a file or folder that is none by default.
TEST(HostOptionTable, TheHelpAlignsItsColumnAndGivesTheDefaults) {
  const std::string usage = Host_Usage("brashwing");
  const std::vector<HostOptionRow> rows = Rows();
  std::vector<std::string> options;  // each option's lines, in order
  size_t column = 0;
  std::istringstream in(usage.substr(usage.find('\n') + 1));
  for (std::string line; std::getline(in, line) && !line.empty();) {
    SCOPED_TRACE(line);
    size_t text = 0;
    if (line.rfind("  --", 0) == 0) {
      ASSERT_LT(options.size(), rows.size());
      // The help lists the options in the table's order, so the number of entries so far is the
      // index of this one's row.
      const HostOptionRow& row = rows[options.size()];
      const std::string left = "  " + std::string(row.name) + (row.value ? " " + std::string(row.value) : "");
      ASSERT_EQ(line.rfind(left + " ", 0), 0u) << "not " << left;
      text = line.find_first_not_of(' ', left.size());
      options.push_back("");
    } else {
      ASSERT_FALSE(options.empty());
      text = line.find_first_not_of(' ');
    }
    // The first line sets the column the others must match; 0 means not yet set, which no entry
    // gives, as its text follows its name.
    if (column == 0) column = text;
    EXPECT_EQ(text, column);
    options.back() += line + "\n";
  }
  // A row missing from the end of the help shows up here, and the loop below needs one entry for
  // each row.
  ASSERT_EQ(options.size(), rows.size());
  HostOptions defaults;
  std::string err;
  std::vector<const char*> argv = {"brashwing"};
  ASSERT_EQ(Host_ParseOptions(1, argv.data(), &defaults, &err), HOST_PARSE_OK);
  const std::set<std::string> noneByDefault = {"--capture", "--audio-out", "--record", "--replay", "--input-timeline"};
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].value && !noneByDefault.count(rows[i].name)) {
      EXPECT_NE(options[i].find("default"), std::string::npos) << options[i];
    }
  }
  EXPECT_NE(usage.find("(default: " + defaults.nand + ")"), std::string::npos) << usage;
  EXPECT_NE(usage.find("(default: unlimited)"), std::string::npos) << usage;
}

TEST(HostOptionTable, TheDescriptionPrintsWhatTheRowsSay) {
  // The date is left out by default and appears with --fixed-step, as 2009-01-01 unless --date
  // gives another. The -1 after --drive-status is read as its value, not as an option.
  struct Case {
    std::vector<const char*> args;
    const char* shown;   // a line the description holds
    const char* hidden;  // a label it leaves out (null: none)
  } cases[] = {
      {{}, "frames: unlimited\n", "date: "},
      {{}, "display: window\n", "capture: "},
      {{}, "aspect: 4:3\n", "drive status: "},
      {{"--fixed-step"}, "date: 2009-01-01\n", nullptr},
      {{"--fixed-step", "--date", "2012-02-29"}, "date: 2012-02-29\n", nullptr},
      {{"--headless"}, "display: headless\n", nullptr},
      {{"--widescreen"}, "aspect: 16:9\n", nullptr},
      {{"--widescreen"}, "aspect: 16:9\n", "sensor bar: "},
      {{"--sensor-bar-above"}, "sensor bar: above the screen\n", nullptr},
      {{"--frames", "1"}, "frames: 1\n", nullptr},
      {{"--capture", "out", "--drive-status", "-1"}, "drive status: -1\n", nullptr},
      {{"--capture", "out"}, "capture: out\n", nullptr},
      {{"--help"}, "language: 1\n", "--help"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"brashwing"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    HostOptions o;
    std::string err;
    // The result goes unchecked, since --help gives HOST_PARSE_HELP rather than HOST_PARSE_OK and
    // its options are described even so.
    Host_ParseOptions(int(argv.size()), argv.data(), &o, &err);
    std::string d = Host_Describe(o);
    EXPECT_NE(d.find(c.shown), std::string::npos) << c.shown << " in\n" << d;
    if (c.hidden) {
      EXPECT_EQ(d.find(c.hidden), std::string::npos) << c.hidden << " in\n" << d;
    }
  }
}

}  // namespace

namespace {

// The error names --headless first although --window was given first.
TEST(HostOptionTable, HeadlessAndWindowExcludeEachOther) {
  std::vector<const char*> argv = {"brashwing", "--window", "--headless"};
  HostOptions o;
  std::string err;
  EXPECT_EQ(Host_ParseOptions(3, argv.data(), &o, &err), HOST_PARSE_ERROR);
  EXPECT_EQ(err, "options --headless and --window exclude each other");
}

}  // namespace
