#include "data/StreamEntries.h"

#include "data/StreamMgr.h"
#include "platform/HavokPhysics.h"
#include "sdk/os/OS.h"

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
    StreamDataEntry_Refused(this, "IcsStr: collision shape", "it gives no shape");
    return;
  }
  offset[0] = at(0), offset[1] = at(1), offset[2] = at(2);
  diagonal[0] = rotation.m_col[0](0), diagonal[1] = rotation.m_col[1](1), diagonal[2] = rotation.m_col[2](2);
}
