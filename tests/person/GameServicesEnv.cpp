// The bodies' tests run with the game's answers to what a body asks of it,
// handed down as the game's boot hands them.
#include <gtest/gtest.h>

#include "game/GameBodyServices.h"

namespace {

class GameBodyServicesEnv : public ::testing::Environment {
 public:
  void SetUp() override { BodyServices_Set(Game_BodyServices()); }
  void TearDown() override { BodyServices_Set(nullptr); }
};

[[maybe_unused]] ::testing::Environment* const gGameBodyServicesEnv =
    ::testing::AddGlobalTestEnvironment(new GameBodyServicesEnv);

}  // namespace
