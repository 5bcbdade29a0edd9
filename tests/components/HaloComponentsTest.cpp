// Halos and lens flares: the halo's record in the halo manager, its fades
// and instant messages, the ground under it found only for movable halos
// whose descriptor reflects, what it saves; the flare's elements, its
// switch, its visibility against the field of view and its mirrored squares.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/HaloComponents.h"
#include "core/HashFixed.h"
#include "core/Matrix.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/DescMgr.h"
#include "platform/SystemLayer.h"
#include "render/Elmvar.h"
#include "render/HaloDesc.h"
#include "render/HaloMgr.h"
#include "tests/components/MarkerRig.h"

namespace halo_components_test {

namespace {

// The halo starts off; kOn and kOff below are its start and stop messages. The type must be the
// name of a halodesc in kDescs, since the halo's record is filed in the manager under that hash.
#define HALO(name, type)                                                                   \
  "<archetype name=\"" name                                                                \
  "\"><component name=\"h\" type=\"halo\"><bool name=\"isactive\" value=\"no\"/>"          \
  "<crc32 name=\"startmessage\" value=\"on\"/><crc32 name=\"stopmessage\" value=\"off\"/>" \
  "<crc32 name=\"type\" value=\"" type "\"/></component></archetype>"

const char* kXml = "<archetypes name=\"glare\">" HALO("lamp", "pool")
    HALO("bulb",
         "bare") R"(<archetype name="flare"><component name="f" type="lensflare"><bool name="isactive" value="yes"/>)"
                 R"(<crc32 name="texture0" value="flare0"/><crc32 name="texture1" value="flare1"/>)"
                 R"(<crc32 name="texture2" value="flare2"/><crc32 name="startmessage" value="go"/>)"
                 R"(<crc32 name="stopmessage" value="halt"/></component></archetype>)"
                 "</archetypes>";

// The two descriptors differ only in the reflection texture: pool has one and bare has none, and
// that decides GroundTest for two movable halos placed alike.
const char kDescs[] =
    "<?xml version=\"1.0\"?>\n<descriptors>\n"
    "<halodesc name=\"pool\">\n  <settings texture=\"glow\" reflectiontexture=\"wet\" radius=\"1\"/>\n</halodesc>\n"
    "<halodesc name=\"bare\">\n  <settings texture=\"glow\" radius=\"1\"/>\n</halodesc>\n"
    "</descriptors>\n";

const int kOn = int(RigId("on")), kOff = int(RigId("off"));
// At two per second a fade moves 0.2 in one such frame, the unit behind the fade values below.
constexpr float kFrame = 0.1f;

class HaloTest : public MarkerTest {
 protected:
  HaloTest() : MarkerTest(kXml) {}
  // The descriptor type is registered before AddXML, so that its parser is there for the halodesc
  // elements, and the halo manager exists before a test makes a halo whose record goes into it.
  void SetUp() override {
    MarkerTest::SetUp();
    PhysicsUp();
    DescMgr::Create(0x40000);
    DescMgr::RegisterType(int(RigId("halodesc")), "halodesc", HaloDesc_ParseXML, nullptr, HALODESC_SIZE, nullptr, 0,
                          HaloDesc_FlipEndian);
    DescMgr::AddXML(kDescs, int(sizeof kDescs - 1), 1);
    HaloMgr::Create();
    ASSERT_NE(HaloMgr::mpMgr, nullptr);
    // The XML gives no offset, so it is written into the archetypes' parameter blocks before a
    // test makes a container from them. A halo whose container is at y = 2 then stands at y = 3.
    for (const char* a : {"lamp", "bulb"}) {
      HaloParams* p = Block<HaloComponent>(a);
      ASSERT_NE(p, nullptr);
      p->pos[1] = 1.0f;  // a unit above the container
      p->quat[3] = 1.0f;
    }
  }
  void TearDown() override {
    ComponentContainerMgr::Destroy();  // the halos leave the manager first
    HaloMgr::Destroy();
    DescMgr::Destroy();
    PhysicsDown();
    MarkerTest::TearDown();
  }
  // Movable is switched on before Put places the container. The placement is a pure translation,
  // with y in element 13 of the matrix. Returns null when the rig makes no container, so callers
  // test the result first.
  HaloComponent* Make(const char* archetype, float y, bool movable) {
    ComponentContainer* c = ComponentRig_Make(archetype, ++id_);
    if (!c) return nullptr;
    if (movable) c->EnableMovable();
    Mtx_t at;
    Mtx_Identity(&at);
    at.m[13] = y;
    Put(c, at);
    return Of<HaloComponent>(c);
  }
  int id_ = 0;
  // A type without a group counts as 0, so a missing group and an empty one read alike.
  static u32 Placed(const char* type) {
    auto* g = static_cast<HaloGroup*>(HashFixed_Find(HaloMgr::mpMgr->groups, RigId(type)));
    return g ? g->count : 0;
  }
  static f32 Fade(const HaloComponent* h) { return h->Record()->fade.get(); }
};

TEST_F(HaloTest, AHaloStartedAndStoppedSoonFadesFromWhereItStoodAtTwoPerSecond) {
  HaloComponent* h = Make("bulb", 0.0f, false);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->Record(), nullptr);
  EXPECT_EQ(Placed("bare"), 1u);
  EXPECT_EQ(h->Record()->type.get(), RigId("bare"));
  EXPECT_EQ(Fade(h), 0.0f);
  h->GetContainer()->SendMsg(kOn, 0);
  ComponentRig_Step(kFrame, 2);
  EXPECT_NEAR(Fade(h), 0.4f, 1e-5f);
  h->GetContainer()->SendMsg(kOff, 0);
  EXPECT_FALSE(h->IsOn());
  ComponentRig_Step(kFrame);
  EXPECT_NEAR(Fade(h), 0.2f, 1e-5f);
  // The first of these frames uses up the last 0.2; the second would reach -0.2 if the fade were
  // not held at 0.
  ComponentRig_Step(kFrame, 2);
  EXPECT_EQ(Fade(h), 0.0f);
  h->GetContainer()->Release();
  ComponentRig_Step(kFrame);
  EXPECT_EQ(Placed("bare"), 0u) << "the record leaves the manager with its component";
}

TEST_F(HaloTest, TheInstantMessagesActOnlyWhileOn) {
  HaloComponent* h = Make("bulb", 0.0f, false);
  ASSERT_NE(h, nullptr);
  h->GetContainer()->SendMsg(int(HALO_MSG_FULL), 0);
  ComponentRig_Step(kFrame);
  EXPECT_EQ(Fade(h), 0.0f) << "off";
  h->GetContainer()->SendMsg(kOn, 0);
  ComponentRig_Step(kFrame);
  // The fade stands at 0.2 here and a plain frame would make it 0.4, so the 1.0 can only come from
  // the message.
  h->GetContainer()->SendMsg(int(HALO_MSG_FULL), 0);
  ComponentRig_Step(kFrame);
  EXPECT_EQ(Fade(h), 1.0f);
  // Dark does not switch the halo off: the fade stays at 0 through an update in which a fade-in
  // would have added 0.2, while IsOn still holds.
  h->GetContainer()->SendMsg(int(HALO_MSG_DARK), 0);
  ComponentRig_Step(kFrame);
  EXPECT_EQ(Fade(h), 0.0f);
  EXPECT_TRUE(h->IsOn());
}

TEST_F(HaloTest, OnlyAMovableHaloThatReflectsLooksForTheGround) {
  FixedBox({0, -0.5f, 0}, {50, 0.5f, 50});  // the ground, its top at 0
  HaloComponent* reflecting = Make("lamp", 2.0f, true);
  HaloComponent* plain = Make("bulb", 2.0f, true);
  // The same reflecting descriptor as the first, but not movable, so its ground height stays at 0.
  HaloComponent* fixed = Make("lamp", 2.0f, false);
  ASSERT_TRUE(reflecting && plain && fixed);
  EXPECT_TRUE(reflecting->GroundTest());
  EXPECT_FALSE(plain->GroundTest());
  ComponentRig_Step(kFrame);
  // The halo is 3 above the ground: 5 x 0.6 under it, and a little more.
  EXPECT_NEAR(reflecting->GroundHeight(), -0.02f, 1e-4f);
  EXPECT_EQ(plain->GroundHeight(), 0.0f);
  EXPECT_EQ(fixed->GroundHeight(), 0.0f);
  EXPECT_NEAR(fixed->HaloMatrix().m[13], 3.0f, 1e-5f);

  // A fixed halo's matrix follows its container only when it is beamed.
  Mtx_t moved;
  Mtx_Identity(&moved);
  moved.m[12] = 4.0f;
  // Written straight into local, without Put, so only the movable halo picks the change up at the
  // next step. Its container is now at y = 0 and the halo at 1; the ray of 5 meets the ground at
  // 0.2 of its length, which gives 5 x 0.2 + 0.02 = 1.02 below the halo.
  fixed->GetContainer()->local = moved;
  reflecting->GetContainer()->local = moved;
  ComponentRig_Step(kFrame);
  EXPECT_NEAR(reflecting->HaloMatrix().m[12], 4.0f, 1e-5f);
  EXPECT_NEAR(fixed->HaloMatrix().m[12], 0.0f, 1e-5f);
  EXPECT_NEAR(reflecting->GroundHeight(), 1.0f - 1.02f, 1e-4f);
  // Put beams the container, and the fixed halo's matrix is right at once, with no step between: x
  // = 4 from the container, y = 0 + 1 with the offset.
  Put(fixed->GetContainer(), moved);
  EXPECT_NEAR(fixed->HaloMatrix().m[12], 4.0f, 1e-5f);
  EXPECT_NEAR(fixed->HaloMatrix().m[13], 1.0f, 1e-5f);
  // Nothing under it within reach: the reflection sits at the end of the ray.
  moved.m[13] = 20.0f;
  // The halo is now at 21 and the ray ends at 16, still above the ground, so the full 5 counts,
  // with the same 0.02 added: 15.98.
  reflecting->GetContainer()->local = moved;
  ComponentRig_Step(kFrame);
  EXPECT_NEAR(reflecting->GroundHeight(), 21.0f - 5.02f, 1e-4f);
}

TEST_F(HaloTest, SavesWhetherItIsOnAndFadesBackInOnLoad) {
  HaloComponent* h = Make("bulb", 0.0f, false);
  ASSERT_NE(h, nullptr);
  const std::vector<u8> off = ComponentRig_Save(h->GetContainer());
  ASSERT_EQ(off.size(), 4u);
  EXPECT_EQ(off[3], 0);
  h->GetContainer()->SendMsg(kOn, 0);
  const std::vector<u8> on = ComponentRig_Save(h->GetContainer());
  EXPECT_EQ(on[3], 1);
  // Each load has to change the state: the halo is on when the off record arrives and off when the
  // on record follows. No frame has run yet, so the fade is still 0 and the single step below
  // brings it to 0.2.
  ComponentRig_Load(h->GetContainer(), off);
  EXPECT_FALSE(h->IsOn());
  ComponentRig_Load(h->GetContainer(), on);
  EXPECT_TRUE(h->IsOn());
  ComponentRig_Step(kFrame);
  EXPECT_NEAR(Fade(h), 0.2f, 1e-5f) << "fading in from 0";
}

// ---- Lens flare --------------------------------------------------------------------

class LensFlareTest : public MarkerTest {
 protected:
  LensFlareTest() : MarkerTest(kXml) {}
  void SetUp() override {
    MarkerTest::SetUp();
    LensFlareParams* p = Block<LensFlareComponent>("flare");
    ASSERT_NE(p, nullptr);
    // Entries 0 and 2 are written here and entry 1 keeps what the block holds; the drawing test
    // counts on three elements.
    p->present[0] = 1u;
    p->present[2] = 1u;
    p->sizeFactor = 0.01f;
    CameraAt10();
    // Textures of different widths tell the elements apart in the log.
    const char* names[3] = {"flare0", "flare1", "flare2"};
    for (int i = 0; i < 3; ++i) {
      // The hashed name serves as the GL texture name. The widths are 8, 16 and 32, and kTexels is
      // sized for the largest: 32 x 4 texels of one byte.
      glBindTexture(GL_TEXTURE_2D, RigId(names[i]));
      glTexImage2D(GL_TEXTURE_2D, 0, 0, 8 << i, 4, 0, GX_TF_I8, 0, kTexels);
    }
  }
  LensFlareComponent* Make(const V_t& at) {
    ComponentContainer* c = ComponentRig_Make("flare", 0);
    if (!c) return nullptr;
    Mtx_t m;
    Mtx_Identity(&m);
    m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
    Put(c, m);
    return Of<LensFlareComponent>(c);
  }
  // The GL layer outlives the test, and its textures with it.
  alignas(32) static inline u8 kTexels[32 * 4] = {};
};

TEST_F(LensFlareTest, ALightAtTheCentreDrawsEveryElementAndItsMirrorCentred) {
  LensFlareComponent* f = Make({0, 0, 0});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Count(), 3u);
  ComponentRig_Step(kFrame);
  ASSERT_TRUE(f->IsVisible());
  // Render only queues the flare in its bin. The drawing happens in RenderCB, which the test calls
  // itself to record the strips.
  EXPECT_EQ(f->Render(0), 1);
  EXPECT_EQ(Queued(LENSFLARE_BIN), 1);
  const Drawn drawn = Draw([&] { LensFlareComponent::RenderCB(f); });
  ASSERT_EQ(drawn.strips.size(), 6u);
  for (size_t k = 0; k < drawn.strips.size(); ++k) {
    const std::vector<DrawnVertex>& v = drawn.strips[k].v;
    ASSERT_EQ(v.size(), 4u);
    // Strips come in pairs, an element and its mirror, so k / 2 is the element's index and the
    // half sizes are 3, 4 and 5 hundredths of ORTHO_H. With the light at the centre, both strips
    // of a pair fall on the same place.
    const f32 h = ORTHO_H * 0.01f * f32(k / 2 + 3);
    EXPECT_NEAR(v[0].x, 0.5f * ORTHO_W - h, 1e-3f) << k;
    EXPECT_NEAR(v[3].y, 0.5f * ORTHO_H + h, 1e-3f) << k;
    EXPECT_EQ(v[0].colour.r, 255);
  }
  // The elements' textures in order: the second is texture1.
  std::vector<u32> widths;
  for (const GXCallLogEntry& c : drawn.calls)
    if (std::strcmp(c.name, "GXLoadTexObj") == 0) widths.push_back(c.args[1]);
  ASSERT_FALSE(widths.empty());
  EXPECT_EQ(widths.front(), 8u);
  EXPECT_NE(std::find(widths.begin(), widths.end(), 16u), widths.end());
  EXPECT_EQ(widths.back(), 32u);
  EXPECT_EQ(glIsEnabled(GL_BLEND), 0u);
}

