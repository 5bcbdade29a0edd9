/*
 * Turns the text of script literals into values; no conversion reports bad text, so the caller
 * must pass well-formed literals.
 */
#include "script/ScriptLiteral.h"

#include <charconv>
#include <cmath>

#include "core/Crc32.h"

f32 ScriptLiteral_Number(const char* text, int length) {
  const char* p = text;
  const char* end = text + length;
  bool negative = false;
  // from_chars refuses a leading '+', so the sign is taken off here and applied at the end.
  if (p < end && (*p == '+' || *p == '-')) negative = (*p++ == '-');
  f32 value = 0.0f;
  std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large when a non-zero digit stands before the point, else too small.
    bool large = false;
    for (const char* q = p; q < end && *q != '.'; ++q) large = large || *q != '0';
    value = large ? HUGE_VALF : 0.0f;
  }
  return negative ? -value : value;
}

u32 ScriptLiteral_Hex(const char* digits, int length) {
  u32 value = 0;
  for (int i = 0; i < length; ++i) {
    char c = digits[i];
    // Setting bit 0x20 lower-cases a letter: 'F' becomes 'f', 5 + 10 = 15.
    u32 d = (c >= '0' && c <= '9') ? u32(c - '0') : u32((c | 0x20) - 'a' + 10);
    value = (value << 4) | d;
  }
  return value;
}

u32 ScriptLiteral_QuotedId(const char* text, int length) {
  // A negative length would become huge in this cast.
  return Ostvale::Crc32(text, static_cast<unsigned long>(length), true).GetValue();
}
