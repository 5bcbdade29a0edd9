/*
 * Turns baked texture records into GL textures and keeps small pieces of render state for callers.
 * GL_TexRomFits measures a record before GL_AddTexRom binds, configures and uploads it; both
 * decode the format word with the same helpers, so the check and the upload agree. The ortho and
 * alpha-test helpers work as push and pop pairs over file-level state. The colour-override and
 * depth-write switches hold values that other code asks for.
 */
#include "render/GLUtil.h"

#include "data/TexRom.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/TexAnimMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

namespace {

struct AlphaTestStackEntry {
  u32 func;
  f32 ref;
};

AlphaTestStackEntry aAlphaTestStackEntry[GL_ALPHA_STACK_DEPTH];
u32 vAlphaTestStackDepth;
// One flag, not a stack: each ortho push overwrites it, so a pop must come before the next push
// for fog to return as it was.
u8 gIsFogEnabledBeforeOrtho;
u32 gColorOverride;
f32 gOverrideColour[3];
u32 gForceDepthWrite;

// Matched as whole words before the format is decoded, since the top digit of 0x80528004 alone
// would read as RGBA8.
constexpr u32 kCompressedWords[] = {0x60434000, 0x70848000, 0x80528004};

// Bytes of one level in the processor's tiled layout, in 64 bits: sizes from
// outside can overflow 32.
u64 LevelBytes(u32 format, u64 width, u64 height) {
  // Partial tiles count as whole ones: a 10 by 10 I8 image takes 2 by 3 tiles of 32 bytes, 192 in
  // all, while the same size in CMPR takes 2 by 2, or 128.
  u64 tileW = 4, tileH = 4, tileBytes = 32;
  if (format == GX_TF_I8 || format == GX_TF_C8) tileW = 8;
  if (format == GX_TF_CMPR) tileW = tileH = 8;
  if (format == GX_TF_RGBA8) tileBytes = 64;
  return ((width + tileW - 1) / tileW) * ((height + tileH - 1) / tileH) * tileBytes;
}

void PushOrthoWith(f32 x0, f32 x1, f32 y0, f32 y1, f32 nearZ, f32 farZ) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(x0, x1, y0, y1, nearZ, farZ);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  gIsFogEnabledBeforeOrtho = glIsEnabled(GL_FOG) ? 1 : 0;
  glDisable(GL_FOG);
}

}  // namespace

// The top four bits pick the format and the rest pick the type: 0x51045551 gives GX_TF_RGBA8 here
// and GL_UNSIGNED_SHORT_5_5_5_1 from GL_TexRomType.
u32 GL_TexRomFormat(u32 word) {
  switch (word >> 28) {
    case 1:
      return GX_TF_I8;
    case 2:
      return GX_TF_IA8;
    case 3:
      return GX_TF_C8;
    case 5:
    case 8:
      return GX_TF_RGBA8;
    default:
      return GX_TF_RGB565;
  }
}

u32 GL_TexRomType(u32 word) {
  switch (word & 0x0FFFFFFF) {
    case 0x1044444:
      return GL_UNSIGNED_SHORT_4_4_4_4;
    case 0x1045551:
    case 0x0528004:
      return GL_UNSIGNED_SHORT_5_5_5_1;
    case 0x1035650:
      return GL_UNSIGNED_SHORT_5_6_5;
    default:
      return 1;
  }
}

bool GL_TexRomIsCompressed(u32 word) {
  for (u32 w : kCompressedWords)
    if (w == word) return true;
  return false;
}

bool GL_TexRomFits(const TexRom* texrom, u32 size) {
  if (!TexRom_FitsRecord(texrom, size)) {
    OSReport("GL_AddTexRom: the texture's image or palette reaches past its %u-byte record\n", size);
    return false;
  }
  if (texrom->flags & TEXROM_FLAG_NOT_GL) return true;
  // The layer reads the texels in its own format's layout, whatever the
  // header's bit count says, and a C8 texture's palettes right after them.
  const u32 word = texrom->format;
  const u32 format =
      GL_TexRomIsCompressed(word) ? u32(GX_TF_CMPR) : glTexelFormat(GL_TexRomFormat(word), GL_TexRomType(word));
  u64 read = TEXROM_HEADER_SIZE + LevelBytes(format, texrom->width, texrom->height);
  // The index bytes are counted without rounding up to tiles. The cast precedes the product so
  // that it is computed in 64 bits.
  if (format == GX_TF_C8) read = TEXROM_HEADER_SIZE + u64(texrom->width) * texrom->height + TEXROM_PALETTE_BYTES;
  if (read > size) {
    OSReport("GL_AddTexRom: the GL layer would read %llu bytes of a %u-byte texture record\n",
             static_cast<unsigned long long>(read), size);
    return false;
  }
  return true;
}

