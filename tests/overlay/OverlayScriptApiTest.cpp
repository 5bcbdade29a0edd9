#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/Job.h"
#include "data/DB.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/StreamMgr.h"
#include "overlay/BarElement.h"
#include "overlay/ButtonElement.h"
#include "overlay/CircularElement.h"
#include "overlay/CounterElement.h"
#include "overlay/ElementEffects.h"
#include "overlay/OverlayScript.h"
#include "overlay/RollingScoreElement.h"
#include "overlay/SubtitleMgr.h"
#include "overlay/TextElement.h"
#include "overlay/TextureElement.h"
#include "overlay/VirtualKeyboardElement.h"
#include "platform/ControllerMgr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/VapsWriter.h"
#include "tests/overlay/ElementRig.h"

namespace overlay_script_api_test {

using namespace element_rig;
using overlay_rig::gNotes;
using scriptcalls::Num;
using scriptcalls::Ud;

class ApiRig : public StreamRig {
 protected:
  void SetUp() override {
    StreamRig::SetUp();
    files[3][Id("tex")] = BakedTexture(8);
    StartStreams();
  }
  // overlay:method(args...) called from the engine side.
  static VM::VarType Ovl(const char* method, std::initializer_list<VM::VarType> args = {}) {
    const VM::VarType self = Global("overlay");
    const VM::VarType* fn = scriptcalls::Method(VM::GetTable(&self), Id(method));
    EXPECT_NE(fn, nullptr) << method;
    if (!fn) return VM::VarType{VM::TYPE_NIL, 0, 0};
    return CallOn(self, fn, args);
  }
  // The element of the layers or the preload list whose table the value is.
  OverlayElement* Filed(const VM::VarType& t) const {
    if (t.type != VM::TYPE_TABLE) return nullptr;
    for (int l = 0; l < OVERLAY_LAYERS; ++l)
      for (int i = 0; i < overlay->maLayerCount[l]; ++i)
        if (overlay->mapLayers[l][i]->GetTarnikTable() == VM::GetTable(&t)) return overlay->mapLayers[l][i];
    for (int i = 0; i < overlay->mnPreloadCount; ++i)
      if (overlay->mapPreload[i]->GetTarnikTable() == VM::GetTable(&t)) return overlay->mapPreload[i];
    return nullptr;
  }
  int Elements() const {
    int n = 0;
    for (int l = 0; l < OVERLAY_LAYERS; ++l) n += overlay->maLayerCount[l];
    return n;
  }
  // "addtexture" of "tex" into the layer: 9 arguments, or 10 with the anchor.
  static VM::VarType Texture(int layer, const VM::VarType* anchor = nullptr) {
    if (anchor)
      return Ovl("addtexture", {Ud(Id("tex")), Num(0.5f), Num(0.5f), Num(0.1f), Num(0.1f), Num(float(layer)), Num(1),
                                Num(1), *anchor});
    return Ovl("addtexture",
               {Ud(Id("tex")), Num(0.5f), Num(0.5f), Num(0.1f), Num(0.1f), Num(float(layer)), Num(1), Num(1)});
  }
};

TEST_F(ApiRig, NoHdElementsAreNotMadeOnAWideScreen) {
  const VM::VarType nohd = Ud(Id("nohd"));
  SetScreen(true);
  EXPECT_EQ(Texture(0, &nohd).type, VM::TYPE_NIL);
  EXPECT_EQ(Elements(), 0);
  EXPECT_EQ(Ovl("addbutton", {Num(0), Num(0), Num(0.1f), Num(0.1f), Ud(0), Ud(0), Num(0), nohd}).type, VM::TYPE_NIL);
  EXPECT_EQ(overlay->miButtonCount, 0);

  SetScreen(false);
  OverlayElement* e = Filed(Texture(0, &nohd));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->miAnchorMode, ANCHOR_NOHD);
  EXPECT_EQ(e->mnName, Id("tex"));
}

TEST_F(ApiRig, CreatorsAnswerNilOnceTheirLayerOrButtonArrayIsFull) {
  for (int i = 0; i < OVERLAY_LAYER_SIZE; ++i) ASSERT_EQ(Texture(3).type, VM::TYPE_TABLE) << i;
  EXPECT_EQ(Texture(3).type, VM::TYPE_NIL);
  EXPECT_EQ(overlay->maLayerCount[3], OVERLAY_LAYER_SIZE);
  EXPECT_EQ(Texture(4).type, VM::TYPE_TABLE) << "another layer still takes one";

  for (int i = 0; i < OVERLAY_BUTTONS; ++i)
    ASSERT_EQ(Ovl("addbutton", {Num(0), Num(0), Num(0.1f), Num(0.1f)}).type, VM::TYPE_TABLE) << i;
  EXPECT_EQ(Ovl("addbutton", {Num(0), Num(0), Num(0.1f), Num(0.1f)}).type, VM::TYPE_NIL);
  for (int i = 0; i < OVERLAY_SYSTEM_BUTTONS; ++i)
    ASSERT_EQ(Ovl("addsystembutton", {Num(0), Num(0), Num(0.1f), Num(0.1f)}).type, VM::TYPE_TABLE) << i;
  EXPECT_EQ(Ovl("addsystembutton", {Num(0), Num(0), Num(0.1f), Num(0.1f)}).type, VM::TYPE_NIL);
  EXPECT_EQ(overlay->miButtonCount, OVERLAY_BUTTONS);
  EXPECT_EQ(overlay->miSystemButtonCount, OVERLAY_SYSTEM_BUTTONS);
}

