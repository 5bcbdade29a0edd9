// Matrix stacks, the OpenGL matrix calls, the viewport and the senders that
// hand the changed tops to the processor at draw time.
#include "render/GLMatrix.h"

#include <cstring>

#include "core/Mem.h"
#include "core/VecTypes.h"
#include "render/GLContext.h"
#include "sdk/os/OS.h"

namespace {

// Used by MatrixStack_New when it is asked for a capacity of 0. Of 32 slots, 31 can hold levels,
// as PushMatrix keeps the last one free.
enum : u8 { kDefaultCapacity = 32 };

typedef f32 M44[4][4];

const M44 kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// Doubles as the "is one set" flag. The transposed copy is made when the pointer is set, so later
// changes to the caller's matrix are not seen until it is set again.
const Mtx_t* gObjectMatrix;
M44 gObjectMatrixT;

// Element [r][c] comes from m[4 * c + r], so an OpenGL translation in m[12], m[13], m[14] lands in
// column 3 of rows 0, 1 and 2. The two matrices must not overlap.
void Transpose(const f32* m, M44 out) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[r][c] = m[4 * c + r];
  }
}

// a x b for an affine b, rows 0-2 only: row 3 of `out` is left as it was.
void AffineProduct(const M44 a, const M44 b, M44 out) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // b's row 3 is taken as 0 0 0 1 without being read, so a[r][3] counts in column 3 alone.
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + (c == 3 ? a[r][3] : 0.0f);
    }
  }
}

// `out` must be neither a nor b: elements already written would be read again for the rest of the
// row.
void FullProduct(const M44 a, const M44 b, M44 out) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
    }
  }
}

// The processor's orthographic and perspective matrices: visible depth maps
// to clip z from -w (near) to 0 (far).
void OrthoMatrix(M44 m, f32 l, f32 r, f32 b, f32 t, f32 n, f32 f) {
  std::memset(m, 0, sizeof(M44));
  m[0][0] = 2.0f / (r - l);
  m[0][3] = -(r + l) / (r - l);
  m[1][1] = 2.0f / (t - b);
  m[1][3] = -(t + b) / (t - b);
  // With n = 1 and f = 101, a vertex at z = -1 gives 0.01 - 1.01 = -1 and one at z = -101 gives
  // 1.01 - 1.01 = 0. Equal bounds in any direction divide by zero.
  m[2][2] = -1.0f / (f - n);
  m[2][3] = -f / (f - n);
  m[3][3] = 1.0f;
}

void FrustumMatrix(M44 m, f32 l, f32 r, f32 b, f32 t, f32 n, f32 f) {
  std::memset(m, 0, sizeof(M44));
  m[0][0] = 2.0f * n / (r - l);
  m[0][2] = (r + l) / (r - l);
  m[1][1] = 2.0f * n / (t - b);
  m[1][2] = (t + b) / (t - b);
  // At z = -n this row gives clip z = -n with w = n, so -1 after the division; at z = -f it gives
  // 0.
  m[2][2] = -n / (f - n);
  m[2][3] = -(f * n) / (f - n);
  // Clip w becomes -z, the distance in front of the eye, which is what makes the division a
  // perspective one.
  m[3][2] = -1.0f;
}

// The projection top (whatever the matrix mode) from bounds, its kind known.
void SetProjection(void (*build)(M44, f32, f32, f32, f32, f32, f32), u32 type, f32 l, f32 r, f32 b, f32 t, f32 n,
                   f32 f) {
  MatrixStack* p = __gl.projection;
  // The built matrix replaces the top and is not multiplied onto it, so whatever was loaded before
  // has no effect on the result.
  build(p->Top(), l, r, b, t, n, f);
  p->dirty = 1;
  // Keeps _glMatrix_UpdateProjection from judging the kind by element [3][3] and replacing an
  // orthographic matrix built here with the unit one.
  p->classified = 1;
  __gl.projectionType = type;
}

// Loading the identity also marks the stack dirty, so the first sender call passes it to the
// processor.
MatrixStack* NewStack() {
  MatrixStack* s = MatrixStack_New(0);
  if (s) s->LoadIdentity44();
  return s;
}

// The model-view stack's operations are mirrored on the normal stack.
bool MirrorsNormal() { return __gl.matrixMode == GL_MODELVIEW && __gl.normal; }

MatrixStack* Current() { return __gl.current; }

}  // namespace

// ---- The stack --------------------------------------------------------------------

