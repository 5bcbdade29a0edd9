/*
 * Treats a key track of the container's instance as a path in the container's local space: queries
 * take a world position into that space, search the track for the closest time and bring the
 * sampled point back to world space. Init fetches the track and Usable guards the queries. The
 * ledge queries look at the two ends of a path, and FindNearestSpline also considers its
 * neighbours. Neighbours are listed by container identifier and looked up at each use, so one may
 * be absent or inactive at that moment.
 */
#include "components/SplinePathComponent.h"

#include "anim/AnimCtrl2.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "entity/ComponentContainerMgr.h"
#include "render/GL.h"

// clang-format off
ComponentStructDescEntry aSplinePathComponentStructDesc[7] = {
    {0x28A5A514, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::NotAName},  // active at start
    {0x8B630753, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // on message
    {0xD14A8998, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::Message},  // off message
    {0xAE72A393, COMPTYPE_LIST, 12, 0, nullptr, 0, false, NameKind::Instance},  // previous paths
    {0xD2F554E3, COMPTYPE_LIST, 16, 0, nullptr, 0, false, NameKind::Instance},  // next paths
    {0x91C25719, COMPTYPE_WORD, 20, 0, nullptr, 0, false, NameKind::NotAName},  // ledge at start
    {0x3AD6EE2E, COMPTYPE_WORD, 24, 0, nullptr, 0, false, NameKind::NotAName},  // ledge at end
};
// clang-format on

COMPONENT_FACTORY(SplinePathComponent)

namespace {

constexpr u32 kPathSlot = 3;  // instance record word 17
// Start value for the minimum searches, and the distance reported for a path that cannot be used.
constexpr f32 kFar = 100000000.0f;
constexpr f32 kLevel = 0.15f;  // heights closer than this are level with the path

struct SplinePathRecord {
  be_u32 flags;
};
static_assert(sizeof(SplinePathRecord) == 4);

// A list that is not there counts as empty, so loops over it need no check of their own.
u32 ListCount(const be_Ptr32<ComponentListHeader>& list) { return list ? u32(list->numItems) : 0u; }

// The first path component of the listed container.
SplinePathComponent* Linked(const ComponentListHeader* list, u32 i) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer(int(u32(ComponentList_Items(list)[i])));
  return c ? static_cast<SplinePathComponent*>(c->GetComponentByType(int(SplinePathComponent::TYPE_ID))) : nullptr;
}

// Null for a container that is not found, one without a path and a path that is off. It does not
// test Usable, which is left to the callers or to GrabEnd.
SplinePathComponent* ActiveLinked(const be_Ptr32<ComponentListHeader>& list, u32 i) {
  SplinePathComponent* p = Linked(list.get(), i);
  return p && p->IsActive() ? p : nullptr;
}

}  // namespace

void SplinePathComponent::Init() {
  flags_ = mParams.activeAtStart ? SPLINEPATH_ACTIVE : 0;
  track_ = container_ ? RomInstance_ShortcutTrack(container_->GetRomInstance(), kPathSlot) : nullptr;
}

void SplinePathComponent::Message(int msg) {
  if (u32(msg) == mParams.onMessage)
    flags_ |= SPLINEPATH_ACTIVE;
  else if (u32(msg) == mParams.offMessage)
    flags_ &= u16(~SPLINEPATH_ACTIVE);
}

// Rebuilds the whole flag word, whereas Message changes just the active bit and keeps the others.
void SplinePathComponent::PersistenceReset() { flags_ = mParams.activeAtStart ? SPLINEPATH_ACTIVE : 0; }

void* SplinePathComponent::PersistenceSave(void* p) {
  SplinePathRecord r;
  r.flags = flags_;
  return ComponentRecord_Save(p, r);
}

void* SplinePathComponent::PersistenceLoad(void* p) {
  SplinePathRecord r;
  p = ComponentRecord_Load(p, &r);
  flags_ = u16(r.flags.get());
  return p;
}

