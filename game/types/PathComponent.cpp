/*
 * One animation track serves as a curve placed in the world. Init fetches it from the container's
 * instance and passes it to the inherited path setup; the queries then move points into local
 * space, ask the track, and move the results back. Messages, loads and resets switch the active
 * bit, which gates the sphere test alone: positions, derivatives and closest points are answered
 * on an inactive path too.
 */
#include "game/types/PathComponent.h"

#include "anim/AnimCtrl2.h"
#include "anim/AnimTrack.h"
#include "core/Matrix.h"

// clang-format off
ComponentStructDescEntry aPathComponentStructDesc[5] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0x8CDE5729, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Nothing},  // "type"
    {0x3EB46E75, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "collision_radius"
};
// clang-format on

COMPONENT_FACTORY(PathComponent)

namespace {

constexpr u32 kPathSlot = 3;  // instance record word 17

}  // namespace

void PathComponent::Init() {
  const AnimTrack* track = container_ ? RomInstance_ShortcutTrack(container_->GetRomInstance(), kPathSlot) : nullptr;
  InitPath(int(mParams.isActive.get()), track);
}

void PathComponent::Message(int msg) {
  if (u32(msg) == mParams.createMessage.get())
    flags_ |= PATHISECT_ACTIVE;
  else if (u32(msg) == mParams.destroyMessage.get())
    flags_ &= ~u32(PATHISECT_ACTIVE);
}

void* PathComponent::PersistenceLoad(void* p) {
  PathRecord r;
  p = ComponentRecord_Load(p, &r);
  // Copies just the active bit, so the flags that mark the next and previous links as valid
  // survive a load.
  if (r.flags.get() & PATHISECT_ACTIVE)
    flags_ |= PATHISECT_ACTIVE;
  else
    flags_ &= ~u32(PATHISECT_ACTIVE);
  return p;
}

void* PathComponent::PersistenceSave(void* p) {
  PathRecord r;
  r.flags = flags_ & PATHISECT_ACTIVE;
  return ComponentRecord_Save(p, r);
}

void PathComponent::PersistenceReset() {
  if (mParams.isActive.get())
    flags_ |= PATHISECT_ACTIVE;
  else
    flags_ &= ~u32(PATHISECT_ACTIVE);
}

V_t PathComponent::ToLocal(const V_t* p) const {
  Mtx_t inverse;
  // Does not check the container; callers must have done so.
  Mtx_Inverse(&inverse, container_->GetCompMtx());
  V_t local;
  Mtx_MulV(&inverse, p, &local);
  return local;
}

// Both the time and the cursor are copies, so the caller never sees where the search ended.
void PathComponent::GetPosVec(float t, V_t* out, u16 cursor) { Calc(&t, &cursor, out); }

void PathComponent::Calc(float* t, u16* cursor, V_t* out) {
  if (!track_ || !container_) return;
  f32 v[3] = {0.0f, 0.0f, 0.0f};
  u16 own = 0;
  AnimTrack_Interp(track_, cursor ? cursor : &own, t, v);
  const V_t local = {v[0], v[1], v[2]};
  Mtx_MulV(container_->GetCompMtx(), &local, out);
}

void PathComponent::WorldDir(float (*fn)(const AnimTrack*, u16*, float, float*), float t, u16* cursor, V_t* out) {
  if (!track_ || !container_) return;
  f32 v[3] = {0.0f, 0.0f, 0.0f};
  u16 own = 0;
  fn(track_, cursor ? cursor : &own, t, v);
  const V_t local = {v[0], v[1], v[2]};
  // Leaves out the translation: in an unrotated container at x = 100, the direction (1, 0, 0)
  // stays as it is, where a position would become (101, 0, 0).
  Mtx_MulV3(container_->GetCompMtx(), &local, out);
}

void PathComponent::GetPathTangent(V_t* out, float t, u16* cursor) {
  // Repeated here although WorldDir checks too: otherwise the lines below would read and normalise
  // whatever the caller had left in the output.
  if (!track_ || !container_) return;
  WorldDir(AnimTrack_InterpD, t, cursor, out);
  if (V_Dot(out, out) > 0.0f) V_Norm(out);
}

void PathComponent::CalcD(float t, u16* cursor, V_t* out) { WorldDir(AnimTrack_InterpD, t, cursor, out); }
void PathComponent::CalcD2(float t, u16* cursor, V_t* out) { WorldDir(AnimTrack_InterpD2, t, cursor, out); }
void PathComponent::CalcN(float t, u16* cursor, V_t* out) { WorldDir(SplVTrack_InterpN, t, cursor, out); }

int PathComponent::FindClosestPoint(const V_t* p, float* a, float* b) {
  if (!track_ || !container_) return 0;
  const V_t local = ToLocal(p);
  // The search runs in local space, so the squared distance it gives is measured there as well.
  return AnimTrack_FindClosest(track_, &local, nullptr, 0, a, b);
}

float PathComponent::GetPosTime(const V_t* p) {
  f32 t = 0.0f, d = 0.0f;
  // The result is ignored, so a closest point at an end of the curve still gives its time; without
  // a track the answer is 0.
  FindClosestPoint(p, &t, &d);
  return t;
}

int PathComponent::TestPoint(const V_t* p, float* a, float* b, float* c, float* d) {
  if (!IsActive() || !track_ || !container_) return 0;
  const Sphere sphere = {ToLocal(p), mParams.collisionRadius.get()};
  // The box test comes first to spare the walk along the curve for spheres that are nowhere near
  // it.
  if (!AABB_x_Sphere(&box_, &sphere)) return 0;
  return AnimTrack_HitSphere(track_, &sphere, a, b, c, d) ? 1 : 0;
}

int PathComponent::RangeCheck(float t) {
  if (!track_ || track_->keyCount.get() == 0) return 0;
  // The end is tested before the start, so a track with a single key gives 1 at that key's time.
  // With keys from 0 to 10, time 10 gives 1, time 0 gives -1 and time 4 gives 0.
  if (t >= AnimTrack_KeyTime(track_, track_->keyCount.get() - 1u)) return 1;
  if (t <= AnimTrack_KeyTime(track_, 0)) return -1;
  return 0;
}
