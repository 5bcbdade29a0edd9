// Zones and their effects: which zone's effect a character gets, what its
// leaving restores, the zone's phantom and box, and what a zone's going does
// to the characters inside.
#include <gtest/gtest.h>

#include <string>

#include "components/ZoneComponent.h"
#include "components/ZoneList.h"
#include "tests/components/PlacedRig.h"

namespace {

// Places zones in a physics world, moves a character through them and reads which effects were
// applied or restored. The test effects write to one shared log in the order they are called, and
// Applied hands it over and empties it, so a check sees what happened since the last one. Tests
// place the instances first, then start the streams, make the containers and tick, as entering and
// leaving show up after a tick. The character's ZoneList belongs to the fixture, which holds one
// at a time.
std::string gApplied;

// An effect logs "<word><value>" when applied and "<word>-" when it restores
// the default.
template <u32 kType>
class TestEffect : public ZonePropertiesComponent {
 public:
  // The value comes straight from the component's big-endian parameter block and is 0 when there
  // is none.
  TestEffect(int name, ComponentContainer* c, const void* params)
      : ZonePropertiesComponent(name, c), value_(params ? BE_Read<u32>(params) : 0) {}
  u32 GetType() override { return kType; }
  // Neither call touches the PersonSim, which is why the fixture can pass the address of a plain
  // int.
  void UpdatePersonSim(PersonSim*) override { gApplied += Word() + std::to_string(value_) + " "; }
  void SetPersonSimDefaults(PersonSim*) override { gApplied += Word() + "- "; }

 private:
  static std::string Word();
  u32 value_;
};

constexpr u32 kFog = 0xFAB42C7A;   // "testfog"
constexpr u32 kWind = 0x151D91C3;  // "testwind"

// Defined after the type constants because it compares against kFog.
template <u32 kType>
std::string TestEffect<kType>::Word() {
  return kType == kFog ? "fog" : "wind";
}

// Global objects, so both kinds are registered before the tests run and load the XML that names
// them.
RigTestFactory<TestEffect<kFog>, kFog> gFogFactory;
RigTestFactory<TestEffect<kWind>, kWind> gWindFactory;

// Order matters in two of these. "effectsfirst" lists its effect before the zone, so the effect
// goes away first. "crowded" has nine effects, one more than a zone keeps, and starts with two of
// the same type.
const char* kZoneXml = R"(<archetypes name="zones">
  <archetype name="big">
    <component name="z" type="zone"/>
    <component name="f" type="testfog"><int name="value" value="1"/></component>
    <component name="w" type="testwind"><int name="value" value="1"/></component>
  </archetype>
  <archetype name="small">
    <component name="z" type="zone"/>
    <component name="f" type="testfog"><int name="value" value="2"/></component>
  </archetype>
  <archetype name="effectsfirst">
    <component name="f" type="testfog"><int name="value" value="3"/></component>
    <component name="z" type="zone"/>
  </archetype>
  <archetype name="crowded">
    <component name="z" type="zone"/>
    <component name="f1" type="testfog"><int name="value" value="1"/></component>
    <component name="f2" type="testfog"><int name="value" value="2"/></component>
    <component name="w3" type="testwind"><int name="value" value="3"/></component>
    <component name="w4" type="testwind"><int name="value" value="4"/></component>
    <component name="w5" type="testwind"><int name="value" value="5"/></component>
    <component name="w6" type="testwind"><int name="value" value="6"/></component>
    <component name="w7" type="testwind"><int name="value" value="7"/></component>
    <component name="w8" type="testwind"><int name="value" value="8"/></component>
    <component name="w9" type="testwind"><int name="value" value="9"/></component>
  </archetype>
</archetypes>)";

constexpr u32 kTriggerPlayer = 23;  // the layer zone phantoms meet

class ZoneTest : public PlacedRig {
 protected:
  void SetUp() override {
    PlacedRig::SetUp();
    gApplied.clear();
    OutputCapture quiet;
    ComponentRig_Archetypes(kZoneXml);
    for (const char* a : {"big", "small", "effectsfirst", "crowded"}) Active(a, 1);
  }
  // The list is attached to a body, so it goes before the rig takes the physics down. Deleting
  // null is harmless for tests without a character.
  void TearDown() override {
    delete list_;
    PlacedRig::TearDown();
  }
  // Replaces the archetype's whole zone block, so messages not given become 0. Containers made
  // afterwards use the new block.
  static void Active(const char* archetype, u32 on, u32 create = 0, u32 destroy = 0) {
    ZoneParams p;
    p.isActive = on;
    p.createMessage = create;
    p.destroyMessage = destroy;
    Block(archetype, ZoneComponent::TYPE_ID, p);
  }
  static ZoneComponent* ZoneOf(ComponentContainer* c) {
    return static_cast<ZoneComponent*>(c->GetComponentByType(int(ZoneComponent::TYPE_ID)));
  }
  // A character with a zone list, at the point.
  hkpRigidBody* Person(const V_t& at) {
    hkpRigidBody* body = Character(at, kTriggerPlayer);
    list_ = new ZoneList(body, reinterpret_cast<PersonSim*>(&person_));
    return body;
  }
  std::string Applied() {
    std::string s = gApplied;
    gApplied.clear();
    return s;
  }

