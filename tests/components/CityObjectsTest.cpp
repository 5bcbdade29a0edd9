#include <gtest/gtest.h>

#include <string>

#include "city/CityGridInstance.h"
#include "city/CityMgr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "tests/fixtures/CityRig.h"
#include "tests/fixtures/ComponentRig.h"

namespace city_objects_test {

namespace {

using namespace CityRig;

// The component rig's managers over the heaps as they are: the options it
// sets make the sound manager, which lives on for the program, as in the
// component tests.
class RigMemory : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ComponentRig_Up()); }
  void TearDown() override {
    ComponentRig_Down();
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }
};

// Containers that always draw, so that the render walk counts each one.
class DrawnContainer : public ComponentContainer {
 public:
  using ComponentContainer::ComponentContainer;
  u32 GetNumComponents() override { return 0; }
  Component* GetComponent(unsigned int) override { return nullptr; }
  int Render(int) override { return 1; }
};

class DrawnFactory : public ComponentContainerFactory {
 public:
  DrawnFactory() { ComponentContainerMgr::PreRegisterFactory(int(CityBake_Id("citydrawn")), this); }
  ComponentContainer* Create(const Mtx_t* mtx, Archetype* archetype, RomInstanceStr* instance,
                             CityGridInstance* cityInstance, int id, ComponentContainer* parent, int deleteWhenUnlocked,
                             int persistent, int globalSave, unsigned int value) override {
    return new DrawnContainer(mtx, archetype, instance, cityInstance, id, parent, deleteWhenUnlocked, persistent,
                              globalSave, value);
  }
} gDrawnFactory;

class CityObjects : public CityGridOf<RigMemory> {
 protected:
  void SetUp() override {
    CityGridOf<RigMemory>::SetUp();
    ComponentRig_Archetypes(
        R"(<archetypes name="city"><archetype name="citydrawn" factory="citydrawn"/></archetypes>)");
  }
};

TEST_F(CityObjects, AVetoedObjectIsNotMadeAndAnArchetypeGoesThroughTheContainerManager) {
  SpawnInA();
  EXPECT_EQ(gAsked[Id("vetoed")], 1);
  EXPECT_FALSE(Inst("vetoed")->gameObject);
  EXPECT_EQ(Inst("vetoed")->refCount, 1);
  ComponentContainer* held = Inst("held")->gameObject.get();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->id, Id("held"));
  EXPECT_EQ(held->cityObject, Inst("held"));
  EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Id("held"))), held);
}

// One cell whose views 0 and 1 hold 160 drawn objects each and view 2 ten;
// "dyn" is in no view.
class CityRender : public CityObjects {
 protected:
  std::string Source() override {
    std::string s = "bin 512 256\ninstance dyn 4 archetype citydrawn at 0 0 0\n";
    std::string views[3], all = " dyn";
    for (int i = 0; i < 330; ++i) {
      const std::string name = "r" + std::to_string(i);
      s += "instance " + name + " 4 archetype citydrawn at -5 0 -5\n";
      views[i < 160 ? 0 : i < 320 ? 1 : 2] += " " + name;
      all += " " + name;
    }
    s += "cell A\nplane 1 0 0 0\nplane 0 0 1 0\n";
    for (int v = 0; v < 3; ++v) s += "view " + std::to_string(v) + views[v] + "\n";
    return s + "load instances" + all + "\n";
  }
  // How many of the instances, from first to last, carry this render's stamp.
  int Stamped(int first, int last) {
    int n = 0;
    for (int i = first; i <= last; ++i)
      n += Inst(("r" + std::to_string(i)).c_str())->renderStamp == CityMgr::gvRenderID ? 1 : 0;
    return n;
  }
};

TEST_F(CityRender, TheViewsAreWalkedInTurnUpToThreeHundredObjectsThenTheDynamicOnes) {
  SpawnInA();
  city->LockObject(Inst("dyn"));
  ASSERT_TRUE(Inst("dyn")->gameObject);
  city->SetObjectDynamicState(Inst("dyn"), 1);
  city->SetObjectDynamicState(Inst("dyn"), 1);  // listed once
  EXPECT_EQ(city->RenderCell(), 301);
  // Views in order 0, 1, 3, 2: ten rounds of three, then rounds of two.
  EXPECT_EQ(Stamped(0, 159), 145);
  EXPECT_EQ(Stamped(160, 319), 145);
  EXPECT_EQ(Stamped(320, 329), 10);
  city->SetObjectDynamicState(Inst("dyn"), 0);
  EXPECT_EQ(city->RenderCell(), 300);
  city->UnlockObject(Inst("dyn"));
}

TEST_F(CityObjects, TeardownLetsTheContainersGo) {
  SpawnInA();
  ASSERT_TRUE(Inst("held")->gameObject);
  city->Destroy();
  for (int i = 0; i < 40 && !city->isDead(); ++i) Step(kInA);
  EXPECT_TRUE(city->isDead());
  EXPECT_FALSE(Inst("held")->gameObject);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Id("held"))), nullptr);
}

}  // namespace

}  // namespace city_objects_test
