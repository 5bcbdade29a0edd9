// The cutscene actor over a real NPC: the AI stage's brain on its body, the
// game's own hand-over of the body, animations resident in a baked dataset
// with notes that hide and show the person, and markers streamed as placed
// instances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ai/AiServices.h"
#include "anim/SkelAnimCache.h"
#include "core/Job.h"
#include "data/DB.h"
#include "game/types/ActorComponent.h"
#include "game/types/CutsceneComponent.h"
#include "tests/ai/AiRig.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/PropInstances.h"
#include "tools/kit/AnimBake.h"

namespace actornpc_test {

// "a1" lasts a second and flips the hidden flag at 0.25 s and 0.5 s; "a2"
// lasts half a second.
const char kAnims[] = R"(<animbake>
  <skeleton name="npcskel"><bone type="root"/></skeleton>
  <skelanim name="a1">
    <slot bone="root"/>
    <track slot="0" role="rot" key="linq"><key time="0" q="0 0 0 1"/><key time="4800" q="0 0 0 1"/></track>
    <notes><note time="1200" flags="32768"/><note time="2400" flags="32768"/></notes>
  </skelanim>
  <skelanim name="a2">
    <slot bone="root"/>
    <track slot="0" role="rot" key="linq"><key time="0" q="0 0 0 1"/><key time="2400" q="0 0 0 1"/></track>
  </skelanim>
</animbake>)";

const char kActors[] = R"(<archetypes name="actors">
  <archetype name="scene">
    <component name="cs" type="cutscene"/>
    <component name="ac" type="actor"><crc32 name="ainame" value="guard"/>
      <crc32 name="startmarker" value="m_start"/><crc32 name="endmarker" value="m_end"/>
      <list name="animations"><item value="a1"/><item value="a2"/></list></component>
  </archetype>
</archetypes>)";

constexpr StreamDataTypeInfo kInstanceTypes[STREAM_NUM_TYPES] = {
    {64, (sizeof(RomInstanceStr) + 15) / 16 * 16}, {1, 16}, {1, 16}, {1, 16}, {1, 16}, {1, 16}, {1, 16}, {1, 16}};

class ActorOnNpc : public AiRig {
 protected:
  void SetUp() override {
    AiRig::SetUp();
    if (HasFatalFailure()) return;
    // The start marker is turned a quarter about y (heading pi), the end
    // marker not at all (heading pi / 2).
    const float s = std::sqrt(0.5f);
    std::map<u32, std::vector<u8>> markers;
    markers[RigId("m_start")] = PropInstance(RigId("m_start"), 0, {6, 0, 5}, {0, s, 0, s}, {}).Vector();
    markers[RigId("m_end")] = PropInstance(RigId("m_end"), 0, {2, 0, 3}, {0, 0, 0, 1}, {}).Vector();
    disc_.Add("inst_r.wii", StreamBake_TypeFile(markers));
    std::vector<unsigned char> image;
    std::string error;
    ASSERT_TRUE(AnimBake_FromXML(kAnims, int(std::strlen(kAnims)), &image, &error)) << error;
    disc_.Add("global/anims.wii", std::string(image.begin(), image.end()));
    ASSERT_TRUE(Stage_Up(
        STAGE_DATABASE,
        {.disc = &disc_, .streamTypes = kInstanceTypes, .streamBlockKB = 1024, .streamCityKB = 256, .database = true}));
    StreamMgr::AddStreamFile(0, "inst_r", 100);
    for (int i = 0; i < 20 && !StreamMgr::isReady(); ++i) PropInstanceStream::Pump();
    ASSERT_TRUE(StreamMgr::isReady());
    int code = -1;
    ASSERT_EQ(DB_QFile(10, "global/anims", Loaded, &code), 1);
    for (int i = 0; i < 100 && code == -1; ++i) {
      JobLib_ExecuteUpdateJobs(1.0f / 60);
      PropInstanceStream::Pump();
    }
    ASSERT_EQ(code, DB_LOADED);
    OutputCapture quiet;
    SkelAnimCache::Create();
    ComponentRig_Archetypes(kActors);
  }
  void TearDown() override {
    for (ComponentContainer* c : made_) c->Release();
    {
      // The bodies let their animations go before the cache does.
      OutputCapture quiet;
      AiManager::Flush();
      AiManager::Destroy();
      PersonSimMgr::Destroy();
      SkelAnimCache::Destroy();
    }
    Stage_Down(STAGE_DATABASE, STAGE_DATABASE);
    // The loads left update jobs on this test's heaps; the database has let
    // go of its own.
    JobLib_Flush();
    AiRig::TearDown();
  }

