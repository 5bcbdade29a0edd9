#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Crc32.h"
#include "core/Heap.h"
#include "render/GLMaterial.h"
#include "render/GLTexture.h"
#include "sdk/gx/GXFrontEnd.h"
#include "sdk/gx/GXTexFormat.h"
#include "tests/fixtures/GLContext.h"
#include "tests/render/GLTestUtil.h"

namespace {

class GLDraw : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    PixelOrtho();
  }
};

TEST_F(GLDraw, ImmediateColourReachesTheFrameTruncated) {
  glColor4f(1.0f, 0.5f, 0.0f, 1.0f);
  EXPECT_EQ(__gl.currentColor.g, 127);
  EXPECT_EQ(__gl.currentColor.a, 255);
  // Texturing off draws vertex colours whatever texture is bound.
  glBindTexture(0, 77);
  Quad(100, 100, 200, 200);
  GXFrame f = Grab();
  EXPECT_TRUE(f.IsColour(150, 480 - 150, 255, 127, 0));
  EXPECT_TRUE(f.IsBlack(50, 480 - 50));
  EXPECT_EQ(GetCurrentMaterialType(), 0u);
}

TEST_F(GLDraw, BeginThenEndTouchesNothing) {
  glEnable(GL_BLEND);
  glBegin(GL_TRIANGLES);
  GX_SetCallLog(TRUE);
  glEnd();
  EXPECT_EQ(GX_GetCallLogCount(), 0u);
  EXPECT_EQ(GX_State().blendMode, GX_BM_NONE);  // the request is still pending
}

TEST_F(GLDraw, PairsShareTheFramesVertexSetUntilTheFlip) {
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) glVertex3f(f32(i), 0, 0);
  glEnd();
  glBegin(GL_LINES);
  EXPECT_EQ(GX_State().arrays[GX_VA_POS].base, reinterpret_cast<const u8*>(__gl.setPositions[0] + 3));
  glVertex2f(1, 2);
  glVertex2f(3, 4);
  glEnd();
  EXPECT_EQ(__gl.nextVertex, 5);
  EXPECT_EQ(__gl.setPositions[0][4].x.get(), 3.0f);

  _glVertexArray_Reset();
  glBegin(GL_POINTS);
  EXPECT_EQ(GX_State().arrays[GX_VA_POS].base, reinterpret_cast<const u8*>(__gl.setPositions[1]));
  EXPECT_EQ(GX_State().arrays[GX_VA_CLR0].base, reinterpret_cast<const u8*>(__gl.setColors[1]));
  glEnd();
}

// A primitive that goes past what the frame's vertex set has left goes on
// from the set's start: the frame holds what drawing it in pieces that fit
// gives, each triangle, line and point once and with its winding (back faces
// culled, colours added), whatever the set held before it, and nothing is
// said.
TEST_F(GLDraw, APrimitivePastTheVertexSetIsDrawnWhole) {
  struct Case {
    u32 primitive;
    u32 step, overlap;  // of the pieces that draw it again
    bool fan;           // each piece starts at the first vertex
    u32 cull;           // the faces its triangles do not show
  } cases[] = {
      {GL_POINTS, 1, 0, false, GX_CULL_BACK},          {GL_LINES, 2, 0, false, GX_CULL_BACK},
      {GL_TRIANGLES, 3, 0, false, GX_CULL_BACK},       {GL_QUADS, 4, 0, false, GX_CULL_BACK},
      {GL_TRIANGLE_STRIP, 2, 2, false, GX_CULL_FRONT}, {GL_TRIANGLE_FAN, 1, 1, true, GX_CULL_BACK},
      {GL_LINE_STRIP, 1, 1, false, GX_CULL_BACK},
  };
  constexpr u32 kCount = GL_IMMEDIATE_VERTICES + 500;
  // Round a ring, back and forth across it, so that neighbours make small
  // triangles of one winding in every primitive.
  const auto vertex = [](u32 i) {
    const f32 a = f32(i) * 0.0004f, r = f32(60 + 50 * (i % 2) + 40 * (i / 2 % 3));
    glColor4ub(u8(1 + i % 5), u8(1 + i % 7), u8(1 + i % 3), 255);
    glVertex3f(320 + r * std::cos(a), 240 + r * std::sin(a), 0);
  };
  // The set restarts right after a GXEnd, so a back end that draws later on
  // render threads must have taken the draw's vertices by then.
  for (u32 threads : {1u, 4u}) {
    GX_SetRenderThreads(threads);
    for (const Case& c : cases) {
      const auto setUp = [&] {
        glEnable(GL_BLEND);
        glBlendFunc(GX_BL_ONE, GX_BL_ONE);
        glEnable(GL_CULL_FACE);
        glCullFace(c.cull);
      };
      for (u32 before : {0u, 5u, 6u}) {
        SCOPED_TRACE(::testing::Message() << "primitive " << c.primitive << ", " << before << " vertices before it, "
                                          << threads << " render threads");
        _glVertexArray_Reset();
        setUp();
        glBegin(GL_POINTS);  // off the screen
        for (u32 i = 0; i < before; ++i) glVertex3f(-10, -10, 0);
        glEnd();
        OutputCapture out;
        glBegin(c.primitive);
        for (u32 i = 0; i < kCount; ++i) vertex(i);
        glEnd();
        EXPECT_EQ(out.Take(), "");
        const GXFrame whole = Grab();

        constexpr u32 kPiece = 1200;  // a multiple of every step
        for (u32 at = 0; at + c.overlap < kCount; at += kPiece) {
          _glVertexArray_Reset();
          setUp();
          glBegin(c.primitive);
          if (c.fan && at > 0) vertex(0);
          const u32 from = at >= c.overlap && !c.fan ? at - c.overlap : at - (c.fan && at > 0 ? c.overlap : 0);
          for (u32 i = from; i < std::min(kCount, at + kPiece); ++i) vertex(i);
          glEnd();
        }
        const GXFrame pieces = Grab();
        long differ = 0, lit = 0;
        for (size_t i = 0; i < whole.rgb.size(); ++i) differ += whole.rgb[i] != pieces.rgb[i], lit += whole.rgb[i] != 0;
        EXPECT_EQ(differ, 0);
        EXPECT_GT(lit, 1000);
      }
    }
  }
  GX_SetRenderThreads(1);
}

