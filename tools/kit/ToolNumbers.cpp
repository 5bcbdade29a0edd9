/*
 * Converts text with from_chars, which ignores the host's locale. Each single-value parser trims
 * blanks, converts, then checks in turn for no number at all, text left over and a value out of
 * range. It sets *out only once every check has passed; a refusal goes through Refuse, which fills
 * *why and returns false. The list parser runs the float parser on each word.
 */
#include "tools/kit/ToolNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "sdk/os/OSEscaped.h"

namespace {

constexpr size_t kQuoted = 40;  // a longer value is cut in a message

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string ToolNumber_Quote(std::string_view text) { return OS_Quoted(text, kQuoted); }

namespace {

bool Refuse(std::string* why, std::string_view text, const std::string& what) {
  *why = text.empty() ? "is empty" : "is " + ToolNumber_Quote(text) + ", " + what;
  return false;
}

// Why a whole number stopped short of the end: a fraction or an exponent
// makes it no whole number, anything else is text after it.
bool RefuseTail(std::string* why, std::string_view text, const char* stop) {
  // stop is read here, so callers come only when it lies before the text's end. "12.5" stops at
  // '.' and is no whole number; "12px" stops at 'p' and has text after it.
  const bool fraction = *stop == '.' || *stop == 'e' || *stop == 'E';
  return Refuse(why, text, fraction ? "not a whole number" : "a number with text after it");
}

std::string Range(long long lo, long long hi) { return "not from " + std::to_string(lo) + " to " + std::to_string(hi); }

// A sign the C notation allows and from_chars does not take.
std::string_view SkipPlus(std::string_view text) {
  // A plus before another sign stays, so from_chars refuses "+-5" instead of reading -5.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

}  // namespace

bool ToolNumber_F32(std::string_view text, f32* out, std::string* why) {
  text = Trim(text);
  const std::string_view digits = SkipPlus(text);
  float v = 0;
  const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::invalid_argument) return Refuse(why, text, "not a number");
  // Comes before the range check because from_chars moves stop past a number it cannot hold:
  // "1e99x" has text after it, "1e99" is out of range.
  if (stop != digits.data() + digits.size()) return Refuse(why, text, "a number with text after it");
  if (ec == std::errc::result_out_of_range) return Refuse(why, text, "past what a 32-bit float holds");
  // from_chars accepts "inf" and "nan" as floats.
  if (!std::isfinite(v)) return Refuse(why, text, "not a finite number");
  *out = v;
  return true;
}

bool ToolNumber_U32(std::string_view text, u32* out, std::string* why, u32 lo, u32 hi) {
  text = Trim(text);
  std::string_view digits = SkipPlus(text);
  // A bare "0x" is too short to count as hexadecimal: it reads as decimal 0 with text after it.
  const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  if (hex) digits.remove_prefix(2);
  // from_chars takes no minus for an unsigned type. With it removed here, "-3" gets the range
  // message rather than "not a number", and "-0" counts as 0.
  const bool negative = !hex && !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  // Wider than the result, so 4294967296 is compared with hi instead of wrapping to 0.
  unsigned long long v = 0;
  const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
  if (ec == std::errc::invalid_argument) return Refuse(why, text, "not a number");
  if (stop != digits.data() + digits.size()) return RefuseTail(why, text, stop);
  if (ec == std::errc::result_out_of_range || (negative && v != 0) || v < lo || v > hi)
    return Refuse(why, text, Range(lo, hi));
  *out = u32(v);
  return true;
}

bool ToolNumber_S32(std::string_view text, s32* out, std::string* why, s32 lo, s32 hi) {
  text = Trim(text);
  const std::string_view digits = SkipPlus(text);
  long long v = 0;
  const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 10);
  if (ec == std::errc::invalid_argument) return Refuse(why, text, "not a number");
  if (stop != digits.data() + digits.size()) return RefuseTail(why, text, stop);
  if (ec == std::errc::result_out_of_range || v < lo || v > hi) return Refuse(why, text, Range(lo, hi));
  *out = s32(v);
  return true;
}

bool ToolNumber_F32s(std::string_view text, f32* out, int count, std::string* why) {
  text = Trim(text);
  int found = 0;
  for (std::string_view rest = text; !rest.empty(); ++found) {
    size_t end = 0;
    while (end < rest.size() && !Blank(rest[end])) ++end;
    // Words past count are counted but not parsed, since out has room for count floats only. Those
    // before a bad word are already stored when this fails.
    if (found < count) {
      std::string inner;
      if (!ToolNumber_F32(rest.substr(0, end), &out[found], &inner))
        return Refuse(why, text, "whose number " + std::to_string(found + 1) + " " + inner);
    }
    // Trimming leaves rest empty or starting on a non-blank, so each pass consumes at least one
    // character.
    rest = Trim(rest.substr(end));
  }
  if (found != count) return Refuse(why, text, "not " + std::to_string(count) + " numbers");
  return true;
}

bool ToolNumber_Hex32(std::string_view text, u32* out, std::string* why) {
  text = Trim(text);
  std::string_view digits = text;
  // No sign is skipped here, so "+1F" and "-1F" are refused.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
  unsigned long long v = 0;
  const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (ec == std::errc::invalid_argument) return Refuse(why, text, "not a hexadecimal number");
  if (stop != digits.data() + digits.size()) return Refuse(why, text, "a hexadecimal number with text after it");
  if (ec == std::errc::result_out_of_range || v > UINT32_MAX) return Refuse(why, text, "more than 32 bits");
  *out = u32(v);
  return true;
}
