// Text written into a record's fixed field: the descriptors' strings read from
// XML and the component records' string payloads alike.
#pragma once
#include <cstring>

#include "sdk/Types.h"

// Writes text (no further than `from` bytes of it, and its terminator) into a
// field of `room` bytes: cut to room - 1 bytes and terminated, the field's
// unused bytes 0. Returns the bytes of text written.
inline u32 FieldText_Put(u8* field, u32 room, const char* text, u32 from = ~0u) {
  if (room == 0) return 0;
  const u32 n = u32(strnlen(text, room - 1 < from ? room - 1 : from));
  std::memcpy(field, text, n);
  std::memset(field + n, 0, room - n);
  return n;
}
