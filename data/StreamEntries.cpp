#include "data/StreamEntries.h"

#include "anim/SkelAnimStream.h"
#include "city/CityGridCell.h"
#include "data/StreamMgr.h"
#include "platform/HavokPhysics.h"
#include "sdk/os/OS.h"

// ---- Cells ---------------------------------------------------------------------

CellStr* CellStr::Create(u32 id, int physical, int persistent) {
  bool found = false;
  CellStr* e = FindOrCreate<CellStr>(id, STREAM_TYPE_CELL, persistent, STATIC_NONE, &found, id, physical, persistent);
  if (e && found && !persistent) e->physical = u32(physical);
  return e;
}

CellStr::CellStr(u32 id_, int physical_, int persistent)
    : StreamDataEntry(id_, STREAM_TYPE_CELL, persistent, 1), physical(u32(physical_)) {}

void CellStr::Resolve(int reloaded) {
  if (reloaded && !(flags & SDE_READY)) return;
  auto* cell = static_cast<struct CityGridCell*>(data);
  if (!CityGridCell_Check(cell, size)) {
    OSReport("CellStr: cell 0x%08X refused\n", id);
    return;
  }
  CityGridCell_Relocate(cell);
  flags |= SDE_RESOLVED | SDE_READY;
}

struct CityGridCell* CellStr::CityGridCell() {
  return (flags & SDE_RESOLVED) ? static_cast<struct CityGridCell*>(data) : nullptr;
}

// ---- AI maps -------------------------------------------------------------------

AiMapStr* AiMapStr::Create(u32 id, int persistent) {
  if (StreamDataEntry* live = StreamMgr::FindEntry(id, STREAM_TYPE_AIMAP)) {
    live->references += 1;
    return static_cast<AiMapStr*>(live);
  }
  return new (STREAM_TYPE_AIMAP) AiMapStr(id, persistent);
}

AiMapStr::AiMapStr(u32 id_, int persistent) : StreamDataEntry(id_, STREAM_TYPE_AIMAP, persistent, 0) {}

void AiMapStr::OnFlushData() { flags &= u8(~(SDE_LOADED | SDE_RESOLVED)); }

void AiMapStr::Resolve(int reloaded) {
  if (reloaded) flags = u8((flags | SDE_LOADED) & ~SDE_RESOLVED);
}

// ---- Collision shapes ------------------------------------------------------------

IcsStr* IcsStr::Create(u32 id, int persistent, int priority) {
  return FindOrCreate<IcsStr>(id, STREAM_TYPE_ICS, persistent, STATIC_READY_RESOLVED, nullptr, id, persistent,
                              u32(priority));
}

IcsStr::IcsStr(u32 id_, int persistent, u32 priority_)
    : StreamDataEntry(id_, STREAM_TYPE_ICS, persistent, priority_), shape(nullptr), offset{}, diagonal{} {}

IcsStr::~IcsStr() {
  if (shape) shape->removeReference();
}

void IcsStr::Resolve(int) {
  flags |= SDE_RESOLVED | SDE_READY;
  // A reload brings the block again: the shape made from the old one is
  // dropped (bodies built on it hold references of their own).
  if (shape) {
    shape->removeReference();
    shape = nullptr;
  }
  hkVector4 at;
  hkMatrix3 rotation;
  // A dataset's block has no size of its own here: the kit reads it whole.
  shape = (flags & SDE_STATIC) ? HavokPhysics::CreateShapeFromStream(data, &at, &rotation)
                               : HavokPhysics::CreateShapeFromStream(data, size, &at, &rotation);
  if (!shape) {
    OSReport("IcsStr: collision shape 0x%08X gives no shape\n", id);
    return;
  }
  offset[0] = at(0), offset[1] = at(1), offset[2] = at(2);
  diagonal[0] = rotation.m_col[0](0), diagonal[1] = rotation.m_col[1](1), diagonal[2] = rotation.m_col[2](2);
}

// ---- Skeletal animations -----------------------------------------------------------

SkelAnimStr* SkelAnimStr::Create(u32 id, int persistent, int priority) {
  return FindOrCreate<SkelAnimStr>(id, STREAM_TYPE_SKELANIM, persistent, STATIC_NONE, nullptr, id, persistent,
                                   u32(priority));
}

SkelAnimStr::SkelAnimStr(u32 id_, int persistent, u32 priority_)
    : StreamDataEntry(id_, STREAM_TYPE_SKELANIM, persistent, priority_), delivering(false) {}

void SkelAnimStr::Resolve(int) {
  // A refused record is resolved, so that its waiters hear of it, but never
  // ready: SkelAnim() gives them null. A reload brings the raw offsets back, so
  // it is resolved afresh.
  flags |= SDE_RESOLVED;
  if (SkelAnim_ResolveStream(static_cast<struct SkelAnim*>(data), size)) {
    flags |= SDE_READY;
  } else {
    flags &= u8(~SDE_READY);
    OSReport("SkelAnimStr: animation 0x%08X refused\n", id);
  }
  // A waiter may drop the last reference from its callback, while the walk
  // over the callbacks still reads the entry. An entry that nobody held
  // before (its delete waits for this read) is left to that delete.
  const bool held = references > 0;
  delivering = true;
  OnObjectReadyToUse();
  delivering = false;
  if (held && references == 0) {
    references = 1;
    Delete(0);
  }
}

void SkelAnimStr::Delete(int force) {
  if (force == 0 && delivering && references == 1) {
    references = 0;
    return;
  }
  StreamDataEntry::Delete(force);
}

struct SkelAnim* SkelAnimStr::SkelAnim() {
  return (flags & SDE_READY) ? static_cast<struct SkelAnim*>(data) : nullptr;
}
