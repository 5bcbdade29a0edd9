/*
 * Formats 16-bit text by splitting the format into directives. WideFormat_V copies plain units,
 * pads texts itself and rebuilds each number's directive in bytes for snprintf; WideFormat wraps
 * it for direct arguments. WideFormat_OneFloat first checks a directive with FloatConversion and
 * passes only an accepted one to WideFormat. Output goes through a Sink, which drops what does not
 * fit while formatting runs on.
 */
#include "render/WideFormat.h"

#include <cstdio>
#include <iterator>

namespace {

struct Sink {
  char16_t* out;
  u32 max;
  u32 n;
  void Put(char16_t c) {
    // One unit is held back for the terminator: with max 4, three units are kept. n counts kept
    // units only, so the callers return the cut length, not the length wanted as snprintf does.
    if (n + 1 < max) out[n++] = c;
  }
};

bool IsFlag(char16_t c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

// Pads a converted field to its width by hand for texts; numbers go through
// the C library with the directive narrowed to bytes.
void PutPadded(Sink* sink, const char16_t* wide, const char* narrow, u32 len, s32 width, bool left) {
  // Width 5 with 3 units gives 2 spaces; a text longer than its width is never cut.
  s32 pad = width > s32(len) ? width - s32(len) : 0;
  if (!left)
    while (pad-- > 0) sink->Put(' ');
  // Going through u8 stops a negative char from being sign-extended: byte 0xE9 becomes 0x00E9, not
  // 0xFFE9.
  for (u32 i = 0; i < len; ++i) sink->Put(wide ? wide[i] : char16_t(u8(narrow[i])));
  if (left)
    while (pad-- > 0) sink->Put(' ');
}

}  // namespace

u32 Wide_Length(const char16_t* text) {
  u32 n = 0;
  while (text && text[n]) ++n;
  return n;
}

u32 Wide_FromBytes(char16_t* out, u32 max, const char* text) {
  if (max == 0) return 0;
  u32 n = 0;
  while (text && text[n] && n + 1 < max) {
    out[n] = char16_t(u8(text[n]));
    ++n;
  }
  out[n] = 0;
  return n;
}

u32 WideFormat_V(char16_t* out, u32 max, const char16_t* format, va_list args) {
  if (max == 0) return 0;
  Sink sink{out, max, 0};
  for (const char16_t* p = format; p && *p; ++p) {
    if (*p != '%') {
      sink.Put(*p);
      continue;
    }
    // Collect the directive: %[flags][width][.precision][length]conversion.
    const char16_t* start = p;
    char directive[32];
    u32 s = 0;
    directive[s++] = '%';
    const char16_t* q = p + 1;
    bool left = false;
    // '0' counts as a flag, so %05d is read as flag 0 and then width 5.
    while (IsFlag(*q) && s < 8) {
      if (*q == '-') left = true;
      directive[s++] = char(*q++);
    }
    s32 width = 0;
    if (*q == '*') {
      width = va_arg(args, int);
      // As in printf, a negative width argument means left-justified: -6 becomes the flag '-' and
      // width 6.
      if (width < 0) {
        left = true;
        width = -width;
        directive[s++] = '-';
      }
      ++q;
      s += u32(std::snprintf(directive + s, sizeof directive - s, "%d", width));
    } else {
      while (IsDigit(*q) && s < 16) {
        width = width * 10 + (*q - '0');
        directive[s++] = char(*q++);
      }
    }
    // -1 means no limit. A '.' with no digits gives 0, so %.s writes no units at all.
    s32 precision = -1;
    if (*q == '.') {
      directive[s++] = '.';
      ++q;
      precision = 0;
      if (*q == '*') {
        precision = va_arg(args, int);
        ++q;
        s += u32(std::snprintf(directive + s, sizeof directive - s, "%d", precision));
      } else {
        while (IsDigit(*q) && s < 24) {
          precision = precision * 10 + (*q - '0');
          directive[s++] = char(*q++);
        }
      }
    }
    int longs = 0;
    bool narrowText = false;
    // Length letters are noted but not copied, as the integer cases add their own. A single l is
    // enough to make them read a long long.
    while (*q == 'l' || *q == 'h' || *q == 'z') {
      if (*q == 'l') ++longs;
      if (*q == 'h') narrowText = true;
      ++q;
    }
    const char16_t conv = *q;
    // A format that ends inside a directive stops here and writes nothing of it.
    if (conv == 0) break;
    // p now stands on the conversion letter, so the loop's ++p goes on right after the directive.
    p = q;
    char buf[128];
    int len = 0;
    switch (conv) {
      case '%':
        sink.Put('%');
        continue;
      case 'c': {
        const char16_t c = char16_t(va_arg(args, int));
        PutPadded(&sink, &c, nullptr, 1, width, left);
        continue;
      }
      case 's': {
        if (narrowText) {
          const char* t = va_arg(args, const char*);
          if (!t) t = "(null)";
          u32 n = 0;
          while (t[n] && (precision < 0 || n < u32(precision))) ++n;
          PutPadded(&sink, nullptr, t, n, width, left);
        } else {
          const char16_t* t = va_arg(args, const char16_t*);
          if (!t) t = u"(null)";
          u32 n = 0;
          while (t[n] && (precision < 0 || n < u32(precision))) ++n;
          PutPadded(&sink, t, nullptr, n, width, left);
        }
        continue;
      }
      case 'd':
      case 'i':
        // The argument is widened to long long, so one form serves both sizes: %5d reaches
        // snprintf as %5lld.
        directive[s++] = 'l';
        directive[s++] = 'l';
        directive[s++] = 'd';
        directive[s] = 0;
        len =
            std::snprintf(buf, sizeof buf, directive, longs ? va_arg(args, long long) : (long long)(va_arg(args, int)));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        // Widening through unsigned keeps a 32-bit -1 under %x at ffffffff instead of sixteen f's.
        directive[s++] = 'l';
        directive[s++] = 'l';
        directive[s++] = char(conv);
        directive[s] = 0;
        len = std::snprintf(buf, sizeof buf, directive,
                            longs ? va_arg(args, unsigned long long) : (unsigned long long)(va_arg(args, unsigned)));
        break;
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'e':
      case 'E':
        directive[s++] = char(conv);
        directive[s] = 0;
        len = std::snprintf(buf, sizeof buf, directive, va_arg(args, double));
        break;
      case 'p':
        directive[s++] = 'p';
        directive[s] = 0;
        len = std::snprintf(buf, sizeof buf, directive, va_arg(args, void*));
        break;
      default:
        // An unknown conversion is written as it stands.
        for (const char16_t* c = start; c <= q; ++c) sink.Put(*c);
        continue;
    }
    if (len < 0) len = 0;
    // snprintf returns the length it wanted, not what it stored: 1e200 under %f wants 208
    // characters, but buf holds 127.
    if (len >= int(sizeof buf)) len = int(sizeof buf) - 1;
    for (int i = 0; i < len; ++i) sink.Put(char16_t(u8(buf[i])));
  }
  out[sink.n] = 0;
  return sink.n;
}

u32 WideFormat(char16_t* out, u32 max, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const u32 n = WideFormat_V(out, max, format, args);
  va_end(args);
  return n;
}

namespace {

bool IsFloatConv(char16_t c) { return c == 'f' || c == 'F' || c == 'g' || c == 'G' || c == 'e' || c == 'E'; }

// The length of a floating conversion at p, at most a few flags and three
// digits of width and of precision; 0 for anything else.
u32 FloatConversion(const char16_t* p) {
  // n starts past the '%'. For %-8.2f it passes the flag, the 8, the point and the 2, finds f at
  // index 5 and returns 6. A '*' is neither flag nor digit, so it ends in 0.
  u32 n = 1;
  for (u32 flags = 0; IsFlag(p[n]); ++n)
    if (++flags > 5) return 0;
  for (u32 digits = 0; IsDigit(p[n]); ++n)
    if (++digits > 3) return 0;
  if (p[n] == '.') {
    ++n;
    for (u32 digits = 0; IsDigit(p[n]); ++n)
      if (++digits > 3) return 0;
  }
  if (p[n] == 'l') ++n;
  return IsFloatConv(p[n]) ? n + 1 : 0;
}

}  // namespace

u32 WideFormat_OneFloat(char16_t* out, u32 max, const char16_t* format, double value) {
  if (max == 0) return 0;
  Sink sink{out, max, 0};
  bool used = false;
  for (const char16_t* p = format; p && *p; ++p) {
    if (*p != '%') {
      sink.Put(*p);
      continue;
    }
    if (p[1] == '%') {
      sink.Put('%');
      ++p;
      continue;
    }
    const u32 n = used ? 0 : FloatConversion(p);
    if (n == 0) {
      // Only the '%' is written here; the rest of the refused directive follows as plain text, so
      // %d comes out as %d.
      sink.Put('%');
      continue;
    }
    // The directive alone, bounded and reading one double, goes through the
    // full formatter.
    char16_t directive[16];
    // The longest accepted directive has 1 + 5 + 3 + 1 + 3 + 1 + 1 = 15 units, which fits with its
    // terminator.
    for (u32 i = 0; i < n; ++i) directive[i] = p[i];
    directive[n] = 0;
    // A wide field is cut to 95 units, even when the directive asks for a width of 999.
    char16_t field[96];
    const u32 len = WideFormat(field, u32(std::size(field)), directive, value);
    for (u32 i = 0; i < len; ++i) sink.Put(field[i]);
    used = true;
    p += n - 1;
  }
  out[sink.n] = 0;
  return sink.n;
}
