// Identifiers: the CRC-32 of a name (zlib's reflected polynomial, initial value
// all ones, result complemented) with 'A'-'Z' folded to lower case. Every named
// thing is stored and compared by this number; 0 stands for "no name".
#pragma once
#include "sdk/Types.h"

namespace Ostvale {

class Crc32 {
 public:
  Crc32() : m_value(0) {}
  // Text forms: strlen(text) bytes, folded unless told otherwise. "" gives 0.
  Crc32(const char* text);
  Crc32(const char* text, bool fold);
  // Null data or a length of 0 gives 0.
  Crc32(const void* data, unsigned long length, bool fold);
  // An identifier computed before, kept unchanged.
  explicit Crc32(int value) : m_value(u32(value)) {}

  void Set(const void* data, unsigned long length, bool fold);

  u32 GetValue() const { return m_value; }
  bool operator==(const Crc32& o) const { return m_value == o.m_value; }
  bool operator!=(const Crc32& o) const { return m_value != o.m_value; }
  bool operator<(const Crc32& o) const { return m_value < o.m_value; }

 private:
  u32 m_value;
};
static_assert(sizeof(Crc32) == 4);

}  // namespace Ostvale
