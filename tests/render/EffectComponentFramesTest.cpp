// Golden frames of the drawn effects: a particle fountain, heat-haze
// particles over stripes, a trail behind a container moving on a wave, and a
// starburst of lightning bolts, each queued in its render bin and drawn
// through the GL layer by the render manager, from a fixed seed. The view
// looks down -z over world units.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "components/LightningComponent.h"
#include "components/ParamParticlesComponent.h"
#include "components/TrailComponent.h"
#include "core/Geometry.h"
#include "core/Matrix.h"
#include "core/Singleton.h"
#include "core/SysRand.h"
#include "render/EffectBuffer.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/HeatHaze.h"
#include "render/RenderMgr.h"
#include "sdk/audio/FMOD.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/render/GLTestUtil.h"

namespace {

const char* kXml = R"(<archetypes name="effects">
  <archetype name="fountain"><component name="e" type="paramparticles">
    <int name="max" value="60"/><float name="birthrate" value="40"/><float name="speed" value="0"/>
    <bool name="recycle" value="true"/><bool name="billboard" value="true"/>
    <vector name="spread" value="1.2 0.6 0"/><vector name="acceleration" value="0 3 0"/>
    <float name="size_w" value="0.25"/><float name="size_h" value="0.25"/>
    <float name="growth_w" value="0.35"/><float name="growth_h" value="0.35"/>
    <color name="color1" value="255 255 160 255"/><color name="color2" value="255 200 40 220"/>
    <color name="color3" value="230 60 20 140"/><color name="color4" value="80 0 80 0"/>
    <int name="texture" value="11"/><crc32 name="blendmode" value="normal"/>
  </component></archetype>
  <archetype name="blade"><component name="t" type="trail">
    <crc32 name="startmessage" value="on"/><int name="samplerate" value="1"/><int name="samplenumber" value="24"/>
    <int name="subdivisions" value="4"/><float name="widthstart" value="0.45"/><float name="widthend" value="0.05"/>
    <color name="color" value="80 200 255 0"/><float name="startfadeout" value="0.3"/>
    <int name="texture" value="12"/>
  </component></archetype>
  <archetype name="probe"><component name="p" type="messageprobe"/></archetype>
</archetypes>)";

constexpr u32 kSpot = 11, kBand = 12;
constexpr float kDt = 1.0f / 30.0f;

// An 8 x 8 intensity texture (two 8 x 4 tiles); `at` gives a texel's value.
template <class Fn>
void MakeTexture(u32 name, u8 (&texels)[64], Fn at) {
  for (u32 y = 0; y < 8; ++y)
    for (u32 x = 0; x < 8; ++x) texels[(y / 4) * 32 + (y % 4) * 8 + x] = at(int(x) * 2 - 7, int(y) * 2 - 7);
  glBindTexture(0, name);
  glTexImage2D(0, 0, 0, 8, 8, 0, GX_TF_I8, 0, texels);
}

