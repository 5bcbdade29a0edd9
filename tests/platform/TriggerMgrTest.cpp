// The trigger manager and its listeners, with stand-in triggers: the enter
// and exit calls, the filter slots, the handle table and its limits, and the
// kind names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Crc32.h"
#include "platform/TriggerListener.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

// Group kinds are bits 27 to 31 and trip kinds bits 0 to 16. The logged calls show masks in
// decimal: explosion with enemies is 2 + 134217728 = 134217730, and heat adds 4 to make 134217734.
constexpr u32 kGroupMask = 0xF8000000u, kTripMask = 0x1FFFFu;
constexpr u32 kExplosion = 1u << 1, kHeat = 1u << 2, kEnemies = 1u << 27, kPlayer = 1u << 30;

// A stand-in for a trigger component: the manager reads only its mask.
struct FakeTrigger {
  u32 mask;
  TriggerMgrHkBroadPhaseHandle* handle = nullptr;
  // The pointer is never used as a real component here: FakeMask, OnEnter and OnExit cast it back
  // before reading the mask.
  TriggerComponent* AsTrigger() { return reinterpret_cast<TriggerComponent*>(this); }
};

// A point to pass by address.
const V_t* Pt(float x, float y, float z) {
  // One shared point, overwritten by the next call, so a result must be used before Pt is called
  // again.
  static V_t v;
  v = {x, y, z};
  return &v;
}

u32 FakeMask(const TriggerComponent* t) { return reinterpret_cast<const FakeTrigger*>(t)->mask; }

std::vector<std::string> gCalls;
// The user pointer is the listener's name, given to Create by the Listener helper, so each log
// entry tells who was called and for which trigger mask.
void OnEnter(TriggerComponent* t, void* user) {
  gCalls.push_back(std::string("enter ") + static_cast<const char*>(user) + " " +
                   std::to_string(reinterpret_cast<FakeTrigger*>(t)->mask));
}
void OnExit(TriggerComponent* t, void* user) {
  gCalls.push_back(std::string("exit ") + static_cast<const char*>(user) + " " +
                   std::to_string(reinterpret_cast<FakeTrigger*>(t)->mask));
}

class Triggers : public testing::Test {
 protected:
  void SetUp() override {
    baseline_ = HeapFigures().Used();
    gCalls.clear();
    // The callback is static and outlives the manager, so the old one is kept here and put back in
    // TearDown; otherwise later code would read real triggers through FakeMask.
    savedCB_ = TriggerMgrHkBroadPhaseHandle::spTriggerMaskCB;
    TriggerMgrHkBroadPhaseHandle::spTriggerMaskCB = FakeMask;
    ASSERT_NE(TriggerMgr::Create(int(kGroupMask), int(kTripMask), TriggerMgr_GetParseArrayString(),
                                 TriggerMgr_GetParseArrayCrc32()),
              nullptr);
  }
  void TearDown() override {
    TriggerMgr::Destroy();
    TriggerMgrHkBroadPhaseHandle::spTriggerMaskCB = savedCB_;
    EXPECT_EQ(HeapFigures().Used(), baseline_) << "the trigger manager left memory behind";
  }
  // The handle refers to the trigger by address, so the trigger must stay where it is until its
  // handle is destroyed.
  static void On(FakeTrigger& t, V_t at, float radius = 1.0f) {
    t.handle = TriggerMgrHkBroadPhaseHandle::Create(TRIGGER_HANDLE_COMPONENT, &t);
    ASSERT_NE(t.handle, nullptr);
    t.handle->SetSphereBox(at, radius);
    t.handle->AddToBroadPhase();
  }
  static TriggerListener* Listener(V_t at, const char* name, u32 mask, float radius = 1.0f) {
    TriggerListener* l =
        TriggerListener::Create(&at, radius, OnEnter, OnExit, const_cast<char*>(name), nullptr, nullptr, 0);
    EXPECT_NE(l, nullptr);
    // The mask is committed before Add, so triggers already overlapping are reported during Add
    // itself and the log is filled when this helper returns.
    l->filter[0].wanted = mask;
    l->CommitCollisionFilter();
    l->Add();
    return l;
  }
  // Empties the log as it reads it, so each expectation covers only the calls made since the
  // previous one.
  static std::string Calls() {
    std::string s;
    for (const std::string& c : gCalls) s += c + "; ";
    gCalls.clear();
    return s;
  }

