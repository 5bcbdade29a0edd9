/*
 * Turns raw bytes into printable text for log lines. One byte test decides, for the string forms
 * and the fixed-buffer form alike, whether a byte passes through or becomes a four-character \xNN.
 */
#include "sdk/os/OSEscaped.h"

#include <cstdio>
#include <cstring>

#include "sdk/Types.h"

namespace {

bool Plain(u8 b) { return b >= ' ' && b < 0x7F && b != '\\'; }

void AddEscaped(std::string* out, std::string_view bytes, char quote) {
  for (char c : bytes) {
    const u8 b = u8(c);
    if (Plain(b) && c != quote) {
      *out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      *out += hex;
    }
  }
}

}  // namespace

std::string OS_Escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // A NUL is escaped anyway, so passing it as the quote adds no further character to escape.
  AddEscaped(&out, bytes, '\0');
  return out;
}

std::string OS_Quoted(std::string_view bytes, size_t limit) {
  const bool cut = limit && bytes.size() > limit;
  std::string out = "\"";
  AddEscaped(&out, cut ? bytes.substr(0, limit) : bytes, '"');
  return out + (cut ? "...\"" : "\"");
}

const char* OS_EscapedInto(const char* text, char* out, size_t size) {
  if (!out || size == 0) return out;
  size_t at = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    const u8 b = u8(*p);
    const size_t need = Plain(b) ? 1 : 4;
    // One byte stays free for the terminator and an escape is never split: byte 0A fits a size of
    // 5 (0 + 4 < 5) but not one of 4.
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