class EffectFrames : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kXml);
    }
    RenderMgr_New();
    // A round spot, and a band bright along the middle of t.
    alignas(32) static u8 spot[64], band[64];
    MakeTexture(kSpot, spot, [](int dx, int dy) { return u8(255 - std::min(255, (dx * dx + dy * dy) * 5)); });
    MakeTexture(kBand, band, [](int, int dy) { return u8(255 - std::min(255, dy * dy * 5)); });
    // The camera 30 units up z, looking down it; everything in front of it is seen.
    savedCam_ = Elmvar_CamToWorldMtx;
    Mtx_Identity(&Elmvar_CamToWorldMtx);
    Elmvar_CamToWorldMtx.m[14] = 30.0f;
    Frustum_Init(&Elmvar_ScreenFrustum, &Elmvar_CamToWorldMtx, 100.0f, 100.0f, 100.0f);
    SysRand_Seed(5);
    gHeatScroll = 0.0f;  // the heat haze's wave moves on with every drawing
  }
  void TearDown() override {
    Elmvar_CamToWorldMtx = savedCam_;
    RenderMgr_Delete();
    ComponentRig_Down();
    // The game state's audio defaults brought the sound manager up, and the
    // audio kit with it: both go, and the kit forgets its block, before the
    // next case wipes the heaps under them.
    Ostvale::Singleton<Ostvale::Sound::SoundMgr, 9>::DestroySingleton();
    FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0);
    GLLayer::TearDown();
  }

  static ComponentContainer* Make(const char* archetype) {
    OutputCapture quiet;
    return ComponentRig_Make(archetype, 0);
  }

  // The render manager's bins drawn over 8 by 6 world units around (cx, cy).
  static void Draw(float cx, float cy) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(cx - 4.0f, cx + 4.0f, cy - 3.0f, cy + 3.0f, -20.0f, 20.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    RenderMgr_Render();
  }

  // Pixels brighter than black; of them, those with more blue than red and
  // those with more red than blue.
  struct Census {
    u32 lit = 0, cool = 0, warm = 0;
  };
  static Census Count(const GXFrame& f) {
    Census c;
    for (size_t i = 0; i < f.rgb.size(); i += 3) {
      if (f.rgb[i] + f.rgb[i + 1] + f.rgb[i + 2] == 0) continue;
      ++c.lit;
      c.cool += f.rgb[i + 2] > f.rgb[i];
      c.warm += f.rgb[i] > f.rgb[i + 2];
    }
    return c;
  }

  Mtx_t savedCam_;
};

TEST_F(EffectFrames, ParticleFountain) {
  ComponentContainer* c = Make("fountain");
  auto* e =
      c ? static_cast<ParamParticlesComponent*>(c->GetComponentByType(int(ParamParticlesComponent::TYPE_ID))) : nullptr;
  ASSERT_NE(e, nullptr);
  e->Start();
  ComponentRig_Step(kDt, 50);
  ASSERT_EQ(e->Render(1), 1);
  Draw(0.0f, 2.0f);
  const GXFrame f = Grab();
  const Census n = Count(f);
  EXPECT_GT(n.lit, 20000u);  // sixty spots, most of them grown
  EXPECT_EQ(n.cool, 0u);     // white, yellow and red fading to dark purple
  ExpectGolden(f, 0x83fd22026ac80e08ull, "particle_fountain");
}

// Heat-haze quads over stripes: inside the quads the stripes bend, outside
// they are as drawn.
TEST_F(EffectFrames, HeatHazeParticles) {
  ParamParticlesParams p;
  std::memset(&p, 0, sizeof p);
  p.rotation[3] = 1.0f;
  p.max = 12;
  p.birthrate = 8.0f;
  p.spin = 0.8f;
  p.spread[0] = 1.0f;
  p.spread[1] = 0.4f;
  p.acceleration[1] = 1.2f;
  p.size[0] = p.size[1] = 0.5f;
  p.growth[0] = p.growth[1] = 0.4f;
  p.flags = PARTICLES_RECYCLE | PARTICLES_BILLBOARD | PARTICLES_HEAT;
  ComponentContainer* owner = Make("probe");
  ASSERT_NE(owner, nullptr);
  auto e = std::make_unique<ParamParticlesComponent>(int(RigId("haze")), owner, &p);
  e->Init();
  e->Start();
  for (int i = 0; i < 60; ++i) e->Update(kDt);
  _glEffectBuffer_Init();
  PixelOrtho();
  glDisable(GL_TEXTURE_2D);
  for (int i = 0; i < 16; ++i) {
    glColor4ub(u8(i % 2 ? 230 : 40), u8(60 + 12 * i), u8(i % 2 ? 40 : 200), 255);
    Quad(f32(40 * i), 0, f32(40 * i + 40), 480);
  }
  const GXFrame stripes = Grab(false);
  ASSERT_EQ(e->Render(1), 1);
  Draw(0.0f, 2.0f);
  const GXFrame f = Grab();
  _glEffectBuffer_Free();
  u32 bent = 0;
  for (size_t i = 0; i < f.rgb.size(); ++i) bent += f.rgb[i] != stripes.rgb[i];
  EXPECT_GT(bent, 3000u);
  EXPECT_TRUE(f.IsColour(5, 5, 40, 60, 200));  // a corner far from the quads
  ExpectGolden(f, 0x90b8ba49bf8dcbbaull, "particle_heat_haze");
}

