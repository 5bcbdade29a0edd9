// The cutscene actor over a stand-in body and animation cache: its loads one
// step ahead of play, the cutscene held while a load is late, the notes that
// speak lines and hide the person, the markers it puts the person on, and an
// actor whose character is not there.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "ai/AiManager.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "anim/SkelAnim.h"
#include "core/Vector.h"
#include "game/types/ActorComponent.h"
#include "game/types/CutsceneComponent.h"
#include "person/PersonSim.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace actor_test {

// "hero" plays a1 and a2 and speaks no line; "solo" plays a1 only and has
// two lines; "marked" stands between the markers, hidden at the start.
const char kXml[] = R"(<archetypes name="actors">
  <archetype name="hero">
    <component name="cs" type="cutscene"/>
    <component name="ac" type="actor"><crc32 name="ainame" value="npc"/>
      <list name="animations"><item value="a1"/><item value="a2"/></list></component>
  </archetype>
  <archetype name="solo">
    <component name="cs" type="cutscene"/>
    <component name="ac" type="actor"><crc32 name="ainame" value="npc"/>
      <list name="animations"><item value="a1"/></list>
      <list name="voiceovers"><item value="line1"/><item value="line2"/></list></component>
  </archetype>
  <archetype name="marked">
    <component name="cs" type="cutscene"/>
    <component name="ac" type="actor"><crc32 name="ainame" value="npc"/>
      <crc32 name="startmarker" value="m_start"/><crc32 name="endmarker" value="m_end"/>
      <int name="startnotrendering" value="1"/>
      <list name="animations"><item value="a1"/></list></component>
  </archetype>
  <archetype name="nobody">
    <component name="cs" type="cutscene"/>
    <component name="ac" type="actor"><crc32 name="ainame" value="ghost"/>
      <list name="animations"><item value="a1"/></list></component>
  </archetype>
</archetypes>)";

// What the actor did to the stand-in body and cache.
struct Body {
  // While true, each animation is asked for twice: the hair's id, which HairOf derives, and then
  // the animation's own.
  bool hair = false;
  bool hidden = false;
  bool headTurning = true;
  int notes = 0;  // answered every frame until changed
  std::vector<int> loads, releases, played, lines, hiddenLog;
  int stops = 0;
  struct Placed {
    V_t at;
    float heading;
    int beam;
  };
  std::vector<Placed> entered, exited;
  std::map<int, std::vector<std::pair<SkelAnimCacheCB, void*>>> waiting;  // loads not yet answered
};
// The ops below are lambdas without captures, stored as plain function pointers, so they can reach
// the running test only through these globals. SetUp points them at the fixture's objects and
// TearDown clears them.
Body* gBody = nullptr;
PersonSim* gPerson = nullptr;
AiNpc* gNpc = nullptr;
// Every load and every start is answered with this one animation. Its end time is in ticks, 4800
// to the second, so 2 * 4800 reads back as 2 seconds from GetTimeLeft.
SkelAnim gAnim{};  // 2 seconds long

// One above the animation's own id, so the logs can tell a hair load from a body load.
int HairOf(int anim) { return anim + 1; }

