// Fades, iris, letterbox and the screen effects, driven through the script
// methods over real "overlay" and "effect" records.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "entity/DescMgr.h"
#include "overlay/EffectDesc.h"
#include "overlay/OverlayScreen.h"
#include "render/GLContext.h"
#include "sdk/gx/GX.h"
#include "tests/fixtures/GLContext.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/overlay/OverlayRig.h"

namespace screen_test {

using namespace overlay_rig;

const char kRecords[] =
    "<descriptors>\n"
    "  <overlay name=\"overlay\"><fading red=\"0.5\" green=\"0.25\" blue=\"0.125\"/>\n"
    "    <continueprompt color=\"255 128 0\" alpha=\"255\" staytime=\"2\" fadetime=\"1\" text=\"go\"/>\n"
    "    <subtitles align=\"left\"/></overlay>\n"
    "  <effect name=\"blur\"><type type=\"blur\"/></effect>\n"
    "  <effect name=\"gel\"><type type=\"gel\"/></effect>\n"
    "</descriptors>\n";

class ScreenRig : public OverlayRig {
 protected:
  void SetUp() override {
    OverlayRig::SetUp();
    {
      OutputCapture quiet;
      DescMgr::Create(0x20000);
      EffectDesc_Register();
      OverlayDesc_Register();
      DescMgr::AddXML(kRecords, int(sizeof kRecords - 1), 1);
      DescMgr::Fixup();
    }
    LoadScript(
        "function note1() ovl_note(1) end\n"
        "function note2() ovl_note(2) end\n");
    Frames(2);  // the records found, then the normal state
    ASSERT_EQ(overlay->miState, OVERLAY_STATE_NORMAL);
  }
  void TearDown() override {
    OverlayRig::TearDown();
    DescMgr::Destroy();
  }

