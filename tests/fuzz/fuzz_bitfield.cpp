// Flag-list text as descriptor files give it: any bytes parse to a mask, and
// the names of that mask parse back to the same mask.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/BitField.h"

namespace {
const char* kNames[] = {"a", "B", "flag_two", "visible", "x", "", "trigger", "a"};
const int kCount = sizeof kNames / sizeof kNames[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int mask = ParseBitField(text.c_str(), kNames, kCount);
  char out[128];
  BitField2String(mask, out, kNames, kCount);
  if (ParseBitField(out, kNames, kCount) != mask) {
    std::fprintf(stderr, "mask %d wrote \"%s\"\n", mask, out);
    std::abort();
  }
  return 0;
}
