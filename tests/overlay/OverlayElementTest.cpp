/*
 * Exercises overlay elements and their effects through the script methods they expose and through
 * direct calls on the objects. The tests share the rig's overlay: each adds elements to it, drives
 * them with script calls or stepped frames, then reads the element's fields back. Positions depend
 * on the screen shape and anchor in force, so the layout tests set the shape before they add an
 * element. The last test walks the script method tables themselves instead of one element.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "overlay/TextureElement.h"
#include "tests/overlay/OverlayRig.h"

namespace overlay_element_test {

using namespace overlay_rig;
using scriptcalls::Num;
using scriptcalls::Ud;

// The layout is 640 units wide on a 4:3 screen and 854 on a wide one. On the wide screen an
// unanchored 0 lands at (854 - 640) / 2 = 107 and a right-anchored 0 at 854 - 640 = 214, so a
// right-anchored 1 reaches 854. On 4:3 the anchor drops out: 0.25 gives 0.25 * 640 = 160 even with
// the zoom.
TEST_F(OverlayRig, SetXPosPlacesTheLayoutByAnchorOnAWideScreenOnly) {
  struct Case {
    bool wide;
    int anchor;
    float a1;
    float x;
  } cases[] = {
      {true, ANCHOR_NONE, 0, 107},      {true, ANCHOR_LEFT, 0, 0},       {true, ANCHOR_RIGHT, 0, 214},
      {true, ANCHOR_STRETCH, 0, 0},     {true, ANCHOR_RIGHT, 1, 854},    {true, ANCHOR_KEEP_ASPECT, 0.5f, 427},
      {true, ANCHOR_ZOOM, 0, 20.3338f}, {false, ANCHOR_NONE, 0.5f, 320}, {false, ANCHOR_RIGHT, 0, 0},
      {false, ANCHOR_ZOOM, 0.25f, 160},
  };
  for (const Case& c : cases) {
    SetScreen(c.wide);
    ProbeElement* e = Add(0, 0, 0, c.anchor);
    Call(e, "setxpos", {Num(c.a1)});
    EXPECT_NEAR(e->mfX, c.x, 1e-3f) << c.wide << " " << c.anchor << " " << c.a1;
    overlay->RemoveElement(e);
  }
  SetScreen(true);
  // Zoom scales width and height by different factors, here 0.95238 and 1.25. The width factor
  // also accounts for the zoom case above: (854 - 854 * 0.95238) / 2 is about 20.334.
  EXPECT_EQ(OverlayElement::GetHDPosW(ANCHOR_ZOOM, 100), 95.238f);
  EXPECT_EQ(OverlayElement::GetHDPosH(ANCHOR_ZOOM, 100), 125.0f);
  EXPECT_EQ(OverlayElement::GetHDPosW(ANCHOR_NONE, 854), 640.0f);
  EXPECT_EQ(OverlayElement::GetHDPosY(ANCHOR_BOTTOM, 240), 240.0f) << "4:3 and wide share the height";
  EXPECT_EQ(OverlayElement::GetHDPosW(ANCHOR_STRETCH, 854), 854.0f);

  EXPECT_EQ(OverlayElement::ModeCrc2Enum(int(Id("mode_default"))), int(TEXMODE_DEFAULT));
  EXPECT_EQ(OverlayElement::ModeCrc2Enum(int(Id("tiles"))), int(TEXMODE_TILES));
  EXPECT_EQ(OverlayElement::ModeCrc2Enum(int(Id("stretch"))), int(TEXMODE_NONE));
}

TEST_F(OverlayRig, TheConstructorConvertsAndGettersAnswerInScreenFractions) {
  SetScreen(true);
  ProbeElement* e = Add(0, 0, 240, ANCHOR_LEFT);  // 100 x 50
  EXPECT_EQ(e->mfX, 0.0f);
  // The width is stored already converted, 100 * 640 / 854 = 74.94, and the getter divides that by
  // 854 again, giving about 0.0878. The height needs no such step: 240 of 480 reads as 0.5.
  EXPECT_NEAR(e->mfWidth, 100.0f * 640 / 854, 1e-4f);
  VM::VarType got = Call(e, "getwidth");
  EXPECT_NEAR(VM::GetNumber(&got), 100.0f * 640 / 854 / 854, 1e-6f);
  got = Call(e, "getypos");
  EXPECT_EQ(VM::GetNumber(&got), 0.5f);

  // Setters given no number change nothing.
  Call(e, "setalpha", {Ud(3)});
  EXPECT_EQ(e->mfAlpha, 1.0f);
  // One bad argument cancels the whole call: the x given is a valid number, yet it is not applied.
  Call(e, "setpos", {Num(0.5f), Ud(3)});
  EXPECT_EQ(e->mfX, 0.0f);
  Call(e, "addxpos", {Num(0.1f)});
  EXPECT_NEAR(e->mfX, 64.0f, 1e-4f) << "the 4:3 layout's units";
  // Changing the mode directly leaves the 64 already added as it is; only the next step is
  // measured in the wide layout's units, 0.1 * 854 = 85.4.
  e->miAnchorMode = ANCHOR_STRETCH;
  Call(e, "addxpos", {Num(0.1f)});
  EXPECT_NEAR(e->mfX, 64.0f + 85.4f, 1e-3f);
  Call(e, "hide");
  EXPECT_FALSE(e->IsVisisble());
  got = Call(e, "getname");
  EXPECT_TRUE(VM::IsUserdata(&got));
}

TEST_F(OverlayRig, EffectsSortHighestFirstAndAFifthIsRefused) {
  ProbeElement* e = Add(0);
  e->AddEffect(new WobbleEffect(e, 2, 10));
  e->AddFadeEffect(1, int(FadeEffect::WORD_IN), 0, nullptr);
  e->AddEffect(new ElasticEffect(e, 100, 50, 100, 100, 1));
  e->AddEffect(new RotationEffect(e, 90, 1, 0, 0, 0));
  ASSERT_EQ(e->mnEffectCount, 4);
  // The slots are ordered by falling type id, not by the order of adding. The fade is the 4, in
  // slot 1, which the replacement below relies on.
  const u8 order[4] = {7, 4, 2, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e->mapEffects[i]->mnTypeId, order[i]);

  // A value other than the initial 1, so that a timer touching the alpha before being refused
  // would show.
  e->mfAlpha = 0.5f;
  Call(e, "addtimereffect", {Num(1), Num(1), Num(1)});
  EXPECT_EQ(e->mnEffectCount, 4);
  EXPECT_EQ(e->mfAlpha, 0.5f) << "a refused timer leaves the alpha";
  EXPECT_EQ(e->mnRemoveWhenFinished, 0);
  EXPECT_EQ(e->AddEffect(new WobbleEffect(e, 2, 10)), 0);

  // Kept only to compare addresses; it must not be read once the fade has been replaced. The
  // replacement succeeds with all four slots taken because it reuses the old fade's slot.
  ElementEffects* oldFade = e->mapEffects[1];
  e->AddFadeEffect(2, int(FadeEffect::WORD_OUT), 1, nullptr);  // replaces the fade in place
  EXPECT_EQ(e->mnEffectCount, 4);
  EXPECT_NE(e->mapEffects[1], oldFade);
  EXPECT_EQ(static_cast<FadeEffect*>(e->mapEffects[1])->miDirection, FadeEffect::FADE_OUT);
  EXPECT_EQ(e->mnRemoveWhenFinished, 1);

  VM::VarType got = Call(e, "geteffect", {Num(1)});
  EXPECT_TRUE(VM::IsTable(&got));
  // Script indices start at 1, so with four effects 0 and 5 are the nearest ones outside.
  for (float index : {0.0f, 5.0f}) {
    got = Call(e, "geteffect", {Num(index)});
    EXPECT_EQ(got.type, VM::TYPE_NIL) << index;
  }
  Call(e, "cleareffects");
  EXPECT_EQ(e->mnEffectCount, 0);
}

TEST_F(OverlayRig, ThePostEffectCornerAveragesTheEffectsButAnimations) {
  ProbeElement* e = Add(0, 100, 100);  // 100 x 50
  float x, y;
  e->GetPostEffectPos(3, &x, &y);
  EXPECT_EQ(x, 200.0f);
  EXPECT_EQ(y, 150.0f);
  e->AddEffect(new AnimationEffect(e, 0, 10, 0, 1, 0));
  e->GetPostEffectPos(3, &x, &y);
  EXPECT_EQ(x, 200.0f) << "an animation moves the position itself";
  e->AddFadeEffect(1, int(FadeEffect::WORD_IN), 0, nullptr);
  e->AddEffect(new ElasticEffect(e, 100, 50, 100, 100, 1));  // still a point at the centre
  e->GetPostEffectPos(0, &x, &y);
  // The fade leaves the corner at offset 0 and the elastic puts it at the centre, 50 by 25, so the
  // mean is 125 by 112.5. Counting the animation as a third effect would divide by 3 instead.
  EXPECT_EQ(x, 100.0f + (0.0f + 50.0f) / 2);
  EXPECT_EQ(y, 100.0f + (0.0f + 25.0f) / 2);
}

TEST_F(OverlayRig, APauseFreezesTheEffectsOfElementsMadeBeforeIt) {
  ProbeElement* before = Add(0);
  before->AddFadeEffect(1, int(FadeEffect::WORD_OUT), 0, nullptr);
  overlay->mnCutsceneFlags = OVERLAY_CUTSCENE_PAUSED;
  ProbeElement* during = Add(0);
  during->AddFadeEffect(1, int(FadeEffect::WORD_OUT), 0, nullptr);
  // The flag is fixed when the element is made, and it decides which fades stop during the pause.
  EXPECT_EQ(before->mnCreatedWhileRunning, 1);
  EXPECT_EQ(during->mnCreatedWhileRunning, 0);
  Frames(1, 0.5f);
  EXPECT_EQ(before->mfAlpha, 1.0f);
  EXPECT_EQ(during->mfAlpha, 0.5f);
  overlay->mnCutsceneFlags = 0;
  // Only this quarter second counts for the older element: the half second spent paused is not
  // caught up, or its alpha would be 0.25.
  Frames(1, 0.25f);
  EXPECT_EQ(before->mfAlpha, 0.75f);
}

// An element the game released past a wait it held (its script keeps the
// table): every method of every element and effect class called on it says
// its missing object, as the class's others do, and changes nothing.
TEST_F(OverlayRig, EveryMethodOfEveryElementAndEffectClassSaysItsMissingObject) {
  // Classes not listed here are skipped by the sweep without a failure, so a new element or effect
  // class has to be added by hand.
  const std::set<std::string> kClasses = {
      "overlayelement",         "barelement",           "buttonelement",   "checkboxelement",
      "circularelement",        "compcontainerelement", "counterelement",  "musicbarelement",
      "rollingscoreelement",    "textelement",          "textureelement",  "texturestrelement",
      "virtualkeyboardelement", "expandeffect",         "animationeffect", "rotationeffect"};
  Ostvale::Crc32 name("t_on_no_file");
  auto* left = new TextureStrElement(&name, 10, 10, 10, 10, 0, 1, 1, Overlay::UnloadedStreamCB, ANCHOR_NONE);
  ASSERT_EQ(overlay->AddPreloadElement(left), 1);
  // The script table has to be taken while the element still exists; after the release below, only
  // this value is used.
  const VM::VarType self = Self(left);
  overlay->ReleaseHolders(OVERLAY_LEFT_WAITING);
  ASSERT_EQ(overlay->mnPreloadCount, 0);
  std::set<std::string> seen;
  int methods = 0;
  for (const DScriptNatives* n = DScriptNatives::spFirst; n; n = n->next) {
    if (!kClasses.count(n->word)) continue;
    seen.insert(n->word);
    for (int i = 0; i < n->count; ++i) {
      const DScriptMethod& m = n->rows[i];
      SCOPED_TRACE(std::string(n->word) + ":" + m.name);
      // The class word is part of the name so that methods of the same name in two classes get
      // separate globals.
      const std::string global = std::string("sweep_") + n->word + "_" + m.name;
      DScriptMgr::AddFunction(global.c_str(), -1, m.native, nullptr);
      // A number for each argument the method counts (three where it takes
      // any number), so that only the object is missing.
      const int args = m.nargs > 0 ? m.nargs - 1 : m.nargs == 0 ? 0 : 3;
      // The method's count includes the object itself: a count of 3 means two numbers here.
      std::vector<VM::VarType> numbers(size_t(args), Num(1));
      // Cleared for each method, so that a message left by the previous one cannot satisfy the
      // check.
      VM::macError[0] = 0;
      const VM::VarType* fn = VM::GetVar(Id(global.c_str()));
      ASSERT_NE(fn, nullptr);
      std::vector<VM::VarType> all{self};
      all.insert(all.end(), numbers.begin(), numbers.end());
      // The object goes in the first stack slot with its arguments after it, and the count passed
      // to the call includes it.
      for (size_t k = 0; k < all.size(); ++k) VM::maFullStack[k] = all[k];
      {
        OutputCapture quiet;
        DScriptMgr::Call(VM::GetFunction(fn), int(all.size()), 100);
      }
      EXPECT_NE(std::strstr(VM::macError, "could not find Tarnik Object"), nullptr) << VM::macError;
      ++methods;
    }
  }
  // Catches a listed class that is not registered. A class with an empty method table would still
  // pass here, which is why the methods are counted too.
  EXPECT_EQ(seen, kClasses);
  EXPECT_GT(methods, 70);
}

}  // namespace overlay_element_test
