/*
 * Runs one expanding ring from its start until its radius reaches the end range. FireShockwave and
 * CancelShockwave switch running_, Update advances the radius and derives the height from it, and
 * the damage test and the drawing read the results. A non-zero render pass builds render_ from the
 * radius, and both the queued callback and pass 0 draw with that matrix. While running_ is set the
 * end range is above 0, which the divisions in Update and Render rely on.
 */
#include "components/MeshShockwaveComponent.h"

#include <algorithm>
#include <cmath>

#include "components/MeshComponent.h"
#include "core/Matrix.h"
#include "render/GL.h"
#include "render/Mesh3dStr.h"
#include "render/RenderMgr.h"

// clang-format off
ComponentStructDescEntry aMeshShockwaveComponentStructDesc[11] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0xF54DE50F, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "height"
    {0x700F6884, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "wavespeed"
    {0x11C8546C, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "damage"
    {0xF11B4790, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "startrange"
    {0xA75417EE, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // "faderange"
    {0xE060A616, COMPTYPE_FLOAT1, 32, 0, nullptr, 0},  // "endrange"
    {0x72D3D780, COMPTYPE_FLOAT1, 40, 0, nullptr, 0},  // "innerradius"
    {0x11E22709, COMPTYPE_WORD,   44, 0, nullptr, 0, false, NameKind::NotAName},  // "scaley"
};
// clang-format on

COMPONENT_FACTORY(MeshShockwaveComponent)

MeshShockwaveComponent::MeshShockwaveComponent(int name, ComponentContainer* owner, void* defaults)
    : ComponentOf(name, owner, defaults), mesh_(nullptr), running_(0), radius_(0.0f), height_(0.0f) {
  Mtx_Identity(&render_);
}

MeshShockwaveComponent::~MeshShockwaveComponent() { PreDestroy(); }

// The destructor calls this too, so a second call must find nothing to do: the pointer is cleared
// once the entry is let go.
void MeshShockwaveComponent::PreDestroy() {
  if (mesh_) mesh_->Delete(0);
  mesh_ = nullptr;
}

void MeshShockwaveComponent::Init() {
  radius_ = 0.0f;
  height_ = mParams.height.get();
  // Name 0 makes the request use the container's instance record. An entry already held is kept,
  // since PreDestroy lets go of only one.
  if (!mesh_) mesh_ = MeshComponent_Request(0, container_);
  running_ = 0;
}

void MeshShockwaveComponent::FireShockwave() {
  if (container_) render_ = container_->local;
  // Tested before running_ is set, because Update and Render divide by the end range while the
  // wave runs.
  if (mParams.endRange.get() <= 0.0f) {
    CancelShockwave();
    return;
  }
  radius_ = mParams.startRange.get();
  running_ = 1;
}

void MeshShockwaveComponent::CancelShockwave() {
  radius_ = 0.0f;
  running_ = 0;
}

void MeshShockwaveComponent::Message(int msg) {
  // A message word of 0 in the parameters must not match, so message 0 is dropped first.
  if (msg == 0) return;
  if (u32(msg) == mParams.startMessage.get())
    FireShockwave();
  else if (u32(msg) == mParams.stopMessage.get())
    CancelShockwave();
}

void MeshShockwaveComponent::Update(float dt) {
  Component::Update(dt);
  if (!running_) return;
  const f32 end = mParams.endRange.get();
  radius_ += dt * mParams.waveSpeed.get();
  // With height 4, end range 20 and wave speed 10, a wave at radius 5 is at radius 10 after half a
  // second, and its height is 4 * 10 / 20 = 2.
  height_ = mParams.height.get() * radius_ / end;
  if (radius_ >= end) CancelShockwave();
}

f32 MeshShockwaveComponent::Alpha() const {
  const f32 fade = mParams.fadeRange.get();
  // A fade range at or past the end range returns here for every radius short of the end, so the
  // division below never meets a zero span. With fade 10 and end 20, radius 15 gives 0.5.
  if (radius_ <= fade) return 1.0f;
  return 1.0f - (radius_ - fade) / (mParams.endRange.get() - fade);
}

bool MeshShockwaveComponent::InDamageRegion(const V_t* p) const {
  if (!running_ || !container_) return false;
  const V_t* at = container_->GetCompPos();
  const f32 dx = p->x - at->x, dy = p->y - at->y, dz = p->z - at->z;
  const f32 h = std::sqrt(dx * dx + dz * dz);
  // With inner radius 3 and start range 2, radius 10 damages between 7 and 10; at radius 4 the
  // start range replaces 4 - 3 = 1, leaving 2 to 4.
  const f32 inner = std::max(radius_ - mParams.innerRadius.get(), mParams.startRange.get());
  return h < mParams.endRange.get() && h > inner && h < radius_ && dy < height_;
}

void MeshShockwaveComponent::RenderInternal(MeshShockwaveComponent* c) {
  // Pass 0 comes here without testing the mesh, so the test belongs here.
  if (!c->mesh_) return;
  glDisable(GL_BLEND);
  glForceFixedAlphaEXT(c->Alpha());
  c->mesh_->RenderNow(&c->render_);
  glForceFixedAlphaEXT(-1.0f);
}

int MeshShockwaveComponent::Render(int pass) {
  if (!running_ || !container_) return 0;
  if (pass == 0) {
    RenderInternal(this);
    return 1;
  }
  // The mesh reaches its own full size at the end range: radius 5 of 20 draws it at a quarter.
  const f32 s = radius_ / mParams.endRange.get();
  Mtx_t scale;
  Mtx_Identity(&scale);
  scale.m[0] = s, scale.m[5] = mParams.scaleY.get() ? s : 1.0f, scale.m[10] = s;
  ComponentContainer_MtxConcat(&scale, container_->GetCompMtx(), &render_);
  if (!mesh_) return 0;
  const int cull = mesh_->Cull(&render_);
  if (cull == 1 || cull == 2)
    RenderObj_AddCB(
        BIN, cull == 1 ? 1 : 0, [](void* p) { RenderInternal(static_cast<MeshShockwaveComponent*>(p)); }, this,
        reinterpret_cast<const V_t*>(&container_->local.m[12]));
  return cull;
}

void* MeshShockwaveComponent::PersistenceSave(void* p) {
  MeshShockwaveRecord r;
  r.running = running_;
  return ComponentRecord_Save(p, r);
}

void* MeshShockwaveComponent::PersistenceLoad(void* p) {
  MeshShockwaveRecord r;
  p = ComponentRecord_Load(p, &r);
  // A wave with no end range cannot run (see FireShockwave).
  running_ = r.running.get() && mParams.endRange.get() > 0.0f ? 1 : 0;
  return p;
}

void MeshShockwaveComponent::PersistenceReset() {
  if (mParams.isActive.get()) FireShockwave();
}
