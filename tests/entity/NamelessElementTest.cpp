// An element whose name is gone, read by each reader of the game's markup
// files: the byte after its '<' made a NUL (at which the row ends, the rest of
// the tag left as text after it) or a '>' (the rest of the tag text inside the
// row).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "entity/ArchetypeMgr.h"
#include "entity/DescMgr.h"
#include "sdk/os/OSEscaped.h"
#include "tests/core/MemTestUtil.h"
#include "tests/entity/ArchetypeProbe.h"
#include "tests/entity/DescProbe.h"
#include "tests/fixtures/OutputCapture.h"

namespace nameless_element_test {

namespace {

std::string ReadArchetypes(const std::string& text) {
  EXPECT_TRUE(ArchetypeProbe_Create());
  OutputCapture out;
  ArchetypeMgr::ParseFile(text.data(), int(text.size()), "test.at");
  std::string said = out.Take();
  ArchetypeMgr::Destroy();
  return said;
}

std::string ReadDescriptors(const std::string& text) {
  OutputCapture out;
  DescMgr::AddXML(text.data(), int(text.size()), 7, "test.ddf");
  std::string said = out.Take();
  DescMgr::Flush(7);
  return said;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// Each reader says the damaged row once, with the file and the row's line, in
// the same words: the text that stands in the name's place, between elements,
// passed over. Every '<' of a small file of each kind, both bytes.
TEST(NamelessElement, IsSaidOnceWithItsFileAndLineByEveryMarkupReader) {
  Mem_Init();
  DescMgr::Create(0x50000);
  ASSERT_NE(DescMgr::mpMgr, nullptr);
  ASSERT_EQ(DescProbe_Register(), 2);
  const struct {
    const char* said;  // the reader's lines start so
    const char* file;
    std::string text;
    std::string (*read)(const std::string&);
  } kReaders[] = {
      {"ArchetypeMgr::ParseFile: ", "test.at",
       "<?xml version=\"1.0\"?>\n<archetypes name=\"p\">\n<archetype name=\"a\">\n"
       "<component name=\"c\" type=\"small\">\n<int name=\"n\" value=\"5\"/>\n</component>\n</archetype>\n"
       "<archetype name=\"b\"><component name=\"c\" type=\"small\"/></archetype>\n</archetypes>\n",
       ReadArchetypes},
      {"DescMgr: ", "test.ddf",
       "<?xml version=\"1.0\"?>\n<descriptors>\n<probe name=\"a\">\n<body speed=\"4\"/>\n</probe>\n"
       "<probe name=\"b\"/><tiny name=\"t\"><v n=\"2\"/></tiny>\n</descriptors>\n",
       ReadDescriptors},
  };
  for (const auto& r : kReaders) {
    EXPECT_EQ(r.read(r.text), "") << "the file as written says nothing";
    for (size_t at = 0; at + 1 < r.text.size(); ++at) {
      if (r.text[at] != '<') continue;
      const int line = 1 + int(std::count(r.text.begin(), r.text.begin() + long(at), '\n'));
      for (const char by : {'\0', '>'}) {
        SCOPED_TRACE(std::string(r.file) + " byte " + std::to_string(at + 1) + (by ? " made '>'" : " made 0x00"));
        std::string damaged = r.text;
        damaged[at + 1] = by;
        // The text from the damaged byte (a NUL) or after it and its blanks
        // (a '>'), as far as the line's end or the next tag, 16 bytes at most.
        size_t from = at + (by ? 2 : 1);
        while (by && damaged[from] == ' ') ++from;
        const size_t stop = std::min({damaged.find_first_of("<\n", from), from + 16, damaged.size()});
        const std::string line_ = std::string(r.said) + "\"" + r.file + "\" line " + std::to_string(line) +
                                  ": text \"" + OS_Escaped(damaged.substr(from, stop - from)) +
                                  "\" stands between elements; passed over\n";
        const std::string said = r.read(damaged);
        EXPECT_EQ(Count(said, line_), 1u) << "wanted once: " << line_ << "said:\n" << said;
        EXPECT_EQ(Count(said, "<> is no"), 0u) << "not again as an element of no name: " << said;
      }
    }
  }
  DescMgr::Destroy();
}

}  // namespace nameless_element_test
