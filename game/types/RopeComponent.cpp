/*
 * Simulates a rope as a chain of points and draws it as a thin strip turned to the camera. Each
 * Update moves the points by Verlet integration, pulls the segments towards their length, lifts
 * points out of the ground plane, puts the fixed ends back and then refreshes the two extension
 * points. Drawing uses those as the outer neighbours of the spline, so they must follow the last
 * change of position. Messages switch the rope on and off or free an end, which also looks for the
 * ground below it.
 */
#include "game/types/RopeComponent.h"

#include <cmath>

#include "core/CatmullRom.h"
#include "core/Geometry.h"
#include "core/Mem.h"
#include "core/Saturate.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "platform/HavokPhysics.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/RenderMgr.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aRopeComponentStructDesc[10] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x711ABF10, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::NotAName},  // "isdrop"
    {0x8541406C, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x978520BD, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::NotAName},  // "numsegments"
    {0x017D9EB2, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "length"
    {0x34C64A55, COMPTYPE_WORD,   24, 0, nullptr, 0, false, NameKind::NotAName},  // "isloosestart"
    {0xCD87CA01, COMPTYPE_WORD,   28, 0, nullptr, 0, false, NameKind::Message},  // "freestartmessage"
    {0x4979FB26, COMPTYPE_WORD,   32, 0, nullptr, 0, false, NameKind::NotAName},  // "islooseend"
    {0x326181B7, COMPTYPE_WORD,   36, 0, nullptr, 0, false, NameKind::Message},  // "freeendmessage"
};
// clang-format on

COMPONENT_FACTORY(RopeComponent)

namespace {

constexpr f32 kGravity = -9.8f;
// Position times 1.99 less the previous one times 0.99 is the position plus 0.99 of the last step:
// a step of 0.1 carries on as 0.099.
constexpr f32 kKeep = 1.99f;  // Verlet with a little damping
constexpr f32 kDrag = 0.99f;
constexpr f32 kGroundReach = 50.0f;  // beyond the rope's own length
constexpr f32 kHalfWidth = 0.025f;
// Compared with a squared length, so the shortest vector normalised is about 0.0032 long.
constexpr f32 kTinySquared = 0.00001f;

// A value in [-1, 1] in steps of 0.02.

// Normalised only when long enough to have a direction.
void Direction(V_t* v) {
  if (V_Dot(v, v) > kTinySquared) V_Norm(v);
}

void Pair(const V_t& p, const V_t& side) {
  glVertex3f(p.x + side.x, p.y + side.y, p.z + side.z);
  glVertex3f(p.x - side.x, p.y - side.y, p.z - side.z);
}

}  // namespace

RopeComponent::~RopeComponent() {
  if (points_) Mem_Free(points_);
  points_ = nullptr;
}

// Rows 0 and 2 are the container's X and Z axes. They are not normalised, so a scale in the matrix
// carries over into the rope's layout.
V_t RopeComponent::Axis(int row) const {
  const Mtx_t* m = container_->GetCompMtx();
  return {m->m[4 * row], m->m[4 * row + 1], m->m[4 * row + 2]};
}