// The entries are matched to the members of ActorBodyOps by position alone, so a new or moved
// member there needs the same change here.
const ActorBodyOps kFakeOps = {
    [](AiNpc* npc) { return npc == gNpc ? gPerson : nullptr; },
    [](AiNpc* npc, const V_t* at, float heading, int beam) {
      // The position is copied, as the pointer need not outlive the call. The call then goes on to
      // the real brain, which is why the tests can read AINPC_CUTSCENE_MODE from its flags.
      gBody->entered.push_back({*at, heading, beam});
      npc->EnterCutsceneMode(at, heading, beam);
    },
    [](AiNpc* npc, const V_t* at, float heading, int beam) {
      gBody->exited.push_back({*at, heading, beam});
      npc->ExitCutsceneMode(at, heading, beam);
    },
    [](PersonSim*) { return gBody->hair; },
    [](PersonSim*, int anim) { return HairOf(anim); },
    [](int id, SkelAnimCacheCB cb, void* user) {
      // A load is only queued here and never answered at once. Arrive answers it later, which lets
      // a test decide how late a load is.
      gBody->loads.push_back(id);
      gBody->waiting[id].push_back({cb, user});
    },
    [](int id, SkelAnimCacheCB cb, void* user, int) {
      // Each release is logged, whether or not its load has been answered. A request still waiting
      // is also taken off the queue, but only if both callback and user match.
      gBody->releases.push_back(id);
      auto& w = gBody->waiting[id];
      for (auto it = w.begin(); it != w.end(); ++it)
        if (it->first == cb && it->second == user) {
          // Erasing makes the iterator invalid, so the loop has to end here. It also means one
          // release cancels one request, even if the same pair had asked twice.
          w.erase(it);
          break;
        }
    },
    [](PersonSim*, int anim, AnimStartCB cb, void* user) {
      // The start callback runs before this returns, so the actor knows the animation's length
      // within the same frame.
      gBody->played.push_back(anim);
      cb(nullptr, user, &gAnim);
    },
    [](PersonSim*) { return gBody->notes; },
    [](PersonSim*) { return gBody->hidden; },
    [](PersonSim*, int hidden) {
      // The flag is kept as a bool, while the log keeps the number as passed, so a test can see
      // each call even when it changes nothing.
      gBody->hidden = hidden != 0;
      gBody->hiddenLog.push_back(hidden);
    },
    [](PersonSim*, bool on) { gBody->headTurning = on; },
    [](PersonSim*, int tag) { gBody->lines.push_back(tag); },
    [](PersonSim*) { ++gBody->stops; },
};

u32 Id(const char* name) { return RigId(name); }
int IdI(const char* name) { return int(RigId(name)); }

class ActorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    ComponentRig_Archetypes(kXml);
    // The animation is a global that outlives each test, so it is cleared and given its length
    // again here.
    gAnim = {};
    gAnim.endTime = 2 * 4800.0f;
    gBody = &body_;
    ActorComponent::SetBodyOps(&kFakeOps);
    {
      OutputCapture quiet;
      AiManager::Create();
    }
    // One brain named "npc", active, with its body.
    AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
    ASSERT_NE(m, nullptr);
    // Takes the last brain off the free list: with mnFree at 8 the count drops to 7 and entry 7 is
    // taken. The brain is then named and appended to the active list, where an actor finds it by
    // its "ainame".
    gNpc = m->mpFree[--m->mnFree];
    gNpc->mnNameCrc = Id("npc");
    m->mpActive[m->mnActive++] = gNpc;
    gPerson = new PersonSim();
  }
  void TearDown() override {
    for (ComponentContainer* c : made_) c->Release();
    if (AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr) {
      // Undoes what SetUp did to the two lists, before the manager that holds them is destroyed.
      m->mnActive = 0;
      m->mpFree[m->mnFree++] = gNpc;
    }
    {
      OutputCapture quiet;
      AiManager::Destroy();
    }
    delete gPerson;
    gPerson = nullptr;
    gNpc = nullptr;
    ActorComponent::SetBodyOps(nullptr);
    gBody = nullptr;
    ComponentRig_Down();
    if (streaming_) stream_.Stop();
  }
  ActorComponent* Make(const char* archetype) {
    // Ids count up from 0x500 by the containers made so far, so two actors in one test get 0x500
    // and 0x501.
    ComponentContainer* c = ComponentRig_Make(archetype, 0x500 + int(made_.size()));
    if (!c) return nullptr;
    made_.push_back(c);
    return static_cast<ActorComponent*>(c->GetComponentByType(int(ActorComponent::TYPE_ID)));
  }
  static CutsceneComponent* CutsceneOf(ActorComponent* a) {
    return static_cast<CutsceneComponent*>(a->GetContainer()->GetComponentByType(int(CutsceneComponent::TYPE_ID)));
  }
  // Answers every load of the animation that waits.
  static void Arrive(const char* anim, int id = 0) {
    // A nonzero id wins over the name. Hair loads need this, since their ids come from HairOf and
    // not from a name.
    const int key = id ? id : IdI(anim);
    // The queue is copied and emptied before any callback runs, because a callback may load or
    // release through the ops and so change the very vector being walked.
    auto w = gBody->waiting[key];
    gBody->waiting[key].clear();
    for (auto& [cb, user] : w) cb(user, &gAnim);
  }
  static void Frame(ActorComponent* a, float dt) { a->Update(dt); }

  Body body_;
  std::vector<ComponentContainer*> made_;
  PropInstanceStream stream_;
  bool streaming_ = false;
};

