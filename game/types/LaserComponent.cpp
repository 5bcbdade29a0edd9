/*
 * Casts the beam once per update and feeds the result to everything that shows it. Update resets
 * the length to the range, ProcessCollisions shortens it and records the hit flag and normal, and
 * the reflected beam, decals and hit effect are placed from these. Render and Draw reuse the
 * stored length, flag and normal without casting again. A reflected beam is another LaserComponent
 * without a container, owned by its parent, which creates, places, updates, renders and deletes
 * it, so a chain is handled by recursion. A parent must place its reflected beam before updating
 * it, because that matrix supplies the origin and direction of the next cast.
 */
#include "game/types/LaserComponent.h"

#include <algorithm>
#include <cmath>

#include "components/MaterialPropertiesComponent.h"
#include "components/PhysicalBase.h"
#include "core/Crc32.h"
#include "core/Geometry.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "data/DB.h"
#include "entity/ComponentContainerMgr.h"
#include "person/PersonSimMgr.h"
#include "platform/HavokPhysics.h"
#include "render/DecalMgr.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dData.h"
#include "render/RenderMgr.h"
#include "render/ShadowMapMgr.h"
#include "sdk/gx/GX.h"

// clang-format off
ComponentStructDescEntry aLaserComponentStructDesc[16] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x4C4391A4, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Mesh},  // "beammesh"
    {0x9884E60E, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::Texture},  // "decaltexture"
    {0x8C3D8164, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "decalsize"
    {0xFA8175F9, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "decaldist"
    {0xCC55397A, COMPTYPE_WORD,   28, 0, nullptr, 0, false, NameKind::Effect},  // "particles"
    {0x4EC40395, COMPTYPE_WORD,   32, 0, nullptr, 0, false, NameKind::Texture},  // "spottexture"
    {0xA45759F1, COMPTYPE_FLOAT1, 36, 0, nullptr, 0},  // "minspotsize"
    {0x685A22FE, COMPTYPE_FLOAT1, 40, 0, nullptr, 0},  // "maxspotsize"
    {0x24D9B7CE, COMPTYPE_FLOAT1, 44, 0, nullptr, 0},  // "spotscaledist"
    {0x93875A49, COMPTYPE_FLOAT1, 48, 0, nullptr, 0},  // "range"
    {0x11C8546C, COMPTYPE_FLOAT1, 52, 0, nullptr, 0},  // "damage"
    {0xD2B16B66, COMPTYPE_WORD,   60, 0, nullptr, 0, false, NameKind::Message},  // "hitmessage"
    {0xB823FE47, COMPTYPE_WORD,   64, 0, nullptr, 0, false, NameKind::Descriptor},  // "attacktype"
};
// clang-format on

COMPONENT_FACTORY(LaserComponent)

namespace {

constexpr u32 kBulletFilter = 38;  // "layer_bullet"
constexpr int kMaxHits = 5;
constexpr u32 kReflect = 0x8E84CE49;  // "reflect"
constexpr u32 kStart = 0x9F79558F;    // "start"
constexpr u32 kStop = 0xB95616B6;     // "stop"
constexpr u32 kBin = 9;
constexpr u16 kMeshFlags = 0x4 | 0x8;
// A cross product shorter than this is too close to zero to give a dependable direction.
constexpr f32 kShortSide = 0.01f;
constexpr f32 kSpotLift = 0.02f;  // off the surface, against depth fighting

V_t Cross(const V_t& a, const V_t& b) {
  V_t out;
  V_Cross(&out, &a, &b);
  return out;
}
// Normalised; the length it had.
f32 Unit(V_t* v) {
  // A zero vector is left as it is and 0 comes back, which lets callers detect a degenerate axis
  // and choose another.
  const f32 len = std::sqrt(V_Dot(v, v));
  if (len > 0.0f) *v = V_Scale(*v, 1.0f / len);
  return len;
}

// Axes go in the first three rows and the position in the fourth, the layout From and Forward read
// back: forward at 8 to 10, position at 12 to 14.
void SetRows(Mtx_t* m, const V_t& x, const V_t& y, const V_t& z, const V_t& at) {
  const V_t rows[4] = {x, y, z, at};
  for (int r = 0; r < 4; ++r) {
    m->m[r * 4 + 0] = rows[r].x;
    m->m[r * 4 + 1] = rows[r].y;
    m->m[r * 4 + 2] = rows[r].z;
    m->m[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
  }
}

void SpotVertex(f32 s, f32 t, const V_t& p) {
  glTexCoord2f(s, t);
  glVertex3f(p.x, p.y, p.z);
}

}  // namespace

LaserComponent::LaserComponent(int name, ComponentContainer* owner, void* defaults)
    : OnOffComponentOf(name, owner, defaults) {
  // A beam in a container follows the container's matrix; only one without needs its own, which
  // the parent rewrites on each update that reflects.
  if (owner) return;
  ownMatrix_ = new Mtx_t;
  if (ownMatrix_) Mtx_Identity(ownMatrix_);
}

LaserComponent::~LaserComponent() {
  if (hitEffect_) hitEffect_->Release();
  hitEffect_ = nullptr;
  // Deleting the next beam runs this destructor again, so the whole chain goes, each beam
  // releasing its own hit effect.
  delete reflected_;
  reflected_ = nullptr;
  delete ownMatrix_;
  ownMatrix_ = nullptr;
}

void LaserComponent::Init() {
  if (mParams.beamMesh.get()) {
    mesh_ = DB_GetMesh3d(mParams.beamMesh.get());
    if (mesh_) mesh_->flags = u16(mesh_->flags.get() | kMeshFlags);
  }
  // The test for an existing effect keeps a repeated Init from creating a second container. The
  // effect is told to stop at once and waits for the first hit.
  if (mParams.particles.get() && !hitEffect_) {
    hitEffect_ = ComponentContainerMgr::CreateContainer(GetMatrix(), int(mParams.particles.get()), 1, 0, 0, nullptr);
    if (hitEffect_) hitEffect_->SendMsg(int(kStop), 0);
  }
}

void LaserComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.stopMessage.get())
    TurnOff();
}

