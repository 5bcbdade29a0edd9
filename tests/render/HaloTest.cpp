// Halos: the "halodesc" record read from XML, the groups by type, culling,
// sizes, the trail history and which passes draw.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/Crc32.h"
#include "core/Geometry.h"
#include "core/HashFixed.h"
#include "core/Matrix.h"
#include "render/Elmvar.h"
#include "render/HaloMgr.h"
#include "render/ShadowMapMgr.h"
#include "tests/render/GLTestUtil.h"

namespace {

// Checks the halo manager from descriptor text to the primitives it draws. Names are compared as
// CRC values, so a placed halo finds its record and its group by the hash of its type. The fixture
// parses two records, puts pointers to them into the manager and sets a fixed camera; tests then
// add placed halos, run Update and Render, and count the GXBegin calls of each render callback.
// Manager, camera and shadow-pass flag are global, so set-up and tear-down have to bracket each
// test.
u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

// Lamp and Glow have capitals here while the tests look up lamp and glow, so a match also needs
// hashing that ignores case. The settings inside the note carry radius 9, which must not end up in
// the record: lamp's radius is 2.
const char kHalos[] =
    "<?xml version=\"1.0\"?>\n<descriptors>\n"
    "<halodesc name=\"Lamp\">\n"
    "  <note text=\"skipped\">\n  <settings radius=\"9\"/>\n  </note>\n"
    "  <settings view_angle=\"0.5\" light_angle=\"0.25\" fade_max=\"100\" fade_min=\"10\" fade_size=\"4\""
    " z_offset=\"0.5\" radius=\"2\" texture=\"Glow\" reflectiontexture=\"pool\" trailtexture=\"streak\""
    " color=\"255 51 0\"/>\n"
    "</halodesc>\n"
    "<halodesc name=\"bare\">\n  <settings texture=\"glow\" radius=\"1\" fade_max=\"50\"/>\n</halodesc>\n"
    "</descriptors>\n";

// The record the binary descriptor file would hold for "lamp".
HaloDesc LampTwin() {
  HaloDesc d;
  // Cleared as raw memory, padding included, because the record is later compared byte by byte.
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.name = Id("lamp");
  d.texture = Id("glow");
  d.reflectionTexture = Id("pool");
  d.trailTexture = Id("streak");
  d.view_angle = 0.5f;
  d.light_angle = 0.25f;
  d.fade_max = 100.0f;
  d.fade_min = 10.0f;
  d.fade_size = 4.0f;
  d.z_offset = 0.5f;
  d.colour[0] = 1.0f;
  // The text gives channels from 0 to 255 and the record holds fractions: 51 / 255 = 0.2.
  d.colour[1] = 0.2f;
  d.colour[2] = 0.0f;
  d.radius = 2.0f;
  return d;
}

RomHalo Rom(const char* type, f32 fade, V_t at = {0, 0, 0}) {
  RomHalo r;
  r.position.set(at);
  r.fade = fade;
  // Points along plus z, towards the fixture's camera at z = 10.
  r.direction.set(V_t{0, 0, 1});
  r.type = Id(type);
  return r;
}

// Reads every "halodesc" element of a descriptor text into `out`, as the
// descriptor manager would; returns how many.
int ParseAll(const char* text, int length, HaloDesc* out, int max) {
  auto xml = std::make_unique<XML>();
  XML_Init(xml.get(), 1.0f, text, length);
  const XMLKeyword table[] = {{1, "halodesc"}, {XML_KEYWORD_END, nullptr}};
  int n = 0;
  while (n < max) {
    XML_GetRow(xml.get(), table);
    // The end mark alone does not stop the loop: a halodesc row that arrives together with it is
    // still parsed.
    if (xml->atEnd && xml->keyword != 1) break;
    if (xml->keyword != 1) continue;
    // Settings missing from the text leave their fields as they were, so the record has to start
    // at zero.
    std::memset(static_cast<void*>(&out[n]), 0, sizeof out[n]);
    if (u32(HaloDesc_ParseXML(xml.get(), &out[n])) != out[n].name.get()) ADD_FAILURE() << "identifier";
    ++n;
  }
  return n;
}

// The halo manager over the records of kHalos, handed to it as its
// descriptor collection would (the descriptor manager's singletons would
// outlive the heaps these tests reset).
class Halos : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    ASSERT_EQ(ParseAll(kHalos, int(sizeof kHalos - 1), descs_, 4), 2);
    // The camera at z = 10 looking down minus z at the origin.
    Mtx_Identity(&Elmvar_CamToWorldMtx);
    Mtx_Translate(&Elmvar_CamToWorldMtx, 0, 0, 10);
    // Derived from the finished camera matrix, so it must come after the translation.
    Mtx_FastInverse(&Elmvar_WorldToCamMtx, &Elmvar_CamToWorldMtx);
    Elmvar_CamEye = V_t{0, 0, 10};
    Frustum_Init(&Elmvar_ScreenFrustum, &Elmvar_CamToWorldMtx, 1000, 500, 500);
    HaloMgr::Create();
    ASSERT_NE(HaloMgr::mpMgr, nullptr);
    HaloMgr& m = *HaloMgr::mpMgr;
    // The pointer array comes from the game heap, which the base set-up has just initialised. The
    // records themselves stay in descs_ and must remain there while the manager points at them.
    m.descs = static_cast<HaloDesc**>(_Mem_Alloc(2 * sizeof(HaloDesc*)));
    m.descs[0] = &descs_[0];
    m.descs[1] = &descs_[1];
    m.descCount = 2;
  }
  void TearDown() override {
    HaloMgr::Destroy();
    // WhichPassesDraw leaves this flag at 1, which would silence the passes of a later test.
    SetInsideShadowMapRenderPass(0);
    GLLayer::TearDown();
  }
  static const HaloDesc* Find(const char* name) {
    for (const HaloDesc* d : {HaloMgr::mpMgr->descs[0], HaloMgr::mpMgr->descs[1]}) {
      if (d->name.get() == Id(name)) return d;
    }
    return nullptr;
  }
  static HaloGroup* Group(const char* type) {
    return static_cast<HaloGroup*>(HashFixed_Find(HaloMgr::mpMgr->groups, Id(type)));
  }
  HaloDesc descs_[4];

  // Primitives each pass begins for what is placed now.
  static void Passes(u32* halo, u32* reflect, u32* trail) {
    HaloMgr::Update(0.02f);
    HaloMgr::Render();  // the trail's shape
    void (*const callbacks[3])(void*) = {HaloMgr::RenderCB_Halo, HaloMgr::RenderCB_Reflect, HaloMgr::RenderCB_Trail};
    u32* out[3] = {halo, reflect, trail};
    for (int i = 0; i < 3; ++i) {
      GX_SetCallLog(TRUE);
      // The log is switched on for one callback at a time, so each count belongs to a single pass.
      callbacks[i](HaloMgr::mpMgr);
      *out[i] = Calls("GXBegin");
      GX_SetCallLog(FALSE);
    }
  }
};

