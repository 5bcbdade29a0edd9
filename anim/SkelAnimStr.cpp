#include "anim/SkelAnimStr.h"

#include "anim/SkelAnimStream.h"
#include "data/StreamMgr.h"
#include "sdk/os/OS.h"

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
    StreamDataEntry_Refused(this, "SkelAnimStr: animation");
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
