/*
 * Checks a button's hit test, its highlight and press callbacks and its script setters. The corner
 * and setter tests ask a button on the stack directly. The others file one on the overlay, place
 * channel 0's pointer, run a frame and compare the numbers the native callbacks left in gNotes. In
 * those lists 0 is an entry, 1 a leave and 100 a press, followed by any user data and player
 * number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/overlay/MenuRig.h"

namespace button_element_test {

using namespace menu_rig;
using overlay_rig::gNotes;
using scriptcalls::Bool;
using scriptcalls::Num;

// At 90 degrees the 100 x 20 box about (50, 10) covers x 40 to 60 and y -40 to 60. So (40, -40)
// and (60, 60) are its corners and count as inside, while (39, 10) lies just past an edge.
TEST(ButtonElementCorners, ATurnedRectangleCoversItsTurnedAreaWithItsEdges) {
  struct Case {
    float x, y, width, height, angle;
    float px, py;
    bool inside;
  } cases[] = {
      {0, 0, 100, 20, 0, 0, 0, true},                                             // a corner
      {0, 0, 100, 20, 0, 100, 10, true},                                          // an edge
      {0, 0, 100, 20, 0, 100.5f, 10, false}, {0, 0, 100, 20, 90, 40, -40, true},  // turned about (50, 10)
      {0, 0, 100, 20, 90, 60, 60, true},     {0, 0, 100, 20, 90, 50, 10, true},
      {0, 0, 100, 20, 90, 39, 10, false},    {0, 0, 100, 20, 90, 80, 10, false},
      {0, 0, 100, 20, 90, 50, 61, false},    {0, 0, 100, 0, 0, 50, 0, true},       // no height: only the edge line
      {0, 0, 100, 0, 0, 50, 1, false},       {0, 0, -100, 20, 0, -50, 10, false},  // one size negative: nothing
      {0, 0, 100, -20, 0, 50, -10, false},
  };
  for (const Case& c : cases) {
    ButtonElement b(c.x, c.y, c.width, c.height, 0, 0, 0, 0);
    // The angle is written straight to the field, so ComputeCorners must run before IsInside for
    // the corners to take the turn.
    b.mfAngle = c.angle;
    b.ComputeCorners();
    EXPECT_EQ(b.IsInside(c.px, c.py), c.inside)
        << c.width << "x" << c.height << " at " << c.angle << ": (" << c.px << ", " << c.py << ")";
  }
}

// The callbacks are natives, so that they see how many arguments came: each
// notes its numbers, the press callback after a 100.
void NoteArgs(int nargs, int retSlot) {
  // Both callbacks share this function; only "press" is registered with userdata, so a non-null
  // pointer is what marks a press.
  if (VM::GetCurrentFunctionUserdata()) gNotes.push_back(100);
  // An argument that is no number is noted as -1, so it shows up in the comparison instead of
  // going missing.
  for (int i = 0; i < nargs; ++i) gNotes.push_back(VM::IsNumber(i) ? int(VM::GetNumber(i)) : -1);
  VM::ReturnNil(retSlot);
}

// Only the address is used, as the non-null userdata of "press"; the value is never read.
int gPressTag = 1;

class ButtonRig : public MenuRig {
 protected:
  void SetUp() override {
    MenuRig::SetUp();
    Ready();
    overlay->maCursor[0].on2D = 1;
    DScriptMgr::AddFunction("hl", -1, NoteArgs, nullptr);
    DScriptMgr::AddFunction("press", -1, NoteArgs, &gPressTag);
    // Both functions reach the button through the global "btn", so it must be set before a frame
    // can call them.
    LoadScript(
        "function gone() btn:remove() ovl_note(200) end\n"
        "function off() btn:setenabled(false) end\n");
  }
  // A 100 x 20 button at (0, 0), filed, pressed by index, also as "btn".
  ButtonElement* Make(int index, const char* pressCallback = "press") {
    // The button must be on the heap, since the overlay deletes it after it is removed.
    ButtonElement* b = new ButtonElement(0, 0, 100, 20, int(Id("hl")), int(Id(pressCallback)), index, 0);
    EXPECT_EQ(overlay->AddButton(b, 0), 1);
    VM::SetVarTable(Id("btn"), b->GetTarnikTable());
    return b;
  }
  // Channel 0's pointer at a screen point, on the screen; the pressed bits.
  void Point(float x, float y, u32 pressed = 0) {
    Input* in = Channel(0);
    in->state = 1;
    in->flags = u16(in->flags | INPUT_POINTER_VALID);
    // Turns screen units into the pointer's -1 to 1 range: x 0 gives -1 and ORTHO_W gives 1. The y
    // axis is flipped, so y 0 gives 1 and ORTHO_H gives -1.
    in->pointerX = x / (ORTHO_W / 2) - 1.0f;
    in->pointerY = 1.0f - 2.0f * y / ORTHO_H;
    in->pressed = pressed;
  }
  // Clears just the valid bit; the position and pressed bits stay as the last Point set them.
  void OffScreen() { Channel(0)->flags = u16(Channel(0)->flags & ~INPUT_POINTER_VALID); }
  // One frame; what the callbacks noted in it.
  std::vector<int> Frame() {
    // Emptied first, so that the result holds this frame's calls and none from setup or an earlier
    // frame.
    gNotes.clear();
    Frames(1);
    return gNotes;
  }
};

TEST_F(ButtonRig, EnteringHighlightsThenPressesAndLeavingUnhighlights) {
  Make(0);
  Point(500, 400);
  EXPECT_TRUE(Frame().empty());
  Point(50, 10, 0x80000);
  EXPECT_EQ(Frame(), (std::vector<int>{0, 100})) << "the entry, then the press of the same frame";
  Point(50, 10, 0x80000);
  EXPECT_EQ(Frame(), std::vector<int>{100}) << "a press on every frame it is newly pressed";
  Point(50, 10, 0x200000);
  EXPECT_TRUE(Frame().empty()) << "another button";
  OffScreen();
  EXPECT_EQ(Frame(), std::vector<int>{1}) << "the pointer left the screen";
  EXPECT_TRUE(Frame().empty());
}

TEST_F(ButtonRig, EachIndexPressesWithItsOwnButtonAndIndexFourNever) {
  const struct {
    int index;
    u32 bit;
  } cases[] = {{0, 0x80000}, {1, 0x200000}, {2, 0x100000}, {3, 0x40000}, {4, 0}};
  for (const auto& c : cases) {
    ButtonElement* b = Make(c.index);
    EXPECT_EQ(b->mnPressMask, c.bit) << c.index;
    // With every bit pressed, only the button's own mask decides. Index 4 has mask 0, so it is
    // highlighted but never pressed.
    Point(50, 10, ~0u);
    EXPECT_EQ(Frame(), c.bit ? (std::vector<int>{0, 100}) : std::vector<int>{0}) << c.index;
    // The old button goes and a frame passes with the pointer off the screen, so the next index
    // starts with a fresh entry.
    overlay->RemoveAllElements();
    OffScreen();
    Frames(1);
  }
}

TEST_F(ButtonRig, DisablingCallsNothingAndEnablingEntersAnew) {
  ButtonElement* b = Make(0);
  Point(50, 10);
  EXPECT_EQ(Frame(), std::vector<int>{0});
  Call(b, "setenabled", {Bool(false)});
  EXPECT_TRUE(Frame().empty());
  OffScreen();
  EXPECT_TRUE(Frame().empty()) << "no leave while disabled";
  Call(b, "setenabled", {Bool(true)});
  Point(50, 10);
  EXPECT_EQ(Frame(), std::vector<int>{0});

  // Disabled by its own highlight callback: the press of that frame is lost.
  overlay->RemoveAllElements();
  ButtonElement* c = new ButtonElement(0, 0, 100, 20, int(Id("off")), int(Id("press")), 0, 0);
  ASSERT_EQ(overlay->AddButton(c, 0), 1);
  VM::SetVarTable(Id("btn"), c->GetTarnikTable());
  OffScreen();
  Frames(1);
  Point(50, 10, 0x80000);
  // "off" notes nothing itself, so an empty list means that "press" was not called; it would have
  // noted 100.
  EXPECT_TRUE(Frame().empty());
  EXPECT_EQ(c->manHighlighted[0], 0);
}

TEST_F(ButtonRig, APressThatRemovesItsOwnButtonEndsItsUpdate) {
  Make(0, "gone");
  Point(50, 10, 0x80000);
  // The 200 comes after btn:remove() in the same function, so the button has to outlive its own
  // callback; it is deleted only after the pass.
  EXPECT_EQ(Frame(), (std::vector<int>{0, 200}));
  EXPECT_EQ(overlay->miButtonCount, 0) << "deleted once the pass was over";
  EXPECT_TRUE(Frame().empty());
}

TEST_F(ButtonRig, UserDataAndThePlayerNumberFollowTheFirstArgument) {
  ButtonElement* b = Make(0);
  Call(b, "setuserdata", {Num(77)});
  Point(50, 10, 0x80000);
  EXPECT_EQ(Frame(), (std::vector<int>{0, 77, 100, 77}));
  Call(b, "setplayercb", {Bool(true)});
  OffScreen();
  // The first 1 is the leave and the last is the player number for channel 0; the user data stands
  // between them.
  EXPECT_EQ(Frame(), (std::vector<int>{1, 77, 1}));
  Call(b, "setuserdata");
  Point(50, 10, 0x80000);
  EXPECT_EQ(Frame(), (std::vector<int>{0, 100})) << "no user data: no player number either";

  // A table as user data is kept alive while the button holds it.
  VM::VMObject* t = VM::NewTable(nullptr);
  Call(b, "setuserdata", {scriptcalls::Object(VM::TYPE_TABLE, t)});
  VM::CollectGarbage();
  EXPECT_NE(VM::ValueObject(&b->mUserData), nullptr);
  // Each callback is replaced on its own: the name given first takes effect, while the number in
  // second place leaves the press callback as it was.
  Call(b, "setcallbacks", {scriptcalls::Ud(Id("gone")), Num(1)});
  EXPECT_EQ(b->mnHighlightCallback, Id("gone"));
  EXPECT_EQ(b->mnPressCallback, Id("press")) << "a number leaves the callback";
}

TEST_F(ButtonRig, SettersConvertScreenFractionsAndReportWrongValues) {
  struct Case {
    bool wide;
    int anchor;
    // A fraction is scaled by 640 units, giving 64 for 0.1, except with anchor 6 on a wide screen,
    // where 854 units give 85.4.
    float moved;  // by "addxpos"(0.1)
  } cases[] = {{false, 0, 64}, {false, 6, 64}, {true, 0, 64}, {true, 6, 85.4f}};
  for (const Case& c : cases) {
    SetScreen(c.wide);
    ButtonElement b(0, 0, 100, 20, 0, 0, 0, c.anchor);
    // Read after construction and compared as a difference, so that any shift the anchor makes at
    // creation does not count.
    const float x = b.mfX;
    Call(&b, "addxpos", {Num(0.1f)});
    EXPECT_FLOAT_EQ(b.mfX - x, c.moved) << c.wide << " " << c.anchor;
    // The setter must bring the corners along, or the hit test would stay at the old place.
    EXPECT_FLOAT_EQ(b.maCorners[0].x, b.mfX);
  }
  SetScreen(false);
  ButtonElement b(0, 0, 100, 20, 0, 0, 0, 0);
  Call(&b, "setpos", {Num(0.5f), Num(0.25f)});
  EXPECT_EQ(b.mfX, 320);
  EXPECT_EQ(b.mfY, 120);
  Call(&b, "setangle", {Num(90)});
  // The box at (320, 120) turned by 90 degrees covers x 360 to 380 and y 80 to 180, so this point
  // is a corner. Unturned, the box starts at y 120 and would miss it.
  EXPECT_TRUE(b.IsInside(360, 80)) << "turned about (370, 130)";
  std::string error;
  const VM::VarType self = Self(&b);
  const struct {
    const char* method;
    VM::VarType value;
    const char* message;
  } wrong[] = {
      {"setenabled", Num(1), "*** ButtonElement::DSetEnabled - Error, value passed in is not a bool ***\n"},
      {"setxpos", Bool(true), "*** ButtonElement::DSetXPos - Error, value passed in is not a number ***\n"},
      {"addypos", Bool(true), "*** ButtonElement::DAddYPos - Error, value passed in is not a number ***\n"},
      {"setwidth", Bool(true), "*** ButtonElement::DSetWidth - Error, value passed in is not a number ***\n"},
  };
  for (const auto& w : wrong) {
    const unsigned before = VM::mnErrors;
    CallOn(self, scriptcalls::Method(b.GetTarnikTable(), Id(w.method)), {w.value});
    EXPECT_NE(VM::mnErrors, before) << w.method;
    EXPECT_EQ(std::string(VM::macError), w.message);
  }
  EXPECT_EQ(b.mfX, 320) << "a wrong value leaves the button";
  EXPECT_EQ(b.mnEnabled, 1);
}

}  // namespace button_element_test