  // overlay:method(args...) from a script, and the calls it queued.
  void Run(const std::string& call) {
    RunScript(call);
    DScriptMgr::ExecuteDelayedCalls();
  }
  EffectDesc* Blur() { return static_cast<EffectDesc*>(DescMgr::FindID(int(Id("blur")), int(EFFECTDESC_TYPE_ID))); }
};

// dt 1/8 keeps every sum exact.
constexpr float kStep = 0.125f;

TEST_F(ScreenRig, FadeOutHoldsItsColourThenStopsWithoutACallback) {
  Run("overlay:fadeout(1.0, 0.5)");
  EXPECT_EQ(overlay->mnFadeActive, 1u);
  Frames(9, kStep);  // alpha passes 1 in the ninth update
  EXPECT_EQ(overlay->mfFadeAlpha, 1.0f);
  Frames(2, kStep);
  EXPECT_NE(overlay->mfFadeRate, 0.0f) << "still holding";
  Frames(1, kStep);
  EXPECT_EQ(overlay->mfFadeRate, 0.0f);
  EXPECT_EQ(overlay->mnFadeActive, 0u);
  EXPECT_EQ(overlay->mfFadeAlpha, 1.0f);
  EXPECT_EQ(overlay->mfFadeRed + overlay->mfFadeGreen + overlay->mfFadeBlue, 0.0f);
  EXPECT_TRUE(gNotes.empty());
}

TEST_F(ScreenRig, FadeInStartsInTheDescriptorColourAndEndsBlackWithItsCallback) {
  overlay->mfFadeAlpha = 0.25f;
  Run("overlay:fadein(2, note1)");
  EXPECT_EQ(overlay->mfFadeAlpha, 1.0f);
  EXPECT_EQ(overlay->mfFadeRed, 0.5f);
  EXPECT_EQ(overlay->mfFadeGreen, 0.25f);
  EXPECT_EQ(overlay->mfFadeBlue, 0.125f);
  Run("overlay:fadeout(1)");  // ignored while the fade-in runs
  EXPECT_EQ(overlay->mfFadeRate, -0.5f);
  Frames(16, kStep);
  EXPECT_EQ(overlay->mfFadeAlpha, 0.0f);
  EXPECT_TRUE(gNotes.empty());
  Frames(1, kStep);
  EXPECT_EQ(overlay->mfFadeRate, 0.0f);
  EXPECT_EQ(overlay->mfFadeRed, 0.0f);
  EXPECT_EQ(gNotes, std::vector<int>({1}));
  Frames(3, kStep);
  EXPECT_EQ(gNotes.size(), 1u) << "the callback was let go";
}

TEST_F(ScreenRig, ARateWrittenDirectlyCallsNothing) {
  Run("overlay:fadeout(1, note1)");
  Frames(10, kStep);
  ASSERT_EQ(gNotes, std::vector<int>({1}));
  gNotes.clear();
  overlay->mfFadeRate = -4;  // as the mode machine does
  Frames(4, kStep);
  EXPECT_EQ(overlay->mfFadeAlpha, 0.0f);
  EXPECT_EQ(overlay->mfFadeRate, 0.0f);
  EXPECT_TRUE(gNotes.empty());
}

TEST_F(ScreenRig, EffectStrengthRampsInTheNormalStateAndTheMenuThenStays) {
  for (int state : {OVERLAY_STATE_NORMAL, OVERLAY_STATE_MENU}) {
    SCOPED_TRACE(state);
    overlay->miState = state;
    Run("overlay:setblureffect(0, 0)");
    EXPECT_EQ(float(Blur()->strength), 0.0f);
    Run("overlay:setblureffect(4, 2)");
    Frames(8, kStep);
    EXPECT_EQ(float(Blur()->strength), 2.0f);
    Frames(8, kStep);
    EXPECT_EQ(float(Blur()->strength), 4.0f);
    Frames(8, kStep);
    EXPECT_EQ(float(Blur()->strength), 4.0f);
    Run("overlay:setblureffect(0, 0)");
    EXPECT_EQ(float(Blur()->strength), 0.0f);
    EXPECT_EQ(float(Blur()->strengthdelta), 0.0f);
  }
}

TEST_F(ScreenRig, EffectColoursGoToTheirRecordAndNowhereWithoutOne) {
  Run("overlay:setgeleffectcolor(255, 0, 51, 0, 255, 102)");
  const auto* gel = static_cast<EffectDesc*>(DescMgr::FindID(int(Id("gel")), int(EFFECTDESC_TYPE_ID)));
  EXPECT_EQ(float(gel->color[0]), 1.0f);
  EXPECT_EQ(float(gel->color[2]), 0.2f);
  EXPECT_EQ(float(gel->fadecolor[1]), 1.0f);
  EXPECT_EQ(float(gel->fadecolor[2]), 0.4f);
  // No "mono" record: nothing is written anywhere.
  const EffectDesc blur = *Blur();
  Run("overlay:setmonoeffectcolor(255, 255, 255)");
  Run("overlay:setmonoeffect(3, 0)");
  EXPECT_EQ(std::memcmp(&blur, Blur(), sizeof blur), 0);
}

TEST(ScreenEffectIds, TheGraphicsLayerNumbersOfTheEffectTypes) {
  const struct {
    int type;
    u32 effect;
  } kCases[] = {
      {0, 0}, {EFFECT_MONO, 1}, {EFFECT_BLUR, 2}, {EFFECT_GEL, 5}, {EFFECT_BLOOM, 8}, {EFFECT_STROBE, 9}, {-1, 0},
      {8, 0}};
  for (const auto& c : kCases) EXPECT_EQ(Overlay_ScreenEffectId(c.type), c.effect) << c.type;
}

// The iris's pictures over a GL layer of the test's own.
class IrisRig : public ScreenRig {
 protected:
  void SetUp() override {
    ScreenRig::SetUp();
    GLContext_CreateNoPixelsForTests();
    overlay->CreateFreezeTexture();
  }
  void TearDown() override {
    GX_SetCallLog(FALSE);
    GLContext_DestroyForTests();
    RenderMgr_SkipFirstBins(0);
    gFreezeFrameBuffer.texture = 0;
    gFreezeFrameBuffer.state = 0;
    ScreenRig::TearDown();
  }
  static u32 Calls(const char* name) {
    u32 n = 0;
    for (u32 i = 0; i < GX_GetCallLogCount(); ++i) n += std::strcmp(GX_GetCallLogEntry(i)->name, name) == 0;
    return n;
  }
  static u32 Copies() { return Calls("GXCopyTex"); }
};

TEST_F(IrisRig, ACloseCopiesTheFrameOnceAndTheWorldStaysSkippedUntilItOpens) {
  Run("overlay:irisclose(1, 'mask', note1)");
  GX_SetCallLog(TRUE);
  Overlay::RenderIrisCB(overlay);
  const u32 once = Copies();
  EXPECT_GT(once, 0u);
  Overlay::RenderIrisCB(overlay);
  EXPECT_EQ(Copies(), once);
  EXPECT_EQ(gFreezeFrameBuffer.state, 1u);
  Run("overlay:irisclose(2, 'other')");  // ignored while closing
  EXPECT_EQ(overlay->mIris.texture, Id("mask"));
  EXPECT_EQ(overlay->mIris.time, 1.0f);
  Frames(60, 1.0f / 60);
  ASSERT_EQ(overlay->mIris.state, 4u);
  EXPECT_EQ(gFreezeFrameBuffer.state, 2u);
  EXPECT_TRUE(gNotes.empty()) << "the callback waits for the frame's end";
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gNotes, std::vector<int>({1}));
  // Closed: no new copy, and the bins below 13 are still skipped.
  GX_SetCallLog(TRUE);
  Overlay::RenderIrisCB(overlay);
  EXPECT_EQ(Copies(), 0u);
  static int drawn = 0;
  drawn = 0;
  RenderObj_AddCB(
      12, 0, [](void*) { ++drawn; }, nullptr, nullptr);
  RenderObj_AddCB(
      13, 0, [](void*) { ++drawn; }, nullptr, nullptr);
  RenderMgr_Render();
  EXPECT_EQ(drawn, 1);
  Run("overlay:irisopen(1, 'mask')");
  Frames(1);
  EXPECT_EQ(gFreezeFrameBuffer.state, 0u);
  drawn = 0;
  RenderObj_AddCB(
      12, 0, [](void*) { ++drawn; }, nullptr, nullptr);
  RenderMgr_Render();
  EXPECT_EQ(drawn, 1);
}