void RopeComponent::Init() {
  if (!container_) return;
  const f32 length = mParams.length.get();
  const V_t origin = *container_->GetCompPos();
  // Worked out once here, while Update reads the start from the container each frame: a fixed end
  // stays in place when the container moves.
  endAnchor_ = V_Sum(origin, V_Scale(Axis(2), length));
  planeDistance_ = 0.0f;
  startFree_ = mParams.isLooseStart.get() ? 1 : 0;
  endFree_ = mParams.isLooseEnd.get() ? 1 : 0;
  planeCollision_ = 0;
  massIndex_ = -1;
  // No segments would divide by zero and leave no segment to draw: such a
  // rope stays off.
  const u64 segments = mParams.numSegments.get();
  // Counted in 64 bits, since 0xFFFFFFFF segments plus one would wrap to 0 in 32. The limit also
  // keeps the point count within s32.
  const u64 bytes = (segments + 1) * sizeof(RopePoint);
  if (segments == 0 || bytes > 0x7FFFFFFF) {
    OSReport("RopeComponent: 0x%08x has %llu segments; it stays off\n", container_->id,
             static_cast<unsigned long long>(segments));
    return;
  }
  points_ = static_cast<RopePoint*>(_Mem_Alloc(u32(bytes)));
  if (!points_) {
    OSReport("RopeComponent: no memory for the %llu points of 0x%08x\n", static_cast<unsigned long long>(segments + 1),
             container_->id);
    return;
  }
  pointCount_ = s32(segments + 1);
  segmentLength_ = length / f32(segments);
  const bool folded = mParams.isDrop.get() != 0;
  const V_t along = Axis(folded ? 0 : 2);
  const f32 jitter = folded ? 0.4f : 0.2f;
  for (s32 i = 0; i < pointCount_; ++i) {
    const f32 r1 = SysRand_SignedUnit();
    const f32 r2 = SysRand_SignedUnit();
    const f32 r3 = SysRand_SignedUnit();
    // With length 10 and 5 segments the points lie at 0, 2, 4, 6, 8, 10 along Z, or folded at 0,
    // 2, 0, 2, 0, 2 along X, a bundle one segment wide.
    const f32 step = folded ? f32(i % 2) : f32(i);
    V_t p = V_Sum(origin, V_Scale(along, step * segmentLength_));
    p.x += r3 * jitter;
    p.y += r2 * jitter;
    p.z += r1 * jitter;
    // Equal positions mean no speed: the rope starts at rest.
    points_[i] = {p, p};
  }
  Extensions();
}

// Needs at least two points, which Init ensures by refusing zero segments. A free end is mirrored:
// points at 0 and 2 give -2. A fixed end is extended one segment along the container's Z axis, so
// the curve there leans towards that axis.
void RopeComponent::Extensions() {
  const RopePoint* last = &points_[pointCount_ - 1];
  const V_t z = Axis(2);
  if (startFree_)
    startExtension_ = V_Sub(V_Scale(points_[0].position, 2.0f), points_[1].position);
  else
    startExtension_ = V_Sub(points_[0].position, V_Scale(z, segmentLength_));
  if (endFree_)
    endExtension_ = V_Sub(V_Scale(last->position, 2.0f), last[-1].position);
  else
    endExtension_ = V_Sum(last->position, V_Scale(z, segmentLength_));
}

// The tests are separate, so one message may do several things, such as start the rope and free an
// end. If start and stop share a message, stop wins.
void RopeComponent::Message(int msg) {
  const u32 m = u32(msg);
  if (m == mParams.startMessage.get()) on_ = 1;
  if (m == mParams.stopMessage.get()) on_ = 0;
  if (m == mParams.freeStartMessage.get()) FreeStart(1);
  if (m == mParams.freeEndMessage.get()) FreeEnd(1);
}

void RopeComponent::Update(float dt) {
  Component::Update(dt);
  if (!IsOn() || !container_) return;
  const f32 fall = kGravity * dt * dt;
  for (s32 i = 0; i < pointCount_; ++i) {
    RopePoint& p = points_[i];
    V_t next = V_Sub(V_Scale(p.position, kKeep), V_Scale(p.previous, kDrag));
    next.y += fall;
    p.previous = p.position;
    p.position = next;
  }
  Rope_Relax(points_, pointCount_, segmentLength_, massIndex_, massWeight_);
  if (planeCollision_) {
    for (s32 i = 0; i < pointCount_; ++i) {
      V_t& p = points_[i].position;
      const f32 s = V_Dot(&p, &planeNormal_) - planeDistance_;
      // s is negative below the plane, so subtracting moves the point up along the normal: at s =
      // -0.3 it rises by 0.3 onto the plane. The previous position stays, so the push also counts
      // as speed in the next step.
      if (s < 0.0f) p = V_Sub(p, V_Scale(planeNormal_, s));
    }
  }
  // The steps above move the fixed ends too; putting them back last keeps them exactly on their
  // anchors.
  if (!startFree_) points_[0].position = *container_->GetCompPos();
  if (!endFree_) points_[pointCount_ - 1].position = endAnchor_;
  Extensions();
}

