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

constexpr std::array<u32, 256> kTable = MakeTable();
constexpr std::array<u8, 256> kFold = MakeFold();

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
  u32 c = 0xFFFFFFFFu;
  if (fold) {
    for (unsigned long i = 0; i < length; ++i) c = kTable[(c ^ kFold[p[i]]) & 0xFF] ^ (c >> 8);
  } else {
    for (unsigned long i = 0; i < length; ++i) c = kTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  }
  m_value = ~c;
}

}  // namespace Ostvale
