// The range mission's archetypes as the sample disc has them: the shot, let
// go with "launch", flies along its aim into a target, whose hit calls the
// disc's hit function once with the target, the shot, the shot's value and
// the target's 100 points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/types/TargetComponent.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/game/BallRig.h"

namespace range_content_test {

namespace {

constexpr float kStep = 1.0f / 60;

struct Hit {
  VM::VMObject* target;
  VM::VMObject* projectile;
  u32 value;
  f32 points;
  bool operator==(const Hit&) const = default;
};

std::vector<Hit>& Hits() {
  static std::vector<Hit> hits;
  return hits;
}

void RecordHit(int, int retSlot) {
  VM::ReturnNil(retSlot);
  Hits().push_back({VM::GetTable(0), VM::GetTable(1), VM::GetUserdata(2), VM::GetNumber(3)});
}

class RangeContentTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BallRig_Up());
    const std::string archetypes = ReadSourceFile("disc/global/scripts/archetyp.at");
    {
      OutputCapture said;
      ComponentRig_Archetypes(archetypes.c_str());
      ASSERT_EQ(said.Take(), "") << "the disc's archetypes load without a message";
    }
    DScriptMgr::AddFunction("range_hit", 4, RecordHit, nullptr);
    Hits().clear();
  }
  void TearDown() override {
    for (ComponentContainer* c : made_) c->Release();
    TargetComponent::DestroyTarnikClass();
    BallRig_Down();
  }

  ComponentContainer* Make(const char* archetype, float x, float y, float z) {
    ComponentContainer* c = ComponentRig_Make(archetype, 0);
    EXPECT_NE(c, nullptr) << archetype;
    if (!c) return nullptr;
    BallRig_Place(c, x, y, z);
    made_.push_back(c);
    return c;
  }

  std::vector<ComponentContainer*> made_;
};

}  // namespace

TEST_F(RangeContentTest, TheShotLetGoFliesIntoTheTargetWhichScoresItOnce) {
  ComponentContainer* target = Make("target", 0, 1.5f, 10);
  ComponentContainer* shot = Make("shot", 0, 1.5f, 6);
  ASSERT_TRUE(target && shot);
  BallRig_World(kStep, 2);
  BallRig_World(kStep, 30);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_TRUE(Hits().empty()) << "held until it is let go";

  shot->SendMsg(int(RigId("launch")), 0);
  BallRig_World(kStep, 30);
  DScriptMgr::ExecuteDelayedCalls();
  const std::vector<Hit> want = {{target->GetTarnikTable(), shot->GetTarnikTable(), RigId("range_shot_value"), 100.0f}};
  EXPECT_EQ(Hits(), want);
}

// The hit function is known only by the identifier the target's material list
// holds: one the scripts lack is named as the disc's archetype names it.
TEST_F(RangeContentTest, AHitFunctionTheScriptsLackIsNamedAsTheArchetypeNamesIt) {
  const VM::VarType nil{VM::TYPE_NIL, 0, 0};
  VM::SetVar(RigId("range_hit"), &nil);
  ComponentContainer* target = Make("target", 0, 1.5f, 10);
  ComponentContainer* shot = Make("shot", 0, 1.5f, 6);
  ASSERT_TRUE(target && shot);
  BallRig_World(kStep, 2);
  BallRig_World(kStep, 30);
  shot->SendMsg(int(RigId("launch")), 0);
  OutputCapture said;
  BallRig_World(kStep, 30);
  DScriptMgr::ExecuteDelayedCalls();
  const std::string text = said.Take();
  EXPECT_NE(text.find("a target's hit calls the script function 'range_hit', which no script of the disc defines; "
                      "the call does nothing\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(Hits().empty());
}

}  // namespace range_content_test
