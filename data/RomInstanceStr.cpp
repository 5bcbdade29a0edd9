#include "data/RomInstanceStr.h"

#include <cstdio>

#include "data/RomInstance.h"
#include "data/StreamIndex.h"
#include "data/StreamMgr.h"
#include "sdk/os/OS.h"

namespace {

// Instances nest a few levels; a deeper chain can only be a loop in the data.
constexpr int kMaxDepth = 32;

// The children entry's identifiers, bounded by the entry's own words.
const be_u32* ChildIds(struct RomInstance* rom, u32* count) {
  *count = 0;
  void* data = rom ? RomInstance_Children(rom) : nullptr;
  if (!data) return nullptr;
  const auto* entry = reinterpret_cast<const RomStreamEntry*>(static_cast<u8*>(data) - sizeof(RomStreamEntry));
  const u32 words = RomStreamEntry_DataWords(entry);
  if (words == 0) return nullptr;
  const auto* ids = static_cast<const be_u32*>(data);
  *count = ids[0] < words ? u32(ids[0]) : words - 1;
  return ids + 1;
}

int CountPending(RomInstanceStr* e, int depth) {
  if (!e || !(e->flags & SDE_RESOLVED)) return 1;
  if (depth > kMaxDepth) {
    OSReport("RomInstanceStr: instance 0x%08X nests deeper than %d levels\n", e->id, kMaxDepth);
    return 1;
  }
  u32 count = 0;
  const be_u32* ids = ChildIds(static_cast<struct RomInstance*>(e->data), &count);
  int pending = 0;
  for (u32 i = 0; i < count; ++i) {
    auto* child = static_cast<RomInstanceStr*>(StreamMgr::FindEntry(ids[i], STREAM_TYPE_INSTANCE));
    // One that no file holds never comes: it was said as its parent resolved.
    if (!child && !StreamMgr::Holds(ids[i], STREAM_TYPE_INSTANCE)) continue;
    pending += CountPending(child, depth + 1);
  }
  return pending;
}

}  // namespace

RomInstanceStr* RomInstanceStr::Create(int id, int persistent, int priority) {
  return FindOrCreate<RomInstanceStr>(u32(id), STREAM_TYPE_INSTANCE, persistent, STATIC_RESOLVE, nullptr, u32(id),
                                      persistent, u32(priority));
}

RomInstanceStr::RomInstanceStr(u32 id_, int persistent, u32 priority_)
    : StreamDataEntry(id_, STREAM_TYPE_INSTANCE, persistent, priority_) {}

RomInstanceStr::~RomInstanceStr() {
  if ((flags & SDE_READY) && !(flags & SDE_SUSPENDED)) DeleteChildren();
}

void RomInstanceStr::Resolve(int reloaded) {
  auto* rom = static_cast<struct RomInstance*>(data);
  if (!(flags & SDE_STATIC)) {
    // A dataset's records were checked when it loaded; a streamed one is
    // checked here, against the bytes read.
    if (!RomInstance_Check(rom, size)) {
      // It never resolves, and what waits for it would wait for ever: the
      // loader of its world is told.
      StreamDataEntry_Refused(this, "RomInstanceStr: instance");
      return;
    }
    // An index that files another record under this identifier would make a
    // second object of that record's, and none of this one's.
    if (rom->id != id) {
      char why[48];
      std::snprintf(why, sizeof why, "its record is instance 0x%08X's", u32(rom->id));
      StreamDataEntry_Refused(this, "RomInstanceStr: instance", why);
      return;
    }
    for (u32 i = 0; i < ROMINSTANCE_SHORTCUTS; ++i)
      rom->shortcut[i].setPtr(RomInstance_FindStreamEntry(rom, ROMTAG_SHORTCUT_FIRST + i));
  }
  if (reloaded) return;
  flags |= SDE_RESOLVED | SDE_READY;
  CreateChildren();
  SayUnheldChildren();
}

void RomInstanceStr::SayUnheldChildren() const {
  u32 count = 0;
  const be_u32* ids = ChildIds(static_cast<struct RomInstance*>(data), &count);
  char who[64 + STREAM_INDEX_NAME];
  StreamDataEntry_Who(this, "RomInstanceStr: instance", who, sizeof who);
  for (u32 i = 0; i < count; ++i)
    if (!StreamMgr::Holds(ids[i], STREAM_TYPE_INSTANCE)) StreamMgr::SayUnheld(who, STREAM_TYPE_INSTANCE, ids[i]);
}

void RomInstanceStr::OnSuspend() {
  if (flags & SDE_READY) DeleteChildren();
}

void RomInstanceStr::OnResume() {
  if (flags & SDE_READY) CreateChildren();
}

void RomInstanceStr::CreateChildren() {
  u32 count = 0;
  const be_u32* ids = ChildIds(static_cast<struct RomInstance*>(data), &count);
  for (u32 i = 0; i < count; ++i) Create(int(u32(ids[i])), 0, 0);
}

void RomInstanceStr::DeleteChildren() {
  u32 count = 0;
  const be_u32* ids = ChildIds(static_cast<struct RomInstance*>(data), &count);
  // An instance that lists itself is being deleted: it has no reference left to drop.
  for (u32 i = 0; i < count; ++i)
    if (StreamDataEntry* child = StreamMgr::FindEntry(ids[i], STREAM_TYPE_INSTANCE); child && child != this)
      child->Delete(0);
}

int RomInstanceStr::isReady() { return RomInstanceStr_CountPending(this) == 0 ? 1 : 0; }

struct RomInstance* RomInstanceStr::RomInstance() {
  return (flags & SDE_READY) ? static_cast<struct RomInstance*>(data) : nullptr;
}

int RomInstanceStr_CountPending(RomInstanceStr* entry) { return CountPending(entry, 0); }