 private:
  u64 baseline_ = 0;
  u32 (*savedCB_)(const TriggerComponent*) = nullptr;
};

TEST_F(Triggers, AListenerIsToldOfMatchingTriggersAtOnceAndAtEachUpdate) {
  FakeTrigger near{kExplosion | kEnemies}, far{kExplosion | kEnemies};
  On(near, {0, 0, 0});
  On(far, {10, 0, 0});
  TriggerListener* l = Listener({1, 0, 0}, "l", kExplosion | kEnemies);
  EXPECT_EQ(Calls(), "enter l 134217730; ");
  l->UpdPos(Pt(10, 0, 0));
  EXPECT_EQ(Calls(), "");  // a move is seen at the next update only
  // A step of zero or less does no work: the move to x = 10 stays unreported until the positive
  // step below, which reports the enter for far before the exit for near.
  TriggerMgr::Update(0.0f);
  TriggerMgr::Update(-1.0f);
  EXPECT_EQ(Calls(), "");
  TriggerMgr::Update(1.0f / 60.0f);
  EXPECT_EQ(Calls(), "enter l 134217730; exit l 134217730; ");
  // Destroying a listener that still overlaps a trigger reports the exit at once, with no update
  // needed.
  l->Destroy();
  EXPECT_EQ(Calls(), "exit l 134217730; ");
  far.handle->Destroy();
  near.handle->Destroy();
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 0);
}

// The two masks are ANDed, and what is left must hold both a group bit and a trip bit. In the one
// case that enters, heat and player remain, bits 2 and 30; in the third only explosion remains,
// which has no group.
TEST_F(Triggers, OnlyAMaskWithAGroupBitAndATripBitMatches) {
  struct Case {
    u32 trigger, listener;
    bool enters;
  } cases[] = {
      {kExplosion, kExplosion | kEnemies, false},            // trip bits only
      {kEnemies, kExplosion | kEnemies, false},              // group bits only
      {kExplosion | kEnemies, kExplosion | kPlayer, false},  // no group in common
      {kExplosion | kEnemies, kHeat | kEnemies, false},      // no trip in common
      {kExplosion | kHeat | kEnemies | kPlayer, kHeat | kPlayer, true},
      {kExplosion | kEnemies | (1u << 20), (1u << 20) | kEnemies, false},  // bit 20 is neither kind
  };
  for (const Case& c : cases) {
    FakeTrigger t{c.trigger};
    On(t, {0, 0, 0});
    TriggerListener* l = Listener({0, 0, 0}, "l", c.listener);
    EXPECT_EQ(!Calls().empty(), c.enters) << std::hex << c.trigger << " " << c.listener;
    l->Destroy();
    t.handle->Destroy();
    // In the matching case Destroy has just logged an exit, which would otherwise make the next
    // case look as if it had entered.
    gCalls.clear();
  }
}