// ---- Sampling -----------------------------------------------------------------------

bool SplinePathComponent::Usable() const {
  // The helpers below use track_ and container_ unchecked, so a caller must have this answer
  // first. The key type needs both a closest-point finder and an interpolator, as queries search
  // and then sample.
  return track_ && container_ && AnimKeyType_FindClosest(track_->keyType) && AnimKeyType_Interpolator(track_->keyType);
}

float SplinePathComponent::First() const { return AnimTrack_KeyTime(track_, 0); }
// Needs a track with at least one key.
float SplinePathComponent::Last() const { return AnimTrack_KeyTime(track_, track_->keyCount - 1u); }

V_t SplinePathComponent::ToLocal(const V_t& pos) const {
  Mtx_t inverse;
  Mtx_FastInverse(&inverse, container_->GetCompMtx());
  V_t local;
  Mtx_MulV(&inverse, &pos, &local);
  return local;
}

V_t SplinePathComponent::WorldAt(float t, u16* cursor) const {
  f32 v[3] = {0.0f, 0.0f, 0.0f};
  AnimTrack_Interp(track_, cursor, &t, v);
  const V_t local = {v[0], v[1], v[2]};
  V_t world;
  Mtx_MulV(container_->GetCompMtx(), &local, &world);
  return world;
}

V_t SplinePathComponent::TangentAt(float t) const {
  f32 d[3] = {0.0f, 0.0f, 0.0f};
  u16 cursor = 0;
  AnimTrack_InterpD(track_, &cursor, t, d);
  V_t v = {d[0], d[1], d[2]};
  V_Norm(&v);
  return v;
}

// The output pointers may be null. A miss returns the first key's time, so found is what tells it
// from a real hit at the start of the path.
float SplinePathComponent::ClosestTime(const V_t& pos, float* distSq, u16* cursor, bool* found) const {
  const V_t local = ToLocal(pos);
  f32 t = 0.0f, d = kFar;
  u16 c = 0;
  const bool hit = AnimTrack_FindClosest(track_, &local, &c, 0, &t, &d) != 0;
  if (distSq) *distSq = d;
  if (cursor) *cursor = c;
  if (found) *found = hit;
  return hit ? t : First();
}

void SplinePathComponent::GetPosVec(float t, V_t* out, u16 cursor) {
  // An unusable path leaves out as the caller had it.
  if (Usable()) *out = WorldAt(t, &cursor);
}

float SplinePathComponent::GetSplinePosition(V_t* pos, u16& cursor) {
  if (!Usable()) return 0.0f;
  // pos is both input and output: the searched point is replaced by the closest point on the path.
  // On an unusable path it stays unchanged and the time is 0.
  const f32 t = ClosestTime(*pos, nullptr, nullptr, nullptr);
  *pos = WorldAt(t, &cursor);
  return t;
}

void SplinePathComponent::GetSplineTangent(V_t* out, float t, u16& cursor) {
  if (!Usable()) return;
  f32 d[3] = {0.0f, 0.0f, 0.0f};
  AnimTrack_InterpD(track_, &cursor, t, d);
  *out = {d[0], d[1], d[2]};
  V_Norm(out);
}

float SplinePathComponent::GetDistanceToSpline(const V_t& pos) {
  if (!Usable()) return kFar;
  f32 d = kFar;
  ClosestTime(pos, &d, nullptr, nullptr);
  // Handed on as the search gave it, measured in the container's space, with no square root taken
  // here.
  return d;
}