// ---- Textures ----------------------------------------------------------------------------

TEST_F(GLDraw, GeneratedNamesAreCrcsOfTheCounterText) {
  u32 names[2] = {};
  glGenTextures(2, names);
  EXPECT_EQ(names[0], Ostvale::Crc32("00000001").GetValue());
  EXPECT_EQ(names[1], Ostvale::Crc32("00010001").GetValue());
  EXPECT_EQ(__gl.textureNameCounter, 18u);
}

TEST_F(GLDraw, ReservedTexturesExistAndAnUnknownNameBindsTheCheckerboard) {
  for (u32 name : {0u, 1u, 2u, 12u}) EXPECT_NE(_glTextureManager_Find(name), nullptr) << name;
  EXPECT_EQ(glIsTexture(0), 0u);
  EXPECT_EQ(glIsTexture(12), 1u);
  EXPECT_EQ(_glTextureManager_Find(12)->format, u32(GX_TF_RGB565));
  EXPECT_EQ(_glTextureManager_Find(12)->name, 12u);

  EXPECT_EQ(glIsTexture(4242), 0u);
  glBindTexture(0, 4242);
  EXPECT_EQ(glIsTexture(4242), 1u);
  s32 v[4] = {};
  glGetIntegerv(GL_TEXTURE_WIDTH, &v[0]);
  glGetIntegerv(GL_TEXTURE_HEIGHT, &v[1]);
  glGetIntegerv(GL_TEXTURE_WRAP_S, &v[2]);
  glGetIntegerv(GL_TEXTURE_WRAP_T, &v[3]);
  EXPECT_EQ(v[0], 8);
  EXPECT_EQ(v[1], 8);
  EXPECT_EQ(v[2], s32(GX_REPEAT));
  EXPECT_EQ(v[3], s32(GX_REPEAT));

  // 8 texels over 64 pixels: each 4 x 4 block covers 32 x 32 pixels.
  glEnable(GL_TEXTURE_2D);
  Quad(0, 0, 64, 64);
  EXPECT_EQ(GetCurrentMaterialType(), 1u);
  GXFrame f = Grab();
  EXPECT_TRUE(f.IsColour(8, 480 - 8, 128, 128, 128));
  EXPECT_TRUE(f.IsBlack(40, 480 - 8));
  EXPECT_TRUE(f.IsBlack(8, 480 - 40));
  EXPECT_TRUE(f.IsColour(40, 480 - 40, 128, 128, 128));
}