// The mask is taken as given, so a number names a texture; a fourth argument
// is said, and the iris moves all the same.
TEST_F(ScreenRig, AnIrisTakesANumberAsItsMaskAndMovesWithAnExtraArgumentSaid) {
  Run("overlay:irisclose(2.0, 0, note1)");
  EXPECT_EQ(overlay->mIris.state, 3u);
  EXPECT_EQ(overlay->mIris.texture, 0u);
  EXPECT_EQ(overlay->mIris.time, 2.0f);
  EXPECT_NE(overlay->mIris.callback, nullptr);

  struct Case {
    const char* call;
    u32 state;
    const char* said;
  };
  const Case cases[] = {
      {"overlay:irisopen(1, 'mask', note1, 9)", 1u, "Syntax Error: overlay:irisopen - There should be 2 or 3 args!\n"},
      {"overlay:irisclose(1, 'mask', note2, 9, 9)", 3u,
       "Syntax Error: overlay:irisclose - There should be 2 or 3 args!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    overlay->mIris.state = 0;
    const unsigned errors = VM::mnErrors;
    Run(c.call);
    EXPECT_EQ(VM::mnErrors, errors + 1);
    EXPECT_STREQ(VM::macError, c.said);
    EXPECT_EQ(overlay->mIris.state, c.state) << "the movement still starts";
    EXPECT_EQ(overlay->mIris.texture, Id("mask"));
  }
}

// A time of 0 gives a rate that is not finite: the fade ends at the next
// update, even one of no time, as does an iris of no time.
TEST_F(IrisRig, FadesAndIrisOfNoTimeEndAtTheNextUpdate) {
  for (float dt : {kStep, 0.0f}) {
    SCOPED_TRACE(dt);
    Run("overlay:fadeout(0, note1)");
    Frames(1, dt);
    EXPECT_EQ(overlay->mfFadeAlpha, 1.0f);
    EXPECT_EQ(overlay->mfFadeRate, 0.0f);
    EXPECT_EQ(overlay->mnFadeActive, 0u);
    Run("overlay:fadein(0, note2)");
    Frames(1, dt);
    EXPECT_EQ(overlay->mfFadeAlpha, 0.0f);
    EXPECT_EQ(overlay->mfFadeRate, 0.0f);
    Run("overlay:irisclose(0, 'mask')");
    Frames(1, dt);
    EXPECT_EQ(overlay->mIris.state, 4u);
    Run("overlay:irisopen(0, 'mask', note1)");
    Frames(1, dt);
    EXPECT_EQ(overlay->mIris.state, 0u);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(gNotes, std::vector<int>({1, 2, 1}));
    gNotes.clear();
  }
}

// The iris over any time a script gives, closing and opening: in its time,
// at the next update for a time of 0, below 0 or NaN, and for good for an
// infinite time or one so long that its speed is as good as none, as the
// screen's fade over such times.
TEST_F(IrisRig, AnIrisEndsInItsTimeAtOnceForNoTimeAndLastsForAnInfiniteOne) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  const struct {
    float time;
    int close, open;  // updates until it ends (0: it lasts)
  } cases[] = {{2.0f, 6, 8},  {0.0f, 1, 1},   {-0.3f, 1, 1}, {kNaN, 1, 1},
               {-kInf, 1, 1}, {1e-45f, 1, 1}, {kInf, 0, 0},  {1e38f, 0, 0}};
  for (const bool closing : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(closing ? "irisclose(" : "irisopen(") + std::to_string(c.time) + ")");
      overlay->mIris = {};
      if (closing) {
        overlay->IrisClose(c.time, Id("mask"), nullptr);
      } else {
        overlay->mIris.state = 4;
        overlay->mIris.t = 1;
        overlay->IrisOpen(c.time, Id("mask"), nullptr);
      }
      const u32 moving = closing ? 3u : 1u, ended = closing ? 4u : 0u;
      const int frames = closing ? c.close : c.open;
      if (frames == 0) {
        Frames(600, kStep);
        EXPECT_EQ(overlay->mIris.state, moving) << "it lasts";
        EXPECT_LT(overlay->mIris.t, 1e-30f);
        continue;
      }
      Frames(frames - 1, kStep);
      EXPECT_EQ(overlay->mIris.state, moving) << "not before its time";
      Frames(1, kStep);
      EXPECT_EQ(overlay->mIris.state, ended);
      EXPECT_EQ(overlay->mIris.t, 1.0f);
    }
  }
}

