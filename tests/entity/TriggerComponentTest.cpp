// The trigger component through archetypes and containers: its parameters,
// kinds, messages, life and persistence, seen by a listener of the trigger
// manager.
#include <gtest/gtest.h>

#include "entity/TriggerComponent.h"
#include "platform/TriggerListener.h"
#include "tests/entity/ContainerFixture.h"

namespace {

// Makes trigger components from a small set of archetypes and watches them through a listener of
// radius 1 at (11, 0, 0). Its callbacks count enters and exits, so a sphere that appears, goes or
// moves away shows as a change in gEnters or gExits. A zone container at x = 10 offsets its
// trigger by 1, which puts it right on the listener, and it switches itself on, so the tests begin
// with one enter. The masks here are shared by the triggers' kinds and the listener's filter.
constexpr u32 kExplosion = 1u << 1, kPlayerCallback = 1u << 15, kEnemies = 1u << 27;

// The zone has start and stop messages but no enter or exit message, and is active from the start.
// The greeter and the leaver each have one of the latter two and no "isactive", so they stay off.
// Kind names are written in both cases, "ENEMIES" and "enemies", and must give the same bit.
const char* kTriggerXml = R"(<archetypes name="triggers">
  <archetype name="zone">
    <component name="t" type="trigger">
      <bool name="isactive" value="yes"/>
      <crc32 name="startmessage" value="go"/>
      <crc32 name="stopmessage" value="halt"/>
      <list name="objectlist"><item value="explosion"/><item value="ENEMIES"/><item value=""/></list>
      <float name="range" value="0"/>
      <vector name="triggerpos" value="1 0 0"/>
    </component>
  </archetype>
  <archetype name="greeter">
    <component name="t" type="trigger">
      <crc32 name="entermessage" value="hello"/>
      <list name="objectlist"><item value="enemies"/></list>
      <float name="range" value="2"/>
    </component>
  </archetype>
  <archetype name="leaver">
    <component name="t" type="trigger"><crc32 name="exitmessage" value="bye"/></component>
  </archetype>
</archetypes>)";

int gEnters = 0, gExits = 0;
void Enter(TriggerComponent*, void*) { ++gEnters; }
void Exit(TriggerComponent*, void*) { ++gExits; }

class TriggerComponentTest : public ContainerFixture {
 protected:
  void SetUp() override {
    ContainerFixture::SetUp();
    gEnters = gExits = 0;
    TriggerMgr::Create(int(0xF8000000u), 0x1FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    OutputCapture quiet;
    ArchetypeMgr::ParseFile(kTriggerXml, int(std::strlen(kTriggerXml)));
    const V_t at = {11, 0, 0};
    listener = TriggerListener::Create(&at, 1.0f, Enter, Exit, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(listener, nullptr);
    // Both of the zone's kinds are wanted. The filter is filled in and committed before Add, so
    // the listener enters the manager with its final mask.
    listener->filter[0].wanted = kExplosion | kEnemies;
    listener->CommitCollisionFilter();
    listener->Add();
  }
  void TearDown() override {
    // The listener goes before the containers, so the spheres they take away next have no one left
    // to report to.
    listener->Destroy();
    // The containers go first: their triggers give their handles back.
    ComponentContainerMgr::Destroy();
    TriggerMgr::Destroy();
    ContainerFixture::TearDown();
  }
  static TriggerComponent* TriggerOf(ComponentContainer* c) {
    return static_cast<TriggerComponent*>(c->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)));
  }

  TriggerListener* listener = nullptr;
};

TEST_F(TriggerComponentTest, DataGiveTheSphereItsKindsRadiusAndCentre) {
  ComponentContainer* c = Make("zone", 1, 1, 1, At(10, 0, 0));
  TriggerComponent* t = TriggerOf(c);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ObjectList(), kExplosion | kEnemies | (1u << 17));  // the empty name's identifier 0 is bit 17
  EXPECT_EQ(t->triggerMask, kExplosion | kEnemies);                // no playercallback without a message
  EXPECT_EQ(t->broadPhaseMask, t->triggerMask);
  // A range of 0 still gives a small sphere, not one without size.
  EXPECT_FLOAT_EQ(t->radius, 0.1f);  // range 0
  V_t pos;
  t->GetPos(&pos);
  // Container at 10 plus the "triggerpos" offset of 1.
  EXPECT_FLOAT_EQ(pos.x, 11.0f);
  EXPECT_TRUE(t->on);  // "isactive" switched it on at the reset
  EXPECT_EQ(gEnters, 1);

  struct Case {
    const char* archetype;
    // The greeter's enter message adds the player callback bit to the enemies bit from its list.
    // The leaver has no list, so its exit message alone gives bit 15.
    u32 mask;
  } cases[] = {{"greeter", kPlayerCallback | kEnemies}, {"leaver", kPlayerCallback}};
  int id = 2;
  for (const Case& k : cases) {
    ComponentContainer* other = Make(k.archetype, id++);
    EXPECT_EQ(TriggerOf(other)->triggerMask, k.mask) << k.archetype;
    EXPECT_FALSE(TriggerOf(other)->on);
    other->Release();
  }
  c->Release();
}