// Follows "hero" through its whole list: a1 loads, a1 plays while a2 loads, the cutscene is paused
// for the late a2, a2 plays, and Stop ends it. Each animation is loaded once and released once.
TEST_F(ActorTest, PlaysTheListLoadingOneAheadAndHoldsTheCutsceneForALateLoad) {
  ActorComponent* a = Make("hero");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->IsDone(), 1) << "idle before GetReady";
  a->GetReady();
  EXPECT_EQ(body_.loads, std::vector<int>{IdI("a1")});
  EXPECT_EQ(a->GetState(), ActorComponent::STATE_LOADING);
  EXPECT_EQ(a->IsReady(), 0);
  Arrive("a1");
  EXPECT_EQ(a->IsReady(), 1) << "no markers to wait for";

  a->Start();
  EXPECT_EQ(gNpc->mnAiFlags & AINPC_CUTSCENE_MODE, u32(AINPC_CUTSCENE_MODE));
  EXPECT_EQ(a->GetPerson(), gPerson);
  EXPECT_FALSE(body_.headTurning);
  ASSERT_EQ(body_.entered.size(), 1u);
  EXPECT_EQ(body_.entered[0].beam, 0) << "no marker: left where it stands";
  EXPECT_EQ(body_.entered[0].heading, 0.0f);
  Frame(a, 1.0f / 60);
  EXPECT_EQ(body_.played, std::vector<int>{IdI("a1")});
  EXPECT_EQ(body_.loads, (std::vector<int>{IdI("a1"), IdI("a2")})) << "a2 loads while a1 plays";
  EXPECT_FLOAT_EQ(a->GetTimeLeft(), 2.0f) << "the animation's length";

  // a1 ends before a2 is in: the cutscene is held once, however long.
  for (int i = 0; i < 3; ++i) Frame(a, 1.0f);
  // Three seconds have run against an animation of two, so a1 is over while a2 still waits in the
  // queue.
  CutsceneComponent* cs = CutsceneOf(a);
  EXPECT_TRUE(a->IsWaiting());
  EXPECT_TRUE(cs->IsPaused());
  EXPECT_EQ(body_.played.size(), 1u);
  Arrive("a2");
  // No frame lies between the load and this check, so the callback itself must resume the
  // cutscene; a2 starts only with the next frame.
  EXPECT_FALSE(cs->IsPaused()) << "lowered by the load";
  Frame(a, 1.0f / 60);
  EXPECT_EQ(body_.played, (std::vector<int>{IdI("a1"), IdI("a2")})) << "played once it is in";
  EXPECT_EQ(body_.releases, std::vector<int>{IdI("a1")}) << "the one before, once";

  // The list is over: idle, no further load, yet the person is held.
  Frame(a, 2.5f);
  // The 2.5 seconds before this outlast a2's two, and this short frame lets the actor settle with
  // nothing left to play.
  Frame(a, 1.0f / 60);
  EXPECT_EQ(a->GetState(), ActorComponent::STATE_IDLE);
  EXPECT_EQ(body_.loads.size(), 2u);
  EXPECT_EQ(a->IsDone(), 0) << "until Stop";

  a->Stop();
  EXPECT_EQ(a->IsDone(), 1);
  EXPECT_EQ(gNpc->mnAiFlags & AINPC_CUTSCENE_MODE, 0u) << "handed back to the AI";
  EXPECT_TRUE(body_.headTurning);
  EXPECT_EQ(body_.stops, 1) << "its line stopped";
  EXPECT_EQ(body_.releases, (std::vector<int>{IdI("a1"), IdI("a2")}));
}

