// Every byte of the disc's binary files outside its worlds changed, twice (+1
// and XOR 0xFF), and the file loaded in process by the game's own reader
// after each change: a load either stands whole (the same result as the
// disc's own file) or names the changed file; it never crashes or holds. One
// test instance a file, so that runs can be split across processes; the whole
// set runs under BRASH_WHOLE=1, CI plays a seeded sample of each file. The
// descriptor files are swept in their markup, and in their numbers made past
// each range (below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/CaseSample.h"
#include "tests/fixtures/DiscFiles.h"

namespace disc_files_sweep_test {

namespace {

// Cases a file plays in a sampled run.
constexpr size_t kSampledChanges = 48;

class DiscFilesSweep : public testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { up = DiscFiles_Up(); }
  static void TearDownTestSuite() { DiscFiles_Down(); }
  void SetUp() override { ASSERT_TRUE(up); }
  static bool up;
};
bool DiscFilesSweep::up = false;

// The share of a file's changes this process plays: BRASH_SWEEP_PART=K/N
// plays every N-th change from the K-th (from 0), so that N processes split
// one file between them; all of them without it.
struct Part {
  size_t k = 0, n = 1;
};
Part SweepPart() {
  Part part;
  const char* given = std::getenv("BRASH_SWEEP_PART");
  unsigned long k = 0, n = 0;
  if (given && std::sscanf(given, "%lu/%lu", &k, &n) == 2 && n > 0 && k < n) part = {k, n};
  return part;
}

std::string Describe(const std::string& file, size_t at, bool invert) {
  return file + " byte " + std::to_string(at) + (invert ? " ^ 0xFF" : " + 1");
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace

TEST_P(DiscFilesSweep, EveryByteChangedLoadsWholeOrNamesItsFile) {
  const std::string& file = GetParam();
  const std::string& original = DiscFiles_Bytes(file);
  const DiscFileRun disc = DiscFiles_Load(file, original);
  ASSERT_EQ(disc.held, nullptr) << disc.said;
  // A file is named in double quotes, or, where a line of it is, as
  // file:line.
  const std::string quoted = "\"" + file + "\"", placed = file + ":";
  const auto names = [&](const std::string& said) {
    return said.find(quoted) != std::string::npos || said.find(placed) != std::string::npos;
  };
  ASSERT_FALSE(names(disc.said)) << "the disc's own file is said:\n" << disc.said;
  const auto start = std::chrono::steady_clock::now();
  size_t whole = 0, named = 0, faults = 0;
  const Part part = SweepPart();
  for (size_t i : CaseSample_Pick(original.size() * 2, kSampledChanges, file)) {
    if (i % part.n != part.k) continue;
    const size_t at = i / 2;
    const bool invert = i % 2 != 0;
    std::string bytes = original;
    bytes[at] = char(invert ? bytes[at] ^ 0xFF : bytes[at] + 1);
    const DiscFileRun run = DiscFiles_Load(file, bytes);
    const bool stands = !run.held && run.result == disc.result;
    const bool said = names(run.said);
    whole += stands;
    named += !stands && said;
    if (run.held || (!stands && !said)) {
      ++faults;
      ADD_FAILURE() << Describe(file, at, invert)
                    << (run.held ? ": held by " + std::string(run.held) : ": neither whole nor named") << "\n"
                    << "result: " << run.result << "\ndisc's:  " << disc.result << "\n"
                    << run.said;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "disc file sweep: %s: %zu whole, %zu named, %zu faults in %.1f s\n", file.c_str(), whole, named,
               faults, seconds);
}

// The bytes of a descriptor file that make its markup: each '<' and '>', the
// '/', '?' and '!' of a tag, element and attribute names, each '=' and the
// quotes around a value, and a comment's delimiters; not values, blanks or
// what a comment says.
std::vector<size_t> MarkupBytes(const std::string& t) {
  std::vector<size_t> at;
  const auto name = [&](size_t i) {
    while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i])) && t[i] != '>' && t[i] != '/' &&
           t[i] != '=' && t[i] != '?' && t[i] != '"' && t[i] != '\'')
      at.push_back(i++);
    return i;
  };
  for (size_t i = 0; i < t.size();) {
    if (t.compare(i, 4, "<!--") == 0) {
      for (size_t k = 0; k < 4; ++k) at.push_back(i + k);
      const size_t end = t.find("-->", i + 4);
      if (end == std::string::npos) break;
      for (size_t k = 0; k < 3; ++k) at.push_back(end + k);
      i = end + 3;
      continue;
    }
    if (t[i] != '<') {
      ++i;
      continue;
    }
    at.push_back(i++);
    if (i < t.size() && (t[i] == '/' || t[i] == '?')) at.push_back(i++);
    i = name(i);
    while (i < t.size() && t[i] != '>') {
      const char c = t[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '"' || c == '\'') {
        at.push_back(i);
        const size_t close = t.find(c, i + 1);
        if (close == std::string::npos) return at;
        at.push_back(close);
        i = close + 1;
      } else if (c == '/' || c == '?' || c == '=') {
        at.push_back(i++);
      } else {
        i = name(i);
      }
    }
    if (i < t.size()) at.push_back(i++);
  }
  return at;
}