// A segment of no length has no direction to correct along: it is left as
// it is rather than divided by zero.
void Rope_Relax(RopePoint* points, s32 count, f32 segmentLength, s32 massIndex, f32 massWeight) {
  for (s32 i = 0; i + 1 < count; ++i) {
    V_t& a = points[i].position;
    V_t& b = points[i + 1].position;
    const f32 wa = i == massIndex ? massWeight : 1.0f;
    const f32 wb = i + 1 == massIndex ? massWeight : 1.0f;
    const V_t d = V_Sub(b, a);
    const f32 len = V_Mag(&d);
    if (len == 0.0f) continue;
    // One pass removes half of a segment's error: at length 2 instead of 1 with equal weights, k
    // is -0.25 and each point moves 0.25, leaving 1.5. With weight 0.25 on a (mass 4), k is -0.4;
    // a moves 0.1 and b 0.4, so the heavier point gives way less. A mass index of -1 matches no
    // point.
    const f32 k = (segmentLength - len) / (len * (wa + wb));
    a = V_Sub(a, V_Scale(d, 0.5f * wa * k));
    b = V_Sum(b, V_Scale(d, 0.5f * wb * k));
  }
}

// Casts straight down and keeps the hit as an endless plane for all points. For a rope of length
// 10 the reach is 60, so a fraction of 0.25 puts the ground 15 below. A miss leaves the plane and
// its flag as they were.
void RopeComponent::FindGround(const V_t& from) {
  const f32 reach = kGroundReach + mParams.length.get();
  const V_t to = {from.x, from.y - reach, from.z};
  f32 fraction = 0.0f;
  V_t normal = {};
  if (!HavokPhysics::DoRayCast(&from, &to, kGroundFilter, &fraction, &normal, nullptr)) return;
  const V_t hit = {from.x, from.y - fraction * reach, from.z};
  planeNormal_ = normal;
  planeDistance_ = V_Dot(&normal, &hit);
  planeCollision_ = 1;
}

// Works once: a start already free returns before a new ray is cast. Freeing the other end later
// casts again from there, and a hit replaces the plane.
void RopeComponent::FreeStart(int findGround) {
  if (startFree_) return;
  startFree_ = 1;
  if (findGround && points_) FindGround(points_[0].position);
}

void RopeComponent::FreeEnd(int findGround) {
  if (endFree_) return;
  endFree_ = 1;
  if (findGround && points_) FindGround(points_[pointCount_ - 1].position);
}

namespace {

// at clamped to [0, length], in segments; a NaN counts as the far end.
f32 Along(f32 at, f32 length, f32 segment) {
  at = at < length ? at : length;
  at = at > 0.0f ? at : 0.0f;
  // A rope of length zero has segments of length zero; this gives 0 instead of dividing by it.
  return segment > 0.0f ? at / segment : 0.0f;
}

}  // namespace

void RopeComponent::AddMass(float mass, float at) {
  // A weight of 1 / mass: no mass, or less, has none to give.
  if (!(mass > 0.0f)) {
    OSReport("RopeComponent::AddMass - Error, mass %f refused\n", double(mass));
    return;
  }
  if (!points_) return;
  // The mass sits on the point at or before the place: 7 along a rope of length 10 with segments
  // of 2 is 3.5, so point 3. There is one mass at a time; a new one replaces it.
  const s32 i = Sat_TruncS32(Along(at, mParams.length.get(), segmentLength_));
  massIndex_ = i < pointCount_ ? i : pointCount_ - 1;
  massWeight_ = 1.0f / mass;
}

// Goes by the segments' rest length, not their present stretch: 3.5 segments is halfway between
// points 3 and 4. It interpolates in a straight line, so it can lie slightly off the drawn curve.
void RopeComponent::GetPositionOnRope(V_t* out, float at) const {
  if (!points_) {
    *out = container_ ? *container_->GetCompPos() : V_t{0.0f, 0.0f, 0.0f};
    return;
  }
  const f32 f = Along(at, mParams.length.get(), segmentLength_);
  const s32 i = Sat_TruncS32(f);
  if (i < pointCount_ - 1) {
    const f32 t = std::fmod(f, 1.0f);
    const V_t& a = points_[i].position;
    const V_t& b = points_[i + 1].position;
    *out = V_Sum(a, V_Scale(V_Sub(b, a), t));
  } else {
    *out = points_[pointCount_ - 1].position;
  }
}

void RopeComponent::Lock() {
  ++lockCount_;
  if (container_) container_->Lock();
}

void RopeComponent::Unlock() {
  // An unlock without a matching lock is ignored, so the rope never releases the container more
  // often than it locked it.
  if (lockCount_ == 0) return;
  --lockCount_;
  if (container_) container_->Release();
}

// ---- drawing -------------------------------------------------------------------

