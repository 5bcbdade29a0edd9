/*
 * Simulates a flock of birds around a placed box and draws each as one of a list of wing-frame
 * meshes. Init allocates the birds, their matrices and the mesh list, and a flock lacking any of
 * these stays inert. Messages and saved records switch between start, pause and stop, and only the
 * start state moves. Update and RenderCallback share drawn_: a step is taken only after the
 * previous one was drawn, so an unseen flock holds its place. Positions are in the container's
 * space, and its matrix is applied when drawing.
 */
#include "ai/FlockComponent.h"

#include <cmath>

#include "core/Matrix.h"
#include "core/Mem.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "data/DB.h"
#include "data/RomInstance.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/LightMgr.h"
#include "render/LightState.h"
#include "render/Mesh3d.h"
#include "render/RenderMgr.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aFlockComponentStructDesc[21] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0xA451FE71, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "pausemessage"
    {0xC798322F, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::NotAName},  // "centery"
    {0x1F029D0E, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::NotAName},  // origin repulsion
    {0xFB1F6A0E, COMPTYPE_WORD,   24, 0, nullptr, 0, false, NameKind::NotAName},  // no effect
    {0x67D725AA, COMPTYPE_WORD,   28, 0, nullptr, 0, false, NameKind::NotAName},  // no effect
    {0x4B42C563, COMPTYPE_WORD,   32, 0, nullptr, 0, false, NameKind::NotAName},  // no effect
    {0x96901F54, COMPTYPE_WORD,   36, 0, nullptr, 0, false, NameKind::NotAName},  // "number"
    {0x92552FB6, COMPTYPE_FLOAT1, 40, 0, nullptr, 0},  // wing-frame time
    {0xBDD7D5B6, COMPTYPE_FLOAT1, 44, 0, nullptr, 0},  // "attract"
    {0xD6988B53, COMPTYPE_FLOAT1, 48, 0, nullptr, 0},  // "attractvel"
    {0xDECC6A0E, COMPTYPE_FLOAT1, 52, 0, nullptr, 0},  // "mindist"
    {0x41B79942, COMPTYPE_FLOAT1, 56, 0, nullptr, 0},  // "repel"
    {0x0383CDDA, COMPTYPE_FLOAT1, 60, 0, nullptr, 0},  // "maxvel"
    {0x9DDE9E12, COMPTYPE_FLOAT1, 64, 0, nullptr, 0},  // "maxvely"
    {0xCF3B5D4B, COMPTYPE_FLOAT1, 68, 0, nullptr, 0},  // "boxpush"
    {0x163BDAD5, COMPTYPE_FLOAT1, 72, 0, nullptr, 0},  // "random"
    {0x8CDE5729, COMPTYPE_WORD,   76, 0, nullptr, 0, false, NameKind::Nothing},  // "type"
    {0xB63A6DA6, COMPTYPE_LIST,   80, 0, nullptr, 0, false, NameKind::Mesh},  // "meshlist"
};
// clang-format on

COMPONENT_FACTORY(FlockComponent)

