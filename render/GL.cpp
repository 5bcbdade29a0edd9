// Drawing through the layer: immediate-mode vertices written into the frame's
// vertex set and drawn by index, and caller-owned client arrays.
#include "render/GL.h"

#include "core/Mem.h"
#include "render/GLContext.h"
#include "render/GLMaterial.h"
#include "render/GLMatrix.h"
#include "render/GLTexture.h"
#include "sdk/os/OS.h"

namespace {

// Set once a vertex found no vertex set, so that it reports once and not at
// every vertex.
bool gNoSetReported;

u8 ToByte(f32 v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return u8(v);
}

void SendMatrices() {
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateTextureMatrix();
}

// Material 2 for a texture that used two maps (two palettes), else 1; set up
// only when it changes.
void ChooseTextureMaterial(TextureObject_t* tex) {
  const int maps = tex ? tex->Flush() : 1;
  const u32 id = maps == 2 ? 2 : 1;
  if (id == GetCurrentMaterialType()) return;
  SetCurrentMaterialType(id);
  SetupMaterial(id);
}

void VertexColourOnly() {
  SetCurrentMaterialType(0);
  GXSetNumTevStages(1);
  GXSetNumTexGens(0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
}

// The processor reads client arrays from memory; what the CPU wrote must
// reach it first.
void StoreEntries(const void* base, u32 first, u32 count, u32 stride) {
  DCStoreRange(const_cast<u8*>(static_cast<const u8*>(base)) + first * stride, count * stride);
}

bool CheckCount(s32 count, const char* who) {
  if (count <= 0) return false;
  if (count > 0xFFFF) {
    OSReport("%s: %d vertices are more than one primitive holds\n", who, count);
    return false;
  }
  return true;
}

// Emits the vertices of a client-array draw; index(i) gives the array entry
// of vertex i.
template <typename IndexFn>
void EmitClient(u32 primitive, u16 count, IndexFn index) {
  const u8 mask = __gl.clientArrays;
  if (mask == (GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY)) {
    GXBegin(GXPrimitive(primitive), GX_VTXFMT0, count);
    for (u16 i = 0; i < count; ++i) {
      const u16 k = index(i);
      GXPosition1x16(k);
      GXColor1x16(k);
      GXTexCoord1x16(k);
    }
    GXEnd();
  } else if (mask == GL_TEXTURE_COORD_ARRAY) {
    const GXColor c = __gl.currentColor;
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXBegin(GXPrimitive(primitive), GX_VTXFMT0, count);
    for (u16 i = 0; i < count; ++i) {
      const u16 k = index(i);
      GXPosition1x16(k);
      GXColor4u8(c.r, c.g, c.b, c.a);
      GXTexCoord1x16(k);
    }
    GXEnd();
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
  }
}

// The start shared by both client-array draws, up to the material.
void BeginClientDraw() {
  GXInvalidateVtxCache();
  AttemptToPreventCrash();
  SetupGeometryFormat(5);
  SendMatrices();
}

// Points the processor's arrays at vertex `v` of the set, where a primitive
// starts.
void ArraysAt(u32 v) {
  GXSetArray(GX_VA_POS, __gl.positions + v, sizeof(GLPosition));
  GXSetArray(GX_VA_CLR0, __gl.colors + v, sizeof(GXColor));
  GXSetArray(GX_VA_TEX0, __gl.texCoords + v, sizeof(GLTexCoord));
}

// Draws `count` vertices of the set from `first` as the current primitive.
void DrawFromSet(u32 first, u32 count) {
  GXInvalidateVtxCache();
  AttemptToPreventCrash();
  SendMatrices();
  SetupGeometryFormat(5);

  const bool video = __gl.texEnvMode == GL_TEXENV_VIDEO;
  if (glState_IsEnabled(GL_TEXTURE_2D) && !video) {
    ChooseTextureMaterial(__gl.boundTexture);
  } else if (glState_IsEnabled(GL_TEXTURE_2D)) {
    SetCurrentMaterialType(12);
    SetupMaterial(12);
  } else {
    VertexColourOnly();
  }

  StoreEntries(__gl.positions, first, count, sizeof(GLPosition));
  StoreEntries(__gl.colors, first, count, sizeof(GXColor));
  StoreEntries(__gl.texCoords, first, count, sizeof(GLTexCoord));
  glState_Commit();

  GXBegin(GXPrimitive(__gl.primitive), GX_VTXFMT0, u16(count));
  for (u16 i = 0; i < count; ++i) {
    GXPosition1x16(i);
    GXColor1x16(i);
    GXTexCoord1x16(i);
  }
  GXEnd();
  ResetGXStates(0);
  if (video) {
    GXSetNumChans(1);
    SetupPalettizedSwapTables();
  }
}

// The set is full in the middle of a primitive: what it holds of the
// primitive is drawn, as far as it makes whole points, lines, triangles or
// quads, and the vertices the rest of the primitive still needs start the
// set again (the processor has read a draw's vertices once GXEnd returns):
// the incomplete one's, a
// strip's last two (after a repeated vertex, a triangle of no area, where the
// next triangle is an odd one, so that every triangle keeps its winding), a
// fan's first and last, a line strip's last.
void ContinueInFreshSet() {
  const u32 n = numVertsThisBeginEnd, first = u32(__gl.nextVertex) - n;
  u32 drawn = n, carry[3], kept = 0;
  const auto unit = [&](u32 size) {
    drawn = n - n % size;
    for (u32 i = drawn; i < n; ++i) carry[kept++] = i;
  };
  const bool joined =
      __gl.primitive == GL_TRIANGLE_STRIP || __gl.primitive == GL_TRIANGLE_FAN || __gl.primitive == GL_LINE_STRIP;
  switch (joined && n < 3 ? 0 : __gl.primitive) {
    case 0:  // too few yet to draw any of it
      unit(n + 1);
      break;
    case GL_LINES:
      unit(2);
      break;
    case GL_TRIANGLES:
      unit(3);
      break;
    case GL_QUADS:
      unit(4);
      break;
    case GL_TRIANGLE_STRIP:
      if (n % 2) carry[kept++] = n - 2;
      carry[kept++] = n - 2, carry[kept++] = n - 1;
      break;
    case GL_TRIANGLE_FAN:
      carry[kept++] = 0, carry[kept++] = n - 1;
      break;
    case GL_LINE_STRIP:
      carry[kept++] = n - 1;
      break;
    default:  // points
      break;
  }
  if (drawn > 0) DrawFromSet(first, drawn);
  GLPosition p[3];
  GXColor c[3];
  GLTexCoord t[3];
  for (u32 i = 0; i < kept; ++i) {
    p[i] = __gl.positions[first + carry[i]], c[i] = __gl.colors[first + carry[i]];
    t[i] = __gl.texCoords[first + carry[i]];
  }
  for (u32 i = 0; i < kept; ++i) __gl.positions[i] = p[i], __gl.colors[i] = c[i], __gl.texCoords[i] = t[i];
  __gl.nextVertex = u16(kept);
  numVertsThisBeginEnd = kept;
  ArraysAt(0);
}

}  // namespace

// ---- Immediate mode -----------------------------------------------------------------

void glBegin(u32 primitive) {
  numVertsThisBeginEnd = 0;
  ArraysAt(__gl.nextVertex);
  __gl.primitive = primitive;
}

void glVertex3f(f32 x, f32 y, f32 z) {
  if (!__gl.positions) {
    if (!gNoSetReported) OSReport("glVertex3f: there is no vertex set; vertices are dropped\n");
    gNoSetReported = true;
    return;
  }
  if (__gl.nextVertex >= GL_IMMEDIATE_VERTICES) ContinueInFreshSet();
  const u32 v = __gl.nextVertex;
  __gl.positions[v] = GLPosition{x, y, z};
  __gl.colors[v] = __gl.currentColor;
  __gl.texCoords[v] = GLTexCoord{__gl.currentTexCoord[0], __gl.currentTexCoord[1]};
  __gl.nextVertex = u16(v + 1);
  ++numVertsThisBeginEnd;
}

void glVertex3fv(const f32* p) { glVertex3f(p[0], p[1], p[2]); }

void glVertex2f(f32 x, f32 y) { glVertex3f(x, y, 0.0f); }

void glColor4ub(u8 r, u8 g, u8 b, u8 a) { __gl.currentColor = GXColor{r, g, b, a}; }

void glColor4f(f32 r, f32 g, f32 b, f32 a) {
  __gl.currentColor = GXColor{ToByte(r * 255.0f), ToByte(g * 255.0f), ToByte(b * 255.0f), ToByte(a * 255.0f)};
}

void glColor4fv(const f32* c) { glColor4f(c[0], c[1], c[2], c[3]); }

void glColor3f(f32 r, f32 g, f32 b) { glColor4f(r, g, b, 1.0f); }

void glTexCoord2f(f32 s, f32 t) {
  __gl.currentTexCoord[0] = s;
  __gl.currentTexCoord[1] = t;
}

void glEnd() {
  const u32 count = numVertsThisBeginEnd;
  if (count == 0) return;
  DrawFromSet(u32(__gl.nextVertex) - count, count);
}

// ---- Client arrays --------------------------------------------------------------------

void glVertexPointer(s32, u32, s32, const void* p) { __gl.clientPositions = static_cast<const u8*>(p); }
void glColorPointer(s32, u32, s32, const void* p) { __gl.clientColors = static_cast<const u8*>(p); }
void glTexCoordPointer(s32, u32, s32, const void* p) { __gl.clientTexCoords = static_cast<const u8*>(p); }

void glEnableClientState(u32 id) { __gl.clientArrays = u8(__gl.clientArrays | id); }
void glDisableClientState(u32 id) { __gl.clientArrays = u8(__gl.clientArrays & ~id); }

void glDrawArrays(u32 primitive, s32 first, s32 count) {
  if (!CheckCount(count, "glDrawArrays") || first < 0 || !__gl.clientPositions) return;
  const u32 f = u32(first), n = u32(count);
  BeginClientDraw();
  ChooseTextureMaterial(__gl.boundTexture);

  StoreEntries(__gl.clientPositions, f, n, 12);
  GXSetArray(GX_VA_POS, __gl.clientPositions + f * 12, 12);
  glState_Commit();
  const u8 mask = __gl.clientArrays;
  if ((mask & GL_COLOR_ARRAY) && __gl.clientColors) {
    StoreEntries(__gl.clientColors, f, n, 4);
    GXSetArray(GX_VA_CLR0, __gl.clientColors + f * 4, 4);
  }
  if ((mask & GL_TEXTURE_COORD_ARRAY) && __gl.clientTexCoords) {
    StoreEntries(__gl.clientTexCoords, f, n, 8);
    GXSetArray(GX_VA_TEX0, __gl.clientTexCoords + f * 8, 8);
  }
  EmitClient(primitive, u16(n), [](u16 i) { return i; });
  ResetGXStates(0);
}

void glDrawElements(u32 primitive, s32 count, u32, const void* indices) {
  if (!CheckCount(count, "glDrawElements") || !indices || !__gl.clientPositions) return;
  const u32 n = u32(count);
  const u16* idx = static_cast<const u16*>(indices);
  BeginClientDraw();
  if (__gl.boundTexture) __gl.boundTexture->dirty = 1;
  ChooseTextureMaterial(__gl.boundTexture);

  StoreEntries(__gl.clientPositions, 0, n, 12);
  GXSetArray(GX_VA_POS, __gl.clientPositions, 12);
  glState_Commit();
  const u8 mask = __gl.clientArrays;
  if ((mask & GL_COLOR_ARRAY) && __gl.clientColors) {
    StoreEntries(__gl.clientColors, 0, n, 4);
    GXSetArray(GX_VA_CLR0, __gl.clientColors, 4);
  }
  if ((mask & GL_TEXTURE_COORD_ARRAY) && __gl.clientTexCoords) {
    StoreEntries(__gl.clientTexCoords, 0, n, 8);
    GXSetArray(GX_VA_TEX0, __gl.clientTexCoords, 8);
  }
  EmitClient(primitive, u16(n), [idx](u16 i) { return idx[i]; });
  ResetGXStates(0);
}

// ---- The vertex sets ------------------------------------------------------------------

void _glVertexArray_Init() {
  for (int s = 0; s < 2; ++s) {
    __gl.setPositions[s] = static_cast<GLPosition*>(_Mem2_AllocAlign(GL_IMMEDIATE_VERTICES * sizeof(GLPosition), 5));
    __gl.setColors[s] = static_cast<GXColor*>(_Mem2_AllocAlign(GL_IMMEDIATE_VERTICES * sizeof(GXColor), 5));
    __gl.setTexCoords[s] = static_cast<GLTexCoord*>(_Mem2_AllocAlign(GL_IMMEDIATE_VERTICES * sizeof(GLTexCoord), 5));
  }
  __gl.currentColor = GXColor{255, 255, 255, 255};
  __gl.currentNormal[0] = 0.0f, __gl.currentNormal[1] = 0.0f, __gl.currentNormal[2] = 1.0f;
  __gl.currentTexCoord[0] = __gl.currentTexCoord[1] = 0.0f;
  __gl.clientArrays = 0;
  __gl.primitive = GL_POINTS;
  __gl.vertexBufferMarker = 128;
  // Starts on set 0: the flip below lands there from set 1.
  __gl.setIndex = 1;
  _glVertexArray_Reset();
}

void _glVertexArray_Reset() {
  __gl.setIndex ^= 1;
  __gl.positions = __gl.setPositions[__gl.setIndex];
  __gl.colors = __gl.setColors[__gl.setIndex];
  __gl.texCoords = __gl.setTexCoords[__gl.setIndex];
  __gl.nextVertex = 0;
  gNoSetReported = false;
}

void _glVertexFormat_Flush() {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
}

void _glVertexBuffer_Reset() { __gl.vertexBufferMarker = 128; }