  ZoneList* list_ = nullptr;
  int person_ = 0;
};

// The last number of Place, 100 against 10, is the size that orders the zones; the box just
// decides who is inside.
TEST_F(ZoneTest, TheInnermostZoneWinsAndLeavingRestoresOnlyWhatNoZoneProvides) {
  Place({1, "big", {-10, -10, -10}, {10, 10, 10}, 100.0f});
  Place({2, "small", {-2, -2, -2}, {2, 2, 2}, 10.0f});
  StartStreams();
  ComponentContainer* big = FromInstance(1, At(0, 0, 0));
  ComponentContainer* small = FromInstance(2, At(0, 0, 0));
  ASSERT_TRUE(big && small);
  Tick();
  hkpRigidBody* body = Person({0, 0, 0});
  Tick();
  // Big entered first, then small: re-applied from the smallest zone.
  EXPECT_EQ(Applied(), "fog1 wind1 fog2 wind1 ");
  ASSERT_EQ(list_->GetCount(), 2);
  EXPECT_EQ(list_->GetZone(0), ZoneOf(big));
  EXPECT_EQ(list_->GetSmallestZone(), ZoneOf(small));
  EXPECT_TRUE(list_->IsInZone(1) && list_->IsInZone(2));

  // x = 5 is outside small's 2 but inside big's 10, so the effects are applied again from big
  // alone.
  MoveTo(body, {5, 0, 0});
  Tick();
  EXPECT_EQ(Applied(), "fog1 wind1 ") << "fog is still provided: nothing restored";
  EXPECT_FALSE(list_->IsInZone(2));

  MoveTo(body, {50, 0, 0});
  Tick();
  // No zone is left to provide either type, so both go back to their defaults.
  EXPECT_EQ(Applied(), "fog- wind- ");
  EXPECT_FALSE(list_->IsInZone(1));
  EXPECT_EQ(list_->GetSmallestZone(), nullptr);
  big->Release();
  small->Release();
}

// The boxes differ but the sizes are both 10, so the order of entering decides. Starting at x = 5
// puts the character in the first zone alone, and moving to 0 adds the second behind it. The later
// zone supplies the fog and the earlier one the wind.
TEST_F(ZoneTest, EqualSizesKeepTheirOrderAndTheLaterWins) {
  Place({1, "big", {-10, -10, -10}, {10, 10, 10}, 10.0f});
  Place({2, "small", {-2, -2, -2}, {2, 2, 2}, 10.0f});
  StartStreams();
  ComponentContainer* first = FromInstance(1, At(0, 0, 0));
  ComponentContainer* second = FromInstance(2, At(0, 0, 0));
  ASSERT_TRUE(first && second);
  hkpRigidBody* body = Person({5, 0, 0});
  Tick();
  EXPECT_EQ(Applied(), "fog1 wind1 ");
  MoveTo(body, {0, 0, 0});
  Tick();
  ASSERT_EQ(list_->GetCount(), 2);
  EXPECT_EQ(list_->GetZone(0), ZoneOf(first));
  EXPECT_EQ(list_->GetZone(1), ZoneOf(second));
  EXPECT_EQ(Applied(), "fog2 wind1 ");
  first->Release();
  second->Release();
}

