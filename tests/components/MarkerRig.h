// The stage for component types that draw: the component rig with the GL
// layer brought up over a GX that draws no pixels, the render manager's
// bins, and what one drawing call sent, read back from the GX call log and
// the GL layer's vertex set. Each test has a GL context of its own, as the
// mesh rig's tests do: a context kept for the program would be taken down
// under it by theirs.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/Matrix.h"
#include "entity/ArchetypeMgr.h"
#include "platform/HavokPhysics.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/RenderMgr.h"
#include "sdk/gx/GX.h"
#include "tests/components/ComponentTestRig.h"
#include "tests/fixtures/DrawnCalls.h"
#include "tests/fixtures/FixedBox.h"
#include "tests/fixtures/GLContext.h"
#include "tests/fixtures/Stage.h"

// A GL context of the test's own over a GX that draws no pixels; the GX is
// set up once for the program.
inline void MarkerRig_GLUp() { GLContext_CreateNoPixelsForTests(); }

class MarkerTest : public ComponentTypeTest {
 protected:
  explicit MarkerTest(const char* xml) : ComponentTypeTest(xml) {}
  void SetUp() override {
    ComponentTypeTest::SetUp();
    ASSERT_TRUE(Stage_Up(STAGE_RENDER, {.render = true, .gl = true}));
  }
  // The ladder takes the render manager and the context down with the rig.
  void TearDown() override {
    GX_SetCallLog(FALSE);
    ComponentTypeTest::TearDown();
  }

  // What the drawing sent: each primitive with its vertices in order.
  static Drawn Draw(const std::function<void()>& draw) { return DrawnCalls_Capture(draw); }
  // A physics world for the types that cast rays, and fixed boxes in it on
  // the static layer.
  static void PhysicsUp() { Stage_Up(STAGE_PHYSICS, {.worldSize = 5000.0f, .gravity = 0.0f}); }
  static void PhysicsDown() { Stage_Down(STAGE_PHYSICS, STAGE_PHYSICS); }
  static void FixedBox(const V_t& centre, const V_t& half) { FixedBox_Add(centre, half); }
  // The scene camera 10 along z looking at the origin, 60 degrees each way,
  // its projection taking w from the depth.
  static void CameraAt10() {
    Mtx_Identity(&Elmvar_CamToWorldMtx);
    Elmvar_CamToWorldMtx.m[14] = 10.0f;
    Mtx_FastInverse(&Elmvar_WorldToCamMtx, &Elmvar_CamToWorldMtx);
    Elmvar_CamEye = {0, 0, 10};
    Elmvar_CamLook = {0, 0, 0};
    Elmvar_CamFovX = Elmvar_CamFovY = 60.0f;
    Mtx_Identity(&Elmvar_PerspMtx);
    Elmvar_PerspMtx.m[10] = -1.0f, Elmvar_PerspMtx.m[11] = -1.0f;  // w = -z
    Elmvar_PerspMtx.m[14] = -0.2f, Elmvar_PerspMtx.m[15] = 0.0f;
  }
  // Moves the container: its local matrix and, at once, its world matrix.
  static void Put(ComponentContainer* c, const Mtx_t& m) {
    c->local = m;
    c->Beam(&m);
  }
  // The parameter block of the archetype's component of the type, read and
  // written whole (for keys known only by their identifier).
  template <class T>
  static typename T::ParamBlock* Block(const char* archetype) {
    Archetype* a = ArchetypeMgr::Find(int(RigId(archetype)));
    if (!a) return nullptr;
    for (u32 i = 0; i < a->numComponents; ++i)
      if (a->components[i]->type == T::TYPE_ID && a->components[i]->size == sizeof(typename T::ParamBlock))
        return reinterpret_cast<typename T::ParamBlock*>(a->components[i]->params);
    return nullptr;
  }
  // The callbacks queued in the bin since the manager was made or drawn.
  static int Queued(u32 bin) { return RenderMgr_pSingleton->bins[bin] ? RenderMgr_pSingleton->bins[bin]->count : 0; }
};
