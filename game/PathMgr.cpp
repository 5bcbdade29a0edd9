#include "game/PathMgr.h"

#include "anim/AnimTrack.h"
#include "core/DynArray.h"
#include "sdk/os/OS.h"

PathMgr* PathMgr::mpInstance = nullptr;

namespace {

constexpr int kReserved = 300;
constexpr f32 kDefaultRadius = 2.0f;
constexpr f32 kBoxStart = 1000000.0f;

void TakeIn(AABB* box, const be_V_t& v) {
  const V_t p = {v.x.get(), v.y.get(), v.z.get()};
  AABB_Update(box, &p);
}

}  // namespace

// ---- The interface ---------------------------------------------------------------

PathISectInterface::~PathISectInterface() {
  PathMgr::RemoveInterface(this);
  if (prev_ && prev_->next_ == this) prev_->next_ = nullptr;
  if (next_ && next_->prev_ == this) next_->prev_ = nullptr;
}

void PathISectInterface::InitPath(int active, const AnimTrack* track) {
  track_ = track;
  if (track) {
    box_ = {{kBoxStart, kBoxStart, kBoxStart}, {-kBoxStart, -kBoxStart, -kBoxStart}};
    const u8* keys = reinterpret_cast<const u8*>(track + 1);
    // Only a spline track has control points; any other curve bounds its
    // key values, which sit in the same words.
    const u32 stride = u32(track->keySize) * 4u;
    const bool spline = track->keyType == ANIMKEY_SPLV && stride >= sizeof(KeySplV);
    for (u32 i = 0; i < track->keyCount.get(); ++i) {
      const u8* key = keys + i * stride;
      if (spline) {
        const auto* k = reinterpret_cast<const KeySplV*>(key);
        TakeIn(&box_, k->pos);
        TakeIn(&box_, k->in);
        TakeIn(&box_, k->out);
      } else if (stride >= 16 && track->keyType != ANIMKEY_LINQ14) {
        TakeIn(&box_, *reinterpret_cast<const be_V_t*>(key + 4));
      }
    }
    AABB_Grow(&box_, PathMgr::GetPathRadius());
  }
  if (active) flags_ |= PATHISECT_ACTIVE;
  PathMgr::AddPath(this, track, prev_, next_);
}

// ---- The registry ----------------------------------------------------------------

void PathMgr::Create() {
  if (mpInstance) return;
  auto* mgr = new PathMgr;
  if (!mgr) return;
  mgr->paths_ = DynArray_New(sizeof(PathISectInterface*));
  mgr->others_ = DynArray_New(sizeof(PathISectInterface*));
  if (!mgr->paths_ || !mgr->others_ || !DynArray_Grow(mgr->paths_, kReserved) ||
      !DynArray_Grow(mgr->others_, kReserved)) {
    if (mgr->paths_) DynArray_Delete(mgr->paths_);
    if (mgr->others_) DynArray_Delete(mgr->others_);
    delete mgr;
    OSReport("PathMgr::Create - Error, no memory for the path registry\n");
    return;
  }
  mgr->radius_ = kDefaultRadius;
  mpInstance = mgr;
}

void PathMgr::Destroy() {
  if (!mpInstance) return;
  DynArray_Delete(mpInstance->paths_);
  DynArray_Delete(mpInstance->others_);
  delete mpInstance;
  mpInstance = nullptr;
}

void PathMgr::AddPath(PathISectInterface* path, const AnimTrack*, PathISectInterface*, PathISectInterface*) {
  if (!mpInstance || !path) return;
  if (!DynArray_Add(mpInstance->paths_, &path)) OSReport("PathMgr::AddPath - Error, no memory for another path\n");
}

bool PathMgr::RemoveFrom(DynArray* array, PathISectInterface* path) {
  for (int i = 0; i < DynArray_NumElements(array); ++i) {
    if (*static_cast<PathISectInterface**>(DynArray_Element(array, i)) != path) continue;
    DynArray_Remove(array, i);
    return true;
  }
  return false;
}

void PathMgr::RemoveInterface(PathISectInterface* path) {
  if (!mpInstance) return;
  if (!RemoveFrom(mpInstance->paths_, path)) RemoveFrom(mpInstance->others_, path);
}

// Components outlive no world, but a path made before the world's registry
// (a test's, or one of the title screen) still needs its radius.
float PathMgr::GetPathRadius() { return mpInstance ? mpInstance->radius_ : kDefaultRadius; }

void PathMgr::Update(float) {}
void PathMgr::Render() {}

int PathMgr::NumPaths() { return mpInstance ? DynArray_NumElements(mpInstance->paths_) : 0; }

PathISectInterface* PathMgr::GetPath(int i) {
  if (!mpInstance || i < 0 || i >= NumPaths()) return nullptr;
  return *static_cast<PathISectInterface**>(DynArray_Element(mpInstance->paths_, i));
}