// A later test without a context of its own must find no texture, not
// objects in the heap the fixture gave back.
TEST_F(GLDraw, TheTestContextGivenBackLeavesNoTextureTable) {
  // The fixture's own pair, so that it gives back only what it made.
  GLContext_CreateForTests(true);
  glBindTexture(0, 4242);
  GLContext_DestroyForTests();
  for (u32 name : {0u, 12u, 4242u}) EXPECT_EQ(_glTextureManager_Find(name), nullptr) << name;
  EXPECT_EQ(glIsTexture(4242), 0u);
}

TEST_F(GLDraw, TwoPaletteTextureLoadsTwoMapsAndDrawsWithMaterialTwo) {
  TwoPaletteTexture tex;
  tex.Bind(500);
  TextureObject_t* t = __gl.boundTexture;
  EXPECT_EQ(t->palette, tex.bytes + 32);
  EXPECT_EQ(t->Flush(), 2);
  EXPECT_EQ(GX_State().texMaps[1].tlut, 1);
  EXPECT_EQ(GX_State().tluts[1].base, tex.bytes + 32 + 512);

  glEnable(GL_TEXTURE_2D);
  Quad(0, 0, 64, 64);
  EXPECT_EQ(GetCurrentMaterialType(), 2u);
  GXFrame f = Grab();
  // (I1, A1) into red and green, I2 into blue, with white vertices.
  EXPECT_TRUE(f.IsColour(8, 480 - 8, 200, 100, 50));
  EXPECT_TRUE(f.IsColour(56, 480 - 8, 10, 255, 240));

  // A single-map texture goes back to material 1.
  glBindTexture(0, 501);
  Quad(0, 0, 64, 64);
  EXPECT_EQ(GetCurrentMaterialType(), 1u);
  GXFrame g = Grab();
  EXPECT_TRUE(g.IsColour(8, 480 - 8, 128, 128, 128));

  // The alpha texture reads the second palette alone, into the object's map.
  glBindTexture(0, 500);
  GX_SetCallLog(TRUE);
  EXPECT_EQ(__gl.boundTexture->FlushAlphaTexture(), 1);
  EXPECT_EQ(Calls("GXLoadTexObj"), 1u);
  EXPECT_EQ(Last("GXLoadTlut")->args[3], 1u);  // the palette slot
}

TEST_F(GLDraw, TextureParametersDirtyTheObjectOnlyWhenTheyChange) {
  glBindTexture(0, 9);
  TextureObject_t* t = __gl.boundTexture;
  t->Flush();
  EXPECT_EQ(t->dirty, 0);
  glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_REPEAT);
  glTexParameteri(8, 99, 5);
  EXPECT_EQ(t->dirty, 0);
  glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_CLAMP);
  EXPECT_EQ(t->dirty, 1);
  EXPECT_EQ(t->wrapS, u32(GX_CLAMP));

  // Type 0 leaves the palette where it was.
  alignas(32) static u8 texels[64];
  glTexImage2D(0, 0, 0, 8, 8, 0, GX_TF_C8, 0, texels);
  EXPECT_EQ(t->palette, nullptr);
  glTexImage2D(0, 1, 0, 8, 4, 0, GX_TF_C8, 1, texels);
  EXPECT_EQ(t->palette, texels + 32);
  EXPECT_EQ(t->mipmap, 1);
  glCompressedTexImage2D(0, 0, 0, 8, 8, 0, 32, texels);
  EXPECT_EQ(t->format, u32(GX_TF_CMPR));
}

TEST_F(GLDraw, DeletingForgetsTheNameAndNeverLeavesItBound) {
  glBindTexture(0, 33);
  glBindTexture(0, 34);
  const u32 names[3] = {0, 34, 999};
  glDeleteTextures(3, names);
  EXPECT_EQ(glIsTexture(34), 0u);
  EXPECT_EQ(glIsTexture(33), 1u);
  EXPECT_NE(_glTextureManager_Find(0), nullptr);
  EXPECT_EQ(__gl.boundTexture, _glTextureManager_Find(0));
}

TEST_F(GLDraw, BindingWithTheHeapFullKeepsTheBoundTexture) {
  glBindTexture(0, 40);
  TextureObject_t* before = __gl.boundTexture;
  OutputCapture out;
  for (u32 size : {4096u, 256u, 64u}) {
    while (Heap_Alloc(__gl.heap, size)) {
    }
  }
  glBindTexture(0, 41);
  EXPECT_EQ(__gl.boundTexture, before);
  EXPECT_EQ(glIsTexture(41), 0u);
  EXPECT_NE(out.Take().find("glBindTexture: no room for texture 0x00000029"), std::string::npos);
}