TEST_F(ApiRig, CreatorsMapTheirArgumentsOntoTheElement) {
  struct Case {
    const char* script;
    std::function<void(OverlayElement*)> check;
  };
  const Case cases[] = {
      {"overlay:addtextnew(0.5, 0.25, 2, \"hi\", 0.5, 20, 'left', 'big', 1, 0.5, 0, 1, true)",
       [](OverlayElement* e) {
         auto* t = static_cast<TextElement*>(e);
         EXPECT_FLOAT_EQ(t->mfX, 320);
         EXPECT_FLOAT_EQ(t->mfY, 120);
         EXPECT_EQ(t->miLayer, 2);
         EXPECT_EQ(std::u16string(t->maText), u"hi");
         EXPECT_EQ(t->mnSize, Id("big"));
         EXPECT_FLOAT_EQ(t->mfGreen, 0.5f);
         EXPECT_EQ(t->miAnchorMode, ANCHOR_NONE);
       }},
      {"overlay:addtextnew(0, 0, 0, \"@0%.0f\", 0.5, 20, 'left', 'big', 1, 1, 1, 1, true, 42)",
       [](OverlayElement* e) { EXPECT_EQ(std::u16string(static_cast<TextElement*>(e)->maText), u"42"); }},
      {"overlay:addtexthd(0, 0, 0, \"x\", 0.5, 20, 'left', 'big', 1, 1, 1, 1, true, 'right')",
       [](OverlayElement* e) { EXPECT_EQ(e->miAnchorMode, ANCHOR_RIGHT); }},
      {"overlay:addusertext(0, 0, 0, \"user\", 0.5, 20, 'left', 1, 1, 1, 1, true)",
       [](OverlayElement* e) {
         EXPECT_EQ(static_cast<TextElement*>(e)->mnSize, Id("normal"));
         EXPECT_EQ(std::u16string(static_cast<TextElement*>(e)->maText), u"user");
       }},
      {"overlay:addusertext(0, 0, 0, \"user\", 0.5, 20, 'left', 1, 1, 1, 1, true, 'small')",
       [](OverlayElement* e) { EXPECT_EQ(static_cast<TextElement*>(e)->mnSize, Id("small")); }},
      {"overlay:addcircularelement('a', 'b', 'c', 0.5, 0.5, 0.1, 0.2, 90, 180, 5, 1, true)",
       [](OverlayElement* e) {
         auto* c = static_cast<CircularElement*>(e);
         EXPECT_FLOAT_EQ(c->mfX, 320);
         EXPECT_EQ(c->miLayer, 5);
         const float angle = std::atan2(c->maPoints[0].y - c->mfY, c->maPoints[0].x - c->mfX);
         EXPECT_NEAR(angle, 1.5707963f, 1e-5f);
         EXPECT_NEAR(c->maPoints[0].y - c->mfY, 0.1f * 480, 1e-3f) << "inner radius a fraction of H";
       }},
      {"overlay:addtexture('tex', 0.25, 0.5, 0.1, 0.2, 6, 0.5, true, 'stretch')",
       [](OverlayElement* e) {
         EXPECT_FLOAT_EQ(e->mfX, 160);
         EXPECT_FLOAT_EQ(e->mfY, 240);
         EXPECT_FLOAT_EQ(e->mfHeight, 48);
         EXPECT_FLOAT_EQ(e->mfWidth, 128);
         EXPECT_FLOAT_EQ(e->mfAlpha, 0.5f);
         EXPECT_EQ(e->mnVisible, 1);
         EXPECT_EQ(e->miAnchorMode, ANCHOR_STRETCH);
         EXPECT_TRUE(e->IsTarnikType(int(TextureElement::TYPE_ID)));
       }},
      {"overlay:addtexture('tex', 0, 0, 0.1, 0.2, 0, 1, true, 'some_other_word')",
       [](OverlayElement* e) { EXPECT_EQ(e->miAnchorMode, ANCHOR_NONE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    RunScript(std::string("made = ") + c.script);
    OverlayElement* e = Filed(Global("made"));
    ASSERT_NE(e, nullptr);
    c.check(e);
  }
  // The word whose identifier is the zoom anchor has no name to write it by.
  OverlayElement* e = Filed(Ovl("addtexthd", {Num(0), Num(0), Num(0), Ud(Id("x")), Num(0.5f), Num(20), Ud(Id("left")),
                                              Ud(Id("big")), Num(1), Num(1), Num(1), Num(1), Num(1), Ud(0x333185DE)}));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->miAnchorMode, ANCHOR_ZOOM);
}

// With every script object in use a creator cannot make the element's table:
// it makes no element (none filed where no script could reach it), names
// itself and answers nil; once objects are free it makes elements again.
TEST_F(ApiRig, ACreatorWithNoScriptObjectLeftMakesNoElement) {
  std::vector<VM::VMObject*> held;
  {
    OutputCapture quiet;
    while (VM::VMObject* t = VM::NewTable(nullptr)) {
      VM::LockObject(t);
      held.push_back(t);
    }
  }
  const struct {
    const char* method;
    std::function<VM::VarType()> call;
  } kCalls[] = {
      {"addtexture", [] { return Texture(3); }},
      {"addbutton",
       [] {
         return Ovl("addbutton", {Num(0), Num(0), Num(0.1f), Num(0.1f)});
       }},
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(c.call().type, VM::TYPE_NIL);
    EXPECT_EQ(std::string(VM::macError),
              std::string("overlay:") + c.method + " - no script object is left for the element; none made.\n");
  }
  EXPECT_EQ(Elements(), 0);
  EXPECT_EQ(overlay->miButtonCount, 0);

  for (VM::VMObject* t : held) VM::UnlockObject(t);
  VM::CollectGarbage();
  for (const auto& c : kCalls) EXPECT_EQ(c.call().type, VM::TYPE_TABLE) << c.method;
  EXPECT_EQ(Elements(), 1);
  EXPECT_EQ(overlay->miButtonCount, 1);
}

// Each element maker, its layer the function's argument (the preload list's
// makers file their element there until its texture is in).
struct Maker {
  const char* method;
  const char* args;  // the call's arguments, "L" standing for the layer
  bool preload;
};
const Maker kMakers[] = {
    {"addtexture", "'tex', 0, 0, 0.1, 0.1, L, 1, true", false},
    {"addtexturestr", "'tex', 0, 0, 0.1, 0.1, L, 1, true", true},
    {"addcounter", "L, 'frame', 0.5, 0.5, 0.1, 0.1, 'nostring', 0, 0, 'align_center', 1, 1, 1, 1, true", false},
    {"addcounternew", "L, 'frame', 0.5, 0.5, 0.1, 0.1, 'nostring', 0, 0, 'align_right', 'big', 1, 1, 1, 1, true",
     false},
    {"addcountersimple", "L, 'frame', 0.5, 0.5, 0.1, 0.1, 'nostring', 0, 0, 'align_left'", false},
    {"addtextnew", "0, 0, L, \"hi\", 0.5, 20, 'left', 'big', 1, 1, 1, 1, true", false},
    {"addtexthd", "0, 0, L, \"hi\", 0.5, 20, 'left', 'big', 1, 1, 1, 1, true, 'right'", false},
    {"addusertext", "0, 0, L, \"hi\", 0.5, 20, 'left', 1, 1, 1, 1, true", false},
    {"addbar", "'tex', 0, 0, 0.1, 0.1, L, 'tex', 'right', 0, 0, 0.1, 0.1, 1, true", true},
    {"addrollerscore", "'tex', 'tex', 0.01, 4, 'tex', 0, 0, 0.1, 0.3, L, 1, true", false},
    {"addmusicbar", "'tex', 'tex', 0, 0.5, 1, 0.1, 'tex', 'tex', 'tex', 200, 1, L, 1, 1", true},
    {"addcheckbox", "'tex', 0, 0, 0.1, 0.1, L, 'tex', true, 1, true", false},
    {"addslider", "'tex', 0, 0, 0.1, 0.1, L, 'tex', 0.5, 0.01, 1, true", false},
    {"addcircularelement", "'tex', 'tex', 'tex', 0.5, 0.5, 0.1, 0.2, 90, 180, L, 1, true", false},
};

class MakerRig : public ApiRig {
 protected:
  void SetUp() override {
    ApiRig::SetUp();
    std::string text;
    for (const Maker& m : kMakers) {
      std::string args = m.args;
      args.replace(args.find('L'), 1, "layer");
      text += std::string("function make_") + m.method + "(layer) return overlay:" + m.method + "(" + args + ") end\n";
    }
    LoadScript(text.c_str());
  }
  // The maker called into the layer: its answer, and what it said in *said.
  static VM::VarType Make(const Maker& m, int layer, std::string* said) {
    return scriptcalls::Call(Id((std::string("make_") + m.method).c_str()), {Num(float(layer))}, said);
  }
  static std::string Refused(const char* method, const std::string& why) {
    return std::string("overlay:") + method + " - " + why + "; none made.\n";
  }
};

// With the heap used up a maker has no element to file: it names itself and
// the cause, answers nil and files nothing; with memory back it makes one.
TEST_F(MakerRig, AMakerWithNoMemoryLeftMakesNoElement) {
  std::vector<void*> held;
  {
    OutputCapture quiet;
    for (u32 size = 1u << 24; size >= 16;) {
      if (void* p = Mem_New(size))
        held.push_back(p);
      else
        size /= 2;
    }
  }
  for (const Maker& m : kMakers) {
    SCOPED_TRACE(m.method);
    std::string said;
    EXPECT_EQ(Make(m, 3, &said).type, VM::TYPE_NIL);
    EXPECT_EQ(said, Refused(m.method, "no memory is left for the element"));
  }
  {
    std::string said;
    EXPECT_EQ(Ovl("addbutton", {Num(0), Num(0), Num(0.1f), Num(0.1f)}).type, VM::TYPE_NIL);
    EXPECT_EQ(std::string(VM::macError), Refused("addbutton", "no memory is left for the element"));
  }
  EXPECT_EQ(Elements(), 0);
  EXPECT_EQ(overlay->mnPreloadCount, 0);
  EXPECT_EQ(overlay->miButtonCount, 0);
  for (void* p : held) Mem_Delete(p);
  std::string said;
  EXPECT_EQ(Make(kMakers[0], 3, &said).type, VM::TYPE_TABLE) << said;
  EXPECT_EQ(Elements(), 1);
}

// A layer (or the preload list, or the buttons) that is full takes no more:
// the maker says which and its limit, deletes what it made and answers nil;
// a layer that is none of the overlay's is said as such.
TEST_F(MakerRig, AMakerWhoseLayerIsFullSaysSoWithItsLimit) {
  for (int i = 0; i < OVERLAY_LAYER_SIZE; ++i) ASSERT_EQ(Texture(3).type, VM::TYPE_TABLE) << i;
  // Elements of the rig's own fill the preload list: the script objects run
  // out before 256 streamed elements are made.
  for (int i = 0; i < OVERLAY_LIST_SIZE; ++i)
    ASSERT_EQ(overlay->AddPreloadElement(new overlay_rig::ProbeElement(4)), 1);
  for (const Maker& m : kMakers) {
    SCOPED_TRACE(m.method);
    std::string said;
    EXPECT_EQ(Make(m, 3, &said).type, VM::TYPE_NIL);
    EXPECT_EQ(said, m.preload ? Refused(m.method, "the list of elements waiting for their textures is full (256)")
                              : Refused(m.method, "layer 3 is full (64 elements)"));
    if (m.preload) continue;
    EXPECT_EQ(Make(m, OVERLAY_LAYERS, &said).type, VM::TYPE_NIL);
    EXPECT_EQ(said, Refused(m.method, "layer 11 is none of 0 to 10"));
  }
  EXPECT_EQ(overlay->maLayerCount[3], OVERLAY_LAYER_SIZE);
  EXPECT_EQ(overlay->mnPreloadCount, OVERLAY_LIST_SIZE);
  EXPECT_EQ(Elements(), OVERLAY_LAYER_SIZE);

  for (const char* method : {"addbutton", "addsystembutton"}) {
    const int limit = std::string(method) == "addbutton" ? OVERLAY_BUTTONS : OVERLAY_SYSTEM_BUTTONS;
    for (int i = 0; i < limit; ++i) ASSERT_EQ(Ovl(method, {Num(0), Num(0), Num(0.1f), Num(0.1f)}).type, VM::TYPE_TABLE);
    EXPECT_EQ(Ovl(method, {Num(0), Num(0), Num(0.1f), Num(0.1f)}).type, VM::TYPE_NIL);
    EXPECT_EQ(std::string(VM::macError),
              Refused(method, "all " + std::to_string(limit) + " of its buttons are in use"));
  }
}

// The counts are the script's: the object before the colon is no argument.
TEST_F(ApiRig, ShortCallsAreRefusedWithTheMethodNamed) {
  struct Case {
    const char* script;
    const char* named;
  };
  const Case cases[] = {
      {"overlay:addtexture('tex', 0, 0, 0.1, 0.2, 0, 1)", "overlay:addtexture is handed 7 arguments where it takes 8"},
      {"overlay:addtexturestr('tex', 0, 0, 0.1)", "addtexturestr"},
      {"overlay:addtextnew(0, 0, 0, \"x\", 0.5, 20, 'left', 'big', 1, 1, 1, 1)",
       "overlay:addtextnew is handed 12 arguments where it takes 13"},
      {"overlay:addtexthd(0, 0, 0, \"x\", 0.5, 20, 'left', 'big', 1, 1, 1, 1, true)", "addtexthd"},
      {"overlay:addusertext(0, 0, 0, \"x\", 0.5, 20, 'left', 1, 1, 1, 1)", "addusertext"},
      {"overlay:addrollerscore('s', 'd', 0.01, 4, 'f', 0, 0, 0.1, 0.3, 0, 1)", "addrollerscore"},
      {"overlay:addrollerscore('s', 'd', 0.01, 0, 'f', 0, 0, 0.1, 0.3, 0, 1, true)", "addrollerscore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const unsigned errors = VM::mnErrors;
    RunScript(std::string("made = ") + c.script);
    EXPECT_EQ(Global("made").type, VM::TYPE_NIL);
    EXPECT_GT(VM::mnErrors, errors);
    EXPECT_NE(std::string(VM::macError).find(c.named), std::string::npos) << VM::macError;
  }
  EXPECT_EQ(Elements(), 0);
  EXPECT_EQ(overlay->mnPreloadCount, 0);
}

// A button call of a count the button does not take is said, and still makes
// a button from its rectangle alone; the same call of a count it takes makes
// one with its callbacks, and a callback that is no identifier is none.
TEST_F(ApiRig, AButtonCallWithAWrongCountIsSaidAndMakesAButtonWithoutCallbacks) {
  const unsigned errors = VM::mnErrors;
  RunScript("made = overlay:addbutton(0.5, 0.5, 0.25, 0.25, 'hi', 'press', 3, 'top', 1, 1)");
  EXPECT_EQ(VM::mnErrors, errors + 1);
  EXPECT_STREQ(VM::macError, "Syntax Error: overlay:addbutton - Wrong argument number.\n");
  ASSERT_EQ(overlay->miButtonCount, 1);
  EXPECT_EQ(Global("made").type, VM::TYPE_TABLE);
  ButtonElement* b = overlay->mapButtons[0];
  EXPECT_FLOAT_EQ(b->mfX, 320);
  EXPECT_FLOAT_EQ(b->mfHeight, 120);
  EXPECT_EQ(b->mnHighlightCallback, 0u);
  EXPECT_EQ(b->mnPressCallback, 0u);
  EXPECT_EQ(b->miAnchorMode, ANCHOR_NONE);

  RunScript("made = overlay:addbutton(0.5, 0.5, 0.25, 0.25, 'hi', 'press', 3, 'top')");
  ASSERT_EQ(overlay->miButtonCount, 2);
  b = overlay->mapButtons[1];
  EXPECT_EQ(Global("made").type, VM::TYPE_TABLE);
  EXPECT_EQ(b->mnHighlightCallback, Id("hi"));
  EXPECT_EQ(b->mnPressCallback, Id("press"));

  const unsigned before = VM::mnErrors;
  RunScript("made = overlay:addbutton(0.5, 0.5, 0.25, 0.25, 'hi', 7)");
  RunScript("made = overlay:addbutton(0.5, 0.5, 0.25, 0.25, nil, true)");
  EXPECT_EQ(VM::mnErrors, before) << VM::macError;
  ASSERT_EQ(overlay->miButtonCount, 4);
  EXPECT_EQ(overlay->mapButtons[2]->mnHighlightCallback, Id("hi"));
  EXPECT_EQ(overlay->mapButtons[2]->mnPressCallback, 0u) << "a number is no callback";
  EXPECT_EQ(overlay->mapButtons[3]->mnHighlightCallback, 0u);
  EXPECT_EQ(overlay->mapButtons[3]->mnPressCallback, 0u);
}

TEST_F(ApiRig, AStreamedTextureWaitsInThePreloadListUntilItsTextureIsReady) {
  LoadScript(
      "function ready(e) ovl_note(1) if e == made then ovl_note(2) end end\n"
      "function loading() if overlay:isstreamedloading() then ovl_note(9) else ovl_note(0) end end\n");
  RunScript("overlay:registertexturestrreadycb(ready)");
  RunScript("made = overlay:addtexturestr('tex', 0, 0, 0.1, 0.2, 4, 1, true)");
  ASSERT_EQ(overlay->mnPreloadCount, 1);
  OverlayElement* e = overlay->mapPreload[0];
  EXPECT_EQ(e, Filed(Global("made")));
  EXPECT_EQ(Elements(), 0);
  RunScript("loading()");
  EXPECT_EQ(gNotes, std::vector<int>{9});
  gNotes.clear();

  ASSERT_TRUE(FramesUntil([e] { return e->IsReady(); }));
  EXPECT_TRUE(gNotes.empty()) << "the callback waits for the overlay's update";
  Frames(1);
  EXPECT_EQ(overlay->mnPreloadCount, 0);
  ASSERT_EQ(overlay->maLayerCount[4], 1);
  EXPECT_EQ(overlay->mapLayers[4][0], e);
  EXPECT_EQ(gNotes, (std::vector<int>{1, 2}));
  Frames(2);
  EXPECT_EQ(gNotes.size(), 2u) << "called once";
  gNotes.clear();
  RunScript("loading()");
  EXPECT_EQ(gNotes, std::vector<int>{0});
}

TEST_F(ApiRig, ARollerScoreIsMadeReadyToSpin) {
  RunScript("made = overlay:addrollerscore('tex', 'tex', 0.01, 3, 'tex', 0.5, 0.5, 0.1, 0.3, 1, 1, true)");
  auto* r = static_cast<RollingScoreElement*>(Filed(Global("made")));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->miDigitCount, 3);
  EXPECT_FLOAT_EQ(r->mfX, 320);
  EXPECT_FLOAT_EQ(r->mfWidth, 0.3f * 640);
  const int before = r->miSpinState;
  RunScript("made:spintodesirednum(123, 100)");
  EXPECT_NE(r->miSpinState, before);
}

TEST_F(ApiRig, RemovingEveryElementLeavesThePreloadList) {
  for (int layer : {0, 7, 10}) ASSERT_EQ(Texture(layer).type, VM::TYPE_TABLE);
  RunScript("overlay:addbutton(0, 0, 0.1, 0.1)");
  RunScript("overlay:addsystembutton(0, 0, 0.1, 0.1)");
  RunScript("overlay:addtexturestr('tex', 0, 0, 0.1, 0.2, 4, 1, true)");
  RunScript("overlay:removeallelement()");
  EXPECT_EQ(Elements(), 0);
  EXPECT_EQ(overlay->miButtonCount, 0);
  EXPECT_EQ(overlay->miSystemButtonCount, 0);
  EXPECT_EQ(overlay->mnPreloadCount, 1);
}

// A switch a method keeps is on unless it is nil, false or 0: a number by its
// value (its bits would keep 1 and 2 off in a byte), an identifier or any
// other value on, whatever the field keeps it in.
TEST_F(ApiRig, SwitchesAreOffForNilFalseAndZeroAndOnForAnyOtherValue) {
  LoadScript("function switch_menu() end\n");
  {
    OutputCapture quiet;
    ControllerMgr::CreateInstance();  // player 1's cursor: the rig takes it down
  }
  ControllerMgr::mpInstance->playerChannel[0] = 0;
  RunScript("switch_tex = overlay:addtexture('tex', 0.5, 0.5, 0.1, 0.2, 0, 1, true)");
  RunScript("switch_bar = overlay:addbar('tex', 0, 0, 0.1, 0.1, 0, 'tex', 'grow_up', 0, 0, 0.1, 0.1, 1, true)");
  RunScript("switch_button = overlay:addbutton(0, 0, 0.1, 0.1)");
  const u8 effect3d = Overlay::bis3dEffectEnabled, halftoning = Overlay::bIsHalfToningEnabled;
  const u8 extendedMem = StreamMgr::mnUseExtendedMem;
  const auto filed = [&](const char* holder) { return Filed(Global(holder)); };
  const auto button = [&] { return overlay->mapButtons[overlay->miButtonCount - 1]; };
  struct Switch {
    const char* call;  // the call, %s where the value goes
    std::function<u32()> on;
    const char* on_before = "true";  // a value that sets it on before an off one
  };
  const Switch switches[] = {
      {"overlay:enablepause(%s)", [&] { return u32(overlay->mnPauseEnabled); }},
      {"overlay:setsavestate(%s)", [&] { return u32(overlay->mnSaveState); }},
      {"overlay:requestcontinue(%s)", [&] { return u32(overlay->mnContinueRequested); }},
      {"overlay:enabletitlebackground(%s)", [&] { return overlay->mnTitleBackgroundEnabled; }},
      {"overlay:enabletitlecenter(%s)", [&] { return overlay->mnTitleCenterEnabled; }},
      {"overlay:setloadingiconenable(%s)", [&] { return overlay->mnLoadingIconEnabled; }},
      {"overlay:setstartmissionprompticonenable(%s)", [&] { return overlay->mnPromptIconEnabled; }},
      {"overlay:set3deffectenabled(%s)", [] { return u32(Overlay::bis3dEffectEnabled); }},
      {"overlay:set3dhalftoningenabled(%s)", [] { return u32(Overlay::bIsHalfToningEnabled); }},
      {"overlay:useextendedmem(%s)", [] { return u32(StreamMgr::mnUseExtendedMem); }},
      {"overlay:enabledarkenframe(%s)", [&] { return u32(overlay->mnDarkenFrame); }},
      {"overlay:setsystemcondition(%s)",
       [&] {
         const u32 on = overlay->miSystemConditionCount > 0 ? 1u : 0u;
         overlay->miSystemConditionCount = 0;
         return on;
       }},
      {"overlay:setcursorenable(1, %s)", [&] { return u32(overlay->GetCursorEnable(1)); }},
      {"overlay:setcursorenable(1, %s, 'normal')", [&] { return u32(overlay->GetCursorEnable(1)); }},
      {"overlay:set3dcursorenable(%s)", [&] { return u32(overlay->maCursor[0].on3D); }},
      {"overlay:exitrunuser() overlay:runuser(switch_menu, %s, %s)",
       [&] { return u32(overlay->mnPauseGame) * 10 + overlay->mnPauseSound; }},
      {"switch_bar:setbaratfront(%s)", [&] { return static_cast<BarElement*>(filed("switch_bar"))->mnBarAtFront; }},
      // true is its colour's form: the switch is on only with a colour.
      {"switch_bar:setflash(%s)", [&] { return static_cast<BarElement*>(filed("switch_bar"))->mnFlash; }, "'on'"},
      {"switch_button:setplayercb(%s)", [&] { return u32(button()->mnPassPlayer); }},
      {"overlay:removeallelement() switch_made = overlay:addtexture('tex', 0.5, 0.5, 0.1, 0.2, 0, 1, %s)",
       [&] { return u32(filed("switch_made") && filed("switch_made")->IsVisisble()); }},
  };
  // Each value, and whether it is on; a false before it sets each switch off
  // (true on, before one that is off), so that every value changes it.
  const struct {
    const char* value;
    bool on;
  } values[] = {
      {"1", true},  {"2", true},  {"0.5", true},    {"-3", true},   {"'normal'", true},
      {"{}", true}, {"0", false}, {"false", false}, {"nil", false}, {"true", true},
  };
  for (const Switch& sw : switches) {
    for (const auto& v : values) {
      // A switch for which true is another form takes none.
      if (std::strcmp(sw.on_before, "true") && !std::strcmp(v.value, "true")) continue;
      char before[256], call[256];
      const char* other = v.on ? "false" : sw.on_before;
      std::snprintf(before, sizeof before, sw.call, other, other);
      std::snprintf(call, sizeof call, sw.call, v.value, v.value);
      SCOPED_TRACE(call);
      RunScript(before);
      const u32 was = sw.on();
      const unsigned errors = VM::mnErrors;
      RunScript(call);
      EXPECT_EQ(VM::mnErrors, errors) << VM::macError;
      const u32 now = sw.on();
      EXPECT_EQ(now != 0, v.on) << "kept " << now;
      EXPECT_NE(now, was) << "the value before it was kept";
      if (std::strstr(sw.call, "runuser")) {
        EXPECT_EQ(now, v.on ? 11u : 0u) << "both pauses";
      }
    }
  }
  RunScript("overlay:exitrunuser()");
  // A user bit's second argument sets it for true alone.
  RunScript("overlay:enableuserbit(3) overlay:enableuserbit(3, 1)");
  EXPECT_EQ(overlay->mnUserBits & 8u, 0u);
  Overlay::bis3dEffectEnabled = effect3d;
  Overlay::bIsHalfToningEnabled = halftoning;
  StreamMgr::mnUseExtendedMem = extendedMem;
  RunScript("paused = overlay:ispaused(1, 2)");
  EXPECT_EQ(Global("paused").type, VM::TYPE_BOOL) << "an extra argument is ignored";
}

// A nil a call hands where a method may go without the argument is handed:
// the method counts it and reads it as it reads that place (a flag that is
// not true, a switch taken as given that is 0, a number 0, no function), from
// a literal or from a variable that holds none, and says nothing of the call.
TEST_F(ApiRig, ANilHandedIsCountedAndReadAsItsPlaceIsRead) {
  LoadScript("function nil_menu() end\n");
  {
    OutputCapture quiet;
    ControllerMgr::CreateInstance();  // player 1's cursor: the rig takes it down
  }
  ControllerMgr::mpInstance->playerChannel[0] = 0;
  RunScript("tex = overlay:addtexture('tex', 0.5, 0.5, 0.1, 0.2, 0, 1, true)");
  RunScript("str = overlay:addtexturestr('tex', 0, 0, 0.1, 0.2, 4, 1, true)");
  RunScript("counter = overlay:addcountersimple(1, 'tex', 0, 0, 0.1, 0.1, 'none', 0, 0, 'align_left')");
  RunScript("bar = overlay:addbar('tex', 0, 0, 0.1, 0.1, 0, 'tex', 'grow_up', 0, 0, 0.1, 0.1, 1, true)");
  RunScript("keys = overlay:addkeyboard(1, 'tex', 'tex', 0, 0, 0.5, 0.5, true)");
  RunScript("text = overlay:addtextnew(0, 0, 0, \"%d / %d\", 0.5, 20, 'left', 'big', 1, 1, 1, 1, true)");
  const char* kHolders[] = {"tex", "str", "counter", "bar", "keys", "text"};
  for (const char* holder : kHolders) ASSERT_NE(Filed(Global(holder)), nullptr) << holder;
  const auto second = [&](const char* holder) {
    OverlayElement* e = Filed(Global(holder));
    if (holder == std::string("tex")) return static_cast<TextureElement*>(e)->mnSecondTexture;
    if (holder == std::string("str")) return static_cast<TextureStrElement*>(e)->mnSecondTexture;
    if (holder == std::string("counter")) return static_cast<CounterElement*>(e)->mnSecondTexture;
    if (holder == std::string("bar")) return static_cast<BarElement*>(e)->mnSecondTexture;
    return static_cast<VirtualKeyboardElement*>(e)->mnSecondTexture;
  };
  const auto shown = [&] {
    char16_t out[64];
    static_cast<TextElement*>(Filed(Global("text")))->FormatText(out, 64);
    return std::u16string(out) == u"3 / 0" ? 1u : 0u;
  };
  const auto effects = [&] { return u32(Filed(Global("tex"))->mnEffectCount); };
  const auto made = [&](const char* holder) -> OverlayElement* { return Filed(Global(holder)); };
  struct Case {
    const char* call;
    std::function<u32()> read;
    u32 outcome;
    const char* said = "";  // a part of the one line the call says, "" for none
  };
  const Case cases[] = {
      // Cleared: the second argument is given and is not true.
      {"overlay:enableuserbit(3) overlay:enableuserbit(3, nil)", [&] { return overlay->mnUserBits; }, 0u},
      {"overlay:enableuserbit(3) local v = nil overlay:enableuserbit(3, v)", [&] { return overlay->mnUserBits; }, 0u},
      // The cursor's switch as given: nil's 0 is off.
      {"overlay:setcursorenable(1, true) overlay:setcursorenable(1, nil)",
       [&] { return u32(overlay->GetCursorEnable(1)); }, 0u},
      {"overlay:setcursorenable(1, true) overlay:setcursorenable(1, nil, nil)",
       [&] { return u32(overlay->GetCursorEnable(1)); }, 0u},
      // Two arguments, the second 0.
      {"text:setargs(3, nil)", shown, 1u},
      {"local v = nil text:setargs(3, v)", shown, 1u},
      // A count the effect takes: made, with no callback.
      {"tex:addfadeeffect(1, nil)", effects, 1u},
      {"tex:cleareffects() tex:addfadeeffect(1, 'in', nil)", effects, 1u},
      {"tex:cleareffects() tex:addfadeeffect(1, 'in', true, nil)", effects, 1u},
      // The second texture is the second argument when two are handed: none.
      {"tex:settexturemode('topbottom_separate', nil)", [&] { return second("tex"); }, 0u},
      {"str:settexturemode('topbottom_separate', 'tex') str:settexturemode('topbottom_separate', nil)",
       [&] { return second("str"); }, 0u},
      {"counter:settexturemode('topbottom_separate', nil)", [&] { return second("counter"); }, 0u},
      {"bar:settexturemode('topbottom_separate', nil)", [&] { return second("bar"); }, 0u},
      {"keys:settexturemode('topbottom_separate', nil)", [&] { return second("keys"); }, 0u},
      // On, with the alpha handed: nil's 0, not the 0.5 of none.
      {"overlay:enabledarkenframe(true, nil)",
       [&] { return u32(overlay->mnDarkenFrame) * 1000 + u32(overlay->mfDarkenAlpha * 100); }, 1000u},
      // The word filter is the ninth argument when it is handed: not true.
      {"kf = overlay:addkeyboard(1, 'tex', 'tex', 0, 0, 0.5, 0.5, true, nil)",
       [&] { return made("kf") ? u32(static_cast<VirtualKeyboardElement*>(made("kf"))->mnUseWordFilter) : 9u; }, 0u},
      // The size is the thirteenth argument when it is handed: the word 0.
      {"ut = overlay:addusertext(0, 0, 0, \"user\", 0.5, 20, 'align_left', 1, 1, 1, 1, true, nil)",
       [&] { return made("ut") ? static_cast<TextElement*>(made("ut"))->mnSize : 9u; }, 0u},
      // Counts the fades and the iris say in their own words.
      {"overlay:fadein(1, nil, nil)", [] { return 0u; }, 0u, "There should be 1 or 2"},
      {"overlay:irisopen(0.3, 'tex', nil, nil)", [] { return 0u; }, 0u, "There should be 2 or 3"},
      // The pauses as given: nil's 0, not the 1 of none.
      {"overlay:runuser(nil_menu, nil, nil)", [&] { return u32(overlay->mnPauseGame) * 10 + overlay->mnPauseSound; },
       0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const unsigned errors = VM::mnErrors;
    RunScript(c.call);
    if (*c.said) {
      EXPECT_EQ(VM::mnErrors, errors + 1);
      EXPECT_NE(std::string(VM::macError).find(c.said), std::string::npos) << VM::macError;
    } else {
      EXPECT_EQ(VM::mnErrors, errors) << VM::macError;
    }
    EXPECT_EQ(c.read(), c.outcome);
  }
}

// A setter handed what it does not take says so in its own words and changes
// nothing.
TEST_F(ApiRig, ElementSettersSayTheirOwnWordsForAValueTheyDoNotTake) {
  RunScript("made = overlay:addtexture('tex', 0.5, 0.5, 0.1, 0.2, 0, 1, true)");
  OverlayElement* e = Filed(Global("made"));
  ASSERT_NE(e, nullptr);
  RunScript("counter = overlay:addcountersimple(1, 'tex', 0, 0, 0.1, 0.1, 'none', 0, 0, 'align_left')");
  ASSERT_NE(Filed(Global("counter")), nullptr);
  struct Case {
    const char* call;
    const char* said;
  };
  const Case cases[] = {
      {"made:setxpos('x')", "*** OverlayElement::DSetXPos - Error, value passed in is not a number ***\n"},
      {"made:setalpha(nil)", "*** OverlayElement::DSetAlpha - Error, value passed in is not a number ***\n"},
      {"made:addwidth(true)", "*** OverlayElement::DAddWidth - Error, value passed in is not a number ***\n"},
      {"counter:setcounter('x')", "*** CounterElement::DSetCounter - Error, value passed in is not a number ***\n"},
      {"counter:incrcounter({})", "Error: incrcounter() - param 1 is not a number ***\n"},
  };
  const float x = e->mfX, alpha = e->mfAlpha, width = e->mfWidth;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const unsigned errors = VM::mnErrors;
    RunScript(c.call);
    EXPECT_EQ(VM::mnErrors, errors + 1);
    EXPECT_STREQ(VM::macError, c.said);
  }
  EXPECT_EQ(e->mfX, x);
  EXPECT_EQ(e->mfAlpha, alpha);
  EXPECT_EQ(e->mfWidth, width);
}

// A word from a fixed list (an alignment, an anchor, a texture mode, a fade's
// direction) that is none of them is said at the call as the script wrote
// it, with what the element does instead; one of them says nothing.
TEST_F(ApiRig, AWordNoneOfItsListIsSaidAsTheScriptWroteIt) {
  RunScript("tex = overlay:addtexture('tex', 0.5, 0.5, 0.1, 0.2, 0, 1, true)");
  RunScript("str = overlay:addtexturestr('tex', 0, 0, 0.1, 0.2, 4, 1, true)");
  RunScript("keys = overlay:addkeyboard(1, 'tex', 'tex', 0, 0, 0.5, 0.5, true)");
  for (const char* holder : {"tex", "str", "keys"}) ASSERT_NE(Filed(Global(holder)), nullptr) << holder;
  const std::string kAligns =
      "'align_center', 'align_left', 'align_right', 'align_center_top', 'align_left_top', 'align_right_top', "
      "'align_center_bottom', 'align_left_bottom', 'align_right_bottom', 'align_center_center', "
      "'align_left_center' and 'align_right_center'";
  const std::string kAnchors = "'none', 'top', 'bottom', 'left', 'right', 'keep_aspect', 'stretch' and 'nohd'";
  const std::string kModes =
      "'mode_default', 'quad_mirror', 'vert_mirror', 'horz_mirror', 'topbottom_separate', 'leftright_separate' and "
      "'tiles'";
  struct Case {
    const char* call;
    std::string said;     // the last line said, "" for none
    unsigned others = 0;  // lines said before it
  };
  const Case cases[] = {
      {"overlay:addtextnew(0, 0, 0, \"t\", 0.5, 20, 'align_cetner', 'big', 1, 1, 1, 1, true)",
       "overlay:addtextnew - alignment 'align_cetner' is none of " + kAligns + "; the text stands at the left.\n"},
      {"overlay:addtextnew(0, 0, 0, \"t\", 0.5, 20, 'align_center', 'big', 1, 1, 1, 1, true)", ""},
      {"overlay:addtexthd(0, 0, 0, \"t\", 0.5, 20, 'align_left', 'big', 1, 1, 1, 1, true, 'strech')",
       "overlay:addtexthd - anchor 'strech' is none of " + kAnchors + "; the element is anchored as 'none'.\n"},
      {"overlay:addtexture('tex', 0.5, 0.5, 0.1, 0.2, 0, 1, true, 'keep_aspcet')",
       "overlay:addtexture - anchor 'keep_aspcet' is none of " + kAnchors + "; the element is anchored as 'none'.\n"},
      {"overlay:addtexture('tex', 0.5, 0.5, 0.1, 0.2, 0, 1, true, 'stretch')", ""},
      {"overlay:addcountersimple(1, 'tex', 0, 0, 0.1, 0.1, 'none', 0, 0, 'align_lfet')",
       "overlay:addcountersimple - alignment 'align_lfet' is none of 'align_left', 'align_center' and "
       "'align_right'; the counter stands at the left.\n",
       1},  // 'none' is no string of the rig's
      {"overlay:setsubtitlepositioning(0.1, 0.8, 0.8, 'align_rihgt')",
       "overlay:setsubtitlepositioning - alignment 'align_rihgt' is none of 'align_left', 'align_center' and "
       "'align_right'; the subtitles are centred.\n"},
      {"tex:settexturemode('tilse')",
       "textureelement:settexturemode - texture mode 'tilse' is none of " + kModes + "; the element draws nothing.\n"},
      {"str:settexturemode('vert_mirorr')",
       "texturestrelement:settexturemode - texture mode 'vert_mirorr' is none of " + kModes +
           "; the element draws nothing.\n"},
      {"keys:settexturemode('quad_miror')",
       "virtualkeyboardelement:settexturemode - texture mode 'quad_miror' is none "
       "of " +
           kModes + "; the element draws nothing.\n"},
      {"tex:settexturemode('tiles')", ""},
      {"overlay:playmovie(\"nomovie\", nil, 0, 0, 0, 0, 1, 1, 5, 'anchor_topleft')",
       "overlay:playmovie - anchor 'anchor_topleft' is none of " + kAnchors + "; the element is anchored as 'none'.\n"},
      {"tex:addfadeeffect(1, 'otu')",
       "overlayelement:addfadeeffect - direction 'otu' is none of 'in' and 'out'; the element's alpha stays as it "
       "is.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const unsigned errors = VM::mnErrors;
    RunScript(c.call);
    EXPECT_EQ(VM::mnErrors, errors + c.others + (c.said.empty() ? 0 : 1));
    if (!c.said.empty()) {
      EXPECT_EQ(VM::macError, c.said);
    }
  }
}

// An effect adder of a count it does not take says so, and still adds the
// effect with what it was handed.
TEST_F(ApiRig, EffectAddersOfAWrongCountSayItAndStillAddTheEffect) {
  struct Case {
    const char* call;
    const char* said;
  };
  const Case cases[] = {
      {"made:addfadeeffect(1)", "*** OverlayElement::addfadeeffect - Error, Wrong argument number. ***\n"},
      {"made:addfadeeffect(1, 'in', true, nil, 9)",
       "*** OverlayElement::addfadeeffect - Error, Wrong argument number. ***\n"},
      {"made:addanimationeffect(0, 0.1, 0.1, 1, 'cb', 9)",
       "*** OverlayElement::addanimationeffect - Error, Wrong argument number. ***\n"},
      {"made:addexpandeffect(2, 2, 1, 1, 'grow', 'shrink', 9)",
       "*** OverlayElement::addexpandeffect - Error, Wrong argument number. ***\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    RunScript("made = overlay:addtexture('tex', 0.5, 0.5, 0.1, 0.2, 0, 1, true)");
    OverlayElement* e = Filed(Global("made"));
    ASSERT_NE(e, nullptr);
    const unsigned errors = VM::mnErrors;
    RunScript(c.call);
    EXPECT_EQ(VM::mnErrors, errors + 1);
    EXPECT_STREQ(VM::macError, c.said);
    EXPECT_EQ(e->mnEffectCount, 1);
  }
}

// A counter's texture mode takes a second texture only with exactly two
// arguments; a third is no reason to refuse the mode.
TEST_F(ApiRig, ACounterTakesItsTextureModeWithAnExtraArgument) {
  RunScript("counter = overlay:addcountersimple(1, 'tex', 0, 0, 0.1, 0.1, 'none', 0, 0, 'align_left')");
  auto* c = static_cast<CounterElement*>(Filed(Global("counter")));
  ASSERT_NE(c, nullptr);
  const unsigned errors = VM::mnErrors;
  RunScript("counter:settexturemode('leftright_separate', 'other')");
  EXPECT_EQ(c->mnTextureMode, u32(TEXMODE_LEFTRIGHT_SEPARATE));
  EXPECT_EQ(c->mnSecondTexture, Id("other"));
  RunScript("counter:settexturemode('quad_mirror', 'other', 'more')");
  EXPECT_EQ(VM::mnErrors, errors) << VM::macError;
  EXPECT_EQ(c->mnTextureMode, u32(TEXMODE_QUAD_MIRROR));
  EXPECT_EQ(c->mnSecondTexture, 0x427D1D44u);
}

// A pivot that is no number, or none, is the element's far side.
TEST_F(ApiRig, ARotationPivotLeftOutOrNilIsTheFarSide) {
  RunScript("made = overlay:addtexture('tex', 0.5, 0.5, 0.25, 0.5, 0, 1, true) made:addrotationeffect(90, 1)");
  OverlayElement* e = Filed(Global("made"));
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->mnEffectCount, 1);
  auto* r = static_cast<RotationEffect*>(e->mapEffects[0]);
  const unsigned errors = VM::mnErrors;
  for (const char* call : {"r:setpivoty()", "r:setpivoty(nil)", "r:setpivoty('x')"}) {
    SCOPED_TRACE(call);
    RunScript(std::string("r = made:geteffect(1) r:setpivoty(4) ") + call);
    EXPECT_EQ(r->mfPivotY, e->mfHeight);
  }
  RunScript("r:setpivotx()");
  EXPECT_EQ(r->mfPivotX, e->mfWidth);
  RunScript("r:setpivoty(4)");
  EXPECT_EQ(r->mfPivotY, e->mfHeight / 2 + 4);
  EXPECT_EQ(VM::mnErrors, errors) << VM::macError;
}

// The database up over a dataset holding the texture "on_dataset" (and one
// holding "on_more" on the disc, not read) and a string file holding "txt_held", beside the streams holding "tex" and
// "on_stream" (and a stream file holding "on_late" on the disc, not added).
class NamesRig : public StreamRig {
 protected:
  void SetUp() override {
    StreamRig::SetUp();
    files[3][Id("tex")] = BakedTexture(8);
    files[3][Id("on_stream")] = BakedTexture(8);
    const ImageBuilder dataset = Bake_Vaps({{DSKIND_TEXTURE, {{Id("on_dataset"), BakedTexture(8)}}}});
    disc.Add("global/names.wii", std::string(reinterpret_cast<const char*>(dataset.Data()), dataset.Size()));
    const ImageBuilder more = Bake_Vaps({{DSKIND_TEXTURE, {{Id("on_more"), BakedTexture(8)}}}});
    disc.Add("global/more.wii", std::string(reinterpret_cast<const char*>(more.Data()), more.Size()));
    disc.Add("global/strings.txt", "txt_held\nHeld\n");
    disc.Add("global/late.wii", StreamBake_TypeFile({{Id("on_late"), BakedTexture(8)}}));
    StartStreams();
    OutputCapture quiet;
    ASSERT_TRUE(Stage_Up(STAGE_DATABASE, {.database = true}));
    DB_QFile(10, "global/names", nullptr, nullptr);
    DB_RegisterLanguageFile(0, "global/strings.txt");
    DB_SetLanguage(0);
    Settle();
    SubtitleMgr::Create();
    ASSERT_NE(DB_GetTex(Id("on_dataset")), nullptr);
    ASSERT_EQ(DB_HoldsString(Id("txt_held")), 1);
  }
  // Serves the database until it has read all it was asked for (a call may
  // ask it for a file: a name is said only once it is idle).
  static void Settle() {
    for (int i = 0; i < 100 && (DB_Pending() != 0 || DB_pDB->pDatabase->state != DB_IDLE || DB_StringFileReading());
         ++i) {
      Frame();
      JobLib_ExecuteUpdateJobs(1.0f / 60);
    }
  }
  void TearDown() override {
    {
      OutputCapture quiet;
      SubtitleMgr::Destroy();
      SubtitleMgr::DestroyTarnikClass();
      Overlay::Destroy();
      Stage_Down(STAGE_DATABASE, STAGE_DATABASE);
    }
    StreamRig::TearDown();
  }
};

// Every maker and method that names a texture, a string or a text size says
// one no disc holds at the call, once, by the name the script wrote; a name
// a dataset, a stream file or the string file holds is not said.
TEST_F(NamesRig, ANameNoDiscHoldsIsSaidOnceAtTheCallByEveryMakerAndMethod) {
  enum Kind { TEXTURE, STRING, SIZE };
  const struct {
    const char* native;
    Kind kind;
    const char* call;  // N stands for the name
  } cases[] = {
      {"overlay:addtexture", TEXTURE, "overlay:addtexture(N, 0.1, 0.1, 0.1, 0.1, 0, 1, true)"},
      {"overlay:addcheckbox", TEXTURE, "overlay:addcheckbox(N, 0.1, 0.1, 0.1, 0.1, 0, 'tex', true, 1, true)"},
      {"overlay:addcheckbox", TEXTURE, "overlay:addcheckbox('tex', 0.1, 0.1, 0.1, 0.1, 0, N, true, 1, true)"},
      {"overlay:addslider", TEXTURE, "overlay:addslider(N, 0.1, 0.1, 0.1, 0.1, 0, 'tex', 0.5, 0.01, 1, true)"},
      {"overlay:addslider", TEXTURE, "overlay:addslider('tex', 0.1, 0.1, 0.1, 0.1, 0, N, 0.5, 0.01, 1, true)"},
      {"overlay:addcircularelement", TEXTURE,
       "overlay:addcircularelement(N, 'tex', 'tex', 0.1, 0.1, 0.1, 0.1, 0, 360, 0, 1, true)"},
      {"overlay:addcircularelement", TEXTURE,
       "overlay:addcircularelement('tex', N, 'tex', 0.1, 0.1, 0.1, 0.1, 0, 360, 0, 1, true)"},
      {"overlay:addcircularelement", TEXTURE,
       "overlay:addcircularelement('tex', 'tex', N, 0.1, 0.1, 0.1, 0.1, 0, 360, 0, 1, true)"},
      {"overlay:addcounter", TEXTURE,
       "overlay:addcounter(0, N, 0.1, 0.1, 0.1, 0.1, 'txt_held', 0.1, 0.1, 'align_left', 1, 1, 1, 1, true)"},
      {"overlay:addcounter", STRING,
       "overlay:addcounter(0, 'tex', 0.1, 0.1, 0.1, 0.1, N, 0.1, 0.1, 'align_left', 1, 1, 1, 1, true)"},
      {"overlay:addcounternew", SIZE,
       "overlay:addcounternew(0, 'tex', 0.1, 0.1, 0.1, 0.1, 'txt_held', 0.1, 0.1, 'align_left', N, 1, 1, 1, 1, true)"},
      {"overlay:addcountersimple", TEXTURE,
       "overlay:addcountersimple(0, N, 0.1, 0.1, 0.1, 0.1, 'txt_held', 0.1, 0.1, 'align_left')"},
      {"overlay:addcountersimple", STRING,
       "overlay:addcountersimple(0, 'tex', 0.1, 0.1, 0.1, 0.1, N, 0.1, 0.1, 'align_left')"},
      {"overlay:addtextnew", STRING,
       "overlay:addtextnew(0.1, 0.1, 0, N, 0.3, 30, 'align_left', 'big', 1, 1, 1, 1, true)"},
      {"overlay:addtextnew", SIZE,
       "overlay:addtextnew(0.1, 0.1, 0, 'txt_held', 0.3, 30, 'align_left', N, 1, 1, 1, 1, true)"},
      {"overlay:addtexthd", STRING,
       "overlay:addtexthd(0.1, 0.1, 0, N, 0.3, 30, 'align_left', 'big', 1, 1, 1, 1, true, 'none')"},
      {"overlay:addtexthd", SIZE,
       "overlay:addtexthd(0.1, 0.1, 0, 'txt_held', 0.3, 30, 'align_left', N, 1, 1, 1, 1, true, 'none')"},
      {"overlay:addusertext", SIZE,
       "overlay:addusertext(0.1, 0.1, 0, 'hi', 0.3, 30, 'align_left', 1, 1, 1, 1, true, N)"},
      {"overlay:addkeyboard", TEXTURE, "overlay:addkeyboard(0, N, 'tex', 1, 1, 1, 1, true)"},
      {"overlay:addkeyboard", TEXTURE, "overlay:addkeyboard(0, 'tex', N, 1, 1, 1, 1, true)"},
      {"textureelement:settexturemode", TEXTURE,
       "overlay:addtexture('tex', 0.1, 0.1, 0.1, 0.1, 0, 1, true):settexturemode('topbottom_separate', N)"},
      {"counterelement:settexturemode", TEXTURE,
       "overlay:addcountersimple(0, 'tex', 0.1, 0.1, 0.1, 0.1, 'txt_held', 0.1, 0.1, 'align_left')"
       ":settexturemode('leftright_separate', N)"},
      {"barelement:settexturemode", TEXTURE,
       "local b = overlay:addbar('tex', 0.1, 0.1, 0.1, 0.1, 0, 'tex', 'grow_up', 0, 0, 0.1, 0.1, 1, true) "
       "b:settexturemode('topbottom_separate', N)"},
      {"virtualkeyboardelement:settexturemode", TEXTURE,
       "overlay:addkeyboard(0, 'tex', 'tex', 1, 1, 1, 1, true):settexturemode('topbottom_separate', N)"},
      {"virtualkeyboardelement:promptinput", STRING,
       "overlay:addkeyboard(0, 'tex', 'tex', 1, 1, 1, 1, true):promptinput(8, names_done, N, false)"},
      {"virtualkeyboardelement:promptinput", STRING,
       "overlay:addkeyboard(0, 'tex', 'tex', 1, 1, 1, 1, true):promptinput(8, names_done, 'txt_held', false, 1, N)"},
      {"overlay:irisopen", TEXTURE, "overlay:irisopen(0.3, N)"},
      {"overlay:irisclose", TEXTURE, "overlay:irisclose(0.3, N)"},
      {"overlay:getstring", STRING, "overlay:getstring(N)"},
      {"overlay:setdefaultsavedesc", STRING, "overlay:setdefaultsavedesc(N)"},
      {"overlay:playmovie", STRING, "overlay:playmovie(\"fmv/missing\", names_done, N)"},
      {"subtitlemgr:start", STRING, "subtitlemgr:start(N)"},
  };
  const char* const kSaid[] = {"texture 'no_such' is on no disc file; it is never drawn.",
                               "string 'no_such' is in no string file of the disc; its text is empty.",
                               ("text size 'no_such' is none of 'small', 'normal' and 'big'; the text takes the size "
                                "set before it.")};
  const std::vector<const char*> kHeld[] = {{"'on_dataset'", "'on_stream'", "'tex'"}, {"'txt_held'"}, {"'big'"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    std::vector<const char*> names = kHeld[c.kind];
    names.insert(names.begin(), "'no_such'");
    for (const char* name : names) {
      std::string call = c.call;
      call.replace(call.find('N'), 1, name);
      const std::string function = "names_" + std::to_string(++n);
      // Each call on an emptied screen: the layers hold 64 elements.
      LoadScript(
          ("function names_done() end\nfunction " + function + "()\n  overlay:removeallelement() " + call + "\nend\n")
              .c_str());
      {
        OutputCapture quiet;
        Settle();
      }
      DScriptMgr::ForgetFaultsSaid();  // the cases share their script's name and line
      OutputCapture out;
      for (int i = 0; i < 2; ++i) DScriptMgr::Call(Id(function.c_str()), 0, VM::GetSafeStackIndex());
      const std::string said = out.Take();
      const std::string line = "overlaytest.ds:3: in function '" + function + "': " + c.native + " - " + kSaid[c.kind];
      if (std::string(name) != "'no_such'") {
        EXPECT_EQ(said.find(" - " + std::string(kSaid[c.kind]).substr(0, 8)), std::string::npos) << name << said;
        continue;
      }
      const size_t at = said.find(line);
      ASSERT_NE(at, std::string::npos) << said;
      EXPECT_EQ(said.find(kSaid[c.kind], at + line.size()), std::string::npos) << "said once: " << said;
    }
  }
}

// While the database still reads a dataset, which may bring the texture, a
// name no disc file has yet is not said; once it is idle it is.
TEST_F(NamesRig, ATextureIsNotSaidWhileTheDatabaseStillReads) {
  LoadScript(
      "function names_add() overlay:removeallelement() overlay:addtexture('no_such', 0.1, 0.1, 0.1, 0.1, 0, "
      "1, true) end\n");
  const char* const said = "texture 'no_such' is on no disc file";
  DB_QFile(11, "global/more", nullptr, nullptr);
  ASSERT_NE(DB_Pending(), 0u);
  {
    OutputCapture out;
    DScriptMgr::Call(Id("names_add"), 0, VM::GetSafeStackIndex());
    EXPECT_EQ(out.Take().find(said), std::string::npos);
  }
  {
    OutputCapture quiet;
    Settle();
  }
  ASSERT_NE(DB_GetTex(Id("on_more")), nullptr);
  DScriptMgr::ForgetFaultsSaid();
  OutputCapture out;
  DScriptMgr::Call(Id("names_add"), 0, VM::GetSafeStackIndex());
  EXPECT_NE(out.Take().find(said), std::string::npos);
}

// While a file that may hold the name is still read (a stream file's table,
// the string file of a language set again), a name no file has yet is not
// said; once the file is in, it is.
TEST_F(NamesRig, ANameIsNotSaidWhileAFileThatMayHoldItStillReads) {
  const struct {
    const char* what;
    std::function<void()> read;
    std::function<bool()> reading;
    const char* call;
    const char* said;
  } cases[] = {
      {"a stream file's table", [] { StreamMgr::AddStreamFile(3, "global/late", 50); },
       [] { return !StreamMgr::isReady(); }, "overlay:irisopen(0.3, 'no_such')",
       "texture 'no_such' is on no disc file"},
      {"a string file", [] { DB_SetLanguage(0); }, [] { return DB_StringFileReading(); },
       "overlay:getstring('no_such')", "string 'no_such' is in no string file"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string function = "names_read_" + std::to_string(++n);
    LoadScript(("function " + function + "() " + c.call + " end\n").c_str());
    c.read();
    ASSERT_TRUE(c.reading());
    DScriptMgr::ForgetFaultsSaid();
    {
      OutputCapture out;
      DScriptMgr::Call(Id(function.c_str()), 0, VM::GetSafeStackIndex());
      EXPECT_EQ(out.Take().find(c.said), std::string::npos);
    }
    {
      OutputCapture quiet;
      for (int i = 0; i < 20 && c.reading(); ++i) Frame();
      Settle();
    }
    ASSERT_FALSE(c.reading());
    DScriptMgr::ForgetFaultsSaid();
    OutputCapture out;
    DScriptMgr::Call(Id(function.c_str()), 0, VM::GetSafeStackIndex());
    EXPECT_NE(out.Take().find(c.said), std::string::npos);
  }
}

// With no stream manager up, the datasets alone tell: a texture one holds is
// not said, one none holds is.
TEST_F(NamesRig, WithoutStreamsADatasetsTextureIsNotSaid) {
  LoadScript(
      "function names_on_dataset() overlay:irisopen(0.3, 'on_dataset') end\n"
      "function names_no_such() overlay:irisopen(0.3, 'no_such') end\n");
  StreamMgr* const streams = std::exchange(StreamMgr::mpMgr, nullptr);
  for (const char* name : {"on_dataset", "no_such"}) {
    SCOPED_TRACE(name);
    DScriptMgr::ForgetFaultsSaid();
    std::string error;
    scriptcalls::Call(Id((std::string("names_") + name).c_str()), {}, &error);
    EXPECT_EQ(error.find(std::string("texture '") + name + "' is on no disc file") != std::string::npos,
              std::string(name) == "no_such")
        << error;
  }
  StreamMgr::mpMgr = streams;
}

}  // namespace overlay_script_api_test
