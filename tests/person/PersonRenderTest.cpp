// A body's drawing: what it queues in the render bins and when, its view
// test, the blob shadow its callback sends, the graphics state the callbacks
// leave, and hiding it with its companions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "anim/character/Character.h"
#include "anim/character/CharacterDesc.h"
#include "core/Geometry.h"
#include "entity/DescMgr.h"
#include "person/MirrorPlane.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "render/Elmvar.h"
#include "tests/components/MarkerRig.h"
#include "tests/person/DrawnBody.h"

namespace person_render_test {

inline const char* kCompanions = R"(<archetypes name="companions">
  <archetype name="fx"><component name="p" type="messageprobe"/></archetype>
</archetypes>)";

constexpr u32 kBlobTexture = 0x0B10B000;

class PersonRender : public MarkerTest {
 protected:
  PersonRender() : MarkerTest(kCompanions) {}
  void SetUp() override {
    MarkerTest::SetUp();
    // Standing 1 m above its ground at the origin.
    desc_ = DrawnBody_Desc(kBlobTexture, 2.0f, 1.0f);
    body_ = DrawnBody_Make(&desc_, {0, 1, 0}, 0.0f, 0.0f);
    // The camera at (0, 0, 10) looking down -z, 45 degrees each way.
    Mtx_t camera;
    Mtx_Identity(&camera);
    camera.m[14] = 10.0f;
    Frustum_Init(&Elmvar_ScreenFrustum, &camera, 100, 100, 100);
  }
  void TearDown() override {
    body_.reset();
    MarkerTest::TearDown();
  }
  // The body's request in a bin, or null.
  const RenderObj* Request(u32 bin) const {
    const ObjBin* b = RenderMgr_pSingleton->bins[bin];
    for (int i = 0; b && i < b->count; ++i)
      if (b->list[i]->cb.arg == body_.get()) return b->list[i];
    return nullptr;
  }
  void Put(V_t at) {
    body_->mvPos = at;
    body_->CalcPlayerMtx();
  }

  PersonSimDesc desc_;
  MirrorPlane zone_ = {{1, 0, 0}, {0, 0, 0}};
  std::unique_ptr<PersonSim> body_;
};

TEST_F(PersonRender, ABodyInViewIsQueuedWithItsFlagsAndItsMirrorImageOnlyInAMirrorZone) {
  struct Case {
    const char* what;
    bool deathScene, mirrorCharacter, inZone;
    u16 flags;
    bool mirrored;
  } cases[] = {
      {"plain", false, false, false, 1, false},
      {"drawn in the death scene", true, false, false, 5, false},
      {"a mirror character outside a zone", false, true, false, 1, false},
      {"a mirror character in a zone", false, true, true, 1, true},
      {"in a zone but not a mirror character", false, false, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderMgr_Delete();
    RenderMgr_New();
    body_->mFlags = PSF_PROXY_ACTIVE | (c.deathScene ? u64(PSF_RENDER_IN_DEATH_SCENE) : 0);
    desc_.mirrorCharacter = c.mirrorCharacter ? 1 : 0;
    body_->mpMirrorZone = c.inZone ? &zone_ : nullptr;
    body_->Render();
    const RenderObj* r = Request(8);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags, c.flags);
    const RenderObj* m = Request(3);
    EXPECT_EQ(m != nullptr, c.mirrored);
    if (m) {
      EXPECT_EQ(m->flags, c.flags);
    }
    EXPECT_FALSE(body_->TstFlag(PSF_CULLED));
  }
}

TEST_F(PersonRender, TheViewTestFollowsTheQueueingSoABodyComingIntoViewIsDrawnFromTheNextFrame) {
  // Behind the camera: queued once (it was in view), then culled.
  Put({0, 0, 50});
  body_->Render();
  EXPECT_NE(Request(8), nullptr);
  EXPECT_TRUE(body_->TstFlag(PSF_CULLED));
  RenderMgr_Render();
  body_->Render();
  EXPECT_EQ(Request(8), nullptr);

  // Back in view: not queued this frame, but the next.
  Put({0, 0, 0});
  body_->Render();
  EXPECT_EQ(Request(8), nullptr);
  EXPECT_FALSE(body_->TstFlag(PSF_CULLED));
  RenderMgr_Render();
  body_->Render();
  EXPECT_NE(Request(8), nullptr);

  // The sphere (radius proxylength / 2 + proxyradius) is raised by its radius
  // off the feet: a body whose feet are well below the view's bottom edge
  // (y = -10 here) is still seen by its head.
  Put({0, -11.5f, 0});
  body_->Render();
  EXPECT_FALSE(body_->TstFlag(PSF_CULLED));
  Put({0, -13.0f, 0});
  body_->Render();
  EXPECT_TRUE(body_->TstFlag(PSF_CULLED));
}

