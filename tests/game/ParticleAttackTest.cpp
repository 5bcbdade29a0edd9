// The particle attack: phantom radii by particle age, the windows of the
// live particles its phantoms cover while on and while off, parking, and the
// counts it cannot serve.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/types/AttackPhantomComponent.h"
#include "game/types/ParticleAttackComponent.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"

namespace particle_attack_test {

// Particles live 1 s and fly along z at 2 units a second, a hundred a second:
// every one of 40 age bands holds one, and band j sits near z = 2 (j + 0.5) / 40.
const char* kXml = R"(<archetypes name="particleattack">
  <archetype name="spray"><component name="e" type="paramparticles">
    <crc32 name="startmessage" value="start"/><crc32 name="stopmessage" value="stop"/>
    <int name="max" value="100"/><float name="birthrate" value="100"/><float name="lifetime" value="1"/>
    <float name="speed" value="2"/><bool name="recycle" value="true"/>
    <float name="size_w" value="0.5"/><float name="growth_w" value="2"/></component></archetype>
  <archetype name="still"><component name="e" type="paramparticles">
    <crc32 name="startmessage" value="start"/><int name="max" value="100"/><float name="birthrate" value="100"/>
    <float name="lifetime" value="0"/><float name="speed" value="2"/><bool name="recycle" value="true"/>
    </component></archetype>
  <archetype name="spike"><component name="a" type="attackphantom"><float name="radius" value="0.1"/>
    <crc32 name="startmessage" value="turn_on"/></component></archetype>
  <archetype name="holder"><component name="m" type="messageprobe"/></archetype>
</archetypes>)";

constexpr float kDt = 0.01f;  // a particle a frame: every band holds one

class ParticleAttackTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kXml);
    holder_ = ComponentRig_Make("holder", 1);
    ASSERT_NE(holder_, nullptr);
  }
  void TearDown() override {
    made_.clear();
    holder_->Release();
    ComponentRig_Down();
  }
  // Made and run as the container would, outside its component list: the
  // phantom count has no name to write it by in an archetype.
  ParticleAttackComponent* Make(u32 phantoms, float timeMin, float timeMax, const char* particle = "spray") {
    ParticleAttackParams p = {};
    p.startMessage = RigId("fire");
    p.stopMessage = RigId("cease");
    p.radiusScale = 2.0f;
    p.numPhantoms = phantoms;
    p.timeMin = timeMin;
    p.timeMax = timeMax;
    p.particle = RigId(particle);
    p.phantom = RigId("spike");
    made_.push_back(std::make_unique<ParticleAttackComponent>(0, holder_, &p));
    made_.back()->Init();
    return made_.back().get();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ComponentRig_Step(kDt);
      for (auto& m : made_) m->Update(kDt);
    }
  }
  static V_t At(const ParticleAttackComponent* a, int i) {
    const float* m = a->GetPhantom(i).container->local.m;
    return {m[12], m[13], m[14]};
  }

  ComponentContainer* holder_ = nullptr;
  std::vector<std::unique_ptr<ParticleAttackComponent>> made_;
};

TEST_F(ParticleAttackTest, PhantomsCoverEqualWindowsOfTheLiveParticlesOnFromTheStartOffFromTheEnd) {
  ParticleAttackComponent* whole = Make(4, 0.0f, 1.0f);
  ParticleAttackComponent* late = Make(4, 0.5f, 0.0f);  // "timemax" below "timemin": to the end
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // (size + lifetime x growth / count x i) x scale: older phantoms are bigger.
    EXPECT_FLOAT_EQ(whole->GetPhantom(i).radius, (0.5f + 0.5f * float(i)) * 2.0f);
    EXPECT_FLOAT_EQ(whole->GetPhantom(i).attack->GetParams().radius.get(), whole->GetPhantom(i).radius);
  }
  // No live particle: every phantom parked.
  Frames(1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(At(whole, i).y, -100.0f);

  for (auto& m : made_) m->Message(int(RigId("fire")));
  EXPECT_TRUE(whole->IsOn());
  Frames(130);
  struct Case {
    ParticleAttackComponent* attack;
    float firstZ;  // phantom 0: the mean of its bands
    float stepZ;   // between neighbours
  };
  for (const Case& c : {Case{whole, 0.25f, 0.5f}, Case{late, 1.125f, 0.25f}}) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(c.attack->GetPhantom(i).inUse);
      EXPECT_NEAR(At(c.attack, i).z, c.firstZ + c.stepZ * float(i), 0.06f);
      EXPECT_NEAR(At(c.attack, i).y, 0.0f, 1e-4f);
    }
  }

  // Off: placed from the oldest particles back, the youngest phantom parked.
  whole->Message(int(RigId("cease")));
  Frames(1);
  EXPECT_FALSE(whole->GetPhantom(0).inUse);
  EXPECT_EQ(At(whole, 0).y, -100.0f);
  EXPECT_NEAR(At(whole, 3).z, 1.75f, 0.1f);
  EXPECT_NEAR(At(whole, 2).z, 1.25f, 0.1f);
}

TEST_F(ParticleAttackTest, CountsItCannotServeAreCutOrParkNothing) {
  std::string said;
  {
    OutputCapture out;
    EXPECT_EQ(Make(12, 0.0f, 1.0f)->GetNumPhantoms(), 11);
    said = out.Take();
  }
  EXPECT_NE(said.find("12 phantoms"), std::string::npos) << said;
  ParticleAttackComponent* none = Make(0, 0.0f, 1.0f);
  EXPECT_EQ(none->GetNumPhantoms(), 0);
  none->Message(int(RigId("fire")));
  // Live particles but a lifetime of 0 to divide by: parked.
  ParticleAttackComponent* still = Make(2, 0.0f, 1.0f, "still");
  still->Message(int(RigId("fire")));
  Frames(130);  // a count of 0 divides nothing
  EXPECT_EQ(At(still, 0).y, -100.0f);
  EXPECT_EQ(At(still, 1).y, -100.0f);
  // Never fired, the cut one has no live particle: all 11 parked.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(At(made_[0].get(), i).y, -100.0f);
  // A window that starts past what an int of particles holds (a time of 1e11
  // in the archetype) covers none of them: parked.
  ParticleAttackComponent* far = Make(2, 1e11f, 0.0f);
  far->Message(int(RigId("fire")));
  Frames(130);
  EXPECT_EQ(At(far, 0).y, -100.0f);
  EXPECT_EQ(At(far, 1).y, -100.0f);
}

TEST_F(ParticleAttackTest, ItsRecordHoldsTheOnBit) {
  ParticleAttackComponent* a = Make(1, 0.0f, 1.0f);
  a->Message(int(RigId("fire")));
  ParticleAttackRecord r;
  a->PersistenceSave(&r);
  EXPECT_EQ(r.on.get(), 4u);
  a->Message(int(MSG_STOP));
  EXPECT_FALSE(a->IsOn());
  a->PersistenceLoad(&r);
  EXPECT_TRUE(a->IsOn());
  a->PersistenceReset();  // "isactive" 0
  EXPECT_FALSE(a->IsOn());
}

}  // namespace particle_attack_test
