/*
 * Checks the overlay element that shows an entity from the world. The rig brings up the object
 * managers, makes a chain of three entities with a billboard each, and installs a hook that
 * records which billboards are switched to or from the element's camera. The tests then draw,
 * remove or orphan elements and look at the entity's rendering flag, the recorded calls and the
 * layer count. The last one goes through the script adder and reads the printed message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "overlay/CompContainerElement.h"
#include "render/GLUtil.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/overlay/ElementRig.h"

namespace comp_container_element_test {

using namespace element_rig;
using scriptcalls::Num;

struct Telling {
  Component* billboard;
  int on;
};
// Holds raw pointers to one test's billboards, so TearDown empties it before the next test makes
// its own.
std::vector<Telling> gTold;

const char* kXml = R"(<archetypes name="ovl">
  <archetype name="board"><component name="b" type="billboard"/></archetype>
</archetypes>)";

// The overlay over the objects' managers, with entities of a parent, a child
// and a grandchild, each with a billboard.
class ContainerRig : public GLOverlayRig {
 protected:
  void SetUp() override {
    GLOverlayRig::SetUp();
    checkHeap_ = false;  // the sound manager the objects' stage makes leaves the kit's lasting state
    OutputCapture quiet;
    StageSizes sizes = kStageComponents;
    sizes.scripts = {1024, 256, 1024};
    sizes.render = true;
    ASSERT_TRUE(ComponentRig_Up(STAGE_OBJECTS, sizes));
    ComponentRig_Archetypes(kXml);
    parent = ComponentRig_Make("board", 0);
    child = ComponentRig_Make("board", 0, parent);
    grandchild = ComponentRig_Make("board", 0, child);
    ASSERT_TRUE(parent && child && grandchild);
    // The hook has to be a plain function without captures, which is why the record is a global.
    CompContainerElement_SetBillboardCamera([](Component* b, int on, const Mtx_t*) { gTold.push_back({b, on}); });
  }
  void TearDown() override {
    // The stores are checked while the overlay still exists. It is then destroyed with the hook
    // still set, and the hook is taken away only afterwards.
    EXPECT_TRUE(Overlay_Check(Overlay::mpOverlay)) << "the overlay's stores";
    {
      OutputCapture quiet;
      Overlay::Destroy();
    }
    CompContainerElement_SetBillboardCamera(nullptr);
    gTold.clear();
    GLOverlayRig::TearDown();
  }
  static Component* Board(ComponentContainer* c) { return c->GetComponentByType(int(CompContainerElement::BILLBOARD)); }
  // Asks only whether such a call was ever recorded, not how often or in what order.
  static bool Told(Component* b, int on) {
    return std::any_of(gTold.begin(), gTold.end(), [&](const Telling& t) { return t.billboard == b && t.on == on; });
  }
  // The default y scale of 2 is above the limit on purpose: creation brings it down to 1, while
  // 0.3 passes unchanged.
  CompContainerElement* Show(ComponentContainer* c, float scaleX = 0.3f, float scaleY = 2.0f) {
    auto* e = new CompContainerElement(c, 10, 10, 100, 100, scaleX, scaleY, 0, 1.0f, 1);
    EXPECT_EQ(overlay->AddElement(e), 1);
    return e;
  }
  ComponentContainer *parent = nullptr, *child = nullptr, *grandchild = nullptr;
};

TEST_F(ContainerRig, ScalesAreClampedAtCreationOnlyAndTheEntityIsStretched) {
  CompContainerElement* e = Show(parent);
  EXPECT_EQ(e->miAnchorMode, ANCHOR_STRETCH);
  EXPECT_FLOAT_EQ(e->mfScaleY, 1.0f);
  VM::VarType x = Call(e, "getobjectscalex");
  EXPECT_FLOAT_EQ(VM::GetNumber(&x), 0.3f);
  // The same 2 that creation would clamp is kept when a script sets it later.
  Call(e, "setobjectscale", {Num(2), Num(0.5f)});
  x = Call(e, "getobjectscalex");
  const VM::VarType y = Call(e, "getobjectscaley");
  EXPECT_FLOAT_EQ(VM::GetNumber(&x), 2.0f);
  EXPECT_FLOAT_EQ(VM::GetNumber(&y), 0.5f);
  // The second value is no number, so the whole call is dropped and x stays 2 instead of becoming
  // 1.
  Call(e, "setobjectscale", {Num(1), scriptcalls::Ud(7)});
  EXPECT_FLOAT_EQ(e->mfScaleX, 2.0f) << "both must be numbers";
}

TEST_F(ContainerRig, DrawingHidesTheEntityFromTheWorldAndPointsDirectChildrensBillboards) {
  CompContainerElement* e = Show(parent);
  // RenderElement is called directly here, outside a frame, so the test sets up and restores the
  // ortho state around it.
  GL_PushOrtho();
  e->RenderElement();
  GL_PopOrtho();
  EXPECT_TRUE(Told(Board(parent), 1));
  EXPECT_TRUE(Told(Board(child), 1));
  EXPECT_FALSE(Told(Board(grandchild), 1)) << "a grandchild keeps the world's camera";
  EXPECT_FALSE(parent->flags & CONTAINER_RENDERING);
  Call(e, "remove");
  // Removal takes effect in a frame: only after it is the layer empty, the rendering flag set
  // again and the billboards switched back.
  Frames(1);
  EXPECT_EQ(overlay->maLayerCount[0], 0);
  EXPECT_TRUE(parent->flags & CONTAINER_RENDERING) << "back in the world";
  EXPECT_TRUE(Told(Board(parent), 0));
  EXPECT_TRUE(Told(Board(child), 0));
}

TEST_F(ContainerRig, AnElementWithoutItsEntityRemovesItself) {
  // Covers both ways to have no entity: this element never had one, and the next loses its entity
  // after it was filed.
  Show(nullptr);
  ComponentContainer* doomed = ComponentRig_Make("board", 0);
  ASSERT_NE(doomed, nullptr);
  Show(doomed);
  {
    OutputCapture quiet;
    doomed->Release();
    // The object managers are stepped after the release, before the overlay's frames look for the
    // entity again.
    ComponentRig_Step(0.02f);
  }
  Frames(2);
  EXPECT_EQ(overlay->maLayerCount[0], 0);
}

// An archetype no archetype file holds is said at the call by the name the
// script wrote, with the files read; one the files hold makes its entity.
TEST_F(ContainerRig, AnArchetypeNoFileHoldsIsSaidAtTheCall) {
  LoadScript(
      "function show(a)\n  return overlay:addcompcontainer(a, 0.1, 0.1, 0.2, 0.2, 1, 1, 0, 1, true)\nend\n"
      "function show_none()\n  show('no_such_board')\nend\nfunction show_board()\n  show('board')\nend\n");
  for (const char* function : {"show_none", "show_board"}) {
    SCOPED_TRACE(function);
    // A new capture for each function, so the text holds only what that call printed.
    OutputCapture out;
    DScriptMgr::Call(Id(function), 0, VM::GetSafeStackIndex());
    const std::string said = out.Take();
    const bool none = std::string(function) == "show_none";
    // For the unknown archetype the message must start at the first mention of the adder; for
    // "board" it must be absent. With no output at all both searches give npos and match, so the
    // next check is the one that demands a message.
    EXPECT_EQ(said.find("overlay:addcompcontainer - archetype 'no_such_board' is in no archetype file read ("),
              none ? said.find("overlay:addcompcontainer") : std::string::npos)
        << said;
    EXPECT_EQ(said.find("the element shows nothing.\n") != std::string::npos, none) << said;
  }
}

}  // namespace comp_container_element_test
