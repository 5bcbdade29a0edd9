// The table of engine component types against what the program registers,
// and a walk over every registered parameter table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "components/ComponentTypes.h"
#include "core/Crc32.h"
#include "core/HashTab.h"
#include "entity/ArchetypeMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/ComponentTypeCheck.h"

namespace {

// Bytes a row of the kind fills in its block.
u32 KindWidth(u32 kind) {
  switch (kind) {
    case COMPTYPE_VECTOR:
    case COMPTYPE_COLOUR:
      return 12;
    case COMPTYPE_POSQUAT:
    case COMPTYPE_BOUNDBOX:
      return 28;
    case COMPTYPE_COLOUR4:
      return 16;
    default:
      return 4;
  }
}

// Flag rows that set no bit on purpose: keys the data may give, which change
// nothing ("aicreate"'s flag with no bit).
constexpr std::pair<u32, u32> kMasklessFlags[] = {{0x59593722, 0x544FEF92}};

bool MasklessFlag(u32 type, u32 key) {
  return std::find(std::begin(kMasklessFlags), std::end(kMasklessFlags), std::pair<u32, u32>(type, key)) !=
         std::end(kMasklessFlags);
}

// What is wrong with a registered parameter table, one line per fault.
std::vector<std::string> TableFaults(u32 type, const ComponentRegistration& reg) {
  std::vector<std::string> faults;
  char line[160];
  for (s32 i = 0; i < reg.count; ++i) {
    const ComponentStructDescEntry& e = reg.table[i];
    const char* fault = nullptr;
    if (u64(e.offset) + KindWidth(e.type) > reg.size)
      fault = "lies outside the block";
    else if (e.type == COMPTYPE_FLAG && e.mask == 0 && !MasklessFlag(type, e.key))
      fault = "is a flag without a mask";
    else if (e.type == COMPTYPE_MULTILIST && e.elementSize == 0)
      fault = "is a record list without an element size";
    if (!fault) continue;
    std::snprintf(line, sizeof line, "type 0x%08X row %d (key 0x%08X, kind %u, offset %u of %u) %s", type, i, e.key,
                  e.type, e.offset, reg.size, fault);
    faults.push_back(line);
  }
  return faults;
}

template <class Fn>
void EachRegistration(Fn fn) {
  std::map<u32, const ComponentRegistration*> regs;
  HashTab_Call(
      ArchetypeMgr::mpMgr->registrations,
      [](HashTab*, u32 key, void* value, void* user) {
        (*static_cast<std::map<u32, const ComponentRegistration*>*>(user))[key] =
            static_cast<const ComponentRegistration*>(value);
      },
      &regs);
  for (const auto& [type, reg] : regs) fn(type, *reg);
}

class ComponentTypesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ComponentRig_Up()); }
  void TearDown() override { ComponentRig_Down(); }
};

TEST_F(ComponentTypesTest, EveryRowIsNamedByItsWordAndEveryBuiltTypeMatchesItsRow) {
  std::set<u32> ids;
  std::set<std::string> classes;
  std::string notBuilt;
  int built = 0;
  for (const ComponentTypeRow& row : kComponentTypes) {
    EXPECT_TRUE(ids.insert(row.id).second) << row.className << " repeats an identifier";
    EXPECT_TRUE(classes.insert(row.className).second) << row.className << " has two rows";
    if (!ComponentTypes_Built(row)) {
      EXPECT_EQ(row.id, Ostvale::Crc32(row.word).GetValue()) << row.className;
      notBuilt += std::string(" ") + row.className;
      continue;
    }
    ++built;
    for (const std::string& fault : ComponentTypes_RowFaults(row)) ADD_FAILURE() << fault;
  }
  std::printf("component types built: %d of %zu; not built yet:%s\n", built, std::size(kComponentTypes),
              notBuilt.c_str());
}

// The program names no type, so a type whose file the link left out would
// be missing here: every file in components/ that defines a factory must
// have its type registered once the factory manager exists.
TEST_F(ComponentTypesTest, EveryTypeBuiltInTheTreeIsRegisteredWithoutBeingNamed) {
  for (const std::string& fault : ComponentTypes_FolderFaults("components", kComponentTypes)) ADD_FAILURE() << fault;
}

TEST_F(ComponentTypesTest, EveryRegisteredTableKeepsItsRowsInsideItsBlock) {
  int walked = 0;
  EachRegistration([&](u32 type, const ComponentRegistration& reg) {
    ++walked;
    for (const std::string& fault : TableFaults(type, reg)) ADD_FAILURE() << fault;
  });
  EXPECT_GT(walked, 0);
}

TEST(ComponentTableWalk, ARowIsCheckedAgainstTheWidthOfItsKind) {
  struct Case {
    u32 kind, offset, size, mask, elementSize;
    bool sound;
  };
  const Case cases[] = {
      {COMPTYPE_VECTOR, 12, 20, 0, 0, false},
      {COMPTYPE_VECTOR, 8, 20, 0, 0, true},
      {COMPTYPE_WORD, 16, 20, 0, 0, true},
      {COMPTYPE_WORD, 17, 20, 0, 0, false},
      {COMPTYPE_COLOUR4, 4, 20, 0, 0, true},
      {COMPTYPE_COLOUR4, 8, 20, 0, 0, false},
      {COMPTYPE_POSQUAT, 0, 24, 0, 0, false},
      {COMPTYPE_BOUNDBOX, 0, 28, 0, 0, true},
      {COMPTYPE_FLAG, 0, 4, 0, 0, false},
      {COMPTYPE_FLAG, 0, 4, 0x10, 0, true},
      {COMPTYPE_MULTILIST, 0, 4, 0, 0, false},
      {COMPTYPE_MULTILIST, 0, 4, 0, 8, true},
      {COMPTYPE_COLOUR, 0xFFFFFFF8, 20, 0, 0, false},
  };
  for (const Case& c : cases) {
    ComponentStructDescEntry row = {1, c.kind, c.offset, c.mask, nullptr, c.elementSize};
    const ComponentRegistration reg = {c.size, &row, 1};
    EXPECT_EQ(TableFaults(0x1234, reg).empty(), c.sound) << "kind " << c.kind << " at " << c.offset << " of " << c.size;
  }
}

}  // namespace
