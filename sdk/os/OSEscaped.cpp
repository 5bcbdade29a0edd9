#include "sdk/os/OSEscaped.h"

#include <cstdio>
#include <cstring>

#include "sdk/Types.h"

namespace {

bool Plain(u8 b) { return b >= ' ' && b < 0x7F && b != '\\'; }

}  // namespace

std::string OS_Escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const u8 b = u8(c);
    if (Plain(b)) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

const char* OS_EscapedInto(const char* text, char* out, size_t size) {
  if (!out || size == 0) return out;
  size_t at = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    const u8 b = u8(*p);
    const size_t need = Plain(b) ? 1 : 4;
    if (at + need >= size) break;
    if (need == 1)
      out[at] = char(b);
    else
      std::snprintf(out + at, 5, "\\x%02X", b);
    at += need;
  }
  out[at] = 0;
  return out;
}
