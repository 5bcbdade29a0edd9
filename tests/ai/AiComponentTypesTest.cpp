// The AI's component types against their rows, and every type built in ai/
// registered.
#include <gtest/gtest.h>

#include <string>

#include "ai/AiComponentTypes.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/ComponentTypeCheck.h"

namespace ai_component_types_test {

class AiComponentTypesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ComponentRig_Up()); }
  void TearDown() override { ComponentRig_Down(); }
};

TEST_F(AiComponentTypesTest, EveryRowIsRegisteredAsItSays) {
  for (const ComponentTypeRow& row : kAiComponentTypes)
    for (const std::string& fault : ComponentTypes_RowFaults(row)) ADD_FAILURE() << fault;
}

TEST_F(AiComponentTypesTest, EveryFactoryInTheFolderHasARow) {
  for (const std::string& fault : ComponentTypes_FolderFaults("ai", kAiComponentTypes)) ADD_FAILURE() << fault;
}

}  // namespace ai_component_types_test
