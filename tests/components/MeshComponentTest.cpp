// The mesh component: the lists it lives in, fades and their messages and
// saved state, the bins and request flags it draws through, shadow receiving
// and its light state, over squares served from stream files.
#include "components/MeshComponent.h"
#include "components/PhysicalBase.h"
#include "render/GL.h"
#include "render/LightState.h"
#include "render/Mesh3d.h"
#include "render/ShadowMapMgr.h"
#include "tests/components/MeshRig.h"

namespace mesh_component_test {

namespace {

// Follows mesh components from loading through fading to the drawn pixel. The archetypes differ in
// mesh, bin word and fade settings, and each carries a probe that counts the messages sent. Tests
// load a mesh from the streams, send it messages, advance time with Tick, and then look at its
// state, at the entries Render queued or at the finished frame. Bins keep their entries until they
// are drawn, so a test that renders several meshes must draw between them to count each one alone.
#define MESH(name, extra)                                                                                       \
  "<archetype name=\"" name "\"><component name=\"m\" type=\"mesh\"><int name=\"isactive\" value=\"1\"/>" extra \
  "</component>" PROBE "</archetype>"
#define PROBE "<component name=\"p\" type=\"messageprobe\"/>"
// Both arguments are strings pasted into the XML, which lets the archetypes below pass "nan" and
// "inf" as times. The fade in takes 1 s in every one of them.
#define FADES(alpha, time)                                                                                     \
  "<crc32 name=\"meshname\" value=\"sq\"/>"                                                                    \
  "<crc32 name=\"createmessage\" value=\"on\"/><crc32 name=\"destroymessage\" value=\"off\"/>"                 \
  "<crc32 name=\"fadestartmessage\" value=\"fade\"/><crc32 name=\"fadedonemessage\" value=\"faded\"/>"         \
  "<float name=\"fadetimer\" value=\"" time "\"/><float name=\"fadealpha\" value=\"" alpha                     \
  "\"/>"                                                                                                       \
  "<crc32 name=\"fadeinstartmessage\" value=\"fadein\"/><crc32 name=\"fadeindonemessage\" value=\"fadedin\"/>" \
  "<float name=\"fadeintimer\" value=\"1\"/>"

const char* kXml = "<archetypes name=\"meshes\">"                //
    MESH("plain", "<crc32 name=\"meshname\" value=\"sq\"/>")     //
    MESH("edge", "<crc32 name=\"meshname\" value=\"edgesq\"/>")  //
    MESH("noname", "")                                           //
    MESH("fader", FADES("0", "2"))                               //
    MESH("halffader", FADES("0.5", "2"))                         //
    MESH("instant", FADES("0", "0"))                             //
    MESH("negative", FADES("0", "-1"))                           //
    MESH("nan", FADES("0", "nan"))                               //
    MESH("endless", FADES("0", "inf"))                           //
    MESH("alpha",
         "<crc32 name=\"meshname\" value=\"sq\"/><crc32 name=\"renderbin\" value=\"alpha\"/>"
         "<float name=\"fadealpha\" value=\"0.5\"/>")  //
    MESH("finish", "<crc32 name=\"meshname\" value=\"sq\"/><crc32 name=\"renderbin\" value=\"finishing_move\"/>")
        MESH("lit", "<crc32 name=\"meshname\" value=\"litsq\"/>")      //
    MESH("glass", "<crc32 name=\"meshname\" value=\"glasssq\"/>")      //
    MESH("special", "<crc32 name=\"meshname\" value=\"specialsq\"/>")  //
    "</archetypes>";

// Identifiers of the messages named in FADES, made once so that tests send and count the same
// ones.
const int kOn = int(RigId("on")), kFade = int(RigId("fade")), kFadeIn = int(RigId("fadein"));
const u32 kFaded = RigId("faded");

using Lists = ThreeListFactoryOf<MeshComponent>;

class MeshTest : public MeshRig {
 protected:
  MeshTest() : MeshRig(kXml) {}
  void SetUp() override {
    MeshRig::SetUp();
    Add({RigId("sq"), 100, 100, 50});
    Add({RigId("edgesq"), 1300, 100, 100});
    Add({RigId("litsq"), 300, 100, 50, true});
    Add({RigId("glasssq"), 100, 100, 50, false, true});
    Add({RigId("specialsq"), 100, 100, 50, false, false, {0xFE0582A1}});
    StartStreams();
  }
  // The red level at the centre of the square at (100, 100), drawn through the bins.
  int Drawn(MeshComponent* m, int pass = 1) {
    // A nonzero pass queues the mesh, and DrawBins does the drawing. Pass 0 draws inside Render
    // itself, so the pixel projection has to be set before the call.
    if (pass)
      m->Render(pass);
    else {
      PixelOrtho();
      m->Render(0);
    }
    DrawBins();
    const GXFrame f = Grab();
    return f.At(125, 480 - 125)[0];
  }
};

TEST_F(MeshTest, ALoadedIdleMeshLeavesTheUpdateForGoodAndOneWithoutANameStaysPending) {
  MeshComponent* m = Make<MeshComponent>("plain");
  MeshComponent* none = Make<MeshComponent>("noname");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(none, nullptr);
  // List 0 holds meshes still waiting to load, and list 2 the static ones that are no longer
  // updated.
  EXPECT_EQ(Lists::ListOf(m), 0);
  while (!m->IsLoaded()) {
    Tick();
    ASSERT_EQ(Lists::ListOf(m), m->IsLoaded() ? 2 : 0);  // static from the frame it loads
  }
  m->GetContainer()->EnableMovable();
  // Being movable makes the mesh ask for updates, but the ticks below leave it in list 2: the
  // question is not put again once it has been filed there.
  EXPECT_TRUE(m->IsNeedUpdate());
  Tick(1.0f / 60, 3);
  EXPECT_EQ(Lists::ListOf(m), 2);

  EXPECT_EQ(Lists::ListOf(none), 0);
  EXPECT_EQ(none->GetMesh3dStr(), nullptr);
  EXPECT_EQ(none->Render(1), 0);
  // Render without a mesh returns 0 and takes no entry from the render manager's pool.
  EXPECT_EQ(RenderMgr_pSingleton->poolCount, 0u);
}

TEST_F(MeshTest, AFadeOutToNothingEndsInactiveAndSavesSo) {
  MeshComponent* m = Loaded<MeshComponent>("fader", 5);
  ComponentContainer* c = m->GetContainer();
  c->SendMsg(kFade, 0);
  EXPECT_EQ(m->GetFadeState(), MESH_FADE_OUT);
  // Half of the 2 s fade: the mesh is still alive and the done message has not been sent.
  Tick(1.0f);
  EXPECT_FALSE(m->IsDead());
  EXPECT_EQ(Count(c, kFaded), 0);
  // Running out to nothing, it already saves as inactive.
  std::vector<u8> saved = ComponentRig_Save(c);
  ASSERT_GE(saved.size(), 4u);
  // Byte 3 is 0 for an inactive mesh and 1 for an active one. The size check above keeps the read
  // in range.
  EXPECT_EQ(saved[3], 0);
  Tick(1.0f);
  EXPECT_TRUE(m->IsDead());
  EXPECT_EQ(m->GetFadeState(), MESH_FADE_NONE);
  EXPECT_EQ(Count(c, kFaded), 1);
  // Active again, it saves 1, and a load of that starts no fade.
  c->SendMsg(kOn, 0);
  saved = ComponentRig_Save(c);
  EXPECT_EQ(saved[3], 1);
  // Switched off first, so that being alive after the load can only come from the saved state.
  c->SendMsg(int(RigId("off")), 0);
  ComponentRig_Load(c, saved);
  EXPECT_FALSE(m->IsDead());
  EXPECT_EQ(m->GetFadeState(), MESH_FADE_NONE);
}

TEST_F(MeshTest, AFadeOutToHalfHoldsAndDrawsAtHalfAlphaInTheTranslucentBin) {
  const int opaque = Drawn(Loaded<MeshComponent>("plain"));
  ASSERT_GT(opaque, 100);
  MeshComponent* m = Loaded<MeshComponent>("halffader");
  m->GetContainer()->SendMsg(kFade, 0);
  // Two steps of 1 s use up the 2 s timer. The end alpha is 0.5 rather than 0, so the mesh holds
  // there instead of going inactive.
  Tick(1.0f, 2);
  EXPECT_EQ(m->GetFadeState(), MESH_FADE_HELD);
  EXPECT_FALSE(m->IsDead());
  EXPECT_EQ(Count(m->GetContainer(), kFaded), 1);
  m->Render(1);
  ASSERT_EQ(Bin(9)->count, 1);
  // A held mesh is queued as a callback, unlike the plain mesh entries of the bin test.
  EXPECT_EQ(Bin(9)->list[0]->kind, RENDEROBJ_CB);
  DrawBins();
  const int half = Grab().At(125, 480 - 125)[0];
  EXPECT_NEAR(half, opaque / 2, 2);
}

TEST_F(MeshTest, FadesTurnRoundFromTheirShareAndAFadeOfNoTimeEndsAtTheNextUpdate) {
  MeshComponent* m = Loaded<MeshComponent>("fader", 21);
  ComponentContainer* c = m->GetContainer();
  c->SendMsg(kFade, 0);
  Tick(1.0f);  // halfway through the fade out of 2 s
  c->SendMsg(kFadeIn, 0);
  EXPECT_EQ(m->GetFadeState(), MESH_FADE_IN);
  // Half the fade out was done, so the fade in starts with half its 1 s gone. The alpha is 0.5 on
  // both sides of the turn, and the mesh does not jump.
  EXPECT_FLOAT_EQ(m->GetFadeTimer(), 0.5f);
  EXPECT_FLOAT_EQ(m->FadeAlpha(), 0.5f);

  MeshComponent* now = Loaded<MeshComponent>("instant", 22);
  now->GetContainer()->SendMsg(kFade, 0);
  EXPECT_EQ(now->FadeAlpha(), 0.0f);  // its end value, no division by the time
  // A step of no time is enough to finish a fade of no time.
  Tick(0.0f);
  EXPECT_TRUE(now->IsDead());
  EXPECT_EQ(Count(now->GetContainer(), kFaded), 1);
}

// A fade timer of the archetype below 0 or NaN ends at the next update, its
// message sent once, as one of no time; an infinite one lasts at its start.
TEST_F(MeshTest, AFadeTimerOfNoTimeEndsAtTheNextUpdateAndAnInfiniteOneLasts) {
  // NaN fails every ordered comparison, so a test for a timer at or below 0 would not catch it;
  // that is why it has a case beside the negative one.
  const struct {
    const char* archetype;
    bool ends;
  } cases[] = {{"instant", true}, {"negative", true}, {"nan", true}, {"endless", false}};
  int id = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archetype);
    MeshComponent* m = Loaded<MeshComponent>(c.archetype, ++id);
    ComponentContainer* owner = m->GetContainer();
    owner->SendMsg(kFade, 0);
    Tick(1.0f / 60);
    // Sixty more seconds show that the message is not sent again, and that the infinite fade does
    // not end.
    Tick(1.0f, 60);
    EXPECT_EQ(m->IsDead(), c.ends);
    EXPECT_EQ(Count(owner, kFaded), c.ends ? 1 : 0);
    if (!c.ends) {
      EXPECT_EQ(m->GetFadeState(), MESH_FADE_OUT);
      // Any finite time is a share of 0 of an infinite one, so the alpha is still exactly 1.
      EXPECT_EQ(m->FadeAlpha(), 1.0f) << "at its start";
    }
  }
}