TEST_F(LensFlareTest, BehindTheCameraOrSwitchedOffNothingIsDrawn) {
  LensFlareComponent* behind = Make({0, 0, 20});
  LensFlareComponent* f = Make({1, 0, 0});
  ASSERT_TRUE(behind && f);
  ComponentRig_Step(kFrame);
  EXPECT_FALSE(behind->IsVisible());
  EXPECT_EQ(behind->Render(1), 0);
  EXPECT_EQ(Queued(LENSFLARE_BIN), 0);

  EXPECT_TRUE(f->IsVisible());
  f->GetContainer()->SendMsg(int(RigId("halt")), 0);
  EXPECT_TRUE(f->IsActive()) << "its own stop message plays no part";
  // The switch listens to the two LENSFLARE messages and not to the block's halt and go. After the
  // start message Render succeeds without another step, on the visibility found by the earlier
  // one.
  f->GetContainer()->SendMsg(int(LENSFLARE_MSG_STOP), 0);
  EXPECT_FALSE(f->IsActive());
  EXPECT_EQ(f->Render(1), 0);
  f->GetContainer()->SendMsg(int(RigId("go")), 0);
  EXPECT_FALSE(f->IsActive());
  f->GetContainer()->SendMsg(int(LENSFLARE_MSG_START), 0);
  EXPECT_TRUE(f->IsActive());
  EXPECT_EQ(f->Render(1), 1);
}

}  // namespace

}  // namespace halo_components_test
