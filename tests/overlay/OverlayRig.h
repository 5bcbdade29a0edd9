// The overlay's stage: memory, the script manager and the render manager, the
// overlay made as the mode machine makes it, a probe element class that notes
// its updates and drawing, and a script native "ovl_note" that notes its
// number argument.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/ReverseCrc32Mgr.h"
#include "core/SysRand.h"
#include "overlay/ButtonElement.h"
#include "overlay/ElementEffects.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayDesc.h"
#include "overlay/OverlayElement.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "render/Movie.h"
#include "render/RenderMgr.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/Stage.h"
#include "tests/fixtures/StandInMovie.h"

namespace overlay_rig {

inline u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

inline std::vector<int> gNotes;
inline int gProbesAlive = 0;
inline VM::VMObject* gProbeClass = nullptr;
inline int gModePaused = 0;

inline void Note(int nargs, int retSlot) {
  gNotes.push_back(nargs >= 1 && VM::IsNumber(VM::GetStack(0)) ? int(VM::GetNumber(0)) : -1);
  VM::ReturnNil(retSlot);
}

struct ProbeCall {
  float dt;
  int paused;
};

// An element of the base alone, 100 x 50 at (100, 100) unless told.
class ProbeElement : public OverlayElement {
 public:
  explicit ProbeElement(int layer, float x = 100, float y = 100, float width = 100, float height = 50,
                        int anchor = ANCHOR_NONE)
      : OverlayElement(nullptr, x, y, height, width, layer, 1.0f, 1, anchor) {
    ++gProbesAlive;
  }
  ~ProbeElement() override { --gProbesAlive; }
  VM::VMObject* GetTarnikClass() override {
    if (!gProbeClass) {
      gProbeClass = VM::NewTable(nullptr);
      VM::LockObject(gProbeClass);
      AddBaseTarnikFunctions(gProbeClass, "probeelement");
    }
    return gProbeClass;
  }
  void RenderElement() override { ++renders; }
  void Update(Input* input, float dt, int paused) override {
    calls.push_back({dt, paused});
    OverlayElement::Update(input, dt, paused);
  }
  bool IsReady() override { return ready; }

  std::vector<ProbeCall> calls;
  int renders = 0;
  bool ready = true;
};

class OverlayRig : public testing::Test {
 protected:
  void SetUp() override {
    OutputCapture quiet;
    // Wobbles draw their targets from the game's random stream: each test
    // starts it from one seed, so no test sees what ran before it.
    SysRand_Seed(1);
    Stage_Up(STAGE_HEAPS, {.heaps = true});  // the heaps and names live on
    baseline_ = HeapFigures().Used();
    Stage_Up(STAGE_RENDER, {.scripts = {1024, 256, 1024}, .render = true});
    DScriptMgr::AddFunction("ovl_note", -1, Note, nullptr);
    SetScreen(false);
    Overlay::Create([] { return gModePaused; });
    overlay = Overlay::mpOverlay;
  }
  // Checked once every rig's TearDown has run, and outside their quiet
  // scopes, so that a failure is seen.
  ~OverlayRig() override {
    if (checkHeap_) {
      EXPECT_EQ(HeapFigures().Used(), baseline_) << "memory was left behind";
    }
  }
  void TearDown() override {
    EXPECT_TRUE(Overlay_Check(Overlay::mpOverlay)) << "the overlay's stores";
    OutputCapture quiet;
    Overlay::Destroy();
    if (gProbeClass) VM::UnlockObject(gProbeClass);
    gProbeClass = nullptr;
    if (ControllerMgr::mpInstance) ControllerMgr::DestroyInstance();
    Stage_Down();
    SetScreen(false);
    gNotes.clear();
    gModePaused = 0;
    EXPECT_EQ(gProbesAlive, 0) << "every element was deleted";
    gProbesAlive = 0;
  }

  static void SetScreen(bool wide) {
    Brashwing_isWideScreen = wide ? 1 : 0;
    ORTHO_W = wide ? 854.0f : 640.0f;
    ORTHO_H = 480.0f;
    ORTHO_SD_W = 640.0f;
    ORTHO_SD_H = 480.0f;
  }

  // A probe filed in its layer.
  ProbeElement* Add(int layer, float x = 100, float y = 100, int anchor = ANCHOR_NONE) {
    ProbeElement* e = new ProbeElement(layer, x, y, 100, 50, anchor);
    EXPECT_EQ(overlay->AddElement(e), 1);
    return e;
  }
  // The descriptor and the effect records found, so that states run.
  void Loaded() {
    OverlayDesc_Defaults(&fakeDesc_);
    overlay->mpOverlayDesc = &fakeDesc_;
    overlay->mnEffectCount = 1;
  }
  void LoadScript(const char* text) {
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(text, int(std::strlen(text)), "overlaytest.ds"), 1);
  }
  // Runs one line of script in a function of its own.
  static void RunScript(const std::string& line) {
    static int n = 0;
    const std::string name = "ovl_run" + std::to_string(++n);
    const std::string text = "function " + name + "() " + line + " end\n";
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(text.c_str(), int(text.size()), (name + ".ds").c_str()), 1);
    DScriptMgr::Call(Id(name.c_str()), 0, VM::GetSafeStackIndex());
  }
  static VM::VarType Self(TarnikObject* object) {
    return scriptcalls::Object(VM::TYPE_TABLE, object->GetTarnikTable());
  }
  static VM::VarType Global(const char* name) {
    const VM::VarType* v = VM::GetVar(Id(name));
    return v ? *v : VM::VarType{VM::TYPE_NIL, 0, 0};
  }
  // A method of the object's class called with the object and the values.
  static VM::VarType Call(TarnikObject* object, const char* method, std::initializer_list<VM::VarType> args = {}) {
    const VM::VarType* fn = scriptcalls::Method(object->GetTarnikTable(), Id(method));
    EXPECT_NE(fn, nullptr) << method;
    if (!fn) return VM::VarType{VM::TYPE_NIL, 0, 0};
    return CallOn(Self(object), fn, args);
  }
  // A method called on a script table whose object may be gone.
  static VM::VarType CallOn(const VM::VarType& self, const VM::VarType* method,
                            std::initializer_list<VM::VarType> args = {}) {
    std::vector<VM::VarType> all{self};
    all.insert(all.end(), args.begin(), args.end());
    const int kResult = 100;
    for (size_t i = 0; i < all.size(); ++i) VM::maFullStack[i] = all[i];
    VM::SetNil(&VM::maFullStack[kResult]);
    OutputCapture quiet;
    DScriptMgr::Call(VM::GetFunction(method), int(all.size()), kResult);
    return VM::maFullStack[kResult];
  }
  void Frames(int n, float dt = 1.0f / 60) {
    OutputCapture quiet;
    for (int i = 0; i < n; ++i) overlay->Update(dt);
  }

  Overlay* overlay = nullptr;
  bool checkHeap_ = true;

 private:
  OverlayDesc fakeDesc_ = {};
  u64 baseline_ = 0;
};

}  // namespace overlay_rig