void SplinePathComponent::GetLedgePosition(const V_t& pos, V_t& outPos, V_t& outDir, float) {
  if (!Usable()) return;
  u16 cursor = 0;
  if (mParams.ledgeAtStart) {
    outPos = WorldAt(First(), &cursor);
    const f32 dx = pos.x - outPos.x, dz = pos.z - outPos.z;
    // Height is ignored: an offset of 0.6 by 0.8 is just near enough, 0.8 by 0.8 is not. When the
    // start is not chosen, the end is the answer however far away it is, and ledgeAtEnd is not
    // consulted.
    if (dx * dx + dz * dz <= 1.0f) {
      const V_t along = TangentAt(First());
      // The tangent follows increasing time and so points into the path at its start. Turned
      // round, it leads off the path, as the tangent at the end already does.
      outDir = {-along.x, -along.y, -along.z};
      return;
    }
  }
  outPos = WorldAt(Last(), &cursor);
  outDir = TangentAt(Last());
}

// Tries the start first, so it wins when both ends are in range, even if the end is nearer. Each
// end must be marked as a ledge, the distance includes height, and the outputs are written only on
// success.
bool SplinePathComponent::GrabEnd(const V_t& pos, float rangeSq, V_t& outPos, V_t& outDir) const {
  if (!Usable()) return false;
  u16 cursor = 0;
  if (mParams.ledgeAtStart) {
    const V_t at = WorldAt(First(), &cursor);
    if (V_DistSq(&pos, &at) <= rangeSq) {
      const V_t along = TangentAt(First());
      outPos = at;
      outDir = {-along.x, -along.y, -along.z};
      return true;
    }
  }
  if (mParams.ledgeAtEnd) {
    const V_t at = WorldAt(Last(), &cursor);
    if (V_DistSq(&pos, &at) <= rangeSq) {
      outPos = at;
      outDir = TangentAt(Last());
      return true;
    }
  }
  return false;
}

SplinePathComponent* SplinePathComponent::TestLedgeGrab(const V_t& pos, V_t& outPos, V_t& outDir, float range,
                                                        int skipOwn) {
  if (!Usable()) return nullptr;
  const f32 rangeSq = range * range;
  if (!skipOwn) {
    u16 cursor = 0;
    const V_t p = WorldAt(ClosestTime(pos, nullptr, nullptr, nullptr), &cursor);
    const f32 dy = pos.y - p.y;
    // A position level with the path gets no grab at all, not even on a linked path: with the path
    // at height 2, 2.1 returns here and 2.2 goes on. skipOwn passes over this test as well as this
    // path's own ends.
    if (dy > -kLevel && dy < kLevel) return nullptr;
    if (GrabEnd(pos, rangeSq, outPos, outDir)) return this;
  }
  for (const be_Ptr32<ComponentListHeader>* list : {&mParams.previousPaths, &mParams.nextPaths}) {
    for (u32 i = 0; i < ListCount(*list); ++i) {
      SplinePathComponent* p = ActiveLinked(*list, i);
      // The first end in range wins, previous paths before next ones, not the nearest; the caller
      // gets the path it belongs to.
      if (p && p->GrabEnd(pos, rangeSq, outPos, outDir)) return p;
    }
  }
  return nullptr;
}

