// A small pool or puddle: a grid of vertices in the container's horizontal
// plane whose heights follow the two-dimensional wave equation at a fixed
// step of 0.02 s, stirred by a push at a random vertex every push interval.
// It draws a flat-coloured pass (translucent bin) and, with a reflection
// texture, an environment-mapped pass (bin 10) whose alpha grows towards
// grazing angles.
//
// An edge that is not fixed has one hidden line of vertices beyond it: the
// outermost ring of the grid never moves, so a fixed edge stays flat while a
// free one moves with a flat line past it. The positions and texture
// coordinates are big-endian floats, as the drawing layer reads its client
// arrays.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class TexRomStr;

struct WaterParams {
  be_u32 isActive;
  be_u32 createMessage;   // accepted, not used
  be_u32 destroyMessage;  // accepted, not used
  be_f32 sizeX;
  be_f32 sizeZ;
  be_f32 cellSize;   // wanted vertex spacing
  be_f32 waveSpeed;  // units a second
  be_f32 damping;    // applied to each new height; 1 keeps the energy
  be_u32 leftFixed;  // -x
  be_u32 rightFixed;
  be_u32 topFixed;     // +z
  be_u32 bottomFixed;  // -z
  be_f32 pushInterval;
  be_f32 pushStrength;
  be_f32 unused56;        // only its reciprocal is kept
  be_u32 reflectTexture;  // 0: none
  be_f32 unused64;
  be_Colour4 waterColor;
};
static_assert(sizeof(WaterParams) == 84);
static_assert(offsetof(WaterParams, leftFixed) == 32 && offsetof(WaterParams, pushInterval) == 48);
static_assert(offsetof(WaterParams, reflectTexture) == 60 && offsetof(WaterParams, waterColor) == 68);

struct WaterRecord {
  be_u32 active;
};
static_assert(sizeof(WaterRecord) == 4);

extern ComponentStructDescEntry aWaterComponentStructDesc[18];

class WaterComponent : public ComponentOf<WaterComponent, WaterParams> {
 public:
  COMPONENT_TYPE(0xFB3314DA, 0, aWaterComponentStructDesc)  // "water"
  static constexpr f32 STEP = 0.02f;
  static constexpr f32 MOST_STEPS = 50.0f;    // of a frame
  static constexpr u32 MAX_VERTICES = 65536;  // 16-bit indices
  static constexpr u32 COLOR_BIN = 9;
  static constexpr u32 REFLECTION_BIN = 10;

  WaterComponent(int name, ComponentContainer* owner, void* defaults);
  ~WaterComponent() override;

  // Builds the grid. A cell size of 0 or less, a grid of fewer than 3
  // columns or rows (hidden lines included) or one without a cell, or more
  // vertices than 16-bit indices reach, is refused with a message: such a
  // surface neither moves nor draws.
  void Init() override;
  // Runs the steps the time allows (it leaves the container's world matrix
  // as it stands), then the normals and the reflection map.
  void Update(float dt) override;
  int Render(int pass) override;
  u32 PersistenceSize() override { return sizeof(WaterRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void CalcSurfaceNormals();
  void CalcReflectionMap(const V_t* localEye);
  void RenderColor();
  void RenderReflection();
  static void RenderColorCB(void* c);
  static void RenderReflectionCB(void* c);

  bool IsBuilt() const { return positions_ != nullptr; }
  u32 GetColumns() const { return columns_; }
  u32 GetRows() const { return rows_; }
  u32 GetIndexCount() const { return indexCount_; }
  const u16* GetIndices() const { return indices_; }
  f32 GetAccumulator() const { return accumulator_; }
  f32 GetPushTimer() const { return pushTimer_; }
  f32 Height(u32 x, u32 z) const { return current_[z * columns_ + x]; }
  V_t Position(u32 x, u32 z) const { return positions_[z * columns_ + x].get(); }
  const V_t& Normal(u32 x, u32 z) const { return normals_[z * columns_ + x]; }
  u8 Alpha(u32 x, u32 z) const { return colors_[(z * columns_ + x) * 4 + 3]; }
  f32 TexCoord(u32 x, u32 z, int k) const { return texCoords_[(z * columns_ + x) * 2 + u32(k)].get(); }
  bool IsActive() const { return active_ != 0; }

 private:
  bool Layout(f32* x0, f32* z0);
  bool Allocate();
  void Free();
  void Step();
  void DrawCells();
  bool ReflectionReady() const;

  u32 active_;
  f32 accumulator_;
  f32 reciprocal_;
  f32 pushTimer_;
  u32 columns_;
  u32 rows_;
  f32 cellWidth_;
  f32 cellDepth_;
  TexRomStr* reflection_;
  f32* current_;
  f32* previous_;
  V_t* normals_;
  be_V_t* positions_;
  u8* colors_;
  be_f32* texCoords_;
  u32 indexCount_;
  u16* indices_;
};
