// The underwater wobble: the finished frame copied into a texture and drawn
// back over the screen on a 16 x 12 grid whose texture coordinates drift on
// small circles, each point at its own random pace.
#pragma once
#include "core/BigEndian.h"
#include "core/Mem.h"

enum : int {
  UNDERWATER_COLUMNS = 16,
  UNDERWATER_ROWS = 12,
  UNDERWATER_POINTS = UNDERWATER_COLUMNS * UNDERWATER_ROWS,
  UNDERWATER_INDICES = (UNDERWATER_COLUMNS - 1) * (UNDERWATER_ROWS - 1) * 6,
};

class UnderwaterEffect {
 public:
  MEM_CLASS_ALLOC

  // The GL layer reads its arrays as big-endian floats.
  be_f32* vertices;   // points x 3, row-major
  be_f32* texCoords;  // points x 2
  be_f32* drawVertices;
  be_f32* drawTexCoords;
  f32* wobble;  // points x 2, each in -1..1
  s32 columns;
  s32 rows;
  f32 cellWidth;
  f32 cellHeight;
  s32 indexCount;
  u16* indices;
  f32 time;

  static UnderwaterEffect* spThis;

  // Once; later calls return the one there is. Null when memory is short.
  static UnderwaterEffect* Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
  static void RenderCB(void* user);
};
