#include "data/RomInstanceStr.h"

#include "core/LeastForm.h"
#include "data/RomInstance.h"

namespace {

struct Served {
  RomInstance* record;
  u32 size;
  int ready;
};

Served gServed[RomInstanceStr::MAX_LIVE];
RomInstanceStr* gLive[RomInstanceStr::MAX_LIVE];

Served* FindServed(u32 id) {
  for (Served& s : gServed)
    if (s.record && u32(s.record->id) == id) return &s;
  return nullptr;
}

}  // namespace

RomInstanceStr* RomInstanceStr::Create(int id, int, int) {
  LEAST_FORM("RomInstanceStr::Create");
  for (RomInstanceStr* e : gLive) {
    if (e && e->id == u32(id)) {
      ++e->references;
      return e;
    }
  }
  Served* s = FindServed(u32(id));
  if (!s) return nullptr;
  for (RomInstanceStr*& slot : gLive) {
    if (slot) continue;
    auto* e = new RomInstanceStr;
    if (!e) return nullptr;
    *e = RomInstanceStr{1, u32(id), s->record, s->size};
    slot = e;
    return e;
  }
  return nullptr;
}

int RomInstanceStr::Delete(int force) {
  LEAST_FORM("RomInstanceStr::Delete");
  if (force || references == 0 || --references != 0) return 0;
  for (RomInstanceStr*& slot : gLive)
    if (slot == this) slot = nullptr;
  delete this;
  return 0;
}

int RomInstanceStr::isReady() {
  LEAST_FORM("RomInstanceStr::isReady");
  Served* s = FindServed(id);
  return s && s->ready ? 1 : 0;
}

RomInstance* RomInstanceStr::RomInstance() {
  LEAST_FORM("RomInstanceStr::RomInstance");
  return isReady() ? data : nullptr;
}

int RomInstanceStr_LeastFormServe(RomInstance* record, u32 size, int ready) {
  if (!record || !RomInstance_Check(record, size)) return 0;
  Served* s = FindServed(u32(record->id));
  for (Served& free : gServed)
    if (!s && !free.record) s = &free;
  if (!s) return 0;
  *s = Served{record, size, ready};
  return 1;
}

void RomInstanceStr_LeastFormReset() {
  for (Served& s : gServed) s = Served{};
}

u32 RomInstanceStr_LeastFormLive() {
  u32 n = 0;
  for (RomInstanceStr* e : gLive) n += e != nullptr;
  return n;
}