TEST_F(PersonRender, AHiddenBodyIsNeitherQueuedNorTestedAndABodyInACutsceneIsInView) {
  Put({0, 0, 50});
  for (bool culled : {false, true}) {
    body_->mFlags = PSF_DONT_RENDER | (culled ? u64(PSF_CULLED) : 0);
    body_->Render();
    EXPECT_EQ(body_->TstFlag(PSF_CULLED), culled);
  }
  EXPECT_EQ(Request(8), nullptr);

  body_->mFlags = PSF_CULLED | PSF_CUTSCENE;
  body_->Render();
  EXPECT_FALSE(body_->TstFlag(PSF_CULLED));
}

TEST_F(PersonRender, TheBlobShadowShrinksAndFadesWithHeightAndADeadBodyHasNone) {
  struct Case {
    const char* what;
    f32 y;  // of the body; its ground is at 0
    bool proxy;
    int state;
    f32 half, height, alpha;  // half size before the scale, quad height, alpha
    f32 maxGroundDist = 1.5f;
  } cases[] = {
      // 1 m up: 0.7 / 2, faded by 1 / 2.5.
      {"1 m above", 1.0f, true, 0, 0.35f, -1.0f, 0.6f},
      {"below its ground: full size at the feet", -0.5f, true, 0, 0.7f, 0.0f, 1.0f},
      {"off the proxy, a little lower", 1.0f, false, 0, 0.35f, -1.03f, 0.6f},
      {"past the fade", 4.0f, true, 0, 0.14f, -4.0f, 0.0f},
      {"dead", 1.0f, true, 9, 0, 0, 0},
      // A reach of 1 + maxgrounddist that is not positive fades nothing.
      {"no reach, 1 m above", 1.0f, true, 0, 0.35f, -1.0f, 1.0f, -1.0f},
      {"no reach, on the ground", 0.0f, true, 0, 0.7f, 0.0f, 1.0f, -1.0f},
      {"a negative reach", 1.0f, true, 0, 0.35f, -1.0f, 1.0f, -3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desc_.maxGroundDist = c.maxGroundDist;
    Put({0, c.y, 0});
    body_->mFlags = c.proxy ? u64(PSF_PROXY_ACTIVE) : 0;
    body_->mnState = c.state;
    const Drawn d = Draw([&] { PersonSim::RenderCB(body_.get()); });
    if (c.state == 9) {
      EXPECT_TRUE(d.strips.empty());
      continue;
    }
    ASSERT_EQ(d.strips.size(), 1u);
    const DrawnStrip& s = d.strips[0];
    EXPECT_EQ(s.primitive, u32(GX_TRIANGLESTRIP));
    ASSERT_EQ(s.v.size(), 4u);
    // Corners (-x, -z), (-x, +z), (+x, -z), (+x, +z) at the body, x scaled by 2.
    const f32 hx = 2 * c.half, hz = c.half, y = c.height + 0.02f;
    const f32 want[4][5] = {{-hx, y, -hz, 0, 0}, {-hx, y, hz, 0, 1}, {hx, y, -hz, 1, 0}, {hx, y, hz, 1, 1}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(s.v[i].x, want[i][0], 1e-4f) << i;
      EXPECT_NEAR(s.v[i].y, want[i][1], 1e-4f) << i;
      EXPECT_NEAR(s.v[i].z, want[i][2], 1e-4f) << i;
      EXPECT_EQ(s.v[i].s, want[i][3]) << i;
      EXPECT_EQ(s.v[i].t, want[i][4]) << i;
      EXPECT_NEAR(s.v[i].colour.a, c.alpha * 255.0f, 1.0f) << i;
    }
    // Drawn in the body's render matrix.
    EXPECT_NEAR(d.posMtx[7], body_->mRenderMtx.m[13], 1e-4f);
  }
}

TEST_F(PersonRender, InAUserAnimationTheShadowAndTheViewFollowThePelvis) {
  DescMgr::Create(0x10000);
  {
    OutputCapture quiet;
    CharacterDesc_Register();
    const char* xml = "<descriptors><character name=\"posed\" mesh=\"\"/></descriptors>";
    DescMgr::AddXML(xml, int(std::strlen(xml)), 0);
  }
  const auto* desc = static_cast<const CharacterDesc*>(DescMgr::FindID(int(RigId("posed")), -1));
  ASSERT_NE(desc, nullptr);
  auto posed = std::make_unique<Character>(desc, 0, nullptr, nullptr, 0);
  PersonSim& b = *body_;
  b.mpCharacter = posed.get();
  b.mpCharacter->mnLod = 0;
  b.mnPelvisBone = 0;
  b.mnState = 8;
  b.mfAnimGroundHeight = 1.0f;
  b.mPelvisMtx.m[12] = 0.2f, b.mPelvisMtx.m[13] = 0.9f, b.mPelvisMtx.m[14] = -0.1f;

  struct Case {
    f32 pelvisY;
    f32 half, height, alpha;
  } cases[] = {
      // h = 2.9 - 1.0 - 0.9 = 1: as a body standing 1 m up.
      {2.9f, 0.35f, -1.0f, 0.6f},
      // Sunk 0.4 into the ground: the size stops at 0.7 / 0.875, the quad not.
      {1.5f, 0.8f, 0.4f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pelvisY);
    b.mvPelvisPos = {0, c.pelvisY, 0};
    const Drawn d = Draw([&] { PersonSim::RenderCB(&b); });
    ASSERT_EQ(d.strips.size(), 1u);
    const DrawnVertex& first = d.strips[0].v[0];  // the (-x, -z) corner
    EXPECT_NEAR(first.x, 0.2f - 2 * c.half, 1e-4f);
    EXPECT_NEAR(first.y, c.height + 0.02f, 1e-4f);
    EXPECT_NEAR(first.z, -0.1f - c.half, 1e-4f);
    EXPECT_NEAR(first.colour.a, c.alpha * 255.0f, 1.0f);
  }

  // The origin behind the camera, the pelvis 50 ahead of it at the origin.
  Put({0, 0, 50});
  b.mPelvisMtx.m[12] = 0.0f, b.mPelvisMtx.m[13] = 0.0f, b.mPelvisMtx.m[14] = -50.0f;
  b.Render();
  EXPECT_FALSE(b.TstFlag(PSF_CULLED));
  b.mpCharacter->mnLod = 3;
  b.Render();
  EXPECT_TRUE(b.TstFlag(PSF_CULLED));

  b.mpCharacter = nullptr;
  posed.reset();
  DescMgr::Destroy();
}

TEST_F(PersonRender, TheCallbacksLeaveTheStatesTheyChangeAsTheyFoundThem) {
  body_->mpMirrorZone = &zone_;
  for (u32 on : {0u, 1u}) {
    SCOPED_TRACE(on);
    for (u32 id : {GL_BLEND, GL_TEXTURE_2D, GL_CULL_FACE, GL_LIGHTING}) on ? glEnable(id) : glDisable(id);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    PersonSim::RenderCB(body_.get());
    PersonSim::RenderMirrorCB(body_.get());
    for (u32 id : {GL_BLEND, GL_TEXTURE_2D, GL_CULL_FACE, GL_LIGHTING}) EXPECT_EQ(glIsEnabled(id), on) << id;
    f32 colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[2], 0.75f, 0.01f);
    EXPECT_EQ(colour[3], 1.0f);
  }
}

