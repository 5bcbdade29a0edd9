// The range mission's archetypes as the sample disc has them: the shot, let
// go with "launch", flies along its aim into a target, whose hit calls the
// disc's hit function once with the target, the shot, the shot's value and
// the target's 100 points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/StreamEntries.h"
#include "game/types/TargetComponent.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/StreamFiles.h"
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

// The targets' body is the board's collision shape, served from a stream file
// as the range's is, with the bytes the disc holds.
class RangeContentTest : public StreamFilesTestOf<testing::Test> {
 protected:
  void SetUp() override {
    StreamFilesTestOf::SetUp();
    ASSERT_TRUE(BallRig_Up());
    const std::string face = ReadSourceFile("disc/cities/range/target.shape");
    ASSERT_FALSE(face.empty());
    files[STREAM_TYPE_ICS][RigId("range_target_face")] = std::vector<u8>(face.begin(), face.end());
    StreamDataTypeInfo types[STREAM_NUM_TYPES];
    for (StreamDataTypeInfo& t : types) t = {1, 16};
    types[STREAM_TYPE_ICS] = {64, StreamRecordBytes(sizeof(IcsStr))};
    Start(types);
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
    StreamFilesTestOf::TearDown();
  }
  // Frames that serve the streams' reads first.
  static void World(int frames) {
    for (int i = 0; i < frames; ++i) {
      Frame();
      BallRig_World(kStep);
    }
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
  World(32);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_TRUE(Hits().empty()) << "held until it is let go";

  shot->SendMsg(int(RigId("launch")), 0);
  World(30);
  DScriptMgr::ExecuteDelayedCalls();
  const std::vector<Hit> want = {{target->GetTarnikTable(), shot->GetTarnikTable(), RigId("range_shot_value"), 100.0f}};
  EXPECT_EQ(Hits(), want);
}

// The hit function is known only by the identifier the target's material list
// holds: one the scripts lack is named as the disc's archetype names it, with
// its file and line.
TEST_F(RangeContentTest, AHitFunctionTheScriptsLackIsNamedAsTheArchetypeNamesIt) {
  const VM::VarType nil{VM::TYPE_NIL, 0, 0};
  VM::SetVar(RigId("range_hit"), &nil);
  ComponentContainer* target = Make("target", 0, 1.5f, 10);
  ComponentContainer* shot = Make("shot", 0, 1.5f, 6);
  ASSERT_TRUE(target && shot);
  World(32);
  shot->SendMsg(int(RigId("launch")), 0);
  OutputCapture said;
  World(30);
  DScriptMgr::ExecuteDelayedCalls();
  const std::string text = said.Take();
  EXPECT_NE(text.find("a target's hit calls the script function \"range_hit\" (\"archetypes\" line 167), which no "
                      "script of the disc defines; the call does nothing\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(Hits().empty());
}

}  // namespace range_content_test
