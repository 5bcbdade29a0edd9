/*
 * Draws two kinds of textured decal: a flat square at its container, and one cast along a ray onto
 * the surface it hits. Update runs the fade and, for the projected kind, casts the ray and works
 * out a matrix and four extents. Render then draws at once in pass 0 or queues a callback for
 * other passes, which reads those members when it runs. The drawing code changes GL state by hand,
 * so each exit path has to put back what the next draw relies on.
 */
#include "components/DecalComponents.h"

#include <cmath>

#include "core/Matrix.h"
#include "core/Vector.h"
#include "platform/HavokPhysics.h"
#include "render/GL.h"
#include "render/RenderMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aDecalComponentStructDesc[9] = {
    {0x80953DE2, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isfadeoncreate"
    {0x82660D72, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Texture},  // "texture"
    {0xB68B310F, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::NotAName},  // "vertcolor"
    {0x750F694A, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0xE5057A82, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::Message},  // "fadeoutmessage"
    {0xD200C32C, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "fadetime"
    {0x8C3D8164, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // "decalsize"
    {0xF861EF15, COMPTYPE_WORD,   32, 0, nullptr, 0, false, NameKind::NotAName},  // on after a reset
};
// The two flag entries share the word at offset 28, each with its own bit, which is why 14 entries
// describe a block of 76 bytes. The ray fills the 28 bytes before them with a position and a
// quaternion.
ComponentStructDescEntry aProjectedDecalComponentStructDesc[14] = {
    {0xFD0BF652, COMPTYPE_POSQUAT, 0,  0,                 nullptr, 0},  // "ray"
    {0x134561F5, COMPTYPE_FLAG,    28, PROJDECAL_CONE,    nullptr, 0},  // cone mode
    {0x082EBEDB, COMPTYPE_FLAG,    28, PROJDECAL_UPRIGHT, nullptr, 0},  // upright mode
    {0x80953DE2, COMPTYPE_WORD,    32, 0,                 nullptr, 0, false, NameKind::NotAName},  // "isfadeoncreate"
    {0x82660D72, COMPTYPE_WORD,    36, 0,                 nullptr, 0, false, NameKind::Texture},  // "texture"
    {0xB68B310F, COMPTYPE_WORD,    40, 0,                 nullptr, 0, false, NameKind::NotAName},  // "vertcolor"
    {0x750F694A, COMPTYPE_WORD,    44, 0,                 nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,    48, 0,                 nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0xE5057A82, COMPTYPE_WORD,    52, 0,                 nullptr, 0, false, NameKind::Message},  // "fadeoutmessage"
    {0xD200C32C, COMPTYPE_FLOAT1,  56, 0,                 nullptr, 0},  // "fadetime"
    {0x8C3D8164, COMPTYPE_FLOAT1,  60, 0,                 nullptr, 0},  // "decalsize"
    {0xF861EF15, COMPTYPE_WORD,    64, 0,                 nullptr, 0, false, NameKind::NotAName},  // on after a reset
    {0x93875A49, COMPTYPE_FLOAT1,  68, 0,                 nullptr, 0},  // "range"
    {0x39931633, COMPTYPE_WORD,    72, 0,                 nullptr, 0, false, NameKind::CollisionLayer},  // "collisionlayer"
};
// clang-format on

COMPONENT_FACTORY(DecalComponent)
COMPONENT_FACTORY(ProjectedDecalComponent)

namespace {

constexpr f32 kLift = 0.075f;  // above the surface, against depth fighting
constexpr f32 kPi = 3.14159265358979f;

// The blend and texture switches a decal turns on, remembered so that only
// what it turned on is turned off again.
struct DrawState {
  bool blend, texture;
};

// Only the two switches are remembered. Depth writes and the blend function are changed as well
// but not recorded, so callers turn depth writes back on themselves after EndDecal.
DrawState BeginDecal(u32 texture, u32 src, u32 dst) {
  const DrawState s = {glIsEnabled(GL_BLEND) != 0, glIsEnabled(GL_TEXTURE_2D) != 0};
  glDepthMask(0);
  glEnable(GL_BLEND);
  glBlendFunc(src, dst);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  return s;
}

void EndDecal(const DrawState& s) {
  if (!s.texture) glDisable(GL_TEXTURE_2D);
  if (!s.blend) glDisable(GL_BLEND);
}

void Vertex(f32 s, f32 t, f32 x, f32 y) {
  glTexCoord2f(s, t);
  glVertex3f(x, y, 0.0f);
}

}  // namespace

// The lowest byte comes first: 0x80FF0040 gives about 0.25, 0, 1 and 0.5.
void Decal_Colour(u32 word, f32 out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = f32((word >> (8 * i)) & 0xFF) / 255.0f;
}

// h is half the side, so a decal size of 2 arrives as 1 and the square runs from -1 to 1 in the
// matrix's XY plane. The texture's t is 0 along the +Y edge.
void Decal_DrawSquare(const Mtx_t* m, u32 texture, const f32 rgba[4], f32 h) {
  glPushMultMatrixf(m->m);
  const DrawState s = BeginDecal(texture, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
  glBegin(GL_TRIANGLE_STRIP);
  Vertex(0, 1, -h, -h);
  Vertex(1, 1, h, -h);
  Vertex(0, 0, -h, h);
  Vertex(1, 0, h, h);
  glEnd();
  EndDecal(s);
  // Without this, whatever is drawn next would leave no depth behind.
  glDepthMask(1);
  glPopMatrix();
}

// Pass 0 draws before returning; other passes queue the same function with the container's
// position. The queue gets the bare self pointer, so colour and size are read when the callback
// runs. The result is 0 in each case.
int Decal_DrawOrQueue(int pass, u32 bin, void (*draw)(void* self), void* self, const ComponentContainer* at) {
  if (!at) return 0;
  if (pass == 0)
    draw(self);
  else
    RenderObj_AddCB(bin, 0, draw, self, at->GetCompPos());
  return 0;
}

// ---- Decal ------------------------------------------------------------------------

void DecalComponent::Update(float dt) {
  Component::Update(dt);
  RunFade(dt);
}

void DecalComponent::RenderThunk(void* self) { RenderCallBack(static_cast<DecalComponent*>(self)); }

int DecalComponent::Render(int pass) {
  return on_ ? Decal_DrawOrQueue(pass, DECAL_BIN, RenderThunk, this, container_) : 0;
}

void DecalComponent::RenderCallBack(DecalComponent* self) {
  if (!self->container_) return;
  f32 rgba[4];
  self->FadedColour(rgba);
  Decal_DrawSquare(self->container_->GetCompMtx(), self->mParams.texture.get(), rgba,
                   0.5f * self->mParams.decalSize.get());
}

// ---- Projected decal ---------------------------------------------------------------

void ProjectedDecalComponent::Init() {
  StartDecal();
  Mtx_Identity(&matrix_);
}

void ProjectedDecalComponent::Update(float dt) {
  Component::Update(dt);
  // The fade comes first in the test, so it runs even without a container. When it returns false
  // no ray is cast, and the last hit and placement stay as they were.
  if (!RunFade(dt) || !container_) return;
  const Mtx_t& w = *container_->GetCompMtx();
  // Without the upright flag the ray is simply the container's position and its Z row; the ray's
  // position and quaternion from the data are read only in the branch below.
  V_t start = Mtx_Pos(&w), dir = Mtx_Row(&w, 2);
  if (mParams.flags.get() & PROJDECAL_UPRIGHT) {
    // The ray turns with the container about the vertical only.
    const V_t yAxis = {0.0f, 1.0f, 0.0f};
    // The side is square to the world's Y axis and therefore level. The frame keeps the direction
    // the container points in but drops its roll about that direction.
    V_t side, up;
    V_Cross(&side, &yAxis, &dir);
    // A direction along the vertical gives a cross product close to zero, which is left alone
    // because its length can't be divided by.
    if (V_Dot(&side, &side) > 0.00001f) V_Norm(&side);
    V_Cross(&up, &dir, &side);
    Mtx_t frame, offset, ray;
    Mtx_SetRow(&frame, 0, side, 0.0f);
    Mtx_SetRow(&frame, 1, up, 0.0f);
    Mtx_SetRow(&frame, 2, dir, 0.0f);
    Mtx_SetRow(&frame, 3, start, 1.0f);
    const Q_t q = {mParams.rayQuat[0].get(), mParams.rayQuat[1].get(), mParams.rayQuat[2].get(),
                   mParams.rayQuat[3].get()};
    const V_t at = {mParams.rayPos[0].get(), mParams.rayPos[1].get(), mParams.rayPos[2].get()};
    Mtx_QV(&offset, &q, &at);
    // The ray from the data is taken in the levelled frame, and its position and Z row replace the
    // start and direction found above.
    ComponentContainer_MtxConcat(&offset, &frame, &ray);
    start = Mtx_Pos(&ray);
    dir = Mtx_Row(&ray, 2);
  }
  const f32 range = mParams.range.get();
  const V_t end = {start.x + dir.x * range, start.y + dir.y * range, start.z + dir.z * range};
  f32 fraction = 1.0f;
  V_t normal = {0.0f, 1.0f, 0.0f};
  // A miss only clears hit_; the matrix and extents keep the values of the last hit.
  hit_ = HavokPhysics::DoRayCast(&start, &end, mParams.collisionLayer.get(), &fraction, &normal, nullptr) != 0;
  if (hit_) Place(start, dir, fraction, normal);
}

// Builds the decal's frame on the surface: X square to the ray, Y the ray's direction laid along
// the surface, Z the normal. A ray (0, -0.8, 0.6) onto a floor gives X (-1, 0, 0) and Y (0, 0, 1),
// so the decal stretches the way the ray travels.
void ProjectedDecalComponent::Place(const V_t& start, const V_t& dir, f32 fraction, const V_t& normal) {
  // The fraction is the hit's share of the whole ray: range 10 and fraction 0.3 put it 3 units
  // from the start.
  const f32 dist = mParams.range.get() * fraction;
  V_t side;
  V_Cross(&side, &dir, &normal);
  if (V_Norm(&side) <= 0.01f) {
    // Met head-on: the side comes from the normal alone.
    side = {normal.z, 0.0f, -normal.x};
    // A floor or ceiling normal makes the first choice zero as well. The normal (0, 1, 0) gives
    // (0, 0, 0) there and (0, 0, -1) here.
    if (V_Norm(&side) <= 0.01f) side = {0.0f, normal.z, -normal.y};
  }
  V_t up;
  V_Cross(&up, &normal, &side);
  const V_t at = {start.x + dir.x * dist + kLift * normal.x, start.y + dir.y * dist + kLift * normal.y,
                  start.z + dir.z * dist + kLift * normal.z};
  Mtx_SetRow(&matrix_, 0, side, 0.0f);
  Mtx_SetRow(&matrix_, 1, up, 0.0f);
  Mtx_SetRow(&matrix_, 2, normal, 0.0f);
  Mtx_SetRow(&matrix_, 3, at, 1.0f);
  f32 c = V_Dot(&normal, &dir);
  // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos has no
  // value.
  c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
  Extents(dist, c);
}

// Grazing rays and rays that start inside the cone's reach leave the
// formulas without a value (a root of a negative, a division by zero); such a
// frame draws nothing rather than hand the GL layer a NaN.
void ProjectedDecalComponent::Extents(f32 dist, f32 c) {
  const f32 range = mParams.range.get(), size = mParams.decalSize.get();
  // Elements 0 and 1 bound the decal along Y, 2 and 3 are the half widths at those two ends. In
  // cone mode the first is a distance, negated when drawn; in the other mode it is already a
  // signed coordinate.
  f32* e = extents_;
  if (mParams.flags.get() & PROJDECAL_CONE) {
    // a is the angle between ray and surface, b half the cone's opening. Head-on a is a quarter
    // turn, and size 2, range 10 and dist 5 make all four extents 0.8: a radius of 0.5 plus the
    // margin of 0.3. As the ray tilts, sm shrinks faster than sp and the far end stretches. At a
    // equal to b sm is zero, and below that the root is of a negative.
    const f32 a = std::acos(c) - 0.5f * kPi;
    const f32 b = std::atan(0.5f * size / range);
    const f32 reach = dist * std::sin(b);
    const f32 sp = std::sin(a + b), sm = std::sin(a - b);
    e[0] = 0.3f + reach / sp;
    e[1] = 0.3f + reach / sm;
    e[2] = e[3] = 0.3f + std::sin(a) * reach / std::sqrt(sp * sm);
  } else {
    // s is the part of the ray that runs along the surface, and the second root in e[1] is its
    // height. Range 10, dist 5 and c -0.6 give s 4, height 3 and e[1] about 6.17.
    const f32 s = dist * std::cos(0.5f * kPi - std::acos(c));
    const f32 t = std::tan(0.087f);
    const f32 k = t * (s / (std::cos(0.087f) * t) - 0.5f * range * std::sqrt(3.0f));
    e[0] = -0.5f;
    e[1] = std::sqrt(range * range - s * s) - std::sqrt(dist * dist - s * s);
    e[2] = 1.2f;
    // With range 10 and s 4, k is about 3.26, so a decal size below that leaves no real root and
    // the decal isn't drawn.
    e[3] = 1.6f + std::sqrt(size * size - k * k);
  }
  extentsValid_ = true;
  for (int i = 0; i < 4; ++i) extentsValid_ = extentsValid_ && std::isfinite(e[i]);
}

void ProjectedDecalComponent::RenderThunk(void* self) { RenderCallBack(static_cast<ProjectedDecalComponent*>(self)); }

int ProjectedDecalComponent::Render(int pass) {
  return on_ && Drawable() ? Decal_DrawOrQueue(pass, PROJDECAL_BIN, RenderThunk, this, container_) : 0;
}

void ProjectedDecalComponent::RenderCallBack(ProjectedDecalComponent* self) {
  // Asked again here because a queued draw runs later than the Render that queued it.
  if (!self->Drawable()) return;
  glPushMultMatrixf(self->matrix_.m);
  // With both factors one the decal is added to the picture, so black texels change nothing.
  const DrawState s = BeginDecal(self->mParams.texture.get(), GX_BL_ONE, GX_BL_ONE);
  // The two halves below mirror each other and so wind in opposite directions; culling would drop
  // one of them.
  glDisable(GL_CULL_FACE);
  const bool fog = glIsEnabled(GL_FOG) != 0;
  glDisable(GL_FOG);
  f32 rgba[4];
  self->FadedColour(rgba);
  glColor4fv(rgba);
  const f32* e = self->extents_;
  if (self->mParams.flags.get() & PROJDECAL_CONE) {
    glBegin(GL_TRIANGLE_STRIP);
    // A trapezoid: the near edge lies at -e[0] with half width e[2], the far edge at e[1] with
    // half width e[3].
    Vertex(0, 1, -e[2], -e[0]);
    Vertex(1, 1, e[2], -e[0]);
    Vertex(0, 0, -e[3], e[1]);
    Vertex(1, 0, e[3], e[1]);
    glEnd();
  } else {
    // Two halves meeting on the centre line, texture t running along it.
    for (const f32 side : {-1.0f, 1.0f}) {
      glBegin(GL_TRIANGLE_STRIP);
      // Nine rows make eight segments, each row with one vertex on the outer edge and one on the
      // centre line. At i 4, t is 0.5, and both position and half width lie midway between their
      // end values.
      for (int i = 0; i <= 8; ++i) {
        const f32 t = 0.125f * f32(i);
        const f32 y = e[0] + (e[1] - e[0]) * t, w = e[2] + (e[3] - e[2]) * t;
        Vertex(t, side < 0.0f ? 0.0f : 1.0f, side * w, y);
        Vertex(t, 0.5f, 0.0f, y);
      }
      glEnd();
    }
  }
  EndDecal(s);
  if (fog) glEnable(GL_FOG);
  // Culling, the blend function and depth writes go to fixed values, not to what was found on
  // entry; only fog, blending and texturing are restored from what was read.
  glEnable(GL_CULL_FACE);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDepthMask(1);
  glPopMatrix();
}