// Runs the same archetype without and with hair. The expected loads are in order, the hair's id
// first, and the actor may report ready only when each of them has been answered.
TEST_F(ActorTest, WithHairBothLoadsArriveBeforeTheAnimationCounts) {
  const struct {
    bool hair;
    std::vector<int> loads;
  } cases[] = {{false, {IdI("a1")}}, {true, {HairOf(IdI("a1")), IdI("a1")}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.hair ? "hair" : "no hair");
    body_ = {};
    body_.hair = k.hair;
    ActorComponent* a = Make("hero");
    ASSERT_NE(a, nullptr);
    a->GetReady();
    EXPECT_EQ(body_.loads, k.loads);
    Arrive("a1");
    EXPECT_EQ(a->IsReady(), k.hair ? 0 : 1);
    if (k.hair) {
      // The name is not read here, since the id is nonzero.
      Arrive("", HairOf(IdI("a1")));
      EXPECT_EQ(a->IsReady(), 1);
    }
    a->Stop();
    std::vector<int> released = k.loads;
    EXPECT_EQ(body_.releases, released) << "a stop before the start lets the loaded one go";
  }
}

TEST_F(ActorTest, NotesSpeakTheNextLineAndFlipTheHiddenFlag) {
  ActorComponent* a = Make("solo");
  ASSERT_NE(a, nullptr);
  a->GetReady();
  Arrive("a1");
  a->Start();
  // "solo" has no "startnotrendering", and its start still sets the flag outright, to 0.
  EXPECT_EQ(body_.hiddenLog, std::vector<int>{0});
  Frame(a, 1.0f / 60);  // a1 plays

  body_.notes = ActorComponent::NOTE_FLIP_HIDDEN;
  Frame(a, 0.1f);
  EXPECT_TRUE(body_.hidden);
  Frame(a, 0.1f);
  EXPECT_FALSE(body_.hidden) << "a second note shows it again";

  body_.notes = ActorComponent::NOTE_NEXT_VO;
  for (int i = 0; i < 3; ++i) Frame(a, 0.1f);
  // Three notes came for a list of two lines: the first two spoke line1 and line2, and the third
  // found no line left.
  EXPECT_EQ(body_.lines, (std::vector<int>{IdI("line1"), IdI("line2")})) << "past the list, skipped";
  a->Stop();

  // No lines listed: the note does nothing.
  body_ = {};
  // The reset of the body also cleared its notes, so this actor starts without one. It can use the
  // same brain because "solo" has been stopped.
  ActorComponent* hero = Make("hero");
  hero->GetReady();
  Arrive("a1");
  hero->Start();
  Frame(hero, 1.0f / 60);
  body_.notes = ActorComponent::NOTE_NEXT_VO;
  Frame(hero, 0.1f);
  EXPECT_TRUE(body_.lines.empty());
  hero->Stop();
}

