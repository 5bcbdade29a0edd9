// The layer's matrix stacks. Matrices are kept in the processor's order (row
// major for column vectors); OpenGL-order arguments are transposed on the way
// in, so top x operand applies the operand to a vertex first, as OpenGL's
// post-multiplication does.
#pragma once
#include "sdk/Types.h"

struct MatrixStack {
  f32 (*matrices)[4][4];
  s8 top;
  u8 capacity;
  u8 dirty;
  u8 classified;  // the projection top's kind is known

  f32 (*Top())[4] { return matrices[top]; }
  // top = transpose of m (OpenGL order in).
  void LoadMatrix(const f32* m);
  // top = m as it is.
  void LoadMatrix44(const f32* m);
  void LoadIdentity44();
  // False, after a message, when the stack is full: the slot above the top
  // must stay free as the multiplications' scratch.
  bool PushMatrix();
  // False, after a message, at the bottom.
  bool PopMatrix();
  // Affine products (rows 0-2 written, row 3 kept): top x transpose(m).
  void Mult(const f32* m);
  void Translate(f32 x, f32 y, f32 z);
  // The full 4x4 product.
  void Scale(f32 x, f32 y, f32 z);
};

// A stack from the GL heap; capacity 0 means 32. Null when the heap is full.
MatrixStack* MatrixStack_New(u8 capacity);

void _glMatrix_Init();
void _glMatrix_InitProjection();
void _glMatrix_InitModelview();
void _glMatrix_InitNormal();
void _glMatrix_InitTexture();

// The senders every draw runs: each sends only what changed.
void _glMatrix_UpdateModelViewMtx();
void _glMatrix_UpdateModelViewInv();
void _glMatrix_UpdateNormalMtx();
void _glMatrix_UpdateTextureMatrix();
void _glMatrix_UpdateProjection();