TEST_F(Halos, TheXmlRecordMatchesItsBinaryTwin) {
  const HaloDesc* lamp = Find("lamp");
  ASSERT_NE(lamp, nullptr);
  const HaloDesc twin = LampTwin();
  EXPECT_EQ(std::memcmp(lamp, &twin, sizeof twin), 0);
  const HaloDesc* bare = Find("bare");
  ASSERT_NE(bare, nullptr);
  // A texture the text does not name is stored as 0, which is how a pass without a texture can be
  // told apart.
  EXPECT_EQ(bare->reflectionTexture.get(), 0u);
  EXPECT_EQ(bare->trailTexture.get(), 0u);
}

TEST_F(Halos, AbsentSettingsLeaveTheirFields) {
  const std::string text = "<halodesc name=\"x\">\n<settings radius=\"3\"/>\n</halodesc>\n";
  auto xml = std::make_unique<XML>();
  XML_Init(xml.get(), 1.0f, text.data(), int(text.size()));
  XML_GetRow(xml.get(), nullptr);
  // Starting from filled fields shows what parsing leaves alone: radius goes from 2 to 3 while
  // fade_max stays at 100.
  HaloDesc d = LampTwin();
  EXPECT_EQ(u32(HaloDesc_ParseXML(xml.get(), &d)), Id("x"));
  EXPECT_EQ(d.radius.get(), 3.0f);
  EXPECT_EQ(d.fade_max.get(), 100.0f);
  EXPECT_EQ(d.colour[1].get(), 0.2f);
  EXPECT_EQ(d.texture.get(), Id("glow"));
  // Unlike the base texture, an absent reflection texture is cleared: the twin's pool becomes 0.
  EXPECT_EQ(d.reflectionTexture.get(), 0u);
}

