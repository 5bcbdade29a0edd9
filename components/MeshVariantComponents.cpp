/*
 * Moves, swaps or hides a mesh in each update and draws it with the matrix that results. Messages,
 * persistence loads and resets change only state bits, counters and timers; Update turns these
 * into a frame index or a matrix, placed through the container's matrix. Render draws at once on
 * pass 0, and on other passes culls and queues the draw. Three of the components request a mesh
 * entry in Init and release it in the destructor, while the flip-book only borrows pointers from
 * the databases. A queued callback reads the component when it runs, so the component has to
 * outlive it.
 */
#include "components/MeshVariantComponents.h"

#include <cmath>

#include "components/MeshComponent.h"
#include "core/Geometry.h"
#include "core/Matrix.h"
#include "core/SysRand.h"
#include "data/DB.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/GLMatrix.h"
#include "render/LightMgr.h"
#include "render/LightState.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dStr.h"
#include "render/RenderMgr.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aMeshAnimComponentStructDesc[7] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0xB63A6DA6, COMPTYPE_LIST,   12, 0, nullptr, 0, false, NameKind::Mesh},  // "meshlist"
    {0xD4538CAC, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "timestep"
    {0x926BEDFC, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "wobble"
    {0xC806A61B, COMPTYPE_WORD,   24, 0, nullptr, 0, false, NameKind::NotAName},  // "recycle"
};
// In these tables the third column is the byte offset in the parameter struct, so a row and its
// field must move together. The position row covers three floats and a quaternion, 7 * 4 = 28
// bytes, which is why the next row starts at 28.
ComponentStructDescEntry aMeshBlinkingComponentStructDesc[9] = {
    {0x462CE4F5, COMPTYPE_POSQUAT, 0,  0, nullptr, 0},  // "position"
    {0x8DDAF3EE, COMPTYPE_WORD,    28, 0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD,    32, 0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,    36, 0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0xACD1EBB8, COMPTYPE_WORD,    40, 0, nullptr, 0, false, NameKind::Mesh},  // "meshname"
    {0xFEBBB42D, COMPTYPE_WORD,    44, 0, nullptr, 0, false, NameKind::Message},  // "startblinkmessage"
    {0x772C6422, COMPTYPE_WORD,    48, 0, nullptr, 0, false, NameKind::Message},  // "stopblinkmessage"
    {0x957FD4B0, COMPTYPE_FLOAT1,  52, 0, nullptr, 0},  // "blinkduration"
    {0x6E756C9E, COMPTYPE_WORD,    56, 0, nullptr, 0, false, NameKind::NotAName},  // visible once blinking stops
};
// The speed is an angle row, not a plain float: 90 in the data has to reach Update as about 1.571,
// since Update multiplies it by seconds to get radians.
ComponentStructDescEntry aMeshRotateComponentStructDesc[5] = {
    {0x8DDAF3EE, COMPTYPE_WORD,  0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD,  4,  0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,  8,  0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0xACD1EBB8, COMPTYPE_WORD,  12, 0, nullptr, 0, false, NameKind::Mesh},  // "meshname"
    {0xD53154E5, COMPTYPE_ANGLE, 16, 0, nullptr, 0},  // "rotatespeed"
};
// No row fills bytes 24 to 27, the unused24 gap, so the offsets step from 20 to 28.
ComponentStructDescEntry aMeshShearingComponentStructDesc[9] = {
    {0x8056B5B7, COMPTYPE_FLOAT1, 0,  0, nullptr, 0},  // "shearamount"
    {0x440E3A6A, COMPTYPE_FLOAT1, 4,  0, nullptr, 0},  // "damping"
    {0x267FB813, COMPTYPE_FLOAT1, 8,  0, nullptr, 0},  // "frequency"
    {0xABCB05F5, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::NotAName},  // "xaxis"
    {0x96AB2C45, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::NotAName},  // "yaxis"
    {0xD10B5695, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::NotAName},  // "zaxis"
    {0x8DDAF3EE, COMPTYPE_WORD,   28, 0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   32, 0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   36, 0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
};
// clang-format on

COMPONENT_FACTORY(MeshAnimComponent)
COMPONENT_FACTORY(MeshBlinkingComponent)
COMPONENT_FACTORY(MeshRotateComponent)
COMPONENT_FACTORY(MeshShearingComponent)

namespace {

// Returned by value so that constructors can set a matrix in their initialiser lists; a matrix
// read before its first placement is then defined.
Mtx_t Identity() {
  Mtx_t m;
  Mtx_Identity(&m);
  return m;
}

// Takes the pointer by reference so the owner's field is cleared along with the release, and a
// second call does nothing.
void Release(Mesh3dStr*& mesh) {
  if (mesh) mesh->Delete(0);
  mesh = nullptr;
}

// The handshake of a started component at the top of its update: on takes
// keep-running, which is cleared until the update ends.
bool TakeRunning(u32* flags) {
  *flags = (*flags & MESHVARIANT_KEEP_RUNNING) ? *flags | MESHVARIANT_ON : *flags & ~u32(MESHVARIANT_ON);
  *flags &= ~u32(MESHVARIANT_KEEP_RUNNING);
  return (*flags & MESHVARIANT_ON) != 0;
}

// Has to be the last step on flags in an update. An update that returns before it leaves
// keep-running clear, and the next one then switches the component off. Traced: Start gives 2,
// TakeRunning makes it 1, this makes it 3, and the next TakeRunning brings it back to 1.
void KeepRunning(u32* flags) {
  if (*flags & MESHVARIANT_ON) *flags |= MESHVARIANT_KEEP_RUNNING;
}

// Either bit counts as on: between Start and the next update only keep-running is set, and a save
// taken then must not lose the start.
void* SaveOn(void* p, u32 flags) {
  return OnRecord_Save(p, (flags & (MESHVARIANT_ON | MESHVARIANT_KEEP_RUNNING)) ? 1u : 0u);
}

}  // namespace

// ---- Flip-book --------------------------------------------------------------------

MeshAnimComponent::MeshAnimComponent(int name, ComponentContainer* owner, void* defaults)
    : ComponentOf(name, owner, defaults),
      render_(Identity()),
      local_(Identity()),
      meshes_{},
      count_(0),
      frame_(0),
      timer_(0.0f),
      flags_(0) {}

void MeshAnimComponent::Init() {
  // One random roll per Init, kept in local_. A remainder of 100 gives 50 * 0.02 = 1, the whole
  // wobble; 50 gives no roll; 0 gives the whole wobble the other way.
  const int r = SysRand_Next() % 101;
  Mtx_EulerZ(&local_, mParams.wobble.get() * 0.02f * f32(r - 50));
  // For a container that does not move this is the only placement, since Update refreshes render_
  // for movable ones only.
  if (container_) ComponentContainer_MtxConcat(&local_, container_->GetCompMtx(), &render_);
  const ComponentListHeader* list = mParams.meshList ? mParams.meshList.get() : nullptr;
  u32 n = list ? list->numItems.get() : 0;
  // meshes_ has room for MESHANIM_MAX_FRAMES entries, so the count is cut before the loop writes
  // to it.
  if (n > MESHANIM_MAX_FRAMES) {
    OSReport("MeshAnimComponent::Init - Error, %u meshes listed, the first %u kept\n", n, MESHANIM_MAX_FRAMES);
    n = MESHANIM_MAX_FRAMES;
  }
  // A null entry keeps its slot: it draws nothing for its time step and the frames after it keep
  // their timing.
  for (u32 i = 0; i < n; ++i) meshes_[i] = DB_GetMesh3d(ComponentList_Items(list)[i].get());
  count_ = n;
}

// Without recycle, a start while running rewinds to the first frame. On is left to the next
// update, so a stopped flip-book draws nothing until then.
void MeshAnimComponent::Start() {
  if (IsOn() && mParams.recycle.get()) return;
  flags_ |= MESHVARIANT_KEEP_RUNNING;
  frame_ = 0;
  timer_ = 0.0f;
}

void MeshAnimComponent::Stop() { flags_ &= ~u32(MESHVARIANT_ON | MESHVARIANT_KEEP_RUNNING); }

void MeshAnimComponent::Update(float dt) {
  Component::Update(dt);
  if (!TakeRunning(&flags_) || !container_) return;
  // Culled is assumed first and cleared only by a passing test, so a null mesh or a frame past the
  // end counts as culled.
  flags_ |= MESHVARIANT_CULLED;
  if (frame_ < count_ && meshes_[frame_]) {
    const Mesh3dData_Wii* data = Mesh3d_Data(meshes_[frame_]);
    const Sphere s = {{render_.m[12], render_.m[13], render_.m[14]}, data->sphere[3].get()};
    const int cull = Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s);
    if (cull == 1 || cull == 2) flags_ &= ~u32(MESHVARIANT_CULLED);
  }
  if (container_->IsMovable()) ComponentContainer_MtxConcat(&local_, container_->GetCompMtx(), &render_);
  // A step of no time would never end the advance.
  const f32 step = mParams.timeStep.get();
  // Steps through as many frames as the time covers and keeps the rest: with a step of 0.1 and a
  // timer of 0.25 it advances two frames and leaves about 0.05.
  while (step > 0.0f && timer_ >= step) {
    ++frame_;
    timer_ -= step;
    // Past the last frame, recycle wraps to 0. Otherwise on is cleared, so KeepRunning below adds
    // nothing and the component stays off.
    if (frame_ < count_) continue;
    if (mParams.recycle.get())
      frame_ = 0;
    else
      flags_ &= ~u32(MESHVARIANT_ON);
  }
  KeepRunning(&flags_);
  // Added after the advance, so the first update after a start still shows frame 0, however long
  // dt is.
  timer_ += dt;
}

void MeshAnimComponent::RenderInternal() {
  // Tested at draw time as well, because Render queues without looking at the on bit and a message
  // may stop the flip-book before the callback runs.
  if (!IsOn() || frame_ >= count_) return;
  // Fog is off for this draw only, and is turned back on only if it was on before.
  const bool fog = glIsEnabled(GL_FOG);
  if (fog) glDisable(GL_FOG);
  glPushMultMatrixf(render_.m);
  if (meshes_[frame_]) Mesh3d_Render(meshes_[frame_]);
  glPopMatrix();
  if (fog) glEnable(GL_FOG);
}

void MeshAnimComponent::RenderCB(MeshAnimComponent* c) { c->RenderInternal(); }

int MeshAnimComponent::Render(int pass) {
  if (pass == 0) {
    RenderInternal();
    return 1;
  }
  if ((flags_ & MESHVARIANT_CULLED) || !container_) return 0;
  RenderObj_AddCB(
      9, 0, [](void* p) { RenderCB(static_cast<MeshAnimComponent*>(p)); }, this, container_->GetCompPos());
  return 2;
}

int MeshAnimComponent::RenderFinishingMove() {
  if ((flags_ & MESHVARIANT_CULLED) || !container_) return 0;
  RenderObj_AddCB(
      9, RENDEROBJ_FINISH_MOVE, [](void* p) { RenderCB(static_cast<MeshAnimComponent*>(p)); }, this,
      container_->GetCompPos());
  return 2;
}

void MeshAnimComponent::Message(int msg) {
  // Zero is dropped before the comparisons, so a message parameter of 0 matches nothing.
  if (msg == 0) return;
  // Two separate tests: if both parameters hold the same message, the start is undone by the stop.
  if (u32(msg) == mParams.startMessage.get()) Start();
  if (u32(msg) == mParams.stopMessage.get()) Stop();
}

// Only the on state is handed over; frame and timer are not, so a flip-book cannot resume midway.
void* MeshAnimComponent::PersistenceSave(void* p) { return SaveOn(p, flags_); }

void* MeshAnimComponent::PersistenceLoad(void* p) {
  return OnRecord_Load(p, this, &MeshAnimComponent::Start, &MeshAnimComponent::Stop);
}

void MeshAnimComponent::PersistenceReset() {
  Component_Switch(this, mParams.isActive.get() != 0, &MeshAnimComponent::Start, &MeshAnimComponent::Stop);
}

// ---- Blinking ----------------------------------------------------------------------

MeshBlinkingComponent::MeshBlinkingComponent(int name, ComponentContainer* owner, void* defaults)
    : ComponentOf(name, owner, defaults),
      mesh_(nullptr),
      visible_(1),
      blinking_(0),
      timer_(0.0f),
      render_(Identity()) {}

MeshBlinkingComponent::~MeshBlinkingComponent() { Release(mesh_); }

// Builds the offset from the position and quaternion parameters and combines it with the
// container's matrix into render_. It does not need the mesh, so it can run before the mesh has
// loaded.
void MeshBlinkingComponent::PlaceMesh() {
  if (!container_) return;
  const Q_t q = {mParams.rotation[0].get(), mParams.rotation[1].get(), mParams.rotation[2].get(),
                 mParams.rotation[3].get()};
  const V_t at = {mParams.position[0].get(), mParams.position[1].get(), mParams.position[2].get()};
  Mtx_t offset;
  Mtx_QV(&offset, &q, &at);
  ComponentContainer_MtxConcat(&offset, container_->GetCompMtx(), &render_);
}

void MeshBlinkingComponent::Init() {
  // The test keeps a repeated Init from requesting a second entry, as the destructor releases just
  // one.
  if (!mesh_) mesh_ = MeshComponent_Request(mParams.meshName.get(), container_);
  PlaceMesh();
}

void MeshBlinkingComponent::StopBlinking() {
  blinking_ = 0;
  timer_ = 0.0f;
  visible_ = mParams.stopState.get() ? 1 : 0;
}

void MeshBlinkingComponent::Message(int msg) {
  if (msg == 0) return;
  const u32 m = u32(msg);
  if (m == mParams.createMessage.get())
    visible_ = 1;
  else if (m == mParams.destroyMessage.get())
    visible_ = 0;
  // Tested apart from create and destroy, so one message can do both jobs. With create and
  // stop-blink on the same message, stopState has the last word on visibility.
  if (m == mParams.startBlinkMessage.get()) {
    blinking_ = 1;
    // Starting leaves visibility as it is; the first change comes one full duration later.
    timer_ = mParams.blinkDuration.get();
  } else if (m == mParams.stopBlinkMessage.get()) {
    StopBlinking();
  }
}

void MeshBlinkingComponent::Update(float dt) {
  Component::Update(dt);
  if (container_ && container_->IsMovable()) PlaceMesh();
  if (!blinking_) return;
  timer_ -= dt;
  if (timer_ > 0.0f) return;
  visible_ = visible_ ? 0 : 1;
  // The overshoot is dropped and at most one change happens per update. With a duration of 0.5 and
  // a dt of 0.2 the timer runs out on the third update, so changes come every 0.6 seconds.
  timer_ = mParams.blinkDuration.get();
}

int MeshBlinkingComponent::Render(int pass) {
  // Pass 0 looks only at the mesh; visible_ matters for the queued passes, which still return the
  // cull result while hidden.
  if (pass == 0) {
    if (mesh_) mesh_->RenderNow(&render_);
    return 1;
  }
  const int cull = mesh_ ? mesh_->Cull(&render_) : 0;
  if (!mesh_ || !visible_) return cull;
  if (cull == 1 || cull == 2) mesh_->RenderDelayed(&render_, 5, cull == 1 ? 1 : 0);
  if (cull != 0 && !mesh_->isTranslucent()) MeshComponent_ReceiveShadows(mesh_, &render_, false);
  return cull;
}

void MeshBlinkingComponent::RenderInt(MeshBlinkingComponent* c) {
  if (c->mesh_ && c->container_) c->mesh_->RenderNow(c->container_->GetCompMtx());
}

// Blending ends up off and the current colour white with zero alpha, whatever they were before, so
// a caller that needs other values must set them again.
void MeshBlinkingComponent::RenderIntFade(MeshBlinkingComponent* c) {
  glEnable(GL_BLEND);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  RenderInt(c);
  glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
  glDisable(GL_BLEND);
}

// Tests at the container's matrix, the one RenderInt draws with, not at render_. Without a mesh or
// container the result is 0.
int MeshBlinkingComponent::CullAgainstFrustum6(const Frustum6* frustum) {
  return mesh_ && container_ ? mesh_->CullAgainstFrustum6(container_->GetCompMtx(), frustum) : 0;
}

void* MeshBlinkingComponent::PersistenceSave(void* p) {
  MeshBlinkingRecord r;
  r.visible = visible_;
  r.blinking = blinking_;
  return ComponentRecord_Save(p, r);
}

void* MeshBlinkingComponent::PersistenceLoad(void* p) {
  MeshBlinkingRecord r;
  p = ComponentRecord_Load(p, &r);
  visible_ = r.visible.get() ? 1 : 0;
  blinking_ = r.blinking.get() ? 1 : 0;
  // The time left is not in the record, so a restored blink begins with a full duration.
  timer_ = blinking_ ? mParams.blinkDuration.get() : 0.0f;
  return p;
}

void MeshBlinkingComponent::PersistenceReset() { visible_ = mParams.isActive.get() ? 1 : 0; }

// ---- Rotating ------------------------------------------------------------------------

MeshRotateComponent::MeshRotateComponent(int name, ComponentContainer* owner, void* defaults)
    : ComponentOf(name, owner, defaults),
      flags_(MESHROTATE_OWN_MATRIX),
      angle_(0.0f),
      mesh_(nullptr),
      lightState_(nullptr),
      own_(Identity()),
      visual_(&own_) {}

// The light state was made from the mesh, so it is deleted while the mesh is still held.
MeshRotateComponent::~MeshRotateComponent() {
  LightMgr::DeleteLightState(lightState_);
  lightState_ = nullptr;
  Release(mesh_);
}

void MeshRotateComponent::Init() {
  if (!mesh_) mesh_ = MeshComponent_Request(mParams.meshName.get(), container_);
}

// Keeps the pointer, not a copy, so the caller's matrix must stay valid until it is replaced.
// visual_ is never null: while spinning it points at own_ inside this object, so a bytewise copy
// of the component would point at the wrong one.
void MeshRotateComponent::SetVisualMtx(const Mtx_t* m) {
  if (m) {
    visual_ = m;
    ClrFlag(MESHROTATE_OWN_MATRIX);
  } else {
    visual_ = &own_;
    SetFlag(MESHROTATE_OWN_MATRIX);
  }
}

void MeshRotateComponent::Message(int msg) {
  if (msg == 0) return;
  if (u32(msg) == mParams.createMessage.get())
    SetFlag(MESHROTATE_ACTIVE);
  else if (u32(msg) == mParams.destroyMessage.get())
    ClrFlag(MESHROTATE_ACTIVE);
}

void MeshRotateComponent::Update(float dt) {
  Component::Update(dt);
  if (!container_) return;
  // The light state needs a loaded mesh, so it waits for the ready flag. The done flag is set
  // first, making this a single try; if it yields null, Render takes the unlit path.
  if (!TstFlag(MESHROTATE_FIRST_LOAD_DONE) && mesh_ && (mesh_->flags & SDE_READY)) {
    SetFlag(MESHROTATE_FIRST_LOAD_DONE);
    if (!lightState_) lightState_ = MeshComponent_NewLightState(mesh_, container_, container_->GetCompMtx());
  }
  // Spins whether or not the mesh is active, so one that was hidden reappears further round. Under
  // an outside matrix the angle holds still.
  if (TstFlag(MESHROTATE_OWN_MATRIX)) {
    angle_ += mParams.rotateSpeed.get() * dt;
    Mtx_t spin;
    Mtx_EulerY(&spin, angle_);
    ComponentContainer_MtxConcat(&spin, container_->GetCompMtx(), &own_);
  }
  // Comes after the spin so that the lights are updated with this update's matrix.
  if (lightState_) lightState_->Update(visual_, dt);
}

void MeshRotateComponent::RenderInt(MeshRotateComponent* c) {
  MeshComponent_DrawLit(c->mesh_, c->lightState_, c->visual_);
}

int MeshRotateComponent::Render(int pass) {
  if (!mesh_ || !TstFlag(MESHROTATE_ACTIVE) || !container_) return 0;
  if (pass == 0) {
    RenderInt(this);
    return 1;
  }
  const int cull = mesh_->Cull(visual_);
  if (cull != 1 && cull != 2) return cull;
  // Lit drawing goes through a callback, because RenderInt has to pass the light state along;
  // without one the mesh queues itself.
  if (lightState_)
    RenderObj_AddCB(
        8, cull == 1 ? 1 : 0, [](void* p) { RenderInt(static_cast<MeshRotateComponent*>(p)); }, this,
        container_->GetCompPos());
  else
    mesh_->RenderDelayed(visual_, 8, cull == 1 ? 1 : 0);
  return cull;
}

void* MeshRotateComponent::PersistenceSave(void* p) { return OnRecord_Save(p, TstFlag(MESHROTATE_ACTIVE) ? 1u : 0u); }

// Activity here is a plain flag with no Start or Stop to call, so the record is read directly. The
// angle is not restored.
void* MeshRotateComponent::PersistenceLoad(void* p) {
  OnRecord r;
  p = ComponentRecord_Load(p, &r);
  if (r.on.get())
    SetFlag(MESHROTATE_ACTIVE);
  else
    ClrFlag(MESHROTATE_ACTIVE);
  return p;
}

void MeshRotateComponent::PersistenceReset() {
  if (mParams.isActive.get())
    SetFlag(MESHROTATE_ACTIVE);
  else
    ClrFlag(MESHROTATE_ACTIVE);
}

// ---- Shearing ------------------------------------------------------------------------

MeshShearingComponent::MeshShearingComponent(int name, ComponentContainer* owner, void* defaults)
    : ComponentOf(name, owner, defaults),
      render_(Identity()),
      shear_(Identity()),
      mesh_(nullptr),
      flags_(0),
      time_(0) {}

MeshShearingComponent::~MeshShearingComponent() { Release(mesh_); }

void MeshShearingComponent::Init() {
  // The parameters hold no mesh name; 0 asks for the mesh that the instance record names.
  if (!mesh_) mesh_ = MeshComponent_Request(0, container_);
}

// While running, the last full update has already set keep-running, so resetting the time is
// enough to begin the shake again at full strength.
void MeshShearingComponent::Start() {
  if (!IsOn()) flags_ |= MESHVARIANT_KEEP_RUNNING;
  time_ = 0.0f;
}

void MeshShearingComponent::Stop() { flags_ &= ~u32(MESHVARIANT_ON | MESHVARIANT_KEEP_RUNNING); }

void MeshShearingComponent::Message(int msg) {
  if (msg == 0) return;
  if (u32(msg) == mParams.startMessage.get()) Start();
  if (u32(msg) == mParams.stopMessage.get()) Stop();
}

void MeshShearingComponent::Update(float dt) {
  Component::Update(dt);
  if (!TakeRunning(&flags_) || !mesh_ || !container_) return;
  time_ += dt;
  // A decaying sine. With amount 0.2, damping 2, frequency 3.14 and time 0.5, the decay is
  // exp(-0.5), about 0.607, the sine is about 1, and s is about 0.121. Nothing here ends the shake
  // as it fades; it runs until Stop.
  const f32 s = mParams.shearAmount.get() * std::exp(-mParams.damping.get() * time_ * 0.5f) *
                std::sin(mParams.frequency.get() * time_);
  f32* m = shear_.m;
  // Each enabled axis rewrites one whole basis vector, so several can combine, and the others keep
  // the constructor's identity values. With s at 0.1 and xAxis set, a point at z = 2 moves 0.2
  // along x.
  if (mParams.xAxis.get()) m[8] = s, m[9] = 0.0f, m[10] = 1.0f, m[11] = 0.0f;
  if (mParams.yAxis.get()) m[0] = 1.0f, m[1] = s, m[2] = 0.0f, m[3] = 0.0f;
  if (mParams.zAxis.get()) m[4] = 0.0f, m[5] = 1.0f, m[6] = s, m[7] = 0.0f;
  // Done on every running update, even for a container that does not move, because the shear
  // itself changes.
  ComponentContainer_MtxConcat(&shear_, container_->GetCompMtx(), &render_);
  KeepRunning(&flags_);
}

void MeshShearingComponent::RenderInternal(MeshShearingComponent* c) {
  if (c->mesh_) c->mesh_->RenderNow(&c->render_);
}

int MeshShearingComponent::Render(int pass) {
  if (!mesh_ || !container_) return 0;
  if (pass == 0) {
    RenderInternal(this);
    return 1;
  }
  // Culling uses the container's unsheared matrix, while the draw uses render_.
  const int cull = mesh_->Cull(container_->GetCompMtx());
  if (cull == 1 || cull == 2)
    RenderObj_AddCB(
        8, cull == 1 ? 1 : 0, [](void* p) { RenderInternal(static_cast<MeshShearingComponent*>(p)); }, this,
        container_->GetCompPos());
  return cull;
}

// The elapsed time is not saved, only whether the shear is on.
void* MeshShearingComponent::PersistenceSave(void* p) { return SaveOn(p, flags_); }

void* MeshShearingComponent::PersistenceLoad(void* p) {
  return OnRecord_Load(p, this, &MeshShearingComponent::Start, &MeshShearingComponent::Stop);
}

void MeshShearingComponent::PersistenceReset() {
  Component_Switch(this, mParams.isActive.get() != 0, &MeshShearingComponent::Start, &MeshShearingComponent::Stop);
}
