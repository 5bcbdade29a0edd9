/*
 * Simulates a rippling water surface on a rectangular grid of heights and draws it in a
 * flat-coloured and a reflecting pass. Init lays out the grid, allocates the arrays and fills in
 * the indices, which stay fixed until the next Init. Update turns frame time into fixed steps,
 * each deriving new heights from the two latest height arrays, and then refreshes normals, texture
 * coordinates and alpha for drawing. Render draws at once in pass 0 and otherwise culls and queues
 * callbacks. A failed build leaves the position array null, on which Update and Render return
 * early.
 */
#include "components/WaterComponent.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Assert.h"
#include "core/Geometry.h"
#include "core/Matrix.h"
#include "core/Mem.h"
#include "core/Saturate.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/RenderMgr.h"
#include "render/TexRomStr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aWaterComponentStructDesc[18] = {
    {0x8DDAF3EE, COMPTYPE_WORD,    0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD,    4,  0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,    8,  0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0x214C5EE1, COMPTYPE_FLOAT1,  12, 0, nullptr, 0},  // "sizex"
    {0xCF423FCD, COMPTYPE_FLOAT1,  16, 0, nullptr, 0},  // "sizez"
    {0x17B8B568, COMPTYPE_FLOAT1,  20, 0, nullptr, 0},  // "cellsize"
    {0x700F6884, COMPTYPE_FLOAT1,  24, 0, nullptr, 0},  // "wavespeed"
    {0x440E3A6A, COMPTYPE_FLOAT1,  28, 0, nullptr, 0},  // "damping"
    {0xE46BC7E6, COMPTYPE_WORD,    32, 0, nullptr, 0, false, NameKind::NotAName},  // "leftfixed"
    {0x4BD9D7F4, COMPTYPE_WORD,    36, 0, nullptr, 0, false, NameKind::NotAName},  // "rightfixed"
    {0x630F48E1, COMPTYPE_WORD,    40, 0, nullptr, 0, false, NameKind::NotAName},  // "topfixed"
    {0x57F9D5FC, COMPTYPE_WORD,    44, 0, nullptr, 0, false, NameKind::NotAName},  // "bottomfixed"
    {0x56CB94AF, COMPTYPE_FLOAT1,  48, 0, nullptr, 0},  // "pushinterval"
    {0x99B49ABC, COMPTYPE_FLOAT1,  52, 0, nullptr, 0},  // "pushstrength"
    {0x7786DE28, COMPTYPE_FLOAT1,  56, 0, nullptr, 0},
    {0x31F79546, COMPTYPE_WORD,    60, 0, nullptr, 0, false, NameKind::Texture},  // "reflecttexture"
    {0xA24EC995, COMPTYPE_FLOAT1,  64, 0, nullptr, 0},
    {0xAB0D8C66, COMPTYPE_COLOUR4, 68, 0, nullptr, 0},  // "watercolor"
};
// clang-format on

COMPONENT_FACTORY(WaterComponent)

namespace {

constexpr Align_t kAlign32 = 5;
// The most indices one drawing call takes, in whole triangles.
constexpr u32 kIndicesPerDraw = 65532;

// Returns raw memory on which no constructor has run, so Init has to write each element before a
// step or a draw reads it.
template <class T>
T* AllocArray(u32 count) {
  return static_cast<T*>(_Mem_AllocAlign(count * u32(sizeof(T)), kAlign32));
}

template <class T>
void FreeArray(T*& p) {
  if (p) Mem_Free(p);
  p = nullptr;
}

// A zero vector has no direction and yields straight up instead of a division by zero, as when the
// eye lies exactly on a vertex.
V_t Normalized(const V_t& v) {
  const f32 len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return len > 0.0f ? V_t{v.x / len, v.y / len, v.z / len} : V_t{0.0f, 1.0f, 0.0f};
}

}  // namespace