// While the game's time is frozen the overlay's step is none but the step
// its waits count goes on: each step that ends in a script's callback (the
// iris closing and opening, an element's fade, expand, move and turn, the 3D
// cursor's glide) moves on the latter and calls back in the frames it takes
// at normal speed.
TEST_F(IrisRig, EachStepThatCallsBackMovesOnTheWaitsStepWhileTheGamesTimeIsFrozen) {
  LoadScript(
      "function faded() ovl_note(3) end\n"
      "function grown() ovl_note(4) end\n"
      "function moved() ovl_note(5) end\n"
      "function turned() ovl_note(6) end\n"
      "function glided() ovl_note(7) end\n");
  ProbeElement* e = Add(0);
  const struct {
    const char* name;
    std::function<void()> start;
    int note;
  } cases[] = {
      {"an iris closing", [&] { Run("overlay:irisclose(2, 'mask', note1)"); }, 1},
      {"an iris opening", [&] { Run("overlay:irisopen(2, 'mask', note2)"); }, 2},
      {"an element's fade",
       [&] {
         e->mfAlpha = 1;
         e->AddFadeEffect(1, int(FadeEffect::WORD_OUT), 0, VM::GetFunction(VM::GetVar(Id("faded"))));
       },
       3},
      {"an element's expand",
       [&] {
         e->AddEffect(new ExpandEffect(e, 2, 2, 1, 1, int(Id("grown")), 0));
         static_cast<ExpandEffect*>(e->mapEffects[e->mnEffectCount - 1])->miState = ExpandEffect::GROWING;
       },
       4},
      {"an element's move", [&] { e->AddEffect(new AnimationEffect(e, 0, 50, 50, 1, int(Id("moved")))); }, 5},
      {"an element's turn", [&] { e->AddEffect(new RotationEffect(e, 90, 1, 0, 0, int(Id("turned")))); }, 6},
      {"the 3D cursor's glide",
       [&] {
         static_cast<OverlayDesc*>(overlay->mpOverlayDesc)->cursor3d.mesh = Id("cursormesh");
         Run("overlay:movecursorpos(0.5, 0.5, 1, 1, glided)");
       },
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int frames[2] = {};
    for (const float dt : {kStep, 0.0f}) {
      int& n = frames[dt == 0.0f];
      if (c.note == 2) {  // from closed
        overlay->mIris = {};
        overlay->mIris.state = 4;
        overlay->mIris.t = 1;
      }
      e->ClearEffects();
      gNotes.clear();
      c.start();
      OutputCapture quiet;
      while (n < 600 && gNotes.empty()) {
        overlay->Update(dt, kStep);
        DScriptMgr::ExecuteDelayedCalls();
        ++n;
      }
      EXPECT_EQ(gNotes, std::vector<int>{c.note}) << (dt == 0.0f ? "frozen" : "at speed");
    }
    EXPECT_LT(frames[0], 600);
    EXPECT_EQ(frames[1], frames[0]) << "frozen, as at normal speed";
  }
}

// Two bars, and the darkened frame under them when it is on.
TEST_F(IrisRig, TheLetterboxDrawsItsBarsAndTheDarkenedFrame) {
  const struct {
    float bar;
    u8 darken;
    u32 quads;
  } kCases[] = {{0.5f, 0, 2}, {0.5f, 1, 3}, {0, 1, 1}, {0, 0, 0}};
  for (const auto& c : kCases) {
    overlay->SetCutsceneRenderBar(c.bar);
    overlay->EnableDarkenFrame(c.darken, 0.5f);
    GX_SetCallLog(TRUE);
    Overlay::RenderCutsceneCB(overlay);
    EXPECT_EQ(Calls("GXBegin"), c.quads) << c.bar << " " << int(c.darken);
  }
}

TEST_F(ScreenRig, AFadeStartingTakesTheLetterboxDownAtTheNextRender) {
  overlay->SetCutsceneRenderBar(0.5f);
  overlay->SetCutsceneRenderFlag(OVERLAY_CUTSCENE_SKIP_PROMPT | OVERLAY_CUTSCENE_PAUSED);
  overlay->SetCutscenePaused(1);
  EXPECT_TRUE(overlay->CutsceneBarsShown());
  overlay->SetCutsceneRenderFlag(OVERLAY_CUTSCENE_CENTRE_MESSAGE);
  EXPECT_EQ(overlay->mnCutsceneFlags, OVERLAY_CUTSCENE_CENTRE_MESSAGE | OVERLAY_CUTSCENE_PAUSED)
      << "the paused bit stays";
  overlay->mfFadeRate = 1;
  Overlay::RenderCutsceneCB(overlay);
  EXPECT_EQ(overlay->mfCutsceneBarAmount, 0.0f);
  EXPECT_EQ(overlay->mnCutsceneFlags, 0);
}

TEST_F(ScreenRig, TheCutsceneFlagsTakeTheNewValueAndKeepAPausedBitThatWasSet) {
  constexpr int kSkip = OVERLAY_CUTSCENE_SKIP_PROMPT, kPaused = OVERLAY_CUTSCENE_PAUSED,
                kDarken = OVERLAY_CUTSCENE_DARKEN_LOCKED, kCentre = OVERLAY_CUTSCENE_CENTRE_MESSAGE;
  const struct {
    u8 before;
    int value;
    u8 after;
  } kCases[] = {{0, kPaused, kPaused},
                {0, kSkip | kPaused | kCentre, kSkip | kPaused | kCentre},
                {kPaused, kDarken, kPaused | kDarken},
                {kSkip | kPaused, 0, kPaused},
                {kSkip | kCentre, kDarken, kDarken}};
  for (const auto& c : kCases) {
    overlay->mnCutsceneFlags = c.before;
    overlay->SetCutsceneRenderFlag(c.value);
    EXPECT_EQ(overlay->mnCutsceneFlags, c.after) << int(c.before) << " then " << c.value;
  }
}

TEST_F(ScreenRig, DarkenFrameFollowsItsArgumentsUnlessTheCutsceneLocksIt) {
  const struct {
    const char* call;
    u8 on;
    float alpha;
  } kCases[] = {{"overlay:enabledarkenframe()", 1, 0.5f},
                {"overlay:enabledarkenframe(false)", 0, 0.5f},
                {"overlay:enabledarkenframe(true, 0.75)", 1, 0.75f}};
  for (const auto& c : kCases) {
    Run(c.call);
    EXPECT_EQ(overlay->mnDarkenFrame, c.on) << c.call;
    EXPECT_EQ(overlay->mfDarkenAlpha, c.alpha) << c.call;
  }
  overlay->mnCutsceneFlags = OVERLAY_CUTSCENE_DARKEN_LOCKED;
  Run("overlay:enabledarkenframe(false)");
  EXPECT_EQ(overlay->mnDarkenFrame, 1);
}

// The screen's fade over any time a script gives: in its time, at the next
// update for a time of 0, below 0 or NaN (its callback heard once, the fade
// over, so that the pause and a later fade may come), or for good for an
// infinite time; the hold of a fade out likewise. The rate the mode machine,
// cutscenes and special scenes write keeps the fade's direction too.
class FadeRig : public ScreenRig {
 protected:
  void SetUp() override {
    ScreenRig::SetUp();
    LoadScript(
        "function fade_out(t) overlay:fadeout(t, note1) end\n"
        "function fade_in(t) overlay:fadein(t, note2) end\n"
        "function fade_out_held(t, hold) overlay:fadeout(t, note1, hold) end\n");
  }
  static void Fade(const char* function, std::initializer_list<VM::VarType> args) {
    std::string error;
    scriptcalls::Call(Id(function), args, &error);
    EXPECT_EQ(error, "");
  }
  // Nothing fading and the screen clear.
  void Rest() {
    overlay->mfFadeRate = 0;
    overlay->mfFadeAlpha = 0;
    overlay->mnFadeActive = 0;
    overlay->mfFadeHoldTime = 0;
    gNotes.clear();
  }
  static constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  static constexpr float kInf = std::numeric_limits<float>::infinity();
};

TEST_F(FadeRig, AFadeEndsInItsTimeAtOnceForNoTimeAndLastsForAnInfiniteOne) {
  const struct {
    const char* function;
    float time;
    int frames;    // updates until it ends, the first past its end (0: it lasts)
    float end;     // the alpha it ends on
    int callback;  // the note its end calls
  } cases[] = {
      {"fade_out", 0.5f, 5, 1.0f, 1}, {"fade_out", 0.0f, 1, 1.0f, 1}, {"fade_out", -0.5f, 1, 1.0f, 1},
      {"fade_out", kNaN, 1, 1.0f, 1}, {"fade_out", kInf, 0, 0.0f, 0}, {"fade_in", 0.5f, 5, 0.0f, 2},
      {"fade_in", 0.0f, 1, 0.0f, 2},  {"fade_in", -0.5f, 1, 0.0f, 2}, {"fade_in", kNaN, 1, 0.0f, 2},
      {"fade_in", kInf, 0, 1.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + "(" + std::to_string(c.time) + ")");
    Rest();
    Fade(c.function, {scriptcalls::Num(c.time)});
    if (c.frames == 0) {
      Frames(600, kStep);
      EXPECT_EQ(overlay->mfFadeAlpha, c.end) << "it lasts";
      EXPECT_EQ(overlay->mnFadeActive, 1u);
      EXPECT_EQ(gNotes, std::vector<int>{});
      continue;
    }
    Frames(c.frames - 1, kStep);
    EXPECT_EQ(overlay->mnFadeActive, 1u) << "not before its time";
    Frames(1, kStep);
    EXPECT_EQ(overlay->mfFadeAlpha, c.end);
    EXPECT_EQ(overlay->mfFadeRate, 0.0f);
    EXPECT_EQ(overlay->mnFadeActive, 0u);
    Frames(60, kStep);
    EXPECT_EQ(gNotes, std::vector<int>{c.callback}) << "heard once";
    // Over, it lets the pause and the next fade come.
    EXPECT_EQ(overlay->mfFadeAlpha < 1.0f && overlay->mfFadeRate == 0.0f, c.end < 1.0f) << "the pause may open";
    Fade("fade_out", {scriptcalls::Num(0.25f)});
    EXPECT_EQ(overlay->mnFadeActive, 1u);
  }
}

TEST_F(FadeRig, AFadeOutsHoldEndsInItsTimeAtOnceForNoTimeAndLastsForAnInfiniteOne) {
  const struct {
    float hold;
    int frames;  // updates after black until it ends (0: it lasts)
  } cases[] = {{0.5f, 4}, {0.0f, 1}, {-1.0f, 1}, {kNaN, 1}, {kInf, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hold);
    Rest();
    Fade("fade_out_held", {scriptcalls::Num(0.125f), scriptcalls::Num(c.hold)});
    Frames(1, kStep);  // black
    if (c.frames == 0) {
      Frames(600, kStep);
      EXPECT_EQ(overlay->mnFadeActive, 1u) << "it lasts";
      EXPECT_EQ(gNotes, std::vector<int>{});
      continue;
    }
    Frames(c.frames - 1, kStep);
    EXPECT_EQ(gNotes, std::vector<int>{}) << "not before its time";
    Frames(1, kStep);
    EXPECT_EQ(overlay->mnFadeActive, 0u);
    EXPECT_EQ(gNotes, std::vector<int>{1});
  }
}

// The mode machine, a cutscene's fade and a special scene write the rate of
// a fade towards black or back: one of no time ends in its own direction.
TEST_F(FadeRig, ARateWrittenForATimeEndsInItsDirection) {
  for (const float direction : {1.0f, -1.0f}) {
    for (const float time : {0.5f, 0.0f, -0.5f, kNaN, kInf}) {
      SCOPED_TRACE(std::to_string(direction) + " over " + std::to_string(time));
      Rest();
      overlay->mfFadeAlpha = direction > 0 ? 0.0f : 1.0f;
      overlay->mfFadeRate = Overlay::FadeRate(direction, time);
      Frames(std::isinf(time) ? 600 : 4, kStep);
      const float end = direction > 0 ? 1.0f : 0.0f;
      EXPECT_EQ(overlay->mfFadeAlpha, std::isinf(time) ? 1.0f - end : end);
    }
  }
}

}  // namespace screen_test