int LaserComponent::ProcessCollisions(const V_t* from, const V_t* dir, float& length, float, void*& hit) {
  // Cleared before the early return, so a beam that is off, or has neither mesh nor spot texture,
  // also counts as not hitting.
  flags_ &= ~u32(LASER_HIT);
  if (!IsOn() || (!mesh_ && !mParams.spotTexture.get()) || !PersonSimMgr::mpMgr) return 0;
  const V_t to = V_Sum(*from, V_Scale(*dir, length));
  PersonSimMgr::PersonRayCastHitObject hits[kMaxHits];
  const int n = PersonSimMgr::mpMgr->DoRayCastList(from, &to, kBulletFilter, hits, kMaxHits);
  for (int i = 0; i < n; ++i) {
    const PersonSimMgr::PersonRayCastHitObject& h = hits[i];
    const void* object = h.mpPerson ? static_cast<const void*>(h.mpPerson) : static_cast<const void*>(h.mpObject);
    // A reflected beam starts on the surface that reflected it, so without this skip it could stop
    // there at once.
    if (ignore_ && object == ignore_) continue;
    // The fraction is relative to the length that was cast: a range of 50 and a fraction of 0.4
    // leave 20.
    length *= h.mfFraction;
    hitNormal_ = h.mvNormal;
    flags_ |= LASER_HIT;
    hit = const_cast<void*>(object);
    // Persons never reflect. For other objects the chain from body to component to container to
    // material may break at each link, and a missing link also gives 0.
    if (h.mpPerson || !h.mpObject) return 0;
    PhysicalBaseComponent* physical = HavokPhysics::GetObjectComponent(h.mpObject);
    ComponentContainer* owner = physical ? physical->GetContainer() : nullptr;
    auto* material = owner ? static_cast<MaterialPropertiesComponent*>(
                                 owner->GetComponentByType(int(MaterialPropertiesComponent::TYPE_ID)))
                           : nullptr;
    return material ? material->GetMaterialAttribute(int(kReflectMaterial), int(kReflect), 1.0f) : 0;
  }
  return 0;
}

