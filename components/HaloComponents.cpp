/*
 * Draws two light effects. The halo gives HaloMgr a record together with the addresses of its
 * matrix and ground height; messages, loads and resets only choose the two ends of a fade, and
 * Update moves the record along it and follows a movable container. The lens flare works in three
 * stages: Update judges whether the light is in view, Render queues a callback, and the callback
 * projects the light and draws pairs of squares along the line through the middle of the screen.
 */
#include "components/HaloComponents.h"

#include <cmath>

#include "core/Crc32.h"
#include "core/Matrix.h"
#include "core/Mem.h"
#include "core/Vector.h"
#include "entity/DescMgr.h"
#include "platform/HavokPhysics.h"
#include "platform/SystemLayer.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/GLUtil.h"
#include "render/HaloDesc.h"
#include "render/HaloMgr.h"
#include "render/RenderMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aHaloComponentStructDesc[5] = {
    {0x462CE4F5, COMPTYPE_POSQUAT, 0,  0, nullptr, 0},  // "position"
    {0x8DDAF3EE, COMPTYPE_WORD,    28, 0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,    32, 0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,    36, 0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x8CDE5729, COMPTYPE_WORD,    40, 0, nullptr, 0, false, NameKind::Nothing},  // "type"
};
ComponentStructDescEntry aLensFlareComponentStructDesc[12] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0xC2329090, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::NotAName},  // element 1 present
    {0x2B5135A5, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::NotAName},  // element 2 present
    {0xC55F5489, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::NotAName},  // element 3 present
    {0x22E7798E, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::NotAName},  // element 4 present
    {0x6E74D0EC, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // element size factor
    {0x4A52A93C, COMPTYPE_WORD,   24, 0, nullptr, 0, false, NameKind::Texture},  // "texture0"
    {0x3D5599AA, COMPTYPE_WORD,   28, 0, nullptr, 0, false, NameKind::Texture},  // "texture1"
    {0xA45CC810, COMPTYPE_WORD,   32, 0, nullptr, 0, false, NameKind::Texture},  // "texture2"
    {0xD35BF886, COMPTYPE_WORD,   36, 0, nullptr, 0, false, NameKind::Texture},  // "texture3"
    {0x8541406C, COMPTYPE_WORD,   40, 0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   44, 0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
};
// clang-format on

COMPONENT_FACTORY(HaloComponent)
COMPONENT_FACTORY(LensFlareComponent)

namespace {

constexpr f32 kDegToRad = 3.14159265358979f / 180.0f;
constexpr f32 kGroundGap = 0.02f;     // the reflection sits this far under the hit
constexpr f32 kFlareSpread = 0.025f;  // element offset per step along the line, in screens

}  // namespace

// ---- Halo ----------------------------------------------------------------------------

HaloComponent::~HaloComponent() {
  // The record is null if Init never ran or found no memory. Otherwise it must leave HaloMgr
  // before it is freed, as the manager was given its address and those of two members here.
  if (!record_) return;
  HaloMgr::RemoveHalo(record_);
  Mem_Free(record_);
}

// Turns the position and quaternion of the parameters into an offset matrix and joins it with the
// container's, giving the halo's place in matrix_.
void HaloComponent::PlaceHalo() {
  if (!container_) return;
  const Q_t q = {mParams.quat[0].get(), mParams.quat[1].get(), mParams.quat[2].get(), mParams.quat[3].get()};
  const V_t at = {mParams.pos[0].get(), mParams.pos[1].get(), mParams.pos[2].get()};
  Mtx_t offset;
  Mtx_QV(&offset, &q, &at);
  ComponentContainer_MtxConcat(&offset, container_->GetCompMtx(), &matrix_);
}

void HaloComponent::Init() {
  const bool active = mParams.isActive.get() != 0;
  on_ = active ? 1 : 0;
  // Both ends are equal, so a halo that starts on is at full strength at once, unlike one switched
  // on by message, which goes from 0 to 1.
  fadeFrom_ = fadeTo_ = active ? 1.0f : 0.0f;
  PlaceHalo();
  const u32 type = mParams.type.get();
  const auto* desc =
      static_cast<const HaloDesc*>(DescMgr::FindID(int(type), int(Ostvale::Crc32("halodesc").GetValue())));
  // Only a halo type with a reflection texture needs the ground's height; an unknown type gives no
  // descriptor and no ray.
  groundTest_ = desc && desc->reflectionTexture.get() != 0 ? 1 : 0;
  groundHeight_ = 0.0f;
  if (record_) return;  // a second Init keeps the halo it placed
  record_ = static_cast<RomHalo*>(_Mem_Alloc(sizeof(RomHalo)));
  // On failure record_ stays null, which Update and the destructor both test for.
  if (!record_) {
    OSReport("HaloComponent: out of memory, no halo\n");
    return;
  }
  record_->position.set(V_t{0.0f, 0.0f, 0.0f});
  record_->fade = active ? 1.0f : 0.0f;
  record_->direction.set(V_t{0.0f, 0.0f, 1.0f});
  record_->type = type;
  HaloMgr::AddHalo(record_, &matrix_, &groundHeight_);
}

void HaloComponent::TurnOn(float from, float to) {
  on_ = 1;
  fadeFrom_ = from;
  fadeTo_ = to;
}

void HaloComponent::TurnOff(float from, float to) {
  on_ = 0;
  fadeFrom_ = from;
  fadeTo_ = to;
}

void HaloComponent::Message(int msg) {
  const u32 m = u32(msg);
  if (m == mParams.startMessage.get())
    TurnOn(0.0f, 1.0f);
  else if (m == mParams.stopMessage.get())
    TurnOff(1.0f, 0.0f);
  // Tested apart from start and stop. These two messages set both ends alike and leave on_ as it
  // is, so a halo darkened this way is still saved as on.
  if (m == HALO_MSG_FULL && on_)
    fadeFrom_ = fadeTo_ = 1.0f;
  else if (m == HALO_MSG_DARK && on_)
    fadeFrom_ = fadeTo_ = 0.0f;
}

void HaloComponent::Update(float dt) {
  Component::Update(dt);
  if (container_ && container_->IsMovable()) {
    PlaceHalo();
    if (groundTest_) {
      const V_t from = {matrix_.m[12], matrix_.m[13], matrix_.m[14]};
      const V_t to = {from.x, from.y - kHaloGroundReach, from.z};
      f32 fraction = 1.0f;
      // A miss counts as ground at the full reach.
      if (!HavokPhysics::DoRayCast(&from, &to, HALO_GROUND_LAYER, &fraction, nullptr, nullptr)) fraction = 1.0f;
      // For a halo at height 5 with ground 3 below it, this gives 5 - 3.02 = 1.98.
      groundHeight_ = from.y - (kHaloGroundReach * fraction + kGroundGap);
    }
  }
  if (record_) RomHalo_FadeOn(record_, fadeFrom_, fadeTo_, kHaloFadeTime, dt);
}

// The matrix passed in is not read; the place comes from the container's own matrix, which must be
// up to date by then.
void HaloComponent::Beam(const Mtx_t*) { PlaceHalo(); }

u32 HaloComponent::PersistenceSize() { return sizeof(OnRecord); }

void* HaloComponent::PersistenceSave(void* p) { return OnRecord_Save(p, on_ ? 1u : 0u); }

// Only the on word is stored, not how far a fade had got, so loading starts a whole fade in or
// out.
void* HaloComponent::PersistenceLoad(void* p) {
  OnRecord r;
  p = ComponentRecord_Load(p, &r);
  if (r.on.get())
    TurnOn(0.0f, 1.0f);
  else
    TurnOff(1.0f, 0.0f);
  return p;
}

void HaloComponent::PersistenceReset() {
  if (mParams.isActive.get())
    TurnOn(0.0f, 1.0f);
  else
    TurnOff(1.0f, 0.0f);
}

// ---- Lens flare -------------------------------------------------------------------------

void LensFlareComponent::Init() {
  // Ends as the highest present element plus one, not the number of flags set: with the first and
  // third present it is 3, and RenderCB goes through all three.
  count_ = 0;
  for (u32 i = 0; i < LENSFLARE_ELEMENTS; ++i)
    if (mParams.present[i].get()) count_ = i + 1;
}

void LensFlareComponent::Message(int msg) {
  if (u32(msg) == LENSFLARE_MSG_START)
    mParams.isActive = 1u;
  else if (u32(msg) == LENSFLARE_MSG_STOP)
    mParams.isActive = 0u;
}

void LensFlareComponent::Update(float dt) {
  Component::Update(dt);
  // visible_ keeps its old value here, which does no harm because Render tests IsActive as well.
  if (!IsActive() || !container_) return;
  V_t v, l;
  V_Sub(&v, container_->GetCompPos(), &Elmvar_CamEye);
  V_Sub(&l, &Elmvar_CamLook, &Elmvar_CamEye);
  V_Norm(&v);
  V_Norm(&l);
  const f32 d = V_Dot(&l, &v);
  // The dot product is the cosine of the angle between the view direction and the light, so a
  // larger value means closer to the middle. The wider of the two half angles decides: with 60 and
  // 40 degrees, a light 25 degrees off has 0.906, which passes cos 30 = 0.866 though not cos 20 =
  // 0.940.
  visible_ = d > std::cos(0.5f * Elmvar_CamFovX * kDegToRad) || d > std::cos(0.5f * Elmvar_CamFovY * kDegToRad);
}

void LensFlareComponent::RenderThunk(void* self) { RenderCB(static_cast<LensFlareComponent*>(self)); }

int LensFlareComponent::Render(int) {
  if (!IsActive() || !visible_) return 0;
  // The queue holds a bare pointer to this component, so it must still exist when the callback
  // runs.
  RenderObj_AddCB(LENSFLARE_BIN, 0, RenderThunk, this, nullptr);
  return 1;
}

namespace {

// The corners go in a zigzag, as a triangle strip needs to make one square out of two triangles.
void FlareSquare(f32 cx, f32 cy, f32 h) {
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0, 0);
  glVertex2f(cx - h, cy - h);
  glTexCoord2f(1, 0);
  glVertex2f(cx + h, cy - h);
  glTexCoord2f(0, 1);
  glVertex2f(cx - h, cy + h);
  glTexCoord2f(1, 1);
  glVertex2f(cx + h, cy + h);
  glEnd();
}

}  // namespace

