// The game's own component types against their rows, and every type built
// in game/ registered.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Crc32.h"
#include "core/HashTab.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentFactory.h"
#include "game/types/GameComponentTypes.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/FactoryScan.h"

namespace game_component_types_test {

class GameComponentTypesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ComponentRig_Up()); }
  void TearDown() override { ComponentRig_Down(); }
  static ComponentFactory* FactoryOf(u32 type) {
    return static_cast<ComponentFactory*>(HashTab_Find(ComponentFactoryMgr::mpInstance->factories, type));
  }
};

TEST_F(GameComponentTypesTest, EveryRowIsRegisteredAsItSays) {
  for (const ComponentTypeRow& row : kGameComponentTypes) {
    EXPECT_EQ(row.id, Ostvale::Crc32(row.word).GetValue()) << row.className;
    const ComponentRegistration* reg = ArchetypeMgr::FindRegistration(row.id);
    ComponentFactory* factory = FactoryOf(row.id);
    ASSERT_NE(reg, nullptr) << row.className;
    ASSERT_NE(factory, nullptr) << row.className;
    EXPECT_EQ(reg->size, row.blockSize) << row.className;
    EXPECT_EQ(u32(reg->count), row.entries) << row.className;
    EXPECT_EQ(factory->GetPriority(), row.priority) << row.className;
    for (const ComponentTypeRow& engine : kComponentTypes) EXPECT_NE(engine.id, row.id) << row.className;
  }
}

TEST_F(GameComponentTypesTest, EveryFactoryInTheFolderHasARow) {
  for (const auto& [name, file] : FactoriesDefinedIn("game")) {
    const auto row = std::find_if(std::begin(kGameComponentTypes), std::end(kGameComponentTypes),
                                  [&type = name](const ComponentTypeRow& r) { return type == r.className; });
    EXPECT_NE(row, std::end(kGameComponentTypes)) << name << " (" << file << ") has no row";
  }
}

}  // namespace game_component_types_test