// Looks for the path under pos, first here and then among the neighbours at the nearer end. t is
// input as well as output: an inactive path does no search of its own, and the value passed in
// then decides which end counts as nearer.
SplinePathComponent* SplinePathComponent::FindNearestSpline(const V_t* pos, u16& cursor, float* t, V_t* outPos) {
  if (!Usable()) {
    *t = 0.0f;
    return nullptr;
  }
  struct Best {
    SplinePathComponent* path;
    f32 dy;
    f32 t;
    u16 cursor;
    V_t pos;
  } best = {nullptr, kFar, 0.0f, 0, {0.0f, 0.0f, 0.0f}};
  // A point below pos, or level with it, nearer than the best so far wins.
  auto consider = [&](SplinePathComponent* q, f32 tq, u16 c) {
    u16 at = c;
    const V_t p = q->WorldAt(tq, &at);
    const f32 dy = pos->y - p.y;
    // Ranked by height difference alone. For pos at height 3, a path at 2.9 beats one at 1, one at
    // 3.1 still counts as level and beats both, and one at 3.5 is out. A tie keeps the earlier
    // candidate, so this path comes before its neighbours.
    if (dy >= -kLevel && dy < best.dy) best = {q, dy, tq, c, p};
  };
  if (IsActive()) {
    const V_t local = ToLocal(*pos);
    f32 d = kFar;
    // Searches with a copy, so the caller's cursor changes only once a path has been chosen.
    u16 c = cursor;
    if (AnimTrack_FindClosest(track_, &local, &c, 2, t, &d)) consider(this, *t, c);
  }

  const f32 length = Last() - First();
  // With keys from 10 to 30 a time of 15 gives 0.25, so the previous paths are tried. A track
  // without length counts as being at its start.
  const f32 f = length != 0.0f ? (*t - First()) / length : 0.0f;
  const bool towardStart = f < 0.5f;
  // Falls back to the nearer end, which stands as the answer if the neighbours offer nothing
  // either.
  if (!best.path) {
    *t = towardStart ? First() : Last();
    u16 at = 0;
    if (outPos) *outPos = WorldAt(*t, &at);
  }
  const be_Ptr32<ComponentListHeader>& near = towardStart ? mParams.previousPaths : mParams.nextPaths;
  const be_Ptr32<ComponentListHeader>& far = towardStart ? mParams.nextPaths : mParams.previousPaths;
  // An empty list at the nearer end gives way to the one at the other end; the two are not
  // searched together.
  const be_Ptr32<ComponentListHeader>& list = ListCount(near) ? near : far;

  // The linked paths' closest points over all their keys.
  f32 nearest = kFar;
  SplinePathComponent* closest = nullptr;
  f32 closestT = 0.0f;
  u16 closestCursor = 0;
  for (u32 i = 0; i < ListCount(list); ++i) {
    SplinePathComponent* q = ActiveLinked(list, i);
    if (!q || !q->Usable()) continue;
    bool found = false;
    f32 d = kFar;
    u16 c = 0;
    const f32 tq = q->ClosestTime(*pos, &d, &c, &found);
    if (!found) continue;
    consider(q, tq, c);
    // Kept apart from consider, which refuses points too far above pos; this one ranks by the
    // search's distance whatever the height.
    if (d < nearest) {
      nearest = d;
      closest = q;
      closestT = tq;
      closestCursor = c;
    }
  }
  if (best.path) {
    *t = best.t;
    cursor = best.cursor;
    if (outPos) *outPos = best.pos;
    return best.path;
  }
  // Nothing below: the linked path that comes closest at all, else this one.
  if (closest) {
    *t = closestT;
    cursor = closestCursor;
    return closest;
  }
  // Null tells the caller that no path serves at all; an active path is returned even when pos is
  // not above it.
  return IsActive() ? this : nullptr;
}

void SplinePathComponent::PrintConnections(ComponentListHeader* list) {
  constexpr int kPoints = 16;
  const u32 count = list ? u32(list->numItems) : 0u;
  for (u32 i = 0; i < count; ++i) {
    // Uses Linked rather than ActiveLinked so that inactive paths are drawn too, in red.
    const SplinePathComponent* p = Linked(list, i);
    if (!p || !p->Usable()) continue;
    if (p->IsActive())
      glColor4f(0.75f, 0.3f, 0.75f, 1.0f);
    else
      glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    // 16 points make 15 intervals, so the last lands on the final key: times 0 to 30 give a step
    // of 2.
    const f32 first = p->First(), step = (p->Last() - first) / f32(kPoints - 1);
    u16 cursor = 0;
    glBegin(GL_LINE_STRIP);
    for (int k = 0; k < kPoints; ++k) {
      const V_t at = p->WorldAt(first + step * f32(k), &cursor);
      glVertex3f(at.x, at.y, at.z);
    }
    glEnd();
  }
}