void LensFlareComponent::RenderCB(LensFlareComponent* self) {
  if (!self->container_) return;
  V_t cam;
  Mtx_MulV(&Elmvar_WorldToCamMtx, self->container_->GetCompPos(), &cam);
  const f32 p[4] = {cam.x, cam.y, cam.z, 1.0f};
  f32 clip[4];
  Mtx_MulV4(&Elmvar_PerspMtx, p, clip);
  // A light on or behind the eye's plane has no place on the screen.
  if (!(clip[3] > 0.0f)) return;
  // The division gives -1 to 1 across the screen, and the minus sign puts the elements on the far
  // side of the middle from the light. A light at 0.8 in x gives ox = -0.02.
  const f32 ox = -(clip[0] / clip[3]) * kFlareSpread, oy = -(clip[1] / clip[3]) * kFlareSpread;

  // Read before anything changes, so that the drawing can put them back. The early returns lie
  // above GL_PushOrtho, which keeps it paired with GL_PopOrtho.
  const bool lighting = glIsEnabled(GL_LIGHTING) != 0, blend = glIsEnabled(GL_BLEND) != 0;
  f32 colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  GL_PushOrtho();
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  // Adds the texture to the picture, so its black parts leave no mark.
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glColor4f(1, 1, 1, 1);
  const f32 size = self->mParams.sizeFactor.get();
  for (u32 i = 0; i < self->count_; ++i) {
    glBindTexture(GL_TEXTURE_2D, self->mParams.texture[i].get());
    const f32 step = f32(i + 1);
    // With ox = -0.02 the first element lies at 0.48 of the width and the fourth at 0.42; the
    // mirrored squares below land at 0.52 and 0.58.
    const f32 cx = ORTHO_W * ox * step + 0.5f * ORTHO_W, cy = ORTHO_H * oy * step + 0.5f * ORTHO_H;
    // Half the side, growing with each element: a size factor of 0.01 gives 0.03 of the height for
    // the first and 0.06 for the fourth.
    const f32 h = ORTHO_H * size * f32(i + 3);
    FlareSquare(cx, cy, h);
    FlareSquare(ORTHO_W - cx, ORTHO_H - cy, h);
  }
  if (!blend) glDisable(GL_BLEND);
  if (lighting) glEnable(GL_LIGHTING);
  if (!lighting) glDisable(GL_TEXTURE_2D);
  glColor4fv(colour);
  // The blend function was not read beforehand; ordinary alpha blending is set whatever was in
  // force.
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  GL_PopOrtho();
}
