// The OpenGL-shaped drawing layer over the graphics processor. The names are
// OpenGL's; the numbers are not: states, matrix modes, query and texture
// parameters and client arrays are the layer's own small numbers, while
// primitives, compares, blend factors, cull modes and texture formats are the
// processor's codes passed straight through. Matrices cross the layer in
// OpenGL's column-major order. Main thread only.
#pragma once
#include "sdk/Types.h"

struct Mtx_t;

enum : u32 {
  // Render states.
  GL_ALPHA_TEST = 0,
  GL_BLEND = 1,
  GL_CULL_FACE = 2,
  GL_DEPTH_TEST = 3,
  GL_FOG = 4,
  GL_LIGHTING = 5,
  GL_POLYGON_OFFSET_FILL = 6,
  GL_SCISSOR_TEST = 7,
  GL_TEXTURE_2D = 8,
  GL_STATE_COUNT = 9,
};

enum : u32 { GL_MODELVIEW = 0, GL_PROJECTION = 1, GL_TEXTURE = 2 };

// The packed texel types a baked texture's format word can name.
enum : u32 { GL_UNSIGNED_SHORT_4_4_4_4 = 8, GL_UNSIGNED_SHORT_5_5_5_1 = 9, GL_UNSIGNED_SHORT_5_6_5 = 10 };

enum : u32 {
  GL_QUADS = 0x80,
  GL_TRIANGLES = 0x90,
  GL_TRIANGLE_STRIP = 0x98,
  GL_TRIANGLE_FAN = 0xA0,
  GL_LINES = 0xA8,
  GL_LINE_STRIP = 0xB0,
  GL_POINTS = 0xB8,
};

// Client arrays; positions have no bit, they always come from their pointer.
enum : u32 { GL_VERTEX_ARRAY = 0, GL_COLOR_ARRAY = 1, GL_TEXTURE_COORD_ARRAY = 4 };

enum : u32 { GL_DEPTH_BUFFER_BIT = 2 };

enum : u32 {
  GL_TEXTURE_MAG_FILTER = 35,
  GL_TEXTURE_MIN_FILTER = 36,
  GL_TEXTURE_WRAP_S = 37,
  GL_TEXTURE_WRAP_T = 38,
};

// Query names of glGetIntegerv and glGetFloatv.
enum : u32 {
  GL_VIEWPORT = 19,
  GL_PROJECTION_MATRIX = 20,
  GL_MODELVIEW_MATRIX = 21,
  GL_ALPHA_TEST_FUNC = 22,
  GL_ALPHA_TEST_REF = 23,
  GL_CURRENT_COLOR = 28,
  GL_TEXTURE_WIDTH = 33,
  GL_TEXTURE_HEIGHT = 34,
};

// The texture environment mode that draws a video frame from textures 13-15.
enum : u32 { GL_TEXENV_VIDEO = 16 };

// ---- State and enables ---------------------------------------------------------
// Sets every default of the layer (its stacks, arrays and textures included).
void OpenGL_Reset();
// Requests a state; GX follows at the next commit (every draw commits).
void glEnable(u32 id);
void glDisable(u32 id);
// The requested state, not the applied one.
u32 glIsEnabled(u32 id);
void glAlphaFunc(u32 func, f32 ref);
void glBlendFunc(u32 src, u32 dst);
void glCullFace(u32 mode);
void glDepthFunc(u32 func);
void glDepthMask(u32 on);
void glPolygonOffset(f32 factor, f32 units);
// y counts from the bottom of the frame.
void glScissor(s32 x, s32 y, s32 width, s32 height);
void glColorMask(u32 r, u32 g, u32 b, u32 a);
void glForceFixedAlphaEXT(f32 alpha);
f32 glGetFixedAlphaEXT();
void glBlendColorEXT(f32 r, f32 g, f32 b, f32 a);
// Unknown names leave the output untouched.
void glGetIntegerv(u32 pname, s32* out);
void glGetFloatv(u32 pname, f32* out);
// Clears colour always, depth with GL_DEPTH_BUFFER_BIT; ends with depth test
// and writes on.
void glClear(u32 mask);