MatrixStack* MatrixStack_New(u8 capacity) {
  if (capacity == 0) capacity = kDefaultCapacity;
  // Both the header and the matrices come from the GL heap; the heap choice is put back to null
  // before the result is looked at, so failure leaves it reset too.
  Mem_SetHeap(__gl.heap);
  auto* s = static_cast<MatrixStack*>(_Mem_AllocAlign(sizeof(MatrixStack), 5));
  void* m = s ? _Mem_AllocAlign(u32(capacity) * sizeof(M44), 5) : nullptr;
  Mem_SetHeap(nullptr);
  // m is null when either allocation failed, so one test covers both, and a header without
  // matrices is given back.
  if (!m) {
    Mem_Free(s);
    return nullptr;
  }
  s->matrices = static_cast<M44*>(m);
  // Slot 0 is not filled in here: a matrix must be loaded before the top is read, as NewStack
  // does.
  s->top = 0;
  s->capacity = capacity;
  s->dirty = 0;
  s->classified = 0;
  return s;
}

void MatrixStack::LoadMatrix(const f32* m) {
  Transpose(m, Top());
  dirty = 1;
  // The new top may be of either kind, so the projection sender has to judge it again.
  classified = 0;
}

void MatrixStack::LoadMatrix44(const f32* m) {
  std::memcpy(Top(), m, sizeof(M44));
  dirty = 1;
  classified = 0;
}

void MatrixStack::LoadIdentity44() { LoadMatrix44(&kIdentity[0][0]); }

bool MatrixStack::PushMatrix() {
  // With capacity 32, a push at top 29 passes (31 < 32) and makes the top 30; the next is refused
  // (32 >= 32), leaving slot 31 as scratch.
  if (top + 2 >= capacity) {
    OSReport("glPushMatrix: the matrix stack is full (%d levels)\n", top + 1);
    return false;
  }
  // The new top equals the old one, so neither flag changes: what the processor holds, or is still
  // owed, is the same as before.
  std::memcpy(matrices[top + 1], matrices[top], sizeof(M44));
  ++top;
  return true;
}

bool MatrixStack::PopMatrix() {
  if (top == 0) {
    OSReport("glPopMatrix: the matrix stack is at its bottom\n");
    return false;
  }
  --top;
  // The flags belong to the stack and not to a level. The matrix uncovered here may differ from
  // the one last sent, so it is sent again and its kind judged anew.
  dirty = 1;
  classified = 0;
  return true;
}

void MatrixStack::Mult(const f32* m) {
  M44 operand;
  Transpose(m, operand);
  // The products cannot work in place, so the old top is first copied to the free slot above it
  // and read from there. Translate and Scale do the same.
  std::memcpy(matrices[top + 1], matrices[top], sizeof(M44));
  AffineProduct(matrices[top + 1], operand, matrices[top]);
  dirty = 1;
  classified = 0;
}

void MatrixStack::Translate(f32 x, f32 y, f32 z) {
  // Written directly in the processor's row-major order, so it needs no transposing, unlike the
  // operand of Mult.
  const M44 t = {{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}, {0, 0, 0, 1}};
  std::memcpy(matrices[top + 1], matrices[top], sizeof(M44));
  AffineProduct(matrices[top + 1], t, matrices[top]);
  dirty = 1;
  classified = 0;
}

void MatrixStack::Scale(f32 x, f32 y, f32 z) {
  const M44 s = {{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1}};
  std::memcpy(matrices[top + 1], matrices[top], sizeof(M44));
  // The full product also scales row 3. It matters for a perspective top, whose row 3 is 0 0 -1 0:
  // a z scale of 2 must turn it into 0 0 -2 0.
  FullProduct(matrices[top + 1], s, matrices[top]);
  dirty = 1;
  classified = 0;
}

// ---- Initialisation -------------------------------------------------------------

void _glMatrix_InitProjection() { __gl.projection = NewStack(); }
void _glMatrix_InitModelview() { __gl.modelView = NewStack(); }
void _glMatrix_InitNormal() { __gl.normal = NewStack(); }
void _glMatrix_InitTexture() { __gl.texture = NewStack(); }

void _glMatrix_Init() {
  __gl.matrixMode = GL_MODELVIEW;
  __gl.projectionType = GX_PERSPECTIVE;
  _glMatrix_InitProjection();
  _glMatrix_InitModelview();
  _glMatrix_InitNormal();
  _glMatrix_InitTexture();
  // Has to follow the creation of the stacks, as it copies the pointer that
  // _glMatrix_InitModelview stored.
  __gl.current = __gl.modelView;
}

// ---- The OpenGL calls -------------------------------------------------------------

