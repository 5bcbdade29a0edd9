/*
 * Draws a grid over the whole screen whose texture coordinates drift around their rest places.
 * Create builds the one instance, its arrays and its index list; Update works out every texture
 * coordinate anew from the running time; Render only queues RenderCB, which acquires the frame and
 * draws the grid. They share the instance through spThis, so Update, Render and Destroy do nothing
 * before Create has succeeded.
 */
#include "render/UnderwaterEffect.h"

#include <algorithm>
#include <cmath>

#include "core/SysRand.h"
#include "platform/SystemLayer.h"
#include "render/EffectBuffer.h"
#include "render/GL.h"
#include "render/GLUtil.h"
#include "render/RenderMgr.h"
#include "sdk/os/OS.h"

UnderwaterEffect* UnderwaterEffect::spThis = nullptr;

namespace {

enum : u32 { kUnderwaterBin = 12, kAlign32 = 5 };
constexpr f32 kUnderwaterPi = 3.14159265359f;

// -1..1 in steps of 0.02; the game's generator keeps frames repeatable.

}  // namespace

UnderwaterEffect* UnderwaterEffect::Create() {
  if (spThis) return spThis;
  UnderwaterEffect* e = new UnderwaterEffect;
  if (!e) return nullptr;
  e->columns = UNDERWATER_COLUMNS;
  e->rows = UNDERWATER_ROWS;
  e->indexCount = UNDERWATER_INDICES;
  e->time = 0;
  // 16 columns enclose 15 cells, so dividing by the count less one puts column 15 exactly on
  // ORTHO_W.
  e->cellWidth = ORTHO_W / f32(UNDERWATER_COLUMNS - 1);
  e->cellHeight = ORTHO_H / f32(UNDERWATER_ROWS - 1);
  e->vertices = static_cast<be_f32*>(_Mem_AllocAlign(UNDERWATER_POINTS * 3 * sizeof(be_f32), kAlign32));
  e->texCoords = static_cast<be_f32*>(_Mem_AllocAlign(UNDERWATER_POINTS * 2 * sizeof(be_f32), kAlign32));
  e->wobble = static_cast<f32*>(_Mem_Alloc(UNDERWATER_POINTS * 2 * sizeof(f32)));
  e->indices = static_cast<u16*>(_Mem_AllocAlign(UNDERWATER_INDICES * sizeof(u16), kAlign32));
  e->drawVertices = e->vertices;
  e->drawTexCoords = e->texCoords;
  // Set before the allocations are checked, because Destroy finds the half-built object through
  // spThis.
  spThis = e;
  if (!e->vertices || !e->texCoords || !e->wobble || !e->indices) {
    OSReport("UnderwaterEffect: out of memory\n");
    Destroy();
    return nullptr;
  }
  for (int r = 0; r < UNDERWATER_ROWS; ++r) {
    for (int c = 0; c < UNDERWATER_COLUMNS; ++c) {
      const int i = r * UNDERWATER_COLUMNS + c;
      e->vertices[3 * i] = f32(c) * e->cellWidth;
      e->vertices[3 * i + 1] = f32(r) * e->cellHeight;
      e->vertices[3 * i + 2] = 0.0f;
      // The two random numbers stay fixed for the life of the effect: Update takes both the size
      // and the pace of a point's drift from them.
      e->wobble[2 * i] = SysRand_SignedUnit();
      e->wobble[2 * i + 1] = SysRand_SignedUnit();
      e->texCoords[2 * i] = f32(c) / (UNDERWATER_COLUMNS - 1);
      // v falls as the row rises: row 0 has v = 1 and row 11 has v = 0.
      e->texCoords[2 * i + 1] = 1.0f - f32(r) / (UNDERWATER_ROWS - 1);
    }
  }
  u16* out = e->indices;
  for (int r = 0; r < UNDERWATER_ROWS - 1; ++r) {
    for (int c = 0; c < UNDERWATER_COLUMNS - 1; ++c) {
      const u16 i = u16(UNDERWATER_COLUMNS * r + c);
      // Two triangles to a cell, i + 16 being the same column one row on. The first cell gives 0,
      // 16, 1 and 1, 16, 17. The 16 and 17 follow from UNDERWATER_COLUMNS and must change with it.
      const u16 cell[6] = {i, u16(i + 16), u16(i + 1), u16(i + 1), u16(i + 16), u16(i + 17)};
      out = std::copy(cell, cell + 6, out);
    }
  }
  return e;
}

void UnderwaterEffect::Destroy() {
  UnderwaterEffect* e = spThis;
  if (!e) return;
  Mem_Free(e->vertices);
  Mem_Free(e->texCoords);
  Mem_Free(e->wobble);
  Mem_Free(e->indices);
  delete e;
  spThis = nullptr;
}

void UnderwaterEffect::Update(float dt) {
  UnderwaterEffect* e = spThis;
  if (!e) return;
  e->time += dt;
  for (int r = 0; r < UNDERWATER_ROWS; ++r) {
    for (int c = 0; c < UNDERWATER_COLUMNS; ++c) {
      const int i = r * UNDERWATER_COLUMNS + c;
      const f32 a = e->wobble[2 * i], b = e->wobble[2 * i + 1];
      // Each frame starts from the rest position, not from the last result, so rounding and
      // clamping never build up.
      f32 u = f32(c) / (UNDERWATER_COLUMNS - 1);
      f32 v = 1.0f - f32(r) / (UNDERWATER_ROWS - 1);
      // With a and b in -1..1 the drift reaches between 0.0005 and 0.0045. a sets the pace of u
      // and b that of v: a = 0.5 repeats every 4 seconds.
      u += (0.002f * b + 0.0025f) * std::cos(kUnderwaterPi * a * e->time);
      v += (0.002f * a + 0.0025f) * std::sin(kUnderwaterPi * b * e->time);
      // Points on the border would otherwise sample outside the texture, as 1.0045 does.
      e->texCoords[2 * i] = std::clamp(u, 0.0f, 1.0f);
      e->texCoords[2 * i + 1] = std::clamp(v, 0.0f, 1.0f);
    }
  }
}

void UnderwaterEffect::Render() {
  if (spThis) RenderObj_AddCB(kUnderwaterBin, 0, RenderCB, spThis, nullptr);
}

void UnderwaterEffect::RenderCB(void*) {
  // spThis is read again instead of the argument, so an effect destroyed after being queued draws
  // nothing.
  const UnderwaterEffect* e = spThis;
  if (!e) return;
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glEffectResetFrameBufferEXT();
  glEffectAcquireFameBufferEXT();
  // The grid covers the screen, so it must leave the depth values alone; writing is turned on
  // again below.
  glDepthMask(0);
  glColor3f(1, 1, 1);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, 0, 0, e->drawVertices);
  glTexCoordPointer(2, 0, 0, e->drawTexCoords);
  glDrawElements(GL_TRIANGLES, e->indexCount, 0, e->indices);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDepthMask(1);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  GL_PopOrtho();
}
