/*
 * Serves animation entries from records held in memory. A record is first served under an
 * identifier, Create copies it into a counted entry, and a separate resolve call links the copy
 * and runs the waiting callbacks. Both tables have a fixed size and are searched by identifier.
 */
#include "anim/SkelAnimStrLeast.h"

#include <cstring>

#include "anim/SkelAnimStream.h"
#include "core/LeastForm.h"
#include "sdk/os/OS.h"

namespace {

// A null bytes pointer marks a free slot. The bytes stay the caller's and must remain valid while
// served, because Create copies from them.
struct Served {
  u32 id;
  const void* bytes;
  u32 size;
};

constexpr int kMaxServed = 64;
Served gServed[kMaxServed];
SkelAnimStr* gLive[SkelAnimStr::MAX_LIVE];

const Served* FindServed(u32 id) {
  for (const Served& s : gServed)
    if (s.bytes && s.id == id) return &s;
  return nullptr;
}

SkelAnimStr** FindLive(u32 id) {
  for (SkelAnimStr*& e : gLive)
    if (e && e->id == id) return &e;
  return nullptr;
}

}  // namespace

SkelAnimStr* SkelAnimStr::Create(u32 id, int, u32) {
  LEAST_FORM("SkelAnimStr::Create");
  if (SkelAnimStr** live = FindLive(id)) {
    ++(*live)->references;
    return *live;
  }
  const Served* served = FindServed(id);
  SkelAnimStr** slot = nullptr;
  for (SkelAnimStr*& e : gLive)
    if (!e && !slot) slot = &e;
  if (!served || !slot) return nullptr;
  // An empty record still asks for one byte, so it gets a block of its own to free later.
  void* bytes = _Mem_Alloc(served->size ? served->size : 1);
  if (!bytes) return nullptr;
  std::memcpy(bytes, served->bytes, served->size);
  auto* e = new SkelAnimStr;
  e->id = id;
  e->data = static_cast<struct SkelAnim*>(bytes);
  e->size = served->size;
  *slot = e;
  return e;
}

void SkelAnimStr::Delete(int force) {
  if (force) return;
  if (references > 0) --references;
  // During delivery the count may reach 0 without freeing the entry; the resolve loop still uses
  // it and ends it afterwards.
  if (references > 0 || delivering_) return;
  if (SkelAnimStr** live = FindLive(id)) *live = nullptr;
  Mem_Free(data);
  delete this;
}

int SkelAnimStr::AddResolveCallback(SkelAnimStrCB function, void* user, u32 key) {
  // A late caller is answered at once and nothing is stored, hence the 0, which a full list
  // returns too.
  if (flags & SKELANIMSTR_RESOLVED) {
    function(this, user);
    return 0;
  }
  if (numCallbacks_ >= MAX_CALLBACKS) return 0;
  callbacks_[numCallbacks_++] = {function, user, key};
  return 1;
}

int SkelAnimStr::DeleteResolveCallback(u32 key) {
  // Removes only the newest callback with this key and closes the gap, keeping the others in
  // order.
  for (u32 i = numCallbacks_; i-- > 0;) {
    if (callbacks_[i].key != key) continue;
    for (u32 j = i; j + 1 < numCallbacks_; ++j) callbacks_[j] = callbacks_[j + 1];
    --numCallbacks_;
    return 1;
  }
  return 0;
}

struct SkelAnim* SkelAnimStr::SkelAnim() {
  // A record that failed to link is flagged ready all the same, so usable_ is what makes this
  // null.
  return (flags & SKELANIMSTR_READY) && usable_ ? data : nullptr;
}

int SkelAnimStr_LeastFormServe(u32 id, const void* bytes, u32 size) {
  // Serving an identifier again replaces its record, and null bytes just withdraw it.
  for (Served& s : gServed)
    if (s.bytes && s.id == id) s.bytes = nullptr;
  if (!bytes) return 1;
  for (Served& s : gServed) {
    if (s.bytes) continue;
    s = {id, bytes, size};
    return 1;
  }
  return 0;
}

int SkelAnimStr_LeastFormResolve(u32 id) {
  SkelAnimStr** live = FindLive(id);
  if (!live) return 0;
  SkelAnimStr* e = *live;
  if (e->flags & SKELANIMSTR_RESOLVED) return 1;
  e->usable_ = SkelAnim_ResolveStream(e->data, e->size);
  e->flags |= SKELANIMSTR_RESOLVED | SKELANIMSTR_READY;
  // A callback may drop the last reference; the entry goes once they ran.
  e->delivering_ = true;
  // Each callback leaves the list before it runs, newest first, so it may delete others from
  // within.
  while (e->numCallbacks_ > 0) {
    const SkelAnimStr::Callback cb = e->callbacks_[--e->numCallbacks_];
    cb.function(e, cb.user);
  }
  e->delivering_ = false;
  if (e->references == 0) {
    // Delete takes one reference off, so the count goes back to 1 to let it reach 0 and free the
    // entry.
    ++e->references;
    e->Delete(0);
  }
  return 1;
}

void SkelAnimStr_LeastFormReset() {
  // Live entries are unaffected, as they own their copies.
  for (Served& s : gServed) s.bytes = nullptr;
}

u32 SkelAnimStr_LeastFormLive() {
  u32 n = 0;
  for (SkelAnimStr* e : gLive) n += e ? 1 : 0;
  return n;
}
