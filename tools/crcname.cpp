// crcname PREFIX HEX: prints a name that starts with PREFIX and whose CRC-32
// is HEX, for the names the game knows only by that value (script functions,
// descriptor and archetype keys, string keys).
// crcname --check NAME HEX: succeeds when NAME hashes to HEX.
#include "tools/kit/CrcName.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Crc32.h"
#include "tools/kit/ToolFiles.h"

namespace {

const char kUsage[] =
    "usage: crcname PREFIX HEX\n"
    "       crcname --check NAME HEX\n"
    "  prints a name starting with PREFIX whose CRC-32 is HEX, or checks that NAME's is\n";

bool Hex(const char* text, u32* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 16);
  *out = u32(value);
  return *text && !*end && value <= 0xFFFFFFFFul;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 3 && !check) return Tool_Usage(kUsage);
  const char* name = argv[argc - 2];
  u32 value = 0;
  if (!Hex(argv[argc - 1], &value))
    return Tool_Fail("crcname", std::string("'") + argv[argc - 1] + "' is not a 32-bit hexadecimal value");
  if (check) {
    const u32 crc = Ostvale::Crc32(name).GetValue();
    if (crc == value) return 0;
    char why[96];
    std::snprintf(why, sizeof why, " hashes to %08X, not %08X", crc, value);
    return Tool_Fail("crcname", std::string(name) + why);
  }
  const std::string found = CrcName_Find(name, value);
  if (found.empty()) return Tool_Fail("crcname", "no name found");
  std::printf("%s\n", found.c_str());
  return 0;
}