TEST_F(EffectFrames, TrailOnAWave) {
  ComponentContainer* c = Make("blade");
  auto* t = c ? static_cast<TrailComponent*>(c->GetComponentByType(int(TrailComponent::TYPE_ID))) : nullptr;
  ASSERT_NE(t, nullptr);
  c->SendMsg(int(RigId("on")), 0);
  // Along x on a sine wave; the side axis (row 0) across the path.
  for (int i = 0; i <= 30; ++i) {
    const float x = -3.5f + 0.22f * f32(i), dy = 1.2f * std::cos(1.1f * x), len = std::sqrt(1.0f + dy * dy);
    Mtx_Identity(&c->local);
    c->local.m[0] = -dy / len;
    c->local.m[1] = 1.0f / len;
    c->local.m[4] = -1.0f / len;
    c->local.m[5] = -dy / len;
    c->local.m[12] = x;
    c->local.m[13] = 1.1f * std::sin(1.1f * x);
    ComponentRig_Step(kDt);
  }
  ASSERT_EQ(t->Count(), 24);
  ASSERT_EQ(t->Render(1), 1);
  Draw(0.0f, 0.0f);
  const GXFrame f = Grab();
  const Census n = Count(f);
  EXPECT_GT(n.lit, 5000u);
  EXPECT_EQ(n.warm, 0u);
  ExpectGolden(f, 0x29e58792a0826b46ull, "trail_wave");
}

TEST_F(EffectFrames, LightningStarburst) {
  LightningComponentParams p;
  std::memset(&p, 0, sizeof p);
  p.startMessage = RigId("start");
  p.texture = kBand;
  p.widthMin = 0.06f;
  p.widthMax = 0.14f;
  p.growSpeed = 400.0f;
  p.shrinkSpeed = 10.0f;
  p.holdTime = 10.0f;
  p.fadeTime = 1.0f;
  p.boltLength = 2.6f;
  p.segmentCount = 16;
  p.waveFrequency[0] = 1.0f;
  p.waveAmplitude[0] = 0.6f;
  p.waveFrequency[1] = 3.0f;
  p.wavePhase[1] = 0.5f;
  p.waveAmplitude[1] = 0.2f;
  p.followX = p.followY = 0.5f;
  p.limitX = p.limitY = 0.25f;
  p.color = 0x90B8FFFFu;  // red in the top byte
  p.boltCount = 5;
  p.fireRate = 60.0f;
  p.reach = 0.3f;
  p.shape = LIGHTNING_SHAPE_DISC;
  p.axis = LIGHTNING_AXIS_2;  // the ribbons' width lies in the disc
  ComponentContainer* owner = Make("probe");
  ASSERT_NE(owner, nullptr);
  auto l = std::make_unique<LightningComponent>(int(RigId("l")), owner, &p);
  l->Init();
  l->Message(int(p.startMessage.get()));
  for (int i = 0; i < 10; ++i) l->Update(kDt);
  for (int i = 0; i < l->BoltCount(); ++i) ASSERT_TRUE(l->Bolt(i)->IsFired()) << i;
  ASSERT_EQ(l->Render(1), 1);
  Draw(0.0f, 0.0f);
  const GXFrame f = Grab();
  const Census n = Count(f);
  EXPECT_GT(n.lit, 5000u);
  EXPECT_EQ(n.warm, 0u);  // the colour word's red is its top byte
  ExpectGolden(f, 0xfc12d08797cff0f9ull, "lightning_starburst");
}

}  // namespace