void glMatrixMode(u32 mode) {
  // The mode is the index, so the order here must follow the values of the mode constants. An
  // unknown mode is refused below, and the former mode and stack stay.
  MatrixStack* stacks[3] = {__gl.modelView, __gl.projection, __gl.texture};
  if (mode > GL_TEXTURE) {
    OSReport("glMatrixMode: no matrix mode %u\n", mode);
    return;
  }
  __gl.matrixMode = mode;
  __gl.current = stacks[mode];
}

void glLoadIdentity() { Current()->LoadIdentity44(); }

void glLoadMatrixf(const f32* m) {
  // Projection matrices are taken as already in the processor's order and copied as they are;
  // matrices for the other modes are in OpenGL order and are transposed.
  if (__gl.matrixMode == GL_PROJECTION) {
    Current()->LoadMatrix44(m);
  } else {
    Current()->LoadMatrix(m);
  }
}

// Goes to the normal stack whatever the matrix mode. glLoadMatrixf does not touch that stack, so a
// caller that loads a model-view matrix loads its normal partner here.
void glLoadInverseMatrixf(const f32* m) { __gl.normal->LoadMatrix(m); }

void glMultMatrixf(const f32* m) {
  Current()->Mult(m);
  if (MirrorsNormal()) __gl.normal->Mult(m);
}

void glPushMultMatrixf(const f32* m) {
  // A refused push also skips the multiplication; otherwise the product would overwrite the level
  // the caller meant to keep.
  if (!Current()->PushMatrix()) return;
  Current()->Mult(m);
  if (MirrorsNormal() && __gl.normal->PushMatrix()) __gl.normal->Mult(m);
}

void glPushMatrix() {
  // The normal stack follows only when the current one really moved, which keeps the depths of the
  // two in step.
  if (Current()->PushMatrix() && MirrorsNormal()) __gl.normal->PushMatrix();
}

void glPopMatrix() {
  if (Current()->PopMatrix() && MirrorsNormal()) __gl.normal->PopMatrix();
}

// Not mirrored on the normal stack, and neither is glTranslatef; the multiplying, pushing and
// popping calls are.
void glScalef(f32 x, f32 y, f32 z) { Current()->Scale(x, y, z); }

void glTranslatef(f32 x, f32 y, f32 z) { Current()->Translate(x, y, z); }

void glOrtho(f32 left, f32 right, f32 bottom, f32 top, f32 nearZ, f32 farZ) {
  SetProjection(OrthoMatrix, GX_ORTHOGRAPHIC, left, right, bottom, top, nearZ, farZ);
}

void glFrustum(f32 left, f32 right, f32 bottom, f32 top, f32 nearZ, f32 farZ) {
  SetProjection(FrustumMatrix, GX_PERSPECTIVE, left, right, bottom, top, nearZ, farZ);
}

void wiiglSetCurrentObjectMatrix(const Mtx_t* m) {
  gObjectMatrix = m;
  if (m) Transpose(m->m, gObjectMatrixT);
}

const f32* wiiglGetCurrentObjectMatrixTransposed() { return gObjectMatrix ? &gObjectMatrixT[0][0] : nullptr; }

// ---- Viewport ---------------------------------------------------------------------

void glViewport(s32 x, s32 y, s32 width, s32 height) {
  // OpenGL counts y from the bottom and the processor from the top: with an EFB 528 high, y = 0
  // and height 480 give a top edge of 528 - 480 = 48.
  const u32 v[4] = {u32(x), u32(s32(_glEfbHeight()) - (y + height)), u32(width), u32(height)};
  // An unchanged viewport sends nothing. Code that changes the processor's viewport directly must
  // use _glViewport_Flush to put the stored one back.
  if (std::memcmp(v, __gl.viewport, sizeof v) == 0) return;
  std::memcpy(__gl.viewport, v, sizeof v);
  _glViewport_Flush();
}

void _glViewport_Flush() {
  const u32* v = __gl.viewport;
  // The origin goes through s32 so that a negative one survives its unsigned storage: -8 is kept
  // as 0xFFFFFFF8 and sent as -8.0.
  GXSetViewport(f32(s32(v[0])), f32(s32(v[1])), f32(v[2]), f32(v[3]), 0.0f, 1.0f);
  // With the scissor test off the box follows the viewport; with it on, the box belongs to
  // glScissor and is left alone.
  if (!glState_IsEnabled(GL_SCISSOR_TEST)) GXSetScissor(v[0], v[1], v[2], v[3]);
}