TEST_F(MeshTest, BinWordsChooseTheBinAndFlagsAndTheAlphaBinDrawsAtItsFadeAlphaAtOnce) {
  struct Case {
    const char* archetype;
    int bin;
    u32 flags;
    u8 kind;
  } cases[] = {
      {"plain", 5, MESH_RENDER_INSIDE, RENDEROBJ_MESH},
      {"edge", 5, 0, RENDEROBJ_MESH},  // across the edge of the view
      {"alpha", 9, MESH_RENDER_INSIDE, RENDEROBJ_MESH},
      {"finish", 5, u32(RENDEROBJ_FINISH_MOVE) | u32(MESH_RENDER_INSIDE), RENDEROBJ_MESH},
      {"glass", 9, MESH_RENDER_INSIDE, RENDEROBJ_MESH},
      {"special", 13, MESH_RENDER_INSIDE, RENDEROBJ_MESH},
  };
  for (const Case& k : cases) {
    MeshComponent* m = Loaded<MeshComponent>(k.archetype);
    ASSERT_NE(m, nullptr);
    // Render answers 1 for a mesh wholly inside the view and 2 for one across its edge, in step
    // with the inside flag.
    EXPECT_EQ(m->Render(1), k.flags & MESH_RENDER_INSIDE ? 1 : 2) << k.archetype;
    ASSERT_EQ(Bin(k.bin)->count, 1) << k.archetype;
    EXPECT_EQ(Bin(k.bin)->list[0]->flags, k.flags) << k.archetype;
    EXPECT_EQ(Bin(k.bin)->list[0]->kind, k.kind) << k.archetype;
    // Several cases share bins 5 and 9, so each is emptied before the next case expects a count of
    // 1.
    DrawBins();
  }
  // The special material also turns its group's depth test off.
  MeshComponent* special = Loaded<MeshComponent>("special");
  EXPECT_NE(Mesh3d_Data(special->GetMesh3dStr()->Mesh())->groups->flags.get() & MESH_GROUP_NO_DEPTH, 0);

  const int opaque = Drawn(Loaded<MeshComponent>("plain"), 0);
  // No fade has been started here: in the alpha bin, fadealpha applies from the first draw, and
  // 0.5 gives half the plain square's level.
  EXPECT_NEAR(Drawn(Loaded<MeshComponent>("alpha"), 0), opaque / 2, 2);
}

