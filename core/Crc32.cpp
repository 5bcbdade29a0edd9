#include "core/Crc32.h"

#include <array>
#include <cstring>

namespace Ostvale {

namespace {

constexpr std::array<u32, 256> MakeTable() {
  std::array<u32, 256> t{};
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<u8, 256> MakeFold() {
  std::array<u8, 256> f{};
  for (u32 i = 0; i < 256; ++i) f[i] = u8(i >= 'A' && i <= 'Z' ? i + 32 : i);
  return f;
}

// kSlices[k][i]: the table that steps i through k more zero bytes, so that
// four bytes are taken by four lookups that do not wait for each other (the
// one table's lookups each wait for the one before).
constexpr std::array<std::array<u32, 256>, 4> MakeSlices() {
  std::array<std::array<u32, 256>, 4> s{};
  s[0] = MakeTable();
  for (int k = 1; k < 4; ++k)
    for (u32 i = 0; i < 256; ++i) s[k][i] = (s[k - 1][i] >> 8) ^ s[0][s[k - 1][i] & 0xFF];
  return s;
}

constexpr std::array<std::array<u32, 256>, 4> kSlices = MakeSlices();
constexpr const std::array<u32, 256>& kTable = kSlices[0];
constexpr std::array<u8, 256> kFold = MakeFold();

template <bool kFoldCase>
u32 Update(u32 c, const u8* p, unsigned long length) {
  auto byte = [](u8 b) -> u32 { return kFoldCase ? kFold[b] : b; };
  for (; length >= 4; p += 4, length -= 4) {
    c ^= byte(p[0]) | byte(p[1]) << 8 | byte(p[2]) << 16 | byte(p[3]) << 24;
    c = kSlices[3][c & 0xFF] ^ kSlices[2][(c >> 8) & 0xFF] ^ kSlices[1][(c >> 16) & 0xFF] ^ kSlices[0][c >> 24];
  }
  for (; length; ++p, --length) c = kTable[(c ^ byte(*p)) & 0xFF] ^ (c >> 8);
  return c;
}

}  // namespace

Crc32::Crc32(const char* text) : Crc32(text, true) {}

Crc32::Crc32(const char* text, bool fold) : m_value(0) { Set(text, text ? std::strlen(text) : 0, fold); }

Crc32::Crc32(const void* data, unsigned long length, bool fold) : m_value(0) { Set(data, length, fold); }

void Crc32::Set(const void* data, unsigned long length, bool fold) {
  if (!data || length == 0) {
    m_value = 0;
    return;
  }
  const u8* p = static_cast<const u8*>(data);
  m_value = ~(fold ? Update<true>(0xFFFFFFFFu, p, length) : Update<false>(0xFFFFFFFFu, p, length));
}

}  // namespace Ostvale
