#include "tools/kit/CrcName.h"

#include <utility>
#include <vector>

#include "core/Crc32.h"

namespace {

// Each suffix letter is 'a' with bits 1 to 3 chosen freely, so it is one of
// "acegikmo". The CRC-32 of a fixed-length message is affine over GF(2) in its
// bits, which turns the search into solving a linear system of 32 equations.
const u8 kBase = 'a';
const int kBitsPerLetter = 3;
const int kLetters = 16;  // 48 unknowns: enough for the 32 equations to have full rank

u32 Crc(const std::string& text) { return Ostvale::Crc32(text.data(), text.size(), false).GetValue(); }

std::string Suffix(u64 bits) {
  std::string s;
  for (int i = 0; i < kLetters; ++i) s += char(kBase | ((bits >> (i * kBitsPerLetter)) & 7) << 1);
  return s;
}

}  // namespace

std::string CrcName_Find(const std::string& prefix, u32 target) {
  const int unknowns = kLetters * kBitsPerLetter;
  const u32 base = Crc(prefix + Suffix(0));
  // Column j: how unknown bit j changes the CRC (affine part cancelled).
  std::vector<u32> column(unknowns);
  for (int j = 0; j < unknowns; ++j) column[j] = Crc(prefix + Suffix(u64(1) << j)) ^ base;
  // Gaussian elimination: one equation per CRC bit, over the unknown bits,
  // whose right-hand side is whether that CRC bit must change.
  struct Equation {
    u64 mask;
    u32 rhs;
  };
  std::vector<Equation> eq(32);
  for (int r = 0; r < 32; ++r) {
    eq[r].rhs = (base ^ target) >> r & 1;
    for (int j = 0; j < unknowns; ++j)
      if (column[j] >> r & 1) eq[r].mask |= u64(1) << j;
  }
  std::vector<int> pivotOf;
  for (int j = 0; j < unknowns && pivotOf.size() < 32; ++j) {
    const size_t rank = pivotOf.size();
    size_t r = rank;
    while (r < 32 && !(eq[r].mask >> j & 1)) ++r;
    if (r == 32) continue;
    std::swap(eq[r], eq[rank]);
    for (size_t k = 0; k < 32; ++k)
      if (k != rank && (eq[k].mask >> j & 1)) {
        eq[k].mask ^= eq[rank].mask;
        eq[k].rhs ^= eq[rank].rhs;
      }
    pivotOf.push_back(j);
  }
  for (size_t r = pivotOf.size(); r < 32; ++r)
    if (eq[r].rhs) return "";
  u64 bits = 0;
  for (size_t r = 0; r < pivotOf.size(); ++r)
    if (eq[r].rhs) bits |= u64(1) << pivotOf[r];
  std::string name = prefix + Suffix(bits);
  return Crc(name) == target ? name : "";
}
