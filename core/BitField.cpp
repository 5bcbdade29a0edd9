/*
 * Converts between flag lists and 32-bit masks, where a flag's position in its table is its bit
 * number. The text parser finds words in place, without copying them, and looks them up in the
 * name table; the identifier parser does the same with integers. A repeated flag changes nothing,
 * since bits are ORed in.
 */
#include "core/BitField.h"

#include <cstring>

#include "sdk/Types.h"

namespace {

enum { WORD_BUFFER = 64, MAX_BITS = 32 };

bool IsSeparator(char c) { return c == '|' || c == ',' || c == ' '; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Names compare without regard to ASCII case, whatever the locale.
bool SameName(const char* word, size_t len, const char* name) {
  for (size_t i = 0; i < len; ++i)
    if (name[i] == '\0' || Lower(word[i]) != Lower(name[i])) return false;
  // Rejects a name that only begins with the word: "red" passes the loop against "redder" but
  // fails here.
  return name[len] == '\0';
}

int BitOfName(const char* word, size_t len, const char** names, int count) {
  for (int i = 0; i < count; ++i) {
    if (names[i] && SameName(word, len, names[i])) return i < MAX_BITS ? (int)(1u << i) : 0;
  }
  return 0;
}

}  // namespace

int ParseBitField(const char* text, const char** names, int count) {
  u32 mask = 0;
  if (!text) return 0;
  const char* p = text;
  while (*p) {
    if (IsSeparator(*p)) {
      ++p;
      continue;
    }
    const char* start = p;
    while (*p && !IsSeparator(*p)) ++p;
    const size_t len = (size_t)(p - start);
    // A word must fit the 64-byte word buffer with its terminator; a longer
    // one names no flag and is skipped whole.
    if (len < WORD_BUFFER) mask |= (u32)BitOfName(start, len, names, count);
  }
  return (int)mask;
}

int ParseBitField(const int* ids, int n, const int* table, int count) {
  if (count > MAX_BITS) count = MAX_BITS;
  u32 mask = 0;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < count; ++i) {
      if (table[i] == ids[k]) {
        mask |= 1u << i;
        break;
      }
    }
  }
  return (int)mask;
}

// No size comes with out, so the caller must leave room for the names, the separators and the
// terminator.
void BitField2String(int mask, char* out, const char** names, int count) {
  if (count > MAX_BITS) count = MAX_BITS;
  char* w = out;
  for (int i = 0; i < count; ++i) {
    if (!((u32)mask & (1u << i)) || !names[i]) continue;
    // Only from the second written name on: mask 5 over A, B, C gives "A|C".
    if (w != out) *w++ = '|';
    const size_t len = std::strlen(names[i]);
    std::memcpy(w, names[i], len);
    w += len;
  }
  *w = '\0';
}