WaterComponent::WaterComponent(int name, ComponentContainer* owner, void* defaults)
    : ComponentOf(name, owner, defaults),
      active_(0),
      accumulator_(0.0f),
      reciprocal_(0.0f),
      pushTimer_(0.0f),
      columns_(0),
      rows_(0),
      cellWidth_(0.0f),
      cellDepth_(0.0f),
      reflection_(nullptr),
      current_(nullptr),
      previous_(nullptr),
      normals_(nullptr),
      positions_(nullptr),
      colors_(nullptr),
      texCoords_(nullptr),
      indexCount_(0),
      indices_(nullptr) {}

WaterComponent::~WaterComponent() {
  if (reflection_) reflection_->Delete(0);
  reflection_ = nullptr;
  Free();
}

// Zeroes the counts along with the pointers, so that no loop over the grid runs on freed arrays.
// Layout relies on this: its first two refusals return without touching the counts.
void WaterComponent::Free() {
  FreeArray(current_);
  FreeArray(previous_);
  FreeArray(normals_);
  FreeArray(positions_);
  FreeArray(colors_);
  FreeArray(texCoords_);
  FreeArray(indices_);
  columns_ = rows_ = indexCount_ = 0;
}

// The grid's size, spacing and corner; false, with a message, for one that
// cannot be built.
bool WaterComponent::Layout(f32* x0, f32* z0) {
  const f32 sizeX = mParams.sizeX.get(), sizeZ = mParams.sizeZ.get(), cell = mParams.cellSize.get();
  if (!(cell > 0.0f)) {
    OSReport("WaterComponent: cell size %g is not above 0; the surface is not built\n", double(cell));
    return false;
  }
  // Rounds the cell count up and adds one for the closing vertex. The 0.001 keeps an exact fit
  // from gaining a cell: size 10 in cells of 2.5 gives trunc(12.499 / 2.5) = 4 cells and 5
  // vertices, where 12.5 / 2.5 would give 5 cells.
  const f32 baseX = std::trunc((sizeX + cell - 0.001f) / cell) + 1.0f;
  const f32 baseZ = std::trunc((sizeZ + cell - 0.001f) / cell) + 1.0f;
  // Checked as floats: a size far beyond the cell would not fit a count.
  if (!(baseX >= 2.0f && baseZ >= 2.0f && baseX * baseZ <= f32(MAX_VERTICES))) {
    OSReport("WaterComponent: a surface of %g by %g in cells of %g has no cell or too many vertices; not built\n",
             double(sizeX), double(sizeZ), double(cell));
    return false;
  }
  const u32 baseColumns = u32(baseX), baseRows = u32(baseZ);
  // The spacing is refitted so that whole cells span the size exactly: size 10 with a wanted cell
  // of 3 becomes 4 cells of 2.5.
  cellWidth_ = sizeX / f32(baseColumns - 1);
  cellDepth_ = sizeZ / f32(baseRows - 1);
  *x0 = -0.5f * sizeX;
  *z0 = -0.5f * sizeZ;
  columns_ = baseColumns, rows_ = baseRows;
  // A hidden line on the low side also moves the corner out by one cell, which keeps the drawn
  // part centred on the container.
  if (!mParams.leftFixed.get()) *x0 -= cellWidth_, ++columns_;
  if (!mParams.rightFixed.get()) ++columns_;
  if (!mParams.topFixed.get()) ++rows_;
  if (!mParams.bottomFixed.get()) *z0 -= cellDepth_, ++rows_;
  // Two triangles for each base cell: 5 by 5 base vertices give 16 cells and 96 indices, with or
  // without hidden lines around them.
  indexCount_ = (baseColumns - 1) * (baseRows - 1) * 6;
  // A push picks among the columns and rows inside the outermost ring.
  if (columns_ < 3 || rows_ < 3 || columns_ * rows_ > MAX_VERTICES) {
    OSReport("WaterComponent: a grid of %u by %u vertices cannot move or draw; not built\n", columns_, rows_);
    columns_ = rows_ = indexCount_ = 0;
    return false;
  }
  return true;
}

