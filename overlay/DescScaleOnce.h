// Scaling of a descriptor record's fields from 0-255 to 0-1 exactly once. The
// registry runs every fixup after each file it reads, so a record seen before
// must not be scaled again. A record is known by its address and the values
// its scaling left; a new record at a freed record's address holds its own,
// unscaled values and is scaled as new.
#pragma once
#include "core/BigEndian.h"

struct DescScaleMemo {
  enum : int { RECORDS = 8, VALUES = 8 };
  struct Seen {
    const void* record;
    f32 values[VALUES];
  };
  Seen seen[RECORDS];
  int next;
};

// Multiplies each of the count fields (at most VALUES) by factor, unless the
// memo knows the record with these values already.
void DescScale_Once(DescScaleMemo* memo, const void* record, be_f32* const* fields, int count, f32 factor);

// The factor of a channel given from 0 to 255.
constexpr f32 kDescChannelScale = 0.003921569f;
