/*
 * Checks the elements that show a value: bars, check boxes, counters and sliders. Most tests build
 * an element, add it to the overlay, change it through its script methods, and compare its fields
 * or the strips it draws. The bar tests run on the stream rig, since a bar waits for two textures,
 * while the other elements use the text rig. One long test runs the script creators and finds the
 * element each made through a global, to check the order and scaling of their arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "overlay/BarElement.h"
#include "overlay/CheckBoxElement.h"
#include "overlay/CounterElement.h"
#include "overlay/SliderElement.h"
#include "tests/overlay/ElementRig.h"

namespace value_elements_test {

using namespace element_rig;
using scriptcalls::Bool;
using scriptcalls::Num;
using scriptcalls::Ud;

class BarRig : public StreamRig {
 protected:
  void SetUp() override {
    StreamRig::SetUp();
    // Both textures are put in place before the streams start, or a bar would never become ready.
    files[3][Id("frame")] = BakedTexture(8);
    files[3][Id("fill")] = BakedTexture(8);
    StartStreams();
  }
  // A 100 x 40 frame at (100, 100) with the bar inset 10, 5 by 80 x 30.
  BarElement* Bar(const char* grow, float value = 1.0f, bool stream = true) {
    Ostvale::Crc32 frame("frame"), fill("fill");
    OutputCapture quiet;
    auto* e = new BarElement(&frame, 100, 100, 100, 40, 0, &fill, 10, 5, 80, 30, value, int(Id(grow)), 1.0f, 1, nullptr,
                             ANCHOR_NONE);
    EXPECT_EQ(overlay->AddElement(e), 1);
    // With stream false the bar is returned while its textures are still out.
    if (stream) {
      EXPECT_TRUE(FramesUntil([e] { return e->IsReady(); }));
    }
    return e;
  }
  // The bar's strip: drawn first while the bar is behind the frame.
  static DrawnStrip BarStrip(BarElement* e) {
    const std::vector<DrawnStrip> strips = Strips(e);
    EXPECT_GE(strips.size(), 2u);
    return strips.empty() ? DrawnStrip{} : strips[0];
  }
};

TEST_F(BarRig, TheBarDrawsValueTimesItsExtentShowingValueOverMaximumOfItsTexture) {
  // At 0.5 the bar covers half of its area, x 110 to 190 and y 105 to 135. grow_up keeps the edge
  // at 105 and reaches 105 + 30 / 2 = 120; grow_left keeps the right edge at 190 and starts at 190
  // - 80 / 2 = 150. The texture is cut to the same half, not squeezed into it.
  struct Case {
    const char* grow;
    float x0, x1, y0, y1;  // the drawn rectangle: left, right, y side, far side
    float u0, u1, vY, vFar;
  } cases[] = {
      {"grow_up", 110, 190, 105, 120, 0, 1, 1, 0.5f},
      {"grow_right", 110, 150, 105, 135, 0, 0.5f, 1, 0},
      {"grow_down", 110, 190, 120, 135, 0, 1, 0.5f, 0},
      {"grow_left", 150, 190, 105, 135, 0.5f, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grow);
    BarElement* e = Bar(c.grow, 0.5f);
    const DrawnStrip s = BarStrip(e);
    ASSERT_EQ(s.v.size(), 4u);
    EXPECT_FLOAT_EQ(s.v[0].x, c.x0);
    EXPECT_FLOAT_EQ(s.v[1].x, c.x1);
    EXPECT_FLOAT_EQ(s.v[0].y, c.y0);
    EXPECT_FLOAT_EQ(s.v[2].y, c.y1);
    EXPECT_FLOAT_EQ(s.v[0].s, c.u0);
    EXPECT_FLOAT_EQ(s.v[1].s, c.u1);
    EXPECT_FLOAT_EQ(s.v[0].t, c.vY);
    EXPECT_FLOAT_EQ(s.v[2].t, c.vFar);
    // Removed, so that each case starts with no bar of an earlier one.
    Call(e, "remove");
    Frames(1);
  }
}

TEST_F(BarRig, NewMaximumsLengthenTheBarInItsGrowDirectionAndNoMaximumLeavesItAlone) {
  BarElement* e = Bar("grow_right");
  // The length per unit is the frame's size over the old maximum, 100 / 1. One unit more adds 100
  // to the frame and the same 100 to the bar inside it, 80 to 180, so the margins stay as they
  // were.
  Call(e, "setmaxvalue", {Num(2)});
  EXPECT_FLOAT_EQ(e->mfMaxValue, 2);
  EXPECT_FLOAT_EQ(e->mfWidth, 200);
  EXPECT_FLOAT_EQ(e->mfBarWidth, 180);
  EXPECT_FLOAT_EQ(e->mfX, 100);

  BarElement* down = Bar("grow_down");
  // Half a unit of a 40 high frame adds 20: the frame grows to 60 and the bar from 30 to 50.
  // Growing down, the frame's y drops by the same 20.
  Call(down, "setmaxvalue", {Num(1.5f)});
  EXPECT_FLOAT_EQ(down->mfY, 80);
  EXPECT_FLOAT_EQ(down->mfHeight, 60);
  EXPECT_FLOAT_EQ(down->mfBarHeight, 50);

  // From a maximum of 0 there is no length per unit: the maximum alone
  // changes, and a bar without one shows none of its texture.
  BarElement* none = Bar("grow_right");
  Call(none, "setmaxvalue", {Num(0)});
  // Noted after the maximum became 0, since the next call must leave these lengths as they are.
  const float width = none->mfWidth, barWidth = none->mfBarWidth;
  EXPECT_FLOAT_EQ(BarStrip(none).v[1].s, 0.0f);
  Call(none, "setmaxvalue", {Num(3)});
  EXPECT_FLOAT_EQ(none->mfMaxValue, 3);
  EXPECT_FLOAT_EQ(none->mfWidth, width);
  EXPECT_FLOAT_EQ(none->mfBarWidth, barWidth);
}

TEST_F(BarRig, ScalesStayWithinZeroAndTheMaximum) {
  BarElement* e = Bar("grow_up");
  Call(e, "setmaxvalue", {Num(2)});
  // The value is held to the maximum of 2, not to 1, and adding -3 to it stops at 0.
  Call(e, "setscale", {Num(5)});
  const VM::VarType got = Call(e, "getscale");
  EXPECT_FLOAT_EQ(VM::GetNumber(&got), 2);
  Call(e, "addscale", {Num(-3)});
  EXPECT_FLOAT_EQ(e->mfValue, 0);
  Call(e, "addscale", {Num(0.5f)});
  EXPECT_FLOAT_EQ(e->mfValue, 0.5f);
  // A value of the wrong type changes nothing and leaves its message in the VM's error text.
  Call(e, "setscale", {Ud(Id("five"))});
  EXPECT_FLOAT_EQ(e->mfValue, 0.5f);
  EXPECT_EQ(std::string(VM::macError), "*** BarElement::DSetScale - Error, value passed in is not a number ***\n");
}

TEST_F(BarRig, AFlashKeepsItsOwnChannelsAndPulsesTheOthersBetweenZeroAndAHalf) {
  BarElement* e = Bar("grow_up");
  // The one number given keeps red at full; green and blue are not given, so they pulse together.
  Call(e, "setflash", {Bool(true), Num(1)});
  u8 lowest = 255, highest = 0;
  for (int i = 0; i < 120; ++i) {
    Frames(1);
    const GXColor c = BarStrip(e).v[0].colour;
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, c.b);
    lowest = std::min(lowest, c.g);
    highest = std::max(highest, c.g);
  }
  // The frames sample the pulse at steps and may miss its exact ends, so the limits allow for
  // that: half of 255 is 127.5, and the peak may fall between 125 and 128.
  EXPECT_LE(lowest, 3);
  EXPECT_GE(highest, 125);
  EXPECT_LE(highest, 128);
  Call(e, "setflash", {Bool(false)});
  const GXColor c = BarStrip(e).v[0].colour;
  EXPECT_EQ(c.g, 255);
  EXPECT_EQ(c.b, 255);
}

TEST_F(BarRig, UntilBothTexturesAreResidentItRunsNoEffectAndIsNotDeleted) {
  BarElement* e = Bar("grow_up", 1.0f, false);
  e->AddFadeEffect(0.1f, int(Id("out")), 1, nullptr);
  // Update is called directly, with no stream frame, so the textures stay out. Half of the 0.1
  // fade would otherwise show in the alpha.
  e->Update(nullptr, 0.05f, 0);
  EXPECT_FLOAT_EQ(e->mfAlpha, 1.0f) << "the fade waits";
  EXPECT_FALSE(e->IsReadyToDie());
  EXPECT_TRUE(FramesUntil([e] { return e->IsReady(); }));
  // The same step as before, and now the fade runs.
  e->Update(nullptr, 0.05f, 0);
  EXPECT_LT(e->mfAlpha, 1.0f);
}

// The element whose table the script's global "made" holds, in a layer or
// waiting in the preload list.
OverlayElement* Made(Overlay* o) {
  const VM::VarType* t = VM::GetVar(Id("made"));
  // A creator that refuses its arguments leaves something other than a table in the global, which
  // gives null here.
  if (!t || t->type != VM::TYPE_TABLE) return nullptr;
  // The element is found by the identity of its table. Both the layers and the preload list are
  // searched, because a streamed element waits in the latter.
  for (int l = 0; l < OVERLAY_LAYERS; ++l)
    for (int i = 0; i < o->maLayerCount[l]; ++i)
      if (o->mapLayers[l][i]->GetTarnikTable() == VM::GetTable(t)) return o->mapLayers[l][i];
  for (int i = 0; i < o->mnPreloadCount; ++i)
    if (o->mapPreload[i]->GetTarnikTable() == VM::GetTable(t)) return o->mapPreload[i];
  return nullptr;
}

TEST_F(BarRig, TheCreatorsTurnScriptArgumentsIntoElements) {
  // The music bar's script below passes this function by name, so it has to exist before the cases
  // run.
  LoadScript("function mb_cb(code) end\n");
  // The checks are lambdas without captures, which convert to plain function pointers; each casts
  // to the class its case is expected to make.
  struct Case {
    const char* script;
    u32 type;
    bool preload;
    void (*check)(OverlayElement*);
  } cases[] = {
      {"overlay:addbar('frame', 0.5, 0.25, 0.1, 0.2, 3, 'fill', 'grow_left', 0.01, 0.02, 0.1, 0.05, 0.5, true)",
       BarElement::TYPE_ID, true,
       [](OverlayElement* e) {
         auto* b = static_cast<BarElement*>(e);
         // Sizes are given as parts of a 640 x 480 screen. The frame's height comes before its
         // width: 0.1 * 480 = 48 and 0.2 * 640 = 128. For the bar inside, the width comes first:
         // 0.1 * 640 = 64.
         EXPECT_FLOAT_EQ(b->mfWidth, 128);
         EXPECT_FLOAT_EQ(b->mfHeight, 48);
         EXPECT_FLOAT_EQ(b->mfBarWidth, 64);
         EXPECT_FLOAT_EQ(b->mfBarY, 9.6f);
         EXPECT_EQ(b->mnGrowDirection, BarElement::GROW_LEFT);
         // The 0.5 near the end of the call is not the value; a bar made by a script starts full.
         EXPECT_FLOAT_EQ(b->mfValue, 1);
         EXPECT_EQ(b->miLayer, 3);
       }},
      {"overlay:addcounter(2, 'frame', 0.5, 0.5, 0.1, 0.1, 'nostring', 0.01, 0.02, 'align_center', 1, 0.5, 0, 1, true)",
       CounterElement::TYPE_ID, false,
       [](OverlayElement* e) {
         auto* c = static_cast<CounterElement*>(e);
         // This creator takes no font size and falls back to "normal"; the next one takes it as an
         // argument.
         EXPECT_EQ(c->mnSize, Id("normal"));
         EXPECT_EQ(c->mnAlignment, 1u);
         EXPECT_FLOAT_EQ(c->mfGreen, 0.5f);
         EXPECT_FLOAT_EQ(c->mfTextOffsetY, 9.6f);
       }},
      // Seventeen arguments with the object: the most any native takes.
      {"overlay:addcounternew(2, 'frame', 0.5, 0.5, 0.1, 0.1, 'nostring', 0, 0, 'align_right', 'big', 1, 1, 0.25, 1, "
       "true)",
       CounterElement::TYPE_ID, false,
       [](OverlayElement* e) {
         auto* c = static_cast<CounterElement*>(e);
         EXPECT_EQ(c->mnSize, Id("big"));
         EXPECT_FLOAT_EQ(c->mfBlue, 0.25f);
         EXPECT_EQ(c->mnAlignment, 4u);
         EXPECT_EQ(c->mnVisible, 1);
       }},
      {"overlay:addcountersimple(2, 'frame', 0.5, 0.5, 0.1, 0.1, 'nostring', 0, 0, 'align_left')",
       CounterElement::TYPE_ID, false,
       [](OverlayElement* e) {
         // The short form takes neither alpha nor visibility, and its counter starts transparent
         // and hidden.
         EXPECT_FLOAT_EQ(e->mfAlpha, 0);
         EXPECT_EQ(e->mnVisible, 0);
       }},
      {"overlay:addcheckbox('box', 0.5, 0.5, 0.1, 0.2, 1, 'tick', true, 1, true)", CheckBoxElement::TYPE_ID, false,
       [](OverlayElement* e) {
         EXPECT_EQ(static_cast<CheckBoxElement*>(e)->mnOn, 1u);
         EXPECT_FLOAT_EQ(e->mfWidth, 128);
       }},
      {"overlay:addslider('track', 0.5, 0.5, 0.1, 0.2, 1, 'knob', 0.75, 6, 1, true)", SliderElement::TYPE_ID, false,
       [](OverlayElement* e) {
         EXPECT_FLOAT_EQ(static_cast<SliderElement*>(e)->mfValue, 0.75f);
         // The knob's half width is used as given and is not scaled by the screen.
         EXPECT_FLOAT_EQ(static_cast<SliderElement*>(e)->mfKnobHalfWidth, 6);
       }},
      {"overlay:addmusicbar('fill', 'frame', 0, 0.5, 1, 0.1, 'frame', 'frame', 'frame', 200, 1, 4, 1, 1, mb_cb)",
       0xD08F09CA, true, [](OverlayElement* e) { EXPECT_EQ(e->miLayer, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    RunScript(std::string("made = ") + c.script);
    OverlayElement* e = Made(overlay);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->IsTarnikType(int(c.type)));
    // Streamed elements wait in the preload list and the rest go straight to a layer. The check
    // holds only because each case removes its element before the next one starts.
    EXPECT_EQ(overlay->mnPreloadCount > 0, c.preload);
    c.check(e);
    Call(e, "remove");
    Frames(1);
  }
  // The same from the engine.
  const VM::VarType self = Global("overlay");
  // Sixteen arguments and the object make the seventeen noted above. Strings are passed as their
  // ids, as the native receives them.
  const VM::VarType made =
      CallOn(self, scriptcalls::Method(VM::GetTable(&self), Id("addcounternew")),
             {Num(2), Ud(Id("frame")), Num(0.5f), Num(0.5f), Num(0.1f), Num(0.1f), Ud(Id("nostring")), Num(0), Num(0),
              Ud(Id("align_right")), Ud(Id("big")), Num(1), Num(1), Num(0.25f), Num(1), Bool(true)});
  // Made looks at the global, so the result is stored there just as the scripts do it.
  VM::SetVar(Id("made"), &made);
  auto* counter = static_cast<CounterElement*>(Made(overlay));
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->mnSize, Id("big"));
  EXPECT_FLOAT_EQ(counter->mfBlue, 0.25f);
  EXPECT_EQ(counter->mnAlignment, 4u);

  RunScript("made = overlay:addcompcontainer(5, 0, 0, 0.1, 0.1, 1, 1, 0, 1, true)");
  EXPECT_EQ(Made(overlay), nullptr) << "neither an archetype nor an entity";
  SetScreen(true);
  // On this screen the closing 'nohd' makes the creator refuse, so the global holds no element.
  RunScript("made = overlay:addbar('frame', 0, 0, 0.1, 0.2, 3, 'fill', 'grow_up', 0, 0, 0.1, 0.05, 1, true, 'nohd')");
  EXPECT_EQ(Made(overlay), nullptr);
}

// These elements are tested without streams, so the text rig is enough.
class ValueRig : public TextRig {
 protected:
  static std::u16string Shown(const CounterElement* e) {
    char16_t out[64];
    e->Format(out, 64);
    return out;
  }
};

TEST_F(ValueRig, CheckBoxesTakeOnlyBooleansAndToggle) {
  Ostvale::Crc32 frame("box"), check("tick");
  auto* e = new CheckBoxElement(&frame, 10, 10, 20, 20, 0, &check, 0, 1.0f, 1);
  ASSERT_EQ(overlay->AddElement(e), 1);
  Call(e, "set", {Num(1)});
  EXPECT_EQ(e->mnOn, 0u) << "a number is refused";
  EXPECT_EQ(Strips(e).size(), 1u) << "the frame alone";
  Call(e, "set", {Bool(true)});
  EXPECT_EQ(Call(e, "ison").payload, 1u);
  const std::vector<DrawnStrip> on = Strips(e);
  ASSERT_EQ(on.size(), 2u);
  // The tick is drawn over the whole frame: its far corner is at 10 + 20 = 30.
  EXPECT_FLOAT_EQ(on[1].v[3].x, 30);
  Call(e, "toggle");
  Call(e, "toggle");
  EXPECT_EQ(e->mnOn, 1u);
}

TEST_F(ValueRig, CountersPrintTheirValueThroughTheFormat) {
  Ostvale::Crc32 frame("frame");
  auto* e = new CounterElement(0, &frame, 10, 20, 100, 30, u"%.0f", 5, 5, int(Id("align_right")),
                               Ostvale::Crc32("normal"), 1, 1, 1, 1, 1);
  ASSERT_EQ(overlay->AddElement(e), 1);
  EXPECT_EQ(e->mnAlignment, 4u);
  Call(e, "setcounter", {Num(12.4f)});
  EXPECT_EQ(Shown(e), u"12");
  // 12.4 + 1 = 13.4, which prints as 13.
  Call(e, "incrcounter", {Num(1)});
  EXPECT_EQ(Shown(e), u"13");
  EXPECT_FALSE(Strips(e).empty()) << "the frame and the text are drawn";
  // Data's format reads the value once; whatever else it holds is text.
  auto* odd = new CounterElement(0, &frame, 10, 20, 100, 30, u"%s%d %.1f %f", 0, 0, int(Id("nowhere")),
                                 Ostvale::Crc32("normal"), 1, 1, 1, 1, 1);
  ASSERT_EQ(overlay->AddElement(odd), 1);
  EXPECT_EQ(odd->mnAlignment, 2u) << "left";
  Call(odd, "setcounter", {Num(2.25f)});
  EXPECT_EQ(Shown(odd), u"%s%d 2.2 %f");
  // An empty format is said as the counter is made, and drawing it says
  // nothing more: it is drawn every frame.
  CounterElement* empty = nullptr;
  {
    OutputCapture said;
    empty = new CounterElement(0, &frame, 0, 0, 10, 10, u"", 0, 0, 0, Ostvale::Crc32("normal"), 1, 1, 1, 1, 1);
    EXPECT_EQ(said.Take(), "*** CounterElement::DIncrement - Error, invalid string. ***\n");
  }
  ASSERT_EQ(overlay->AddElement(empty), 1);
  {
    OutputCapture drawn;
    empty->RenderElement();
    EXPECT_EQ(drawn.Take(), "");
  }
  // The counter offers only its own set of the common methods.
  EXPECT_EQ(scriptcalls::Method(e->GetTarnikTable(), Id("setxpos")), nullptr);
  EXPECT_NE(scriptcalls::Method(e->GetTarnikTable(), Id("setalpha")), nullptr);
}

TEST_F(ValueRig, TheKnobSitsAlongTheTrackByItsValue) {
  Ostvale::Crc32 track("track"), knob("knob");
  auto* e = new SliderElement(&track, 100, 50, 20, 200, 0, &knob, 0.25f, 4, 1.0f, 1);
  ASSERT_EQ(overlay->AddElement(e), 1);
  auto knobAt = [e] {
    const std::vector<DrawnStrip> s = Strips(e);
    EXPECT_EQ(s.size(), 2u);
    // The middle of the knob, from its left and right edges. The -1 lies off the track, so a
    // missing knob fails the comparisons that follow.
    return s.size() < 2 ? -1.0f : (s[1].v[0].x + s[1].v[1].x) / 2;
  };
  // 100 + 0.25 * 200 = 150. The constructor takes the height, 20, before the width, 200.
  EXPECT_FLOAT_EQ(knobAt(), 150);
  // 0.25 + 2 is held to 1, which puts the knob at the track's end, 300; the -1 below is held to 0,
  // its start.
  Call(e, "addscale", {Num(2)});
  EXPECT_FLOAT_EQ(e->mfValue, 1);
  EXPECT_FLOAT_EQ(knobAt(), 300);
  Call(e, "setscale", {Num(-1)});
  EXPECT_FLOAT_EQ(knobAt(), 100);
}

}  // namespace value_elements_test
