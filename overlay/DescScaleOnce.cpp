/*
 * Multiplies a record's fields in place and remembers the results, so that a second call finding
 * the same values changes nothing.
 */
#include "overlay/DescScaleOnce.h"

#include <cstring>

namespace {

void Values(be_f32* const* fields, int count, f32* out) {
  // Unused places are zeroed, so the memcmp below can compare whole arrays whatever the count.
  std::memset(out, 0, sizeof(f32) * DescScaleMemo::VALUES);
  for (int i = 0; i < count; ++i) out[i] = *fields[i];
}

}  // namespace

void DescScale_Once(DescScaleMemo* memo, const void* record, be_f32* const* fields, int count, f32 factor) {
  if (!memo || !record || count < 0 || count > DescScaleMemo::VALUES) return;
  f32 now[DescScaleMemo::VALUES];
  Values(fields, count, now);
  DescScaleMemo::Seen* slot = nullptr;
  for (DescScaleMemo::Seen& s : memo->seen) {
    if (s.record != record) continue;
    if (std::memcmp(s.values, now, sizeof now) == 0) return;
    slot = &s;
  }
  for (int i = 0; i < count; ++i) *fields[i] = f32(*fields[i]) * factor;
  // A known address with other values keeps its slot; a new one takes the next of eight in turn,
  // overwriting the oldest.
  if (!slot) {
    slot = &memo->seen[memo->next];
    memo->next = (memo->next + 1) % DescScaleMemo::RECORDS;
  }
  slot->record = record;
  Values(fields, count, slot->values);
}
