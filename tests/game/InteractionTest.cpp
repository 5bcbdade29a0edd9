// The three interaction types on containers of the component rig: a usable
// object's activation and the messages of a use, its standing point and
// front, its defaults and saved state; a hotspot's area and standing point,
// its locks and saved state; and a first-person listener's once and delay.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Matrix.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/TriggerComponent.h"
#include "game/types/FPIListenerComponent.h"
#include "game/types/HotspotComponent.h"
#include "game/types/InteractComponent.h"
#include "person/PersonSim.h"
#include "platform/TriggerMgr.h"
#include "script/VM.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/sound/SoundRig.h"

namespace interaction_test {

// One frame at 60 Hz, the step that counts as a single update in the tests below.
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kPi = 3.14159265358979f;
// Has to equal the interactmode of "lever" in kXml. The tests use kMode + 1 as a mode the
// component refuses.
constexpr int kMode = 3;

// Comes first in the archetypes that use it, which leaves the interact component of "bare" at
// index 1, the index the default test passes to Archetype_PokeWord.
#define PROBE R"(<component name="p" type="messageprobe"/>)"
#define TRIGGER R"(<component name="t" type="trigger"><bool name="isactive" value="yes"/></component>)"
#define LEVER_MESSAGES                                                                        \
  R"(<crc32 name="startmessage" value="on"/><crc32 name="stopmessage" value="off"/>)"         \
  R"(<crc32 name="notemessage" value="note"/><crc32 name="inanimationdone" value="indone"/>)" \
  R"(<crc32 name="loopanimationdone" value="loopdone"/><crc32 name="outanimationdone" value="outdone"/>)"

// Quaternions are written x y z w: "0 0 0 1" is unturned, "0 1 0 0" is half a turn about y, and
// 0.70710678 in both y and w is a quarter turn. A message name that a test expects to hear also
// needs an entry in kNames of Heard, otherwise it is reported as "?".
const char* kXml =
    "<archetypes name=\"interaction\">"
    // Used in mode 3, standing 2 m in front of the container, facing back.
    R"(<archetype name="lever">)" PROBE TRIGGER R"(<component name="i" type="interact">)" LEVER_MESSAGES
    R"(<crc32 name="activatemessage" value="used"/><crc32 name="deactivatemessage" value="left"/>)"
    R"(<int name="interactmode" value="3"/><int name="animloops" value="4"/>)"
    R"(<markmtx name="animpos" pos="0 0 2" quat="0 1 0 0"/><bool name="isfrontonly" value="1"/>)"
    R"(<bool name="isactive" value="1"/><int name="activatetext" value="9"/></component></archetype>)"
    // No messages of a use, no loop count, no texts and no mode.
    R"(<archetype name="bare">)" PROBE R"(<component name="i" type="interact"/></archetype>)"
    R"(<archetype name="spot">)" PROBE TRIGGER R"(<component name="h" type="hotspot">)"
    R"(<bool name="isactive" value="1"/><crc32 name="startmessage" value="on"/>)"
    R"(<crc32 name="stopmessage" value="off"/><crc32 name="entermessage" value="entered"/>)"
    R"(<float name="angleleft" value="30"/><float name="angleright" value="180"/>)"
    R"(<float name="rangemin" value="2"/><float name="rangemax" value="6"/>)"
    R"(<float name="heightmin" value="-1"/><float name="heightmax" value="2"/>)"
    R"(<markmtx name="personpos" pos="1 0 3" quat="0 0 0 1"/></component></archetype>)"
    // Standing point turned a quarter about y.
    R"(<archetype name="turnedspot"><component name="h" type="hotspot">)"
    R"(<markmtx name="personpos" pos="0 0 1" quat="0 0.70710678 0 0.70710678"/></component></archetype>)"
    R"(<archetype name="once">)" PROBE R"(<component name="f" type="fpilistener"><bool name="isonce" value="1"/>)"
    R"(<float name="delay" value="5"/><crc32 name="message" value="fpi"/></component></archetype>)"
    R"(<archetype name="again">)" PROBE R"(<component name="f" type="fpilistener">)"
    R"(<float name="delay" value="1"/><crc32 name="message" value="fpi"/></component></archetype>)"
    "</archetypes>";

class InteractionTest : public testing::Test {
 protected:
  // The rig has to be up before the trigger manager and the archetypes. When the rig fails, the
  // assertion leaves SetUp and gtest skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    TriggerMgr::Create(int(0xF8000000u), 0x1FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    OutputCapture quiet;
    ComponentRig_Archetypes(kXml);
  }
  // Takes things down in reverse: the containers go back while their manager still exists, and the
  // rig, which came up first, goes last.
  void TearDown() override {
    for (ComponentContainer* c : made_) c->Release();
    ComponentContainerMgr::Destroy();
    InteractComponent::DestroyTarnikClass();
    TriggerMgr::Destroy();
    ComponentRig_Down();
  }

