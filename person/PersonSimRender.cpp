// How a body is drawn: culled against the view and queued in the render
// bins, then, from the bins, a textured blob shadow under it, its character
// and hair, and in a mirror zone its image reflected in the zone's plane.
#include <algorithm>
#include <initializer_list>

#include "anim/character/Character.h"
#include "components/MeshComponent.h"
#include "core/Assert.h"
#include "core/Geometry.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "entity/ComponentContainer.h"
#include "person/MirrorPlane.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonStates.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/LightState.h"
#include "render/Mesh3dStr.h"
#include "render/RenderMgr.h"
#include "render/ShadowMapMgr.h"

namespace {

constexpr u32 kBodyBin = 8;
constexpr u32 kMirrorBin = 3;
constexpr u32 kRenderFlagQueued = 1;
constexpr u32 kRenderFlagDeathScene = 4;

// The character level that draws nothing from the body's callbacks.
constexpr int kHiddenLod = 2;

constexpr f32 kShadowSize = 0.7f;
// How much lower the shadow of a body whose proxy is out of the world lies.
constexpr f32 kShadowLiftOffProxy = 0.03f;
constexpr f32 kShadowLowestInUserAnim = -0.125f;

// The enables a callback changes, put back as it found them.
class SavedEnables {
 public:
  SavedEnables(std::initializer_list<u32> ids) : count_(0) {
    BRASH_ASSERT(ids.size() <= GL_STATE_COUNT, "more enables than the layer has");
    for (u32 id : ids) saved_[count_++] = {id, glIsEnabled(id)};
  }
  ~SavedEnables() {
    for (int i = 0; i < count_; ++i) {
      if (saved_[i].on)
        glEnable(saved_[i].id);
      else
        glDisable(saved_[i].id);
    }
  }
  SavedEnables(const SavedEnables&) = delete;
  SavedEnables& operator=(const SavedEnables&) = delete;

 private:
  struct Saved {
    u32 id;
    u32 on;
  };
  Saved saved_[GL_STATE_COUNT];
  int count_;
};

// A textured quad lying flat in the current model space. Depth writes go
// back on, as every bin draws with them.
void DrawBlob(u32 texture, f32 x, f32 y, f32 z, f32 hx, f32 hz, f32 alpha) {
  SavedEnables keep({GL_BLEND, GL_TEXTURE_2D});
  f32 colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glColor4f(1.0f, 1.0f, 1.0f, alpha);
  glEnable(GL_BLEND);
  glDepthMask(0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0, 0);
  glVertex3f(x - hx, y, z - hz);
  glTexCoord2f(0, 1);
  glVertex3f(x - hx, y, z + hz);
  glTexCoord2f(1, 0);
  glVertex3f(x + hx, y, z - hz);
  glTexCoord2f(1, 1);
  glVertex3f(x + hx, y, z + hz);
  glEnd();
  glDepthMask(1);
  glColor4fv(colour);
}

// m reflected in the plane through p with unit normal n: its axes mirrored,
// its origin at the mirror image of `origin`.
Mtx_t Mirrored(const Mtx_t& m, const V_t& origin, const V_t& n, const V_t& p) {
  Mtx_t out = m;
  for (int row = 0; row < 3; ++row) {
    f32* r = &out.m[row * 4];
    const V_t axis = {r[0], r[1], r[2]};
    const f32 k = 2.0f * V_Dot(&axis, &n);
    r[0] -= k * n.x, r[1] -= k * n.y, r[2] -= k * n.z, r[3] = 0.0f;
  }
  V_t toPlane;
  V_Sub(&toPlane, &p, &origin);
  const f32 k = 2.0f * V_Dot(&n, &toPlane);
  out.m[12] = origin.x + k * n.x, out.m[13] = origin.y + k * n.y, out.m[14] = origin.z + k * n.z;
  out.m[15] = 1.0f;
  return out;
}

// at x m, or m itself for a marker the character lacks.
Mtx_t AtMarker(const Mtx_t* at, const Mtx_t& m) {
  if (!at) return m;
  Mtx_t out;
  ComponentContainer_MtxConcat(at, &m, &out);
  return out;
}

void RenderMeshAt(MeshComponent* mesh, const Mtx_t* at, const Mtx_t& m) {
  if (!mesh || !mesh->IsLoaded() || !mesh->GetMesh3dStr()) return;
  const Mtx_t placed = AtMarker(at, m);
  mesh->GetMesh3dStr()->RenderNow(&placed);
}

}  // namespace