// ---- Matrices and viewport -------------------------------------------------------
void glMatrixMode(u32 mode);
void glLoadIdentity();
void glLoadMatrixf(const f32* m);
void glLoadInverseMatrixf(const f32* m);
void glMultMatrixf(const f32* m);
void glPushMultMatrixf(const f32* m);
void glPushMatrix();
void glPopMatrix();
void glScalef(f32 x, f32 y, f32 z);
void glTranslatef(f32 x, f32 y, f32 z);
void glOrtho(f32 left, f32 right, f32 bottom, f32 top, f32 nearZ, f32 farZ);
void glFrustum(f32 left, f32 right, f32 bottom, f32 top, f32 nearZ, f32 farZ);
// y counts from the bottom of the frame.
void glViewport(s32 x, s32 y, s32 width, s32 height);
void glViewport4i_Get(s32 out[4]);
void glViewport4f_Get(f32 out[4]);
void wiiglSetCurrentObjectMatrix(const Mtx_t* m);
// The object matrix transposed (column vectors), or null when none is set.
const f32* wiiglGetCurrentObjectMatrixTransposed();

// ---- Textures --------------------------------------------------------------------
void glGenTextures(s32 n, u32* names);
u32 glIsTexture(u32 name);
void glBindTexture(u32 target, u32 name);
void glDeleteTextures(s32 n, const u32* names);
// The texels stay the caller's; the layer records where they are. The
// format is the processor's; a packed 16-bit type with alpha (4-4-4-4 or
// 5-5-5-1) stores its texels in the processor's one such layout, RGB5A3.
void glTexImage2D(u32 target, s32 level, u32 internalformat, s32 width, s32 height, s32 border, u32 format, u32 type,
                  const void* pixels);
// The layout glTexImage2D keeps the texels of a format and type in.
u32 glTexelFormat(u32 format, u32 type);
void glCompressedTexImage2D(u32 target, s32 level, u32 internalformat, s32 width, s32 height, s32 border, s32 imageSize,
                            const void* data);
void glTexParameteri(u32 target, u32 pname, s32 value);
void glTexEnvi(u32 target, u32 pname, s32 mode);
void wiiglSetNumPalettes(s32 n);
void wiiglSetTLUTFormat(u32 format);
void glActiveTexture(u32 unit);
void glCopyTexImage2D(u32 target, s32 level, u32 internalformat, s32 x, s32 y, s32 width, s32 height, s32 clear);

// ---- Drawing ---------------------------------------------------------------------
void glBegin(u32 primitive);
void glEnd();
void glVertex3f(f32 x, f32 y, f32 z);
void glVertex3fv(const f32* p);
void glVertex2f(f32 x, f32 y);
void glColor4ub(u8 r, u8 g, u8 b, u8 a);
void glColor4f(f32 r, f32 g, f32 b, f32 a);
void glColor4fv(const f32* c);
void glColor3f(f32 r, f32 g, f32 b);
void glTexCoord2f(f32 s, f32 t);
// Client arrays are read as the processor reads memory: positions 3 and
// texture coordinates 2 big-endian floats, colours 4 bytes, tightly packed;
// size, type and stride are not read.
void glVertexPointer(s32 size, u32 type, s32 stride, const void* p);
void glColorPointer(s32 size, u32 type, s32 stride, const void* p);
void glTexCoordPointer(s32 size, u32 type, s32 stride, const void* p);
void glEnableClientState(u32 id);
void glDisableClientState(u32 id);
void glDrawArrays(u32 primitive, s32 first, s32 count);
// indices: count host-order 16-bit indices; type is not read.
void glDrawElements(u32 primitive, s32 count, u32 type, const void* indices);