  // A container of the archetype placed by the matrix (the origin without
  // one), held until the test ends; each has an identifier of its own.
  ComponentContainer* Make(const char* archetype, const Mtx_t* at = nullptr) {
    Mtx_t origin;
    Mtx_Identity(&origin);
    OutputCapture quiet;  // the points without a mode say so
    // The identifier is 0x100 plus the number of containers held, so the first gets 0x100 and the
    // second 0x101. Heard tells containers apart by it, so nothing may be taken out of made_
    // during a test.
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(at ? at : &origin, int(RigId(archetype)), 1,
                                                                   int(0x100 + made_.size()), 1, nullptr);
    // Null is never stored, so TearDown can release every entry without a check.
    if (c) made_.push_back(c);
    return c;
  }
  // The lookup goes by T's own TYPE_ID, which is what makes the static_cast valid. A null
  // container gives null, so one ASSERT_NE on the result covers a failed Make as well.
  template <class T>
  static T* Of(ComponentContainer* c) {
    return c ? static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID))) : nullptr;
  }
  // The names of the messages the container received since the last call.
  std::vector<std::string> Heard(const ComponentContainer* c) {
    // A message outside this list becomes "?" instead of being dropped, so an unexpected message
    // makes a comparison fail. "on" and "off" are not listed either.
    static const char* const kNames[] = {"used", "left", "note", "indone", "loopdone", "outdone", "entered", "fpi"};
    std::vector<std::string> out;
    const std::vector<RigMessage>& all = ComponentRig_Messages();
    // seen_ is one position in the record shared by all containers. A call for one container also
    // steps over the messages of the others, and a later call for those no longer finds them. Read
    // each container before asking about the next.
    for (; seen_ < all.size(); ++seen_) {
      if (all[seen_].container != c->id) continue;
      std::string name = "?";
      for (const char* n : kNames)
        if (RigId(n) == all[seen_].msg) name = n;
      out.push_back(name);
    }
    return out;
  }
  // Turned by the angle about y and moved.
  static Mtx_t Placed(float yaw, V_t at) {
    Mtx_t m;
    Mtx_EulerY(&m, yaw);
    // Elements 12 to 14 hold the translation. The axes sit in 0 to 2, 4 to 6 and 8 to 10, so m[8]
    // to m[10] is where the local z axis points in the world, which the tests below rely on.
    m.m[12] = at.x;
    m.m[13] = at.y;
    m.m[14] = at.z;
    return m;
  }

  std::vector<ComponentContainer*> made_;
  // Only moves forward within a test. gtest builds a new fixture object for each test, so it
  // starts at 0 again.
  size_t seen_ = 0;
  // Two people, so that a test can tell whose activation was recorded last.
  PersonSim first_, second_;
};

using Strings = std::vector<std::string>;

// ---- Interact -----------------------------------------------------------------------------------------------------