TEST_F(MeshTest, ATranslucentMeshOfTheDefaultBinReceivesNoShadowMaps) {
  ShadowMap* map = ShadowMap_New(SHADOWMAP_CASTER);
  ASSERT_NE(map, nullptr);
  // The light stands 100 in front of the point (125, 125), the centre of both squares, so their
  // place cannot explain why one receives the map and the other does not.
  const V_t eye{125, 125, 100}, target{125, 125, 0};
  ShadowMap_SetLight(map, &eye, &target, 10, 1, 0);
  MeshComponent* solid = Loaded<MeshComponent>("plain");
  MeshComponent* glass = Loaded<MeshComponent>("glass");
  solid->Render(1);
  glass->Render(1);
  const ShadowMapList* onSolid = solid->GetMesh3dStr()->Mesh()->shadows.get();
  ASSERT_NE(onSolid, nullptr);
  EXPECT_EQ(onSolid->count, 1);
  const ShadowMapList* onGlass = glass->GetMesh3dStr()->Mesh()->shadows.get();
  // No list and an empty list both mean that no map is received.
  EXPECT_TRUE(!onGlass || onGlass->count == 0);
  // Draws what the two renders queued while the shadow map still exists; it is deleted afterwards.
  RenderMgr_Render();
  ShadowMap_Delete(map);
}

