// crcname PREFIX HEX
// Prints a name that starts with PREFIX and whose CRC-32 is HEX, for the
// script functions the game calls only by that value.
#include "tools/kit/CrcName.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: crcname PREFIX HEX\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long value = std::strtoul(argv[2], &end, 16);
  if (!*argv[2] || *end || value > 0xFFFFFFFFul) {
    std::fprintf(stderr, "crcname: '%s' is not a 32-bit hexadecimal value\n", argv[2]);
    return 2;
  }
  const std::string name = CrcName_Find(argv[1], u32(value));
  if (name.empty()) {
    std::fprintf(stderr, "crcname: no name found\n");
    return 1;
  }
  std::printf("%s\n", name.c_str());
  return 0;
}