TEST_F(TriggerComponentTest, MessagesSwitchItAndRepeatsChangeNothing) {
  ComponentContainer* c = Make("zone", 1, 1, 1, At(10, 0, 0));
  TriggerComponent* t = TriggerOf(c);
  ASSERT_EQ(gEnters, 1);
  c->SendMsg(int(AtId("go")), 0);  // already on
  EXPECT_EQ(gEnters, 1);
  EXPECT_FALSE(t->IsDead());
  c->SendMsg(int(AtId("halt")), 0);
  EXPECT_EQ(gExits, 1);
  EXPECT_TRUE(t->IsDead());
  // Switching off gives up the handle; "go" below has to make the sphere anew, which the listener
  // counts as a second enter.
  EXPECT_EQ(t->handle, nullptr);
  c->SendMsg(int(AtId("halt")), 0);  // already off
  EXPECT_EQ(gExits, 1);
  c->SendMsg(int(AtId("go")), 0);
  EXPECT_EQ(gEnters, 2);
  c->Release();
  EXPECT_EQ(gExits, 2);  // deleting the container takes the sphere away
}

TEST_F(TriggerComponentTest, AnUnlockedContainerWithOnlyAStoppedTriggerIsDeleted) {
  // The third argument is 0 here and 1 in the other zone tests; with 0, a running trigger is what
  // keeps the container alive.
  ComponentContainer* c = Make("zone", 1, 0, 1, At(10, 0, 0));
  c->Release();
  ComponentContainerMgr::Update(1.0f / 60);
  // The test has released its own hold, so c may be used further just because this check shows the
  // container still there.
  ASSERT_EQ(ComponentContainerMgr::FindContainer(1), c);
  c->SendMsg(int(AtId("halt")), 0);
  // After this update c points to a deleted container and must not be touched, so the check looks
  // it up by its identifier.
  ComponentContainerMgr::Update(1.0f / 60);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(1), nullptr);
}

TEST_F(TriggerComponentTest, ItSavesFourBytesOfOnAndLoadsAndResetsThem) {
  ComponentContainer* c = Make("zone", 1, 1, 1, At(10, 0, 0));
  TriggerComponent* t = TriggerOf(c);
  EXPECT_EQ(t->PersistenceSize(), 4u);
  // Filled with 0xAA so that all four bytes must be written: a big-endian 1 is 00 00 00 01, and a
  // byte left alone would spoil the value.
  u8 bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(t->PersistenceSave(bytes), bytes + 4);
  EXPECT_EQ(BE_Read<u32>(bytes), 1u);
  BE_Write<u32>(bytes, 0);
  EXPECT_EQ(t->PersistenceLoad(bytes), bytes + 4);
  EXPECT_FALSE(t->on);
  EXPECT_EQ(gExits, 1);
  t->PersistenceSave(bytes);
  EXPECT_EQ(BE_Read<u32>(bytes), 0u);
  t->PersistenceReset();  // "isactive" is on
  EXPECT_TRUE(t->on);
  EXPECT_EQ(gEnters, 2);
  // As bytes this is 00 00 01 00. Both the first and the last byte are zero, so a load that looked
  // at one of them would read "off"; a word that is not zero means on. The trigger is on already,
  // so no further enter is counted.
  BE_Write<u32>(bytes, 0x100);
  t->PersistenceLoad(bytes);
  EXPECT_TRUE(t->on);
  EXPECT_EQ(gEnters, 2);
  c->Release();
}

TEST_F(TriggerComponentTest, AMovableContainerCarriesItsSphereAtTheNextUpdate) {
  ComponentContainer* c = Make("zone", 1, 1, 1, At(10, 0, 0));
  c->EnableMovable();
  Mtx_t far = At(40, 0, 0);
  // Writing the matrix moves nothing by itself. The container and component updates carry the
  // sphere to 40 + 1 = 41, far from the listener at 11, and the exit is counted when the trigger
  // manager next updates.
  c->local = far;
  ComponentContainerMgr::Update(1.0f / 60);
  ComponentFactoryMgr::Update(1.0f / 60);
  EXPECT_EQ(gExits, 0);  // the trigger manager has not looked yet
  TriggerMgr::Update(1.0f / 60);
  EXPECT_EQ(gExits, 1);
  V_t pos;
  TriggerOf(c)->GetPos(&pos);
  EXPECT_FLOAT_EQ(pos.x, 41.0f);
  c->Release();
}

}  // namespace
