/*
 * Exercises the global table of unittest roots: making a root enters it, destroying it takes it
 * out, and sorting, searching and naming work on what is there. The Registry fixture sets the
 * program's own entries aside, so a test sees just the roots it makes. Those roots live in the
 * test body and are gone before the table is restored.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/Unittest.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

class NamedRoot : public UnittestRoot {
 public:
  explicit NamedRoot(const char* name) { SetName(name); }
  UnittestRoot* Create() override { return this; }
  void Destroy() override {}
  void Update(float) override {}
  void Render() override {}
};

// Each test sees an empty registry; whatever the program registered at start
// is put back afterwards.
class Registry : public testing::Test {
 protected:
  void SetUp() override {
    saved_n_ = gnUnittests;
    // Just the count is cleared below; the old pointers stay in the table, which is why it is
    // copied whole.
    std::memcpy(saved_, gapUnittests, sizeof saved_);
    gnUnittests = 0;
  }
  void TearDown() override {
    std::memcpy(gapUnittests, saved_, sizeof saved_);
    gnUnittests = saved_n_;
  }
  std::string Names() {
    std::string s;
    for (u32 i = 0; i < UnittestMgr_NumEntries(); ++i) s += std::string(UnittestMgr_Entry(i)->Name()) + " ";
    return s;
  }

 private:
  UnittestRoot* saved_[UNITTEST_MAX];
  u32 saved_n_ = 0;
};

TEST_F(Registry, SortsByDescendingBytes) {
  // Names compare by byte value: 'g' is 0x67, 'a' 0x61 and 'B' 0x42, so the capital comes last.
  NamedRoot a("alpha"), b("Beta"), g("gamma");
  UnittestMgr_Sort();
  EXPECT_EQ(Names(), "gamma alpha Beta ");
}

TEST_F(Registry, FindsBySubstringWithoutCase) {
  NamedRoot other("Other Root"), game("Game Unittest");
  unsigned int index = 99;
  EXPECT_EQ(UnittestMgr_FindName("unit", &index), &game);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(UnittestMgr_FindName("GAME", nullptr), &game);
  EXPECT_EQ(UnittestMgr_FindName("root", nullptr), &other);
  index = 99;
  EXPECT_EQ(UnittestMgr_FindName("absent", &index), nullptr);
  // A miss leaves the caller's index untouched.
  EXPECT_EQ(index, 99u);
  // A search text longer than the compare buffers is cut, never overrun.
  std::string longText(2000, 'g');
  EXPECT_EQ(UnittestMgr_FindName(longText.c_str(), nullptr), nullptr);
}

TEST_F(Registry, DestroyMovesTheLastEntryIntoTheGap) {
  auto first = std::make_unique<NamedRoot>("first");
  NamedRoot second("second"), third("third");
  first.reset();
  // Slot 0 was freed, so "third" moves from slot 2 into it and "second" keeps slot 1.
  EXPECT_EQ(Names(), "third second ");
  EXPECT_EQ(UnittestMgr_Entry(2), nullptr);
  EXPECT_EQ(UnittestMgr_Entry(UnittestMgr_NumEntries()), nullptr);
}

TEST_F(Registry, NamesDefaultAndAreCut) {
  NamedRoot none(nullptr);
  EXPECT_STREQ(none.Name(), "noname");
  std::string longName(300, 'x');
  none.SetName(longName.c_str());
  EXPECT_EQ(std::strlen(none.Name()), UnittestRoot::NAME_SIZE - 1u);
  none.SetName(nullptr);
  EXPECT_STREQ(none.Name(), "noname");
}

TEST_F(Registry, FullTableRefusesTheNextRoot) {
  // Started before the table fills, since the refusal is reported on stderr while the extra root
  // is being made.
  StartCapture(STDERR_FILENO);
  auto roots = std::make_unique<std::unique_ptr<NamedRoot>[]>(UNITTEST_MAX + 1);
  for (u32 i = 0; i <= UNITTEST_MAX; ++i) roots[i] = std::make_unique<NamedRoot>("r");
  std::string err = TakeCapture(STDERR_FILENO);
  EXPECT_EQ(UnittestMgr_NumEntries(), u32(UNITTEST_MAX));
  EXPECT_NE(err.find("registry full"), std::string::npos);
  // The refused root leaves the table as it was when it goes.
  roots[UNITTEST_MAX].reset();
  EXPECT_EQ(UnittestMgr_NumEntries(), u32(UNITTEST_MAX));
  // The first removal already moves the last root into slot 0, so later ones must be found
  // wherever they now sit.
  for (u32 i = 0; i < UNITTEST_MAX; ++i) roots[i].reset();
  EXPECT_EQ(UnittestMgr_NumEntries(), 0u);
}

}  // namespace
