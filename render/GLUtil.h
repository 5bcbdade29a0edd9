// GL utilities shared by the scene module, the data loaders and the
// renderers: baked textures, the 2D projection of overlays, the alpha-test
// stack, the mesh colour override and the forced depth-write switch.
#pragma once
#include "sdk/Types.h"

struct TexRom;

enum : u32 {
  TEXROM_FLAG_WRAP_S = 0x8,
  TEXROM_FLAG_WRAP_T = 0x10,
  TEXROM_FLAG_FILTER = 0x100,
  TEXROM_FLAG_NOT_GL = 0x400,
  TEXROM_FLAG_ONE_PALETTE_A = 0x2000,
  TEXROM_FLAG_ONE_PALETTE_B = 0x4000,
  GL_ALPHA_STACK_DEPTH = 4,
};

// The GL format and type a baked format word goes through glTexImage2D with.
u32 GL_TexRomFormat(u32 word);
u32 GL_TexRomType(u32 word);
// True for the format words the layer takes as compressed images.
bool GL_TexRomIsCompressed(u32 word);

// Whether a texture record of `size` bytes holds everything its header
// describes and everything the GL layer will read for it; a message names
// what reaches past the record.
bool GL_TexRomFits(const TexRom* texrom, u32 size);

// Registers a baked texture with the GL layer under its name (a texrom whose
// GL name is 0 takes it), and removes it. The record must have been checked
// against its size (GL_TexRomFits).
void GL_AddTexRom(TexRom* texrom, u32 name);
void GL_RemoveTex(TexRom* texrom, u32 name);

// A 2D projection over (0, 0)-(ORTHO_W, ORTHO_H), or the one given, with the
// model-view at identity, depth test and fog off; the pop turns the depth
// test on whatever it was, and fog back on when it was on.
void GL_PushOrtho();
void GL_PushOrtho(f32 x0, f32 y0, f32 x1, f32 y1, f32 nearZ, f32 farZ);
void GL_PopOrtho();
// Both matrices saved and set to identity; the pop restores both.
void GL_PushIdentityMatrices();
void GL_PopMatrices();

// Saves the alpha test ({always, -1} when it is off); 0 when the stack of
// four is full. The pop restores it; 0 when the stack is empty.
int glAlphaTestPushEXT();
int glAlphaTestPopEXT();

// While on, meshes keep the current colour; sets it to (r, g, b, 1).
void pglSetColorOverride(const f32* rgb, u32 on);
u32 pglIsColorOverridden();
void glForceDepthWriteEXT(u32 on);
u32 doForceDepthWriteEXT();

void glBeginEx(u32 primitive, ...);
void glEndEx();
void glVertex_V3f_C3f_T2f(f32 x, f32 y, f32 z, f32 r, f32 g, f32 b, f32 s, f32 t);