void _glViewport_Init() {
  // Sent whatever the stored viewport holds: the processor's may differ.
  __gl.viewport[0] = 0;
  __gl.viewport[1] = 0;
  __gl.viewport[2] = _glFrameWidth();
  __gl.viewport[3] = _glEfbHeight();
  _glViewport_Flush();
}

void glViewport4i_Get(s32 out[4]) {
  const u32* v = __gl.viewport;
  out[0] = s32(v[0]);
  // Undoes the flip of glViewport: 528 - 48 - 480 = 0.
  out[1] = s32(_glEfbHeight()) - s32(v[1]) - s32(v[3]);
  out[2] = s32(v[2]);
  out[3] = s32(v[3]);
}

void glViewport4f_Get(f32 out[4]) {
  s32 v[4];
  glViewport4i_Get(v);
  for (int i = 0; i < 4; ++i) out[i] = f32(v[i]);
}

// ---- Senders ------------------------------------------------------------------------

void _glMatrix_UpdateModelViewMtx() {
  MatrixStack* mv = __gl.modelView;
  if (!mv->dirty) return;
  GXLoadPosMtxImm(mv->Top(), GX_PNMTX0);
  mv->dirty = 0;
  // The inverse is worked out from this same top, so _glMatrix_UpdateModelViewInv has to run after
  // this sender to see the change.
  __gl.inverseDirty = 1;
}

void _glMatrix_UpdateModelViewInv() {
  if (!__gl.inverseDirty) return;
  // The inverse-transpose of the upper 3x3 is its cofactor matrix over the
  // determinant; a singular matrix is scaled rather than divided by zero.
  const f32(*m)[4] = __gl.modelView->Top();
  f32 cof[3][3];
  for (int r = 0; r < 3; ++r) {
    // Taking the next two rows and columns cyclically gives each cofactor its sign without a
    // separate step: for r = 0, c = 1 it is m[1][2] * m[2][0] - m[1][0] * m[2][2].
    const int r1 = (r + 1) % 3, r2 = (r + 2) % 3;
    for (int c = 0; c < 3; ++c) {
      const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
    }
  }
  // Expansion along row 0, reusing its cofactors. A uniform scale of 2 has cofactors of 4 and a
  // determinant of 8, giving 0.5 on the diagonal.
  const f32 det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
  const f32 inv = det == 0.0f ? 10000000.0f : 1.0f / det;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) __gl.modelViewInvT[r][c] = cof[r][c] * inv;
    __gl.modelViewInvT[r][3] = 0.0f;
  }
  __gl.normalMtxDirty = 1;
  __gl.inverseDirty = 0;
}

void _glMatrix_UpdateNormalMtx() {
  // Sends the top of the normal stack, not modelViewInvT. The flag is cleared but not tested here,
  // so skipping a needless send is up to the caller.
  GXLoadNrmMtxImm(__gl.normal->Top(), GX_PNMTX0);
  __gl.normalMtxDirty = 0;
}

void _glMatrix_UpdateTextureMatrix() {
  MatrixStack* t = __gl.texture;
  if (!t->dirty) return;
  GXLoadTexMtxImm(t->Top(), GX_TEXMTX0, GX_MTX3x4);
  t->dirty = 0;
}

void _glMatrix_UpdateProjection() {
  MatrixStack* p = __gl.projection;
  f32(*top)[4] = p->Top();
  if (!p->classified) {
    // A loaded matrix whose last element is 1 is taken for an orthographic
    // projection and replaced by the unit one.
    if (top[3][3] == 1.0f) {
      OrthoMatrix(top, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
      __gl.projectionType = GX_ORTHOGRAPHIC;
    } else {
      __gl.projectionType = GX_PERSPECTIVE;
    }
    p->classified = 1;
    // The top may have just been replaced, and its kind is an argument of GXSetProjection, so it
    // is sent again even if it was clean.
    p->dirty = 1;
  }
  if (p->dirty) {
    GXSetProjection(top, GXProjectionType(__gl.projectionType));
    p->dirty = 0;
  }
  if (__gl.projectionType == GX_PERSPECTIVE) {
    // For a frustum these are its far and near distances, which fog uses.
    const f32 a = top[2][2], b = top[2][3];
    // Runs on every call, sent or not. A zero a would divide by zero, and a negative ratio cannot
    // be a distance; the fog distances then stay as they were.
    if (a != 0.0f && b / a >= 0.0f) {
      const f32 farZ = b / a;
      glsFogFar = farZ;
      // With n = 1 and f = 101, a is -0.01 and b is -1.01: far is 101 and near is 101 * -0.01 /
      // -1.01 = 1.
      glsFogNear = farZ * a / (a - 1.0f);
    }
  }
}