TEST_F(Halos, GroupsByTypeRefuseTheUnknownTypeAndHalo193) {
  RomHalo stray = Rom("nothing", 1);
  // The return value is 1 even for a type without a record, so it does not tell whether the halo
  // was taken; the missing group does.
  EXPECT_EQ(HaloMgr::AddHalo(&stray, nullptr, nullptr), 1);
  EXPECT_EQ(HaloMgr::RemoveHalo(&stray), 1);
  EXPECT_EQ(Group("nothing"), nullptr);

  // A group refers to the placed records by pointer, as the last check shows, so this array must
  // stay put while its halos are in.
  static RomHalo many[HALOGROUP_MAX + 1];
  for (RomHalo& r : many) r = Rom("lamp", 1);
  for (u32 i = 0; i < HALOGROUP_MAX; ++i) HaloMgr::AddHalo(&many[i], nullptr, nullptr);
  OutputCapture out;
  HaloMgr::AddHalo(&many[HALOGROUP_MAX], nullptr, nullptr);
  EXPECT_NE(out.Take().find("refused"), std::string::npos);
  HaloGroup* g = Group("lamp");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->count, HALOGROUP_MAX);
  HaloMgr::RemoveHalo(&many[0]);
  EXPECT_EQ(g->count, HALOGROUP_MAX - 1);
  EXPECT_EQ(g->halos[0]->rom, &many[HALOGROUP_MAX - 1]);  // the last one takes the gap
}

TEST_F(Halos, TheSizeShrinksToTheRadiusAtFadeMax) {
  const HaloDesc d = LampTwin();  // radius 2, fade_size 4, fade 10..100
  const struct {
    f32 dist, size;
  } cases[] = {{100, 2}, {400, 2}, {10, 2 + 4 * (1 - 0.01f)}, {1, 2 + 4 * (1 - 0.01f)}, {50, 2 + 4 * 0.75f}};
  // The expected sizes follow radius + fade_size * (1 - t * t), where t is the distance, held
  // between 10 and 100, over 100. At 50, t * t = 0.25 and the size is 2 + 3 = 5; at 1 the distance
  // counts as 10, giving 5.96.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(Halo_Size(&d, c.dist), c.size) << c.dist;
}

TEST_F(Halos, WhichPassesDraw) {
  RomHalo lit = Rom("lamp", 1), dark = Rom("lamp", 0), plain = Rom("bare", 1);
  RomHalo away = Rom("lamp", 1, V_t{0, 0, 50});  // behind the camera
  u32 halo, reflect, trail;
  HaloMgr::AddHalo(&dark, nullptr, nullptr);
  Passes(&halo, &reflect, &trail);
  EXPECT_EQ(halo + reflect + trail, 0u) << "fade 0";
  HaloMgr::AddHalo(&lit, nullptr, nullptr);
  HaloMgr::AddHalo(&away, nullptr, nullptr);
  Passes(&halo, &reflect, &trail);
  // Three halos are placed, but dark has fade 0 and away is culled, so the one primitive in each
  // pass is lit's.
  EXPECT_EQ(halo, 1u);
  EXPECT_EQ(reflect, 1u);
  EXPECT_EQ(trail, 1u);
  HaloMgr::RemoveHalo(&lit);
  HaloMgr::AddHalo(&plain, nullptr, nullptr);
  Passes(&halo, &reflect, &trail);
  EXPECT_EQ(halo, 1u) << "no reflection or trail texture";
  EXPECT_EQ(reflect + trail, 0u);
  HaloMgr::AddHalo(&lit, nullptr, nullptr);
  SetInsideShadowMapRenderPass(1);
  Passes(&halo, &reflect, &trail);
  EXPECT_EQ(halo + reflect + trail, 0u) << "shadow-map pass";
}

TEST_F(Halos, TheTrailStartsBlackAndFollowsTheCamera) {
  HaloMgr::Update(0.02f);
  HaloMgr::Render();
  const HaloMgr& m = *HaloMgr::mpMgr;
  EXPECT_EQ(m.trail[0].weight, 0.0f);
  // The second step weighs 0.25 * 7 / 8 = 0.21875, and its direction drops by the same amount.
  EXPECT_FLOAT_EQ(m.trail[1].weight, 0.25f * 7 / 8);
  EXPECT_FLOAT_EQ(m.trail[1].direction.y, -0.25f * 7 / 8);
  for (const HaloHistory& o : m.nearOffset) EXPECT_EQ(o.p.x, 0.0f);  // still camera: no trail
  // Moves the camera one unit along x, so that the next Update samples a different place.
  Elmvar_CamToWorldMtx.m[12] = 1;
  HaloMgr::Update(0.02f);
  // Relative to the oldest sample, the newest one has moved with the camera.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(m.nearOffset[k].p.x, 0.0f) << k;
  EXPECT_FLOAT_EQ(m.nearOffset[7].p.x, 0.35f);
  HaloMgr::ResetHaloTrailHistory();
  EXPECT_EQ(m.historyPos, 0);
  EXPECT_EQ(m.lastSample, 0.0f);
}

}  // namespace