// All or nothing: IsBuilt looks at the positions alone, so one failed array must release the
// others, or Update would run on a null pointer.
bool WaterComponent::Allocate() {
  const u32 n = columns_ * rows_;
  current_ = AllocArray<f32>(n);
  previous_ = AllocArray<f32>(n);
  normals_ = AllocArray<V_t>(n);
  positions_ = AllocArray<be_V_t>(n);
  colors_ = AllocArray<u8>(n * 4);
  texCoords_ = AllocArray<be_f32>(n * 2);
  indices_ = AllocArray<u16>(indexCount_);
  if (current_ && previous_ && normals_ && positions_ && colors_ && texCoords_ && indices_) return true;
  Free();
  return false;
}

void WaterComponent::Init() {
  if (reflection_) reflection_->Delete(0);
  reflection_ = mParams.reflectTexture.get() ? TexRomStr::Create(mParams.reflectTexture.get(), 0, 0) : nullptr;
  const f32 unused = mParams.unused56.get();
  reciprocal_ = unused != 0.0f ? 1.0f / unused : 0.0f;
  Free();
  f32 x0 = 0.0f, z0 = 0.0f;
  if (!Layout(&x0, &z0) || !Allocate()) return;
  for (u32 z = 0; z < rows_; ++z) {
    for (u32 x = 0; x < columns_; ++x) {
      const u32 i = z * columns_ + x;
      positions_[i].set(V_t{x0 + f32(x) * cellWidth_, 0.0f, z0 + f32(z) * cellDepth_});
      std::fill(colors_ + i * 4, colors_ + i * 4 + 4, u8(255));
      normals_[i] = V_t{0.0f, 1.0f, 0.0f};
      // Equal heights in both arrays mean a surface at rest, which stays flat until the first
      // push.
      current_[i] = previous_[i] = 0.0f;
      texCoords_[i * 2] = 0.0f;
      texCoords_[i * 2 + 1] = 0.0f;
    }
  }
  // The cells of the hidden lines are not drawn.
  const bool left = mParams.leftFixed.get(), right = mParams.rightFixed.get();
  const bool top = mParams.topFixed.get(), bottom = mParams.bottomFixed.get();
  u32 n = 0;
  for (u32 z = 0; z + 1 < rows_; ++z) {
    for (u32 x = 0; x + 1 < columns_; ++x) {
      if ((!left && x == 0) || (!right && x == columns_ - 2) || (!bottom && z == 0) || (!top && z == rows_ - 2))
        continue;
      BRASH_ASSERT(n + 6 <= indexCount_, "the drawn cells are the base grid's");
      const u16 i = u16(z * columns_ + x), below = u16(i + columns_);
      // The two triangles share the edge from below to i + 1. With 5 columns the cell at vertex 0
      // becomes 0, 5, 1 and 1, 5, 6.
      const u16 cell[6] = {i, below, u16(i + 1), u16(i + 1), below, u16(below + 1)};
      std::copy(cell, cell + 6, indices_ + n);
      n += 6;
    }
  }
  BRASH_ASSERT(n == indexCount_, "every cell of the base grid is drawn");
}

