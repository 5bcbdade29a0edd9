// The animation subsystem over a baked dataset on a test disc: the database
// with "hero" (root, pelvis, spine), "walk" (1 s) and "wave" (2 s) loaded,
// the descriptor registry with the "upper" blend mask, the table manager and
// the script manager, with a call helper that keeps the last script error.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "anim/AnimTable.h"
#include "core/Crc32.h"
#include "core/Job.h"
#include "core/Mem.h"
#include "core/ReverseCrc32Mgr.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "entity/DescMgr.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/Stage.h"
#include "tools/kit/AnimBake.h"

inline u32 AnimId(const char* name) { return Ostvale::Crc32(name).GetValue(); }

class BakedAnimRig : public testing::Test {
 protected:
  void SetUp() override {
    const std::string source = R"(<animbake>
  <skeleton name="hero">
    <bone type="root"/><bone type="pelvis" parent="0"/><bone type="spine" parent="1"/>
  </skeleton>
  <skelanim name="walk">
    <slot bone="root"/>
    <track slot="0" role="rot" key="linq"><key time="0" q="0 0 0 1"/><key time="4800" q="0 0 1 0"/></track>
)" + walkNotes_ + R"(
  </skelanim>
  <skelanim name="wave">
    <slot bone="spine"/>
    <track slot="0" role="rot" key="linq"><key time="0" q="0 0 0 1"/><key time="9600" q="0 0 1 0"/></track>
  </skelanim>
</animbake>)";
    std::vector<unsigned char> image;
    std::string error;
    ASSERT_TRUE(AnimBake_FromXML(source.c_str(), int(source.size()), &image, &error)) << error;
    disc_.Add("global/anims.wii", std::string(image.begin(), image.end()));
    ASSERT_TRUE(Stage_Up(STAGE_DESCRIPTORS, {.heaps = true, .disc = &disc_, .descriptorBytes = 0x10000}));
    AnimTableDesc_Register();
    const std::string mask =
        "<descriptors><characterblendmask name=\"upper\"><mask bone=\"spine\" value=\"1\"/>"
        "</characterblendmask></descriptors>";
    {
      OutputCapture quiet;
      DescMgr::AddXML(mask.data(), int(mask.size()), 0);
    }
    AnimTableMgr::Create();
    ASSERT_TRUE(Stage_Up(STAGE_DATABASE, {.database = true}));
    int code = -1;
    ASSERT_EQ(DB_QFile(10, "global/anims", Loaded, &code), 1);
    for (int frames = 0; frames < 100 && (DB_Pending() || DB_pDB->pDatabase->state != DB_IDLE); ++frames)
      JobLib_ExecuteUpdateJobs(1.0f / 60);
    ASSERT_EQ(code, DB_LOADED);
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.scripts = {512, 64, 1024}}));
  }
  void TearDown() override {
    Stage_Down(STAGE_SCRIPTS);
    AnimTableMgr::Destroy();
    Stage_Down(STAGE_DESCRIPTORS);
    JobLib_Flush();
    Stage_Down();
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }

  // The function's result; the last script error is in errors_.
  VM::VarType Call(const char* function, std::initializer_list<VM::VarType> args) {
    return scriptcalls::Call(AnimId(function), args, &errors_);
  }
  static VM::VarType Table(VM::VMObject* t) {
    VM::VarType v;
    VM::SetTable(&v, t);
    return v;
  }

  std::string errors_;
  // Rows put in "walk" after its track (its notes), set before SetUp.
  std::string walkNotes_;

 private:
  static void Loaded(Database*, void*, u32, void* user, int code) { *static_cast<int*>(user) = code; }
  TempDisc disc_;
};
