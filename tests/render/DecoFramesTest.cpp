// Golden frames of decals, trees, the underwater grid and the three halo
// passes, drawn in pixel space over small textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/Crc32.h"
#include "core/Matrix.h"
#include "core/SysRand.h"
#include "render/DecalMgr.h"
#include "render/EffectBuffer.h"
#include "render/Elmvar.h"
#include "render/HaloMgr.h"
#include "render/RenderMgr.h"
#include "render/TreeMgr.h"
#include "render/UnderwaterEffect.h"
#include "tests/render/GLTestUtil.h"

namespace deco_frames_test {

namespace {

// An 8 x 8 intensity texture: a ring, bright in the middle.
void MakeTexture(u32 name) {
  alignas(32) static u8 texels[64];
  for (u32 y = 0; y < 8; ++y) {
    for (u32 x = 0; x < 8; ++x) {
      const int dx = int(x) * 2 - 7, dy = int(y) * 2 - 7;
      const u32 tile = y / 4, at = tile * 32 + (y % 4) * 8 + x % 8;
      texels[at] = u8(255 - std::min(255, (dx * dx + dy * dy) * 4));
    }
  }
  glBindTexture(0, name);
  glTexImage2D(0, 0, 0, 8, 8, 0, GX_TF_I8, 0, texels);
}

class DecoFrames : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    RenderMgr_New();
    for (u32 name : {11u, 12u, 13u}) MakeTexture(name);
  }
  void TearDown() override {
    RenderMgr_Delete();
    GLLayer::TearDown();
  }
  // Pixel space for the bins: the render manager draws with what is set.
  static void Draw() {
    PixelOrtho();
    RenderMgr_Render();
  }
};

TEST_F(DecoFrames, Decals) {
  DecalMgr::Create();
  const V_t up{0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    const V_t pos{120.0f + 110 * i, 300, 0};
    DecalMgr::AddDecal(&pos, &up, nullptr, 60.0f + 10 * i, 11 + i % 2, 0, 0, 0, 0);
  }
  const V_t wall{0, 0, -1}, pos{320, 150, 0};
  DecalMgr::AddDecal(&pos, &wall, nullptr, 50, 13, 13, 40, 20, 1);
  DecalMgr::Update(0.5f);
  DecalMgr::Render();
  Draw();
  ExpectGolden(Grab(), 0x90c674d463d5511dull, "decals");
  DecalMgr::Destroy();
}

TEST_F(DecoFrames, Trees) {
  alignas(4) static u8 bytes[16 + 3 * 16];
  auto* rec = reinterpret_cast<RomTreeParticles*>(bytes);
  rec->count = 3u;
  rec->texture = 11u;
  const s16 rows[3][8] = {{0, 0, 0, 12000, 4096, 1000, 1000, 12000},
                          {0, 3 * 16, 16, 9000, 1000, 4096, 1000, 9000},
                          {0, 6 * 16, -8, 6000, 1000, 1000, 4096, 6000}};
  for (int i = 0; i < 3; ++i) {
    RomTreeParticle& p = rec->particles[i];
    p.z = rows[i][0], p.y = rows[i][1], p.x = rows[i][2], p.halfWidth = rows[i][3];
    p.blue = rows[i][4], p.green = rows[i][5], p.red = rows[i][6], p.halfHeight = rows[i][7];
  }
  TreeMgr::Create();
  Mtx_t at;
  Mtx_Identity(&at);
  Mtx_Translate(&at, 16, 5, 0);
  TreeMgr::AddTree(&at, rec, sizeof bytes);
  TreeMgr::Update(1.0f);
  TreeMgr::Render();
  PixelOrtho();
  glScalef(20, 20, 0.001f);  // tree units to pixels, the cards' depth inside the projection
  RenderMgr_Render();
  ExpectGolden(Grab(), 0xc57a537c0705dbbcull, "trees");
  TreeMgr::Destroy();
}

TEST_F(DecoFrames, UnderwaterGrid) {
  // Something to wobble: bars across the frame.
  PixelOrtho();
  glDisable(GL_TEXTURE_2D);
  for (int i = 0; i < 8; ++i) {
    glColor4ub(u8(30 * i), u8(255 - 30 * i), 128, 255);
    Quad(f32(80 * i), 0, f32(80 * i + 40), 480);
  }
  SysRand_Seed(3);
  _glEffectBuffer_Init();
  UnderwaterEffect::Create();
  UnderwaterEffect::Update(0.75f);
  UnderwaterEffect::Render();
  RenderMgr_Render();
  ExpectGolden(Grab(), 0x8fd5244221c4147full, "underwater");
  UnderwaterEffect::Destroy();
  _glEffectBuffer_Free();
}

TEST_F(DecoFrames, HaloPasses) {
  // The record as the descriptor manager would hold it, handed to the
  // manager directly (the descriptor manager's singletons would outlive the
  // heaps these tests reset).
  const char text[] =
      "<halodesc name=\"lamp\">\n<settings view_angle=\"0.5\" light_angle=\"0.6\" fade_max=\"400\" fade_min=\"50\""
      " fade_size=\"40\" z_offset=\"0.1\" radius=\"60\" color=\"255 200 120\"/>\n</halodesc>\n";
  auto xml = std::make_unique<XML>();
  XML_Init(xml.get(), 1.0f, text, int(sizeof text - 1));
  XML_GetRow(xml.get(), nullptr);
  static HaloDesc desc;
  HaloDesc* d = &desc;
  HaloDesc_ParseXML(xml.get(), d);
  d->texture = 11u;
  d->reflectionTexture = 12u;
  d->trailTexture = 13u;
  // A camera 200 pixels in front of the screen's middle.
  Mtx_Identity(&Elmvar_CamToWorldMtx);
  Mtx_Translate(&Elmvar_CamToWorldMtx, 320, 240, 200);
  Mtx_FastInverse(&Elmvar_WorldToCamMtx, &Elmvar_CamToWorldMtx);
  Elmvar_CamEye = V_t{320, 240, 200};
  Frustum_Init(&Elmvar_ScreenFrustum, &Elmvar_CamToWorldMtx, 1000, 2000, 2000);
  HaloMgr::Create();
  HaloMgr::mpMgr->descs = static_cast<HaloDesc**>(_Mem_Alloc(sizeof(HaloDesc*)));
  HaloMgr::mpMgr->descs[0] = d;
  HaloMgr::mpMgr->descCount = 1;
  RomHalo rom;
  rom.position.set(V_t{320, 300, 0});
  rom.fade = 1.0f;
  rom.direction.set(V_t{0, 0, 1});
  rom.type = Ostvale::Crc32("lamp").GetValue();
  const f32 ground = 120;
  HaloMgr::AddHalo(&rom, nullptr, &ground);
  HaloMgr::Update(0.02f);
  Elmvar_CamToWorldMtx.m[12] = 330;  // a little sideways: the trail shows
  HaloMgr::Update(0.02f);
  HaloMgr::Render();
  PixelOrtho();
  glScalef(1, 1, 0.001f);
  RenderMgr_Render();
  ExpectGolden(Grab(), 0x81a4d09ce36151f8ull, "halo_passes");
  HaloMgr::Destroy();
}

}  // namespace

}  // namespace deco_frames_test
