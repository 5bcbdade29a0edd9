/*
 * Checks how texture elements draw in each texture mode, and how the streamed kind waits for its
 * textures and lets them go. A streamed element starts in the overlay's preload list, moves to a
 * layer once its textures are in, and reports its end through an unload callback that these tests
 * count. Stream frames and overlay updates are stepped separately, which lets a test hold an
 * element between asking for a texture and having it. The last test covers the messages for
 * textures that no stream file holds.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/StreamMgr.h"
#include "overlay/ElementEffects.h"
#include "overlay/TextureElement.h"
#include "tests/overlay/ElementRig.h"

namespace texture_element_test {

using namespace element_rig;
using scriptcalls::Num;
using scriptcalls::Ud;

// The unload callback is a plain function with no context of its own, so the count is global, and
// SetUp resets it for each test.
int gUnloads = 0;
void CountUnload(OverlayElement* e) {
  ++gUnloads;
  // Passed on to the overlay's own callback, so that counting does not replace its handling of the
  // unload.
  Overlay::UnloadedStreamCB(e);
}

// (s, t) of each vertex of a strip.
std::vector<std::pair<float, float>> Coords(const DrawnStrip& s) {
  std::vector<std::pair<float, float>> out;
  for (const DrawnVertex& v : s.v) out.push_back({v.s, v.t});
  return out;
}

class TextureRig : public StreamRig {
 protected:
  void SetUp() override {
    StreamRig::SetUp();
    gUnloads = 0;
    // The files have to be in place before the streams start. Entries counts under the same number
    // 3.
    for (const char* name : {"face", "back", "tile"}) files[3][Id(name)] = BakedTexture(8);
    StartStreams();
  }
  // A streamed element of 100 x 50 at (100, 100), waiting in the preload list.
  TextureStrElement* Waiting(const char* name) {
    Ostvale::Crc32 id(name);
    OutputCapture quiet;
    // The height, 50, comes before the width, 100.
    auto* e = new TextureStrElement(&id, 100, 100, 50, 100, 0, 1.0f, 1, CountUnload, ANCHOR_NONE);
    EXPECT_EQ(overlay->AddPreloadElement(e), 1);
    return e;
  }
  // Overlay updates with no stream frames between them.
  void Updates(int n) { Frames(n); }
  int Entries() { return StreamMgr::GetNumEntries(3); }
};

TEST_F(TextureRig, EachModeDrawsItsGridAndTilesOnlyWhenStreamed) {
  // tiles and stretch draw nothing here because this element is not a streamed one; the tiles case
  // is repeated below on one that is.
  struct Case {
    const char* mode;
    std::vector<size_t> strips;  // vertices of each
  } cases[] = {
      {"mode_default", {4}},          {"quad_mirror", {6, 6}},        {"vert_mirror", {6}}, {"horz_mirror", {4, 4}},
      {"topbottom_separate", {4, 4}}, {"leftright_separate", {4, 4}}, {"tiles", {}},        {"stretch", {}},
  };
  Ostvale::Crc32 id("face");
  auto* loaded = new TextureElement(&id, 100, 100, 50, 100, 0, 1.0f, 1, ANCHOR_NONE);
  ASSERT_EQ(overlay->AddElement(loaded), 1);
  // Every strip winds as the plain quad does, so that none faces away.
  const auto winding = [](const DrawnStrip& s) {
    // The cross product of the strip's first two edges. For the plain quad, (100,100), (200,100),
    // (100,150), it is 100 * 50 - 0 * 0 = 5000, so a strip wound the other way gives a negative
    // value.
    return (s.v[1].x - s.v[0].x) * (s.v[2].y - s.v[0].y) - (s.v[1].y - s.v[0].y) * (s.v[2].x - s.v[0].x) > 0;
  };
  for (const Case& c : cases) {
    Call(loaded, "settexturemode", {Ud(Id(c.mode))});
    std::vector<size_t> got;
    for (const DrawnStrip& s : Strips(loaded)) {
      got.push_back(s.v.size());
      EXPECT_TRUE(winding(s)) << c.mode;
    }
    EXPECT_EQ(got, c.strips) << c.mode;
  }
  // The halves of the left-right mode meet in the middle.
  Call(loaded, "settexturemode", {Ud(Id("leftright_separate")), Ud(Id("back"))});
  EXPECT_EQ(loaded->mnSecondTexture, Id("back"));
  const std::vector<DrawnStrip> halves = Strips(loaded);
  ASSERT_EQ(halves.size(), 2u);
  // The element is 100 wide from x = 100, so the left half ends and the right half begins at 150.
  EXPECT_EQ(halves[0].v[1].x, 150.0f);
  EXPECT_EQ(halves[1].v[0].x, 150.0f);
  EXPECT_EQ(halves[1].v[3].x, 200.0f);
  EXPECT_EQ(halves[1].v[3].y, 150.0f);
  // Without a second name the mode takes a fixed id; it does not keep "back" from the call before.
  Call(loaded, "settexturemode", {Ud(Id("leftright_separate"))});
  EXPECT_EQ(loaded->mnSecondTexture, 0x427D1D44u) << "the word topbottom_separate";

  TextureStrElement* streamed = Waiting("tile");
  Call(streamed, "settexturemode", {Ud(Id("tiles")), Num(4), Num(2)});
  EXPECT_TRUE(Strips(streamed).empty()) << "not streamed yet";
  ASSERT_TRUE(FramesUntil([&] { return streamed->IsReady(); }));
  const std::vector<DrawnStrip> tiles = Strips(streamed);
  ASSERT_EQ(tiles.size(), 1u);
  // Four tiles across and two down come from one quad whose coordinates run past 1: s from 0 to 4,
  // t from 2 to 0.
  EXPECT_EQ(Coords(tiles[0]), (std::vector<std::pair<float, float>>{{0, 2}, {4, 2}, {0, 0}, {4, 0}}));
}

TEST_F(TextureRig, ASeparateModeWaitsForBothTexturesToDrawRunEffectsOrDie) {
  TextureStrElement* e = Waiting("face");
  ASSERT_TRUE(FramesUntil([&] { return e->IsReady(); }));
  // Being ready is not enough to leave the preload list; it takes an overlay update to file the
  // element in its layer.
  Updates(1);
  ASSERT_EQ(overlay->maLayerCount[0], 1) << "filed once ready";
  e->AddEffect(new TimerEffect(e->mfWidth, e->mfHeight, &e->mfAlpha, 1.0f, 1.0f, 1));
  // Asking for a second texture makes an element that was ready, and already in a layer, unready
  // again.
  Call(e, "settexturemode", {Ud(Id("leftright_separate")), Ud(Id("back"))});
  EXPECT_FALSE(e->IsReady());
  const float alpha = e->mfAlpha;
  // No stream frame runs in these updates, so "back" cannot arrive and the timer must leave the
  // alpha alone.
  Updates(5);
  EXPECT_EQ(e->mfAlpha, alpha) << "no effect ran";
  EXPECT_TRUE(Strips(e).empty());
  ASSERT_TRUE(FramesUntil([&] { return e->IsReady(); }));
  Updates(1);
  EXPECT_NE(e->mfAlpha, alpha);
  EXPECT_EQ(Strips(e).size(), 2u);

  // Ready to die while its new second texture loads: it stays until that
  // texture is in.
  e->ClearEffects();
  e->mnRemoveWhenFinished = 1;
  Call(e, "settexturemode", {Ud(Id("topbottom_separate")), Ud(Id("tile"))});
  Updates(3);
  EXPECT_EQ(overlay->maLayerCount[0], 1);
  EXPECT_EQ(gUnloads, 0);
  // These stream frames bring in "tile"; the overlay update after them then removes the element.
  Frame();
  Frame();
  Updates(1);
  EXPECT_EQ(overlay->maLayerCount[0], 0);
  EXPECT_EQ(gUnloads, 1);
}

TEST_F(TextureRig, LeavingASeparateModeLetsGoOfTheSecondTextureAtOnce) {
  TextureStrElement* e = Waiting("face");
  Call(e, "settexturemode", {Ud(Id("topbottom_separate")), Ud(Id("back"))});
  ASSERT_TRUE(FramesUntil([&] { return e->IsReady(); }));
  EXPECT_EQ(Entries(), 2);
  Call(e, "settexturemode", {Ud(Id("mode_default"))});
  // The entry is given up when the stream manager next runs, so the count is read after a frame.
  Frame();
  EXPECT_EQ(Entries(), 1);
  EXPECT_TRUE(e->IsReady());
  // A second texture swapped for another lets the first go.
  Call(e, "settexturemode", {Ud(Id("leftright_separate")), Ud(Id("back"))});
  // Swapped with no frame in between, so "back" is let go while its load may still be under way.
  // Two entries at the end mean "face" and "tile", with nothing left of "back".
  Call(e, "settexturemode", {Ud(Id("leftright_separate")), Ud(Id("tile"))});
  ASSERT_TRUE(FramesUntil([&] { return e->IsReady(); }));
  Frame();
  EXPECT_EQ(Entries(), 2);
  Updates(1);
  OutputCapture quiet;
  Overlay::Destroy();
  Frame();
  EXPECT_EQ(Entries(), 0);
  EXPECT_EQ(gUnloads, 1);
}

TEST_F(TextureRig, AnUnknownTextureIsNeverReadyAndRemoveStillRemovesIt) {
  TextureStrElement* e = Waiting("no such texture");
  // The flag alone cannot remove this element: one that is never ready is never ready to die
  // either.
  e->mnRemoveWhenFinished = 1;
  for (int i = 0; i < 5; ++i) Frame();
  Updates(3);
  EXPECT_FALSE(e->IsReady());
  EXPECT_FALSE(e->IsReadyToDie());
  EXPECT_EQ(overlay->mnPreloadCount, 1);
  EXPECT_TRUE(Strips(e).empty());
  Call(e, "remove");
  EXPECT_EQ(overlay->mnPreloadCount, 0);
  EXPECT_EQ(gUnloads, 1);
  // Once the element is gone, the preload counts as finished and no longer waits for a texture
  // that cannot come.
  EXPECT_TRUE(overlay->IsPreloadFinished());
}

// The callback runs inside the overlay's preload walk, never inside the
// stream manager's: what it lets go of goes once the walk is over.
TEST_F(TextureRig, TheTextureReadyCallbackMayRemoveTheElementOrLetGoOfATexture) {
  LoadScript(
      "function gone(e) e:remove() end\n"
      "function plain(e) e:settexturemode('mode_default') end\n");
  const VM::VarType table = Global("overlay");
  const VM::VarType* reg = scriptcalls::Method(VM::GetTable(&table), Id("registertexturestrreadycb"));
  ASSERT_NE(reg, nullptr);

  scriptcalls::CallFunction(reg, {table, Global("gone")});
  Waiting("face");
  // Both callbacks remove their element, so the list shrinks while it is being walked and neither
  // may be skipped.
  Waiting("back");  // removed in the same walk
  for (int i = 0; i < 5; ++i) Frame();
  Updates(1);
  EXPECT_EQ(overlay->mnPreloadCount, 0);
  EXPECT_EQ(overlay->maLayerCount[0], 0);
  EXPECT_EQ(gUnloads, 2);

  // Registering again replaces the first callback, so this element is kept.
  scriptcalls::CallFunction(reg, {table, Global("plain")});
  TextureStrElement* e = Waiting("face");
  // The callback puts the mode back to default when both textures are in, which lets go of "tile"
  // and leaves one entry, "face".
  Call(e, "settexturemode", {Ud(Id("leftright_separate")), Ud(Id("tile"))});
  for (int i = 0; i < 5; ++i) Frame();
  Updates(1);
  EXPECT_EQ(overlay->maLayerCount[0], 1);
  EXPECT_EQ(e->mnTextureMode, u32(TEXMODE_DEFAULT));
  Frame();
  EXPECT_EQ(Entries(), 1);
}

// Every call that names a streamed texture says one no stream file holds
// once, at the script's place (a call made again is not said again), and
// nothing of one a file holds.
TEST_F(TextureRig, AStreamedTextureNoDiscFileHoldsIsSaidOnceAtTheCall) {
  const struct {
    const char* native;
    std::string call;  // NAME stands for the texture named
  } cases[] = {
      {"overlay:addtexturestr", "overlay:addtexturestr(NAME, 0.1, 0.1, 0.1, 0.1, 0, 1, true)"},
      {"overlay:addrollerscore",
       "overlay:addrollerscore('face', NAME, 0.005, 8, 'face', 0.36, 0.86, 0.08, 0.32, 1, 1, true)"},
      {"overlay:addbar", "overlay:addbar('face', 0.1, 0.1, 0.1, 0.1, 0, NAME, 'grow_up', 0, 0, 0.1, 0.1, 1, true)"},
      {"overlay:addmusicbar",
       "overlay:addmusicbar('face', 'face', 0.1, 0.1, 0.1, 0.1, NAME, 'face', 'face', 1, 1, 1, 1, 1)"},
      {"texturestrelement:settexturemode",
       "overlay:addtexturestr('face', 0.1, 0.1, 0.1, 0.1, 0, 1, true):settexturemode('topbottom_separate', NAME)"},
      {"musicbarelement:addvalidbutton",
       "local bar = overlay:addmusicbar('face', 'face', 0.1, 0.1, 0.1, 0.1, 'face', 'face', 'face', 1, 1, 1, 1, 1) "
       "bar:addvalidbutton(1, NAME)"},
      {"overlay:loadfadingtexture", "overlay:loadfadingtexture(NAME, 'face')"},
  };
  char line[160];
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    // The names carry their script quotes, so they can be put straight into the call. 't_none' is
    // in no file, 'back' is.
    for (const char* name : {"'t_none'", "'back'"}) {
      std::string call = c.call;
      call.replace(call.find("NAME"), 4, name);
      // Each run gets its own function name, so a message can be matched to the call that caused
      // it.
      const std::string function = "said_" + std::to_string(++n);
      // The call stands on the second line, which is the line number the expected message gives.
      const std::string text = "function " + function + "()\n  " + call + "\nend\n";
      LoadScript(text.c_str());
      OutputCapture out;
      // Called twice from the same place; the second call must add no message.
      for (int i = 0; i < 2; ++i) DScriptMgr::Call(Id(function.c_str()), 0, VM::GetSafeStackIndex());
      const std::string said = out.Take();
      std::snprintf(line, sizeof line,
                    "overlaytest.ds:2: in function '%s': %s - texture 't_none' is on no disc file; it is never "
                    "drawn.\n",
                    function.c_str(), c.native);
      const size_t at = said.find(line);
      if (std::string(name) == "'back'") {
        EXPECT_EQ(said.find("is on no disc file"), std::string::npos) << said;
        continue;
      }
      ASSERT_NE(at, std::string::npos) << said;
      // Searching on from the end of the first message finds any repeat, whatever its wording
      // before this phrase.
      EXPECT_EQ(said.find("is on no disc file", at + std::strlen(line)), std::string::npos) << "said once: " << said;
    }
  }
  // The calls leave what they made in the overlay, and each ran twice, so it is emptied here.
  overlay->RemoveAllElements();
  overlay->ReleaseHolders(OVERLAY_LEFT_WAITING);
}

}  // namespace texture_element_test