// Advances the wave equation by one explicit step. New heights overwrite the older array, and the
// swap at the end makes them current. The outermost ring is never visited, so it keeps the 0 from
// Init and serves as the boundary.
void WaterComponent::Step() {
  const f32 c = mParams.waveSpeed.get();
  // Too fast for the spacing, the step would blow up: it is skipped.
  if (STEP > cellWidth_ / (c * std::sqrt(2.0f))) return;
  // The share of a cell that a wave crosses in one step: speed 5 over cells of 0.5 gives 5 * 0.02
  // / 0.5 = 0.2, and k2 = 0.04. The test above holds k2 to about 0.5 at most, where the centre
  // weight 2 - 4 * k2 reaches 0.
  const f32 k = c * STEP / cellWidth_;
  const f32 k2 = k * k;
  pushTimer_ += STEP;
  if (pushTimer_ > mParams.pushInterval.get()) {
    pushTimer_ = 0.0f;
    // The remainder plus one lands inside the outer ring: 7 columns give 1 to 5. Layout's minimum
    // of 3 by 3 keeps the divisor above 0.
    const u32 x = u32(SysRand_Next()) % (columns_ - 2) + 1;
    const u32 z = u32(SysRand_Next()) % (rows_ - 2) + 1;
    // The push goes into the older heights, which the formula subtracts, so a positive strength
    // first drives the vertex down: 0.1 on flat water with damping 1 gives a new height of -0.1.
    previous_[z * columns_ + x] += mParams.pushStrength.get();
  }
  const f32 damping = mParams.damping.get();
  for (u32 z = 1; z + 1 < rows_; ++z) {
    for (u32 x = 1; x + 1 < columns_; ++x) {
      const u32 i = z * columns_ + x;
      const f32* cur = current_;
      f32 h = k2 * (cur[i - columns_] + cur[i + columns_] + cur[i - 1] + cur[i + 1]) + (2.0f - 4.0f * k2) * cur[i] -
              previous_[i];
      h = std::clamp(h * damping, -1.0f, 1.0f);
      // Overwriting in place works because the formula reads the older array only at i itself; the
      // neighbours come from the current array, which stays intact during the sweep.
      previous_[i] = h;
      positions_[i].y = h;
    }
  }
  std::swap(current_, previous_);
}

void WaterComponent::Update(float dt) {
  if (!IsBuilt()) return;
  // A second's steps at most: the surplus of a longer frame is dropped, as
  // a step count of an infinite one never ends.
  accumulator_ = std::min(accumulator_ + dt, MOST_STEPS * STEP);
  // A frame of 0.05 s runs two steps and carries 0.01 s over to the next, so the pace of the waves
  // does not follow the frame rate.
  while (accumulator_ >= STEP) {
    accumulator_ -= STEP;
    Step();
  }
  CalcSurfaceNormals();
  if (!container_) return;
  Mtx_t toLocal;
  // The eye is brought into the container's space because the positions and normals are stored
  // there.
  Mtx_FastInverse(&toLocal, container_->GetCompMtx());
  const V_t camera = {Elmvar_CamToWorldMtx.m[12], Elmvar_CamToWorldMtx.m[13], Elmvar_CamToWorldMtx.m[14]};
  V_t eye;
  Mtx_MulV(&toLocal, &camera, &eye);
  if (mParams.reflectTexture.get()) CalcReflectionMap(&eye);
}

// The slope along an axis is the height difference of the two neighbours over two cells: 0.1 on
// the left and 0 on the right in cells of 0.5 gives x = 0.1 before normalizing. The outer ring
// lacks a neighbour on one side and keeps its upright normal from Init.
void WaterComponent::CalcSurfaceNormals() {
  for (u32 z = 1; z + 1 < rows_; ++z) {
    for (u32 x = 1; x + 1 < columns_; ++x) {
      const u32 i = z * columns_ + x;
      normals_[i] = Normalized(V_t{(current_[i - 1] - current_[i + 1]) / (2.0f * cellWidth_), 1.0f,
                                   (current_[i - columns_] - current_[i + columns_]) / (2.0f * cellDepth_)});
    }
  }
}

void WaterComponent::CalcReflectionMap(const V_t* eye) {
  const u32 n = columns_ * rows_;
  for (u32 i = 0; i < n; ++i) {
    const V_t p = positions_[i].get();
    const V_t& normal = normals_[i];
    const V_t v = Normalized(V_t{eye->x - p.x, eye->y - p.y, eye->z - p.z});
    const f32 d = V_Dot(v, normal);
    const V_t r = {2.0f * d * normal.x - v.x, 2.0f * d * normal.y - v.y, 2.0f * d * normal.z - v.z};
    // Maps x and z of the mirrored view direction from -1..1 to 0..1. Seen from straight above,
    // flat water mirrors to (0, 1, 0) and reads the texture's centre at 0.5, 0.5.
    texCoords_[i * 2] = 0.5f * r.x + 0.5f;
    texCoords_[i * 2 + 1] = 0.5f * r.z + 0.5f;
    // Looking straight down, f = 0 gives alpha 255 * 0.2 = 51; at 60 degrees from the normal, f =
    // 0.5 gives a = 0.0625 and alpha 63; a grazing view gives 255. From below the surface f
    // exceeds 1, hence the clamp.
    const f32 f = 1.0f - V_Dot(normal, r);
    const f32 a = std::clamp(f * f * f * f, 0.0f, 1.0f);
    colors_[i * 4 + 3] = Sat_TruncU8(255.0f * (0.8f * a + 0.2f));
  }
}