  ActorComponent* Make() {
    ComponentContainer* c = ComponentRig_Make("scene", 0x600 + int(made_.size()));
    if (!c) return nullptr;
    made_.push_back(c);
    return static_cast<ActorComponent*>(c->GetComponentByType(int(ActorComponent::TYPE_ID)));
  }
  static CutsceneComponent* CutsceneOf(ActorComponent* a) {
    return static_cast<CutsceneComponent*>(a->GetContainer()->GetComponentByType(int(CutsceneComponent::TYPE_ID)));
  }
  // The actor's update, then the world's: the bodies, then the AI.
  static void Step(ActorComponent* a, float dt) {
    a->Update(dt);
    Frame(dt);
  }

  TempDisc disc_;
  std::vector<ComponentContainer*> made_;

 private:
  static void Loaded(Database*, void*, u32, void* user, int code) { *static_cast<int*>(user) = code; }
};

TEST_F(ActorOnNpc, TakesTheBodyOverPlaysItsListAndHandsItBack) {
  AiNpc* npc = Spawn(int(RigId("guard")), 2, {4, 0, 4});
  ASSERT_NE(npc, nullptr);
  PersonSim* body = npc->mpPerson;
  body->SetDontRender(1);
  ActorComponent* a = Make();
  ASSERT_NE(a, nullptr);
  CutsceneComponent* cs = CutsceneOf(a);

  a->GetReady();
  EXPECT_EQ(a->GetPerson(), body);
  EXPECT_EQ(a->GetState(), ActorComponent::STATE_LOADED) << "a resident animation answers at once";
  EXPECT_EQ(a->IsReady(), 0) << "markers not in yet";
  PropInstanceStream::Pump();
  a->CheckRomInstanceStreaming();
  ASSERT_EQ(a->IsReady(), 1);

  a->Start();
  EXPECT_TRUE(npc->mnAiFlags & AINPC_CUTSCENE_MODE);
  EXPECT_TRUE(body->TstFlag(PSF_CUTSCENE));
  EXPECT_FALSE(body->TstFlag(PSF_HEAD_TURNING));
  ExpectNearV(*npc->GetPosition(), {6, 0, 5}, "beamed onto the start marker");
  EXPECT_NEAR(std::fabs(AiServices_Get().angle(body)), 3.1415927f, 1e-4f);
  EXPECT_FALSE(body->GetDontRenderFlag()) << "shown for the cutscene";

  // a1 plays: its two notes hide the person, then show it again.
  std::vector<bool> hidden;
  for (int i = 0; i < 20; ++i) {
    Step(a, 0.05f);
    if (hidden.empty() || hidden.back() != body->GetDontRenderFlag()) hidden.push_back(body->GetDontRenderFlag());
  }
  EXPECT_EQ(hidden, (std::vector<bool>{false, true, false}));
  EXPECT_NEAR(a->GetTimeLeft(), 0.0f, 0.06f) << "a1's second, nearly over";
  EXPECT_EQ(a->GetState(), ActorComponent::STATE_PLAYING);

  // a2 was loaded while a1 played: it follows without holding the cutscene,
  // and once it is over the actor idles, still holding the body.
  for (int i = 0; i < 20; ++i) {
    Step(a, 0.05f);
    EXPECT_FALSE(cs->IsPaused()) << "frame " << i;
  }
  EXPECT_EQ(a->GetState(), ActorComponent::STATE_IDLE);
  EXPECT_EQ(a->IsDone(), 0);
  EXPECT_TRUE(npc->mnAiFlags & AINPC_CUTSCENE_MODE);

  a->Stop();
  EXPECT_EQ(a->IsDone(), 1);
  EXPECT_FALSE(npc->mnAiFlags & AINPC_CUTSCENE_MODE) << "handed back to the AI";
  EXPECT_FALSE(body->TstFlag(PSF_CUTSCENE));
  EXPECT_TRUE(body->TstFlag(PSF_HEAD_TURNING));
  EXPECT_TRUE(body->GetDontRenderFlag()) << "hidden again, as before the start";
  ExpectNearV(*npc->GetPosition(), {2, 0, 3}, "on the end marker");
  ExpectNearV(npc->mVars.mvHomePos, {2, 0, 3}, "the brain's home is where it was left");
  EXPECT_NEAR(AiServices_Get().angle(body), 1.5707964f, 1e-4f);
}

}  // namespace actornpc_test