TEST_F(GLDraw, CopyFromTheFrameFillsTheBoundTexture) {
  glColor4ub(0, 0, 255, 255);
  Quad(0, 0, 16, 16);
  alignas(32) static u8 texels[8 * 8 * 4];
  glBindTexture(0, 60);
  // On a template's texels there is nothing of its own to copy into.
  {
    OutputCapture out;
    glCopyTexImage2D(0, 0, GX_TF_RGBA8, 0, 0, 8, 8, 0);
    EXPECT_NE(out.Take().find("has no texels of its own"), std::string::npos);
    EXPECT_EQ(__gl.boundTexture->width, 8);
    EXPECT_EQ(__gl.boundTexture->format, u32(GX_TF_I8));
  }
  glTexImage2D(0, 0, 0, 8, 8, 0, GX_TF_RGBA8, 0, texels);
  __gl.boundTexture->map = 3;
  glCopyTexImage2D(0, 0, GX_TF_RGBA8, 4, 0, 8, 8, 1);
  u8 rgba[4];
  GXTex_Texel(GX_TF_RGBA8, texels, 8, 0, 7, nullptr, rgba);  // bottom row, x 4
  EXPECT_EQ(rgba[2], 255);
  GXTex_Texel(GX_TF_RGBA8, texels, 8, 7, 7, nullptr, rgba);  // x 11
  EXPECT_EQ(rgba[2], 255);
  EXPECT_EQ(__gl.boundTexture->map, 0u);
  EXPECT_EQ(__gl.boundTexture->dirty, 0);  // flushed
  GXFrame f = Grab();
  EXPECT_TRUE(f.IsBlack(6, 479));    // cleared by the copy
  EXPECT_FALSE(f.IsBlack(14, 470));  // outside the copy
}

TEST_F(GLDraw, VideoModeDrawsWithTheVideoMaterialAndPutsThePaletteTablesBack) {
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(0, 0, GL_TEXENV_VIDEO);
  Quad(0, 0, 8, 8);
  EXPECT_EQ(GetCurrentMaterialType(), 12u);
  EXPECT_EQ(gCurrentNumTevStages, 4u);
  EXPECT_EQ(GX_State().tev[0].texSwap, GX_TEV_SWAP1);
  EXPECT_EQ(GX_State().swapTables[2][0], GX_CH_BLUE);
  // Back to ordinary textures: material 1 with stage 0 on the plain table.
  glTexEnvi(0, 0, 0);
  Quad(0, 0, 8, 8);
  EXPECT_EQ(GetCurrentMaterialType(), 1u);
  EXPECT_EQ(GX_State().tev[0].texSwap, GX_TEV_SWAP0);
}

TEST_F(GLDraw, VideoMaterialTurnsTheThreePlanesIntoColour) {
  // Luma, blue and red difference planes of one value each, as I8.
  const struct {
    u8 y, u, v;
    int r, g, b;
  } cases[] = {{128, 128, 128, 128, 128, 128}, {100, 128, 200, 201, 49, 100}, {60, 220, 128, 60, 28, 223}};
  alignas(32) static u8 planes[3][32];
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(0, 0, GL_TEXENV_VIDEO);
  for (const auto& c : cases) {
    const u8 values[3] = {c.y, c.u, c.v};
    for (u32 p = 0; p < 3; ++p) {
      std::memset(planes[p], values[p], sizeof planes[p]);
      glBindTexture(0, 13 + p);
      glTexImage2D(0, 0, 0, 8, 4, 0, GX_TF_I8, 0, planes[p]);
    }
    Quad(0, 0, 32, 32);
    GXFrame f = Grab();
    const u8* px = f.At(16, 480 - 16);
    EXPECT_NEAR(px[0], c.r, 2) << int(c.y) << " " << int(c.u) << " " << int(c.v);
    EXPECT_NEAR(px[1], c.g, 2) << int(c.y) << " " << int(c.u) << " " << int(c.v);
    EXPECT_NEAR(px[2], c.b, 2) << int(c.y) << " " << int(c.u) << " " << int(c.v);
  }
}