TEST_F(Triggers, EachMatchingFilterSlotCallsOnceAndACommitSwapsTheMasks) {
  FakeTrigger t{kExplosion | kHeat | kEnemies};
  On(t, {0, 0, 0});
  TriggerListener* l = Listener({0, 0, 0}, "l", 0);
  EXPECT_EQ(Calls(), "");  // a fresh listener's masks are 0
  l->filterCount = 3;
  l->filter[0].wanted = kExplosion | kEnemies;
  l->filter[1].wanted = kPlayer | kHeat;  // no group in common
  l->filter[2].wanted = kHeat | kEnemies;
  // New wanted masks take effect only at the commit, which reports at once for a listener already
  // added. Slots 0 and 2 match, giving two enters; slot 1 shares only heat with the trigger.
  l->CommitCollisionFilter();
  EXPECT_EQ(Calls(), "enter l 134217734; enter l 134217734; ");
  l->filter[0].wanted = 0;
  l->CommitCollisionFilter();  // out under the old masks, in under the new
  EXPECT_EQ(Calls(), "exit l 134217734; exit l 134217734; enter l 134217734; ");
  t.handle->SetSphereBox({50, 0, 0}, 1.0f);
  TriggerMgr::Update(0.1f);
  // Only slot 2 still matches, so the trigger's move away gives one exit, not two.
  EXPECT_EQ(Calls(), "exit l 134217734; ");
  l->Destroy();
  t.handle->Destroy();
}

TEST_F(Triggers, DestroyingAMiddleHandleMovesTheLastWithoutNewReports) {
  FakeTrigger a{kExplosion | kEnemies}, b{kHeat | kEnemies}, c{kExplosion | kHeat | kEnemies};
  On(a, {0, 0, 0});
  On(b, {20, 0, 0});
  On(c, {0, 0, 0});
  TriggerListener* l = Listener({0, 0, 0}, "l", kExplosion | kHeat | kEnemies);
  Calls();
  TriggerMgrHkBroadPhaseHandle* moved = l->handle;
  // Slots are handed out in order: a, b and c took 0 to 2. Destroying b fills slot 1 with the last
  // handle, this one, so the table stays without gaps and a handle's slot number may change during
  // its life.
  ASSERT_EQ(moved->slot, 3u);
  b.handle->Destroy();
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 3);
  EXPECT_EQ(moved->slot, 1u);
  EXPECT_EQ(TriggerMgr::sapBroadPhaseObjects[1], moved);
  EXPECT_EQ(TriggerMgr::sapBroadPhaseObjects[3], b.handle);  // ready for reuse
  EXPECT_FLOAT_EQ(moved->GetAABB()->m_min(0), -1.0f);        // its box moved with it
  TriggerMgr::Update(0.1f);
  EXPECT_EQ(Calls(), "");  // it keeps its overlaps
  l->UpdPos(Pt(-30, 0, 0));
  TriggerMgr::Update(0.1f);
  // Now clear of a and c, it reports one exit for each. There is none for b, whose box at x = 20
  // it never touched.
  EXPECT_EQ(Calls(), "exit l 134217730; exit l 134217734; ");
  l->Destroy();
  c.handle->Destroy();
  a.handle->Destroy();
}

