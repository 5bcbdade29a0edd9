// What the mode machine tells the loaded world's city each frame: where the
// listener is and where it looks.
#include <gtest/gtest.h>

#include "ai/AiManager.h"
#include "game/UTGame.h"
#include "tests/fixtures/CityRig.h"

namespace utgame_city_test {

class UTGameCity : public CityRig::CityGridOf<FreshMemory> {
 protected:
  // The world update makes the AI's spatial manager; it goes with the heaps
  // it came from, before a later test hands out its NPCs.
  void TearDown() override {
    AiManager::Destroy();
    CityRig::CityGridOf<FreshMemory>::TearDown();
  }
};

void ExpectAt(const V_t& v, f32 x, f32 y, f32 z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

// Without a camera the city is told the origin and +x; in a transition it
// is told where the listener stood when the transition began.
TEST_F(UTGameCity, WithoutACameraTheCityHearsTheOriginAndInATransitionTheListenerStays) {
  UTGame& game = gUTGame;
  game.InitializeStateTable();
  game.mnControllerCheck = 0;
  game.mpCity = city;
  game.mnState = UTGame::STATE_RUN;
  game.mvListenerPos = {5, 0, -5};
  game.Update(1.0f / 60);
  ExpectAt(mgr->position, 0, 0, 0);
  ExpectAt(mgr->direction, 1, 0, 0);
  ExpectAt(game.mvListenerPos, 0, 0, 0);
  game.mnState = UTGame::STATE_TRANSITION;
  game.mvListenerPos = {5, 0, -5};
  game.Update(1.0f / 60);
  ExpectAt(mgr->position, 5, 0, -5);
  ExpectAt(mgr->direction, 1, 0, 0);
  ExpectAt(game.mvListenerPos, 5, 0, -5);
  game.mpCity = nullptr;
}

}  // namespace utgame_city_test