void GL_AddTexRom(TexRom* texrom, u32 name) {
  // Comes ahead of the flag test, so a record that stays out of GL is named too.
  if (texrom->glName == 0u) texrom->glName = name;
  const u32 flags = texrom->flags;
  if (flags & TEXROM_FLAG_NOT_GL) return;
  if (texrom->flipbook != 0u) TexAnimMgr::AddTexRom(texrom);
  // The parameters, image and palette settings below apply to the bound texture, so the bind comes
  // first.
  glBindTexture(8, name);
  glTexParameteri(8, GL_TEXTURE_WRAP_S, (flags & TEXROM_FLAG_WRAP_S) ? 1 : 0);
  glTexParameteri(8, GL_TEXTURE_WRAP_T, (flags & TEXROM_FLAG_WRAP_T) ? 1 : 0);
  glTexParameteri(8, GL_TEXTURE_MAG_FILTER, 1);
  glTexParameteri(8, GL_TEXTURE_MIN_FILTER, (flags & TEXROM_FLAG_FILTER) ? 1 : 0);
  u8* level0 = TexRom_MipMapImage(texrom, 0);
  const u32 size0 = TexRom_MipMapSizeofLevel(texrom, 0);
  // Writes the texels back from the data cache, because the graphics processor reads main memory
  // and could otherwise see stale bytes.
  DCStoreRange(level0, size0);
  const u32 word = texrom->format;
  const s32 width = texrom->width, height = texrom->height;
  if (GL_TexRomIsCompressed(word)) {
    glCompressedTexImage2D(8, 0, 14, width, height, 0, s32(size0), level0);
  } else {
    glTexImage2D(8, 0, (word >> 16) & 0xF, width, height, 0, GL_TexRomFormat(word), GL_TexRomType(word), level0);
  }
  const bool onePalette = flags & (TEXROM_FLAG_ONE_PALETTE_A | TEXROM_FLAG_ONE_PALETTE_B);
  wiiglSetNumPalettes(onePalette ? 1 : 2);
  // Bit 13 is TEXROM_FLAG_ONE_PALETTE_A, so it sets both the count and the format: flags 0x2000
  // give one palette in format 1, 0x4000 one in format 0, and neither gives two in format 0.
  wiiglSetTLUTFormat((flags >> 13) & 1);
}

// The tests mirror GL_AddTexRom, so the flag and the flipbook field must keep their values between
// the two calls.
void GL_RemoveTex(TexRom* texrom, u32 name) {
  if (texrom->flags & TEXROM_FLAG_NOT_GL) return;
  if (texrom->flipbook != 0u) TexAnimMgr::RemoveTexRom(name);
  glDeleteTextures(1, &name);
}

void GL_PushOrtho() { PushOrthoWith(0, ORTHO_W, 0, ORTHO_H, -1000, 1000); }

void GL_PushOrtho(f32 x0, f32 y0, f32 x1, f32 y1, f32 nearZ, f32 farZ) { PushOrthoWith(x0, x1, y0, y1, nearZ, farZ); }

void GL_PushIdentityMatrices() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

// Leaves GL_MODELVIEW as the current matrix mode, as the pushes do.
void GL_PopMatrices() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void GL_PopOrtho() {
  if (gIsFogEnabledBeforeOrtho) glEnable(GL_FOG);
  glEnable(GL_DEPTH_TEST);
  GL_PopMatrices();
}

int glAlphaTestPushEXT() {
  if (vAlphaTestStackDepth >= GL_ALPHA_STACK_DEPTH) {
    OSReport("glAlphaTestPushEXT: the stack of %u is full\n", u32(GL_ALPHA_STACK_DEPTH));
    return 0;
  }
  AlphaTestStackEntry& e = aAlphaTestStackEntry[vAlphaTestStackDepth++];
  if (glIsEnabled(GL_ALPHA_TEST)) {
    e.func = glsAlphaFunc;
    e.ref = f32(glsAlphaRef) / 255.0f;
  } else {
    // The pop takes a negative reference to mean the test was off. An enabled test stores its
    // reference divided by 255, so 128 becomes about 0.502.
    e.func = GX_ALWAYS;
    e.ref = -1.0f;
  }
  return 1;
}

int glAlphaTestPopEXT() {
  if (vAlphaTestStackDepth == 0) return 0;
  const AlphaTestStackEntry& e = aAlphaTestStackEntry[--vAlphaTestStackDepth];
  if (e.ref < 0.0f) {
    glDisable(GL_ALPHA_TEST);
  } else {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(e.func, e.ref);
  }
  return 1;
}

// Reads rgb and sets the current colour even when on is 0, so the pointer must be valid for
// switching off too.
void pglSetColorOverride(const f32* rgb, u32 on) {
  gColorOverride = on;
  for (u32 i = 0; i < 3; ++i) gOverrideColour[i] = rgb[i];
  glColor4f(rgb[0], rgb[1], rgb[2], 1.0f);
}

u32 pglIsColorOverridden() { return gColorOverride; }

void glForceDepthWriteEXT(u32 on) { gForceDepthWrite = on; }

u32 doForceDepthWriteEXT() { return gForceDepthWrite; }

void glBeginEx(u32 primitive, ...) { glBegin(primitive); }

void glEndEx() { glEnd(); }

void glVertex_V3f_C3f_T2f(f32 x, f32 y, f32 z, f32 r, f32 g, f32 b, f32 s, f32 t) {
  // glVertex3f takes the current colour and texture coordinate with it, so both are set first.
  glColor3f(r, g, b);
  glTexCoord2f(s, t);
  glVertex3f(x, y, z);
}