TEST_F(PersonRender, HidingTurnsOffTheRightHandWeaponTheHeadGearAndAttachedObjectsOnly) {
  PersonSim& b = *body_;
  ComponentContainer* left = ComponentRig_Make("fx", 1);
  b.mapWeapons[0] = left;
  b.mapWeapons[1] = ComponentRig_Make("fx", 2);
  b.mpHeadGear = ComponentRig_Make("fx", 3);
  b.maAttached[0].container = ComponentRig_Make("fx", 4);
  b.mnNumAttached = 1;
  ComponentContainer* shown[] = {b.mapWeapons[1], b.mpHeadGear, b.maAttached[0].container};
  for (ComponentContainer* c : shown) ASSERT_NE(c, nullptr);
  ASSERT_TRUE(left->flags & CONTAINER_RENDERING);

  b.SetDontRender(1);
  EXPECT_TRUE(b.GetDontRenderFlag());
  for (ComponentContainer* c : shown) EXPECT_FALSE(c->flags & CONTAINER_RENDERING);
  EXPECT_TRUE(left->flags & CONTAINER_RENDERING);
  b.SetDontRender(0);
  EXPECT_FALSE(b.GetDontRenderFlag());
  for (ComponentContainer* c : shown) EXPECT_TRUE(c->flags & CONTAINER_RENDERING);

  for (ComponentContainer* c : shown) c->Release();
  left->Release();
  b.mapWeapons[0] = b.mapWeapons[1] = b.mpHeadGear = b.maAttached[0].container = nullptr;
  b.mnNumAttached = 0;
}

}  // namespace person_render_test
