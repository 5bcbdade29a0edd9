/*
 * Exercises the GL layer against the GX front end: render states, their parameters, queries,
 * clears, matrix stacks, the viewport and texture reporting. Enables and most parameters are
 * requests that wait for glState_Commit, so the tests compare the requested side, read through
 * glIsEnabled, glGet calls and the gls variables, with the applied side in GX_State() or the GX
 * call log. The viewport and the colour mask go out at once, and a changed projection goes out
 * with the next draw. Where the outcome is a picture, a test draws and samples the frame from
 * Grab; refusals and warnings are read from captured output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/BigEndian.h"
#include "core/Heap.h"
#include "core/ReverseCrc32Mgr.h"
#include "render/GLMatrix.h"
#include "render/GLTexture.h"
#include "sdk/gx/GXFrontEnd.h"
#include "sdk/os/OSMemory.h"
#include "tests/render/GLTestUtil.h"

namespace {

using GLState = GLLayer;

TEST_F(GLState, RequestsReachTheProcessorOnlyWhenTheyChangeSomething) {
  GX_SetCallLog(TRUE);
  // Scissor test is off: on then off again before a commit costs nothing.
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glState_Commit();
  // The count covers the whole log, so a commit that sent anything at all, even an unchanged
  // scissor, would fail here.
  EXPECT_EQ(GX_GetCallLogCount(), 0u);

  // A changed state is applied once, however often it was requested.
  glEnable(GL_BLEND);
  glEnable(GL_BLEND);
  glState_Commit();
  EXPECT_EQ(Calls("GXSetBlendMode"), 1u);
  EXPECT_EQ(GX_State().blendMode, GX_BM_BLEND);

  // The answer is the request; the processor follows at the commit.
  glDisable(GL_BLEND);
  EXPECT_EQ(glIsEnabled(GL_BLEND), 0u);
  EXPECT_EQ(GX_State().blendMode, GX_BM_BLEND);
  glState_Commit();
  EXPECT_EQ(GX_State().blendMode, GX_BM_NONE);
}

TEST_F(GLState, ParametersOfAnEnabledStateAreAppliedAgainAtTheCommit) {
  GX_SetCallLog(TRUE);
  // The depth test is already on, so a new function alone queues it again. The logged arguments
  // are the enable, the function and the depth write, and the two switches must stay 1.
  glDepthFunc(GX_LESS);
  glState_Commit();
  ASSERT_EQ(Calls("GXSetZMode"), 1u);
  const GXCallLogEntry* z = Last("GXSetZMode");
  EXPECT_EQ(z->args[0], 1u);
  EXPECT_EQ(z->args[1], u32(GX_LESS));
  EXPECT_EQ(z->args[2], 1u);

  // A disabled state keeps new parameters for when it is enabled.
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glEnable(GL_BLEND);
  glState_Commit();
  EXPECT_EQ(GX_State().blendSrc, GX_BL_ONE);
  EXPECT_EQ(GX_State().blendDst, GX_BL_ONE);
}

TEST_F(GLState, PendingRequestsApplyInTheOrderFirstMade) {
  glEnable(GL_CULL_FACE);  // already on: nothing
  // Settles whatever is pending before the log starts, so the count of three below belongs to the
  // requests that follow.
  glState_Commit();
  GX_SetCallLog(TRUE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-5.0f, 0.0f);
  glEnable(GL_ALPHA_TEST);
  // Asking again must not move the offset to the back: it was first requested before the alpha
  // test and is still applied before it.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glState_Commit();
  ASSERT_EQ(GX_GetCallLogCount(), 3u);
  EXPECT_STREQ(GX_GetCallLogEntry(0)->name, "GXSetZScaleOffset");
  // The alpha test takes two processor calls, the compare and then the place of the depth compare,
  // which with the offset's one makes three.
  EXPECT_STREQ(GX_GetCallLogEntry(1)->name, "GXSetAlphaCompare");
  EXPECT_STREQ(GX_GetCallLogEntry(2)->name, "GXSetZCompLoc");
  // The first argument is scaled by 0.0002, so -5 becomes -0.001.
  EXPECT_FLOAT_EQ(GX_State().zOffset, -5.0f * 0.0002f);
  OutputCapture out;
  EXPECT_EQ(glState_Enable(99), nullptr);
  EXPECT_NE(out.Take().find("glEnable: no render state 99"), std::string::npos);
}

TEST_F(GLState, FlushAllReappliesTheAppliedStatesAndKeepsRequestsPending) {
  glEnable(GL_BLEND);
  GX_SetCallLog(TRUE);
  glState_FlushAll();
  EXPECT_EQ(Calls("GXSetBlendMode"), 1u);
  EXPECT_EQ(GX_State().blendMode, GX_BM_NONE);  // the applied state, not the request
  // The flush did not use up the waiting request, so this commit still has blending to turn on.
  glState_Commit();
  EXPECT_EQ(GX_State().blendMode, GX_BM_BLEND);
}

TEST_F(GLState, TheContextHasItsHeapAndAnOpaqueWhiteDummyColourArray) {
  ASSERT_NE(__gl.heap, nullptr);
  EXPECT_STREQ(__gl.heap->name, "WiiGL1");
  EXPECT_EQ(__gl.heap->size, u32(GL_HEAP_BYTES));
  ASSERT_NE(__gl.dummyColors, nullptr);
  // The mask keeps the top four address bits and the low five, so one comparison checks region and
  // alignment together: 0x90001240 passes, 0x90001244 leaves a 4 and fails.
  EXPECT_EQ(OS_ToConsole(__gl.dummyColors) & 0xF000001Fu, 0x90000000u);  // MEM2, 32-byte aligned
  // A step of 4093 is one more than a multiple of 4, so successive samples move through the red,
  // green, blue and alpha bytes instead of hitting the same channel.
  for (u32 i = 0; i < GL_DUMMY_COLOR_BYTES; i += 4093) EXPECT_EQ(__gl.dummyColors[i], 0xFF);
  wiiglSetDummyColorArray();
  EXPECT_EQ(GX_State().arrays[GX_VA_CLR0].base, __gl.dummyColors);
  EXPECT_EQ(GX_State().arrays[GX_VA_CLR0].stride, 4);
}

// With a stride of 4, index 65535 reads bytes 262140 to 262143, so the array has to span 262144
// bytes. A shorter one would colour these vertices from whatever memory follows it.
TEST_F(GLState, TheDummyColourArrayHoldsAColourForEverySixteenBitIndex) {
  // A triangle of the last three vertices a 16-bit index can name, coloured
  // through the dummy array alone.
  static std::vector<be_f32> positions(3 * 65536);
  const f32 corners[3][3] = {{100, 100, -0.5f}, {300, 100, -0.5f}, {200, 300, -0.5f}};
  // Fills entries 65533 to 65535; the last write is element 3 * 65535 + 2 = 196607, the final one
  // in the vector.
  for (u32 k = 0; k < 3; ++k)
    for (u32 c = 0; c < 3; ++c) positions[3 * (65533 + k) + c] = corners[k][c];
  PixelProjection();
  GXSetCullMode(GX_CULL_NONE);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetArray(GX_VA_POS, positions.data(), 12);
  wiiglSetDummyColorArray();
  GXSetNumChans(1);
  // Lighting is off and the channel takes the vertex colour, which the single TEV stage passes on
  // untextured, so the pixel shows what the dummy array held.
  GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  for (u16 i : {u16(65533), u16(65534), u16(65535)}) {
    GXPosition1x16(i);
    GXColor1x16(i);
  }
  GXEnd();
  // Drawing counts y upwards and the frame counts rows downwards, so the point (200, 160) inside
  // the triangle is row 320.
  EXPECT_TRUE(Grab().IsColour(200, 480 - 160, 255, 255, 255));
}

TEST_F(GLState, AlphaReferenceIsTheIntegerPartOfRefTimes255) {
  // 0.5 * 255 is 127.5 and stores 127, not 128. Values outside 0 to 1 clamp to the ends, and NaN
  // has to be caught before the conversion, because turning it into an integer is undefined in
  // C++.
  const struct {
    f32 ref;
    u8 stored;
  } cases[] = {{0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {2.0f, 255}, {-1.0f, 0}, {NAN, 0}};
  for (const auto& c : cases) {
    glAlphaFunc(GX_GREATER, c.ref);
    EXPECT_EQ(glsAlphaRef, c.stored) << c.ref;
  }
  glAlphaFunc(GX_GREATER, 0.5f);
  glEnable(GL_ALPHA_TEST);
  glState_Commit();
  EXPECT_EQ(GX_State().alphaRef[0], 127);
  EXPECT_EQ(GX_State().alphaComp[0], GX_GREATER);
  f32 ref = 0;
  glGetFloatv(GL_ALPHA_TEST_REF, &ref);
  // The query answers from the stored byte, so 0.5 comes back as about 0.498.
  EXPECT_FLOAT_EQ(ref, 127.0f / 255.0f);
  s32 func = 0;
  glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
  EXPECT_EQ(func, s32(GX_GREATER));
}

TEST_F(GLState, ScissorCountsFromTheBottomAndFallsBackToTheViewport) {
  glScissor(0, 0, 640, 100);
  EXPECT_EQ(glsScissor[0], 0u);
  // The processor counts from the top: 480 - (0 + 100) = 380.
  EXPECT_EQ(glsScissor[1], 380u);
  EXPECT_EQ(glsScissor[3], 100u);
  glEnable(GL_SCISSOR_TEST);
  glState_Commit();
  // Points into the live state, so the checks after the later commit see the new box without
  // fetching it again.
  const u32* sc = GX_State().scissor;
  EXPECT_EQ(sc[1], 380u);
  EXPECT_EQ(sc[3], 100u);

  glViewport(10, 20, 300, 200);
  EXPECT_EQ(GX_State().scissor[1], 380u);  // the scissor test keeps its own
  glDisable(GL_SCISSOR_TEST);
  glState_Commit();
  EXPECT_EQ(sc[0], 10u);
  // With the test off the box is the viewport's, flipped the same way: 480 - (20 + 200) = 260.
  EXPECT_EQ(sc[1], 260u);
  EXPECT_EQ(sc[2], 300u);
  EXPECT_EQ(sc[3], 200u);
}

TEST_F(GLState, QueriesAnswerTheRequestedStateAndLeaveUnknownNamesAlone) {
  glEnable(GL_FOG);
  s32 v = -7;
  // Fog has been requested but not committed, and the query already answers 1.
  glGetIntegerv(GL_FOG, &v);
  EXPECT_EQ(v, 1);
  glGetIntegerv(GL_LIGHTING, &v);
  EXPECT_EQ(v, 0);
  v = -7;
  glGetIntegerv(12345, &v);
  EXPECT_EQ(v, -7);
  f32 f = -7.0f;
  glGetFloatv(12345, &f);
  EXPECT_EQ(f, -7.0f);

  glColor4ub(255, 0, 51, 255);
  f32 colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[0], 1.0f);
  EXPECT_FLOAT_EQ(colour[2], 0.2f);
  // Just the alpha is taken, 0.5 * 255 cut to 127; red keeps the 255 set by glColor4ub although 0
  // is passed here.
  glBlendColorEXT(0, 0, 0, 0.5f);
  EXPECT_EQ(__gl.currentColor.r, 255);
  EXPECT_EQ(__gl.currentColor.a, 127);

  // -1 is the answer while no fixed alpha is forced.
  EXPECT_EQ(glGetFixedAlphaEXT(), -1.0f);
  glForceFixedAlphaEXT(0.25f);
  EXPECT_EQ(glGetFixedAlphaEXT(), 0.25f);
}

TEST_F(GLState, ColorMaskSetsColourAndAlphaUpdatesAtOnce) {
  // The processor has one switch for all colour channels, and it goes off although green and blue
  // are asked for; alpha has its own.
  glColorMask(0, 1, 1, 1);
  EXPECT_EQ(GX_State().colorUpdate, 0);
  EXPECT_EQ(GX_State().alphaUpdate, 1);
  EXPECT_EQ(__gl.colorUpdate, 0);
}

TEST_F(GLState, ClearKeepsDepthUnlessAskedAndEndsWithDepthTestOn) {
  PixelOrtho();
  glColor4ub(0, 255, 0, 255);
  Quad(0, 0, 640, 480);  // depth 0.5 everywhere
  // No bit is passed, yet the green picture goes, as the black grab below shows, while the depth
  // it wrote stays.
  glClear(0);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1u);
  EXPECT_EQ(glsDepthMask, 1);
  // The kept depth hides a farther quad.
  glMatrixMode(GL_PROJECTION);
  // Near -3 and far 1 put z 0 at (0 + 3) / 4 = 0.75, behind the 0.5 the green quad left, so the
  // red quad is rejected until the depth is cleared.
  glOrtho(0, 640, 0, 480, -3, 1);  // z 0 is now deeper than before
  glColor4ub(255, 0, 0, 255);
  Quad(0, 0, 640, 480);
  GXFrame kept = Grab(false);
  EXPECT_TRUE(kept.IsBlack(320, 240));

  glClear(GL_DEPTH_BUFFER_BIT);
  Quad(0, 0, 640, 480);
  GXFrame cleared = Grab();
  EXPECT_TRUE(cleared.IsColour(320, 240, 255, 0, 0));
}

// ---- Matrices and viewport ------------------------------------------------------------

TEST_F(GLState, LoadMatrixTakesOpenGLOrderExceptForTheProjection) {
  const f32 translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  glLoadMatrixf(translate);
  f32 mv[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  // The load reads columns, with the move in elements 12 to 14, but the query answers in rows, so
  // it comes back at 3, 7 and 11.
  EXPECT_EQ(mv[3], 5.0f);
  EXPECT_EQ(mv[7], 6.0f);
  EXPECT_EQ(mv[11], 7.0f);
  EXPECT_EQ(mv[15], 1.0f);

  // A processor-order perspective matrix goes through unchanged.
  const f32 persp[16] = {2, 0, 0.5f, 0, 0, 3, 0, 0, 0, 0, -0.5f, -2, 0, 0, -1, 0};
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(persp);
  _glMatrix_UpdateProjection();
  // GX packs a projection as its type and six elements. For this perspective matrix pm[2] is row
  // 0, column 2 and pm[6] is row 2, column 3, which are elements 2 and 11 of the array.
  f32 pm[7];
  GXGetProjectionv(pm);
  EXPECT_EQ(pm[0], f32(GX_PERSPECTIVE));
  EXPECT_EQ(pm[1], 2.0f);
  EXPECT_EQ(pm[2], 0.5f);
  EXPECT_EQ(pm[6], -2.0f);

  // One whose last element is 1 becomes the unit orthographic projection.
  const f32 odd[16] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  glLoadMatrixf(odd);
  glMatrixMode(GL_MODELVIEW);
  // The draw sends the projection, so this path needs no explicit update.
  Quad(0, 0, 1, 1);
  GXGetProjectionv(pm);
  EXPECT_EQ(pm[0], f32(GX_ORTHOGRAPHIC));
  const f32 unit[7] = {f32(GX_ORTHOGRAPHIC), 1, 0, 1, 0, -0.5f, -0.5f};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(pm[i], unit[i]) << i;
}

TEST_F(GLState, FrustumGivesFogItsNearAndFarAtTheNextDraw) {
  glMatrixMode(GL_PROJECTION);
  glFrustum(-1, 1, -1, 1, 1, 1000);
  // glFrustum itself leaves the fog range alone; it is filled when the draw below sends the
  // projection.
  EXPECT_EQ(glsFogFar, 0.0f);
  glMatrixMode(GL_MODELVIEW);
  Quad(-1, -1, 1, 1);
  EXPECT_NEAR(glsFogNear, 1.0f, 1e-3f);
  EXPECT_NEAR(glsFogFar, 1000.0f, 0.1f);
}

TEST_F(GLState, MultiplicationsApplyTheArgumentFirstAndMirrorOnTheNormalStack) {
  glTranslatef(10, 0, 0);
  glScalef(2, 2, 2);
  f32 mv[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  // x' = 2 x + 10: scaled first, then moved.
  EXPECT_EQ(mv[0], 2.0f);
  EXPECT_EQ(mv[3], 10.0f);
  EXPECT_EQ((*__gl.normal->Top())[0], 1.0f);  // scale and translate leave it

  const f32 rot90z[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glPushMultMatrixf(rot90z);
  EXPECT_EQ(__gl.modelView->top, 1);
  EXPECT_EQ(__gl.normal->top, 1);
  // In rows, the quarter turn has -1 at row 0, column 1, which is element 4 of the column-ordered
  // array.
  EXPECT_EQ(__gl.normal->Top()[0][1], -1.0f);
  glPopMatrix();
  EXPECT_EQ(__gl.normal->top, 0);

  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  // The normal stack follows the model-view stack alone, so a push in projection mode must leave
  // both where they were.
  EXPECT_EQ(__gl.projection->top, 1);
  EXPECT_EQ(__gl.modelView->top, 0);
  EXPECT_EQ(__gl.normal->top, 0);
}

TEST_F(GLState, PushesPastThirtyOneLevelsAndPopsBelowTheBottomAreRefused) {
  OutputCapture out;
  glPopMatrix();
  EXPECT_EQ(__gl.modelView->top, 0);
  // Levels 0 to 30 are the 31 usable ones. The slot above serves multiplications as scratch, so
  // one more push would leave the next multiplication writing past the end.
  for (int i = 0; i < 30; ++i) glPushMatrix();
  EXPECT_EQ(__gl.modelView->top, 30);
  glTranslatef(1, 2, 3);  // its scratch is the last slot
  glPushMatrix();
  const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glPushMultMatrixf(identity);
  EXPECT_EQ(__gl.modelView->top, 30);
  EXPECT_EQ(__gl.normal->top, 30);
  EXPECT_EQ(__gl.modelView->Top()[0][3], 1.0f);
  const std::string text = out.Take();
  EXPECT_NE(text.find("glPopMatrix: the matrix stack is at its bottom"), std::string::npos);
  EXPECT_NE(text.find("glPushMatrix: the matrix stack is full"), std::string::npos);
}

TEST_F(GLState, RepeatedViewportFlushesOnceAndAnswersFromTheBottom) {
  GX_SetCallLog(TRUE);
  glViewport(10, 20, 300, 200);
  glViewport(10, 20, 300, 200);
  EXPECT_EQ(Calls("GXSetViewport"), 1u);
  f32 vp[6];
  GXGetViewportv(vp);
  // The processor gets the top edge, 480 - (20 + 200) = 260, while the GL queries still answer the
  // 20 that was given.
  EXPECT_EQ(vp[1], 260.0f);
  s32 v[4];
  glViewport4i_Get(v);
  EXPECT_EQ(v[1], 20);
  glGetIntegerv(GL_VIEWPORT, v);
  EXPECT_EQ(v[3], 200);
}

}  // namespace

namespace {

// A texture drawn by an identifier a disc file gives, that nothing gave an
// image: said once, by the name the reader kept when it kept one, and the
// checkerboard that binding it makes stands in its place. One with an image,
// or no name at all, says nothing.
TEST_F(GLState, ATextureNothingGaveIsSaidOnceWhereItWasToComeFrom) {
  static const u8 texels[16] = {};
  glBindTexture(GL_TEXTURE_2D, 0x7E57AB1E);
  glTexImage2D(GL_TEXTURE_2D, 0, 0, 4, 4, 0, GX_TF_I8, 0, texels);
  // The identifier is the checksum of the name, and keeping the pair lets the warning print the
  // name beside the number.
  const Ostvale::Crc32 kept("test_reticle_tex");
  Ostvale::ReverseCrc32MgrSingleton::Instance()->Keep(kept, "test_reticle_tex");
  OutputCapture out;
  EXPECT_TRUE(GL_TextureGiven(0x7E57AB1E, "the test", "global/a.wii"));
  EXPECT_FALSE(GL_TextureGiven(0, "the test", "global/a.wii"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(GL_TextureGiven(0x7E57AB1F, "the test", "global/a.wii"));
    // Binding creates an object under this identifier, but the next rounds must still answer
    // false: existing is not the same as having been given an image.
    glBindTexture(GL_TEXTURE_2D, 0x7E57AB1F);
    EXPECT_FALSE(GL_TextureGiven(kept.GetValue(), "the other", "global/b.wii"));
  }
  char line[160];
  std::snprintf(line, sizeof line,
                "GL: the other's texture \"test_reticle_tex\" (0x%08X) is not in \"global/b.wii\"; the default "
                "checkerboard stands in its place\n",
                kept.GetValue());
  // Six failing calls leave exactly two lines, one for each identifier, in the order they were
  // first met; the zero identifier adds none.
  EXPECT_EQ(out.Take(),
            "GL: the test's texture 0x7E57AB1F is not in \"global/a.wii\"; the default checkerboard stands in its "
            "place\n" +
                std::string(line));
}

}  // namespace