TEST_F(InteractionTest, AUseSendsItsActivateMessageOnceAndEndsOnTheFirstUpdateWithoutAnActivation) {
  ComponentContainer* c = Make("lever");
  InteractComponent* i = Of<InteractComponent>(c);
  ASSERT_NE(i, nullptr);
  // Throws away whatever arrived while the container was made, so that the next call reports only
  // the use.
  Heard(c);

  // A refused mode must leave no trace: no interacter is recorded and no use begins.
  EXPECT_EQ(i->Activate(kMode + 1, &first_), 0);
  EXPECT_EQ(i->GetLastInteracter(), nullptr);
  EXPECT_EQ(i->IsActivated(), 0);
  // An activation comes before each update, which keeps a single use alive for three frames. Only
  // the first of the three sends "used".
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(i->Activate(kMode, &first_), 1);
    ComponentRig_Step(kFrame);
  }
  EXPECT_EQ(Heard(c), Strings({"used"})) << "once for the whole use";
  EXPECT_EQ(i->IsActivated(), 1);

  // Another mode is refused and leaves the last interacter as it was.
  EXPECT_EQ(i->Activate(kMode + 1, &second_), 0);
  EXPECT_EQ(i->GetLastInteracter(), &first_);

  // The first update with no accepted activation since the one before. The refused call just above
  // does not count, so the use ends here and "left" goes out.
  ComponentRig_Step(kFrame);
  EXPECT_EQ(Heard(c), Strings({"left"}));
  EXPECT_EQ(i->IsActivated(), 0);
  // Two more idle updates show that the end is reported once and not on every frame without an
  // activation.
  ComponentRig_Step(kFrame, 2);
  EXPECT_EQ(Heard(c), Strings());

  // No step follows before the message is read: Activate sends it itself and does not leave it to
  // the update.
  EXPECT_EQ(i->Activate(kMode, &second_), 1);
  EXPECT_EQ(Heard(c), Strings({"used"})) << "a new use";
  EXPECT_EQ(i->GetLastInteracter(), &second_);
  // Ended by hand, then by the update: one message.
  i->Deactivate();
  // The first call already ended the use, so this one and the update after it find nothing to end
  // and send nothing.
  i->Deactivate();
  ComponentRig_Step(kFrame);
  EXPECT_EQ(Heard(c), Strings({"left"}));
}

TEST_F(InteractionTest, TheAnimationMessagesGoToTheContainerOnlyWhenSet) {
  ComponentContainer* lever = Make("lever");
  ComponentContainer* bare = Make("bare");
  // The same four calls go to both containers. The lever names a message for each and gets them in
  // the order of the calls, while "bare" names none and must stay silent.
  for (ComponentContainer* c : {lever, bare}) {
    InteractComponent* i = Of<InteractComponent>(c);
    Heard(c);
    i->SendInAnimationDoneMessage();
    i->SendNoteMessage();
    i->SendLoopAnimationDoneMessage();
    i->SendOutAnimationDoneMessage();
    EXPECT_EQ(Heard(c), c == lever ? Strings({"indone", "note", "loopdone", "outdone"}) : Strings());
  }
  // Without an activate message a use says nothing, nor does its end.
  InteractComponent* i = Of<InteractComponent>(bare);
  // "bare" sets no interactmode, and mode 0 is accepted for it.
  EXPECT_EQ(i->Activate(0, &first_), 1);
  // Two updates are needed: the first still has the activation from the line above, the second has
  // none and ends the use.
  ComponentRig_Step(kFrame, 2);
  EXPECT_EQ(Heard(bare), Strings());
}

TEST_F(InteractionTest, InitFillsTheDefaultsTagsTheTriggerAndReportsAMissingMode) {
  // Changes the loaded archetype and not a container, so it has to come before Make. The container
  // made next starts from the changed word.
  Archetype_PokeWord("bare", 1, 92, INTERACT_LOOP_ENDLESS);
  // The error count is static and may already be above zero, so the test compares differences from
  // this value.
  const unsigned errors = VM::mnErrors;
  ComponentContainer* endless = Make("bare");
  EXPECT_EQ(VM::mnErrors, errors + 1);
  EXPECT_STREQ(VM::macError, "***InteractComponent::Init - No interact mode defined!***\n");
  // The endless setting is turned into a loop count of -1 by the time the container is made.
  EXPECT_EQ(Of<InteractComponent>(endless)->GetParams().animLoops.get(), -1);
  // Puts the word back to 0, so that the next "bare" shows the default for an unset loop count,
  // which is 1.
  Archetype_PokeWord("bare", 1, 92, 0);

  // A reference into the component. It stays valid because made_ holds the container until
  // TearDown.
  const InteractParams& bare = Of<InteractComponent>(Make("bare"))->GetParams();
  EXPECT_EQ(bare.animLoops.get(), 1);
  EXPECT_EQ(bare.activateText.get(), InteractComponent::kDefaultActivateText);
  EXPECT_EQ(bare.inLoopText.get(), InteractComponent::kDefaultInLoopText);

  ComponentContainer* c = Make("lever");
  const InteractParams& lever = Of<InteractComponent>(c)->GetParams();
  // Two errors in all, one for each "bare". The lever has a mode and adds none, and its own values
  // of 4 loops and text 9 are kept instead of the defaults.
  EXPECT_EQ(VM::mnErrors, errors + 2);
  EXPECT_EQ(lever.animLoops.get(), 4);
  EXPECT_EQ(lever.activateText.get(), 9u);
  auto* trigger = static_cast<TriggerComponent*>(c->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)));
  // Nothing in the archetype sets this bit: the trigger has only isactive. Making a container with
  // an interact component beside a trigger puts it into the trigger's mask.
  EXPECT_EQ(trigger->triggerMask & 0x80u, 0x80u);
}