void RopeComponent::RenderThunk(void* self) { RenderCallBack(static_cast<RopeComponent*>(self)); }

int RopeComponent::Render(int pass) {
  if (!IsOn() || !container_) return 0;
  if (pass == 0) {
    RenderCallBack(this);
    return 1;
  }
  const V_t origin = *container_->GetCompPos();
  // The sphere is centred between the container and the end anchor: for length 10 and an unscaled
  // container the radius is 7.5, which leaves 2.5 beyond either anchor.
  const Sphere s = {V_Sum(origin, V_Scale(V_Sub(endAnchor_, origin), 0.5f)), 0.75f * mParams.length.get()};
  const int seen = Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s);
  if (seen == 1 || seen == 2) RenderObj_AddCB(kBin, 0, RenderThunk, this, &origin);
  return seen;
}

void RopeComponent::RenderCallBack(RopeComponent* self) {
  if (!self->points_) return;
  const RopePoint* p = self->points_;
  const s32 last = self->pointCount_ - 1;
  const Mtx_t& cam = Elmvar_CamToWorldMtx;
  // This is the camera's Z axis, not its position, which would be row 3. One direction thus serves
  // the whole strip.
  const V_t eye = {cam.m[8], cam.m[9], cam.m[10]};
  glColor3f(0.0f, 0.0f, 0.0f);
  glBegin(GL_TRIANGLE_STRIP);
  V_t side = {};
  for (s32 i = 0; i < last; ++i) {
    const V_t& p0 = i == 0 ? self->startExtension_ : p[i - 1].position;
    const V_t& p1 = p[i].position;
    const V_t& p2 = p[i + 1].position;
    const bool end = i + 1 == last;
    const V_t& p3 = end ? self->endExtension_ : p[i + 2].position;
    // Both forms point back towards the start. If one were reversed, the side would flip and the
    // strip would twist at the last segment.
    V_t dir = end ? V_Sub(p1, self->endExtension_) : V_Sub(p0, p2);
    Direction(&dir);
    V_Cross(&side, &dir, &eye);
    // Where the rope runs along the view axis the cross product is almost zero and stays so: the
    // strip narrows there and nothing is divided by zero.
    Direction(&side);
    side = V_Scale(side, kHalfWidth);
    Pair(p1, side);
    // Each segment gives its first point and four between, and the last point closes the strip: 5
    // segments make 26 pairs.
    for (f32 t : {0.2f, 0.4f, 0.6f, 0.8f}) Pair(CatmullRom_Point(p0, p1, p2, p3, t), side);
  }
  Pair(p[last].position, side);
  glEnd();
}

// ---- saved state ----------------------------------------------------------------

void* RopeComponent::PersistenceSave(void* p) {
  RopeRecord r = {};
  r.on = IsOn() ? 1 : 0;
  r.startFree = u8(startFree_);
  r.endFree = u8(endFree_);
  r.reserved = 0;
  r.planeNormal[0] = planeNormal_.x;
  r.planeNormal[1] = planeNormal_.y;
  r.planeNormal[2] = planeNormal_.z;
  r.planeDistance = planeDistance_;
  return ComponentRecord_Save(p, r);
}

// The ground plane comes back but not whether the rope rests on it: a loaded
// rope with a free end keeps its plane-collision flag as it was.
void* RopeComponent::PersistenceLoad(void* p) {
  RopeRecord r;
  p = ComponentRecord_Load(p, &r);
  on_ = r.on ? 1 : 0;
  // With both ends free the rope is just switched off; neither the ends nor the plane are taken
  // over.
  if (r.startFree && r.endFree) {
    on_ = 0;
    return p;
  }
  if (r.startFree)
    FreeStart(0);
  else if (r.endFree)
    FreeEnd(0);
  else
    return p;
  planeNormal_ = {r.planeNormal[0].get(), r.planeNormal[1].get(), r.planeNormal[2].get()};
  planeDistance_ = r.planeDistance.get();
  return p;
}

// Resets the switches only; the points stay where they are. With the plane flag cleared, the
// ground counts again once freeing an end finds it.
void RopeComponent::PersistenceReset() {
  on_ = mParams.isActive.get() ? 1 : 0;
  startFree_ = mParams.isLooseStart.get() ? 1 : 0;
  endFree_ = mParams.isLooseEnd.get() ? 1 : 0;
  planeCollision_ = 0;
}