void PersonSim::Render() {
  if (mpCharacter) mpCharacter->SetShadowMapID(GetNextRenderID());
  if (TstFlag(PSF_DONT_RENDER)) return;

  const u32 flags = TstFlag(PSF_RENDER_IN_DEATH_SCENE) ? kRenderFlagDeathScene : 0;
  const V_t at = Mtx_Pos(&mMtx);
  if (!TstFlag(PSF_CULLED)) {
    RenderObj_AddCB(
        kBodyBin, flags | kRenderFlagQueued, [](void* p) { RenderCB(static_cast<PersonSim*>(p)); }, this, &at);
    if (mpDesc->mirrorCharacter.get() && mpMirrorZone)
      RenderObj_AddCB(
          kMirrorBin, flags | kRenderFlagQueued, [](void* p) { RenderMirrorCB(static_cast<PersonSim*>(p)); }, this,
          &at);
  }

  // After the queueing: a body coming into view is drawn from the next frame.
  if (TstFlag(PSF_CUTSCENE)) {
    ClrFlag(PSF_CULLED);
    return;
  }
  const f32 length = mpDesc->proxyLength.get(), radius = mpDesc->proxyRadius.get();
  Sphere sphere;
  if (FollowsPelvis()) {
    sphere.centre = {mvPos.x + mPelvisMtx.m[12], mvPos.y + mPelvisMtx.m[13], mvPos.z + mPelvisMtx.m[14]};
    sphere.radius = length + radius + 1.0f;
  } else {
    sphere.radius = 0.5f * length + radius;
    sphere.centre = {at.x, at.y + sphere.radius, at.z};
  }
  const int seen = Frustum_x_Sphere(&Elmvar_ScreenFrustum, &sphere);
  if (seen == 0)
    SetFlag(PSF_CULLED);
  else if (seen == 1 || seen == 2)
    ClrFlag(PSF_CULLED);
}

void PersonSim::RenderCB(PersonSim* body) {
  const PersonSimDesc* d = body->mpDesc;
  glPushMultMatrixf(body->mRenderMtx.m);
  if (body->mnState != kStateDead) {
    f32 x = 0.0f, z = 0.0f, h, depth;
    if (body->FollowsPelvis()) {
      x = body->mPelvisMtx.m[12];
      z = body->mPelvisMtx.m[14];
      h = body->mvPelvisPos.y - body->mfAnimGroundHeight - body->mPelvisMtx.m[13];
      depth = std::max(h, kShadowLowestInUserAnim);
    } else {
      h = body->mvPos.y - body->mfGroundHeight;
      if (h < 0.0f) h = 0.0f;
      depth = h;
    }
    f32 y = -h;
    if (!body->TstFlag(PSF_PROXY_ACTIVE)) y -= kShadowLiftOffProxy;
    const f32 size = kShadowSize / (1.0f + depth);
    // The shadow fades out over the reach of the ground probe; a record
    // whose reach is not positive gives no fade (never a NaN alpha).
    const f32 reach = 1.0f + d->maxGroundDist.get();
    const f32 fade = reach > 0.0f ? std::clamp(depth / reach, 0.0f, 1.0f) : 0.0f;
    DrawBlob(d->shadowTexture.get(), x, y + d->shadowOffsetY.get(), z, size * d->shadowScaleX.get(),
             size * d->shadowScaleZ.get(), 1.0f - fade);
  }
  glPopMatrix();

  SavedEnables keep({GL_LIGHTING});
  if (body->mpLightState) body->mpLightState->EnableLightsForRendering();
  Character* c = body->mpCharacter;
  if (c && c->mnLod != kHiddenLod) {
    c->Render(&body->mRenderMtx, c->mnLod);
    if (body->mpHairCharacter) body->mpHairCharacter->Render(&body->mHairMtx, c->mnLod);
    // Drawn once with the new hair: the update may now let the old one go.
    if (body->mpOldHairCharacter) body->SetFlag(PSF_HAIR_SWAP_PENDING);
  }
}

void PersonSim::RenderMirrorCB(PersonSim* body) {
  SavedEnables keep({GL_LIGHTING, GL_CULL_FACE});
  if (body->mpLightState) body->mpLightState->EnableLightsForRendering();
  Character* c = body->mpCharacter;
  const MirrorPlane* zone = body->mpMirrorZone;
  if (!c || c->mnLod == kHiddenLod || !zone) return;

  const Mtx_t m = Mirrored(body->mRenderMtx, body->mvPos, zone->planeNormal, zone->planePoint);
  // The reflection turns the winding inside out, and the image lies behind
  // the mirror's own surface.
  glDisable(GL_CULL_FACE);
  glDepthMask(0);
  c->Render(&m, c->mnLod);
  RenderMeshAt(body->mpHandMeshA, body->mpHandMtxA, m);
  RenderMeshAt(body->mpHandMeshB, body->mpHandMtxB, m);
  if (body->mpHairCharacter) {
    const Mtx_t hair = AtMarker(body->mpHairMarkerMtx, m);
    body->mpHairCharacter->Render(&hair, c->mnLod);
    if (body->mpHeadGear && body->mpHeadGearMarkerMtx)
      RenderMeshAt(body->mpHeadGearMesh, body->mpHeadGearMarkerMtx, hair);
  }
  glDepthMask(1);
}

void PersonSim::SetDontRender(int hide) {
  if (hide)
    SetFlag(PSF_DONT_RENDER);
  else
    ClrFlag(PSF_DONT_RENDER);
  const int on = hide ? 0 : 1;
  if (mapWeapons[1]) mapWeapons[1]->EnableRendering(on);
  if (mpHeadGear) mpHeadGear->EnableRendering(on);
  for (int i = 0; i < mnNumAttached && i < PERSON_ATTACH_SLOTS; ++i)
    if (maAttached[i].container) maAttached[i].container->EnableRendering(on);
}

float PersonSim::GetAlpha() { return mpCharacter ? mpCharacter->GetAlpha() : 1.0f; }

void PersonSim::SetAlpha(float alpha) {
  if (!mpCharacter) return;
  mpCharacter->SetAlpha(alpha);
  if (mpHairCharacter) mpHairCharacter->SetAlpha(alpha);
}
