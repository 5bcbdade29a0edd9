// The game's own component types against their rows, every type built in
// game/ registered, and no type in two floors' tables.
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>

#include "ai/AiComponentTypes.h"
#include "components/ComponentTypes.h"
#include "game/types/GameComponentTypes.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/ComponentTypeCheck.h"

namespace game_component_types_test {

class GameComponentTypesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ComponentRig_Up()); }
  void TearDown() override { ComponentRig_Down(); }
};

TEST_F(GameComponentTypesTest, EveryRowIsRegisteredAsItSays) {
  for (const ComponentTypeRow& row : kGameComponentTypes)
    for (const std::string& fault : ComponentTypes_RowFaults(row)) ADD_FAILURE() << fault;
}

TEST_F(GameComponentTypesTest, EveryFactoryInTheFolderHasARow) {
  for (const std::string& fault : ComponentTypes_FolderFaults("game", kGameComponentTypes)) ADD_FAILURE() << fault;
}

// The game sees every floor's table: an identifier or a class in two of them
// would be two types registered under one.
TEST(ComponentTypeTables, NoTypeHasRowsInTwoTables) {
  std::set<u32> ids;
  std::set<std::string> classes;
  for (std::span<const ComponentTypeRow> table :
       {std::span<const ComponentTypeRow>(kComponentTypes), std::span<const ComponentTypeRow>(kAiComponentTypes),
        std::span<const ComponentTypeRow>(kGameComponentTypes)})
    for (const ComponentTypeRow& row : table) {
      EXPECT_TRUE(ids.insert(row.id).second) << row.className << " repeats an identifier";
      EXPECT_TRUE(classes.insert(row.className).second) << row.className << " has two rows";
    }
}

}  // namespace game_component_types_test
