/*
 * Update turns the distance of a ray hit below the container into an alpha, a size and a world
 * position, and Render draws from those three stored fields without casting again. In pass 0
 * Render draws at once; in other passes it hands RenderCB to the render manager with the component
 * and its position. The start and stop messages flip on_, which gates both Update and Render.
 */
#include "components/ShadowComponent.h"

#include "platform/HavokPhysics.h"
#include "render/GL.h"
#include "render/RenderMgr.h"

// clang-format off
ComponentStructDescEntry aShadowComponentStructDesc[5] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x772E3CEA, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "blobsize"
    {0xA6FA4154, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::Texture},  // "blobtexture"
};
// clang-format on

COMPONENT_FACTORY(ShadowComponent)

ShadowComponent::ShadowComponent(int name, ComponentContainer* owner, void* defaults)
    : OnOffComponentOf(name, owner, defaults), on_(0), size_(0.0f), alpha_(0.0f), position_{0, 0, 0} {}

void ShadowComponent::Message(int msg) {
  // A start or stop message left at 0 in the parameters therefore matches nothing.
  if (msg == 0) return;
  if (u32(msg) == mParams.startMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.stopMessage.get())
    TurnOff();
}

void ShadowComponent::Update(float dt) {
  Component::Update(dt);
  if (!on_ || !container_) return;
  const V_t from = *container_->GetCompPos();
  const V_t to = {from.x, from.y - f32(SHADOW_RAY_LENGTH), from.z};
  f32 fraction = 0.0f;
  // A miss leaves before the fields are written. Until the first hit, size and alpha are still 0
  // from the constructor.
  if (!HavokPhysics::DoRayCast(&from, &to, SHADOW_RAY_FILTER, &fraction, nullptr, nullptr)) return;
  alpha_ = 1.0f - fraction;
  // With the ray 5 long, a hit 2 below gives fraction 0.4, so alpha is 0.6 and a blobSize of 2
  // becomes 1.2.
  size_ = mParams.blobSize.get() * (1.0f - fraction);
  position_ = V_t{from.x, from.y - (f32(SHADOW_RAY_LENGTH) * fraction + 0.05f), from.z};
}

int ShadowComponent::Render(int pass) {
  if (!on_) return 0;
  // The queued entry holds bare pointers to the component and its position_, so both must stay
  // alive until the callback has run.
  if (pass == 0)
    RenderCB(this);
  else
    RenderObj_AddCB(
        8, 0, [](void* p) { RenderCB(static_cast<ShadowComponent*>(p)); }, this, &position_);
  return 2;
}

// In world space, lying flat at the ground's height.
void ShadowComponent::RenderCB(ShadowComponent* c) {
  const V_t& p = c->position_;
  const f32 h = 0.5f * c->size_;
  glColor4f(1.0f, 1.0f, 1.0f, c->alpha_);
  glEnable(GL_BLEND);
  // The blended quad must not write depth, or it could hide what is drawn after it at the same
  // place.
  glDepthMask(0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, c->mParams.blobTexture.get());
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0, 0);
  glVertex3f(p.x - h, p.y, p.z - h);
  glTexCoord2f(0, 1);
  glVertex3f(p.x - h, p.y, p.z + h);
  glTexCoord2f(1, 0);
  glVertex3f(p.x + h, p.y, p.z - h);
  glTexCoord2f(1, 1);
  glVertex3f(p.x + h, p.y, p.z + h);
  glEnd();
  glDepthMask(1);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}