void LaserComponent::PlaceReflected(const V_t& d, const V_t& at) {
  const V_t& n = hitNormal_;
  // Mirrors the direction about the surface: d - 2(d·n)n. For d = (0.6, -0.8, 0) and n = (0, 1, 0)
  // the dot product is -0.8, so 1.6 is added to y and the result is (0.6, 0.8, 0).
  V_t forward = V_Sum(d, V_Scale(n, -2.0f * V_Dot(&d, &n)));
  Unit(&forward);
  const V_t up = {0.0f, 1.0f, 0.0f};
  const V_t side = Cross(up, forward);
  V_t up2 = Cross(forward, side);
  Unit(&up2);
  if (reflected_->ownMatrix_) SetRows(reflected_->ownMatrix_, side, up2, forward, at);
}

// Turns the effect so that its z axis is the surface normal, with the side axis square to both
// beam and normal.
void LaserComponent::PlaceHitEffect(const V_t& d, const V_t& at) {
  const V_t& n = hitNormal_;
  V_t side = Cross(d, n);
  if (Unit(&side) < kShortSide) {
    // A beam striking head-on is parallel to the normal and leaves no side axis, so a horizontal
    // one is built from the normal. For a floor, n = (0, 1, 0), that is zero too, and the last
    // choice gives (0, 0, -1).
    side = {n.z, 0.0f, -n.x};
    if (Unit(&side) < kShortSide) side = {0.0f, n.z, -n.y};
  }
  const V_t up2 = Cross(n, side);
  SetRows(&hitEffect_->local, side, up2, n, at);
  hitEffect_->flags |= CONTAINER_MOVABLE;
}

void LaserComponent::Update(float dt) {
  Component::Update(dt);
  // Read before the cast, which overwrites the flag; the decal step needs to know whether this hit
  // is a new one.
  const bool hadHit = IsHitting();
  const V_t from = From(), d = Forward();
  // Restored on each update because the cast multiplies it down. A reflected beam also starts from
  // the full range, not from what its parent had left.
  length_ = mParams.range.get();
  void* hit = nullptr;
  const int reflect = ProcessCollisions(&from, &d, length_, dt, hit);
  const V_t at = V_Sum(from, V_Scale(d, length_));

  if (IsHitting() && reflect) {
    // The container's beam has depth 0, so a beam at depth 3 still makes one at depth 4, and that
    // one makes none. This bounds the recursion between facing mirrors.
    if (!reflected_ && depth_ < kMaxDepth) {
      reflected_ = new LaserComponent(int(GetName()), nullptr, &mParams);
      if (reflected_) {
        reflected_->Init();
        // A new beam has to be switched on, or its own cast would return early.
        reflected_->TurnOn();
        // Must be set before the update at the end of this function, which may already create the
        // next beam.
        reflected_->depth_ = s8(depth_ + 1);
      }
    }
    if (reflected_) {
      // Refreshed on each update, since the beam may have moved to another reflecting object.
      reflected_->ignore_ = hit;
      PlaceReflected(d, at);
    }
  } else if (reflected_) {
    // Reached on a miss, on a surface that does not reflect, and when the beam is off, as the cast
    // then reports no hit.
    delete reflected_;
    reflected_ = nullptr;
  }

  if (IsOn() && mParams.decalTexture.get() && IsHitting()) {
    V_t moved = {at.x - lastDecal_.x, at.y - lastDecal_.y, at.z - lastDecal_.z};
    const f32 spacing = mParams.decalDist.get();
    // Squared lengths avoid a root: with a spacing of 0.5 the limit is 0.25, so a move of 0.4
    // (0.16) adds nothing and 0.6 (0.36) adds a decal. The first hit after a miss always adds one,
    // whatever the last position was.
    if (!hadHit || V_Dot(&moved, &moved) > spacing * spacing) {
      DecalMgr::AddDecal(&at, &hitNormal_, nullptr, mParams.decalSize.get(), int(mParams.decalTexture.get()), 0, 0.0f,
                         0.0f, 0.0f);
      lastDecal_ = at;
    }
  }

  if (hitEffect_) {
    if (IsOn() && IsHitting()) {
      hitEffect_->SendMsg(int(kStart), 0);
      PlaceHitEffect(d, at);
    } else {
      hitEffect_->SendMsg(int(kStop), 0);
    }
  }

  // Comes last, when the reflected beam has its matrix and the object to ignore.
  if (reflected_) reflected_->Update(dt);
}