// The heading is the angle of the marker's third row, z over x: a row of (-1, 0, 0) gives pi, and
// a row of (0, 0, 1) gives pi / 2, the 1.5707964 expected at the end.
TEST_F(ActorTest, MarkersPlaceThePersonAndStopRestoresItsHiddenFlag) {
  // The start marker is turned a quarter about y, its third row along -x
  // (heading pi); the end marker is unturned, its third row along +z.
  const float s = std::sqrt(0.5f);
  // A quarter turn about y has the half angle of 45 degrees, whose sine and cosine are both the
  // square root of 0.5.
  stream_.Serve(PropInstance(Id("m_start"), 0, {1, 2, 3}, {0, s, 0, s}, {}));
  stream_.Serve(PropInstance(Id("m_end"), 0, {4, 0, 4}, {0, 0, 0, 1}, {}));
  stream_.Start();
  // Tells TearDown to stop the stream, which the other tests never start.
  streaming_ = true;

  // Hidden before the start, so that Stop has a state to restore that differs from the one set
  // further down.
  body_.hidden = true;
  ActorComponent* a = Make("marked");
  ASSERT_NE(a, nullptr);
  a->GetReady();
  Arrive("a1");
  EXPECT_EQ(a->IsReady(), 0) << "markers not in yet";
  // The pump hands the markers over, and the actor takes notice of them in the check that follows;
  // only then is it ready.
  PropInstanceStream::Pump();
  a->CheckRomInstanceStreaming();
  ASSERT_EQ(a->IsReady(), 1);

  a->Start();
  EXPECT_TRUE(body_.hidden) << "startnotrendering";
  ASSERT_EQ(body_.entered.size(), 1u);
  ExpectNearV(body_.entered[0].at, {1, 2, 3}, "on the start marker");
  // Compared without its sign, because a row along -x may come out as pi or -pi, depending on the
  // sign of a z that is almost zero.
  EXPECT_NEAR(std::fabs(body_.entered[0].heading), 3.1415927f, 1e-4f) << "its third row, z over x";
  EXPECT_EQ(body_.entered[0].beam, 1);
  // Shown by hand during the cutscene, so the hidden flag after Stop can only come from the value
  // kept at the start.
  body_.hidden = false;
  a->Stop();
  EXPECT_TRUE(body_.hidden) << "hidden again, as before the start";
  ASSERT_EQ(body_.exited.size(), 1u);
  ExpectNearV(body_.exited[0].at, {4, 0, 4}, "on the end marker");
  EXPECT_NEAR(body_.exited[0].heading, 1.5707964f, 1e-4f);
  EXPECT_EQ(body_.exited[0].beam, 1);
  EXPECT_EQ(a->IsDone(), 1);
}

// The only active brain is named "npc" and this archetype asks for "ghost", so the lookup finds
// none. The animation is loaded and released all the same, but nothing is played, hidden or
// spoken.
TEST_F(ActorTest, AnActorWithoutItsCharacterGetsReadyAndEndsTouchingNoBody) {
  ActorComponent* a = Make("nobody");
  ASSERT_NE(a, nullptr);
  a->GetReady();
  EXPECT_EQ(a->GetPerson(), nullptr);
  Arrive("a1");
  EXPECT_EQ(a->IsReady(), 1);
  a->Start();
  // Five seconds, well past the two of the animation, so time alone does not end the actor.
  for (int i = 0; i < 5; ++i) Frame(a, 1.0f);
  EXPECT_TRUE(body_.played.empty());
  EXPECT_TRUE(body_.hiddenLog.empty());
  EXPECT_EQ(a->IsDone(), 0) << "held until Stop, as any actor";
  a->Stop();
  EXPECT_EQ(a->IsDone(), 1);
  EXPECT_EQ(body_.stops, 0);
  EXPECT_EQ(body_.releases, std::vector<int>{IdI("a1")});
  EXPECT_EQ(gNpc->mnAiFlags & AINPC_CUTSCENE_MODE, 0u) << "the other brain untouched";
}

// Stop must release a load that has not been answered, with the callback and user it was asked
// with. Otherwise the request would stay queued and could call an actor that has already ended.
TEST_F(ActorTest, AStopWhileTheNextLoadsCancelsItsCallback) {
  ActorComponent* a = Make("hero");
  ASSERT_NE(a, nullptr);
  a->GetReady();
  Arrive("a1");
  a->Start();
  Frame(a, 1.0f / 60);  // a1 plays, a2 loads
  a->Stop();
  EXPECT_TRUE(body_.waiting[IdI("a2")].empty()) << "nothing left to call back";
  EXPECT_EQ(body_.releases, (std::vector<int>{IdI("a1"), IdI("a2")}));
}

}  // namespace actor_test