TEST_F(InteractionTest, TheStandingPointAndFrontFollowTheContainer) {
  // A quarter turn about y puts the container's z on the world's x.
  const Mtx_t at = Placed(kPi / 2, {10.0f, 1.0f, 0.0f});
  ComponentContainer* c = Make("lever", &at);
  InteractComponent* i = Of<InteractComponent>(c);
  ComponentRig_Step(kFrame);
  // The z axis is read from the container's own matrix, so the expected values hold whichever way
  // a positive angle turns.
  const V_t z = {c->world.m[8], c->world.m[9], c->world.m[10]};
  V_t pos, dir;
  i->GetAnimPos(&pos, &dir);
  // The local point is 2 along z. With z.x = 1 the container at x = 10 gives a standing point at x
  // = 12.
  EXPECT_NEAR(pos.x, 10.0f + 2.0f * z.x, 1e-5f);
  EXPECT_NEAR(pos.y, 1.0f, 1e-5f);
  EXPECT_NEAR(pos.z, 2.0f * z.z, 1e-5f);
  // Turned half about y, the standing point faces back toward the container.
  EXPECT_NEAR(dir.x, -z.x, 1e-5f);
  EXPECT_NEAR(dir.z, -z.z, 1e-5f);

  // The front test measures from the container, not from the standing point, along the facing that
  // GetAnimPos returned. Three units along it pass, the container's own position at 0 still
  // passes, and half a unit the other way fails.
  struct Case {
    float along;  // along the facing from the container
    int valid;
  } cases[] = {{3.0f, 1}, {0.0f, 1}, {-0.5f, 0}};
  for (const Case& k : cases) {
    const V_t p = {10.0f + k.along * dir.x, 1.0f, k.along * dir.z};
    EXPECT_EQ(i->IsValid(&p), k.valid) << k.along;
  }
  // Since dir is -z, this lies at -3 along the facing, where a front-only object refuses. "bare"
  // does not set isfrontonly and accepts it.
  const V_t behind = {10.0f + 3.0f * z.x, 1.0f, 3.0f * z.z};
  EXPECT_EQ(Of<InteractComponent>(Make("bare", &at))->IsValid(&behind), 1) << "not front-only";
}

TEST_F(InteractionTest, MessagesSwitchItAndTheSavedWordRestoresIt) {
  ComponentContainer* c = Make("lever");
  InteractComponent* i = Of<InteractComponent>(c);
  ComponentRig_Reset(c);
  EXPECT_TRUE(i->IsOn()) << "isactive";
  i->Activate(kMode, &first_);
  // Sent in the middle of a use, so that switching off has something to end.
  c->SendMsg(int(RigId("off")), 0);
  EXPECT_FALSE(i->IsOn());
  EXPECT_EQ(i->IsActivated(), 0) << "off ends the use without its message";
  ComponentRig_Step(kFrame);
  Heard(c);
  // One record is saved while off and one while on, and each is then loaded over the opposite
  // state. Neither check could pass if the load did nothing.
  const std::vector<u8> off = ComponentRig_Save(c);
  c->SendMsg(int(RigId("on")), 0);
  EXPECT_TRUE(i->IsOn());
  const std::vector<u8> on = ComponentRig_Save(c);
  ComponentRig_Load(c, off);
  EXPECT_FALSE(i->IsOn());
  ComponentRig_Load(c, on);
  EXPECT_TRUE(i->IsOn());
  EXPECT_EQ(Of<InteractComponent>(Make("bare"))->PersistenceSize(), 4u);
}

