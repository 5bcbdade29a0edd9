#include "components/BillboardComponent.h"

#include "core/Matrix.h"
#include "core/Vector.h"
#include "render/Elmvar.h"

// clang-format off
ComponentStructDescEntry aBillboardComponentStructDesc[2] = {
    {0x61DD1C13, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},  // upright
    {0xEC462584, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::NotAName},  // "scale"
};
// clang-format on

COMPONENT_FACTORY(BillboardComponent)

namespace {}  // namespace

void BillboardComponent::SetUserCamera(int on, const Mtx_t* mtx) {
  userCameraSet_ = on ? 1u : 0u;
  if (on && mtx) userCamera_ = *mtx;
}

// Axes that cannot be normalised (the camera straight above a full
// billboard, or at its very position) become (1, 0, 0) as every zero vector
// does under V_Norm, so the matrix never holds a NaN.
void BillboardComponent::Update(float dt) {
  Component::Update(dt);
  if (!container_) return;
  const Mtx_t& world = *container_->GetCompMtx();
  const V_t p = {world.m[12], world.m[13], world.m[14]};
  const V_t& eye = Elmvar_CamEye;
  V_t r, u, f;
  Mtx_t m;
  if (mParams.upright.get()) {
    f = {eye.x - p.x, 0.0f, eye.z - p.z};
    u = {world.m[4], world.m[5], world.m[6]};
    V_Norm(&f);
    V_Norm(&u);
    V_Cross(&r, &u, &f);
    V_Norm(&r);
    // Forward comes back square to up as r x u: u x r would point it away
    // from the camera and leave the matrix a mirror image.
    V_Cross(&f, &r, &u);
  } else {
    const V_t c = userCameraSet_ ? V_t{userCamera_.m[12], userCamera_.m[13], userCamera_.m[14]} : eye;
    const V_t worldUp = {0.0f, 1.0f, 0.0f};
    V_Sub(&f, &c, &p);
    V_Norm(&f);
    V_Cross(&r, &worldUp, &f);
    V_Norm(&r);
    V_Cross(&u, &f, &r);
    V_Norm(&u);
  }
  Mtx_SetRow(&m, 0, r, 0.0f);
  Mtx_SetRow(&m, 1, u, 0.0f);
  Mtx_SetRow(&m, 2, f, 0.0f);
  Mtx_SetRow(&m, 3, V_t{0.0f, 0.0f, 0.0f}, 1.0f);
  if (!mParams.upright.get() && mParams.scale.get()) {
    Mtx_t turned;
    ComponentContainer_MtxConcat(&m, &world, &turned);
    m = turned;
  }
  Mtx_SetRow(&m, 3, p, 1.0f);
  container_->SetCompMtx(&m);
}