// The zone keeps w3 to w8 after the two fogs and leaves out w9. Of the eight, the first of each
// type is applied: f1 and w3.
TEST_F(ZoneTest, TheFirstRegisteredEffectOfATypeAppliesAndANinthIsIgnored) {
  Place({1, "crowded", {-2, -2, -2}, {2, 2, 2}, 10.0f});
  StartStreams();
  ComponentContainer* c = FromInstance(1, At(0, 0, 0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ZoneOf(c)->GetNumProperties(), 8);
  Person({0, 0, 0});
  Tick();
  EXPECT_EQ(Applied(), "fog1 wind3 ");
  c->Release();
}

TEST_F(ZoneTest, ANinthZoneIsIgnoredAndItsLeavingChangesNothing) {
  // Sizes run from 19 down to 11, so the ninth is the smallest and would win if it were listed.
  for (u32 i = 1; i <= 9; ++i) Place({i, "small", {-2, -2, -2}, {2, 2, 2}, float(20 - i)});
  StartStreams();
  std::vector<ComponentContainer*> zones;
  for (u32 i = 1; i <= 9; ++i) zones.push_back(FromInstance(i, At(0, 0, 0)));
  hkpRigidBody* body = Person({0, 0, 0});
  Tick();
  EXPECT_EQ(list_->GetCount(), 8);
  EXPECT_FALSE(list_->IsInZone(9));
  MoveTo(body, {50, 0, 0});
  Tick();
  EXPECT_EQ(list_->GetCount(), 0);
  // Only the last listed zone to go restores; the unlisted ninth does nothing.
  const std::string applied = Applied();
  // The first and last match being the same place means that fog- is logged no more than once; the
  // next line shows that it is there and comes last.
  EXPECT_EQ(applied.find("fog-"), applied.rfind("fog-"));
  EXPECT_EQ(applied.substr(applied.size() - 5), "fog- ");
  for (ComponentContainer* z : zones) z->Release();
}

// An inactive zone has no phantom, and so no box to answer with. The create and destroy messages
// build and remove the phantom at once, without a tick, and the saved word follows its state.
TEST_F(ZoneTest, AnInactiveZoneWaitsForItsCreateMessageAndAnswersItsBoxInTheWorld) {
  Active("small", 0, RigId("on"), RigId("off"));
  Place({1, "small", {-1, -2, -3}, {1, 2, 3}, 10.0f});
  StartStreams();
  ComponentContainer* c = FromInstance(1, At(100, 0, 0));
  ASSERT_NE(c, nullptr);
  ZoneComponent* zone = ZoneOf(c);
  V_t lo = {7, 7, 7}, hi = lo;
  EXPECT_EQ(zone->GetPhantom(), nullptr);
  EXPECT_FALSE(zone->GetAABBMinMax(lo, hi));
  EXPECT_EQ(ComponentRig_Save(c), (std::vector<u8>{0, 0, 0, 0}));

  c->SendMsg(int(RigId("on")), 0);
  hkpAabbPhantom* phantom = zone->GetPhantom();
  ASSERT_NE(phantom, nullptr);
  c->SendMsg(int(RigId("on")), 0);
  EXPECT_EQ(zone->GetPhantom(), phantom) << "a second create changes nothing";
  ASSERT_TRUE(zone->GetAABBMinMax(lo, hi));
  // The instance's box is moved by the container's place: -1 + 100 = 99 and 1 + 100 = 101 in x,
  // while y and z keep their values.
  EXPECT_FLOAT_EQ(lo.x, 99.0f);
  EXPECT_FLOAT_EQ(lo.z, -3.0f);
  EXPECT_FLOAT_EQ(hi.x, 101.0f);
  EXPECT_FLOAT_EQ(hi.y, 2.0f);
  EXPECT_EQ(ComponentRig_Save(c), (std::vector<u8>{0, 0, 0, 1}));

  c->SendMsg(int(RigId("off")), 0);
  EXPECT_EQ(zone->GetPhantom(), nullptr);
  // Loading a 1 is enough to build the phantom again. The reset goes back to the block's isactive
  // of 0 and so removes it.
  ComponentRig_Load(c, {0, 0, 0, 1});
  EXPECT_NE(zone->GetPhantom(), nullptr);
  ComponentRig_Reset(c);
  EXPECT_EQ(zone->GetPhantom(), nullptr);
  c->Release();
}

// A zone whose entity goes with a character inside gives the character its
// effects' defaults and leaves its list; an effect that went before its zone
// is never called again.
TEST_F(ZoneTest, DeletingAZoneWithACharacterInsideRestoresItsEffectsAndLeavesTheList) {
  Place({1, "small", {-2, -2, -2}, {2, 2, 2}, 10.0f});
  Place({2, "effectsfirst", {-2, -2, -2}, {2, 2, 2}, 10.0f});
  StartStreams();
  const struct {
    u32 id;
    const char* restored;
  } cases[] = {{1, "fog- "}, {2, ""}};
  // In the second case the effect is listed before its zone and is already gone when the zone
  // goes, so nothing is restored, yet the zone still leaves the list.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.id);
    ComponentContainer* c = FromInstance(k.id, At(0, 0, 0));
    ASSERT_NE(c, nullptr);
    hkpRigidBody* body = Person({0, 0, 0});
    Tick();
    EXPECT_EQ(list_->GetCount(), 1);
    // Throws away what entering logged, so the next check sees the release alone.
    Applied();
    c->Release();
    Tick();
    EXPECT_EQ(Applied(), k.restored);
    EXPECT_EQ(list_->GetCount(), 0);
    // A deleted list is no longer found on its body.
    EXPECT_EQ(HavokPhysics::GetObjectProperty(body, ZONELIST_PROPERTY), list_);
    // The body outlives its list, so the list has to take itself off the body when deleted.
    // Clearing list_ keeps TearDown from deleting it twice.
    delete list_;
    list_ = nullptr;
    EXPECT_EQ(HavokPhysics::GetObjectProperty(body, ZONELIST_PROPERTY), nullptr);
  }
}

}  // namespace