namespace {

// A fraction in [0, 1].
f32 FlockUnit() { return f32(SysRand_Next() % 10001) * 0.0001f; }
// A factor in [-1, 1].
f32 FlockSigned() { return f32(SysRand_Next() % 101 - 50) * 0.02f; }

// The squared length lets distances be compared with squared limits without a square root.
f32 FlockLen2(const V_t& a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

// The flock needs its birds 16-byte aligned; a count whose arrays would not
// fit the heap's sizes is refused.
void* FlockArray(u32 count, u32 each) {
  // The product is taken in 64 bits because it can wrap in 32: 67,108,864 items of 64 bytes make
  // 4,294,967,296, which would read as 0.
  const u64 bytes = u64(count) * each;
  if (bytes == 0 || bytes > 0x7FFFFFFFu) return nullptr;
  return _Mem_AllocAlign(u32(bytes), 4);
}

}  // namespace

FlockComponent::~FlockComponent() {
  if (lightState_) LightMgr::DeleteLightState(lightState_);
  FreeArrays();
}

// Clears pointers and counts together, so it can be called again at once and no loop over count_
// or meshCount_ reaches freed memory.
void FlockComponent::FreeArrays() {
  if (birds_) Mem_Free(birds_);
  if (matrices_) Mem_Free(matrices_);
  if (meshes_) Mem_Free(meshes_);
  birds_ = nullptr;
  matrices_ = nullptr;
  meshes_ = nullptr;
  count_ = meshCount_ = 0;
}

void FlockComponent::Init() {
  // Without a container or its placed instance the box keeps the values it already had.
  if (const RomInstance* placed = container_ ? container_->GetRomInstance() : nullptr) {
    boxMin_ = placed->boxMin.get();
    boxMax_ = placed->boxMax.get();
  }
  drawn_ = 1;
  wingTimer_ = 0.0f;
  // Lets Init run again without losing the arrays of the previous run.
  FreeArrays();
  const u32 number = mParams.number.get();
  const ComponentListHeader* list = mParams.meshList ? mParams.meshList.get() : nullptr;
  const u32 listed = list ? list->numItems.get() : 0;
  if (number && listed) {
    birds_ = static_cast<FlockBird*>(FlockArray(number, sizeof(FlockBird)));
    matrices_ = static_cast<Mtx_t*>(FlockArray(number, sizeof(Mtx_t)));
    // Sized for every listed mesh, as it is not yet known how many will be found.
    meshes_ = static_cast<Mesh3d_Wii**>(FlockArray(listed, sizeof(Mesh3d_Wii*)));
  }
  // If one allocation failed, both counts stay 0 and the flock is not live.
  if (birds_ && matrices_ && meshes_) {
    count_ = number;
    // Found meshes are packed without gaps: of five listed with two missing, slots 0 to 2 are
    // filled and meshCount_ is 3.
    for (u32 i = 0; i < listed; ++i)
      if (Mesh3d_Wii* mesh = DB_GetMesh3d(ComponentList_Items(list)[i].get())) meshes_[meshCount_++] = mesh;
  }
  // With no bird or no mesh the wing frame has nothing to cycle through: the
  // flock stays inert rather than dividing by a mesh count of 0.
  if (!Live()) {
    // A flock set up with no birds or an empty list is inert without a report.
    if (number && listed)
      OSReport("FlockComponent::Init - %u birds, %u of %u meshes found: the flock stays still and unseen\n", number,
               meshCount_, listed);
    FreeArrays();
  }
  // Has to follow the box and the mesh loading, since it scatters birds in the one and picks
  // frames from the other.
  ResetBirdPositions();
  const AABB aabb = {boxMin_, boxMax_};
  OBB_AABB(&box_, &aabb);
  if (Live()) {
    const V_t centre = V_Scale(V_Sum(boxMin_, boxMax_), 0.5f);
    const V_t half = V_Scale(V_Sub(boxMax_, boxMin_), 0.5f);
    // The light state covers the sphere around the box, with half the diagonal as radius: a box of
    // 8 by 4 by 8 has halves 4, 2, 4 and radius 6.
    lightState_ = LightMgr::NewLightState(0, &centre, std::sqrt(FlockLen2(half)), nullptr);
  }
  state_ = mParams.isActive.get() ? FLOCK_START_STATE : FLOCK_STOP_STATE;
}

// Scatters the birds at random over the box with random velocities. With centerY set they all
// start at half its height.
void FlockComponent::ResetBirdPositions() {
  if (!Live()) return;
  const V_t e = V_Sub(boxMax_, boxMin_);
  const bool centerY = mParams.centerY.get() != 0;
  const f32 maxVel = mParams.maxVel.get(), maxVelY = mParams.maxVelY.get();
  for (u32 i = 0; i < count_; ++i) {
    FlockBird& b = birds_[i];
    const f32 u1 = FlockUnit(), u2 = FlockUnit();
    if (centerY)
      b.pos = {boxMin_.x + u1 * e.x, boxMin_.y + 0.5f * e.y, boxMin_.z + u2 * e.z};
    else
      b.pos = {boxMin_.x + u1 * e.x, boxMin_.y + u2 * e.y, boxMin_.z + FlockUnit() * e.z};
    const f32 s1 = FlockSigned(), s2 = FlockSigned(), s3 = FlockSigned();
    // Each axis is drawn on its own, so the speed can exceed maxVel; Move limits it before the
    // first step.
    b.vel = {s1 * maxVel, s2 * maxVelY, s3 * maxVel};
    // A random first frame keeps the wings from beating in unison. The cast to unsigned keeps the
    // remainder from being negative.
    b.frame = u32(SysRand_Next()) % meshCount_;
    b.spare = 0.0f;
  }
}

// The ids are compared in the order start, pause, stop, so a shared id acts as the first of them.
// Starting after a pause goes on from the same positions, while a stop scatters the birds anew.
void FlockComponent::Message(int msg) {
  const u32 m = u32(msg);
  if (m == mParams.startMessage.get()) {
    state_ = FLOCK_START_STATE;
  } else if (m == mParams.pauseMessage.get()) {
    state_ = FLOCK_PAUSE_STATE;
  } else if (m == mParams.stopMessage.get()) {
    state_ = FLOCK_STOP_STATE;
    ResetBirdPositions();
  }
}

void FlockComponent::Update(float dt) {
  Component::Update(dt);
  if (container_) container_->UpdateCompMtx();
  if (state_ != FLOCK_START_STATE || !Live()) return;
  // Wing time runs on while the flock is not drawn, though frames advance only on a step that
  // moves.
  wingTimer_ += dt;
  if (!drawn_) return;
  drawn_ = 0;
  // The repulsion point is the origin of the container's space on every step.
  origin_ = {};
  Move(dt);
  const f32 wingTime = mParams.wingTime.get();
  // At most one frame per step: with a wing time of 0.1 and 0.25 on the timer, 0.15 is left for
  // later steps.
  if (wingTimer_ >= wingTime) {
    for (u32 i = 0; i < count_; ++i) ++birds_[i].frame;
    wingTimer_ -= wingTime;
  }
}

// Steers each bird by the flock's centre, its neighbours or chance, the mean velocity and the box,
// then limits the speed and moves it. Birds are changed in place, so a later bird sees the earlier
// ones already moved.
void FlockComponent::Move(float dt) {
  const u32 type = mParams.type.get();
  const bool avoid = type == FLOCK_TYPE_AVOID;
  const bool smooth = type == FLOCK_TYPE_RANDOM_SMOOTH;
  // With any other type the birds stay where they are, but Update still advances their wings.
  if (!avoid && !smooth && type != FLOCK_TYPE_RANDOM && type != FLOCK_TYPE_RANDOM_ALIAS) return;
  const FlockParams& k = mParams;
  const f32 attract = k.attract.get(), attractVel = k.attractVel.get(), repel = k.repel.get();
  const f32 minDist2 = k.minDist.get() * k.minDist.get(), random = k.random.get(), boxPush = k.boxPush.get();
  const f32 maxVel = k.maxVel.get(), maxVelY = k.maxVelY.get();
  const bool originRepel = k.originRepel.get() != 0;
  // Both means are taken before any bird moves, so all birds steer by the same centre and
  // velocity.
  V_t c = {}, meanVel = {};
  for (u32 i = 0; i < count_; ++i) {
    c = V_Sum(c, birds_[i].pos);
    meanVel = V_Sum(meanVel, birds_[i].vel);
  }
  c = V_Scale(c, 1.0f / f32(count_));
  meanVel = V_Scale(meanVel, 1.0f / f32(count_));
  for (u32 i = 0; i < count_; ++i) {
    V_t& p = birds_[i].pos;
    V_t& v = birds_[i].vel;
    // Adds a fixed share of the way to the centre: 10 units off with attract 0.01 gives 0.1.
    v = V_Sum(v, V_Scale(V_Sub(c, p), attract));
    if (avoid) {
      V_t sep = {};
      for (u32 j = 0; j < count_; ++j) {
        const V_t d = V_Sub(birds_[j].pos, p);
        // The bird itself has distance 0 and adds nothing, so it needs no exception. A neighbour 2
        // units along x adds -2 on x, pushing away from it.
        if (FlockLen2(d) < minDist2) sep = V_Sub(sep, d);
      }
      v = V_Sum(v, V_Scale(sep, repel));
    }
    if (originRepel) {
      const V_t d = V_Sub(p, origin_);
      if (FlockLen2(d) < minDist2) v = V_Sum(v, V_Scale(d, repel));
    }
    if (smooth) {
      // Each component grows by 0.1 to 1.1 of itself times random: 2 with factor 0.6 and random
      // 0.5 becomes 2.6. A component at 0 stays 0.
      const f32 f1 = 0.1f + FlockUnit(), f2 = 0.1f + FlockUnit(), f3 = 0.1f + FlockUnit();
      v = V_Sum(v, V_Scale({v.x * f1, v.y * f2, v.z * f3}, random));
    } else if (!avoid) {
      const f32 s1 = FlockSigned(), s2 = FlockSigned(), s3 = FlockSigned();
      v = V_Sum(v, V_Scale({s1, s2, s3}, random));
    }
    // Closes part of the gap to the mean velocity: from 2 towards 6 with attractVel 0.25 gives 3.
    v = V_Sum(v, V_Scale(V_Sub(meanVel, v), attractVel));
    f32* vc[3] = {&v.x, &v.y, &v.z};
    const f32 pc[3] = {p.x, p.y, p.z}, lo[3] = {boxMin_.x, boxMin_.y, boxMin_.z},
              hi[3] = {boxMax_.x, boxMax_.y, boxMax_.z};
    for (int a = 0; a < 3; ++a) {
      // The box is a soft border: a bird outside is pushed back through its velocity and can stay
      // out for several steps.
      if (pc[a] < lo[a]) *vc[a] += boxPush;
      if (pc[a] > hi[a]) *vc[a] -= boxPush;
    }
    const f32 speed2 = FlockLen2(v);
    if (speed2 > maxVel * maxVel && speed2 > 0.0f) v = V_Scale(v, maxVel / std::sqrt(speed2));
    // Applied after the overall limit: (12, 16, 0) with maxVel 10 becomes (6, 8, 0), and a maxVelY
    // of 3 then cuts y to 3.
    if (std::fabs(v.y) > maxVelY) v.y = v.y < 0.0f ? -maxVelY : maxVelY;
    // Only the position scales with dt; the velocity changes above apply once per call.
    p = V_Sum(p, V_Scale(v, dt));
  }
}

int FlockComponent::Render(int pass) {
  if (!Live()) return 0;
  // Pass 0 draws at once, whatever the state and without a frustum test.
  if (pass == 0) {
    RenderCallback(this);
    return 1;
  }
  if ((state_ != FLOCK_START_STATE && state_ != FLOCK_PAUSE_STATE) || !container_) return 0;
  OBB seen;
  OBB_Transform(&seen, &box_, container_->GetCompMtx());
  const int cull = Frustum_x_OBB(&Elmvar_ScreenFrustum, &seen);
  if (cull != 1 && cull != 2) return 0;
  // The drawing happens later from the render queue, so the component has to stay alive until
  // then.
  RenderObj_AddCB(
      FLOCK_BIN, 0, [](void* self) { RenderCallback(static_cast<FlockComponent*>(self)); }, this,
      container_->GetCompPos());
  return cull;
}

void FlockComponent::RenderCallback(FlockComponent* self) {
  if (!self->Live()) return;
  if (self->lightState_) self->lightState_->EnableLightsForRendering();
  // Lets the next Update take a step.
  self->drawn_ = 1;
  for (u32 i = 0; i < self->count_; ++i) {
    const FlockBird& b = self->birds_[i];
    V_t x = b.vel;
    V_Norm(&x);
    // Turns the flight direction a quarter about the vertical: (1, 0, 0) gives (0, 0, -1). With no
    // y part, this axis stays level and the bird does not roll.
    const V_t z = {x.z, 0.0f, -x.x};
    V_t y;
    V_Cross(&y, &x, &z);
    Mtx_t& m = self->matrices_[i];
    m = {{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, b.pos.x, b.pos.y, b.pos.z, 1}};
  }
  const bool placed = self->container_ != nullptr;
  if (placed) glPushMultMatrixf(self->container_->GetCompMtx()->m);
  for (u32 i = 0; i < self->count_; ++i) {
    glPushMultMatrixf(self->matrices_[i].m);
    // Frames count up without limit in Update and are brought into the mesh list's range here.
    Mesh3d_Render(self->meshes_[self->birds_[i].frame % self->meshCount_]);
    glPopMatrix();
  }
  if (placed) glPopMatrix();
  if (self->lightState_) glDisable(GL_LIGHTING);
}

// Only the state is saved, not where the birds are.
void* FlockComponent::PersistenceSave(void* p) {
  FlockRecord r;
  r.state = state_;
  return ComponentRecord_Save(p, r);
}

void* FlockComponent::PersistenceLoad(void* p) {
  FlockRecord r;
  p = ComponentRecord_Load(p, &r);
  state_ = r.state.get();
  // A stopped flock is scattered as by the stop message; in the other states the birds keep their
  // present places.
  if (state_ == FLOCK_STOP_STATE) ResetBirdPositions();
  return p;
}

// Returns to the state Init chose. An active flock goes on from its present positions, and only an
// inactive one is scattered.
void FlockComponent::PersistenceReset() {
  if (mParams.isActive.get()) {
    state_ = FLOCK_START_STATE;
  } else {
    state_ = FLOCK_STOP_STATE;
    ResetBirdPositions();
  }
}