TEST_F(Triggers, AZeroRadiusGivesAHalfSizeOfOneTenth) {
  TriggerListener* l = TriggerListener::Create(Pt(1, 2, 3), 0.0f, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_NE(l, nullptr);
  EXPECT_FLOAT_EQ(l->radius, 0.1f);
  EXPECT_EQ(l->filterCount, 1u);
  l->Add();
  ASSERT_NE(l->handle, nullptr);
  EXPECT_FLOAT_EQ(l->handle->GetAABB()->m_min(0), 0.9f);
  EXPECT_FLOAT_EQ(l->handle->GetAABB()->m_max(2), 3.1f);
  EXPECT_EQ(l->handle->GetAABB()->m_max(3), 0.0f);
  // Remove gives back only the handle; the listener itself lives on and must still be destroyed.
  l->Remove();
  EXPECT_EQ(l->handle, nullptr);
  l->Destroy();
}

TEST_F(Triggers, AHitListFollowsTheTriggersOverlapped) {
  FakeTrigger a{kExplosion | kEnemies}, b{kExplosion | kEnemies};
  On(a, {0, 0, 0});
  On(b, {0, 0, 0});
  TriggerComponent* hits[1] = {};
  int count = 0;
  TriggerListener* l = TriggerListener::Create(Pt(0, 0, 0), 1.0f, nullptr, nullptr, nullptr, hits, &count, 1);
  l->filter[0].wanted = kExplosion | kEnemies;
  l->CommitCollisionFilter();
  l->Add();
  EXPECT_EQ(count, 1);  // no room for the second
  EXPECT_EQ(hits[0], a.AsTrigger());
  a.handle->Destroy();
  // b still overlaps but does not move into the freed place: a trigger that found the list full is
  // not added later by another one's exit.
  EXPECT_EQ(count, 0);
  l->Destroy();
  b.handle->Destroy();
}

TEST_F(Triggers, PastFourHundredHandlesOrTwoHundredListenersIsRefused) {
  std::vector<TriggerListener*> listeners;
  for (int i = 0; i < TRIGGER_MAX_LISTENERS; ++i) {
    listeners.push_back(TriggerListener::Create(Pt(0, 0, 0), 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    ASSERT_NE(listeners.back(), nullptr);
    // A listener takes a handle only when added, so these 200 use up half of the 400 handles as
    // well as every listener.
    listeners.back()->Add();
  }
  {
    OutputCapture out;
    EXPECT_EQ(TriggerListener::Create(Pt(0, 0, 0), 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_NE(out.Take().find("all 200 listeners are in use"), std::string::npos);
  }
  // Made at full size, 400 - 200 = 200, and never grown, since growing would move the triggers
  // away from the addresses their handles hold. Their masks of 0 match nothing.
  std::vector<FakeTrigger> triggers(TRIGGER_MAX_HANDLES - TRIGGER_MAX_LISTENERS, FakeTrigger{0});
  for (FakeTrigger& t : triggers) On(t, {0, 0, 0});
  {
    OutputCapture out;
    FakeTrigger extra{0};
    EXPECT_EQ(TriggerMgrHkBroadPhaseHandle::Create(TRIGGER_HANDLE_COMPONENT, &extra), nullptr);
    EXPECT_NE(out.Take().find("all 400 trigger volumes are in use"), std::string::npos);
  }
  // One freed handle is taken again.
  listeners.back()->Remove();
  listeners.back()->Add();
  EXPECT_NE(listeners.back()->handle, nullptr);
  for (TriggerListener* l : listeners) l->Destroy();
  for (FakeTrigger& t : triggers) t.handle->Destroy();
}

TEST_F(Triggers, KindNamesAndIdentifiersParseToBits) {
  // Letter case is ignored, and both the bar and the comma with a space separate names.
  EXPECT_EQ(TriggerMgr::ParseCollisionFilterStr("Explosion|enemies, heat"), int(kExplosion | kHeat | kEnemies));
  EXPECT_EQ(TriggerMgr::ParseCollisionFilterStr("nothing"), 0);
  EXPECT_EQ(TriggerMgr::ParseCollisionFilterStr("||"), 0);  // empty names match nothing in text
  const int ids[] = {int(Ostvale::Crc32("playercallback").GetValue()), 0, int(Ostvale::Crc32("data").GetValue()),
                     12345};
  EXPECT_EQ(u32(TriggerMgr::ParseCollisionFilterCrc32(ids, 4)), (1u << 15) | (1u << 17) | (1u << 31));
  char text[400];
  // The way back writes lower-case names joined by bars, with the lower bit first: explosion is
  // bit 1 and player bit 30.
  TriggerMgr::ParseCollisionFilterToStr(int(kExplosion | kPlayer), text);
  EXPECT_STREQ(text, "explosion|player");
  // The name table and the identifier table are separate, so a kind changed in one must be changed
  // at the same index in the other, or text and identifiers would parse differently.
  for (int i = 0; i < TRIGGER_KINDS; ++i)
    EXPECT_EQ(u32(TriggerMgr_apiParse[i]), Ostvale::Crc32(TriggerMgr_apzParse[i]).GetValue()) << i;
}

}  // namespace