TEST_F(MeshTest, AMeshWithNormalsGetsALightStateAndDrawsUnlitUnderTheGameLock) {
  // The light manager is created before the meshes load, so it is there when their light states
  // are made.
  LightMgr::Create();
  MeshComponent* lit = Loaded<MeshComponent>("lit");
  MeshComponent* flat = Loaded<MeshComponent>("plain");
  ASSERT_NE(lit->GetLightState(), nullptr);
  EXPECT_EQ(flat->GetLightState(), nullptr);
  EXPECT_TRUE(lit->IsNeedUpdate());
  EXPECT_EQ(Lists::ListOf(lit), 1);
  // Half the diagonal of a square 50 wide is 25 * 1.414, about 35.4, which the limit cuts to 10.
  EXPECT_FLOAT_EQ(lit->GetLightState()->radius, 10.0f);  // the square's 35 clamped

  // The lights go to the GL layer only outside the game lock: its ambient
  // colour shows whether they did.
  f32 grey[3] = {0.5f, 0.5f, 0.5f};
  LightMgr::SetAmbientColor(grey);
  PixelOrtho();
  GameLock(true);
  // A marker value: 1 is far from what a grey of 0.5 would give, so red shows whether Render wrote
  // the lights.
  __gl.ambientColor = GXColor{1, 2, 3, 4};
  lit->Render(0);
  EXPECT_EQ(__gl.ambientColor.r, 1);
  GameLock(false);
  lit->Render(0);
  EXPECT_NE(__gl.ambientColor.r, 1);
  // Lighting is off again after the draw, so it does not carry over to what is drawn next.
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

}  // namespace

}  // namespace mesh_component_test