// The use's sound plays only with its activate message.
class InteractSoundTest : public soundrig::SoundRig {
 protected:
  // The sound rig comes up first and goes down last. There is no trigger manager here because the
  // two archetypes hold nothing but an interact component.
  void SetUp() override {
    SoundRig::SetUp();
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(
          R"(<archetypes name="noisy"><archetype name="noisy"><component name="i" type="interact">)"
          R"(<int name="interactmode" value="1"/><crc32 name="sound" value="clunk"/>)"
          R"(<crc32 name="activatemessage" value="used"/></component></archetype>)"
          R"(<archetype name="quiet"><component name="i" type="interact">)"
          R"(<int name="interactmode" value="1"/><crc32 name="sound" value="clunk"/></component></archetype>)"
          "</archetypes>");
    }
    // A second of sound: still playing a frame after it starts.
    MountStaticBank({{"clunk", 3, "clunk.wav"}}, {{"clunk.wav", soundrig::Wav(32000, 3000)}});
  }
  // The containers go first, then the component rig, and the sound system last.
  void TearDown() override {
    for (ComponentContainer* c : made_) c->Release();
    ComponentRig_Down();
    SoundRig::TearDown();
  }
  // Voices playing in the event's category.
  int Voices() {
    FMOD::EventCategory* category = nullptr;
    FMOD::ChannelGroup* group = nullptr;
    // Stays 0 when the category or its channel group can't be fetched, so a failed lookup counts
    // as no voices.
    s32 n = 0;
    if (mgr->mpEventSystem->getCategoryByIndex(1, &category) == FMOD_OK && category->getChannelGroup(&group) == FMOD_OK)
      group->getNumChannels(&n);
    return n;
  }
  std::vector<ComponentContainer*> made_;
  PersonSim person_;
};

TEST_F(InteractSoundTest, TheSoundPlaysAsAUseStartsOnlyWithAnActivateMessage) {
  // The two archetypes differ only in the activate message; both name the same sound. The silent
  // one goes first, so no voice from the other is playing while it is checked.
  for (const char* archetype : {"quiet", "noisy"}) {
    ComponentContainer* c = ComponentRig_Make(archetype, 0);
    ASSERT_NE(c, nullptr);
    made_.push_back(c);
    auto* i = static_cast<InteractComponent*>(c->GetComponentByType(int(InteractComponent::TYPE_ID)));
    // Taken anew for each archetype, so that only voices started by this use are counted.
    const int before = Voices();
    EXPECT_EQ(i->Activate(1, &person_), 1);
    // The voices are counted after the sound system has run one frame with the new use.
    Frame();
    EXPECT_EQ(Voices() - before, archetype[0] == 'n' ? 1 : 0) << archetype;
  }
}

// ---- Hotspot ------------------------------------------------------------------------------------------------------

