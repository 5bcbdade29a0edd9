#include "data/StringMgr.h"

#include <cstring>
#include <string>

#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "sdk/os/OS.h"

namespace {

const char16_t kEmptyString[1] = {0};

struct ButtonToken {
  const char* key;
  char16_t code;
};
const ButtonToken kButtons[] = {
    {"TXT_BUT_CROSS", 0x01},  {"TXT_BUT_SQUARE", 0x02},    {"TXT_BUT_TRIANGLE", 0x03}, {"TXT_BUT_CONFIRM", 0x01},
    {"TXT_BUT_CANCEL", 0x02}, {"TXT_BUT_CIRCLE", 0x04},    {"TXT_BUT_LEFT", 0x10},     {"TXT_BUT_UP_LEFT", 0x11},
    {"TXT_BUT_UP", 0x12},     {"TXT_BUT_UP_RIGHT", 0x13},  {"TXT_BUT_RIGHT", 0x14},    {"TXT_BUT_DOWN_RIGHT", 0x15},
    {"TXT_BUT_DOWN", 0x16},   {"TXT_BUT_DOWN_LEFT", 0x17}, {"TXT_BUT_OFF", 0x18},      {"TXT_BUT_ON", 0x19},
    {"TXT_BUT_L1", 0x1A},     {"TXT_BUT_L2", 0x1B},        {"TXT_BUT_R1", 0x1C},       {"TXT_BUT_R2", 0x1D},
};
const char kTitleName[] = "TXT_TITLENAME";

u32 Length(const char16_t* s) {
  u32 n = 0;
  while (s[n]) ++n;
  return n;
}

// Length of the 8-bit key at the start of s, or 0 when s does not begin with it.
u32 Prefix(const char16_t* s, const char* key) {
  u32 n = 0;
  for (; key[n]; ++n)
    if (s[n] != char16_t(u8(key[n]))) return 0;
  return n;
}

bool TokenChar(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// An output line that cuts what does not fit.
struct LineOut {
  char16_t* out;
  u32 max;
  u32 n = 0;
  void Put(char16_t c) {
    if (n + 1 < max) out[n++] = c;
  }
  void Put(const char16_t* s, u32 count) {
    for (u32 i = 0; i < count; ++i) Put(s[i]);
  }
  void Ascii(const char* s) {
    while (*s) Put(char16_t(u8(*s++)));
  }
  void End() {
    if (max) out[n] = 0;
  }
};

// The units of a text file: little-endian UTF-16 after the mark, else bytes.
// Units are decoded where they lie; the buffer is never changed.
struct TextUnits {
  const u8* p;
  u32 count;
  bool wide;
  char16_t At(u32 i) const { return wide ? char16_t(p[2 * i] | (p[2 * i + 1] << 8)) : char16_t(p[i]); }
};

bool LineEnd(char16_t c) { return c == '\r' || c == '\n'; }

// Reads the line at *pos by the file rule: leading blanks skipped, the line
// runs to CR, LF or a zero unit (cut to fit the buffer), then every CR and LF
// after it is skipped. *ended tells that a zero unit or the end of the
// buffer follows. Returns the line's length.
u32 ReadLine(const TextUnits& t, u32* pos, char16_t* line, bool* ended) {
  u32 i = *pos;
  while (i < t.count && (t.At(i) == ' ' || t.At(i) == '\t')) ++i;
  u32 n = 0;
  for (; i < t.count; ++i) {
    char16_t c = t.At(i);
    if (c == 0 || LineEnd(c)) break;
    if (n + 1 < STRINGMGR_LINE_MAX) line[n++] = c;
  }
  line[n] = 0;
  *ended = i >= t.count || t.At(i) == 0;
  while (i < t.count && LineEnd(t.At(i))) ++i;
  if (i >= t.count || t.At(i) == 0) *ended = true;
  *pos = i;
  return n;
}

}  // namespace

StringMgr::StringMgr(u32 units, u32 capacity)
    : mHeapSize(units * 2048), mpHeap(nullptr), mCapacity(capacity), mpTable(nullptr) {
  mpHeap = Heap_NewInMem2(mHeapSize, "StringMgr Heap", 3);
  if (!mpHeap) return;
  Mem_SetHeap(mpHeap);
  mpTable = HashFixed_New(capacity / 5 ? capacity / 5 : 1, capacity);
  Mem_SetHeap(nullptr);
}

StringMgr::~StringMgr() {
  // Every text and the table live on the heap and go with it.
  if (mpHeap) Heap_Delete(mpHeap);
}

const char16_t* StringMgr::GetString(u32 id) const {
  const void* text = mpTable ? HashFixed_Find(mpTable, id) : nullptr;
  return text ? static_cast<const char16_t*>(text) : kEmptyString;
}

bool StringMgr::Holds(u32 id) const { return mpTable && HashFixed_Find(mpTable, id); }

bool StringMgr::Check() const {
  const bool heapSound = !mpHeap || Heap_Check(mpHeap);
  return (!mpTable || HashFixed_Check(mpTable)) && heapSound;
}

u32 StringMgr::NumStrings() const { return mpTable ? HashFixed_NumEntries(mpTable) : 0; }

bool StringMgr::Store(u32 id, const char16_t* text, u32 units) {
  if (!mpTable) return false;
  void* old = HashFixed_Find(mpTable, id);
  // A full table takes no new key; the text is not even allocated then.
  if (!old && HashFixed_NumEntries(mpTable) >= mCapacity) return false;
  // Pushed, so that short texts come from this heap too, not the small-object heaps.
  Mem_SetHeap(mpHeap);
  auto* copy = static_cast<char16_t*>(_Mem_Alloc((units + 1) * 2));
  Mem_SetHeap(nullptr);
  if (!copy) return false;
  std::memcpy(copy, text, units * 2);
  copy[units] = 0;
  if (old) Mem_Free(old);
  HashFixed_Insert(mpTable, id, copy);
  return true;
}

int StringMgr::LoadStrings2Mem(const void* buffer, u32 size, const char* name) {
  const u8* p = static_cast<const u8*>(buffer);
  const std::string quoted = name ? std::string(" \"") + name + "\"" : "";
  if (size < 4 || BE_Read<u32>(p) != STRINGFILE_MAGIC) {
    OSReport("StringMgr::LoadStrings2Mem - Error,%s not a string file\n", (quoted + (name ? " is" : "")).c_str());
    return 0;
  }
  // The whole file is checked before anything is stored, so a bad file
  // leaves the table as it was.
  for (u64 at = 4; at < size;) {
    u64 length = size - at < 8 ? ~u64(0) : BE_Read<u32>(p + at + 4);
    if (size - at < 8 || length > size - at - 8) {
      OSReport("StringMgr::LoadStrings2Mem - Error, record at byte %llu runs past the end of the %u-byte file%s\n",
               (unsigned long long)at, size, quoted.c_str());
      return 0;
    }
    at += 8 + length;
  }
  char16_t* text = static_cast<char16_t*>(_Mem_Alloc(STRINGMGR_LINE_MAX * 2));
  if (!text) return 0;
  for (u32 at = 4; at < size;) {
    u32 id = BE_Read<u32>(p + at);
    u32 length = BE_Read<u32>(p + at + 4);
    const u8* src = p + at + 8;
    u32 units = length / 2;
    char16_t* dst = units < STRINGMGR_LINE_MAX ? text : static_cast<char16_t*>(_Mem_Alloc(units * 2 + 2));
    if (dst) {
      // Record texts are big-endian on disc and host order once stored.
      u32 n = 0;
      while (n < units && (dst[n] = BE_Read<u16>(src + 2 * n)) != 0) ++n;
      Store(id, dst, n);
      if (dst != text) Mem_Free(dst);
    }
    at += 8 + length;
  }
  Mem_Free(text);
  return 1;
}

void StringMgr::TakeLine(const char16_t* line, u32 length, char* key, bool* haveKey) {
  if (!*haveKey) {
    if (length == 0 || line[0] == '#') return;
    u32 n = 0;
    for (; n + 1 < STRINGMGR_KEY_MAX && line[n]; ++n) {
      char c = char(line[n] & 0xFF);
      key[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    key[n] = 0;
    *haveKey = true;
    return;
  }
  char16_t* expanded = static_cast<char16_t*>(_Mem_Alloc(STRINGMGR_LINE_MAX * 2));
  if (expanded) {
    ParseString(expanded, STRINGMGR_LINE_MAX, line);
    Store(Ostvale::Crc32(key).GetValue(), expanded, Length(expanded));
    Mem_Free(expanded);
  }
  *haveKey = false;
}

int StringMgr::ParseStrings2Mem(const void* buffer, u32 size) {
  const u8* p = static_cast<const u8*>(buffer);
  bool wide = size >= 2 && p[0] == 0xFF && p[1] == 0xFE;
  TextUnits units = {wide ? p + 2 : p, wide ? (size - 2) / 2 : size, wide};
  char16_t* line = static_cast<char16_t*>(_Mem_Alloc(STRINGMGR_LINE_MAX * 2));
  if (!line) return wide ? 1 : 0;
  char key[STRINGMGR_KEY_MAX] = {0};
  bool haveKey = false, ended = units.count == 0;
  for (u32 pos = 0; !ended;) {
    u32 length = ReadLine(units, &pos, line, &ended);
    TakeLine(line, length, key, &haveKey);
  }
  Mem_Free(line);
  return wide ? 1 : 0;
}

void StringMgr::ParseString(char16_t* out, u32 outMax, const char16_t* in) const {
  LineOut o{out, outMax};
  for (u32 at = 0;;) {
    u32 token = at;
    while (in[token] && Prefix(in + token, "TXT_") == 0) ++token;
    o.Put(in + at, token - at);
    if (!in[token]) break;
    const char16_t* t = in + token;
    u32 best = 0;
    char16_t code = 0;
    for (const ButtonToken& b : kButtons) {
      u32 n = Prefix(t, b.key);
      if (n > best) best = n, code = b.code;
    }
    if (best) {
      o.Put(code);
      at = token + best;
    } else if (u32 n = Prefix(t, kTitleName)) {
      const void* title = mpTable ? HashFixed_Find(mpTable, Ostvale::Crc32("txt_titlename").GetValue()) : nullptr;
      if (title) {
        const auto* s = static_cast<const char16_t*>(title);
        o.Put(s, Length(s));
      } else {
        o.Ascii(kTitleName);
      }
      at = token + n;
    } else {
      u32 run = 0;
      while (TokenChar(t[run])) ++run;
      o.Put(t, run);
      at = token + run;
    }
  }
  o.End();
}

void StringMgr::ParseString(char* out, u32 outMax, const char* in) const {
  if (!outMax) return;
  u32 n = u32(std::strlen(in));
  char16_t* wideIn = static_cast<char16_t*>(_Mem_Alloc((n + 1) * 2));
  char16_t* wideOut = static_cast<char16_t*>(_Mem_Alloc(outMax * 2));
  if (wideIn && wideOut) {
    for (u32 i = 0; i <= n; ++i) wideIn[i] = char16_t(u8(in[i]));
    ParseString(wideOut, outMax, wideIn);
    for (u32 i = 0; i < outMax; ++i) {
      out[i] = char(wideOut[i] & 0xFF);
      if (!wideOut[i]) break;
    }
  } else {
    out[0] = 0;
  }
  if (wideIn) Mem_Free(wideIn);
  if (wideOut) Mem_Free(wideOut);
}
