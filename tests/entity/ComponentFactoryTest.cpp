// The per-frame component update: depth by depth, factories by priority,
// the newest component first; factory registration and the sort.
#include "core/DynArray.h"
#include "tests/entity/ContainerFixture.h"

namespace {

using ComponentFactoryTest = ContainerFixture;

std::string Expect(std::initializer_list<std::string> entries) {
  std::string s;
  for (const std::string& e : entries) s += e + " ";
  return s;
}

TEST_F(ComponentFactoryTest, DepthThenPriorityThenNewestFirst) {
  // 1 -> 2 -> 3 (depths 0, 1, 2), and a second root 4 made after them.
  Serve(InstanceRecord(1, "trio", {0, 0, 0}, {2}));
  Serve(InstanceRecord(2, "trio", {0, 0, 0}, {3}));
  Serve(InstanceRecord(3, "trio", {0, 0, 0}));
  Serve(InstanceRecord(4, "trio", {0, 0, 0}));
  ComponentContainer* root = FromInstance(1);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(FromInstance(4), nullptr);
  ASSERT_NE(root->firstChild, nullptr);
  EXPECT_EQ(root->firstChild->depth, 1);
  EXPECT_EQ(root->firstChild->firstChild->depth, 2);
  gLog.clear();
  ComponentFactoryMgr::Update(1.0f / 60);
  EXPECT_EQ(LogText(), Expect({"marker4", "marker1", "counter4", "counter1", "tally4", "tally1",  // depth 0
                               "marker2", "counter2", "tally2",                                   // depth 1
                               "marker3", "counter3", "tally3"}));                                // depth 2
}

TEST_F(ComponentFactoryTest, EqualPrioritiesKeepTheirRegistrationOrder) {
  ComponentFactoryMgr* mgr = ComponentFactoryMgr::mpInstance;
  // Other factories of the program may sit between the test's own.
  std::vector<ComponentFactory*> order;
  for (int i = 0; i < DynArray_NumElements(mgr->sorted); ++i) {
    auto* f = *static_cast<ComponentFactory**>(DynArray_Element(mgr->sorted, i));
    if (f == &gMarkerFactory || f == &gCounterFactory || f == &gTallyFactory) order.push_back(f);
  }
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], &gMarkerFactory);
  EXPECT_EQ(order[1], &gCounterFactory);
  EXPECT_EQ(order[2], &gTallyFactory);
  ComponentFactory* a = &gCounterFactory;
  ComponentFactory* b = &gTallyFactory;
  ComponentFactory* m = &gMarkerFactory;
  EXPECT_EQ(ComponentFactoryMgr::FactorySortCB(&a, &b), -1);  // never "equal"
  EXPECT_EQ(ComponentFactoryMgr::FactorySortCB(&b, &a), -1);
  EXPECT_EQ(ComponentFactoryMgr::FactorySortCB(&a, &m), 1);
}

TEST_F(ComponentFactoryTest, AComponentMadeDuringItsFactorysUpdateWaitsAFrame) {
  ASSERT_NE(Make("solo", 1), nullptr);
  ComponentContainer* made = nullptr;
  gOnCounterUpdate = [&made](ComponentContainer*) {
    if (!made) made = Make("solo", 2);
  };
  gLog.clear();
  ComponentFactoryMgr::Update(0.1f);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(LogText(), "counter1 ");
  gLog.clear();
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(LogText(), "counter2 counter1 ");
}

TEST_F(ComponentFactoryTest, UnknownTypesGiveNoComponent) {
  EXPECT_EQ(ComponentFactoryMgr::CreateComponent(1, int(AtId("nosuch")), nullptr, nullptr), nullptr);
  // A chain naming an unregistered type adds nothing; the archetype's stay.
  ImageBuilder chain = Chain({{AtId("x"), 0, COMPONENTHEADER_LAST, Words({AtId("nosuch")})}});
  Serve(InstanceRecord(9, "solo", {0, 0, 0}, {}, &chain));
  ComponentContainer* c = FromInstance(9);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetNumComponents(), 1u);
}

TEST_F(ComponentFactoryTest, ADeletedContainersComponentsLeaveTheWalk) {
  ComponentContainer* a = Make("solo", 1);
  ASSERT_NE(Make("solo", 2), nullptr);
  EXPECT_EQ(a->Release(), 1);
  gLog.clear();
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(LogText(), "counter2 ");
}

// The container of the component being updated is released by it: the
// update pass still reads the component's neighbours, so the container goes
// only once the pass is over.
TEST_F(ComponentFactoryTest, AContainerReleasedDuringTheUpdateGoesAfterThePass) {
  ASSERT_NE(Make("solo", 1), nullptr);
  ComponentContainer* b = Make("solo", 2);
  ASSERT_NE(Make("solo", 3), nullptr);
  gOnCounterUpdate = [b](ComponentContainer* c) {
    if (c == b) b->Release();
  };
  gLog.clear();
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(LogText(), "counter3 counter2 counter1 ");
  EXPECT_EQ(ComponentContainerMgr::FindContainer(2), nullptr);
}

}  // namespace