// Every markup byte of the disc's descriptor files changed, twice (+1 and XOR
// 0xFF), and the file read by the descriptor registry with every type the
// game registers: a read either makes what the disc's own file makes (the
// same records, byte for byte, and the same sounds) or names the file. A
// changed value is another file as good as the disc's; a changed tag, name,
// quote or '=' is damage, which the game plays through only saying it.
class DescriptorFilesSweep : public DiscFilesSweep {};

TEST_P(DescriptorFilesSweep, EveryMarkupByteChangedReadsWholeOrNamesItsFile) {
  const std::string& file = GetParam();
  const std::string& original = DiscFiles_Bytes(file);
  const DiscFileRun disc = DiscFiles_Load(file, original);
  ASSERT_EQ(disc.held, nullptr) << disc.said;
  const std::string quoted = "\"" + file + "\"";
  ASSERT_EQ(disc.said.find(quoted), std::string::npos) << "the disc's own file is said:\n" << disc.said;
  ASSERT_EQ(DiscFiles_Load(file, original).result, disc.result) << "a read makes the same each time";
  const std::vector<size_t> markup = MarkupBytes(original);
  ASSERT_GT(markup.size(), 20u);
  const auto start = std::chrono::steady_clock::now();
  size_t whole = 0, named = 0, faults = 0;
  const Part part = SweepPart();
  for (size_t i : CaseSample_Pick(markup.size() * 2, kSampledChanges, file + " markup")) {
    if (i % part.n != part.k) continue;
    const size_t at = markup[i / 2];
    const bool invert = i % 2 != 0;
    std::string bytes = original;
    bytes[at] = char(invert ? bytes[at] ^ 0xFF : bytes[at] + 1);
    const DiscFileRun run = DiscFiles_Load(file, bytes);
    const bool stands = !run.held && run.result == disc.result;
    const bool said = run.said.find(quoted) != std::string::npos;
    whole += stands;
    named += !stands && said;
    if (run.held || (!stands && !said)) {
      ++faults;
      ADD_FAILURE() << Describe(file, at, invert) << " ('" << original[at] << "')"
                    << (run.held ? ": held by " + std::string(run.held) : ": neither whole nor named") << "\n"
                    << run.said;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "descriptor markup sweep: %s: %zu of %zu bytes; %zu whole, %zu named, %zu faults in %.1f s\n",
               file.c_str(), markup.size(), original.size(), whole, named, faults, seconds);
}

// Where each number of a descriptor file's attribute values stands: its first
// byte and its length. A number is a word of a value that reads whole as one.
std::vector<std::pair<size_t, size_t>> ValueNumbers(const std::string& t) {
  std::vector<std::pair<size_t, size_t>> at;
  for (size_t eq = t.find("=\""); eq != std::string::npos; eq = t.find("=\"", eq + 1)) {
    const size_t close = t.find('"', eq + 2);
    if (close == std::string::npos) break;
    for (size_t i = eq + 2; i < close;) {
      if (t[i] == ' ') {
        ++i;
        continue;
      }
      const size_t end = std::min(t.find(' ', i), close);
      const std::string word = t.substr(i, end - i);
      char* stop = nullptr;
      std::strtod(word.c_str(), &stop);
      if (*stop == '\0' && std::isdigit(static_cast<unsigned char>(word.back()))) at.emplace_back(i, end - i);
      i = end;
    }
    eq = close;
  }
  return at;
}

// Numbers past the range of whatever keeps them: a colour's byte (355), below
// 0, past 16 and 32 bits, past what an int holds each way, and none at all.
const char* const kPastRange[] = {"355", "-1", "65536", "4294967296", "1e11", "-1e11", "nan", "inf"};

// Each number of the disc's descriptor files made each number past a range,
// and the file read by the registry with every type the game registers, the
// title's continue prompt drawn from what it read: another file as good as
// the disc's, which no read nor drawing holds or turns into a narrower number
// unchecked (the sanitizers' build stops at such a conversion).
TEST_P(DescriptorFilesSweep, EveryNumberPastItsRangeReadsAndDraws) {
  const std::string& file = GetParam();
  const std::string& original = DiscFiles_Bytes(file);
  const std::vector<std::pair<size_t, size_t>> numbers = ValueNumbers(original);
  ASSERT_FALSE(numbers.empty());
  const size_t values = std::size(kPastRange);
  size_t faults = 0;
  const Part part = SweepPart();
  for (size_t i : CaseSample_Pick(numbers.size() * values, kSampledChanges, file + " numbers")) {
    if (i % part.n != part.k) continue;
    const auto [at, length] = numbers[i / values];
    std::string bytes = original;
    bytes.replace(at, length, kPastRange[i % values]);
    const DiscFileRun run = DiscFiles_Load(file, bytes);
    if (run.held) {
      ++faults;
      ADD_FAILURE() << file << " byte " << at << " \"" << original.substr(at, length) << "\" made "
                    << kPastRange[i % values] << ": held by " << run.held << "\n"
                    << run.said;
    }
  }
  std::fprintf(stderr, "descriptor numbers sweep: %s: %zu numbers, %zu faults\n", file.c_str(), numbers.size(), faults);
}

// Damage the sweeps found, each with the line that says it: an archetype's
// row whose '<' is changed, so that the rows after it stand out of place. The
// text is passed over and the rows read as their context has them: the
// archetype is still made, with what stands.
TEST(DiscFilesDamage, AnArchetypeRowOutOfPlaceIsSaidWithItsFileAndLine) {
  ASSERT_TRUE(DiscFiles_Up());
  const struct {
    const char* file;
    size_t at;
    bool invert;
    const char* said;
  } kCases[] = {
      {"global/scripts/archetyp.at", 7741, false,
       "ArchetypeMgr::ParseFile: \"global/scripts/archetyp.at\" line 164: text \"=mllist type=\"cr\" stands between "
       "elements; passed over\n"},
      {"global/scripts/archetyp.at", 7741, true,
       "ArchetypeMgr::ParseFile: \"global/scripts/archetyp.at\" line 164: text \"\\xC3mllist type=\"cr\" stands "
       "between elements; passed over\n"},
      {"global/scripts/archetyp.at", 7483, false,
       "ArchetypeMgr::ParseFile: \"global/scripts/archetyp.at\" line 159: text \"=list name=\"obje\" stands between "
       "elements; passed over\n"
       "ArchetypeMgr::ParseFile: \"global/scripts/archetyp.at\" line 159: <item> stands inside <component>; skipped\n"},
      {"global/scripts/archetyp.at", 7515, false,
       "ArchetypeMgr::ParseFile: global/scripts/archetyp.at:159: a list's item gives no value; skipped\n"},
  };
  const std::string whole = DiscFiles_Load(kCases[0].file, DiscFiles_Bytes(kCases[0].file)).result;
  const size_t archetypes = std::stoul(whole);
  for (const auto& c : kCases) {
    SCOPED_TRACE(Describe(c.file, c.at, c.invert));
    std::string bytes = DiscFiles_Bytes(c.file);
    bytes[c.at] = char(c.invert ? bytes[c.at] ^ 0xFF : bytes[c.at] + 1);
    const DiscFileRun run = DiscFiles_Load(c.file, bytes);
    EXPECT_NE(run.said.find(c.said), std::string::npos) << run.said;
    EXPECT_EQ(std::stoul(run.result), archetypes) << "every archetype is made: " << run.result;
  }
  DiscFiles_Down();
}

// The byte after each '<' of the disc's archetype and descriptor files made
// a NUL (which ends the row there) or a '>': the element's name is gone. The
// read stands whole or names its file, as any damage of its markup does.
TEST(DiscFilesDamage, AnElementWhoseNameIsGoneNamesItsFile) {
  ASSERT_TRUE(DiscFiles_Up());
  std::vector<std::string> files;
  for (const std::string& file : DiscFiles_List())
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".at") == 0) files.push_back(file);
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& file : DiscFiles_DescriptorList()) files.push_back(file);
  for (const std::string& file : files) {
    const std::string& original = DiscFiles_Bytes(file);
    const std::string disc = DiscFiles_Load(file, original).result;
    const std::string quoted = "\"" + file + "\"", placed = file + ":";
    for (size_t at = 0; at + 1 < original.size(); ++at) {
      if (original[at] != '<' || original.compare(at, 4, "<!--") == 0) continue;
      for (const char by : {'\0', '>'}) {
        std::string bytes = original;
        bytes[at + 1] = by;
        const DiscFileRun run = DiscFiles_Load(file, bytes);
        const bool said = run.said.find(quoted) != std::string::npos || run.said.find(placed) != std::string::npos;
        EXPECT_TRUE(!run.held && (run.result == disc || said))
            << file << " byte " << at + 1 << (by ? " made '>'" : " made 0x00") << ": neither whole nor named\n"
            << run.said;
      }
    }
  }
  DiscFiles_Down();
}

INSTANTIATE_TEST_SUITE_P(Files, DiscFilesSweep, testing::ValuesIn(DiscFiles_List()), TestName);
INSTANTIATE_TEST_SUITE_P(Files, DescriptorFilesSweep, testing::ValuesIn(DiscFiles_DescriptorList()), TestName);

}  // namespace disc_files_sweep_test