// The limit is a multiple of 3, so no triangle is split between calls. A 256 by 256 grid with
// fixed edges has 390150 indices and takes 6 calls.
void WaterComponent::DrawCells() {
  for (u32 at = 0; at < indexCount_; at += kIndicesPerDraw)
    glDrawElements(GL_TRIANGLES, s32(std::min(kIndicesPerDraw, indexCount_ - at)), 3, indices_ + at);
}

void WaterComponent::RenderColor() {
  const Colour4 c = mParams.waterColor.get();
  glPushMultMatrixf(container_->GetCompMtx()->m);
  // With depth writes off, the translucent surface does not hide what is drawn behind it later.
  glDepthMask(0);
  glEnable(GL_BLEND);
  glColor4f(c.r, c.g, c.b, c.a);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, 6, 0, positions_);
  // The drawing layer draws client arrays only with texture coordinates;
  // with texturing off they are read and not used.
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, 6, 0, texCoords_);
  DrawCells();
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisable(GL_BLEND);
  glDepthMask(1);
  glPopMatrix();
}

void WaterComponent::RenderReflection() {
  glPushMultMatrixf(container_->GetCompMtx()->m);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, mParams.reflectTexture.get());
  glDepthMask(0);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, 6, 0, positions_);
  glTexCoordPointer(2, 6, 0, texCoords_);
  glColorPointer(4, 1, 0, colors_);
  DrawCells();
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisable(GL_BLEND);
  glDepthMask(1);
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
}

// The queue holds a bare pointer to the component, which must therefore live until the queued
// drawing has run.
void WaterComponent::RenderColorCB(void* c) { static_cast<WaterComponent*>(c)->RenderColor(); }

void WaterComponent::RenderReflectionCB(void* c) { static_cast<WaterComponent*>(c)->RenderReflection(); }

// Until the texture object reports ready, the reflection pass is left out and the flat colour
// draws alone.
bool WaterComponent::ReflectionReady() const {
  return mParams.reflectTexture.get() && reflection_ && (reflection_->flags & SDE_READY);
}

int WaterComponent::Render(int pass) {
  if (!IsBuilt() || !container_) return 0;
  const bool colour = mParams.waterColor.a.get() != 0.0f;
  if (pass == 0) {
    if (colour) RenderColor();
    if (ReflectionReady()) RenderReflection();
    return 1;
  }
  const f32 sizeX = mParams.sizeX.get(), sizeZ = mParams.sizeZ.get();
  // Half the rectangle's diagonal is the radius: sizes 6 and 8 give sqrt(0.25 * 100) = 5.
  const Sphere s = {*container_->GetCompPos(), std::sqrt(0.25f * (sizeX * sizeX + sizeZ * sizeZ))};
  const int cull = Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s);
  if (cull != 1 && cull != 2) return cull;
  if (colour) RenderObj_AddCB(COLOR_BIN, 0, RenderColorCB, this, container_->GetCompPos());
  if (ReflectionReady()) RenderObj_AddCB(REFLECTION_BIN, 0, RenderReflectionCB, this, container_->GetCompPos());
  return cull;
}

// Heights and timers are not in the record, so after a load the waves go on from where they stand.
void* WaterComponent::PersistenceSave(void* p) {
  WaterRecord r;
  r.active = active_;
  return ComponentRecord_Save(p, r);
}

void* WaterComponent::PersistenceLoad(void* p) {
  WaterRecord r;
  p = ComponentRecord_Load(p, &r);
  active_ = r.active.get();
  return p;
}

void WaterComponent::PersistenceReset() { active_ = mParams.isActive.get(); }