TEST_F(InteractionTest, TheAreaHoldsItsBoundsAndASideOnTheAxisUsesTheRightAngle) {
  // At the origin: +x is the left side (30 degrees), the rest the right side
  // (180 degrees: everything that is in range).
  HotspotComponent* h = Of<HotspotComponent>(Make("spot"));
  ASSERT_NE(h, nullptr);
  // Bounds are inclusive: heights -1 and 2 and distances 2 and 6 pass, and 0.01 beyond each fails.
  // The last four points test the angle. {3, 0, 4} is at distance 5, well in range, but about 37
  // degrees off the front on the 30 degree side, so it is out. {1, 0, 4} is about 14 degrees off
  // and is in. {-3, 0, -4} is far behind but on the 180 degree side.
  struct Case {
    V_t p;
    int in;
  } cases[] = {
      {{0.0f, 2.0f, 4.0f}, 1},   {{0.0f, 2.01f, 4.0f}, 0}, {{0.0f, -1.0f, 4.0f}, 1}, {{0.0f, -1.01f, 4.0f}, 0},
      {{0.0f, 0.0f, 2.0f}, 1},   {{0.0f, 0.0f, 1.99f}, 0}, {{0.0f, 0.0f, 6.0f}, 1},  {{0.0f, 0.0f, 6.01f}, 0},
      {{0.0f, 0.0f, -4.0f}, 1},  // d . X = 0: the right angle
      {{-3.0f, 0.0f, -4.0f}, 1}, {{3.0f, 0.0f, -4.0f}, 0}, {{1.0f, 0.0f, 4.0f}, 1},  {{3.0f, 0.0f, 4.0f}, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(h->TstArea(&k.p), k.in) << k.p.x << " " << k.p.y << " " << k.p.z;

  // Turned half about y and moved, the area turns and moves with it.
  const Mtx_t at = Placed(kPi, {5.0f, 0.0f, 5.0f});
  HotspotComponent* turned = Of<HotspotComponent>(Make("spot", &at));
  // Offsets from the container at (5, 0, 5) are turned by half: "ahead" becomes the local point
  // (0, 0, 4), "left" becomes (3, 0, 4) and "right" becomes (-3, 0, 4). Only "left" falls on the
  // 30 degree side, at about 37 degrees, and is refused.
  const V_t ahead = {5.0f, 0.0f, 1.0f}, left = {2.0f, 0.0f, 1.0f}, right = {8.0f, 0.0f, 1.0f};
  EXPECT_EQ(turned->TstArea(&ahead), 1);
  EXPECT_EQ(turned->TstArea(&left), 0) << "the container's +x is the world's -x";
  EXPECT_EQ(turned->TstArea(&right), 1);
}

TEST_F(InteractionTest, TheStandingPointAndAngleOfAStaticHotspotStayAndAMovableOneFollows) {
  const Mtx_t at = Placed(kPi / 2, {4.0f, 0.0f, 0.0f});
  ComponentContainer* c = Make("spot", &at);
  HotspotComponent* h = Of<HotspotComponent>(c);
  // The local point (1, 0, 3) carried into the world: once the x axis plus three times the z axis,
  // added to the position.
  const V_t expect = {4.0f + at.m[0] * 1.0f + at.m[8] * 3.0f, 0.0f, at.m[2] * 1.0f + at.m[10] * 3.0f};
  const V_t* p = h->GetPersonPos();
  EXPECT_NEAR(p->x, expect.x, 1e-5f);
  EXPECT_NEAR(p->z, expect.z, 1e-5f);
  // An unturned standing point faces as the container does.
  const float heading = std::atan2(at.m[10], at.m[8]);
  EXPECT_NEAR(h->GetPersonAngle(), heading, 1e-5f);

  ComponentContainer* turned = Make("turnedspot", &at);
  HotspotComponent* t = Of<HotspotComponent>(turned);
  const float first = t->GetPersonAngle();
  // Exact equality on purpose: asking for the angle must not change it, so repeated calls may not
  // add the container's turn again.
  EXPECT_EQ(t->GetPersonAngle(), first);
  EXPECT_EQ(t->GetPersonAngle(), first);
  EXPECT_GE(first, -kPi);
  EXPECT_LE(first, kPi);
  EXPECT_NEAR(std::fabs(first - heading), kPi / 2, 1e-4f) << "a quarter off the container's";

  // Movable: the standing point, position and angle follow the world matrix.
  turned->EnableMovable();
  // The hotspot was made with the old placement, so a new local matrix shows whether it follows.
  // The step after it carries the change into the world matrix.
  turned->local = Placed(kPi / 2 + 0.5f, {0.0f, 2.0f, 7.0f});
  ComponentRig_Step(kFrame);
  EXPECT_NEAR(t->GetHotspotPos().z, 7.0f, 1e-5f);
  const V_t* moved = t->GetPersonPos();
  // This archetype's standing point is one unit along z, so it is the new position plus the world
  // z axis once.
  EXPECT_NEAR(moved->x, turned->world.m[8], 1e-5f);
  EXPECT_NEAR(moved->z, 7.0f + turned->world.m[10], 1e-5f);
  // Turning further about y lowers this angle, so half a radian more is subtracted.
  float expected = first - 0.5f;
  // The angle stays between -pi and pi. Had it been -3, subtracting 0.5 would give -3.5, which
  // wraps to about 2.78.
  if (expected < -kPi) expected += 2.0f * kPi;
  EXPECT_NEAR(t->GetPersonAngle(), expected, 1e-4f) << "turned further by the container";
}

TEST_F(InteractionTest, AHotspotLocksItsContainerEntersSwitchesAndSavesOnAndEntered) {
  ComponentContainer* c = Make("spot");
  HotspotComponent* h = Of<HotspotComponent>(c);
  // The container may already hold locks, so the counts are compared with this value and not with
  // zero.
  const u8 locks = c->locks;
  h->Lock();
  h->Lock();
  EXPECT_EQ(c->locks, locks + 2);
  h->Unlock();
  h->Unlock();
  h->Unlock();  // none left: the container keeps its own locks
  EXPECT_EQ(c->locks, locks);
  EXPECT_EQ(h->GetLocks(), 0u);

  ComponentRig_Reset(c);
  EXPECT_TRUE(h->IsOn());
  Heard(c);
  h->Enter();
  EXPECT_EQ(Heard(c), Strings({"entered"}));
  c->SendMsg(int(RigId("off")), 0);
  EXPECT_FALSE(h->IsOn());
  // Saved after Enter and "off", so the two flags differ and their places in the record can be
  // told apart.
  std::vector<u8> saved = ComponentRig_Save(c);
  // Guards the end() - 4 below. The hotspot is the archetype's last component and its four bytes
  // close the record.
  ASSERT_GE(saved.size(), 4u);
  EXPECT_EQ(std::vector<u8>(saved.end() - 4, saved.end()), std::vector<u8>({0, 0, 0, 1})) << "off, entered";
  // Clears the entered flag before the load, so that only the load can bring it back.
  ComponentRig_Reset(c);
  EXPECT_TRUE(h->IsOn());
  EXPECT_FALSE(h->IsEntered());
  // The second of the last four bytes is the on flag and the fourth the entered flag. Setting it
  // turns 0 0 0 1 into 0 1 0 1, which must load as on and entered.
  saved[saved.size() - 3] = 1;
  ComponentRig_Load(c, saved);
  EXPECT_TRUE(h->IsOn());
  EXPECT_TRUE(h->IsEntered());
  // Being entered and being in use are separate states, and a load brings back only the first.
  EXPECT_FALSE(h->IsInUse());
  auto* trigger = static_cast<TriggerComponent*>(c->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)));
  // Both bits of 0x600 must be set, and the archetype itself gives the trigger no mask.
  EXPECT_EQ(trigger->triggerMask & 0x600u, 0x600u);
}