TEST_F(GLDraw, HomeMenuResetSendsTheMatricesAgainAndFlipsTheVertexSet) {
  Quad(0, 0, 8, 8);
  GXSetNumIndStages(2);
  GXSetCopyClear(GXColor{1, 2, 3, 4}, 0);
  wiigl_HomeMenu_Reset();
  EXPECT_EQ(GX_State().numIndStages, 0);
  EXPECT_EQ(GX_State().copyClearColor.r, 0);
  EXPECT_EQ(GX_State().copyClearZ, 0xFFFFFFu);
  EXPECT_EQ(__gl.setIndex, 1);
  EXPECT_EQ(__gl.nextVertex, 0);
  GX_SetCallLog(TRUE);
  Quad(0, 0, 8, 8);
  EXPECT_EQ(Calls("GXSetProjection"), 1u);
  EXPECT_EQ(Calls("GXLoadPosMtxImm"), 1u);
}

// ---- Client arrays -----------------------------------------------------------------------

TEST_F(GLDraw, ClientArraysDrawOnlyWithColoursOrTextureCoordinates) {
  const GLPosition pos[4] = {{100, 100, 0}, {200, 100, 0}, {100, 200, 0}, {200, 200, 0}};
  const GXColor col[4] = {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}};
  const GLTexCoord tc[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  glVertexPointer(3, 0, 0, pos);
  glColorPointer(4, 0, 0, col);
  glTexCoordPointer(2, 0, 0, tc);
  glEnableClientState(GL_VERTEX_ARRAY);
  EXPECT_EQ(__gl.clientArrays, 0);
  glEnableClientState(GL_COLOR_ARRAY);
  GX_SetCallLog(TRUE);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  EXPECT_EQ(Calls("GXBegin"), 0u);
  GX_SetCallLog(FALSE);

  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glBindTexture(0, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  GXFrame f = Grab();
  // Texture 0's checkerboard modulates the colour.
  EXPECT_TRUE(f.IsColour(110, 480 - 110, 0, 128, 0));

  // Texture coordinates alone take the current colour; elements by index.
  glDisableClientState(GL_COLOR_ARRAY);
  glBindTexture(0, 12);  // red, green / blue, white
  glColor4ub(255, 255, 255, 255);
  const u16 indices[6] = {0, 1, 2, 2, 1, 3};
  const u8 colourDesc = GX_State().vtxDesc[GX_VA_CLR0];
  glDrawElements(GL_TRIANGLES, 6, 0, indices);
  GXFrame g = Grab();
  EXPECT_TRUE(g.IsColour(110, 480 - 110, 255, 0, 0));
  EXPECT_TRUE(g.IsColour(190, 480 - 190, 255, 255, 255));
  EXPECT_EQ(GX_State().vtxDesc[GX_VA_CLR0], colourDesc);  // descriptors restored
}

// ---- Golden images ----------------------------------------------------------------------

TEST_F(GLDraw, GoldenPrimitives) {
  glBegin(GL_TRIANGLE_FAN);
  glColor4ub(255, 0, 0, 255);
  glVertex2f(100, 100);
  glColor4ub(0, 255, 0, 255);
  glVertex2f(200, 100);
  glColor4ub(0, 0, 255, 255);
  glVertex2f(180, 200);
  glColor4ub(255, 255, 0, 255);
  glVertex2f(120, 220);
  glEnd();
  glBegin(GL_QUADS);
  glColor3f(0.5f, 0.5f, 1.0f);
  glVertex2f(300, 50);
  glVertex2f(400, 50);
  glVertex2f(400, 120);
  glVertex2f(300, 120);
  glEnd();
  glBegin(GL_LINE_STRIP);
  glColor3f(1, 1, 1);
  glVertex2f(20, 300);
  glVertex2f(300, 400);
  glVertex2f(600, 310);
  glEnd();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslatef(450, 250, 0);
  glScalef(60, 60, 1);
  glBegin(GL_TRIANGLES);
  glColor4f(1, 0.25f, 0.75f, 1);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(0, 1);
  glEnd();
  glPopMatrix();
  ExpectGolden(Grab(), 0x7ac1e870a9a7ab05ull, "gl_primitives");
}

TEST_F(GLDraw, GoldenMaterials) {
  glEnable(GL_TEXTURE_2D);
  glColor4ub(255, 255, 255, 255);
  glBindTexture(0, 12);
  Quad(20, 20, 120, 120);
  glColor4ub(255, 128, 64, 255);
  glBindTexture(0, 4242);
  Quad(140, 20, 240, 120);
  TwoPaletteTexture tex;
  tex.Bind(500);
  glColor4ub(255, 255, 255, 255);
  Quad(260, 20, 420, 100);
  glColor4ub(128, 255, 255, 255);
  Quad(260, 120, 420, 200);
  ExpectGolden(Grab(), 0xc2b27952ca7c012bull, "gl_materials");
}

}  // namespace
