#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Matrix.h"
#include "core/NamesGiven.h"
#include "overlay/OverlayDesc.h"
#include "render/Elmvar.h"
#include "tests/fixtures/GLContext.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/overlay/MenuRig.h"

namespace overlay_cursors_test {

using namespace menu_rig;
using overlay_rig::gNotes;
using scriptcalls::Num;

class CursorRig : public MenuRig {
 protected:
  void SetUp() override {
    MenuRig::SetUp();
    Ready();
    LoadScript(
        "function off(c, gone) if gone then ovl_note(c) else ovl_note(0 - c) end end\n"
        "function glided() ovl_note(7) end\n"
        "function pos(p) return overlay:getcursorpos(p) end\n");
  }
  void Pointer(int channel, bool onScreen, float x = 0, float y = 0) {
    Input* in = Channel(channel);
    in->state = 1;
    in->flags = u16(onScreen ? in->flags | INPUT_POINTER_VALID : in->flags & ~INPUT_POINTER_VALID);
    in->pointerX = x;
    in->pointerY = y;
  }
  // The frames until a note, at most n; 0 when none came.
  int FramesUntilNote(int n) {
    gNotes.clear();
    for (int i = 1; i <= n; ++i) {
      Frames(1);
      if (!gNotes.empty()) return i;
    }
    return 0;
  }
  OverlayDesc& Desc() { return *static_cast<OverlayDesc*>(overlay->mpOverlayDesc); }
};

TEST_F(CursorRig, APointerOffTheScreenIsReportedOnTheFifthFrameAndBackAfterAsMany) {
  RunScript("overlay:setcursoroffscreencb(off)");
  // The overlay holds the callback: a script that lets go of it loses nothing.
  VM::VarType nil;
  VM::SetNil(&nil);
  VM::SetVar(Id("off"), &nil);
  VM::CollectGarbage();
  overlay->SetCursorEnable(1, 1, 0);
  Pointer(0, true);
  Frames(5);  // the count ran while nothing pointed

  Pointer(0, false);
  EXPECT_EQ(FramesUntilNote(10), 5);
  EXPECT_EQ(gNotes, std::vector<int>{1});
  EXPECT_EQ(FramesUntilNote(10), 0) << "reported once";
  Pointer(0, true);
  EXPECT_EQ(FramesUntilNote(10), 5);
  EXPECT_EQ(gNotes, std::vector<int>{-1});

  // Back after two frames off: two frames on.
  Pointer(0, false);
  Frames(2);
  Pointer(0, true);
  EXPECT_EQ(FramesUntilNote(10), 0) << "never reached five";
  EXPECT_EQ(overlay->maCursor[0].offscreenCount, 0);
}

// A pointer whose texture the resident file lacks is drawn as the default
// checkerboard: said once, as the descriptor's file wrote the name.
TEST_F(CursorRig, APointersTextureTheResidentFileLacksIsSaidOnceAsItsFileWroteIt) {
  const u32 missing = Id("crusor_1");
  NamesGiven_Keep(missing, "crusor_1", "global/scripts/effects.ddf", 13);
  Desc().cursortexture[0].texture = missing;
  Pointer(0, true, 0.5f, 0.5f);
  RunScript("overlay:setcursorenable(1, true, 'normal')");
  Frames(1);
  GLContext_CreateNoPixelsForTests();
  OutputCapture out;
  for (int i = 0; i < 3; ++i) Overlay::RenderCursorsCB(overlay);
  GLContext_DestroyForTests();
  EXPECT_EQ(out.Take(),
            "GL: the overlay descriptor's \"cursortexture\"'s texture \"crusor_1\" (\"global/scripts/effects.ddf\" "
            "line 13) is not in \"global/global.wii\"; the default checkerboard stands in its place\n");
}

TEST_F(CursorRig, CursorCallsForPlayersWithoutAChannelDoNothing) {
  for (int player : {0, 2, 5, -1}) {
    overlay->SetCursorEnable(player, 1, 1);
    EXPECT_EQ(overlay->GetCursorEnable(player), 0) << player;
    EXPECT_EQ(overlay->mnCursorStyle, 0) << player;
    float x = 5, y = 5;
    overlay->GetCursorPos(&x, &y, player);
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(y, -1.0f);
    std::string error;
    EXPECT_EQ(scriptcalls::Call(Id("pos"), {Num(float(player))}, &error).type, VM::TYPE_NIL) << player;
  }
  RunScript("overlay:movecursorpos(0.5, 0.5, 1, 5, glided) overlay:movecursorpos(0.5, 0.5, 1, 0, glided)");
  EXPECT_EQ(overlay->mnMoveActive, 0u);
  RunScript("overlay:setcursorenable()");
  EXPECT_EQ(overlay->maCursor[0].changed2D, 0);
}

TEST_F(CursorRig, GetCursorPosGivesScreenFractionsAndMinusOneForNothingBehind) {
  ControllerMgr::mpInstance->playerChannel[1] = 1;  // player 2's channel, with no remote and no player on it
  Channel(1)->state = 0;
  Pointer(0, true, 0.5f, 0.5f);
  RunScript("overlay:setcursorenable(1, true, 'normal')");
  Frames(1);
  std::string error;
  const struct {
    int player;
    float x, y;
  } cases[] = {{1, 0.75f, 0.25f}, {2, -1.0f / 640, -1.0f / 480}};
  for (const auto& c : cases) {
    const VM::VarType t = scriptcalls::Call(Id("pos"), {Num(float(c.player))}, &error);
    ASSERT_TRUE(VM::IsTable(&t)) << c.player;
    V_t p;
    float angle = 9;
    DScriptMgr::Table2PosAngle(VM::GetTable(&t), &p, &angle);
    EXPECT_FLOAT_EQ(p.x, c.x) << c.player;
    EXPECT_FLOAT_EQ(p.y, c.y) << c.player;
    EXPECT_EQ(angle, 0.0f);
  }
}

TEST_F(CursorRig, TheHiddenStyleTracksTheCursorAndSwitchingOffResetsTheStyle) {
  const VM::VarType hidden = scriptcalls::Ud(0x3474A6FF);  // the word of the hidden style
  VM::SetVar(Id("hidden"), &hidden);
  RunScript("overlay:setcursorenable(1, true, hidden)");
  EXPECT_EQ(overlay->mnCursorStyle, 1);
  EXPECT_EQ(overlay->GetCursorEnable(1), 1);
  Pointer(0, true, -1.0f, 1.0f);
  Frames(1);
  EXPECT_EQ(overlay->maCursor[0].x, 0.0f);
  EXPECT_EQ(overlay->maCursor[0].y, 0.0f);
  EXPECT_EQ(overlay->maCursor[0].changed2D, 0) << "tracking switched on";
  overlay->SetCursorEnable(1, 0, 0);
  EXPECT_EQ(overlay->mnCursorStyle, -1);
  Frames(1);
  EXPECT_EQ(overlay->mnCursorStyle, 0) << "set up again";
}

TEST_F(CursorRig, AGlideRunsOnlyWithA3DCursorMesh) {
  RunScript("overlay:movecursorpos(0.5, 0.5, 0.04, 1, glided)");
  EXPECT_EQ(overlay->mnMoveActive, 1u);
  EXPECT_EQ(FramesUntilNote(10), 0) << "no mesh: the glide never ends";
  EXPECT_EQ(overlay->mnMoveActive, 1u);
  Desc().cursor3d.mesh = Id("cursormesh");  // no entity of that name: nothing is placed
  EXPECT_EQ(FramesUntilNote(10), 3);
  EXPECT_EQ(overlay->mnMoveActive, 0u);
  EXPECT_EQ(FramesUntilNote(10), 0) << "called once";
}

// A pointer held off the screen ten minutes: the count and the alpha stay in
// their ranges, it is reported once, and back on the screen once.
TEST_F(CursorRig, APointerHeldOffTheScreenTenMinutesComesBackAsAfterFiveFrames) {
  RunScript("overlay:setcursoroffscreencb(off)");
  overlay->SetCursorEnable(1, 1, 0);
  Pointer(0, true);
  Frames(5);
  Pointer(0, false);
  gNotes.clear();
  Frames(10 * 60 * 60);
  const OverlayCursor& cursor = overlay->maCursor[0];
  EXPECT_EQ(gNotes, std::vector<int>{1});
  EXPECT_EQ(cursor.offscreenCount, 5);
  EXPECT_EQ(cursor.alpha, 0.0f);
  Pointer(0, true);
  EXPECT_EQ(FramesUntilNote(10), 5);
  EXPECT_EQ(gNotes, std::vector<int>{-1});
  Frames(60);
  EXPECT_EQ(cursor.alpha, 1.0f);
}

// A glide of no time, of a time below 0 or of none that is a number ends at
// the next update without moving the cursor, its callback heard once: the
// drawing's placement before that update (a step of 0) moves it by nothing.
TEST_F(CursorRig, AGlideOfNoTimeEndsAtTheNextUpdateWithoutMoving) {
  Desc().cursor3d.mesh = Id("cursormesh");
  for (const char* time : {"0", "-1", "0/0"}) {
    SCOPED_TRACE(time);
    RunScript(std::string("overlay:movecursorpos(0.5, 0.5, ") + time + ", 1, glided)");
    EXPECT_TRUE(std::isfinite(overlay->mfMoveVelX) && std::isfinite(overlay->mfMoveVelY))
        << overlay->mfMoveVelX << " " << overlay->mfMoveVelY;
    EXPECT_EQ(FramesUntilNote(1), 1);
    EXPECT_EQ(overlay->mnMoveActive, 0u);
  }
}

TEST(OverlayCursor3D, OnlyAnglesAboveZeroTurnThe3DCursor) {
  Mtx_Identity(&Elmvar_CamToWorldMtx);
  struct Case {
    float x, y, z;
    bool turned;
  } cases[] = {{0, 0, 0, false}, {0, -30, 0, false}, {0, 30, 0, true}, {-1, -1, 0.5f, true}};
  for (const Case& c : cases) {
    OverlayDesc d = {};
    d.cursor3d.xangle = c.x;
    d.cursor3d.yangle = c.y;
    d.cursor3d.zangle = c.z;
    Mtx_t m;
    Overlay::Cursor3DMatrix(&d, V_t{1, 2, 3}, &m);
    EXPECT_EQ(m.m[0] != 1.0f, c.turned) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(m.m[12], 1.0f);
    EXPECT_EQ(m.m[13], 2.0f);
    EXPECT_EQ(m.m[14], 3.0f);
  }
}

}  // namespace overlay_cursors_test
