/*
 * Pulls the product number, country, product code and video mode out of the system.cnf text.
 * SystemCnf_Init must run first: each parser writes its fields only after finding its key, so a
 * missing line leaves the earlier values standing. SystemCnf_Parse folds the text to lower case
 * before either search, because the keys and country codes are compared in lower case.
 */
#include "platform/SystemCnf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk/os/OS.h"

namespace {

struct CountryFormat {
  const char* country;
  const char* format;
};

const CountryFormat kCountryFormats[] = {
    {"slps", "BISLPS-%05d"},
    {"slus", "BASLUS-%05d"},
    {"sles", "BESLES-%05d"},
    {"slpm", "BISLPM-%05d"},
};

// Position of the first `key` in text[0, length), or length when absent.
unsigned int Find(const char* text, unsigned int length, const char* key) {
  size_t keyLen = std::strlen(key);
  // A key longer than the text never enters the loop, so the result is length, which callers take
  // as "absent".
  for (unsigned int i = 0; i + keyLen <= length; ++i) {
    if (std::memcmp(text + i, key, keyLen) == 0) return i;
  }
  return length;
}

// Bytes past the text read as a terminator.
char At(const char* text, unsigned int length, size_t i) { return i < length ? text[i] : 0; }

void ParseBootPath(SystemCnf* cnf, const char* text, unsigned int length) {
  static const char kBootPath[] = "cdrom0:\\";
  unsigned int at = Find(text, length, kBootPath);
  if (at == length) return;
  size_t p = size_t(at) + sizeof(kBootPath) - 1;

  for (size_t i = 0; i < 4; ++i) cnf->country[i] = At(text, length, p + i);
  cnf->country[4] = 0;
  // With "cdrom0:\slps_123.45" the digits "123" sit at p + 5 and "45" at p + 9, stepping over '_'
  // and '.'; the number is 12345 and the product code "BISLPS-12345".
  for (size_t i = 0; i < 3; ++i) cnf->numberText[i] = At(text, length, p + 5 + i);
  for (size_t i = 0; i < 2; ++i) cnf->numberText[3 + i] = At(text, length, p + 9 + i);
  cnf->numberText[5] = 0;
  cnf->number = int(std::strtol(cnf->numberText, nullptr, 10));

  for (const CountryFormat& f : kCountryFormats) {
    if (std::strcmp(cnf->country, f.country) == 0) {
      std::snprintf(cnf->productCode, sizeof(cnf->productCode), f.format, cnf->number);
      return;
    }
  }
  // The country and number are already replaced at this point; only productCode keeps its earlier
  // value.
  OSReport("*** SYSTEM.CNF CONTAINS UNKNOWN COUNTRY CODE ***\n");
}

void ParseVideoMode(SystemCnf* cnf, const char* text, unsigned int length) {
  static const char kKey[] = "vmode";
  unsigned int at = Find(text, length, kKey);
  if (at == length) return;
  size_t p = size_t(at) + sizeof(kKey) - 1;
  while (p < length && (text[p] == ' ' || text[p] == '\t' || text[p] == '=')) ++p;
  bool pal = At(text, length, p) == 'p' && At(text, length, p + 1) == 'a' && At(text, length, p + 2) == 'l';
  std::strcpy(cnf->videoMode, pal ? "pal" : "ntsc");
}

}  // namespace

void SystemCnf_Init(SystemCnf* cnf) {
  std::memset(cnf, 0, sizeof(*cnf));
  cnf->number = 99999;
  std::strcpy(cnf->numberText, "99999");
  std::strcpy(cnf->country, "slps");
  std::snprintf(cnf->productCode, sizeof(cnf->productCode), "BISLPS-%s", cnf->numberText);
  std::strcpy(cnf->videoMode, "ntsc");
}

void SystemCnf_Parse(SystemCnf* cnf, char* text, unsigned int length) {
  // The text ends at its first NUL, as a terminated text would.
  length = text ? unsigned(strnlen(text, length)) : 0;
  // Case folding is ASCII only, whatever the host's locale.
  for (unsigned int i = 0; i < length; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = char(text[i] - 'A' + 'a');
  }
  // Null text arrives here with length 0: Find then returns 0, which equals length, and both
  // parsers leave at once.
  ParseBootPath(cnf, text, length);
  ParseVideoMode(cnf, text, length);
}