// ---- First-person listener ----------------------------------------------------------------------------------------

TEST_F(InteractionTest, AListenerFiresOnceForEverOrAgainOnlyAfterItsDelay) {
  ComponentContainer* once = Make("once");
  FPIListenerComponent* f = Of<FPIListenerComponent>(once);
  Heard(once);
  f->Hit();
  // Ten seconds, well past the delay of 5, so the second hit can only be refused because of
  // isonce.
  ComponentRig_Step(1.0f, 10);
  f->Hit();
  EXPECT_EQ(Heard(once), Strings({"fpi"}));
  const std::vector<u8> saved = ComponentRig_Save(once);
  ASSERT_GE(saved.size(), 4u);
  // The last byte records that the listener has fired, which lets a once-only listener stay silent
  // after a load.
  EXPECT_EQ(std::vector<u8>(saved.end() - 4, saved.end()), std::vector<u8>({0, 0, 0, 1}));
  ComponentRig_Reset(once);
  f->Hit();
  EXPECT_EQ(Heard(once), Strings({"fpi"})) << "a reset forgets the hit";

  // Hits inside the second after the one that fired are ignored and do not
  // start it again.
  ComponentContainer* again = Make("again");
  FPIListenerComponent* g = Of<FPIListenerComponent>(again);
  Heard(again);
  // Times from the first hit: 0 fires, 0.5 and 0.75 are ignored, 1.0 fires, 1.75 is ignored and
  // 2.25 fires. If the ignored hits restarted the wait, the one at 1.0 would fail. Quarters add up
  // exactly in a float, so that hit lands precisely on the delay and shows that the bound is
  // included.
  const struct {
    float after;
    bool fires;
  } hits[] = {{0.0f, true}, {0.5f, false}, {0.25f, false}, {0.25f, true}, {0.75f, false}, {0.5f, true}};
  for (const auto& h : hits) {
    // The first hit comes at once, without a step.
    if (h.after > 0.0f) ComponentRig_Step(h.after);
    g->Hit();
    EXPECT_EQ(Heard(again), h.fires ? Strings({"fpi"}) : Strings()) << h.after;
  }
}

}  // namespace interaction_test
