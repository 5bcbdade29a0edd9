// The sample person walks off a raised box: a body of the disc's descriptors
// and character data, its proxy in the physics kit's world, steered every
// frame and updated by the body manager, runs, falls, lands and stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "person/HavokLocoMotion.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimMgr.h"
#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpRigidBody.h"
#include "sdk/physics/hkpShape.h"
#include "tests/anim/CharacterRig.h"
#include "tests/fixtures/FixedBox.h"

namespace person_walk_test {

constexpr float kDt = 1.0f / 60;
constexpr float kEdge = 3.0f;    // the raised box's half width
constexpr float kDrop = 2.0f;    // from its top to the floor below
constexpr int kMaxFrames = 600;  // ten seconds

class PersonWalkTest : public SamplePersonRig {
 protected:
  void SetUp() override {
    SamplePersonRig::SetUp();
    HavokPhysics::Init();
    HavokPhysics::Create(5000.0f, -9.8f);
    ASSERT_NE(HavokPhysics::GetWorld(), nullptr);
  }
  void TearDown() override {
    if (player_.mbActive) player_.Destroy();
    PersonSimMgr::Destroy();
    HavokPhysics::Destroy();
    HavokPhysics::Quit();
    SamplePersonRig::TearDown();
  }

  // The disc's person and the body manager.
  void LoadSamplePerson() {
    SamplePersonRig::LoadSamplePerson();
    OutputCapture quiet;
    PersonSimMgr::Create();
  }

  // The manager's body: an NPC, whose proxy the kit moves every fourth frame.
  PersonSim* SpawnNpc(const V_t& at) {
    PersonSimMgr::PersonSimCreateParams p;
    p.Init(0, int(Id("hero_person")), int(Id("hero")), 0, 0, 1, 0, 0, 0, nullptr, nullptr);
    OutputCapture quiet;  // no container manager: no body container
    return PersonSimMgr::mpMgr->GetPersonSim(&at, 0.0f, p);
  }
  // A player's body, made as the manager makes its bodies: its proxy moves
  // every frame.
  PersonSim* SpawnPlayer(const V_t& at) {
    const auto* person =
        static_cast<const PersonSimDesc*>(DescMgr::FindID(int(Id("hero_person")), int(PERSONSIMDESC_TYPE_ID)));
    const auto* character =
        static_cast<const CharacterDesc*>(DescMgr::FindID(int(Id("hero")), int(CHARACTERDESC_TYPE_ID)));
    if (!person || !character) return nullptr;
    OutputCapture quiet;
    player_.Create(&at, 0.0f, person, character, 0, 0, 1, 0, 1, 0, 1, nullptr, nullptr, 0);
    return &player_;
  }

  // One game frame: the kit steps its world, the bodies are steered, the
  // manager updates its own and the player's is updated after them, and the
  // stream threads serve their reads.
  void Step(const V_t& wish) {
    OutputCapture quiet;  // the AI stand-ins say so once
    HavokPhysics::Update(kDt);
    for (PersonSim* body : bodies_) body->SetMoveDirection(&wish);
    PersonSimMgr::mpMgr->Update(kDt);
    if (player_.mbActive) player_.Update(kDt);
    Frame();
  }

  PersonSim player_;
  std::vector<PersonSim*> bodies_;
};

TEST_F(PersonWalkTest, SteeredOffTheEdgeOfItsBoxTheSamplePersonRunsFallsLandsAndStands) {
  ASSERT_NO_FATAL_FAILURE(LoadSamplePerson());
  FixedBox_Add({0.0f, -0.5f, 0.0f}, {kEdge, 0.5f, kEdge});
  FixedBox_Add({0.0f, -kDrop - 1.0f, 0.0f}, {50.0f, 1.0f, 50.0f});
  PersonSim* npc = SpawnNpc({0.0f, 0.0f, -1.5f});
  PersonSim* player = SpawnPlayer({0.0f, 0.0f, 1.5f});
  ASSERT_TRUE(npc && player);
  bodies_ = {npc, player};
  for (PersonSim* body : bodies_) {
    ASSERT_NE(dynamic_cast<HavokLocoMotion*>(body->mpLocoMotion), nullptr);
    ASSERT_NE(body->mpCharacter, nullptr);
  }

  // Standing still first, while the character's data comes in.
  const V_t still = {0.0f, 0.0f, 0.0f}, east = {1.0f, 0.0f, 0.0f};
  for (int i = 0; i < 30; ++i) Step(still);
  EXPECT_TRUE(npc->mpCharacter->mapMesh[0]) << "told loaded";
  for (PersonSim* body : bodies_) EXPECT_NEAR(body->mvPos.y, 0.0f, 0.05f) << "stands on the box";

  // Both are steered east until they are in the air, then let go.
  std::vector<int> states[2] = {{npc->mnState}, {player->mnState}};
  float fastestFall[2] = {};
  auto done = [&](int b) { return states[b].size() >= 5 && bodies_[b]->mnState == PERSON_STATE_IDLE; };
  for (int i = 0; i < kMaxFrames && !(done(0) && done(1)); ++i) {
    Step(states[0].size() < 3 || states[1].size() < 3 ? east : still);
    for (int b = 0; b < 2; ++b) {
      if (bodies_[b]->mnState != states[b].back()) states[b].push_back(bodies_[b]->mnState);
      fastestFall[b] = std::min(fastestFall[b], bodies_[b]->mvVelocity.y);
    }
  }
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(b ? "player" : "npc");
    const PersonSim* body = bodies_[b];
    EXPECT_EQ(states[b], (std::vector<int>{PERSON_STATE_IDLE, PERSON_STATE_RUN, PERSON_STATE_AIR, PERSON_STATE_LAND,
                                           PERSON_STATE_IDLE}));
    EXPECT_GT(body->mvPos.x, kEdge) << "past the edge";
    EXPECT_NEAR(body->mfGroundHeight, -kDrop, 0.01f) << "the probe found the floor below";
    EXPECT_LT(fastestFall[b], -1.0f) << "it fell rather than stepped down";
    EXPECT_GT(fastestFall[b], -body->mpDesc->hardSpeed.get()) << "a soft landing";
  }

  // They stay standing, and their feet come down onto the floor (an NPC's
  // position glides after its proxy).
  for (int i = 0; i < 60; ++i) Step(still);
  for (PersonSim* body : bodies_) {
    EXPECT_EQ(body->mnState, PERSON_STATE_IDLE);
    EXPECT_NEAR(body->mvPos.y, -kDrop, 0.1f);
    EXPECT_NEAR(body->mvVelocity.x, 0.0f, 0.1f) << "braked";
  }
}

}  // namespace person_walk_test