// Grows linearly with the beam, then clamps. With sizes 0.1 to 0.5 and a scale distance of 10, a
// length of 5 gives 0.3, and 20 gives 0.9, cut to 0.5. A zero distance would divide by zero, so it
// gives the largest size.
float LaserComponent::SpotSize() const {
  const f32 lo = mParams.minSpotSize.get(), hi = mParams.maxSpotSize.get();
  const f32 scale = mParams.spotScaleDist.get();
  const f32 size = scale != 0.0f ? lo + length_ * (hi - lo) / scale : hi;
  // std::clamp needs its bounds in order, so they are sorted in case the data has the sizes
  // swapped.
  return std::clamp(size, std::min(lo, hi), std::max(lo, hi));
}

int LaserComponent::Render(int pass) {
  // Comes before the pass and visibility tests, so a reflected beam can show while its parent is
  // out of view.
  if (reflected_) reflected_->Render(pass);
  if (pass == 0) {
    Draw();
    return 1;
  }
  if (!IsOn()) return 0;
  const V_t from = From(), d = Forward();
  // The smallest sphere around the beam: a length of 20 puts the centre 10 along it with a radius
  // of 10.
  const Sphere s = {V_Sum(from, V_Scale(d, 0.5f * length_)), 0.5f * length_};
  if (!Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s)) return 0;
  RenderObj_AddCB(kBin, 0, DrawThunk, this, &from);
  return 1;
}

void LaserComponent::DrawThunk(void* self) { static_cast<LaserComponent*>(self)->Draw(); }

void LaserComponent::Draw() {
  if (IsInsideShadowMapRenderPass()) return;
  const bool fog = glIsEnabled(GL_FOG) != 0;
  if (fog) glDisable(GL_FOG);
  const V_t from = From(), d = Forward();
  if (mesh_) {
    V_t side = {d.z, 0.0f, -d.x};
    Unit(&side);
    V_t up = Cross(d, side);
    Unit(&up);
    Mtx_t m;
    SetRows(&m, side, up, d, from);
    glPushMultMatrixf(m.m);
    // The mesh is one unit long, so scaling z alone stretches it to the hit point and keeps its
    // thickness.
    glScalef(1.0f, 1.0f, length_);
    Mesh3d_Render(mesh_);
    glPopMatrix();
  }
  if (IsHitting() && mParams.spotTexture.get()) {
    const V_t& n = hitNormal_;
    const f32 ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Picks a tangent that cannot vanish: (0, n.z, -n.y) is zero for a normal along x, so a
    // dominant x takes the other form. For n = (1, 0, 0) that gives (0, 0, 1).
    V_t t = ax > ay && ax > az ? V_t{-n.z, 0.0f, n.x} : V_t{0.0f, n.z, -n.y};
    Unit(&t);
    V_t b = Cross(n, t);
    const f32 size = SpotSize();
    t = V_Scale(t, size);
    b = V_Scale(b, size);
    const V_t c = V_Sum(V_Sum(from, V_Scale(d, length_)), V_Scale(n, kSpotLift));
    const V_t mt = V_Scale(t, -1.0f), mb = V_Scale(b, -1.0f);
    glEnable(GL_BLEND);
    // Additive blending: black texels add nothing, so the spot needs no alpha. Depth writes are
    // off so that the quad does not hide what is drawn later.
    glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    glDepthMask(0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, mParams.spotTexture.get());
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_STRIP);
    // The corners lie one size either way from the centre along both tangents, so a size of 0.3
    // gives a quad 0.6 across.
    SpotVertex(0, 0, V_Sum(V_Sum(c, mt), mb));
    SpotVertex(1, 0, V_Sum(V_Sum(c, t), mb));
    SpotVertex(0, 1, V_Sum(V_Sum(c, mt), b));
    SpotVertex(1, 1, V_Sum(V_Sum(c, t), b));
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // Blend function and depth writes are set to fixed values here, not to saved ones; only fog
    // returns to the state it was found in.
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDepthMask(1);
  }
  if (fog) glEnable(GL_FOG);
}
